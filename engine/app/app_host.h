// The engine host: start-up, the frame, event handling and shutdown, in their fixed orders. One AppHost exists
// per process, owned by the entry file (main.cpp), which forwards SDL's four main callbacks to it. It owns the
// window (through VulkanWindow until the renderer takes it over), the configurations and the subsystems' main
// objects, and carries the game's calls and requests between the Wren host and the renderer. Reading engine.toml
// and loading, watching and reloading the project are its ProjectSession's; it draws, plays and scripts nothing.
#pragma once

#include "app/project_session.h"
#include "app/quit_watchdog.h"
#include "app/vulkan_window.h"
#include "openal/openal_audio.h"
#include "core/fs_mount.h"
#include "core/game_config.h"
#include "core/input_state.h"
#include "vulkan/vulkan_renderer.h"
#include "wren/wren_vm.h"

#include <SDL3/SDL.h>

#include <cstdint>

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

    // Start-up: SDL and the quit watchdog, engine.toml, the virtual file system, the project named by argv[1] (or the
    // `startup` setting) mounted and its game.toml read, the Vulkan library, the window, the renderer and the audio
    // device, and then the game's main.wren. Returns SDL_APP_FAILURE after logging the reason when a fatal
    // step fails; what was made so far is left for `quit`.
    SDL_AppResult init(int argc, char* argv[]);

    // Shutdown in the reverse order of start-up; safe after a failed or partial `init` and when called twice.
    // From its start the process has QuitWatchdog::QuitDeadline to end (as it has from a SIGINT, a SIGTERM or the
    // window's close, even while the main thread is stuck in a call), or the watchdog ends it. `result` is not used.
    void quit(SDL_AppResult result);

    // One frame: clock, hot-reload poll, the script's window requests, the game's init()/update(dt)/draw(), the
    // terminal, applying the graphics state, drawing, a requested screenshot, a requested reload.
    // Always SDL_APP_CONTINUE.
    SDL_AppResult iterate();

    // Feeds `event` to the input snapshot and reacts to focus loss, quit, dropped files and resizes.
    // SDL_APP_SUCCESS for the quit event, else SDL_APP_CONTINUE (also for null).
    SDL_AppResult handleEvent(const SDL_Event* event);

    // The clock the frame time and the hot reload's throttle read; SDL's unless set (tests set their own).
    void setClock(NanosecondClock clock);

    // The project on disk and engine.toml: mounting, loading, watching, reloading.
    ProjectSession& session() { return project; }
    const ProjectSession& session() const { return project; }

    // The window while it exists, whoever owns it at the moment; null before start-up and after shutdown.
    SDL_Window* window() const { return mainWindow.get(); }
    VulkanRenderer& renderer() { return gpu; }
    WrenVm& wren() { return wrenHost; }
    // The engine's settings; later readings (hot reload, dropped files) see changes made here.
    EngineConfigToml& engineConfig() { return engineSettings; }
    const GameConfigToml& gameConfig() const { return gameSettings; }
    const InputState& input() const { return inputState; }
    // Duration of the current frame in seconds, from the clock.
    double deltaSeconds() const { return frameSeconds; }

private:
    // Creates the window from the game's settings with `useGameSettings` (its game.toml was read), else with the
    // engine's name at 800 x 800. A game size SDL refuses falls back to the engine's size (the game's other
    // settings stay) with a warning.
    bool createWindow(bool useGameSettings);

    // Carries out the fullscreen, size and design requests a script made since the previous frame.
    void applyScriptWindowRequests();

    // The game's calls of one frame: init() once more after a load, update(dt), draw().
    void runGameFrame();

    // Shows the error of a frame call that fails (titled with the call) on the overlay, and takes it away in the
    // first frame whose calls all succeed.
    void showFrameFailure();

    // Saves the screenshot a script asked for, below the project root.
    void takeRequestedScreenshot();

    // Declared in creation order, so that destruction runs in reverse; `quit` does the cross-subsystem order.
    // The watchdog goes last: it bounds the whole shutdown, the members' destructors included.
    QuitWatchdog watchdog;
    VulkanWindow mainWindow; // the window and the Vulkan library until the renderer takes them over
    NanosecondClock clock = MakeSdlClock();
    std::uint64_t lastTicksNs = 0;
    double frameSeconds = 0.0;
    bool isShowingFrameFailure = false; // the overlay shows a failing frame call's error
    InputState inputState;
    VulkanRenderer gpu;
    OpenALAudio audio;
    FsMount fs;
    EngineConfigToml engineSettings;
    GameConfigToml gameSettings;
    WrenVm wrenHost;
    ProjectSession project{{fs, wrenHost, gpu, mainWindow, inputState, engineSettings, gameSettings}};
};

} // namespace Orvel3D
