// Sound from scripts heard in real output: OpenAL Soft's wave-file backend mixes to a 16-bit stereo WAV that the
// tests read back once the device has closed. Scripts load a WAV and an Ogg Vorbis file of the project, play,
// move and stop them through Audio, Source and Resource.loadSound. OpenAL Soft reads its configuration once per
// process, so the configuration file is written and named before the first OpenAL call.
#include "wren_test_support.h"

#include "openal/openal_audio.h"

#include "sound_files.h"
#include "wave_output.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <thread>

using namespace Orvel3D;
using WrenTest::WrenHostTest;

namespace
{

[[maybe_unused]] testing::Environment* const s_waveFiles = testing::AddGlobalTestEnvironment(new TestSound::WaveFiles);

std::string toText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A WAV and an Ogg Vorbis tone of 0.3 s in the project.
std::vector<std::pair<std::string, std::string>> toneFiles()
{
    using namespace TestSound;
    const int rate = 44100;
    const std::vector<int16_t> tone = ToS16(Sine(rate * 3 / 10, 1, rate, 440.0, 0.5));
    const std::vector<double> samples(tone.begin(), tone.end());
    return {
        {"sounds/tone.wav", toText(WriteSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate, samples, WriteAs::Short))},
        {"sounds/tone.ogg", toText(WriteSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, rate, samples, WriteAs::Short))}};
}

class WrenAudioTest : public WrenHostTest
{
protected:
    void SetUp() override
    {
        WrenHostTest::SetUp();
        TestSound::UseWaveBackend();
        audio = std::make_unique<OpenALAudio>();
        if (!audio->initialize())
            GTEST_SKIP() << "OpenAL Soft's wave writer opened no device";
        wren.audio = audio.get();
        writeProject(toneFiles());
        mountProject(false);
    }

    void TearDown() override
    {
        wren.shutdown();
        wren.audio = nullptr;
        WrenHostTest::TearDown();
    }

