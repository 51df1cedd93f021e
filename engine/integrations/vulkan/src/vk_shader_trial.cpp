#include "vk_shader_trial.h"

#include "log/logger.h"
#include "vk_shader_check.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Orvel3D
{
namespace
{

// The frames between the two sides. A request: RequestMagic, flags, the word count, the words. The worker says
// ReadyMagic once its device is up, and answers each request with AnswerMagic and a status.
constexpr uint32_t RequestMagic = 0x4F525451u; // "ORTQ"
constexpr uint32_t ReadyMagic = 0x4F525452u;   // "ORTR"
constexpr uint32_t AnswerMagic = 0x4F525441u;  // "ORTA"
constexpr uint32_t FlagTextureSet = 1u;
constexpr uint32_t StatusBuilt = 0u;
constexpr uint32_t StatusBuildFailed = 1u;
// How often the worker's resident memory is read while it builds.
constexpr int MemoryPollMilliseconds = 2;
// The results kept: cleared when their keys pass this many bytes.
constexpr size_t MaxResultBytes = 64u * 1024u * 1024u;

constexpr const char* CrashedReason = "the driver crashed building its pipeline";

std::atomic<uint64_t> s_workerStarts{0};
std::atomic<uint64_t> s_trialRuns{0};

using Clock = std::chrono::steady_clock;

std::string cacheKey(const std::vector<uint32_t>& words, bool hasTextureSet, const ShaderTrialTarget& target)
{
    std::string key(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t));
    key.push_back(hasTextureSet ? '\1' : '\0');
    key.append(reinterpret_cast<const char*>(target.deviceUuid.data()), target.deviceUuid.size());
    key.append(reinterpret_cast<const char*>(&target.colorFormat), sizeof(target.colorFormat));
    return key;
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000000));
}

// Writes all of `size` bytes, waiting for the socket at most until `deadline`. False when the peer is gone or late.
bool sendAll(int fd, const void* data, size_t size, Clock::time_point deadline)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
        {
            bytes += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd slot{fd, POLLOUT, 0};
        if (millisecondsUntil(deadline) == 0 || ::poll(&slot, 1, millisecondsUntil(deadline)) < 0)
            return false;
    }
    return true;
}

// Reads exactly `size` bytes, blocking. False at the end of the stream or on an error.
bool readAll(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0)
    {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// A small text file of /proc, whole; empty when it cannot be read.
std::string readProcFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[4096];
    std::string text;
    ssize_t got = 0;
    while (text.size() < 65536 && (got = ::read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return text;
}

// The resident memory of `pid` in bytes (statm's second field); 0 when unknown.
uint64_t residentBytes(pid_t pid)
{
    const std::string text = readProcFile("/proc/" + std::to_string(pid) + "/statm");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (std::sscanf(text.c_str(), "%llu %llu", &size, &resident) != 2)
        return 0;
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The processor time `pid` has used, user and system, all its threads (stat's utime and stime); 0 when unknown.
std::chrono::milliseconds processorTime(pid_t pid)
{
    const std::string text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t nameEnd = text.rfind(')'); // the name may hold spaces and parentheses
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (nameEnd == std::string::npos ||
        std::sscanf(text.c_str() + nameEnd + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) != 2)
        return std::chrono::milliseconds(0);
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long long>(ticks > 0 ? ticks : 100));
}

// The peak resident memory of `pid` in bytes (status's VmHWM); 0 when unknown.
uint64_t peakResidentBytes(pid_t pid)
{
    const std::string text = readProcFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = text.find("VmHWM:");
    unsigned long long kilobytes = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at + 6, "%llu", &kilobytes) != 1)
        return 0;
    return kilobytes * 1024u;
}

// The folder of the running executable, with a trailing slash; empty when unknown.
std::string executableFolder()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    const std::string text(path, static_cast<size_t>(length));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

std::string hexOf(const std::array<uint8_t, VK_UUID_SIZE>& bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes)
    {
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 0xF]);
    }
    return text;
}

bool parseHex(const char* text, std::array<uint8_t, VK_UUID_SIZE>& bytes)
{
    if (text == nullptr || std::strlen(text) != bytes.size() * 2)
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

// The environment of the worker: the renderer's, without the variables that enable Vulkan layers (the worker runs
// no validation and logs nothing).
std::vector<std::string> workerEnvironment()
{
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string_view text(*entry);
        if (text.starts_with("VK_INSTANCE_LAYERS=") || text.starts_with("VK_LOADER_LAYERS_ENABLE="))
            continue;
        result.emplace_back(text);
    }
    return result;
}

std::string megabytes(uint64_t bytes)
{
    return fmt::format("{} MiB", bytes / (1024u * 1024u));
}

} // namespace

uint64_t ShaderTrialWorkerStarts()
{
    return s_workerStarts.load();
}

uint64_t ShaderTrialRuns()
{
    return s_trialRuns.load();
}

ShaderTrial::~ShaderTrial()
{
    stop();
}

