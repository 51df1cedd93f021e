// Keeps the Vulkan driver and validation layer loaded for the whole test process. The host unloads them at every
// shutdown, and LeakSanitizer could then no longer name the library behind their own one-off allocations (the
// suppression file names those libraries).
#include <dlfcn.h>

#include <initializer_list>

namespace
{

struct VulkanDriverPin
{
    VulkanDriverPin()
    {
        for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
            dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
};

const VulkanDriverPin s_pin;

} // namespace
