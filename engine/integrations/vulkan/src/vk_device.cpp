/*
 * Sets up and tears down the Vulkan instance and logical device, and provides small shared helpers
 * for buffers, images, samplers and one-off command submission. The expected order is
 * create_vulkan_instance, then create_physical_device (which needs the instance), create_device
 * (which needs the chosen physical device), then find_depth_format. Teardown runs destroy_device
 * before destroy_instance. With validation on, the layer's warnings and errors are sent to the
 * engine log through a debug-utils messenger. create_device records on the VulkanDevice what the
 * device turned out to support: the queue family, whether clip depth can start at -1, and the
 * shader limits that game shader modules are checked against.
 */
#include "vk_device.h"

#include "log/logger.h"
#include "vk_result.h"

#include <cstring>
#include <string>
#include <vector>

namespace Orvel3D
{
namespace
{

// The address of this pointer is used as the one-element layer list at instance creation, so it
// has to be a named variable rather than a literal.
constexpr const char* ValidationLayer = "VK_LAYER_KHRONOS_validation";

// Uses the usual two-call enumeration: the first call gets the count, the second fills the list. A
// failed call counts as the layer being absent.
bool hasLayer(const char* name)
{
    uint32_t count = 0;
    if (!VkCheck(vkEnumerateInstanceLayerProperties(&count, nullptr), "vkEnumerateInstanceLayerProperties"))
        return false;
    std::vector<VkLayerProperties> layers(count);
    if (!VkCheck(vkEnumerateInstanceLayerProperties(&count, layers.data()), "vkEnumerateInstanceLayerProperties"))
        return false;
    for (const VkLayerProperties& layer : layers)
        if (std::strcmp(layer.layerName, name) == 0)
            return true;
    return false;
}

// A plain linear scan comparing names exactly; an empty list never contains anything.
bool contains(const std::vector<VkExtensionProperties>& list, const char* name)
{
    for (const VkExtensionProperties& extension : list)
        if (std::strcmp(extension.extensionName, name) == 0)
            return true;
    return false;
}

// What `physicalDevice` gives game shader modules: its interface, clip and offset limits, where and which group
// operations it runs, and `drawParameters`, whether the renderer enabled shader draw parameters on it.
ShaderStageLimits readShaderLimits(VkPhysicalDevice physicalDevice, bool drawParameters)
{
    // The subgroup properties are chained behind the general properties, so a single query fills
    // in both.
    auto subgroup = MakeInfo<VkPhysicalDeviceSubgroupProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES);
    auto properties = MakeInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    properties.pNext = &subgroup;
    vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
    const VkPhysicalDeviceLimits& limits = properties.properties.limits;
    return ShaderStageLimits{
        .vertexOutputComponents = limits.maxVertexOutputComponents,
        .fragmentInputComponents = limits.maxFragmentInputComponents,
        .clipDistances = limits.maxClipDistances,
        .cullDistances = limits.maxCullDistances,
        .combinedClipAndCullDistances = limits.maxCombinedClipAndCullDistances,
        .minTexelOffset = limits.minTexelOffset,
        .maxTexelOffset = limits.maxTexelOffset,
        .minTexelGatherOffset = limits.minTexelGatherOffset,
        .maxTexelGatherOffset = limits.maxTexelGatherOffset,
        .subgroupStages = subgroup.supportedStages,
        .subgroupOperations = subgroup.supportedOperations,
        .subgroupQuadOperationsInAllStages = subgroup.quadOperationsInAllStages == VK_TRUE,
        .drawParameters = drawParameters,
    };
}

// Lists the available instance extensions and warns about requested ones that are missing; an empty list when
// the enumeration fails.
std::vector<VkExtensionProperties> logAvailableInstanceExtensions(const std::vector<const char*>& requested)
{
    // Returns nothing when the first call fails, and an empty list when the second one does. After
    // a successful second call the list is trimmed to the number actually written.
    uint32_t count = 0;
    std::vector<VkExtensionProperties> available;
    if (!VkCheck(vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr),
                 "vkEnumerateInstanceExtensionProperties"))
        return available;
    available.resize(count);
    if (!VkCheck(vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data()),
                 "vkEnumerateInstanceExtensionProperties"))
        return {};
    available.resize(count);
    ORVEL_INFO("Available extensions ({}):", count);
    for (const VkExtensionProperties& extension : available)
        ORVEL_INFO("  - {} (version {})", extension.extensionName, extension.specVersion);
    // A missing extension only produces a warning here; it is still requested, so vkCreateInstance
    // is where that request fails.
    for (const char* name : requested)
        if (!contains(available, name))
            ORVEL_WARN("Required extension '{}' not found!", name);
    return available;
}

