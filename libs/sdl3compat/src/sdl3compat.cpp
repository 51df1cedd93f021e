// The SDL3 API subset of include/SDL3 implemented on SDL2. This is the only file that sees both APIs: SDL2's
// headers come first and every SDL2 function used here is captured in the namespace `sdl2` before the SDL3
// header renames the shared names onto SDL3C_ symbols. SDL itself keeps process-wide state, and so does this
// layer (properties, opened gamepads, event texts); all of it belongs to SDL's main thread.
#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace sdl2
{
using Event = ::SDL_Event;
using WindowEvent = ::SDL_WindowEvent;
using KeyboardEvent = ::SDL_KeyboardEvent;
using MouseButtonEvent = ::SDL_MouseButtonEvent;
using MouseWheelEvent = ::SDL_MouseWheelEvent;
using TouchFingerEvent = ::SDL_TouchFingerEvent;
using DropEvent = ::SDL_DropEvent;

constexpr Uint32 WindowFullscreenDesktop = SDL_WINDOW_FULLSCREEN_DESKTOP;
constexpr Uint32 WindowPosUndefined = SDL_WINDOWPOS_UNDEFINED;

constexpr auto Init = &::SDL_Init;
constexpr auto InitSubSystem = &::SDL_InitSubSystem;
constexpr auto QuitSubSystem = &::SDL_QuitSubSystem;
constexpr auto WasInit = &::SDL_WasInit;
constexpr auto Quit = &::SDL_Quit;
constexpr auto GetError = &::SDL_GetError;
constexpr auto ClearError = &::SDL_ClearError;
constexpr auto LogMessageV = &::SDL_LogMessageV;
constexpr auto Free = &::SDL_free;
constexpr auto SetHint = &::SDL_SetHint;
constexpr auto GetHint = &::SDL_GetHint;
constexpr auto GetPerformanceCounter = &::SDL_GetPerformanceCounter;
constexpr auto GetPerformanceFrequency = &::SDL_GetPerformanceFrequency;
constexpr auto Delay = &::SDL_Delay;
constexpr auto GetBasePath = &::SDL_GetBasePath;
constexpr auto GetCurrentVideoDriver = &::SDL_GetCurrentVideoDriver;
constexpr auto CreateWindow = &::SDL_CreateWindow;
constexpr auto DestroyWindow = &::SDL_DestroyWindow;
constexpr auto GetWindowID = &::SDL_GetWindowID;
constexpr auto GetWindowFromID = &::SDL_GetWindowFromID;
constexpr auto GetWindowFlags = &::SDL_GetWindowFlags;
constexpr auto SetWindowTitle = &::SDL_SetWindowTitle;
constexpr auto GetWindowTitle = &::SDL_GetWindowTitle;
constexpr auto GetWindowWMInfo = &::SDL_GetWindowWMInfo;
constexpr auto SetWindowSize = &::SDL_SetWindowSize;
constexpr auto GetWindowSize = &::SDL_GetWindowSize;
constexpr auto GetWindowSizeInPixels = &::SDL_GetWindowSizeInPixels;
constexpr auto SetWindowFullscreen = &::SDL_SetWindowFullscreen;
constexpr auto SetWindowBordered = &::SDL_SetWindowBordered;
constexpr auto SetWindowResizable = &::SDL_SetWindowResizable;
constexpr auto ShowWindow = &::SDL_ShowWindow;
constexpr auto HideWindow = &::SDL_HideWindow;
constexpr auto RaiseWindow = &::SDL_RaiseWindow;
constexpr auto MaximizeWindow = &::SDL_MaximizeWindow;
constexpr auto MinimizeWindow = &::SDL_MinimizeWindow;
constexpr auto RestoreWindow = &::SDL_RestoreWindow;
constexpr auto PumpEvents = &::SDL_PumpEvents;
constexpr auto PollEvent = &::SDL_PollEvent;
constexpr auto HasEvent = &::SDL_HasEvent;
constexpr auto StartTextInput = &::SDL_StartTextInput;
constexpr auto StopTextInput = &::SDL_StopTextInput;
constexpr auto IsTextInputActive = &::SDL_IsTextInputActive;
constexpr auto GetScancodeFromName = &::SDL_GetScancodeFromName;
constexpr auto GetScancodeName = &::SDL_GetScancodeName;
constexpr auto GetKeyboardState = &::SDL_GetKeyboardState;
constexpr auto GetModState = &::SDL_GetModState;
constexpr auto GetMouseState = &::SDL_GetMouseState;
constexpr auto GetClipboardText = &::SDL_GetClipboardText;
constexpr auto SetClipboardText = &::SDL_SetClipboardText;
constexpr auto HasClipboardText = &::SDL_HasClipboardText;
constexpr auto GameControllerOpen = &::SDL_GameControllerOpen;
constexpr auto GameControllerClose = &::SDL_GameControllerClose;
constexpr auto GameControllerGetJoystick = &::SDL_GameControllerGetJoystick;
constexpr auto JoystickInstanceID = &::SDL_JoystickInstanceID;
constexpr auto VulkanLoadLibrary = &::SDL_Vulkan_LoadLibrary;
constexpr auto VulkanGetVkGetInstanceProcAddr = &::SDL_Vulkan_GetVkGetInstanceProcAddr;
constexpr auto VulkanUnloadLibrary = &::SDL_Vulkan_UnloadLibrary;
constexpr auto VulkanGetInstanceExtensions = &::SDL_Vulkan_GetInstanceExtensions;
constexpr auto VulkanCreateSurface = &::SDL_Vulkan_CreateSurface;

// SDL_SetError is variadic; this keeps one fixed entry that takes finished text.
inline void setErrorText(const char* text)
{
    ::SDL_SetError("%s", text);
}
} // namespace sdl2

