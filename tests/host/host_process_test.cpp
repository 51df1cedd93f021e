// The orvel3d executable as a user runs it: under the test's X display with the sample project as a folder and
// as a zip, its log lines, its window (found by process id), engine.toml beside it (missing, startup, hot
// reload), a clean exit on SIGINT, a quit that ends the program in time while its main thread is stuck in a call,
// and the fatal start-up paths. Every child has a deadline.
#include "host_test_support.h"
#include "x11_windows.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// Generous: the sanitizer build starts slowly.
constexpr auto StartDeadline = 30s;
constexpr auto ExitDeadline = 30s;

const std::string Exe = std::string(ORVEL_BIN_DIR) + "/orvel3d";
const std::string HelloProject = std::string(ORVEL_SOURCE_DIR) + "/examples/hello";

class Child
{
public:
    Child(const std::string& exe, const std::vector<std::string>& args, const std::string& logPath,
          const std::vector<std::pair<std::string, std::string>>& env = {})
        : log(logPath)
    {
        pid = fork();
        if (pid == 0)
        {
            // A child of a test runner may inherit ignored or blocked signals; SIGINT must reach SDL.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(exe.c_str()));
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (pid > 0 && !status)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The wait status once the child ended within `deadline`, else nothing (the child is then killed).
    std::optional<int> waitExit(std::chrono::seconds deadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end)
        {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid)
            {
                status = raw;
                return status;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::string output() const { return HostTest::TempDir::readAll(log); }

    // Waits until the output holds `text`; false after `deadline` or when the child ended without it.
    bool waitForOutput(const std::string& text, std::chrono::seconds deadline = StartDeadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end)
        {
            if (output().find(text) != std::string::npos)
                return true;
            int raw = 0;
            if (!status && waitpid(pid, &raw, WNOHANG) == pid)
                status = raw;
            if (status)
                return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    pid_t pid = -1;
    std::string log;
    std::optional<int> status;
};

bool exitedWith(const std::optional<int>& status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

std::string describe(const std::optional<int>& status)
{
    if (!status)
        return "still running after the deadline";
    if (WIFEXITED(*status))
        return "exit code " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return "killed by signal " + std::to_string(WTERMSIG(*status));
    return "stopped";
}

// A copy of the executable in its own folder, so the test controls the engine.toml beside it.
std::string privateExecutable(const HostTest::TempDir& dir)
{
    const std::string copy = dir.path("orvel3d");
    std::filesystem::copy_file(Exe, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

class HostProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (DISPLAY unset); the host needs a window";
        ASSERT_TRUE(std::filesystem::exists(Exe)) << Exe;
    }

    // Runs `child` to its window, checks it, then ends it with SIGINT and expects a clean exit.
    void expectWindowThenCleanQuit(Child& child, const std::string& title, int width, int height)
    {
        const std::optional<WindowFacts> window = waitForWindow(child.pid, title, StartDeadline);
        ASSERT_TRUE(window.has_value()) << "no window of pid " << child.pid << "\n" << child.output();
        EXPECT_EQ(window->title, title);
        EXPECT_EQ(window->width, width);
        EXPECT_EQ(window->height, height);
        ASSERT_EQ(kill(child.pid, SIGINT), 0);
        const std::optional<int> status = child.waitExit(ExitDeadline);
        EXPECT_TRUE(exitedWith(status, 0)) << describe(status) << "\n" << child.output();
    }

    HostTest::TempDir dir;
};

TEST_F(HostProcess, FolderProject_LogsMountsOpensTheGamesWindowAndQuitsOnSigint)
{
    Child child(Exe, {HelloProject}, dir.path("out.log"));
    ASSERT_TRUE(child.waitForOutput("Loaded game: 'Hello Orvel3D' v0.1.0\n")) << child.output();
    expectWindowThenCleanQuit(child, "Hello Orvel3D", 960, 540);

    const std::string out = child.output();
    const std::regex mounted(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[INFO\] \[project_session\.cpp:\d+\] )"
                             R"(Mounted project root: ([^\n]*)\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, mounted)) << out;
    EXPECT_EQ(match[1].str(), HelloProject);
    EXPECT_NE(out.find("EngineConfig: name='Orvel3D' version='0.1.0' hot_reload=true file_drop=true terminal=true "
                       "startup=''\n"),
              std::string::npos)
        << out;
}

// The whole program as a user runs it: the sample game's main.wren makes its meshes and draws them every frame
// with the project's own compiled shader, and the Vulkan validation layer reports nothing.
TEST_F(HostProcess, SampleGame_DrawsItsMeshesWithItsOwnShaderWithoutValidationErrors)
{
    const std::string layerLog = dir.path("validation.log");
    {
        std::ofstream settings(dir.path("vk_layer_settings.txt"));
        settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                 << "khronos_validation.report_flags = error,warn\n"
                 << "khronos_validation.log_filename = " << layerLog << "\n";
    }
    Child child(Exe, {HelloProject}, dir.path("out.log"), {{"VK_LAYER_SETTINGS_PATH", dir.path()}});
    ASSERT_TRUE(waitForWindow(child.pid, "Hello Orvel3D", StartDeadline).has_value()) << child.output();

    // The window is 960 x 540 and so is the design size: the yellow square covers the centre (pure colours
    // survive the sRGB encoding unchanged), 216 pixels high and as wide (x 372 to 588, y 162 to 378); the clear
    // colour shows beside it and in the corner.
    struct Probe
    {
        int x, y;
        WindowPixel expected;
    };
    const Probe probes[] = {{480, 270, {255, 255, 0}},   {480, 170, {255, 255, 0}},   {380, 370, {255, 255, 0}},
                            {360, 270, {168, 201, 247}}, {600, 270, {168, 201, 247}}, {20, 20, {168, 201, 247}}};
    for (const Probe& probe : probes)
    {
        SCOPED_TRACE(std::to_string(probe.x) + "," + std::to_string(probe.y));
        std::optional<WindowPixel> pixel;
        const auto end = std::chrono::steady_clock::now() + StartDeadline;
        while (std::chrono::steady_clock::now() < end)
        {
            pixel = readWindowPixel(child.pid, probe.x, probe.y);
            if (pixel && pixel->red == probe.expected.red && pixel->green == probe.expected.green &&
                pixel->blue == probe.expected.blue)
                break;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(pixel.has_value()) << child.output();
        EXPECT_EQ(pixel->red, probe.expected.red);
        EXPECT_EQ(pixel->green, probe.expected.green);
        EXPECT_EQ(pixel->blue, probe.expected.blue);
    }
    EXPECT_NE(child.output().find("[Wren] Hello from main.wren: 6 vertices in the square"), std::string::npos)
        << child.output();

    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    const std::optional<int> status = child.waitExit(ExitDeadline);
    EXPECT_TRUE(exitedWith(status, 0)) << describe(status) << "\n" << child.output();
    EXPECT_EQ(child.output().find("[Wren]["), std::string::npos) << "no script errors: " << child.output();
    ASSERT_TRUE(std::filesystem::exists(layerLog)) << "the validation layer did not run";
    const std::string validation = HostTest::TempDir::readAll(layerLog);
    EXPECT_EQ(validation.find("Validation Error"), std::string::npos) << validation;
}

TEST_F(HostProcess, ZipProject_MountsThePackage)
{
    const std::string zip = dir.path("hello.zip");
    ASSERT_TRUE(HostTest::zipFolder(HelloProject, zip));
    Child child(Exe, {zip}, dir.path("out.log"));
    ASSERT_TRUE(child.waitForOutput("Mounted project root: " + zip + "\n")) << child.output();
    ASSERT_TRUE(child.waitForOutput("Loaded game: 'Hello Orvel3D' v0.1.0\n")) << child.output();
    expectWindowThenCleanQuit(child, "Hello Orvel3D", 960, 540);
}

TEST_F(HostProcess, NoEngineTomlAndNoProject_DefaultsWithAWarningAndAnEngineWindow)
{
    const std::string exe = privateExecutable(dir);
    Child child(exe, {""}, dir.path("out.log"));
    ASSERT_TRUE(child.waitForOutput("engine.toml not found at '" + dir.path() + "//engine.toml' (using defaults)\n"))
        << child.output();
    expectWindowThenCleanQuit(child, "Orvel3D", 800, 800);
    EXPECT_EQ(child.output().find("Mounted project root"), std::string::npos);
}

TEST_F(HostProcess, UnparsableEngineToml_DefaultsWithOneWarningNamingThePosition)
{
    const std::string exe = privateExecutable(dir);
    dir.write("engine.toml", "[engine]\nname = \"Broken\"\n[Window\nwidth = 300\n");
    Child child(exe, {""}, dir.path("out.log"));
    ASSERT_TRUE(child.waitForOutput("engine.toml at '" + dir.path() + "//engine.toml' does not parse (line 3, column "))
        << child.output();
    expectWindowThenCleanQuit(child, "Orvel3D", 800, 800);
}

TEST_F(HostProcess, BrokenScript_LogsModuleAndLineAndRunsOnWithTheGamesWindow)
{
    dir.write("broken/game.toml", "[Game]\nname = \"Broken Script\"\n[Window]\nwidth = 400\nheight = 300\n");
    dir.write("broken/main.wren", "class Game {\n  construct new() {}\n  init() {\n    var x = \n  }\n}\n");
    Child child(Exe, {dir.path("broken")}, dir.path("out.log"));
    ASSERT_TRUE(child.waitForOutput("[Wren][compile] game:5 ")) << child.output();
    ASSERT_TRUE(child.waitForOutput("Wren interpret failed for 'game'")) << child.output();
    // game.toml was read before the window was made, so the window is the game's; the runtime keeps running
    // without a game until the script is fixed.
    expectWindowThenCleanQuit(child, "Broken Script", 400, 300);
}

// SIGINT and SIGTERM end the program while the game's script is busy: a load that never ends stops at the next
// check of its time budget, well before the budget's 30 seconds run out, and the program exits cleanly.
TEST_F(HostProcess, EndlessLoad_EndsPromptlyOnSigtermAndSigint)
{
    dir.write("endless/game.toml", "[Game]\nname = \"Endless Load\"\n");
    dir.write("endless/main.wren", "System.print(\"loading for ever\")\nwhile (true) {}\nclass Game {\n}\n");
    for (const int signalNumber : {SIGTERM, SIGINT})
    {
        Child child(Exe, {dir.path("endless")}, dir.path("out" + std::to_string(signalNumber) + ".log"));
        ASSERT_TRUE(child.waitForOutput("loading for ever")) << child.output();
        ASSERT_EQ(kill(child.pid, signalNumber), 0);
        const std::optional<int> status = child.waitExit(15s);
        EXPECT_TRUE(exitedWith(status, 0)) << "signal " << signalNumber << ": " << describe(status) << "\n"
                                           << child.output();
        EXPECT_NE(child.output().find("The script was stopped: the runtime quits."), std::string::npos)
            << child.output();
    }
}

// What keeps the main thread from coming back to the event loop while the test asks the program to quit.
enum class Blocker
{
    Nothing,
    PipelineBuild, // the driver never returns from building the game's pipeline (an LD_PRELOAD shim)
    ShaderCompile, // a hot-reload recompile of the game's shader, whose stand-in compiler never ends
    DeviceDestroy, // the shutdown itself: the driver never returns from destroying the device (the same shim)
};

enum class QuitBy
{
    Sigterm,
    Sigint,
    WindowClose, // WM_DELETE_WINDOW, as a window manager's close button sends it
};

// A game that draws a triangle with its own shader and says so three times each frame: when the first frame's
// pipeline build blocks, a run of repeats is going on in the log.
const char* ShaderGame = R"(import "engine" for Graphics, Logger
class Game {
  construct new() {}
  init() {
    _shader = Graphics.loadShader("hello")
    _mesh = Graphics.newMesh([[0, 0, 0, 1, 1, 0], [0.5, 0, 0, 1, 1, 0], [0, 0.5, 0, 1, 1, 0]], "triangles", _shader)
  }
  update(dt) {}
  draw() {
    for (i in 1..3) Logger.info("drawing with the game's shader")
    Graphics.drawMesh(_mesh)
  }
}
)";

// A quit (SIGTERM, SIGINT or the window's close) ends the program within 3 seconds even while its main thread is
// stuck in a call that does not return, in a frame or in the shutdown itself: the quit watchdog writes its warning
// after the log's held-back count of repeats and ends the process with status 124 two seconds after the request.
// With nothing blocking, the same quit takes the normal path: status 0 and no warning.
TEST_F(HostProcess, QuitWhileTheMainThreadIsStuck_EndsWithinThreeSecondsWithTheLogFlushed)
{
    struct Case
    {
        Blocker blocker;
        QuitBy quit;
        const char* name;
    };
    const Case cases[] = {
        {Blocker::PipelineBuild, QuitBy::Sigterm, "pipeline build, SIGTERM"},
        {Blocker::PipelineBuild, QuitBy::Sigint, "pipeline build, SIGINT"},
        {Blocker::PipelineBuild, QuitBy::WindowClose, "pipeline build, window close"},
        {Blocker::ShaderCompile, QuitBy::Sigterm, "shader compile, SIGTERM"},
        {Blocker::ShaderCompile, QuitBy::Sigint, "shader compile, SIGINT"},
        {Blocker::ShaderCompile, QuitBy::WindowClose, "shader compile, window close"},
        {Blocker::DeviceDestroy, QuitBy::Sigint, "device destroy, SIGINT"},
        {Blocker::DeviceDestroy, QuitBy::WindowClose, "device destroy, window close"},
        {Blocker::Nothing, QuitBy::WindowClose, "nothing, window close"},
    };
    const std::string asanOptions = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string project = dir.path("quit" + std::to_string(++index));
        dir.write("quit" + std::to_string(index) + "/game.toml", "[Game]\nname = \"Quit Probe\"\n");
        dir.write("quit" + std::to_string(index) + "/main.wren", ShaderGame);
        std::filesystem::create_directories(project + "/shaders/bin");
        std::filesystem::copy_file(HelloProject + "/shaders/bin/hello.spv", project + "/shaders/bin/hello.spv");
        const std::string source =
            dir.write("quit" + std::to_string(index) + "/shaders/src/hello.slang", "// the shader's source\n");
        std::filesystem::create_directories(dir.path("bin"));
        std::filesystem::copy_file(std::string(ORVEL_FIXTURES_DIR) + "/slangc/hanging.sh", dir.path("bin/slangc"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(dir.path("bin/child.pid"));

        std::vector<std::pair<std::string, std::string>> env = {{"PATH", dir.path("bin") + ":" + std::getenv("PATH")}};
        if (c.blocker == Blocker::PipelineBuild || c.blocker == Blocker::DeviceDestroy)
        {
            env.emplace_back("LD_PRELOAD", ORVEL_HANGING_VULKAN_SHIM);
            env.emplace_back("ORVEL_HANGING_CALL",
                             c.blocker == Blocker::PipelineBuild ? "vkCreateGraphicsPipelines" : "vkDestroyDevice");
            // The sanitizer's runtime would otherwise refuse a library loaded before it.
            env.emplace_back("ASAN_OPTIONS", asanOptions + ":verify_asan_link_order=0");
        }
        const std::string log = dir.path("quit" + std::to_string(index) + ".log");
        Child child(Exe, {project}, log, env);
        ASSERT_TRUE(waitForWindow(child.pid, "Quit Probe", StartDeadline).has_value()) << child.output();
        ASSERT_TRUE(child.waitForOutput("drawing with the game's shader")) << child.output();
        if (c.blocker == Blocker::PipelineBuild)
        {
            ASSERT_TRUE(child.waitForOutput("vkCreateGraphicsPipelines does not return")) << child.output();
        }
        if (c.blocker == Blocker::ShaderCompile)
        {
            // The watcher's first poll only records the time; change the source after it.
            std::this_thread::sleep_for(1500ms);
            dir.write("quit" + std::to_string(index) + "/shaders/src/hello.slang", "// changed\n");
            const timespec later[2] = {{0, UTIME_NOW}, {std::time(nullptr) + 60, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), later, 0), 0);
            ASSERT_TRUE(child.waitForOutput("changed, recompiling...")) << child.output();
        }

        const auto start = std::chrono::steady_clock::now();
        if (c.quit == QuitBy::WindowClose)
        {
            ASSERT_TRUE(requestWindowClose(child.pid));
        }
        else
        {
            ASSERT_EQ(kill(child.pid, c.quit == QuitBy::Sigterm ? SIGTERM : SIGINT), 0);
        }
        const std::optional<int> status = child.waitExit(15s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.blocker == Blocker::ShaderCompile)
        {
            // The compiler's whole group ends with the program: the stand-in's own child is gone (or a zombie
            // left for the reaper) within a second.
            const std::string stuck = HostTest::TempDir::readAll(dir.path("bin/child.pid"));
            ASSERT_FALSE(stuck.empty());
            const pid_t compilerChild = std::stoi(stuck);
            const auto alive = [&] {
                std::ifstream stat("/proc/" + std::to_string(compilerChild) + "/stat");
                std::string pid, name, state;
                return stat >> pid >> name >> state && state != "Z";
            };
            for (int i = 0; i < 100 && alive(); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(alive()) << "the compiler's child outlived the program";
            kill(compilerChild, SIGKILL);
        }
        std::cout << c.name << ": " << describe(status) << " after " << seconds << " s\n";
        const std::string out = child.output();
        EXPECT_LT(seconds, 3.0) << describe(status) << "\n" << out;
        const std::string::size_type warning = out.find("Quit did not finish within 2000 ms of its request (");
        if (c.blocker == Blocker::Nothing)
        {
            EXPECT_TRUE(exitedWith(status, 0)) << describe(status) << "\n" << out;
            EXPECT_EQ(warning, std::string::npos) << out;
            continue;
        }
        EXPECT_TRUE(exitedWith(status, 124)) << describe(status) << "\n" << out;
        // The event loop may see a window's close before the watchdog does, when nothing blocks it.
        const char* reason = c.quit == QuitBy::Sigterm             ? "SIGTERM"
                             : c.quit == QuitBy::Sigint            ? "SIGINT"
                             : c.blocker == Blocker::DeviceDestroy ? "(the window was closed|shutdown began)"
                                                                   : "the window was closed";
        const std::regex warned(
            std::string(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[WARN\] \[quit_watchdog\.cpp:\d+\] )"
                        R"(Quit did not finish within 2000 ms of its request \()") +
            reason + R"(\): the process ends now with exit status 124\n)");
        EXPECT_TRUE(std::regex_search(out, warned)) << out;
        if (c.blocker == Blocker::PipelineBuild)
        {
            // The frame's three lines are one line and a count of two, written before the warning.
            const std::string::size_type count = out.rfind("] Last message repeated 2 times\n");
            EXPECT_NE(count, std::string::npos) << out;
            EXPECT_LT(count, warning) << out;
        }
    }
}

TEST_F(HostProcess, ProjectWithoutGameToml_RunsOnWithTheEngineWindow)
{
    const std::string exe = privateExecutable(dir);
    dir.write("engine.toml", "[engine]\nname = \"Custom Engine\"\n");
    dir.write("broken/readme.txt", "no game here");
    Child child(exe, {dir.path("broken")}, dir.path("out.log"));
    ASSERT_TRUE(child.waitForOutput("No game.toml found in mounted project\n")) << child.output();
    expectWindowThenCleanQuit(child, "Custom Engine", 800, 800);
}

// A project that does not load shows why in the window, not only in the log: the error overlay (a grey window
// in the middle of the engine's 800 x 800 window) comes up, and the log names the reason as the user would look
// for it.
TEST_F(HostProcess, FailedLoad_ShowsItsReasonInTheOverlay)
{
    dir.write("nomain/game.toml", "[Game]\nname = \"No Main\"\n");
    dir.write("notoml/main.wren", "class Game {\n}\n");
    dir.write("empty/game.toml", "[Game]\nname = \"Empty\"\n");
    dir.write("empty/main.wren", "");
    dir.write("broken/game.toml", "[Game]\nname = \"Broken\"\n");
    dir.write("broken/main.wren", "class Game {\n  construct new() {}\n  init() {\n    var x = \n  }\n}\n");
    struct Case
    {
        std::string path;
        std::string logged;
    };
    const Case cases[] = {
        {"no/such/project", "Project 'no/such/project' not found (looked for "},
        {dir.path("nomain"), "No main.wren found in mounted project"},
        {dir.path("notoml"), "No game.toml found in mounted project"},
        {dir.path("empty"), "main.wren is empty"},
        {dir.path("broken"), "[Wren][compile] game:5 "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Child child(Exe, {c.path}, dir.path("out.log"));
        ASSERT_TRUE(child.waitForOutput(c.logged)) << child.output();
        ASSERT_TRUE(waitForWindow(child.pid, "Orvel3D", StartDeadline).has_value()) << child.output();
        // The overlay's body is Nuklear's window grey (116 as the sRGB swapchain stores it, give or take the
        // rounding), the empty window's clear colour (168, 201, 247).
        const auto isOverlayGrey = [](const WindowPixel& p) {
            return std::abs(p.red - 116) <= 3 && std::abs(p.green - 116) <= 3 && std::abs(p.blue - 116) <= 3;
        };
        std::optional<WindowPixel> pixel;
        const auto end = std::chrono::steady_clock::now() + StartDeadline;
        while (std::chrono::steady_clock::now() < end)
        {
            pixel = readWindowPixel(child.pid, 400, 420);
            if (pixel && isOverlayGrey(*pixel))
                break;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(pixel.has_value()) << child.output();
        EXPECT_TRUE(isOverlayGrey(*pixel)) << "the middle of the window is (" << pixel->red << ", " << pixel->green
                                           << ", " << pixel->blue << "), not the overlay";
        EXPECT_EQ(child.output().find("PhysFS"), std::string::npos) << child.output();
        ASSERT_EQ(kill(child.pid, SIGINT), 0);
        const std::optional<int> status = child.waitExit(ExitDeadline);
        EXPECT_TRUE(exitedWith(status, 0)) << describe(status) << "\n" << child.output();
    }
}

TEST_F(HostProcess, StartupSetting_LoadsOnlyWithoutAnArgument)
{
    const std::string exe = privateExecutable(dir);
    dir.write("engine.toml", "[engine]\nstartup = \"" + HelloProject + "\"\n");
    dir.write("other/game.toml", "[Game]\nname = \"Other\"\n[Window]\nwidth = 300\nheight = 200\n");
    dir.write("other/main.wren", "class Game {\n  construct new() {}\n  init() {}\n  update(dt) {}\n  draw() {}\n}\n");
    {
        Child child(exe, {}, dir.path("startup.log"));
        ASSERT_TRUE(child.waitForOutput("Mounted project root: " + HelloProject + "\n")) << child.output();
        expectWindowThenCleanQuit(child, "Hello Orvel3D", 960, 540);
    }
    Child child(exe, {dir.path("other")}, dir.path("argument.log"));
    ASSERT_TRUE(child.waitForOutput("Loaded game: 'Other' v0.0.1\n")) << child.output();
    expectWindowThenCleanQuit(child, "Other", 300, 200);
    EXPECT_EQ(child.output().find("Mounted project root: " + HelloProject), std::string::npos)
        << "the argument wins over startup";
}

TEST_F(HostProcess, EngineTomlChange_IsReadAgainWithoutTouchingTheWindow)
{
    const std::string exe = privateExecutable(dir);
    const std::string toml = dir.write("engine.toml", "[engine]\nname = \"First\"\n");
    Child child(exe, {}, dir.path("out.log"));
    ASSERT_TRUE(waitForWindow(child.pid, "First", StartDeadline).has_value()) << child.output();
    // The watcher's first poll (half a second after start) only records the time; change the file after it.
    std::this_thread::sleep_for(1500ms);
    dir.write("engine.toml", "[engine]\nname = \"Second\"\n");
    const timespec later[2] = {{0, UTIME_NOW}, {std::time(nullptr) + 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, toml.c_str(), later, 0), 0);
    ASSERT_TRUE(child.waitForOutput("Hot reload: engine.toml changed\n")) << child.output();
    ASSERT_TRUE(child.waitForOutput("EngineConfig: name='Second'")) << child.output();
    expectWindowThenCleanQuit(child, "First", 800, 800);
}

// A game that gives 2,000 meshes a new out-of-range index every frame: the renderer's line about each upload is
// the game's doing, so the lines and bytes it writes stay within the game's log budget (5000 lines and 1 MiB a
// second) in every second the flood goes on, instead of megabytes a second.
TEST_F(HostProcess, MeshIndexFlood_StaysWithinTheGamesLogBudget)
{
    constexpr size_t BudgetLines = 5000;
    constexpr size_t BudgetBytes = 1024 * 1024;
    dir.write("flood/game.toml", "[Game]\nname = \"Mesh Flood\"\n[Window]\nwidth = 320\nheight = 240\n");
    dir.write("flood/main.wren", R"(import "engine" for Graphics
class Game {
  construct new() {}
  init() {
    _meshes = []
    var corners = [[0, 0, 0, 1, 1, 1], [1, 0, 0, 1, 1, 1], [0, 1, 0, 1, 1, 1]]
    for (i in 0...2000) _meshes.add(Graphics.newMesh(corners, "triangles"))
    _frame = 0
  }
  update(dt) {}
  draw() {
    _frame = _frame + 1
    var i = 0
    for (mesh in _meshes) {
      // A new version of every mesh each frame, and no two lines alike.
      mesh.setVertexMap([0, 1, 3 + (_frame * 2000 + i) % 1000000000])
      Graphics.drawMesh(mesh)
      i = i + 1
    }
  }
}
)");
    Child child(Exe, {dir.path("flood")}, dir.path("out.log"));
    ASSERT_TRUE(child.waitForOutput("Mesh index ")) << child.output().substr(0, 4096);
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    const std::optional<int> status = child.waitExit(ExitDeadline);
    EXPECT_TRUE(exitedWith(status, 0)) << describe(status);

    // The flood's lines grouped by the second of their time stamp: the budget's seconds do not start on the
    // clock's, so the lines of S clock seconds fall into at most S + 1 of the budget's.
    const std::string out = child.output();
    std::set<std::string> seconds;
    size_t floodLines = 0;
    size_t floodBytes = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("] Mesh index ") == std::string::npos)
            continue;
        ++floodLines;
        floodBytes += line.size() + 1;
        seconds.insert(line.substr(0, 21));
    }
    const size_t budgetSeconds = seconds.size() + 1;
    std::cout << "flood: " << floodLines << " mesh-index lines, " << floodBytes << " bytes of them, " << out.size()
              << " bytes of output in all, over " << seconds.size() << " clock seconds\n";
    EXPECT_GT(floodLines, 0u);
    EXPECT_LE(floodLines, budgetSeconds * BudgetLines);
    EXPECT_LE(floodBytes, budgetSeconds * BudgetBytes);
    // Everything else is the start-up, the warnings that dropping starts, the counts of what was dropped and the
    // shutdown: a few dozen lines.
    EXPECT_LE(out.size(), budgetSeconds * BudgetBytes + 64 * 1024);
    EXPECT_NE(out.find("script log lines ("), std::string::npos) << "the dropped lines are counted";
}

TEST(HostProcessFatal, UnknownVideoDriver_SdlInitFailsWithItsMessage)
{
    HostTest::TempDir dir;
    Child child(Exe, {HelloProject}, dir.path("out.log"), {{"SDL_VIDEODRIVER", "no-such-driver"}});
    const std::optional<int> status = child.waitExit(ExitDeadline);
    const std::string out = child.output();
    EXPECT_TRUE(exitedWith(status, 1)) << describe(status) << "\n" << out;
    EXPECT_NE(out.find("SDL could not initialize! SDL error: "), std::string::npos) << out;
    const std::regex logged(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[ERROR\] \[app_host\.cpp:\d+\] )"
                            R"(SDL could not initialize! SDL error: )");
    EXPECT_TRUE(std::regex_search(out, logged)) << "a time-stamped line of the logger: " << out;
    EXPECT_EQ(out.find("EngineConfig:"), std::string::npos) << "nothing else is attempted";
}

TEST(HostProcessFatal, DummyVideoDriver_VulkanLibraryFailsAfterTheProjectWasMountedBeforeItsScript)
{
    HostTest::TempDir dir;
    Child child(Exe, {HelloProject}, dir.path("out.log"), {{"SDL_VIDEODRIVER", "dummy"}});
    const std::optional<int> status = child.waitExit(ExitDeadline);
    const std::string out = child.output();
    EXPECT_TRUE(exitedWith(status, 1)) << describe(status) << "\n" << out;
    EXPECT_NE(out.find("Mounted project root: "), std::string::npos) << "game.toml is read before the window";
    EXPECT_EQ(out.find("Loaded game:"), std::string::npos) << "main.wren waits for the window: " << out;
    const std::regex logged(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[ERROR\] \[app_host\.cpp:\d+\] )"
                            R"(Could not load Vulkan library! SDL error: )");
    EXPECT_TRUE(std::regex_search(out, logged)) << "a time-stamped line of the logger: " << out;
}

} // namespace
