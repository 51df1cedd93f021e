// The subset of the SDL3 API that Orvel3D calls, implemented on SDL2 (libs/sdl3compat/src/sdl3compat.cpp).
// Names, signatures, event layouts and constants follow SDL3; only what the engine uses is declared. Every name
// that SDL2 also exports (with another meaning) is renamed onto an SDL3C_ symbol by the block below, so no
// symbol of libSDL2 is ever interposed and the implementation can see both APIs. SDL2's headers are never
// included from here: engine code sees SDL3 names only.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

// Names shared with SDL2: types, then functions.
#define SDL_Event SDL3C_Event
#define SDL_EventType SDL3C_EventType
#define SDL_CommonEvent SDL3C_CommonEvent
#define SDL_QuitEvent SDL3C_QuitEvent
#define SDL_WindowEvent SDL3C_WindowEvent
#define SDL_KeyboardEvent SDL3C_KeyboardEvent
#define SDL_TextEditingEvent SDL3C_TextEditingEvent
#define SDL_TextInputEvent SDL3C_TextInputEvent
#define SDL_MouseMotionEvent SDL3C_MouseMotionEvent
#define SDL_MouseButtonEvent SDL3C_MouseButtonEvent
#define SDL_MouseWheelEvent SDL3C_MouseWheelEvent
#define SDL_MouseWheelDirection SDL3C_MouseWheelDirection
#define SDL_TouchFingerEvent SDL3C_TouchFingerEvent
#define SDL_DropEvent SDL3C_DropEvent
#define SDL_Scancode SDL3C_Scancode
#define SDL_Keycode SDL3C_Keycode
#define SDL_Keymod SDL3C_Keymod
#define SDL_JoystickID SDL3C_JoystickID
#define SDL_TouchID SDL3C_TouchID
#define SDL_FingerID SDL3C_FingerID
#define SDL_MouseID SDL3C_MouseID
#define SDL_WindowFlags SDL3C_WindowFlags
#define SDL_GamepadButton SDL3C_GamepadButton
#define SDL_GamepadAxis SDL3C_GamepadAxis

