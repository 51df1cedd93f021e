// Positional playback heard in real output: OpenAL Soft's wave-file backend mixes to a 16-bit stereo WAV at
// 44100 Hz, which the tests read back once the device has closed. OpenAL Soft reads its configuration once per
// process, so the configuration file is written and named before the first OpenAL call.
#include "openal/openal_audio.h"

#include "audio_test_support.h"
#include "wave_output.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace Orvel3D
{
namespace
{

using namespace TestSound;

[[maybe_unused]] testing::Environment* const s_waveFiles = testing::AddGlobalTestEnvironment(new WaveFiles);

class WaveOutput : public testing::Test
{
protected:
    void SetUp() override
    {
        UseWaveBackend();
        if (!audio.initialize())
            GTEST_SKIP() << "OpenAL Soft's wave writer opened no device";
        ASSERT_TRUE(folder.isMounted());
    }

    // Plays `record` to its end (at most 3 s), then closes the device so the WAV header is complete.
    ChannelLevels playToEndAndRead(OpenALSourceImpl* record)
    {
        audio.play(record);
        const auto start = std::chrono::steady_clock::now();
        while (audio.isPlaying(record) && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        audio.destroySource(record);
        audio.shutdown();
        return ReadWaveLevels();
    }

    OpenALAudio audio;
    MountedFolder folder;
};

TEST_F(WaveOutput, SourceToTheRightIsLouderOnTheRightChannel)
{
    OpenALSourceImpl* r = audio.createSourceFromMountedPath(folder.add("tone.wav", WavTone(0.3, 1)).c_str());
    ASSERT_NE(r, nullptr);
    audio.setSourcePosition(r, 5, 0, 0);
    const ChannelLevels levels = playToEndAndRead(r);
    ASSERT_GT(levels.frames, 44100 / 5);
    EXPECT_GT(levels.right, 300.0);
    EXPECT_GT(levels.right, 2.0 * levels.left) << "left " << levels.left << " right " << levels.right;
}

TEST_F(WaveOutput, ListenerToTheRightHearsTheSourceOnTheLeft)
{
    OpenALSourceImpl* r = audio.createSourceFromMountedPath(folder.add("tone.wav", WavTone(0.3, 1)).c_str());
    ASSERT_NE(r, nullptr);
    audio.setPosition(10, 0, 0);
    const ChannelLevels levels = playToEndAndRead(r);
    EXPECT_GT(levels.left, 100.0);
    EXPECT_GT(levels.left, 2.0 * levels.right) << "left " << levels.left << " right " << levels.right;
}

TEST_F(WaveOutput, CloneOnTheOtherSidePlaysFromItsOwnPosition)
{
    OpenALSourceImpl* r = audio.createSourceFromMountedPath(folder.add("tone.wav", WavTone(0.3, 1)).c_str());
    ASSERT_NE(r, nullptr);
    OpenALSourceImpl* clone = audio.cloneSource(r);
    ASSERT_NE(clone, nullptr);
    audio.setSourcePosition(r, 5, 0, 0);
    audio.setSourceVolume(r, 0.0f);
    audio.setSourcePosition(clone, -5, 0, 0);
    audio.play(r);
    const ChannelLevels levels = playToEndAndRead(clone);
    audio.destroySource(r);
    EXPECT_GT(levels.left, 300.0);
    EXPECT_GT(levels.left, 2.0 * levels.right) << "left " << levels.left << " right " << levels.right;
}

TEST_F(WaveOutput, GainZeroIsSilent)
{
    OpenALSourceImpl* r = audio.createSourceFromMountedPath(folder.add("tone.wav", WavTone(0.3, 2)).c_str());
    ASSERT_NE(r, nullptr);
    audio.setSourceVolume(r, 0.0f);
    const ChannelLevels levels = playToEndAndRead(r);
    ASSERT_GT(levels.frames, 0);
    EXPECT_LT(levels.left, 1.0);
    EXPECT_LT(levels.right, 1.0);
}

} // namespace
} // namespace Orvel3D
