// What a game shader module costs from the check to its last pipeline, as the renderer builds them: the check
// (ShaderModuleRefusal), the trial build in the worker process (ShaderTrial), then the pipelines the renderer may
// draw with (BuildTrialPipelines), on the device the worker brings up (HeadlessPipelineTarget, lavapipe). Each module
// is built in a child process, which reports the CPU time of the check, the trial (the worker's, its start
// included, read once the worker is reaped) and the builds (together the benchmark's time); its peak resident
// memory is the "peak MiB" counter (the device's own memory included) and the worker's "trial peak MiB" (its device
// included); the child is stopped past a time and an address-space limit
// (ORVEL_BUILD_LIMIT_SECONDS, 60; ORVEL_BUILD_LIMIT_MIB, 6144), which the row then reports as "stopped". The
// modules are the render tests' shader with shapes the fragment stage runs (tests/render/hostile_modules.h):
// BM_Build shows how each grows, BM_UnderBounds the largest module of each shape the check lets through to the
// driver, BM_UnderBoundsMixed the costliest shapes together. Medians of interleaved runs:
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json shader_build_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "hostile_modules.h"
#include "vulkan/vk_pipelines.h"
#include "vulkan/vk_shader_check.h"
#include "vulkan/vk_shader_trial.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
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

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What the child reports.
struct Outcome
{
    double checkSeconds = 0; // CPU time of the check
    double trialSeconds = 0; // CPU time of the trial's worker
    double trialPeakMib = 0; // the worker's peak resident memory
    double buildSeconds = 0; // CPU time of the check, the trial and the three pipelines
    int status = 0;          // 0 built, 1 refused, 2 failed to build, 3 no device
    char reason[120] = {};
};

long limitFromEnvironment(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atol(value) > 0 ? std::atol(value) : fallback;
}

[[noreturn]] void buildInChild(const std::vector<uint32_t>& words, int pipe)
{
    const rlim_t bytes = static_cast<rlim_t>(limitFromEnvironment("ORVEL_BUILD_LIMIT_MIB", 6144)) << 20;
    const rlimit memory{bytes, bytes};
    setrlimit(RLIMIT_AS, &memory);
    alarm(static_cast<unsigned>(limitFromEnvironment("ORVEL_BUILD_LIMIT_SECONDS", 60)));
    Outcome outcome;
    HeadlessPipelineTarget device;
    if (!device.start(nullptr, VK_FORMAT_B8G8R8A8_SRGB))
        outcome.status = 3;
    else
    {
        const double start = cpuSeconds();
        const std::string refusal = ShaderModuleRefusal(words, true);
        outcome.checkSeconds = cpuSeconds() - start;
        std::string trialRefusal;
        if (refusal.empty())
        {
            ShaderTrial trial;
            trialRefusal = trial.refusal(words, true, device.trialTarget());
            trial.stop();
            rusage worker{};
            getrusage(RUSAGE_CHILDREN, &worker);
            outcome.trialSeconds = static_cast<double>(worker.ru_utime.tv_sec + worker.ru_stime.tv_sec) +
                                   static_cast<double>(worker.ru_utime.tv_usec + worker.ru_stime.tv_usec) * 1e-6;
            outcome.trialPeakMib = static_cast<double>(worker.ru_maxrss) / 1024;
        }
        if (!refusal.empty() || !trialRefusal.empty())
        {
            outcome.status = 1;
            const std::string& reason = refusal.empty() ? trialRefusal : refusal;
            std::strncpy(outcome.reason, reason.c_str(), sizeof(outcome.reason) - 1);
        }
        else
        {
            ShaderPipeline entry;
            entry.spirv = words;
            outcome.status = BuildTrialPipelines(device.target(true), entry) ? 0 : 2;
        }
        outcome.buildSeconds = cpuSeconds() - start + outcome.trialSeconds;
    }
    [[maybe_unused]] const ssize_t written = write(pipe, &outcome, sizeof(outcome));
    _exit(0);
}

