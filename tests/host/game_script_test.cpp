// Real games through the real host and the real Wren VM, without a window: the load path (compile and runtime
// errors with module and line, a project without Game), the frame's calls (init() twice, update failing in one
// frame and called again in the next, draw filling the graphics state), reloads giving fresh objects, imports
// from a zip package, terminal commands, and a failed mount keeping the running game.
#include "app/app_host.h"
#include "host_test_support.h"
#include "log/logger.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

using Orvel3D::AppHost;

namespace
{

// The minimal game.toml every test project gets beside its main.wren.
const char* GameToml = "[Game]\nname = \"Script Probe\"\n";

// Counts its calls in the log ("[Wren] init 1", "[Wren] update 1", ...). `__inits` is a static of the class, so
// it starts again only in a new VM.
const char* CountingGame = R"wren(class Game {
  construct new() { _updates = 0 }
  init() {
    __inits = (__inits == null) ? 1 : __inits + 1
    System.print("init %(__inits)")
  }
  update(dt) {
    _updates = _updates + 1
    System.print("update %(_updates)")
    if (_updates == 1) Fiber.abort("update fails once")
  }
  draw() {}
}
)wren";

// Each test gets a new AppHost and temp folder; TearDown detaches the logger's terminal sink and
// quits the host with success.
class GameScriptTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Orvel::Logger::SetTerminalSink({});
        host.quit(SDL_APP_SUCCESS);
    }

    // Writes game.toml and main.wren under dir/name and returns that folder, the form
    // mountAndLoadGameProject takes for folder projects.
    std::string writeProject(const std::string& name, const std::string& script)
    {
        dir.write(name + "/game.toml", GameToml);
        dir.write(name + "/main.wren", script);
        return dir.path(name);
    }

    // Runs `action` with standard output captured and returns what the logger wrote.
    template <typename Action> std::string logOf(Action action)
    {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    HostTest::TempDir dir;
    AppHost host;
};

TEST_F(GameScriptTest, InitRunsTwiceAndAFailedUpdateIsCalledAgainNextFrame)
{
    const std::string project = writeProject("counting", CountingGame);
    std::string log =
        logOf([&] { ASSERT_TRUE(host.session().mountAndLoadGameProject(project)) << host.session().lastLoadError(); });
    // Loading already calls init() once and leaves pendingInit set for the first frame.
    EXPECT_EQ(HostTest::countOf(log, "[Wren] init 1\n"), 1u) << log;
    EXPECT_TRUE(host.session().pendingInit());

    log = logOf([&] { host.iterate(); });
    EXPECT_NE(log.find("[Wren] init 2\n"), std::string::npos) << "init() once more on the first frame: " << log;
    EXPECT_NE(log.find("[Wren] update 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Wren][runtime] update fails once"), std::string::npos) << log;
    EXPECT_NE(log.find("[Wren][trace] game:10"), std::string::npos) << "the trace names module and line: " << log;
    EXPECT_FALSE(host.session().pendingInit());
    // The window shows the error too, until a frame succeeds.
    EXPECT_TRUE(host.renderer().terminal().isOverlayVisible());
    EXPECT_EQ(host.renderer().terminal().overlayTitle(), "Runtime error in update(dt)");
    EXPECT_EQ(host.renderer().terminal().overlayMessage().rfind("[Wren][runtime] update fails once\n", 0), 0u)
        << host.renderer().terminal().overlayMessage();

    host.renderer().terminal().requestReload(); // asked for between frames: hiding the overlay keeps it
    log = logOf([&] { host.iterate(); });
    // Everything logged before the reload's "Mounted project root" belongs to the frame, which
    // must run update 2 on the same Game object without calling init() again.
    const std::string beforeReload = log.substr(0, log.find("Mounted project root"));
    EXPECT_EQ(beforeReload.find("init"), std::string::npos) << "init() is not called a third time: " << log;
    EXPECT_NE(log.find("[Wren] update 2\n"), std::string::npos) << "the failed update runs again: " << log;
    EXPECT_EQ(log.find("[Wren][runtime]"), std::string::npos) << log;
    // After the reload the game is loaded and, with the frame succeeding, the overlay is hidden.
    EXPECT_TRUE(host.session().gameLoaded());
    EXPECT_FALSE(host.renderer().terminal().isOverlayVisible());
    EXPECT_NE(log.find("Mounted project root"), std::string::npos) << "the reload was carried out: " << log;
}

