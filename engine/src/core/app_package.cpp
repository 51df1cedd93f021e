/*
 * Turns a user-given project path into a location by text alone: an absolute path stays as it is
 * and a relative one is joined to the base folder. A trailing file name ending in game.toml is cut
 * back to its folder, and a .zip or .orv suffix marks a package.
 */
#include "core/app_package.h"

#include <cctype>

namespace Orvel3D
{
namespace
{

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool isAbsolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return true;
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && isSeparator(path[2]))
        return true;
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

std::string joinPath(const std::string& baseDir, const std::string& path)
{
    if (baseDir.empty())
        return path;
    if (path.empty())
        return baseDir;
    if (isSeparator(baseDir.back()))
        return baseDir + path;
    return baseDir + "/" + path;
}

// `text` in lower case (ASCII), so that suffixes compare without regard to case.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

AppPackage ResolveAppPackage(const std::string& baseDir, const std::string& path)
{
    std::string result = isAbsolute(path) ? path : joinPath(baseDir, path);
    // The suffix test also matches names such as "mygame.toml"; for example base "proj" and path
    // "Game.TOML" join to "proj/Game.TOML", which is cut to "proj".
    if (lowerCase(result).ends_with("game.toml"))
    {
        const size_t cut = result.find_last_of("/\\");
        // A separator at index 0, as in "/game.toml", is not cut, since that would leave an empty
        // path; a bare "game.toml" stays too.
        if (cut != std::string::npos && cut > 0)
            result.resize(cut);
    }
    const std::string lower = lowerCase(result);
    const bool isPackage = lower.ends_with(".zip") || lower.ends_with(".orv");
    return AppPackage{std::move(result), isPackage};
}

} // namespace Orvel3D
