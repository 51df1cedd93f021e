// The host driven in-process, without a window: project location, mounting and loading, events, engine.toml
// reading and watching, and shutdown.
#include "app/app_host.h"
#include "host_test_support.h"
#include "log/logger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using Orvel3D::AppHost;

namespace
{

// The name and width are checked after the first load, and the whole text is compared byte for
// byte after a failed mount to show that the probe folder is mounted again.
const char* GameToml = "[Game]\nname = \"Probe\"\nversion = \"2.0\"\n[Window]\nwidth = 640\nheight = 480\n";
// The smallest game the host can load: a Game class with the four methods it calls.
const char* MinimalGame = "class Game {\n  construct new() {}\n  init() {}\n  update(dt) {}\n  draw() {}\n}\n";

// Each test starts with a new temporary folder holding the probe project and a new host. Some
// tests change the current directory, so SetUp records it and TearDown returns to it.
class AppHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        originalCwd = std::filesystem::current_path();
        project = dir.path("probe");
        dir.write("probe/game.toml", GameToml);
        dir.write("probe/main.wren", MinimalGame);
    }
    void TearDown() override
    {
        std::filesystem::current_path(originalCwd);
        // A test may install a sink whose lambda refers to its locals; clearing it keeps later log
        // lines from calling into a finished test.
        Orvel::Logger::SetTerminalSink({});
        host.quit(SDL_APP_SUCCESS);
    }

    // Runs `action` with standard output captured and returns what the logger wrote.
    template <typename Action> std::string logOf(Action action)
    {
        // The logger's lines are read from standard output, which is why every log check wraps its
        // call in this capture. GoogleTest allows one capture at a time, so each must be ended by
        // GetCapturedStdout before another begins.
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    HostTest::TempDir dir;
    std::string project;
    std::filesystem::path originalCwd;
    AppHost host;
};

