// A game that sees, speaks and shows, on a real window under the test's display with the real renderer: input
// made of SDL events travels through SDL's queue and the host into the script; a GUI window's button is clicked
// and its field typed into by synthetic mouse and keyboard events; window requests take effect at the start of
// the next frame; Engine.screenshot writes a PNG whose pixels are checked; every logger method names the
// script's line. SDL's layer here offers no virtual joystick, so the gamepad is a synthetic one: its events go
// through the same queue as a real pad's.
#include "app/app_host.h"
#include "host_test_support.h"
#include "sdl_test_events.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Orvel3D::AppHost;
using namespace SdlTestEvents;

namespace
{

const char* GameToml = "[Game]\nname = \"Senses\"\n[Window]\nwidth = 640\nheight = 480\n";

// Frame by frame: the first frames report input and the GUI, frame 6 asks for a screenshot, frame 7 for a new
// window and design size, frame 8 reads them back. A green quad fills the right part of the screen.
const char* SensesGame = R"wren(import "engine" for Engine, Input, Window, Gui, Logger, Math, Graphics
class Game {
  construct new() {
    _frame = 0
    _clicks = 0
    _text = ""
  }
  init() {
    _shader = Graphics.loadShader("hello")
    _quad = Graphics.newMesh([
      [0.2, -0.9, 0, 0, 1, 0], [0.9, -0.9, 0, 0, 1, 0], [0.9, 0.9, 0, 0, 1, 0],
      [0.2, -0.9, 0, 0, 1, 0], [0.9, 0.9, 0, 0, 1, 0], [0.2, 0.9, 0, 0, 1, 0]
    ], "triangles", _shader)
  }
  update(dt) {
    _frame = _frame + 1
    if (_frame == 1) {
      Logger.info("%(Engine.Name()) %(Engine.Version())") // info line
      Logger.warn(Math.max(2, Math.sqrt(16))) // warn line
      Logger.error("broken {}") // error line
      Logger.dump([_frame, Math.pi() > 3]) // dump line
    }
    System.print("input %(_frame) %(Input.mouseX()) %(Input.mouseY()) %(Input.mouseLeft()) %(Input.mouseJustPressedLeft()) %(Input.mouseWheelY()) %(Input.key("W")) %(Input.keyJustPressed("W")) %(Input.gamepadCount()) %(Input.gamepadButton(0, 0)) %(Input.gamepadAxis(0, 0) > 0.49)")
    if (Gui.beginWindow("Panel", 0, 0, 300, 250)) {
      Gui.layoutRowDynamic(40, 1)
      Gui.label("Hello")
      if (Gui.buttonLabel("Press")) _clicks = _clicks + 1
      _text = Gui.editString(_text, 32)
    }
    Gui.endWindow()
    System.print("gui %(_frame) %(_clicks) [%(_text)] %(Gui.lastEditCommitted())")
    if (_frame == 6) System.print("shot %(Engine.screenshot("shots/frame.png"))")
    if (_frame == 7) {
      Window.setSize(800, 600)
      Window.setDesignSize(320, 240, "letterbox")
      Window.setFullscreen(false)
    }
    System.print("window %(_frame) %(Window.getWidth()) %(Window.getHeight()) %(Window.getTitle()) %(Window.getFullscreen()) %(Window.getDesignWidth()) %(Window.getDesignHeight()) %(Window.getScaleMode())")
  }
  draw() { Graphics.drawMesh(_quad) }
}
)wren";