#define SDL_Init SDL3C_Init
#define SDL_InitSubSystem SDL3C_InitSubSystem
#define SDL_QuitSubSystem SDL3C_QuitSubSystem
#define SDL_WasInit SDL3C_WasInit
#define SDL_Quit SDL3C_Quit
#define SDL_GetError SDL3C_GetError
#define SDL_SetError SDL3C_SetError
#define SDL_ClearError SDL3C_ClearError
#define SDL_Log SDL3C_Log
#define SDL_free SDL3C_free
#define SDL_SetHint SDL3C_SetHint
#define SDL_GetHint SDL3C_GetHint
#define SDL_GetTicks SDL3C_GetTicks
#define SDL_GetTicksNS SDL3C_GetTicksNS
#define SDL_GetPerformanceCounter SDL3C_GetPerformanceCounter
#define SDL_GetPerformanceFrequency SDL3C_GetPerformanceFrequency
#define SDL_Delay SDL3C_Delay
#define SDL_GetBasePath SDL3C_GetBasePath
#define SDL_CreateProperties SDL3C_CreateProperties
#define SDL_DestroyProperties SDL3C_DestroyProperties
#define SDL_HasProperty SDL3C_HasProperty
#define SDL_SetNumberProperty SDL3C_SetNumberProperty
#define SDL_SetFloatProperty SDL3C_SetFloatProperty
#define SDL_SetBooleanProperty SDL3C_SetBooleanProperty
#define SDL_SetStringProperty SDL3C_SetStringProperty
#define SDL_GetNumberProperty SDL3C_GetNumberProperty
#define SDL_GetFloatProperty SDL3C_GetFloatProperty
#define SDL_GetBooleanProperty SDL3C_GetBooleanProperty
#define SDL_GetStringProperty SDL3C_GetStringProperty
#define SDL_GetPointerProperty SDL3C_GetPointerProperty
#define SDL_GetCurrentVideoDriver SDL3C_GetCurrentVideoDriver
#define SDL_CreateWindow SDL3C_CreateWindow
#define SDL_CreateWindowWithProperties SDL3C_CreateWindowWithProperties
#define SDL_DestroyWindow SDL3C_DestroyWindow
#define SDL_GetWindowProperties SDL3C_GetWindowProperties
#define SDL_GetWindowID SDL3C_GetWindowID
#define SDL_GetWindowFromID SDL3C_GetWindowFromID
#define SDL_GetWindowFlags SDL3C_GetWindowFlags
#define SDL_SetWindowTitle SDL3C_SetWindowTitle
#define SDL_GetWindowTitle SDL3C_GetWindowTitle
#define SDL_SetWindowSize SDL3C_SetWindowSize
#define SDL_GetWindowSize SDL3C_GetWindowSize
#define SDL_GetWindowSizeInPixels SDL3C_GetWindowSizeInPixels
#define SDL_GetWindowPixelDensity SDL3C_GetWindowPixelDensity
#define SDL_SetWindowFullscreen SDL3C_SetWindowFullscreen
#define SDL_SetWindowBordered SDL3C_SetWindowBordered
#define SDL_SetWindowResizable SDL3C_SetWindowResizable
#define SDL_ShowWindow SDL3C_ShowWindow
#define SDL_HideWindow SDL3C_HideWindow
#define SDL_RaiseWindow SDL3C_RaiseWindow
#define SDL_MaximizeWindow SDL3C_MaximizeWindow
#define SDL_MinimizeWindow SDL3C_MinimizeWindow
#define SDL_RestoreWindow SDL3C_RestoreWindow
#define SDL_PumpEvents SDL3C_PumpEvents
#define SDL_PollEvent SDL3C_PollEvent
#define SDL_PushEvent SDL3C_PushEvent
#define SDL_HasEvent SDL3C_HasEvent
#define SDL_StartTextInput SDL3C_StartTextInput
#define SDL_StopTextInput SDL3C_StopTextInput
#define SDL_TextInputActive SDL3C_TextInputActive
#define SDL_GetScancodeFromName SDL3C_GetScancodeFromName
#define SDL_GetScancodeName SDL3C_GetScancodeName
#define SDL_GetKeyboardState SDL3C_GetKeyboardState
#define SDL_GetModState SDL3C_GetModState
#define SDL_GetMouseState SDL3C_GetMouseState
#define SDL_GetClipboardText SDL3C_GetClipboardText
#define SDL_SetClipboardText SDL3C_SetClipboardText
#define SDL_HasClipboardText SDL3C_HasClipboardText
#define SDL_EnterAppMainCallbacks SDL3C_EnterAppMainCallbacks

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t Sint8;
typedef uint8_t Uint8;
typedef int16_t Sint16;
typedef uint16_t Uint16;
typedef int32_t Sint32;
typedef uint32_t Uint32;
typedef int64_t Sint64;
typedef uint64_t Uint64;

#include "SDL_keycode.h"
#include "SDL_scancode.h"

// ---- Initialisation, errors, log, memory, hints ----

typedef Uint32 SDL_InitFlags;
#define SDL3C_INIT_AUDIO 0x00000010u
#define SDL3C_INIT_VIDEO 0x00000020u
#define SDL3C_INIT_JOYSTICK 0x00000200u
#define SDL3C_INIT_HAPTIC 0x00001000u
#define SDL3C_INIT_GAMEPAD 0x00002000u
#define SDL3C_INIT_EVENTS 0x00004000u
#define SDL3C_INIT_SENSOR 0x00008000u

// Starts the given subsystems (SDL_INIT_VIDEO, SDL_INIT_GAMEPAD, ...). Returns false with SDL_GetError set.
bool SDL_Init(SDL_InitFlags flags);
bool SDL_InitSubSystem(SDL_InitFlags flags);
void SDL_QuitSubSystem(SDL_InitFlags flags);
SDL_InitFlags SDL_WasInit(SDL_InitFlags flags);
// Closes every opened gamepad, frees the event text memory and shuts SDL down.
void SDL_Quit(void);

// The last error text of this thread; never null.
const char* SDL_GetError(void);
// Sets the error text (printf format); always returns false so that callers can `return SDL_SetError(...)`.
bool SDL_SetError(const char* fmt, ...);
bool SDL_ClearError(void);
// Writes one line to the log output (standard error on Linux) with SDL's default priority.
void SDL_Log(const char* fmt, ...);
// Frees memory that an SDL function handed out (SDL_GetClipboardText).
void SDL_free(void* mem);
bool SDL_SetHint(const char* name, const char* value);
// The hint's value, or null; owned by SDL.
const char* SDL_GetHint(const char* name);

