// Injected Vulkan failures for the device tests: the test program defines vkCreateSwapchainKHR,
// vkCreateGraphicsPipelines and vkGetPhysicalDeviceSurfaceCapabilitiesKHR itself, so the renderer's calls reach them
// first; they forward to the loader and change the answer as the switches below say.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>

namespace Orvel3D::RenderTest
{

// How many of the next vkCreateSwapchainKHR calls fail with VK_ERROR_OUT_OF_DEVICE_MEMORY.
extern std::atomic<int> g_failingSwapchainCreations;

// How many of the next vkCreateGraphicsPipelines calls fail with VK_ERROR_OUT_OF_DEVICE_MEMORY.
extern std::atomic<int> g_failingPipelineCreations;

// While true, surfaces report no VK_IMAGE_USAGE_TRANSFER_SRC_BIT among their supported image uses.
extern std::atomic<bool> g_hideTransferSourceUsage;

} // namespace Orvel3D::RenderTest
