/*
 * Loads compiled shader words, checks them and builds the Vulkan objects that draw with them.
 * LoadShaderWords reads a binary module or a ".h" word array through ParseU32ArrayFromCHeader, and
 * IsUsableShaderModule and WritesPointSize walk those words as SPIR-V instructions.
 * BuildShaderPipeline makes the module, the layout and only the triangle pipeline, then marks the
 * entry ready. EnsureTopologyPipeline adds line or point pipelines later, and the `failed` flags
 * stop it from retrying. RetireShaderPipeline hands everything to a retire list and clears those
 * flags for the next build. MeshUbo creates its descriptor layout, pool, set and mapped buffer
 * once.
 */
#include "vk_pipelines.h"

#include "core/fs_mount.h"
#include "log/logger.h"
#include "vk_device.h"
#include "vk_result.h"
#include "vk_spirv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace Orvel3D
{
namespace
{

using namespace Spirv;

// The three attributes below end here: a vec3 at 0 (12 bytes), a vec4 at 12 (16 bytes, up to 28)
// and a vec2 at 28 (8 bytes, up to 36).
constexpr uint32_t VertexStride = 36;

// Appends the value of one finished token when it starts with a digit; strtoull takes the base from the prefix
// and stops at a suffix such as "u".
void appendToken(const std::string& token, std::vector<uint32_t>& words)
{
    // Identifiers and stray letters are dropped, so only numeric literals become words.
    if (token.empty() || token[0] < '0' || token[0] > '9')
        return;
    // strtoull sets errno only on error, so a stale ERANGE from earlier code would otherwise
    // reject a valid token.
    errno = 0;
    char* end = nullptr;
    // Base 0 picks the base from the prefix: "0x1Fu" gives 31 and `end` stops at the 'u', and "17"
    // gives 17.
    const unsigned long long value = std::strtoull(token.c_str(), &end, 0);
    // Values above 64 bits give ERANGE and are skipped rather than clamped.
    if (errno == ERANGE || end == token.c_str())
        return;
    // Only the low 32 bits are kept, so 0x100000001 is stored as 1.
    words.push_back(static_cast<uint32_t>(value & 0xFFFFFFFFull));
}

// The literal string that starts at `words[first]`, stopping at the NUL or at `last`.
std::string literalString(const std::vector<uint32_t>& words, size_t first, size_t last)
{
    // SPIR-V packs four characters per word, with the first in the lowest byte. A name that fills
    // its words without a NUL ends at `last`.
    std::string text;
    for (size_t i = first; i < last; ++i)
        for (int byte = 0; byte < 4; ++byte)
        {
            const char c = static_cast<char>((words[i] >> (8 * byte)) & 0xFFu);
            if (c == '\0')
                return text;
            text.push_back(c);
        }
    return text;
}

// `entry` is stored as a pointer, so the name must still be alive when the pipeline is created.
VkPipelineShaderStageCreateInfo stage(VkShaderStageFlagBits stageBit, VkShaderModule module, const char* entry)
{
    auto info = MakeInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    info.stage = stageBit;
    info.module = module;
    info.pName = entry;
    return info;
}

// The write mask is set in both cases. The unblended path returns with blendEnable still zero from
// value-initialisation.
VkPipelineColorBlendAttachmentState blendState(bool isBlended)
{
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    if (!isBlended)
        return blend;
    // Colour is src*a + dst*(1-a). Alpha is src + dst*(1-a), so a 0.25 alpha drawn over an opaque
    // target stays at 1.0.
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    return blend;
}

// Creates one pipeline of `topologyClass` for `entry` over the game shader interface.
bool createPipeline(const PipelineTarget& target, ShaderPipeline& entry, TopologyClass topologyClass)
{
    // All three attributes read binding 0 at locations 0, 1 and 2. Their offsets must agree with
    // VertexStride.
    static constexpr VkVertexInputAttributeDescription attributes[3] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                                        {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 12},
                                                                        {2, 0, VK_FORMAT_R32G32_SFLOAT, 28}};
    // The topology itself is dynamic; the pipeline only fixes its class.
    static constexpr VkPrimitiveTopology classTopology[TopologyClassCount] = {
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, VK_PRIMITIVE_TOPOLOGY_POINT_LIST};
    PipelineDescription description;
    description.module = entry.module.get();
    description.vertexEntry = "vertex";
    description.fragmentEntry = "fragment";
    description.vertexStride = VertexStride;
    description.attributes = attributes;
    description.attributeCount = 3;
    // The enum values Triangles=0, Lines=1 and Points=2 index this array, the `pipelines` array
    // and the `failed` array alike.
    description.topology = classTopology[static_cast<size_t>(topologyClass)];
    description.isTopologyDynamic = true;
    description.isDepthTested = true;
    description.isClipDepthNegativeOneToOne = target.isClipDepthNegativeOneToOne;
    description.layout = entry.layout.get();
    description.renderPass = target.renderPass;
    // On failure CreateGraphicsPipeline leaves this slot empty, so a later EnsureTopologyPipeline
    // sees no pipeline here.
    UniquePipeline& slot = entry.pipelines[static_cast<size_t>(topologyClass)];
    if (!CreateGraphicsPipeline(target.device, description, slot, "Could not create graphics pipeline!"))
    {
        // This flag makes EnsureTopologyPipeline return false at once instead of retrying and
        // logging the same failure again.
        entry.failed[static_cast<size_t>(topologyClass)] = true;
        return false;
    }
    return true;
}

} // namespace