// The SDL3 header now renames the shared names; SDL2's macros of the same names step aside first.
typedef SDL_Scancode SDL3C_Scancode;
#undef SDLK_SCANCODE_MASK
#undef SDL_SCANCODE_TO_KEYCODE
#undef SDL_TOUCH_MOUSEID
#define SDL3COMPAT_IMPLEMENTATION
#include "SDL3/SDL.h"
#include "SDL3/SDL_vulkan.h"
#include "sdl3compat_testing.h"

namespace
{

// ---- Clock ----

bool s_clockStarted = false;
Uint64 s_clockStart = 0;

Uint64 clockNanoseconds()
{
    if (!s_clockStarted)
    {
        s_clockStart = sdl2::GetPerformanceCounter();
        s_clockStarted = true;
    }
    const Uint64 frequency = sdl2::GetPerformanceFrequency();
    const Uint64 delta = sdl2::GetPerformanceCounter() - s_clockStart;
    // Split the division so that the product cannot overflow for long runs.
    return (delta / frequency) * 1000000000ull + (delta % frequency) * 1000000000ull / frequency;
}

// ---- Properties ----

using PropertyValue = std::variant<Sint64, float, bool, std::string, void*>;
using PropertySet = std::map<std::string, PropertyValue>;

std::map<SDL_PropertiesID, PropertySet> s_properties;
SDL_PropertiesID s_nextProperties = 1;

PropertySet* findProperties(SDL_PropertiesID props)
{
    auto it = s_properties.find(props);
    return it == s_properties.end() ? nullptr : &it->second;
}

bool setProperty(SDL_PropertiesID props, const char* name, PropertyValue value)
{
    PropertySet* set = findProperties(props);
    if (!set || !name || !*name)
        return SDL3C_SetError("Invalid property set or name");
    (*set)[name] = std::move(value);
    return true;
}

template <typename T>
const T* getProperty(SDL_PropertiesID props, const char* name)
{
    PropertySet* set = findProperties(props);
    if (!set || !name)
        return nullptr;
    auto it = set->find(name);
    return it == set->end() ? nullptr : std::get_if<T>(&it->second);
}

// Each window's property set, made on the first SDL_GetWindowProperties and destroyed with the window.
std::map<SDL_Window*, SDL_PropertiesID> s_windowProperties;

// ---- Event memory ----

// Texts that translated events point at. The callback loop frees them after each iterate, by which time the
// GUI has drained what it queued; callers that poll without the loop are bounded by the cap.
std::deque<std::string> s_eventText;
constexpr size_t EventTextCap = 4096;

const char* keepEventText(const char* text)
{
    if (s_eventText.size() >= EventTextCap)
        s_eventText.erase(s_eventText.begin(), s_eventText.begin() + EventTextCap / 2);
    s_eventText.emplace_back(text ? text : "");
    return s_eventText.back().c_str();
}

std::deque<SDL_Event> s_pushedEvents;

// ---- Gamepads ----

// Opened controllers by SDL2 instance id. SDL2's ids start at 0; SDL3 reports them plus one so that 0 never
// names a gamepad.
std::map<SDL_JoystickID, SDL_GameController*> s_gamepads;

SDL_JoystickID gamepadId(Sint32 sdl2InstanceId)
{
    return static_cast<SDL_JoystickID>(sdl2InstanceId) + 1u;
}

bool openGamepad(int deviceIndex, SDL_JoystickID& id)
{
    SDL_GameController* controller = sdl2::GameControllerOpen(deviceIndex);
    if (!controller)
        return false;
    const Sint32 instance = sdl2::JoystickInstanceID(sdl2::GameControllerGetJoystick(controller));
    id = gamepadId(instance);
    auto [it, inserted] = s_gamepads.emplace(id, controller);
    if (!inserted)
        sdl2::GameControllerClose(controller); // already open: SDL2 counts opens, keep one
    return true;
}

void closeGamepad(SDL_JoystickID id)
{
    auto it = s_gamepads.find(id);
    if (it == s_gamepads.end())
        return;
    sdl2::GameControllerClose(it->second);
    s_gamepads.erase(it);
}

void closeAllGamepads()
{
    for (auto& [id, controller] : s_gamepads)
        sdl2::GameControllerClose(controller);
    s_gamepads.clear();
}

// ---- Event translation ----

SDL_EventType windowEventType(Uint8 sdl2WindowEvent)
{
    switch (sdl2WindowEvent)
    {
    case SDL_WINDOWEVENT_SHOWN: return SDL_EVENT_WINDOW_SHOWN;
    case SDL_WINDOWEVENT_HIDDEN: return SDL_EVENT_WINDOW_HIDDEN;
    case SDL_WINDOWEVENT_EXPOSED: return SDL_EVENT_WINDOW_EXPOSED;
    case SDL_WINDOWEVENT_MOVED: return SDL_EVENT_WINDOW_MOVED;
    case SDL_WINDOWEVENT_RESIZED: return SDL_EVENT_WINDOW_RESIZED;
    case SDL_WINDOWEVENT_SIZE_CHANGED: return SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
    case SDL_WINDOWEVENT_MINIMIZED: return SDL_EVENT_WINDOW_MINIMIZED;
    case SDL_WINDOWEVENT_MAXIMIZED: return SDL_EVENT_WINDOW_MAXIMIZED;
    case SDL_WINDOWEVENT_RESTORED: return SDL_EVENT_WINDOW_RESTORED;
    case SDL_WINDOWEVENT_ENTER: return SDL_EVENT_WINDOW_MOUSE_ENTER;
    case SDL_WINDOWEVENT_LEAVE: return SDL_EVENT_WINDOW_MOUSE_LEAVE;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return SDL_EVENT_WINDOW_FOCUS_GAINED;
    case SDL_WINDOWEVENT_FOCUS_LOST: return SDL_EVENT_WINDOW_FOCUS_LOST;
    case SDL_WINDOWEVENT_CLOSE: return SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    case SDL_WINDOWEVENT_HIT_TEST: return SDL_EVENT_WINDOW_HIT_TEST;
    case SDL_WINDOWEVENT_ICCPROF_CHANGED: return SDL_EVENT_WINDOW_ICCPROF_CHANGED;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: return SDL_EVENT_WINDOW_DISPLAY_CHANGED;
    default: return SDL_EVENT_FIRST;
    }
}

bool translateWindow(const sdl2::WindowEvent& in, SDL3C_Event& out)
{
    const SDL_EventType type = windowEventType(in.event);
    if (type == SDL_EVENT_FIRST)
        return false;
    out.window.type = type;
    out.window.windowID = in.windowID;
    out.window.data1 = in.data1;
    out.window.data2 = in.data2;
    // SDL2 reports every size change in window units; SDL3's pixel-size event carries pixels.
    if (type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED)
    {
        if (SDL_Window* window = sdl2::GetWindowFromID(in.windowID))
            sdl2::GetWindowSizeInPixels(window, &out.window.data1, &out.window.data2);
    }
    return true;
}

void translateKey(const sdl2::KeyboardEvent& in, SDL3C_Event& out)
{
    out.key.type = in.type == SDL_KEYDOWN ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    out.key.windowID = in.windowID;
    out.key.which = 0;
    out.key.scancode = in.keysym.scancode;
    out.key.key = static_cast<SDL3C_Keycode>(in.keysym.sym);
    out.key.mod = in.keysym.mod;
    out.key.raw = 0;
    out.key.down = in.state == SDL_PRESSED;
    out.key.repeat = in.repeat != 0;
}

void translateMouseButton(const sdl2::MouseButtonEvent& in, SDL3C_Event& out)
{
    out.button.type = in.type == SDL_MOUSEBUTTONDOWN ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    out.button.windowID = in.windowID;
    out.button.which = in.which;
    out.button.button = in.button;
    out.button.down = in.state == SDL_PRESSED;
    out.button.clicks = in.clicks;
    out.button.x = static_cast<float>(in.x);
    out.button.y = static_cast<float>(in.y);
}

void translateWheel(const sdl2::MouseWheelEvent& in, SDL3C_Event& out)
{
    out.wheel.type = SDL_EVENT_MOUSE_WHEEL;
    out.wheel.windowID = in.windowID;
    out.wheel.which = in.which;
    out.wheel.x = in.preciseX;
    out.wheel.y = in.preciseY;
    out.wheel.direction = in.direction == SDL_MOUSEWHEEL_FLIPPED ? SDL3C_MOUSEWHEEL_FLIPPED : SDL3C_MOUSEWHEEL_NORMAL;
    out.wheel.mouse_x = static_cast<float>(in.mouseX);
    out.wheel.mouse_y = static_cast<float>(in.mouseY);
    out.wheel.integer_x = in.x;
    out.wheel.integer_y = in.y;
}

void translateFinger(const sdl2::TouchFingerEvent& in, SDL3C_Event& out)
{
    out.tfinger.type = in.type == SDL_FINGERDOWN ? SDL_EVENT_FINGER_DOWN
                       : in.type == SDL_FINGERUP ? SDL_EVENT_FINGER_UP
                                                 : SDL_EVENT_FINGER_MOTION;
    out.tfinger.touchID = static_cast<SDL3C_TouchID>(in.touchId);
    out.tfinger.fingerID = static_cast<SDL3C_FingerID>(in.fingerId);
    out.tfinger.x = in.x;
    out.tfinger.y = in.y;
    out.tfinger.dx = in.dx;
    out.tfinger.dy = in.dy;
    out.tfinger.pressure = in.pressure;
    out.tfinger.windowID = in.windowID;
}

void translateDrop(const sdl2::DropEvent& in, SDL3C_Event& out)
{
    out.drop.type = in.type == SDL_DROPFILE   ? SDL_EVENT_DROP_FILE
                    : in.type == SDL_DROPTEXT ? SDL_EVENT_DROP_TEXT
                    : in.type == SDL_DROPBEGIN ? SDL_EVENT_DROP_BEGIN
                                               : SDL_EVENT_DROP_COMPLETE;
    out.drop.windowID = in.windowID;
    out.drop.data = in.file ? keepEventText(in.file) : nullptr;
}

// Fills `out` from one SDL2 event; false when the event has no SDL3 counterpart here (or, for an added
// gamepad, when it cannot be opened). Stays long because it is the one dispatch table over SDL2's event kinds.
bool translateEvent(const sdl2::Event& in, SDL3C_Event& out)
{
    std::memset(&out, 0, sizeof(out));
    out.common.timestamp = static_cast<Uint64>(in.common.timestamp) * 1000000ull;
    switch (in.type)
    {
    case SDL_QUIT: out.type = SDL_EVENT_QUIT; return true;
    case SDL_APP_TERMINATING: out.type = SDL_EVENT_TERMINATING; return true;
    case SDL_APP_LOWMEMORY: out.type = SDL_EVENT_LOW_MEMORY; return true;
    case SDL_APP_WILLENTERBACKGROUND: out.type = SDL_EVENT_WILL_ENTER_BACKGROUND; return true;
    case SDL_APP_DIDENTERBACKGROUND: out.type = SDL_EVENT_DID_ENTER_BACKGROUND; return true;
    case SDL_APP_WILLENTERFOREGROUND: out.type = SDL_EVENT_WILL_ENTER_FOREGROUND; return true;
    case SDL_APP_DIDENTERFOREGROUND: out.type = SDL_EVENT_DID_ENTER_FOREGROUND; return true;
    case SDL_LOCALECHANGED: out.type = SDL_EVENT_LOCALE_CHANGED; return true;
    case SDL_KEYMAPCHANGED: out.type = SDL_EVENT_KEYMAP_CHANGED; return true;
    case SDL_CLIPBOARDUPDATE: out.type = SDL_EVENT_CLIPBOARD_UPDATE; return true;
    case SDL_WINDOWEVENT: return translateWindow(in.window, out);
    case SDL_KEYDOWN:
    case SDL_KEYUP: translateKey(in.key, out); return true;
    case SDL_TEXTINPUT:
        out.text.type = SDL_EVENT_TEXT_INPUT;
        out.text.windowID = in.text.windowID;
        out.text.text = keepEventText(in.text.text);
        return true;
    case SDL_TEXTEDITING:
        out.edit.type = SDL_EVENT_TEXT_EDITING;
        out.edit.windowID = in.edit.windowID;
        out.edit.text = keepEventText(in.edit.text);
        out.edit.start = in.edit.start;
        out.edit.length = in.edit.length;
        return true;
    case SDL_MOUSEMOTION:
        out.motion.type = SDL_EVENT_MOUSE_MOTION;
        out.motion.windowID = in.motion.windowID;
        out.motion.which = in.motion.which;
        out.motion.state = in.motion.state;
        out.motion.x = static_cast<float>(in.motion.x);
        out.motion.y = static_cast<float>(in.motion.y);
        out.motion.xrel = static_cast<float>(in.motion.xrel);
        out.motion.yrel = static_cast<float>(in.motion.yrel);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: translateMouseButton(in.button, out); return true;
    case SDL_MOUSEWHEEL: translateWheel(in.wheel, out); return true;
    case SDL_CONTROLLERDEVICEADDED:
        out.gdevice.type = SDL_EVENT_GAMEPAD_ADDED;
        return openGamepad(in.cdevice.which, out.gdevice.which);
    case SDL_CONTROLLERDEVICEREMOVED:
        out.gdevice.type = SDL_EVENT_GAMEPAD_REMOVED;
        out.gdevice.which = gamepadId(in.cdevice.which);
        closeGamepad(out.gdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMAPPED:
        out.gdevice.type = SDL_EVENT_GAMEPAD_REMAPPED;
        out.gdevice.which = gamepadId(in.cdevice.which);
        return true;
    case SDL_CONTROLLERAXISMOTION:
        out.gaxis.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
        out.gaxis.which = gamepadId(in.caxis.which);
        out.gaxis.axis = in.caxis.axis;
        out.gaxis.value = in.caxis.value;
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        out.gbutton.type = in.type == SDL_CONTROLLERBUTTONDOWN ? SDL_EVENT_GAMEPAD_BUTTON_DOWN
                                                               : SDL_EVENT_GAMEPAD_BUTTON_UP;
        out.gbutton.which = gamepadId(in.cbutton.which);
        out.gbutton.button = in.cbutton.button;
        out.gbutton.down = in.cbutton.state == SDL_PRESSED;
        return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: translateFinger(in.tfinger, out); return true;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE: translateDrop(in.drop, out); return true;
    default: return false;
    }
}

// SDL2 hands dropped names over as memory the receiver frees; the translation has copied them.
void releaseSdl2Event(sdl2::Event& event)
{
    if ((event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) && event.drop.file)
    {
        sdl2::Free(event.drop.file);
        event.drop.file = nullptr;
    }
}

// ---- Window flags ----

struct FlagPair
{
    Uint32 sdl2;
    SDL3C_WindowFlags sdl3;
};

constexpr FlagPair WindowFlagPairs[] = {
    {0x00000001u, SDL3C_WINDOW_FULLSCREEN},       {0x00000002u, SDL3C_WINDOW_OPENGL},
    {0x00000008u, SDL3C_WINDOW_HIDDEN},           {0x00000010u, SDL3C_WINDOW_BORDERLESS},
    {0x00000020u, SDL3C_WINDOW_RESIZABLE},        {0x00000040u, SDL3C_WINDOW_MINIMIZED},
    {0x00000080u, SDL3C_WINDOW_MAXIMIZED},        {0x00000100u, SDL3C_WINDOW_MOUSE_GRABBED},
    {0x00000200u, SDL3C_WINDOW_INPUT_FOCUS},      {0x00000400u, SDL3C_WINDOW_MOUSE_FOCUS},
    {0x00000800u, SDL3C_WINDOW_EXTERNAL},         {0x00002000u, SDL3C_WINDOW_HIGH_PIXEL_DENSITY},
    {0x00004000u, SDL3C_WINDOW_MOUSE_CAPTURE},    {0x00008000u, SDL3C_WINDOW_ALWAYS_ON_TOP},
    {0x00020000u, SDL3C_WINDOW_UTILITY},          {0x00040000u, SDL3C_WINDOW_TOOLTIP},
    {0x00080000u, SDL3C_WINDOW_POPUP_MENU},       {0x00100000u, SDL3C_WINDOW_KEYBOARD_GRABBED},
    {0x10000000u, SDL3C_WINDOW_VULKAN},           {0x20000000u, SDL3C_WINDOW_METAL},
};

Uint32 toSdl2WindowFlags(SDL3C_WindowFlags flags)
{
    Uint32 result = 0;
    for (const FlagPair& pair : WindowFlagPairs)
        if (flags & pair.sdl3)
            result |= pair.sdl2;
    if (flags & SDL3C_WINDOW_FULLSCREEN)
        result |= sdl2::WindowFullscreenDesktop;
    return result;
}

SDL3C_WindowFlags toSdl3WindowFlags(Uint32 flags)
{
    SDL3C_WindowFlags result = 0;
    for (const FlagPair& pair : WindowFlagPairs)
        if (flags & pair.sdl2)
            result |= pair.sdl3;
    return result;
}

bool sdl2Result(int code)
{
    return code == 0;
}

bool requireWindow(SDL_Window* window)
{
    if (window)
        return true;
    sdl2::setErrorText("Parameter 'window' is invalid");
    return false;
}

std::string s_basePath;
bool s_basePathCached = false;
std::vector<const char*> s_vulkanExtensions;

} // namespace

extern "C" {

// ---- Initialisation, errors, log, memory, hints ----

bool SDL3C_Init(SDL_InitFlags flags)
{
    clockNanoseconds();
    return sdl2Result(sdl2::Init(flags));
}

bool SDL3C_InitSubSystem(SDL_InitFlags flags)
{
    return sdl2Result(sdl2::InitSubSystem(flags));
}

void SDL3C_QuitSubSystem(SDL_InitFlags flags)
{
    if (flags & (SDL3C_INIT_GAMEPAD | SDL3C_INIT_JOYSTICK))
        closeAllGamepads();
    sdl2::QuitSubSystem(flags);
}

SDL_InitFlags SDL3C_WasInit(SDL_InitFlags flags)
{
    return sdl2::WasInit(flags);
}

void SDL3C_Quit(void)
{
    closeAllGamepads();
    s_pushedEvents.clear();
    s_eventText.clear();
    s_vulkanExtensions.clear();
    // SDL2 destroys the windows left open; their property sets go with them.
    for (const auto& [window, props] : s_windowProperties)
        SDL3C_DestroyProperties(props);
    s_windowProperties.clear();
    sdl2::Quit();
    s_clockStarted = false;
}

const char* SDL3C_GetError(void)
{
    return sdl2::GetError();
}

bool SDL3C_SetError(const char* fmt, ...)
{
    char text[1024] = {};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt ? fmt : "", args);
    va_end(args);
    sdl2::setErrorText(text);
    return false;
}

bool SDL3C_ClearError(void)
{
    sdl2::ClearError();
    return true;
}

void SDL3C_Log(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    sdl2::LogMessageV(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO, fmt, args);
    va_end(args);
}

void SDL3C_free(void* mem)
{
    sdl2::Free(mem);
}

bool SDL3C_SetHint(const char* name, const char* value)
{
    return sdl2::SetHint(name, value) == SDL_TRUE;
}

const char* SDL3C_GetHint(const char* name)
{
    return sdl2::GetHint(name);
}

// ---- Time ----

Uint64 SDL3C_GetTicks(void)
{
    return clockNanoseconds() / 1000000ull;
}

Uint64 SDL3C_GetTicksNS(void)
{
    return clockNanoseconds();
}

Uint64 SDL3C_GetPerformanceCounter(void)
{
    return sdl2::GetPerformanceCounter();
}

Uint64 SDL3C_GetPerformanceFrequency(void)
{
    return sdl2::GetPerformanceFrequency();
}

void SDL3C_Delay(Uint32 ms)
{
    sdl2::Delay(ms);
}

// ---- File system ----

const char* SDL3C_GetBasePath(void)
{
    if (!s_basePathCached)
    {
        char* path = sdl2::GetBasePath();
        if (!path)
            return nullptr;
        s_basePath = path;
        sdl2::Free(path);
        s_basePathCached = true;
    }
    return s_basePath.c_str();
}

// ---- Properties ----

SDL_PropertiesID SDL3C_CreateProperties(void)
{
    const SDL_PropertiesID id = s_nextProperties++;
    s_properties.emplace(id, PropertySet{});
    return id;
}

void SDL3C_DestroyProperties(SDL_PropertiesID props)
{
    s_properties.erase(props);
}

bool SDL3C_HasProperty(SDL_PropertiesID props, const char* name)
{
    PropertySet* set = findProperties(props);
    return set && name && set->count(name) != 0;
}

bool SDL3C_SetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 value)
{
    return setProperty(props, name, value);
}

