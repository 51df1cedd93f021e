/*
 * Turns VkResult codes into log text. VkResultName maps known codes to their enum names, and
 * VkFailureText combines the call, the name and the numeric code. VkCheck logs any non-success
 * result through that text and reports whether the call succeeded.
 */
#include "vk_result.h"

#include "log/logger.h"

namespace Orvel3D
{

const char* VkResultName(VkResult result)
{
    switch (result)
    {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_FRAGMENTED_POOL: return "VK_ERROR_FRAGMENTED_POOL";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    // Codes missing from this list show as "UNKNOWN", while VkFailureText still prints their
    // number.
    default: return "UNKNOWN";
    }
}

std::string VkFailureText(VkResult result, const char* call)
{
    // For example, a call of "vkMapMemory" with VK_ERROR_OUT_OF_DEVICE_MEMORY gives "vkMapMemory
    // failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (code: -2)".
    return fmt::format("{} failed: {} (code: {})", call, VkResultName(result), static_cast<int>(result));
}

bool VkCheck(VkResult result, const char* call, const char* what)
{
    // Only VK_SUCCESS passes. Positive codes such as VK_INCOMPLETE or VK_SUBOPTIMAL_KHR are logged
    // as errors and return false.
    if (result == VK_SUCCESS)
        return true;
    // A null `what` drops the prefix and logs the failure text alone.
    if (what != nullptr)
        ORVEL_ERROR("{}: {}", what, VkFailureText(result, call));
    else
        ORVEL_ERROR("{}", VkFailureText(result, call));
    return false;
}

} // namespace Orvel3D
