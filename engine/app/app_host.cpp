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

// Why a mounted project file that is not a readable regular file cannot be used, or "" when it can.
std::string refusedFileReason(const char* name)
{
    switch (FsMount::kindOf(name))
    {
    case MountedFileKind::Regular:
        return {};
    case MountedFileKind::Missing:
        return fmt::format("No {} found in mounted project", name);
    case MountedFileKind::SymbolicLink:
        return fmt::format("{} in the mounted project is a symbolic link, which the mount does not follow", name);
    case MountedFileKind::Directory:
        return fmt::format("{} in the mounted project is a folder", name);
    case MountedFileKind::Other:
        return fmt::format("{} in the mounted project is not a regular file", name);
    }
    return {};
}

// The reason (already logged) why the mounted project's game.toml or main.wren cannot be used, or "" when both can.
std::string unusableProjectFileReason()
{
    for (const char* name : {"game.toml", "main.wren"})
    {
        const std::string reason = refusedFileReason(name);
        if (!reason.empty())
        {
            ORVEL_WARN("{}", reason);
            return reason + ".\n";
        }
    }
    return {};
}

// The text of the mounted main.wren; "" (logged, with the reason in `error`) when it is empty or cannot be read.
std::string readMainWren(std::string& error)
{
    std::string script = FsMount::readTextFile("main.wren");
    if (script.empty())
    {
        ORVEL_ERROR("Failed to read main.wren");
        error = "Failed to read main.wren (empty file or read failure).\n";
    }
    return script;
}

// The last path component of a shader source's key: what follows its last '/' or '\\', or the whole key.
std::string lastPathComponent(const std::string& key)
{
    const std::size_t separator = key.find_last_of("/\\");
    return separator == std::string::npos ? key : key.substr(separator + 1);
}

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

    if (!window.loadLibrary())
    {
        SDL_Log("Could not load Vulkan library! SDL error: %s\n", SDL_GetError());
        return SDL_APP_FAILURE;
    }
    if (!createWindow())
    {
        SDL_Log("Window could not be created! SDL error: %s\n", SDL_GetError());
        return SDL_APP_FAILURE;
    }
    SDL_RaiseWindow(window.get());

    Uint32 extensionCount = 0;
    const char* const* extensionNames = SDL_Vulkan_GetInstanceExtensions(&extensionCount);
    if (!extensionNames || !renderer.initialize(extensionCount, extensionNames, window.get()))
    {
        SDL_Log("Failed to initialize renderer!\n");
        return SDL_APP_FAILURE;
    }
    window.handOver(); // the renderer's cleanup destroys the window and unloads the library from here on

    if (audio.initialize())
        wren.audio = &audio;
    else
        SDL_Log("Audio unavailable (no OpenAL device); continuing without audio.\n");
    wren.textureFromFile = [this](const std::string& path) { return renderer.loadTextureFromFile(path); };
    wren.textureFromMemory = [this](const uint8_t* data, uint64_t size) {
        return renderer.loadTextureFromMemory(data, size);
    };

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
    if (!gameLoaded)
        return window.create(WindowSettings{}, engineConfig.name);
    if (window.create(gameConfig, gameConfig.name))
        return true;
    const std::int32_t width = gameConfig.width;
    const std::int32_t height = gameConfig.height;
    ReplaceWindowSize(gameConfig, engineConfig);
    ORVEL_WARN("The game's window of {} x {} could not be created ({}); using {} x {} instead", width, height,
               SDL_GetError(), gameConfig.width, gameConfig.height);
    return window.create(gameConfig, gameConfig.name);
}

void AppHost::checkGameWindowSize()
{
    if (HasCreatableWindowSize(gameConfig))
        return;
    const std::int32_t width = gameConfig.width;
    const std::int32_t height = gameConfig.height;
    ReplaceWindowSize(gameConfig, engineConfig);
    ORVEL_WARN("game.toml asks for a window of {} x {}, which cannot be created (1 to {} per side); using {} x {} "
               "with the game's other window settings",
               width, height, MaxWindowSide, gameConfig.width, gameConfig.height);
}

// The reverse of start-up. Every step tolerates a part that never came up, so this is safe after a failed `init`
// and when called twice.
void AppHost::quit(SDL_AppResult)
{
    // The sink reaches into the renderer, which goes away below; no log line may follow it there.
    Orvel::Logger::SetTerminalSink({});
    wren.audio = nullptr;
    audio.shutdown();
    if (renderer.isInitialized())
    {
        renderer.cleanup();
        window.forget();
    }
    window.release(); // what the renderer never took over
    wren.shutdown();
    fs.shutdown();
}