bool SDL3C_SetFloatProperty(SDL_PropertiesID props, const char* name, float value)
{
    return setProperty(props, name, value);
}

bool SDL3C_SetBooleanProperty(SDL_PropertiesID props, const char* name, bool value)
{
    return setProperty(props, name, value);
}

bool SDL3C_SetStringProperty(SDL_PropertiesID props, const char* name, const char* value)
{
    if (!value)
    {
        PropertySet* set = findProperties(props);
        if (set && name)
            set->erase(name);
        return set != nullptr;
    }
    return setProperty(props, name, std::string(value));
}

Sint64 SDL3C_GetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 defaultValue)
{
    if (const Sint64* value = getProperty<Sint64>(props, name))
        return *value;
    if (const float* value = getProperty<float>(props, name))
        return static_cast<Sint64>(*value);
    if (const bool* value = getProperty<bool>(props, name))
        return *value ? 1 : 0;
    return defaultValue;
}

float SDL3C_GetFloatProperty(SDL_PropertiesID props, const char* name, float defaultValue)
{
    if (const float* value = getProperty<float>(props, name))
        return *value;
    if (const Sint64* value = getProperty<Sint64>(props, name))
        return static_cast<float>(*value);
    return defaultValue;
}

bool SDL3C_GetBooleanProperty(SDL_PropertiesID props, const char* name, bool defaultValue)
{
    if (const bool* value = getProperty<bool>(props, name))
        return *value;
    if (const Sint64* value = getProperty<Sint64>(props, name))
        return *value != 0;
    return defaultValue;
}

