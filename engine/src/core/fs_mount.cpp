/*
 * Wraps PhysicsFS for read-only access to a mounted project. Every reader first turns its name
 * into the normalized spelling, which refuses ".." segments, backslashes and NUL bytes, and then
 * asks PhysicsFS only while it runs. The whole-file readers share one template. It checks that the
 * name is a regular file, refuses a claimed length above the limit with a WARN line, and reads the
 * rest in bounded chunks. PhysfsSession records whether it was the object that started PhysicsFS,
 * so only that object deinitializes it. FsMount's init and shutdown both go through it.
 */
#include "core/fs_mount.h"

#include "log/logger.h"

#include <physfs.h>

#include <algorithm>

namespace Orvel3D
{
namespace
{

// Reads grow the buffer by at most this much at a time, so a false length claim costs one chunk, not the claim.
constexpr std::uint64_t ReadChunkBytes = 1024 * 1024;

// Turns the last PhysicsFS error code into its text; a code with no text gives a fixed phrase, so
// log lines never receive null.
const char* lastErrorText()
{
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "unknown error";
}

// The name PhysicsFS is asked for: the normalized spelling, or nothing for null and refused names.
std::optional<std::string> physfsName(const char* name)
{
    if (!name)
        return std::nullopt;
    return NormalizeProjectPath(name);
}

// One open PhysicsFS file, closed when it goes out of scope.
class PhysfsFile
{
public:
    explicit PhysfsFile(const char* name) : handle(PHYSFS_openRead(name)) {}
    PhysfsFile(const PhysfsFile&) = delete;
    PhysfsFile& operator=(const PhysfsFile&) = delete;
    ~PhysfsFile()
    {
        if (handle)
            PHYSFS_close(handle);
    }