// Same two-call pattern as above. On failure the list is empty, so every later `contains` check in
// create_device treats the extension as not offered.
std::vector<VkExtensionProperties> deviceExtensions(VkPhysicalDevice physicalDevice)
{
    uint32_t count = 0;
    std::vector<VkExtensionProperties> list;
    if (!VkCheck(vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr),
                 "vkEnumerateDeviceExtensionProperties"))
        return list;
    list.resize(count);
    if (!VkCheck(vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, list.data()),
                 "vkEnumerateDeviceExtensionProperties"))
        return {};
    list.resize(count);
    return list;
}

// Every validation message becomes a log line, so that it reaches the terminal and a test's log sink whichever
// instance produced it: errors at ERROR, warnings at WARN. Returns false, as Vulkan requires.
VKAPI_ATTR VkBool32 VKAPI_CALL logValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT,
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    // Guards against a null callback data pointer or message so the log never formats a null
    // string.
    const char* message = data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0)
        ORVEL_ERROR("Vulkan validation: {}", message);
    else
        ORVEL_WARN("Vulkan validation: {}", message);
    // Returning VK_FALSE tells the layer not to abort the Vulkan call that raised the message.
    return VK_FALSE;
}

// Only the validation message type, at warning and error severity, is subscribed. That is why
// logValidationMessage only ever sees those two severities and can treat everything that is not an
// error as a warning.
VkDebugUtilsMessengerCreateInfoEXT messengerInfo()
{
    auto info = MakeInfo<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    info.pfnUserCallback = logValidationMessage;
    return info;
}

// Whether the validation layer offers the debug-utils extension that carries its messages to us.
bool layerHasDebugUtils()
{
    // Passing the layer name lists the extensions that layer itself provides, not the ones the
    // loader provides.
    uint32_t count = 0;
    if (!VkCheck(vkEnumerateInstanceExtensionProperties(ValidationLayer, &count, nullptr),
                 "vkEnumerateInstanceExtensionProperties"))
        return false;
    std::vector<VkExtensionProperties> list(count);
    if (!VkCheck(vkEnumerateInstanceExtensionProperties(ValidationLayer, &count, list.data()),
                 "vkEnumerateInstanceExtensionProperties"))
        return false;
    list.resize(count);
    return contains(list, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
}

} // namespace

// Returns the lowest memory type index that both appears in `typeBits` and has every flag in
// `required`; extra flags are allowed. For example, typeBits 0b0110 means only types 1 and 2 are
// considered. 0xFFFFFFFF means no type fits, and callers test for exactly that value.
uint32_t FindMemoryType(VkPhysicalDevice physicalDevice, uint32_t typeBits, VkMemoryPropertyFlags required)
{
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
    for (uint32_t i = 0; i < properties.memoryTypeCount; ++i)
        if ((typeBits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & required) == required)
            return i;
    return 0xFFFFFFFFu;
}

std::optional<GpuBuffer> CreateGpuBuffer(VkPhysicalDevice physicalDevice, VkDevice device, VkDeviceSize size,
                                         VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                                         const BufferMessages& messages)
{
    // `size` records the size that was requested. The allocation below uses the driver's
    // requirement instead, which may be larger.
    GpuBuffer result;
    result.size = size;
    auto info = MakeInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!VkCheck(vkCreateBuffer(device, &info, nullptr, result.buffer.replace(device)), "vkCreateBuffer",
                 messages.create))
        return std::nullopt;
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device, result.buffer.get(), &requirements);
    // The memory type has to satisfy both the buffer's `memoryTypeBits` and the caller's property
    // flags.
    const uint32_t type = FindMemoryType(physicalDevice, requirements.memoryTypeBits, properties);
    if (type == 0xFFFFFFFFu)
    {
        ORVEL_ERROR("{}", messages.memoryType);
        return std::nullopt;
    }
    auto allocation = MakeInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = type;
    // The `||` short-circuits, so binding is skipped when allocation fails. Both failures report
    // the same `messages.allocate` text.
    if (!VkCheck(vkAllocateMemory(device, &allocation, nullptr, result.memory.replace(device)), "vkAllocateMemory",
                 messages.allocate) ||
        !VkCheck(vkBindBufferMemory(device, result.buffer.get(), result.memory.get(), 0), "vkBindBufferMemory",
                 messages.allocate))
        return std::nullopt;
    return result;
}

