#include "vk_shader_caps.h"

#include "vk_shader_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace Orvel3D
{
namespace
{

// What the SPIR-V validator's time grows with, counted over a module's words in one pass. Its time grows faster
// than a module's size: it walks the dominator tree for every use of an id and every block of every construct,
// the call graph for every function and entry point, and a type's members, nested members included, wherever an
// instruction names the type (so a struct holding a struct twice over, twenty deep, has millions of members).
class CheckingCost
{
public:
    // Counts one instruction: its `count` words from `instruction`.
    void add(const uint32_t* instruction, uint32_t count)
    {
        const uint32_t opcode = instruction[0] & 0xFFFFu;
        ++instructions;
        functions += opcode == CostFunction ? 1 : 0;
        functionBlocks = opcode == CostFunction ? 0 : functionBlocks;
        blocks += opcode == CostLabel ? 1 : 0;
        functionBlocks += opcode == CostLabel ? 1 : 0;
        constructs += opcode == CostLoopMerge || opcode == CostSelectionMerge ? 1 : 0;
        entryPoints += opcode == CostEntryPoint ? 1 : 0;
        calls += opcode == CostFunctionCall ? 1 : 0;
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
        namedMembers = std::min(namedMembers + named * (opcode == CostVariable ? VariableWeight : 1), Saturated);
        if (opcode >= CostFirstType && opcode <= CostLastType && count >= 2)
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
        if (entryPoints > MaxShaderModuleEntryPoints)
            return fmt::format("it has more than {} entry points", MaxShaderModuleEntryPoints);
        if (calls > MaxShaderModuleCalls)
            return fmt::format("it has more than {} function calls", MaxShaderModuleCalls);
        if (namedMembers > MaxShaderModuleNamedTypeMembers)
            return fmt::format("its instructions name more than {} type members in all",
                               MaxShaderModuleNamedTypeMembers);
        return {};
    }

private:
    // Opcodes by their SPIR-V numbers.
    static constexpr uint32_t CostEntryPoint = 15;
    static constexpr uint32_t CostFirstType = 19; // OpTypeVoid
    static constexpr uint32_t CostLastType = 38;  // OpTypePipe
    static constexpr uint32_t CostFunction = 54;
    static constexpr uint32_t CostFunctionCall = 57;
    static constexpr uint32_t CostVariable = 59;
    static constexpr uint32_t CostLoopMerge = 246;
    static constexpr uint32_t CostSelectionMerge = 247;
    static constexpr uint32_t CostLabel = 248;
    static constexpr uint64_t VariableWeight = 16;
    static constexpr uint64_t Saturated = uint64_t{1} << 40;

    size_t instructions = 0;
    size_t functions = 0;
    size_t blocks = 0;
    size_t functionBlocks = 0; // in the function being read
    size_t constructs = 0;
    size_t entryPoints = 0;
    size_t calls = 0;
    uint64_t namedMembers = 0;
    std::unordered_map<uint32_t, uint64_t> typeMembers; // type id -> its members, nested ones included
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
