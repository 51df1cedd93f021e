// The guide for game developers (docs/guide.md) describes every class and every method of the module "engine"
// as the program embeds it, and nothing a class does not declare. The module's members are read from its
// text; the guide's from the first column of the tables under each "### `Class`" heading.
#include "../wren/engine_module_text.h"

#include "wren/wren_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Members = std::map<std::string, std::set<std::string>>; // class name -> signatures

// The Wren signature of a member written as in source or in the guide: "name(a, b)" is "name(_,_)", "name" a
// getter, "name=(v)" a setter.
std::string signatureOf(const std::string& name, bool isSetter, bool hasParameters, const std::string& parameters)
{
    if (isSetter)
        return name + "=(_)";
    if (!hasParameters)
        return name;
    const int arity = WrenTest::countParameters(parameters);
    std::string blanks;
    for (int i = 0; i < arity; ++i)
        blanks += i == 0 ? "_" : ",_";
    return name + "(" + blanks + ")";
}

// A line without its "//" comment and with the text of string literals removed, so that braces and "//"
// inside strings do not count.
std::string codeOf(const std::string& line)
{
    std::string code;
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
        {
            inString = true;
            code += "\"\"";
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/')
            break;
        code += c;
    }
    return code;
}

// Every class of the module text with every member declared in its body (foreign or not, constructors too).
Members moduleMembers(const std::string& text)
{
    static const std::regex classLine(R"(^\s*(foreign\s+)?class\s+(\w+))");
    static const std::regex memberLine(
        R"(^\s*(foreign\s+)?(static\s+)?(foreign\s+)?(construct\s+)?([A-Za-z_]\w*)\s*(=\s*\(([^)]*)\)|\(([^)]*)\))?)");
    Members members;
    std::string current;
    int depth = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        const std::string code = codeOf(line);
        std::smatch match;
        if (depth == 0 && std::regex_search(code, match, classLine))
        {
            current = match[2].str();
            members[current];
        }
        else if (depth == 1 && !current.empty() && code.find_first_not_of(" \t") != std::string::npos &&
                 code.find('#') == std::string::npos && std::regex_search(code, match, memberLine))
        {
            members[current].insert(
                signatureOf(match[5].str(), match[6].matched && match[7].matched, match[8].matched, match[8].str()));
        }
        for (char c : code)
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    }
    return members;
}

// The members the guide lists: backticked forms in the first cell of each table row below a "### `Class`"
// heading, up to the next heading. A table is a header row and a delimiter row ("|---|") after a blank line or a
// heading, and the rows that follow them up to the first line that is no row; a "|" line anywhere else (after a
// paragraph's text, say) renders as plain text, so the members on it are not listed.
Members guideMembers(const std::string& text)
{
    static const std::regex heading(R"(^###\s+`(\w+)`)");
    static const std::regex code(R"(`([^`]*)`)");
    static const std::regex form(R"(^([A-Za-z_]\w*)\s*(=\s*\(([^)]*)\)|\(([^)]*)\))?$)");
    static const std::regex delimiterRow(R"(^\|(\s*:?-+:?\s*\|)+\s*$)");
    Members members;
    std::string current;
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);)
        lines.push_back(line);
    bool inTable = false;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        const bool isRow = line.rfind("|", 0) == 0;
        if (isRow && !inTable)
        {
            const bool afterBreak = i == 0 || lines[i - 1].find_first_not_of(" \t") == std::string::npos ||
                                    lines[i - 1].rfind("#", 0) == 0;
            inTable = afterBreak && i + 1 < lines.size() && std::regex_match(lines[i + 1], delimiterRow);
        }
        else if (!isRow)
        {
            inTable = false;
        }
        std::smatch match;
        if (std::regex_search(line, match, heading))
        {
            current = match[1].str();
            members[current];
            continue;
        }
        if (line.rfind("#", 0) == 0)
        {
            current.clear();
            continue;
        }
        if (current.empty() || !inTable)
            continue;
        const std::string firstCell = line.substr(1, line.find('|', 1) - 1);
        for (auto it = std::sregex_iterator(firstCell.begin(), firstCell.end(), code); it != std::sregex_iterator();
             ++it)
        {
            const std::string written = (*it)[1].str();
            std::smatch parts;
            if (std::regex_match(written, parts, form))
                members[current].insert(
                    signatureOf(parts[1].str(), parts[2].matched && parts[3].matched, parts[4].matched,
                                parts[4].str()));
        }
    }
    return members;
}

