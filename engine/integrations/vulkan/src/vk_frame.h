// The frame in flight (its fence, acquire semaphore, command pool and buffer, and the list of objects waiting for
// its fence) and the design viewport maths. The renderer facade drives the frame; this file holds no swapchain and
// no draw list.
#pragma once

#include "vk_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

namespace Orvel3D
{

// How the design size maps onto the window. The numbers are the ones the host and scripts see.
enum class ScaleMode : int32_t
{
    Stretch = 0,
    Letterbox = 1,
    Integer = 2,
};

// The scale mode named by `text`, compared case-insensitively: "letterbox" or "integer"; anything else is
// stretch.
ScaleMode ParseScaleMode(const std::string& text);

// The script-facing name of `mode` ("stretch", "letterbox", "integer"); values outside the three give "stretch".
const char* ScaleModeName(int32_t mode);

struct MeshViewport
{
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The viewport of the mesh draws in an `extentWidth` x `extentHeight` target for the design size
// `designWidth` x `designHeight` and `scaleMode` (0 stretch, 1 letterbox, 2 integer): the whole target for
// stretch or a design size below 1, otherwise the design size scaled to fit (by a whole factor of at least 1 in
// integer mode), centred and clamped to the target.
MeshViewport ComputeMeshViewport(uint32_t extentWidth, uint32_t extentHeight, int32_t designWidth,
                                 int32_t designHeight, int32_t scaleMode);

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
