// SDL events as SDL would report them, for the tests that feed the input snapshot, the GUI or the whole host.
// Only the fields those readers look at are filled.
#pragma once

#include <SDL3/SDL.h>

namespace SdlTestEvents
{

inline SDL_Event keyEvent(int scancode, bool down, Uint16 mod = 0)
{
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.down = down;
    e.key.mod = mod;
    return e;
}

inline SDL_Event gamepadEvent(Uint32 type, SDL_JoystickID id)
{
    SDL_Event e{};
    e.type = type;
    e.gdevice.which = id;
    return e;
}

inline SDL_Event axisEvent(SDL_JoystickID id, Uint8 axis, Sint16 value)
{
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = id;
    e.gaxis.axis = axis;
    e.gaxis.value = value;
    return e;
}

inline SDL_Event buttonEvent(SDL_JoystickID id, Uint8 button, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = id;
    e.gbutton.button = button;
    e.gbutton.down = down;
    return e;
}

inline SDL_Event mouseButtonEvent(float x, float y, bool down, Uint8 button = SDL_BUTTON_LEFT)
{
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.button = button;
    e.button.down = down;
    e.button.x = x;
    e.button.y = y;
    return e;
}

inline SDL_Event mouseMotionEvent(float x, float y)
{
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

inline SDL_Event wheelEvent(float x, float y)
{
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    return e;
}

// `typed` must outlive the event's use.
inline SDL_Event textEvent(const char* typed)
{
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = typed;
    return e;
}

} // namespace SdlTestEvents
