// Move-only owners of Vulkan handles that belong to a device, and the buffer record built from them.
// A `VkUnique` destroys its handle with the device it was made on; it never destroys instance-level objects
// (instance, device, surface), which the device context tears down in its own order.
#pragma once

#include <vulkan/vulkan.h>

#include <utility>
#include <vector>

namespace Orvel3D
{

// A zeroed Vulkan info struct of type `T` with its `sType` set, so that call sites name only what they change.
template <typename T>
T MakeInfo(VkStructureType type)
{
    T info{};
    info.sType = type;
    return info;
}

// Records a layout transition of the single colour mip level and layer of `image`.
inline void RecordColorImageBarrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to,
                                    VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                                    VkPipelineStageFlags dstStage)
{
    auto barrier = MakeInfo<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

template <typename T, auto Destroy>
class VkUnique
{
public:
    VkUnique() = default;
    VkUnique(VkDevice owner, T value) : device(owner), handle(value) {}
    VkUnique(const VkUnique&) = delete;
    VkUnique& operator=(const VkUnique&) = delete;
    VkUnique(VkUnique&& other) noexcept : device(other.device), handle(std::exchange(other.handle, T{})) {}
    VkUnique& operator=(VkUnique&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            device = other.device;
            handle = std::exchange(other.handle, T{});
        }
        return *this;
    }
    ~VkUnique() { reset(); }

    // Destroys the held handle, if any.
    void reset()
    {
        if (handle != T{})
            Destroy(device, handle, nullptr);
        handle = T{};
    }

    // Releases the current handle and returns the slot for a create call to fill, made on `owner`.
    T* replace(VkDevice owner)
    {
        reset();
        device = owner;
        return &handle;
    }

    T get() const { return handle; }
    explicit operator bool() const { return handle != T{}; }

private:
    VkDevice device = VK_NULL_HANDLE;
    T handle{};
};

using UniqueBuffer = VkUnique<VkBuffer, &vkDestroyBuffer>;
using UniqueMemory = VkUnique<VkDeviceMemory, &vkFreeMemory>;
using UniqueImage = VkUnique<VkImage, &vkDestroyImage>;
using UniqueImageView = VkUnique<VkImageView, &vkDestroyImageView>;
using UniqueSampler = VkUnique<VkSampler, &vkDestroySampler>;
using UniqueFramebuffer = VkUnique<VkFramebuffer, &vkDestroyFramebuffer>;
using UniqueRenderPass = VkUnique<VkRenderPass, &vkDestroyRenderPass>;
using UniqueSemaphore = VkUnique<VkSemaphore, &vkDestroySemaphore>;
using UniqueFence = VkUnique<VkFence, &vkDestroyFence>;
using UniqueCommandPool = VkUnique<VkCommandPool, &vkDestroyCommandPool>;
using UniqueShaderModule = VkUnique<VkShaderModule, &vkDestroyShaderModule>;
using UniquePipelineLayout = VkUnique<VkPipelineLayout, &vkDestroyPipelineLayout>;
using UniquePipeline = VkUnique<VkPipeline, &vkDestroyPipeline>;
using UniqueDescriptorSetLayout = VkUnique<VkDescriptorSetLayout, &vkDestroyDescriptorSetLayout>;
using UniqueDescriptorPool = VkUnique<VkDescriptorPool, &vkDestroyDescriptorPool>;

// A buffer with its own memory. Members are declared so that the buffer goes before its memory.
struct GpuBuffer
{
    UniqueMemory memory;
    UniqueBuffer buffer;
    VkDeviceSize size = 0;
};

// Objects the GPU may still read when the CPU lets go of them: they wait here until the fence of the frame that
// last used them has been waited on.
struct RetireList
{
    std::vector<GpuBuffer> buffers;
    std::vector<UniquePipeline> pipelines;
    std::vector<UniquePipelineLayout> layouts;
    std::vector<UniqueShaderModule> modules;

    // Destroys everything held; call only once the GPU is done with it.
    void clear()
    {
        pipelines.clear();
        layouts.clear();
        modules.clear();
        buffers.clear();
    }
};

} // namespace Orvel3D
