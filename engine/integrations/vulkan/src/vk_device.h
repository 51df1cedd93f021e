// The Vulkan instance, the chosen physical device, the logical device with its one graphics-and-present queue,
// and the depth format: the objects every other renderer piece builds on. It does not make the surface (SDL does,
// for the renderer) and owns nothing of the swapchain. Also the memory-type and buffer helpers all pieces share.
#pragma once

#include "vk_handles.h"
#include "vk_shader_check.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Orvel3D
{

// The index of the first memory type allowed by `typeBits` whose flags contain all of `required`, or 0xFFFFFFFF
// when there is none.
uint32_t FindMemoryType(VkPhysicalDevice physicalDevice, uint32_t typeBits, VkMemoryPropertyFlags required);

// The log texts of one buffer kind: failed creation, no memory type, failed allocation or binding.
struct BufferMessages
{
    const char* create;
    const char* memoryType;
    const char* allocate;
};

// A buffer of `size` bytes with memory of `properties`, bound at offset 0. On failure logs the matching text of
// `messages` once and returns nothing; whatever was made is released.
std::optional<GpuBuffer> CreateGpuBuffer(VkPhysicalDevice physicalDevice, VkDevice device, VkDeviceSize size,
                                         VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                                         const BufferMessages& messages);

// Makes `view` a 2D view of `format` and `aspect` over the one level and layer of `image`, releasing the view it
// held. Returns the call's result, unlogged, so that each caller reports the failure in its own words.
[[nodiscard]] VkResult CreateImageView2D(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect,
                                         UniqueImageView& view);

// Makes `sampler` a sampler that filters linearly, repeats in every direction and reads level 0 only, choosing
// between levels by `mipmapMode`; releases the sampler it held. Returns the call's result, unlogged.
[[nodiscard]] VkResult CreateLinearRepeatSampler(VkDevice device, VkSamplerMipmapMode mipmapMode,
                                                 UniqueSampler& sampler);

// A 2D image with one level and layer, optimal tiling, in device-local memory, with a view of `aspect`.
struct GpuImage
{
    UniqueMemory memory;
    UniqueImage image;
    UniqueImageView view;
};

// The deviceUUID of `physicalDevice` (VkPhysicalDeviceIDProperties), which names the same device in every process.
std::array<uint8_t, VK_UUID_SIZE> PhysicalDeviceUuid(VkPhysicalDevice physicalDevice);

class VulkanDevice;

// Makes a GpuImage of `format` and `extent` for `usage` on `device`. Nothing on failure, whatever was made
// released: the failing call is logged, or, when `failure` is given, its text is stored there instead.
std::optional<GpuImage> CreateGpuImage(const VulkanDevice& device, VkFormat format, VkExtent2D extent,
                                       VkImageUsageFlags usage, VkImageAspectFlags aspect,
                                       std::string* failure = nullptr);

// Copies `size` bytes from `data` into host-visible `target` at offset 0. False (and nothing written, the failure
// logged after `what`) when the memory cannot be mapped.
bool WriteHostBuffer(VkDevice device, const GpuBuffer& target, const void* data, VkDeviceSize size, const char* what);

// Records commands with `record` into a one-time command buffer from `pool`, submits it on `queue` and waits for
// the queue to go idle. False when the buffer cannot be allocated (logs `allocateMessage`) or a call fails (logged).
[[nodiscard]] bool RunOneShotCommands(VkDevice device, VkCommandPool pool, VkQueue queue,
                                      const char* allocateMessage,
                                      const std::function<void(VkCommandBuffer)>& record);

class VulkanDevice
{
public:
    // Creates the instance with the `count` extensions of `names` (plus portability enumeration when the loader
    // offers it) and, unless `withValidation` is false, the validation layer when it is installed, whose messages
    // are then logged ("Vulkan validation: ..." at ERROR or WARN) through a debug messenger. Logs what it requests
    // and finds.
    [[nodiscard]] bool create_vulkan_instance(uint32_t count, const char* const* names, bool withValidation = true);
    // Takes the first physical device that offers Vulkan 1.3 (and, when `uuid` is given, has that deviceUUID).
    // False (logged) when there is none.
    [[nodiscard]] bool create_physical_device(const std::array<uint8_t, VK_UUID_SIZE>* uuid = nullptr);
    // Creates the device with one queue of the first graphics family that can present to `surface` (any graphics
    // family when `surface` is null), with depth clip control when the device offers it (`hasNegativeOneToOneDepth`),
    // and reads what it gives shader modules into `shaderLimits`.
    [[nodiscard]] bool create_device(VkSurfaceKHR surface);
    // Chooses the first of D32_SFLOAT, D32_SFLOAT_S8_UINT, D24_UNORM_S8_UINT usable as depth attachment.
    [[nodiscard]] bool find_depth_format();
    // Destroys the device (after waiting for it); the instance stays for the surface's teardown.
    void destroy_device();
    // Destroys the instance; call after the surface is gone.
    void destroy_instance();

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    uint32_t queueFamilyIndex = 0;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    bool validationEnabled = false;
    // The device clips depth at -1 for pipelines that ask (VK_EXT_depth_clip_control's negativeOneToOne).
    bool hasNegativeOneToOneDepth = false;
    // The device's limits, subgroup properties and the features enabled here that game shader modules are checked
    // against; read once, as the device's answers do not change.
    ShaderStageLimits shaderLimits;
    VkDebugUtilsMessengerEXT validationMessenger = VK_NULL_HANDLE; // destroyed with the instance

private:
    void create_validation_messenger(const VkDebugUtilsMessengerCreateInfoEXT& info);
};

} // namespace Orvel3D
