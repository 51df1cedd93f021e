// The "continue without audio" path: with an unknown OpenAL Soft driver (ALSOFT_DRIVERS=none-such) no device
// opens, initialize logs one warning and returns false, and everything answers its default.
#include "openal/openal_audio.h"

#include "audio_test_support.h"

#include <gtest/gtest.h>

namespace Orvel3D
{
namespace
{

TEST(AudioWithoutDevice, InitializeWarnsOnceAndLeavesAudioClosed)
{
    setenv("ALSOFT_DRIVERS", "none-such", 1); // read by OpenAL Soft on its first call in the process
    OpenALAudio audio;
    TestSound::LogCapture log;
    EXPECT_FALSE(audio.initialize());
    EXPECT_FALSE(audio.isInitialized());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, Orvel::Logger::Warn);
    EXPECT_NE(log.lines[0].second.find("OpenAL: alcOpenDevice failed (no audio device; continuing without audio)"),
              std::string::npos);

    TestSound::MountedFolder folder;
    ASSERT_TRUE(folder.isMounted());
    const std::string name = folder.add("tone.wav", TestSound::WavTone(0.1, 1));
    EXPECT_EQ(audio.createSourceFromMountedPath(name.c_str()), nullptr);
    EXPECT_STREQ(audio.getDistanceModel(), "inverse_clamped");
    EXPECT_EQ(audio.getDopplerScale(), 1.0f);
    float x = 2, y = 2, z = 2;
    audio.getPosition(&x, &y, &z);
    EXPECT_EQ(x, 2.0f);
    audio.shutdown();
    EXPECT_EQ(log.lines.size(), 1u);
}

} // namespace
} // namespace Orvel3D
