// The module text and the binding tables agree declaration by declaration: every foreign method the module
// declares has a function, every table entry has a declaration, and every foreign class that scripts construct
// has an allocator. A mismatch would otherwise surface only when a script imports "engine".
#include "engine_module_text.h"
#include "wren_test_support.h"

#include "wren/wren_api.h"
#include "wren/wren_slots.h"

using namespace Orvel3D;
using WrenTest::DeclaredMethod;
using WrenTest::WrenHostTest;

namespace
{

std::set<DeclaredMethod> tableMethods()
{
    std::set<DeclaredMethod> methods;
    for (const WrenBindingFamily* family : WrenBindingFamilies())
    {
        for (const WrenMethodBinding& entry : family->methods)
        {
            methods.insert({entry.className, entry.isStatic, entry.signature, 0});
        }
    }
    return methods;
}

std::vector<std::string> describe(const std::set<DeclaredMethod>& methods)
{
    std::vector<std::string> texts;
    for (const DeclaredMethod& method : methods)
        texts.push_back((method.isStatic ? "static " : "") + method.className + "." + method.signature);
    return texts;
}

// Entries of `a` that `b` lacks.
std::set<DeclaredMethod> missingFrom(const std::set<DeclaredMethod>& a, const std::set<DeclaredMethod>& b)
{
    std::set<DeclaredMethod> missing;
    for (const DeclaredMethod& method : a)
        if (!b.count(method))
            missing.insert(method);
    return missing;
}

// Table entries that the module deliberately does not declare (none yet).
const std::set<DeclaredMethod> s_knownUndeclared{};

} // namespace

TEST(WrenApiConsistency, EveryDeclarationHasAFunctionAndEveryFunctionADeclaration)
{
    const auto declared = WrenTest::ParseModuleDeclarations(WrenEngineModuleSource()).foreignMethods;
    const auto bound = tableMethods();
    ASSERT_FALSE(declared.empty());
    EXPECT_EQ(describe(missingFrom(declared, bound)), std::vector<std::string>{}) << "declared without a function";
    EXPECT_EQ(describe(missingFrom(missingFrom(bound, declared), s_knownUndeclared)), std::vector<std::string>{})
        << "bound without a declaration";
    EXPECT_EQ(WrenBindingTableProblems(), std::vector<std::string>{});
}

TEST(WrenApiConsistency, TheComparisonSeesADeclarationWithoutAFunction)
{
    // The same walk over a module text with one extra declaration must find exactly that one.
    const std::string text = std::string(WrenEngineModuleSource()) +
                             "\nforeign class Mesh {\n    foreign getVertexCount(extra) // note\n    foreign size=(v)\n}\n";
    const auto declared = WrenTest::ParseModuleDeclarations(text).foreignMethods;
    EXPECT_EQ(describe(missingFrom(declared, tableMethods())),
              (std::vector<std::string>{"Mesh.getVertexCount(_)", "Mesh.size=(_)"}));
}

TEST(WrenApiConsistency, ForeignClassesWithConstructorsHaveAllocatorsAndNoneIsUnknown)
{
    const auto declarations = WrenTest::ParseModuleDeclarations(WrenEngineModuleSource());
    std::set<std::string> foreignClasses;
    for (const auto& declared : declarations.classes)
    {
        if (!declared.isForeign)
            continue;
        foreignClasses.insert(declared.name);
        const WrenForeignClassMethods methods = WrenBindForeignClass(nullptr, "engine", declared.name.c_str());
        if (!declared.constructorArities.empty())
        {
            EXPECT_NE(methods.allocate, nullptr) << declared.name << " is constructed but has no allocator";
        }
    }
    for (const WrenBindingFamily* family : WrenBindingFamilies())
        for (const WrenClassBinding& entry : family->classes)
        {
            EXPECT_TRUE(foreignClasses.count(entry.className)) << entry.className << " is not a foreign class";
        }
}

// The foreign-class identities the bindings recognise arguments by come from the same list as the families:
// each names a class the tables give an allocator, and each class with an allocator has one.
TEST(WrenApiConsistency, ForeignClassIdentitiesAreExactlyTheClassesWithAllocators)
{
    std::set<std::string> identities;
    for (size_t i = 0; i < static_cast<size_t>(ForeignClass::Count); ++i)
        identities.insert(ForeignClassName(static_cast<ForeignClass>(i)));
    EXPECT_EQ(identities.size(), static_cast<size_t>(ForeignClass::Count)) << "a class is listed twice";
    std::set<std::string> withAllocators;
    for (const WrenBindingFamily* family : WrenBindingFamilies())
        for (const WrenClassBinding& entry : family->classes)
            if (entry.allocate != nullptr)
                withAllocators.insert(entry.className);
    EXPECT_EQ(identities, withAllocators);
}

TEST(WrenApiConsistency, BindersAnswerOnlyTheEngineModule)
{
    EXPECT_NE(WrenBindForeignMethod(nullptr, "engine", "Mesh", false, "getVertexCount()"), nullptr);
    EXPECT_EQ(WrenBindForeignMethod(nullptr, "game", "Mesh", false, "getVertexCount()"), nullptr);
    EXPECT_EQ(WrenBindForeignMethod(nullptr, "engine", "Mesh", true, "getVertexCount()"), nullptr);
    EXPECT_EQ(WrenBindForeignMethod(nullptr, nullptr, "Mesh", false, "getVertexCount()"), nullptr);
    EXPECT_EQ(WrenBindForeignMethod(nullptr, "engine", nullptr, false, "getVertexCount()"), nullptr);
    EXPECT_EQ(WrenBindForeignMethod(nullptr, "engine", "Mesh", false, nullptr), nullptr);
    EXPECT_EQ(WrenBindForeignClass(nullptr, "game", "Mesh").allocate, nullptr);
    EXPECT_EQ(WrenBindForeignClass(nullptr, "engine", "Graphics").allocate, nullptr);
}

TEST_F(WrenHostTest, ImportingEngine_DefinesEveryClassAndForeignStrangersGetWrensOwnError)
{
    const auto declarations = WrenTest::ParseModuleDeclarations(WrenEngineModuleSource());
    std::string names;
    for (const auto& declared : declarations.classes)
        names += (names.empty() ? "" : ", ") + declared.name;
    const std::string source = "import \"engine\" for " + names + R"wren(
class Game {
    construct new() {}
    init() {
        System.print("imported")
        // A foreign class without an allocator cannot be constructed: a script error, never a crash.
        System.print(Fiber.new { Graphics.new() }.try() != null)
    }
}
)wren";
    ASSERT_TRUE(wren.loadGameScript("game", source)) << wren.errorsText();
    EXPECT_EQ(printed(), (std::vector<std::string>{"imported", "true"}));
    // A module other than "engine" gets no foreign methods, whatever the class is called.
    EXPECT_FALSE(wren.loadGameScript("game", "foreign class Mesh {\n foreign getVertexCount()\n}\n"));
    EXPECT_FALSE(wren.errors().empty());
}