TEST_F(GameScriptTest, BrokenProjects_ReportModuleAndLineAndTheHostRunsOn)
{
    struct Case
    {
        const char* name;
        const char* script;
        std::vector<std::string> errorParts; // in lastLoadError, which the overlay shows
        const char* title; // the overlay's: what failed
    };
    const Case cases[] = {
        {"compile", "class Game {\n  construct new() {}\n  init() { var = }\n}\n", {"[Wren][compile] game:3 "},
         "The script does not compile"},
        {"runtime-init",
         "class Game {\n  construct new() {}\n  init() {\n    Fiber.abort(\"init broke\")\n  }\n}\n",
         {"[Wren][runtime] init broke\n", "[Wren][trace] game:4 "}, "Game.init() failed"},
        {"runtime-new",
         "class Game {\n  construct new() { null.nothing }\n}\n",
         {"[Wren][runtime] Null does not implement 'nothing'.\n", "[Wren][trace] game:2 "}, "Game.new() failed"},
        {"no-game-class", "class Other {\n  construct new() {}\n}\n", {}, "The script defines no class Game"},
        {"missing-import", "import \"nowhere\" for Thing\nclass Game {}\n", {"[Wren][runtime] "},
         "The script failed while its top level ran"},
    };
    // All cases reuse one host, and after each refused load the VM is not ready yet a frame still
    // returns SDL_APP_CONTINUE.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string project = writeProject(c.name, c.script);
        bool loaded = true;
        const std::string log = logOf([&] { loaded = host.session().mountAndLoadGameProject(project); });
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(host.session().gameLoaded());
        EXPECT_FALSE(host.wren().ready());
        for (const std::string& part : c.errorParts)
            EXPECT_NE(host.session().lastLoadError().find(part), std::string::npos) << host.session().lastLoadError();
        EXPECT_TRUE(host.renderer().terminal().isOverlayVisible());
        EXPECT_EQ(host.renderer().terminal().overlayTitle(), c.title);
        EXPECT_FALSE(host.renderer().terminal().overlayMessage().empty()) << log;
        // When lastLoadError has text the overlay shows exactly it; otherwise the overlay message
        // only has to be non-empty.
        if (!host.session().lastLoadError().empty())
        {
            EXPECT_EQ(host.renderer().terminal().overlayMessage(), host.session().lastLoadError());
        }
        EXPECT_NE(log.find("[ERROR]"), std::string::npos) << "the error is kept in the log too: " << log;
        EXPECT_EQ(host.iterate(), SDL_APP_CONTINUE) << "the runtime keeps running";
    }

    // A good project afterwards loads and clears the overlay.
    ASSERT_TRUE(host.session().mountAndLoadGameProject(writeProject("good", CountingGame)))
        << host.session().lastLoadError();
    EXPECT_FALSE(host.renderer().terminal().isOverlayVisible());
}

TEST_F(GameScriptTest, Reload_GivesFreshObjectsInANewVm)
{
    const std::string project = writeProject("counting", CountingGame);
    ASSERT_TRUE(host.session().mountAndLoadGameProject(project));
    logOf([&] { host.iterate(); }); // init 2
    // The old pointer is only recorded; the statics, not the address, prove the VM changed.
    const WrenVM* first = host.wren().vm();

    host.renderer().terminal().requestReload(); // as the terminal's "reload" does
    const std::string log = logOf([&] { host.iterate(); });
    EXPECT_NE(log.find("Mounted project root: " + project + "\n"), std::string::npos) << log;
    // `__inits` is a class static, so printing "init 1" again shows the reload built a new VM.
    EXPECT_NE(log.find("[Wren] init 1\n"), std::string::npos) << "class statics start again: " << log;
    EXPECT_TRUE(host.session().gameLoaded());
    EXPECT_TRUE(host.session().pendingInit());
    EXPECT_NE(host.wren().vm(), nullptr);
    (void)first; // a new VM may reuse the old one's address; the statics above tell them apart

    const std::string next = logOf([&] { host.iterate(); });
    EXPECT_NE(next.find("[Wren] init 2\n"), std::string::npos) << next;
    // "update 1" means `_updates` started again from 0 in a new Game object.
    EXPECT_NE(next.find("[Wren] update 1\n"), std::string::npos) << "a fresh Game object: " << next;
}