const char* SDL3C_GetStringProperty(SDL_PropertiesID props, const char* name, const char* defaultValue)
{
    const std::string* value = getProperty<std::string>(props, name);
    return value ? value->c_str() : defaultValue;
}

void* SDL3C_GetPointerProperty(SDL_PropertiesID props, const char* name, void* defaultValue)
{
    void* const* value = getProperty<void*>(props, name);
    return value ? *value : defaultValue;
}

// ---- Video ----

const char* SDL3C_GetCurrentVideoDriver(void)
{
    return sdl2::GetCurrentVideoDriver();
}

SDL_Window* SDL3C_CreateWindow(const char* title, int w, int h, SDL3C_WindowFlags flags)
{
    return sdl2::CreateWindow(title ? title : "", static_cast<int>(sdl2::WindowPosUndefined),
                              static_cast<int>(sdl2::WindowPosUndefined), w, h, toSdl2WindowFlags(flags));
}

SDL_Window* SDL3C_CreateWindowWithProperties(SDL_PropertiesID props)
{
    if (!findProperties(props))
    {
        SDL3C_SetError("Invalid property set");
        return nullptr;
    }
    auto flag = [props](const char* name, SDL3C_WindowFlags value) {
        return SDL3C_GetBooleanProperty(props, name, false) ? value : SDL3C_WindowFlags{0};
    };
    const SDL3C_WindowFlags flags =
        flag(SDL_PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN, SDL3C_WINDOW_BORDERLESS) |
        flag(SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, SDL3C_WINDOW_RESIZABLE) |
        flag(SDL_PROP_WINDOW_CREATE_VULKAN_BOOLEAN, SDL3C_WINDOW_VULKAN) |
        flag(SDL_PROP_WINDOW_CREATE_HIDDEN_BOOLEAN, SDL3C_WINDOW_HIDDEN) |
        flag(SDL_PROP_WINDOW_CREATE_FULLSCREEN_BOOLEAN, SDL3C_WINDOW_FULLSCREEN) |
        flag(SDL_PROP_WINDOW_CREATE_MAXIMIZED_BOOLEAN, SDL3C_WINDOW_MAXIMIZED) |
        flag(SDL_PROP_WINDOW_CREATE_MINIMIZED_BOOLEAN, SDL3C_WINDOW_MINIMIZED) |
        flag(SDL_PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN, SDL3C_WINDOW_HIGH_PIXEL_DENSITY);
    const Sint64 undefined = static_cast<Sint64>(sdl2::WindowPosUndefined);
    const char* title = SDL3C_GetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "");
    const Sint64 w = SDL3C_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 0);
    const Sint64 h = SDL3C_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 0);
    const Sint64 x = SDL3C_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, undefined);
    const Sint64 y = SDL3C_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, undefined);
    auto clampInt = [](Sint64 v) { return static_cast<int>(std::clamp<Sint64>(v, INT32_MIN, INT32_MAX)); };
    return sdl2::CreateWindow(title, clampInt(x), clampInt(y), clampInt(w), clampInt(h), toSdl2WindowFlags(flags));
}