void build(benchmark::State& state, const std::vector<uint32_t>& words)
{
    if (words.empty())
    {
        state.SkipWithError("the test shader could not be read or extended");
        return;
    }
    Outcome outcome;
    double peakMib = 0;
    bool stopped = false;
    for (auto _ : state)
    {
        int pipes[2];
        if (pipe(pipes) != 0)
        {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0)
        {
            close(pipes[0]);
            buildInChild(words, pipes[1]);
        }
        close(pipes[1]);
        outcome = Outcome{};
        const bool reported = read(pipes[0], &outcome, sizeof(outcome)) == static_cast<ssize_t>(sizeof(outcome));
        close(pipes[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        peakMib = static_cast<double>(usage.ru_maxrss) / 1024;
        stopped = !reported;
        if (outcome.status == 3)
        {
            state.SkipWithError("no Vulkan device (set VK_ICD_FILENAMES to lavapipe's)");
            return;
        }
        state.SetIterationTime(stopped ? static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                                       : outcome.buildSeconds);
    }
    state.counters["KiB"] = static_cast<double>(words.size()) * 4 / 1024;
    state.counters["peak MiB"] = peakMib;
    state.counters["check ms"] = outcome.checkSeconds * 1000;
    state.counters["trial ms"] = outcome.trialSeconds * 1000;
    state.counters["trial peak MiB"] = outcome.trialPeakMib;
    state.counters["refused"] = outcome.status == 1 ? 1 : 0;
    state.counters["stopped"] = stopped ? 1 : 0;
    state.SetLabel(stopped               ? "stopped at the time or memory limit"
                   : outcome.status == 2 ? "the driver failed to build it"
                                         : std::string(outcome.reason).substr(0, 70));
}

// The shape of size range(0), range(1) times over.
void BM_Build(benchmark::State& state, ModuleShape shape)
{
    build(state, HostileModule(baseModule(), shape, static_cast<uint32_t>(state.range(0)),
                               static_cast<uint32_t>(state.range(1))));
}

void BM_TestShader(benchmark::State& state)
{
    build(state, baseModule());
}

bool passesCheck(const std::vector<uint32_t>& words)
{
    return ShaderModuleRefusal(words, true).empty();
}

// The largest module of one shape the check lets through.
void BM_UnderBounds(benchmark::State& state, ModuleShape shape)
{
    const uint32_t count =
        LargestPassing([shape](uint32_t n) { return passesCheck(HostileModule(baseModule(), shape, n)); });
    build(state, HostileModule(baseModule(), shape, count));
    state.counters["count"] = count;
}

// The shapes in one module, each first as large as still passes, then copied as often as still passes, taking what
// the ones before it left.
void BM_UnderBoundsMixed(benchmark::State& state, const std::vector<ModuleShape>& shapes)
{
    const std::vector<ModulePart> parts = LargestMix(baseModule(), shapes, passesCheck);
    for (const ModulePart& part : parts)
    {
        state.counters[std::string(ModuleShapeName(part.shape)) + " count"] = part.count;
        state.counters[std::string(ModuleShapeName(part.shape)) + " copies"] = part.copies;
    }
    build(state, HostileModule(baseModule(), parts));
}

// The sizes and copies each shape is built at.
std::vector<std::vector<int64_t>> countsOf(ModuleShape shape)
{
    switch (shape)
    {
    case ModuleShape::FunctionArray:
        return {{256, 1}, {1024, 1}, {2048, 1}, {1024, 2}, {512, 4}, {4096, 1}, {65536, 1}};
    case ModuleShape::PrivateArray:
        return {{256, 1}, {1024, 1}, {2048, 1}, {1024, 2}, {4096, 1}, {67108864, 1}};
    case ModuleShape::CallTree:
        return {{4, 1}, {8, 1}, {10, 1}, {12, 1}, {14, 1}, {20, 1}};
    case ModuleShape::LongFragment:
        return {{1000, 1}, {4000, 1}, {12000, 1}};
    case ModuleShape::NullConstant:
        return {{65536, 1}, {262144, 1}, {1048576, 1}};
    case ModuleShape::CountedLoops:
        return {{16, 1}, {64, 1}, {256, 1}};
    default:
        return {};
    }
}

int registerAll()
{
    benchmark::RegisterBenchmark("BM_TestShader", BM_TestShader)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (ModuleShape shape : AllModuleShapes)
    {
        const std::vector<std::vector<int64_t>> counts = countsOf(shape);
        if (counts.empty())
            continue;
        std::string name = ModuleShapeName(shape);
        for (char& c : name)
            c = c == ' ' ? '_' : c;
        auto* growth = benchmark::RegisterBenchmark(("BM_Build/" + name).c_str(), BM_Build, shape);
        for (const std::vector<int64_t>& count : counts)
            growth->Args(count);
        growth->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_UnderBounds/" + name).c_str(), BM_UnderBounds, shape)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto& [name, shapes] :
         {std::pair{"BM_UnderBoundsMixed", std::vector{ModuleShape::CallTree, ModuleShape::LongFragment,
                                                       ModuleShape::FunctionArray, ModuleShape::PrivateArray}},
          std::pair{"BM_UnderBoundsMixedArraysFirst",
                    std::vector{ModuleShape::FunctionArray, ModuleShape::PrivateArray, ModuleShape::NullConstant,
                                ModuleShape::CountedLoops, ModuleShape::CallTree, ModuleShape::LongFragment}}})
        benchmark::RegisterBenchmark(name, BM_UnderBoundsMixed, shapes)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return 0;
}

const int s_registered = registerAll();

} // namespace

BENCHMARK_MAIN();
