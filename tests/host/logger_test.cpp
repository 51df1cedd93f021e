// The logger's line format, its standard output and the terminal sink.
#include "log/logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using Orvel::Logger;

namespace
{

TEST(Logger, FormatLine_Examples)
{
    struct Case
    {
        Logger::LogLevel level;
        const char* message;
        const char* file;
        int line;
        const char* expected;
    };
    const Case cases[] = {
        {Logger::Warn, "hello", "/src/module_x", 7, "[2026-01-31 09:05:07] [WARN] [module_x:7] hello\n"},
        {Logger::Info, "m", "C:\\src\\engine\\app.cpp", 12, "[2026-01-31 09:05:07] [INFO] [app.cpp:12] m\n"},
        {Logger::Error, "m", "main.wren", 3, "[2026-01-31 09:05:07] [ERROR] [main.wren:3] m\n"},
        {Logger::Info, "m", "mixed/sep\\last", 1, "[2026-01-31 09:05:07] [INFO] [last:1] m\n"},
        {Logger::Info, "m", "trailing/", -4, "[2026-01-31 09:05:07] [INFO] [:-4] m\n"},
        {static_cast<Logger::LogLevel>(3), "m", "f", 0, "[2026-01-31 09:05:07] [UNKNOWN] [f:0] m\n"},
        {Logger::Info, "two\nlines {} {0}", "f", 0, "[2026-01-31 09:05:07] [INFO] [f:0] two\nlines {} {0}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Logger::FormatLine("2026-01-31 09:05:07", c.level, c.message, c.file, c.line), c.expected);
}

struct SinkRecord
{
    std::vector<std::pair<Logger::LogLevel, std::string>> lines;
};

TEST(Logger, Log_WritesStdoutAndTheSinkTheSameLineUntilTheSinkIsCleared)
{
    SinkRecord record;
    Logger::SetTerminalSink(
        [&record](Logger::LogLevel level, const std::string& line) { record.lines.emplace_back(level, line); });
    testing::internal::CaptureStdout();
    Logger::Log(Logger::Error, "braces {} stay", "/a/b/source.cpp", 42);
    const std::string out = testing::internal::GetCapturedStdout();

    const std::regex shape(
        R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[ERROR\] \[source\.cpp:42\] braces \{\} stay\n$)");
    EXPECT_TRUE(std::regex_match(out, shape)) << out;
    ASSERT_EQ(record.lines.size(), 1u);
    EXPECT_EQ(record.lines[0].first, Logger::Error);
    EXPECT_EQ(record.lines[0].second, out) << "the sink gets the whole line with its newline";

    Logger::SetTerminalSink({});
    testing::internal::CaptureStdout();
    ORVEL_INFO("after {} cleared", "sink");
    const std::string after = testing::internal::GetCapturedStdout();
    EXPECT_NE(after.find("[INFO] [logger_test.cpp:"), std::string::npos) << after;
    EXPECT_NE(after.find("] after sink cleared\n"), std::string::npos) << after;
    EXPECT_EQ(record.lines.size(), 1u);
}

TEST(Logger, Macros_PassTextFromOutsideAsAnArgumentNotAFormat)
{
    const std::string fromScript = "{} {:>9999999} {0}";
    testing::internal::CaptureStdout();
    ORVEL_WARN("script said: {}", fromScript);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("] script said: {} {:>9999999} {0}\n"), std::string::npos) << out;
}

} // namespace
