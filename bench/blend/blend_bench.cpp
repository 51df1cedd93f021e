// Load time of each real .blend file against the time zstd alone needs to decompress it. BM_Load is the whole
// load with every content phase and should cost at most 2x the decompression; BM_Prepare is everything before
// the content phases (decompression, container, catalogue, address map). Both report the ratio as the counter
// "vs_zstd": the median CPU time of the load over the median CPU time of decompression, from runs that take
// turns (zstd, load, zstd, load, ...) so that a busy machine slows both alike. BM_ZstdOnly is the baseline on
// its own. The raw file is compressed with zstd level 3 at start so that it has a baseline too.
// BM_Crafted loads the crafted files that once kept the loader busy for minutes; each load must end (loaded
// or failed) within about a second.
#include "blend/blend_loader.h"
#include "blend/blend_prepare.h"
#include "blend_crafted_files.h"

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

const char* const kFiles[] = {
    "gltfio-00-extras-props-cam-light-actions.blend", "gltfio-24-external-image.blend",
    "gltfio-27-meshes-shapekeys-v0500-raw.blend",     "gltfio-37-lamp-minimal.blend",
    "gltfio-39-collections-hierarchy.blend",          "gltfio-39-packed-images.blend",
    "gltfio-xx-multislot-actions-packed-v0501.blend",
};

std::string readFixture(const char* name)
{
    std::ifstream in(std::string(ORVEL_FIXTURES_DIR) + "/blend/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file as zstd frames: compressed files as they are, the raw one compressed here.
std::string asZstd(const std::string& bytes)
{
    if (bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0x28)
        return bytes;
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
    return out;
}

// Decompresses every data frame into `out` (sized to the total), as the loader's unwrapping must at least.
void decompressAll(const std::string& packed, std::vector<char>& out)
{
    size_t pos = 0;
    size_t written = 0;
    while (pos < packed.size())
    {
        const size_t n = ZSTD_findFrameCompressedSize(packed.data() + pos, packed.size() - pos);
        if (ZSTD_isError(n) || n == 0)
            break;
        const unsigned long long c = ZSTD_getFrameContentSize(packed.data() + pos, n);
        if (c < ZSTD_CONTENTSIZE_ERROR)
        {
            if (out.size() < written + c)
                out.resize(written + c);
            written += ZSTD_decompress(out.data() + written, c, packed.data() + pos, n);
        }
        pos += n;
    }
}

double threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median CPU time of `measured` over the median CPU time of `baseline`, the two run by turns `runs` times.
template <typename Baseline, typename Measured> double interleavedRatio(Baseline&& baseline, Measured&& measured, int runs)
{
    std::vector<double> base;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        double t0 = threadCpuNs();
        baseline();
        base.push_back(threadCpuNs() - t0);
        t0 = threadCpuNs();
        measured();
        times.push_back(threadCpuNs() - t0);
    }
    return median(times) / median(base);
}

void BM_Load(benchmark::State& state, const char* name)
{
    const std::string bytes = readFixture(name);
    const std::string packed = asZstd(bytes);
    std::vector<char> scratch;
    const double ratio =
        interleavedRatio([&] { decompressAll(packed, scratch); },
                         [&] { benchmark::DoNotOptimize(Orvel3D::LoadBlendFromMemory(packed.data(), packed.size())); },
                         101);
    for (auto _ : state)
    {
        auto result = Orvel3D::LoadBlendFromMemory(packed.data(), packed.size());
        if (!result.ok)
            state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["vs_zstd"] = ratio;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scratch.size()));
}

void BM_Prepare(benchmark::State& state, const char* name)
{
    const std::string packed = asZstd(readFixture(name));
    std::vector<char> scratch;
    const auto prepare = [&] {
        Orvel3D::PreparedBlend prepared;
        std::string error;
        if (!Orvel3D::PrepareBlend(packed.data(), packed.size(), prepared, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(prepared.ctx.blocks.data());
    };
    const double ratio = interleavedRatio([&] { decompressAll(packed, scratch); }, prepare, 101);
    for (auto _ : state)
        prepare();
    state.counters["vs_zstd"] = ratio;
}

void BM_ZstdOnly(benchmark::State& state, const char* name)
{
    const std::string packed = asZstd(readFixture(name));
    std::vector<char> out;
    for (auto _ : state)
    {
        decompressAll(packed, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void BM_LoadRaw(benchmark::State& state, const char* name)
{
    const std::string packed = asZstd(readFixture(name));
    std::vector<char> raw;
    decompressAll(packed, raw);
    for (auto _ : state)
        benchmark::DoNotOptimize(Orvel3D::LoadBlendFromMemory(raw.data(), raw.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}

void BM_Crafted(benchmark::State& state, std::string (*make)())
{
    const std::string bytes = make();
    for (auto _ : state)
    {
        auto result = Orvel3D::LoadBlendFromMemory(bytes.data(), bytes.size());
        state.counters["ok"] = result.ok ? 1 : 0;
        state.counters["meshes"] = static_cast<double>(result.meshes.size());
        state.counters["nodes"] = static_cast<double>(result.nodes.size());
        benchmark::DoNotOptimize(result);
    }
}

int registerAll()
{
    using Crafted = std::pair<const char*, std::string (*)()>;
    const Crafted crafted[] = {
        {"corner_flood", [] { return BlendContentTest::cornerFloodFile(); }},
        {"shared_positions", [] { return BlendContentTest::sharedPositionsFile(); }},
        {"overlapping_spans", [] { return BlendContentTest::overlappingSpansFile(); }},
    };
    for (const auto& [name, make] : crafted)
        benchmark::RegisterBenchmark((std::string("BM_Crafted/") + name).c_str(), BM_Crafted, make)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    for (const char* name : kFiles)
    {
        benchmark::RegisterBenchmark((std::string("BM_Prepare/") + name).c_str(), BM_Prepare, name);
        benchmark::RegisterBenchmark((std::string("BM_Load/") + name).c_str(), BM_Load, name);
        benchmark::RegisterBenchmark((std::string("BM_ZstdOnly/") + name).c_str(), BM_ZstdOnly, name);
        benchmark::RegisterBenchmark((std::string("BM_LoadRaw/") + name).c_str(), BM_LoadRaw, name);
    }
    return 0;
}

const int s_registered = registerAll();

} // namespace

BENCHMARK_MAIN();
