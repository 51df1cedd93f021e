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

// Gives `game` a size that can be made (see ReplaceWindowSize), with a WARN line, when its own cannot; the rest
// of its window block stays the game's.
void CheckGameWindowSize(GameConfigToml& game, const EngineConfigToml& engine);

// Applies the game's window settings (title, size, resizable, bordered, fullscreen, maximised, minimised) to
// `window`; the renderer is told to check its size when the pixel size differs from the game's. Null: nothing.
void ApplyGameWindowSettings(SDL_Window* window, VulkanRenderer& renderer, const GameConfigToml& game);

// Hands `script` the window facts of this moment: pixel size, title and fullscreen (kept as they are without a
// window), the renderer's design size (else the pixel size, else 400 x 300) and its scale mode.
void RefreshScriptWindowFacts(SDL_Window* window, const VulkanRenderer& renderer, ScriptContext& script);

} // namespace Orvel3D
