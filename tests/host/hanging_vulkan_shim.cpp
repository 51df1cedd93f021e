// Put in front of the Vulkan loader with LD_PRELOAD by the process tests: the call that ORVEL_HANGING_CALL names never
// returns, as with a driver that spends minutes on a huge pipeline or a device that does not go idle. It says so on
// standard error first. "vkCreateGraphicsPipelines" hangs on the pipeline of a game's shader (whose vertex entry point
// is named "vertex", as the shader interface has it) and builds every other one (the GUI's) with the loader's
// function; "vkDestroyDevice" hangs the renderer's shutdown.
#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{

// The shader trial worker, which the program starts with the same environment, builds as the driver does: the
// call hangs in the program itself, after the trial let the shader through.
bool isHanging(const char* call)
{
    const char* named = std::getenv("ORVEL_HANGING_CALL");
    return named && std::strcmp(named, call) == 0 &&
           std::strcmp(program_invocation_short_name, "orvel3d-shader-trial") != 0;
}

[[noreturn]] void hang(const char* notice, size_t length)
{
    (void)!write(STDERR_FILENO, notice, length);
    for (;;)
        pause(); // a signal handler runs and the call goes on waiting
}

bool isGameShader(const VkGraphicsPipelineCreateInfo& info)
{
    for (uint32_t stage = 0; stage < info.stageCount; ++stage)
    {
        const char* entry = info.pStages[stage].pName;
        if (entry && std::strcmp(entry, "vertex") == 0)
            return true;
    }
    return false;
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache,
                                                                    uint32_t count,
                                                                    const VkGraphicsPipelineCreateInfo* infos,
                                                                    const VkAllocationCallbacks* allocator,
                                                                    VkPipeline* pipelines)
{
    for (uint32_t i = 0; i < count && isHanging("vkCreateGraphicsPipelines"); ++i)
    {
        static constexpr char Notice[] = "hanging shim: vkCreateGraphicsPipelines does not return\n";
        if (isGameShader(infos[i]))
            hang(Notice, sizeof(Notice) - 1);
    }
    static const auto forward = next<PFN_vkCreateGraphicsPipelines>("vkCreateGraphicsPipelines");
    return forward ? forward(device, cache, count, infos, allocator, pipelines) : VK_ERROR_INITIALIZATION_FAILED;
}

extern "C" VKAPI_ATTR void VKAPI_CALL vkDestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator)
{
    static constexpr char Notice[] = "hanging shim: vkDestroyDevice does not return\n";
    if (isHanging("vkDestroyDevice"))
        hang(Notice, sizeof(Notice) - 1);
    static const auto forward = next<PFN_vkDestroyDevice>("vkDestroyDevice");
    if (forward)
        forward(device, allocator);
}
