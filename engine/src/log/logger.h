// The one logging facility of the engine: formats a line with time, level, source file and line,
// writes it to standard output and hands it to the debug terminal's sink once the host installs one.
// It does not format the caller's message: callers pass text already formatted with fmt ("{}" placeholders).
// The log file members exist for rotation but nothing sets the path, so no file is ever written.
#pragma once

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <string>

namespace Orvel
{

class Logger
{
public:
    enum LogLevel
    {
        Info = 0,
        Warn = 1,
        Error = 2,
    };

    using TerminalSink = std::function<void(LogLevel, const std::string&)>;

    // Writes one line "[time] [LEVEL] [file:line] message\n" to standard output, to the log file when one is
    // open, and to the terminal sink when one is set. `file` is a path whose base name is printed; it must not
    // be null. Never fails and never throws.
    static void Log(LogLevel level, const std::string& message, const char* file, int line);

    // Replaces the terminal sink; an empty `sink` removes it. The host clears it before it goes away.
    static void SetTerminalSink(TerminalSink sink);

    // Closes the log file, shifts the numbered backups "<path>_1.log".."<path>_5.log" and reopens the file.
    // Errors of the file system are ignored.
    static void RotateLogs();

    // Builds the line that `Log` writes for the given local time text; exposed for tests.
    static std::string FormatLine(const std::string& timeText, LogLevel level, const std::string& message,
                                  const char* file, int line);

private:
    static std::ofstream logFileStream;
    static std::string logFilePath;
    static TerminalSink terminalSink_;
};

} // namespace Orvel

// Formats with fmt and logs with the caller's file and line. Text from a script or a file must be passed as an
// argument, never as the format string.
#define ORVEL_LOG(level, ...) ::Orvel::Logger::Log((level), ::fmt::format(__VA_ARGS__), __FILE__, __LINE__)
#define ORVEL_INFO(...) ORVEL_LOG(::Orvel::Logger::Info, __VA_ARGS__)
#define ORVEL_WARN(...) ORVEL_LOG(::Orvel::Logger::Warn, __VA_ARGS__)
#define ORVEL_ERROR(...) ORVEL_LOG(::Orvel::Logger::Error, __VA_ARGS__)
