// The host's private state as its tests and benchmarks look at and arrange it. Only tests and benchmarks include
// this; the program reaches the host through its public operations alone.
#pragma once

#include "app/app_host.h"

namespace Orvel3D
{

struct AppHostTestAccess
{
    explicit AppHostTestAccess(AppHost& h)
        : gameLoaded(h.gameLoaded), pendingInit(h.pendingInit), projectIsPackage(h.projectIsPackage),
          projectRoot(h.projectRoot), gameConfig(h.gameConfig), engineConfig(h.engineConfig),
          engineConfigPath(h.engineConfigPath), engineConfigWatcher(h.engineConfigWatcher),
          lastLoadError(h.lastLoadError), input(h.input), deltaSeconds(h.deltaSeconds), lastTicksNs(h.lastTicksNs),
          lastPollMs(h.lastPollMs), wren(h.wren), renderer(h.renderer), host(h)
    {
    }

    // The window while it exists, whoever owns it at the moment.
    SDL_Window* window() const { return host.window.get(); }

    bool& gameLoaded;
    bool& pendingInit;
    bool& projectIsPackage;
    std::string& projectRoot;
    GameConfigToml& gameConfig;
    EngineConfigToml& engineConfig;
    std::string& engineConfigPath;
    std::unique_ptr<PollingFile>& engineConfigWatcher;
    std::string& lastLoadError;
    InputState& input;
    double& deltaSeconds;
    std::uint64_t& lastTicksNs;
    std::uint64_t& lastPollMs;
    WrenVm& wren;
    VulkanRenderer& renderer;

private:
    AppHost& host;
};

} // namespace Orvel3D
