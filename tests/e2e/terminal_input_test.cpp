// The debug terminal as a user works it, with real key presses through the X server: the grave-accent key
// opens it, typed commands run on Enter one after the other, the key closes it again. Runs the small sample
// project examples/hello, whose window is the only one on a private display.
#include "e2e_support.h"

#include <gtest/gtest.h>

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

} // namespace
