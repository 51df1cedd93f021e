// Screenshots: the time-stamped file name, the rule for paths that come from a game, and the copy of a presented
// swapchain image into RGBA bytes. Writing the PNG and choosing the image are the facade's job.
#pragma once

#include "vk_device.h"

#include <vulkan/vulkan.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace Orvel3D
{

// `path` with "_" and `time` as "%Y%m%d_%H%M%S" inserted before its last "." (wherever it stands, a folder name
// included), or followed by ".png" when it has none: "shots/title.png" -> "shots/title_20260305_140709.png".
std::string BuildScreenshotFileName(const std::string& path, const std::tm& time);

// The checked form of a screenshot path that a game asked for: `requested` must be non-empty, relative (no
// leading "/" or "\", no drive letter) and free of ".." components, so that joined to the project's folder it
// can only name a file below that folder. Returns `requested` unchanged when it passes; otherwise logs WARN with
// the reason and returns nothing.
std::optional<std::string> CheckGameScreenshotPath(const std::string& requested);

// Copies `image` (a presented swapchain image of `format`, `extent` in size, in PRESENT_SRC layout) into tightly
// packed RGBA bytes with alpha 255, rows top to bottom. The device must be idle. Nothing (logged) on failure.
std::optional<std::vector<uint8_t>> CaptureSwapchainImage(const VulkanDevice& device, VkCommandPool pool,
                                                          VkImage image, VkExtent2D extent, VkFormat format);

} // namespace Orvel3D
