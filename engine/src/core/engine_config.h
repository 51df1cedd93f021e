// The record of engine.toml and its reader, and the window settings that engine.toml and game.toml share. The
// reader does not log: a document that does not parse, or that has no `engine` table, gives the defaults (the
// parser's message goes to the caller, who warns); a value of the wrong kind keeps that key's default.
#pragma once

#include "core/design_viewport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvel3D
{

// The longest name, version and description the settings files may give, in bytes. The name becomes the window
// title, which the window system refuses past a few hundred kilobytes; longer texts are cut at a UTF-8 boundary.
inline constexpr std::size_t MaxConfigNameBytes = 256;
inline constexpr std::size_t MaxConfigVersionBytes = 64;
inline constexpr std::size_t MaxConfigDescriptionBytes = 4096;

// The window block: the ten settings of a `Window` table, the same in engine.toml and game.toml, so that a
// game's block can start as a copy of the engine's.
struct WindowSettings
{
    std::int32_t width = 800;
    std::int32_t height = 800;
    bool resizable = false;
    bool borderless = false;
    bool fullscreen = false;
    bool maximized = false;
    bool minimized = false;
    std::int32_t designWidth = 0; // 0: no design size
    std::int32_t designHeight = 0;
    ScaleMode scaleMode = ScaleMode::Stretch; // parsed from its text when read
};

// Settings of engine.toml: table `engine` (name, version, hot_reload, file_drop, terminal, startup) and table
// `Window` (the window block, read only when `engine` exists).
struct EngineConfigToml : WindowSettings
{
    std::string name = "Orvel3D";
    std::string version = "0.1.0";
    bool hotReload = true;
    bool fileDrop = true;
    bool terminal = true;
    std::string startup;
};

// Reads the text of engine.toml; never fails (see the file comment). When the text is refused (see
// ParseTomlDocument) and `parseError` is not null, it receives the reason, for a syntax error the parser's message
// with its position ("line 3, column 7: ..."); otherwise it is left empty. A `name` or `version` past its maximum
// is cut, and `warnings` (when not null) gets one line for each, for the caller to log.
EngineConfigToml ParseEngineToml(const std::string& text, std::string* parseError = nullptr,
                                 std::vector<std::string>* warnings = nullptr);

} // namespace Orvel3D