// ---- Time ----

// Milliseconds since SDL was first initialised (or since the first clock reading).
Uint64 SDL_GetTicks(void);
// Nanoseconds since the same start, from the performance counter.
Uint64 SDL_GetTicksNS(void);
Uint64 SDL_GetPerformanceCounter(void);
Uint64 SDL_GetPerformanceFrequency(void);
void SDL_Delay(Uint32 ms);

// ---- File system ----

// The folder that holds the executable, ending in a separator, or null with SDL_GetError set. Owned by SDL and
// cached for the life of the process.
const char* SDL_GetBasePath(void);

// ---- Properties ----

typedef Uint32 SDL_PropertiesID;

// A new empty property set, or 0 on failure. Free it with SDL_DestroyProperties.
SDL_PropertiesID SDL_CreateProperties(void);
void SDL_DestroyProperties(SDL_PropertiesID props);
bool SDL_HasProperty(SDL_PropertiesID props, const char* name);
bool SDL_SetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 value);
bool SDL_SetFloatProperty(SDL_PropertiesID props, const char* name, float value);
bool SDL_SetBooleanProperty(SDL_PropertiesID props, const char* name, bool value);
// Copies `value`; a null value removes the property.
bool SDL_SetStringProperty(SDL_PropertiesID props, const char* name, const char* value);
Sint64 SDL_GetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 defaultValue);
float SDL_GetFloatProperty(SDL_PropertiesID props, const char* name, float defaultValue);
bool SDL_GetBooleanProperty(SDL_PropertiesID props, const char* name, bool defaultValue);
// The stored text (owned by the set, valid until the property changes), or `defaultValue`.
const char* SDL_GetStringProperty(SDL_PropertiesID props, const char* name, const char* defaultValue);
// The stored pointer, or `defaultValue`.
void* SDL_GetPointerProperty(SDL_PropertiesID props, const char* name, void* defaultValue);

// ---- Video ----

typedef struct SDL_Window SDL_Window;
typedef Uint32 SDL_WindowID;
typedef Uint64 SDL_WindowFlags;

#define SDL3C_WINDOW_FULLSCREEN 0x0000000000000001ull
#define SDL3C_WINDOW_OPENGL 0x0000000000000002ull
#define SDL3C_WINDOW_OCCLUDED 0x0000000000000004ull
#define SDL3C_WINDOW_HIDDEN 0x0000000000000008ull
#define SDL3C_WINDOW_BORDERLESS 0x0000000000000010ull
#define SDL3C_WINDOW_RESIZABLE 0x0000000000000020ull
#define SDL3C_WINDOW_MINIMIZED 0x0000000000000040ull
#define SDL3C_WINDOW_MAXIMIZED 0x0000000000000080ull
#define SDL3C_WINDOW_MOUSE_GRABBED 0x0000000000000100ull
#define SDL3C_WINDOW_INPUT_FOCUS 0x0000000000000200ull
#define SDL3C_WINDOW_MOUSE_FOCUS 0x0000000000000400ull
#define SDL3C_WINDOW_EXTERNAL 0x0000000000000800ull
#define SDL3C_WINDOW_HIGH_PIXEL_DENSITY 0x0000000000002000ull
#define SDL3C_WINDOW_MOUSE_CAPTURE 0x0000000000004000ull
#define SDL3C_WINDOW_ALWAYS_ON_TOP 0x0000000000010000ull
#define SDL3C_WINDOW_UTILITY 0x0000000000020000ull
#define SDL3C_WINDOW_TOOLTIP 0x0000000000040000ull
#define SDL3C_WINDOW_POPUP_MENU 0x0000000000080000ull
#define SDL3C_WINDOW_KEYBOARD_GRABBED 0x0000000000100000ull
#define SDL3C_WINDOW_VULKAN 0x0000000010000000ull
#define SDL3C_WINDOW_METAL 0x0000000020000000ull

