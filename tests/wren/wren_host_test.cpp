// The Wren host with real scripts over a real mount: the game's life cycle, modules from the project (folder and
// zip), errors, terminal commands and reloads.
#include "wren_test_support.h"

#include <wren.h>

using namespace Orvel3D;
using WrenTest::WrenHostTest;

namespace
{

// A game that prints every call it gets.
const char* s_tracingGame = R"wren(
class Game {
    construct new() { System.print("new") }
    init() { System.print("init") }
    update(dt) { System.print("update %(dt)") }
    draw() { System.print("draw") }
}
)wren";

} // namespace

TEST_F(WrenHostTest, LoadedGame_InitRunsAtLoadAndOnceMoreThenFramesInOrder)
{
    writeProject({{"main.wren", s_tracingGame}});
    mountProject(false);
    ASSERT_TRUE(loadMain());
    EXPECT_TRUE(wren.ready());
    EXPECT_TRUE(wren.callInit());
    EXPECT_TRUE(wren.update(0.5));
    wren.draw();
    EXPECT_EQ(printed(), (std::vector<std::string>{"new", "init", "init", "update 0.5", "draw"}));
    EXPECT_TRUE(wren.errors().empty());
}

TEST_F(WrenHostTest, ModulesComeFromTheMount_FolderAndZip)
{
    writeProject({
        {"main.wren", R"wren(
import "util/math" for Twice
import "util/math.wren" for Twice as Again
import "random" for Random
import "meta" for Meta
class Game {
    construct new() {}
    init() {
        System.print("%(Twice.of(21)) %(Again == Twice) %(Random.new(1) is Random) %(Meta.getModuleVariables("game").count > 0)")
    }
    update(dt) {}
    draw() {}
}
)wren"},
        {"util/math.wren", "System.print(\"math loaded\")\nclass Twice { static of(x) { x * 2 } }\n"},
    });
    for (bool asZip : {false, true})
    {
        SCOPED_TRACE(asZip ? "zip" : "folder");
        logLines.clear();
        mountProject(asZip);
        ASSERT_TRUE(loadMain()) << wren.errorsText();
        // Both names read the same file; as different names they are two modules. The built-in optional modules
        // are there without files.
        EXPECT_EQ(printed(), (std::vector<std::string>{"math loaded", "math loaded", "42 false true true"}));
        fs.unmount(mounted);
    }
}

TEST_F(WrenHostTest, ProjectFileReplacesBuiltInModuleOfThatName)
{
    writeProject({
        {"main.wren", R"wren(
import "random" for Random
class Game {
    construct new() {}
    init() { System.print(Random.kind) }
    update(dt) {}
    draw() {}
}
)wren"},
        {"random.wren", "class Random { static kind { \"the project's own\" } }\n"},
    });
    mountProject(true);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_EQ(printed(), (std::vector<std::string>{"the project's own"}));
}

TEST_F(WrenHostTest, ImportClimbingOutOfTheProjectIsRefused)
{
    // A file beside the project folder that a "../" import would reach.
    project.write("outside.wren", "System.print(\"outside ran\")\n");
    writeProject({{"main.wren", "import \"../outside\"\nclass Game {\n construct new() {}\n init() {}\n}\n"}});
    mountProject(false);
    EXPECT_FALSE(loadMain());
    EXPECT_TRUE(printed().empty());
    EXPECT_NE(wren.errorsText().find("../outside"), std::string::npos) << wren.errorsText();
}

