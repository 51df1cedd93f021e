// The logger's line format, its standard output and the terminal sink; what it writes of control characters,
// long messages and floods of script lines, and what it still holds at the host's shutdown.
#include "app/app_host.h"
#include "host_test_support.h"
#include "log/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <regex>
#include <string>
#include <thread>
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
        {Logger::Info, "two\nlines {} {0}", "f", 0, "[2026-01-31 09:05:07] [INFO] [f:0] two\\nlines {} {0}\n"},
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

// Every control character but the tab, and every byte that is not part of a valid UTF-8 character, is written
// escaped, in the message and in the file name, so a message is one line of output that cannot forge another or
// drive the terminal; valid characters stay, and line feeds ending a message end the line.
TEST(Logger, ControlCharactersAndBytesThatAreNotUtf8AreWrittenEscaped)
{
    struct Case
    {
        const char* name;
        std::string message;
        const char* written;
    };
    const Case cases[] = {
        {"line feed", "a\n[2026-01-31 09:05:07] [ERROR] [x:1] forged",
         "a\\n[2026-01-31 09:05:07] [ERROR] [x:1] forged"},
        {"carriage return", "a\rb", "a\\rb"},
        {"escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 control",
         "\xc2\x9b"
         "31m",
         "\\u009b31m"},
        {"line separator", "a\xe2\x80\xa8[2026-01-31 09:05:07] [ERROR] [x:1] forged",
         "a\\u2028[2026-01-31 09:05:07] [ERROR] [x:1] forged"},
        {"paragraph separator",
         "a\xe2\x80\xa9"
         "b",
         "a\\u2029b"},
        {"right-to-left override",
         "file\xe2\x80\xae"
         "txt.exe",
         "file\\u202etxt.exe"},
        {"bidirectional marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
        {"bidirectional embeddings and overrides", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
         "\\u202a\\u202b\\u202c\\u202d"},
        {"bidirectional isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
        {"their neighbours stay", "\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b",
         "\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b"},
        {"raw 8-bit CSI",
         "\x9b"
         "31m",
         "\\x9b31m"},
        {"lead byte before ASCII",
         "\xc3"
         "A",
         "\\xc3A"},
        {"byte no character uses", "a\xff\xfe", "a\\xff\\xfe"},
        {"lead byte past U+10FFFF", "\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
        {"3-byte character cut short at the end", "a\xe2\x82", "a\\xe2\\x82"},
        {"overlong slash", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"tab stays", "a\tb", "a\tb"},
        {"other characters stay", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 \xc2\xa0",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 \xc2\xa0"},
        {"line feeds that end it", "done\r\n\n", "done"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logger::FormatLine("2026-01-31 09:05:07", Logger::Info, c.message, "/src/f.cpp", 1),
                  std::string("[2026-01-31 09:05:07] [INFO] [f.cpp:1] ") + c.written + "\n");
    }
    EXPECT_EQ(Logger::FormatLine("2026-01-31 09:05:07", Logger::Warn, "m", "/src/a\nb\x1b.wren", 2),
              "[2026-01-31 09:05:07] [WARN] [a\\nb\\x1b.wren:2] m\n");
}

// A game.toml name with a line feed and an escape sequence: the host's line about the game stays one line, on
// standard output and in the terminal, and no raw escape reaches either.
TEST(Logger, AGameNameWithALineFeedAndAnEscapeIsLoggedOnOneLine)
{
    HostTest::TempDir dir;
    dir.write("evil/game.toml", "[Game]\nname = \"Evil\\n[2026-01-31 09:05:07] [ERROR] [main.wren:1] forged"
                                "\\u001b[2J\"\nversion = \"1.0\"\n");
    dir.write("evil/main.wren", "class Game {\n  construct new() {}\n  init() {}\n  update(dt) {}\n  draw() {}\n}\n");
    SinkRecord record;
    Logger::SetTerminalSink(
        [&record](Logger::LogLevel level, const std::string& line) { record.lines.emplace_back(level, line); });
    Orvel3D::AppHost host;
    testing::internal::CaptureStdout();
    const bool loaded = host.session().mountAndLoadGameProject(dir.path("evil"));
    const std::string out = testing::internal::GetCapturedStdout();
    Logger::SetTerminalSink({});
    host.quit(SDL_APP_SUCCESS);
    ASSERT_TRUE(loaded) << out;

    EXPECT_NE(out.find("] Loaded game: 'Evil\\n[2026-01-31 09:05:07] [ERROR] [main.wren:1] forged\\x1b[2J' v1.0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find("\n[2026-01-31 09:05:07]"), std::string::npos) << "no line was forged";
    std::string sinkText;
    for (const auto& [level, line] : record.lines)
    {
        EXPECT_EQ(occurrences(line, "\n"), 1u) << line;
        sinkText += line;
    }
    EXPECT_EQ(sinkText, out) << "the terminal gets the same lines";
}

// A message longer than the cap is cut at a character boundary (escapes counted as written) and says how many of
// its bytes were left out; one that fits is written whole.
TEST(Logger, AnOverLongMessageIsCutAtACharacterWithTheBytesCut)
{
    const size_t cap = Logger::MaxMessageBytes;
    std::string twoByte = "a";
    for (size_t i = 0; i < cap / 2; ++i)
        twoByte += "\xc3\xa9";
    std::string twoByteKept = "a";
    for (size_t i = 0; i + 1 < cap / 2; ++i)
        twoByteKept += "\xc3\xa9";
    std::string escapesKept;
    for (size_t i = 0; i < cap / 4; ++i)
        escapesKept += "\\x1b";
    struct Case
    {
        const char* name;
        std::string message;
        std::string written;
    };
    const Case cases[] = {
        {"fits exactly", std::string(cap, 'b'), std::string(cap, 'b')},
        {"one byte over", std::string(cap + 1, 'b'), std::string(cap, 'b') + "... [1 bytes cut]"},
        {"far over", std::string(cap + 1000000, 'b'), std::string(cap, 'b') + "... [1000000 bytes cut]"},
        {"a character across the cap", twoByte, twoByteKept + "... [2 bytes cut]"},
        {"escapes", std::string(cap, '\x1b'), escapesKept + "... [" + std::to_string(cap - cap / 4) + " bytes cut]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logger::FormatLine("2026-01-31 09:05:07", Logger::Info, c.message, "f", 1),
                  "[2026-01-31 09:05:07] [INFO] [f:1] " + c.written + "\n");
    }

    SinkRecord record;
    Logger::SetTerminalSink(
        [&record](Logger::LogLevel level, const std::string& line) { record.lines.emplace_back(level, line); });
    testing::internal::CaptureStdout();
    Logger::Log(Logger::Info, std::string(64u << 20, 'z'), "huge.wren", 5);
    const std::string out = testing::internal::GetCapturedStdout();
    Logger::SetTerminalSink({});
    EXPECT_LT(out.size(), cap + 200);
    EXPECT_NE(out.find("zzz... [" + std::to_string((64u << 20) - cap) + " bytes cut]\n"), std::string::npos);
    ASSERT_EQ(record.lines.size(), 1u);
    EXPECT_EQ(record.lines[0].second, out);
}

// A text cut on its raw bytes before it is formatted into the message gives the very line that the whole message
// gives: the cut, the characters and escapes at the line's end, the count of the bytes cut and the line feeds left
// out at the end, whatever escaping makes of the bytes.
TEST(Logger, ATextCutBeforeFormattingGivesTheLineOfTheWholeMessage)
{
    const size_t cap = Logger::MaxMessageBytes;
    const auto repeated = [](const std::string& unit, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"fits", std::string(100, 'b')},
        {"exactly the bound", std::string(cap, 'b')},
        {"one byte past the bound", std::string(cap + 1, 'b')},
        {"far past", std::string(cap * 4, 'b')},
        {"NUL bytes, four written for one", std::string(cap * 2, '\0')},
        {"C1 controls, six written for two", repeated("\xc2\x85", cap)},
        {"bytes that are not UTF-8", std::string(cap * 2, '\xff')},
        {"a character across the bound", std::string(cap - 2, 'b') + "\xf0\x9f\x98\x80" + std::string(100, 'b')},
        {"line feeds end the text past the bound", std::string(cap + 10, 'b') + std::string(50, '\n')},
        {"line feeds from before the bound to the end", std::string(cap - 5, 'b') + std::string(1000, '\n')},
        {"line feeds up to past the bound, then text", std::string(cap + 100, '\n') + "b"},
    };
    SinkRecord record;
    Logger::SetTerminalSink(
        [&record](Logger::LogLevel level, const std::string& line) { record.lines.emplace_back(level, line); });
    testing::internal::CaptureStdout();
    for (const Case& c : cases)
    {
        record.lines.clear();
        Logger::LogWithText(Logger::Info, "[Wren] ", c.text, "f", 1);
        Logger::Log(Logger::Info, "[Wren] " + c.text, "f", 2);
        ASSERT_EQ(record.lines.size(), 2u) << c.name;
        const std::string cut = record.lines[0].second.substr(record.lines[0].second.find("[f:1] ") + 6);
        const std::string whole = record.lines[1].second.substr(record.lines[1].second.find("[f:2] ") + 6);
        EXPECT_EQ(cut, whole) << c.name;
    }
    (void)testing::internal::GetCapturedStdout();
    Logger::SetTerminalSink({});
}

// The logger's clock, moved by the test.
Logger::Clock::time_point s_testNow = Logger::Clock::time_point{} + std::chrono::hours(100000);
Logger::Clock::time_point testNow()
{
    return s_testNow;
}

// Stops the logger's clock for a test, an hour after the last test that stopped it, and restarts it after. What
// an earlier flood left is written first, so the test starts a new second with no flood going on.
struct StoppedClock
{
    StoppedClock()
    {
        Logger::Flush();
        s_testNow += std::chrono::hours(1);
        Logger::SetClock(&testNow);
    }
    ~StoppedClock() { Logger::SetClock(nullptr); }
    StoppedClock(const StoppedClock&) = delete;
    StoppedClock& operator=(const StoppedClock&) = delete;
};

// Lines from scripts past the budget of one second are dropped: one warning says so when dropping starts, the
// runtime's own lines outside script calls still come, and the next second starts with the count of the lines
// dropped. Any line logged during a call into the script counts as the script's, and so do the runtime's lines about
// the game's data.
TEST(Logger, AFloodOfScriptLinesIsHeldToTheBudgetPerSecondAndSaysSo)
{
    struct Case
    {
        const char* name;
        size_t messageBytes;
        int lines;
        bool duringScriptCall; // the flood's lines are the runtime's, logged inside a ScriptCallScope
        Logger::Origin origin = Logger::Origin::Script; // the flood's origin outside a script call
    };
    const Case cases[] = {
        {"many short lines", 20, 3 * Logger::MaxScriptLinesPerSecond, false},
        {"long lines", 8000, 1000, false},
        {"runtime lines during a script call", 20, 3 * Logger::MaxScriptLinesPerSecond, true},
        {"long runtime lines during a script call", 8000, 1000, true},
        {"runtime lines about the game's data", 20, 3 * Logger::MaxScriptLinesPerSecond, false,
         Logger::Origin::GameData},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoppedClock clock;
        SinkRecord record;
        Logger::SetTerminalSink(
            [&record](Logger::LogLevel level, const std::string& line) { record.lines.emplace_back(level, line); });
        testing::internal::CaptureStdout();
        {
            std::optional<Logger::ScriptCallScope> scriptCall;
            if (c.duringScriptCall)
                scriptCall.emplace();
            for (int i = 0; i < c.lines; ++i)
                Logger::Log(Logger::Info, std::to_string(i) + std::string(c.messageBytes, 'x'), "main.wren", 3,
                            c.duringScriptCall ? Logger::Origin::Engine : c.origin);
        }
        Logger::Log(Logger::Warn, "the runtime's own line", "host.cpp", 1);
        s_testNow += std::chrono::seconds(1);
        Logger::Log(Logger::Info, "after the flood", "main.wren", 4, Logger::Origin::Script);
        const std::string out = testing::internal::GetCapturedStdout();
        Logger::SetTerminalSink({});

        size_t written = 0;
        size_t writtenBytes = 0;
        for (const auto& [level, line] : record.lines)
        {
            if (line.find("] [main.wren:3] ") != std::string::npos)
            {
                ++written;
                writtenBytes += line.size();
            }
        }
        EXPECT_GT(written, 0u);
        EXPECT_LE(written, static_cast<size_t>(Logger::MaxScriptLinesPerSecond));
        EXPECT_LE(writtenBytes, Logger::MaxScriptBytesPerSecond);
        EXPECT_EQ(occurrences(out, "[WARN] [logger.cpp:"), 2u) << "one warning and one count";
        EXPECT_EQ(occurrences(out, "their further lines are dropped"), 1u);
        const std::string count = std::to_string(static_cast<size_t>(c.lines) - written) + " script log lines (";
        EXPECT_EQ(occurrences(out, count), 1u) << count;
        EXPECT_LT(out.find("] the runtime's own line\n"), out.find(count));
        EXPECT_LT(out.find(count), out.find("] after the flood\n"));
        EXPECT_EQ(record.lines.size(), occurrences(out, "\n")) << "the terminal gets the same lines";
    }
}

// A run of repeats still going on when the host shuts down gets its count at shutdown.
TEST(Logger, ARunOfRepeatsGoingOnAtShutdownIsCounted)
{
    Orvel3D::AppHost host;
    testing::internal::CaptureStdout();
    Logger::Log(Logger::Info, "before", "/a/first.cpp", 1);
    for (int i = 0; i < 4; ++i)
        Logger::Log(Logger::Warn, "again", "/a/loop.wren", 9);
    host.quit(SDL_APP_SUCCESS);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(out, "] again\n"), 1u) << out;
    const std::regex summary(R"(\[WARN\] \[loop\.wren:9\] Last message repeated 3 times\n)");
    EXPECT_TRUE(std::regex_search(out, summary)) << out;
}

// The quit watchdog's last words come from a thread of its own, whatever the main thread is doing: they follow the
// count of a run of repeats held back, are written even while the main thread's script call is past its budget,
// and never reach the terminal sink, which belongs to the main thread.
TEST(Logger, ALineFromAnotherThreadFollowsWhatIsHeldBackAndSkipsTheSink)
{
    for (const bool duringFlood : {false, true})
    {
        SCOPED_TRACE(duringFlood ? "during a script call past its budget" : "after a run of repeats");
        StoppedClock clock;
        SinkRecord record;
        Logger::SetTerminalSink(
            [&record](Logger::LogLevel level, const std::string& line) { record.lines.emplace_back(level, line); });
        testing::internal::CaptureStdout();
        std::optional<Logger::ScriptCallScope> scriptCall;
        if (duringFlood)
        {
            scriptCall.emplace();
            for (int i = 0; i < 2 * Logger::MaxScriptLinesPerSecond; ++i)
                Logger::Log(Logger::Info, "flood " + std::to_string(i), "main.wren", 3);
        }
        for (int i = 0; i < 4; ++i)
            Logger::Log(Logger::Warn, "again", "/a/loop.cpp", 9);
        bool isWritten = false;
        std::thread other([&isWritten] {
            isWritten = Logger::LogAndFlushFromAnotherThread(Logger::Warn, "last words", "/a/watchdog.cpp", 5,
                                                             std::chrono::milliseconds(500));
        });
        other.join();
        scriptCall.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        const size_t sinkLines = record.lines.size();
        Logger::SetTerminalSink({});

        EXPECT_TRUE(isWritten);
        const std::string::size_type words = out.find("] [WARN] [watchdog.cpp:5] last words\n");
        ASSERT_NE(words, std::string::npos) << out.substr(out.size() > 4096 ? out.size() - 4096 : 0);
        if (duringFlood)
        {
            EXPECT_LT(out.find(" script log lines ("), words) << "the count of the dropped lines comes first";
        }
        else
        {
            EXPECT_LT(out.find("] [WARN] [loop.cpp:9] Last message repeated 3 times\n"), words) << out;
        }
        EXPECT_EQ(sinkLines + 2, occurrences(out, "\n")) << "all but the other thread's count and line reach the sink";
    }
}

// A main thread stuck while it holds the logger (in a write, or a sink that does not return) does not hold the
// other thread up: it gives up after its wait, having written nothing.
TEST(Logger, ALineFromAnotherThreadIsGivenUpWhileTheLoggerIsHeld)
{
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    std::atomic<bool> isInSink{false};
    Logger::SetTerminalSink([&](Logger::LogLevel, const std::string&) {
        isInSink = true;
        const std::lock_guard<std::mutex> waits(gate);
    });
    testing::internal::CaptureStdout();
    std::thread stuck([] { Logger::Log(Logger::Info, "stuck in the sink", "/a/main.cpp", 1); });
    while (!isInSink)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    const bool isWritten = Logger::LogAndFlushFromAnotherThread(Logger::Warn, "last words", "/a/watchdog.cpp", 5,
                                                                std::chrono::milliseconds(200));
    const auto waited = std::chrono::steady_clock::now() - start;
    closed.unlock();
    stuck.join();
    Logger::SetTerminalSink({});
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(isWritten);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_EQ(out.find("last words"), std::string::npos) << out;
}

} // namespace
