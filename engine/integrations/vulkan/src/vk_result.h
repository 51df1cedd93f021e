// The one place where a VkResult becomes a log line: checks log the call's name and the result's name once and
// give a bool. Out-of-date and suboptimal swapchain results are not errors and never pass through here.
#pragma once

#include <vulkan/vulkan.h>

#include <string>

namespace Orvel3D
{

// The standard name of `result` ("VK_ERROR_OUT_OF_HOST_MEMORY"), or "UNKNOWN" for a code this build does not
// know. Never null.
const char* VkResultName(VkResult result);

// The text of a failed call: "<call> failed: <name> (code: <number>)". For callers that report a failure later or
// only once (a swapchain rebuild that keeps failing). `call` must not be null.
std::string VkFailureText(VkResult result, const char* call);

// True for VK_SUCCESS. Otherwise logs ERROR "<call> failed: <name> (code: <number>)", after "<what>: " when
// `what` (the step that failed, in the caller's words) is given, and returns false. `call` must not be null.
[[nodiscard]] bool VkCheck(VkResult result, const char* call, const char* what = nullptr);

} // namespace Orvel3D
