// Watches one file on disk by its modification time, for hot reload. It never reads the file and never logs;
// a file that cannot be examined simply reports no change.
#pragma once

#include <cstdint>
#include <string>

namespace Orvel3D
{

class PollingFile
{
public:
    // A watcher of the disk file `watchedPath`, not yet primed: its first successful poll reports no change.
    explicit PollingFile(std::string watchedPath);

    // True when the modification time differs (earlier or later) from the one seen at the last successful poll.
    // The first successful poll only records the time and gives false; an empty path or a failed `stat` gives
    // false and keeps the recorded time.
    bool poll();

    std::string path;
    std::int64_t lastMtimeNs = 0;
    bool primed = false;
};

} // namespace Orvel3D