// The frame's steps in their fixed order: the script's requests take effect at the start of the next frame, and
// the draw list the renderer applies is exactly what draw() queued in this frame.
SDL_AppResult AppHost::iterate()
{
    const std::uint64_t now = SDL_GetTicksNS();
    deltaSeconds = static_cast<double>(now - lastTicksNs) * 1e-9;
    lastTicksNs = now;
    input.beginFrame();
    pollHotReload();
    renderer.setFrameDeltaSeconds(deltaSeconds > 0.0 ? static_cast<float>(deltaSeconds) : 1.0f / 60.0f);
    if (gameLoaded)
        applyScriptWindowRequests();
    if (SDL_Window* sdlWindow = window.get())
    {
        if (gameLoaded || renderer.terminal().isVisible())
            SDL_StartTextInput(sdlWindow);
        else
            SDL_StopTextInput(sdlWindow);
    }
    renderer.nuklearBeginFrame();
    if (gameLoaded)
        runGameFrame();
    renderer.buildTerminalUI();
    renderer.nuklearEndFrame();
    // The GUI frame is closed: a script called between frames (a load's init(), from a dropped folder or a
    // reload) must not begin windows that would take this frame's names in the next.
    wren.gui = nullptr;
    if (gameLoaded)
    {
        if (!renderer.applyGraphicsState(wren.graphics))
            renderer.showOverlay("Renderer error", "Failed to apply graphics state.\nCheck logs for details.\n");
    }
    else
    {
        renderer.clearGraphicsState();
    }
    renderer.draw();
    takeRequestedScreenshot();
    input.endFrame();
    if (renderer.terminal().consumeReloadRequested() && !projectRoot.empty())
    {
        const std::string root = projectRoot; // the reload replaces projectRoot
        mountAndLoadGameProject(root);
    }
    return SDL_APP_CONTINUE;
}

void AppHost::applyScriptWindowRequests()
{
    SDL_Window* sdlWindow = window.get();
    if (wren.fullscreenRequested)
    {
        wren.fullscreenRequested = false;
        if (sdlWindow)
            SDL_SetWindowFullscreen(sdlWindow, wren.requestedFullscreen);
    }
    if (wren.sizeRequested)
    {
        wren.sizeRequested = false;
        const WindowSettings requested{wren.requestedWidth, wren.requestedHeight};
        if (sdlWindow && HasCreatableWindowSize(requested))
        {
            SDL_SetWindowSize(sdlWindow, requested.width, requested.height);
            renderer.handleWindowResize();
        }
    }
    if (wren.designRequested)
    {
        const std::string mode = wren.requestedScaleMode;
        wren.designRequested = false;
        renderer.setViewportConfig(wren.requestedDesignWidth, wren.requestedDesignHeight, mode);
    }
}

void AppHost::refreshScriptWindowFacts(ScriptContext& script)
{
    int pixelWidth = 0;
    int pixelHeight = 0;
    if (SDL_Window* sdlWindow = window.get())
    {
        if (!SDL_GetWindowSizeInPixels(sdlWindow, &pixelWidth, &pixelHeight))
            pixelWidth = pixelHeight = 0;
        script.windowWidth = pixelWidth;
        script.windowHeight = pixelHeight;
        const char* title = SDL_GetWindowTitle(sdlWindow);
        script.windowTitle = title ? title : "";
        script.windowFullscreen = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN) != 0;
    }
    const ViewportConfig& viewport = renderer.viewportConfig();
    if (viewport.designWidth >= 1 && viewport.designHeight >= 1)
    {
        script.designWidth = viewport.designWidth;
        script.designHeight = viewport.designHeight;
    }
    else
    {
        script.designWidth = pixelWidth >= 1 ? pixelWidth : 400;
        script.designHeight = pixelHeight >= 1 ? pixelHeight : 300;
    }
    script.scaleMode = renderer.getScaleMode();
}

void AppHost::runGameFrame()
{
    wren.input = &input;
    refreshScriptWindowFacts(wren);
    wren.gui = renderer.nuklearContext();
    wren.lastEditCommitted = false;
    // A GUI window the script leaves open, in a failed call or not, is closed by the Wren host after each call.
    if (pendingInit)
    {
        pendingInit = false;
        (void)wren.callInit();
    }
    (void)wren.update(deltaSeconds);
    // Draws queued during update(dt) are dropped: the renderer gets what draw() queues.
    wren.clearDrawCommands();
    wren.draw();
}

