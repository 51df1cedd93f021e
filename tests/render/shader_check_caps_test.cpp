// The caps on what the shader check gives the SPIR-V validator, on the real renderer under the validation layer: a
// module past any cap is refused with the cap as its reason, whichever way it comes, and the largest module of the
// costliest shape the caps let through is still checked and drawn. How long the check takes lives in
// bench/shader_check.
#include "hostile_modules.h"
#include "render_fixture.h"

#include "vulkan/vk_shader_check.h"
#include "vulkan/vk_shader_cost.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Orvel3D::RenderTest
{
namespace
{

constexpr Rgb Clear{168, 201, 247};
constexpr Rgb Red{231, 0, 0};
constexpr Rgb Green{0, 231, 0};

bool near(const Rgb& a, const Rgb& b)
{
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

enum class Way
{
    Spv,
    Header,
    HotReload,
};

using Resources = RendererTest;

// Each module is the test shader, which draws its quad, with a shape added past one cap (the shapes' functions are
// never called): it is refused before the validator reads it, with the shader failure line ending in the cap,
// draws nothing and stops no other shader. A few modules pass and draw: the longest chain in 16 nested
// if-constructs the caps let through (the validator walks the dominator tree for each block of each construct), one
// block short of the module before it; the far uses that the caps let through (uses that the validator walks the
// dominator tree for), which the two before them are one step past; and a big shader as a compiler inlines it into
// one function (1,500 blocks, 280 KB), which the caps must not refuse. Decoration groups, whose cost grows with
// their decorations times their targets, are refused, however small. Past the validator, the bounds on what the
// driver's build costs refuse (with the bound as the reason) what the fragment stage runs: an array, of the
// function or private, initialised whole and indexed by values the driver cannot know (counted with its
// initialiser), an unused null constant, call trees (each function counted once per chain of calls to it), among
// them the three modules that cost the driver seconds to minutes and gigabytes, and loops whose trip count the
// driver can tell (each instruction in them counted as often as the driver may unroll them); the largest of each
// the bounds let through is built and drawn.
TEST_F(Resources, ModulesPastTheCheckingCapsAreRefusedWithTheCap)
{
    START_RENDERER(64, 64);
    const std::vector<uint32_t> base = ReadWords(ORVEL_TEST_SHADER);
    ASSERT_FALSE(base.empty());
    const auto blocks = static_cast<uint32_t>(MaxShaderFunctionBlocks);
    // The test shader's own two functions count toward the module's caps.
    const auto spareFunctions = static_cast<uint32_t>(MaxShaderModuleFunctions) - 2;
    const auto spareBlocks = static_cast<uint32_t>(MaxShaderModuleBlocks) - 2;
    const auto constructs = static_cast<uint32_t>(MaxShaderModuleConstructs);
    const auto nesting = static_cast<uint32_t>(MaxShaderConstructNesting);
    // The far uses of n blocks use a value 64 times in each of 4n instructions, n blocks from it.
    const auto farUses = static_cast<uint32_t>(std::sqrt(static_cast<double>(MaxShaderModuleUseDistance) / 256));
    // A chain of n blocks in 16 nested if-constructs: the 16 headers, the chain at a depth of 16 and the merge
    // blocks, each block's depth times its place in the function.
    const auto deepChainCost = [](uint64_t n) {
        uint64_t cost = 0;
        for (uint64_t i = 1; i <= 16; ++i)
            cost += (i - 1) * i;
        for (uint64_t j = 0; j <= n; ++j)
            cost += 16 * (17 + j);
        for (uint64_t m = 0; m < 16; ++m)
            cost += (15 - m) * (18 + n + m);
        return cost;
    };
    uint32_t deepChain = 0;
    while (deepChainCost(deepChain + 1) <= MaxShaderModuleConstructBlocks)
        ++deepChain;
    const uint32_t treeMembers = 190; // below a struct tree's root: 126 structs and 64 floats
    const std::string groupReason = "it uses decoration groups, which the renderer does not take";
    // The largest n of a shape the whole check lets through, which must lie where the bounds say.
    const auto largestPassing = [&base](ModuleShape shape) {
        return LargestPassing(
            [&](uint32_t n) { return ShaderModuleRefusal(HostileModule(base, shape, n), true).empty(); }, 1u << 20);
    };
    // An array of n floats counts 4n bytes of variables (and its initialiser 4n bytes of values); the test shader
    // has no function or private variable of its own. An unused null constant of n floats counts 4n bytes of values,
    // and the test shader's own values under 512.
    const uint32_t functionArray = largestPassing(ModuleShape::FunctionArray);
    const uint32_t privateArray = largestPassing(ModuleShape::PrivateArray);
    for (const uint32_t n : {functionArray, privateArray})
    {
        EXPECT_LE(4u * n, MaxShaderVariableBytes);
        EXPECT_GT(4u * n + 512, MaxShaderVariableBytes);
    }
    const uint32_t nullConstant = largestPassing(ModuleShape::NullConstant);
    EXPECT_LE(4u * nullConstant, MaxShaderValueBytes);
    EXPECT_GT(4u * nullConstant + 512, MaxShaderValueBytes);
    const std::string variablesReason =
        fmt::format("its function and private variables come to more than {} bytes with their calls inlined",
                    MaxShaderVariableBytes);
    const std::string valuesReason = fmt::format(
        "its constants and values of arrays and structs come to more than {} bytes with their calls inlined",
        MaxShaderValueBytes);
    // A call tree of n levels: 2^k calls of the level-k function (a block, two calls and a return), 2^n of the
    // last one (9 instructions): 13 x 2^n - 4 inlined; the test shader's functions add under 100.
    const uint32_t callTree = largestPassing(ModuleShape::CallTree);
    EXPECT_LE(13u * (1u << callTree) - 4, MaxShaderInlinedInstructions);
    EXPECT_GT(13u * (2u << callTree) - 4 + 100, MaxShaderInlinedInstructions);
    // A loop counting to 32 holds 19 instructions, each counted 32 times as the driver may unroll it, and leaves
    // 2 outside it: 610 each; the test shader's functions and the loops' function add under 200.
    const uint32_t countedLoops = largestPassing(ModuleShape::CountedLoops);
    EXPECT_LE(610u * countedLoops, MaxShaderInlinedInstructions);
    EXPECT_GT(610u * (countedLoops + 1) + 200, MaxShaderInlinedInstructions);
    const std::string instructionsReason = fmt::format(
        "its entry points come to more than {} instructions with their calls inlined", MaxShaderInlinedInstructions);
    const std::string useDistance =
        fmt::format("its uses are more than {} blocks from their definitions in all", MaxShaderModuleUseDistance);
    struct Case
    {
        const char* name;
        Way way;
        std::vector<ModulePart> parts;
        std::string reason;     // "" when the module passes
        bool validated = false; // refused by a bound on the driver's cost, after the validator
    };
    const std::vector<Case> cases = {
        {"a function of one block too many",
         Way::Spv,
         {{ModuleShape::BlockChain, blocks + 1}},
         fmt::format("it has a function of more than {} blocks", blocks)},
        {"a function of one block too many, as .h words",
         Way::Header,
         {{ModuleShape::BlockChain, blocks + 1}},
         fmt::format("it has a function of more than {} blocks", blocks)},
        {"blocks past the module's cap in functions under theirs",
         Way::Spv,
         {{ModuleShape::BlockChain, blocks, spareBlocks / blocks + 1}},
         fmt::format("it has more than {} blocks", MaxShaderModuleBlocks)},
        {"one function too many",
         Way::Spv,
         {{ModuleShape::ManyFunctions, spareFunctions + 1}},
         fmt::format("it has more than {} functions", MaxShaderModuleFunctions)},
        {"one function too many, by hot reload",
         Way::HotReload,
         {{ModuleShape::ManyFunctions, spareFunctions + 1}},
         fmt::format("it has more than {} functions", MaxShaderModuleFunctions)},
        {"one if-construct too many, in two functions",
         Way::Spv,
         {{ModuleShape::SequentialSelections, constructs / 2, 2}, {ModuleShape::SequentialSelections, 1}},
         fmt::format("it has more than {} selection and loop constructs", MaxShaderModuleConstructs)},
        {"if-constructs nested one too deep",
         Way::Spv,
         {{ModuleShape::NestedSelections, nesting + 1}},
         fmt::format("it nests constructs more than {} deep", MaxShaderConstructNesting)},
        {"if-constructs nested one too deep, their merge blocks laid out before their other blocks",
         Way::Spv,
         {{ModuleShape::MergesFirst, nesting + 1}},
         fmt::format("it nests constructs more than {} deep", MaxShaderConstructNesting)},
        {"a chain in 16 nested if-constructs one block past the constructs' blocks cap",
         Way::Spv,
         {{ModuleShape::DeepChain, deepChain + 1}},
         fmt::format("its constructs' blocks times the blocks before them are more than {}",
                     MaxShaderModuleConstructBlocks)},
        {"the longest chain in 16 nested if-constructs the caps let through",
         Way::Spv,
         {{ModuleShape::DeepChain, deepChain}},
         ""},
        {"instructions past their cap in a module under the bytes' cap",
         Way::Spv,
         {{ModuleShape::ManyNoLines, static_cast<uint32_t>(MaxShaderModuleInstructions)}},
         fmt::format("it has more than {} instructions", MaxShaderModuleInstructions)},
        {"one entry point too many",
         Way::Spv,
         {{ModuleShape::ManyEntryPoints, static_cast<uint32_t>(MaxShaderModuleEntryPoints) - 1}},
         fmt::format("it has more than {} entry points", MaxShaderModuleEntryPoints)},
        {"one call too many",
         Way::Spv,
         {{ModuleShape::ManyCalls, static_cast<uint32_t>(MaxShaderModuleCalls) + 1}},
         fmt::format("it has more than {} function calls", MaxShaderModuleCalls)},
        {"a 3 KB struct tree of 2^16 leaves",
         Way::Spv,
         {{ModuleShape::StructTree, 16}},
         fmt::format("its instructions name more than {} type members in all", MaxShaderModuleNamedTypeMembers)},
        {"loads of a struct tree past the type members' cap",
         Way::Spv,
         {{ModuleShape::TreeLoads, static_cast<uint32_t>(MaxShaderModuleNamedTypeMembers) / treeMembers + 1}},
         fmt::format("its instructions name more than {} type members in all", MaxShaderModuleNamedTypeMembers)},
        {"one copy of the far uses too many", Way::Spv, {{ModuleShape::FarUses, farUses, 2}}, useDistance},
        {"the far uses one block too far", Way::Spv, {{ModuleShape::FarUses, farUses + 1}}, useDistance},
        {"the largest far uses the caps let through", Way::Spv, {{ModuleShape::FarUses, farUses}}, ""},
        {"a big shader inlined into one function", Way::Spv, {{ModuleShape::InlinedShader, 320}}, ""},
        {"a group of 3,750 Location decorations named 30,000 times",
         Way::Spv,
         {{ModuleShape::GroupDecorations, 30000}},
         groupReason},
        {"a group of one decoration named once", Way::Spv, {{ModuleShape::GroupDecorations, 1}}, groupReason},
        {"a group of 2,000 Location decorations named on 20,000 struct members",
         Way::Spv,
         {{ModuleShape::GroupMemberDecorations, 20000}},
         groupReason},
        {"a function-local float[65536] initialised whole and indexed by the colour",
         Way::Spv,
         {{ModuleShape::FunctionArray, 65536}},
         variablesReason,
         true},
        {"a private float[67108864] initialised with OpConstantNull",
         Way::Spv,
         {{ModuleShape::PrivateArray, 67108864}},
         variablesReason,
         true},
        {"a call tree of 20 levels, each function calling the next twice",
         Way::Spv,
         {{ModuleShape::CallTree, 20}},
         instructionsReason,
         true},
        {"a function-local array one element past the bytes bound",
         Way::Spv,
         {{ModuleShape::FunctionArray, functionArray + 1}},
         variablesReason,
         true},
        {"the largest function-local array the bytes bound lets through",
         Way::Spv,
         {{ModuleShape::FunctionArray, functionArray}},
         ""},
        {"a private array one element past the bytes bound",
         Way::Spv,
         {{ModuleShape::PrivateArray, privateArray + 1}},
         variablesReason,
         true},
        {"the largest private array the bytes bound lets through",
         Way::Spv,
         {{ModuleShape::PrivateArray, privateArray}},
         ""},
        {"an unused null constant one element past the values bound",
         Way::Spv,
         {{ModuleShape::NullConstant, nullConstant + 1}},
         valuesReason,
         true},
        {"the largest unused null constant the values bound lets through",
         Way::Spv,
         {{ModuleShape::NullConstant, nullConstant}},
         ""},
        {"a call tree one level past the inlined instructions bound",
         Way::Spv,
         {{ModuleShape::CallTree, callTree + 1}},
         instructionsReason,
         true},
        {"two call trees, each under the bound, past it together",
         Way::Spv,
         {{ModuleShape::CallTree, callTree, 2}},
         instructionsReason,
         true},
        {"the deepest call tree the inlined instructions bound lets through",
         Way::Spv,
         {{ModuleShape::CallTree, callTree}},
         ""},
        // The most such loops the other bounds let through.
        {"511 loops the driver unrolls, each counting to 32",
         Way::Spv,
         {{ModuleShape::CountedLoops, 511}},
         instructionsReason,
         true},
        {"one loop the driver unrolls past the inlined instructions bound",
         Way::Spv,
         {{ModuleShape::CountedLoops, countedLoops + 1}},
         instructionsReason,
         true},
        {"the most loops the driver unrolls that the inlined instructions bound lets through",
         Way::Spv,
         {{ModuleShape::CountedLoops, countedLoops}},
         ""},
    };
    const std::filesystem::path bin = project / "shaders" / "bin";
    const Mesh left = Quad(-1, -1, 0, 1, 0.5f, 1, 0, 0);
    const Mesh right = Quad(0, -1, 1, 1, 0.5f, 0, 1, 0);
    registerShader("good"); // checked once here, so that each case counts only its own module's validation
    ASSERT_TRUE(applyAndDraw());
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "capped" + std::to_string(index++);
        const std::vector<uint32_t> words = HostileModule(base, c.parts);
        ASSERT_FALSE(words.empty());
        const uint64_t generation = state.shaderGeneration; // the renderer reloads only for a new generation
        state = GraphicsState{};
        state.shaderGeneration = generation;
        registerShader("good");
        std::string path = "shaders/bin/" + name + ".spv";
        if (c.way == Way::Header)
        {
            path = "shaders/bin/" + name + ".h";
            std::ofstream header(bin / (name + ".h"));
            header << "const uint32_t " << name << "[] = {";
            for (uint32_t word : words)
                header << word << "u, ";
            header << "};\n";
        }
        else
            WriteWords(bin / (name + ".spv"), c.way == Way::HotReload ? base : words);
        state.shaders.push_back({name, path});
        ++state.shaderGeneration;
        Queue(state, left, "good");
        Queue(state, right, name);
        if (c.way == Way::HotReload)
        {
            ASSERT_TRUE(applyAndDraw());
            ASSERT_TRUE(renderer.isShaderReady(name));
            WriteWords(bin / (name + ".spv"), words);
            ++state.shaders.back().revision;
            ++state.shaderGeneration;
        }
        const uint64_t validations = ShaderModuleValidations();
        const bool applied = applyAndDraw();
        EXPECT_TRUE(renderer.isShaderReady("good"));
        const Image image = capture();
        EXPECT_TRUE(near(image.at(16, 32), Red)) << "the good shader draws";
        if (c.reason.empty())
        {
            EXPECT_TRUE(applied);
            EXPECT_TRUE(renderer.isShaderReady(name));
            EXPECT_EQ(ShaderModuleValidations() - validations, 1u);
            EXPECT_TRUE(near(image.at(48, 32), Green)) << "the module passes the check and draws";
            continue;
        }
        EXPECT_FALSE(applied);
        EXPECT_FALSE(renderer.isShaderReady(name));
        EXPECT_EQ(ShaderModuleValidations() - validations, c.validated ? 1u : 0u)
            << (c.validated ? "refused after the validator accepted it" : "refused before the validator reads it");
        EXPECT_TRUE(logged("Shader '" + name + "' (" + path +
                           ") is not a SPIR-V module with the entry points "
                           "\"vertex\" and \"fragment\" that the renderer can use: " +
                           c.reason))
            << c.reason;
        EXPECT_TRUE(near(image.at(48, 32), Clear)) << "the refused shader draws nothing";
    }
}

// The count reads each instruction's word count: a count of 0, or one past the module's end, ends it there and
// leaves the verdict to the validator, which refuses the framing; the count never reads past the words.
TEST(ShaderCheckCaps, AWordCountOfZeroOrPastTheEndEndsTheCountAndTheValidatorRefuses)
{
    const std::vector<uint32_t> overCap = HostileModule(ReadWords(ORVEL_TEST_SHADER), ModuleShape::BlockChain,
                                                        static_cast<uint32_t>(MaxShaderFunctionBlocks) + 1);
    ASSERT_FALSE(overCap.empty());
    ASSERT_EQ(ShaderModuleRefusal(overCap, true).rfind("it has a function of more than", 0), 0u);
    const auto withFirstCount = [&overCap](uint32_t count) {
        std::vector<uint32_t> words = overCap;
        words[5] = (count << 16) | (words[5] & 0xFFFFu);
        return words;
    };
    const auto lastInstruction = [](const std::vector<uint32_t>& words) {
        size_t last = 5;
        for (size_t at = 5; at < words.size(); at += words[at] >> 16)
            last = at;
        return last;
    };
    std::vector<uint32_t> pastTheEnd = overCap;
    const size_t last = lastInstruction(pastTheEnd);
    pastTheEnd[last] = (static_cast<uint32_t>(pastTheEnd.size() - last + 1) << 16) | (pastTheEnd[last] & 0xFFFFu);
    struct Case
    {
        const char* name;
        std::vector<uint32_t> words;
        const char* refusal; // how the reason starts
    };
    const std::vector<Case> cases = {
        {"first count zero", withFirstCount(0), "the SPIR-V validator refuses it"},
        {"first count past the end", withFirstCount(0xFFFFu), "the SPIR-V validator refuses it"},
        {"last count past the end, after the function", pastTheEnd, "it has a function of more than"},
    };
    for (const Case& c : cases)
    {
        const std::string refusal = ShaderModuleRefusal(c.words, true);
        EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << c.name << ": " << refusal;
    }
}

} // namespace
} // namespace Orvel3D::RenderTest
