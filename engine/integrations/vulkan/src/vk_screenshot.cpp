#include "vk_screenshot.h"

#include "log/logger.h"

#include <cstring>

namespace Orvel3D
{
namespace
{

bool isBgr(VkFormat format)
{
    return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
}

} // namespace

std::string BuildScreenshotFileName(const std::string& path, const std::tm& time)
{
    char stamp[32] = {};
    std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &time);
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return path + "_" + stamp + ".png";
    return path.substr(0, dot) + "_" + stamp + path.substr(dot);
}

std::optional<std::string> CheckGameScreenshotPath(const std::string& requested)
{
    const char* reason = nullptr;
    if (requested.empty())
        reason = "the path is empty";
    else if (requested[0] == '/' || requested[0] == '\\' || (requested.size() >= 2 && requested[1] == ':'))
        reason = "only paths relative to the project folder are allowed";
    size_t start = 0;
    while (reason == nullptr && start <= requested.size())
    {
        size_t end = requested.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = requested.size();
        if (requested.compare(start, end - start, "..") == 0)
            reason = "'..' is not allowed in the path";
        start = end + 1;
    }
    if (reason != nullptr)
    {
        ORVEL_WARN("Screenshot path '{}' refused: {}", requested, reason);
        return std::nullopt;
    }
    return requested;
}

std::optional<std::vector<uint8_t>> CaptureSwapchainImage(const VulkanDevice& device, VkCommandPool pool,
                                                          VkImage image, VkExtent2D extent, VkFormat format)
{
    const uint64_t pixelCount = static_cast<uint64_t>(extent.width) * static_cast<uint64_t>(extent.height);
    const VkDeviceSize bytes = pixelCount * 4;
    std::optional<GpuBuffer> staging = CreateGpuBuffer(
        device.physicalDevice, device.device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        {"Failed to create screenshot staging buffer", "Failed to find suitable memory type for screenshot buffer",
         "Failed to allocate screenshot buffer memory"});
    if (!staging)
        return std::nullopt;
    const VkBuffer target = staging->buffer.get();
    const bool copied = RunOneShotCommands(
        device.device, pool, device.graphicsQueue, "Failed to allocate screenshot command buffer",
        [&](VkCommandBuffer commands) {
            RecordColorImageBarrier(commands, image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_MEMORY_READ_BIT,
                                    VK_ACCESS_TRANSFER_READ_BIT,
                                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {extent.width, extent.height, 1};
            vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, 1, &region);
            RecordColorImageBarrier(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                    VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_READ_BIT,
                                    VK_ACCESS_MEMORY_READ_BIT,
                                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        });
    if (!copied)
        return std::nullopt;
    void* mapped = nullptr;
    if (vkMapMemory(device.device, staging->memory.get(), 0, bytes, 0, &mapped) != VK_SUCCESS || mapped == nullptr)
    {
        ORVEL_ERROR("Could not map screenshot buffer memory");
        return std::nullopt;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(bytes));
    const uint8_t* source = static_cast<const uint8_t*>(mapped);
    const bool swap = isBgr(format);
    for (size_t i = 0; i < static_cast<size_t>(pixelCount); ++i)
    {
        rgba[i * 4 + 0] = source[i * 4 + (swap ? 2 : 0)];
        rgba[i * 4 + 1] = source[i * 4 + 1];
        rgba[i * 4 + 2] = source[i * 4 + (swap ? 0 : 2)];
        rgba[i * 4 + 3] = 255;
    }
    vkUnmapMemory(device.device, staging->memory.get());
    return rgba;
}

} // namespace Orvel3D
