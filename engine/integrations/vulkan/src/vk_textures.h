// Sampled textures behind numeric handles: decoding images with stb_image, uploading them through a staging
// buffer, one descriptor set each (set 1 of the game pipelines), and the 1 x 1 white texture that stands in when a
// draw has no texture. Handles count up from 1 and are never reused while the renderer runs; at most
// MaxTextures exist at a time, within a pixel budget each and a memory budget together. Textures are released
// only all together.
#pragma once

#include "vk_device.h"
#include "vk_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Orvel3D
{

inline constexpr uint32_t MaxTextures = 256;

// The longest side of a texture, in pixels, and so the largest texture (8192 x 8192, 256 MiB as RGBA). An
// encoded image's header is read before it is decoded, so a small file that claims a huge image is refused before
// any memory is spent on it.
inline constexpr uint64_t MaxTextureSide = 8192;
inline constexpr uint64_t MaxTexturePixels = MaxTextureSide * MaxTextureSide;

// The most memory all textures together may take, counted as 4 bytes a pixel. Textures live until the renderer
// goes away, so this bounds what every game of a run can load.
inline constexpr uint64_t MaxTextureBytesTotal = 1ull << 30;

struct TextureGpu
{
    UniqueMemory memory;
    UniqueImage image;
    UniqueImageView view;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE; // freed with the pool
    int32_t width = 0;
    int32_t height = 0;
};

class VulkanTextures
{
public:
    // Points the store at the device and command pool it uploads with; both are owned by the renderer, which
    // calls `cleanup_texture_resources` before it destroys them.
    void attach(const VulkanDevice* owner, VkCommandPool pool);

    // Makes the sampler, the set layout, the pool and the white texture once. False (logged) when one of the
    // shared objects cannot be made; a missing white texture is only a warning.
    bool ensure_texture_resources();

    // Uploads `width` x `height` pixels of `channels` bytes each (1 grey, 2 grey and alpha, 3 RGB, 4+ RGBA; rows
    // top to bottom) and returns the new handle, or 0 (logged, except for invalid arguments) on failure; an image
    // past the device's limit, with a side past MaxTextureSide, past `maxPixels` or what is left of
    // `maxTotalBytes` is refused.
    uint32_t createTextureFromMemory(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels);

    // Decodes `size` bytes of an encoded image to RGBA and uploads it; 0 on failure (logged). The size in the
    // image's header is checked against the budgets before decoding.
    uint32_t loadTextureFromMemory(const uint8_t* data, uint64_t size);

    // Reads the mounted file `path`, decodes and uploads it; 0 on failure (logged), as loadTextureFromMemory.
    uint32_t loadTextureFromFile(const std::string& path);

    // The descriptor set to bind for a draw with texture `handle`: the texture's own, else (0, unknown) the white
    // texture's, else null.
    VkDescriptorSet descriptorSetFor(uint32_t handle) const;

    // Releases every texture and the shared objects; handles start at 1 again. The GPU must be idle.
    void cleanup_texture_resources();

    VkDescriptorSetLayout setLayout() const { return textureSetLayout.get(); }

    std::unordered_map<uint32_t, TextureGpu> textures;
    uint32_t nextTextureHandle = 1;
    uint32_t whiteTextureHandle = 0;

    // The budgets in force (tests lower them) and the texture memory in use, 4 bytes a pixel.
    uint64_t maxPixels = MaxTexturePixels;
    uint64_t maxTotalBytes = MaxTextureBytesTotal;
    uint64_t totalBytes = 0;

private:
    // Why an image of `width` x `height` may not be stored now (past a budget), or empty when it may.
    std::string budgetRefusal(uint64_t width, uint64_t height) const;
    bool upload(const uint8_t* rgba, int32_t width, int32_t height, TextureGpu& texture);
    uint32_t uploadDecoded(const uint8_t* encoded, uint64_t size, const std::string* path);

    const VulkanDevice* device = nullptr; // owned by the renderer, which outlives this store's objects
    VkCommandPool commandPool = VK_NULL_HANDLE;
    UniqueSampler textureSampler;
    UniqueDescriptorSetLayout textureSetLayout;
    UniqueDescriptorPool texturePool;
};

} // namespace Orvel3D
