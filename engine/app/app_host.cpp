#include "app/app_host.h"

#include "core/app_package.h"
#include "log/logger.h"

#include <SDL3/SDL_vulkan.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace Orvel3D
{
namespace
{

constexpr std::uint64_t HotReloadIntervalMs = 500;

// The current working directory, or "" when it cannot be taken.
std::string currentDirectory()
{
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

bool existsOnDisk(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

// Where a project path points: "." is the current directory as it is; anything else is resolved against the
// base directory first and the current directory second. False when "." cannot be taken or the location is
// empty; a location that exists nowhere stays the base-relative one (the mount then refuses it).
bool locateProject(const std::string& path, const std::string& baseDir, AppPackage& location)
{
    if (path == ".")
    {
        const std::string cwd = currentDirectory();
        if (cwd.empty() || !existsOnDisk(cwd))
            return false;
        location = AppPackage{cwd, false};
        return true;
    }
    location = ResolveAppPackage(baseDir, path);
    if (location.path.empty())
        return false;
    if (existsOnDisk(location.path))
        return true;
    const std::string cwd = currentDirectory();
    if (cwd.empty())
        return true;
    AppPackage fromCwd = ResolveAppPackage(cwd, path);
    if (!fromCwd.path.empty() && existsOnDisk(fromCwd.path))
    {
        location = std::move(fromCwd);
        ORVEL_INFO("Using app path relative to cwd: {}", location.path);
    }
    return true;
}

} // namespace

std::string AppHost::basePath()
{
    const char* base = SDL_GetBasePath();
    return base ? std::string(base) : std::string();
}

// Start-up is one fixed sequence; each fatal step returns at once and leaves its partial state to `quit`.
SDL_AppResult AppHost::init(int argc, char* argv[])
{
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
    {
        SDL_Log("SDL could not initialize! SDL error: %s\n", SDL_GetError());
        return SDL_APP_FAILURE;
    }
    loadEngineConfig();
    if (!fs.ensureInitialized())
        return SDL_APP_FAILURE;

    if (argc > 1 && argv && argv[1] && argv[1][0] != '\0')
        mountAndLoadGameProject(argv[1]);
    else if (!engineConfig.startup.empty())
        mountAndLoadGameProject(engineConfig.startup);

    if (!SDL_Vulkan_LoadLibrary(nullptr))
    {
        SDL_Log("Could not load Vulkan library! SDL error: %s\n", SDL_GetError());
        return SDL_APP_FAILURE;
    }
    vulkanLibraryLoaded = true;
    if (!createWindow())
    {
        SDL_Log("Window could not be created! SDL error: %s\n", SDL_GetError());
        return SDL_APP_FAILURE;
    }
    SDL_RaiseWindow(window);

    Uint32 extensionCount = 0;
    const char* const* extensionNames = SDL_Vulkan_GetInstanceExtensions(&extensionCount);
    if (!extensionNames || !renderer.initialize(extensionCount, extensionNames, window))
    {
        SDL_Log("Failed to initialize renderer!\n");
        return SDL_APP_FAILURE;
    }
    // From here on the renderer destroys the window and unloads the Vulkan library in its cleanup.
    vulkanLibraryLoaded = false;

    if (!audio.initialize())
        SDL_Log("Audio unavailable (no OpenAL device); continuing without audio.\n");
    // TODO(Wren host issue): on success wren.audio = &audio; install wren.textureFromFile and
    // wren.textureFromMemory, pointing at renderer.loadTextureFromFile and renderer.loadTextureFromMemory.

    Orvel::Logger::SetTerminalSink([this](Orvel::Logger::LogLevel level, const std::string& line)
                                   { renderer.terminal().appendLog(level, line); });

    if (gameLoaded)
    {
        updateWindowFromGameConfig();
        renderer.setViewportConfig(gameConfig.designWidth, gameConfig.designHeight, gameConfig.scaleMode);
    }
    else
    {
        renderer.setViewportConfig(engineConfig.designWidth, engineConfig.designHeight, engineConfig.scaleMode);
    }
    renderer.terminal().setEnabled(gameLoaded ? gameConfig.terminal : engineConfig.terminal);
    return SDL_APP_CONTINUE;
}

bool AppHost::createWindow()
{
    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, gameLoaded ? gameConfig.width : 800);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, gameLoaded ? gameConfig.height : 800);
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN, gameLoaded && gameConfig.borderless);
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, gameLoaded && gameConfig.resizable);
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_VULKAN_BOOLEAN, true);
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING,
                          gameLoaded ? gameConfig.name.c_str() : engineConfig.name.c_str());
    window = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    return window != nullptr;
}

