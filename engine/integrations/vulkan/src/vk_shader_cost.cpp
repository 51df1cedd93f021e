#include "vk_shader_cost.h"

#include "vk_spirv.h"

#include <spirv-tools/libspirv.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace Orvel3D
{
namespace
{

using namespace Spirv;

constexpr uint32_t OpSpecConstant = 50;
constexpr uint32_t StoragePrivate = 6;
constexpr uint32_t StorageFunction = 7;
constexpr uint64_t Saturated = uint64_t{1} << 50;

uint64_t saturatedAdd(uint64_t a, uint64_t b)
{
    return std::min(a + b, Saturated); // both at most Saturated
}

uint64_t saturatedMultiply(uint64_t a, uint64_t b)
{
    return a != 0 && b > Saturated / a ? Saturated : std::min(a * b, Saturated);
}

// One function's own cost and the functions it calls (once per call).
struct Function
{
    uint64_t instructions = 0;
    uint64_t variableBytes = 0;
    uint64_t valueBytes = 0;
    std::vector<uint32_t> callees;
    uint64_t callers = 0; // calls of it
    uint64_t paths = 0;   // chains of calls that reach it
};

// One block of the function being read.
struct Block
{
    uint64_t instructions = 0;
    std::vector<uint32_t> targets; // the blocks it may branch to
    uint32_t merge = 0;            // a loop header's merge block
    bool decides = false;          // it branches on a value that is not a constant
};

// What the driver's cost grows with, counted in one walk over the module's instructions (types and constants come
// before their uses, so a type's size is known when it is declared).
class DriverCost
{
public:
    void add(const spv_parsed_instruction_t& instruction)
    {
        const uint32_t opcode = instruction.opcode;
        const uint32_t* words = instruction.words;
        const uint32_t count = instruction.num_words;
        if (opcode >= OpTypeVoid && opcode <= OpTypePipe && count >= 2)
        {
            declareType(opcode, words, count);
            return;
        }
        if ((opcode == OpConstant || opcode == OpSpecConstant) && count >= 4)
            scalars[words[2]] =
                count >= 5 ? std::min(uint64_t{words[3]} | uint64_t{words[4]} << 32, Saturated) : words[3];
        if (opcode >= OpConstantTrue && opcode <= OpSpecConstantOp && instruction.result_id != 0)
            constants.insert(instruction.result_id);
        if (opcode == OpEntryPoint && count >= 3)
            entryPoints.insert(words[2]);
        if (opcode == OpFunction && count >= 3)
        {
            current = &functions[instruction.result_id];
            return;
        }
        if (opcode == OpFunctionEnd && current != nullptr)
        {
            current->instructions = saturatedAdd(current->instructions, blockInstructions());
            blocks.clear();
            blockOf.clear();
            current = nullptr;
            return;
        }
        if (current != nullptr)
            addToBlock(instruction);
        // The variables the driver lays out itself; the interface's are bounded by the interface rules.
        const bool laidOut =
            opcode == OpVariable && count >= 4 && (words[3] == StorageFunction || words[3] == StoragePrivate);
        const auto pointee = laidOut ? pointees.find(words[1]) : pointees.end();
        const uint64_t variableBytes = pointee != pointees.end() ? bytesOf(pointee->second) : 0;
        const uint64_t valueBytes =
            opcode != OpVariable && instruction.type_id != 0 && aggregates.contains(instruction.type_id)
                ? bytesOf(instruction.type_id)
                : 0;
        if (current == nullptr)
        {
            globalVariableBytes = saturatedAdd(globalVariableBytes, variableBytes);
            globalValueBytes = saturatedAdd(globalValueBytes, valueBytes);
            return;
        }
        if (blocks.empty())
            ++current->instructions; // its parameters
        current->variableBytes = saturatedAdd(current->variableBytes, variableBytes);
        current->valueBytes = saturatedAdd(current->valueBytes, valueBytes);
        if (opcode == OpFunctionCall && count >= 4)
            current->callees.push_back(words[3]);
    }

    // The bound the module passes, as the reason to refuse it, or "" when it passes none.
    std::string boundPassed()
    {
        // Each function's chains of calls, in an order where every caller comes before its callees.
        std::vector<Function*> ready;
        for (auto& [id, function] : functions)
            for (uint32_t callee : function.callees)
                if (const auto found = functions.find(callee); found != functions.end())
                    ++found->second.callers;
        for (auto& [id, function] : functions)
        {
            if (function.callers == 0 || entryPoints.contains(id))
                function.paths = 1;
            if (function.callers == 0)
                ready.push_back(&function);
        }
        size_t done = 0;
        uint64_t instructions = 0;
        uint64_t variableBytes = globalVariableBytes;
        uint64_t valueBytes = globalValueBytes;
        while (!ready.empty())
        {
            Function& function = *ready.back();
            ready.pop_back();
            ++done;
            instructions = saturatedAdd(instructions, saturatedMultiply(function.paths, function.instructions));
            variableBytes = saturatedAdd(variableBytes, saturatedMultiply(function.paths, function.variableBytes));
            valueBytes = saturatedAdd(valueBytes, saturatedMultiply(function.paths, function.valueBytes));
            for (uint32_t callee : function.callees)
                if (const auto found = functions.find(callee); found != functions.end())
                {
                    found->second.paths = saturatedAdd(found->second.paths, function.paths);
                    if (--found->second.callers == 0)
                        ready.push_back(&found->second);
                }
        }
        if (done < functions.size())
            return "its functions call one another in a cycle";
        if (instructions > MaxShaderInlinedInstructions)
            return fmt::format("its entry points come to more than {} instructions with their calls inlined",
                               MaxShaderInlinedInstructions);
        if (variableBytes > MaxShaderVariableBytes)
            return fmt::format("its function and private variables come to more than {} bytes with their calls inlined",
                               MaxShaderVariableBytes);
        if (valueBytes > MaxShaderValueBytes)
            return fmt::format("its constants and values of arrays and structs come to more than {} bytes with "
                               "their calls inlined",
                               MaxShaderValueBytes);
        return {};
    }

private:
    // Records the instruction in the function's blocks: how many each holds, where each may branch and on what, and
    // which are loop headers.
    void addToBlock(const spv_parsed_instruction_t& instruction)
    {
        const uint32_t opcode = instruction.opcode;
        if (opcode == OpLabel)
        {
            blockOf[instruction.result_id] = static_cast<uint32_t>(blocks.size());
            blocks.emplace_back();
        }
        if (blocks.empty())
            return;
        Block& block = blocks.back();
        ++block.instructions;
        if (opcode == OpLoopMerge && instruction.num_words >= 2)
            block.merge = instruction.words[1];
        if (opcode != OpBranch && opcode != OpBranchConditional && opcode != OpSwitch)
            return;
        // The condition or selector comes first; every other id operand is a block.
        for (uint16_t i = 0; i < instruction.num_operands; ++i)
        {
            const spv_parsed_operand_t& operand = instruction.operands[i];
            if (operand.type != SPV_OPERAND_TYPE_ID)
                continue;
            const uint32_t id = instruction.words[operand.offset];
            if (opcode != OpBranch && i == 0)
                block.decides = !constants.contains(id);
            else
                block.targets.push_back(id);
        }
    }

    // The function's instructions in blocks, those of a loop the driver may unroll counted ShaderLoopWeight times:
    // a loop that may branch on a value that is not a constant (its trip count may be one the driver can tell).
    // A loop's blocks are those reached from its header without passing its merge block (more, when a branch
    // leaves it some other way, which only counts more).
    uint64_t blockInstructions() const
    {
        constexpr uint32_t None = UINT32_MAX;
        std::vector<bool> unrolled(blocks.size(), false);
        std::vector<uint32_t> seen(blocks.size(), None); // the header whose walk reached it last
        std::vector<uint32_t> members;
        for (uint32_t header = 0; header < blocks.size(); ++header)
        {
            if (blocks[header].merge == 0)
                continue;
            const auto merge = blockOf.find(blocks[header].merge);
            const uint32_t end = merge == blockOf.end() ? None : merge->second;
            members.assign(1, header);
            seen[header] = header;
            bool decides = false;
            for (size_t next = 0; next < members.size(); ++next)
            {
                const Block& block = blocks[members[next]];
                decides = decides || block.decides;
                for (uint32_t target : block.targets)
                    if (const auto found = blockOf.find(target);
                        found != blockOf.end() && found->second != end && seen[found->second] != header)
                    {
                        seen[found->second] = header;
                        members.push_back(found->second);
                    }
            }
            if (decides)
                for (uint32_t member : members)
                    unrolled[member] = true;
        }
        uint64_t sum = 0;
        for (uint32_t i = 0; i < blocks.size(); ++i)
            sum = saturatedAdd(sum, saturatedMultiply(blocks[i].instructions, unrolled[i] ? ShaderLoopWeight : 1));
        return sum;
    }

    void declareType(uint32_t opcode, const uint32_t* words, uint32_t count)
    {
        const uint32_t id = words[1];
        uint64_t size = 8; // pointers, images, samplers and the like
        switch (opcode)
        {
        case OpTypeVoid:
            size = 0;
            break;
        case OpTypeBool:
            size = 4;
            break;
        case OpTypeInt:
        case OpTypeFloat:
            size = count >= 3 ? words[2] / 8 : 4;
            break;
        case OpTypeVector:
        case OpTypeMatrix:
            size = count >= 4 ? saturatedMultiply(bytesOf(words[2]), words[3]) : Saturated;
            break;
        case OpTypeArray: {
            // A length the module computes (a specialisation constant operation) is not known here.
            const auto length = count >= 4 ? scalars.find(words[3]) : scalars.end();
            size = length == scalars.end() ? Saturated : saturatedMultiply(bytesOf(words[2]), length->second);
            aggregates.insert(id);
            break;
        }
        case OpTypeRuntimeArray:
            size = count >= 3 ? bytesOf(words[2]) : Saturated;
            aggregates.insert(id);
            break;
        case OpTypeStruct:
            size = 0;
            for (uint32_t i = 2; i < count; ++i)
                size = saturatedAdd(size, bytesOf(words[i]));
            aggregates.insert(id);
            break;
        case OpTypePointer:
            if (count >= 4)
                pointees[id] = words[3];
            break;
        default:
            break;
        }
        sizes[id] = size;
    }

    uint64_t bytesOf(uint32_t type) const
    {
        const auto found = sizes.find(type);
        return found == sizes.end() ? 8 : found->second; // a pointer declared ahead of its type
    }

    std::unordered_map<uint32_t, uint64_t> sizes;    // type -> bytes
    std::unordered_set<uint32_t> aggregates;         // array and struct types
    std::unordered_map<uint32_t, uint32_t> pointees; // pointer type -> the type it points to
    std::unordered_map<uint32_t, uint64_t> scalars;  // integer constant -> value (a specialisation's default)
    std::unordered_set<uint32_t> entryPoints;        // their functions
    std::unordered_set<uint32_t> constants;
    std::vector<Block> blocks;                      // of the function being read
    std::unordered_map<uint32_t, uint32_t> blockOf; // label -> its block's position in `blocks`
    std::unordered_map<uint32_t, Function> functions;
    Function* current = nullptr;
    uint64_t globalVariableBytes = 0;
    uint64_t globalValueBytes = 0;
};

} // namespace

std::string ShaderModuleCostRefusal(const std::vector<uint32_t>& words)
{
    DriverCost cost;
    const auto instruction = [](void* data, const spv_parsed_instruction_t* parsed) -> spv_result_t {
        static_cast<DriverCost*>(data)->add(*parsed);
        return SPV_SUCCESS;
    };
    const std::unique_ptr<spv_context_t, void (*)(spv_context)> context(spvContextCreate(SPV_ENV_VULKAN_1_3),
                                                                        spvContextDestroy);
    if (!context ||
        spvBinaryParse(context.get(), &cost, words.data(), words.size(), nullptr, instruction, nullptr) != SPV_SUCCESS)
        return "the SPIR-V parser refuses it";
    return cost.boundPassed();
}

} // namespace Orvel3D
