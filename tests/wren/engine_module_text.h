// Reads the declarations of the module "engine" from its text, for the tests that compare them with the binding
// tables and that call every bound method: classes (foreign or not), their constructors and every foreign
// method's Wren signature.
#pragma once

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace WrenTest
{

struct DeclaredMethod
{
    std::string className;
    bool isStatic = false;
    std::string signature; // "name(_,_)", "name" or "name=(_)"
    int arity = 0;

    auto key() const { return std::tie(className, isStatic, signature); }
    bool operator<(const DeclaredMethod& other) const { return key() < other.key(); }
};

struct DeclaredClass
{
    std::string name;
    bool isForeign = false;
    std::vector<int> constructorArities; // of `construct new(...)`
};

struct ModuleDeclarations
{
    std::vector<DeclaredClass> classes;
    std::set<DeclaredMethod> foreignMethods;
};

// The number of parameters in a parameter list text ("" is 0).
inline int countParameters(const std::string& parameters)
{
    if (parameters.find_first_not_of(" \t") == std::string::npos)
        return 0;
    int count = 1;
    for (char c : parameters)
        count += c == ',' ? 1 : 0;
    return count;
}

// Parses the module text line by line; comments ("//") are dropped first.
inline ModuleDeclarations ParseModuleDeclarations(const std::string& text)
{
    static const std::regex classLine(R"(^\s*(foreign\s+)?class\s+(\w+))");
    static const std::regex constructLine(R"(^\s*construct\s+\w+\s*\(([^)]*)\))");
    static const std::regex foreignLine(R"(^\s*foreign\s+(static\s+)?(\w+)\s*(=\s*\(([^)]*)\)|\(([^)]*)\))?\s*$)");
    ModuleDeclarations result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (const size_t comment = line.find("//"); comment != std::string::npos)
            line.erase(comment);
        std::smatch match;
        if (std::regex_search(line, match, classLine))
        {
            result.classes.push_back({match[2].str(), match[1].matched, {}});
        }
        else if (std::regex_search(line, match, constructLine) && !result.classes.empty())
        {
            result.classes.back().constructorArities.push_back(countParameters(match[1].str()));
        }
        else if (std::regex_match(line, match, foreignLine) && !result.classes.empty())
        {
            DeclaredMethod method{result.classes.back().name, match[1].matched, match[2].str(), 0};
            if (match[4].matched)
            {
                method.signature += "=(_)";
                method.arity = 1;
            }
            else if (match[5].matched)
            {
                method.arity = countParameters(match[5].str());
                std::string blanks;
                for (int i = 0; i < method.arity; ++i)
                    blanks += i == 0 ? "_" : ",_";
                method.signature += "(" + blanks + ")";
            }
            result.foreignMethods.insert(method);
        }
    }
    return result;
}

} // namespace WrenTest