TEST_F(AppHostTest, MountFolder_ReadsGameTomlAndLogsTheRoot)
{
    bool loaded = false;
    const std::string log = logOf([&] { loaded = host.session().mountAndLoadGameProject(project); });
    ASSERT_TRUE(loaded) << host.session().lastLoadError();
    EXPECT_TRUE(host.session().gameLoaded());
    EXPECT_TRUE(host.session().pendingInit());
    EXPECT_FALSE(host.session().projectIsPackage());
    EXPECT_EQ(host.session().projectRoot(), project);
    EXPECT_EQ(host.gameConfig().name, "Probe");
    EXPECT_EQ(host.gameConfig().width, 640);
    EXPECT_EQ(host.session().lastLoadError(), "");
    // Log lines carry the level and the source file with its line, so the check stops at the colon
    // before the line number.
    EXPECT_NE(log.find("[INFO] [project_session.cpp:"), std::string::npos);
    EXPECT_NE(log.find("Mounted project root: " + project + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded game: 'Probe' v2.0\n"), std::string::npos) << log;
}

TEST_F(AppHostTest, MountGameTomlPathAndZipPackage)
{
    // A path to game.toml itself mounts the folder around it, so the root is the folder and not
    // the file.
    ASSERT_TRUE(host.session().mountAndLoadGameProject(project + "/game.toml"));
    EXPECT_EQ(host.session().projectRoot(), project);

    const std::string zip = dir.path("probe.zip");
    ASSERT_TRUE(HostTest::zipFolder(project, zip));
    // A zip is mounted as the root itself: projectRoot is the archive's path and its files appear
    // at the top of the mount.
    ASSERT_TRUE(host.session().mountAndLoadGameProject(zip));
    EXPECT_EQ(host.session().projectRoot(), zip);
    EXPECT_TRUE(host.session().projectIsPackage());
    EXPECT_TRUE(Orvel3D::FsMount::exists("game.toml"));
    EXPECT_FALSE(Orvel3D::FsMount::exists("probe/game.toml")) << "the old root was unmounted";
}

TEST_F(AppHostTest, LoadFailures_LeaveTheHostWithoutAGameAndSayWhy)
{
    // Each case gets its own folder named after it. A null file text means that file is not
    // written, and error is the whole lastLoadError text, final newline included.
    struct Case
    {
        const char* name;
        const char* gameToml;
        const char* mainWren;
        const char* error;
        const char* logLine;
    };
    const Case cases[] = {
        {"no-toml", nullptr, "x", "No game.toml found in mounted project.\n", "[WARN] [project_session.cpp:"},
        {"no-wren", "[Game]\n", nullptr, "No main.wren found in mounted project.\n",
         "No main.wren found in mounted project\n"},
        {"empty-wren", "[Game]\n", "", "main.wren is empty: it must define the class Game (see the guide, section 4).\n",
         "[ERROR] [project_session.cpp:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.gameToml)
            dir.write(std::string(c.name) + "/game.toml", c.gameToml);
        if (c.mainWren)
            dir.write(std::string(c.name) + "/main.wren", c.mainWren);
        std::filesystem::create_directories(dir.path(c.name));
        bool loaded = true;
        const std::string log = logOf([&] { loaded = host.session().mountAndLoadGameProject(dir.path(c.name)); });
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(host.session().gameLoaded());
        // Here the mount succeeds and only the load fails, so the new folder stays the root; in
        // FailedMount below the mount itself fails and the previous root is restored instead.
        EXPECT_EQ(host.session().projectRoot(), dir.path(c.name)) << "the folder stays mounted";
        EXPECT_EQ(host.session().lastLoadError(), c.error);
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    }
}

TEST_F(AppHostTest, UnparsableGameToml_LoadsWithDefaultsAndOneWarningWithThePosition)
{
    dir.write("garbage/game.toml", "[Game]\nname = \"Half\"\nthis is = = not toml\n");
    dir.write("garbage/main.wren", MinimalGame);
    bool loaded = false;
    const std::string log = logOf([&] { loaded = host.session().mountAndLoadGameProject(dir.path("garbage")); });
    ASSERT_TRUE(loaded) << host.session().lastLoadError();
    EXPECT_EQ(host.gameConfig().name, "Untitled");
    EXPECT_EQ(HostTest::countOf(log, "[WARN]"), 1u) << log;
    EXPECT_NE(log.find("game.toml does not parse (line 3, column "), std::string::npos) << log;
}

// Hostile game.toml files: a 17 MB name (which the window system refuses as a title) in a file past the TOML read
// cap, a key of 200,001 dotted parts (which would exhaust the parser's stack), and a 1 MB name within the cap.
// Each loads the game with a warning; none ends the runtime.
TEST_F(AppHostTest, HostileGameTomls_LoadTheGameWithAWarning)
{
    // 200,000 copies of "a." plus the final a make 200,001 dotted parts, far over the 128 the
    // warning names.
    std::string dotted = "[Game]\nname = \"Dots\"\n";
    for (int i = 0; i < 200000; ++i)
        dotted += "a.";
    dotted += "a = 1\n";
    // 1 << 20 is 1,048,576 bytes, under the 2,097,152-byte read cap; 17 << 20 is 17,825,792 bytes,
    // over it.
    const std::string longName = "[Game]\nname = \"" + std::string(1u << 20, 'n') + "\"\n";
    const std::string huge = "[Game]\nname = \"" + std::string(17u << 20, 'n') + "\"\n";
    struct Case
    {
        const char* folder;
        const std::string* toml;
        const char* name;    // the game's name afterwards
        const char* warning; // in the one WARN line
    };
    // The file past the cap is not read, and the host keeps the record it had (here the defaults).
    const Case cases[] = {
        {"huge", &huge, "Untitled", "more than the read limit of 2097152 bytes; not read"},
        {"dotted", &dotted, "Untitled", "game.toml does not parse (a line names more than 128 key parts)"},
        {"long", &longName, nullptr, "game.toml: Game.name is 1048576 bytes long; cut to 256 bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        dir.write(std::string(c.folder) + "/game.toml", *c.toml);
        dir.write(std::string(c.folder) + "/main.wren", MinimalGame);
        bool loaded = false;
        const std::string log = logOf([&] { loaded = host.session().mountAndLoadGameProject(dir.path(c.folder)); });
        ASSERT_TRUE(loaded) << host.session().lastLoadError();
        // A null name means the cut one: the 1 MB name shortened to its first 256 bytes.
        if (c.name)
            EXPECT_EQ(host.gameConfig().name, c.name);
        else
            EXPECT_EQ(host.gameConfig().name, std::string(256, 'n'));
        // The log can hold the long names, so only its first 2000 characters are printed on
        // failure.
        EXPECT_EQ(HostTest::countOf(log, "[WARN]"), 1u) << log.substr(0, 2000);
        EXPECT_NE(log.find(c.warning), std::string::npos) << log.substr(0, 2000);
    }
}

TEST_F(AppHostTest, GameTomlThatIsNotARegularFile_IsRefusedAndSaysWhat)
{
    struct Case
    {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"fifo", "game.toml in the mounted project is not a regular file.\n"},
        {"link", "game.toml in the mounted project is a symbolic link, which the mount does not follow.\n"},
        {"folder", "game.toml in the mounted project is a folder.\n"},
    };
    // Each case writes main.wren and then puts something that is not a plain file where game.toml
    // goes.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.path(c.name);
        dir.write(std::string(c.name) + "/main.wren", MinimalGame);
        const std::string toml = folder + "/game.toml";
        if (std::string(c.name) == "fifo")
            ASSERT_EQ(mkfifo(toml.c_str(), 0644), 0); // opening it for reading would block start-up
        else if (std::string(c.name) == "link")
            std::filesystem::create_symlink(project + "/game.toml", toml);
        else
            std::filesystem::create_directories(toml);
        bool loaded = true;
        const std::string log = logOf([&] { loaded = host.session().mountAndLoadGameProject(folder); });
        EXPECT_FALSE(loaded);
        EXPECT_EQ(host.session().lastLoadError(), c.error);
        EXPECT_NE(log.find("[WARN]"), std::string::npos) << log;
    }
}

// The second project's game.toml is empty: the load still succeeds and moves the root, but the
// name read from the first project stays in the record.
TEST_F(AppHostTest, EmptyGameToml_KeepsThePreviousRecord)
{
    ASSERT_TRUE(host.session().mountAndLoadGameProject(project));
    dir.write("second/game.toml", "");
    dir.write("second/main.wren", MinimalGame);
    ASSERT_TRUE(host.session().mountAndLoadGameProject(dir.path("second")));
    EXPECT_EQ(host.gameConfig().name, "Probe");
    EXPECT_EQ(host.session().projectRoot(), dir.path("second"));
}

TEST_F(AppHostTest, FailedMount_KeepsGameRootAndItsFiles)
{
    ASSERT_TRUE(host.session().mountAndLoadGameProject(project));
    const std::string notes = dir.write("notes.txt", "a dropped file that is not a project");
    const std::string missing = dir.path("does-not-exist");
    // Both cases start with the probe project loaded and must leave it running, mounted and
    // loaded.
    struct Case
    {
        std::string path;
        std::vector<std::string> logged;
        const char* title; // of the overlay, which shows lastLoadError
    };
    // A path that exists nowhere is not handed to the mount: the user reads the path as typed and where it was
    // looked for. A file that exists but is no project is refused by the mount.
    const Case cases[] = {
        {missing, {"[WARN]", "Project '" + missing + "' not found (looked for '" + missing + "')"},
         "Project not found"},
        {notes, {"PhysFS mount failed for '" + notes + "'", "Kept the previous project mounted: " + project + "\n"},
         "Project could not be opened"},
    };
    for (const Case& c : cases)
    {
        const std::string& path = c.path;
        SCOPED_TRACE(path);
        bool loaded = true;
        const std::string log = logOf([&] { loaded = host.session().mountAndLoadGameProject(path); });
        EXPECT_FALSE(loaded);
        for (const std::string& line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << log;
        // The overlay shows lastLoadError word for word, and that text names the path that failed.
        EXPECT_EQ(host.renderer().terminal().overlayTitle(), c.title);
        EXPECT_EQ(host.renderer().terminal().overlayMessage(), host.session().lastLoadError());
        EXPECT_NE(host.session().lastLoadError().find(path), std::string::npos);
        EXPECT_TRUE(host.session().gameLoaded());
        EXPECT_TRUE(host.wren().ready()) << "the running game goes on";
        EXPECT_EQ(host.session().projectRoot(), project);
        // Reading game.toml through the mount proves the previous root was put back after the
        // failed one.
        EXPECT_EQ(Orvel3D::FsMount::readTextFile("game.toml"), GameToml) << "the previous root is mounted again";
    }
    // An empty path is refused as well, after the loop, while the probe project is still mounted.
    EXPECT_FALSE(host.session().mountAndLoadGameProject(""));
}

TEST_F(AppHostTest, DotIsTheCurrentDirectoryAndRelativePathsFallBackToIt)
{
    std::filesystem::current_path(project);
    // The dot resolves to the absolute current directory, so projectRoot is that path and not ".".
    ASSERT_TRUE(host.session().mountAndLoadGameProject("."));
    EXPECT_EQ(host.session().projectRoot(), std::filesystem::current_path().string());

    std::filesystem::current_path(dir.path());
    // With the current directory at the temp folder, the bare name probe is found relative to it,
    // and the log says so with the full path.
    const std::string expected = std::filesystem::current_path().string() + "/probe";
    bool loaded = false;
    const std::string log = logOf([&] { loaded = host.session().mountAndLoadGameProject("probe"); });
    EXPECT_TRUE(loaded);
    EXPECT_EQ(host.session().projectRoot(), expected);
    EXPECT_NE(log.find("Using app path relative to cwd: " + expected + "\n"), std::string::npos) << log;

    // A relative path found in neither place names both, and the path as typed.
    const std::string missing = logOf([&] { loaded = host.session().mountAndLoadGameProject("nope/game"); });
    EXPECT_FALSE(loaded);
    EXPECT_NE(missing.find("Project 'nope/game' not found (looked for '"), std::string::npos) << missing;
    // Only the second looked-for path, the one built from the current directory, is checked word
    // for word.
    EXPECT_NE(missing.find("' and '" + std::filesystem::current_path().string() + "/nope/game')"), std::string::npos)
        << missing;
    EXPECT_EQ(host.session().projectRoot(), expected) << "the previous project stays";
}

TEST_F(AppHostTest, HandleEvent_QuitFocusAndNull)
{
    // A null event is ignored and the app keeps running.
    EXPECT_EQ(host.handleEvent(nullptr), SDL_APP_CONTINUE);
    SDL_Event key{};
    key.type = SDL_EVENT_KEY_DOWN;
    key.key.scancode = SDL_SCANCODE_D;
    key.key.down = true;
    EXPECT_EQ(host.handleEvent(&key), SDL_APP_CONTINUE);
    EXPECT_TRUE(host.input().key(SDL_SCANCODE_D));
    // Losing focus releases held keys, so D, pressed just before, reads as up afterwards.
    SDL_Event focus{};
    focus.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    EXPECT_EQ(host.handleEvent(&focus), SDL_APP_CONTINUE);
    EXPECT_FALSE(host.input().key(SDL_SCANCODE_D));
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    EXPECT_EQ(host.handleEvent(&quit), SDL_APP_SUCCESS);
}

TEST_F(AppHostTest, HandleEvent_DroppedProjectLoadsOnlyWithFileDrop)
{
    // The project path lives in the fixture, so the pointer placed in drop.data stays valid during
    // each handleEvent call.
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    drop.drop.data = project.c_str();
    // With file_drop off a drop is ignored and nothing is mounted.
    host.engineConfig().fileDrop = false;
    EXPECT_EQ(host.handleEvent(&drop), SDL_APP_CONTINUE);
    EXPECT_FALSE(host.session().gameLoaded());
    EXPECT_EQ(host.session().projectRoot(), "");

    // With file_drop on, a drop with no data or with an empty path still loads nothing and leaves
    // the root empty.
    drop.drop.data = nullptr;
    host.engineConfig().fileDrop = true;
    EXPECT_EQ(host.handleEvent(&drop), SDL_APP_CONTINUE);
    drop.drop.data = "";
    EXPECT_EQ(host.handleEvent(&drop), SDL_APP_CONTINUE);
    EXPECT_EQ(host.session().projectRoot(), "");

    drop.drop.data = project.c_str();
    EXPECT_EQ(host.handleEvent(&drop), SDL_APP_CONTINUE);
    EXPECT_TRUE(host.session().gameLoaded());
    EXPECT_EQ(host.session().projectRoot(), project);
}

TEST_F(AppHostTest, Iterate_WithoutAWindowClosesTheInputFrame)
{
    SDL_Event key{};
    key.type = SDL_EVENT_KEY_DOWN;
    key.key.scancode = SDL_SCANCODE_E;
    key.key.down = true;
    // The injected clock stands at 2 s and the host's last tick starts at 0, so the first iterate
    // measures 2,000,000,000 ns, a delta of 2.0; adding 250,000,000 ns gives 0.25 on the next.
    std::uint64_t nowNs = 2'000'000'000;
    host.setClock([&nowNs] { return nowNs; });
    host.handleEvent(&key);
    EXPECT_TRUE(host.input().keyJustPressed(SDL_SCANCODE_E));
    EXPECT_EQ(host.iterate(), SDL_APP_CONTINUE);
    EXPECT_DOUBLE_EQ(host.deltaSeconds(), 2.0) << "the first frame measures from the clock's start";
    // iterate ends the input frame: the press no longer counts as just pressed, but the key is
    // still held, as no key-up event came.
    EXPECT_FALSE(host.input().keyJustPressed(SDL_SCANCODE_E));
    EXPECT_TRUE(host.input().key(SDL_SCANCODE_E));
    nowNs += 250'000'000;
    host.iterate();
    EXPECT_DOUBLE_EQ(host.deltaSeconds(), 0.25);
}

TEST_F(AppHostTest, EngineConfigPath_EmptyBaseUsesTheCurrentDirectoryNeverTheRoot)
{
    std::filesystem::current_path(dir.path());
    const std::string cwd = std::filesystem::current_path().string();
    // An empty base is replaced by the current directory rather than used as is, which would give
    // /engine.toml at the file-system root. A non-empty base is joined with one more slash, so a
    // trailing slash doubles.
    EXPECT_EQ(Orvel3D::ProjectSession::engineConfigPathFor(""), cwd + "/engine.toml");
    EXPECT_EQ(Orvel3D::ProjectSession::engineConfigPathFor("/opt/orvel/bin/"), "/opt/orvel/bin//engine.toml");
}

TEST_F(AppHostTest, LoadEngineConfig_ReadsTheFileBesideTheExecutableAndWatchesIt)
{
    const std::string log = logOf([&] { host.session().loadEngineConfig(); });
    // ORVEL_BIN_DIR gets the same doubled slash, so the base the host uses there ends in a slash.
    // The watcher is set on the very file that was read.
    EXPECT_EQ(host.session().engineConfigPath(), std::string(ORVEL_BIN_DIR) + "//engine.toml");
    ASSERT_NE(host.session().engineConfigWatcher(), nullptr);
    EXPECT_EQ(host.session().engineConfigWatcher()->path, host.session().engineConfigPath());
    EXPECT_NE(log.find("EngineConfig: name='Orvel3D' version='0.1.0' hot_reload=true file_drop=true "
                       "terminal=true startup=''\n"),
              std::string::npos)
        << log;
}

TEST_F(AppHostTest, ReadTextFileIfExists_WholeFileOrEmpty)
{
    // The length 5 is given so the string keeps the embedded NUL; the read must return all five
    // bytes and not stop at it.
    const std::string content("a\0b\nc", 5);
    const std::string file = dir.write("raw.txt", content);
    EXPECT_EQ(Orvel3D::ProjectSession::readTextFileIfExists(file), content);
    // A missing file, a folder and an empty path all read as an empty string, with no error.
    EXPECT_EQ(Orvel3D::ProjectSession::readTextFileIfExists(dir.path("missing.toml")), "");
    EXPECT_EQ(Orvel3D::ProjectSession::readTextFileIfExists(dir.path()), "") << "a folder reads as nothing";
    EXPECT_EQ(Orvel3D::ProjectSession::readTextFileIfExists(""), "");
}

TEST_F(AppHostTest, PollHotReload_OffPollsNothingOnReadsAChangedEngineToml)
{
    std::uint64_t nowNs = 0;
    host.setClock([&nowNs] { return nowNs; });
    // With the engine folder as base directory, loadEngineConfig reads and watches
    // engine/engine.toml from the temp folder.
    host.session().setBaseDirectory(dir.path("engine"));
    const std::string watched = dir.write("engine/engine.toml", "[engine]\n");
    // The file's times are pinned to 100 s before it is read, so the watcher starts from a known
    // stamp and the later 200 s stamp is a change whatever the file system's time resolution.
    const timespec early[2] = {{100, 0}, {100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, watched.c_str(), early, 0), 0);
    logOf([&] { host.session().loadEngineConfig(); });
    ASSERT_NE(host.session().engineConfigWatcher(), nullptr);
    EXPECT_EQ(logOf([&] { host.session().pollHotReload(); }), "");
    EXPECT_EQ(host.session().lastPollMs(), 0u) << "the poll runs at most every 500 ms from the clock's start";
    // At 550 ms, 550 ms have passed since 0, so the poll runs and records 550, but the stamp is
    // still 100 s.
    nowNs = 550'000'000;
    EXPECT_EQ(logOf([&] { host.session().pollHotReload(); }), "") << "unchanged since it was read";
    EXPECT_EQ(host.session().lastPollMs(), 550u);
    const timespec later[2] = {{200, 0}, {200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, watched.c_str(), later, 0), 0);
    nowNs = 1'100'000'000;

    // With hot_reload off, the poll at 1100 ms does nothing at all, not even recording the time,
    // though the file changed.
    host.engineConfig().hotReload = false;
    EXPECT_EQ(logOf([&] { host.session().pollHotReload(); }), "");
    EXPECT_EQ(host.session().lastPollMs(), 550u);

    host.engineConfig().hotReload = true;
    // Switched back on, the same moment polls, sees the 200 s stamp, reads the file again and
    // replaces the watcher.
    const std::string log = logOf([&] { host.session().pollHotReload(); });
    EXPECT_NE(log.find("Hot reload: engine.toml changed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("EngineConfig: name='Orvel3D'"), std::string::npos) << log;
    EXPECT_EQ(host.session().lastPollMs(), 1100u);
    ASSERT_NE(host.session().engineConfigWatcher(), nullptr);
    EXPECT_EQ(host.session().engineConfigWatcher()->path, watched);
    EXPECT_TRUE(host.session().engineConfigWatcher()->primed) << "a fresh watcher, at the time of the file read";

    // 1599 ms is 499 ms after the poll at 1100, one short of the interval.
    nowNs = 1'599'000'000;
    EXPECT_EQ(logOf([&] { host.session().pollHotReload(); }), "") << "throttled within 500 ms";
    EXPECT_EQ(host.session().lastPollMs(), 1100u);
}

// Each reading makes a new watcher: it starts from the time of the file it read, so that a second save made
// within the poll's half second is read at the next poll and not taken as the starting state.
TEST_F(AppHostTest, PollHotReload_ASecondSaveOfEngineTomlSoonAfterTheFirstIsRead)
{
    std::uint64_t nowNs = 0;
    host.setClock([&nowNs] { return nowNs; });
    host.session().setBaseDirectory(dir.path("engine"));
    // save writes the file and then pins both its times to `stamp` seconds, so each save has a
    // distinct, known time. An ASSERT failing inside the lambda returns only from the lambda.
    const auto save = [&](const char* text, time_t stamp) {
        const std::string path = dir.write("engine/engine.toml", text);
        const timespec times[2] = {{stamp, 0}, {stamp, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    save("[engine]\nname = \"first\"\n", 100);
    logOf([&] { host.session().loadEngineConfig(); });
    // The first file does not turn hot reload on, so it is switched on in the record for the first
    // poll.
    host.engineConfig().hotReload = true;

    // This file sets hot_reload itself, so the record read from it keeps hot reload on for the
    // next poll.
    save("[engine]\nname = \"second\"\nhot_reload = true\n", 200);
    nowNs = 500'000'000;
    EXPECT_NE(logOf([&] { host.session().pollHotReload(); }).find("EngineConfig: name='second'"), std::string::npos);
    // Its stamp, 201 s, is compared against 200 s, the stamp of the file read at 500 ms.
    save("[engine]\nname = \"third\"\nhot_reload = true\n", 201); // 250 ms later, before the next poll
    // 1000 ms is exactly 500 ms after the last poll; like the poll at 500 ms after 0, it runs.
    nowNs = 1'000'000'000;
    const std::string log = logOf([&] { host.session().pollHotReload(); });
    EXPECT_NE(log.find("Hot reload: engine.toml changed\n"), std::string::npos) << log;
    EXPECT_EQ(host.engineConfig().name, "third");
}

TEST_F(AppHostTest, Quit_ClearsTheTerminalSinkAndIsSafeTwice)
{
    int sinkLines = 0;
    // The sink counts the lines handed to it; the one logged before quit reaches it, showing it
    // was installed.
    Orvel::Logger::SetTerminalSink([&sinkLines](Orvel::Logger::LogLevel, const std::string&) { ++sinkLines; });
    logOf([] { ORVEL_INFO("before quit"); });
    EXPECT_EQ(sinkLines, 1);
    // quit runs twice, with different results, and the second must not fail on what the first took
    // down.
    host.quit(SDL_APP_SUCCESS);
    host.quit(SDL_APP_FAILURE);
    logOf([] { ORVEL_INFO("after quit"); });
    EXPECT_EQ(sinkLines, 1) << "nothing reaches a sink whose owner has shut down";
}

} // namespace

namespace
{

// Start-up and shutdown in-process on the test's display: the window's settings as the host creates it.
class AppHostWindow : public ::testing::Test
{
protected:
    // Start-up needs a real window, so without DISPLAY the test is skipped. SDL_VIDEODRIVER is
    // cleared so that SDL chooses its video driver itself rather than one fixed by the
    // environment.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (DISPLAY unset); start-up needs a window";
        unsetenv("SDL_VIDEODRIVER");
    }
    void TearDown() override
    {
        // After quit the host must hold no window; SDL_Quit then shuts SDL down so the next test
        // starts it afresh.
        host.quit(SDL_APP_SUCCESS);
        EXPECT_EQ(host.window(), nullptr);
        SDL_Quit();
    }

    // Builds a C-style argv from the strings: the program name goes first, the pointers point into
    // `args`, which lives until the call returns, and a null ends the list. Start-up's log is kept
    // in `log` for the checks.
    SDL_AppResult start(std::vector<std::string> args)
    {
        args.insert(args.begin(), "orvel3d");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const SDL_AppResult result = host.init(static_cast<int>(args.size()), argv.data());
        log = testing::internal::GetCapturedStdout();
        return result;
    }

    HostTest::TempDir dir;
    AppHost host;
    std::string log;
};

TEST_F(AppHostWindow, GameWindow_SizeTitleResizableAndVulkan)
{
    dir.write("game/game.toml", "[Game]\nname = \"Window Probe\"\n[Window]\nwidth = 1280\nheight = 720\n"
                                "resizable = true\nborderless = true\n");
    dir.write("game/main.wren", MinimalGame);
    ASSERT_EQ(start({dir.path("game")}), SDL_APP_CONTINUE) << log;
    ASSERT_NE(host.window(), nullptr);
    EXPECT_TRUE(host.session().gameLoaded());
    EXPECT_STREQ(SDL_GetWindowTitle(host.window()), "Window Probe");
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(host.window(), &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    const SDL_WindowFlags flags = SDL_GetWindowFlags(host.window());
    EXPECT_NE(flags & SDL_WINDOW_VULKAN, 0u);
    EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_NE(flags & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(host.iterate(), SDL_APP_CONTINUE);
}

TEST_F(AppHostWindow, NoGame_EngineNameAt800By800NeitherResizableNorBorderless)
{
    // An empty project argument loads no game; the window then takes the engine's name and an 800
    // by 800 size, with neither the resizable nor the borderless flag.
    ASSERT_EQ(start({""}), SDL_APP_CONTINUE) << log;
    ASSERT_NE(host.window(), nullptr);
    EXPECT_FALSE(host.session().gameLoaded());
    EXPECT_STREQ(SDL_GetWindowTitle(host.window()), host.engineConfig().name.c_str());
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(host.window(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 800);
    const SDL_WindowFlags flags = SDL_GetWindowFlags(host.window());
    EXPECT_NE(flags & SDL_WINDOW_VULKAN, 0u);
    EXPECT_EQ(flags & (SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS), 0u);
}

TEST_F(AppHostWindow, GameWindowSizeSdlCannotMake_FallsBackToTheEnginesWithAWarning)
{
    // A zero, a negative and a 100,000-pixel size are each one SDL cannot make; each must fall
    // back to the engine's size with a warning.
    for (const char* size :
         {"width = 0\nheight = 600\n", "width = -5\nheight = -5\n", "width = 100000\nheight = 700\n"})
    {
        SCOPED_TRACE(size);
        dir.write("big/game.toml", std::string("[Game]\nname = \"Too Big\"\n[Window]\n") + size);
        dir.write("big/main.wren", MinimalGame);
        ASSERT_EQ(start({dir.path("big")}), SDL_APP_CONTINUE) << log;
        ASSERT_NE(host.window(), nullptr);
        EXPECT_TRUE(host.session().gameLoaded());
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(host.window(), &w, &h);
        EXPECT_EQ(w, host.engineConfig().width);
        EXPECT_EQ(h, host.engineConfig().height);
        EXPECT_NE(log.find("[WARN]"), std::string::npos) << log;
        EXPECT_NE(log.find("which cannot be created"), std::string::npos) << log;
        // The host is quit inside the loop, so the next start begins with no window.
        host.quit(SDL_APP_SUCCESS);
    }
}

// A size out of range replaces only the size: the design size, scale mode and window flags the game chose stay,
// for the renderer and for the script.
TEST_F(AppHostWindow, GameWindowSizeOutOfRange_KeepsTheGamesOtherWindowSettings)
{
    // Only the width of 20,000 is out of range; the design size, scale mode and flags are valid
    // and must survive the fallback.
    dir.write("big/game.toml",
              "[Game]\nname = \"Tiny\"\n[Window]\nwidth = 20000\nheight = 600\nresizable = true\n"
              "borderless = true\ndesign_width = 320\ndesign_height = 200\nscale_mode = \"letterbox\"\n");
    dir.write("big/main.wren", R"wren(import "engine" for Window
class Game {
    construct new() {}
    init() { System.print("design %(Window.getDesignWidth()) x %(Window.getDesignHeight()) %(Window.getScaleMode())") }
    update(dt) {}
    draw() {}
}
)wren");
    ASSERT_EQ(start({dir.path("big")}), SDL_APP_CONTINUE) << log;
    ASSERT_TRUE(host.session().gameLoaded()) << host.session().lastLoadError();
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(host.window(), &w, &h);
    EXPECT_EQ(w, host.engineConfig().width);
    EXPECT_EQ(h, host.engineConfig().height);
    const SDL_WindowFlags flags = SDL_GetWindowFlags(host.window());
    EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_NE(flags & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(host.renderer().viewportConfig().designWidth, 320);
    EXPECT_EQ(host.renderer().viewportConfig().designHeight, 200);
    EXPECT_EQ(host.renderer().getScaleMode(), Orvel3D::ScaleMode::Letterbox);
    // Script prints reach the log with a [Wren] prefix; this line shows that init() already saw
    // the design size and mode.
    EXPECT_NE(log.find("[Wren] design 320 x 200 letterbox"), std::string::npos) << "the first init() sees it: " << log;
    EXPECT_NE(log.find("which cannot be created"), std::string::npos) << log;
}

// The sample game on a real window: the renderer's copy of the graphics state is dropped by every successful
// load, the script's window requests are carried out at the start of the next frame, and a requested screenshot
// is saved in the project's folder.
TEST_F(AppHostWindow, SampleGame_LoadClearsTheRenderersCopyAndRequestsAreCarriedOut)
{
    // The sample is copied into the temp folder, so the loads and the screenshot work on the copy
    // and leave the source tree as it was.
    const std::string project = dir.path("hello");
    std::filesystem::copy(std::string(ORVEL_SOURCE_DIR) + "/examples/hello", project,
                          std::filesystem::copy_options::recursive);
    ASSERT_EQ(start({project}), SDL_APP_CONTINUE) << log;
    ASSERT_TRUE(host.session().gameLoaded()) << host.session().lastLoadError();
    // The load itself needs no Vulkan, but the renderer checks below do, so without a device the
    // test stops here.
    if (!host.renderer().isInitialized())
        GTEST_SKIP() << "no Vulkan device";
    for (int frame = 0; frame < 3; ++frame)
        host.iterate();
    EXPECT_EQ(host.renderer().stats().residentMeshes, 2u) << "the square and the triangle";
    EXPECT_EQ(host.renderer().stats().preparedDraws, 2u);
    EXPECT_TRUE(host.renderer().isShaderReady("hello"));

    // The reload's log is captured and dropped so it does not clutter the test output.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host.session().mountAndLoadGameProject(project));
    testing::internal::GetCapturedStdout();
    // The load empties the renderer's meshes and draws at once; the next frame prepares the two
    // draws again.
    EXPECT_EQ(host.renderer().stats().residentMeshes, 0u) << "no buffer of the old VM's meshes survives a load";
    EXPECT_EQ(host.renderer().stats().preparedDraws, 0u);
    host.iterate();
    EXPECT_EQ(host.renderer().stats().preparedDraws, 2u);

    // A size of 0 is dropped; a good one is carried out, with a design size, at the start of the next frame.
    host.wren().sizeRequested = true;
    host.wren().requestedWidth = 0;
    host.wren().requestedHeight = 600;
    host.iterate();
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(host.window(), &w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 540);
    EXPECT_FALSE(host.wren().sizeRequested);
    host.wren().sizeRequested = true;
    host.wren().requestedWidth = 640;
    host.wren().requestedHeight = 480;
    host.wren().designRequested = true;
    host.wren().requestedDesignWidth = 320;
    host.wren().requestedDesignHeight = 240;
    host.wren().requestedScaleMode = Orvel3D::ScaleMode::Integer;
    // Window size, design size and scale mode requested together are all applied in this one
    // frame.
    host.iterate();
    SDL_GetWindowSizeInPixels(host.window(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(host.renderer().viewportConfig().designWidth, 320);
    EXPECT_EQ(host.renderer().getScaleMode(), Orvel3D::ScaleMode::Integer);
    // The window facts the script reads are filled in at a frame after the change, so only this
    // second iterate shows 640, 320 and Integer.
    host.iterate();
    EXPECT_EQ(host.wren().windowWidth, 640) << "the script reads this frame's facts";
    EXPECT_EQ(host.wren().designWidth, 320);
    EXPECT_EQ(host.wren().scaleMode, Orvel3D::ScaleMode::Integer);

    host.wren().screenshotRequested = true;
    host.wren().screenshotPath = "shots/frame.png";
    // The shots folder is made first, and the check takes any PNG whose name starts with frame, so
    // the saved file's exact name is not fixed here.
    std::filesystem::create_directories(project + "/shots");
    host.iterate();
    EXPECT_FALSE(host.wren().screenshotRequested);
    bool saved = false;
    for (const auto& entry : std::filesystem::directory_iterator(project + "/shots"))
        saved =
            saved || (entry.path().filename().string().rfind("frame", 0) == 0 && entry.path().extension() == ".png");
    EXPECT_TRUE(saved) << "a screenshot below the project's folder";
}

} // namespace