void SDL3C_DestroyWindow(SDL_Window* window)
{
    if (!window)
        return;
    if (auto it = s_windowProperties.find(window); it != s_windowProperties.end())
    {
        SDL3C_DestroyProperties(it->second);
        s_windowProperties.erase(it);
    }
    sdl2::DestroyWindow(window);
}

SDL_PropertiesID SDL3C_GetWindowProperties(SDL_Window* window)
{
    if (!requireWindow(window))
        return 0;
    auto [it, isNew] = s_windowProperties.emplace(window, 0);
    if (!isNew)
        return it->second;
    it->second = SDL3C_CreateProperties();
    // SDL2 tells the window system's handles through its window manager info.
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    if (sdl2::GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
    {
        setProperty(it->second, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, static_cast<void*>(info.info.x11.display));
        setProperty(it->second, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, static_cast<Sint64>(info.info.x11.window));
    }
    return it->second;
}

SDL_WindowID SDL3C_GetWindowID(SDL_Window* window)
{
    return window ? sdl2::GetWindowID(window) : 0;
}

SDL_Window* SDL3C_GetWindowFromID(SDL_WindowID id)
{
    return sdl2::GetWindowFromID(id);
}

SDL3C_WindowFlags SDL3C_GetWindowFlags(SDL_Window* window)
{
    return window ? toSdl3WindowFlags(sdl2::GetWindowFlags(window)) : 0;
}

bool SDL3C_SetWindowTitle(SDL_Window* window, const char* title)
{
    if (!requireWindow(window))
        return false;
    sdl2::SetWindowTitle(window, title ? title : "");
    return true;
}

const char* SDL3C_GetWindowTitle(SDL_Window* window)
{
    const char* title = window ? sdl2::GetWindowTitle(window) : nullptr;
    return title ? title : "";
}

bool SDL3C_SetWindowSize(SDL_Window* window, int w, int h)
{
    if (!requireWindow(window))
        return false;
    if (w <= 0 || h <= 0)
        return SDL3C_SetError("Window size must be positive");
    sdl2::SetWindowSize(window, w, h);
    return true;
}

bool SDL3C_GetWindowSize(SDL_Window* window, int* w, int* h)
{
    if (!requireWindow(window))
        return false;
    int width = 0, height = 0;
    sdl2::GetWindowSize(window, &width, &height);
    if (w)
        *w = width;
    if (h)
        *h = height;
    return true;
}

bool SDL3C_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h)
{
    if (!requireWindow(window))
        return false;
    int width = 0, height = 0;
    sdl2::GetWindowSizeInPixels(window, &width, &height);
    if (w)
        *w = width;
    if (h)
        *h = height;
    return true;
}

