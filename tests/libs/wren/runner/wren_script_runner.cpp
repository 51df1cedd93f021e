// Runs one Wren test script through a wren-run executable and checks what it printed against the
// expectations written inline in the script. It knows nothing about the VM beyond wren-run's output
// and exit codes, so the same runner checks wren-run and wren-run-gcstress.
//
// Usage: wren_script_runner WREN_RUN SCRIPTS_ROOT SCRIPT [TIMEOUT_SECONDS]
//   SCRIPT is relative to SCRIPTS_ROOT; wren-run is started in SCRIPTS_ROOT with SCRIPT as its argument,
//   so the main module is "./" SCRIPT without ".wren" and "./x" imports resolve next to the script.
//
// Expectations (comments anywhere on a line of the main script):
//   // expect: TEXT                 the next line printed on stdout is exactly TEXT ("// expect:" alone
//                                   expects an empty line). Every printed line must be expected, in order.
//   // expect error                 a compile error is reported for this line: stderr holds
//                                   "[MODULE line N] Error..." with N this line's number, and wren-run exits 65.
//   // expect error line N          the same, for line N (errors reported at the end of the file).
//   // expect error: MESSAGE        the same, and stderr holds exactly "[MODULE line N] MESSAGE" for this
//                                   line, e.g. "Error at 'x': Variable is used but not defined.".
//   // expect runtime error: MSG    the script stops with a runtime error: stderr's first line is MSG, the
//                                   next line is the innermost frame "[MODULE line N] in ..." with N this
//                                   line's number (unless "expect trace" lines give the whole trace),
//                                   and wren-run exits 70. Compile error reports of an imported module
//                                   may come before MSG.
//   // expect trace: TEXT           after a runtime error, the stack trace on stderr is exactly these lines,
//                                   innermost frame first; "*" in TEXT matches any run of characters.
// A script without error expectations must exit 0 and print nothing on stderr. With compile errors
// expected, every "[... line N] Error" line on stderr must be expected and every other stderr line is a
// failure. Output must end with a newline (a last unfinished line cannot be expected). A script that runs
// longer than TIMEOUT_SECONDS (default 30) is killed and fails.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct Expectations
{
    std::vector<std::string> output;
    std::set<int> compileErrorLines;
    std::vector<std::pair<int, std::string>> compileErrorMessages;
    std::optional<std::string> runtimeError;
    int runtimeErrorLine = 0;
    std::vector<std::string> trace;
};

struct RunResult
{
    std::string out;
    std::string err;
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::string launchError;
};

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line))
    {
        lines.push_back(line);
    }
    return lines;
}

// Reads the expectations of one script. Returns false and fills `error` when an expectation is malformed
// (two runtime errors, or a runtime error together with compile errors).
bool parseExpectations(const std::string& source, Expectations& expect, std::string& error)
{
    static const std::regex expectOutput(R"(// expect: ?(.*))");
    static const std::regex expectError(R"(// expect error(?: line (\d+))?\s*$)");
    static const std::regex expectErrorMessage(R"(// expect error: (.+))");
    static const std::regex expectRuntime(R"(// expect runtime error: (.+))");
    static const std::regex expectTrace(R"(// expect trace: (.+))");
    std::vector<std::string> lines = splitLines(source);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::string& line = lines[i];
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back(); // scripts saved with Windows line endings
        }
        const int lineNumber = static_cast<int>(i) + 1;
        std::smatch match;
        if (std::regex_search(line, match, expectOutput))
        {
            expect.output.push_back(match[1].str());
        }
        else if (std::regex_search(line, match, expectRuntime))
        {
            if (expect.runtimeError)
            {
                error = "line " + std::to_string(lineNumber) + ": a script can expect one runtime error only";
                return false;
            }
            expect.runtimeError = match[1].str();
            expect.runtimeErrorLine = lineNumber;
        }
        else if (std::regex_search(line, match, expectErrorMessage))
        {
            expect.compileErrorLines.insert(lineNumber);
            expect.compileErrorMessages.emplace_back(lineNumber, match[1].str());
        }
        else if (std::regex_search(line, match, expectTrace))
        {
            expect.trace.push_back(match[1].str());
        }
        else if (std::regex_search(line, match, expectError))
        {
            expect.compileErrorLines.insert(match[1].matched ? std::stoi(match[1].str()) : lineNumber);
        }
    }
    if (expect.runtimeError && !expect.compileErrorLines.empty())
    {
        error = "a script cannot expect both compile errors and a runtime error";
        return false;
    }
    return true;
}

