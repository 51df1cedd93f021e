// The logger's line format, its standard output and the terminal sink.
#include "log/logger.h"

#include <gtest/gtest.h>

#include <new>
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

// Counts how often `needle` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(Logger, ALineRepeatedInARowIsWrittenOnceThenCounted)
{
    SinkRecord record;
    Logger::SetTerminalSink(
        [&record](Logger::LogLevel level, const std::string& line) { record.lines.emplace_back(level, line); });
    testing::internal::CaptureStdout();
    Logger::Log(Logger::Info, "before", "/a/first.cpp", 1);
    for (int i = 0; i < 100000; ++i)
        Logger::Log(Logger::Warn, "again", "/a/loop.wren", 9);
    // The same text from another line, or at another level, is another line.
    Logger::Log(Logger::Warn, "again", "/a/loop.wren", 10);
    Logger::Log(Logger::Error, "again", "/a/loop.wren", 10);
    Logger::Log(Logger::Info, "after", "/a/first.cpp", 2);
    const std::string out = testing::internal::GetCapturedStdout();
    Logger::SetTerminalSink({});

    EXPECT_EQ(occurrences(out, "] again\n"), 3u) << out;
    EXPECT_EQ(occurrences(out, "\n"), 6u) << out;
    const std::regex summary(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[WARN\] \[loop\.wren:9\] )"
                             R"(Last message repeated 99999 times\n)");
    EXPECT_TRUE(std::regex_search(out, summary)) << out;
    EXPECT_LT(out.find("[loop.wren:9] again"), out.find("repeated 99999"));
    EXPECT_LT(out.find("repeated 99999"), out.find("[loop.wren:10] again"));
    ASSERT_EQ(record.lines.size(), 6u) << "the sink sees the same lines";
    EXPECT_NE(record.lines[2].second.find("Last message repeated 99999 times"), std::string::npos);
}

// A sink that runs out of memory (the terminal while the system is out of memory) loses the line; the logger
// throws nothing and the next line reaches every output again.
TEST(Logger, ASinkThatThrowsLosesTheLineOnly)
{
    int calls = 0;
    Logger::SetTerminalSink([&calls](Logger::LogLevel, const std::string&) {
        if (++calls == 1)
            throw std::bad_alloc();
    });
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(Logger::Log(Logger::Error, "first", "f.cpp", 1));
    EXPECT_NO_THROW(ORVEL_INFO("second {}", 2));
    const std::string out = testing::internal::GetCapturedStdout();
    Logger::SetTerminalSink({});
    EXPECT_EQ(calls, 2);
    EXPECT_NE(out.find("] first\n"), std::string::npos) << out;
    EXPECT_NE(out.find("a line was dropped"), std::string::npos) << out;
    EXPECT_NE(out.find("] second 2\n"), std::string::npos) << out;
}

} // namespace