    // Loads `game`, runs init() and waits until the game's `playing` getter answers false (at most 3 s).
    void loadAndPlay(const std::string& game)
    {
        writeProject({{"main.wren", game}});
        ASSERT_TRUE(loadMain()) << wren.errorsText();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        {
            wren.executeTerminalCommand("playing");
            if (printed().back() == "false")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::unique_ptr<OpenALAudio> audio;
};

} // namespace

TEST_F(WrenAudioTest, ProjectSounds_PlayMovedAndAreHeardOnTheirSide)
{
    struct Case
    {
        const char* make; // how the script gets its Source
        double x;         // where it puts it
    };
    for (const Case& c :
         {Case{"Resource.loadSound(\"sounds/tone.wav\")", 5.0}, Case{"Audio.newSource(\"sounds/tone.ogg\")", -5.0}})
    {
        SCOPED_TRACE(c.make);
        if (!audio->isInitialized())
        {
            ASSERT_TRUE(audio->initialize());
        }
        wren.audio = audio.get();
        loadAndPlay(std::string("import \"engine\" for Audio, Resource, Source\nclass Game {\n"
                                "  construct new() {}\n  update(dt) {}\n  draw() {}\n"
                                "  init() {\n    __s = ") +
                    c.make + "\n    __s.setPosition(" + std::to_string(c.x) +
                    ", 0, 0)\n    Audio.play(__s)\n    System.print(Audio.isPlaying(__s))\n  }\n"
                    "  playing() { System.print(Audio.isPlaying(__s)) }\n"
                    "}\n");
        ASSERT_EQ(printed().front(), "true") << wren.errorsText();
        EXPECT_EQ(printed().back(), "false") << "the sound played to its end";
        wren.shutdown();
        audio->shutdown();
        const TestSound::ChannelLevels levels = TestSound::ReadWaveLevels();
        ASSERT_GT(levels.frames, 44100 / 5);
        const double near = c.x > 0 ? levels.right : levels.left;
        const double far = c.x > 0 ? levels.left : levels.right;
        EXPECT_GT(near, 300.0) << "the output is not silent";
        EXPECT_GT(near, 2.0 * far) << "left " << levels.left << " right " << levels.right;
        logLines.clear();
    }
}

TEST_F(WrenAudioTest, StopSilencesTheSourceAndGlobalStopStopsNothing)
{
    writeProject({{"main.wren", R"wren(import "engine" for Audio, Resource, Source
class Game {
  construct new() {}
  init() {
    var s = Audio.newSource("sounds/tone.wav")
    s.setLooping(true)
    s.play()
    Audio.stop()
    Audio.pause()
    System.print(Audio.isPlaying(s))
    Audio.stop(s)
    System.print(Audio.isPlaying(s))
  }
  update(dt) {}
  draw() {}
}
)wren"}});
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_EQ(printed(), (std::vector<std::string>{"true", "false"}));
    // The mixer may have written a few periods of the tone before the stop (more on a loaded machine); what it
    // writes once the stop has taken effect is silence, so only the output's tail is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    wren.shutdown();
    audio->shutdown();
    const TestSound::ChannelLevels levels = TestSound::ReadWaveLevels(44100 / 5);
    EXPECT_GT(levels.frames, 0);
    EXPECT_LT(levels.left + levels.right, 100.0) << "a stopped looping source leaves silence";
}

TEST_F(WrenAudioTest, SettingsReadBackAsTheDeviceKeepsThem)
{
    writeProject({{"main.wren", R"wren(import "engine" for Audio, Resource, Source
class Game {
  construct new() {}
  init() {
    var s = Resource.loadSound("sounds/tone.wav")
    System.print([Resource.loadSound("sounds/tone.wav") == s, Audio.newSource("sounds/tone.wav") == s])
    System.print([Resource.loadSound("missing.wav"), Audio.newSource("missing.wav"), Resource.loadSound("")])
    Audio.setDistanceModel("linear")
    System.print(Audio.getDistanceModel())
    Audio.setPosition(1, 2, 3)
    Audio.setPosition(4, "x", 6)
    Audio.setVelocity(0.5, 0, 0)
    Audio.setOrientation(0, 0, -1, 0, 1, 0)
    Audio.setDopplerScale(2)
    Audio.setVolume(0.5)
    System.print([Audio.getPosition(), Audio.getVelocity(), Audio.getOrientation(), Audio.getDopplerScale(), Audio.getVolume(), Audio.getActiveSourceCount()])
    s.setLooping(1)
    var loopNum = s.isLooping()
    s.setLooping(true)
    System.print([loopNum, s.isLooping()])
    s.setAttenuationDistances(2, 50)
    s.setPosition(1, 2, 3)
    s.setPosition("x", 5, 6)
    s.setVolume(0.25)
    s.setPitch(1.5)
    s.setVelocity(1, 0, 0)
    s.setDirection(0, 0, -1)
    s.setCone(30, 90, 0.5)
    s.setRolloff(2)
    s.setRelative(true)
    System.print([s.getAttenuationDistances(), s.getPosition(), s.getVolume(), s.getPitch(), s.getVelocity()])
    System.print([s.getDirection(), s.getCone(), s.getRolloff(), s.isRelative(), (s.getDuration() * 100).round, s.tell()])
    s.play()
    s.seek(0.1)
    System.print(s.tell() >= 0.09)
    s.pause()
    System.print(Audio.isPlaying(s))
    s.play()
    s.stop()
    System.print([Audio.isPlaying(s), s.tell()])
    var c = s.clone()
    System.print([c is Source, c.getPosition(), c.getVolume(), c.isLooping(), (c.getDuration() * 100).round])
  }
  update(dt) {}
  draw() {}
}
)wren"}});
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_EQ(printed(), (std::vector<std::string>{
                             "[true, false]",
                             "[null, null, null]",
                             "linear_clamped",
                             "[[1, 2, 3], [0.5, 0, 0], [0, 0, -1, 0, 1, 0], 2, 1, 0]",
                             "[false, true]",
                             "[[2, 50], [1, 2, 3], 0.25, 1.5, [1, 0, 0]]",
                             "[[0, 0, -1], [30, 90, 0.5], 2, true, 30, 0]",
                             "true",
                             "false",
                             "[false, 0]",
                             "[true, [0, 0, 0], 1, false, 30]",
                         }));
}

TEST_F(WrenAudioTest, LoadSoundCacheBelongsToItsVmAndAnswersWithoutADevice)
{
    const char* game = R"wren(import "engine" for Audio, Resource, Source
class Game {
  construct new() {}
  init() { __first = Resource.loadSound("sounds/tone.wav") }
  update(dt) {
    System.print([Resource.loadSound("sounds/tone.wav") == __first, Resource.loadSound("sounds/tone.ogg")])
  }
  draw() {}
}
)wren";
    writeProject({{"main.wren", game}});
    for (int load = 0; load < 2; ++load)
    {
        wren.audio = audio.get();
        ASSERT_TRUE(loadMain()) << wren.errorsText();
        wren.audio = nullptr; // the device went away: the cached path still answers, a new one gives null
        EXPECT_TRUE(wren.update(0.016));
        EXPECT_EQ(printed().back(), "[true, null]") << "load " << load;
    }
}

TEST_F(WrenAudioTest, SourcesFreedAfterTheDeviceIsGone_TouchNothingOfIt)
{
    writeProject({{"main.wren", R"wren(import "engine" for Audio, Resource, Source
class Game {
  construct new() {}
  init() {
    __a = Audio.newSource("sounds/tone.wav")
    __b = __a.clone()
    __c = Resource.loadSound("sounds/tone.ogg")
    __a.play()
  }
  update(dt) {}
  draw() {}
}
)wren"}});
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    // As at quit: the device closes first and the VM is freed after it; here the device object is gone too.
    wren.audio = nullptr;
    audio.reset();
    wren.shutdown();
    EXPECT_EQ(wren.errorsText(), "");
}
