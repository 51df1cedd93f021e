#include "vk_shader_caps.h"

#include "vk_shader_check.h"
#include "vk_spirv.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace Orvel3D
{
namespace
{

using namespace Spirv;

constexpr uint32_t OpDecorationGroup = 73;

// What the SPIR-V validator's time grows with, counted over a module's words in one pass. Its time grows faster
// than a module's size: it walks the dominator tree for every use of an id and every block of every construct,
// the call graph for every function and entry point, and a type's members, nested members included, wherever an
// instruction names the type (so a struct holding a struct twice over, twenty deep, has millions of members).
//
// Blocks must come after the blocks that dominate them, so the walk up the dominator tree from a use to its
// definition takes at most as many steps as there are blocks between the two in the function: each word of an
// instruction in a function that may be an id (not 0, not a literal operand, not an id declared outside functions)
// counts the blocks since it first appeared in that function, which is at or before the definition of the id it
// may be. A phi's value may come from a block laid out later, so each of its pairs counts all the function's
// blocks. Each construct walks its blocks with a dominator tree walk for each, so a block counts the constructs
// open where it is (from a header to its merge block; a loop's continue construct and a switch's cases count too)
// times the blocks up to it, the walk's bound.
class CheckingCost
{
public:
    // Counts one instruction: its `count` words from `instruction`.
    void add(const uint32_t* instruction, uint32_t count)
    {
        const uint32_t opcode = instruction[0] & 0xFFFFu;
        ++instructions;
        if (const uint32_t result = globalResult(opcode); !inFunction && result != 0 && result < count)
            outside.insert(instruction[result]);
        if (opcode == OpFunction)
            beginFunction();
        if (opcode == OpFunctionEnd)
            endFunction();
        functions += opcode == OpFunction ? 1 : 0;
        blocks += opcode == OpLabel ? 1 : 0;
        constructs += opcode == OpLoopMerge || opcode == OpSelectionMerge ? 1 : 0;
        if (inFunction)
            addToFunction(instruction, count);
        entryPoints += opcode == OpEntryPoint ? 1 : 0;
        calls += opcode == OpFunctionCall ? 1 : 0;
        groups = groups || opcode == OpDecorationGroup || opcode == OpGroupDecorate || opcode == OpGroupMemberDecorate;
        // Every word that is a known type id counts that type's members (a literal that happens to be one only
        // counts more); a variable's type counts many times over, as the validator lays out a block member by
        // member. A type's own members are the types it names and their members.
        uint64_t named = 0;
        uint64_t types = 0;
        for (uint32_t i = 1; i < count; ++i)
            if (const auto type = typeMembers.find(instruction[i]); type != typeMembers.end())
            {
                named = std::min(named + type->second, Saturated);
                ++types;
            }
        namedMembers = std::min(namedMembers + named * (opcode == OpVariable ? VariableWeight : 1), Saturated);
        if (opcode >= OpTypeVoid && opcode <= OpTypePipe && count >= 2)
            typeMembers[instruction[1]] = std::min(named + types, Saturated);
    }

    // The cap the module passes, as the reason to refuse it, or "" when it passes none.
    std::string capPassed() const
    {
        if (instructions > MaxShaderModuleInstructions)
            return fmt::format("it has more than {} instructions", MaxShaderModuleInstructions);
        if (functions > MaxShaderModuleFunctions)
            return fmt::format("it has more than {} functions", MaxShaderModuleFunctions);
        if (blocks > MaxShaderModuleBlocks)
            return fmt::format("it has more than {} blocks", MaxShaderModuleBlocks);
        if (functionBlocks > MaxShaderFunctionBlocks)
            return fmt::format("it has a function of more than {} blocks", MaxShaderFunctionBlocks);
        if (constructs > MaxShaderModuleConstructs)
            return fmt::format("it has more than {} selection and loop constructs", MaxShaderModuleConstructs);
        if (maxNesting > MaxShaderConstructNesting)
            return fmt::format("it nests constructs more than {} deep", MaxShaderConstructNesting);
        // The function being read counts as it stands.
        if (useDistance + functionPhiPairs * functionBlocks > MaxShaderModuleUseDistance)
            return fmt::format("its uses are more than {} blocks from their definitions in all",
                               MaxShaderModuleUseDistance);
        if (constructBlocks + functionNestedBlocks > MaxShaderModuleConstructBlocks)
            return fmt::format("its constructs' blocks times the blocks before them are more than {}",
                               MaxShaderModuleConstructBlocks);
        if (entryPoints > MaxShaderModuleEntryPoints)
            return fmt::format("it has more than {} entry points", MaxShaderModuleEntryPoints);
        if (calls > MaxShaderModuleCalls)
            return fmt::format("it has more than {} function calls", MaxShaderModuleCalls);
        if (namedMembers > MaxShaderModuleNamedTypeMembers)
            return fmt::format("its instructions name more than {} type members in all",
                               MaxShaderModuleNamedTypeMembers);
        if (groups)
            return "it uses decoration groups, which the renderer does not take";
        return {};
    }

private:
    void beginFunction()
    {
        inFunction = true;
        functionBlocks = 0;
        functionPhiPairs = 0;
        functionNestedBlocks = 0;
        nesting = 0;
        firstBlock.clear();
        open.clear();
        laidOut.clear();
        lastNamed.clear();
        waiting.clear();
    }

    void endFunction()
    {
        if (!inFunction)
            return;
        inFunction = false;
        useDistance = std::min(useDistance + functionPhiPairs * functionBlocks, Saturated);
        constructBlocks = std::min(constructBlocks + functionNestedBlocks, Saturated);
        functionPhiPairs = 0;
        functionNestedBlocks = 0;
    }

    void addToFunction(const uint32_t* instruction, uint32_t count)
    {
        const uint32_t opcode = instruction[0] & 0xFFFFu;
        if (opcode == OpLabel && count >= 2)
        {
            ++functionBlocks;
            reach(instruction[1]);
            functionNestedBlocks = std::min(functionNestedBlocks + nesting * functionBlocks, Saturated);
        }
        if ((opcode == OpLoopMerge || opcode == OpSelectionMerge) && count >= 2)
        {
            const uint64_t weight = opcode == OpLoopMerge ? 2 : 1;
            const uint32_t continueTarget = opcode == OpLoopMerge && count >= 3 ? instruction[2] : 0;
            // Past the nesting cap the module is refused, so the list stays short.
            if (open.size() <= MaxShaderConstructNesting)
                open.push_back({instruction[1], instruction[1], continueTarget, weight, instructions});
            nesting += weight;
            maxNesting = std::max<uint64_t>(maxNesting, open.size());
        }
        if (opcode == OpSwitch)
        {
            nesting += 1; // its case constructs, within the selection
            if (!open.empty())
                open.back().weight += 1;
        }
        // The blocks a branch or a header names. A switch's case values come between its targets; with 64-bit
        // values (or when that cannot be told) every word after the selector counts as a target.
        const auto target = [&](uint32_t i) {
            if (i < count)
                refer(instruction[i]);
        };
        if (opcode == OpBranch || opcode == OpSelectionMerge)
            target(1);
        if (opcode == OpLoopMerge)
            for (uint32_t i : {1u, 2u})
                target(i);
        if (opcode == OpBranchConditional)
            for (uint32_t i : {2u, 3u})
                target(i);
        if (opcode == OpSwitch)
            for (uint32_t i = 2; i < count; ++i)
                if (i == 2 || (count - 3) % 3 == 0 || i % 2 == 0)
                    target(i);
        if (opcode == OpPhi && count >= 3)
            functionPhiPairs += (count - 3) / 2;
        const uint64_t block = functionBlocks;
        const uint32_t ids = std::min(count, idOperandsEnd(opcode));
        for (uint32_t i = 1; i < ids; ++i)
        {
            if (instruction[i] == 0 || outside.contains(instruction[i]) || (opcode == OpExtInst && i == 4) ||
                (opcode == OpSwitch && i >= 3 && i % 2 == 1))
                continue;
            const auto [first, added] = firstBlock.try_emplace(instruction[i], block);
            if (!added)
                useDistance = std::min(useDistance + (block - first->second), Saturated);
        }
    }

    // A block named before it is laid out: while one is, the constructs open where it was named may hold blocks
    // laid out after their merge blocks.
    void refer(uint32_t label)
    {
        if (label == 0 || laidOut.contains(label))
            return;
        if (const auto known = lastNamed.find(label); known != lastNamed.end())
            waiting.erase({known->second, label});
        lastNamed[label] = instructions;
        waiting.insert({instructions, label});
    }

    // Reaching a merge block closes its construct and every construct opened inside it, unless a block named
    // since the construct opened is still to come (other than the merge and continue targets of the constructs
    // around it, which are no blocks of it): as blocks come after the blocks that dominate them, a block of the
    // construct laid out after its merge block is reached from one laid out before it, named and yet to come.
    // Such a construct stays open until one around it closes.
    void reach(uint32_t label)
    {
        laidOut.insert(label);
        if (const auto known = lastNamed.find(label); known != lastNamed.end())
        {
            waiting.erase({known->second, label});
            lastNamed.erase(known);
        }
        const auto closing =
            std::find_if(open.begin(), open.end(), [&](const OpenConstruct& c) { return c.merge == label; });
        if (closing == open.end())
            return;
        for (auto named = waiting.rbegin(); named != waiting.rend() && named->first >= closing->opened; ++named)
            if (std::none_of(open.begin(), closing, [&](const OpenConstruct& c) {
                    return c.target == named->second || c.continueTarget == named->second;
                }))
            {
                closing->merge = 0;
                return;
            }
        for (auto c = closing; c != open.end(); ++c)
            nesting -= c->weight;
        open.erase(closing, open.end());
    }

    // Where the result id of a declaration outside functions is (0 for none or an opcode not listed: its id
    // then counts as a function's own, which only counts more).
    static uint32_t globalResult(uint32_t opcode)
    {
        if (opcode == OpString || opcode == OpExtInstImport || (opcode >= OpTypeVoid && opcode <= OpTypePipe))
            return 1;
        if (opcode == OpUndef || (opcode >= OpConstantTrue && opcode <= OpSpecConstantOp) || opcode == OpVariable ||
            opcode == OpFunction)
            return 2;
        return 0;
    }

    // The words of an instruction in a function that may be ids: its literal operands (indices, masks, line
    // numbers) follow them, and would count as ids used over and over.
    static uint32_t idOperandsEnd(uint32_t opcode)
    {
        switch (opcode)
        {
        case OpLine:
            return 1;
        case OpStore:
        case OpCopyMemory:
        case OpSelectionMerge:
            return 3;
        case OpLoad:
        case OpCompositeExtract:
        case OpLoopMerge:
            return 4;
        case OpVectorShuffle:
        case OpCompositeInsert:
            return 5;
        default:
            return 0xFFFFu;
        }
    }

    struct OpenConstruct
    {
        uint32_t merge;  // the block that closes it, 0 when only one around it can
        uint32_t target; // its merge block
        uint32_t continueTarget;
        uint64_t weight;
        size_t opened; // the instruction that opened it
    };

    static constexpr uint64_t VariableWeight = 16;
    static constexpr uint64_t Saturated = uint64_t{1} << 40;

    size_t instructions = 0;
    size_t functions = 0;
    size_t blocks = 0;
    size_t functionBlocks = 0; // in the function being read
    bool inFunction = false;
    uint64_t functionPhiPairs = 0;
    uint64_t functionNestedBlocks = 0; // per block, the constructs open there times the blocks up to it
    uint64_t nesting = 0;              // the constructs open here, a loop's continue construct and a switch's cases
                                       // counted
    uint64_t maxNesting = 0;           // the most constructs open at once, each one
    uint64_t useDistance = 0;          // in the functions read, and the one being read but for its phis
    uint64_t constructBlocks = 0;      // in the functions read
    std::vector<OpenConstruct> open;
    std::unordered_set<uint32_t> outside;              // ids declared outside functions
    std::unordered_map<uint32_t, uint64_t> firstBlock; // word -> the block of the function it first appeared in
    std::unordered_set<uint32_t> laidOut;              // the function's blocks so far
    std::unordered_map<uint32_t, size_t> lastNamed;    // a block named and yet to come -> where last named
    std::set<std::pair<size_t, uint32_t>> waiting;     // the same, by where last named
    size_t constructs = 0;
    size_t entryPoints = 0;
    size_t calls = 0;
    uint64_t namedMembers = 0;
    std::unordered_map<uint32_t, uint64_t> typeMembers; // type id -> its members, nested ones included
    // Decoration groups give each of their decorations to each target, as often as it is named: the validator's
    // time grows with the two counts' product (3,750 decorations named 30,000 times, 186 KB, take it 10 s), and
    // the validation layer does not finish with a group of two decorations named 16 times. Compilers for Vulkan
    // do not make them.
    bool groups = false;
};

} // namespace

std::string ShaderModuleCapRefusal(const std::vector<uint32_t>& words)
{
    if (words.size() > MaxShaderModuleWords)
        return fmt::format("it is larger than {} bytes", MaxShaderModuleWords * 4);
    CheckingCost cost;
    for (size_t at = 5; at < words.size();)
    {
        const uint32_t count = words[at] >> 16;
        if (count == 0 || count > words.size() - at)
            break;
        cost.add(words.data() + at, count);
        if (std::string cap = cost.capPassed(); !cap.empty())
            return cap;
        at += count;
    }
    return {};
}

} // namespace Orvel3D
