// The one owner of SDL's Vulkan library and the window made on it, from start-up until the renderer takes both
// over (the renderer's `cleanup` destroys the window and unloads the library). Whatever has not been handed over
// is released here, window first, so a start-up that fails half way leaks neither. It does not draw and does not
// apply game settings; the host does that.
#pragma once

#include "core/engine_config.h"

#include <SDL3/SDL.h>

#include <memory>
#include <string>

namespace Orvel3D
{

class VulkanWindow
{
public:
    VulkanWindow() = default;
    VulkanWindow(const VulkanWindow&) = delete;
    VulkanWindow& operator=(const VulkanWindow&) = delete;
    ~VulkanWindow() { release(); }

    // Loads SDL's Vulkan library unless this object already holds it. False with SDL's reason in SDL_GetError.
    [[nodiscard]] bool loadLibrary();

    // Creates the Vulkan-capable window titled `title` with the size, border and resizability of `settings`.
    // False (SDL's reason in SDL_GetError) when SDL refuses; an existing window is kept then.
    [[nodiscard]] bool create(const WindowSettings& settings, const std::string& title);

    // The window, or null before `create` and after `forget`. Not owned by the caller.
    [[nodiscard]] SDL_Window* get() const { return view; }

    // The renderer took the window and the library over: from here on this object releases neither.
    void handOver();

    // The window's new owner has destroyed it; `get` gives null from here on.
    void forget() { view = nullptr; }

    // Destroys the window and unloads the library, each only while this object still owns it. Safe twice.
    void release();

private:
    struct WindowDestroyer
    {
        void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
    };

    // Declared in creation order: the window goes before the library it was made on.
    bool holdsLibrary = false;
    std::unique_ptr<SDL_Window, WindowDestroyer> owned;
    SDL_Window* view = nullptr; // owned by `owned` until `handOver`, then by the renderer
};

} // namespace Orvel3D