void AppHost::quit(SDL_AppResult)
{
    // The sink reaches into the renderer, which goes away below; no log line may follow it there.
    Orvel::Logger::SetTerminalSink({});
    // TODO(Wren host issue): wren.audio = nullptr.
    audio.shutdown();
    if (renderer.isInitialized())
    {
        renderer.cleanup();
        window = nullptr;
    }
    if (window)
    {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    if (vulkanLibraryLoaded)
    {
        SDL_Vulkan_UnloadLibrary();
        vulkanLibraryLoaded = false;
    }
    // TODO(Wren host issue): wren.shutdown().
    fs.shutdown();
}

// The frame's steps in their fixed order; the renderer's and the game's steps join at the marked places.
SDL_AppResult AppHost::iterate()
{
    const std::uint64_t now = SDL_GetTicksNS();
    deltaSeconds = static_cast<double>(now - lastTicksNs) * 1e-9;
    lastTicksNs = now;
    input.beginFrame();
    pollHotReload();
    renderer.setFrameDeltaSeconds(static_cast<float>(deltaSeconds));
    // TODO(Wren host issue): with gameLoaded, carry out the script's fullscreen, size and design requests.
    if (window)
    {
        if (gameLoaded || renderer.terminal().isVisible())
            SDL_StartTextInput(window);
        else
            SDL_StopTextInput(window);
    }
    renderer.nuklearBeginFrame();
    // TODO(Wren host issue): with gameLoaded, hand the Wren host the window facts and input, call init() once
    // more when pendingInit, then update(deltaSeconds), empty the draw list and call draw().
    renderer.buildTerminalUI();
    renderer.nuklearEndFrame();
    // TODO(Wren host issue): with gameLoaded, renderer.applyGraphicsState(wren.graphics), and on false
    // showOverlay("Renderer error", "Failed to apply graphics state.\nCheck logs for details.\n"). Until the
    // Wren host exists no script fills a graphics state, so the renderer keeps an empty one.
    renderer.clearGraphicsState();
    renderer.draw();
    // TODO(Wren host issue): carry out a requested screenshot with renderer.saveGameScreenshot.
    input.endFrame();
    if (renderer.terminal().consumeReloadRequested() && !projectRoot.empty())
    {
        const std::string root = projectRoot; // the reload replaces projectRoot
        mountAndLoadGameProject(root);
    }
    return SDL_APP_CONTINUE;
}

SDL_AppResult AppHost::handleEvent(const SDL_Event* event)
{
    if (!event)
        return SDL_APP_CONTINUE;
    input.feedEvent(event);
    renderer.processEvent(event);
    switch (event->type)
    {
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        input.clearKeyboardAndMouse();
        break;
    case SDL_EVENT_QUIT:
        return SDL_APP_SUCCESS;
    case SDL_EVENT_DROP_FILE:
        if (engineConfig.fileDrop && event->drop.data && event->drop.data[0] != '\0')
            mountAndLoadGameProject(event->drop.data);
        break;
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        renderer.handleWindowResize();
        break;
    default:
        break;
    }
    return SDL_APP_CONTINUE;
}

void AppHost::updateWindowFromGameConfig()
{
    if (!window || !gameLoaded)
        return;
    SDL_SetWindowTitle(window, gameConfig.name.c_str());
    int pixelWidth = 0;
    int pixelHeight = 0;
    SDL_GetWindowSizeInPixels(window, &pixelWidth, &pixelHeight);
    SDL_SetWindowSize(window, gameConfig.width, gameConfig.height);
    if (pixelWidth != gameConfig.width || pixelHeight != gameConfig.height)
        renderer.handleWindowResize();
    SDL_SetWindowResizable(window, gameConfig.resizable);
    SDL_SetWindowBordered(window, !gameConfig.borderless);
    if (gameConfig.fullscreen)
    {
        SDL_SetWindowFullscreen(window, true);
        return;
    }
    SDL_SetWindowFullscreen(window, false);
    if (gameConfig.maximized)
        SDL_MaximizeWindow(window);
    else if (gameConfig.minimized)
        SDL_MinimizeWindow(window);
}

bool AppHost::mountAndLoadGameProject(const std::string& path)
{
    if (!fs.ensureInitialized())
        return false;
    if (path.empty())
        return false;
    AppPackage location;
    if (!locateProject(path, basePath(), location))
        return false;
    // `path` may be `projectRoot` itself; it is not read past this point.
    if (!projectRoot.empty())
        fs.unmount(projectRoot);
    if (!fs.mount(location.path))
        return false;
    gameLoaded = false;
    // TODO(Wren host issue): wren.shutdown() frees the previous game's VM here.
    projectRoot = location.path;
    projectIsPackage = location.isPackage;
    ORVEL_INFO("Mounted project root: {}", projectRoot);
    const bool loaded = loadGameFromMountedProject();
    // TODO(Wren host issue): configureGameHotReloadPaths() (game.toml, main.wren and shader watchers).
    if (loaded)
        renderer.hideOverlay();
    else
        renderer.showOverlay("App compilation failed",
                             lastLoadError.empty() ? "Unknown error while loading Wren app.\nCheck logs for details.\n"
                                                   : lastLoadError);
    return loaded;
}

bool AppHost::loadGameFromMountedProject()
{
    if (!FsMount::exists("game.toml"))
    {
        ORVEL_WARN("No game.toml found in mounted project");
        lastLoadError = "No game.toml found in mounted project.\n";
        return false;
    }
    if (!FsMount::exists("main.wren"))
    {
        ORVEL_WARN("No main.wren found in mounted project");
        lastLoadError = "No main.wren found in mounted project.\n";
        return false;
    }
    const std::string gameToml = FsMount::readTextFile("game.toml");
    if (!gameToml.empty())
        gameConfig = ParseGameToml(gameToml, &engineConfig);
    const std::string script = FsMount::readTextFile("main.wren");
    if (script.empty())
    {
        ORVEL_ERROR("Failed to read main.wren");
        lastLoadError = "Failed to read main.wren (empty file or read failure).\n";
        return false;
    }
    // TODO(Wren host issue): hand the Wren host the window facts (pixel size, fullscreen flag, title, design
    // size, scale mode) and run wren.loadGameScript("game", script); on failure lastLoadError becomes
    // wren.errorsText() and the load fails. Until the Wren host exists the script is read but not run.
    gameLoaded = true;
    pendingInit = true;
    lastLoadError.clear();
    ORVEL_INFO("Loaded game: '{}' v{}", gameConfig.name, gameConfig.version);
    // TODO(Wren host issue): the Wren host's terminalCommands follow "reload", and any other command goes to its
    // executeTerminalCommand.
    renderer.terminal().setCommands({{"reload", "Reload the game project"}});
    renderer.terminal().setCommandCallback(
        [this](const std::string& command)
        {
            if (command == "reload")
                renderer.terminal().requestReload();
        });
    renderer.terminal().setEnabled(gameConfig.terminal);
    updateWindowFromGameConfig();
    renderer.setViewportConfig(gameConfig.designWidth, gameConfig.designHeight, gameConfig.scaleMode);
    return true;
}

void AppHost::loadEngineConfig()
{
    engineConfigPath = engineConfigPathFor(basePath());
    const std::string text = readTextFileIfExists(engineConfigPath);
    if (text.empty())
    {
        ORVEL_WARN("engine.toml not found at '{}' (using defaults)", engineConfigPath);
        engineConfig = EngineConfigToml{};
        engineConfigWatcher.reset();
        return;
    }
    engineConfig = ParseEngineToml(text);
    engineConfigWatcher = std::make_unique<PollingFile>(engineConfigPath);
    ORVEL_INFO("EngineConfig: name='{}' version='{}' hot_reload={} file_drop={} terminal={} startup='{}'",
               engineConfig.name, engineConfig.version, engineConfig.hotReload, engineConfig.fileDrop,
               engineConfig.terminal, engineConfig.startup);
}

std::string AppHost::engineConfigPathFor(const std::string& baseDir)
{
    // Without a base directory the file is looked for in the current directory; joining "" and
    // "/engine.toml" would name a file at the root of the file system instead.
    const std::string base = baseDir.empty() ? currentDirectory() : baseDir;
    return base.empty() ? std::string("engine.toml") : base + "/engine.toml";
}

std::string AppHost::readTextFileIfExists(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::ostringstream content;
    content << file.rdbuf();
    return file.bad() ? std::string() : content.str();
}

void AppHost::pollHotReload()
{
    if (!engineConfig.hotReload)
        return;
    const std::uint64_t nowMs = SDL_GetTicks();
    if (nowMs - lastPollMs < HotReloadIntervalMs)
        return;
    lastPollMs = nowMs;
    if (engineConfigWatcher && engineConfigWatcher->poll())
    {
        ORVEL_INFO("Hot reload: engine.toml changed");
        loadEngineConfig();
    }
    // TODO(Wren host issue): for a loaded folder project, poll the game.toml, main.wren and shader watchers,
    // recompile changed shaders, and reload the project once when game.toml or main.wren changed.
}

} // namespace Orvel3D
