// Lantern, the sample game, played for a few hundred frames with real keyboard and mouse input on a private
// display: steering the crate, picking the lantern with the mouse, the panel's Reset button, terminal
// commands, the screenshot key. Its screenshots are compared with expected pictures (tests/e2e/expected), its
// sound output (OpenAL Soft's wave-file writer) must not be silent, and its log and the validation layer's must
// be free of faults. ORVEL_E2E_WRITE_EXPECTED=1 writes the expected pictures anew from this run.
#include "e2e_support.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace
{

using namespace E2E;

constexpr int Width = 960; // game.toml's window
constexpr int Height = 600;

// Still pictures: the lantern neither turns, floats nor pulses, so two runs draw the same frames.
const char* const StillConfig = R"(
[player]
speed = 4.0
start = [-3.0, 2.5]
scale = 0.35
reach = 1.6
[camera]
fov_degrees = 50.0
[lantern]
spin = 0.0
bob = 0.0
pulse = 0.0
spots = [[0.0, 0.0], [2.5, -2.0], [-2.0, -2.5]]
[score]
click = 1
reach = 5
[sound]
volume = 1.0
)";

struct Where
{
    double crateX = 0, crateZ = 0;
    int lanternX = 0, lanternY = 0;
    int frame = 0;
    int clipStarts = 0;
};

class LanternPlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            std::ofstream conf(scratch.path("alsoft.conf"));
            conf << "[general]\ndrivers = wave\nsample-type = int16\nchannels = stereo\nfrequency = 44100\n"
                 << "[wave]\nfile = " << scratch.path("sound.wav") << "\n";
        }
        game = std::make_unique<RunningGame>(
            "examples/lantern", scratch,
            std::vector<std::pair<std::string, std::string>>{{"ALSOFT_CONF", scratch.path("alsoft.conf")},
                                                             {"ALSOFT_DRIVERS", "wave"}},
            [](const std::string& copy)
            {
                std::ofstream config(copy + "/config/lantern.toml", std::ios::trunc);
                config << StillConfig;
            });
        ASSERT_EQ(game->failure(), "");
        ASSERT_TRUE(log().waitForOutput("Lantern ready", Deadline)) << log().output();
    }

    Process& log() { return game->process(); }
    X11Input& input() { return game->input(); }

    // Opens the terminal, types `command` into its command line, runs it with Enter and closes the terminal.
    void runCommand(const std::string& command)
    {
        input().moveTo(Width / 2, Height / 2);
        input().key("grave", Hold);
        input().moveTo(60, Height - 16);
        input().click(1, Hold);
        input().type(command, 40ms);
        input().key("Return", Hold);
        std::this_thread::sleep_for(Hold);
        input().moveTo(Width / 2, Height / 2);
        input().key("grave", Hold);
    }

    // Runs the command where and reads its (`count`-th) answer.
    Where where(size_t count)
    {
        runCommand("where");
        EXPECT_TRUE(log().waitForOutput("Lantern: crate at", Deadline, count)) << log().output();
        static const std::regex line(
            R"(Lantern: crate at \(([-0-9.e]+), ([-0-9.e]+)\), lantern on screen at \((-?\d+), (-?\d+)\), frame (\d+), clip started (\d+) times)");
        Where last;
        const std::string all = log().output();
        for (auto it = std::sregex_iterator(all.begin(), all.end(), line); it != std::sregex_iterator(); ++it)
            last = {std::stod((*it)[1]), std::stod((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]),
                    std::stoi((*it)[5]), std::stoi((*it)[6])};
        return last;
    }

    // Presses F12 and returns the screenshot the game saved, as the `count`-th file in screenshots/.
    Picture screenshot(size_t count)
    {
        // The screenshot copies the first swapchain image, which may hold a frame a few frames old: the scene
        // is left still long enough for every image to show it, also on a slow (sanitizer) build.
        input().moveTo(Width - 40, Height - 40);
        std::this_thread::sleep_for(1500ms);
        input().key("F12", Hold);
        EXPECT_TRUE(log().waitForOutput("Lantern: screenshot queued", Deadline, count)) << log().output();
        const auto end = std::chrono::steady_clock::now() + Deadline;
        while (std::chrono::steady_clock::now() < end)
        {
            std::vector<std::string> shots;
            for (const auto& entry : std::filesystem::directory_iterator(game->projectCopy() + "/screenshots"))
                if (entry.path().extension() == ".png")
                    shots.push_back(entry.path().string());
            std::sort(shots.begin(), shots.end());
            if (shots.size() >= count)
            {
                std::this_thread::sleep_for(200ms); // let the writer finish the file
                return LoadPicture(shots[count - 1]);
            }
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    // Compares `shot` (quartered) with tests/e2e/expected/`name`, or writes it there when asked to.
    void expectPicture(const Picture& shot, const std::string& name)
    {
        ASSERT_EQ(shot.width, Width) << "no screenshot " << name;
        ASSERT_EQ(shot.height, Height);
        const std::string expected = std::string(ORVEL_SOURCE_DIR) + "/tests/e2e/expected/" + name;
        const char* write = std::getenv("ORVEL_E2E_WRITE_EXPECTED");
        if (write && std::string(write) == "1")
        {
            ASSERT_TRUE(SavePicture(Quarter(shot), expected)) << expected;
        }
        const std::string difference = Compare(Quarter(shot), LoadPicture(expected), 24, 0.01);
        if (!difference.empty())
            SavePicture(shot, scratch.path("actual-" + name)); // kept only while the test runs; see the log
        EXPECT_EQ(difference, "") << name;
    }

    Scratch scratch;
    std::unique_ptr<RunningGame> game;
};

// The peak of the 16-bit samples in the data chunk of the WAV file at `path` (0 when there is none).
int peakOfWave(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("data");
    int peak = 0;
    for (size_t at = data == std::string::npos ? bytes.size() : data + 8; at + 1 < bytes.size(); at += 2)
    {
        const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                                 (static_cast<uint8_t>(bytes[at + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

TEST_F(LanternPlay, SteerPickResetCommandsScreenshotsAndSound)
{
    // The start: the crate at its start, the lantern in the middle of the floor, score 0.
    expectPicture(screenshot(1), "start.png");
    const Where start = where(1);
    EXPECT_DOUBLE_EQ(start.crateX, -3.0);
    EXPECT_DOUBLE_EQ(start.crateZ, 2.5);

    // Steering: the arrow keys move the crate over the floor.
    input().moveTo(Width / 2, Height - 40);
    input().key("Up", 600ms);
    input().key("Right", 300ms);
    const Where moved = where(2);
    EXPECT_GT(std::hypot(moved.crateX - start.crateX, moved.crateZ - start.crateZ), 0.5);

    // Picking: a click on the lantern scores and moves it on, also one whose press and release come so close
    // together (a touchpad tap) that both reach the game between two frames.
    input().moveTo(moved.lanternX, moved.lanternY);
    input().click(1, std::chrono::milliseconds(0));
    EXPECT_TRUE(log().waitForOutput("Lantern: picked OBCube", Deadline)) << log().output();
    runCommand("score");
    EXPECT_TRUE(log().waitForOutput("Score 1, best 1", Deadline)) << log().output();

    // The panel's Reset button puts everything back; the picture then shows the start again, with best 1.
    input().moveTo(70, 140);
    input().click(1, Hold);
    EXPECT_TRUE(log().waitForOutput("Lantern: reset", Deadline)) << log().output();
    expectPicture(screenshot(2), "after_reset.png");
    const Where reset = where(3);
    EXPECT_DOUBLE_EQ(reset.crateX, -3.0);
    EXPECT_DOUBLE_EQ(reset.crateZ, 2.5);

    // A few hundred frames in all.
    Where last = reset;
    for (int i = 4; i < 20 && last.frame < 300; ++i)
        last = where(static_cast<size_t>(i));
    EXPECT_GE(last.frame, 300);
    // The lantern's Blender action played as a clip: its start event reached the script's callback.
    EXPECT_GE(last.clipStarts, 1);

    EXPECT_EQ(game->quit(), "");
    EXPECT_EQ(game->faults(), "");
    // The pick and the Reset button played sounds: the mixed output is not silent.
    EXPECT_GT(peakOfWave(scratch.path("sound.wav")), 1000);
}

} // namespace
