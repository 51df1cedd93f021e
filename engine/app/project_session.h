// The host's files on disk: engine.toml beside the executable, and the game project — where a project path
// points, mounting it in place of the previous one, loading its game.toml and main.wren into the Wren host,
// the terminal commands a loaded game brings, and hot reload (watching engine.toml, the project's files and its
// shader sources, recompiling a changed shader, reloading a changed project). The host owns the subsystems and
// the two configuration records; the session works on them through the references it is given.
#pragma once

#include "app/vulkan_window.h"
#include "core/engine_config.h"
#include "core/file_watcher.h"
#include "core/fs_mount.h"
#include "core/game_config.h"
#include "core/input_state.h"
#include "core/shader_compiler.h"
#include "vulkan/vulkan_renderer.h"
#include "wren/wren_vm.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Orvel3D
{

// A monotonic clock in nanoseconds. The program reads SDL's; a test sets its own, so that it can pass the hot
// reload's throttle without waiting.
using NanosecondClock = std::function<std::uint64_t()>;

// SDL's clock (SDL_GetTicksNS), which starts with SDL's initialisation.
NanosecondClock MakeSdlClock();

class ProjectSession
{
public:
    // The host's parts that loading and reloading work on. All of them outlive the session.
    struct Parts
    {
        FsMount& fs;
        WrenVm& wren;
        VulkanRenderer& renderer;
        const VulkanWindow& window;
        InputState& input;
        EngineConfigToml& engineConfig;
        GameConfigToml& gameConfig;
    };

    explicit ProjectSession(const Parts& parts);
    ProjectSession(const ProjectSession&) = delete;
    ProjectSession& operator=(const ProjectSession&) = delete;

    // The clock the hot reload's throttle reads; SDL's unless set.
    void setClock(NanosecondClock clock);

    // The folder engine.toml is read from and project paths are resolved against first; SDL's base path of the
    // executable unless set ("" when SDL cannot tell, which means the current directory for engine.toml).
    void setBaseDirectory(std::string directory);

    // Reads engine.toml in the base directory into the engine record and watches it from the time the file had
    // when it was read: any later save is seen by the next poll, however soon it comes, and so is a missing file
    // that appears. A missing or empty file gives the defaults and a warning; a file that does not parse gives
    // the defaults and a warning with the parser's message.
    void loadEngineConfig();

    // Where engine.toml is looked for: `baseDir` followed by "/engine.toml", or, when `baseDir` is empty, the
    // same in the current directory (never "/engine.toml").
    static std::string engineConfigPathFor(const std::string& baseDir);

    // The whole disk file at `path`, or "" when it cannot be opened or read. Does not use the mount.
    static std::string readTextFileIfExists(const std::string& path);

    // Resolves `path` (a folder, a game.toml, a package, or "." for the current directory), mounts it in place
    // of the previous project and loads it. Returns whether a game is loaded. A failed mount mounts the previous
    // root again and leaves the running game as it was; a failed load leaves the host running without a game,
    // with the reason in `lastLoadError` and on the renderer's overlay. `path` may be the project root itself.
    bool mountAndLoadGameProject(const std::string& path);

    // Start-up's first half: resolves and mounts `path` as mountAndLoadGameProject does and reads its game.toml
    // into the game record, so that the window, renderer and audio device can be made as the game asks before
    // its script runs. main.wren is not loaded yet (see loadMountedGameAtStartUp).
    enum class StartUpMount
    {
        NotMounted,    // nothing to load; the host runs without a game
        FilesUnusable, // mounted, but game.toml or main.wren cannot be used (`lastLoadError` says why)
        ConfigRead,    // mounted and game.toml read: the game's window settings apply
    };
    StartUpMount mountAndReadGameProject(const std::string& path);

    // Start-up's second half, once the window, renderer and audio device exist: loads main.wren of the project
    // that `mounted` describes in a fresh VM, so the game's first init() finds all three, then watches the
    // project's files; a failure goes to `lastLoadError` and the overlay. Returns whether a game is loaded.
    bool loadMountedGameAtStartUp(StartUpMount mounted);

    // Reads game.toml and main.wren from the mount and loads the game in a fresh VM. Returns false with
    // `lastLoadError` set.
    bool loadGameFromMountedProject();

    // Watches game.toml, main.wren and every shader source the game registered (one watcher per entry of the
    // Wren host's `shaderSources`) of a mounted folder project, also after a load that failed, so that the next
    // good save loads it; a package project, or no project, is not watched. Forgets the previous watchers; the
    // new ones start from the files' present times, so any later save counts as a change, and so does a file
    // that was missing and appears.
    void configureGameHotReloadPaths();

    // Watches the source of every shader the game has registered since, from the source's present time: a game
    // loads shaders in any frame (in its second init() or later), not only while it loads. The host calls it
    // after each frame's script code. Nothing for a package project or none.
    void watchLoadedShaderSources();

    // Checks the watched files at most every 500 ms of the clock while `hot_reload` is on: a changed engine.toml
    // is read again (the window and renderer keep their settings); a changed shader source is compiled with
    // slangc into the shader's own compiled file and registered again, so the renderer draws it from this frame
    // on; a changed game.toml or main.wren then reloads the project. A running game is replaced only by one that
    // loads: when the changed project fails to load, the old game runs on and the error is shown.
    void pollHotReload();

    // The game's init() is due once more at the next frame (set by every successful load); clears the mark.
    bool takePendingInit();

    // Applies the loaded game's window settings to the window; nothing without a window or a game.
    void updateWindowFromGameConfig();

    bool gameLoaded() const { return loaded; }
    bool pendingInit() const { return initPending; }
    bool projectIsPackage() const { return isPackage; }
    // Path on disk of the mounted project; "" before the first mount.
    const std::string& projectRoot() const { return root; }
    // Why the last load failed; "" after a successful one.
    const std::string& lastLoadError() const { return loadError; }
    // What failed in the last failed load ("Game.init() failed", "Project not found"); the overlay's title.
    const std::string& lastLoadErrorTitle() const { return loadErrorTitle; }
    // Where engine.toml was last looked for.
    const std::string& engineConfigPath() const { return engineTomlPath; }
    // The watcher of engine.toml; null before the first reading.
    const PollingFile* engineConfigWatcher() const { return engineTomlWatcher.get(); }
    // The clock's reading in milliseconds at the last poll that was not throttled; 0 before the first.
    std::uint64_t lastPollMs() const { return lastPoll; }

private:
    // Compiles the source of the `shaderSources` entry (`key`, `source`) into the compiled file of the shader
    // loaded from it (its key and ".spv", see WrenVm::graphicsRecompiledShaderPath) and hands the result back to
    // that shader as a recompiled one; the log names it by the key's last path component. A failed compile
    // (the compiler's failure, or a result that is not a new SPIR-V module) is logged by the compiler and leaves
    // the registered shader and its compiled file as they were.
    void recompileShader(const std::string& key, const std::string& source);

    // Swaps the mount to the project `path` points at and drops the running game. False (the previous root
    // mounted again when there was one) when it cannot be located or mounted.
    bool mountGameProject(const std::string& path);

    // Checks that game.toml and main.wren can be used and reads game.toml into the game record. False with
    // `lastLoadError` set.
    bool readMountedGameConfig();

    // Loads the mounted main.wren in a fresh VM and applies the loaded game's settings. False with
    // `lastLoadError` set.
    bool loadMountedGameScript();

    // What follows every load attempt of a mounted project: its files are watched, and the overlay is hidden
    // after a load or shows why it failed. Returns `loadedNow`.
    bool finishLoad(bool loadedNow);

    // Shows `lastLoadError` (or a general text when it is empty) on the overlay, titled `title` (what failed) or,
    // when that is empty, "The game did not load".
    void showLoadError(const std::string& title);

    // Reloads the project after its game.toml or main.wren changed. While a game runs, the changed project is
    // first loaded in a scratch VM; when that fails, the running game is kept, the error goes to `lastLoadError`
    // and the overlay, and nothing is reloaded.
    void reloadChangedProject();

    // True when the mounted project's files would load as a game: both files usable, main.wren not empty, and
    // the script loading in a scratch VM that is then thrown away. False with `lastLoadError` set.
    bool changedProjectLoads();

    // The directory set with `setBaseDirectory`, else SDL's base path, asked for each time as SDL keeps it.
    std::string baseDirectory() const;

    // Installs the terminal's command list ("reload" first, then the game's) and the command callback.
    void installTerminalCommands();

    Parts host;
    NanosecondClock clock;
    std::optional<std::string> baseDirectoryOverride;
    std::string engineTomlPath;
    std::unique_ptr<PollingFile> engineTomlWatcher; // made by every reading, also of a missing file
    bool loaded = false;
    bool initPending = false;
    bool isPackage = false;
    std::string root;
    std::string loadError;
    std::string loadErrorTitle;
    std::string gameTomlPath;
    std::string mainWrenPath;
    std::unique_ptr<PollingFile> gameTomlWatcher;
    std::unique_ptr<PollingFile> mainWrenWatcher;
    std::map<std::string, std::unique_ptr<PollingFile>> shaderWatchers; // keyed like the Wren host's shaderSources
    ShaderCompiler shaderCompiler;
    std::uint64_t lastPoll = 0;
};

} // namespace Orvel3D