// The blank-separated words of `line`.
std::vector<std::string> fieldsOf(const std::string& line)
{
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

// The line the script printed that starts with `prefix` ("" when there is none).
std::string lineStarting(const std::string& log, const std::string& prefix)
{
    const size_t at = log.find("[Wren] " + prefix);
    if (at == std::string::npos)
        return "";
    const size_t start = at + 7;
    return log.substr(start, log.find('\n', start) - start);
}

class ScriptSensesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (DISPLAY unset); the script needs a window";
        unsetenv("SDL_VIDEODRIVER");
        project = dir.path("senses");
        dir.write("senses/game.toml", GameToml);
        dir.write("senses/main.wren", SensesGame);
        std::filesystem::copy_file(std::string(ORVEL_SOURCE_DIR) + "/examples/hello/shaders/bin/hello.spv",
                                   dir.write("senses/shaders/bin/hello.spv", ""),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        host.quit(SDL_APP_SUCCESS);
        SDL_Quit();
    }

    // Starts the host on `path` as the program does with it as its argument.
    void start(std::string path)
    {
        std::string name = "orvel3d";
        std::vector<char*> argv{name.data(), path.data(), nullptr};
        testing::internal::CaptureStdout();
        const SDL_AppResult started = host.init(2, argv.data());
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_EQ(started, SDL_APP_CONTINUE) << log;
        ASSERT_TRUE(host.session().gameLoaded()) << host.session().lastLoadError();
        if (!host.renderer().isInitialized())
            GTEST_SKIP() << "no Vulkan device";
    }

    // The screenshot "frame_<time>.png" in `folder`, or "" when there is none.
    static std::string shotIn(const std::string& folder)
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().filename().string().rfind("frame_", 0) == 0 && entry.path().extension() == ".png")
                return entry.path().string();
        return "";
    }

    // Pushes `events` through SDL's queue, hands everything SDL has to the host as the main loop does, runs one
    // frame and returns what was logged during it.
    // `focusLost` tells whether the window lost the focus after the events were pushed, which releases keys and
    // buttons and forgets their presses.
    std::string frame(const std::vector<SDL_Event>& events = {})
    {
        testing::internal::CaptureStdout();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) // what the display sent first (other tests' windows may take the focus)
            host.handleEvent(&polled);
        for (SDL_Event event : events)
            SDL_PushEvent(&event);
        focusLost = false;
        while (SDL_PollEvent(&polled))
        {
            focusLost = focusLost || polled.type == SDL_EVENT_WINDOW_FOCUS_LOST;
            host.handleEvent(&polled);
        }
        host.iterate();
        return testing::internal::GetCapturedStdout();
    }

    bool focusLost = false;

    HostTest::TempDir dir;
    std::string project;
    AppHost host;
};

} // namespace

