// Whole-file decoding of 60 seconds of 44.1 kHz stereo (a chord with a little noise, so the lossy encoders have
// real work) in each format the engine reads. Reports decoded bytes per second and the input size.
#include "openal/sound_decode.h"

#include "sound_files.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <map>
#include <string>

namespace
{

using namespace Orvel3D;

constexpr int Rate = 44100;
constexpr int Seconds = 60;

const std::vector<int16_t>& source()
{
    static const std::vector<int16_t> pcm = [] {
        std::vector<float> a = TestSound::Sine(Rate * Seconds, 2, Rate, 220.0, 0.3);
        const std::vector<float> b = TestSound::Sine(Rate * Seconds, 2, Rate, 277.2, 0.2);
        uint32_t seed = 1;
        for (size_t i = 0; i < a.size(); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            a[i] += b[i] + (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.02f;
        }
        return TestSound::ToS16(a);
    }();
    return pcm;
}

const std::vector<uint8_t>& file(const std::string& kind)
{
    static std::map<std::string, std::vector<uint8_t>> files;
    auto it = files.find(kind);
    if (it != files.end())
        return it->second;
    const std::vector<double> d(source().begin(), source().end());
    std::vector<uint8_t> bytes;
    if (kind == "wav16")
        bytes = TestSound::WriteSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Rate, d, TestSound::WriteAs::Short);
    else if (kind == "wavfloat")
        bytes = TestSound::WriteSndfile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, Rate, d, TestSound::WriteAs::Short);
    else if (kind == "flac")
        bytes = TestSound::WriteSndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, Rate, d, TestSound::WriteAs::Short);
    else if (kind == "ogg")
        bytes = TestSound::WriteSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, Rate, d, TestSound::WriteAs::Short);
    else if (kind == "mp3")
        bytes = TestSound::EncodeMp3(source(), 2, Rate, false);
    return files.emplace(kind, std::move(bytes)).first->second;
}

void decodeBench(benchmark::State& state, const std::string& kind)
{
    const std::vector<uint8_t>& bytes = file(kind);
    if (bytes.empty())
    {
        state.SkipWithError("could not generate the input file");
        return;
    }
    uint64_t decoded = 0;
    for (auto _ : state)
    {
        WAVLoadResult r;
        if (!LoadWAVFromMemory(bytes.data(), bytes.size(), &r))
        {
            state.SkipWithError("decoding failed");
            return;
        }
        decoded = r.sizeBytes;
        benchmark::DoNotOptimize(r.data);
        FreeWAVLoadResult(&r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * decoded));
    state.counters["input_MiB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Seconds, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(decodeBench, wav_pcm16_60s_stereo, std::string("wav16"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, wav_float_60s_stereo, std::string("wavfloat"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, flac_60s_stereo, std::string("flac"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, ogg_vorbis_60s_stereo, std::string("ogg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, mp3_60s_stereo, std::string("mp3"))->Unit(benchmark::kMillisecond);

} // namespace
