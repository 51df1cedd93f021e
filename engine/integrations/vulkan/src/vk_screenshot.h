// Screenshots: the time-stamped file name, the rule for paths that come from a game, and drawing a frame again
// into an image of its own that is read back as RGBA bytes (the window's images need not allow copying, and a
// presented image is no longer ours). Writing the PNG and what the frame holds are the facade's job.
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

// `path` with "_" and `time` as "%Y%m%d_%H%M%S" inserted before its last "." (wherever it stands, a folder name
// included), or followed by ".png" when it has none: "shots/title.png" -> "shots/title_20260305_140709.png".
std::string BuildScreenshotFileName(const std::string& path, const std::tm& time);

// The checked form of a screenshot path that a game asked for (the rule is GameScreenshotPathProblem's). Returns
// `requested` unchanged when it passes; otherwise logs WARN with the reason and returns nothing.
std::optional<std::string> CheckGameScreenshotPath(const std::string& requested);

// A game's screenshot name: BuildScreenshotFileName applied to the last path component only, so the time never
// lands in a folder name: "shots.v2/title" -> "shots.v2/title_20260305_140709.png".
std::string BuildGameScreenshotFileName(const std::string& requested, const std::tm& time);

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