#define SDL_PROP_WINDOW_CREATE_TITLE_STRING "SDL.window.create.title"
#define SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER "SDL.window.create.width"
#define SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER "SDL.window.create.height"
#define SDL_PROP_WINDOW_CREATE_X_NUMBER "SDL.window.create.x"
#define SDL_PROP_WINDOW_CREATE_Y_NUMBER "SDL.window.create.y"
#define SDL_PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN "SDL.window.create.borderless"
#define SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN "SDL.window.create.resizable"
#define SDL_PROP_WINDOW_CREATE_VULKAN_BOOLEAN "SDL.window.create.vulkan"
#define SDL_PROP_WINDOW_CREATE_HIDDEN_BOOLEAN "SDL.window.create.hidden"
#define SDL_PROP_WINDOW_CREATE_FULLSCREEN_BOOLEAN "SDL.window.create.fullscreen"
#define SDL_PROP_WINDOW_CREATE_MAXIMIZED_BOOLEAN "SDL.window.create.maximized"
#define SDL_PROP_WINDOW_CREATE_MINIMIZED_BOOLEAN "SDL.window.create.minimized"
#define SDL_PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN "SDL.window.create.high_pixel_density"
// What SDL_GetWindowProperties holds of a window on the x11 driver: its Display* and its X11 window id.
#define SDL_PROP_WINDOW_X11_DISPLAY_POINTER "SDL.window.x11.display"
#define SDL_PROP_WINDOW_X11_WINDOW_NUMBER "SDL.window.x11.window"

// The name of the running video driver ("x11", "dummy", ...), or null before video is initialised.
const char* SDL_GetCurrentVideoDriver(void);
// A new window, or null with SDL_GetError set. Destroy it with SDL_DestroyWindow.
SDL_Window* SDL_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags);
// A new window from the SDL_PROP_WINDOW_CREATE_* properties of `props`, or null with SDL_GetError set.
SDL_Window* SDL_CreateWindowWithProperties(SDL_PropertiesID props);
void SDL_DestroyWindow(SDL_Window* window);
// The window's property set (owned by the window, valid until it is destroyed), or 0 for a null window. On the
// x11 driver it holds SDL_PROP_WINDOW_X11_DISPLAY_POINTER and SDL_PROP_WINDOW_X11_WINDOW_NUMBER.
SDL_PropertiesID SDL_GetWindowProperties(SDL_Window* window);
SDL_WindowID SDL_GetWindowID(SDL_Window* window);
SDL_Window* SDL_GetWindowFromID(SDL_WindowID id);
SDL_WindowFlags SDL_GetWindowFlags(SDL_Window* window);
bool SDL_SetWindowTitle(SDL_Window* window, const char* title);
// The window's title (owned by SDL), or "" for a null window.
const char* SDL_GetWindowTitle(SDL_Window* window);
bool SDL_SetWindowSize(SDL_Window* window, int w, int h);
bool SDL_GetWindowSize(SDL_Window* window, int* w, int* h);
bool SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h);
float SDL_GetWindowPixelDensity(SDL_Window* window);
// Borderless fullscreen on the window's desktop for true, windowed for false.
bool SDL_SetWindowFullscreen(SDL_Window* window, bool fullscreen);
bool SDL_SetWindowBordered(SDL_Window* window, bool bordered);
bool SDL_SetWindowResizable(SDL_Window* window, bool resizable);
bool SDL_ShowWindow(SDL_Window* window);
bool SDL_HideWindow(SDL_Window* window);
bool SDL_RaiseWindow(SDL_Window* window);
bool SDL_MaximizeWindow(SDL_Window* window);
bool SDL_MinimizeWindow(SDL_Window* window);
bool SDL_RestoreWindow(SDL_Window* window);

// ---- Keyboard, mouse, clipboard ----

typedef Uint32 SDL_KeyboardID;
typedef Uint32 SDL_MouseID;
typedef Uint32 SDL_MouseButtonFlags;
typedef Uint64 SDL_TouchID;
typedef Uint64 SDL_FingerID;
typedef Uint32 SDL_JoystickID;

#define SDL3C_BUTTON_LEFT 1
#define SDL3C_BUTTON_MIDDLE 2
#define SDL3C_BUTTON_RIGHT 3
#define SDL3C_BUTTON_X1 4
#define SDL3C_BUTTON_X2 5
#define SDL3C_BUTTON_MASK(X) (1u << ((X) - 1))
#define SDL3C_TOUCH_MOUSEID ((SDL_MouseID)-1)

