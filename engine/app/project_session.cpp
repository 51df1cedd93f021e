#include "app/project_session.h"

#include "app/game_window.h"
#include "core/app_package.h"
#include "core/toml_document.h"
#include "log/logger.h"
#include "openal/openal_audio.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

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
    if (!script.empty())
        return script;
    if (FsMount::sizeOf("main.wren") == 0)
    {
        ORVEL_ERROR("main.wren is empty");
        error = "main.wren is empty: it must define the class Game (see the guide, section 4).\n";
        return script;
    }
    ORVEL_ERROR("Failed to read main.wren");
    error = "Failed to read main.wren.\n";
    return script;
}

// The places in `tried`, each quoted, joined with " and ".
std::string quotedPlaces(const std::vector<std::string>& tried)
{
    std::string text;
    for (const std::string& place : tried)
        text += (text.empty() ? "'" : " and '") + place + "'";
    return text;
}

// The last path component of a shader source's key: what follows its last '/' or '\\', or the whole key.
std::string lastPathComponent(const std::string& key)
{
    const std::size_t separator = key.find_last_of("/\\");
    return separator == std::string::npos ? key : key.substr(separator + 1);
}

// Whether `path` is `root`, "/" and `source`, compared in place so that no joined string is built.
bool isPathBelow(std::string_view path, std::string_view root, std::string_view source)
{
    return path.size() == root.size() + 1 + source.size() && path.substr(0, root.size()) == root &&
           path[root.size()] == '/' && path.substr(root.size() + 1) == source;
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
// base directory first and the current directory second. False when "." cannot be taken, the location is empty
// or nothing exists at any place looked at; `tried` then lists those places, for the user. Nothing that does not
// exist is handed to the mount: its refusal would name the library and the executable's folder, not the path
// the user gave.
bool locateProject(const std::string& path, const std::string& baseDir, AppPackage& location,
                   std::vector<std::string>& tried)
{
    if (path == ".")
    {
        const std::string cwd = currentDirectory();
        tried.push_back(cwd.empty() ? "the current directory" : cwd);
        if (cwd.empty() || !existsOnDisk(cwd))
            return false;
        location = AppPackage{cwd, false};
        return true;
    }
    location = ResolveAppPackage(baseDir, path);
    if (location.path.empty())
        return false;
    tried.push_back(location.path);
    if (existsOnDisk(location.path))
        return true;
    const std::string cwd = currentDirectory();
    if (cwd.empty())
        return false;
    AppPackage fromCwd = ResolveAppPackage(cwd, path);
    if (fromCwd.path.empty())
        return false;
    if (fromCwd.path != location.path)
        tried.push_back(fromCwd.path);
    if (!existsOnDisk(fromCwd.path))
        return false;
    location = std::move(fromCwd);
    ORVEL_INFO("Using app path relative to cwd: {}", location.path);
    return true;
}

// The application base directory from SDL, or "" when SDL cannot tell.
std::string sdlBasePath()
{
    const char* base = SDL_GetBasePath();
    return base ? std::string(base) : std::string();
}

} // namespace

NanosecondClock MakeSdlClock()
{
    return [] { return static_cast<std::uint64_t>(SDL_GetTicksNS()); };
}

ProjectSession::ProjectSession(const Parts& parts) : host(parts), clock(MakeSdlClock()) {}

void ProjectSession::setClock(NanosecondClock newClock)
{
    clock = std::move(newClock);
}

void ProjectSession::setBaseDirectory(std::string directory)
{
    baseDirectoryOverride = std::move(directory);
}

std::string ProjectSession::baseDirectory() const
{
    return baseDirectoryOverride ? *baseDirectoryOverride : sdlBasePath();
}