void AppHost::takeRequestedScreenshot()
{
    if (!wren.screenshotRequested)
        return;
    const std::string requested = wren.screenshotPath;
    wren.screenshotRequested = false;
    // A package cannot be written into; its screenshots go beside it.
    const std::string folder =
        projectIsPackage ? std::filesystem::path(projectRoot).parent_path().string() : projectRoot;
    (void)renderer.saveGameScreenshot(folder, requested);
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
    SDL_Window* sdlWindow = window.get();
    if (!sdlWindow || !gameLoaded)
        return;
    SDL_SetWindowTitle(sdlWindow, gameConfig.name.c_str());
    int pixelWidth = 0;
    int pixelHeight = 0;
    SDL_GetWindowSizeInPixels(sdlWindow, &pixelWidth, &pixelHeight);
    SDL_SetWindowSize(sdlWindow, gameConfig.width, gameConfig.height);
    if (pixelWidth != gameConfig.width || pixelHeight != gameConfig.height)
        renderer.handleWindowResize();
    SDL_SetWindowResizable(sdlWindow, gameConfig.resizable);
    SDL_SetWindowBordered(sdlWindow, !gameConfig.borderless);
    if (gameConfig.fullscreen)
    {
        SDL_SetWindowFullscreen(sdlWindow, true);
        return;
    }
    SDL_SetWindowFullscreen(sdlWindow, false);
    if (gameConfig.maximized)
        SDL_MaximizeWindow(sdlWindow);
    else if (gameConfig.minimized)
        SDL_MinimizeWindow(sdlWindow);
}

// Locate, swap the mount, unload the old game, load the new one, then watchers and overlay. A mount that fails
// puts the previous root back, so a running game keeps its files.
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
    {
        if (!projectRoot.empty() && fs.mount(projectRoot))
            ORVEL_INFO("Kept the previous project mounted: {}", projectRoot);
        return false;
    }
    gameLoaded = false;
    wren.shutdown();
    projectRoot = location.path;
    projectIsPackage = location.isPackage;
    ORVEL_INFO("Mounted project root: {}", projectRoot);
    const bool loaded = loadGameFromMountedProject();
    configureGameHotReloadPaths();
    if (loaded)
    {
        renderer.hideOverlay();
        return true;
    }
    showLoadError();
    return false;
}

void AppHost::showLoadError()
{
    renderer.showOverlay("App compilation failed",
                         lastLoadError.empty() ? "Unknown error while loading Wren app.\nCheck logs for details.\n"
                                               : lastLoadError);
}

// The fixed sequence of a load: both files present and regular, the configuration, the script's window facts,
// the script itself, then everything the renderer and terminal take from a loaded game.
bool AppHost::loadGameFromMountedProject()
{
    lastLoadError = unusableProjectFileReason();
    if (!lastLoadError.empty())
        return false;
    const std::string gameToml = FsMount::readTextFile("game.toml");
    if (!gameToml.empty())
    {
        std::string parseError;
        gameConfig = ParseGameToml(gameToml, &engineConfig, &parseError);
        if (!parseError.empty())
            ORVEL_WARN("game.toml does not parse ({}); using the defaults", parseError);
        checkGameWindowSize();
    }
    const std::string script = readMainWren(lastLoadError);
    if (script.empty())
        return false;
    refreshScriptWindowFacts(wren);
    if (!wren.loadGameScript("game", script))
    {
        lastLoadError = wren.errorsText();
        return false;
    }
    // The renderer's copy of the graphics state points into the previous VM's meshes; a new game starts clean.
    renderer.clearGraphicsState();
    wren.scriptName = "main.wren";
    gameLoaded = true;
    pendingInit = true;
    lastLoadError.clear();
    ORVEL_INFO("Loaded game: '{}' v{}", gameConfig.name, gameConfig.version);
    installTerminalCommands();
    renderer.terminal().setEnabled(gameConfig.terminal);
    updateWindowFromGameConfig();
    renderer.setViewportConfig(gameConfig.designWidth, gameConfig.designHeight, gameConfig.scaleMode);
    return true;
}

