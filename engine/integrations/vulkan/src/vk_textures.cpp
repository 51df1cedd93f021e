/*
 * Turns encoded images or raw pixels into sampled GPU textures named by numeric handles. `attach`
 * supplies the device and command pool. The first request then lazily makes the shared sampler, a
 * layout with one fragment-stage combined image sampler at binding 1, a pool of `MaxTextures` sets
 * and a 1 x 1 white texture. Loads read the image header, check budgets and decode to RGBA with
 * stb_image. `createTextureFromMemory` checks limits, uploads through a staging buffer, writes a
 * descriptor set and stores the texture in `textures`. Handle 0 means failure, and
 * `descriptorSetFor` falls back to the white texture.
 */
#include "vk_textures.h"

#include "core/fs_mount.h"
#include "log/logger.h"
#include "vk_result.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace Orvel3D
{
namespace
{

struct StbiFree
{
    // Lets `StbiPixels` release decoder output with stb_image's own free function.
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using StbiPixels = std::unique_ptr<stbi_uc, StbiFree>;

// Expands `count` pixels of `channels` bytes to RGBA.
void expandToRgba(const uint8_t* source, int32_t channels, size_t count, uint8_t* target)
{
    // `source` advances by `channels` and `target` by 4. One channel is grey copied into RGB with
    // alpha 255, and two channels are grey plus alpha. Three are RGB with alpha 255, and four or
    // more copy the first four bytes, skipping any extras. Example: the two-channel pixel {0x40,
    // 0x80} becomes {0x40, 0x40, 0x40, 0x80}.
    for (size_t i = 0; i < count; ++i, source += channels, target += 4)
    {
        if (channels >= 4)
            std::memcpy(target, source, 4);
        else if (channels == 3)
            target[0] = source[0], target[1] = source[1], target[2] = source[2], target[3] = 255;
        else
            target[0] = target[1] = target[2] = source[0], target[3] = channels == 2 ? source[1] : uint8_t{255};
    }
}

} // namespace

void VulkanTextures::attach(const VulkanDevice* owner, VkCommandPool pool)
{
    device = owner;
    commandPool = pool;
}

bool VulkanTextures::ensure_texture_resources()
{
    // The sampler doubles as the marker that all shared objects exist. Each failure below resets
    // what was made before it, so a later call starts over from the sampler.
    if (textureSampler)
        return true;
    // Without `attach` there is no device to create on.
    if (device == nullptr)
        return false;
    VkDevice vk = device->device;
    if (!VkCheck(CreateLinearRepeatSampler(vk, VK_SAMPLER_MIPMAP_MODE_LINEAR, textureSampler), "vkCreateSampler",
                 "Failed to create texture sampler"))
    {
        return false;
    }
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 1;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    auto layout = MakeInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    layout.bindingCount = 1;
    layout.pBindings = &binding;
    if (!VkCheck(vkCreateDescriptorSetLayout(vk, &layout, nullptr, textureSetLayout.replace(vk)),
                 "vkCreateDescriptorSetLayout", "Failed to create texture descriptor set layout"))
    {
        textureSampler.reset();
        return false;
    }
    // Each set holds one descriptor, so `MaxTextures` bounds both the sets and the descriptors.
    // The free flag permits returning sets to the pool one at a time.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, MaxTextures};
    auto pool = MakeInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = MaxTextures;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (!VkCheck(vkCreateDescriptorPool(vk, &pool, nullptr, texturePool.replace(vk)), "vkCreateDescriptorPool",
                 "Failed to create texture descriptor pool"))
    {
        textureSetLayout.reset();
        textureSampler.reset();
        return false;
    }
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The white texture is made last because `createTextureFromMemory` needs the layout and pool.
    // Its own call back into this method returns at once, since the sampler is already set. A
    // failure here only warns, and lookups then have no fallback.
    whiteTextureHandle = createTextureFromMemory(white, 1, 1, 4);
    if (whiteTextureHandle == 0)
        ORVEL_WARN("Failed to create default white texture");
    return true;
}

uint32_t VulkanTextures::createTextureFromMemory(const uint8_t* pixels, int32_t width, int32_t height,
                                                 int32_t channels)
{
    if (pixels == nullptr || width < 1 || height < 1 || channels < 1 || !ensure_texture_resources())
        return 0;
    // This matches the pool's `maxSets`, so a full map is refused here rather than by a failing
    // allocation.
    if (textures.size() >= MaxTextures)
    {
        ORVEL_GAME_DATA_LOG(::Orvel::Logger::Error, "Failed to allocate texture descriptor set");
        return 0;
    }
    // Images come from game files; one past the device's limit would be an invalid image, so it is refused
    // before any memory is spent on it.
    VkPhysicalDeviceProperties properties{};
    // `device` is not null here, because `ensure_texture_resources` returned true.
    vkGetPhysicalDeviceProperties(device->physicalDevice, &properties);
    const uint32_t limit = properties.limits.maxImageDimension2D;
    if (static_cast<uint32_t>(width) > limit || static_cast<uint32_t>(height) > limit)
    {
        ORVEL_GAME_DATA_LOG(::Orvel::Logger::Error,
                            "Failed to create texture image: {}x{} is larger than the device's limit of {} pixels",
                            width, height, limit);
        return 0;
    }
    // Runs after the dimension limit and checks the pixel count, the side length and the memory
    // left, in that order.
    const std::string refusal = budgetRefusal(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    if (!refusal.empty())
    {
        ORVEL_GAME_DATA_LOG(::Orvel::Logger::Error, "Failed to allocate texture memory: {}", refusal);
        return 0;
    }
    // RGBA pixels go to the staging buffer as they are; only other layouts need a converted copy.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> expanded;
    // Example: a 2 x 2 three-channel image (12 bytes) becomes a 16-byte RGBA copy, while
    // four-channel input is uploaded without any copy.
    if (channels != 4)
    {
        expanded.resize(count * 4);
        expandToRgba(pixels, channels, count, expanded.data());
    }
    TextureGpu texture;
    if (!upload(channels == 4 ? pixels : expanded.data(), width, height, texture))
        return 0;
    auto allocation = MakeInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocation.descriptorPool = texturePool.get();
    allocation.descriptorSetCount = 1;
    const VkDescriptorSetLayout layout = textureSetLayout.get();
    allocation.pSetLayouts = &layout;
    // Neither `textures` nor `totalBytes` changes on this or any earlier failure, so the budget
    // counts only stored textures.
    if (!VkCheck(vkAllocateDescriptorSets(device->device, &allocation, &texture.descriptorSet),
                 "vkAllocateDescriptorSets", "Failed to allocate texture descriptor set"))
    {
        return 0;
    }
    const VkDescriptorImageInfo imageInfo{textureSampler.get(), texture.view.get(),
                                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    auto write = MakeInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = texture.descriptorSet;
    // Binding 1 matches the layout made in `ensure_texture_resources`.
    write.dstBinding = 1;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &imageInfo;
    vkUpdateDescriptorSets(device->device, 1, &write, 0, nullptr);
    texture.width = width;
    texture.height = height;
    // Counted at 4 bytes per pixel, the RGBA size; a 256 x 256 texture adds 262144.
    totalBytes += static_cast<uint64_t>(count) * 4;
    // Handles start at 1 and only grow, so 0 never names a texture and stays free to signal
    // failure.
    const uint32_t handle = nextTextureHandle++;
    textures.emplace(handle, std::move(texture));
    ORVEL_INFO("Created texture (handle={}, {}x{})", handle, width, height);
    return handle;
}

// Staging buffer, image, copy with the two layout transitions, view. Long because it is one fixed sequence.
bool VulkanTextures::upload(const uint8_t* rgba, int32_t width, int32_t height, TextureGpu& texture)
{
    VkDevice vk = device->device;
    // Computed in 64 bits so that width x height x 4 cannot overflow; a 1024 x 768 image needs
    // 3145728 staging bytes.
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(width) * static_cast<VkDeviceSize>(height) * 4;
    // Host-visible, coherent memory lets the CPU write the pixels with no explicit flush before
    // the GPU copy.
    std::optional<GpuBuffer> staging = CreateGpuBuffer(
        device->physicalDevice, vk, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        {"Failed to create texture staging buffer", "Failed to find suitable memory type for texture staging",
         "Failed to allocate texture staging memory"});
    if (!staging)
        return false;
    if (!WriteHostBuffer(vk, *staging, rgba, bytes, "Failed to allocate texture staging memory"))
        return false;
    auto image = MakeInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    image.imageType = VK_IMAGE_TYPE_2D;
    // An sRGB format, so sampling converts the stored colour to linear; the view below uses the
    // same format.
    image.format = VK_FORMAT_R8G8B8A8_SRGB;
    image.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
    // There is a single mip level, so the sampler's linear mipmap mode has only level 0 to read.
    image.mipLevels = 1;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    // Optimal tiling has no defined CPU layout, which is why the pixels reach the image through a
    // buffer-to-image copy.
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    image.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!VkCheck(vkCreateImage(vk, &image, nullptr, texture.image.replace(vk)), "vkCreateImage",
                 "Failed to create texture image"))
    {
        return false;
    }
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vk, texture.image.get(), &requirements);
    auto allocation = MakeInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex =
        FindMemoryType(device->physicalDevice, requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // 0xFFFFFFFF is treated as meaning no device-local memory type matches the image's
    // requirements.
    if (allocation.memoryTypeIndex == 0xFFFFFFFFu)
    {
        ORVEL_ERROR("Failed to find suitable memory type for texture");
        return false;
    }
    if (!VkCheck(vkAllocateMemory(vk, &allocation, nullptr, texture.memory.replace(vk)), "vkAllocateMemory",
                 "Failed to allocate texture memory") ||
        !VkCheck(vkBindImageMemory(vk, texture.image.get(), texture.memory.get(), 0), "vkBindImageMemory",
                 "Failed to allocate texture memory"))
        return false;
    const VkImage target = texture.image.get();
    const VkBuffer source = staging->buffer.get();
    const bool copied = RunOneShotCommands(
        vk, commandPool, device->graphicsQueue, "Failed to allocate texture upload command buffer",
        [&](VkCommandBuffer commands) {
            // Moves the image from UNDEFINED, which keeps no contents, to TRANSFER_DST so the copy
            // may write; there is no earlier access to wait for.
            RecordColorImageBarrier(commands, target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                    VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            // Buffer offset, row length and image height left at 0 mean the buffer is read tightly
            // packed at `width` x `height`.
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
            vkCmdCopyBufferToImage(commands, source, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            // Makes the copy's writes visible to fragment-shader reads and leaves the image in the
            // layout the descriptor's image info names.
            RecordColorImageBarrier(commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                    VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        });
    if (!copied)
        return false;
    // The view is created only after the copy has succeeded, so an earlier error leaves
    // `texture.view` empty.
    if (!VkCheck(CreateImageView2D(vk, target, VK_FORMAT_R8G8B8A8_SRGB, VK_IMAGE_ASPECT_COLOR_BIT, texture.view),
                 "vkCreateImageView", "Failed to create texture image view"))
    {
        return false;
    }
    return true;
}

std::string VulkanTextures::budgetRefusal(uint64_t width, uint64_t height) const
{
    const uint64_t pixels = width * height; // both below 2^31, so no overflow
    if (pixels > maxPixels)
        return fmt::format("{}x{} is past the budget of {} pixels", width, height, maxPixels);
    if (width > MaxTextureSide || height > MaxTextureSide)
        return fmt::format("{}x{} has a side past {} pixels", width, height, MaxTextureSide);
    // `std::min` keeps the subtraction from wrapping when `totalBytes` already exceeds
    // `maxTotalBytes`; in that case nothing is left. Example: with a limit of 1000 and 900 in use,
    // a 10 x 10 image needs 400 bytes against 100 left and is refused.
    if (pixels * 4 > maxTotalBytes - std::min(totalBytes, maxTotalBytes))
        return fmt::format("{}x{} does not fit in the texture memory left ({} of {} bytes in use)", width, height,
                           totalBytes, maxTotalBytes);
    // An empty string means the image fits every budget.
    return {};
}

// The file's header is read first: an image is decoded only when its claimed size fits the budgets, and it is
// decoded once, straight to RGBA, which the upload copies to the staging buffer.
uint32_t VulkanTextures::uploadDecoded(const uint8_t* encoded, uint64_t size, const std::string* path)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string refusal;
    StbiPixels pixels;
    // stb_image takes the length as an int; larger inputs are refused rather than truncated.
    if (encoded != nullptr && size > 0 && size <= static_cast<uint64_t>(INT_MAX) &&
        stbi_info_from_memory(encoded, static_cast<int>(size), &width, &height, &channels) && width > 0 &&
        height > 0)
    {
        // Only the header has been read so far, so a refusal here keeps the decoder from
        // allocating the full image.
        refusal = budgetRefusal(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
        // Requesting 4 components yields RGBA whatever the file holds. For that reason the file's
        // own `channels` count is ignored afterwards and 4 is passed on.
        if (refusal.empty())
            pixels.reset(stbi_load_from_memory(encoded, static_cast<int>(size), &width, &height, &channels, 4));
    }
    if (!pixels)
    {
        // A reason is appended only for a budget refusal; a bad header or a failed decode is
        // logged without one.
        const std::string why = refusal.empty() ? std::string() : " (" + refusal + ")";
        if (path != nullptr)
            ORVEL_GAME_DATA_LOG(::Orvel::Logger::Error, "Failed to decode texture from file: {}{}", *path, why);
        else
            ORVEL_GAME_DATA_LOG(::Orvel::Logger::Error, "Failed to load texture from memory{}", why);
        return 0;
    }
    // `createTextureFromMemory` repeats the budget check, and `pixels` frees the decoded copy once
    // this call returns.
    return createTextureFromMemory(pixels.get(), width, height, 4);
}

uint32_t VulkanTextures::loadTextureFromMemory(const uint8_t* data, uint64_t size)
{
    return uploadDecoded(data, size, nullptr);
}

uint32_t VulkanTextures::loadTextureFromFile(const std::string& path)
{
    // An unreadable file and an empty one both come back as no bytes and are reported the same
    // way.
    const std::vector<uint8_t> bytes = FsMount::readBytesFile(path.c_str());
    if (bytes.empty())
    {
        ORVEL_GAME_DATA_LOG(::Orvel::Logger::Error, "Failed to read texture file: {}", path);
        return 0;
    }
    return uploadDecoded(bytes.data(), bytes.size(), &path);
}

VkDescriptorSet VulkanTextures::descriptorSetFor(uint32_t handle) const
{
    // Handle 0 and unknown handles both fall back to the white texture, and VK_NULL_HANDLE is
    // returned if that texture was never created. Example: handle 7 with no entry yields the white
    // texture's set.
    auto found = textures.find(handle == 0 ? whiteTextureHandle : handle);
    if (found == textures.end())
        found = textures.find(whiteTextureHandle);
    return found == textures.end() ? VK_NULL_HANDLE : found->second.descriptorSet;
}

void VulkanTextures::cleanup_texture_resources()
{
    // Textures are cleared before the pool and layout they were made from. The counters restart,
    // so handles given out earlier can name other textures later. The next request rebuilds the
    // shared objects, because the sampler is gone.
    textures.clear();
    totalBytes = 0;
    whiteTextureHandle = 0;
    nextTextureHandle = 1;
    texturePool.reset();
    textureSetLayout.reset();
    textureSampler.reset();
}

} // namespace Orvel3D
