#include "vk_shader_check.h"

#include "vk_pipelines.h"
#include "vk_shader_caps.h"
#include "vk_shader_cost.h"
#include "vk_spirv.h"

#include <spirv-tools/libspirv.hpp>
#include <vulkan/vulkan.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Orvel3D
{
namespace
{

using namespace Spirv;

// What the renderer's pipelines give a shader (see vk_pipelines.h).
constexpr uint32_t VertexInputLocations = 3;
constexpr uint64_t Unbounded = UINT64_MAX;

// Capabilities every Vulkan 1.3 device has without a feature to enable; DrawParameters and the group operations
// capabilities are added as the device gives them (capabilityEnabled). The extensions that Vulkan 1.3 makes core;
// SPV_KHR_shader_draw_parameters goes with DrawParameters.
constexpr std::array AllowedCapabilities = {0u /* Matrix */,
                                            1u /* Shader */,
                                            43u /* Sampled1D */,
                                            44u /* Image1D */,
                                            46u /* SampledBuffer */,
                                            50u /* ImageQuery */,
                                            51u /* DerivativeControl */};
constexpr std::array AllowedExtensions = {"SPV_KHR_storage_buffer_storage_class", "SPV_KHR_non_semantic_info",
                                          "SPV_KHR_terminate_invocation"};
constexpr uint32_t CapabilityGroupNonUniform = 61; // GroupNonUniformVote to GroupNonUniformQuad follow: 62 to 68
constexpr uint32_t CapabilityGroupNonUniformQuad = 68;
constexpr uint32_t CapabilityDrawParameters = 4427;

// Whether the renderer's device lets a module declare `capability`: those without a feature, DrawParameters when
// the renderer enabled it, and each group operations capability whose kind of operation (basic, vote, arithmetic,
// ballot, shuffle, relative shuffle, clustered, quad: Vulkan's subgroup feature bits in the capabilities' order)
// the device supports.
bool capabilityEnabled(uint32_t capability, const ShaderStageLimits& limits)
{
    if (capability == CapabilityDrawParameters)
        return limits.drawParameters;
    if (capability >= CapabilityGroupNonUniform && capability <= CapabilityGroupNonUniformQuad)
        return (limits.subgroupOperations & (1u << (capability - CapabilityGroupNonUniform))) != 0;
    return std::find(AllowedCapabilities.begin(), AllowedCapabilities.end(), capability) != AllowedCapabilities.end();
}

bool extensionEnabled(const std::string& extension, const ShaderStageLimits& limits)
{
    if (extension == "SPV_KHR_shader_draw_parameters")
        return limits.drawParameters;
    return std::find(AllowedExtensions.begin(), AllowedExtensions.end(), extension) != AllowedExtensions.end();
}

// The operand (counted from 0 after the opcode) that holds the image operands mask of the image instruction
// `opcode`, or 0 for an instruction that takes none.
uint32_t imageOperandsAt(uint32_t opcode)
{
    switch (opcode)
    {
    case OpImageSampleImplicitLod:
    case OpImageSampleExplicitLod:
    case OpImageSampleProjImplicitLod:
    case OpImageSampleProjExplicitLod:
    case OpImageFetch:
    case OpImageRead:
        return 4;
    case OpImageSampleDrefImplicitLod:
    case OpImageSampleDrefExplicitLod:
    case OpImageSampleProjDrefImplicitLod:
    case OpImageSampleProjDrefExplicitLod:
    case OpImageGather:
    case OpImageDrefGather:
        return 5;
    case OpImageWrite:
        return 3;
    default:
        return 0;
    }
}

struct Variable
{
    uint32_t id = 0;
    uint32_t pointee = 0;
    uint32_t storage = 0;
};

// An image instruction's offsets: the ids of its ConstOffset, Offset, ConstOffsets and Offsets operands.
struct ImageOffsets
{
    bool isGather = false;
    std::vector<uint32_t> offsets;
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
    std::string interfaceProblem(bool hasTextureSet, const ShaderStageLimits& limits) const
    {
        for (uint32_t capability : capabilities)
            if (!capabilityEnabled(capability, limits))
                return fmt::format(
                    "it needs the capability {}, which the renderer does not enable{}", capability,
                    capability >= CapabilityGroupNonUniform && capability <= CapabilityGroupNonUniformQuad
                        ? fmt::format(" (the device's subgroup operations are {:#x})", limits.subgroupOperations)
                        : std::string());
        for (const std::string& extension : extensions)
            if (!extensionEnabled(extension, limits))
                return fmt::format("it needs the extension {}, which the renderer does not enable", extension);
        if (!paddedName)
            return "an entry point's name is not padded with zeros";
        if (conflictingDecoration.has_value())
            return fmt::format("it gives an id the decoration {} twice with different values", *conflictingDecoration);
        if (std::string problem = matrixLayoutProblem(); !problem.empty())
            return problem;
        if (std::string problem = builtInProblem(); !problem.empty())
            return problem;
        for (const Variable& variable : variables)
            if (std::string problem = resourceProblem(variable, hasTextureSet); !problem.empty())
                return problem;
        const EntryPoint* vertex = entryPoint(ExecutionModelVertex, "vertex");
        const EntryPoint* fragment = entryPoint(ExecutionModelFragment, "fragment");
        if (vertex == nullptr || fragment == nullptr)
            return "it lacks the entry points \"vertex\" and \"fragment\"";
        if (std::string problem = offsetProblem(limits); !problem.empty())
            return problem;
        if (std::string problem = groupOperationProblem(limits); !problem.empty())
            return problem;
        if (std::string problem = vertexInputProblem(*vertex); !problem.empty())
            return problem;
        if (std::string problem = stageLinkProblem(*vertex, *fragment, limits); !problem.empty())
            return problem;
        return vertexResourceProblem(*vertex);
    }

private:
    void add(const std::vector<uint32_t>& words, size_t at, uint32_t count)
    {
        const uint32_t opcode = words[at] & 0xFFFFu;
        const uint32_t* operands = words.data() + at + 1;
        const uint32_t operandCount = count - 1;
        if (opcode == OpImageSampleDrefImplicitLod || opcode == OpImageSampleDrefExplicitLod ||
            opcode == OpImageSampleProjDrefImplicitLod || opcode == OpImageSampleProjDrefExplicitLod ||
            opcode == OpImageDrefGather)
            comparesDepth = true;
        if (const uint32_t mask = imageOperandsAt(opcode); mask != 0 && operandCount > mask)
            addImageOffsets(opcode, operands + mask, operandCount - mask);
        if (opcode >= OpGroupNonUniformElect && opcode <= OpGroupNonUniformQuadSwap)
            groupOperations.push_back(opcode);
        if (opcode == OpCapability && operandCount >= 1)
            capabilities.push_back(operands[0]);
        else if (opcode == OpExtension)
            extensions.push_back(literalString(words, at + 1, at + count).first);
        else if (opcode == OpEntryPoint && operandCount >= 3)
        {
            auto [name, next] = literalString(words, at + 3, at + count);
            // The name's last word is padded with zeros; the validator lets other bytes stand there, and a
            // reader may then take them for part of the name or the interface.
            if (next > at + 3 && (words[next - 1] >> (8 * (name.size() % 4))) != 0)
                paddedName = false;
            entryPoints.push_back({operands[0],
                                   operands[1],
                                   std::move(name),
                                   {words.begin() + static_cast<std::ptrdiff_t>(next),
                                    words.begin() + static_cast<std::ptrdiff_t>(at + count)}});
        }
        else if (opcode >= OpTypeBool && opcode <= OpTypePointer && operandCount >= 1)
            types[operands[0]] = {opcode, std::vector<uint32_t>(operands + 1, operands + operandCount)};
        else if (opcode == OpConstant && operandCount >= 3)
            constants[operands[1]] = operands[2];
        else if (opcode == OpSpecConstant && operandCount >= 3)
            specConstants[operands[1]] = operands[2];
        else if ((opcode == OpConstantComposite || opcode == OpSpecConstantComposite) && operandCount >= 2)
            composites[operands[1]] = std::vector<uint32_t>(operands + 2, operands + operandCount);
        else if (opcode == OpConstantNull && operandCount >= 2)
            nullConstants[operands[1]] = operands[0];
        else if (opcode == OpVariable && operandCount >= 3 && operands[2] != 7 /* Function */)
        {
            variableAt[operands[1]] = variables.size();
            variables.push_back({operands[1], pointee(operands[0]), operands[2]});
        }
        else if (opcode == OpDecorate && operandCount >= 2)
            decorate(decorations[operands[0]], operands[1], operandCount >= 3 ? operands[2] : 0);
        else if (opcode == OpMemberDecorate && operandCount >= 3)
            decorate(memberDecorations[{operands[0], operands[1]}], operands[2], operandCount >= 4 ? operands[3] : 0);
        else if (opcode == OpGroupDecorate && operandCount >= 1)
        {
            // A decoration group's decorations precede the instructions that apply them.
            const auto group = decorations.find(operands[0]);
            for (uint32_t i = 1; group != decorations.end() && i < operandCount; ++i)
                for (const auto& [which, value] : group->second)
                    decorate(decorations[operands[i]], which, value);
        }
        else if (opcode == OpGroupMemberDecorate && operandCount >= 1)
        {
            const auto group = decorations.find(operands[0]);
            for (uint32_t i = 1; group != decorations.end() && i + 1 < operandCount; i += 2)
                for (const auto& [which, value] : group->second)
                    decorate(memberDecorations[{operands[i], operands[i + 1]}], which, value);
        }
    }

    // Records that an id or member has the decoration `which` of `value`. The same decoration given again with
    // another value (two Bindings, two Locations) makes the module ambiguous: drivers may read either.
    void decorate(std::unordered_map<uint32_t, uint32_t>& decorated, uint32_t which, uint32_t value)
    {
        const auto [found, added] = decorated.emplace(which, value);
        if (!added && found->second != value)
            conflictingDecoration = which;
    }

    // Records the offset operands that follow the image operands `mask` (`operands[0]`) of an image instruction.
    void addImageOffsets(uint32_t opcode, const uint32_t* operands, uint32_t count)
    {
        ImageOffsets image{opcode == OpImageGather || opcode == OpImageDrefGather, {}};
        // Each bit's operand count, lowest bit first; the bits past MakeTexelVisible up to Offsets take none.
        static constexpr std::array<std::pair<uint32_t, uint32_t>, 11> Takes = {{{ImageOperandsBias, 1},
                                                                                 {ImageOperandsLod, 1},
                                                                                 {ImageOperandsGrad, 2},
                                                                                 {ImageOperandsConstOffset, 1},
                                                                                 {ImageOperandsOffset, 1},
                                                                                 {ImageOperandsConstOffsets, 1},
                                                                                 {ImageOperandsSample, 1},
                                                                                 {ImageOperandsMinLod, 1},
                                                                                 {ImageOperandsMakeTexelAvailable, 1},
                                                                                 {ImageOperandsMakeTexelVisible, 1},
                                                                                 {ImageOperandsOffsets, 1}}};
        const uint32_t mask = operands[0];
        uint32_t next = 1;
        for (const auto& [bit, takes] : Takes)
        {
            if ((mask & bit) == 0)
                continue;
            const bool isOffset = bit == ImageOperandsConstOffset || bit == ImageOperandsOffset ||
                                  bit == ImageOperandsConstOffsets || bit == ImageOperandsOffsets;
            if (isOffset)
                image.offsets.push_back(next < count ? operands[next] : 0);
            next += takes;
        }
        if (!image.offsets.empty())
            imageOffsets.push_back(std::move(image));
    }

    // Adds to `values` the integers the constant `id` holds (a vector's or array's, in order); false when `id` is
    // no constant made of integer constants.
    bool constantIntegers(uint32_t id, std::vector<int32_t>& values, int depth) const
    {
        if (depth > 16)
            return false;
        if (const auto scalar = constants.find(id); scalar != constants.end())
            values.push_back(static_cast<int32_t>(scalar->second));
        else if (const auto special = specConstants.find(id); special != specConstants.end())
            values.push_back(static_cast<int32_t>(special->second));
        else if (const auto null = nullConstants.find(id); null != nullConstants.end())
        {
            const uint64_t count = componentsOf(null->second, 0);
            if (count > 16)
                return false;
            values.insert(values.end(), count, 0);
        }
        else if (const auto composite = composites.find(id); composite != composites.end())
        {
            for (uint32_t member : composite->second)
                if (!constantIntegers(member, values, depth + 1))
                    return false;
        }
        else
            return false;
        return true;
    }

    // Every offset an image instruction names lies within the device's texel offsets, or its gather offsets for a
    // gather; drivers read offsets only as constants.
    std::string offsetProblem(const ShaderStageLimits& limits) const
    {
        for (const ImageOffsets& image : imageOffsets)
        {
            const int64_t low = image.isGather ? limits.minTexelGatherOffset : limits.minTexelOffset;
            const int64_t high = image.isGather ? limits.maxTexelGatherOffset : limits.maxTexelOffset;
            const char* what = image.isGather ? "gather" : "texel";
            for (uint32_t id : image.offsets)
            {
                std::vector<int32_t> values;
                if (!constantIntegers(id, values, 0))
                    return fmt::format("it gives an image instruction an offset that is not a constant, which the "
                                       "device's {} offsets ({} to {}) cannot be checked against",
                                       what, low, high);
                for (int32_t value : values)
                    if (value < low || value > high)
                        return fmt::format("it gives an image instruction the offset {}, outside the device's {} "
                                           "offsets ({} to {})",
                                           value, what, low, high);
            }
        }
        return {};
    }

    // Group operations (all of subgroup scope in Vulkan) only where the device supports them in both stages, and
    // quad operations only where it supports them in all stages: both stages are built from the one module, and
    // the validation layer holds each stage to every group operation in the module, whichever stage runs it.
    std::string groupOperationProblem(const ShaderStageLimits& limits) const
    {
        constexpr uint32_t BothStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        for (uint32_t opcode : groupOperations)
        {
            if ((limits.subgroupStages & BothStages) != BothStages)
                return fmt::format("it has a group operation, and the device supports them in the stages {:#x}, "
                                   "not in both the vertex and the fragment stage",
                                   limits.subgroupStages);
            if ((opcode == OpGroupNonUniformQuadBroadcast || opcode == OpGroupNonUniformQuadSwap) &&
                !limits.subgroupQuadOperationsInAllStages)
                return "it has a quad operation, and the device supports them only in the fragment and compute stages";
        }
        return {};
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

    // How the block member that holds a matrix (or an array of them) lays it out: the stride between its columns,
    // or its rows when row-major; 0 when the member declares none.
    struct MatrixLayout
    {
        uint32_t stride = 0;
        bool rowMajor = false;
    };

    // The bytes a value of `type` spans in an explicitly laid-out block, from its offset to the end of its last
    // byte, `matrix` being its member's matrix layout. Unbounded for types a block of this renderer cannot hold
    // (runtime arrays among them) and for layouts the module leaves undeclared.
    // Each (type, layout) is sized once: structs that hold a struct many times over stay linear in the module.
    uint64_t sizeOf(uint32_t type, MatrixLayout matrix, int depth) const
    {
        const std::tuple key{type, matrix.stride, matrix.rowMajor};
        if (const auto known = sizes.find(key); known != sizes.end())
            return known->second;
        const uint64_t size = measure(type, matrix, depth);
        sizes[key] = size;
        return size;
    }

    uint64_t measure(uint32_t type, MatrixLayout matrix, int depth) const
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
            return operands.size() < 2 ? Unbounded : scaled(sizeOf(operands[0], {}, depth + 1), operands[1]);
        case OpTypeMatrix: {
            // Column-major, each column is a vector at its stride; row-major, each row is (a vector as long as the
            // matrix has columns).
            const auto column = operands.size() < 2 ? types.end() : types.find(operands[0]);
            if (column == types.end() || column->second.first != OpTypeVector || column->second.second.size() < 2 ||
                matrix.stride == 0)
                return Unbounded;
            const uint32_t rows = column->second.second[1];
            const uint32_t columns = operands[1];
            const uint64_t scalar = sizeOf(column->second.second[0], {}, depth + 1);
            return matrix.rowMajor ? spanned(matrix.stride, rows, scaled(scalar, columns))
                                   : spanned(matrix.stride, columns, scaled(scalar, rows));
        }
        case OpTypeArray: {
            const auto length = operands.size() < 2 ? constants.end() : constants.find(operands[1]);
            const uint32_t* stride = decoration(type, DecorationArrayStride);
            if (length == constants.end() || stride == nullptr)
                return Unbounded;
            return spanned(*stride, length->second, sizeOf(operands[0], matrix, depth + 1));
        }
        case OpTypeStruct: {
            uint64_t end = 0;
            for (uint32_t member = 0; member < operands.size(); ++member)
            {
                const uint32_t* offset = memberDecoration(type, member, DecorationOffset);
                const uint32_t* stride = memberDecoration(type, member, DecorationMatrixStride);
                const MatrixLayout layout{stride != nullptr ? *stride : 0,
                                          memberDecoration(type, member, DecorationRowMajor) != nullptr};
                const uint64_t size = sizeOf(operands[member], layout, depth + 1);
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

    // A matrix layout (RowMajor, ColMajor, MatrixStride) is only meaningful on a member that holds matrices; the
    // validator lets it stand on any member, and drivers refuse to build such a module.
    std::string matrixLayoutProblem() const
    {
        for (const auto& [member, decorated] : memberDecorations)
        {
            if (!decorated.contains(DecorationRowMajor) && !decorated.contains(DecorationColMajor) &&
                !decorated.contains(DecorationMatrixStride))
                continue;
            const auto structType = types.find(member.first);
            uint32_t type = structType != types.end() && member.second < structType->second.second.size()
                                ? structType->second.second[member.second]
                                : 0;
            while (isOpcode(type, OpTypeArray) || isOpcode(type, OpTypeRuntimeArray))
                type = types.at(type).second.empty() ? 0 : types.at(type).second[0];
            if (!isOpcode(type, OpTypeMatrix))
                return fmt::format("it gives member {} of type {} a matrix layout, and the member holds no matrix",
                                   member.second, member.first);
        }
        return {};
    }

    // Built-ins are inputs or outputs of the two stages, of the kinds those stages have, and have no Location or
    // Component. The validator lets a built-in decoration stand on other variables (a texture, say), and a Location
    // on a built-in block's member, which drivers then fail on or count among the stage's own variables.
    std::string builtInProblem() const
    {
        // Position, PointSize, ClipDistance, CullDistance, FragDepth, SampleMask; then FragCoord, PointCoord,
        // FrontFacing, HelperInvocation, VertexIndex, InstanceIndex and the draw parameters.
        static constexpr std::array Outputs = {0u, 1u, 3u, 4u, 22u, 20u};
        static constexpr std::array Inputs = {3u, 4u, 20u, 15u, 16u, 17u, 23u, 42u, 43u, 4424u, 4425u, 4426u};
        const auto allowed = [](uint32_t storage, const uint32_t* builtIn) {
            if (builtIn == nullptr)
                return true;
            if (storage == StorageOutput)
                return std::find(Outputs.begin(), Outputs.end(), *builtIn) != Outputs.end();
            return storage == StorageInput && std::find(Inputs.begin(), Inputs.end(), *builtIn) != Inputs.end();
        };
        std::unordered_set<uint32_t> declared; // the module's variables
        for (const Variable& variable : variables)
        {
            uint32_t type = variable.pointee;
            while (isOpcode(type, OpTypeArray))
                type = types.at(type).second[0];
            bool fits = allowed(variable.storage, decoration(variable.id, DecorationBuiltIn));
            for (uint32_t member = 0; isOpcode(type, OpTypeStruct) && member < types.at(type).second.size(); ++member)
                fits = fits && allowed(variable.storage, memberDecoration(type, member, DecorationBuiltIn));
            if (!fits)
                return "it gives a built-in decoration to a variable that is no input or output of that kind";
            declared.insert(variable.id);
        }
        for (const auto& [id, decorated] : decorations)
            if (decorated.contains(DecorationBuiltIn) && !declared.contains(id))
                return "it gives a built-in decoration to something other than a variable";
        for (const Variable& variable : variables)
        {
            if (!isBuiltIn(variable))
                continue;
            bool located = decoration(variable.id, DecorationLocation) != nullptr ||
                           decoration(variable.id, DecorationComponent) != nullptr;
            uint32_t type = variable.pointee;
            while (isOpcode(type, OpTypeArray))
                type = types.at(type).second[0];
            for (uint32_t member = 0; isOpcode(type, OpTypeStruct) && member < types.at(type).second.size(); ++member)
                located = located || memberDecoration(type, member, DecorationLocation) != nullptr ||
                          memberDecoration(type, member, DecorationComponent) != nullptr;
            if (located)
                return "it gives a built-in variable a location or component";
        }
        return {};
    }

    // The bytes `count` elements of `size` bytes span at `stride` from one to the next (a stride may be smaller
    // than the element only in a module that breaks the layout rules; the last element is counted whole).
    static uint64_t spanned(uint64_t stride, uint64_t count, uint64_t size)
    {
        if (count == 0)
            return 0;
        const uint64_t strides = scaled(stride, count);
        const uint64_t last = scaled(stride, count - 1);
        if (strides == Unbounded || size == Unbounded || last >= Unbounded - size)
            return Unbounded;
        return std::max(strides, last + size);
    }

    // `a + b`, or Unbounded when that does not fit.
    static uint64_t added(uint64_t a, uint64_t b) { return b >= Unbounded - a ? Unbounded : a + b; }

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

    // The texture's descriptor is one combined image sampler whose view is 2D, of one layer and one sample, in a
    // colour format read as floats; the module must read it as such an image, and never compare depths with it.
    std::string textureProblem(uint32_t sampledImage) const
    {
        const std::vector<uint32_t>& image = types.at(sampledImage).second;
        const auto found = image.empty() ? types.end() : types.find(image[0]);
        bool fits = found != types.end() && found->second.first == OpTypeImage;
        if (fits)
        {
            // Sampled type, Dim, Depth, Arrayed, MS, Sampled, Image Format (and no access qualifier).
            const std::vector<uint32_t>& operands = found->second.second;
            fits = operands.size() == 7 && isOpcode(operands[0], OpTypeFloat) &&
                   types.at(operands[0]).second == std::vector<uint32_t>{32} && operands[1] == 1 /* 2D */ &&
                   (operands[2] == 0 || operands[2] == 2) /* not a depth image, or not said */ && operands[3] == 0 &&
                   operands[4] == 0 && operands[5] == 1 && operands[6] == 0 /* Unknown */;
        }
        if (!fits)
            return "its texture at set 1, binding 1 is not a sampled 2D image of floats with one layer and one "
                   "sample, which the renderer gives";
        if (comparesDepth)
            return "it compares depths with its texture at set 1, binding 1, which holds colours";
        return {};
    }

    std::string resourceProblem(const Variable& variable, bool hasTextureSet) const
    {
        const uint32_t* set = decoration(variable.id, DecorationDescriptorSet);
        const uint32_t* binding = decoration(variable.id, DecorationBinding);
        const auto slot = [&] { return fmt::format("set {}, binding {}", set ? *set : 0, binding ? *binding : 0); };
        switch (variable.storage)
        {
        case StoragePushConstant: {
            const uint64_t size = sizeOf(variable.pointee, {}, 0);
            if (size > PushConstantBytes)
                return fmt::format("its push constants take more than the {} bytes the renderer gives",
                                   PushConstantBytes);
            return {};
        }
        case StorageUniformConstant:
            if (set != nullptr && binding != nullptr && *set == 1 && *binding == 1 && hasTextureSet &&
                isOpcode(variable.pointee, OpTypeSampledImage))
                return textureProblem(variable.pointee);
            return unprovided(slot());
        case StorageUniform:
            if (set != nullptr && binding != nullptr && *set == 0 && *binding == 0 &&
                isOpcode(variable.pointee, OpTypeStruct) && decoration(variable.pointee, DecorationBlock) != nullptr)
            {
                if (sizeOf(variable.pointee, {}, 0) <= CameraUniformBytes)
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

    // The scalar type of each component (location * 4 + component) a stage's inputs or outputs take.
    using Slots = std::map<uint32_t, uint32_t>;

    // Adds to `slots` the components a value of `type` takes from `location`, `component` on, and moves `location`
    // past it, by the rules of location assignment: each array element, matrix column and struct member starts a
    // location of its own, a 64-bit scalar takes two components and a 64-bit vector of three or four two
    // locations. Members of the variable's own block (`isBlock`) may name their location. False when a component
    // falls at or past `limit` (counted as location * 4 + component) or the value cannot be on an interface.
    bool addSlots(uint32_t type, uint32_t& location, uint32_t component, uint32_t limit, bool isBlock, Slots& slots,
                  int depth) const
    {
        const auto found = types.find(type);
        if (found == types.end() || depth > 16)
            return false;
        const auto& [opcode, operands] = found->second;
        switch (opcode)
        {
        case OpTypeInt:
        case OpTypeFloat:
        case OpTypeVector: {
            const uint32_t scalar = opcode == OpTypeVector ? (operands.size() < 2 ? 0 : operands[0]) : type;
            const uint32_t count = opcode == OpTypeVector ? (operands.size() < 2 ? 0 : operands[1]) : 1;
            if (!(isOpcode(scalar, OpTypeInt) || isOpcode(scalar, OpTypeFloat)) || types.at(scalar).second.empty())
                return false;
            const uint32_t width = types.at(scalar).second[0];
            const uint32_t components = width == 64 ? 2 * count : count;
            if (count == 0 || count > 4 || width > 64 || (width == 64 && component % 2 != 0) ||
                (components > 4 ? component != 0 : component + components > 4))
                return false;
            for (uint32_t i = 0; i < components; ++i)
            {
                const uint64_t slot = uint64_t{location} * 4 + component + i;
                if (slot >= limit)
                    return false;
                slots[static_cast<uint32_t>(slot)] = scalar;
            }
            location += (component + components + 3) / 4;
            return true;
        }
        case OpTypeMatrix:
        case OpTypeArray: {
            uint32_t count = 0;
            if (opcode == OpTypeMatrix && operands.size() >= 2)
                count = operands[1];
            else if (const auto length = operands.size() < 2 ? constants.end() : constants.find(operands[1]);
                     opcode == OpTypeArray && length != constants.end())
                count = length->second;
            if (count == 0)
                return false;
            for (uint32_t element = 0; element < count; ++element) // each element moves `location` on
                if (!addSlots(operands[0], location, component, limit, false, slots, depth + 1))
                    return false;
            return true;
        }
        case OpTypeStruct:
            if (operands.empty() || component != 0)
                return false;
            for (uint32_t member = 0; member < operands.size(); ++member)
            {
                const uint32_t* memberLocation = memberDecoration(type, member, DecorationLocation);
                const uint32_t* memberComponent = memberDecoration(type, member, DecorationComponent);
                if (memberLocation != nullptr && !isBlock)
                    return false;
                if (memberLocation != nullptr)
                    location = *memberLocation;
                if (!addSlots(operands[member], location, memberComponent != nullptr ? *memberComponent : 0, limit,
                              false, slots, depth + 1))
                    return false;
            }
            return true;
        default:
            return false;
        }
    }

    // The component (location * 4 + component) -> the variable holding it, for variables that hold a struct placed
    // as a whole at the variable's location (a block or struct whose members name no location of their own).
    using Units = std::map<uint32_t, uint32_t>;

    // Whether `variable` holds a struct (or an array of them) placed as a whole at the variable's location.
    bool isUnit(const Variable& variable) const
    {
        uint32_t type = variable.pointee;
        while (isOpcode(type, OpTypeArray))
            type = types.at(type).second[0];
        if (!isOpcode(type, OpTypeStruct))
            return false;
        for (uint32_t member = 0; member < types.at(type).second.size(); ++member)
            if (memberDecoration(type, member, DecorationLocation) != nullptr)
                return false;
        return true;
    }

    // Whether values of `a` and `b` have the same shape: the same kinds of types, lengths and members, blocks
    // meeting blocks.
    bool sameShape(uint32_t a, uint32_t b, int depth) const
    {
        if (a == b)
            return true;
        const auto first = types.find(a);
        const auto second = types.find(b);
        if (first == types.end() || second == types.end() || depth > 16 ||
            first->second.first != second->second.first ||
            first->second.second.size() != second->second.second.size() ||
            (decoration(a, DecorationBlock) != nullptr) != (decoration(b, DecorationBlock) != nullptr))
            return false;
        const auto& [opcode, operands] = first->second;
        const std::vector<uint32_t>& others = second->second.second;
        switch (opcode)
        {
        case OpTypeVector:
        case OpTypeMatrix:
            return sameShape(operands[0], others[0], depth + 1) && operands[1] == others[1];
        case OpTypeArray: {
            const auto length = constants.find(operands[1]);
            const auto otherLength = constants.find(others[1]);
            return sameShape(operands[0], others[0], depth + 1) && length != constants.end() &&
                   otherLength != constants.end() && length->second == otherLength->second;
        }
        case OpTypeStruct:
            for (size_t member = 0; member < operands.size(); ++member)
                if (!sameShape(operands[member], others[member], depth + 1))
                    return false;
            return true;
        default:
            return operands == others;
        }
    }

    // Collects into `slots` the components that `entry`'s own (not built-in) variables of `storage` take, each of
    // them below the component `limit`, and into `units` those of the variables placed as a whole; else says which
    // does not fit, as `what` ("its vertex stage writes an output").
    std::string slotsProblem(const EntryPoint& entry, uint32_t storage, uint32_t limit, const char* what,
                             const char* room, Slots& slots, Units* units = nullptr) const
    {
        for (uint32_t id : entry.interface)
        {
            const Variable* variable = this->variable(id);
            if (variable == nullptr || variable->storage != storage || isBuiltIn(*variable))
                continue;
            const uint32_t* location = decoration(id, DecorationLocation);
            const uint32_t* component = decoration(id, DecorationComponent);
            const bool isBlock = decoration(variable->pointee, DecorationBlock) != nullptr;
            uint32_t at = location != nullptr ? *location : 0;
            const uint32_t first = location != nullptr || !isBlock ? at : [&] {
                const uint32_t* memberLocation = memberDecoration(variable->pointee, 0, DecorationLocation);
                return memberLocation != nullptr ? *memberLocation : 0;
            }();
            Slots own;
            if ((location == nullptr && !isBlock) ||
                !addSlots(variable->pointee, at, component != nullptr ? *component : 0, limit, isBlock, own, 0))
                return fmt::format("{} at location {} that does not fit in {}", what, first, room);
            for (const auto& [slot, scalar] : own)
            {
                slots[slot] = scalar;
                if (units != nullptr && isUnit(*variable))
                    (*units)[slot] = id;
            }
        }
        return {};
    }

    // The components a value of `type` holds (a bool or 32-bit scalar is one, a 64-bit scalar two), at most
    // Unbounded.
    uint64_t componentsOf(uint32_t type, int depth) const
    {
        const auto found = types.find(type);
        if (found == types.end() || depth > 16)
            return Unbounded;
        const auto& [opcode, operands] = found->second;
        switch (opcode)
        {
        case OpTypeBool:
            return 1;
        case OpTypeInt:
        case OpTypeFloat:
            return !operands.empty() && operands[0] == 64 ? 2 : 1;
        case OpTypeVector:
        case OpTypeMatrix:
            return operands.size() < 2 ? Unbounded : scaled(componentsOf(operands[0], depth + 1), operands[1]);
        case OpTypeArray: {
            const auto length = operands.size() < 2 ? constants.end() : constants.find(operands[1]);
            return length == constants.end() ? Unbounded : scaled(componentsOf(operands[0], depth + 1), length->second);
        }
        case OpTypeStruct: {
            uint64_t sum = 0;
            for (uint32_t member : operands)
                sum = added(sum, componentsOf(member, depth + 1));
            return sum;
        }
        default:
            return Unbounded;
        }
    }

    // The components `entry`'s built-in variables of `storage` take (gl_PerVertex's members among them): the device's
    // component limit counts them with the stage's own variables. Adds the clip and cull distances declared to
    // `clip` and `cull`.
    uint64_t builtInComponents(const EntryPoint& entry, uint32_t storage, uint64_t& clip, uint64_t& cull) const
    {
        constexpr uint32_t ClipDistance = 3;
        constexpr uint32_t CullDistance = 4;
        uint64_t sum = 0;
        const auto distances = [&](const uint32_t* builtIn, uint32_t type) {
            if (builtIn != nullptr && (*builtIn == ClipDistance || *builtIn == CullDistance))
            {
                uint64_t& distance = *builtIn == ClipDistance ? clip : cull;
                distance = added(distance, componentsOf(type, 0));
            }
        };
        for (uint32_t id : entry.interface)
        {
            const Variable* variable = this->variable(id);
            if (variable == nullptr || variable->storage != storage || !isBuiltIn(*variable))
                continue;
            sum = added(sum, componentsOf(variable->pointee, 0));
            distances(decoration(id, DecorationBuiltIn), variable->pointee);
            uint32_t block = variable->pointee;
            while (isOpcode(block, OpTypeArray))
                block = types.at(block).second[0];
            if (isOpcode(block, OpTypeStruct))
                for (uint32_t member = 0; member < types.at(block).second.size(); ++member)
                    distances(memberDecoration(block, member, DecorationBuiltIn), types.at(block).second[member]);
        }
        return sum;
    }

    // What a stage passes on or takes in fits the device: its own variables' components, counted up to the last
    // one used, and those of its built-ins within `components`; its clip and cull distances within the device's.
    std::string stageRoomProblem(const EntryPoint& entry, uint32_t storage, uint32_t components,
                                 const ShaderStageLimits& limits, const char* what, Slots& slots, Units& units) const
    {
        uint64_t clip = 0;
        uint64_t cull = 0;
        const uint64_t builtIns = builtInComponents(entry, storage, clip, cull);
        if (clip > limits.clipDistances || cull > limits.cullDistances ||
            added(clip, cull) > limits.combinedClipAndCullDistances)
            return fmt::format("{} {} clip and {} cull distances, more than the device's {}, {} and {} together", what,
                               clip, cull, limits.clipDistances, limits.cullDistances,
                               limits.combinedClipAndCullDistances);
        const uint32_t room = builtIns < components ? static_cast<uint32_t>(components - builtIns) : 0;
        return slotsProblem(
            entry, storage, room, fmt::format("{} a variable", what).c_str(),
            fmt::format("the {} components the device gives, {} of them taken by built-ins", components, builtIns)
                .c_str(),
            slots, &units);
    }

    // What the vertex stage writes and the fragment stage reads fits the device, every component the fragment
    // stage reads is one the vertex stage writes, as the same scalar type, and the fragment stage writes only the
    // one colour attachment (location 0, as 32-bit floats, without a second blend source).
    std::string stageLinkProblem(const EntryPoint& vertex, const EntryPoint& fragment,
                                 const ShaderStageLimits& limits) const
    {
        Slots written;
        Units writtenUnits;
        if (std::string problem = stageRoomProblem(vertex, StorageOutput, limits.vertexOutputComponents, limits,
                                                   "its vertex stage writes", written, writtenUnits);
            !problem.empty())
            return problem;
        Slots read;
        Units readUnits;
        if (std::string problem = stageRoomProblem(fragment, StorageInput, limits.fragmentInputComponents, limits,
                                                   "its fragment stage reads", read, readUnits);
            !problem.empty())
            return problem;
        for (const auto& [slot, scalar] : read)
        {
            if (const auto output = written.find(slot);
                output == written.end() || types.at(output->second) != types.at(scalar))
                return fmt::format("its fragment stage reads location {}, component {}, which its vertex stage does "
                                   "not write as the same type",
                                   slot / 4, slot % 4);
            if (std::string problem = unitProblem(slot, writtenUnits, readUnits); !problem.empty())
                return problem;
        }
        Slots colour;
        if (std::string problem = slotsProblem(fragment, StorageOutput, 4, "its fragment stage writes a variable",
                                               "the one colour attachment the renderer draws to (location 0)", colour);
            !problem.empty())
            return problem;
        if (colour.empty())
            return "its fragment stage writes no colour at location 0";
        for (const auto& [slot, scalar] : colour)
            if (types.at(scalar) != std::pair<uint32_t, std::vector<uint32_t>>{OpTypeFloat, {32}})
                return "its fragment stage writes the colour attachment as other than 32-bit floats";
        for (uint32_t id : fragment.interface)
            if (const Variable* output = variable(id); output != nullptr && output->storage == StorageOutput)
                if (const uint32_t* index = decoration(id, DecorationIndex); index != nullptr && *index != 0)
                    return "its fragment stage writes a second colour for blending, which the renderer does not use";
        return {};
    }

    // A block or struct placed as a whole meets, at the component `slot`, a variable of the same shape at the same
    // location on the other side; loose variables meet loose variables (or members that name their location).
    std::string unitProblem(uint32_t slot, const Units& writtenUnits, const Units& readUnits) const
    {
        const auto output = writtenUnits.find(slot);
        const auto input = readUnits.find(slot);
        if (output == writtenUnits.end() && input == readUnits.end())
            return {};
        const auto locationOf = [&](uint32_t id) {
            const uint32_t* location = decoration(id, DecorationLocation);
            return location != nullptr ? *location : 0;
        };
        if (output == writtenUnits.end() || input == readUnits.end() ||
            locationOf(output->second) != locationOf(input->second) ||
            !sameShape(variable(output->second)->pointee, variable(input->second)->pointee, 0))
            return fmt::format("its fragment stage reads location {}, component {} {}, which its vertex stage "
                               "writes {}",
                               slot / 4, slot % 4,
                               input == readUnits.end() ? "as a loose variable" : "in a block or struct",
                               output == writtenUnits.end() ? "as a loose variable"
                               : input == readUnits.end()   ? "in a block or struct"
                                                            : "in a block or struct of another shape or place");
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
    std::unordered_map<uint32_t, uint32_t> specConstants;           // id -> default value
    std::unordered_map<uint32_t, std::vector<uint32_t>> composites; // constant id -> its constituents
    std::unordered_map<uint32_t, uint32_t> nullConstants;           // id -> type
    std::vector<ImageOffsets> imageOffsets;
    std::vector<uint32_t> groupOperations; // their opcodes
    std::vector<Variable> variables; // module-level
    std::unordered_map<uint32_t, size_t> variableAt;      // id -> position in `variables`
    mutable std::map<std::tuple<uint32_t, uint32_t, bool>, uint64_t> sizes; // (type, matrix layout) -> bytes
    bool comparesDepth = false;                    // an instruction samples or gathers with a depth comparison
    bool paddedName = true;                        // every entry point's name ends in zero bytes
    std::optional<uint32_t> conflictingDecoration; // a decoration given twice to one id or member, differently
    std::unordered_map<uint32_t, std::unordered_map<uint32_t, uint32_t>> decorations;
    std::map<std::pair<uint32_t, uint32_t>, std::unordered_map<uint32_t, uint32_t>> memberDecorations;
};

std::atomic<uint64_t> validations{0};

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

std::string ShaderModuleRefusal(const std::vector<uint32_t>& words, bool hasTextureSet, const ShaderStageLimits& limits)
{
    if (std::string refusal = ShaderModuleCapRefusal(words); !refusal.empty())
        return refusal;
    if (std::string complaint = validatorComplaint(words); !complaint.empty())
        return complaint;
    if (std::string refusal = ShaderModuleCostRefusal(words); !refusal.empty())
        return refusal;
    return ModuleFacts(words).interfaceProblem(hasTextureSet, limits);
}

uint64_t ShaderModuleValidations()
{
    return validations;
}

} // namespace Orvel3D
