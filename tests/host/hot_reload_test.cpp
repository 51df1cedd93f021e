// Hot reload through the real host on a real window: a folder project whose main.wren, game.toml and shader
// source are edited while it runs, with a stand-in slangc on PATH. An edit reloads with the new behaviour, a
// broken save keeps the old game running and shows the error, the next good save reloads, new window settings are
// applied, a recompiled shader is drawn from the next frame on, a failed compile keeps the shader drawn (also
// through the next reload), shaders loaded after the load are watched too, a project whose load failed stays
// watched, a package project is never watched, a game whose init() loads sounds and a textured level reloads
// (its trial heard nowhere and keeping no texture), a file that appears is a change, and a game.toml that does
// not parse keeps the running game and its window.
#include "app/app_host.h"
#include "blend_game_scene.h"
#include "core/shader_compiler.h"
#include "host_test_support.h"
#include "log/logger.h"
#include "slangc_stand_in.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using Orvel3D::AppHost;
using TestSupport::SlangcOnPath;

namespace
{

// The host's sound device is OpenAL Soft's null device, which it reads once, at its first call in the process:
// set before any test runs.
[[maybe_unused]] const bool s_nullSoundDevice = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

// A shader name made of shell characters: it must be compiled like any other.
const std::string ShaderName = "flat 'q' $(touch pwned) `touch pwned`";

const char* GameToml = "[Game]\nname = \"Reload Probe\"\n[Window]\nwidth = 320\nheight = 240\n";

// A game that covers the window with one quad in its shader and prints `version` at every update.
std::string Game(const std::string& version)
{
    return "import \"engine\" for Graphics, Mesh, Shader\n"
           "class Game {\n"
           "  construct new() {}\n"
           "  init() {\n"
           "    _shader = Graphics.loadShader(\"shaders/src/" +
           ShaderName +
           ".slang\")\n"
           "    _quad = Graphics.newMesh([\n"
           "      [-1, -1, 0, 1, 1, 1], [1, -1, 0, 1, 1, 1], [1, 1, 0, 1, 1, 1],\n"
           "      [-1, -1, 0, 1, 1, 1], [1, 1, 0, 1, 1, 1], [-1, 1, 0, 1, 1, 1]\n"
           "    ], \"triangles\", _shader)\n"
           "  }\n"
           "  update(dt) { System.print(\"" +
           version +
           "\") }\n"
           "  draw() { Graphics.drawMesh(_quad) }\n"
           "}\n";
}

struct Pixel
{
    int red = -1, green = -1, blue = -1;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p)
{
    return out << "(" << p.red << ", " << p.green << ", " << p.blue << ")";
}

// The host's clock, moved by the test alone: frames in between take no time, and a polling frame moves it on by
// the throttle's 500 ms, so the poll is due without waiting.
struct ManualClock
{
    explicit ManualClock(AppHost& host)
    {
        host.setClock([this] { return nowNs; });
    }
    std::uint64_t nowNs = 0;
};

// One frame of `host` whose hot-reload poll is due (the poll runs at most every 500 ms); returns what it logged.
std::string PollingFrame(AppHost& host, ManualClock& clock)
{
    clock.nowNs += 500'000'000;
    testing::internal::CaptureStdout();
    host.iterate();
    return testing::internal::GetCapturedStdout();
}

class HotReloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (DISPLAY unset); the game needs a window";
        unsetenv("SDL_VIDEODRIVER");
        project = dir.path("probe");
    }
    void TearDown() override
    {
        Orvel::Logger::SetTerminalSink({});
        host.quit(SDL_APP_SUCCESS);
        SDL_Quit();
    }

    // Writes `content` to the project's file `name` and gives it a modification time no earlier save had.
    void save(const std::string& name, const std::string& content)
    {
        const std::string path = dir.write("probe/" + name, content);
        stamp += 10;
        const timespec times[2] = {{stamp, 0}, {stamp, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    std::string pollingFrame()
    {
        const std::string log = PollingFrame(host, clock);
        wholeLog += log;
        return log;
    }

    std::string frame()
    {
        testing::internal::CaptureStdout();
        host.iterate();
        const std::string log = testing::internal::GetCapturedStdout();
        wholeLog += log;
        return log;
    }

    bool start()
    {
        std::string arg0 = "orvel3d";
        std::string arg1 = project;
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        testing::internal::CaptureStdout();
        const SDL_AppResult result = host.init(2, argv);
        const std::string log = testing::internal::GetCapturedStdout();
        wholeLog += log;
        EXPECT_EQ(result, SDL_APP_CONTINUE) << log;
        host.engineConfig().hotReload = true;
        return result == SDL_APP_CONTINUE && host.session().gameLoaded();
    }

    // The colour near the top of the last frame, `eighths` eighths of its width from the left (the error overlay
    // sits in the middle), read back through a screenshot. Every swapchain image is drawn first, so the one the
    // screenshot copies shows the current state.
    Pixel quadPixel(int eighths = 1)
    {
        for (int i = 0; i < 8; ++i)
            frame();
        const std::string folder = dir.path("shot" + std::to_string(shots++));
        std::filesystem::create_directories(folder);
        if (!host.renderer().saveScreenshot(folder + "/frame.png"))
            return {};
        Pixel pixel;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            int width = 0, height = 0, channels = 0;
            stbi_uc* rgba = stbi_load(entry.path().c_str(), &width, &height, &channels, 4);
            if (!rgba)
                continue;
            const std::size_t at = (static_cast<std::size_t>(height / 8) * width + width * eighths / 8) * 4;
            pixel = {rgba[at], rgba[at + 1], rgba[at + 2]};
            stbi_image_free(rgba);
        }
        return pixel;
    }

    HostTest::TempDir dir;
    std::string project;
    AppHost host;
    ManualClock clock{host};
    std::string wholeLog; // everything the host logged, validation messages included
    time_t stamp = 1000;
    int shots = 0;
};

TEST_F(HotReloadTest, EditsReloadTheGameABrokenSaveKeepsItRunningAndShadersAreRecompiled)
{
    const SlangcOnPath slangc(dir.path("bin"), "glslang.sh");
    save("game.toml", GameToml);
    save("main.wren", Game("version 1"));
    const std::string source = "shaders/src/" + ShaderName + ".slang";
    save(source, TestSupport::FlatColourShaderSource(1, 0, 0));
    Orvel3D::ShaderCompiler compiler;
    ASSERT_TRUE(compiler.compile(project + "/" + source, project + "/shaders/bin/" + ShaderName + ".spv"));
    ASSERT_TRUE(start()) << host.session().lastLoadError();
    if (!host.renderer().isInitialized())
        GTEST_SKIP() << "no Vulkan device";
    EXPECT_NE(pollingFrame().find("[Wren] version 1\n"), std::string::npos);
    EXPECT_EQ(quadPixel(), (Pixel{255, 0, 0}));

    // An edit of main.wren reloads the game, which behaves as the new text says.
    save("main.wren", Game("version 2"));
    std::string log = pollingFrame();
    EXPECT_EQ(HostTest::countOf(log, "Hot reload: main.wren changed\n"), 1u) << log;
    EXPECT_NE(log.find("Loaded game: 'Reload Probe'"), std::string::npos) << log;
    EXPECT_NE(log.find("[Wren] version 2\n"), std::string::npos) << log;

    // Broken saves: each error (with module and line where the script has them) in the log and on the overlay,
    // while the old game runs on and draws.
    const struct
    {
        const char* name;
        std::string script;
        std::string logged; // in the log and in lastLoadError, which the overlay shows
        std::string title;  // the overlay's, saying what failed
    } brokenSaves[] = {
        {"compile error", "class Game {\n  construct new() {}\n  init() { var = }\n}\n", "[Wren][compile] game:3",
         "Hot reload: The script does not compile (the running game goes on)"},
        {"runtime error in init()",
         "class Game {\n  construct new() {}\n  init() {\n    Fiber.abort(\"init broke\")\n  }\n}\n",
         "[Wren][trace] game:4", "Hot reload: Game.init() failed (the running game goes on)"},
        {"empty main.wren", "", "main.wren is empty",
         "Hot reload: The changed project cannot be loaded (the running game goes on)"},
    };
    for (const auto& broken : brokenSaves)
    {
        SCOPED_TRACE(broken.name);
        save("main.wren", broken.script);
        log = pollingFrame();
        EXPECT_NE(log.find(broken.logged), std::string::npos) << log;
        EXPECT_NE(host.session().lastLoadError().find(broken.logged), std::string::npos)
            << host.session().lastLoadError();
        EXPECT_TRUE(host.renderer().terminal().isOverlayVisible());
        EXPECT_EQ(host.renderer().terminal().overlayMessage(), host.session().lastLoadError());
        EXPECT_EQ(host.renderer().terminal().overlayTitle(), broken.title);
        EXPECT_TRUE(host.session().gameLoaded());
        EXPECT_NE(log.find("[Wren] version 2\n"), std::string::npos) << "the old game runs on: " << log;
        EXPECT_EQ(log.find("Mounted project root"), std::string::npos) << log;
        EXPECT_NE(frame().find("[Wren] version 2\n"), std::string::npos);
    }
    EXPECT_EQ(quadPixel(), (Pixel{255, 0, 0}));

    // Watching goes on: the fixed save reloads and the overlay goes.
    save("main.wren", Game("version 3"));
    log = pollingFrame();
    EXPECT_NE(log.find("[Wren] version 3\n"), std::string::npos) << log;
    EXPECT_FALSE(host.renderer().terminal().isOverlayVisible());
    EXPECT_TRUE(host.session().lastLoadError().empty());

    // New window settings in game.toml reach the window.
    save("game.toml", "[Game]\nname = \"Reload Probe Two\"\n[Window]\nwidth = 400\nheight = 300\n");
    log = pollingFrame();
    EXPECT_EQ(HostTest::countOf(log, "Hot reload: game.toml changed\n"), 1u) << log;
    frame();
    EXPECT_STREQ(SDL_GetWindowTitle(host.window()), "Reload Probe Two");
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(host.window(), &width, &height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);

    // An edited shader source is compiled into shaders/bin and drawn from the next frame on.
    save(source, TestSupport::FlatColourShaderSource(0, 1, 0));
    log = pollingFrame();
    EXPECT_NE(log.find("Hot reload: shader source '" + source + "' changed, recompiling..."), std::string::npos) << log;
    EXPECT_NE(log.find("Hot reload: shader '" + ShaderName + "' reloaded"), std::string::npos) << log;
    EXPECT_EQ(log.find("Mounted project root"), std::string::npos) << "a shader alone reloads no game: " << log;
    EXPECT_EQ(quadPixel(), (Pixel{0, 255, 0}));

    // A shader and main.wren saved together: the shader is compiled first, then the game reloads and draws it.
    save(source, TestSupport::FlatColourShaderSource(0, 0, 1));
    save("main.wren", Game("version 4"));
    log = pollingFrame();
    const std::size_t compiled = log.find("Hot reload: shader '" + ShaderName + "' reloaded");
    const std::size_t reloaded = log.find("Mounted project root");
    ASSERT_NE(compiled, std::string::npos) << log;
    ASSERT_NE(reloaded, std::string::npos) << log;
    EXPECT_LT(compiled, reloaded) << log;
    EXPECT_NE(log.find("[Wren] version 4\n"), std::string::npos) << log;
    EXPECT_EQ(quadPixel(), (Pixel{0, 0, 255}));

    // A compile that fails keeps the shader that was drawn.
    SlangcOnPath::install(dir.path("bin"), "failing.sh");
    save(source, TestSupport::FlatColourShaderSource(1, 1, 1));
    log = pollingFrame();
    EXPECT_NE(log.find("shader hot-reload: compilation failed for '" + project + "/" + source + "' (exit code 3)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("reloaded"), std::string::npos) << log;
    EXPECT_EQ(quadPixel(), (Pixel{0, 0, 255}));

    EXPECT_TRUE(host.renderer().stats().isValidationReported) << "the validation layer is on";
    EXPECT_EQ(wholeLog.find("Vulkan validation:"), std::string::npos) << wholeLog;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(project + "/pwned", ec));
    EXPECT_FALSE(std::filesystem::exists("pwned", ec));
}

// A game that loads one shader in its second init() and draws it on the left half of the window, and another in
// its third update() for the right half; the second has a dotted file name ("my.lit", the shader "my").
const char* LateShadersGame = R"(import "engine" for Graphics, Mesh, Shader
class Game {
  construct new() {
    _inits = 0
    _updates = 0
  }
  init() {
    _inits = _inits + 1
    if (_inits == 2) _left = half(-1, Graphics.loadShader("shaders/src/early.slang"))
  }
  update(dt) {
    _updates = _updates + 1
    if (_updates == 3) _right = half(0, Graphics.loadShader("shaders/src/my.lit.slang"))
  }
  half(x, shader) {
    return Graphics.newMesh([
      [x, -1, 0, 1, 1, 1], [x + 1, -1, 0, 1, 1, 1], [x + 1, 1, 0, 1, 1, 1],
      [x, -1, 0, 1, 1, 1], [x + 1, 1, 0, 1, 1, 1], [x, 1, 0, 1, 1, 1]
    ], "triangles", shader)
  }
  draw() {
    if (_left) Graphics.drawMesh(_left)
    if (_right) Graphics.drawMesh(_right)
  }
}
)";

// Shaders the game loads after its load are watched as well; a compiler that fails after writing part of its
// output, or exits 0 without writing any, leaves the drawn shader and its compiled file as they were, also for
// the reload that follows.
TEST_F(HotReloadTest, ShadersLoadedInLaterFramesAreWatchedAndOnlyGoodCompilesReachTheGame)
{
    const SlangcOnPath slangc(dir.path("bin"), "glslang.sh");
    save("game.toml", GameToml);
    save("main.wren", LateShadersGame);
    Orvel3D::ShaderCompiler compiler;
    const auto shader = [&](const std::string& name, float red, float green, float blue) {
        const std::string source = "shaders/src/" + name + ".slang";
        save(source, TestSupport::FlatColourShaderSource(red, green, blue));
        return project + "/" + source;
    };
    ASSERT_TRUE(compiler.compile(shader("early", 1, 0, 0), project + "/shaders/bin/early.spv"));
    ASSERT_TRUE(compiler.compile(shader("my.lit", 0, 1, 0), project + "/shaders/bin/my.lit.spv"));
    ASSERT_TRUE(start()) << host.session().lastLoadError();
    if (!host.renderer().isInitialized())
        GTEST_SKIP() << "no Vulkan device";
    EXPECT_EQ(quadPixel(1), (Pixel{255, 0, 0}));
    EXPECT_EQ(quadPixel(7), (Pixel{0, 255, 0}));

    shader("early", 0, 0, 1);
    shader("my.lit", 1, 1, 1);
    std::string log = pollingFrame();
    EXPECT_NE(log.find("Hot reload: shader 'early' reloaded"), std::string::npos) << log;
    EXPECT_NE(log.find("Hot reload: shader 'my.lit' reloaded"), std::string::npos) << log;
    EXPECT_EQ(quadPixel(1), (Pixel{0, 0, 255}));
    EXPECT_EQ(quadPixel(7), (Pixel{255, 255, 255}));

    const std::string earlyModule = HostTest::TempDir::readAll(project + "/shaders/bin/early.spv");
    const std::string lateModule = HostTest::TempDir::readAll(project + "/shaders/bin/my.lit.spv");
    const struct
    {
        const char* script;
        const char* name;
        std::string logged;
    } badCompiles[] = {
        {"garbage.sh", "early", "(exit code 1)"},
        {"silent.sh", "my.lit", "(the compiler exited with code 0 but wrote no output)"},
    };
    for (const auto& bad : badCompiles)
    {
        SCOPED_TRACE(bad.script);
        SlangcOnPath::install(dir.path("bin"), bad.script);
        const std::string source = shader(bad.name, 1, 0, 1);
        log = pollingFrame();
        EXPECT_NE(log.find("shader hot-reload: compilation failed for '" + source + "' " + bad.logged),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("reloaded"), std::string::npos) << log;
    }
    EXPECT_EQ(HostTest::TempDir::readAll(project + "/shaders/bin/early.spv"), earlyModule);
    EXPECT_EQ(HostTest::TempDir::readAll(project + "/shaders/bin/my.lit.spv"), lateModule);
    EXPECT_EQ(quadPixel(1), (Pixel{0, 0, 255}));
    EXPECT_EQ(quadPixel(7), (Pixel{255, 255, 255}));

    // The reloaded game loads the compiled files again: still the last good ones.
    save("main.wren", LateShadersGame);
    log = pollingFrame();
    EXPECT_NE(log.find("Mounted project root"), std::string::npos) << log;
    EXPECT_EQ(quadPixel(1), (Pixel{0, 0, 255}));
    EXPECT_EQ(quadPixel(7), (Pixel{255, 255, 255}));

    // The reloaded game's later shader is watched again, and its dotted name draws the new code.
    SlangcOnPath::install(dir.path("bin"), "glslang.sh");
    shader("my.lit", 0, 1, 1);
    log = pollingFrame();
    EXPECT_NE(log.find("Hot reload: shader 'my.lit' reloaded"), std::string::npos) << log;
    EXPECT_EQ(quadPixel(7), (Pixel{0, 255, 255}));

    EXPECT_EQ(wholeLog.find("is not a SPIR-V module"), std::string::npos) << wholeLog;
    EXPECT_EQ(wholeLog.find("Vulkan validation:"), std::string::npos) << wholeLog;
}

// A folder project whose load failed stays watched: the first good save loads it.
TEST(HotReloadWithoutWindow, AProjectThatFailedToLoadLoadsAtTheNextGoodSave)
{
    HostTest::TempDir dir;
    dir.write("probe/game.toml", GameToml);
    const std::string mainWren = dir.write("probe/main.wren", "class Game {\n  construct new() { null.x }\n}\n");
    AppHost host;
    ManualClock clock{host};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host.session().mountAndLoadGameProject(dir.path("probe")));
    testing::internal::GetCapturedStdout();
    host.engineConfig().hotReload = true;

    dir.write("probe/main.wren", Game("version 1"));
    const timespec later[2] = {{5000, 0}, {5000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, mainWren.c_str(), later, 0), 0);
    const std::string log = PollingFrame(host, clock);
    EXPECT_NE(log.find("Hot reload: main.wren changed"), std::string::npos) << log;
    EXPECT_TRUE(host.session().gameLoaded()) << host.session().lastLoadError();
    EXPECT_NE(log.find("[Wren] version 1\n"), std::string::npos) << log;
    host.quit(SDL_APP_SUCCESS);
}

