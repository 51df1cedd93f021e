// OpenAL Soft's wave-file backend as a test's audio output: a configuration that selects it (written and named
// before the first OpenAL call, since OpenAL Soft reads its configuration once per process), the 16-bit stereo
// WAV it mixes to, and the level of each channel read back once the device has closed.
#pragma once

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace Orvel3D::TestSound
{

inline std::string WaveOutputPath()
{
    return (std::filesystem::temp_directory_path() / ("orvel-wave-" + std::to_string(::getpid()) + ".wav")).string();
}

inline std::string WaveConfigPath()
{
    return (std::filesystem::temp_directory_path() / ("orvel-wave-" + std::to_string(::getpid()) + ".conf")).string();
}

// Removes the configuration and the written output when the test program ends; each test program registers one
// with testing::AddGlobalTestEnvironment before its tests run.
class WaveFiles : public testing::Environment
{
public:
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove(WaveOutputPath(), ec);
        std::filesystem::remove(WaveConfigPath(), ec);
    }
};

// Points OpenAL Soft at a configuration that selects the wave writer; must run before the first OpenAL call.
inline void UseWaveBackend()
{
    static const bool done = [] {
        std::ofstream f(WaveConfigPath(), std::ios::trunc);
        f << "[general]\ndrivers = wave\nsample-type = int16\nchannels = stereo\nfrequency = 44100\n"
          << "[wave]\nfile = " << WaveOutputPath() << "\n";
        f.close();
        setenv("ALSOFT_CONF", WaveConfigPath().c_str(), 1);
        unsetenv("ALSOFT_DRIVERS");
        return true;
    }();
    (void)done;
}

struct ChannelLevels
{
    double left = 0;
    double right = 0;
    sf_count_t frames = 0;
};

// Root-mean-square level of each channel of the written output, or of only its last `tailFrames` frames when
// that is not 0 (`frames` then counts the frames measured).
inline ChannelLevels ReadWaveLevels(sf_count_t tailFrames = 0)
{
    ChannelLevels levels;
    SF_INFO info{};
    SNDFILE* f = sf_open(WaveOutputPath().c_str(), SFM_READ, &info);
    if (!f || info.channels != 2)
    {
        if (f)
            sf_close(f);
        return levels;
    }
    if (tailFrames > 0 && tailFrames < info.frames)
        sf_seek(f, info.frames - tailFrames, SEEK_SET);
    else
        tailFrames = info.frames;
    std::vector<short> pcm(static_cast<size_t>(tailFrames) * 2);
    levels.frames = sf_readf_short(f, pcm.data(), tailFrames);
    sf_close(f);
    for (sf_count_t i = 0; i < levels.frames; ++i)
    {
        levels.left += double(pcm[size_t(i) * 2]) * pcm[size_t(i) * 2];
        levels.right += double(pcm[size_t(i) * 2 + 1]) * pcm[size_t(i) * 2 + 1];
    }
    if (levels.frames > 0)
    {
        levels.left = std::sqrt(levels.left / double(levels.frames));
        levels.right = std::sqrt(levels.right / double(levels.frames));
    }
    return levels;
}

} // namespace Orvel3D::TestSound
