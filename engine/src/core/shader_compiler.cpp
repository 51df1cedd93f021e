#include "core/shader_compiler.h"

#include "log/logger.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace Orvel3D
{
namespace
{

constexpr std::chrono::milliseconds WaitStep{5};

bool isExecutableFile(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Whether `path` lies in `folder` (or is it), both taken with their links resolved. False for an empty folder.
bool isInside(const std::string& path, const std::string& folder)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return true; // what cannot be resolved is not taken
    const std::filesystem::path realFolder = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        return true;
    const auto [mismatch, unused] = std::mismatch(realFolder.begin(), realFolder.end(), real.begin(), real.end());
    (void)unused;
    return mismatch == realFolder.end();
}

// Every absolute place "slangc" may be, in the order they are tried. Relative ones (an empty or relative PATH
// entry, a relative VULKAN_SDK) would be found in the working directory, which the game may choose: they are left
// out.
std::vector<std::string> slangcPlaces(const SlangcSearch& search)
{
    std::vector<std::string> places;
    if (search.vulkanSdk)
        places.push_back(*search.vulkanSdk + "/bin/slangc");
    places.insert(places.end(), search.installedPaths.begin(), search.installedPaths.end());
    const std::string& variable = search.pathVariable;
    for (std::size_t start = 0; start < variable.size();)
    {
        const std::size_t colon = std::min(variable.find(':', start), variable.size());
        const std::string folder = variable.substr(start, colon - start);
        if (!folder.empty())
            places.push_back(folder + "/slangc");
        start = colon + 1;
    }
    std::erase_if(places, [](const std::string& place) { return place.empty() || place.front() != '/'; });
    return places;
}

// A file name given to the compiler is always read as a file, never as an option.
std::string asOperand(const std::string& path)
{
    return !path.empty() && path.front() == '-' ? "./" + path : path;
}

struct RunOutcome
{
    enum class Kind
    {
        Exited,
        Signalled,
        TimedOut,
        NotStarted,
        Lost,
    };
    Kind kind;
    int value; // exit code, signal number or errno, by kind
};

// Starts `arguments[0]` (an absolute path) with `arguments` as its argument vector, in a process group of its
// own, with standard input from /dev/null and default signal handling.
int spawnDirect(const std::vector<std::string>& arguments, pid_t& pid)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigset_t defaulted;
    sigemptyset(&defaulted);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaulted, signal);
    posix_spawnattr_setsigmask(&attributes, &unblocked);
    posix_spawnattr_setsigdefault(&attributes, &defaulted);
    // A group of its own, so that a stopped compiler takes whatever it started with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// The process group of the run going on now, 0 between runs. It is set while the group's leader is not yet reaped,
// so its id cannot have been given to another group.
std::atomic<pid_t> runningGroup{0};

// Runs `arguments` to its end, or kills its whole process group once `timeLimit` has passed.
RunOutcome runWithTimeLimit(const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit)
{
    pid_t pid = 0;
    if (const int error = spawnDirect(arguments, pid); error != 0)
        return {RunOutcome::Kind::NotStarted, error};
    runningGroup = pid;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    int status = 0;
    for (;;)
    {
        // Seen ended but left unreaped, so that the group id stays ours until `runningGroup` lets go of it.
        siginfo_t info{};
        const int seen = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (seen == 0 && info.si_pid == pid)
        {
            runningGroup = 0;
            while (::waitpid(pid, &status, 0) == -1 && errno == EINTR)
            {
            }
            break;
        }
        if (seen == -1 && errno != EINTR)
        {
            runningGroup = 0;
            return {RunOutcome::Kind::Lost, errno}; // reaped elsewhere: its group id may already be reused
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            // The group still exists: its leader is not reaped until the wait below.
            ::kill(-pid, SIGKILL);
            runningGroup = 0;
            while (::waitpid(pid, &status, 0) == -1 && errno == EINTR)
            {
            }
            return {RunOutcome::Kind::TimedOut, 0};
        }
        std::this_thread::sleep_for(WaitStep);
    }
    if (WIFSIGNALED(status))
        return {RunOutcome::Kind::Signalled, WTERMSIG(status)};
    return {RunOutcome::Kind::Exited, WEXITSTATUS(status)};
}

std::string errorText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Logs how a run of `compiler` on `sourceFile` failed; true, with nothing logged, when it exited with code 0.
bool ranToSuccess(const RunOutcome& outcome, const std::string& compiler, std::chrono::milliseconds timeLimit,
                  const std::string& sourceFile)
{
    switch (outcome.kind)
    {
    case RunOutcome::Kind::Exited:
        if (outcome.value == 0)
            return true;
        ORVEL_ERROR("shader hot-reload: compilation failed for '{}' (exit code {})", sourceFile, outcome.value);
        return false;
    case RunOutcome::Kind::Signalled:
        ORVEL_ERROR("shader hot-reload: compilation failed for '{}' (killed by signal {}, {})", sourceFile,
                    outcome.value, ::strsignal(outcome.value));
        return false;
    case RunOutcome::Kind::TimedOut:
        ORVEL_ERROR("shader hot-reload: compilation of '{}' stopped, still running after {} ms", sourceFile,
                    timeLimit.count());
        return false;
    case RunOutcome::Kind::NotStarted:
        ORVEL_ERROR("shader hot-reload: could not start '{}' to compile '{}': {}", compiler, sourceFile,
                    errorText(outcome.value));
        return false;
    case RunOutcome::Kind::Lost:
        ORVEL_ERROR("shader hot-reload: lost the compiler's process while compiling '{}': {}", sourceFile,
                    errorText(outcome.value));
        return false;
    }
    return false;
}

// A folder made for one compile inside the output's folder and removed, with whatever the compiler left in it,
// when this goes. It is new and private to this run, so a file in it can only be this run's output, and no file
// of the game's is ever written over by the compiler.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& parent)
    {
        std::string pattern = parent + "/.slangc-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            folder = std::move(pattern);
        else
            error = errno;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec); // symbolic links inside are removed, never followed
    }

    // The folder's path; "" when it could not be made.
    const std::string& path() const { return folder; }
    // Why it could not be made (an errno value).
    int failure() const { return error; }

