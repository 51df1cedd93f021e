// What the host and the project session both do with the window on a game's behalf: check a game's window size,
// apply a game's window settings, and tell a script the window facts of this moment. The window itself is owned
// by VulkanWindow and then the renderer; these functions only read and set it.
#pragma once

#include "core/engine_config.h"
#include "core/game_config.h"
#include "vulkan/vulkan_renderer.h"
#include "wren/wren_vm.h"

#include <SDL3/SDL.h>

#include <cstdint>

namespace Orvel3D
{

// The largest window side the host asks SDL for: beyond it a swapchain of three images would take gigabytes, and
// devices commonly refuse larger images anyway.
constexpr std::int32_t MaxWindowSide = 16384;

// True when both sides of `settings` lie between 1 and MaxWindowSide.
bool IsCreatableSize(const WindowSettings& settings);

// The window block to fall back on when a game's size cannot be made: the engine's, or the defaults when the
// engine's size cannot be made either.
WindowSettings FallbackWindowSettings(const EngineConfigToml& engine);

// Replaces the window block of `game` with the engine's (with a WARN line) when its size cannot be made.
void CheckGameWindowSize(GameConfigToml& game, const EngineConfigToml& engine);

// Applies the game's window settings (title, size, resizable, bordered, fullscreen, maximised, minimised) to
// `window`; the renderer is told to check its size when the pixel size differs from the game's. Null: nothing.
void ApplyGameWindowSettings(SDL_Window* window, VulkanRenderer& renderer, const GameConfigToml& game);

// Hands `script` the window facts of this moment: pixel size, title and fullscreen (kept as they are without a
// window), the renderer's design size (else the pixel size, else 400 x 300) and its scale mode.
void RefreshScriptWindowFacts(SDL_Window* window, const VulkanRenderer& renderer, ScriptContext& script);

} // namespace Orvel3D
