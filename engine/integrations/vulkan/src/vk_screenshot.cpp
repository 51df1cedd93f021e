/*
 * Captures a screenshot by drawing the frame again into a colour and a depth image of its own. The
 * colour image is copied into a host-visible staging buffer, which is then mapped and turned into
 * RGBA bytes. The file also builds time-stamped screenshot names, checks screenshot paths that a
 * game asks for, and streams the PNG encoder's output into the game's file. CaptureFrame runs its
 * steps in a fixed order: images, framebuffer, staging buffer, one batch of commands (the caller's
 * render pass, then the copy), and finally the read-back.
 */
#include "vk_screenshot.h"

#include "core/screenshot_path.h"
#include "log/logger.h"
#include "vk_result.h"

#include <stb_image_write.h>

#include <cstring>

namespace Orvel3D
{
namespace
{

// Only the two B8G8R8A8 formats count as BGR. Any other colour format is read as if its first
// three bytes were already red, green and blue.
bool isBgr(VkFormat format)
{
    return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
}

// The staging buffer's pixels as RGBA with alpha 255.
std::optional<std::vector<uint8_t>> readRgba(VkDevice device, const GpuBuffer& staging, uint64_t pixelCount,
                                             VkFormat format)
{
    void* mapped = nullptr;
    // The mapped range is exactly the copy's size, from offset 0. The memory was requested
    // host-coherent, so the copied bytes need no invalidate before they are read.
    if (!VkCheck(vkMapMemory(device, staging.memory.get(), 0, pixelCount * 4, 0, &mapped), "vkMapMemory") ||
        mapped == nullptr)
        return std::nullopt;
    std::vector<uint8_t> rgba(static_cast<size_t>(pixelCount * 4));
    const uint8_t* source = static_cast<const uint8_t*>(mapped);
    // For example, a BGRA source pixel {10, 20, 30, 0} becomes {30, 20, 10, 255}. The source alpha
    // is never read.
    const bool swap = isBgr(format);
    for (size_t i = 0; i < static_cast<size_t>(pixelCount); ++i)
    {
        rgba[i * 4 + 0] = source[i * 4 + (swap ? 2 : 0)];
        rgba[i * 4 + 1] = source[i * 4 + 1];
        rgba[i * 4 + 2] = source[i * 4 + (swap ? 0 : 2)];
        rgba[i * 4 + 3] = 255;
    }
    vkUnmapMemory(device, staging.memory.get());
    return rgba;
}

} // namespace

std::string BuildScreenshotFileName(const std::string& path, const std::tm& time)
{
    // The stamp has 15 characters, so 32 bytes leave room. If strftime fails, the zero-filled
    // buffer leaves the stamp empty.
    char stamp[32] = {};
    std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &time);
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return path + "_" + stamp + ".png";
    return path.substr(0, dot) + "_" + stamp + path.substr(dot);
}

std::optional<std::string> CheckGameScreenshotPath(const std::string& requested)
{
    if (const char* reason = GameScreenshotPathProblem(requested))
    {
        ORVEL_GAME_DATA_LOG(::Orvel::Logger::Warn, "Screenshot path '{}' refused: {}", requested, reason);
        return std::nullopt;
    }
    return requested;
}

