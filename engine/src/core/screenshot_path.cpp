#include "core/screenshot_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

namespace Orvel3D
{
namespace
{

constexpr const char* Separators = "/\\";

// A descriptor closed when it goes out of scope.
class ScopedFd
{
public:
    explicit ScopedFd(int owned = -1) : fd(owned) {}
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd() { reset(-1); }
    void reset(int next)
    {
        if (fd >= 0)
            ::close(fd);
        fd = next;
    }
    int release() { return std::exchange(fd, -1); }
    int get() const { return fd; }

private:
    int fd;
};

// The components of `requested` split at "/" and "\", without empty and "." ones.
std::vector<std::string> componentsOf(const std::string& requested)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= requested.size())
    {
        size_t end = requested.find_first_of(Separators, start);
        if (end == std::string::npos)
            end = requested.size();
        std::string part = requested.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Why `name` in the folder `parent` cannot be opened as a folder of a screenshot path, from the open's `error`.
const char* folderProblem(int parent, const std::string& name, int error)
{
    struct stat info
    {
    };
    if (error == ELOOP || error == ENOTDIR)
    {
        if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            return "a folder in the path is a symbolic link";
        return "a folder in the path is not a folder";
    }
    return "a folder in the path cannot be opened";
}

// Opens the folder `name` in `parent` without following a symbolic link: a link there could lead anywhere.
// With `make`, a missing folder is made first (one made by someone else meanwhile is as good). Returns the
// descriptor; -1 with `problem` set on failure, and -1 with `problem` null when the folder is missing and `make`
// is false.
int openFolderBelow(int parent, const std::string& name, bool make, const char** problem)
{
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    *problem = nullptr;
    int fd = ::openat(parent, name.c_str(), Flags);
    if (fd >= 0)
        return fd;
    if (errno == ENOENT)
    {
        if (!make)
            return -1;
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        {
            *problem = "a folder in the path could not be made";
            return -1;
        }
        fd = ::openat(parent, name.c_str(), Flags);
        if (fd >= 0)
            return fd;
    }
    *problem = folderProblem(parent, name, errno);
    return -1;
}

// Walks the folders of `parts` (all but the last, the file name) below the open folder `root`, making them
// with `make`. Returns the last folder's descriptor (`root` itself, duplicated, when there are none); -1 with
// `problem` set on failure, or with `problem` null when a folder is missing and `make` is false.
int walkFolders(int root, const std::vector<std::string>& parts, bool make, const char** problem)
{
    *problem = nullptr;
    ScopedFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0)
    {
        *problem = "the project folder cannot be opened";
        return -1;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        const int next = openFolderBelow(current.get(), parts[i], make, problem);
        if (next < 0)
            return -1;
        current.reset(next);
    }
    return current.release();
}

int openRoot(const std::string& root, const char** problem)
{
    const int fd = root.empty() ? -1 : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        *problem = "the project folder cannot be opened";
    return fd;
}

// Writes all of `size` bytes, retrying partial writes and interruptions.
bool writeAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

const char* GameScreenshotPathProblem(const std::string& requested)
{
    if (requested.empty())
        return "the path is empty";
    if (requested.find('\0') != std::string::npos)
        return "the path holds a NUL character";
    if (requested[0] == '/' || requested[0] == '\\' || (requested.size() >= 2 && requested[1] == ':'))
        return "only paths relative to the project folder are allowed";
    int components = 0;
    size_t start = 0;
    std::string_view last;
    while (start <= requested.size())
    {
        size_t end = requested.find_first_of(Separators, start);
        if (end == std::string::npos)
            end = requested.size();
        last = std::string_view(requested).substr(start, end - start);
        if (last == "..")
            return "'..' is not allowed in the path";
        if (!last.empty() && last != ".")
            ++components;
        start = end + 1;
    }
    if (last.empty() || last == ".")
        return "the path names a folder, not a file";
    if (components - 1 > MaxScreenshotFolders)
        return "the path has too many folders";
    return nullptr;
}

std::string GameScreenshotFileName(const std::string& requested, const std::tm& time, int attempt)
{
    const size_t slash = requested.find_last_of(Separators);
    const std::string file = slash == std::string::npos ? requested : requested.substr(slash + 1);
    char stamp[32] = {};
    std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &time);
    std::string name = file.substr(0, file.rfind('.')) + "_" + stamp;
    if (attempt > 1)
        name += "_" + std::to_string(attempt);
    return name + ".png";
}

const char* GameScreenshotLocationProblem(const std::string& root, const std::string& requested)
{
    if (const char* problem = GameScreenshotPathProblem(requested))
        return problem;
    const char* problem = nullptr;
    const ScopedFd rootFd(openRoot(root, &problem));
    if (rootFd.get() < 0)
        return problem;
    const ScopedFd folder(walkFolders(rootFd.get(), componentsOf(requested), false, &problem));
    return problem;
}

std::optional<GameScreenshotFile> GameScreenshotFile::Create(const std::string& root, const std::string& requested,
                                                             const std::tm& time, const char** problem)
{
    const char* ignored = nullptr;
    const char** why = problem ? problem : &ignored;
    if ((*why = GameScreenshotPathProblem(requested)) != nullptr)
        return std::nullopt;
    const ScopedFd rootFd(openRoot(root, why));
    if (rootFd.get() < 0)
        return std::nullopt;
    const std::vector<std::string> parts = componentsOf(requested);
    ScopedFd folder(walkFolders(rootFd.get(), parts, true, why));
    if (folder.get() < 0)
        return std::nullopt;
    for (int attempt = 1; attempt <= MaxScreenshotNameAttempts; ++attempt)
    {
        std::string name = GameScreenshotFileName(requested, time, attempt);
        // Exclusive create: an existing file, or a link planted under the name, is never written through.
        const int fd = ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
        {
            *why = "the file cannot be made";
            return std::nullopt;
        }
        GameScreenshotFile file;
        file.folderFd = folder.release();
        file.fileFd = fd;
        file.fullPath = root;
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            file.fullPath += "/" + parts[i];
        file.fullPath += "/" + name;
        file.name = std::move(name);
        return file;
    }
    *why = "every free name for this second is taken";
    return std::nullopt;
}

GameScreenshotFile::GameScreenshotFile(GameScreenshotFile&& other) noexcept
    : folderFd(std::exchange(other.folderFd, -1)), fileFd(std::exchange(other.fileFd, -1)), name(std::move(other.name)),
      fullPath(std::move(other.fullPath)), kept(other.kept)
{
}

GameScreenshotFile& GameScreenshotFile::operator=(GameScreenshotFile&& other) noexcept
{
    if (this != &other)
    {
        release();
        folderFd = std::exchange(other.folderFd, -1);
        fileFd = std::exchange(other.fileFd, -1);
        name = std::move(other.name);
        fullPath = std::move(other.fullPath);
        kept = other.kept;
    }
    return *this;
}

GameScreenshotFile::~GameScreenshotFile()
{
    release();
}

bool GameScreenshotFile::write(const void* data, size_t size)
{
    return fileFd >= 0 && writeAll(fileFd, data, size);
}

bool GameScreenshotFile::finish()
{
    if (fileFd < 0)
        return false;
    kept = ::close(std::exchange(fileFd, -1)) == 0;
    return kept;
}

void GameScreenshotFile::release()
{
    if (fileFd >= 0)
        ::close(fileFd);
    if (folderFd >= 0)
    {
        if (!kept)
            ::unlinkat(folderFd, name.c_str(), 0);
        ::close(folderFd);
    }
    fileFd = folderFd = -1;
}

} // namespace Orvel3D
