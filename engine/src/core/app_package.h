// Turns a project path given by the user (a folder, a game.toml inside one, or a package archive) into a
// location on disk. Pure text work: it never looks at the disk and never logs.
#pragma once

#include <string>

namespace Orvel3D
{

// A resolved project location: the folder or archive on disk, and whether it is a package archive.
struct AppPackage
{
    std::string path;
    bool isPackage = false;
};

// Resolves `path` against `baseDir` (unless it is absolute: "/x", "C:\x", "C:/x" or "\\x"), cuts a trailing
// file name ending in "game.toml" (any case) back to its folder, and marks names ending in ".zip" or ".orv"
// (any case) as packages. Never fails; whether the location exists is the caller's question.
AppPackage ResolveAppPackage(const std::string& baseDir, const std::string& path);

} // namespace Orvel3D