TEST_F(ScriptSensesTest, EventsGuiWindowRequestsScreenshotAndLogLines)
{
    std::filesystem::create_directories(project + "/shots");
    start(project);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string first = frame();
    for (const char* marker : {"// info line", "// warn line", "// error line", "// dump line"})
    {
        EXPECT_NE(first.find("[main.wren:" + std::to_string(HostTest::LineOf(SensesGame, marker)) + "] "),
                  std::string::npos)
            << marker << "\n"
            << first;
    }
    EXPECT_NE(first.find("[INFO] [main.wren:" + std::to_string(HostTest::LineOf(SensesGame, "// info line")) +
                         "] Orvel3D 202601.001\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("[WARN] [main.wren:" + std::to_string(HostTest::LineOf(SensesGame, "// warn line")) + "] \n"),
              std::string::npos)
        << "a message that is not a String is logged empty: " << first;
    EXPECT_NE(first.find("[ERROR] [main.wren:" + std::to_string(HostTest::LineOf(SensesGame, "// error line")) +
                         "] broken {}\n"),
              std::string::npos);
    EXPECT_NE(first.find("] [1, true]\n"), std::string::npos) << first;

    // Keys, mouse, wheel and a gamepad; the press lands on the GUI's button in the same frame.
    std::string log = frame({keyEvent(SDL_SCANCODE_W, true), mouseMotionEvent(150, 98), mouseButtonEvent(150, 98, true),
                             wheelEvent(0, 2), gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 42), buttonEvent(42, 0, true),
                             axisEvent(42, 0, 16384)});
    EXPECT_EQ(lineStarting(log, "input "), "input 2 150 98 true true 2 true true 1 true true") << log;
    EXPECT_EQ(lineStarting(log, "gui "), "gui 2 1 [] false") << "the button was clicked: " << log;

    log = frame({mouseButtonEvent(150, 98, false), mouseMotionEvent(150, 142), mouseButtonEvent(150, 142, true)});
    // The held key is no longer just pressed; the button, let go and pressed again within the frame, is pressed
    // anew. Whether they are still held is not compared, since another window on the shared display may take the
    // focus, which releases them. The wheel was cleared after frame 2.
    std::vector<std::string> fields = fieldsOf(lineStarting(log, "input "));
    ASSERT_EQ(fields.size(), 12u) << log;
    for (size_t held : {4u, 7u})
        fields[held] = "-";
    if (focusLost) // the new press went with the focus
        fields[5] = "?";
    EXPECT_EQ(fields, (std::vector<std::string>{"input", "3", "150", "142", "-", focusLost ? "?" : "true", "0", "-",
                                                "false", "1", "true", "true"}))
        << log;
    EXPECT_EQ(lineStarting(log, "gui "), "gui 3 1 [] false") << log;

    log = frame({mouseButtonEvent(150, 142, false), textEvent("h"), textEvent("i")});
    EXPECT_EQ(lineStarting(log, "gui "), "gui 4 1 [hi] false") << "typed into the focused field: " << log;

    log = frame({keyEvent(SDL_SCANCODE_RETURN, true)});
    EXPECT_EQ(lineStarting(log, "gui "), "gui 5 1 [hi] true") << "Enter commits the field: " << log;

    log = frame({keyEvent(SDL_SCANCODE_RETURN, false), keyEvent(SDL_SCANCODE_W, false)});
    EXPECT_EQ(lineStarting(log, "shot "), "shot true") << log;
    EXPECT_EQ(lineStarting(log, "window "), "window 6 640 480 Senses false 640 480 stretch") << log;
    const std::string shot = shotIn(project + "/shots");
    ASSERT_FALSE(shot.empty()) << "the screenshot is written below the project folder, stamped in its file name";
    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(shot.c_str(), &width, &height, &channels, 4),
                                                     stbi_image_free);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    auto pixel = [&](int x, int y) {
        const stbi_uc* p = pixels.get() + (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(500, 240), (std::vector<int>{0, 255, 0, 255})) << "the green quad";
    EXPECT_NE(pixel(150, 200), pixel(40, 450)) << "the GUI window stands out from the cleared background";
    EXPECT_EQ(pixel(40, 450)[3], 255);

    // Requests made in frame 7 are carried out at the start of frame 8, which reads them back.
    log = frame();
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(host.window(), &w, &h);
    EXPECT_EQ(w, 640) << "not before the next frame";
    log = frame();
    SDL_GetWindowSizeInPixels(host.window(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(host.renderer().viewportConfig().designWidth, 320);
    EXPECT_EQ(host.renderer().getScaleMode(), Orvel3D::ScaleMode::Letterbox);
    EXPECT_EQ(lineStarting(log, "window "), "window 8 800 600 Senses false 320 240 letterbox") << log;
}

TEST_F(ScriptSensesTest, PackagedGame_ScreenshotGoesBesideThePackage)
{
    const std::string package = dir.path("senses.zip");
    ASSERT_TRUE(HostTest::zipFolder(project, package));
    std::filesystem::create_directories(dir.path("shots"));
    start(package);
    if (IsSkipped() || HasFatalFailure())
        return;
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_FALSE(shotIn(dir.path("shots")).empty()) << "in the folder that holds the package";
}

// Taps whose press and release reach SDL's queue between two frames (a quick click, a touchpad tap, a key tap)
// are seen as just pressed in the next frame, and only then.
const char* const TapsGame = R"wren(import "engine" for Input
class Game {
  construct new() { _frame = 0 }
  init() {}
  update(dt) {
    _frame = _frame + 1
    System.print("taps %(_frame) %(Input.mouseLeft()) %(Input.mouseJustPressedLeft()) %(Input.mouseJustPressedRight()) %(Input.key("Space")) %(Input.keyJustPressed("Space"))")
  }
  draw() {}
}
)wren";

TEST_F(ScriptSensesTest, TapsInsideOneFrameAreJustPressedInTheNext)
{
    dir.write("senses/main.wren", TapsGame);
    start(project);
    if (IsSkipped() || HasFatalFailure())
        return;
    frame();
    const std::vector<SDL_Event> taps = {mouseButtonEvent(20, 30, true),
                                         mouseButtonEvent(20, 30, false),
                                         mouseButtonEvent(20, 30, true, SDL_BUTTON_RIGHT),
                                         mouseButtonEvent(20, 30, false, SDL_BUTTON_RIGHT),
                                         keyEvent(SDL_SCANCODE_SPACE, true),
                                         keyEvent(SDL_SCANCODE_SPACE, false)};
    // Another test's window taking the focus in between forgets the taps, rightly; such a frame is tried again.
    std::string log = frame(taps);
    for (int retry = 0; retry < 3 && focusLost; ++retry)
        log = frame(taps);
    const std::string tapped = lineStarting(log, "taps ");
    EXPECT_EQ(tapped.substr(tapped.find(' ', 5)), " false true true false true") << log;
    log = frame();
    const std::string after = lineStarting(log, "taps ");
    EXPECT_EQ(after.substr(after.find(' ', 5)), " false false false false false") << log;
}

// Screenshot requests as a game makes them: into folders that do not exist yet, with an extension of its own,
// twice in a frame, through a folder that is a symbolic link out of the project, and again within a second.
const char* const ShotsGame = R"wren(import "engine" for Engine
class Game {
  construct new() { _frame = 0 }
  init() {}
  update(dt) {
    _frame = _frame + 1
    if (_frame == 2) System.print("shots %(_frame) %(Engine.screenshot("made/deep/a.x.desktop")) %(Engine.screenshot("made/b.png"))")
    if (_frame == 3) System.print("shots %(_frame) %(Engine.screenshot("linkdir/esc.png")) %(Engine.screenshot("made/deep/a.desktop"))")
    if (_frame == 4) System.print("shots %(_frame) %(Engine.screenshot("made/deep/a.png"))")
  }
  draw() {}
}
)wren";

TEST_F(ScriptSensesTest, ScreenshotsAreSavedBelowTheProjectAsNewPngFilesOrRefused)
{
    dir.write("senses/main.wren", ShotsGame);
    std::filesystem::create_directories(dir.path("outside"));
    std::filesystem::create_directory_symlink(dir.path("outside"), project + "/linkdir");
    start(project);
    if (IsSkipped() || HasFatalFailure())
        return;
    std::string log = frame();
    for (int i = 0; i < 3; ++i)
        log += frame();
    EXPECT_NE(log.find("shots 2 true false"), std::string::npos) << "one request per frame: " << log;
    EXPECT_NE(log.find("refused: a screenshot is already requested in this frame"), std::string::npos) << log;
    EXPECT_NE(log.find("shots 3 false true"), std::string::npos) << log;
    EXPECT_NE(log.find("'linkdir/esc.png' refused: a folder in the path is a symbolic link"), std::string::npos) << log;
    EXPECT_NE(log.find("shots 4 true"), std::string::npos) << log;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;

    // Every accepted request is a file of its own, even when two fall in the same second under the same name.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(project + "/made/deep", ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u) << log;
    for (const std::string& name : names)
    {
        EXPECT_EQ(std::filesystem::path(name).extension(), ".png") << name;
        int width = 0;
        int height = 0;
        int channels = 0;
        EXPECT_TRUE(stbi_info((project + "/made/deep/" + name).c_str(), &width, &height, &channels)) << name;
        EXPECT_EQ(width, 640) << name;
    }
    EXPECT_EQ(names[0].rfind("a.x_", 0), 0u) << names[0];
    EXPECT_FALSE(std::filesystem::exists(project + "/made/b.png"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("outside")));
}