void AppHost::installTerminalCommands()
{
    std::vector<std::pair<std::string, std::string>> commands = wren.terminalCommands();
    commands.insert(commands.begin(), {"reload", "Reload the game project"});
    renderer.terminal().setCommands(std::move(commands));
    renderer.terminal().setCommandCallback([this](const std::string& command) {
        if (command == "reload")
            renderer.terminal().requestReload();
        else
            wren.executeTerminalCommand(command);
    });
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
    std::string parseError;
    engineConfig = ParseEngineToml(text, &parseError);
    if (!parseError.empty())
        ORVEL_WARN("engine.toml at '{}' does not parse ({}); using the defaults", engineConfigPath, parseError);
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

void AppHost::configureGameHotReloadPaths()
{
    gameTomlPath.clear();
    mainWrenPath.clear();
    gameTomlWatcher.reset();
    mainWrenWatcher.reset();
    shaderWatchers.clear();
    if (projectRoot.empty() || projectIsPackage)
        return;
    gameTomlPath = projectRoot + "/game.toml";
    mainWrenPath = projectRoot + "/main.wren";
    gameTomlWatcher = std::make_unique<PollingFile>(gameTomlPath);
    mainWrenWatcher = std::make_unique<PollingFile>(mainWrenPath);
    for (const auto& [key, source] : wren.shaderSources)
        shaderWatchers[key] = std::make_unique<PollingFile>(projectRoot + "/" + source);
    // Each watcher takes the time of the files just loaded; left to the next poll, a save made before it would
    // be taken as the starting state and never reloaded.
    gameTomlWatcher->poll();
    mainWrenWatcher->poll();
    for (const auto& [key, watcher] : shaderWatchers)
        watcher->poll();
}

// The poll's fixed order: engine.toml, then the project's own files, shaders before the reload, so that a shader
// and main.wren saved together are compiled first and the reloaded game loads the new compiled shader.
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
    if (projectRoot.empty() || projectIsPackage)
        return;
    bool reload = false;
    if (gameTomlWatcher && gameTomlWatcher->poll())
    {
        ORVEL_INFO("Hot reload: game.toml changed");
        reload = true;
    }
    if (mainWrenWatcher && mainWrenWatcher->poll())
    {
        ORVEL_INFO("Hot reload: main.wren changed");
        reload = true;
    }
    for (const auto& [key, source] : wren.shaderSources)
    {
        const auto watcher = shaderWatchers.find(key);
        if (watcher != shaderWatchers.end() && watcher->second->poll())
            recompileShader(key, source);
    }
    if (reload)
        reloadChangedProject();
}

void AppHost::recompileShader(const std::string& key, const std::string& source)
{
    ORVEL_INFO("Hot reload: shader source '{}' changed, recompiling...", source);
    const std::string name = lastPathComponent(key);
    const std::string compiled = "shaders/bin/" + name + ".spv";
    if (!shaderCompiler.compile(projectRoot + "/" + source, projectRoot + "/" + compiled))
        return;
    wren.graphicsAddOrUpdateShader(name, compiled, true);
    ORVEL_INFO("Hot reload: shader '{}' reloaded", name);
}

void AppHost::reloadChangedProject()
{
    if (gameLoaded && !changedProjectLoads())
    {
        ORVEL_ERROR("Hot reload: the changed project does not load; the running game goes on");
        showLoadError();
        return;
    }
    const std::string root = projectRoot; // the reload replaces projectRoot
    mountAndLoadGameProject(root);
    updateWindowFromGameConfig();
}

// The scratch VM gets the window facts and input a load gets, but no audio or GUI, and texture loaders that load
// nothing (as for a missing file): a game that is thrown away must not play sound or take the renderer's
// texture slots, which are never given back one by one.
bool AppHost::changedProjectLoads()
{
    lastLoadError = unusableProjectFileReason();
    if (!lastLoadError.empty())
        return false;
    const std::string script = readMainWren(lastLoadError);
    if (script.empty())
        return false;
    WrenVm scratch;
    scratch.input = &input;
    scratch.textureFromFile = [](const std::string&) { return InvalidTextureHandle; };
    scratch.textureFromMemory = [](const uint8_t*, uint64_t) { return InvalidTextureHandle; };
    refreshScriptWindowFacts(scratch);
    if (scratch.loadGameScript("game", script))
        return true;
    lastLoadError = scratch.errorsText();
    return false;
}

} // namespace Orvel3D
