// The debug terminal as a user works it, with real key presses through the X server: the grave-accent key
// opens it, typed commands run on Enter one after the other, the key closes it again, and what is typed into it
// stays out of the game. Runs the small sample project examples/hello (or a copy with a main.wren of the test's
// own), whose window is the only one on a private display.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

namespace
{

using namespace E2E;

TEST(TerminalInput, TypedReloadReloadsTheProjectAndTheRuntimeStaysClean)
{
    Scratch scratch;
    RunningGame game("examples/hello", scratch);
    ASSERT_EQ(game.failure(), "");
    ASSERT_TRUE(game.process().waitForOutput("Loaded game: 'Hello Orvel3D'", Deadline)) << game.process().output();

    // The window is 960 x 540; the terminal covers it, with its command line in the bottom row. The line takes
    // the keyboard when the terminal opens (without the grave accent that opened it) and keeps it after a command:
    // nothing is clicked.
    game.input().moveTo(480, 270);
    game.input().key("grave", Hold);
    game.input().type("reload", 40ms);
    game.input().key("Return", Hold);
    // The echo "> reload" goes to the terminal's own lines; the log shows the second mount and load.
    EXPECT_TRUE(game.process().waitForOutput("Mounted project root", Deadline, 2)) << game.process().output();
    EXPECT_TRUE(game.process().waitForOutput("Loaded game: 'Hello Orvel3D'", Deadline, 2)) << game.process().output();
    game.input().type("reload", 40ms);
    game.input().key("Return", Hold);
    EXPECT_TRUE(game.process().waitForOutput("Mounted project root", Deadline, 3)) << game.process().output();
    EXPECT_TRUE(game.process().waitForOutput("Loaded game: 'Hello Orvel3D'", Deadline, 3)) << game.process().output();
    game.input().key("grave", Hold);

    EXPECT_EQ(game.quit(), "");
    EXPECT_EQ(game.faults(), "");
}

// A game that counts the key presses its `Input` reports and keeps a text field, and tells both when the
// terminal runs its method tally().
constexpr const char* CountingGame = R"(import "engine" for Input, Gui

class Game {
    construct new() {
        _w = 0
        _a = 0
        _left = 0
        _grave = 0
        _note = ""
        _frames = 0
    }
    init() {}
    update(dt) {
        _frames = _frames + 1
        if (_frames == 2) System.print("counting keys")
        if (Input.keyJustPressed("W")) _w = _w + 1
        if (Input.keyJustPressed("A")) _a = _a + 1
        if (Input.keyJustPressed("Left")) _left = _left + 1
        if (Input.keyJustPressed("`")) _grave = _grave + 1
        if (Gui.beginWindow("Note", 500, 20, 300, 80)) {
            Gui.layoutRowDynamic(28, 1)
            _note = Gui.editString(_note, 64)
        }
        Gui.endWindow()
    }
    draw() {}
    tally() {
        System.print("tally w=%(_w) a=%(_a) left=%(_left) grave=%(_grave) held=%(Input.key("Left")) note=[%(_note)]")
    }
}
)";

// The text after the `count`th "tally " in `log`, up to the end of its line.
std::string tally(const std::string& log, size_t count)
{
    size_t at = std::string::npos;
    for (size_t i = 0, from = 0; i < count; ++i, from = at + 1)
        if ((at = log.find("tally w=", from)) == std::string::npos)
            return "";
    return log.substr(at, log.find('\n', at) - at);
}

// While the terminal's command line has the keyboard, what is typed there is the terminal's alone: the game's
// `Input` counts none of it, a key held when the terminal opened does not stay down in the game, and the toggle
// key types nothing into the game's focused text field. Closed, the terminal gives the keys back.
TEST(TerminalInput, KeysTypedIntoTheTerminalDoNotReachTheGame)
{
    Scratch scratch;
    RunningGame game("examples/hello", scratch, {}, [](const std::string& copy) {
        std::ofstream(copy + "/main.wren", std::ios::trunc) << CountingGame;
    });
    ASSERT_EQ(game.failure(), "");
    ASSERT_TRUE(game.process().waitForOutput("counting keys", Deadline)) << game.process().output();

    // The game's field takes the keyboard by a click; one W and a held Left reach the game.
    game.input().moveTo(650, 62);
    std::this_thread::sleep_for(Hold);
    game.input().click(1, Hold);
    game.input().type("n", 40ms);
    game.input().key("w", Hold);
    game.input().keyDown("Left");
    std::this_thread::sleep_for(Hold);
    // The terminal opens while Left is held; Left is let go, cursor keys and a command are typed into it.
    game.input().key("grave", Hold);
    game.input().keyUp("Left");
    game.input().type("wwwaaa", 40ms);
    for (int i = 0; i < 6; ++i)
        game.input().key("BackSpace", 40ms);
    game.input().type("tally", 40ms);
    for (int i = 0; i < 3; ++i)
        game.input().key("Left", 40ms);
    game.input().key("Return", Hold);
    ASSERT_TRUE(game.process().waitForOutput("tally w=", Deadline)) << game.process().output();
    EXPECT_EQ(tally(game.process().output(), 1), "tally w=1 a=0 left=1 grave=0 held=false note=[nw]");

    // Closed, the terminal gives the keyboard back.
    game.input().key("grave", Hold);
    game.input().key("a", Hold);
    game.input().key("grave", Hold);
    game.input().type("tally", 40ms);
    game.input().key("Return", Hold);
    ASSERT_TRUE(game.process().waitForOutput("tally w=", Deadline, 2)) << game.process().output();
    EXPECT_EQ(tally(game.process().output(), 2), "tally w=1 a=1 left=1 grave=0 held=false note=[nw]");

    EXPECT_EQ(game.quit(), "");
    EXPECT_EQ(game.faults(), "");
}

} // namespace