float SDL3C_GetWindowPixelDensity(SDL_Window* window)
{
    int w = 0, pw = 0;
    if (!SDL3C_GetWindowSize(window, &w, nullptr) || !SDL3C_GetWindowSizeInPixels(window, &pw, nullptr) || w <= 0)
        return 1.0f;
    return static_cast<float>(pw) / static_cast<float>(w);
}

bool SDL3C_SetWindowFullscreen(SDL_Window* window, bool fullscreen)
{
    if (!requireWindow(window))
        return false;
    return sdl2Result(sdl2::SetWindowFullscreen(window, fullscreen ? sdl2::WindowFullscreenDesktop : 0u));
}

bool SDL3C_SetWindowBordered(SDL_Window* window, bool bordered)
{
    if (!requireWindow(window))
        return false;
    sdl2::SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
    return true;
}

bool SDL3C_SetWindowResizable(SDL_Window* window, bool resizable)
{
    if (!requireWindow(window))
        return false;
    sdl2::SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
    return true;
}

#define SDL3C_WINDOW_ACTION(name, call)                                                                        \
    bool name(SDL_Window* window)                                                                              \
    {                                                                                                          \
        if (!requireWindow(window))                                                                            \
            return false;                                                                                      \
        call(window);                                                                                          \
        return true;                                                                                           \
    }
