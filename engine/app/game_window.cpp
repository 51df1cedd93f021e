/*
 * Checks a game's window size against what can be created, applies a game's window settings to an
 * SDL window, and hands a script context the window's current facts. CheckGameWindowSize works on
 * a parsed game config, ApplyGameWindowSettings pushes that config onto the window, and
 * RefreshScriptWindowFacts reads the window and renderer back for a script.
 */
#include "app/game_window.h"

#include "log/logger.h"

namespace Orvel3D
{

void CheckGameWindowSize(GameConfigToml& game, const EngineConfigToml& engine)
{
    if (HasCreatableWindowSize(game))
        return;
    // Kept before ReplaceWindowSize overwrites them, so the warning names both the requested size
    // and the replacement.
    const std::int32_t width = game.width;
    const std::int32_t height = game.height;
    ReplaceWindowSize(game, engine);
    ORVEL_WARN("game.toml asks for a window of {} x {}, which cannot be created (1 to {} per side); using {} x {} "
               "with the game's other window settings",
               width, height, MaxWindowSide, game.width, game.height);
}

// The size is compared in pixels while SDL_SetWindowSize takes window units, so on a scaled display the renderer
// is asked to check its size every time; a check too many costs nothing.
void ApplyGameWindowSettings(SDL_Window* window, VulkanRenderer& renderer, const GameConfigToml& game)
{
    if (!window)
        return;
    SDL_SetWindowTitle(window, game.name.c_str());
    int pixelWidth = 0;
    int pixelHeight = 0;
    // Read before SDL_SetWindowSize, so the comparison below is against the size the window had
    // before this call.
    SDL_GetWindowSizeInPixels(window, &pixelWidth, &pixelHeight);
    SDL_SetWindowSize(window, game.width, game.height);
    if (pixelWidth != game.width || pixelHeight != game.height)
        renderer.handleWindowResize();
    SDL_SetWindowResizable(window, game.resizable);
    SDL_SetWindowBordered(window, !game.borderless);
    // Fullscreen returns early, so maximized and minimized are ignored in fullscreen; maximized
    // wins over minimized.
    if (game.fullscreen)
    {
        SDL_SetWindowFullscreen(window, true);
        return;
    }
    SDL_SetWindowFullscreen(window, false);
    if (game.maximized)
        SDL_MaximizeWindow(window);
    else if (game.minimized)
        SDL_MinimizeWindow(window);
}

void RefreshScriptWindowFacts(SDL_Window* window, const VulkanRenderer& renderer, ScriptContext& script)
{
    int pixelWidth = 0;
    int pixelHeight = 0;
    if (window)
    {
        // A failed query zeroes both sides, so the design-size fallback below uses 400 x 300.
        if (!SDL_GetWindowSizeInPixels(window, &pixelWidth, &pixelHeight))
            pixelWidth = pixelHeight = 0;
        script.windowWidth = pixelWidth;
        script.windowHeight = pixelHeight;
        const char* title = SDL_GetWindowTitle(window);
        script.windowTitle = title ? title : "";
        script.windowFullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    }
    const ViewportConfig& viewport = renderer.viewportConfig();
    // Both sides must be at least 1: a design size of 640 x 0 falls back to the pixel size.
    if (viewport.designWidth >= 1 && viewport.designHeight >= 1)
    {
        script.designWidth = viewport.designWidth;
        script.designHeight = viewport.designHeight;
    }
    else
    {
        // Example: design 0 x 0 with a 1280 x 720 window gives 1280 x 720; with no window it gives
        // 400 x 300.
        script.designWidth = pixelWidth >= 1 ? pixelWidth : 400;
        script.designHeight = pixelHeight >= 1 ? pixelHeight : 300;
    }
    script.scaleMode = renderer.getScaleMode();
}

} // namespace Orvel3D
