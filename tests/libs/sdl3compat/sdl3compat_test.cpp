// Tests of the SDL3 layer on SDL2: the event translation as a table over SDL2 event structs, gamepads through
// SDL2's virtual joystick, event text lifetime, the main-callback loop, windows from properties, and the Vulkan
// glue against the real loader.
#include "sdl2_side.h"
#include "sdl3compat_testing.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

struct TranslationCase
{
    const char* name;
    bool translated;
    std::function<void(const SDL_Event&)> check;
};

// The SDL2 side builds these with windowID 3, and touch/finger ids 5/77 (see sdl2_side.cpp).
const std::vector<TranslationCase>& translationCases()
{
    static const std::vector<TranslationCase> cases = {
        {"quit", true, [](const SDL_Event& e) { EXPECT_EQ(e.type, SDL_EVENT_QUIT); }},
        {"keymap", true, [](const SDL_Event& e) { EXPECT_EQ(e.type, SDL_EVENT_KEYMAP_CHANGED); }},
        {"clipboard", true, [](const SDL_Event& e) { EXPECT_EQ(e.type, SDL_EVENT_CLIPBOARD_UPDATE); }},
        {"key down grave", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_KEY_DOWN);
             EXPECT_EQ(e.key.scancode, SDL_SCANCODE_GRAVE);
             EXPECT_EQ(static_cast<int>(e.key.scancode), 53);
             EXPECT_EQ(e.key.key, SDLK_GRAVE);
             EXPECT_EQ(e.key.mod, SDL_KMOD_LSHIFT);
             EXPECT_TRUE(e.key.down);
             EXPECT_FALSE(e.key.repeat);
             EXPECT_EQ(e.key.windowID, 3u);
             EXPECT_EQ(e.key.timestamp, 7000000u);
         }},
        {"key up a repeat", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_KEY_UP);
             EXPECT_EQ(e.key.scancode, SDL_SCANCODE_A);
             EXPECT_EQ(e.key.key, SDLK_A);
             EXPECT_EQ(e.key.mod, SDL_KMOD_RCTRL | SDL_KMOD_NUM);
             EXPECT_FALSE(e.key.down);
             EXPECT_TRUE(e.key.repeat);
         }},
        {"key down f1", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.key.scancode, SDL_SCANCODE_F1);
             EXPECT_EQ(e.key.key, SDLK_F1);
             EXPECT_EQ(e.key.mod, SDL_KMOD_LGUI | SDL_KMOD_RALT);
         }},
        {"text input", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_TEXT_INPUT);
             ASSERT_NE(e.text.text, nullptr);
             EXPECT_STREQ(e.text.text, "h\xc3\xa9");
         }},
        {"text editing", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_TEXT_EDITING);
             EXPECT_STREQ(e.edit.text, "ka");
             EXPECT_EQ(e.edit.start, 1);
             EXPECT_EQ(e.edit.length, 2);
         }},
        {"mouse motion", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_MOUSE_MOTION);
             EXPECT_FLOAT_EQ(e.motion.x, 100.0f);
             EXPECT_FLOAT_EQ(e.motion.y, 200.0f);
             EXPECT_FLOAT_EQ(e.motion.xrel, -3.0f);
             EXPECT_FLOAT_EQ(e.motion.yrel, 4.0f);
             EXPECT_EQ(e.motion.state, SDL_BUTTON_LMASK);
         }},
        {"mouse down right", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_MOUSE_BUTTON_DOWN);
             EXPECT_EQ(e.button.button, SDL_BUTTON_RIGHT);
             EXPECT_TRUE(e.button.down);
             EXPECT_EQ(e.button.clicks, 2);
             EXPECT_FLOAT_EQ(e.button.x, 12.0f);
             EXPECT_FLOAT_EQ(e.button.y, 34.0f);
         }},
        {"mouse up x2", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_MOUSE_BUTTON_UP);
             EXPECT_EQ(e.button.button, SDL_BUTTON_X2);
             EXPECT_FALSE(e.button.down);
         }},
        {"wheel", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_MOUSE_WHEEL);
             EXPECT_FLOAT_EQ(e.wheel.x, 0.5f);
             EXPECT_FLOAT_EQ(e.wheel.y, 1.25f);
             EXPECT_EQ(e.wheel.integer_y, 1);
             EXPECT_EQ(e.wheel.direction, SDL_MOUSEWHEEL_FLIPPED);
             EXPECT_FLOAT_EQ(e.wheel.mouse_x, 40.0f);
             EXPECT_FLOAT_EQ(e.wheel.mouse_y, 50.0f);
         }},
        {"window resized", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_WINDOW_RESIZED);
             EXPECT_EQ(e.window.data1, 640);
             EXPECT_EQ(e.window.data2, 480);
         }},
        {"window size changed", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED);
             EXPECT_EQ(e.window.data1, 320);
             EXPECT_EQ(e.window.data2, 240);
         }},
        {"window focus lost", true, [](const SDL_Event& e) { EXPECT_EQ(e.type, SDL_EVENT_WINDOW_FOCUS_LOST); }},
        {"window focus gained", true, [](const SDL_Event& e) { EXPECT_EQ(e.type, SDL_EVENT_WINDOW_FOCUS_GAINED); }},
        {"window close", true, [](const SDL_Event& e) { EXPECT_EQ(e.type, SDL_EVENT_WINDOW_CLOSE_REQUESTED); }},
        {"window take focus", false, nullptr},
        {"finger down", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_FINGER_DOWN);
             EXPECT_EQ(e.tfinger.touchID, 5u);
             EXPECT_EQ(e.tfinger.fingerID, 77u);
             EXPECT_FLOAT_EQ(e.tfinger.x, 0.25f);
             EXPECT_FLOAT_EQ(e.tfinger.y, 0.75f);
             EXPECT_FLOAT_EQ(e.tfinger.pressure, 0.5f);
         }},
        {"finger up", true, [](const SDL_Event& e) { EXPECT_EQ(e.type, SDL_EVENT_FINGER_UP); }},
        {"finger motion", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_FINGER_MOTION);
             EXPECT_FLOAT_EQ(e.tfinger.dy, -0.02f);
         }},
        {"drop file", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_DROP_FILE);
             ASSERT_NE(e.drop.data, nullptr);
             EXPECT_STREQ(e.drop.data, "/games/demo.zip");
         }},
        {"drop begin", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_DROP_BEGIN);
             EXPECT_EQ(e.drop.data, nullptr);
         }},
        {"controller axis", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_GAMEPAD_AXIS_MOTION);
             EXPECT_EQ(e.gaxis.which, 1u); // SDL2 instance 0 is never reported as 0
             EXPECT_EQ(e.gaxis.axis, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
             EXPECT_EQ(e.gaxis.value, -32768);
         }},
        {"controller button", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_GAMEPAD_BUTTON_UP);
             EXPECT_EQ(e.gbutton.which, 5u);
             EXPECT_EQ(e.gbutton.button, SDL_GAMEPAD_BUTTON_DPAD_LEFT);
             EXPECT_FALSE(e.gbutton.down);
         }},
        {"controller removed", true,
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_GAMEPAD_REMOVED);
             EXPECT_EQ(e.gdevice.which, 10u);
         }},
        {"joystick axis", false, nullptr},
        {"user event", false, nullptr},
    };
    return cases;
}