bool WriteScreenshotPng(GameScreenshotFile& file, const std::vector<uint8_t>& rgba, VkExtent2D extent)
{
    // The encoder hands over its bytes through the callback; a short write marks the whole file as failed.
    struct Sink
    {
        GameScreenshotFile& file;
        bool ok = true;
    } sink{file};
    // The lambda captures nothing so that it can pass as the encoder's plain function pointer. The
    // Sink reaches it through `context`. One failed chunk keeps `ok` false for the rest of the
    // file.
    const auto append = [](void* context, void* data, int size) {
        Sink& target = *static_cast<Sink*>(context);
        if (size > 0 && !target.file.write(data, static_cast<size_t>(size)))
            target.ok = false;
    };
    const int width = static_cast<int>(extent.width);
    const int height = static_cast<int>(extent.height);
    // The row stride of width * 4 matches the tightly packed bytes that CaptureFrame returns.
    const bool encoded = stbi_write_png_to_func(append, &sink, width, height, 4, rgba.data(), width * 4) != 0;
    // Because of short-circuiting, finish() runs only when encoding and every write succeeded.
    if (!encoded || !sink.ok || !file.finish())
    {
        ORVEL_GAME_DATA_LOG(::Orvel::Logger::Error, "Failed to write screenshot to: {}", file.path());
        return false;
    }
    ORVEL_GAME_DATA_LOG(::Orvel::Logger::Info, "Screenshot saved to: {}", file.path());
    return true;
}

std::optional<std::vector<uint8_t>> CaptureFrame(const VulkanDevice& device, VkCommandPool pool,
                                                 const CaptureTarget& target,
                                                 const std::function<void(VkCommandBuffer, VkFramebuffer)>& record)
{
    const VkExtent2D extent = target.extent;
    std::optional<GpuImage> color = CreateGpuImage(
        device, target.colorFormat, extent, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
        VK_IMAGE_ASPECT_COLOR_BIT);
    // The depth image is made only once the colour image exists, so a failed colour image creates
    // nothing more.
    std::optional<GpuImage> depth =
        color ? CreateGpuImage(device, target.depthFormat, extent, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                               VK_IMAGE_ASPECT_DEPTH_BIT)
              : std::nullopt;
    if (!color || !depth)
        return std::nullopt;
    // Colour comes first and depth second; this order must match the attachments of the capture
    // render pass.
    const VkImageView attachments[2] = {color->view.get(), depth->view.get()};
    auto framebufferInfo = MakeInfo<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.renderPass = target.renderPass;
    framebufferInfo.attachmentCount = 2;
    framebufferInfo.pAttachments = attachments;
    framebufferInfo.width = extent.width;
    framebufferInfo.height = extent.height;
    framebufferInfo.layers = 1;
    UniqueFramebuffer framebuffer;
    if (!VkCheck(vkCreateFramebuffer(device.device, &framebufferInfo, nullptr, framebuffer.replace(device.device)),
                 "vkCreateFramebuffer"))
        return std::nullopt;

    // Widening before multiplying keeps large sizes exact. For example, 65536 x 65536 is 2^32,
    // which would wrap to 0 in 32 bits.
    const uint64_t pixelCount = static_cast<uint64_t>(extent.width) * static_cast<uint64_t>(extent.height);
    const VkDeviceSize bytes = pixelCount * 4;
    std::optional<GpuBuffer> staging = CreateGpuBuffer(
        device.physicalDevice, device.device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        {"Failed to create screenshot staging buffer", "Failed to find suitable memory type for screenshot buffer",
         "Failed to allocate screenshot buffer memory"});
    if (!staging)
        return std::nullopt;
    const bool copied = RunOneShotCommands(
        device.device, pool, device.graphicsQueue, "Failed to allocate screenshot command buffer",
        [&](VkCommandBuffer commands) {
            // The render pass leaves the colour image in TRANSFER_SRC_OPTIMAL, its writes made available to
            // the copy by the pass's end.
            record(commands, framebuffer.get());
            // A zero-filled region means buffer offset 0, and row length and image height 0 mean
            // tightly packed. Each row therefore lands width * 4 bytes after the previous one, top
            // row first.
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {extent.width, extent.height, 1};
            vkCmdCopyImageToBuffer(commands, color->image.get(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   staging->buffer.get(), 1, &region);
        });
    if (!copied)
        return std::nullopt;
    // The staging buffer is read only after the commands reported success, so it holds the whole
    // copy.
    return readRgba(device.device, *staging, pixelCount, target.colorFormat);
}

} // namespace Orvel3D
