#include "sdl2_side.h"

#include <SDL.h>

#include <cstring>
#include <functional>
#include <map>

namespace Sdl2Side
{
namespace
{

SDL_Event keyEvent(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, Uint8 repeat)
{
    SDL_Event e{};
    e.key.type = type;
    e.key.timestamp = 7;
    e.key.windowID = 3;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event windowEvent(Uint8 kind, Sint32 data1, Sint32 data2)
{
    SDL_Event e{};
    e.window.type = SDL_WINDOWEVENT;
    e.window.windowID = 999; // no such window: data stays as given
    e.window.event = kind;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

SDL_Event mouseButton(Uint32 type, Uint8 button)
{
    SDL_Event e{};
    e.button.type = type;
    e.button.windowID = 3;
    e.button.which = 0;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 2;
    e.button.x = 12;
    e.button.y = 34;
    return e;
}

SDL_Event finger(Uint32 type)
{
    SDL_Event e{};
    e.tfinger.type = type;
    e.tfinger.touchId = 5;
    e.tfinger.fingerId = 77;
    e.tfinger.x = 0.25f;
    e.tfinger.y = 0.75f;
    e.tfinger.dx = 0.01f;
    e.tfinger.dy = -0.02f;
    e.tfinger.pressure = 0.5f;
    e.tfinger.windowID = 3;
    return e;
}

SDL_Event simple(Uint32 type)
{
    SDL_Event e{};
    e.type = type;
    return e;
}

char s_dropName[] = "/games/demo.zip";

const std::map<std::string, std::function<SDL_Event()>>& builders()
{
    static const std::map<std::string, std::function<SDL_Event()>> table = {
        {"quit", [] { return simple(SDL_QUIT); }},
        {"keymap", [] { return simple(SDL_KEYMAPCHANGED); }},
        {"clipboard", [] { return simple(SDL_CLIPBOARDUPDATE); }},
        {"key down grave", [] { return keyEvent(SDL_KEYDOWN, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, KMOD_LSHIFT, 0); }},
        {"key up a repeat", [] { return keyEvent(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a, KMOD_RCTRL | KMOD_NUM, 1); }},
        {"key down f1", [] { return keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1, SDLK_F1, KMOD_LGUI | KMOD_RALT, 0); }},
        {"text input",
         [] {
             SDL_Event e{};
             e.text.type = SDL_TEXTINPUT;
             e.text.windowID = 3;
             std::strcpy(e.text.text, "h\xc3\xa9");
             return e;
         }},
        {"text editing",
         [] {
             SDL_Event e{};
             e.edit.type = SDL_TEXTEDITING;
             e.edit.windowID = 3;
             std::strcpy(e.edit.text, "ka");
             e.edit.start = 1;
             e.edit.length = 2;
             return e;
         }},
        {"mouse motion",
         [] {
             SDL_Event e{};
             e.motion.type = SDL_MOUSEMOTION;
             e.motion.windowID = 3;
             e.motion.which = 0;
             e.motion.state = SDL_BUTTON_LMASK;
             e.motion.x = 100;
             e.motion.y = 200;
             e.motion.xrel = -3;
             e.motion.yrel = 4;
             return e;
         }},
        {"mouse down right", [] { return mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT); }},
        {"mouse up x2", [] { return mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2); }},
        {"wheel",
         [] {
             SDL_Event e{};
             e.wheel.type = SDL_MOUSEWHEEL;
             e.wheel.windowID = 3;
             e.wheel.x = 0;
             e.wheel.y = 1;
             e.wheel.preciseX = 0.5f;
             e.wheel.preciseY = 1.25f;
             e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
             e.wheel.mouseX = 40;
             e.wheel.mouseY = 50;
             return e;
         }},
        {"window resized", [] { return windowEvent(SDL_WINDOWEVENT_RESIZED, 640, 480); }},
        {"window size changed", [] { return windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 240); }},
        {"window focus lost", [] { return windowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 0, 0); }},
        {"window focus gained", [] { return windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0); }},
        {"window close", [] { return windowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0); }},
        {"window take focus", [] { return windowEvent(SDL_WINDOWEVENT_TAKE_FOCUS, 0, 0); }},
        {"finger down", [] { return finger(SDL_FINGERDOWN); }},
        {"finger up", [] { return finger(SDL_FINGERUP); }},
        {"finger motion", [] { return finger(SDL_FINGERMOTION); }},
        {"drop file",
         [] {
             SDL_Event e{};
             e.drop.type = SDL_DROPFILE;
             e.drop.file = s_dropName;
             e.drop.windowID = 3;
             return e;
         }},
        {"drop begin", [] { return simple(SDL_DROPBEGIN); }},
        {"controller axis",
         [] {
             SDL_Event e{};
             e.caxis.type = SDL_CONTROLLERAXISMOTION;
             e.caxis.which = 0;
             e.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
             e.caxis.value = -32768;
             return e;
         }},
        {"controller button",
         [] {
             SDL_Event e{};
             e.cbutton.type = SDL_CONTROLLERBUTTONUP;
             e.cbutton.which = 4;
             e.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
             e.cbutton.state = SDL_RELEASED;
             return e;
         }},
        {"controller removed",
         [] {
             SDL_Event e{};
             e.cdevice.type = SDL_CONTROLLERDEVICEREMOVED;
             e.cdevice.which = 9;
             return e;
         }},
        {"joystick axis",
         [] {
             SDL_Event e{};
             e.jaxis.type = SDL_JOYAXISMOTION;
             e.jaxis.value = 5;
             return e;
         }},
        {"user event", [] { return simple(SDL_USEREVENT); }},
    };
    return table;
}

SDL_Joystick* openJoystick(int instanceId)
{
    return SDL_JoystickFromInstanceID(instanceId);
}

} // namespace

std::vector<unsigned char> buildEvent(const std::string& caseName)
{
    auto it = builders().find(caseName);
    if (it == builders().end())
        return {};
    const SDL_Event event = it->second();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&event);
    return std::vector<unsigned char>(bytes, bytes + sizeof(event));
}

int attachVirtualGamepad()
{
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
}

int virtualInstanceId(int deviceIndex)
{
    return SDL_JoystickGetDeviceInstanceID(deviceIndex);
}

bool setVirtualButton(int instanceId, int button, bool down)
{
    SDL_Joystick* joystick = openJoystick(instanceId);
    return joystick && SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

bool setVirtualAxis(int instanceId, int axis, int16_t value)
{
    SDL_Joystick* joystick = openJoystick(instanceId);
    return joystick && SDL_JoystickSetVirtualAxis(joystick, axis, value) == 0;
}

bool detachVirtualGamepad(int deviceIndex)
{
    return SDL_JoystickDetachVirtual(deviceIndex) == 0;
}

bool pushTextInput(const char* text)
{
    SDL_Event e{};
    e.text.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    return SDL_PushEvent(&e) == 1;
}

bool pushDropFile(const char* file)
{
    SDL_Event e{};
    e.drop.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(file);
    return SDL_PushEvent(&e) == 1;
}

} // namespace Sdl2Side
