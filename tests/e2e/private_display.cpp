// Starting Xvfb on a free display number (it reports the number through -displayfd) and running child processes.
#include "private_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace E2E
{

using namespace std::chrono_literals;

namespace
{

// Runs `argv` in a child with default signal handling; `prepare` runs in the child before exec.
template <typename Prepare>
pid_t spawn(const std::vector<std::string>& argv, Prepare prepare)
{
    // The parent gets the child's pid, or -1 when fork fails, which stop ignores. The child gets 0
    // and runs on below.
    const pid_t child = fork();
    if (child != 0)
        return child;
    // A child of a test runner may inherit ignored or blocked signals; SIGINT must reach it.
    signal(SIGINT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    // exec keeps the signal mask, so a blocked SIGINT would otherwise stay blocked in the new
    // program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // This runs after fork and before exec, so its redirections and environment changes touch only
    // the child.
    prepare();
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execvp returns only on failure; _exit(127) then ends the child without running the parent's
    // exit handlers.
    execvp(args[0], args.data());
    _exit(127);
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    // SIGKILL cannot be caught, and waitpid reaps the child so no zombie is left.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

PrivateDisplay::PrivateDisplay(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"},
                [&]
                {
                    close(fds[0]);
                    const int quiet = open("/dev/null", O_WRONLY);
                    dup2(quiet, 2);
                });
    // Once the parent's copy of the write end is closed, read sees end of file if Xvfb exits
    // without ever writing.
    close(fds[1]);
    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    char c = 0;
    // If Xvfb fails, `number` stays empty, so `display` and name() stay empty.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty())
        display = ":" + number;
}

PrivateDisplay::~PrivateDisplay()
{
    stop(pid);
}

Process::Process(const std::string& exe, const std::vector<std::string>& args, const std::string& logPath,
                 const std::vector<std::pair<std::string, std::string>>& env)
    : log(logPath)
{
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    pid = spawn(argv,
                [&]
                {
                    // The log is truncated and receives both stdout and stderr.
                    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    dup2(fd, 1);
                    dup2(fd, 2);
                    for (const auto& [name, value] : env)
                        setenv(name.c_str(), value.c_str(), 1);
                });
}

Process::~Process()
{
    // A status means the child was already reaped, and its pid may have been reused, so it is not
    // killed then.
    if (!status)
        stop(pid);
}

std::string Process::output() const
{
    std::ifstream in(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Process::ended()
{
    int raw = 0;
    // WNOHANG polls without blocking, and the cached status keeps waitpid from being called again
    // after it has reaped the child.
    if (!status && waitpid(pid, &raw, WNOHANG) == pid)
        status = raw;
    return status.has_value();
}

bool Process::waitForOutput(const std::string& text, std::chrono::seconds deadline, size_t count)
{
    auto seen = [&]
    {
        const std::string all = output();
        size_t found = 0;
        // Counts matches that do not overlap, searching on past each one: "aa" is found once in
        // "aaa".
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
            ++found;
        return found >= count;
    };
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end)
    {
        if (seen())
            return true;
        // The log is checked once more, since the process may have written `text` just before it
        // ended.
        if (ended())
            return seen();
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::optional<int> Process::interruptAndWait(std::chrono::seconds deadline)
{
    // If the deadline passes, the result is empty and the child keeps running until the destructor
    // kills it.
    if (!ended())
        kill(pid, SIGINT);
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!ended() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    return status;
}

std::string describeStatus(const std::optional<int>& status)
{
    if (!status)
        return "still running";
    if (WIFEXITED(*status))
        return "exit code " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return "killed by signal " + std::to_string(WTERMSIG(*status));
    return "stopped";
}

} // namespace E2E
