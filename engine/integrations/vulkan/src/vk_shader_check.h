// The check a game shader module passes before it reaches the driver: the SPIR-V validator (Vulkan 1.3 rules),
// then the renderer's shader interface (entry points, descriptor sets and bindings and the stages that read them,
// vertex inputs, the inputs the fragment stage takes from the vertex stage, push constant size, capabilities and
// extensions). Building the pipeline is vk_pipelines' job; this only says yes or why not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvel3D
{

// The largest module the check looks at, in 32-bit words (16 MiB); a game shader is a small fraction of it.
inline constexpr size_t MaxShaderModuleWords = 4u * 1024u * 1024u;

// What the device lets the vertex stage write and the fragment stage read, as its limits say: components
// (maxVertexOutputComponents, maxFragmentInputComponents; built-ins count, four components make one location) and
// clip and cull distances (maxClipDistances, maxCullDistances, maxCombinedClipAndCullDistances). The defaults are
// the least any Vulkan device gives.
struct ShaderStageLimits
{
    uint32_t vertexOutputComponents = 64;
    uint32_t fragmentInputComponents = 64;
    uint32_t clipDistances = 8;
    uint32_t cullDistances = 8;
    uint32_t combinedClipAndCullDistances = 8;
};

// Why the module `words` may not be given to the driver, or "" when it may. `hasTextureSet` says whether the
// pipelines' layout holds the texture set (set 1); without it only set 0 exists. `limits` are the device's.
[[nodiscard]] std::string ShaderModuleRefusal(const std::vector<uint32_t>& words, bool hasTextureSet,
                                              const ShaderStageLimits& limits = {});

// How many modules the SPIR-V validator has read in this process (the costly part of the check).
[[nodiscard]] uint64_t ShaderModuleValidations();

} // namespace Orvel3D
