// What the shader trial costs: each module a game loads is first built in the trial worker (vk_shader_trial.h)
// and then, when its trial succeeded, in the renderer's process. Compares a trial (sending the module, the
// worker's triangle, line and point pipelines, the answer) with the renderer's own build of the triangle pipeline
// alone and of all three, for the render tests' shader (as small as the examples' shaders) and for the biggest
// module a compiler's inlining makes that the check lets through (InlinedShader at the largest size under the caps);
// and a worker's start with its first trial. Each trial's module is new (a source extension names the iteration),
// so no result kept from before answers it. Wall time: the work is the worker's, the renderer waits for it
// (its own CPU time is the "cpu" column). Trials report the worker's peak resident memory ("worker_MiB", the
// largest over the iterations, with what the driver kept of earlier modules) and the most one module's trial
// added to the worker's resident memory ("module_MiB"). Needs lavapipe, no display; medians of interleaved runs:
//     shader_trial_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//         --benchmark_report_aggregates_only=true
#include "hostile_modules.h"
#include "vulkan/vk_pipelines.h"
#include "vulkan/vk_shader_check.h"
#include "vulkan/vk_shader_trial.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace Orvel3D;
using namespace Orvel3D::RenderTest;

const std::vector<uint32_t>& baseModule()
{
    static const std::vector<uint32_t> words = ReadModuleFile(ORVEL_BENCH_SHADER);
    return words;
}

// The largest InlinedShader module that the check lets through.
const std::vector<uint32_t>& biggestInlinedModule()
{
    static const std::vector<uint32_t> words = [] {
        uint32_t low = 1;
        uint32_t high = 4096;
        while (low + 1 < high)
        {
            const uint32_t middle = (low + high) / 2;
            if (ShaderModuleRefusal(HostileModule(baseModule(), ModuleShape::InlinedShader, middle), true).empty())
                low = middle;
            else
                high = middle;
        }
        return HostileModule(baseModule(), ModuleShape::InlinedShader, low);
    }();
    return words;
}

// The device, render passes and layouts as the renderer makes them, or null when they cannot be made.
const HeadlessPipelineTarget* sharedDevice()
{
    static HeadlessPipelineTarget device; // left for the process's end: the driver tears it down
    static const bool ready = device.start(nullptr, VK_FORMAT_B8G8R8A8_SRGB);
    return ready ? &device : nullptr;
}

// The resident memory ("VmRSS") or its peak since the worker's last module began ("VmHWM") of this process's
// trial worker, in MiB; 0 when none runs.
double workerMiB(const char* field)
{
    std::ifstream children("/proc/self/task/" + std::to_string(gettid()) + "/children");
    int pid = 0;
    double result = 0;
    while (children >> pid)
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        bool isWorker = false;
        while (std::getline(status, line))
        {
            isWorker = isWorker || line.find("orvel3d-shader-") != std::string::npos;
            unsigned long long kilobytes = 0;
            if (isWorker && line.rfind(field, 0) == 0 &&
                std::sscanf(line.c_str() + std::strlen(field), ": %llu", &kilobytes) == 1)
                result = std::max(result, static_cast<double>(kilobytes) / 1024.0);
        }
    }
    return result;
}

const std::vector<uint32_t>& moduleOf(int64_t which)
{
    return which == 0 ? baseModule() : biggestInlinedModule();
}

const char* nameOf(int64_t which)
{
    return which == 0 ? "test_shader" : "biggest_inlined_shader";
}

void BM_Trial(benchmark::State& state)
{
    const HeadlessPipelineTarget* device = sharedDevice();
    if (device == nullptr)
        return state.SkipWithError("no Vulkan device");
    static ShaderTrial trial; // one worker for every iteration, as the renderer keeps one
    static uint64_t serial = 0;
    const std::vector<uint32_t>& base = moduleOf(state.range(0));
    double peak = 0;
    double growth = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<uint32_t> words = WithSourceExtension(base, "bench " + std::to_string(++serial));
        const double before = workerMiB("VmRSS");
        state.ResumeTiming();
        const std::string refusal = trial.refusal(words, true, device->trialTarget());
        state.PauseTiming();
        if (!refusal.empty())
            return state.SkipWithError(("the trial refused the module: " + refusal).c_str());
        const double after = workerMiB("VmHWM"); // 0 when the worker was ended after its trial
        peak = std::max(peak, after);
        if (before > 0 && after > 0)
            growth = std::max(growth, after - before);
        state.ResumeTiming();
    }
    state.counters["worker_MiB"] = peak;   // the worker's peak, what it kept from earlier modules included
    state.counters["module_MiB"] = growth; // the most one module's trial added to it
    state.counters["module_KiB"] = static_cast<double>(base.size()) * 4.0 / 1024.0;
    state.SetLabel(nameOf(state.range(0)));
}
BENCHMARK(BM_Trial)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A new worker each iteration: its start (instance, device, layouts) and one trial of the test shader.
void BM_TrialWithWorkerStart(benchmark::State& state)
{
    const HeadlessPipelineTarget* device = sharedDevice();
    if (device == nullptr)
        return state.SkipWithError("no Vulkan device");
    static uint64_t serial = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<uint32_t> words = WithSourceExtension(baseModule(), "start " + std::to_string(++serial));
        auto trial = std::make_unique<ShaderTrial>();
        state.ResumeTiming();
        const std::string refusal = trial->refusal(words, true, device->trialTarget());
        state.PauseTiming();
        trial.reset();
        if (!refusal.empty())
            return state.SkipWithError(("the trial refused the module: " + refusal).c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TrialWithWorkerStart)->UseRealTime()->Unit(benchmark::kMillisecond);

// The renderer's own build: the triangle pipeline (what a load builds; range 1 = 0) or all three pipelines, as
// the trial builds them (second argument 1).
void BM_InProcessBuild(benchmark::State& state)
{
    const HeadlessPipelineTarget* device = sharedDevice();
    if (device == nullptr)
        return state.SkipWithError("no Vulkan device");
    const std::vector<uint32_t>& base = moduleOf(state.range(0));
    const bool allClasses = state.range(1) != 0;
    for (auto _ : state)
    {
        ShaderPipeline entry;
        entry.spirv = base;
        const bool built = allClasses ? BuildTrialPipelines(device->target(true), entry)
                                      : BuildShaderPipeline(device->target(true), entry);
        if (!built)
            return state.SkipWithError("the pipeline was not built");
    }
    state.SetLabel(std::string(nameOf(state.range(0))) + (allClasses ? ", three pipelines" : ", triangles"));
}
BENCHMARK(BM_InProcessBuild)->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
