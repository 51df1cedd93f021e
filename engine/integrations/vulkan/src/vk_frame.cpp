#include "vk_frame.h"

#include "log/logger.h"
#include "vk_result.h"

#include <algorithm>
#include <cmath>

namespace Orvel3D
{

ScaleMode ParseScaleMode(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower == "letterbox")
        return ScaleMode::Letterbox;
    if (lower == "integer")
        return ScaleMode::Integer;
    return ScaleMode::Stretch;
}

const char* ScaleModeName(int32_t mode)
{
    if (mode == static_cast<int32_t>(ScaleMode::Integer))
        return "integer";
    if (mode == static_cast<int32_t>(ScaleMode::Letterbox))
        return "letterbox";
    return "stretch";
}

MeshViewport ComputeMeshViewport(uint32_t extentWidth, uint32_t extentHeight, int32_t designWidth,
                                 int32_t designHeight, int32_t scaleMode)
{
    if (designWidth < 1 || designHeight < 1 || scaleMode == 0 || extentWidth == 0 || extentHeight == 0)
        return {0, 0, extentWidth, extentHeight};
    const float w = static_cast<float>(extentWidth);
    const float h = static_cast<float>(extentHeight);
    const float dw = static_cast<float>(designWidth);
    const float dh = static_cast<float>(designHeight);
    float scale = 0.0f;
    if (scaleMode == static_cast<int32_t>(ScaleMode::Integer))
        scale = std::max(1.0f, std::floor(std::min(w / dw, h / dh)));
    else
        scale = (w / h < dw / dh) ? w / dw : h / dh;
    const uint32_t width = std::min(static_cast<uint32_t>(dw * scale + 0.5f), extentWidth);
    const uint32_t height = std::min(static_cast<uint32_t>(dh * scale + 0.5f), extentHeight);
    return {(extentWidth - width) / 2, (extentHeight - height) / 2, width, height};
}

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