// Long because it is one create-info block; every piece of state is written out once here for all pipelines.
bool CreateGraphicsPipeline(VkDevice device, const PipelineDescription& description, UniquePipeline& out,
                            const char* what)
{
    // Each stage falls back to the shared `module` when it has no module of its own.
    const VkPipelineShaderStageCreateInfo stages[2] = {
        stage(VK_SHADER_STAGE_VERTEX_BIT,
              description.vertexModule != VK_NULL_HANDLE ? description.vertexModule : description.module,
              description.vertexEntry),
        stage(VK_SHADER_STAGE_FRAGMENT_BIT,
              description.fragmentModule != VK_NULL_HANDLE ? description.fragmentModule : description.module,
              description.fragmentEntry)};
    const VkVertexInputBindingDescription binding{0, description.vertexStride, VK_VERTEX_INPUT_RATE_VERTEX};
    auto vertexInput =
        MakeInfo<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertexInput.vertexBindingDescriptionCount = 1;
    vertexInput.pVertexBindingDescriptions = &binding;
    vertexInput.vertexAttributeDescriptionCount = description.attributeCount;
    vertexInput.pVertexAttributeDescriptions = description.attributes;
    auto assembly =
        MakeInfo<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = description.topology;
    auto viewport = MakeInfo<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    auto clipControl = MakeInfo<VkPipelineViewportDepthClipControlCreateInfoEXT>(
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_DEPTH_CLIP_CONTROL_CREATE_INFO_EXT);
    // The clip-control struct is always filled but chained only on request. It is a local, so the
    // chain stays valid through vkCreateGraphicsPipelines below.
    clipControl.negativeOneToOne = VK_TRUE;
    if (description.isClipDepthNegativeOneToOne)
        viewport.pNext = &clipControl;
    // Only the counts are given here. The viewport and scissor themselves are dynamic state and
    // are set per command buffer.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    auto raster =
        MakeInfo<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // With culling off, the front-face winding has no effect on which triangles are drawn.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    auto multisample =
        MakeInfo<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    multisample.minSampleShading = 1.0f;
    auto depth =
        MakeInfo<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depth.depthTestEnable = description.isDepthTested ? VK_TRUE : VK_FALSE;
    depth.depthWriteEnable = description.isDepthTested ? VK_TRUE : VK_FALSE;
    // With depth testing off, the compare op is ignored. NEVER only fills the field.
    depth.depthCompareOp = description.isDepthTested ? VK_COMPARE_OP_LESS : VK_COMPARE_OP_NEVER;
    const VkPipelineColorBlendAttachmentState blendAttachment = blendState(description.isBlended);
    auto blend = MakeInfo<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = 1;
    blend.pAttachments = &blendAttachment;
    const VkDynamicState dynamicStates[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                             VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY};
    auto dynamic = MakeInfo<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    // The topology entry is last in `dynamicStates`, so a count of 2 drops just that entry.
    // Reordering the array would break this.
    dynamic.dynamicStateCount = description.isTopologyDynamic ? 3u : 2u;
    dynamic.pDynamicStates = dynamicStates;

    auto info = MakeInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = description.layout;
    info.renderPass = description.renderPass;
    info.subpass = 0;
    // No pipeline cache is used. VkCheck logs the failure under `what` before the handle is
    // cleared below.
    if (VkCheck(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, out.replace(device)),
                "vkCreateGraphicsPipelines", what))
        return true;
    // Resetting keeps `out` empty on failure, which callers rely on when they test the slot.
    out.reset();
    return false;
}

