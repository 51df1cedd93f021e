// The frame in flight: its fence, acquire semaphore, command pool and buffer, and the list of objects waiting for
// its fence. The renderer facade drives the frame; this file holds no swapchain, no draw list and no viewport
// maths (core/design_viewport).
#pragma once

#include "vk_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace Orvel3D
{

// The one frame in flight. Members are declared in creation order.
struct FrameSlot
{
    // Creates the pool (resettable buffers) on `queueFamilyIndex`, the primary command buffer, the acquire
    // semaphore and the fence (signalled, so that the first wait returns). False (logged) on failure.
    [[nodiscard]] bool create(VkDevice device, uint32_t queueFamilyIndex);
    // Replaces the acquire semaphore with a fresh, unsignalled one; for paths that acquired an image and then
    // could not submit. The GPU must be idle.
    [[nodiscard]] bool replaceImageAvailableSemaphore(VkDevice device);
    // Replaces the fence with a signalled one after a submit that failed after the fence was reset.
    [[nodiscard]] bool replaceFence(VkDevice device);
    // Destroys everything, retired objects first. The GPU must be idle.
    void destroy();

    UniqueCommandPool commandPool;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE; // freed with the pool
    UniqueSemaphore imageAvailableSemaphore;
    UniqueFence inFlightFence;
    RetireList retired;
};

} // namespace Orvel3D
