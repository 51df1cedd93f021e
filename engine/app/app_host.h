// The engine host: start-up, the frame, event handling, project mounting and loading, engine.toml reading and
// watching, and shutdown, in their fixed orders. One AppHost exists per process, owned by the entry file
// (main.cpp), which forwards SDL's four main callbacks to it. It owns the window (through VulkanWindow until the
// renderer takes it over), the configurations and the subsystems' main objects, and it carries the game's calls
// and requests between the Wren host and the renderer; it does not draw, play sound or run scripts itself.
#pragma once

#include "app/vulkan_window.h"
#include "audio/openal_audio.h"
#include "core/file_watcher.h"
#include "core/fs_mount.h"
#include "core/game_config.h"
#include "core/input_state.h"
#include "core/shader_compiler.h"
#include "render/vulkan_renderer.h"
#include "wren/wren_vm.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Orvel3D
{

class AppHost
{
public:
    AppHost() = default;
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;
    AppHost(AppHost&&) = delete;
    AppHost& operator=(AppHost&&) = delete;
    // Members go in reverse order of declaration; `quit` is where the cross-subsystem order is kept.
    ~AppHost() = default;

    // Start-up: SDL, engine.toml, the virtual file system, the project named by argv[1] (or the `startup`
    // setting), the Vulkan library and the window. Returns SDL_APP_FAILURE after printing the reason with SDL_Log
    // when a fatal step fails; what was made so far is left for `quit`.
    SDL_AppResult init(int argc, char* argv[]);

    // Shutdown in the reverse order of start-up; safe after a failed or partial `init` and when called twice.
    // `result` is not used.
    void quit(SDL_AppResult result);

    // One frame: clock, hot-reload poll, the script's window requests, the game's init()/update(dt)/draw(), the
    // terminal, applying the graphics state, drawing, a requested screenshot, a requested reload.
    // Always SDL_APP_CONTINUE.
    SDL_AppResult iterate();

    // Feeds `event` to the input snapshot and reacts to focus loss, quit, dropped files and resizes.
    // SDL_APP_SUCCESS for the quit event, else SDL_APP_CONTINUE (also for null).
    SDL_AppResult handleEvent(const SDL_Event* event);

    // Applies the loaded game's window settings (title, size, resizable, bordered, fullscreen, maximised,
    // minimised) to the window; does nothing without a window or a game.
    void updateWindowFromGameConfig();

    // Resolves `path` (a folder, a game.toml, a package, or "." for the current directory), mounts it in place
    // of the previous project and loads it. Returns whether a game is loaded. A failed mount mounts the previous
    // root again and leaves the running game as it was; a failed load leaves the host running without a game,
    // with the reason in `lastLoadError` and on the renderer's overlay.
    bool mountAndLoadGameProject(const std::string& path);

    // Reads game.toml and main.wren from the mount and loads the game in a fresh VM. Returns false with
    // `lastLoadError` set.
    bool loadGameFromMountedProject();

    // Reads engine.toml beside the executable into `engineConfig` and watches it while it has content; a missing
    // or empty file gives the defaults, a warning, and no watcher; a file that does not parse gives the defaults
    // and a warning with the parser's message.
    void loadEngineConfig();

    // Where engine.toml is looked for: `baseDir` followed by "/engine.toml", or, when `baseDir` is empty, the
    // same in the current directory (never "/engine.toml").
    static std::string engineConfigPathFor(const std::string& baseDir);

    // The whole disk file at `path`, or "" when it cannot be opened or read. Does not use the mount.
    static std::string readTextFileIfExists(const std::string& path);

    // Watches game.toml, main.wren and every shader source the game registered (one watcher per entry of the
    // Wren host's `shaderSources`) of a mounted folder project, also after a load that failed, so that the next
    // good save loads it; a package project, or no project, is not watched. Forgets the previous watchers; the
    // new ones start from the files' present times, so any later save counts as a change.
    void configureGameHotReloadPaths();

    // Checks the watched files at most every 500 ms while `hot_reload` is on: a changed engine.toml is read
    // again (the window and renderer keep their settings); a changed shader source is compiled with slangc into
    // the project's shaders/bin and registered again, so the renderer draws it from this frame on; a changed
    // game.toml or main.wren then reloads the project. A running game is replaced only by one that loads: when
    // the changed project fails to load, the old game runs on and the error is shown.
    void pollHotReload();

private:
    friend struct AppHostTestAccess; // the host's tests and benchmarks look at and arrange its state

    // Creates the window from the game's settings when a game is loaded, else the engine's name at 800 x 800.
    // A game size SDL refuses falls back to the engine's window settings with a warning.
    bool createWindow();

    // The game's window size when SDL can make it, else (with a WARN line) the engine's window settings, or the
    // defaults when those cannot be made either.
    void checkGameWindowSize();

    // Hands `script` (the Wren host, or a scratch VM) the window facts of this moment (size, fullscreen, title,
    // design size, scale mode).
    void refreshScriptWindowFacts(ScriptContext& script);

    // Carries out the fullscreen, size and design requests a script made since the previous frame.
    void applyScriptWindowRequests();

    // The game's calls of one frame: init() once more after a load, update(dt), draw().
    void runGameFrame();

    // Saves the screenshot a script asked for, below the project root.
    void takeRequestedScreenshot();

    // Compiles the source of the `shaderSources` entry (`key`, `source`) into shaders/bin, named by the key's
    // last path component, and registers the result under that name as a recompiled shader. A failed compile is
    // logged by the compiler and leaves the registered shader as it was.
    void recompileShader(const std::string& key, const std::string& source);

    // Shows "App compilation failed" with `lastLoadError` (or a general text when it is empty) on the overlay.
    void showLoadError();

    // Reloads the project after its game.toml or main.wren changed. While a game runs, the changed project is
    // first loaded in a scratch VM; when that fails, the running game is kept, the error goes to `lastLoadError`
    // and the overlay, and nothing is reloaded.
    void reloadChangedProject();

    // True when the mounted project's files would load as a game: both files usable, main.wren not empty, and
    // the script loading in a scratch VM that is then thrown away. False with `lastLoadError` set.
    bool changedProjectLoads();

    // Installs the terminal's command list ("reload" first, then the game's) and the command callback.
    void installTerminalCommands();

    // The application base directory from SDL, or "" when SDL cannot tell.
    static std::string basePath();

    // Declared in creation order, so that destruction runs in reverse; `quit` does the cross-subsystem order.
    VulkanWindow window; // the window and the Vulkan library until the renderer takes them over
    std::uint64_t lastTicksNs = 0;
    double deltaSeconds = 0.0;
    InputState input;
    VulkanRenderer renderer;
    OpenALAudio audio;
    FsMount fs;
    EngineConfigToml engineConfig;
    std::string engineConfigPath;
    std::unique_ptr<PollingFile> engineConfigWatcher; // present only while engine.toml had content
    bool gameLoaded = false;
    bool pendingInit = false; // the game's init() runs once more at the next frame
    bool projectIsPackage = false;
    std::string projectRoot;
    GameConfigToml gameConfig;
    WrenVm wren;
    std::string gameTomlPath;
    std::string mainWrenPath;
    std::unique_ptr<PollingFile> gameTomlWatcher;
    std::unique_ptr<PollingFile> mainWrenWatcher;
    std::map<std::string, std::unique_ptr<PollingFile>> shaderWatchers; // keyed like the Wren host's shaderSources
    ShaderCompiler shaderCompiler;
    std::uint64_t lastPollMs = 0;
    std::string lastLoadError;
};

} // namespace Orvel3D