void ShaderTrial::stop()
{
    if (socket >= 0)
        ::close(socket);
    socket = -1;
    if (pid > 0)
    {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    pid = -1;
}

bool ShaderTrial::start(const ShaderTrialTarget& target, std::string& failure)
{
    stop();
    const std::string path = executableFolder() + ShaderTrialExecutable;
    if (::access(path.c_str(), X_OK) != 0)
    {
        failure = fmt::format("'{}' is missing", path);
        return false;
    }
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    {
        failure = fmt::format("socketpair failed: {}", std::strerror(errno));
        return false;
    }
    const std::string uuid = hexOf(target.deviceUuid);
    const std::string format = std::to_string(static_cast<int32_t>(target.colorFormat));
    const std::vector<std::string> environment = workerEnvironment();
    std::vector<const char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(entry.c_str());
    envp.push_back(nullptr);
    // Spawned without copying this process (posix_spawn), the worker sets its own death signal and checks that
    // its parent is still this process, so that it can never outlive it.
    const std::string parent = std::to_string(::getpid());
    const char* argv[] = {path.c_str(), uuid.c_str(), format.c_str(), parent.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::sigdelset(&all, SIGKILL);
    ::sigdelset(&all, SIGSTOP);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, path.c_str(), &actions, &attributes, const_cast<char* const*>(argv),
                                      const_cast<char* const*>(envp.data()));
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (spawned != 0)
    {
        ::close(pair[0]);
        failure = fmt::format("it could not be started: {}", std::strerror(spawned));
        return false;
    }
    pid = child;
    socket = pair[0];
    ++s_workerStarts;
    // The worker says it is ready once its device is up.
    const Clock::time_point deadline = Clock::now() + ShaderTrialStartLimit;
    uint32_t ready = 0;
    size_t got = 0;
    while (got < sizeof(ready))
    {
        pollfd slot{socket, POLLIN, 0};
        const int polled = ::poll(&slot, 1, millisecondsUntil(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
        {
            failure = "it did not start in time";
            stop();
            return false;
        }
        const ssize_t read = ::recv(socket, reinterpret_cast<uint8_t*>(&ready) + got, sizeof(ready) - got, 0);
        if (read <= 0)
        {
            failure = "it could not bring up the Vulkan device";
            stop();
            return false;
        }
        got += static_cast<size_t>(read);
    }
    if (ready != ReadyMagic)
    {
        failure = "it did not answer as expected";
        stop();
        return false;
    }
    running = target;
    return true;
}

std::string ShaderTrial::refusal(const std::vector<uint32_t>& words, bool hasTextureSet,
                                 const ShaderTrialTarget& target)
{
    const std::string key = cacheKey(words, hasTextureSet, target);
    const auto found = results.find(key);
    if (found != results.end())
        return found->second;
    if (unavailable)
        return {};
    // A worker that ended while idle (killed from outside) or was started for another target is replaced.
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid)
        pid = -1; // reaped; start() closes its socket
    if (pid > 0 && (running.deviceUuid != target.deviceUuid || running.colorFormat != target.colorFormat))
        stop();
    std::string failure;
    if (pid <= 0 && !start(target, failure))
    {
        unavailable = true;
        ORVEL_WARN("The shader trial worker could not be started ({}); shaders are built without a trial", failure);
        return {};
    }
    std::string reason = run(words, hasTextureSet);
    // A worker killed from outside looks like one the driver crashed: a crash counts when it happens again.
    if (reason == CrashedReason && start(target, failure))
        reason = run(words, hasTextureSet);
    if (resultBytes + key.size() > MaxResultBytes)
    {
        results.clear();
        resultBytes = 0;
    }
    resultBytes += key.size();
    results.emplace(key, reason);
    return reason;
}

std::string ShaderTrial::run(const std::vector<uint32_t>& words, bool hasTextureSet)
{
    ++s_trialRuns;
    const std::string tooLong = fmt::format("building its pipeline took more than {:g} s of processor time",
                                            static_cast<double>(ShaderTrialTimeLimit.count()) / 1000.0);
    const std::string tooLate = fmt::format("building its pipeline did not end within {:g} s",
                                            static_cast<double>(ShaderTrialWallLimit.count()) / 1000.0);
    const std::string tooBig =
        fmt::format("building its pipeline took more than {} of memory", megabytes(ShaderTrialMemoryLimit));
    const std::string crashed = CrashedReason;
    // The processor time the build takes is what it costs, however busy the machine; the clock ends a build that
    // waits instead of working.
    const std::chrono::milliseconds processorAtStart = processorTime(pid);
    const Clock::time_point deadline = Clock::now() + ShaderTrialWallLimit;
    const uint32_t header[3] = {RequestMagic, hasTextureSet ? FlagTextureSet : 0u, static_cast<uint32_t>(words.size())};
    if (!sendAll(socket, header, sizeof(header), deadline) ||
        !sendAll(socket, words.data(), words.size() * sizeof(uint32_t), deadline))
    {
        const bool late = Clock::now() >= deadline;
        stop();
        return late ? tooLate : crashed;
    }
    uint32_t answer[2] = {0, 0};
    size_t got = 0;
    while (got < sizeof(answer))
    {
        if (residentBytes(pid) > ShaderTrialMemoryLimit)
        {
            stop();
            return tooBig;
        }
        if (processorTime(pid) - processorAtStart > ShaderTrialTimeLimit)
        {
            stop();
            return tooLong;
        }
        const int left = millisecondsUntil(deadline);
        if (left == 0)
        {
            stop();
            return tooLate;
        }
        pollfd slot{socket, POLLIN, 0};
        const int polled = ::poll(&slot, 1, std::min(left, MemoryPollMilliseconds));
        if (polled < 0 && errno != EINTR)
        {
            stop();
            return crashed;
        }
        if (polled <= 0)
            continue;
        const ssize_t read = ::recv(socket, reinterpret_cast<uint8_t*>(answer) + got, sizeof(answer) - got, 0);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
        {
            stop();
            return crashed;
        }
        got += static_cast<size_t>(read);
    }
    // A peak between two readings shows in the worker's high-water mark, which it resets before each build.
    if (peakResidentBytes(pid) > ShaderTrialMemoryLimit)
    {
        stop();
        return tooBig;
    }
    if (answer[0] != AnswerMagic)
    {
        stop();
        return crashed;
    }
    if (residentBytes(pid) > ShaderTrialWorkerRecycleBytes)
        stop();
    return answer[1] == StatusBuilt ? std::string() : std::string("the driver could not build its pipeline");
}

// The device as the renderer makes it, without a surface (the surface extension keeps the swapchain extension it
// enables valid) and without validation.
bool HeadlessPipelineTarget::start(const std::array<uint8_t, VK_UUID_SIZE>* uuid, VkFormat colorFormat)
{
    const char* extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME};
    swapchain.colorFormat = colorFormat;
    if (!device.create_vulkan_instance(1, extensions, false) || !device.create_physical_device(uuid) ||
        !device.create_device(VK_NULL_HANDLE) || !device.find_depth_format() ||
        !swapchain.create_render_passes(device) || !frame.create(device.device, device.queueFamilyIndex) ||
        !ubo.ensure(device.physicalDevice, device.device))
        return false;
    textures.attach(&device, frame.commandPool.get());
    return textures.ensure_texture_resources();
}

PipelineTarget HeadlessPipelineTarget::target(bool hasTextureSet) const
{
    return {device.device, swapchain.renderPass.get(), ubo.setLayout.get(),
            hasTextureSet ? textures.setLayout() : VK_NULL_HANDLE, device.hasNegativeOneToOneDepth};
}

ShaderTrialTarget HeadlessPipelineTarget::trialTarget() const
{
    return {PhysicalDeviceUuid(device.physicalDevice), swapchain.colorFormat};
}

bool BuildTrialPipelines(const PipelineTarget& target, ShaderPipeline& entry)
{
    if (!BuildShaderPipeline(target, entry) || !EnsureTopologyPipeline(target, entry, TopologyClass::Lines))
        return false;
    return !entry.writesPointSize || EnsureTopologyPipeline(target, entry, TopologyClass::Points);
}

int RunShaderTrialWorker(int socket, const char* deviceUuid, const char* colorFormat, const char* parent)
{
    // The worker ends with the renderer's thread that started it, however that ends; had it ended already, this
    // process's parent is another one.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent == nullptr || std::to_string(::getppid()) != parent)
        return 2;
    std::array<uint8_t, VK_UUID_SIZE> uuid{};
    char* end = nullptr;
    const long format = colorFormat != nullptr ? std::strtol(colorFormat, &end, 10) : 0;
    if (!parseHex(deviceUuid, uuid) || end == colorFormat || end == nullptr || *end != '\0' || format <= 0)
        return 2;
    // Nothing is torn down here: every way out ends the process at once.
    HeadlessPipelineTarget headless;
    if (!headless.start(&uuid, static_cast<VkFormat>(format)) ||
        !sendAll(socket, &ReadyMagic, sizeof(ReadyMagic), Clock::now() + ShaderTrialStartLimit))
        ::_exit(3);
    for (;;)
    {
        uint32_t header[3] = {0, 0, 0};
        if (!readAll(socket, header, sizeof(header)))
            break;
        if (header[0] != RequestMagic || header[2] < 5 || header[2] > MaxShaderModuleWords)
            ::_exit(5);
        ShaderPipeline entry;
        entry.spirv.resize(header[2]);
        if (!readAll(socket, entry.spirv.data(), entry.spirv.size() * sizeof(uint32_t)))
            break;
        // The renderer reads this process's peak memory after the answer: it covers this build only.
        const int clearRefs = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
        if (clearRefs >= 0)
        {
            [[maybe_unused]] const ssize_t written = ::write(clearRefs, "5", 1);
            ::close(clearRefs);
        }
        const bool built = BuildTrialPipelines(headless.target((header[1] & FlagTextureSet) != 0), entry);
        const uint32_t answer[2] = {AnswerMagic, built ? StatusBuilt : StatusBuildFailed};
        if (!sendAll(socket, answer, sizeof(answer), Clock::now() + ShaderTrialStartLimit))
            break;
    }
    // The renderer closed the socket: nothing is left to keep, so the process ends without tearing down.
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace Orvel3D