SDL3C_WINDOW_ACTION(SDL3C_ShowWindow, sdl2::ShowWindow)
SDL3C_WINDOW_ACTION(SDL3C_HideWindow, sdl2::HideWindow)
SDL3C_WINDOW_ACTION(SDL3C_RaiseWindow, sdl2::RaiseWindow)
SDL3C_WINDOW_ACTION(SDL3C_MaximizeWindow, sdl2::MaximizeWindow)
SDL3C_WINDOW_ACTION(SDL3C_MinimizeWindow, sdl2::MinimizeWindow)
SDL3C_WINDOW_ACTION(SDL3C_RestoreWindow, sdl2::RestoreWindow)
#undef SDL3C_WINDOW_ACTION

// ---- Events ----

void SDL3C_PumpEvents(void)
{
    sdl2::PumpEvents();
}

bool SDL3C_PollEvent(SDL3C_Event* event)
{
    if (!s_pushedEvents.empty())
    {
        if (event)
        {
            *event = s_pushedEvents.front();
            s_pushedEvents.pop_front();
        }
        return true;
    }
    sdl2::Event in;
    SDL3C_Event out;
    while (sdl2::PollEvent(&in))
    {
        const bool translated = translateEvent(in, out);
        releaseSdl2Event(in);
        if (!translated)
            continue;
        if (event)
            *event = out;
        else
            s_pushedEvents.push_back(out); // SDL3 semantics: a null event only asks whether one is waiting
        return true;
    }
    return false;
}

bool SDL3C_HasEvent(Uint32 type)
{
    for (const SDL3C_Event& queued : s_pushedEvents)
    {
        if (queued.type == type)
            return true;
    }
    return type == SDL_EVENT_QUIT && sdl2::HasEvent(SDL_QUIT) == SDL_TRUE;
}

bool SDL3C_PushEvent(SDL3C_Event* event)
{
    if (!event)
        return SDL3C_SetError("Parameter 'event' is invalid");
    SDL3C_Event copy = *event;
    if (copy.common.timestamp == 0)
        copy.common.timestamp = clockNanoseconds();
    s_pushedEvents.push_back(copy);
    return true;
}

// ---- Keyboard, mouse, clipboard ----

bool SDL3C_StartTextInput(SDL_Window* window)
{
    if (!requireWindow(window))
        return false;
    // SDL2 resets the input method on every start, so only a change of state reaches it.
    if (!sdl2::IsTextInputActive())
        sdl2::StartTextInput();
    return true;
}

bool SDL3C_StopTextInput(SDL_Window* window)
{
    if (!requireWindow(window))
        return false;
    if (sdl2::IsTextInputActive())
        sdl2::StopTextInput();
    return true;
}