bool SDL_StartTextInput(SDL_Window* window);
bool SDL_StopTextInput(SDL_Window* window);
bool SDL_TextInputActive(SDL_Window* window);
// The scancode with that name ("A", "Space", "Left Shift", ...), or SDL_SCANCODE_UNKNOWN. A null name gives
// SDL_SCANCODE_UNKNOWN.
SDL_Scancode SDL_GetScancodeFromName(const char* name);
// The scancode's name, or "" when it has none.
const char* SDL_GetScancodeName(SDL_Scancode scancode);
// SDL's key array indexed by scancode, valid for the life of the program; `numkeys` receives its length.
const bool* SDL_GetKeyboardState(int* numkeys);
SDL_Keymod SDL_GetModState(void);
// Mouse position in window coordinates and the held buttons (SDL_BUTTON_MASK).
SDL_MouseButtonFlags SDL_GetMouseState(float* x, float* y);
// The clipboard's text (never null; "" when empty). Free it with SDL_free.
char* SDL_GetClipboardText(void);
bool SDL_SetClipboardText(const char* text);
bool SDL_HasClipboardText(void);

// ---- Gamepad numbering (events only) ----

typedef enum SDL_GamepadButton
{
    SDL_GAMEPAD_BUTTON_INVALID = -1,
    SDL_GAMEPAD_BUTTON_SOUTH,
    SDL_GAMEPAD_BUTTON_EAST,
    SDL_GAMEPAD_BUTTON_WEST,
    SDL_GAMEPAD_BUTTON_NORTH,
    SDL_GAMEPAD_BUTTON_BACK,
    SDL_GAMEPAD_BUTTON_GUIDE,
    SDL_GAMEPAD_BUTTON_START,
    SDL_GAMEPAD_BUTTON_LEFT_STICK,
    SDL_GAMEPAD_BUTTON_RIGHT_STICK,
    SDL_GAMEPAD_BUTTON_LEFT_SHOULDER,
    SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER,
    SDL_GAMEPAD_BUTTON_DPAD_UP,
    SDL_GAMEPAD_BUTTON_DPAD_DOWN,
    SDL_GAMEPAD_BUTTON_DPAD_LEFT,
    SDL_GAMEPAD_BUTTON_DPAD_RIGHT,
    SDL_GAMEPAD_BUTTON_MISC1,
    SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1,
    SDL_GAMEPAD_BUTTON_LEFT_PADDLE1,
    SDL_GAMEPAD_BUTTON_RIGHT_PADDLE2,
    SDL_GAMEPAD_BUTTON_LEFT_PADDLE2,
    SDL_GAMEPAD_BUTTON_TOUCHPAD,
    SDL_GAMEPAD_BUTTON_MISC2,
    SDL_GAMEPAD_BUTTON_MISC3,
    SDL_GAMEPAD_BUTTON_MISC4,
    SDL_GAMEPAD_BUTTON_MISC5,
    SDL_GAMEPAD_BUTTON_MISC6,
    SDL_GAMEPAD_BUTTON_COUNT
} SDL_GamepadButton;

typedef enum SDL_GamepadAxis
{
    SDL_GAMEPAD_AXIS_INVALID = -1,
    SDL_GAMEPAD_AXIS_LEFTX,
    SDL_GAMEPAD_AXIS_LEFTY,
    SDL_GAMEPAD_AXIS_RIGHTX,
    SDL_GAMEPAD_AXIS_RIGHTY,
    SDL_GAMEPAD_AXIS_LEFT_TRIGGER,
    SDL_GAMEPAD_AXIS_RIGHT_TRIGGER,
    SDL_GAMEPAD_AXIS_COUNT
} SDL_GamepadAxis;

// ---- Events ----

