#include "core/screenshot_path.h"

namespace Orvel3D
{

const char* GameScreenshotPathProblem(const std::string& requested)
{
    if (requested.empty())
        return "the path is empty";
    if (requested[0] == '/' || requested[0] == '\\' || (requested.size() >= 2 && requested[1] == ':'))
        return "only paths relative to the project folder are allowed";
    size_t start = 0;
    while (start <= requested.size())
    {
        size_t end = requested.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = requested.size();
        if (requested.compare(start, end - start, "..") == 0)
            return "'..' is not allowed in the path";
        start = end + 1;
    }
    return nullptr;
}

} // namespace Orvel3D
