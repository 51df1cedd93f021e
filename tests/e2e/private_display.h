// A private X server (Xvfb) for one test: synthetic input reaches only the windows of that test, never those of
// tests running beside it on the shared display. Also the small process runner the end-to-end tests share.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace E2E
{

// Starts Xvfb with one `width` x `height` screen; `name()` is its display (":N"), empty when it did not start.
// The server is killed when the object goes.
class PrivateDisplay
{
public:
    PrivateDisplay(int width, int height);
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay();

    const std::string& name() const { return display; }

private:
    pid_t pid = -1;
    std::string display;
};

// A child process with its standard output and error in a log file, killed when the object goes unless it
// ended before.
class Process
{
public:
    Process(const std::string& exe, const std::vector<std::string>& args, const std::string& logPath,
            const std::vector<std::pair<std::string, std::string>>& env);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // The log so far.
    std::string output() const;
    // Waits until the log holds `text` `count` times; false after `deadline` or when the process ended first.
    bool waitForOutput(const std::string& text, std::chrono::seconds deadline, size_t count = 1);
    // Sends SIGINT and waits up to `deadline` for the end; the wait status, or nothing (the process is then
    // killed).
    std::optional<int> interruptAndWait(std::chrono::seconds deadline);

    pid_t id() const { return pid; }

private:
    bool ended();

    pid_t pid = -1;
    std::string log;
    std::optional<int> status;
};

// "exit code N", "killed by signal N" or "still running".
std::string describeStatus(const std::optional<int>& status);

} // namespace E2E
