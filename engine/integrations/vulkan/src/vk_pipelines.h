// Game shaders: reading a compiled module (".spv" words or a ".h" word array), checking it before it reaches the
// driver, and one graphics pipeline per shader and topology class (triangles, lines, points) over the fixed
// shader interface: vertex layout of VertexPC, view/projection uniform at set 0, base-colour texture at set 1,
// 96 bytes of push constants. Also the view/projection uniform buffer. Deciding which shaders to (re)load is the
// facade's job.
#pragma once

#include "vk_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvel3D
{

// The shader interface's sizes, which the pipeline layout and the check of every module share: the push
// constants (model matrix and material) and the view/projection uniform block at set 0.
inline constexpr uint32_t PushConstantBytes = 96;
inline constexpr uint32_t CameraUniformBytes = 128;

enum class TopologyClass : uint8_t
{
    Triangles = 0,
    Lines = 1,
    Points = 2,
};
inline constexpr size_t TopologyClassCount = 3;

// The primitive topology of a mesh draw mode: 0 triangle list, 1 strip, 2 fan, 3 line list, 4 line strip,
// 5 line strip (the loop stays open), 6 point list, anything else triangle list.
VkPrimitiveTopology TopologyForDrawMode(uint8_t drawMode);

// The pipeline class a topology needs: a pipeline made for one class may only draw topologies of that class.
TopologyClass TopologyClassOf(VkPrimitiveTopology topology);

// The 32-bit words of the first brace-enclosed initialiser in `text` (decimal, 0x hexadecimal or 0 octal, with
// any suffix ignored); tokens that do not start with a digit are skipped. Empty when there is no such list.
std::vector<uint32_t> ParseU32ArrayFromCHeader(std::string_view text);

// True when `words` start with the SPIR-V magic number and declare a vertex entry point named "vertex" and a
// fragment entry point named "fragment"; walks only the instructions that fit inside `words`.
bool IsUsableShaderModule(const std::vector<uint32_t>& words);

// True when the module's vertex entry point ("vertex") stores to the PointSize built-in, as a variable of its own
// or as a member of a built-in block, in its own code or a function it calls (a block that merely declares the
// member, or a store in a function it never calls, does not count). Points can only be drawn with such a module.
bool WritesPointSize(const std::vector<uint32_t>& words);

// Reads the compiled shader at the mounted `path`: a ".h" text through its word array, anything else as
// host-order words (a size that is not a multiple of 4 gives nothing). Empty when unreadable. Logs nothing.
std::vector<uint32_t> LoadShaderWords(const std::string& path);

// The state that tells the renderer's pipelines apart; everything else (fill, no culling, one sample, dynamic
// viewport and scissor, one colour attachment, subpass 0) they share.
struct PipelineDescription
{
    VkShaderModule module = VK_NULL_HANDLE;         // holding both stages, unless the two below are set
    VkShaderModule vertexModule = VK_NULL_HANDLE;   // a module of its own for the vertex stage
    VkShaderModule fragmentModule = VK_NULL_HANDLE; // a module of its own for the fragment stage
    const char* vertexEntry = "main";
    const char* fragmentEntry = "main";
    uint32_t vertexStride = 0; // one vertex binding, per vertex
    const VkVertexInputAttributeDescription* attributes = nullptr;
    uint32_t attributeCount = 0;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    bool isTopologyDynamic = false; // the topology within `topology`'s class is set per draw
    bool isDepthTested = false;     // depth test (less) and depth write
    bool isBlended = false;         // colour by source alpha, alpha by one and one minus source alpha
    bool isClipDepthNegativeOneToOne = false; // clip depth runs from -1 (needs depth clip control)
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
};

// Creates the pipeline `description` describes into `out`. False (logged after `what`) on failure, with `out`
// empty.
[[nodiscard]] bool CreateGraphicsPipeline(VkDevice device, const PipelineDescription& description, UniquePipeline& out,
                                          const char* what);

// One registered shader's GPU objects. Declared so that pipelines go before the layout and module they use.
struct ShaderPipeline
{
    std::string name;      // the name the shader is registered under
    std::string path;      // mounted path of the code last loaded for this shader
    uint64_t revision = 0; // hot-reload revision of that code
    std::vector<uint32_t> spirv;
    // Whether the layout held the texture set when `spirv` passed the module check; empty until it has passed.
    // A failed pipeline build is tried again without checking the same code again.
    std::optional<bool> checkedWithTextureSet;
    UniqueShaderModule module;
    UniquePipelineLayout layout;
    UniquePipeline pipelines[TopologyClassCount];
    bool ready = false; // module, layout and the triangle pipeline exist
    bool writesPointSize = false;
    bool failed[TopologyClassCount] = {false, false, false}; // a build of that class failed; not tried again
};

// What every game pipeline is built against.
struct PipelineTarget
{
    VkDevice device = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorSetLayout uboSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout textureSetLayout = VK_NULL_HANDLE; // may be null: the layout then has set 0 only
    bool isClipDepthNegativeOneToOne = false; // the device has depth clip control: clip depth runs from -1 to 1
};

// Moves `entry`'s module, layout and pipelines into `retired` and clears `ready`.
void RetireShaderPipeline(ShaderPipeline& entry, RetireList& retired);

// Builds `entry`'s module, pipeline layout and triangle pipeline from its `spirv`. The old objects must have been
// retired. False (logged: "Could not create shader module!", "Could not create pipeline layout!", "Could not
// create graphics pipeline!") on failure.
[[nodiscard]] bool BuildShaderPipeline(const PipelineTarget& target, ShaderPipeline& entry);

// Makes sure `entry` (ready) has a pipeline of class `topologyClass`. False (logged once) when it cannot be made.
[[nodiscard]] bool EnsureTopologyPipeline(const PipelineTarget& target, ShaderPipeline& entry,
                                          TopologyClass topologyClass);

// The 128-byte view/projection uniform buffer with its descriptor set, persistently mapped.
struct MeshUbo
{
    // Creates everything once; true when ready. Logs the failing step and releases what was made.
    [[nodiscard]] bool ensure(VkPhysicalDevice physicalDevice, VkDevice device);
    void cleanup(VkDevice device);

    UniqueDescriptorSetLayout setLayout;
    UniqueDescriptorPool pool;
    VkDescriptorSet set = VK_NULL_HANDLE; // freed with the pool
    GpuBuffer buffer;
    void* mapped = nullptr;
    bool ready = false;

private:
    bool create_descriptor_set(VkDevice device);
    bool create_buffer(VkPhysicalDevice physicalDevice, VkDevice device);
};

} // namespace Orvel3D