TEST(Sdl3Layer, TranslateEvent_Sdl2EventsBecomeSdl3Layout)
{
    for (const TranslationCase& c : translationCases())
    {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> sdl2Event = Sdl2Side::buildEvent(c.name);
        ASSERT_FALSE(sdl2Event.empty());
        SDL_Event out;
        std::memset(&out, 0xAB, sizeof(out));
        ASSERT_EQ(SDL3C_TranslateEvent(sdl2Event.data(), &out), c.translated);
        if (c.translated)
            c.check(out);
    }
}

TEST(Sdl3Layer, TranslateEvent_NullInputIsRefused)
{
    SDL_Event out{};
    EXPECT_FALSE(SDL3C_TranslateEvent(nullptr, &out));
    const std::vector<unsigned char> quit = Sdl2Side::buildEvent("quit");
    EXPECT_FALSE(SDL3C_TranslateEvent(quit.data(), nullptr));
}

// Polls until an event of `type` arrives (pumping SDL2's joystick updates), or gives up after about a second.
bool pollFor(Uint32 type, SDL_Event& out)
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        while (SDL_PollEvent(&out))
        {
            if (out.type == type)
                return true;
        }
        SDL_Delay(5);
    }
    return false;
}

TEST(Sdl3Layer, VirtualGamepad_AddButtonAxisRemoveWithShiftedIds)
{
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    const int deviceIndex = Sdl2Side::attachVirtualGamepad();
    ASSERT_GE(deviceIndex, 0) << SDL_GetError();
    const int sdl2Id = Sdl2Side::virtualInstanceId(deviceIndex);
    ASSERT_GE(sdl2Id, 0);
    const SDL_JoystickID expectedId = static_cast<SDL_JoystickID>(sdl2Id) + 1u;

    SDL_Event event{};
    ASSERT_TRUE(pollFor(SDL_EVENT_GAMEPAD_ADDED, event));
    EXPECT_EQ(event.gdevice.which, expectedId);
    EXPECT_NE(event.gdevice.which, 0u);

    // The layer opened the gamepad on its added event; that is what makes SDL2 report its buttons and axes.
    ASSERT_TRUE(Sdl2Side::setVirtualButton(sdl2Id, 0, true));
    ASSERT_TRUE(pollFor(SDL_EVENT_GAMEPAD_BUTTON_DOWN, event));
    EXPECT_EQ(event.gbutton.which, expectedId);
    EXPECT_EQ(event.gbutton.button, SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_TRUE(event.gbutton.down);

    ASSERT_TRUE(Sdl2Side::setVirtualAxis(sdl2Id, 0, 12000));
    ASSERT_TRUE(pollFor(SDL_EVENT_GAMEPAD_AXIS_MOTION, event));
    EXPECT_EQ(event.gaxis.which, expectedId);
    EXPECT_EQ(event.gaxis.axis, SDL_GAMEPAD_AXIS_LEFTX);
    EXPECT_EQ(event.gaxis.value, 12000);

    ASSERT_TRUE(Sdl2Side::detachVirtualGamepad(deviceIndex));
    ASSERT_TRUE(pollFor(SDL_EVENT_GAMEPAD_REMOVED, event));
    EXPECT_EQ(event.gdevice.which, expectedId);
    SDL_Quit();
}

TEST(Sdl3Layer, PollEvent_TextsOfABatchStayValidAndDroppedNamesAreCopied)
{
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    ASSERT_TRUE(Sdl2Side::pushTextInput("first"));
    ASSERT_TRUE(Sdl2Side::pushTextInput("second"));
    ASSERT_TRUE(Sdl2Side::pushDropFile("/tmp/project.orv"));
    ASSERT_TRUE(Sdl2Side::pushTextInput("third"));

    std::vector<const char*> texts;
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        if (event.type == SDL_EVENT_TEXT_INPUT)
            texts.push_back(event.text.text);
        else if (event.type == SDL_EVENT_DROP_FILE)
            texts.push_back(event.drop.data);
    }
    // A GUI queues these pointers and reads them only after the whole batch was polled.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_STREQ(texts[0], "first");
    EXPECT_STREQ(texts[1], "second");
    EXPECT_STREQ(texts[2], "/tmp/project.orv");
    EXPECT_STREQ(texts[3], "third");
    SDL_Quit();
}