// Creates a view covering exactly mip level 0 and array layer 0. The raw VkResult is returned so
// the caller decides how to report a failure.
VkResult CreateImageView2D(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect,
                           UniqueImageView& view)
{
    auto info = MakeInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    // The fields are aspect, base mip level, level count, base array layer and layer count.
    info.subresourceRange = {aspect, 0, 1, 0, 1};
    return vkCreateImageView(device, &info, nullptr, view.replace(device));
}

// Anisotropy, comparison and the border colour stay off or unused (no clamp-to-border); the values given are
// the defaults those switches would use.
VkResult CreateLinearRepeatSampler(VkDevice device, VkSamplerMipmapMode mipmapMode, UniqueSampler& sampler)
{
    auto info = MakeInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = mipmapMode;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    // With minLod and maxLod both at 0, the level of detail is clamped to the base level. Only
    // level 0 is ever read, whatever `mipmapMode` is.
    info.minLod = 0.0f;
    info.maxLod = 0.0f;
    info.maxAnisotropy = 1.0f;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    info.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
    return vkCreateSampler(device, &info, nullptr, sampler.replace(device));
}

std::optional<GpuImage> CreateGpuImage(const VulkanDevice& device, VkFormat format, VkExtent2D extent,
                                       VkImageUsageFlags usage, VkImageAspectFlags aspect, std::string* failure)
{
    // When the caller supplies `failure`, an error result is written there as text and not passed
    // through VkCheck. Success, or a null `failure`, goes through VkCheck as usual.
    const auto succeeded = [failure](VkResult result, const char* call) {
        if (failure == nullptr || result == VK_SUCCESS)
            return VkCheck(result, call);
        *failure = VkFailureText(result, call);
        return false;
    };
    VkDevice vk = device.device;
    GpuImage result;
    auto info = MakeInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    // A 2D image always has a depth of 1.
    info.extent = {extent.width, extent.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The contents start undefined, so the caller has to transition the image to a usable layout
    // before sampling it or rendering into it.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!succeeded(vkCreateImage(vk, &info, nullptr, result.image.replace(vk)), "vkCreateImage"))
        return std::nullopt;
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vk, result.image.get(), &requirements);
    auto allocation = MakeInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocation.allocationSize = requirements.size;
    // Only device-local memory is requested, so the image cannot be written from the host. Its
    // contents have to arrive by transfer or by rendering.
    allocation.memoryTypeIndex =
        FindMemoryType(device.physicalDevice, requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (allocation.memoryTypeIndex == 0xFFFFFFFFu)
    {
        // The text ends up either in `failure` or in the log, never both, matching the behaviour
        // of the `succeeded` lambda.
        const std::string text = fmt::format("no device-local memory type for a {}x{} image", extent.width, extent.height);
        if (failure != nullptr)
            *failure = text;
        else
            ORVEL_ERROR("{}", text);
        return std::nullopt;
    }
    if (!succeeded(vkAllocateMemory(vk, &allocation, nullptr, result.memory.replace(vk)), "vkAllocateMemory") ||
        !succeeded(vkBindImageMemory(vk, result.image.get(), result.memory.get(), 0), "vkBindImageMemory"))
        return std::nullopt;
    // The view uses the same single mip level and layer that the image was created with.
    if (!succeeded(CreateImageView2D(vk, result.image.get(), format, aspect, result.view), "vkCreateImageView"))
        return std::nullopt;
    return result;
}

// Maps the first `size` bytes, copies `data` into them and unmaps. The buffer must be host-visible
// and at least `size` bytes. No flush is issued, so the caller's choice of memory must make the
// write visible to the device.
bool WriteHostBuffer(VkDevice device, const GpuBuffer& target, const void* data, VkDeviceSize size, const char* what)
{
    void* mapped = nullptr;
    if (!VkCheck(vkMapMemory(device, target.memory.get(), 0, size, 0, &mapped), "vkMapMemory", what) ||
        mapped == nullptr)
        return false;
    std::memcpy(mapped, data, static_cast<size_t>(size));
    vkUnmapMemory(device, target.memory.get());
    return true;
}

// Allocates one primary command buffer, lets `record` fill it, submits it and waits for the queue
// to go idle before freeing it. The call is therefore synchronous: anything the recording used can
// be released as soon as it returns.
bool RunOneShotCommands(VkDevice device, VkCommandPool pool, VkQueue queue, const char* allocateMessage,
                        const std::function<void(VkCommandBuffer)>& record)
{
    auto allocation = MakeInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocation.commandPool = pool;
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (!VkCheck(vkAllocateCommandBuffers(device, &allocation, &commands), "vkAllocateCommandBuffers", allocateMessage))
        return false;
    auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    bool ok = VkCheck(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
    if (ok)
    {
        // `record` runs only after a successful begin, so it never writes into a command buffer
        // that is not recording.
        record(commands);
        ok = VkCheck(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    }
    if (ok)
    {
        auto submit = MakeInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        // The wait has to finish before the command buffer can be freed below. It also guarantees
        // the GPU has finished with whatever the recorded commands read.
        ok = VkCheck(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit") &&
             VkCheck(vkQueueWaitIdle(queue), "vkQueueWaitIdle");
    }
    // Reached on every path after a successful allocation, so a failed begin, end or submit does
    // not leak the command buffer.
    vkFreeCommandBuffers(device, pool, 1, &commands);
    return ok;
}

bool VulkanDevice::create_vulkan_instance(uint32_t count, const char* const* names, bool withValidation)
{
    // Validation turns on only if it was requested and the layer is installed; otherwise it is
    // quietly off.
    validationEnabled = withValidation && hasLayer(ValidationLayer);
    std::vector<const char*> extensions;
    // A null `names` array and null entries are skipped, so `count` may overstate the number of
    // real names.
    for (uint32_t i = 0; i < count && names != nullptr; ++i)
        if (names[i] != nullptr)
            extensions.push_back(names[i]);
    ORVEL_INFO("Requesting {} Vulkan instance extensions:", extensions.size());
    for (const char* name : extensions)
        ORVEL_INFO("  - {}", name);
    // The list of available extensions is kept because the portability check below needs it.
    const std::vector<VkExtensionProperties> available = logAvailableInstanceExtensions(extensions);

    auto info = MakeInfo<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    // The portability flag is only valid with its extension enabled; loaders without it (and drivers that need
    // no portability layer) get neither.
    if (contains(available, VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME))
    {
        // The extension is added only if the caller did not already request it, so the name never
        // appears twice.
        bool requested = false;
        for (const char* name : extensions)
            requested = requested || std::strcmp(name, VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME) == 0;
        if (!requested)
            extensions.push_back(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME);
        info.flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
    }
    auto application = MakeInfo<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    // Version 1.3 matches the minimum that create_physical_device requires of a device.
    application.apiVersion = VK_API_VERSION_1_3;
    info.pApplicationInfo = &application;
    info.enabledLayerCount = validationEnabled ? 1u : 0u;
    info.ppEnabledLayerNames = validationEnabled ? &ValidationLayer : nullptr;
    // With validation on, its messages are logged from instance creation to destruction (the chained create
    // info covers those two calls, the messenger everything between).
    const bool withMessenger = validationEnabled && layerHasDebugUtils();
    // Declared outside the `if` so that the struct pointed to by `info.pNext` is still alive when
    // vkCreateInstance reads it.
    const VkDebugUtilsMessengerCreateInfoEXT messenger = messengerInfo();
    if (withMessenger)
    {
        // The debug-utils extension is enabled only when the layer offers it, which is the same
        // condition under which the messenger is chained.
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        info.pNext = &messenger;
    }
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (!VkCheck(vkCreateInstance(&info, nullptr, &instance), "vkCreateInstance"))
        return false;
    if (withMessenger)
        create_validation_messenger(messenger);
    return true;
}

void VulkanDevice::create_validation_messenger(const VkDebugUtilsMessengerCreateInfoEXT& info)
{
    // This extension function is looked up through the instance. When the lookup fails or creation
    // fails, the handle stays null, and destroy_instance then skips it.
    const auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create == nullptr ||
        !VkCheck(create(instance, &info, nullptr, &validationMessenger), "vkCreateDebugUtilsMessengerEXT"))
        validationMessenger = VK_NULL_HANDLE;
}

// Reads the device UUID through the ID properties chained behind the general properties; the 16
// bytes are copied into the returned array.
std::array<uint8_t, VK_UUID_SIZE> PhysicalDeviceUuid(VkPhysicalDevice physicalDevice)
{
    auto id = MakeInfo<VkPhysicalDeviceIDProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES);
    auto properties = MakeInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    properties.pNext = &id;
    vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
    std::array<uint8_t, VK_UUID_SIZE> uuid{};
    std::memcpy(uuid.data(), id.deviceUUID, VK_UUID_SIZE);
    return uuid;
}

// With `uuid` null, any device qualifies. Otherwise only the device with that UUID is considered,
// and if that device lacks 1.3 the call fails rather than falling back to another.
bool VulkanDevice::create_physical_device(const std::array<uint8_t, VK_UUID_SIZE>* uuid)
{
    uint32_t count = 0;
    constexpr const char* NoDevice = "Could not find a physical rendering device!";
    if (!VkCheck(vkEnumeratePhysicalDevices(instance, &count, nullptr), "vkEnumeratePhysicalDevices", NoDevice))
        return false;
    std::vector<VkPhysicalDevice> devices(count);
    // Fewer devices than counted (one went away in between) is not a failure.
    const VkResult result = count == 0 ? VK_SUCCESS : vkEnumeratePhysicalDevices(instance, &count, devices.data());
    if (result != VK_INCOMPLETE && !VkCheck(result, "vkEnumeratePhysicalDevices", NoDevice))
        return false;
    if (count == 0)
    {
        ORVEL_ERROR("{}", NoDevice);
        return false;
    }
    // Frames set the primitive topology dynamically, a Vulkan 1.3 command: take the first device that has it.
    devices.resize(count);
    // Devices are taken in enumeration order with no ranking by type, so the first one that
    // qualifies wins.
    for (VkPhysicalDevice candidate : devices)
    {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(candidate, &properties);
        // Devices with another UUID are skipped without a log line; only the version check below
        // warns.
        if (uuid != nullptr && PhysicalDeviceUuid(candidate) != *uuid)
            continue;
        if (properties.apiVersion >= VK_API_VERSION_1_3)
        {
            physicalDevice = candidate;
            return true;
        }
        ORVEL_WARN("Vulkan device '{}' offers only Vulkan {}.{}; 1.3 is needed", properties.deviceName,
                   VK_API_VERSION_MAJOR(properties.apiVersion), VK_API_VERSION_MINOR(properties.apiVersion));
    }
    // Reached when no device matched the UUID or none of the candidates offers 1.3.
    ORVEL_ERROR("Could not find a physical rendering device!");
    return false;
}

// Picks the first queue family with graphics support. When a surface is given, that family must
// also be able to present to it; a failed support query counts as no support. A null surface needs
// graphics only.
bool VulkanDevice::create_device(VkSurfaceKHR surface)
{
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    bool found = false;
    for (uint32_t i = 0; i < familyCount && !found; ++i)
    {
        VkBool32 present = VK_FALSE;
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) &&
            (surface == VK_NULL_HANDLE ||
             (VkCheck(vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, i, surface, &present),
                      "vkGetPhysicalDeviceSurfaceSupportKHR") &&
              present)))
        {
            queueFamilyIndex = i;
            found = true;
        }
    }
    if (!found)
    {
        ORVEL_ERROR("Could not find a graphics queue family that supports presentation!");
        return false;
    }

    // Exactly one queue is created, at priority 1; graphicsQueue is index 0 of it.
    const float priority = 1.0f;
    auto queue = MakeInfo<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queue.queueFamilyIndex = queueFamilyIndex;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;

    const std::vector<VkExtensionProperties> offered = deviceExtensions(physicalDevice);
    // The swapchain extension is requested even without a surface. If the device does not offer
    // it, vkCreateDevice fails.
    std::vector<const char*> extensions{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    // Vulkan requires a device that offers the portability subset to have it enabled.
    if (contains(offered, "VK_KHR_portability_subset"))
        extensions.push_back("VK_KHR_portability_subset");

    // Scripts' projections map near and far to clip depth -1 and 1 (the OpenGL convention). Where the device can
    // clip depth at -1 instead of 0 the pipelines ask for that; elsewhere the renderer remaps the projection.
    auto clipSupported =
        MakeInfo<VkPhysicalDeviceDepthClipControlFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_CONTROL_FEATURES_EXT);
    // The clip-control feature struct is chained into the query only when the extension is
    // offered, so its answer is read only in that case.
    const bool clipOffered = contains(offered, VK_EXT_DEPTH_CLIP_CONTROL_EXTENSION_NAME);
    auto supported = MakeInfo<VkPhysicalDeviceVulkan11Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
    if (clipOffered)
        supported.pNext = &clipSupported;
    auto features = MakeInfo<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = &supported;
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
    // The enable chain is built back to front: clip control first, then the 1.1 features in front
    // of it. info.pNext ends up pointing at the head.
    void* chain = nullptr;
    auto clipEnabled =
        MakeInfo<VkPhysicalDeviceDepthClipControlFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_CONTROL_FEATURES_EXT);
    // Set only when the extension is offered and its feature is reported. This is the flag the
    // pipelines consult to choose between clipping at -1 and remapping the projection.
    hasNegativeOneToOneDepth = clipOffered && clipSupported.depthClipControl == VK_TRUE;
    if (hasNegativeOneToOneDepth)
    {
        clipEnabled.depthClipControl = VK_TRUE;
        extensions.push_back(VK_EXT_DEPTH_CLIP_CONTROL_EXTENSION_NAME);
        chain = &clipEnabled;
    }
    // The enable structs are separate from the query structs so that only the chosen features are
    // turned on, not everything the device reported.
    auto enabled = MakeInfo<VkPhysicalDeviceVulkan11Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
    enabled.shaderDrawParameters = VK_TRUE;

    auto info = MakeInfo<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    // Shader draw parameters are enabled through the core 1.1 feature when it is supported,
    // otherwise through the extension if that is offered, otherwise not at all. With both clip
    // control and the core feature, the chain is info, then the 1.1 features, then clip control.
    if (supported.shaderDrawParameters)
    {
        enabled.pNext = chain;
        chain = &enabled;
    }
    else if (contains(offered, VK_KHR_SHADER_DRAW_PARAMETERS_EXTENSION_NAME))
        extensions.push_back(VK_KHR_SHADER_DRAW_PARAMETERS_EXTENSION_NAME);
    info.pNext = chain;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (!VkCheck(vkCreateDevice(physicalDevice, &info, nullptr, &device), "vkCreateDevice"))
        return false;
    vkGetDeviceQueue(device, queueFamilyIndex, 0, &graphicsQueue);
    // `drawParameters` is true in exactly the two cases where the code above enabled shader draw
    // parameters.
    shaderLimits =
        readShaderLimits(physicalDevice, supported.shaderDrawParameters == VK_TRUE ||
                                             contains(offered, VK_KHR_SHADER_DRAW_PARAMETERS_EXTENSION_NAME));
    return true;
}

