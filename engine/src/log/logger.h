// The one logging facility of the engine: formats a line with time, level, source file and line,
// writes it to standard output and hands it to the debug terminal's sink once the host installs one.
// It does not format the caller's message: callers pass text already formatted with fmt ("{}" placeholders).
// Every line is one line of output: control characters in the message are written escaped, and a message longer
// than MaxMessageBytes is cut. A line repeated many times in a row is written once and then counted, and what
// a game causes to be logged (its script's lines and the runtime's lines about its data) is held to a budget per
// second, so no game can fill a disk or forge a line through it. The log file members exist for rotation but
// nothing sets the path, so no file is ever written. The engine logs from its main thread; a lock keeps the one
// line another thread writes (the quit watchdog's last words) whole and in order.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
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

    // Who a line comes from. Script lines (the game's Logger calls, its printed text and its errors, and any line
    // logged while a ScriptCallScope is open) and game-data lines share the budget per second; the runtime's
    // lines about itself outside script calls are always written.
    enum class Origin
    {
        Engine,
        Script,
        // A line the runtime writes about the game's data outside the game's calls (a mesh it uploads, a shader it
        // builds, a screenshot the game asked for): the game decides how many of them there are, so they count
        // as the game's lines.
        GameData,
    };

    // Marks a call into the game's script, from the host's call until it returns: every line logged meanwhile,
    // by the script or by what it calls (bindings, loaders, audio), is a script line and held to the budget, so a
    // game cannot flood the log through the warnings its arguments cause. Scopes nest and belong to the thread
    // that opens them: another thread's lines meanwhile stay its own.
    class ScriptCallScope
    {
    public:
        ScriptCallScope() noexcept { ++scriptCallDepth; }
        ~ScriptCallScope() { --scriptCallDepth; }
        ScriptCallScope(const ScriptCallScope&) = delete;
        ScriptCallScope& operator=(const ScriptCallScope&) = delete;
    };

    using TerminalSink = std::function<void(LogLevel, const std::string&)>;
    using Clock = std::chrono::steady_clock;
    // Where the logger reads the time for repeat summaries and the script budget; tests install their own.
    using ClockSource = Clock::time_point (*)();

    // A message is cut at this many bytes of written text (after escaping), at a character boundary, and ends in
    // "... [N bytes cut]" with the number of the message's bytes left out.
    static constexpr std::size_t MaxMessageBytes = 16 * 1024;
    // What scripts, with the runtime's lines about the game's data, may log in one second; lines past either bound
    // are dropped until the next second. A warning says so once when dropping starts, and one line says how many
    // lines were dropped at the first line logged after the second is over (or at Flush).
    static constexpr int MaxScriptLinesPerSecond = 5000;
    static constexpr std::size_t MaxScriptBytesPerSecond = 1024 * 1024;
    // How often, at most, a run of repeated lines is summarised while it goes on.
    static constexpr int RepeatSummarySeconds = 5;

    // Writes one line "[time] [LEVEL] [file:line] message\n" to standard output, to the log file when one is
    // open, and to the terminal sink when one is set. `file` is a path whose base name is printed; it must not
    // be null. Control characters in the message and the base name are written escaped ("\n", "\r", "\x1b",
    // "\u009b"; a tab stays), and so is every byte that is not part of a valid UTF-8 character ("\x9b"), line feeds at
    // the message's end are left out, and a message past MaxMessageBytes is cut. A line equal to the one before (level,
    // written message, file and line) is not written again: the repeats are counted and reported in a line of the same
    // format, "Last message repeated N times", when a different line comes, at Flush, and, while the run goes on, at
    // most every RepeatSummarySeconds. Script and game-data lines past the budget per second are dropped; inside a
    // ScriptCallScope every line is a script line. Never fails and never throws: a line that cannot be built for lack
    // of memory, or a sink that throws, is dropped.
    static void Log(LogLevel level, std::string_view message, const char* file, int line,
                    Origin origin = Origin::Engine) noexcept;

    // Logs `prefix` followed by `text` as one message, as Log does, without ever copying more of `text` than a line
    // can show: a text past MaxMessageBytes is cut on its raw bytes first, after its first MaxMessageBytes (no
    // byte is written shorter than it is, so these fill the line whatever escaping makes of them), and the line's
    // "... [N bytes cut]" counts the bytes left out that way too. The line written is the one Log writes for the
    // whole message. Never fails and never throws, as Log.
    static void LogWithText(LogLevel level, std::string_view prefix, std::string_view text, const char* file, int line,
                            Origin origin = Origin::Engine) noexcept;

    // Formats `format` with `args` and logs it; a message that cannot be formatted for lack of memory is
    // dropped with a fixed notice on standard output. Used by the ORVEL_LOG macros.
    template <typename... Args>
    static void LogFormatted(Origin origin, LogLevel level, const char* file, int line,
                             fmt::format_string<Args...> format, Args&&... args) noexcept
    {
        try
        {
            Log(level, fmt::format(format, std::forward<Args>(args)...), file, line, origin);
        }
        catch (...)
        {
            writeDroppedNotice();
        }
    }

    // Writes what is still held back: the count of a run of repeats that is going on and the number of script
    // lines dropped in the current second; the script budget then starts a new second. The host calls it at
    // shutdown; tests call it to start without what an earlier test logged.
    static void Flush() noexcept;

    // For a thread other than the main one, which must not wait on it for long: when the logger is free within
    // `wait`, writes what Flush writes and then logs `message` as an engine line, to standard output and the log
    // file but never to the terminal sink, whose owner lives on the main thread. Returns false, having written
    // nothing, when another thread held the logger all that time (stuck in a write). Never throws.
    static bool LogAndFlushFromAnotherThread(LogLevel level, std::string_view message, const char* file, int line,
                                             std::chrono::milliseconds wait) noexcept;

    // Replaces the terminal sink; an empty `sink` removes it. The host clears it before it goes away.
    static void SetTerminalSink(TerminalSink sink);

    // Replaces the clock; null restores the steady clock.
    static void SetClock(ClockSource source);

    // Closes the log file, shifts the numbered backups "<path>_1.log".."<path>_5.log" and reopens the file.
    // Errors of the file system are ignored.
    static void RotateLogs();

    // Builds the line that `Log` writes for the given local time text; exposed for tests.
    static std::string FormatLine(const std::string& timeText, LogLevel level, std::string_view message,
                                  const char* file, int line);

    // `text` cut at a character boundary so that at most `maxBytes` of it stay, followed by "... [N bytes cut]"
    // when anything was cut; `text` itself when it fits. For texts kept elsewhere (error texts) as the log cuts.
    static std::string CutText(std::string_view text, std::size_t maxBytes);