void ProjectSession::loadEngineConfig()
{
    EngineConfigToml& engineConfig = host.engineConfig;
    engineTomlPath = engineConfigPathFor(baseDirectory());
    // Primed before the file is read, so that the next poll sees any save made after this moment; a watcher left
    // to prime itself at a later poll would take a save made in between as the starting state and lose it. A
    // missing file is watched too: its appearance is a change.
    auto watcher = std::make_unique<PollingFile>(engineTomlPath);
    watcher->prime();
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(engineTomlPath, sizeError);
    if (!sizeError && size > MaxTomlFileBytes)
    {
        // Kept watched: a file cut back to size is read at its next change.
        ORVEL_WARN("engine.toml at '{}' is {} bytes, more than the read limit of {} bytes; using the defaults",
                   engineTomlPath, size, MaxTomlFileBytes);
        engineConfig = EngineConfigToml{};
        engineTomlWatcher = std::move(watcher);
        return;
    }
    const std::string text = readTextFileIfExists(engineTomlPath);
    if (text.empty())
    {
        ORVEL_WARN("engine.toml not found at '{}' (using defaults)", engineTomlPath);
        engineConfig = EngineConfigToml{};
        engineTomlWatcher = std::move(watcher);
        return;
    }
    std::string parseError;
    std::vector<std::string> warnings;
    engineConfig = ParseEngineToml(text, &parseError, &warnings);
    if (!parseError.empty())
        ORVEL_WARN("engine.toml at '{}' does not parse ({}); using the defaults", engineTomlPath, parseError);
    for (const std::string& warning : warnings)
        ORVEL_WARN("{}", warning);
    engineTomlWatcher = std::move(watcher);
    ORVEL_INFO("EngineConfig: name='{}' version='{}' hot_reload={} file_drop={} terminal={} startup='{}'",
               engineConfig.name, engineConfig.version, engineConfig.hotReload, engineConfig.fileDrop,
               engineConfig.terminal, engineConfig.startup);
}

std::string ProjectSession::engineConfigPathFor(const std::string& baseDir)
{
    // Without a base directory the file is looked for in the current directory; joining "" and
    // "/engine.toml" would name a file at the root of the file system instead.
    const std::string base = baseDir.empty() ? currentDirectory() : baseDir;
    return base.empty() ? std::string("engine.toml") : base + "/engine.toml";
}

std::string ProjectSession::readTextFileIfExists(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::ostringstream content;
    content << file.rdbuf();
    return file.bad() ? std::string() : content.str();
}

// Locate, swap the mount, unload the old game, load the new one, then watchers and overlay. A mount that fails
// puts the previous root back, so a running game keeps its files.
bool ProjectSession::mountAndLoadGameProject(const std::string& path)
{
    if (!mountGameProject(path))
        return false;
    return finishLoad(loadGameFromMountedProject());
}

ProjectSession::StartUpMount ProjectSession::mountAndReadGameProject(const std::string& path)
{
    if (!mountGameProject(path))
        return StartUpMount::NotMounted;
    return readMountedGameConfig() ? StartUpMount::ConfigRead : StartUpMount::FilesUnusable;
}

bool ProjectSession::loadMountedGameAtStartUp(StartUpMount mounted)
{
    if (mounted == StartUpMount::NotMounted)
        return false;
    return finishLoad(mounted == StartUpMount::ConfigRead && loadMountedGameScript());
}

bool ProjectSession::mountGameProject(const std::string& path)
{
    if (!host.fs.ensureInitialized())
        return false;
    if (path.empty())
        return false;
    // `path` may be `root` itself, which changes below.
    const std::string typed = path;
    AppPackage location;
    std::vector<std::string> tried;
    if (!locateProject(typed, baseDirectory(), location, tried))
    {
        loadError = fmt::format("Project '{}' not found (looked for {}).\n", typed, quotedPlaces(tried));
        ORVEL_WARN("Project '{}' not found (looked for {})", typed, quotedPlaces(tried));
        loadErrorTitle = "Project not found";
        showLoadError(loadErrorTitle);
        return false;
    }
    if (!root.empty())
        host.fs.unmount(root);
    if (!host.fs.mount(location.path))
    {
        if (!root.empty() && host.fs.mount(root))
            ORVEL_INFO("Kept the previous project mounted: {}", root);
        // The mount logged its own reason; the window says it in the user's terms.
        loadError = fmt::format("Project '{}' at '{}' could not be opened: it is neither a folder nor a zip package "
                                "that can be read.\n",
                                typed, location.path);
        loadErrorTitle = "Project could not be opened";
        showLoadError(loadErrorTitle);
        return false;
    }
    loaded = false;
    host.wren.shutdown();
    root = location.path;
    isPackage = location.isPackage;
    // A package cannot be written into; its screenshots go beside it.
    host.wren.screenshotFolder = isPackage ? std::filesystem::path(root).parent_path().string() : root;
    ORVEL_INFO("Mounted project root: {}", root);
    return true;
}

bool ProjectSession::finishLoad(bool loadedNow)
{
    configureGameHotReloadPaths();
    if (loadedNow)
    {
        host.renderer.hideOverlay();
        return true;
    }
    // The terminal's "reload" works after a failed load as well, also when no load has succeeded yet.
    installTerminalCommands();
    showLoadError(loadErrorTitle);
    return false;
}