TEST_F(GameScriptTest, DrawFillsTheGraphicsStateWithThisFramesDrawsOnly)
{
    // Graphics.loadShader("flat") resolves to this file, as the check on shaders[0].path shows.
    dir.write("drawing/shaders/bin/flat.spv", std::string(8, '\0'));
    const std::string project = writeProject("drawing", R"wren(import "engine" for Graphics, Mesh
class Game {
  construct new() {}
  init() {
    _shader = Graphics.loadShader("flat")
    _mesh = Graphics.newMesh([[0, 0, 1, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]], "triangles")
  }
  update(dt) { Graphics.drawMesh(_mesh) }
  draw() {
    Graphics.drawMesh(_mesh, "flat", [1,0,0,0, 0,1,0,0, 0,0,1,0, 0.5,0,0,1])
    Graphics.drawMesh(_mesh)
  }
}
)wren");
    ASSERT_TRUE(host.session().mountAndLoadGameProject(project)) << host.session().lastLoadError();
    // Each of three frames must hold exactly the two draws from draw(): the one queued in
    // update(dt) is dropped and earlier frames' commands do not pile up.
    for (int frame = 0; frame < 3; ++frame)
    {
        host.iterate();
        const Orvel3D::GraphicsState& graphics = host.wren().graphics;
        ASSERT_EQ(graphics.drawCommands.size(), 2u) << "draws queued in update(dt) are dropped";
        EXPECT_TRUE(graphics.hasDrawCommands);
        // The first draw names "flat" and passes 16 floats whose element 12 is 0.5; the second
        // uses the defaults, and its mesh has the three 5-number rows from init().
        EXPECT_EQ(graphics.drawCommands[0].shader, 1u) << "the shader flat, registered first";
        EXPECT_TRUE(graphics.drawCommands[0].hasModel);
        EXPECT_FLOAT_EQ(graphics.drawCommands[0].model[12], 0.5f);
        ASSERT_NE(graphics.drawCommands[1].mesh, nullptr);
        EXPECT_EQ(graphics.drawCommands[1].mesh->vertices.size(), 3u);
        ASSERT_EQ(graphics.shaders.size(), 1u);
        EXPECT_EQ(graphics.shaders[0].path, "shaders/bin/flat.spv");
        EXPECT_EQ(graphics.activeShader, "flat");
    }
}

TEST_F(GameScriptTest, ZipProject_ImportsItsOwnModulesAndRefusesParentPaths)
{
    // main.wren imports util/greeting from the package itself and "meta", a module Wren provides.
    const std::string folder = writeProject("zipped", R"wren(import "util/greeting" for Greeting
import "meta" for Meta
class Game {
  construct new() {}
  init() { System.print(Greeting.text) }
  update(dt) {}
  draw() {}
}
)wren");
    dir.write("zipped/util/greeting.wren", "class Greeting {\n  static text { \"hello from the package\" }\n}\n");
    const std::string zip = dir.path("zipped.zip");
    ASSERT_TRUE(HostTest::zipFolder(folder, zip));
    std::string log =
        logOf([&] { ASSERT_TRUE(host.session().mountAndLoadGameProject(zip)) << host.session().lastLoadError(); });
    EXPECT_TRUE(host.session().projectIsPackage());
    // The greeting printed by init() shows util/greeting was found inside the zip.
    EXPECT_NE(log.find("[Wren] hello from the package\n"), std::string::npos) << log;

    dir.write("outside.wren", "class Outside {}\n");
    // outside.wren sits next to the escaping folder, so "../outside" names an existing file; the
    // load must still be refused with a runtime error.
    const std::string escaping = writeProject("escaping", "import \"../outside\" for Outside\nclass Game {}\n");
    log = logOf([&] { EXPECT_FALSE(host.session().mountAndLoadGameProject(escaping)); });
    EXPECT_NE(host.session().lastLoadError().find("[Wren][runtime]"), std::string::npos)
        << host.session().lastLoadError();
}