typedef enum SDL_EventType
{
    SDL_EVENT_FIRST = 0,
    SDL_EVENT_QUIT = 0x100,
    SDL_EVENT_TERMINATING,
    SDL_EVENT_LOW_MEMORY,
    SDL_EVENT_WILL_ENTER_BACKGROUND,
    SDL_EVENT_DID_ENTER_BACKGROUND,
    SDL_EVENT_WILL_ENTER_FOREGROUND,
    SDL_EVENT_DID_ENTER_FOREGROUND,
    SDL_EVENT_LOCALE_CHANGED,

    SDL_EVENT_WINDOW_SHOWN = 0x202,
    SDL_EVENT_WINDOW_HIDDEN,
    SDL_EVENT_WINDOW_EXPOSED,
    SDL_EVENT_WINDOW_MOVED,
    SDL_EVENT_WINDOW_RESIZED,
    SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED,
    SDL_EVENT_WINDOW_METAL_VIEW_RESIZED,
    SDL_EVENT_WINDOW_MINIMIZED,
    SDL_EVENT_WINDOW_MAXIMIZED,
    SDL_EVENT_WINDOW_RESTORED,
    SDL_EVENT_WINDOW_MOUSE_ENTER,
    SDL_EVENT_WINDOW_MOUSE_LEAVE,
    SDL_EVENT_WINDOW_FOCUS_GAINED,
    SDL_EVENT_WINDOW_FOCUS_LOST,
    SDL_EVENT_WINDOW_CLOSE_REQUESTED,
    SDL_EVENT_WINDOW_HIT_TEST,
    SDL_EVENT_WINDOW_ICCPROF_CHANGED,
    SDL_EVENT_WINDOW_DISPLAY_CHANGED,

    SDL_EVENT_KEY_DOWN = 0x300,
    SDL_EVENT_KEY_UP,
    SDL_EVENT_TEXT_EDITING,
    SDL_EVENT_TEXT_INPUT,
    SDL_EVENT_KEYMAP_CHANGED,

    SDL_EVENT_MOUSE_MOTION = 0x400,
    SDL_EVENT_MOUSE_BUTTON_DOWN,
    SDL_EVENT_MOUSE_BUTTON_UP,
    SDL_EVENT_MOUSE_WHEEL,

    SDL_EVENT_GAMEPAD_AXIS_MOTION = 0x650,
    SDL_EVENT_GAMEPAD_BUTTON_DOWN,
    SDL_EVENT_GAMEPAD_BUTTON_UP,
    SDL_EVENT_GAMEPAD_ADDED,
    SDL_EVENT_GAMEPAD_REMOVED,
    SDL_EVENT_GAMEPAD_REMAPPED,

    SDL_EVENT_FINGER_DOWN = 0x700,
    SDL_EVENT_FINGER_UP,
    SDL_EVENT_FINGER_MOTION,
    SDL_EVENT_FINGER_CANCELED,

    SDL_EVENT_CLIPBOARD_UPDATE = 0x900,

    SDL_EVENT_DROP_FILE = 0x1000,
    SDL_EVENT_DROP_TEXT,
    SDL_EVENT_DROP_BEGIN,
    SDL_EVENT_DROP_COMPLETE,
    SDL_EVENT_DROP_POSITION,

    SDL_EVENT_USER = 0x8000,
    SDL_EVENT_LAST = 0xFFFF,
    SDL_EVENT_ENUM_PADDING = 0x7FFFFFFF
} SDL_EventType;

typedef struct SDL_CommonEvent
{
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp; // nanoseconds, SDL_GetTicksNS
} SDL_CommonEvent;

typedef struct SDL_QuitEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
} SDL_QuitEvent;

typedef struct SDL_WindowEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    Sint32 data1; // new width for resized (window units) and pixel-size-changed (pixels) events
    Sint32 data2;
} SDL_WindowEvent;

typedef struct SDL_KeyboardEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    SDL_KeyboardID which;
    SDL_Scancode scancode;
    SDL_Keycode key;
    SDL_Keymod mod;
    Uint16 raw;
    bool down;
    bool repeat;
} SDL_KeyboardEvent;

// `text` stays valid until the main-callback loop has run the next SDL_AppIterate.
typedef struct SDL_TextEditingEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    const char* text;
    Sint32 start;
    Sint32 length;
} SDL_TextEditingEvent;

// `text` (UTF-8) stays valid until the main-callback loop has run the next SDL_AppIterate.
typedef struct SDL_TextInputEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    const char* text;
} SDL_TextInputEvent;

typedef struct SDL_MouseMotionEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    SDL_MouseButtonFlags state;
    float x;
    float y;
    float xrel;
    float yrel;
} SDL_MouseMotionEvent;

typedef struct SDL_MouseButtonEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    Uint8 button;
    bool down;
    Uint8 clicks;
    Uint8 padding;
    float x;
    float y;
} SDL_MouseButtonEvent;

typedef enum SDL_MouseWheelDirection
{
    SDL3C_MOUSEWHEEL_NORMAL,
    SDL3C_MOUSEWHEEL_FLIPPED
} SDL_MouseWheelDirection;

