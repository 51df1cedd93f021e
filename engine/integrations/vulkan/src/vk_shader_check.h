// The check a game shader module passes before it reaches the driver: caps on its size and shape (counted in
// vk_shader_caps, so the validator's time stays bounded), the SPIR-V validator (Vulkan 1.3 rules), then the
// renderer's shader interface (entry points, descriptor sets and bindings and the stages that read them,
// vertex inputs, the inputs the fragment stage takes from the vertex stage, push constant size, capabilities and
// extensions). Building the pipeline is vk_pipelines' job; this only says yes or why not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvel3D
{

// Caps on what the SPIR-V validator is given, as its time grows faster than a module's size: a 2.5 MB chain of
// blocks took it 38 s, 64 nested loops around 8,000 blocks a minute, a 1.5 KB struct holding a struct twice over,
// 22 deep, 10 s, all on the main thread. What grows fastest is counted per function (vk_shader_caps says how):
// the blocks between each use and its definition (the validator walks the dominator tree between them), the
// blocks of each construct times the blocks before them (it walks the dominator tree for each), and how deep
// constructs nest. Measured with bench/shader_check (2.6 GHz, SPIRV-Tools v2023.1): the costliest module found
// under these caps (BM_UnderCapsMixedConstructsFirst: a chain of 700 blocks in 16 nested ifs, far uses and a call
// fan) checks in 0.23 s, a big shader as a compiler inlines it into one function (1,500 blocks, 280 KB,
// BM_Check/inlined_shader/320) in 0.04 s, and at 512 KiB (2,800 blocks) in 0.11 s; the examples' shaders (2-4 KB,
// at most 4 blocks and 1 construct, no call, about 1,000 named type members) are far under each. A module past any
// cap is refused without being validated.
inline constexpr size_t MaxShaderModuleWords = 128u * 1024u; // 512 KiB
inline constexpr size_t MaxShaderModuleInstructions = 65536;
inline constexpr size_t MaxShaderModuleFunctions = 1024;
inline constexpr size_t MaxShaderModuleBlocks = 8192;
inline constexpr size_t MaxShaderFunctionBlocks = 4096;   // the validator checks their order in time squared
inline constexpr size_t MaxShaderModuleConstructs = 2048; // OpSelectionMerge and OpLoopMerge
inline constexpr uint64_t MaxShaderConstructNesting = 16; // constructs open at one block
// The blocks between each use of an id in a function and its definition, all uses of the module together.
inline constexpr uint64_t MaxShaderModuleUseDistance = 6u * 1024u * 1024u;
// Each block counts the constructs open there (a loop's continue construct and a switch's cases too) times the
// blocks up to it in its function, all blocks of the module together.
inline constexpr uint64_t MaxShaderModuleConstructBlocks = 4u * 1024u * 1024u;
inline constexpr size_t MaxShaderModuleEntryPoints = 16;
inline constexpr size_t MaxShaderModuleCalls = 4096;
// Each instruction counts the members, nested ones included, of every type it names (a vector's component, a
// pointer's pointee and an array's element are one member each); a variable counts its type 16 times over.
inline constexpr uint64_t MaxShaderModuleNamedTypeMembers = 256u * 1024u;

// What the device gives a module, read once when the renderer brings the device up, and what the check compares a
// module against: the components the vertex stage may write and the fragment stage read
// (maxVertexOutputComponents, maxFragmentInputComponents; built-ins count, four components make one location), clip
// and cull distances (maxClipDistances, maxCullDistances, maxCombinedClipAndCullDistances), the constant offsets
// of samples and of gathers (min/maxTexelOffset, min/maxTexelGatherOffset), the stages and kinds of group
// operations (VkPhysicalDeviceSubgroupProperties, as Vulkan's stage and subgroup feature bits) and whether the
// renderer enabled shader draw parameters. The defaults are the least any Vulkan 1.3 device gives.
struct ShaderStageLimits
{
    uint32_t vertexOutputComponents = 64;
    uint32_t fragmentInputComponents = 64;
    uint32_t clipDistances = 8;
    uint32_t cullDistances = 8;
    uint32_t combinedClipAndCullDistances = 8;
    int32_t minTexelOffset = -8;
    uint32_t maxTexelOffset = 7;
    int32_t minTexelGatherOffset = -8;
    uint32_t maxTexelGatherOffset = 7;
    uint32_t subgroupStages = 0x20;    // VkShaderStageFlags: compute only
    uint32_t subgroupOperations = 0x1; // VkSubgroupFeatureFlags: basic only
    bool subgroupQuadOperationsInAllStages = false;
    bool drawParameters = false; // the DrawParameters capability, enabled by feature or extension
};

// Why the module `words` may not be given to the driver, or "" when it may. `hasTextureSet` says whether the
// pipelines' layout holds the texture set (set 1); without it only set 0 exists. `limits` are the device's; the
// texel offsets, group operations and capabilities the module may use are the ones they give.
[[nodiscard]] std::string ShaderModuleRefusal(const std::vector<uint32_t>& words, bool hasTextureSet,
                                              const ShaderStageLimits& limits = {});

// How many modules the SPIR-V validator has read in this process (the costly part of the check).
[[nodiscard]] uint64_t ShaderModuleValidations();

} // namespace Orvel3D
