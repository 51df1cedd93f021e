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
            scalars[words[2]] = count >= 5 ? std::min(uint64_t{words[3]} | uint64_t{words[4]} << 32, Saturated)
                                           : words[3];
        if (opcode == OpEntryPoint && count >= 3)
            entryPoints.insert(words[2]);
        if (opcode == OpFunction && count >= 3)
        {
            current = &functions[instruction.result_id];
            return;
        }
        if (opcode == OpFunctionEnd)
        {
            current = nullptr;
            return;
        }
        const auto pointee = opcode == OpVariable && count >= 2 ? pointees.find(words[1]) : pointees.end();
        const uint64_t variableBytes = pointee != pointees.end() ? bytesOf(pointee->second) : 0;
        const uint64_t valueBytes = opcode != OpVariable && instruction.type_id != 0 &&
                                            aggregates.contains(instruction.type_id)
                                        ? bytesOf(instruction.type_id)
                                        : 0;
        if (current == nullptr)
        {
            globalVariableBytes = saturatedAdd(globalVariableBytes, variableBytes);
            globalValueBytes = saturatedAdd(globalValueBytes, valueBytes);
            return;
        }
        ++current->instructions;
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
            return fmt::format("its variables come to more than {} bytes with their calls inlined",
                               MaxShaderVariableBytes);
        if (valueBytes > MaxShaderValueBytes)
            return fmt::format("its constants and values of arrays and structs come to more than {} bytes with "
                               "their calls inlined",
                               MaxShaderValueBytes);
        return {};
    }

private:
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