private:
    // The last line written, as far as telling a repeat needs it, and how often it came again since it or its
    // last summary was written.
    struct RepeatRun
    {
        LogLevel level = Info;
        std::string message; // as written: escaped and cut
        std::string file;
        int line = 0;
        Origin origin = Origin::Engine;
        bool hasLine = false;
        long long repeats = 0;
        Clock::time_point summarisedAt{};
    };

    // What scripts logged in the current second and what they lost.
    struct ScriptBudget
    {
        Clock::time_point secondStart{};
        int lines = 0;
        std::size_t bytes = 0;
        long long droppedLines = 0;
        std::size_t droppedBytes = 0;
        bool overBudgetSaid = false; // the warning of this flood was written
    };

    // What Log, Flush and RotateLogs do, for a caller that holds `lock`; they may throw. `cutBytes` counts the bytes
    // the caller left out of `message` (0: the whole message).
    static void logLocked(LogLevel level, std::string_view message, std::size_t cutBytes, const char* file, int line,
                          Origin origin);
    static void flushLocked();
    static void rotateLogsLocked();
    static void writeLine(LogLevel level, const std::string& text);
    static bool admit(Origin origin, std::size_t bytes);
    static void startSecond(Clock::time_point now);
    static void writeDroppedCount();
    static void writeRepeatSummary(Clock::time_point now, Origin origin);
    static void writeDroppedNotice() noexcept;

    static std::ofstream logFileStream;
    static std::string logFilePath;
    static TerminalSink terminalSink_;
    static RepeatRun repeatRun;
    static ScriptBudget scriptBudget;
    static ClockSource clockSource;
    static thread_local int scriptCallDepth; // this thread's open ScriptCallScopes
    // Held while any of the above is read or written. Recursive, so a sink that logs does not deadlock; timed, so
    // that another thread can give up on a main thread stuck in a write.
    static std::recursive_timed_mutex lock;
    static bool isSinkHeldBack; // the line being written comes from another thread: not for the terminal sink
};

} // namespace Orvel

// Formats with fmt and logs with the caller's file and line. Text from a script or a file must be passed as an
// argument, never as the format string.
#define ORVEL_LOG(level, ...)                                                                                          \
    ::Orvel::Logger::LogFormatted(::Orvel::Logger::Origin::Engine, (level), __FILE__, __LINE__, __VA_ARGS__)
#define ORVEL_INFO(...) ORVEL_LOG(::Orvel::Logger::Info, __VA_ARGS__)
#define ORVEL_WARN(...) ORVEL_LOG(::Orvel::Logger::Warn, __VA_ARGS__)
#define ORVEL_ERROR(...) ORVEL_LOG(::Orvel::Logger::Error, __VA_ARGS__)
// A line that a script caused (its printed text, its errors): held to the script budget per second.
#define ORVEL_SCRIPT_LOG(level, ...)                                                                                   \
    ::Orvel::Logger::LogFormatted(::Orvel::Logger::Origin::Script, (level), __FILE__, __LINE__, __VA_ARGS__)
// A line about the game's data that the runtime writes outside the game's calls: held to the same budget.
#define ORVEL_GAME_DATA_LOG(level, ...)                                                                                \
    ::Orvel::Logger::LogFormatted(::Orvel::Logger::Origin::GameData, (level), __FILE__, __LINE__, __VA_ARGS__)