void ProjectSession::showLoadError(const std::string& title)
{
    host.renderer.showOverlay(title.empty() ? "The game did not load" : title,
                              loadError.empty() ? "Unknown error while loading Wren app.\nCheck logs for details.\n"
                                                : loadError);
}

// The fixed sequence of a load: both files present and regular, the configuration, the script's window facts,
// the script itself, then everything the renderer and terminal take from a loaded game.
bool ProjectSession::loadGameFromMountedProject()
{
    return readMountedGameConfig() && loadMountedGameScript();
}

bool ProjectSession::readMountedGameConfig()
{
    loadErrorTitle = "The project cannot be loaded";
    loadError = unusableProjectFileReason();
    if (!loadError.empty())
        return false;
    const std::string gameToml = FsMount::readTextFile("game.toml", MaxTomlFileBytes);
    if (!gameToml.empty())
    {
        std::string parseError;
        std::vector<std::string> warnings;
        host.gameConfig = ParseGameToml(gameToml, &host.engineConfig, &parseError, &warnings);
        if (!parseError.empty())
            ORVEL_WARN("game.toml does not parse ({}); using the defaults", parseError);
        for (const std::string& warning : warnings)
            ORVEL_WARN("{}", warning);
        CheckGameWindowSize(host.gameConfig, host.engineConfig);
    }
    return true;
}

bool ProjectSession::loadMountedGameScript()
{
    const std::string script = readMainWren(loadError);
    if (script.empty())
        return false;
    RefreshScriptWindowFacts(host.window.get(), host.renderer, host.wren);
    if (!host.wren.loadGameScript("game", script))
    {
        loadErrorTitle = host.wren.failedLoad();
        loadError = host.wren.errorsText();
        return false;
    }
    // The renderer's copy of the graphics state points into the previous VM's meshes; a new game starts clean.
    host.renderer.clearGraphicsState();
    host.wren.scriptName = "main.wren";
    loaded = true;
    initPending = true;
    loadError.clear();
    loadErrorTitle.clear();
    const GameConfigToml& game = host.gameConfig;
    ORVEL_INFO("Loaded game: '{}' v{}", game.name, game.version);
    installTerminalCommands();
    host.renderer.terminal().setEnabled(game.terminal);
    updateWindowFromGameConfig();
    host.renderer.setViewportConfig(game.designWidth, game.designHeight, game.scaleMode);
    return true;
}

void ProjectSession::installTerminalCommands()
{
    std::vector<std::pair<std::string, std::string>> commands = host.wren.terminalCommands();
    commands.insert(commands.begin(), {"reload", "Reload the game project"});
    host.renderer.terminal().setCommands(std::move(commands));
    host.renderer.terminal().setCommandCallback([this](const std::string& command) {
        if (command == "reload")
            host.renderer.terminal().requestReload();
        else
            host.wren.executeTerminalCommand(command);
    });
}

bool ProjectSession::takePendingInit()
{
    const bool due = initPending;
    initPending = false;
    return due;
}

void ProjectSession::updateWindowFromGameConfig()
{
    if (loaded)
        ApplyGameWindowSettings(host.window.get(), host.renderer, host.gameConfig);
}

void ProjectSession::configureGameHotReloadPaths()
{
    gameTomlPath.clear();
    mainWrenPath.clear();
    gameTomlWatcher.reset();
    mainWrenWatcher.reset();
    shaderWatchers.clear();
    if (root.empty() || isPackage)
        return;
    gameTomlPath = root + "/game.toml";
    mainWrenPath = root + "/main.wren";
    gameTomlWatcher = std::make_unique<PollingFile>(gameTomlPath);
    mainWrenWatcher = std::make_unique<PollingFile>(mainWrenPath);
    // Each watcher takes the time of the files just loaded, or their absence; left to the next poll, a save made
    // before it (or a missing file that appears) would be taken as the starting state and never reloaded.
    gameTomlWatcher->prime();
    mainWrenWatcher->prime();
    watchLoadedShaderSources();
}

void ProjectSession::watchLoadedShaderSources()
{
    if (root.empty() || isPackage)
        return;
    // Runs every frame: a source already watched is recognised without building its path.
    for (const auto& [key, source] : host.wren.shaderSources)
    {
        std::unique_ptr<PollingFile>& watcher = shaderWatchers[key];
        if (watcher && isPathBelow(watcher->path, root, source))
            continue;
        watcher = std::make_unique<PollingFile>(root + "/" + source);
        // Primed now, as the game files' watchers are: the shader was loaded from what is on disk at this time.
        watcher->prime();
    }
}