TEST_F(GameScriptTest, TerminalCommands_ReloadFirstThenTheGamesAndOthersGoToTheGame)
{
    const std::string project = writeProject("commands", R"wren(import "engine" for EngineHelper
class Game {
  construct new() {}
  init() {}
  update(dt) {}
  draw() {}
  #!command(description = "Say hi")
  hi() { System.print("hi was called") }
}
)wren");
    ASSERT_TRUE(host.session().mountAndLoadGameProject(project)) << host.session().lastLoadError();
    const auto& commands = host.renderer().terminal().commandList();
    // "reload" always comes first, then the game's methods marked with #!command, with their
    // description.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], (std::pair<std::string, std::string>{"reload", "Reload the game project"}));
    EXPECT_EQ(commands[1], (std::pair<std::string, std::string>{"hi", "Say hi"}));

    // executeTerminalCommand calls the game's hi() method in the running VM.
    const std::string log = logOf([&] { host.wren().executeTerminalCommand("hi"); });
    EXPECT_NE(log.find("[Wren] hi was called\n"), std::string::npos) << log;
}

TEST_F(GameScriptTest, HotReload_AChangedMainWrenReloadsAFolderProjectOnce)
{
    std::uint64_t nowNs = 0;
    // The fake clock in nanoseconds lets the test pass the poll's throttle without waiting.
    host.setClock([&nowNs] { return nowNs; });
    const std::string project = writeProject("counting", CountingGame);
    const std::string mainWren = project + "/main.wren";
    const timespec early[2] = {{100, 0}, {100, 0}};
    // Setting main.wren to 100 s before loading makes the later change to 200 s an exact, known
    // difference.
    ASSERT_EQ(utimensat(AT_FDCWD, mainWren.c_str(), early, 0), 0);
    ASSERT_TRUE(host.session().mountAndLoadGameProject(project));
    nowNs += 550'000'000; // past the poll's throttle of 500 ms
    EXPECT_EQ(logOf([&] { host.session().pollHotReload(); }).find("Hot reload"), std::string::npos)
        << "the first poll primes";

    const timespec later[2] = {{200, 0}, {200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, mainWren.c_str(), later, 0), 0);
    nowNs += 550'000'000; // past the poll's throttle of 500 ms
    const std::string log = logOf([&] { host.session().pollHotReload(); });
    // Exactly one hot-reload message and one mount: the change is acted on once, and "init 1"
    // shows a fresh VM.
    EXPECT_EQ(HostTest::countOf(log, "Hot reload: main.wren changed\n"), 1u) << log;
    EXPECT_EQ(HostTest::countOf(log, "Mounted project root: " + project + "\n"), 1u) << log;
    EXPECT_NE(log.find("[Wren] init 1\n"), std::string::npos) << "a fresh VM: " << log;
    EXPECT_TRUE(host.session().gameLoaded());
}

TEST_F(GameScriptTest, FailedMountOfADroppedFile_KeepsTheGameRunning)
{
    const std::string project = writeProject("counting", CountingGame);
    ASSERT_TRUE(host.session().mountAndLoadGameProject(project));
    logOf([&] { host.iterate(); });
    const std::string notes = dir.write("notes.txt", "not a project");
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    // The event points at `notes`, which outlives handleEvent; the text file is no project, so its
    // mount is refused.
    drop.drop.data = notes.c_str();
    std::string log = logOf([&] { host.handleEvent(&drop); });
    EXPECT_NE(log.find("PhysFS mount failed for '" + notes + "'"), std::string::npos) << log;
    EXPECT_TRUE(host.session().gameLoaded());
    // The running game stays loaded while the overlay reports the refused project.
    EXPECT_EQ(host.renderer().terminal().overlayTitle(), "Project could not be opened");
    log = logOf([&] { host.iterate(); });
    // "update 2" shows the same Game object: `_updates` continues from the first frame's 1.
    EXPECT_NE(log.find("[Wren] update 2\n"), std::string::npos) << "the same game goes on: " << log;
}

} // namespace

namespace
{

TEST(SampleGame, CheckedInShaderIsTheBuildOfItsSources)
{
    // ORVEL_HELLO_SHADER_BUILT and ORVEL_SOURCE_DIR come from the build, so this compares the
    // freshly built shader with the checked-in copy.
    const std::string built = HostTest::TempDir::readAll(ORVEL_HELLO_SHADER_BUILT);
    const std::string shipped =
        HostTest::TempDir::readAll(std::string(ORVEL_SOURCE_DIR) + "/examples/hello/shaders/bin/hello.spv");
    ASSERT_FALSE(built.empty());
    // Comparing a bool keeps a failure from printing both binary files; the message names the file
    // to copy instead.
    EXPECT_EQ(built == shipped, true) << "examples/hello/shaders/bin/hello.spv is stale: copy "
                                      << ORVEL_HELLO_SHADER_BUILT << " over it";
}

} // namespace