// Modes 4 and 5 both give a line strip. Mode 0 and any unlisted value fall to a triangle list.
VkPrimitiveTopology TopologyForDrawMode(uint8_t drawMode)
{
    switch (drawMode)
    {
    case 1: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case 2: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    case 3: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case 4:
    case 5: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case 6: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

// Strips and fans of triangles fall to the default, so a Triangles pipeline draws list, strip and
// fan.
TopologyClass TopologyClassOf(VkPrimitiveTopology topology)
{
    switch (topology)
    {
    case VK_PRIMITIVE_TOPOLOGY_POINT_LIST: return TopologyClass::Points;
    case VK_PRIMITIVE_TOPOLOGY_LINE_LIST:
    case VK_PRIMITIVE_TOPOLOGY_LINE_STRIP: return TopologyClass::Lines;
    default: return TopologyClass::Triangles;
    }
}

std::vector<uint32_t> ParseU32ArrayFromCHeader(std::string_view text)
{
    std::vector<uint32_t> words;
    // Only the first braced list counts, and it ends at the first '}' after it.
    const size_t open = text.find('{');
    // A '{' that is the last character leaves no room for content, so the result is empty.
    if (open == std::string_view::npos || open + 1 >= text.size())
        return words;
    const size_t close = text.find('}', open + 1);
    // "{}" has nothing between the braces and gives an empty result.
    if (close == std::string_view::npos || close == open + 1)
        return words;
    std::string token;
    for (size_t i = open + 1; i < close; ++i)
    {
        const char c = text[i];
        // Letters stay in the token so that prefixes and suffixes such as "0x" and "u" reach
        // strtoull whole. Commas, spaces and other punctuation end a token.
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum)
        {
            token.push_back(c);
            continue;
        }
        appendToken(token, words);
        token.clear();
    }
    // The last token has no separator after it: in "{1,2}" the "2" is only flushed here.
    appendToken(token, words);
    return words;
}

namespace
{

// What a module says about the point size: the variables and block members that are the PointSize built-in,
// the access chains into blocks and the pointers that are stored through (with the function that stores), and
// which functions the vertex entry point runs, collected in one walk.
struct PointSizeFacts
{
    // This is the id of the function that OpEntryPoint names for the Vertex model with the name
    // "vertex". It stays 0 when there is none.
    uint32_t vertexFunction = 0;
    uint32_t function = 0; // the function being read, 0 between them
    // Maps a caller to the ids it calls, in call order and with repeats.
    std::unordered_map<uint32_t, std::vector<uint32_t>> callees;
    // These are the result ids decorated BuiltIn PointSize directly.
    std::unordered_set<uint32_t> builtInVariables;
    std::unordered_map<uint32_t, uint32_t> builtInMemberOfStruct; // struct type -> member index
    // Maps a pointer type id to its pointee type id. It is read with `pointerTypeOfVariable` to
    // find a variable's struct type.
    std::unordered_map<uint32_t, uint32_t> pointeeOfPointerType;
    std::unordered_map<uint32_t, uint32_t> pointerTypeOfVariable;
    // Maps a constant's id to its first value word, which is used as an access-chain index.
    std::unordered_map<uint32_t, uint32_t> constantValue;
    // Maps a chain's result id to its base id and its first index id. Later indices are not
    // recorded.
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> chainBaseAndFirstIndex;
    std::vector<std::pair<uint32_t, uint32_t>> storedPointers; // function, pointer

    // `operands` follows the instruction's header word and `count` excludes it. The indices follow
    // the SPIR-V layouts: OpEntryPoint puts the model, the function id and then the name, which
    // starts at at+3. OpFunction and OpVariable put the result type and then the result id.
    // OpFunctionCall puts the callee third, and OpStore puts its pointer first. Each store is
    // paired with the function being read.
    void add(uint32_t opcode, const uint32_t* operands, uint32_t count, const std::vector<uint32_t>& words, size_t at)
    {
        if (opcode == OpEntryPoint && count >= 3 && operands[0] == ExecutionModelVertex &&
            literalString(words, at + 3, at + 1 + count) == "vertex")
            vertexFunction = operands[1];
        else if (opcode == OpFunction && count >= 2)
            function = operands[1];
        else if (opcode == OpFunctionEnd)
            function = 0;
        else if (opcode == OpFunctionCall && count >= 3)
            callees[function].push_back(operands[2]);
        else if (opcode == OpDecorate && count >= 3 && operands[1] == DecorationBuiltIn &&
                 operands[2] == BuiltInPointSize)
            builtInVariables.insert(operands[0]);
        else if (opcode == OpMemberDecorate && count >= 4 && operands[2] == DecorationBuiltIn &&
                 operands[3] == BuiltInPointSize)
            builtInMemberOfStruct[operands[0]] = operands[1];
        else if (opcode == OpTypePointer && count >= 3)
            pointeeOfPointerType[operands[0]] = operands[2];
        else if (opcode == OpVariable && count >= 2)
            pointerTypeOfVariable[operands[1]] = operands[0];
        else if (opcode == OpConstant && count >= 3)
            constantValue[operands[1]] = operands[2];
        else if ((opcode == OpAccessChain || opcode == OpInBoundsAccessChain) && count >= 4)
            chainBaseAndFirstIndex[operands[1]] = {operands[2], operands[3]};
        else if (opcode == OpStore && count >= 1)
            storedPointers.emplace_back(function, operands[0]);
    }

    // The functions the vertex entry point runs: its own and those it calls, directly or not.
    std::unordered_set<uint32_t> vertexCode() const
    {
        // This is a depth-first walk with an explicit stack. `reached` stops recursive or repeated
        // calls from being visited twice.
        std::unordered_set<uint32_t> reached{vertexFunction};
        std::vector<uint32_t> pending{vertexFunction};
        while (!pending.empty())
        {
            const auto found = callees.find(pending.back());
            pending.pop_back();
            if (found != callees.end())
                for (uint32_t callee : found->second)
                    if (reached.insert(callee).second)
                        pending.push_back(callee);
        }
        return reached;
    }

    // Whether `pointer` is a member of a built-in block that is the point size.
    bool isPointSizeMember(uint32_t pointer) const
    {
        // The path runs from the chain to its base variable, then to that variable's pointer type
        // and pointee struct. The result holds when the struct's PointSize member index equals the
        // chain's first constant index. For example, a block whose member 1 is PointSize, reached
        // by a chain with constant index 1, gives true.
        const auto chain = chainBaseAndFirstIndex.find(pointer);
        if (chain == chainBaseAndFirstIndex.end())
            return false;
        const auto pointerType = pointerTypeOfVariable.find(chain->second.first);
        if (pointerType == pointerTypeOfVariable.end())
            return false;
        const auto pointee = pointeeOfPointerType.find(pointerType->second);
        const auto index = constantValue.find(chain->second.second);
        if (pointee == pointeeOfPointerType.end() || index == constantValue.end())
            return false;
        const auto member = builtInMemberOfStruct.find(pointee->second);
        return member != builtInMemberOfStruct.end() && member->second == index->second;
    }
};

} // namespace

bool WritesPointSize(const std::vector<uint32_t>& words)
{
    // A SPIR-V header is five words starting with the magic number, so instructions begin at word
    // 5.
    if (words.size() < 5 || words[0] != Magic)
        return false;
    PointSizeFacts facts;
    for (size_t at = 5; at < words.size();)
    {
        // The high 16 bits of an instruction's first word hold its word count, and the low 16 bits
        // hold its opcode.
        const uint32_t count = words[at] >> 16;
        // A count of 0 would never advance `at`. A count reaching past the end means the module is
        // truncated. Both reject the module.
        if (count == 0 || count > words.size() - at)
            return false;
        facts.add(words[at] & 0xFFFFu, words.data() + at + 1, count - 1, words, at);
        at += count;
    }
    // A store in a function the vertex stage never runs writes nothing.
    const std::unordered_set<uint32_t> vertexCode = facts.vertexCode();
    // The decision is made only after the full walk, so stores can refer to decorations or chains
    // that appear anywhere in the module.
    for (const auto& [function, pointer] : facts.storedPointers)
        if (function != 0 && vertexCode.contains(function) &&
            (facts.builtInVariables.count(pointer) != 0 || facts.isPointSizeMember(pointer)))
            return true;
    return false;
}

bool IsUsableShaderModule(const std::vector<uint32_t>& words)
{
    if (words.size() < 5 || words[0] != Magic)
        return false;
    bool hasVertex = false;
    bool hasFragment = false;
    size_t at = 5;
    while (at < words.size())
    {
        const uint32_t count = words[at] >> 16;
        const uint32_t opcode = words[at] & 0xFFFFu;
        // The same bounds check as WritesPointSize, so the name read below never goes past the end
        // of `words`.
        if (count == 0 || count > words.size() - at)
            return false;
        // Four words is the minimum for the header, the model, the function and at least one word
        // of name.
        if (opcode == OpEntryPoint && count >= 4)
        {
            const std::string name = literalString(words, at + 3, at + count);
            // Flags only ever turn on across entry points, so a module with "vertex" and
            // "fragment" in separate OpEntryPoints passes, while a module with only one of them
            // fails.
            hasVertex = hasVertex || (words[at + 1] == ExecutionModelVertex && name == "vertex");
            hasFragment = hasFragment || (words[at + 1] == ExecutionModelFragment && name == "fragment");
        }
        at += count;
    }
    return hasVertex && hasFragment;
}

std::vector<uint32_t> LoadShaderWords(const std::string& path)
{
    // Only the ".h" suffix selects the text path; every other name is read as binary.
    if (path.size() >= 2 && path.compare(path.size() - 2, 2, ".h") == 0)
        return ParseU32ArrayFromCHeader(FsMount::readTextFile(path.c_str()));
    const std::vector<uint8_t> bytes = FsMount::readBytesFile(path.c_str());
    std::vector<uint32_t> words;
    // A file of 10 bytes cannot hold whole words and gives an empty result, like an unreadable
    // file.
    if (bytes.empty() || bytes.size() % 4 != 0)
        return words;
    words.resize(bytes.size() / 4);
    // The bytes are copied unchanged, so words come out in host byte order with no swapping.
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

void RetireShaderPipeline(ShaderPipeline& entry, RetireList& retired)
{
    // Clearing `ready` first makes EnsureTopologyPipeline refuse this entry until
    // BuildShaderPipeline succeeds again.
    entry.ready = false;
    for (size_t i = 0; i < TopologyClassCount; ++i)
    {
        // Only existing handles are moved. Clearing `failed` lets the next build try every class
        // again.
        if (entry.pipelines[i])
            retired.pipelines.push_back(std::move(entry.pipelines[i]));
        entry.failed[i] = false;
    }
    if (entry.layout)
        retired.layouts.push_back(std::move(entry.layout));
    if (entry.module)
        retired.modules.push_back(std::move(entry.module));
}

bool BuildShaderPipeline(const PipelineTarget& target, ShaderPipeline& entry)
{
    auto moduleInfo = MakeInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // The size is given in bytes: 300 words give a codeSize of 1200.
    moduleInfo.codeSize = entry.spirv.size() * sizeof(uint32_t);
    moduleInfo.pCode = entry.spirv.data();
    if (!VkCheck(vkCreateShaderModule(target.device, &moduleInfo, nullptr, entry.module.replace(target.device)),
                 "vkCreateShaderModule", "Could not create shader module!"))
    {
        return false;
    }
    // Set 0 is the camera uniform and set 1 the texture. With a count of 1, only the first element
    // is used.
    const VkDescriptorSetLayout setLayouts[2] = {target.uboSetLayout, target.textureSetLayout};
    // The push range starts at 0 and is visible to both stages, since both use the model matrix
    // and material block.
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, PushConstantBytes};
    auto layoutInfo = MakeInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = target.textureSetLayout != VK_NULL_HANDLE ? 2u : 1u;
    layoutInfo.pSetLayouts = setLayouts;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &push;
    if (!VkCheck(vkCreatePipelineLayout(target.device, &layoutInfo, nullptr, entry.layout.replace(target.device)),
                 "vkCreatePipelineLayout", "Could not create pipeline layout!"))
    {
        return false;
    }
    // Only triangles are built eagerly. On failure `ready` stays false, and the module and layout
    // remain in `entry` for retiring.
    if (!createPipeline(target, entry, TopologyClass::Triangles))
        return false;
    // The scan runs once per build, so EnsureTopologyPipeline can decide about points without
    // rereading the words.
    entry.writesPointSize = WritesPointSize(entry.spirv);
    entry.ready = true;
    return true;
}

bool EnsureTopologyPipeline(const PipelineTarget& target, ShaderPipeline& entry, TopologyClass topologyClass)
{
    const size_t index = static_cast<size_t>(topologyClass);
    // An existing pipeline is reused before any of the refusals below apply.
    if (entry.pipelines[index])
        return true;
    // A class that failed before is refused silently, so each failure is logged only once per
    // build.
    if (!entry.ready || entry.failed[index])
        return false;
    // A point pipeline needs a vertex stage that writes the point size; without it the draw is skipped.
    if (topologyClass == TopologyClass::Points && !entry.writesPointSize)
    {
        ORVEL_GAME_DATA_LOG(::Orvel::Logger::Warn,
                            "Shader '{}' does not write the point size; its point draws are skipped", entry.path);
        // Marking the class failed keeps this warning from repeating on every later point draw.
        entry.failed[index] = true;
        return false;
    }
    return createPipeline(target, entry, topologyClass);
}

bool MeshUbo::ensure(VkPhysicalDevice physicalDevice, VkDevice device)
{
    // Repeated calls do nothing once everything exists.
    if (ready)
        return true;
    // The buffer is not attempted when the descriptor set fails. cleanup releases whatever either
    // step made before the failure.
    if (!create_descriptor_set(device) || !create_buffer(physicalDevice, device))
    {
        cleanup(device);
        return false;
    }
    // The descriptor covers the whole buffer, from offset 0 through CameraUniformBytes.
    const VkDescriptorBufferInfo bufferInfo{buffer.buffer.get(), 0, CameraUniformBytes};
    auto write = MakeInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    write.pBufferInfo = &bufferInfo;
    // The set is written once here. Later data written through `mapped` lands in the same buffer,
    // so it needs no further descriptor update.
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    ready = true;
    return true;
}

bool MeshUbo::create_descriptor_set(VkDevice device)
{
    // Binding 0 holds one uniform buffer that both stages can read.
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    auto layoutInfo = MakeInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    layoutInfo.bindingCount = 1;
    layoutInfo.pBindings = &binding;
    if (!VkCheck(vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, setLayout.replace(device)),
                 "vkCreateDescriptorSetLayout", "Could not create mesh UBO descriptor set layout"))
        return false;
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
    auto poolInfo = MakeInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // The pool holds exactly one set with one uniform-buffer descriptor, which is all this object
    // allocates.
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &size;
    if (!VkCheck(vkCreateDescriptorPool(device, &poolInfo, nullptr, pool.replace(device)), "vkCreateDescriptorPool",
                 "Could not create mesh UBO descriptor pool"))
        return false;
    auto setInfo = MakeInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    setInfo.descriptorPool = pool.get();
    setInfo.descriptorSetCount = 1;
    const VkDescriptorSetLayout layoutHandle = setLayout.get();
    setInfo.pSetLayouts = &layoutHandle;
    // Each step returns false as soon as it fails, and the objects made so far stay in the members
    // for cleanup.
    return VkCheck(vkAllocateDescriptorSets(device, &setInfo, &set), "vkAllocateDescriptorSets",
                   "Could not allocate mesh UBO descriptor set");
}