TEST(Sdl3Layer, PushEvent_ComesBackFirstAndNullIsRefused)
{
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    EXPECT_FALSE(SDL_PushEvent(nullptr));
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    SDL_Event event;
    ASSERT_TRUE(SDL_PollEvent(&event));
    EXPECT_EQ(event.type, SDL_EVENT_QUIT);
    EXPECT_GT(event.common.timestamp, 0u);
    SDL_Quit();
}

// ---- The main-callback loop ----

struct LoopRecord
{
    int inits = 0;
    int iterations = 0;
    int events = 0;
    int quits = 0;
    SDL_AppResult quitResult = SDL_APP_CONTINUE;
    SDL_AppResult initResult = SDL_APP_CONTINUE;
    SDL_AppResult iterateResult = SDL_APP_CONTINUE;
    std::vector<const char*> texts;
    bool textsIntactAtIterate = true;
};

LoopRecord s_loop;

SDL_AppResult loopInit(void** appstate, int, char*[])
{
    ++s_loop.inits;
    *appstate = &s_loop;
    if (s_loop.initResult != SDL_APP_CONTINUE)
        return s_loop.initResult;
    if (!SDL_Init(SDL_INIT_VIDEO))
        return SDL_APP_FAILURE;
    Sdl2Side::pushTextInput("queued-1");
    Sdl2Side::pushTextInput("queued-2");
    return SDL_APP_CONTINUE;
}