typedef struct SDL_MouseWheelEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    float x;
    float y;
    SDL_MouseWheelDirection direction;
    float mouse_x;
    float mouse_y;
    Sint32 integer_x;
    Sint32 integer_y;
} SDL_MouseWheelEvent;

typedef struct SDL_GamepadDeviceEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_JoystickID which; // never 0 for a real gamepad
} SDL_GamepadDeviceEvent;

typedef struct SDL_GamepadAxisEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_JoystickID which;
    Uint8 axis; // SDL_GamepadAxis
    Uint8 padding1;
    Uint8 padding2;
    Uint8 padding3;
    Sint16 value; // -32768 to 32767
    Uint16 padding4;
} SDL_GamepadAxisEvent;

typedef struct SDL_GamepadButtonEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_JoystickID which;
    Uint8 button; // SDL_GamepadButton
    bool down;
    Uint8 padding1;
    Uint8 padding2;
} SDL_GamepadButtonEvent;

typedef struct SDL_TouchFingerEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_TouchID touchID;
    SDL_FingerID fingerID;
    float x; // 0 to 1
    float y;
    float dx;
    float dy;
    float pressure; // 0 to 1
    SDL_WindowID windowID;
} SDL_TouchFingerEvent;

// `data` is the dropped file name (or text); it stays valid until the main-callback loop has run the next
// SDL_AppIterate.
typedef struct SDL_DropEvent
{
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    float x;
    float y;
    const char* source;
    const char* data;
} SDL_DropEvent;

typedef union SDL_Event
{
    Uint32 type;
    SDL_CommonEvent common;
    SDL_WindowEvent window;
    SDL_KeyboardEvent key;
    SDL_TextEditingEvent edit;
    SDL_TextInputEvent text;
    SDL_MouseMotionEvent motion;
    SDL_MouseButtonEvent button;
    SDL_MouseWheelEvent wheel;
    SDL_GamepadDeviceEvent gdevice;
    SDL_GamepadAxisEvent gaxis;
    SDL_GamepadButtonEvent gbutton;
    SDL_TouchFingerEvent tfinger;
    SDL_DropEvent drop;
    SDL_QuitEvent quit;
    Uint8 padding[128];
} SDL_Event;

void SDL_PumpEvents(void);
// Takes the next event into `event` (when not null) and returns true, or returns false when none is waiting.
// SDL2 events without an SDL3 counterpart here (joystick events, for example) are skipped. A gamepad is opened
// when it is added, so its buttons and axes report; gamepad ids are SDL2's instance ids plus one.
bool SDL_PollEvent(SDL_Event* event);
// Queues a copy of `event`; SDL_PollEvent returns queued events before SDL's own. Text pointers are copied as
// pointers. Returns false for a null event.
bool SDL_PushEvent(SDL_Event* event);
// Whether an event of `type` is waiting, without taking it. Queued events of any type are seen; of SDL's own
// events, only the quit event (which SDL also sends for SIGINT and SIGTERM and when the last window closes).
bool SDL_HasEvent(Uint32 type);

// ---- Main callbacks ----

typedef enum SDL_AppResult
{
    SDL_APP_CONTINUE,
    SDL_APP_SUCCESS,
    SDL_APP_FAILURE
} SDL_AppResult;

typedef SDL_AppResult (*SDL_AppInit_func)(void** appstate, int argc, char* argv[]);
typedef SDL_AppResult (*SDL_AppIterate_func)(void* appstate);
typedef SDL_AppResult (*SDL_AppEvent_func)(void* appstate, SDL_Event* event);
typedef void (*SDL_AppQuit_func)(void* appstate, SDL_AppResult result);

// Runs the callback loop: init once; then, while everything returns SDL_APP_CONTINUE, every waiting event goes
// to `appevent` and then `appiter` runs once. SDL_AppQuit always runs (after a failed init too), then SDL_Quit.
// Returns 0 for SDL_APP_SUCCESS and 1 for SDL_APP_FAILURE.
int SDL_EnterAppMainCallbacks(int argc, char* argv[], SDL_AppInit_func appinit, SDL_AppIterate_func appiter,
                              SDL_AppEvent_func appevent, SDL_AppQuit_func appquit);

#ifdef __cplusplus
}
#endif