bool MeshUbo::create_buffer(VkPhysicalDevice physicalDevice, VkDevice device)
{
    // Host-visible, coherent memory lets CPU writes through `mapped` reach the GPU without
    // explicit flushes.
    std::optional<GpuBuffer> made = CreateGpuBuffer(
        physicalDevice, device, CameraUniformBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        {"Could not create mesh UBO buffer", "No suitable memory type for mesh UBO",
         "Could not allocate/bind mesh UBO memory"});
    if (!made)
        return false;
    buffer = std::move(*made);
    // The whole range is mapped once and stays mapped until cleanup.
    if (VkCheck(vkMapMemory(device, buffer.memory.get(), 0, CameraUniformBytes, 0, &mapped), "vkMapMemory",
                "Could not map mesh UBO memory") &&
        mapped != nullptr)
        return true;
    // Nulling `mapped` keeps cleanup from unmapping memory that was never mapped.
    mapped = nullptr;
    return false;
}

void MeshUbo::cleanup(VkDevice device)
{
    // The memory is unmapped before the buffer that owns it is replaced.
    if (mapped != nullptr)
        vkUnmapMemory(device, buffer.memory.get());
    mapped = nullptr;
    buffer = GpuBuffer{};
    // The set is only forgotten here. It is released along with the pool on the next line.
    set = VK_NULL_HANDLE;
    pool.reset();
    setLayout.reset();
    // Clearing `ready` lets a later ensure build everything again.
    ready = false;
}

} // namespace Orvel3D