TEST_F(WrenHostTest, BrokenProjects_FailWithTheReasonAndLeaveNoReadyGame)
{
    struct Case
    {
        const char* name;
        const char* source;
        const char* logged; // the host's own line for the failure
        const char* kept;   // a text the kept errors must contain
    };
    const Case cases[] = {
        {"compile error", "class Game {\n  construct new() {}\n  init() { var = 3 }\n}\n",
         "Wren interpret failed for 'game'", "[Wren][compile] game:3 "},
        {"module aborts", "Fiber.abort(\"boom at load\")\nclass Game {}\n", "Wren interpret failed for 'game'",
         "[Wren][runtime] boom at load"},
        {"no Game class", "class Gmae {\n construct new() {}\n init() {}\n}\n", "defines no class Game",
         "no class Game"},
        {"Game not a class", "var Game = 3\n", "Failed to construct Game instance (Game.new())", "[Wren][runtime] "},
        {"new aborts", "class Game {\n construct new() { Fiber.abort(\"no\") }\n}\n",
         "Failed to construct Game instance (Game.new())", "[Wren][runtime] no"},
        {"no init", "class Game {\n construct new() {}\n}\n", "Game.init() failed", "init()"},
    };
    writeProject({{"main.wren", "class Game {}\n"}});
    mountProject(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        logLines.clear();
        EXPECT_FALSE(wren.loadGameScript("game", c.source));
        EXPECT_FALSE(wren.ready());
        EXPECT_EQ(logCount(c.logged), 1u);
        EXPECT_NE(wren.errorsText().find(c.kept), std::string::npos) << wren.errorsText();
        // Frame calls of a VM without a ready game do nothing and report no failure.
        EXPECT_TRUE(wren.callInit());
        EXPECT_TRUE(wren.update(0.1));
        wren.draw();
        wren.executeTerminalCommand("init");
    }
}

TEST_F(WrenHostTest, CompileErrorText_IsOneLineWithModuleAndLine)
{
    EXPECT_FALSE(wren.loadGameScript("game", "class Game {\n  construct new() {}\n  init() { ) }\n}\n"));
    const std::string text = wren.errorsText();
    EXPECT_EQ(text.rfind("[Wren][compile] game:3 ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(WrenHostTest, EmptySource_KeepsTheRunningGame)
{
    ASSERT_TRUE(wren.loadGameScript("game", s_tracingGame));
    EXPECT_FALSE(wren.loadGameScript("game", ""));
    EXPECT_EQ(logCount("Wren script source is empty"), 1u);
    EXPECT_TRUE(wren.ready());
    EXPECT_TRUE(wren.update(1));
}

TEST_F(WrenHostTest, FailingUpdate_ReportsEachFrameAndRunsAgainNextFrame)
{
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
class Game {
    construct new() { _frames = 0 }
    init() {}
    update(dt) {
        _frames = _frames + 1
        System.print("frame %(_frames)")
        if (_frames < 3) Fiber.abort("bad frame %(_frames)")
    }
    draw() {}
}
)wren"));
    EXPECT_FALSE(wren.update(0.1));
    EXPECT_FALSE(wren.update(0.1));
    EXPECT_TRUE(wren.update(0.1));
    EXPECT_EQ(printed(), (std::vector<std::string>{"frame 1", "frame 2", "frame 3"}));
    const std::string text = wren.errorsText();
    EXPECT_NE(text.find("[Wren][runtime] bad frame 1\n[Wren][trace] game:"), std::string::npos) << text;
    EXPECT_NE(text.find("[Wren][runtime] bad frame 2\n"), std::string::npos) << text;
}

TEST_F(WrenHostTest, RunawayRecursion_OneErrorWithABoundedTrace)
{
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
class Game {
    construct new() {}
    init() {}
    dive(n) { dive(n + 1) }
    update(dt) { dive(0) }
    draw() {}
}
)wren"));
    // The 32 trace entries are one line repeated: the log writes it once and counts the rest.
    const std::string repeats = fmt::format("Last message repeated {} times", WrenVm::MaxTraceEntries - 1);
    EXPECT_FALSE(wren.update(0.1));
    EXPECT_EQ(logCount("[Wren][runtime]"), 1u);
    EXPECT_EQ(logCount("[Wren][trace]"), 2u);
    EXPECT_EQ(logCount(repeats), 1u);
    EXPECT_EQ(logCount("more stack frames not shown"), 1u);
    EXPECT_LE(wren.errors().size(), static_cast<size_t>(WrenVm::MaxTraceEntries) + 2);
    // The next frame fails the same way: counted, not logged again.
    logLines.clear();
    EXPECT_FALSE(wren.update(0.1));
    EXPECT_EQ(logCount("[Wren][trace]"), 0u);
    EXPECT_LE(wren.errors().size(), 2 * (static_cast<size_t>(WrenVm::MaxTraceEntries) + 2));
}

TEST_F(WrenHostTest, ScriptHeapIsBounded_AGreedyFrameFailsAndTheNextOneRuns)
{
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
class Game {
    construct new() { _frames = 0 }
    init() {}
    update(dt) {
        _frames = _frames + 1
        if (_frames == 1) {
            var hoard = [1, 2, 3].map { "greedy" * 100000000 }.toList
        }
        System.print("frame %(_frames)")
    }
    draw() {}
}
)wren"));
    EXPECT_FALSE(wren.update(0.1));
    EXPECT_NE(wren.errorsText().find("[Wren][runtime] Out of memory."), std::string::npos) << wren.errorsText();
    EXPECT_TRUE(wren.update(0.1));
    EXPECT_EQ(printed(), (std::vector<std::string>{"frame 2"}));
}

