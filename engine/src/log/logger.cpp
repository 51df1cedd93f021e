#include "log/logger.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace Orvel
{

std::ofstream Logger::logFileStream;
std::string Logger::logFilePath;
Logger::TerminalSink Logger::terminalSink_;
Logger::RepeatRun Logger::repeatRun;
Logger::ScriptBudget Logger::scriptBudget;
Logger::ClockSource Logger::clockSource = &Logger::Clock::now;
thread_local int Logger::scriptCallDepth = 0;
std::recursive_timed_mutex Logger::lock;
bool Logger::isSinkHeldBack = false;

namespace
{

std::string localTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string_view baseName(const char* file)
{
    std::string_view path(file ? file : "");
    size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

const char* levelName(Logger::LogLevel level)
{
    switch (static_cast<int>(level))
    {
    case 0:
        return "INFO";
    case 1:
        return "WARN";
    case 2:
        return "ERROR";
    default:
        return "UNKNOWN";
    }
}

bool fileLargerThan(const std::string& path, std::uintmax_t limit)
{
    if (path.empty())
        return false;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec)
        return false;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    return !ec && size > limit;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The bytes of the valid UTF-8 character that starts at `at` (1 for ASCII); 0 when the byte there starts none:
// a stray continuation byte, a lead byte that no character uses, a character cut short, an overlong form or a
// surrogate.
size_t characterLength(std::string_view text, size_t at)
{
    const auto byteAt = [&text](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byteAt(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;  // overlong below U+0800
        secondHigh = lead == 0xED ? 0x9F : 0xBF; // surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;  // overlong below U+10000
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF; // past U+10FFFF
    }
    if (length == 0 || at + length > text.size() || byteAt(at + 1) < secondLow || byteAt(at + 1) > secondHigh)
        return 0;
    for (size_t next = at + 2; next < at + length; ++next)
    {
        if (!isContinuation(byteAt(next)))
            return 0;
    }
    return length;
}

// The code point of the valid 2- or 3-byte UTF-8 character of `length` bytes at `at`.
unsigned codePoint(std::string_view text, size_t at, size_t length)
{
    const auto byteAt = [&text](size_t index) {
        return static_cast<unsigned>(static_cast<unsigned char>(text[index]));
    };
    if (length == 2)
        return (byteAt(at) & 0x1Fu) << 6 | (byteAt(at + 1) & 0x3Fu);
    return (byteAt(at) & 0x0Fu) << 12 | (byteAt(at + 1) & 0x3Fu) << 6 | (byteAt(at + 2) & 0x3Fu);
}

// Characters that a viewer of the log obeys rather than shows: the C1 controls (U+0080..U+009F), which some
// terminals obey like ESC sequences; the line and paragraph separators, after which a viewer starts a new line
// that could pass for a line of its own; and the bidirectional marks, embeddings, overrides and isolates,
// which reorder what follows them.
bool isEscapedCharacter(unsigned c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Appends `text` to `out` character by character, control characters, the characters above and bytes that are
// not UTF-8 escaped when `escape`, and stops before the character whose written form would take what was
// appended past `maxBytes`.
// Returns the bytes of `text` that were taken.
size_t appendBounded(std::string& out, std::string_view text, size_t maxBytes, bool escape)
{
    const size_t start = out.size();
    size_t at = 0;
    char escaped[8] = {};
    while (at < text.size())
    {
        const auto byte = static_cast<unsigned char>(text[at]);
        const size_t length = characterLength(text, at);
        const size_t taken = length == 0 ? 1 : length;
        std::string_view written = text.substr(at, taken);
        if (escape && (length == 0 || (byte < 0x20 && byte != '\t') || byte == 0x7F))
        {
            const int size = byte == '\n'   ? std::snprintf(escaped, sizeof(escaped), "\\n")
                             : byte == '\r' ? std::snprintf(escaped, sizeof(escaped), "\\r")
                                            : std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            written = std::string_view(escaped, static_cast<size_t>(size));
        }
        else if (escape && (length == 2 || length == 3) && isEscapedCharacter(codePoint(text, at, length)))
        {
            const int size = std::snprintf(escaped, sizeof(escaped), "\\u%04x", codePoint(text, at, length));
            written = std::string_view(escaped, static_cast<size_t>(size));
        }
        if (out.size() - start + written.size() > maxBytes)
            break;
        out.append(written);
        at += taken;
    }
    return at;
}

// `text` cut to `maxBytes` as written; `cutBytes` more bytes of it that the caller left out already count in
// the "... [N bytes cut]" at the end.
std::string cutText(std::string_view text, size_t maxBytes, bool escape, size_t cutBytes = 0)
{
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 32);
    const size_t taken = appendBounded(out, text, maxBytes, escape);
    if (taken < text.size() || cutBytes > 0)
        out += fmt::format("... [{} bytes cut]", text.size() - taken + cutBytes);
    return out;
}

// The message as the log writes it: one line, without the line feeds that end it, escaped and cut. A message
// whose last `cutBytes` bytes the caller left out ends among those, so its own line feeds are kept.
std::string messageText(std::string_view message, size_t cutBytes)
{
    while (cutBytes == 0 && !message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    return cutText(message, Logger::MaxMessageBytes, true, cutBytes);
}

std::string formatMessageLine(const std::string& timeText, Logger::LogLevel level, const std::string& message,
                              const char* file, int line)
{
    return fmt::format("[{}] [{}] [{}:{}] {}\n", timeText, levelName(level),
                       cutText(baseName(file), Logger::MaxMessageBytes, true), line, message);
}

} // namespace

std::string Logger::FormatLine(const std::string& timeText, LogLevel level, std::string_view message, const char* file,
                               int line)
{
    return formatMessageLine(timeText, level, messageText(message, 0), file, line);
}

std::string Logger::CutText(std::string_view text, std::size_t maxBytes)
{
    return cutText(text, maxBytes, false);
}

void Logger::Log(LogLevel level, std::string_view message, const char* file, int line, Origin origin) noexcept
{
    if (scriptCallDepth > 0)
        origin = Origin::Script;
    try
    {
        const std::lock_guard<std::recursive_timed_mutex> held(lock);
        logLocked(level, message, 0, file, line, origin);
    }
    catch (...)
    {
        // Out of memory while building the line, or a sink that threw: the line is lost, the program goes on.
        writeDroppedNotice();
    }
}

void Logger::LogWithText(LogLevel level, std::string_view prefix, std::string_view text, const char* file, int line,
                         Origin origin) noexcept
{
    try
    {
        size_t cutBytes = 0;
        if (text.size() > MaxMessageBytes)
        {
            // Line feeds that end the text end the message, and the log leaves those out instead of counting them.
            size_t end = text.size();
            while (end > MaxMessageBytes && (text[end - 1] == '\n' || text[end - 1] == '\r'))
                --end;
            cutBytes = end - MaxMessageBytes;
            text = text.substr(0, MaxMessageBytes);
        }
        std::string message;
        message.reserve(prefix.size() + text.size());
        message.append(prefix).append(text);
        if (scriptCallDepth > 0)
            origin = Origin::Script;
        const std::lock_guard<std::recursive_timed_mutex> held(lock);
        logLocked(level, message, cutBytes, file, line, origin);
    }
    catch (...)
    {
        writeDroppedNotice();
    }
}

bool Logger::LogAndFlushFromAnotherThread(LogLevel level, std::string_view message, const char* file, int line,
                                          std::chrono::milliseconds wait) noexcept
{
    try
    {
        std::unique_lock<std::recursive_timed_mutex> held(lock, wait);
        if (!held.owns_lock())
            return false;
        isSinkHeldBack = true;
        try
        {
            // The count of a run of repeats goes first, whatever the budget says, as at shutdown.
            flushLocked();
            logLocked(level, message, 0, file, line, Origin::Engine);
        }
        catch (...)
        {
            writeDroppedNotice();
        }
        isSinkHeldBack = false;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Log's work for a message whose last `cutBytes` bytes the caller left out (0: the whole message). The caller holds
// the lock and catches what this throws.
void Logger::logLocked(LogLevel level, std::string_view message, std::size_t cutBytes, const char* file, int line,
                       Origin origin)
{
    const Clock::time_point now = clockSource();
    if (now < scriptBudget.secondStart || now - scriptBudget.secondStart >= std::chrono::seconds(1))
        startSecond(now);
    std::string written = messageText(message, cutBytes);
    const std::string_view fileName = file ? file : "";
    RepeatRun& run = repeatRun;
    if (run.hasLine && run.level == level && run.line == line && run.message == written && run.file == fileName)
    {
        ++run.repeats;
        if (now - run.summarisedAt >= std::chrono::seconds(RepeatSummarySeconds))
            writeRepeatSummary(now, run.origin);
        return;
    }
    if (run.repeats > 0)
        writeRepeatSummary(now, run.origin);
    const std::string text = formatMessageLine(localTimeText(), level, written, file, line);
    if (!admit(origin, text.size()))
    {
        // A dropped line starts no run: its repeats would be counted against a line nobody saw.
        run.hasLine = false;
        return;
    }
    run.level = level;
    run.message = std::move(written);
    run.file.assign(fileName);
    run.line = line;
    run.origin = origin;
    run.hasLine = true;
    run.summarisedAt = now;
    writeLine(level, text);
}

void Logger::Flush() noexcept
{
    try
    {
        const std::lock_guard<std::recursive_timed_mutex> held(lock);
        flushLocked();
    }
    catch (...)
    {
        writeDroppedNotice();
    }
}

void Logger::flushLocked()
{
    if (repeatRun.repeats > 0)
    {
        // Written whatever the budget says: it is the last word on lines that were seen.
        writeRepeatSummary(clockSource(), Origin::Engine);
    }
    if (scriptBudget.droppedLines > 0)
        writeDroppedCount();
    // What follows is a new start: the next lines begin a second of their own.
    scriptBudget = ScriptBudget{};
    scriptBudget.secondStart = clockSource();
}

// Whether a line of `bytes` from `origin` may be written in this second. Once a script line is dropped, the
// rest of the second's script lines are too.
bool Logger::admit(Origin origin, std::size_t bytes)
{
    if (origin == Origin::Engine)
        return true;
    ScriptBudget& budget = scriptBudget;
    if (budget.droppedLines == 0 && budget.lines < MaxScriptLinesPerSecond &&
        budget.bytes + bytes <= MaxScriptBytesPerSecond)
    {
        ++budget.lines;
        budget.bytes += bytes;
        return true;
    }
    if (!budget.overBudgetSaid)
    {
        budget.overBudgetSaid = true;
        const std::string notice =
            fmt::format("Scripts log more than {} lines or {} bytes a second: their further lines are dropped "
                        "until the next second",
                        MaxScriptLinesPerSecond, MaxScriptBytesPerSecond);
        writeLine(Warn, formatMessageLine(localTimeText(), Warn, notice, __FILE__, __LINE__));
    }
    ++budget.droppedLines;
    budget.droppedBytes += bytes;
    return false;
}

// A new second of the script budget: the count of the lines the last one dropped is written, and a second that
// dropped nothing ends the flood, so that the next one is warned of again.
void Logger::startSecond(Clock::time_point now)
{
    ScriptBudget& budget = scriptBudget;
    if (budget.droppedLines > 0)
        writeDroppedCount();
    else
        budget.overBudgetSaid = false;
    budget.secondStart = now;
    budget.lines = 0;
    budget.bytes = 0;
}

void Logger::writeDroppedCount()
{
    ScriptBudget& budget = scriptBudget;
    const std::string notice =
        fmt::format("{} script log lines ({} bytes) were dropped", budget.droppedLines, budget.droppedBytes);
    budget.droppedLines = 0;
    budget.droppedBytes = 0;
    writeLine(Warn, formatMessageLine(localTimeText(), Warn, notice, __FILE__, __LINE__));
}

void Logger::writeRepeatSummary(Clock::time_point now, Origin origin)
{
    RepeatRun& run = repeatRun;
    const long long repeats = run.repeats;
    run.repeats = 0;
    run.summarisedAt = now;
    const std::string message = fmt::format("Last message repeated {} times", repeats);
    const std::string text = formatMessageLine(localTimeText(), run.level, message, run.file.c_str(), run.line);
    if (admit(origin, text.size()))
        writeLine(run.level, text);
}

void Logger::writeLine(LogLevel level, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (fileLargerThan(logFilePath, 1048576))
        rotateLogsLocked();
    if (logFileStream.is_open())
        logFileStream << text;
    if (terminalSink_ && !isSinkHeldBack)
        terminalSink_(level, text);
}

void Logger::writeDroppedNotice() noexcept
{
    static constexpr char Notice[] = "[log] a line was dropped: out of memory\n";
    std::fwrite(Notice, 1, sizeof(Notice) - 1, stdout);
    std::fflush(stdout);
}

void Logger::SetTerminalSink(TerminalSink sink)
{
    const std::lock_guard<std::recursive_timed_mutex> held(lock);
    terminalSink_ = std::move(sink);
}

void Logger::SetClock(ClockSource source)
{
    const std::lock_guard<std::recursive_timed_mutex> held(lock);
    clockSource = source != nullptr ? source : &Clock::now;
}

void Logger::RotateLogs()
{
    const std::lock_guard<std::recursive_timed_mutex> held(lock);
    rotateLogsLocked();
}

void Logger::rotateLogsLocked()
{
    if (logFileStream.is_open())
        logFileStream.close();
    auto numbered = [](int n) { return logFilePath + "_" + std::to_string(n) + ".log"; };
    std::error_code ec;
    if (std::filesystem::exists(numbered(5), ec))
        std::filesystem::remove(numbered(5), ec);
    for (int n = 4; n >= 1; --n)
    {
        if (std::filesystem::exists(numbered(n), ec))
            std::filesystem::rename(numbered(n), numbered(n + 1), ec);
    }
    if (!logFilePath.empty() && std::filesystem::exists(logFilePath, ec))
        std::filesystem::rename(logFilePath, numbered(1), ec);
    if (!logFilePath.empty())
        logFileStream.open(logFilePath, std::ios::app);
}

} // namespace Orvel