SDL_AppResult loopIterate(void* appstate)
{
    EXPECT_EQ(appstate, &s_loop);
    ++s_loop.iterations;
    if (s_loop.iterations == 1 && s_loop.texts.size() == 2)
        s_loop.textsIntactAtIterate =
            std::strcmp(s_loop.texts[0], "queued-1") == 0 && std::strcmp(s_loop.texts[1], "queued-2") == 0;
    if (s_loop.iterateResult != SDL_APP_CONTINUE)
        return s_loop.iterateResult;
    if (s_loop.iterations == 3)
    {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
    }
    return SDL_APP_CONTINUE;
}

SDL_AppResult loopEvent(void*, SDL_Event* event)
{
    ++s_loop.events;
    if (event->type == SDL_EVENT_TEXT_INPUT)
        s_loop.texts.push_back(event->text.text);
    return event->type == SDL_EVENT_QUIT ? SDL_APP_SUCCESS : SDL_APP_CONTINUE;
}

void loopQuit(void*, SDL_AppResult result)
{
    ++s_loop.quits;
    s_loop.quitResult = result;
}

int runLoop()
{
    char name[] = "loop";
    char* argv[] = {name, nullptr};
    return SDL_EnterAppMainCallbacks(1, argv, loopInit, loopIterate, loopEvent, loopQuit);
}

class CallbackLoop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        s_loop = LoopRecord{};
    }
};

TEST_F(CallbackLoop, QuitEventEndsWithSuccessAfterFramesAndTextsLiveUntilIterate)
{
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(s_loop.inits, 1);
    EXPECT_EQ(s_loop.iterations, 3);
    EXPECT_EQ(s_loop.quits, 1);
    EXPECT_EQ(s_loop.quitResult, SDL_APP_SUCCESS);
    EXPECT_TRUE(s_loop.textsIntactAtIterate);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the loop ends with SDL_Quit";
}

TEST_F(CallbackLoop, FailedInitStillRunsQuitAndExitsWithFailure)
{
    s_loop.initResult = SDL_APP_FAILURE;
    EXPECT_EQ(runLoop(), 1);
    EXPECT_EQ(s_loop.iterations, 0);
    EXPECT_EQ(s_loop.quits, 1);
    EXPECT_EQ(s_loop.quitResult, SDL_APP_FAILURE);
}

TEST_F(CallbackLoop, IterateResultEndsTheLoop)
{
    s_loop.iterateResult = SDL_APP_SUCCESS;
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(s_loop.iterations, 1);
    EXPECT_EQ(s_loop.quitResult, SDL_APP_SUCCESS);

    s_loop = LoopRecord{};
    s_loop.iterateResult = SDL_APP_FAILURE;
    EXPECT_EQ(runLoop(), 1);
    EXPECT_EQ(s_loop.quitResult, SDL_APP_FAILURE);
}

// ---- Windows, properties, clock, keyboard names ----

class DummyVideo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