TEST_F(WrenHostTest, KeptErrors_AreBoundedInCountWhileARepeatedErrorIsLoggedOnce)
{
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
class Game {
    construct new() {}
    init() {}
    update(dt) { Fiber.abort("again") }
    draw() {}
}
)wren"));
    const int frames = static_cast<int>(WrenVm::MaxKeptErrors) + 50;
    for (int i = 0; i < frames; ++i)
    {
        EXPECT_FALSE(wren.update(0.01));
    }
    // Logged once; the repeats are counted (2.5 s of frames: no summary yet).
    EXPECT_EQ(logCount("[Wren][runtime] again"), 1u);
    ASSERT_EQ(wren.errors().size(), WrenVm::MaxKeptErrors + 1);
    EXPECT_EQ(wren.errors().back().message, "further errors are logged but not kept");
    // A new load starts a fresh list.
    ASSERT_TRUE(wren.loadGameScript("game", s_tracingGame));
    EXPECT_TRUE(wren.errors().empty());
}

// Errors with long texts: each text is cut as a log line is, and past the byte bound the oldest errors go, so the
// newest are kept.
TEST_F(WrenHostTest, KeptErrors_AreBoundedInBytesKeepingTheNewest)
{
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
class Game {
    construct new() { _frame = 0 }
    init() {}
    update(dt) {
        _frame = _frame + 1
        Fiber.abort("frame %(_frame) " + "e" * 100000)
    }
    draw() {}
}
)wren"));
    const int frames = 150;
    for (int i = 0; i < frames; ++i)
    {
        EXPECT_FALSE(wren.update(0.01));
    }
    size_t bytes = 0;
    size_t longest = 0;
    for (const WrenVm::Error& error : wren.errors())
    {
        bytes += error.module.size() + error.message.size();
        longest = std::max(longest, error.message.size());
    }
    EXPECT_LE(longest, WrenVm::MaxErrorTextBytes + 32);
    EXPECT_LE(bytes, WrenVm::MaxKeptErrorBytes);
    ASSERT_GE(wren.errors().size(), 2u);
    const WrenVm::Error& last = wren.errors()[wren.errors().size() - 2];
    EXPECT_EQ(last.message.rfind("frame 150 eee", 0), 0u) << last.message.substr(0, 40);
    const std::string cut = "e... [" + std::to_string(10 + 100000 - WrenVm::MaxErrorTextBytes) + " bytes cut]";
    EXPECT_EQ(last.message.substr(last.message.size() - cut.size()), cut);
    EXPECT_EQ(wren.errors().back().type, WrenVm::ErrorKind::StackTrace);
}

