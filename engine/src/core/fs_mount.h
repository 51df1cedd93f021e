// The read-only view of the mounted project over PhysicsFS: one project root (folder or archive) mounted at the
// root of the search path, read by names relative to it with "/" as separator. Nothing is ever written through
// it and no write directory is set. The readers are static and silent about ordinary failures (every one is an
// empty result); the one thing they report is a file larger than the read limit, which is never read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvel3D
{

// The largest file the readers read, in bytes. An archive's directory may claim any length; a claim above this
// is refused with a WARN line, and a claim below it is read in chunks that stop at the real end of the data.
inline constexpr std::uint64_t MaxMountedFileBytes = 256ull * 1024 * 1024;

// The one spelling of the mounted name `name`: leading and repeated "/" and "." segments dropped, so that
// "./a.toml", "/a.toml" and "a.toml" are one file (and one key wherever mounted files are cached). Nothing
// (std::nullopt) for a name holding a ".." segment, a backslash or a NUL byte: such a name is never looked up.
// The root itself is the empty string.
[[nodiscard]] std::optional<std::string> NormalizeProjectPath(std::string_view name);

// What a mounted name is. Only regular files are read: a FIFO would block the reader, and PhysicsFS refuses to
// follow symbolic links, which `SymbolicLink` tells apart from a missing file.
enum class MountedFileKind
{
    Missing,
    Regular,
    Directory,
    SymbolicLink,
    Other, // FIFO, socket, device
};

// Pairs PHYSFS_init with PHYSFS_deinit for the one object that started PhysicsFS; another object finding it
// already running uses it and never ends it.
class PhysfsSession
{
public:
    PhysfsSession() = default;
    PhysfsSession(const PhysfsSession&) = delete;
    PhysfsSession& operator=(const PhysfsSession&) = delete;
    ~PhysfsSession() { end(); }

    // Starts PhysicsFS unless it already runs. Returns false after logging "PhysFS init failed: {}".
    [[nodiscard]] bool begin();

    // Ends PhysicsFS (every mount with it) when this session started it; otherwise does nothing.
    void end();

private:
    bool owned = false;
};

// The host's access to PhysicsFS: `ensureInitialized` starts it, `shutdown` (also run by the destructor) ends it
// together with every mount, but only when this object started it. The readers may be called from anywhere
// without an instance. Every reader takes a name in any spelling that NormalizeProjectPath accepts.
class FsMount
{
public:
    FsMount() = default;
    FsMount(const FsMount&) = delete;
    FsMount& operator=(const FsMount&) = delete;
    ~FsMount() = default;

    // Starts PhysicsFS unless it already runs. Returns false after logging "PhysFS init failed: {}".
    [[nodiscard]] bool ensureInitialized();

    // Ends PhysicsFS when this object started it, dropping every mount. Safe to call twice.
    void shutdown();

    // Appends the folder or archive `path` to the search path, its content seen at the root. Returns false for
    // an empty path (silently) or when PhysicsFS refuses it (logged with the path and PhysicsFS's reason).
    [[nodiscard]] bool mount(const std::string& path);

    // Removes `path` from the search path; an empty or unknown path changes nothing.
    void unmount(const std::string& path);

    // Whether `name` exists in the mount (of any kind); false for null and while PhysicsFS does not run.
    static bool exists(const char* name);

    // What `name` is in the mount; `Missing` for null and while PhysicsFS does not run.
    static MountedFileKind kindOf(const char* name);

    // The size in bytes that the mount reports for `name`, or -1 when it cannot tell (null, missing, PhysicsFS
    // not running). Tells an empty file from one that could not be read.
    static std::int64_t sizeOf(const char* name);

    // The whole regular file `name` as text (NUL bytes kept). Empty for null, missing, non-regular, unreadable,
    // empty or short-read files alike, and for a file above MaxMountedFileBytes (with a WARN line).
    static std::string readTextFile(const char* name);

    // As readTextFile, with a lower read limit of `maxBytes` (used for files that are parsed whole, whose parse
    // time grows with their size); a larger file is refused with the same WARN line, naming this limit.
    static std::string readTextFile(const char* name, std::uint64_t maxBytes);

    // The whole regular file `name` as bytes; empty on every failure, as readTextFile.
    static std::vector<std::uint8_t> readBytesFile(const char* name);

private:
    PhysfsSession session;
};

} // namespace Orvel3D
