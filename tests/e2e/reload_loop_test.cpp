// The game developer's reload loop on the real runtime: a project that failed to load at start-up loads when
// "reload" is typed into the terminal with real key presses, and the trial load of a changed project that hot
// reload makes is never heard (OpenAL Soft's wave-file writer, configured for the child, records the output).
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

using namespace E2E;

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The largest magnitude of the 16-bit samples after the "data" tag of the WAV file at `path`, and how many
// samples there are.
struct WaveSummary
{
    int peak = 0;
    size_t samples = 0;
};

WaveSummary summariseWave(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("data");
    WaveSummary summary;
    for (size_t at = data == std::string::npos ? bytes.size() : data + 8; at + 1 < bytes.size(); at += 2)
    {
        const auto sample =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
        summary.peak = std::max(summary.peak, std::abs(static_cast<int>(sample)));
        ++summary.samples;
    }
    return summary;
}

TEST(ReloadLoop, TypedReloadAfterAFailedStartLoadsTheProject)
{
    Scratch scratch;
    // main.wren imports a module that is missing, which no watcher looks at: only a typed reload loads it.
    RunningGame game("examples/hello", scratch, {}, [](const std::string& copy) {
        std::ifstream in(copy + "/main.wren");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        writeFile(copy + "/main.wren", "import \"helpers\" for Helpers\n" + text);
    });
    ASSERT_EQ(game.failure(), "");
    ASSERT_TRUE(game.process().waitForOutput("Mounted project root", Deadline)) << game.process().output();
    ASSERT_TRUE(game.process().waitForOutput("Could not load module 'helpers'", Deadline)) << game.process().output();
    writeFile(game.projectCopy() + "/helpers.wren", "class Helpers {}\n");

    game.input().moveTo(480, 270);
    game.input().key("grave", Hold);
    game.input().type("reload", 40ms);
    game.input().key("Return", Hold);
    EXPECT_TRUE(game.process().waitForOutput("Loaded game: 'Hello Orvel3D'", Deadline)) << game.process().output();
    game.input().key("grave", Hold);
    EXPECT_EQ(game.quit(), "");
}

// A game whose init() loads a sound; with `more` appended to init().
std::string SoundGame(const std::string& more)
{
    return "import \"engine\" for Audio, Resource\n"
           "class Game {\n"
           "  construct new() {}\n"
           "  init() {\n"
           "    _click = Resource.loadSound(\"sounds/click.wav\")\n"
           "    _click.setLooping(true)\n" +
           more +
           "  }\n"
           "  update(dt) {}\n"
           "  draw() {}\n"
           "}\n";
}

TEST(ReloadLoop, TheTrialOfAChangedProjectIsNeverHeard)
{
    Scratch scratch;
    writeFile(scratch.path("alsoft.conf"),
              "[general]\ndrivers = wave\nsample-type = int16\nchannels = stereo\nfrequency = 44100\n[wave]\nfile = " +
                  scratch.path("sound.wav") + "\n");
    RunningGame game("examples/lantern", scratch,
                     {{"ALSOFT_CONF", scratch.path("alsoft.conf")}, {"ALSOFT_DRIVERS", "wave"}},
                     [](const std::string& copy) {
                         writeFile(copy + "/main.wren", SoundGame("    System.print(\"silent game ready\")\n"));
                     });
    ASSERT_EQ(game.failure(), "");
    ASSERT_TRUE(game.process().waitForOutput("silent game ready", Deadline, 2)) << game.process().output();

    // The changed game plays its looping sound for a while in init() and then fails: the trial runs it whole and
    // throws it away, and the running game stays silent.
    writeFile(game.projectCopy() + "/main.wren",
              SoundGame("    _click.play()\n"
                        "    var spin = 0\n"
                        "    while (spin < 5000000) spin = spin + 1\n"
                        "    System.print(\"trial played %(Audio.isPlaying(_click))\")\n"
                        "    Fiber.abort(\"not this one\")\n"));
    EXPECT_TRUE(game.process().waitForOutput("Hot reload: the changed project does not load", Deadline))
        << game.process().output();
    EXPECT_NE(game.process().output().find("trial played true"), std::string::npos) << game.process().output();
    EXPECT_EQ(game.quit(), "");
    const WaveSummary wave = summariseWave(scratch.path("sound.wav"));
    EXPECT_GT(wave.samples, 0u) << "the device was open and mixing";
    // The writer dithers: silence reads as samples of -1, 0 and 1; the sound peaks in the thousands.
    EXPECT_LT(wave.peak, 100) << "the trial's sound reached the speakers";
}

} // namespace