// Shaders of one file name in two folders are two shaders: a recompiled one replaces its own compiled file, never
// the other's nor a shaders/bin file of that name.
TEST(HotReloadWithoutWindow, ARecompiledShaderReplacesItsOwnFileOnly)
{
    HostTest::TempDir dir;
    const SlangcOnPath slangc(dir.path("bin"), "recording.sh");
    dir.write("probe/game.toml", GameToml);
    dir.write("probe/main.wren", "import \"engine\" for Graphics\n"
                                 "class Game {\n"
                                 "  construct new() {}\n"
                                 "  init() {\n"
                                 "    Graphics.loadShader(\"one/hello.spv\")\n"
                                 "    Graphics.loadShader(\"two/hello.spv\")\n"
                                 "  }\n"
                                 "  update(dt) {}\n"
                                 "  draw() {}\n"
                                 "}\n");
    for (const char* folder : {"one", "two"})
    {
        dir.write(std::string("probe/") + folder + "/hello.spv", folder);
        dir.write(std::string("probe/") + folder + "/hello.slang", "source");
    }
    dir.write("probe/shaders/bin/hello.spv", "a shader of its own");
    AppHost host;
    ManualClock clock{host};
    ASSERT_TRUE(host.session().mountAndLoadGameProject(dir.path("probe"))) << host.session().lastLoadError();
    host.engineConfig().hotReload = true;

    const std::string source = dir.path("probe/one/hello.slang");
    const timespec later[2] = {{5000, 0}, {5000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), later, 0), 0);
    const std::string log = PollingFrame(host, clock);
    EXPECT_NE(log.find("shader hot-reload: compiled '" + source + "' -> '" + dir.path("probe/one/hello.spv") + "'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Hot reload: shader 'hello' reloaded"), std::string::npos) << log;
    EXPECT_EQ(HostTest::TempDir::readAll(dir.path("probe/one/hello.spv")).compare(0, 4, "\x03\x02\x23\x07"), 0);
    EXPECT_EQ(HostTest::TempDir::readAll(dir.path("probe/two/hello.spv")), "two");
    EXPECT_EQ(HostTest::TempDir::readAll(dir.path("probe/shaders/bin/hello.spv")), "a shader of its own");
    const auto& shaders = host.wren().graphics.shaders;
    ASSERT_EQ(shaders.size(), 2u);
    EXPECT_EQ(shaders[0].path, "one/hello.spv");
    EXPECT_EQ(shaders[0].revision, 1u);
    EXPECT_EQ(shaders[1].revision, 0u);
    host.quit(SDL_APP_SUCCESS);
}

