// The one logging facility of the engine: formats a line with time, level, source file and line,
// writes it to standard output and hands it to the debug terminal's sink once the host installs one.
// It does not format the caller's message: callers pass text already formatted with fmt ("{}" placeholders).
// A line repeated many times in a row is written once and then counted, so no script can fill a disk through
// it. The log file members exist for rotation but nothing sets the path, so no file is ever written.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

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
    // be null. A line equal to the one before (level, message, file and line) is not written again: the
    // repeats are counted and reported in a line of the same format, "Last message repeated N times", when a
    // different line comes and, while the run goes on, at most every RepeatSummarySeconds. Never fails and
    // never throws: a line that cannot be built for lack of memory, or a sink that throws, is dropped.
    static void Log(LogLevel level, const std::string& message, const char* file, int line) noexcept;

    // Formats `format` with `args` and logs it; a message that cannot be formatted for lack of memory is
    // dropped with a fixed notice on standard output. Used by the ORVEL_LOG macros.
    template <typename... Args>
    static void LogFormatted(LogLevel level, const char* file, int line, fmt::format_string<Args...> format,
                             Args&&... args) noexcept
    {
        try
        {
            Log(level, fmt::format(format, std::forward<Args>(args)...), file, line);
        }
        catch (...)
        {
            writeDroppedNotice();
        }
    }

    // Replaces the terminal sink; an empty `sink` removes it. The host clears it before it goes away.
    static void SetTerminalSink(TerminalSink sink);

    // Closes the log file, shifts the numbered backups "<path>_1.log".."<path>_5.log" and reopens the file.
    // Errors of the file system are ignored.
    static void RotateLogs();

    // Builds the line that `Log` writes for the given local time text; exposed for tests.
    static std::string FormatLine(const std::string& timeText, LogLevel level, const std::string& message,
                                  const char* file, int line);

    // How often, at most, a run of repeated lines is summarised while it goes on.
    static constexpr int RepeatSummarySeconds = 5;

private:
    // The last line written, as far as telling a repeat needs it (the message by its length and hash, so a
    // large message is not kept twice), and how often it came again since it or its last summary was written.
    struct RepeatRun
    {
        LogLevel level = Info;
        std::size_t messageSize = 0;
        std::size_t messageHash = 0;
        std::string file;
        int line = 0;
        bool hasLine = false;
        long long repeats = 0;
        std::chrono::steady_clock::time_point summarisedAt{};
    };

    static void writeLine(LogLevel level, const std::string& text);
    static void writeRepeatSummary(std::chrono::steady_clock::time_point now);
    static void writeDroppedNotice() noexcept;

    static std::ofstream logFileStream;
    static std::string logFilePath;
    static TerminalSink terminalSink_;
    static RepeatRun repeatRun;
};

} // namespace Orvel

// Formats with fmt and logs with the caller's file and line. Text from a script or a file must be passed as an
// argument, never as the format string.
#define ORVEL_LOG(level, ...) ::Orvel::Logger::LogFormatted((level), __FILE__, __LINE__, __VA_ARGS__)
#define ORVEL_INFO(...) ORVEL_LOG(::Orvel::Logger::Info, __VA_ARGS__)
#define ORVEL_WARN(...) ORVEL_LOG(::Orvel::Logger::Warn, __VA_ARGS__)
#define ORVEL_ERROR(...) ORVEL_LOG(::Orvel::Logger::Error, __VA_ARGS__)
