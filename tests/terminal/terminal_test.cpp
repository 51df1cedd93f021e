// The terminal's own rules, with nothing but the terminal layer: its log (line splitting, the 500-line cap) and
// the trimming of entered commands.
#include "terminal/debug_terminal.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace Orvel3D
{
namespace
{

std::vector<std::string> lines(const std::deque<std::string>& log)
{
    return {log.begin(), log.end()};
}

TEST(TerminalLog, TextIsSplitIntoNonEmptyLinesWithoutTrailingBreaks)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"alpha\n\nbeta\n", {"alpha", "beta"}},
        {"one line", {"one line"}},
        {"windows\r\n", {"windows"}},
        {"inner\rcarriage\n", {"inner\rcarriage"}},
        {"a\r\nb\r\n", {"a\r", "b"}},
        {"", {}},
        {"\n\r\n\r", {}},
        {"\n\nlate", {"late"}},
    };
    for (const Case& c : cases)
    {
        std::deque<std::string> log;
        AppendTerminalLogText(log, c.text);
        EXPECT_EQ(lines(log), c.expected) << "text: " << c.text;
    }
}

// A script may log a string as large as its heap; the terminal keeps a bounded piece of it, cut between
// characters, and the lines around it whole.
TEST(TerminalLog, LongLinesAreCutAtACharacterBoundary)
{
    std::string accented;
    while (accented.size() < 3 * TerminalMaxLineBytes)
        accented += "\xC3\xA9";
    std::deque<std::string> log;
    AppendTerminalLogText(log, "before\n" + accented + "\n" + std::string(TerminalMaxLineBytes, 'k') + "\nafter\n");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "before");
    EXPECT_EQ(log[1].size(), TerminalMaxLineBytes - 1) << "one byte less, not to split a character";
    EXPECT_EQ(log[1], accented.substr(0, TerminalMaxLineBytes - 4) + "...");
    EXPECT_EQ(log[2], std::string(TerminalMaxLineBytes, 'k')) << "a line of exactly the maximum stays whole";
    EXPECT_EQ(log[3], "after");
}

TEST(TerminalLog, KeepsTheNewest500LinesDroppingTheOldestFirst)
{
    std::deque<std::string> log;
    for (int i = 1; i <= 500; ++i)
        AppendTerminalLogText(log, "line " + std::to_string(i) + "\n");
    ASSERT_EQ(log.size(), 500u);
    EXPECT_EQ(log.front(), "line 1");
    AppendTerminalLogText(log, "line 501\n");
    ASSERT_EQ(log.size(), 500u);
    EXPECT_EQ(log.front(), "line 2");
    EXPECT_EQ(log.back(), "line 501");
    // One message of many lines keeps only its newest 500.
    std::string burst;
    for (int i = 0; i < 700; ++i)
        burst += "burst " + std::to_string(i) + "\n";
    AppendTerminalLogText(log, burst);
    ASSERT_EQ(log.size(), 500u);
    EXPECT_EQ(log.front(), "burst 200");
    EXPECT_EQ(log.back(), "burst 699");
}

TEST(TerminalCommand, BlanksTabsAndLineBreaksAreTrimmedFromBothEnds)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  reload  ", "reload"}, {"\t\r\nspawn 3\n", "spawn 3"}, {"", ""},
        {" \t \r\n", ""},         {"a  b", "a  b"},              {"x", "x"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(TrimTerminalCommand(input), expected) << "input: '" << input << "'";
}

} // namespace
} // namespace Orvel3D
