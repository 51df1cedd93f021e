#include "core/fs_mount.h"

#include "log/logger.h"

#include <physfs.h>

#include <new>
#include <stdexcept>

namespace Orvel3D
{
namespace
{

const char* lastErrorText()
{
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "unknown error";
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

// Reads the whole file into `Buffer` (std::string or a byte vector); empty on any failure. The length comes
// from the file (an archive's directory may claim any size), so a failed allocation is a failure too.
template <typename Buffer> Buffer readWholeFile(const char* name)
{
    if (!FsMount::exists(name))
        return {};
    PhysfsFile file(name);
    if (!file.get())
        return {};
    const PHYSFS_sint64 length = PHYSFS_fileLength(file.get());
    if (length < 1)
        return {};
    Buffer buffer;
    try
    {
        buffer.resize(static_cast<size_t>(length));
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
    catch (const std::length_error&)
    {
        return {};
    }
    const PHYSFS_sint64 got = PHYSFS_readBytes(file.get(), buffer.data(), static_cast<PHYSFS_uint64>(length));
    if (got < length)
        return {};
    return buffer;
}

} // namespace

FsMount::~FsMount()
{
    shutdown();
}

bool FsMount::ensureInitialized()
{
    if (PHYSFS_isInit())
        return true;
    if (PHYSFS_init(nullptr))
        return true;
    ORVEL_ERROR("PhysFS init failed: {}", lastErrorText());
    return false;
}

void FsMount::shutdown()
{
    if (PHYSFS_isInit())
        PHYSFS_deinit();
}

bool FsMount::mount(const std::string& path)
{
    if (!ensureInitialized())
        return false;
    if (path.empty())
        return false;
    if (PHYSFS_mount(path.c_str(), nullptr, 1))
        return true;
    ORVEL_ERROR("PhysFS mount failed for '{}': {}", path, lastErrorText());
    return false;
}

void FsMount::unmount(const std::string& path)
{
    if (!path.empty())
        PHYSFS_unmount(path.c_str());
}

bool FsMount::exists(const char* name)
{
    if (!name || !PHYSFS_isInit())
        return false;
    return PHYSFS_exists(name) != 0;
}

std::string FsMount::readTextFile(const char* name)
{
    return readWholeFile<std::string>(name);
}

std::vector<std::uint8_t> FsMount::readBytesFile(const char* name)
{
    return readWholeFile<std::vector<std::uint8_t>>(name);
}

} // namespace Orvel3D