bool SDL3C_TextInputActive(SDL_Window* window)
{
    return window && sdl2::IsTextInputActive() == SDL_TRUE;
}

SDL3C_Scancode SDL3C_GetScancodeFromName(const char* name)
{
    if (!name)
        return SDL_SCANCODE_UNKNOWN;
    return sdl2::GetScancodeFromName(name);
}

const char* SDL3C_GetScancodeName(SDL3C_Scancode scancode)
{
    const char* name = sdl2::GetScancodeName(scancode);
    return name ? name : "";
}

const bool* SDL3C_GetKeyboardState(int* numkeys)
{
    static_assert(sizeof(bool) == sizeof(Uint8), "SDL2's key array is read as bools");
    return reinterpret_cast<const bool*>(sdl2::GetKeyboardState(numkeys));
}

SDL3C_Keymod SDL3C_GetModState(void)
{
    return static_cast<SDL3C_Keymod>(sdl2::GetModState());
}

SDL_MouseButtonFlags SDL3C_GetMouseState(float* x, float* y)
{
    int ix = 0, iy = 0;
    const Uint32 buttons = sdl2::GetMouseState(&ix, &iy);
    if (x)
        *x = static_cast<float>(ix);
    if (y)
        *y = static_cast<float>(iy);
    return buttons;
}

char* SDL3C_GetClipboardText(void)
{
    return sdl2::GetClipboardText();
}

bool SDL3C_SetClipboardText(const char* text)
{
    return sdl2Result(sdl2::SetClipboardText(text ? text : ""));
}

bool SDL3C_HasClipboardText(void)
{
    return sdl2::HasClipboardText() == SDL_TRUE;
}

// ---- Main callbacks ----

int SDL3C_EnterAppMainCallbacks(int argc, char* argv[], SDL_AppInit_func appinit, SDL_AppIterate_func appiter,
                                SDL_AppEvent_func appevent, SDL_AppQuit_func appquit)
{
    void* appstate = nullptr;
    SDL_AppResult result = appinit ? appinit(&appstate, argc, argv) : SDL_APP_FAILURE;
    while (result == SDL_APP_CONTINUE)
    {
        SDL3C_Event event;
        while (result == SDL_APP_CONTINUE && SDL3C_PollEvent(&event))
            result = appevent ? appevent(appstate, &event) : SDL_APP_CONTINUE;
        if (result == SDL_APP_CONTINUE)
            result = appiter ? appiter(appstate) : SDL_APP_FAILURE;
        // The frame has drained whatever it queued of this batch; event texts may go.
        s_eventText.clear();
    }
    if (appquit)
        appquit(appstate, result);
    SDL3C_Quit();
    return result == SDL_APP_FAILURE ? 1 : 0;
}

// ---- Vulkan ----

bool SDL3C_Vulkan_LoadLibrary(const char* path)
{
    return sdl2Result(sdl2::VulkanLoadLibrary(path));
}

SDL_FunctionPointer SDL3C_Vulkan_GetVkGetInstanceProcAddr(void)
{
    return reinterpret_cast<SDL_FunctionPointer>(sdl2::VulkanGetVkGetInstanceProcAddr());
}

void SDL3C_Vulkan_UnloadLibrary(void)
{
    sdl2::VulkanUnloadLibrary();
}

char const* const* SDL3C_Vulkan_GetInstanceExtensions(Uint32* count)
{
    unsigned int n = 0;
    if (!sdl2::VulkanGetInstanceExtensions(nullptr, &n, nullptr))
        return nullptr;
    s_vulkanExtensions.assign(n, nullptr);
    if (n > 0 && !sdl2::VulkanGetInstanceExtensions(nullptr, &n, s_vulkanExtensions.data()))
        return nullptr;
    s_vulkanExtensions.resize(n);
    if (count)
        *count = n;
    s_vulkanExtensions.push_back(nullptr); // SDL3 terminates the array as well
    return s_vulkanExtensions.data();
}

bool SDL3C_Vulkan_CreateSurface(SDL_Window* window, VkInstance instance, const struct VkAllocationCallbacks*,
                                VkSurfaceKHR* surface)
{
    if (!requireWindow(window))
        return false;
    if (!surface)
        return SDL3C_SetError("Parameter 'surface' is invalid");
    return sdl2::VulkanCreateSurface(window, instance, surface) == SDL_TRUE;
}

void SDL3C_Vulkan_DestroySurface(VkInstance instance, VkSurfaceKHR surface, const struct VkAllocationCallbacks*)
{
    using GetProc = SDL_FunctionPointer (*)(VkInstance, const char*);
    using DestroySurface = void (*)(VkInstance, VkSurfaceKHR, const void*);
    auto getProc = reinterpret_cast<GetProc>(sdl2::VulkanGetVkGetInstanceProcAddr());
    if (!instance || !surface || !getProc)
        return;
    auto destroy = reinterpret_cast<DestroySurface>(getProc(instance, "vkDestroySurfaceKHR"));
    if (destroy)
        destroy(instance, surface, nullptr);
}

// ---- Testing entry ----

bool SDL3C_TranslateEvent(const void* sdl2Event, SDL3C_Event* out)
{
    if (!sdl2Event || !out)
        return false;
    sdl2::Event in;
    std::memcpy(&in, sdl2Event, sizeof(in));
    return translateEvent(in, *out);
}

} // extern "C"
