#include "core/file_watcher.h"

#include <sys/stat.h>

#include <utility>

namespace Orvel3D
{

PollingFile::PollingFile(std::string watchedPath) : path(std::move(watchedPath)) {}

bool PollingFile::poll()
{
    if (path.empty())
        return false;
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0)
        return false;
    const std::int64_t mtimeNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000LL +
                                 static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    if (!primed)
    {
        primed = true;
        lastMtimeNs = mtimeNs;
        return false;
    }
    if (mtimeNs == lastMtimeNs)
        return false;
    lastMtimeNs = mtimeNs;
    return true;
}

} // namespace Orvel3D
