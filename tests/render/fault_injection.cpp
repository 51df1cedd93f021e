// Vulkan calls that a test can make fail: this program's own definitions take the place of the loader's for the
// renderer, pass every call through, and fail the next calls a test asked to fail.
#include "fault_injection.h"

#include <dlfcn.h>

namespace Orvel3D::RenderTest
{

// Starts at zero, so no swapchain creation fails until a test raises it.
std::atomic<int> g_failingSwapchainCreations{0};
std::atomic<int> g_failingPipelineCreations{0};
std::atomic<bool> g_hideTransferSourceUsage{false};

} // namespace Orvel3D::RenderTest

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateSwapchainKHR(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                                               const VkAllocationCallbacks* allocator,
                                                               VkSwapchainKHR* swapchain)
{
    using Create =
        VkResult(VKAPI_PTR*)(VkDevice, const VkSwapchainCreateInfoKHR*, const VkAllocationCallbacks*, VkSwapchainKHR*);
    // Each failed call uses up one count: set to 2, the first two calls fail and the third reaches
    // the loader.
    if (Orvel3D::RenderTest::g_failingSwapchainCreations > 0)
    {
        --Orvel3D::RenderTest::g_failingSwapchainCreations;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    // RTLD_NEXT finds the next definition after this program's own, so the call goes on to the
    // loader rather than back into this function. The static lookup runs once, on the first call
    // that is not failed.
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "vkCreateSwapchainKHR"));
    return real(device, info, allocator, swapchain);
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache,
                                                                    uint32_t count,
                                                                    const VkGraphicsPipelineCreateInfo* infos,
                                                                    const VkAllocationCallbacks* allocator,
                                                                    VkPipeline* pipelines)
{
    using Create = VkResult(VKAPI_PTR*)(VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*,
                                        const VkAllocationCallbacks*, VkPipeline*);
    // One count covers one call, however many pipelines it asks for: a batch of three uses up a
    // single count.
    if (Orvel3D::RenderTest::g_failingPipelineCreations > 0)
    {
        --Orvel3D::RenderTest::g_failingPipelineCreations;
        // Each of the `count` output handles is set to VK_NULL_HANDLE, so the caller finds no
        // pipeline from the failed batch.
        for (uint32_t i = 0; i < count; ++i)
            pipelines[i] = VK_NULL_HANDLE;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "vkCreateGraphicsPipelines"));
    return real(device, cache, count, infos, allocator, pipelines);
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkGetPhysicalDeviceSurfaceCapabilitiesKHR(
    VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, VkSurfaceCapabilitiesKHR* capabilities)
{
    using Get = VkResult(VKAPI_PTR*)(VkPhysicalDevice, VkSurfaceKHR, VkSurfaceCapabilitiesKHR*);
    // This function has no failure counter, so it always goes to the loader and then edits the
    // answer.
    static const auto real = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"));
    const VkResult result = real(physicalDevice, surface, capabilities);
    // Only a successful answer is edited. The mask clears just the transfer-source bit and leaves
    // the other usage bits as the loader reported them.
    if (result == VK_SUCCESS && Orvel3D::RenderTest::g_hideTransferSourceUsage)
        capabilities->supportedUsageFlags &= ~static_cast<VkImageUsageFlags>(VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    return result;
}
