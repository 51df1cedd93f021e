// Put in front of the Vulkan loader with LD_PRELOAD by the process tests: the pipeline of a game's shader (whose
// vertex entry point is named "vertex", as the shader interface has it) is never built and the call never returns,
// as with a driver that spends minutes on a huge pipeline. It says so on standard error first. Every other
// pipeline (the GUI's) is built by the loader's function.
#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

namespace
{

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

} // namespace

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache,
                                                                    uint32_t count,
                                                                    const VkGraphicsPipelineCreateInfo* infos,
                                                                    const VkAllocationCallbacks* allocator,
                                                                    VkPipeline* pipelines)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!isGameShader(infos[i]))
            continue;
        static constexpr char Notice[] = "hanging pipeline shim: vkCreateGraphicsPipelines does not return\n";
        (void)!write(STDERR_FILENO, Notice, sizeof(Notice) - 1);
        for (;;)
            pause(); // a signal handler runs and the call goes on waiting
    }
    static const auto next =
        reinterpret_cast<PFN_vkCreateGraphicsPipelines>(dlsym(RTLD_NEXT, "vkCreateGraphicsPipelines"));
    return next ? next(device, cache, count, infos, allocator, pipelines) : VK_ERROR_INITIALIZATION_FAILED;
}