    PHYSFS_File* get() const { return handle; }

private:
    PHYSFS_File* handle;
};

// Reads the whole regular file into `Buffer` (std::string or a byte vector); empty on any failure. The length is
// the archive's claim: the buffer grows chunk by chunk as data really arrives, and data that ends before the
// claim is a short read (empty).
template <typename Buffer> Buffer readWholeFile(const char* rawName, std::uint64_t maxBytes)
{
    const std::optional<std::string> name = physfsName(rawName);
    // The kind check comes before opening, so a FIFO or directory is never opened; a symbolic link
    // or a missing name also ends here.
    if (!name || FsMount::kindOf(name->c_str()) != MountedFileKind::Regular)
        return {};
    PhysfsFile file(name->c_str());
    if (!file.get())
        return {};
    const PHYSFS_sint64 claimed = PHYSFS_fileLength(file.get());
    // A claim of 0 and a length that cannot be determined (-1) both give the empty result, which
    // callers cannot tell from a failure; sizeOf tells them apart.
    if (claimed < 1)
        return {};
    const auto length = static_cast<std::uint64_t>(claimed);
    if (length > maxBytes)
    {
        ORVEL_WARN("Mounted file '{}' claims {} bytes, more than the read limit of {} bytes; not read", *name, length,
                   maxBytes);
        return {};
    }
    Buffer buffer;
    std::uint64_t filled = 0;
    // Example: a claim of 2.5 MiB is read as 1, 1, then 0.5 MiB, with the buffer growing each
    // time; if the archive really holds 1.2 MiB, the second read comes back short and everything
    // read so far is dropped.
    while (filled < length)
    {
        const std::uint64_t chunk = std::min(ReadChunkBytes, length - filled);
        buffer.resize(static_cast<size_t>(filled + chunk));
        const PHYSFS_sint64 got = PHYSFS_readBytes(file.get(), buffer.data() + filled, chunk);
        if (got < static_cast<PHYSFS_sint64>(chunk))
            return {};
        filled += chunk;
    }
    return buffer;
}

} // namespace

std::optional<std::string> NormalizeProjectPath(std::string_view name)
{
    std::string normalized;
    normalized.reserve(name.size());
    // Takes one segment at a time up to the next '/'. Example: "./a//b/" gives the segments ".",
    // "a", "" and "b"; the empty and "." ones are skipped, leaving "a/b".
    while (!name.empty())
    {
        const size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        // ".." is refused rather than resolved, so an accepted name never climbs above the mounted
        // root.
        if (part == ".." || part.find('\\') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (!normalized.empty())
            normalized += '/';
        normalized += part;
    }
    return normalized;
}

bool PhysfsSession::begin()
{
    // When PhysicsFS already runs, this session uses it without owning it, so end later leaves it
    // running.
    if (PHYSFS_isInit())
        return true;
    if (PHYSFS_init(nullptr))
    {
        owned = true;
        return true;
    }
    ORVEL_ERROR("PhysFS init failed: {}", lastErrorText());
    return false;
}

void PhysfsSession::end()
{
    // The isInit check skips deinit when PhysicsFS was already stopped elsewhere; clearing owned
    // makes a second call do nothing.
    if (owned && PHYSFS_isInit())
        PHYSFS_deinit();
    owned = false;
}

bool FsMount::ensureInitialized()
{
    return session.begin();
}

void FsMount::shutdown()
{
    session.end();
}

bool FsMount::mount(const std::string& path)
{
    if (!ensureInitialized())
        return false;
    if (path.empty())
        return false;
    // A null mount point puts the content at the search path's root, and 1 appends it after
    // earlier mounts, so an earlier mount wins when a name is in both.
    if (PHYSFS_mount(path.c_str(), nullptr, 1))
        return true;
    ORVEL_ERROR("PhysFS mount failed for '{}': {}", path, lastErrorText());
    return false;
}

void FsMount::unmount(const std::string& path)
{
    // Skipped when PhysicsFS is not running, as after shutdown, which already dropped every mount.
    if (!path.empty() && PHYSFS_isInit())
        PHYSFS_unmount(path.c_str());
}

bool FsMount::exists(const char* rawName)
{
    const std::optional<std::string> name = physfsName(rawName);
    if (!name || !PHYSFS_isInit())
        return false;
    return PHYSFS_exists(name->c_str()) != 0;
}

MountedFileKind FsMount::kindOf(const char* rawName)
{
    const std::optional<std::string> name = physfsName(rawName);
    if (!name || !PHYSFS_isInit())
        return MountedFileKind::Missing;
    PHYSFS_Stat stat{};
    // A failed stat counts as a missing name, except when PhysicsFS refused to follow a symbolic
    // link; that case gets its own kind, so callers can tell why the file was not read.
    if (!PHYSFS_stat(name->c_str(), &stat))
    {
        return PHYSFS_getLastErrorCode() == PHYSFS_ERR_SYMLINK_FORBIDDEN ? MountedFileKind::SymbolicLink
                                                                         : MountedFileKind::Missing;
    }
    switch (stat.filetype)
    {
    case PHYSFS_FILETYPE_REGULAR:
        return MountedFileKind::Regular;
    case PHYSFS_FILETYPE_DIRECTORY:
        return MountedFileKind::Directory;
    case PHYSFS_FILETYPE_SYMLINK:
        return MountedFileKind::SymbolicLink;
    default:
        return MountedFileKind::Other;
    }
}

std::int64_t FsMount::sizeOf(const char* rawName)
{
    const std::optional<std::string> name = physfsName(rawName);
    if (!name || !PHYSFS_isInit())
        return -1;
    PHYSFS_Stat stat{};
    // stat reports a size without opening or reading the file; the value is what the mount's
    // directory claims.
    if (!PHYSFS_stat(name->c_str(), &stat))
        return -1;
    return static_cast<std::int64_t>(stat.filesize);
}

std::string FsMount::readTextFile(const char* name)
{
    return readWholeFile<std::string>(name, MaxMountedFileBytes);
}

std::string FsMount::readTextFile(const char* name, std::uint64_t maxBytes)
{
    // The caller's limit can only lower the global one: a larger maxBytes is capped at
    // MaxMountedFileBytes.
    return readWholeFile<std::string>(name, std::min(maxBytes, MaxMountedFileBytes));
}

std::vector<std::uint8_t> FsMount::readBytesFile(const char* name)
{
    return readWholeFile<std::vector<std::uint8_t>>(name, MaxMountedFileBytes);
}

} // namespace Orvel3D
