// CPU time of the check every game shader module passes before it reaches the driver (ShaderModuleRefusal), on
// the render tests' shader with one hostile shape added many times over (tests/render/hostile_modules.h): chains of
// blocks, nested and sequential constructs, many or chained functions, long blocks, many constants, types and
// decorations, decoration groups applied to many targets (refused however small), big switches, phis and uses far
// from their definitions, and a big shader inlined into one function (which the caps must let through,
// BM_Check/inlined_shader). The SPIR-V validator's time grows faster than some of these shapes' sizes; BM_Check
// shows how each grows, BM_UnderCaps the largest module of each shape that the check's caps still let through to
// the validator, and BM_UnderCapsRepeated as many of those as the caps let through in one module: each must stay
// well under a second (the caps aim at a quarter). Each row reports the module's size and counts, and "refused" (1
// when the check said no, as it does past a cap). Medians of interleaved runs: shader_check_bench
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "hostile_modules.h"
#include "vulkan/vk_shader_check.h"

#include <benchmark/benchmark.h>

#include <cstring>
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

void countInto(benchmark::State& state, const std::vector<uint32_t>& words)
{
    double instructions = 0;
    double blocks = 0;
    double functions = 0;
    for (size_t at = 5; at < words.size() && (words[at] >> 16) != 0; at += words[at] >> 16)
    {
        ++instructions;
        blocks += (words[at] & 0xFFFFu) == 248 ? 1 : 0;   // OpLabel
        functions += (words[at] & 0xFFFFu) == 54 ? 1 : 0; // OpFunction
    }
    state.counters["KiB"] = static_cast<double>(words.size()) * 4 / 1024;
    state.counters["instructions"] = instructions;
    state.counters["blocks"] = blocks;
    state.counters["functions"] = functions;
}

void check(benchmark::State& state, const std::vector<uint32_t>& words)
{
    if (words.empty())
    {
        state.SkipWithError("the test shader could not be read or extended");
        return;
    }
    std::string refusal;
    for (auto _ : state)
    {
        refusal = ShaderModuleRefusal(words, true);
        benchmark::DoNotOptimize(refusal);
    }
    countInto(state, words);
    state.counters["refused"] = refusal.empty() ? 0 : 1;
    state.SetLabel(refusal.substr(0, 60));
}

void BM_Check(benchmark::State& state, ModuleShape shape)
{
    check(state, HostileModule(baseModule(), shape, static_cast<uint32_t>(state.range(0))));
}

// Whether the check refuses the module for one of its caps (without asking the validator).
bool pastCaps(const std::vector<uint32_t>& words)
{
    const std::string refusal = ShaderModuleRefusal(words, true);
    for (const char* cap :
         {"it is larger than", "it has more than", "it has a function of more than", "its instructions name more than",
          "it nests constructs more than", "its uses are more than", "its constructs' blocks times",
          "its decoration groups apply more than"})
        if (refusal.rfind(cap, 0) == 0)
            return true;
    return false;
}

// The largest n for which the caps let `make(n)` through.
template <typename Make> uint32_t largestUnderCaps(Make make)
{
    return LargestPassing([&make](uint32_t n) { return !pastCaps(make(n)); }, 1u << 24);
}

uint32_t largestCount(ModuleShape shape)
{
    static std::map<ModuleShape, uint32_t> found;
    if (const auto known = found.find(shape); known == found.end())
        found[shape] = largestUnderCaps([shape](uint32_t n) { return HostileModule(baseModule(), shape, n); });
    return found[shape];
}

// The largest module of one shape the caps let through.
void BM_UnderCaps(benchmark::State& state, ModuleShape shape)
{
    const uint32_t count = largestCount(shape);
    check(state, HostileModule(baseModule(), shape, count));
    state.counters["count"] = count;
}

// As many copies of that largest shape as the caps let through (a shape that makes a function, many functions).
void BM_UnderCapsRepeated(benchmark::State& state, ModuleShape shape)
{
    const uint32_t count = largestCount(shape);
    const uint32_t copies =
        largestUnderCaps([shape, count](uint32_t n) { return HostileModule(baseModule(), shape, count, n); });
    check(state, HostileModule(baseModule(), shape, count, copies));
    state.counters["count"] = count;
    state.counters["copies"] = copies;
}

