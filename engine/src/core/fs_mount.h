// The read-only view of the mounted project over PhysicsFS: one project root (folder or archive) mounted at the
// root of the search path, read by names relative to it with "/" as separator. Nothing is ever written through
// it and no write directory is set. The readers are static and silent: every failure is an empty result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvel3D
{

// Owns PhysicsFS's process-wide state for the host: `ensureInitialized` starts it, `shutdown` (also run by the
// destructor) ends it together with every mount. The readers may be called from anywhere without an instance.
class FsMount
{
public:
    FsMount() = default;
    FsMount(const FsMount&) = delete;
    FsMount& operator=(const FsMount&) = delete;
    ~FsMount();

    // Starts PhysicsFS unless it already runs. Returns false after logging "PhysFS init failed: {}".
    [[nodiscard]] bool ensureInitialized();

    // Ends PhysicsFS, dropping every mount; does nothing when it does not run. Safe to call twice.
    void shutdown();

    // Appends the folder or archive `path` to the search path, its content seen at the root. Returns false for
    // an empty path (silently) or when PhysicsFS refuses it (logged with the path and PhysicsFS's reason).
    [[nodiscard]] bool mount(const std::string& path);

    // Removes `path` from the search path; an empty or unknown path changes nothing.
    void unmount(const std::string& path);

    // Whether `name` exists in the mount; false for null and while PhysicsFS does not run.
    static bool exists(const char* name);

    // The whole file `name` as text (NUL bytes kept). Empty for null, missing, unreadable, empty or short-read
    // files alike.
    static std::string readTextFile(const char* name);

    // The whole file `name` as bytes; empty on every failure, as readTextFile.
    static std::vector<std::uint8_t> readBytesFile(const char* name);
};

} // namespace Orvel3D
