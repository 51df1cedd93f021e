#include "vk_shader_check.h"

#include "vk_pipelines.h"

#include <spirv-tools/libspirv.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Orvel3D
{
namespace
{

// Opcodes, decorations, storage classes, execution models and capabilities by their SPIR-V numbers.
constexpr uint32_t OpExtension = 10;
constexpr uint32_t OpEntryPoint = 15;
constexpr uint32_t OpCapability = 17;
constexpr uint32_t OpTypeInt = 21;
constexpr uint32_t OpTypeFloat = 22;
constexpr uint32_t OpTypeVector = 23;
constexpr uint32_t OpTypeMatrix = 24;
constexpr uint32_t OpTypeSampledImage = 27;
constexpr uint32_t OpTypeArray = 28;
constexpr uint32_t OpTypeStruct = 30;
constexpr uint32_t OpTypePointer = 32;
constexpr uint32_t OpConstant = 43;
constexpr uint32_t OpFunction = 54;
constexpr uint32_t OpFunctionEnd = 56;
constexpr uint32_t OpFunctionCall = 57;
constexpr uint32_t OpVariable = 59;
constexpr uint32_t OpDecorate = 71;
constexpr uint32_t OpMemberDecorate = 72;

constexpr uint32_t DecorationBlock = 2;
constexpr uint32_t DecorationArrayStride = 6;
constexpr uint32_t DecorationMatrixStride = 7;
constexpr uint32_t DecorationBuiltIn = 11;
constexpr uint32_t DecorationLocation = 30;
constexpr uint32_t DecorationBinding = 33;
constexpr uint32_t DecorationDescriptorSet = 34;
constexpr uint32_t DecorationOffset = 35;

constexpr uint32_t StorageUniformConstant = 0;
constexpr uint32_t StorageInput = 1;
constexpr uint32_t StorageUniform = 2;
constexpr uint32_t StorageOutput = 3;
constexpr uint32_t StoragePushConstant = 9;
constexpr uint32_t StorageStorageBuffer = 12;

constexpr uint32_t ModelVertex = 0;
constexpr uint32_t ModelFragment = 4;

// What the renderer's pipelines give a shader (see vk_pipelines.h).
constexpr uint32_t VertexInputLocations = 3;
constexpr uint64_t Unbounded = UINT64_MAX;

// Capabilities every Vulkan 1.3 device has without a feature to enable, and DrawParameters, which the renderer
// enables; the extensions that Vulkan 1.3 makes core or the renderer enables.
constexpr std::array AllowedCapabilities = {0u /* Matrix */,
                                            1u /* Shader */,
                                            43u /* Sampled1D */,
                                            44u /* Image1D */,
                                            46u /* SampledBuffer */,
                                            50u /* ImageQuery */,
                                            51u /* DerivativeControl */,
                                            61u /* GroupNonUniform */,
                                            4427u /* DrawParameters */};
constexpr std::array AllowedExtensions = {"SPV_KHR_shader_draw_parameters", "SPV_KHR_storage_buffer_storage_class",
                                          "SPV_KHR_non_semantic_info", "SPV_KHR_terminate_invocation"};

struct Variable
{
    uint32_t id = 0;
    uint32_t pointee = 0;
    uint32_t storage = 0;
};

struct EntryPoint
{
    uint32_t model = 0;
    uint32_t function = 0;
    std::string name;
    std::vector<uint32_t> interface;
};

// The literal string that starts at `words[first]`, and the word after its NUL.
std::pair<std::string, size_t> literalString(const std::vector<uint32_t>& words, size_t first, size_t last)
{
    std::string text;
    for (size_t i = first; i < last; ++i)
        for (int byte = 0; byte < 4; ++byte)
        {
            const char c = static_cast<char>((words[i] >> (8 * byte)) & 0xFFu);
            if (c == '\0')
                return {text, i + 1};
            text.push_back(c);
        }
    return {text, last};
}

// What one walk over a module that the validator accepted collects.
class ModuleFacts
{
public:
    explicit ModuleFacts(const std::vector<uint32_t>& words) : code(words)
    {
        for (size_t at = 5; at < words.size();)
        {
            const uint32_t count = words[at] >> 16;
            add(words, at, count);
            at += count;
        }
    }

    // Why the module's resources, inputs and outputs do not fit the renderer's pipelines; "" when they do.
    std::string interfaceProblem(bool hasTextureSet) const
    {
        for (uint32_t capability : capabilities)
            if (std::find(AllowedCapabilities.begin(), AllowedCapabilities.end(), capability) ==
                AllowedCapabilities.end())
                return fmt::format("it needs the capability {}, which the renderer does not enable", capability);
        for (const std::string& extension : extensions)
            if (std::find(AllowedExtensions.begin(), AllowedExtensions.end(), extension) == AllowedExtensions.end())
                return fmt::format("it needs the extension {}, which the renderer does not enable", extension);
        for (const Variable& variable : variables)
            if (std::string problem = resourceProblem(variable, hasTextureSet); !problem.empty())
                return problem;
        const EntryPoint* vertex = entryPoint(ModelVertex, "vertex");
        const EntryPoint* fragment = entryPoint(ModelFragment, "fragment");
        if (vertex == nullptr || fragment == nullptr)
            return "it lacks the entry points \"vertex\" and \"fragment\"";
        if (std::string problem = vertexInputProblem(*vertex); !problem.empty())
            return problem;
        if (std::string problem = stageLinkProblem(*vertex, *fragment); !problem.empty())
            return problem;
        return vertexResourceProblem(*vertex);
    }

private:
    void add(const std::vector<uint32_t>& words, size_t at, uint32_t count)
    {
        const uint32_t opcode = words[at] & 0xFFFFu;
        const uint32_t* operands = words.data() + at + 1;
        const uint32_t operandCount = count - 1;
        if (opcode == OpCapability && operandCount >= 1)
            capabilities.push_back(operands[0]);
        else if (opcode == OpExtension)
            extensions.push_back(literalString(words, at + 1, at + count).first);
        else if (opcode == OpEntryPoint && operandCount >= 3)
        {
            auto [name, next] = literalString(words, at + 3, at + count);
            entryPoints.push_back({operands[0],
                                   operands[1],
                                   std::move(name),
                                   {words.begin() + static_cast<std::ptrdiff_t>(next),
                                    words.begin() + static_cast<std::ptrdiff_t>(at + count)}});
        }
        else if (opcode >= OpTypeInt && opcode <= OpTypePointer && operandCount >= 1)
            types[operands[0]] = {opcode, std::vector<uint32_t>(operands + 1, operands + operandCount)};
        else if (opcode == OpConstant && operandCount >= 3)
            constants[operands[1]] = operands[2];
        else if (opcode == OpVariable && operandCount >= 3 && operands[2] != 7 /* Function */)
        {
            variableAt[operands[1]] = variables.size();
            variables.push_back({operands[1], pointee(operands[0]), operands[2]});
        }
        else if (opcode == OpDecorate && operandCount >= 2)
            decorations[operands[0]][operands[1]] = operandCount >= 3 ? operands[2] : 0;
        else if (opcode == OpMemberDecorate && operandCount >= 3)
            memberDecorations[{operands[0], operands[1]}][operands[2]] = operandCount >= 4 ? operands[3] : 0;
    }

    uint32_t pointee(uint32_t pointerType) const
    {
        const auto type = types.find(pointerType);
        return type != types.end() && type->second.first == OpTypePointer && type->second.second.size() >= 2
                   ? type->second.second[1]
                   : 0;
    }

    const uint32_t* decoration(uint32_t id, uint32_t which) const
    {
        const auto found = decorations.find(id);
        if (found == decorations.end())
            return nullptr;
        const auto value = found->second.find(which);
        return value == found->second.end() ? nullptr : &value->second;
    }

    const uint32_t* memberDecoration(uint32_t structType, uint32_t member, uint32_t which) const
    {
        const auto found = memberDecorations.find({structType, member});
        if (found == memberDecorations.end())
            return nullptr;
        const auto value = found->second.find(which);
        return value == found->second.end() ? nullptr : &value->second;
    }

    // The bytes a value of `type` takes in an explicitly laid-out block; `matrixStride` is the stride its member
    // declares (0 for none). Unbounded for types a block of this renderer cannot hold.
    // Each (type, stride) is sized once: structs that hold a struct many times over stay linear in the module.
    uint64_t sizeOf(uint32_t type, uint32_t matrixStride, int depth) const
    {
        const uint64_t key = (uint64_t{type} << 32) | matrixStride;
        if (const auto known = sizes.find(key); known != sizes.end())
            return known->second;
        const uint64_t size = measure(type, matrixStride, depth);
        sizes[key] = size;
        return size;
    }

    uint64_t measure(uint32_t type, uint32_t matrixStride, int depth) const
    {
        const auto found = types.find(type);
        if (found == types.end() || depth > 16)
            return Unbounded;
        const auto& [opcode, operands] = found->second;
        switch (opcode)
        {
        case OpTypeInt:
        case OpTypeFloat:
            return operands.empty() ? Unbounded : operands[0] / 8;
        case OpTypeVector:
            return operands.size() < 2 ? Unbounded : scaled(sizeOf(operands[0], 0, depth + 1), operands[1]);
        case OpTypeMatrix:
            if (operands.size() < 2)
                return Unbounded;
            return matrixStride != 0 ? uint64_t{matrixStride} * operands[1]
                                     : scaled(sizeOf(operands[0], 0, depth + 1), operands[1]);
        case OpTypeArray: {
            const auto length = operands.size() < 2 ? constants.end() : constants.find(operands[1]);
            if (length == constants.end())
                return Unbounded;
            const uint32_t* stride = decoration(type, DecorationArrayStride);
            return scaled(stride != nullptr ? *stride : sizeOf(operands[0], matrixStride, depth + 1), length->second);
        }
        case OpTypeStruct: {
            uint64_t end = 0;
            for (uint32_t member = 0; member < operands.size(); ++member)
            {
                const uint32_t* offset = memberDecoration(type, member, DecorationOffset);
                const uint32_t* stride = memberDecoration(type, member, DecorationMatrixStride);
                const uint64_t size = sizeOf(operands[member], stride != nullptr ? *stride : 0, depth + 1);
                if (offset == nullptr || size >= Unbounded - *offset)
                    return Unbounded;
                end = std::max(end, *offset + size);
            }
            return end;
        }
        default:
            return Unbounded;
        }
    }

    static uint64_t scaled(uint64_t size, uint64_t count)
    {
        return size == Unbounded || (size != 0 && count >= Unbounded / size) ? Unbounded : size * count;
    }

    bool isOpcode(uint32_t type, uint32_t opcode) const
    {
        const auto found = types.find(type);
        return found != types.end() && found->second.first == opcode;
    }

    static std::string unprovided(const std::string& slot)
    {
        return fmt::format("it declares a resource at {} that the renderer does not provide (set 0, binding 0 is "
                           "the camera uniform block, set 1, binding 1 the base-colour texture)",
                           slot);
    }

    std::string resourceProblem(const Variable& variable, bool hasTextureSet) const
    {
        const uint32_t* set = decoration(variable.id, DecorationDescriptorSet);
        const uint32_t* binding = decoration(variable.id, DecorationBinding);
        const auto slot = [&] { return fmt::format("set {}, binding {}", set ? *set : 0, binding ? *binding : 0); };
        switch (variable.storage)
        {
        case StoragePushConstant: {
            const uint64_t size = sizeOf(variable.pointee, 0, 0);
            if (size > PushConstantBytes)
                return fmt::format("its push constants take more than the {} bytes the renderer gives",
                                   PushConstantBytes);
            return {};
        }
        case StorageUniformConstant:
            if (set != nullptr && binding != nullptr && *set == 1 && *binding == 1 && hasTextureSet &&
                isOpcode(variable.pointee, OpTypeSampledImage))
                return {};
            return unprovided(slot());
        case StorageUniform:
            if (set != nullptr && binding != nullptr && *set == 0 && *binding == 0 &&
                isOpcode(variable.pointee, OpTypeStruct) && decoration(variable.pointee, DecorationBlock) != nullptr)
            {
                if (sizeOf(variable.pointee, 0, 0) <= CameraUniformBytes)
                    return {};
                return fmt::format("its uniform block at set 0, binding 0 is larger than the {} bytes the "
                                   "renderer gives",
                                   CameraUniformBytes);
            }
            return unprovided(slot());
        case StorageStorageBuffer:
            return fmt::format("it declares a storage buffer at {}, which the renderer does not provide", slot());
        default:
            return {};
        }
    }

    const EntryPoint* entryPoint(uint32_t model, const std::string& name) const
    {
        for (const EntryPoint& entry : entryPoints)
            if (entry.model == model && entry.name == name)
                return &entry;
        return nullptr;
    }

    const Variable* variable(uint32_t id) const
    {
        const auto found = variableAt.find(id);
        return found == variableAt.end() ? nullptr : &variables[found->second];
    }

    // A built-in variable, or a block of built-ins such as gl_PerVertex.
    bool isBuiltIn(const Variable& variable) const
    {
        if (decoration(variable.id, DecorationBuiltIn) != nullptr)
            return true;
        uint32_t type = variable.pointee;
        while (isOpcode(type, OpTypeArray))
            type = types.at(type).second[0];
        return isOpcode(type, OpTypeStruct) && memberDecoration(type, 0, DecorationBuiltIn) != nullptr;
    }

    // The 32-bit float scalar or vector `type` as "f32xN"; other types by their id, which only equal types share.
    std::string shape(uint32_t type) const
    {
        uint32_t components = 1;
        uint32_t scalar = type;
        if (isOpcode(type, OpTypeVector) && types.at(type).second.size() >= 2)
        {
            scalar = types.at(type).second[0];
            components = types.at(type).second[1];
        }
        if (isOpcode(scalar, OpTypeFloat) && types.at(scalar).second == std::vector<uint32_t>{32})
            return fmt::format("f32x{}", components);
        return fmt::format("type {}", type);
    }

    // The vertex stage reads only the three float attributes the renderer's vertex binding provides.
    std::string vertexInputProblem(const EntryPoint& vertex) const
    {
        for (uint32_t id : vertex.interface)
        {
            const Variable* input = variable(id);
            if (input == nullptr || input->storage != StorageInput || isBuiltIn(*input))
                continue;
            const uint32_t* location = decoration(id, DecorationLocation);
            if (location == nullptr || *location >= VertexInputLocations)
                return fmt::format("its vertex stage reads an input at location {}, which the renderer does not "
                                   "provide (0 position, 1 colour, 2 texture coordinates)",
                                   location != nullptr ? fmt::format("{}", *location) : std::string("(none)"));
            if (shape(input->pointee).rfind("f32x", 0) != 0)
                return fmt::format("its vertex stage reads location {} as other than 32-bit floats", *location);
        }
        return {};
    }

    // Every input of the fragment stage is written by the vertex stage, at its location and of its type.
    std::string stageLinkProblem(const EntryPoint& vertex, const EntryPoint& fragment) const
    {
        std::map<uint32_t, std::string> written;
        for (uint32_t id : vertex.interface)
            if (const Variable* output = variable(id);
                output != nullptr && output->storage == StorageOutput && !isBuiltIn(*output))
                if (const uint32_t* location = decoration(id, DecorationLocation))
                    written[*location] = shape(output->pointee);
        for (uint32_t id : fragment.interface)
        {
            const Variable* input = variable(id);
            const uint32_t* location = decoration(id, DecorationLocation);
            if (input == nullptr || input->storage != StorageInput || isBuiltIn(*input) || location == nullptr)
                continue;
            const auto output = written.find(*location);
            if (output == written.end() || output->second != shape(input->pointee))
                return fmt::format("its fragment stage reads location {}, which its vertex stage does not write "
                                   "as the same type",
                                   *location);
        }
        return {};
    }

    // The set layout gives the texture (set 1, binding 1) to the fragment stage only; the camera block and the
    // push constants are given to both stages.
    std::string vertexResourceProblem(const EntryPoint& vertex) const
    {
        std::unordered_set<uint32_t> used;
        if (!collectStaticUse(vertex.function, used))
            return "the SPIR-V parser refuses it";
        for (const Variable& resource : variables)
        {
            const uint32_t* set = decoration(resource.id, DecorationDescriptorSet);
            if (resource.storage == StorageUniformConstant && set != nullptr && *set == 1 && used.contains(resource.id))
                return "its vertex stage reads the texture at set 1, binding 1, which the renderer gives to the "
                       "fragment stage only";
        }
        return {};
    }

    // Adds to `used` the module-level variables that the function `root` and every function it calls, directly or
    // not, name. The SPIR-V parser says which operands are ids, so a literal never passes for a variable.
    bool collectStaticUse(uint32_t root, std::unordered_set<uint32_t>& used) const
    {
        struct Walk
        {
            const std::unordered_map<uint32_t, size_t>& globals;
            uint32_t current = 0; // the function being read, 0 between functions
            std::unordered_map<uint32_t, std::unordered_set<uint32_t>> named = {}; // function -> variables and callees
        } walk{variableAt};
        const auto instruction = [](void* data, const spv_parsed_instruction_t* parsed) -> spv_result_t {
            Walk& reading = *static_cast<Walk*>(data);
            if (parsed->opcode == OpFunction)
                reading.current = parsed->result_id;
            else if (parsed->opcode == OpFunctionEnd)
                reading.current = 0;
            else if (reading.current != 0)
                for (uint16_t i = 0; i < parsed->num_operands; ++i)
                {
                    const spv_parsed_operand_t& operand = parsed->operands[i];
                    if (operand.type != SPV_OPERAND_TYPE_ID)
                        continue;
                    const uint32_t id = parsed->words[operand.offset];
                    if (reading.globals.contains(id) || (parsed->opcode == OpFunctionCall && i == 2))
                        reading.named[reading.current].insert(id);
                }
            return SPV_SUCCESS;
        };
        const std::unique_ptr<spv_context_t, void (*)(spv_context)> context(spvContextCreate(SPV_ENV_VULKAN_1_3),
                                                                            spvContextDestroy);
        if (!context || spvBinaryParse(context.get(), &walk, code.data(), code.size(), nullptr, instruction, nullptr) !=
                            SPV_SUCCESS)
            return false;
        std::unordered_set<uint32_t> visited{root};
        std::vector<uint32_t> pending{root};
        while (!pending.empty())
        {
            const auto found = walk.named.find(pending.back());
            pending.pop_back();
            if (found == walk.named.end())
                continue;
            for (uint32_t id : found->second)
                if (walk.globals.contains(id))
                    used.insert(id);
                else if (visited.insert(id).second)
                    pending.push_back(id);
        }
        return true;
    }

    const std::vector<uint32_t>& code; // the module itself, for the parser
    std::vector<uint32_t> capabilities;
    std::vector<std::string> extensions;
    std::vector<EntryPoint> entryPoints;
    std::unordered_map<uint32_t, std::pair<uint32_t, std::vector<uint32_t>>> types; // id -> opcode, operands
    std::unordered_map<uint32_t, uint32_t> constants;
    std::vector<Variable> variables; // module-level
    std::unordered_map<uint32_t, size_t> variableAt;      // id -> position in `variables`
    mutable std::unordered_map<uint64_t, uint64_t> sizes; // (type, matrix stride) -> bytes, as sizeOf found them
    std::unordered_map<uint32_t, std::unordered_map<uint32_t, uint32_t>> decorations;
    std::map<std::pair<uint32_t, uint32_t>, std::unordered_map<uint32_t, uint32_t>> memberDecorations;
};

std::atomic<uint64_t> validations{0};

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

// Why `words` are too large for the validator to read in bounded time, or "" when they fit the caps. A word count
// of 0 or one that runs past the end stops the count: the validator refuses such framing as soon as it reads it.
std::string sizeRefusal(const std::vector<uint32_t>& words)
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

// The validator's first complaint about `words`, or "" when it accepts them.
std::string validatorComplaint(const std::vector<uint32_t>& words)
{
    ++validations;
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
    std::string complaint;
    tools.SetMessageConsumer([&complaint](spv_message_level_t, const char*, const spv_position_t&, const char* text) {
        if (complaint.empty() && text != nullptr)
            complaint = text;
    });
    if (tools.Validate(words.data(), words.size(), spvtools::ValidatorOptions()))
        return {};
    complaint = complaint.substr(0, complaint.find('\n'));
    return complaint.empty() ? std::string("the SPIR-V validator refuses it")
                             : "the SPIR-V validator refuses it: " + complaint;
}

} // namespace

std::string ShaderModuleRefusal(const std::vector<uint32_t>& words, bool hasTextureSet)
{
    if (std::string refusal = sizeRefusal(words); !refusal.empty())
        return refusal;
    if (std::string complaint = validatorComplaint(words); !complaint.empty())
        return complaint;
    return ModuleFacts(words).interfaceProblem(hasTextureSet);
}

uint64_t ShaderModuleValidations()
{
    return validations;
}

} // namespace Orvel3D