private:
    std::string folder;
    int error = 0;
};

// Larger than any shader a game draws; a compiler's output is read whole only below it.
constexpr std::uintmax_t MaxModuleBytes = 64u * 1024u * 1024u;
constexpr std::uint32_t SpirvMagic = 0x07230203u;
constexpr std::size_t SpirvHeaderWords = 5;
constexpr std::uint32_t HighestSpirvMinorVersion = 6;

// True when `words` is a SPIR-V module as written on this machine: the magic number, a 1.x version the format
// has, an id bound, a zero schema, and a stream of whole instructions with at least one in it. A file cut off
// mid-write ends inside an instruction and fails the last test.
bool isSpirvModule(const std::vector<std::uint32_t>& words)
{
    if (words.size() <= SpirvHeaderWords || words[0] != SpirvMagic)
        return false;
    const std::uint32_t version = words[1];
    const std::uint32_t major = (version >> 16) & 0xFFu;
    const std::uint32_t minor = (version >> 8) & 0xFFu;
    if ((version & 0xFF0000FFu) != 0 || major != 1 || minor > HighestSpirvMinorVersion)
        return false;
    if (words[3] == 0 || words[4] != 0)
        return false;
    for (std::size_t at = SpirvHeaderWords; at < words.size();)
    {
        const std::uint32_t count = words[at] >> 16;
        if (count == 0 || count > words.size() - at)
            return false;
        at += count;
    }
    return true;
}

