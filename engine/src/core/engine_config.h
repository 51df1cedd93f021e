// The record of engine.toml and its reader. The reader is silent: a document that does not parse, or that has
// no `engine` table, gives the defaults; a value of the wrong kind keeps that key's default.
#pragma once

#include <cstdint>
#include <string>

namespace Orvel3D
{

// Settings of engine.toml: table `engine` (name, version, hot_reload, file_drop, terminal, startup) and table
// `Window` (the window block, read only when `engine` exists). The window block's ten fields are laid out as in
// GameConfigToml so a game's block can start as a copy of the engine's.
struct EngineConfigToml
{
    std::string name = "Orvel3D";
    std::string version = "0.1.0";
    bool hotReload = true;
    bool fileDrop = true;
    bool terminal = true;
    std::string startup;

    std::int32_t width = 800;
    std::int32_t height = 800;
    bool resizable = false;
    bool borderless = false;
    bool fullscreen = false;
    bool maximized = false;
    bool minimized = false;
    std::int32_t designWidth = 0; // 0: no design size
    std::int32_t designHeight = 0;
    std::string scaleMode = "stretch"; // interpreted by the renderer
};

// Reads the text of engine.toml; never fails (see the file comment).
EngineConfigToml ParseEngineToml(const std::string& text);

} // namespace Orvel3D
