// The record of a project's game.toml and its reader. Like the engine's reader it does not log: an unparsable
// document or one without a `Game` table gives the defaults (with the engine's window block when one is given).
#pragma once

#include "core/engine_config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Orvel3D
{

// The `Physics` table of game.toml. Kept by the host; nothing else reads it yet.
struct PhysicsLayersConfig
{
    std::vector<std::string> tagLayers;
    std::vector<std::string> collisionLayers;
    std::vector<std::pair<std::int32_t, std::int32_t>> collisionMatrix; // pairs of layer indices
};

// Settings of game.toml: table `Game` (name, version, description, terminal), and, only when `Game` exists,
// the tables `Window` (the window block, each key over the engine's value) and `Physics`.
struct GameConfigToml : WindowSettings
{
    std::string name = "Untitled";
    std::string version = "0.0.1";
    std::string description;
    bool terminal = true;

    std::optional<PhysicsLayersConfig> physics;
};

// Reads the text of game.toml. The window block starts as a copy of `engine`'s (when not null), and a `Game`
// table without a `terminal` key takes the engine's `terminal`. Never fails; `parseError` as for ParseEngineToml.
// A `name`, `version` or `description` past its maximum (MaxConfigNameBytes and the others) is cut at a UTF-8
// boundary, and `warnings` (when not null) gets one line for each, for the caller to log.
GameConfigToml ParseGameToml(const std::string& text, const EngineConfigToml* engine,
                             std::string* parseError = nullptr, std::vector<std::string>* warnings = nullptr);

// The largest window side the host asks for: beyond it a swapchain of three images would take gigabytes, and
// devices commonly refuse larger images anyway.
inline constexpr std::int32_t MaxWindowSide = 16384;

// Whether the size of `settings` can be asked for: 1 to MaxWindowSide pixels per side.
bool HasCreatableWindowSize(const WindowSettings& settings);

// Gives `settings` the size of `fallback` when that can be asked for, else the default 800 x 800. Only the size
// changes: the design size, scale mode and window flags a game chose stay its own.
void ReplaceWindowSize(WindowSettings& settings, const WindowSettings& fallback);

} // namespace Orvel3D
