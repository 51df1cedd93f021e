#include "app/app_host.h"

#include "app/game_window.h"
#include "log/logger.h"

#include <SDL3/SDL_vulkan.h>

#include <filesystem>
#include <new>

namespace Orvel3D
{

void AppHost::setClock(NanosecondClock newClock)
{
    clock = newClock;
    project.setClock(std::move(newClock));
}

// Start-up is one fixed sequence; each fatal step returns at once and leaves its partial state to `quit`.
SDL_AppResult AppHost::init(int argc, char* argv[])
{
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
    {
        ORVEL_ERROR("SDL could not initialize! SDL error: {}", SDL_GetError());
        return SDL_APP_FAILURE;
    }
    // After SDL_Init, so that its signal handlers are there to stand in front of; before anything that may block
    // (the game's load, shader builds), so that a quit is bounded from here on.
    watchdog.start();
    // A quit (the window closed, or SIGINT or SIGTERM, which SDL turns into the quit event) stops a long call into
    // the script at its next check instead of waiting for the load or frame to end. The event stays queued: the
    // event loop then ends the program with it.
    wrenHost.quitRequested = [] {
        SDL_PumpEvents();
        return SDL_HasEvent(SDL_EVENT_QUIT);
    };
    project.loadEngineConfig();
    if (!fs.ensureInitialized())
        return SDL_APP_FAILURE;

    // game.toml is read before the window exists, since its window settings choose the window; main.wren waits
    // until the window, the renderer and the audio device exist, so that the game's first init() can use them.
    using StartUpMount = ProjectSession::StartUpMount;
    StartUpMount mounted = StartUpMount::NotMounted;
    if (argc > 1 && argv && argv[1] && argv[1][0] != '\0')
        mounted = project.mountAndReadGameProject(argv[1]);
    else if (!engineSettings.startup.empty())
        mounted = project.mountAndReadGameProject(engineSettings.startup);
    const bool gameWindow = mounted == StartUpMount::ConfigRead;

    if (!mainWindow.loadLibrary())
    {
        ORVEL_ERROR("Could not load Vulkan library! SDL error: {}", SDL_GetError());
        return SDL_APP_FAILURE;
    }
    if (!createWindow(gameWindow))
    {
        ORVEL_ERROR("Window could not be created! SDL error: {}", SDL_GetError());
        return SDL_APP_FAILURE;
    }
    SDL_RaiseWindow(mainWindow.get());
    watchdog.watchWindowClose(mainWindow.get());

    Uint32 extensionCount = 0;
    const char* const* extensionNames = SDL_Vulkan_GetInstanceExtensions(&extensionCount);
    if (!extensionNames || !gpu.initialize(extensionCount, extensionNames, mainWindow.get()))
    {
        ORVEL_ERROR("Failed to initialize renderer!");
        return SDL_APP_FAILURE;
    }
    mainWindow.handOver(); // the renderer's cleanup destroys the window and unloads the library from here on

    if (audio.initialize())
        wrenHost.audio = &audio;
    else
        ORVEL_WARN("Audio unavailable (no OpenAL device); continuing without audio.");
    wrenHost.textureFromFile = [this](const std::string& path) { return gpu.loadTextureFromFile(path); };
    wrenHost.textureFromMemory = [this](const uint8_t* data, uint64_t size) {
        return gpu.loadTextureFromMemory(data, size);
    };

    Orvel::Logger::SetTerminalSink(
        [this](Orvel::Logger::LogLevel level, const std::string& line) { gpu.terminal().appendLog(level, line); });

    // The first init() already sees the game's design size.
    if (gameWindow)
        gpu.setViewportConfig(gameSettings.designWidth, gameSettings.designHeight, gameSettings.scaleMode);
    const bool gameLoaded = project.loadMountedGameAtStartUp(mounted);
    if (gameLoaded)
    {
        project.updateWindowFromGameConfig();
        gpu.setViewportConfig(gameSettings.designWidth, gameSettings.designHeight, gameSettings.scaleMode);
    }
    else
    {
        // A game whose script did not load keeps the window its game.toml chose, ready for the fixed script.
        gpu.setViewportConfig(engineSettings.designWidth, engineSettings.designHeight, engineSettings.scaleMode);
    }
    gpu.terminal().setEnabled(gameLoaded ? gameSettings.terminal : engineSettings.terminal);
    return SDL_APP_CONTINUE;
}

bool AppHost::createWindow(bool useGameSettings)
{
    if (!useGameSettings)
        return mainWindow.create(WindowSettings{}, engineSettings.name);
    if (mainWindow.create(gameSettings, gameSettings.name))
        return true;
    const std::int32_t width = gameSettings.width;
    const std::int32_t height = gameSettings.height;
    ReplaceWindowSize(gameSettings, engineSettings);
    ORVEL_WARN("The game's window of {} x {} could not be created ({}); using {} x {} instead", width, height,
               SDL_GetError(), gameSettings.width, gameSettings.height);
    return mainWindow.create(gameSettings, gameSettings.name);
}

// The reverse of start-up. Every step tolerates a part that never came up, so this is safe after a failed `init`
// and when called twice.
void AppHost::quit(SDL_AppResult)
{
    // First: the deadline covers every step below, and the watchdog lets go of the window before it goes.
    watchdog.beginShutdown();
    // The sink reaches into the renderer, which goes away below; no log line may follow it there.
    Orvel::Logger::SetTerminalSink({});
    wrenHost.audio = nullptr;
    audio.shutdown();
    if (gpu.isInitialized())
    {
        gpu.cleanup();
        mainWindow.forget();
    }
    mainWindow.release(); // what the renderer never took over
    wrenHost.shutdown();
    fs.shutdown();
    // What the log still holds back (the count of a run of repeats going on, the script lines dropped this
    // second) is written last.
    Orvel::Logger::Flush();
}

// The frame's steps in their fixed order: the script's requests take effect at the start of the next frame, and
// the draw list the renderer applies is exactly what draw() queued in this frame.
SDL_AppResult AppHost::iterate()
{
    const std::uint64_t now = clock();
    frameSeconds = static_cast<double>(now - lastTicksNs) * 1e-9;
    lastTicksNs = now;
    inputState.beginFrame();
    project.pollHotReload();
    gpu.setFrameDeltaSeconds(frameSeconds > 0.0 ? static_cast<float>(frameSeconds) : 1.0f / 60.0f);
    if (project.gameLoaded())
        applyScriptWindowRequests();
    if (SDL_Window* sdlWindow = mainWindow.get())
    {
        if (project.gameLoaded() || gpu.terminal().isVisible())
            SDL_StartTextInput(sdlWindow);
        else
            SDL_StopTextInput(sdlWindow);
    }
    gpu.nuklearBeginFrame();
    if (project.gameLoaded())
        runGameFrame();
    gpu.buildTerminalUI();
    gpu.nuklearEndFrame();
    // The GUI frame is closed: a script called between frames (a load's init(), from a dropped folder or a
    // reload) must not begin windows that would take this frame's names in the next.
    wrenHost.gui = nullptr;
    // The game and the terminal's commands have run for this frame: any shader they loaded is watched from now.
    project.watchLoadedShaderSources();
    // The draw list and the meshes it names are sized by the script: a frame that runs out of memory copying or
    // recording them is skipped, and the next frame tries again, instead of ending the process.
    try
    {
        if (project.gameLoaded())
        {
            if (!gpu.applyGraphicsState(wrenHost.graphics))
                gpu.showOverlay("Renderer error", "Failed to apply graphics state.\nCheck logs for details.\n");
        }
        else
        {
            gpu.clearGraphicsState();
        }
        gpu.draw();
    }
    catch (const std::bad_alloc&)
    {
        ORVEL_ERROR("Out of memory while applying or drawing the frame; the frame is skipped");
    }
    takeRequestedScreenshot();
    inputState.endFrame();
    if (gpu.terminal().consumeReloadRequested() && !project.projectRoot().empty())
    {
        const std::string root = project.projectRoot(); // the reload replaces the project root
        project.mountAndLoadGameProject(root);
    }
    return SDL_APP_CONTINUE;
}

void AppHost::applyScriptWindowRequests()
{
    SDL_Window* sdlWindow = mainWindow.get();
    if (wrenHost.fullscreenRequested)
    {
        wrenHost.fullscreenRequested = false;
        if (sdlWindow)
            SDL_SetWindowFullscreen(sdlWindow, wrenHost.requestedFullscreen);
    }
    if (wrenHost.sizeRequested)
    {
        wrenHost.sizeRequested = false;
        const WindowSettings requested{wrenHost.requestedWidth, wrenHost.requestedHeight};
        if (sdlWindow && HasCreatableWindowSize(requested))
        {
            SDL_SetWindowSize(sdlWindow, requested.width, requested.height);
            gpu.handleWindowResize();
        }
    }
    if (wrenHost.designRequested)
    {
        const ScaleMode mode = wrenHost.requestedScaleMode;
        wrenHost.designRequested = false;
        gpu.setViewportConfig(wrenHost.requestedDesignWidth, wrenHost.requestedDesignHeight, mode);
    }
}

void AppHost::runGameFrame()
{
    wrenHost.input = &inputState;
    RefreshScriptWindowFacts(mainWindow.get(), gpu, wrenHost);
    wrenHost.gui = gpu.nuklearContext();
    wrenHost.lastEditCommitted = false;
    // A GUI window the script leaves open, in a failed call or not, is closed by the Wren host after each call.
    if (project.takePendingInit())
        (void)wrenHost.callInit();
    (void)wrenHost.update(frameSeconds);
    // Draws queued during update(dt) are dropped: the renderer gets what draw() queues.
    wrenHost.clearDrawCommands();
    wrenHost.draw();
    showFrameFailure();
}

// The log shows a repeating error once and then a count (the Wren host's doing); the window shows it every frame
// until a frame succeeds, so that a game that only fails is never just a still picture.
void AppHost::showFrameFailure()
{
    const std::string call = wrenHost.failingFrameCall();
    if (!call.empty())
    {
        gpu.showOverlay("Runtime error in " + call, wrenHost.failingFrameCallText());
        isShowingFrameFailure = true;
    }
    else if (isShowingFrameFailure)
    {
        // Hiding the overlay drops a pending reload (meant for a load that succeeded); this is no load.
        const bool isReloadPending = gpu.terminal().consumeReloadRequested();
        gpu.hideOverlay();
        if (isReloadPending)
            gpu.terminal().requestReload();
        isShowingFrameFailure = false;
    }
}

void AppHost::takeRequestedScreenshot()
{
    if (!wrenHost.screenshotRequested)
        return;
    const std::string requested = wrenHost.screenshotPath;
    wrenHost.screenshotRequested = false;
    (void)gpu.saveGameScreenshot(wrenHost.screenshotFolder, requested);
}

SDL_AppResult AppHost::handleEvent(const SDL_Event* event)
{
    if (!event)
        return SDL_APP_CONTINUE;
    // Keys typed into the terminal are its own. When it takes the keyboard, the keys held then are released in
    // the game's input, as when the window loses focus: their key-ups will go to the terminal.
    const bool wasTerminalVisible = gpu.terminal().isVisible();
    if (gpu.processEvent(event))
        inputState.feedEvent(event);
    if (!wasTerminalVisible && gpu.terminal().isVisible())
        inputState.releaseKeys();
    switch (event->type)
    {
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        inputState.clearKeyboardAndMouse();
        break;
    case SDL_EVENT_QUIT:
        return SDL_APP_SUCCESS;
    case SDL_EVENT_DROP_FILE:
        if (engineSettings.fileDrop && event->drop.data && event->drop.data[0] != '\0')
            project.mountAndLoadGameProject(event->drop.data);
        break;
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        gpu.handleWindowResize();
        break;
    default:
        break;
    }
    return SDL_APP_CONTINUE;
}

} // namespace Orvel3D
