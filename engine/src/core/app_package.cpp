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

bool endsWithNoCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size())
        return false;
    const size_t offset = text.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(text[offset + i])) != static_cast<unsigned char>(suffix[i]))
            return false;
    }
    return true;
}

} // namespace

AppPackage ResolveAppPackage(const std::string& baseDir, const std::string& path)
{
    std::string result = isAbsolute(path) ? path : joinPath(baseDir, path);
    if (endsWithNoCase(result, "game.toml"))
    {
        const size_t cut = result.find_last_of("/\\");
        if (cut != std::string::npos && cut > 0)
            result.resize(cut);
    }
    const bool isPackage = endsWithNoCase(result, ".zip") || endsWithNoCase(result, ".orv");
    return AppPackage{std::move(result), isPackage};
}

} // namespace Orvel3D