TEST_F(DummyVideo, CreateWindowWithProperties_SizeTitleAndFlags)
{
    const SDL_PropertiesID props = SDL_CreateProperties();
    ASSERT_NE(props, 0u);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 320);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 200);
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, true);
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN, true);
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "From properties");
    SDL_Window* window = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    int w = 0, h = 0;
    EXPECT_TRUE(SDL_GetWindowSizeInPixels(window, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "From properties");
    const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
    EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_NE(flags & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u);

    EXPECT_FALSE(SDL_SetWindowSize(window, 0, 600));
    EXPECT_TRUE(SDL_GetWindowSize(window, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_TRUE(SDL_SetWindowTitle(window, "Renamed"));
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Renamed");
    SDL_DestroyWindow(window);
}

TEST_F(DummyVideo, WindowCallsOnNullWindowFailWithoutCrashing)
{
    int w = -1, h = -1;
    EXPECT_FALSE(SDL_GetWindowSizeInPixels(nullptr, &w, &h));
    EXPECT_FALSE(SDL_SetWindowFullscreen(nullptr, true));
    EXPECT_FALSE(SDL_StartTextInput(nullptr));
    EXPECT_EQ(SDL_GetWindowFlags(nullptr), 0u);
    EXPECT_STREQ(SDL_GetWindowTitle(nullptr), "");
    EXPECT_EQ(SDL_CreateWindowWithProperties(12345), nullptr);
}

// A window's property set names its X11 display and window on the x11 driver (the quit watchdog looks there for
// the window's close), holds neither on another driver, and is the same set for as long as the window lives.
TEST(Sdl3Layer, WindowProperties_NameTheX11DisplayAndWindowOnlyOnX11)
{
    for (const bool isX11 : {false, true})
    {
        SCOPED_TRACE(isX11 ? "x11" : "dummy");
        if (isX11 && !std::getenv("DISPLAY"))
            continue;
        setenv("SDL_VIDEODRIVER", isX11 ? "x11" : "dummy", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        SDL_Window* window = SDL_CreateWindow("Properties", 64, 48, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        const SDL_PropertiesID props = SDL_GetWindowProperties(window);
        ASSERT_NE(props, 0u);
        EXPECT_EQ(SDL_GetWindowProperties(window), props);
        void* display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
        const Sint64 id = SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
        EXPECT_EQ(display != nullptr, isX11);
        EXPECT_EQ(id != 0, isX11);
        EXPECT_EQ(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, nullptr), nullptr)
            << "a number is no pointer";
        SDL_DestroyWindow(window);
        EXPECT_EQ(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr), nullptr)
            << "the set goes with its window";
        SDL_Quit();
    }
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(SDL_GetWindowProperties(nullptr), 0u);
}

TEST(Sdl3Layer, Properties_TypedLookupWithDefaults)
{
    const SDL_PropertiesID props = SDL_CreateProperties();
    EXPECT_TRUE(SDL_SetNumberProperty(props, "n", 42));
    EXPECT_TRUE(SDL_SetBooleanProperty(props, "b", true));
    EXPECT_TRUE(SDL_SetStringProperty(props, "s", "text"));
    EXPECT_EQ(SDL_GetNumberProperty(props, "n", 0), 42);
    EXPECT_TRUE(SDL_GetBooleanProperty(props, "b", false));
    EXPECT_STREQ(SDL_GetStringProperty(props, "s", ""), "text");
    EXPECT_EQ(SDL_GetNumberProperty(props, "missing", 7), 7);
    EXPECT_STREQ(SDL_GetStringProperty(props, "n", "dflt"), "dflt");
    EXPECT_TRUE(SDL_SetStringProperty(props, "s", nullptr));
    EXPECT_FALSE(SDL_HasProperty(props, "s"));
    SDL_DestroyProperties(props);
    EXPECT_FALSE(SDL_SetNumberProperty(props, "n", 1)) << "a destroyed set takes nothing";
    EXPECT_EQ(SDL_GetNumberProperty(props, "n", -1), -1);
}

TEST(Sdl3Layer, Clock_NanosecondsAndMillisecondsAgreeAndAdvance)
{
    const Uint64 ns0 = SDL_GetTicksNS();
    SDL_Delay(20);
    const Uint64 ns1 = SDL_GetTicksNS();
    const Uint64 ms1 = SDL_GetTicks();
    EXPECT_GE(ns1 - ns0, 15000000u);
    EXPECT_LE(ms1 - ns1 / 1000000u, 5u);
}

TEST(Sdl3Layer, ScancodeNames)
{
    struct NameCase
    {
        const char* name;
        int scancode;
    };
    const NameCase cases[] = {{"`", 53}, {"Space", 44}, {"A", 4}, {"Left Shift", 225}, {"no such key", 0}, {"", 0}};
    for (const NameCase& c : cases)
        EXPECT_EQ(static_cast<int>(SDL_GetScancodeFromName(c.name)), c.scancode) << c.name;
    EXPECT_EQ(SDL_GetScancodeFromName(nullptr), SDL_SCANCODE_UNKNOWN);
    EXPECT_STREQ(SDL_GetScancodeName(SDL_SCANCODE_SPACE), "Space");
}

TEST(Sdl3Layer, BasePath_IsTheExecutablesFolderAndCached)
{
    const char* first = SDL_GetBasePath();
    ASSERT_NE(first, nullptr);
    const std::string path = first;
    EXPECT_EQ(path.back(), '/');
    EXPECT_EQ(path, std::string(ORVEL_BIN_DIR) + "/");
    EXPECT_EQ(SDL_GetBasePath(), first) << "the same cached text every time";
}

// ---- Vulkan glue on a real display and the real loader ----

VKAPI_ATTR VkBool32 VKAPI_CALL countValidationErrors(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void* user)
{
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
    {
        ++*static_cast<int*>(user);
        ADD_FAILURE() << "validation: " << (data && data->pMessage ? data->pMessage : "");
    }
    return VK_FALSE;
}

bool hasValidationLayer()
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers)
        if (std::strcmp(layer.layerName, "VK_LAYER_KHRONOS_validation") == 0)
            return true;
    return false;
}