// Printed text with NUL bytes in it is logged whole, each NUL escaped as the logger writes every control
// character, just as the same text given to Logger.info is.
TEST_F(WrenHostTest, PrintedTextIsLoggedWholePastANulByte)
{
    writeProject({{"main.wren", "import \"engine\" for Logger\n"
                                "System.print(\"a\\0b\")\n"
                                "System.write(\"\\0\\0tail\")\n"
                                "Logger.info(\"a\\0b\")\n"
                                "class Game {\n  construct new() {}\n  init() {}\n}\n"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_EQ(printed(), (std::vector<std::string>{"a\\x00b", "\\x00\\x00tail"}));
    EXPECT_EQ(logCount("] [Wren] a\\x00b\n"), 1u);
    EXPECT_EQ(logCount(":4] a\\x00b\n"), 1u) << "Logger.info on line 4 writes it the same way";
}

// A runtime error's message with NUL bytes in it is whole wherever the host hands it on: in the log line (each NUL
// escaped, as the logger writes every control character), in the error overlay's text of a failing frame call
// and in the kept errors that a failed load shows.
TEST_F(WrenHostTest, RuntimeErrorIsLoggedAndShownWholePastANulByte)
{
    const std::string message("a\0b\0\0tail", 9);
    writeProject({{"main.wren", "class Game {\n  construct new() {}\n  init() {}\n"
                                "  update(dt) { Fiber.abort(\"a\\0b\\0\\0tail\") }\n  draw() {}\n}\n"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_FALSE(wren.update(0.1));
    EXPECT_EQ(logCount("] [Wren][runtime] a\\x00b\\x00\\x00tail\n"), 1u);
    EXPECT_EQ(wren.failingFrameCallText().rfind("[Wren][runtime] " + message + "\n", 0), 0u)
        << wren.failingFrameCallText();
    EXPECT_NE(wren.errorsText().find("[Wren][runtime] " + message + "\n"), std::string::npos) << wren.errorsText();

    EXPECT_FALSE(wren.loadGameScript("game", "Fiber.abort(\"a\\0b\\0\\0tail\")\n"));
    EXPECT_EQ(wren.errorsText().rfind("[Wren][runtime] " + message + "\n", 0), 0u) << wren.errorsText();
    EXPECT_EQ(logCount("] [Wren][runtime] a\\x00b\\x00\\x00tail\n"), 2u);
}

// A script that logs a flood of distinct lines in one frame, by any way a script logs or makes the runtime warn
// (loads of missing files), is held to the budget per second: one warning, then the count of the dropped lines
// when the next second begins. The runtime's own lines between the script's calls are all written.
TEST_F(WrenHostTest, AScriptLogFloodIsHeldToTheBudgetPerSecond)
{
    struct Case
    {
        const char* name;
        const char* update;
        const char* lineText; // in each of the flood's lines
    };
    const Case cases[] = {
        {"Logger.info", "for (i in 1..6000) Logger.info(\"flood %(i)\")", "] flood "},
        {"Logger.dump", "for (i in 1..6000) Logger.dump([i, \"flood\"])", ", flood]"},
        {"System.print", "for (i in 1..6000) System.print(\"flood %(i)\")", "] [Wren] flood "},
        {"errors", "Fiber.abort(\"flood %(_n)\")", "] [Wren][runtime] flood "},
        {"Config.load warnings", "for (i in 1..6000) Config.load(\"missing%(i).toml\")", "no file 'missing"},
        {"Graphics.loadShader warnings", "for (i in 1..6000) Graphics.loadShader(\"shaders/missing%(i)\")",
         "could not find compiled shader for 'shaders/missing"},
    };
    static Orvel::Logger::Clock::time_point s_now = Orvel::Logger::Clock::time_point{} + std::chrono::hours(200000);
    Orvel::Logger::SetClock([] { return s_now; });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Whatever an earlier flood left is written, and a new second begins.
        Orvel::Logger::Flush();
        s_now += std::chrono::hours(1);
        ASSERT_TRUE(wren.loadGameScript("game", std::string(R"wren(
import "engine" for Logger, Config, Graphics
class Game {
    construct new() { _n = 0 }
    init() {}
    update(dt) {
        _n = _n + 1
        )wren") + c.update + R"wren(
    }
    draw() {}
}
)wren"));
        logLines.clear();
        const bool isErrors = std::string(c.name) == "errors";
        for (int frame = 0; frame < (isErrors ? 6000 : 1); ++frame)
        {
            EXPECT_EQ(wren.update(0.01), !isErrors);
        }
        ORVEL_WARN("the runtime's own line");
        s_now += std::chrono::seconds(1);
        ORVEL_INFO("the next second");
        EXPECT_LE(logCount(c.lineText), static_cast<size_t>(Orvel::Logger::MaxScriptLinesPerSecond));
        EXPECT_GT(logCount(c.lineText), 0u);
        EXPECT_EQ(logCount("their further lines are dropped"), 1u);
        EXPECT_EQ(logCount("script log lines ("), 1u);
        EXPECT_EQ(logCount("] the runtime's own line"), 1u);
        EXPECT_LE(logLines.size(), static_cast<size_t>(Orvel::Logger::MaxScriptLinesPerSecond) + 4);
    }
    Orvel::Logger::SetClock(nullptr);
}

// A runtime error in every update(dt): the error and its trace are logged once, then only a count, at most every
// five seconds of frames and when a frame succeeds again; a different error is logged whole at once. What fails is
// told to the host until update(dt) succeeds.
TEST_F(WrenHostTest, RepeatedUpdateError_LoggedOnceThenCountedUntilAFrameSucceeds)
{
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
var Mode = ["fail"]
class Game {
    construct new() {}
    init() {}
    step() { Fiber.abort(Mode[0] == "fail" ? "broken" : "other") }
    update(dt) {
        if (Mode[0] != "ok") step()
    }
    draw() {}
}
)wren"));
    EXPECT_EQ(wren.failingFrameCall(), "");
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_FALSE(wren.update(0.1));
    };
    // Counted as log lines of their own: a summary quotes the error's first line after a colon.
    frames(60); // 6 seconds
    EXPECT_EQ(logCount("] [Wren][runtime] broken"), 1u);
    EXPECT_EQ(logCount("] [Wren][trace] game:6 step()"), 1u);
    EXPECT_EQ(logCount("more times in"), 1u) << "one summary after five seconds";
    EXPECT_EQ(wren.failingFrameCall(), "update(dt)");
    EXPECT_EQ(wren.failingFrameCallText().rfind("[Wren][runtime] broken\n[Wren][trace] game:6 step()\n", 0), 0u)
        << wren.failingFrameCallText();

    // Another error is logged whole at once, after the count of the first one's last repeats.
    WrenVM* vm = wren.vm();
    const auto setMode = [&](const char* mode) {
        wrenEnsureSlots(vm, 2);
        wrenGetVariable(vm, "game", "Mode", 0);
        wrenSetSlotString(vm, 1, mode);
        wrenSetListElement(vm, 0, 0, 1);
    };
    setMode("other");
    frames(3);
    EXPECT_EQ(logCount("more times in"), 2u);
    EXPECT_EQ(logCount("(60 times in all so far)"), 1u) << "the first error's run sums up all of its 60 failures";
    EXPECT_EQ(logCount("] [Wren][runtime] other"), 1u);
    EXPECT_NE(wren.failingFrameCallText().find("other"), std::string::npos);

    // A good frame sums up the last repeats and ends the run; the overlay text goes.
    setMode("ok");
    EXPECT_TRUE(wren.update(0.1));
    EXPECT_EQ(logCount("repeated 2 more times"), 1u);
    EXPECT_EQ(wren.failingFrameCall(), "");
    EXPECT_EQ(wren.failingFrameCallText(), "");
    setMode("other");
    frames(1);
    EXPECT_EQ(logCount("] [Wren][runtime] other"), 2u) << "after a good frame the error is new again";
}

// A Game without update(_): the missing method is one error, logged once.
TEST_F(WrenHostTest, GameWithoutUpdate_LogsTheMissingMethodOnce)
{
    ASSERT_TRUE(wren.loadGameScript("game", "class Game {\n construct new() {}\n init() {}\n draw() {}\n}\n"));
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(wren.update(0.016));
    EXPECT_EQ(logCount("does not implement 'update(_)'"), 1u);
    EXPECT_EQ(wren.failingFrameCall(), "update(dt)");
    EXPECT_NE(wren.failingFrameCallText().find("does not implement 'update(_)'"), std::string::npos);
    // The next load sums up the repeats of the old game before anything of the new one.
    ASSERT_TRUE(wren.loadGameScript("game", s_tracingGame));
    EXPECT_EQ(logCount("repeated 99 more times"), 1u);
    EXPECT_EQ(wren.failingFrameCall(), "");
}

// init() of the first frame fails once: it stays the failing call until the next load, behind update(dt).
TEST_F(WrenHostTest, FailedFrameInit_IsShownUntilTheNextLoad)
{
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
class Game {
    construct new() { _calls = 0 }
    init() {
        _calls = _calls + 1
        if (_calls == 2) Fiber.abort("second init")
    }
    update(dt) {}
    draw() {}
}
)wren"));
    EXPECT_FALSE(wren.callInit());
    EXPECT_TRUE(wren.update(0.1));
    wren.draw();
    EXPECT_EQ(wren.failingFrameCall(), "init()");
    EXPECT_NE(wren.failingFrameCallText().find("second init"), std::string::npos);
    ASSERT_TRUE(wren.loadGameScript("game", s_tracingGame));
    EXPECT_EQ(wren.failingFrameCall(), "");
}

// A failed load says which step failed, for the title of what the user is shown.
TEST_F(WrenHostTest, FailedLoad_NamesTheStepThatFailed)
{
    const std::pair<const char*, const char*> cases[] = {
        {"class Game {\n  init() {\n    var x = \n  }\n}\n", "The script does not compile"},
        {"Fiber.abort(\"top\")\n", "The script failed while its top level ran"},
        {"class Other {}\n", "The script defines no class Game"},
        {"class Game {\n  construct new() { Fiber.abort(\"new\") }\n}\n", "Game.new() failed"},
        {"class Game {\n  construct new() {}\n  init() { Fiber.abort(\"init\") }\n}\n", "Game.init() failed"},
        {"", "The script is empty"},
    };
    for (const auto& [source, step] : cases)
    {
        EXPECT_FALSE(wren.loadGameScript("game", source)) << source;
        EXPECT_EQ(wren.failedLoad(), step) << source;
    }
    ASSERT_TRUE(wren.loadGameScript("game", s_tracingGame));
    EXPECT_EQ(wren.failedLoad(), "");
}

TEST_F(WrenHostTest, TerminalCommands_CollectedFromAttributesAndCalledByName)
{
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
import "engine" for Mesh
class Game {
    construct new() {}
    init() {}
    update(dt) {}
    draw() {}
    #!command(description = "Spawns a thing")
    spawn() { System.print("spawned") }
    #!command
    #!command(description = 42)
    static tally() {}
    #!other(description = "not a command")
    quiet() {}
    #!command(hidden)
    bare() { System.print("bare") }
}
)wren"));
    auto commands = wren.terminalCommands();
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, (std::vector<std::pair<std::string, std::string>>{
                            {"bare", ""}, {"spawn", "Spawns a thing"}, {"tally", "42"}}));
    wren.executeTerminalCommand("spawn");
    wren.executeTerminalCommand("bare");
    EXPECT_EQ(printed(), (std::vector<std::string>{"spawned", "bare"}));
    // Any identifier is tried; one that Game does not implement ends in Wren's runtime error.
    wren.executeTerminalCommand("missing");
    EXPECT_NE(wren.errorsText().find("[Wren][runtime] Game does not implement 'missing()'"), std::string::npos)
        << wren.errorsText();
    EXPECT_TRUE(wren.ready());
    // Text that is not a method name never becomes a signature.
    const size_t errorsBefore = wren.errors().size();
    for (const char* typed : {"update(_)", "draw() ", "a b", "1st", "spawn;quit"})
    {
        wren.executeTerminalCommand(typed);
    }
    EXPECT_EQ(wren.errors().size(), errorsBefore);
    EXPECT_EQ(logCount("is not a method name"), 5u);
    EXPECT_EQ(printed().size(), 2u);
}

TEST_F(WrenHostTest, TerminalCommands_NoneWithoutAttributesOrWithoutEngineModule)
{
    const char* withoutAttributes = "import \"engine\" for Mesh\nclass Game {\n construct new() {}\n init() {}\n}\n";
    // No import of "engine": the module does not exist and nothing outside it is read.
    const char* withoutEngine = "class Game {\n construct new() {}\n init() {}\n #!command\n go() {}\n}\n";
    for (const char* source : {withoutAttributes, withoutEngine})
    {
        ASSERT_TRUE(wren.loadGameScript("game", source)) << wren.errorsText();
        EXPECT_TRUE(wren.terminalCommands().empty());
        EXPECT_TRUE(wren.errors().empty()) << wren.errorsText();
    }
}

// The names a game offers as terminal commands are the game's data, checked after its calls: a game whose
// attributes name 20,000 commands that are no method names gets its warnings within its log budget, not 20,000
// lines at every load.
TEST_F(WrenHostTest, TerminalCommands_WarningsAboutTheGamesNamesCountTowardItsLogBudget)
{
    static Orvel::Logger::Clock::time_point s_now = Orvel::Logger::Clock::time_point{} + std::chrono::hours(300000);
    Orvel::Logger::SetClock([] { return s_now; });
    Orvel::Logger::Flush();
    logLines.clear();
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
import "engine" for Mesh
class Names {
    construct new() {
        _methods = {}
        for (i in 1..20000) _methods["%(i)x()"] = {"command": null}
    }
    methods { _methods }
}
class Game {
    static attributes { Names.new() }
    construct new() {}
    init() {}
    update(dt) {}
    draw() {}
}
)wren")) << wren.errorsText();
    EXPECT_EQ(wren.terminalCommands().size(), 0u);
    ORVEL_WARN("the runtime's own line");
    s_now += std::chrono::seconds(1);
    ORVEL_INFO("the next second");
    Orvel::Logger::SetClock(nullptr);
    EXPECT_GT(logCount("is not a plain method name"), 0u);
    EXPECT_LE(logCount("is not a plain method name"), static_cast<size_t>(Orvel::Logger::MaxScriptLinesPerSecond));
    EXPECT_EQ(logCount("script log lines ("), 1u);
    EXPECT_EQ(logCount("] the runtime's own line"), 1u);
}

TEST_F(WrenHostTest, Reload_GivesFreshObjectsInANewVmWhileTheClockRunsOn)
{
    const char* counting = R"wren(
class Counter {
    static next { __n = (__n == null ? 0 : __n) + 1 }
}
class Game {
    construct new() {}
    init() { System.print("count %(Counter.next)") }
    update(dt) {}
    draw() {}
}
)wren";
    ASSERT_TRUE(wren.loadGameScript("game", counting));
    EXPECT_TRUE(wren.callInit());
    EXPECT_TRUE(wren.update(0.25));
    const double clock = AnimationClockSeconds();
    ASSERT_TRUE(wren.loadGameScript("game", counting));
    EXPECT_EQ(printed(), (std::vector<std::string>{"count 1", "count 2", "count 1"}));
    EXPECT_EQ(AnimationClockSeconds(), clock);
    EXPECT_TRUE(wren.update(0.25));
    EXPECT_DOUBLE_EQ(AnimationClockSeconds(), clock + 0.25);
}