// Starts `program` with `argument` in `directory` and collects both output streams until it exits or
// `timeoutSeconds` pass, in which case it is killed.
RunResult runProcess(const std::string& program, const std::string& directory, const std::string& argument,
                     int timeoutSeconds)
{
    RunResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
    {
        result.launchError = std::string("pipe failed: ") + std::strerror(errno);
        return result;
    }
    const pid_t pid = fork();
    if (pid < 0)
    {
        result.launchError = std::string("fork failed: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0)
    {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (chdir(directory.c_str()) != 0)
        {
            _exit(127);
        }
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                                   nullptr};
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
        {
            break;
        }
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            {
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
            {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            }
            else
            {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
    {
        if (fd.fd >= 0)
        {
            close(fd.fd);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status))
    {
        result.exitCode = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        result.signal = WTERMSIG(status);
    }
    return result;
}

class Checker
{
public:
    void fail(const std::string& message)
    {
        failures_.push_back(message);
    }

    bool failed() const
    {
        return !failures_.empty();
    }

    void report(const RunResult& run) const
    {
        for (const std::string& failure : failures_)
        {
            std::printf("FAIL: %s\n", failure.c_str());
        }
        std::printf("--- exit code %d%s\n--- stdout:\n%s--- stderr:\n%s", run.exitCode,
                    run.signal ? (" (killed by signal " + std::to_string(run.signal) + ")").c_str() : "",
                    run.out.c_str(), run.err.c_str());
    }

private:
    std::vector<std::string> failures_;
};

void checkOutput(const Expectations& expect, const RunResult& run, Checker& checker)
{
    const std::vector<std::string> actual = splitLines(run.out);
    const size_t common = std::min(actual.size(), expect.output.size());
    for (size_t i = 0; i < common; ++i)
    {
        if (actual[i] != expect.output[i])
        {
            checker.fail("stdout line " + std::to_string(i + 1) + ": expected \"" + expect.output[i] +
                         "\", got \"" + actual[i] + "\"");
            return;
        }
    }
    if (actual.size() < expect.output.size())
    {
        checker.fail("stdout ended early: missing \"" + expect.output[actual.size()] + "\" (line " +
                     std::to_string(actual.size() + 1) + ")");
    }
    else if (actual.size() > expect.output.size())
    {
        checker.fail("unexpected stdout line " + std::to_string(expect.output.size() + 1) + ": \"" +
                     actual[expect.output.size()] + "\"");
    }
    if (!run.out.empty() && run.out.back() != '\n')
    {
        checker.fail("stdout does not end with a newline");
    }
}

void checkCompileErrors(const Expectations& expect, const RunResult& run, Checker& checker)
{
    static const std::regex errorLine(R"(^\[.* line (\d+)\] (Error.*)$)");
    std::set<int> reported;
    std::set<std::pair<int, std::string>> reportedMessages;
    for (const std::string& line : splitLines(run.err))
    {
        std::smatch match;
        if (!std::regex_match(line, match, errorLine))
        {
            checker.fail("stderr line is not a compile error report: \"" + line + "\"");
            continue;
        }
        const int number = std::stoi(match[1].str());
        reported.insert(number);
        reportedMessages.emplace(number, match[2].str());
        if (expect.compileErrorLines.count(number) == 0)
        {
            checker.fail("unexpected compile error on line " + std::to_string(number));
        }
    }
    for (int number : expect.compileErrorLines)
    {
        if (reported.count(number) == 0)
        {
            checker.fail("missing the expected compile error on line " + std::to_string(number));
        }
    }
    for (const auto& [number, message] : expect.compileErrorMessages)
    {
        if (reportedMessages.count({number, message}) == 0)
        {
            checker.fail("missing the compile error \"" + message + "\" on line " + std::to_string(number));
        }
    }
    if (run.exitCode != 65)
    {
        checker.fail("expected exit code 65 after a compile error, got " + std::to_string(run.exitCode));
    }
}

// Whether `text` matches `pattern`, where "*" in the pattern stands for any run of characters.
bool matchesGlob(const std::string& text, const std::string& pattern)
{
    size_t t = 0;
    size_t p = 0;
    size_t starP = std::string::npos;
    size_t starT = 0;
    while (t < text.size())
    {
        if (p < pattern.size() && pattern[p] == '*')
        {
            starP = p++;
            starT = t;
        }
        else if (p < pattern.size() && pattern[p] == text[t])
        {
            ++p;
            ++t;
        }
        else if (starP != std::string::npos)
        {
            p = starP + 1;
            t = ++starT;
        }
        else
        {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
    {
        ++p;
    }
    return p == pattern.size();
}

void checkRuntimeError(const Expectations& expect, const RunResult& run, Checker& checker)
{
    static const std::regex frameLine(R"(^\[.* line (\d+)\] in .*$)");
    static const std::regex compileErrorLine(R"(^\[.* line \d+\] Error.*$)");
    std::vector<std::string> lines = splitLines(run.err);
    while (!lines.empty() && std::regex_match(lines[0], compileErrorLine))
    {
        lines.erase(lines.begin());
    }
    if (lines.empty() || lines[0] != *expect.runtimeError)
    {
        checker.fail("expected the runtime error \"" + *expect.runtimeError + "\" as stderr's first line");
    }
    std::smatch match;
    if (lines.size() < 2 || !std::regex_match(lines[1], match, frameLine))
    {
        checker.fail("expected a stack trace line \"[MODULE line N] in FUNCTION\" after the message");
    }
    else if (expect.trace.empty() && std::stoi(match[1].str()) != expect.runtimeErrorLine)
    {
        checker.fail("expected the runtime error on line " + std::to_string(expect.runtimeErrorLine) +
                     ", the trace says line " + match[1].str());
    }
    for (size_t i = 0; i < expect.trace.size(); ++i)
    {
        const size_t index = i + 1;
        if (index >= lines.size() || !matchesGlob(lines[index], expect.trace[i]))
        {
            checker.fail("stack trace line " + std::to_string(i + 1) + ": expected \"" + expect.trace[i] + "\"");
        }
    }
    if (!expect.trace.empty() && lines.size() > expect.trace.size() + 1)
    {
        checker.fail("unexpected stack trace line \"" + lines[expect.trace.size() + 1] + "\"");
    }
    if (run.exitCode != 70)
    {
        checker.fail("expected exit code 70 after a runtime error, got " + std::to_string(run.exitCode));
    }
}

// Makes `path` absolute against the current directory, so that it survives a change of directory.
std::string absolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
    {
        return path;
    }
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr)
    {
        return path;
    }
    return std::string(buffer) + "/" + path;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s WREN_RUN SCRIPTS_ROOT SCRIPT [TIMEOUT_SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string wrenRun = absolutePath(argv[1]); // wren-run starts in another directory
    const std::string root = argv[2];
    const std::string script = argv[3];
    const int timeoutSeconds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 30;

    std::ifstream file(root + "/" + script, std::ios::binary);
    if (!file)
    {
        std::printf("FAIL: cannot read %s/%s\n", root.c_str(), script.c_str());
        return 1;
    }
    std::stringstream source;
    source << file.rdbuf();

    Expectations expect;
    std::string parseError;
    if (!parseExpectations(source.str(), expect, parseError))
    {
        std::printf("FAIL: %s: %s\n", script.c_str(), parseError.c_str());
        return 1;
    }

    const RunResult run = runProcess(wrenRun, root, script, timeoutSeconds);
    Checker checker;
    if (!run.launchError.empty())
    {
        checker.fail(run.launchError);
    }
    else if (run.timedOut)
    {
        checker.fail("timed out after " + std::to_string(timeoutSeconds) + " s");
    }
    else if (run.signal != 0)
    {
        checker.fail("wren-run crashed (signal " + std::to_string(run.signal) + ")");
    }
    else if (run.exitCode == 127)
    {
        checker.fail("could not start " + wrenRun);
    }
    else
    {
        checkOutput(expect, run, checker);
        if (!expect.compileErrorLines.empty())
        {
            checkCompileErrors(expect, run, checker);
        }
        else if (expect.runtimeError)
        {
            checkRuntimeError(expect, run, checker);
        }
        else
        {
            if (!run.err.empty())
            {
                checker.fail("unexpected output on stderr");
            }
            if (run.exitCode != 0)
            {
                checker.fail("expected exit code 0, got " + std::to_string(run.exitCode));
            }
        }
    }
    if (checker.failed())
    {
        checker.report(run);
        return 1;
    }
    return 0;
}
