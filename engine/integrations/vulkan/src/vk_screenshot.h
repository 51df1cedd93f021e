// Screenshots: the time-stamped file name, the check of paths that come from a game, drawing a frame again into
// an image of its own that is read back as RGBA bytes (the window's images need not allow copying, and a
// presented image is no longer ours), and encoding a game's screenshot into the file made for it. What the frame
// holds is the facade's job; where a game's file may go is core/screenshot_path's.
#pragma once

#include "vk_device.h"

#include <vulkan/vulkan.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Orvel3D
{

class GameScreenshotFile;

// `path` with "_" and `time` as "%Y%m%d_%H%M%S" inserted before its last "." (wherever it stands, a folder name
// included), or followed by ".png" when it has none: "shots/title.png" -> "shots/title_20260305_140709.png".
std::string BuildScreenshotFileName(const std::string& path, const std::tm& time);

// The checked form of a screenshot path that a game asked for (the rule is GameScreenshotPathProblem's). Returns
// `requested` unchanged when it passes; otherwise logs WARN with the reason and returns nothing.
std::optional<std::string> CheckGameScreenshotPath(const std::string& requested);

// Encodes `rgba` (tightly packed, `extent` in size) as a PNG into `file` and keeps the file. Logs INFO "Screenshot
// saved to: {}" and returns true, or ERROR "Failed to write screenshot to: {}" and false (the file is removed).
bool WriteScreenshotPng(GameScreenshotFile& file, const std::vector<uint8_t>& rgba, VkExtent2D extent);

// Where a screenshot is drawn: a colour and a depth image of the frame's size with a framebuffer on the
// capture render pass. `record` receives the command buffer and that framebuffer and records the frame's whole
// render pass into it (begin to end); the colour image is then copied out. Returns tightly packed RGBA bytes of
// `extent` with alpha 255, rows top to bottom; nothing (logged) on failure. Waits for the queue.
struct CaptureTarget
{
    VkRenderPass renderPass = VK_NULL_HANDLE; // the capture pass, compatible with the window's
    VkFormat colorFormat = VK_FORMAT_UNDEFINED;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{0, 0};
};
std::optional<std::vector<uint8_t>> CaptureFrame(const VulkanDevice& device, VkCommandPool pool,
                                                 const CaptureTarget& target,
                                                 const std::function<void(VkCommandBuffer, VkFramebuffer)>& record);

} // namespace Orvel3D