TEST(Sdl3LayerVulkan, InstanceExtensionsAndSurfaceLifeCycle)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (DISPLAY unset)";
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    ASSERT_TRUE(SDL_Vulkan_LoadLibrary(nullptr)) << SDL_GetError();
    EXPECT_NE(SDL_Vulkan_GetVkGetInstanceProcAddr(), nullptr);

    Uint32 count = 0;
    char const* const* names = SDL_Vulkan_GetInstanceExtensions(&count);
    ASSERT_NE(names, nullptr) << SDL_GetError();
    ASSERT_GE(count, 2u);
    EXPECT_EQ(names[count], nullptr);
    std::vector<const char*> extensions(names, names + count);
    EXPECT_STREQ(extensions[0], "VK_KHR_surface");

    int validationErrors = 0;
    const bool validation = hasValidationLayer();
    // The driver keeps a one-time allocation that it still points at when the loader unloads it with the
    // instance; kept mapped, that memory stays reachable instead of showing as a leak of no known module.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    const char* layer = "VK_LAYER_KHRONOS_validation";
    if (validation)
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    messengerInfo.pfnUserCallback = countValidationErrors;
    messengerInfo.pUserData = &validationErrors;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pNext = validation ? &messengerInfo : nullptr;
    info.pApplicationInfo = &app;
    info.enabledLayerCount = validation ? 1u : 0u;
    info.ppEnabledLayerNames = &layer;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);

    SDL_Window* window = SDL_CreateWindow("surface", 64, 64, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN, 0u);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    EXPECT_FALSE(SDL_Vulkan_CreateSurface(window, instance, nullptr, nullptr));
    ASSERT_TRUE(SDL_Vulkan_CreateSurface(window, instance, nullptr, &surface)) << SDL_GetError();
    EXPECT_NE(surface, VK_NULL_HANDLE);
    SDL_Vulkan_DestroySurface(instance, surface, nullptr);
    SDL_DestroyWindow(window);
    vkDestroyInstance(instance, nullptr);
    SDL_Vulkan_UnloadLibrary();
    SDL_Quit();
    EXPECT_EQ(validationErrors, 0);
}

TEST(Sdl3LayerVulkan, LoadLibraryFailsOnTheDummyDriver)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    EXPECT_FALSE(SDL_Vulkan_LoadLibrary(nullptr));
    EXPECT_STRNE(SDL_GetError(), "");
    SDL_Quit();
}

} // namespace