TEST_F(WrenHostTest, Shutdown_ClearsTheGameButKeepsTheHostFacts)
{
    ASSERT_TRUE(wren.loadGameScript("game", R"wren(
import "engine" for Graphics, Mesh
class Game {
    construct new() {}
    init() { __mesh = Mesh.new([[0, 0, 1, 0, 0]], "points") }
    update(dt) {}
    draw() { Graphics.drawMesh(__mesh) }
    #!command
    go() {}
}
)wren"));
    wren.windowWidth = 640;
    wren.scriptName = "main.wren";
    wren.draw();
    ASSERT_EQ(wren.graphics.drawCommands.size(), 1u);
    wren.shutdown();
    wren.shutdown();
    EXPECT_EQ(wren.vm(), nullptr);
    EXPECT_FALSE(wren.ready());
    EXPECT_TRUE(wren.terminalCommands().empty());
    EXPECT_TRUE(wren.graphics.drawCommands.empty());
    EXPECT_TRUE(wren.moduleName().empty());
    EXPECT_EQ(wren.windowWidth, 640);
    EXPECT_EQ(wren.scriptName, "main.wren");
    EXPECT_TRUE(wren.update(1.0));
}

// A kept handle is given up only by the VM that made it: an owner from an earlier VM (or none) leaves it kept.
TEST_F(WrenHostTest, HandleLedger_GivesUpAKeptHandleOnlyForItsOwnVm)
{
    ASSERT_TRUE(wren.loadGameScript("game", "import \"engine\" for Mesh\n" + std::string(s_tracingGame)));
    WrenVM* vm = wren.vm();
    WrenHandleLedger& ledger = wren.handleLedger();
    const size_t before = ledger.keptCount();
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "engine", "Mesh", 0);
    WrenHandle* handle = wrenGetSlotHandle(vm, 0);
    ledger.keep(handle);
    ledger.keep(nullptr);
    EXPECT_EQ(ledger.keptCount(), before + 1);
    int notAVm = 0;
    ledger.releaseKeptAfterCall(reinterpret_cast<WrenVM*>(&notAVm), handle);
    ledger.releaseKeptAfterCall(nullptr, handle);
    EXPECT_EQ(ledger.keptCount(), before + 1);
    ledger.releaseKeptAfterCall(vm, handle);
    EXPECT_EQ(ledger.keptCount(), before);
    EXPECT_FALSE(ledger.stopKeeping(handle));
    EXPECT_TRUE(wren.update(0.1)); // releases it after the call
}

TEST_F(WrenHostTest, DeferredHandles_AreReleasedAfterTheCallAndAtShutdown)
{
    ASSERT_TRUE(wren.loadGameScript("game", "import \"engine\" for Mesh\n" + std::string(s_tracingGame)));
    WrenVM* vm = wren.vm();
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "engine", "Mesh", 0);
    wren.handleLedger().releaseAfterCall(wrenGetSlotHandle(vm, 0));
    wren.handleLedger().releaseAfterCall(nullptr);
    EXPECT_TRUE(wren.update(0.1)); // drains the list after the call
    // A handle still deferred at shutdown is released before the VM is freed.
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "engine", "Mesh", 0);
    wren.handleLedger().releaseAfterCall(wrenGetSlotHandle(vm, 0));
    wren.shutdown();
    EXPECT_EQ(wren.vm(), nullptr);
}