// Picks the first of three formats, in order of preference, that can be a depth attachment with
// optimal tiling. Optimal tiling is what CreateGpuImage uses.
bool VulkanDevice::find_depth_format()
{
    for (VkFormat format : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT})
    {
        VkFormatProperties properties{};
        vkGetPhysicalDeviceFormatProperties(physicalDevice, format, &properties);
        if (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
        {
            depthFormat = format;
            return true;
        }
    }
    ORVEL_ERROR("Failed to find suitable depth format");
    return false;
}

// Waiting for idle first means no submitted work still uses the device when it is destroyed. The
// null check makes a second call do nothing. This has to run before destroy_instance.
void VulkanDevice::destroy_device()
{
    if (device == VK_NULL_HANDLE)
        return;
    vkDeviceWaitIdle(device);
    vkDestroyDevice(device, nullptr);
    device = VK_NULL_HANDLE;
    graphicsQueue = VK_NULL_HANDLE;
}

// Destroys the messenger before the instance it belongs to. The physical device handle is cleared
// here because it is only valid with the instance. A repeated call finds both handles null and
// does nothing.
void VulkanDevice::destroy_instance()
{
    if (validationMessenger != VK_NULL_HANDLE)
    {
        const auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy != nullptr)
            destroy(instance, validationMessenger, nullptr);
        validationMessenger = VK_NULL_HANDLE;
    }
    if (instance != VK_NULL_HANDLE)
        vkDestroyInstance(instance, nullptr);
    instance = VK_NULL_HANDLE;
    physicalDevice = VK_NULL_HANDLE;
}

} // namespace Orvel3D
