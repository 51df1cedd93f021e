// The trial build a game shader module passes after its check and before the renderer builds it. The driver can
// spend unbounded time and memory on a small module that passes every check (a dynamically indexed local array, a
// deep call tree it inlines), so each module is first built in a worker process, orvel3d-shader-trial beside the
// running executable, with the renderer's own pipeline code (the triangle, line and point pipelines, the same
// layouts, render pass formats, enabled features and physical device). The renderer measures the worker from
// outside: a trial past ShaderTrialTimeLimit (the worker's processor time, so that a busy machine does not refuse a
// module the driver builds in time), ShaderTrialWallLimit (for a build that waits instead of working) or
// ShaderTrialMemoryLimit (the worker's resident memory,
// polled while it builds and its peak read when it answers), one that crashes the driver or one whose build fails
// refuses the module (a crash only when a fresh worker crashes on it again); the worker is then killed and started
// again for the next module. Only a child process can be stopped at any moment and outlive a crash of the driver.
// The worker dies with the renderer's process.
#pragma once

#include "vk_device.h"
#include "vk_frame.h"
#include "vk_pipelines.h"
#include "vk_swapchain.h"
#include "vk_textures.h"

#include <vulkan/vulkan.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace Orvel3D
{

// The limits of one module's trial (its triangle, line and, when it writes the point size, point pipeline).
// Measured with bench/shader_trial and bench/shader_build on lavapipe (Mesa 22.3, 2.6 GHz): a worker starts and
// answers its first trial in about 30 ms and idles at about 60 MiB resident; a trial of the render tests' shader
// (2.5 KiB, as small as the examples') takes 3.5 ms and adds 1.6 MiB, one of the biggest module the check lets
// through as a compiler inlines it (InlinedShader, 511 KiB) 10 ms and 4 MiB. With no bound before it, the trial
// stopped a private float[2^26] and a call tree 20 deep with 2 calls each at the limit, and the same array with a
// null initialiser at 768 MiB after 0.5 s (vk_shader_cost now refuses those three before any trial). The costliest
// modules the check lets through (bench/shader_build: 53 loops the driver unrolls, a 512 KiB straight fragment)
// take the driver 0.55 to 0.85 s of processor time, and more than 1 s in a worker built with the sanitizers, so the
// limit on processor time leaves them twice that; on the clock, a machine busy with other work stretched them past
// 1 s, so the clock only ends a build that waits. The renderer's own build of a module that passed is the same work
// as its trial: for the costliest module the check lets through, the check, its trial and its build take about
// 1.8 s of processor time, and the build with the worker (at most 256 MiB between trials) adds at most about 1 GiB
// to what the renderer's process holds.
inline constexpr std::chrono::milliseconds ShaderTrialTimeLimit{2000};
inline constexpr std::chrono::milliseconds ShaderTrialWallLimit{5000};
inline constexpr uint64_t ShaderTrialMemoryLimit = 768u * 1024u * 1024u;
// The driver keeps some memory of every pipeline it built (lavapipe about 1.5 MiB for a small shader's three, even
// once they are destroyed), so a worker whose resident memory has grown past this after a trial is ended and the
// next trial starts a fresh one (about 60 MiB).
inline constexpr uint64_t ShaderTrialWorkerRecycleBytes = 256u * 1024u * 1024u;
// How long the worker may take to bring its device up before it counts as unavailable.
inline constexpr std::chrono::milliseconds ShaderTrialStartLimit{10000};
inline constexpr const char* ShaderTrialExecutable = "orvel3d-shader-trial";

// What the worker builds against, besides the per-module texture set: the device and the swapchain's colour format
// (the depth format follows from the device).
struct ShaderTrialTarget
{
    std::array<uint8_t, VK_UUID_SIZE> deviceUuid{};
    VkFormat colorFormat = VK_FORMAT_UNDEFINED;
};

// The device, render passes and layouts as the renderer makes them, without a window or validation: what the
// worker builds each module against (and the benchmarks that measure it). Nothing is torn down when it goes: its
// owners end their process instead.
class HeadlessPipelineTarget
{
public:
    // Brings it all up on the device whose deviceUUID is `uuid` (the first device that offers Vulkan 1.3 when null)
    // with the colour format `colorFormat`; false when a step fails.
    [[nodiscard]] bool start(const std::array<uint8_t, VK_UUID_SIZE>* uuid, VkFormat colorFormat);
    // What pipelines are built against, with the texture set when `hasTextureSet`.
    [[nodiscard]] PipelineTarget target(bool hasTextureSet) const;
    [[nodiscard]] ShaderTrialTarget trialTarget() const;

private:
    VulkanDevice device;
    VulkanSwapchain swapchain;
    FrameSlot frame;
    MeshUbo ubo;
    VulkanTextures textures;
};

// Builds `entry`'s pipelines as the renderer may draw them: the triangle and line pipelines, and the point pipeline
// when the module writes the point size (without it the renderer skips a draw of points). False when one fails.
[[nodiscard]] bool BuildTrialPipelines(const PipelineTarget& target, ShaderPipeline& entry);

// The renderer's side: one worker, started at the first module and after each one that was killed.
class ShaderTrial
{
public:
    ShaderTrial() = default;
    ShaderTrial(const ShaderTrial&) = delete;
    ShaderTrial& operator=(const ShaderTrial&) = delete;
    ~ShaderTrial();

    // Why the module `words` (checked, for a layout with the texture set when `hasTextureSet`) may not be built:
    // the trial's reason ("building its pipeline took more than 2 s of processor time", "... did not end within
    // 5 s", "... more than 768 MiB of memory", "the driver crashed building its pipeline", "the driver could not
    // build its pipeline"), or "" when its trial succeeded. When no worker can be started the module is built without
    // a trial: "" and, the first time, a WARN that says why. Results are kept, by the module's words and the target,
    // until the object goes.
    [[nodiscard]] std::string refusal(const std::vector<uint32_t>& words, bool hasTextureSet,
                                      const ShaderTrialTarget& target);

    // Ends the worker (SIGKILL) and waits for it. The next trial starts a new one.
    void stop();

private:
    bool start(const ShaderTrialTarget& target, std::string& failure);
    std::string run(const std::vector<uint32_t>& words, bool hasTextureSet);

    pid_t pid = -1;
    int socket = -1;
    ShaderTrialTarget running;
    bool unavailable = false; // a start failed: modules are built without a trial
    // Reasons ("" for a trial that succeeded) by the module's words and the target; cleared past 64 MiB of keys.
    std::unordered_map<std::string, std::string> results;
    size_t resultBytes = 0;
};

// The worker's side (the executable's main): brings up the device named by the hexadecimal deviceUUID
// `deviceUuid` with the colour format `colorFormat` (a decimal VkFormat), answers the renderer (its parent, the
// process `parent`, in decimal) on `socket` until it closes, and returns the exit status. Logs nothing the
// renderer sees.
int RunShaderTrialWorker(int socket, const char* deviceUuid, const char* colorFormat, const char* parent);

// How many workers this process started, and how many trials it ran (answers from the results kept not counted).
[[nodiscard]] uint64_t ShaderTrialWorkerStarts();
[[nodiscard]] uint64_t ShaderTrialRuns();

} // namespace Orvel3D