// The poll's fixed order: engine.toml, then the project's own files, shaders before the reload, so that a shader
// and main.wren saved together are compiled first and the reloaded game loads the new compiled shader.
void ProjectSession::pollHotReload()
{
    if (!host.engineConfig.hotReload)
        return;
    const std::uint64_t nowMs = clock() / 1'000'000;
    if (nowMs - lastPoll < HotReloadIntervalMs)
        return;
    lastPoll = nowMs;
    if (engineTomlWatcher && engineTomlWatcher->poll())
    {
        ORVEL_INFO("Hot reload: engine.toml changed");
        loadEngineConfig();
    }
    if (root.empty() || isPackage)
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
    for (const auto& [key, source] : host.wren.shaderSources)
    {
        const auto watcher = shaderWatchers.find(key);
        if (watcher != shaderWatchers.end() && watcher->second->poll())
            recompileShader(key, source);
    }
    if (reload)
        reloadChangedProject();
}

void ProjectSession::recompileShader(const std::string& key, const std::string& source)
{
    ORVEL_INFO("Hot reload: shader source '{}' changed, recompiling...", source);
    const std::string name = lastPathComponent(key);
    // Into the file the shader is keyed by: a shared shaders/bin/<name>.spv would take the code of every shader
    // of that name, whatever its folder, and a reload would load the old code from the shader's own file.
    const std::string compiled = host.wren.graphicsRecompiledShaderPath(key);
    if (compiled.empty() || !shaderCompiler.compile(root + "/" + source, root + "/" + compiled, root))
        return;
    // The shader that was loaded from this source takes the new code, whatever name and key it has.
    if (!host.wren.graphicsReloadShader(key, compiled))
        return;
    ORVEL_INFO("Hot reload: shader '{}' reloaded", name);
}

void ProjectSession::reloadChangedProject()
{
    if (loaded && !changedProjectLoads())
    {
        ORVEL_ERROR("Hot reload: the changed project does not load; the running game goes on");
        showLoadError("Hot reload: " + loadErrorTitle + " (the running game goes on)");
        return;
    }
    const std::string project = root; // the reload replaces root
    mountAndLoadGameProject(project);
    updateWindowFromGameConfig();
}

// The scratch VM gets what a load gets (the window facts and the input) and a sound device of its own that is
// never heard, on which its sounds load and play as they would on the game's. Its texture loaders load nothing
// (as for a missing file), which a script cannot tell apart: a game that is thrown away must not take the
// renderer's texture slots, which are never given back one by one. No GUI, as for any load between frames.
bool ProjectSession::changedProjectLoads()
{
    loadErrorTitle = "The changed project cannot be loaded";
    loadError = unusableProjectFileReason();
    if (!loadError.empty())
        return false;
    const std::string gameToml = FsMount::readTextFile("game.toml", MaxTomlFileBytes);
    std::string parseError;
    if (!gameToml.empty())
        (void)ParseGameToml(gameToml, &host.engineConfig, &parseError);
    if (!parseError.empty())
    {
        ORVEL_ERROR("game.toml does not parse ({})", parseError);
        loadErrorTitle = "game.toml does not parse";
        loadError = "game.toml, " + parseError + "\n";
        return false;
    }
    const std::string script = readMainWren(loadError);
    if (script.empty())
        return false;
    // Declared before the VM, so that the VM's sounds are released while their device is still current.
    OpenALAudio unheardAudio;
    WrenVm scratch;
    scratch.input = &host.input;
    // A quit during the trial stops it as it stops the game's own calls.
    scratch.quitRequested = host.wren.quitRequested;
    if (host.wren.audio != nullptr && unheardAudio.initializeUnheard())
        scratch.audio = &unheardAudio;
    scratch.textureFromFile = [](const std::string&) { return InvalidTextureHandle; };
    scratch.textureFromMemory = [](const uint8_t*, uint64_t) { return InvalidTextureHandle; };
    RefreshScriptWindowFacts(host.window.get(), host.renderer, scratch);
    if (scratch.loadGameScript("game", script))
        return true;
    loadErrorTitle = scratch.failedLoad();
    loadError = scratch.errorsText();
    return false;
}

} // namespace Orvel3D
