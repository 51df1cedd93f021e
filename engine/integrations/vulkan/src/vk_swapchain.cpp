/*
 * Owns the window's presentation chain and the objects sized by it. The render passes are made
 * once and must exist before `build`, because the framebuffers are created against `renderPass`.
 * `build` tears down the previous chain and then creates the swapchain, image views, depth image,
 * framebuffers and semaphores, in that order. Each step reads fields the one before it set
 * (`swapchainExtent`, `swapchainImages`, the views, `depth`), and the first failure stops the
 * build, leaving its text in `failure`. `destroy` releases the chain and then both passes.
 */
#include "vk_swapchain.h"

#include "vk_result.h"

#include <algorithm>

namespace Orvel3D
{
namespace
{

// Both attachments are cleared on load and start from an undefined layout, so each pass discards
// what the image held before; only the store op and the final layout differ between colour and
// depth.
VkAttachmentDescription attachment(VkFormat format, VkAttachmentStoreOp storeOp, VkImageLayout finalLayout)
{
    VkAttachmentDescription description{};
    description.format = format;
    description.samples = VK_SAMPLE_COUNT_1_BIT;
    description.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    description.storeOp = storeOp;
    description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    description.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    description.finalLayout = finalLayout;
    return description;
}

// The extent the surface asks for, or the window's pixel size clamped to the surface's limits when it leaves
// the choice to us.
VkExtent2D chooseExtent(const VkSurfaceCapabilitiesKHR& caps, int windowWidth, int windowHeight)
{
    // A current width of 0xFFFFFFFF is Vulkan's sign that the swapchain picks the extent. Example:
    // a 2000 x 0 window with limits of 1 x 1 to 1920 x 1080 gives 1920 x 800, since the zero
    // height counts as 800.
    if (caps.currentExtent.width != 0xFFFFFFFFu)
        return caps.currentExtent;
    const uint32_t width = windowWidth < 1 ? 800u : static_cast<uint32_t>(windowWidth);
    const uint32_t height = windowHeight < 1 ? 800u : static_cast<uint32_t>(windowHeight);
    return {std::clamp(width, caps.minImageExtent.width, caps.maxImageExtent.width),
            std::clamp(height, caps.minImageExtent.height, caps.maxImageExtent.height)};
}

} // namespace

bool VulkanSwapchain::create_render_pass(const VulkanDevice& device, VkSurfaceKHR surface)
{
    uint32_t count = 0;
    // Called twice, first for the count and then to fill; `resize(count)` keeps only the entries
    // the second call actually wrote.
    vkGetPhysicalDeviceSurfaceFormatsKHR(device.physicalDevice, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device.physicalDevice, surface, &count, formats.data());
    formats.resize(count);
    bool preferred = false;
    for (const VkSurfaceFormatKHR& format : formats)
        preferred = preferred || (format.format == VK_FORMAT_B8G8R8A8_SRGB &&
                                  format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
    // When B8G8R8A8_SRGB with sRGB non-linear is offered, the member defaults already hold it.
    // Otherwise the first offered pair is taken, and an empty list leaves the defaults in place.
    if (!preferred && !formats.empty())
    {
        colorFormat = formats[0].format;
        colorSpace = formats[0].colorSpace;
    }
    return create_render_passes(device);
}

bool VulkanSwapchain::create_render_passes(const VulkanDevice& device)
{
    // The window pass is made first; if it fails, the capture pass is not attempted.
    return make_render_pass(device, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, renderPass) &&
           make_render_pass(device, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, captureRenderPass);
}

// The two passes differ only in the colour attachment's final layout, which keeps them compatible: pipelines
// made for the window's pass draw in the capture pass too.
bool VulkanSwapchain::make_render_pass(const VulkanDevice& device, VkImageLayout colorFinalLayout,
                                       UniqueRenderPass& target)
{
    // Attachment 0 is colour and attachment 1 is depth, the same order in which the framebuffers
    // list their views.
    const VkAttachmentDescription attachments[2] = {
        attachment(colorFormat, VK_ATTACHMENT_STORE_OP_STORE, colorFinalLayout),
        attachment(device.depthFormat, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL)};
    const VkAttachmentReference colorRef{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depthRef{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colorRef;
    subpass.pDepthStencilAttachment = &depthRef;
    // This external dependency makes the pass's colour and depth writes wait for earlier commands'
    // work in the colour-output and early-fragment-test stages. That orders them after earlier
    // writes to the shared depth image, and after any semaphore wait made at those stages.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    dependency.dstStageMask = dependency.srcStageMask;
    dependency.dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

    auto info = MakeInfo<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    return VkCheck(vkCreateRenderPass(device.device, &info, nullptr, target.replace(device.device)),
                   "vkCreateRenderPass");
}

VulkanSwapchain::BuildStep VulkanSwapchain::build(const VulkanDevice& device, VkSurfaceKHR surface,
                                                  int windowWidth, int windowHeight)
{
    // Everything from a previous build is destroyed first, so each return below leaves only what
    // this call made. On ZeroExtent nothing exists at all, yet `swapchainExtent` still holds the
    // zero size.
    cleanup_swapchain();
    failure.clear();
    VkSurfaceCapabilitiesKHR caps{};
    if (!succeeded(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device.physicalDevice, surface, &caps),
                   "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"))
        return BuildStep::Swapchain;
    swapchainExtent = chooseExtent(caps, windowWidth, windowHeight);
    if (swapchainExtent.width == 0 || swapchainExtent.height == 0)
        return BuildStep::ZeroExtent;
    if (!create_swapchain(device, surface, caps))
        return BuildStep::Swapchain;
    if (!create_image_views(device.device))
        return BuildStep::ImageViews;
    if (!create_depth_resources(device))
        return BuildStep::DepthResources;
    if (!create_framebuffers(device.device))
        return BuildStep::Framebuffers;
    if (!create_render_finished_semaphores(device.device))
        return BuildStep::Semaphores;
    return BuildStep::Done;
}

bool VulkanSwapchain::create_swapchain(const VulkanDevice& device, VkSurfaceKHR surface,
                                       const VkSurfaceCapabilitiesKHR& caps)
{
    // Three images unless the surface insists on more or allows fewer.
    uint32_t imageCount = std::max(3u, caps.minImageCount);
    // A maxImageCount of 0 means there is no upper limit. Examples: min 2 and max 0 give 3; min 4
    // gives 4; min 2 and max 2 give 2.
    if (caps.maxImageCount != 0)
        imageCount = std::min(imageCount, caps.maxImageCount);
    auto info = MakeInfo<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = surface;
    info.minImageCount = imageCount;
    info.imageFormat = colorFormat;
    info.imageColorSpace = colorSpace;
    info.imageExtent = swapchainExtent;
    info.imageArrayLayers = 1;
    // Screenshots draw into an image of their own, so nothing but drawing is asked of the surface.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Identity is preferred so the presenter applies no rotation; otherwise the surface's current
    // transform is kept.
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // The first mode in this list that the surface supports wins, starting with opaque. If none is
    // supported, the opaque default set above stays.
    for (VkCompositeAlphaFlagBitsKHR mode : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                             VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                             VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
        if (caps.supportedCompositeAlpha & mode)
        {
            info.compositeAlpha = mode;
            break;
        }
    // FIFO is the present mode every Vulkan surface must support; it waits for vertical blank.
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    return succeeded(vkCreateSwapchainKHR(device.device, &info, nullptr, swapchain.replace(device.device)),
                     "vkCreateSwapchainKHR");
}

bool VulkanSwapchain::create_image_views(VkDevice device)
{
    uint32_t count = 0;
    // The driver may create more images than `minImageCount`, so the real count comes from this
    // call and sets `swapchainImageCount`.
    if (!succeeded(vkGetSwapchainImagesKHR(device, swapchain.get(), &count, nullptr), "vkGetSwapchainImagesKHR"))
        return false;
    swapchainImages.resize(count);
    if (!succeeded(vkGetSwapchainImagesKHR(device, swapchain.get(), &count, swapchainImages.data()),
                   "vkGetSwapchainImagesKHR"))
        return false;
    swapchainImageCount = count;
    // The clear runs before the resize so that views of a previous chain are destroyed rather than
    // kept as the first elements. A failure part way through leaves the views made so far for the
    // next cleanup.
    swapchainImageViews.clear();
    swapchainImageViews.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!succeeded(CreateImageView2D(device, swapchainImages[i], colorFormat, VK_IMAGE_ASPECT_COLOR_BIT,
                                         swapchainImageViews[i]),
                       "vkCreateImageView"))
            return false;
    }
    return true;
}

bool VulkanSwapchain::create_depth_resources(const VulkanDevice& device)
{
    // One depth image serves every framebuffer. Its contents are never loaded or stored, and the
    // render pass dependency orders the depth writes of successive passes.
    std::optional<GpuImage> made = CreateGpuImage(device, device.depthFormat, swapchainExtent,
                                                  VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                                  VK_IMAGE_ASPECT_DEPTH_BIT, &failure);
    if (!made)
        return false;
    depth = std::move(*made);
    return true;
}

bool VulkanSwapchain::create_framebuffers(VkDevice device)
{
    framebuffers.clear();
    framebuffers.resize(swapchainImageViews.size());
    for (size_t i = 0; i < swapchainImageViews.size(); ++i)
    {
        // Each framebuffer pairs one swapchain view with the shared depth view, in the render
        // pass's attachment order and at the swapchain's extent.
        const VkImageView attachments[2] = {swapchainImageViews[i].get(), depth.view.get()};
        auto info = MakeInfo<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        info.renderPass = renderPass.get();
        info.attachmentCount = 2;
        info.pAttachments = attachments;
        info.width = swapchainExtent.width;
        info.height = swapchainExtent.height;
        info.layers = 1;
        if (!succeeded(vkCreateFramebuffer(device, &info, nullptr, framebuffers[i].replace(device)),
                       "vkCreateFramebuffer"))
            return false;
    }
    return true;
}

bool VulkanSwapchain::create_render_finished_semaphores(VkDevice device)
{
    renderFinishedSemaphores.clear();
    // There is one semaphore per swapchain image, indexed by image index. On any failure the whole
    // list is dropped, so no partial list remains.
    renderFinishedSemaphores.resize(swapchainImageCount);
    const auto info = MakeInfo<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    for (uint32_t i = 0; i < swapchainImageCount; ++i)
        if (!succeeded(vkCreateSemaphore(device, &info, nullptr, renderFinishedSemaphores[i].replace(device)),
                       "vkCreateSemaphore"))
        {
            renderFinishedSemaphores.clear();
            return false;
        }
    return true;
}

bool VulkanSwapchain::succeeded(VkResult result, const char* call)
{
    if (result == VK_SUCCESS)
        return true;
    // Overwrites any earlier failure text, so `failure` always reports the latest one.
    failure = VkFailureText(result, call);
    return false;
}

void VulkanSwapchain::cleanup_swapchain()
{
    // Objects are destroyed in dependency order. Semaphores and framebuffers go first, with the
    // framebuffers before the views they reference. Each view goes before its image, and the depth
    // image before its memory. The swapchain goes last, because it owns `swapchainImages`.
    renderFinishedSemaphores.clear();
    framebuffers.clear();
    depth.view.reset();
    depth.image.reset();
    depth.memory.reset();
    swapchainImageViews.clear();
    swapchainImages.clear();
    swapchainImageCount = 0;
    swapchain.reset();
}

void VulkanSwapchain::destroy()
{
    cleanup_swapchain();
    // The passes are released after the chain, because the framebuffers destroyed by
    // `cleanup_swapchain` were made for `renderPass`.
    captureRenderPass.reset();
    renderPass.reset();
}

} // namespace Orvel3D
