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

    // Takes the file's present state as the starting state: its modification time, or, when it cannot be
    // examined (missing), its absence, so that a file that appears later is reported by the next poll.
    void prime();

    // True when the modification time differs (earlier or later) from the one seen at the last successful poll,
    // and when the file appeared after a prime that found it missing. An unprimed watcher's first successful poll
    // only records the time and gives false; an empty path or a failed `stat` gives false and keeps the recorded
    // time.
    bool poll();

    std::string path;
    std::int64_t lastMtimeNs = 0;
    bool primed = false;
    // Primed while the file was missing: its appearance is a change.
    bool primedMissing = false;
};

} // namespace Orvel3D
