#include "log/logger.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace Orvel
{

std::ofstream Logger::logFileStream;
std::string Logger::logFilePath;
Logger::TerminalSink Logger::terminalSink_;
Logger::RepeatRun Logger::repeatRun;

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

} // namespace

std::string Logger::FormatLine(const std::string& timeText, LogLevel level, const std::string& message,
                               const char* file, int line)
{
    return fmt::format("[{}] [{}] [{}:{}] {}\n", timeText, levelName(level), baseName(file), line, message);
}

void Logger::Log(LogLevel level, const std::string& message, const char* file, int line) noexcept
{
    try
    {
        const auto now = std::chrono::steady_clock::now();
        const std::size_t hash = std::hash<std::string>{}(message);
        const std::string_view fileName = file ? file : "";
        RepeatRun& run = repeatRun;
        if (run.hasLine && run.level == level && run.messageSize == message.size() && run.messageHash == hash &&
            run.line == line && run.file == fileName)
        {
            ++run.repeats;
            if (now - run.summarisedAt >= std::chrono::seconds(RepeatSummarySeconds))
                writeRepeatSummary(now);
            return;
        }
        if (run.repeats > 0)
            writeRepeatSummary(now);
        run.level = level;
        run.messageSize = message.size();
        run.messageHash = hash;
        run.file.assign(fileName);
        run.line = line;
        run.hasLine = true;
        run.summarisedAt = now;
        writeLine(level, FormatLine(localTimeText(), level, message, file, line));
    }
    catch (...)
    {
        // Out of memory while building the line, or a sink that threw: the line is lost, the program goes on.
        writeDroppedNotice();
    }
}

void Logger::writeRepeatSummary(std::chrono::steady_clock::time_point now)
{
    RepeatRun& run = repeatRun;
    const long long repeats = run.repeats;
    run.repeats = 0;
    run.summarisedAt = now;
    const std::string message = fmt::format("Last message repeated {} times", repeats);
    writeLine(run.level, FormatLine(localTimeText(), run.level, message, run.file.c_str(), run.line));
}

void Logger::writeLine(LogLevel level, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (fileLargerThan(logFilePath, 1048576))
        RotateLogs();
    if (logFileStream.is_open())
        logFileStream << text;
    if (terminalSink_)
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
    terminalSink_ = std::move(sink);
}

void Logger::RotateLogs()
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
