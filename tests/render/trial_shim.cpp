// Preloaded into the shader trial worker by the render tests (LD_PRELOAD), this stands in for the driver's bad
// days: a module whose code holds one of the markers below makes the worker's pipeline build hang, work on, take
// memory, crash or fail. It changes nothing in any other process, and nothing for a module without a marker.
#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

enum class Behaviour
{
    Normal,
    Hang,  // "trial_hang": sleeps for a minute
    Spin,  // "trial_spin": works (spins) for a minute
    Wait,  // "trial_wait": the module's creation sleeps for 2.5 s, as on a machine busy with other work, then it builds
    Hog,   // "trial_hog": takes 2 GiB, touching every page, then sleeps for a minute
    Crash, // "trial_crash": aborts
    Fail,  // "trial_fail": the build fails with VK_ERROR_OUT_OF_DEVICE_MEMORY
};

Behaviour g_behaviour = Behaviour::Normal;

bool inTrialWorker()
{
    static const bool worker = [] {
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length <= 0)
            return false;
        const std::string text(path, static_cast<size_t>(length));
        return text.size() >= 20 && text.compare(text.size() - 20, 20, "orvel3d-shader-trial") == 0;
    }();
    return worker;
}

bool holds(const VkShaderModuleCreateInfo* info, const char* marker)
{
    return memmem(info->pCode, info->codeSize, marker, std::strlen(marker)) != nullptr;
}

} // namespace

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateShaderModule(VkDevice device, const VkShaderModuleCreateInfo* info,
                                                               const VkAllocationCallbacks* allocator,
                                                               VkShaderModule* module)
{
    using Create =
        VkResult(VKAPI_PTR*)(VkDevice, const VkShaderModuleCreateInfo*, const VkAllocationCallbacks*, VkShaderModule*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "vkCreateShaderModule"));
    if (inTrialWorker())
        g_behaviour = holds(info, "trial_hang")    ? Behaviour::Hang
                      : holds(info, "trial_spin")  ? Behaviour::Spin
                      : holds(info, "trial_wait")  ? Behaviour::Wait
                      : holds(info, "trial_hog")   ? Behaviour::Hog
                      : holds(info, "trial_crash") ? Behaviour::Crash
                      : holds(info, "trial_fail")  ? Behaviour::Fail
                                                   : Behaviour::Normal;
    if (g_behaviour == Behaviour::Wait)
        usleep(2500 * 1000);
    return real(device, info, allocator, module);
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache,
                                                                    uint32_t count,
                                                                    const VkGraphicsPipelineCreateInfo* infos,
                                                                    const VkAllocationCallbacks* allocator,
                                                                    VkPipeline* pipelines)
{
    using Create = VkResult(VKAPI_PTR*)(VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*,
                                        const VkAllocationCallbacks*, VkPipeline*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "vkCreateGraphicsPipelines"));
    switch (g_behaviour)
    {
    case Behaviour::Hang:
        sleep(60);
        break;
    case Behaviour::Spin: {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        volatile unsigned turns = 0;
        while (std::chrono::steady_clock::now() < end)
            turns = turns + 1;
        break;
    }
    case Behaviour::Hog: {
        // Filled by the kernel as it maps them (no allocator or memset of a sanitizer in the way), 64 MiB at a time.
        for (int i = 0; i < 32; ++i)
            mmap(nullptr, 64u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        sleep(60);
        break;
    }
    case Behaviour::Crash:
        std::abort();
    case Behaviour::Fail:
        for (uint32_t i = 0; i < count; ++i)
            pipelines[i] = VK_NULL_HANDLE;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    case Behaviour::Normal:
        break;
    }
    return real(device, cache, count, infos, allocator, pipelines);
}