// Why the compiler's result at `path` cannot replace the registered module ("" when it can): it must be a
// regular file of whole 32-bit words that holds a SPIR-V module.
std::string resultProblem(const std::string& path)
{
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) != 0)
        return "wrote no output";
    if (!S_ISREG(status.st_mode))
        return "its output is not a regular file";
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    if (size > MaxModuleBytes)
        return fmt::format("its output of {} bytes is larger than a shader can be", size);
    if (size == 0 || size % 4 != 0)
        return "its output is not a SPIR-V module";
    std::vector<std::uint32_t> words(static_cast<std::size_t>(size / 4));
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(size));
    if (file.gcount() != static_cast<std::streamsize>(size))
        return "its output could not be read";
    return isSpirvModule(words) ? std::string() : "its output is not a SPIR-V module";
}

} // namespace

void EndRunningShaderCompiler() noexcept
{
    if (const pid_t group = runningGroup.load(); group > 0)
        ::kill(-group, SIGKILL);
}

SlangcSearch SlangcSearch::FromEnvironment()
{
    SlangcSearch search;
    if (const char* sdk = std::getenv("VULKAN_SDK"))
        search.vulkanSdk = sdk;
    search.installedPaths = {"/usr/local/share/vulkan/sdk/bin/slangc", "/opt/shader-slang-bin/bin/slangc"};
    if (const char* path = std::getenv("PATH"))
        search.pathVariable = path;
    return search;
}

std::string FindSlangc(const SlangcSearch& search)
{
    for (const std::string& place : slangcPlaces(search))
        if (isExecutableFile(place) && !isInside(place, search.projectFolder))
            return place;
    return "";
}

ShaderCompiler::ShaderCompiler(std::chrono::milliseconds limit) : timeLimit(limit) {}

// A fixed sequence: the folders, the compiler, the run into a scratch folder, the check of its result, and only
// then the rename that replaces the output; every early return leaves the output untouched.
bool ShaderCompiler::compile(const std::string& sourceFile, const std::string& outputFile,
                             const std::string& projectFolder)
{
    struct stat status
    {
    };
    if (::lstat(sourceFile.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        ORVEL_ERROR("shader hot-reload: cannot compile '{}': it is not a regular file", sourceFile);
        return false;
    }
    const std::filesystem::path output(outputFile);
    const std::string outputFolder = output.has_parent_path() ? output.parent_path().string() : ".";
    // A folder that cannot be made shows up below, as the scratch folder that cannot be made in it.
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);

    if (isInside(compiler, projectFolder))
        compiler.clear();
    if (compiler.empty())
    {
        SlangcSearch search = SlangcSearch::FromEnvironment();
        search.projectFolder = projectFolder;
        compiler = FindSlangc(search);
    }
    if (compiler.empty())
    {
        ORVEL_WARN("shader hot-reload: slangc not found, cannot compile '{}'", sourceFile);
        return false;
    }
    const ScratchFolder scratch(outputFolder);
    if (scratch.path().empty())
    {
        ORVEL_ERROR("shader hot-reload: cannot compile '{}': no folder for the compiler's output in '{}': {}",
                    sourceFile, outputFolder, errorText(scratch.failure()));
        return false;
    }
    // The output's own name, so that a compiler that goes by the extension sees ".spv".
    const std::string result = scratch.path() + "/" + output.filename().string();
    const std::vector<std::string> arguments = {compiler,
                                                "-target",
                                                "spirv",
                                                "-emit-spirv-directly",
                                                "-fvk-use-entrypoint-name",
                                                "-o",
                                                asOperand(result),
                                                asOperand(sourceFile)};
    if (!ranToSuccess(runWithTimeLimit(arguments, timeLimit), compiler, timeLimit, sourceFile))
        return false;
    if (const std::string problem = resultProblem(result); !problem.empty())
    {
        ORVEL_ERROR("shader hot-reload: compilation failed for '{}' (the compiler exited with code 0 but {})",
                    sourceFile, problem);
        return false;
    }
    if (::rename(result.c_str(), outputFile.c_str()) != 0)
    {
        ORVEL_ERROR("shader hot-reload: compiled '{}' but could not replace '{}': {}", sourceFile, outputFile,
                    errorText(errno));
        return false;
    }
    ORVEL_INFO("shader hot-reload: compiled '{}' -> '{}'", sourceFile, outputFile);
    return true;
}

} // namespace Orvel3D