std::string readGuide()
{
    std::ifstream file(ORVEL_SOURCE_DIR "/docs/guide.md");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(GuideCoverage, ModuleParserFindsEveryForeignDeclaration)
{
    const std::string text = Orvel3D::WrenEngineModuleSource();
    const Members members = moduleMembers(text);
    const WrenTest::ModuleDeclarations declared = WrenTest::ParseModuleDeclarations(text);
    ASSERT_FALSE(declared.classes.empty());
    for (const WrenTest::DeclaredClass& declaredClass : declared.classes)
        EXPECT_TRUE(members.count(declaredClass.name)) << declaredClass.name;
    for (const WrenTest::DeclaredMethod& method : declared.foreignMethods)
    {
        const auto found = members.find(method.className);
        EXPECT_TRUE(found != members.end() && found->second.count(method.signature))
            << method.className << "." << method.signature;
    }
    // The one method with a Wren body is found too.
    EXPECT_TRUE(members.at("EngineHelper").count("collectTerminalCommands(_)"));
}

TEST(GuideCoverage, EveryClassAndMethodOfTheModuleIsInTheGuide)
{
    const std::string guide = readGuide();
    ASSERT_FALSE(guide.empty()) << "docs/guide.md cannot be read";
    const Members guideClasses = guideMembers(guide);
    for (const auto& [className, signatures] : moduleMembers(Orvel3D::WrenEngineModuleSource()))
    {
        const auto documented = guideClasses.find(className);
        if (documented == guideClasses.end())
        {
            ADD_FAILURE() << "class " << className << " has no \"### `" << className << "`\" section";
            continue;
        }
        for (const std::string& signature : signatures)
            EXPECT_TRUE(documented->second.count(signature))
                << className << "." << signature << " is not in the guide's table for " << className;
    }
}

TEST(GuideCoverage, TheGuideListsNoMemberTheModuleLacks)
{
    const Members module = moduleMembers(Orvel3D::WrenEngineModuleSource());
    for (const auto& [className, signatures] : guideMembers(readGuide()))
    {
        // A class the module does not declare yet is described ahead of its bindings (the guide says so).
        const auto declared = module.find(className);
        if (declared == module.end())
            continue;
        for (const std::string& signature : signatures)
            EXPECT_TRUE(declared->second.count(signature))
                << "the guide lists " << className << "." << signature << ", which the module does not declare";
    }
}

TEST(GuideCoverage, ParsersReadEachFormOfMember)
{
    const Members module = moduleMembers("\nforeign class A {\n"
                                         "    construct new(x, y) {}\n"
                                         "    foreign static get(a)  // a comment with a { brace\n"
                                         "    foreign value\n"
                                         "    foreign value=(v)\n"
                                         "    #!command(description = \"{\")\n"
                                         "    plain() { if (true) { return \"}\" } }\n"
                                         "}\n"
                                         "class B {\n"
                                         "    static helper(c) {\n"
                                         "        var notAMember = 1\n"
                                         "    }\n"
                                         "}\n");
    EXPECT_EQ(module.at("A"), (std::set<std::string>{"new(_,_)", "get(_)", "value", "value=(_)", "plain()"}));
    EXPECT_EQ(module.at("B"), (std::set<std::string>{"helper(_)"}));

    const Members guide = guideMembers("### `A` (static)\n"
                                       "| method | returns |\n|---|---|\n"
                                       "| `get(a)`, `value` / `value=(v)` | `null` is not a member cell |\n"
                                       "\nA paragraph, whose next lines are its text:\n"
                                       "| `lost()` | not a row |\n"
                                       "\n| `noHeader()` | no delimiter row below it |\n"
                                       "\n| method | returns |\n|:--|--:|\n| `again()` | |\n"
                                       "## Other\n| `stray()` |\n");
    EXPECT_EQ(guide.at("A"), (std::set<std::string>{"get(_)", "value", "value=(_)", "again()"}));
}

} // namespace