// SDL3 spellings of the constants that SDL2 also defines (with other values or as enumerators).
#ifndef SDL3COMPAT_IMPLEMENTATION
#define SDL_INIT_AUDIO SDL3C_INIT_AUDIO
#define SDL_INIT_VIDEO SDL3C_INIT_VIDEO
#define SDL_INIT_JOYSTICK SDL3C_INIT_JOYSTICK
#define SDL_INIT_HAPTIC SDL3C_INIT_HAPTIC
#define SDL_INIT_GAMEPAD SDL3C_INIT_GAMEPAD
#define SDL_INIT_EVENTS SDL3C_INIT_EVENTS
#define SDL_INIT_SENSOR SDL3C_INIT_SENSOR
#define SDL_WINDOW_FULLSCREEN SDL3C_WINDOW_FULLSCREEN
#define SDL_WINDOW_OPENGL SDL3C_WINDOW_OPENGL
#define SDL_WINDOW_OCCLUDED SDL3C_WINDOW_OCCLUDED
#define SDL_WINDOW_HIDDEN SDL3C_WINDOW_HIDDEN
#define SDL_WINDOW_BORDERLESS SDL3C_WINDOW_BORDERLESS
#define SDL_WINDOW_RESIZABLE SDL3C_WINDOW_RESIZABLE
#define SDL_WINDOW_MINIMIZED SDL3C_WINDOW_MINIMIZED
#define SDL_WINDOW_MAXIMIZED SDL3C_WINDOW_MAXIMIZED
#define SDL_WINDOW_MOUSE_GRABBED SDL3C_WINDOW_MOUSE_GRABBED
#define SDL_WINDOW_INPUT_FOCUS SDL3C_WINDOW_INPUT_FOCUS
#define SDL_WINDOW_MOUSE_FOCUS SDL3C_WINDOW_MOUSE_FOCUS
#define SDL_WINDOW_EXTERNAL SDL3C_WINDOW_EXTERNAL
#define SDL_WINDOW_HIGH_PIXEL_DENSITY SDL3C_WINDOW_HIGH_PIXEL_DENSITY
#define SDL_WINDOW_MOUSE_CAPTURE SDL3C_WINDOW_MOUSE_CAPTURE
#define SDL_WINDOW_ALWAYS_ON_TOP SDL3C_WINDOW_ALWAYS_ON_TOP
#define SDL_WINDOW_UTILITY SDL3C_WINDOW_UTILITY
#define SDL_WINDOW_TOOLTIP SDL3C_WINDOW_TOOLTIP
#define SDL_WINDOW_POPUP_MENU SDL3C_WINDOW_POPUP_MENU
#define SDL_WINDOW_KEYBOARD_GRABBED SDL3C_WINDOW_KEYBOARD_GRABBED
#define SDL_WINDOW_VULKAN SDL3C_WINDOW_VULKAN
#define SDL_WINDOW_METAL SDL3C_WINDOW_METAL
#define SDL_BUTTON_LEFT SDL3C_BUTTON_LEFT
#define SDL_BUTTON_MIDDLE SDL3C_BUTTON_MIDDLE
#define SDL_BUTTON_RIGHT SDL3C_BUTTON_RIGHT
#define SDL_BUTTON_X1 SDL3C_BUTTON_X1
#define SDL_BUTTON_X2 SDL3C_BUTTON_X2
#define SDL_BUTTON_MASK(X) SDL3C_BUTTON_MASK(X)
#define SDL_BUTTON_LMASK SDL3C_BUTTON_MASK(SDL3C_BUTTON_LEFT)
#define SDL_BUTTON_MMASK SDL3C_BUTTON_MASK(SDL3C_BUTTON_MIDDLE)
#define SDL_BUTTON_RMASK SDL3C_BUTTON_MASK(SDL3C_BUTTON_RIGHT)
#define SDL_BUTTON_X1MASK SDL3C_BUTTON_MASK(SDL3C_BUTTON_X1)
#define SDL_BUTTON_X2MASK SDL3C_BUTTON_MASK(SDL3C_BUTTON_X2)
#define SDL_TOUCH_MOUSEID SDL3C_TOUCH_MOUSEID
#define SDL_MOUSEWHEEL_NORMAL SDL3C_MOUSEWHEEL_NORMAL
#define SDL_MOUSEWHEEL_FLIPPED SDL3C_MOUSEWHEEL_FLIPPED
#endif
