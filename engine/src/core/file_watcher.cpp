/*
 * Turns a file's stat modification time into nanoseconds and compares it across calls. prime
 * records a baseline, or that the file is absent, and poll reports true only when a readable time
 * differs from the recorded one or follows a missing baseline.
 */
#include "core/file_watcher.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

namespace Orvel3D
{
namespace
{

// The modification time of `path` in nanoseconds, or nothing when it cannot be examined.
std::optional<std::int64_t> modificationTimeNs(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000LL +
           static_cast<std::int64_t>(status.st_mtim.tv_nsec);
}

} // namespace

PollingFile::PollingFile(std::string watchedPath) : path(std::move(watchedPath)) {}

void PollingFile::prime()
{
    const std::optional<std::int64_t> mtimeNs = modificationTimeNs(path);
    primed = true;
    primedMissing = !mtimeNs;
    lastMtimeNs = mtimeNs.value_or(0);
}

bool PollingFile::poll()
{
    const std::optional<std::int64_t> mtimeNs = modificationTimeNs(path);
    if (!mtimeNs)
        return false;
    // Without a prime, the first readable time becomes the baseline, so a watcher that skipped
    // prime never reports its first sighting.
    if (!primed)
    {
        primed = true;
        lastMtimeNs = *mtimeNs;
        return false;
    }
    if (!primedMissing && *mtimeNs == lastMtimeNs)
        return false;
    primedMissing = false;
    lastMtimeNs = *mtimeNs;
    return true;
}

} // namespace Orvel3D
