// The record of engine.toml and its reader, and the window settings that engine.toml and game.toml share. The
// reader does not log: a document that does not parse, or that has no `engine` table, gives the defaults (the
// parser's message goes to the caller, who warns); a value of the wrong kind keeps that key's default.
#pragma once

#include "core/design_viewport.h"

#include <cstdint>
#include <string>

namespace Orvel3D
{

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

// Reads the text of engine.toml; never fails (see the file comment). When the text does not parse and
// `parseError` is not null, it receives the parser's message with its position ("line 3, column 7: ...");
// otherwise it is left empty.
EngineConfigToml ParseEngineToml(const std::string& text, std::string* parseError = nullptr);

} // namespace Orvel3D
