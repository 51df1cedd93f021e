#include "vk_frame.h"

#include "log/logger.h"
#include "vk_result.h"

namespace Orvel3D
{

bool FrameSlot::create(VkDevice device, uint32_t queueFamilyIndex)
{
    auto poolInfo = MakeInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = queueFamilyIndex;
    if (!VkCheck(vkCreateCommandPool(device, &poolInfo, nullptr, commandPool.replace(device)), "vkCreateCommandPool",
                 "Could not create command pool!"))
        return false;
    auto bufferInfo = MakeInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    bufferInfo.commandPool = commandPool.get();
    bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    bufferInfo.commandBufferCount = 1;
    if (!VkCheck(vkAllocateCommandBuffers(device, &bufferInfo, &commandBuffer), "vkAllocateCommandBuffers",
                 "Could not create command buffer!"))
        return false;
    if (!replaceImageAvailableSemaphore(device) || !replaceFence(device))
    {
        ORVEL_ERROR("Could not create fence and semaphores!");
        return false;
    }
    return true;
}

bool FrameSlot::replaceImageAvailableSemaphore(VkDevice device)
{
    const auto info = MakeInfo<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    return VkCheck(vkCreateSemaphore(device, &info, nullptr, imageAvailableSemaphore.replace(device)),
                   "vkCreateSemaphore");
}

bool FrameSlot::replaceFence(VkDevice device)
{
    auto info = MakeInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    return VkCheck(vkCreateFence(device, &info, nullptr, inFlightFence.replace(device)), "vkCreateFence");
}

void FrameSlot::destroy()
{
    retired.clear();
    inFlightFence.reset();
    imageAvailableSemaphore.reset();
    commandBuffer = VK_NULL_HANDLE;
    commandPool.reset();
}

} // namespace Orvel3D
