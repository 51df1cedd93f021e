// The swapchain and everything sized by it: image views, the depth image, framebuffers and one render-finished
// semaphore per image; also the render pass they are made for, which outlives every rebuild. It does not decide
// when to rebuild (the frame does) and records no commands.
#pragma once

#include "vk_device.h"
#include "vk_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Orvel3D
{

using UniqueSwapchain = VkUnique<VkSwapchainKHR, &vkDestroySwapchainKHR>;

class VulkanSwapchain
{
public:
    // The step of `build` that failed, so that bring-up and rebuild can each report it in their own words.
    enum class BuildStep
    {
        Done,
        ZeroExtent, // the surface is 0 x 0 (a minimised window): nothing was made, try again later
        Swapchain,
        ImageViews,
        DepthResources,
        Framebuffers,
        Semaphores,
    };

    // Picks the colour format (B8G8R8A8_SRGB when the surface offers it) and creates the render pass for it and
    // `device`'s depth format, and its twin for screenshots, whose colour ends ready to be copied. False (logged)
    // on failure.
    [[nodiscard]] bool create_render_pass(const VulkanDevice& device, VkSurfaceKHR surface);

    // Creates the two render passes for `colorFormat` and `device`'s depth format, without a surface (pipelines
    // made for them are compatible with the window's). False (logged) on failure.
    [[nodiscard]] bool create_render_passes(const VulkanDevice& device);

    // Makes the swapchain and its per-image objects for `surface`, sized by the surface's current extent (the
    // window's pixel size `windowWidth` x `windowHeight` when the surface leaves it open; below 1 counts as 800).
    // Anything made before calls `cleanup_swapchain` first. Logs nothing: a failure leaves its text in `failure`
    // for the caller, which reports a rebuild that keeps failing only once.
    [[nodiscard]] BuildStep build(const VulkanDevice& device, VkSurfaceKHR surface, int windowWidth, int windowHeight);

    // Destroys the per-image objects and the swapchain; the render pass stays. The GPU must be idle.
    void cleanup_swapchain();

    // `cleanup_swapchain` and the render pass.
    void destroy();

    UniqueRenderPass renderPass;
    UniqueRenderPass captureRenderPass; // compatible with `renderPass`; colour ends in TRANSFER_SRC_OPTIMAL
    VkFormat colorFormat = VK_FORMAT_B8G8R8A8_SRGB;
    VkColorSpaceKHR colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    UniqueSwapchain swapchain;
    VkExtent2D swapchainExtent{0, 0};
    uint32_t swapchainImageCount = 0;
    std::vector<VkImage> swapchainImages; // owned by the swapchain
    std::vector<UniqueImageView> swapchainImageViews;
    GpuImage depth;
    std::vector<UniqueFramebuffer> framebuffers;
    std::vector<UniqueSemaphore> renderFinishedSemaphores; // indexed by image index
    std::string failure;                                   // what the last `build` that failed could not do

private:
    bool make_render_pass(const VulkanDevice& device, VkImageLayout colorFinalLayout, UniqueRenderPass& target);
    // True for VK_SUCCESS; otherwise keeps the call's failure text.
    bool succeeded(VkResult result, const char* call);
    bool create_swapchain(const VulkanDevice& device, VkSurfaceKHR surface, const VkSurfaceCapabilitiesKHR& caps);
    bool create_image_views(VkDevice device);
    bool create_depth_resources(const VulkanDevice& device);
    bool create_framebuffers(VkDevice device);
    bool create_render_finished_semaphores(VkDevice device);
};

} // namespace Orvel3D
