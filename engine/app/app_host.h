// The engine host: start-up, the frame, event handling, project mounting and loading, engine.toml reading and
// watching, and shutdown, in their fixed orders. One AppHost exists per process, owned by the entry file
// (main.cpp), which forwards SDL's four main callbacks to it. It owns the window, the configurations and the
// subsystems' main objects; it does not draw, play sound or run scripts itself.
#pragma once

#include "core/file_watcher.h"
#include "core/fs_mount.h"
#include "core/game_config.h"
#include "core/input_state.h"
#include "audio/openal_audio.h"
#include "render/vulkan_renderer.h"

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
    ~AppHost() = default;

    // Start-up: SDL, engine.toml, the virtual file system, the project named by argv[1] (or the `startup`
    // setting), the Vulkan library and the window. Returns SDL_APP_FAILURE after printing the reason with SDL_Log
    // when a fatal step fails; what was made so far is left for `quit`.
    SDL_AppResult init(int argc, char* argv[]);

    // Shutdown in the reverse order of start-up; safe after a failed or partial `init` and when called twice.
    // `result` is not used.
    void quit(SDL_AppResult result);

    // One frame: clock, hot-reload poll, text-input state, input frame end. Always SDL_APP_CONTINUE.
    SDL_AppResult iterate();

    // Feeds `event` to the input snapshot and reacts to focus loss, quit, dropped files and resizes.
    // SDL_APP_SUCCESS for the quit event, else SDL_APP_CONTINUE (also for null).
    SDL_AppResult handleEvent(const SDL_Event* event);

    // Applies the loaded game's window settings (title, size, resizable, bordered, fullscreen, maximised,
    // minimised) to the window; does nothing without a window or a game.
    void updateWindowFromGameConfig();

    // Resolves `path` (a folder, a game.toml, a package, or "." for the current directory), mounts it in place
    // of the previous project and loads it. Returns whether a game is loaded; a failed mount leaves the previous
    // state, a failed load leaves the host running without a game, with the reason in `lastLoadError`.
    bool mountAndLoadGameProject(const std::string& path);

    // Reads game.toml and main.wren from the mount and loads the game. Returns false with `lastLoadError` set.
    bool loadGameFromMountedProject();

    // Reads engine.toml beside the executable into `engineConfig` and watches it while it has content; a missing
    // or empty file gives the defaults, a warning, and no watcher.
    void loadEngineConfig();

    // Where engine.toml is looked for: `baseDir` followed by "/engine.toml", or, when `baseDir` is empty, the
    // same in the current directory (never "/engine.toml").
    static std::string engineConfigPathFor(const std::string& baseDir);

    // The whole disk file at `path`, or "" when it cannot be opened or read. Does not use the mount.
    static std::string readTextFileIfExists(const std::string& path);

    // Checks the watched files at most every 500 ms while `hot_reload` is on; a changed engine.toml is read
    // again (the window and renderer keep their settings).
    void pollHotReload();

    SDL_Window* window = nullptr; // destroyed in `quit`
    std::uint64_t lastTicksNs = 0;
    double deltaSeconds = 0.0;
    InputState input;
    VulkanRenderer renderer; // owns the window's teardown once it is initialised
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
    // TODO(Wren host issue): `WrenVm wren;` goes here.
    std::string gameTomlPath;
    std::string mainWrenPath;
    std::unique_ptr<PollingFile> gameTomlWatcher;
    std::unique_ptr<PollingFile> mainWrenWatcher;
    std::map<std::string, std::unique_ptr<PollingFile>> shaderWatchers;
    std::uint64_t lastPollMs = 0;
    std::string lastLoadError;

private:
    // Creates the window from the game's settings when a game is loaded, else the engine's name at 800 x 800.
    bool createWindow();

    // The application base directory from SDL, or "" when SDL cannot tell.
    static std::string basePath();

    // Until the renderer owns the window's teardown (a failed or missing renderer start), the host unloads the
    // Vulkan library it loaded.
    bool vulkanLibraryLoaded = false;
};

} // namespace Orvel3D