// A package is never watched: a new archive in its place changes nothing while the game runs.
TEST(HotReloadWithoutWindow, APackageProjectIsNotWatched)
{
    HostTest::TempDir dir;
    const SlangcOnPath slangc(dir.path("bin"), "recording.sh");
    dir.write("probe/game.toml", GameToml);
    dir.write("probe/main.wren", Game("version 1"));
    const std::string source = "probe/shaders/src/" + ShaderName + ".slang";
    dir.write(source, TestSupport::FlatColourShaderSource(1, 0, 0));
    dir.write("probe/shaders/bin/" + ShaderName + ".spv", "compiled");
    const std::string zip = dir.path("probe.zip");
    ASSERT_TRUE(HostTest::zipFolder(dir.path("probe"), zip));

    AppHost host;
    ManualClock clock{host};
    ASSERT_TRUE(host.session().mountAndLoadGameProject(zip)) << host.session().lastLoadError();
    ASSERT_FALSE(host.wren().shaderSources.empty()) << "the game registered a shader source";
    host.engineConfig().hotReload = true;
    PollingFrame(host, clock);

    dir.write("probe/main.wren", Game("version 2"));
    dir.write(source, TestSupport::FlatColourShaderSource(0, 1, 0));
    std::filesystem::remove(zip);
    ASSERT_TRUE(HostTest::zipFolder(dir.path("probe"), zip));
    const timespec later[2] = {{5000, 0}, {5000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, zip.c_str(), later, 0), 0);
    const std::string log = PollingFrame(host, clock);
    EXPECT_EQ(log.find("Hot reload"), std::string::npos) << log;
    EXPECT_NE(log.find("[Wren] version 1\n"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(dir.path("bin/arguments"))) << "no compiler ran";
    host.quit(SDL_APP_SUCCESS);
}

// A game whose init() loads a sound and plays it looping and builds a textured level, and prints `version` at
// every update with what its sound says; `more` is appended to init().
std::string SoundAndTextureGame(const std::string& version, const std::string& more = "")
{
    return "import \"engine\" for Audio, Resource, Scene\n"
           "class Game {\n"
           "  construct new() {}\n"
           "  init() {\n"
           "    _tone = Resource.loadSound(\"sounds/click.wav\")\n"
           "    _tone.setLooping(true)\n"
           "    _tone.play()\n"
           "    _scene = Scene.new()\n"
           "    Resource.loadBlend(\"levels/crate.blend\").instantiate(\"Crate\", _scene, \"crate.\")\n" +
           more +
           "  }\n"
           "  update(dt) { System.print(\"" +
           version +
           " looping %(_tone.isLooping())\") }\n"
           "  draw() {}\n"
           "}\n";
}

// The trial load of a changed project gets sounds and a level as a real load does, so a game that uses them in
// init() reloads. A trial that is thrown away leaves nothing behind: its sound played on a device of its own
// (the game's listener never moved), and it took no texture slot.
TEST_F(HotReloadTest, AGameWhoseInitLoadsASoundAndATextureReloadsAndATrialLeavesNothingBehind)
{
    std::filesystem::create_directories(project + "/sounds");
    std::filesystem::copy_file(std::string(ORVEL_SOURCE_DIR) + "/examples/lantern/sounds/click.wav",
                               project + "/sounds/click.wav");
    dir.write("probe/levels/crate.blend", BlendContentTest::gameSceneFile());
    std::filesystem::copy_file(std::string(ORVEL_FIXTURES_DIR) + "/blend/material_partial_VC.png",
                               project + "/levels/crate.png");
    save("game.toml", GameToml);
    save("main.wren", SoundAndTextureGame("version 1"));
    const bool started = start();
    if (!host.renderer().isInitialized())
        GTEST_SKIP() << "no Vulkan device";
    if (host.wren().audio == nullptr)
        GTEST_SKIP() << "OpenAL Soft opened no device (ALSOFT_DRIVERS=null expected)";
    ASSERT_TRUE(started) << host.session().lastLoadError();
    EXPECT_NE(pollingFrame().find("[Wren] version 1 looping true\n"), std::string::npos);
    const std::size_t textures = host.renderer().stats().liveTextures;
    ASSERT_GT(textures, 1u) << "the level's image is a texture besides the white default";

    save("main.wren", SoundAndTextureGame("version 2"));
    std::string log = pollingFrame();
    EXPECT_NE(log.find("Loaded game: 'Reload Probe'"), std::string::npos) << log;
    EXPECT_NE(log.find("[Wren] version 2 looping true\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("does not load"), std::string::npos) << log;
    EXPECT_FALSE(host.renderer().terminal().isOverlayVisible()) << host.renderer().terminal().overlayMessage();
    EXPECT_EQ(host.renderer().stats().liveTextures, textures) << "the reload finds the level's image again";

    // A save whose init() plays its sound, moves the listener and then fails: refused, and nothing of it stays.
    save("main.wren", SoundAndTextureGame("version 3", "    Audio.setPosition(9, 9, 9)\n"
                                                       "    Fiber.abort(\"not this one\")\n"));
    log = pollingFrame();
    EXPECT_NE(log.find("Hot reload: the changed project does not load"), std::string::npos) << log;
    EXPECT_EQ(host.renderer().terminal().overlayTitle(), "Hot reload: Game.init() failed (the running game goes on)");
    EXPECT_NE(log.find("[Wren] version 2 looping true\n"), std::string::npos) << log;
    EXPECT_EQ(host.renderer().stats().liveTextures, textures) << "the trial took no texture slot";
    float x = -1, y = -1, z = -1;
    host.wren().audio->getPosition(&x, &y, &z);
    EXPECT_EQ(x, 0.0f) << "the trial's sound calls reached the game's device";
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(wholeLog.find("Vulkan validation:"), std::string::npos) << wholeLog;
}

// A game.toml typo saved while the game runs is a failed reload: the window keeps the running game's title and
// size, and the overlay names the file, the line and the column.
TEST_F(HotReloadTest, AGameTomlThatDoesNotParseKeepsTheRunningGameAndItsWindow)
{
    save("game.toml", GameToml);
    save("main.wren", Game("version 1"));
    ASSERT_TRUE(start()) << host.session().lastLoadError();
    frame();
    save("game.toml", "[Game]\nname = \"Reload Probe\"\n[Window\nwidth = 640\n");
    const std::string log = pollingFrame();
    EXPECT_NE(log.find("Hot reload: the changed project does not load"), std::string::npos) << log;
    EXPECT_NE(log.find("[Wren] version 1\n"), std::string::npos) << "the old game runs on: " << log;
    frame();
    EXPECT_STREQ(SDL_GetWindowTitle(host.window()), "Reload Probe");
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(host.window(), &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(host.gameConfig().name, "Reload Probe");
    EXPECT_TRUE(host.renderer().terminal().isOverlayVisible());
    EXPECT_EQ(host.renderer().terminal().overlayTitle(),
              "Hot reload: game.toml does not parse (the running game goes on)");
    EXPECT_EQ(host.renderer().terminal().overlayMessage().rfind("game.toml, line 3, column ", 0), 0u)
        << host.renderer().terminal().overlayMessage();

    // The fixed save reloads.
    save("game.toml", "[Game]\nname = \"Reload Probe\"\n[Window]\nwidth = 400\nheight = 300\n");
    pollingFrame();
    frame();
    SDL_GetWindowSizeInPixels(host.window(), &width, &height);
    EXPECT_EQ(width, 400);
    EXPECT_FALSE(host.renderer().terminal().isOverlayVisible());
}

// Closing the window or a signal during the trial load of a changed project stops the trial at once, as it stops
// any other long call: the trial does not run out its whole load budget first.
TEST_F(HotReloadTest, AQuitStopsAnEndlessTrialLoad)
{
    save("game.toml", GameToml);
    save("main.wren", Game("version 1"));
    ASSERT_TRUE(start()) << host.session().lastLoadError();
    frame();
    bool quitting = false;
    host.wren().quitRequested = [&quitting] { return quitting; };
    save("main.wren", "class Game {\n  construct new() {}\n  init() {\n    while (true) {}\n  }\n  update(dt) {}\n"
                      "  draw() {}\n}\n");
    quitting = true;
    const std::string log = pollingFrame();
    EXPECT_NE(log.find("Hot reload: the changed project does not load"), std::string::npos) << log;
    EXPECT_NE(host.renderer().terminal().overlayMessage().find("The script was stopped: the runtime quits."),
              std::string::npos)
        << host.renderer().terminal().overlayMessage();
}

// A watched file that is missing when the watching starts and then appears is a change: a project without
// main.wren or game.toml loads once the file is saved, and a new engine.toml is read.
struct AppearingFile
{
    const char* name; // the file held back at start-up and saved afterwards
    std::string content;
    const char* logged; // what the poll after the save logs
};

class FileThatAppears : public HotReloadTest, public testing::WithParamInterface<AppearingFile>
{
};

TEST_P(FileThatAppears, IsAChange)
{
    const AppearingFile& file = GetParam();
    host.session().setBaseDirectory(dir.path("engine"));
    std::filesystem::create_directories(dir.path("engine"));
    const std::string name = file.name;
    if (name != "game.toml")
        save("game.toml", GameToml);
    if (name != "main.wren")
        save("main.wren", Game("version 1"));
    const bool loaded = start();
    EXPECT_EQ(loaded, name == "engine.toml") << host.session().lastLoadError();
    pollingFrame();
    if (name == "engine.toml")
        save("../engine/engine.toml", file.content);
    else
        save(name, file.content);
    const std::string log = pollingFrame();
    EXPECT_NE(log.find(file.logged), std::string::npos) << log;
    EXPECT_TRUE(host.session().gameLoaded()) << host.session().lastLoadError();
    if (name == "engine.toml")
        EXPECT_EQ(host.engineConfig().name, "Appeared");
    else
        EXPECT_NE(frame().find("[Wren] version 1\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(HotReload, FileThatAppears,
                         testing::Values(AppearingFile{"main.wren", Game("version 1"), "Hot reload: main.wren changed"},
                                         AppearingFile{"game.toml", GameToml, "Hot reload: game.toml changed"},
                                         AppearingFile{"engine.toml", "[engine]\nname = \"Appeared\"\n",
                                                       "Hot reload: engine.toml changed"}),
                         [](const testing::TestParamInfo<AppearingFile>& param) {
                             std::string name = param.param.name;
                             name[name.find('.')] = '_';
                             return name;
                         });

} // namespace