// The costliest shapes under the caps in one module, each taking what the ones before it left: the far uses
// (dominator tree walks), the nested loops (constructs), the call fan (call graph walks) and the tree loads (type
// walks), each first as large as still fits, then copied as often as still fits. As the first takes the most,
// BM_UnderCapsMixedConstructsFirst starts with the chain in nested if-constructs instead.
void BM_UnderCapsMixed(benchmark::State& state, const std::vector<ModuleShape>& shapes)
{
    const std::vector<ModulePart> parts =
        LargestMix(baseModule(), shapes, [](const std::vector<uint32_t>& words) { return !pastCaps(words); });
    for (const ModulePart& part : parts)
    {
        state.counters[std::string(ModuleShapeName(part.shape)) + " count"] = part.count;
        state.counters[std::string(ModuleShapeName(part.shape)) + " copies"] = part.copies;
    }
    check(state, HostileModule(baseModule(), parts));
}

void BM_TestShader(benchmark::State& state)
{
    check(state, baseModule());
}

// The counts each shape is measured at. The SPIR-V validator itself refuses control flow nested deeper than 1023,
// structs nested deeper than 255 and switches of more than 16383 cases, so those shapes stop there; the shapes
// whose time grows fastest stop where it takes seconds.
std::vector<int64_t> countsOf(ModuleShape shape)
{
    switch (shape)
    {
    case ModuleShape::NestedSelections:
    case ModuleShape::NestedLoops:
        return {250, 500, 1000};
    case ModuleShape::NestedStructs:
        return {250};
    case ModuleShape::BigSwitch:
    case ModuleShape::WidePhi:
        return {1000, 4000, 16000};
    case ModuleShape::FarUses:
        return {128, 256, 512, 1024};
    case ModuleShape::NestedChain:
        return {256, 512, 1024};
    case ModuleShape::MergesFirst:
        return {16, 32, 64, 128};
    case ModuleShape::DeepChain:
        return {256, 512, 1024};
    case ModuleShape::InlinedShader:
        return {80, 160, 320, 640};
    case ModuleShape::CallFan:
        return {256, 1024, 4096};
    case ModuleShape::ManyEntryPoints:
    case ModuleShape::TreeLoads:
        return {1000, 4000, 16000};
    case ModuleShape::StructTree:
    case ModuleShape::BlockTree:
        return {12, 16, 20};
    case ModuleShape::GroupDecorations: // a group of count / 8 decorations named count times
        return {1000, 4000, 30000, 60000};
    case ModuleShape::GroupMemberDecorations: // a group of count / 10 decorations named on count members
        return {1000, 4000, 20000};
    case ModuleShape::CallTree:
        return {8, 12, 20};
    default:
        return {1000, 4000, 16000, 64000};
    }
}

int registerAll()
{
    benchmark::RegisterBenchmark("BM_TestShader", BM_TestShader)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "BM_UnderCapsMixed", BM_UnderCapsMixed,
        std::vector{ModuleShape::FarUses, ModuleShape::NestedLoops, ModuleShape::CallFan, ModuleShape::TreeLoads})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "BM_UnderCapsMixedConstructsFirst", BM_UnderCapsMixed,
        std::vector{ModuleShape::DeepChain, ModuleShape::FarUses, ModuleShape::CallFan, ModuleShape::TreeLoads})
        ->Unit(benchmark::kMillisecond);
    for (ModuleShape shape : AllModuleShapes)
    {
        std::string name = ModuleShapeName(shape);
        for (char& c : name)
            c = c == ' ' ? '_' : c;
        auto* growth = benchmark::RegisterBenchmark(("BM_Check/" + name).c_str(), BM_Check, shape);
        for (int64_t count : countsOf(shape))
            growth->Arg(count);
        growth->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_UnderCaps/" + name).c_str(), BM_UnderCaps, shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_UnderCapsRepeated/" + name).c_str(), BM_UnderCapsRepeated, shape)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int s_registered = registerAll();

} // namespace

BENCHMARK_MAIN();
