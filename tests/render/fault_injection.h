// Injected Vulkan failures for the device tests: the test program defines vkCreateSwapchainKHR itself, so the
// renderer's calls reach it first; it fails while the counter below is positive and otherwise forwards the call.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>

namespace Orvel3D::RenderTest
{

// How many of the next vkCreateSwapchainKHR calls fail with VK_ERROR_OUT_OF_DEVICE_MEMORY.
extern std::atomic<int> g_failingSwapchainCreations;

} // namespace Orvel3D::RenderTest
