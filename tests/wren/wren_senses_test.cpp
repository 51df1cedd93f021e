// The game's senses and voice through real scripts on the real host: Engine, Input, Window, Gui, Logger, Math
// and Audio without a device. Input comes from SDL events fed to a real snapshot, the GUI is a real Nuklear
// context, and log lines are read as the logger writes them (file and line of the script call).
#include "../host/sdl_test_events.h"
#include "wren_test_support.h"

#include "core/input_state.h"

#include <nuklear.h>

#include <cmath>
#include <sstream>

using namespace Orvel3D;
using WrenTest::WrenHostTest;
using namespace SdlTestEvents;

namespace
{

// A game whose update(dt) runs `body` with the engine's classes imported; init() and draw() do nothing.
std::string gameWithUpdate(const std::string& body)
{
    // Tests that need their own classes end `body` by closing update(dt) and Game, then leave a
    // method open, which the two closing braces here complete.
    return "import \"engine\" for Engine, Input, Window, Gui, Logger, Math, Audio, Resource, Source, Mesh, Graphics\n"
           "class Game {\n  construct new() {}\n  init() {}\n  draw() {}\n  update(dt) {\n" +
           body + "\n  }\n}\n";
}

// The 1-based number of the first line of `text` that contains `marker`.

class WrenSensesTest : public WrenHostTest
{
protected:
    // Loads a game whose update(dt) runs `body`, then runs one update.
    void runUpdate(const std::string& body)
    {
        // Kept so that tests can find lines of the generated source with LineOf.
        script = gameWithUpdate(body);
        writeProject({{"main.wren", script}});
        mountProject(false);
        ASSERT_TRUE(loadMain()) << wren.errorsText();
        wren.scriptName = "main.wren";
        EXPECT_TRUE(wren.update(0.016)) << wren.errorsText();
    }

    // The log lines (without the time) that the logger wrote for the script.
    std::vector<std::string> scriptLines() const
    {
        std::vector<std::string> lines;
        for (const auto& [level, line] : logLines)
        {
            // The first "] [" closes the time stamp, and host lines tagged [Wren] are left out.
            // The slice starts at the level and drops the final character: for "[t] [INFO] x!", at
            // is 2 and the result is "[INFO] x".
            const size_t at = line.find("] [");
            if (at != std::string::npos && line.find("[Wren]") == std::string::npos)
                lines.push_back(line.substr(at + 2, line.size() - at - 3));
        }
        return lines;
    }

    std::string script;
};

} // namespace

TEST_F(WrenSensesTest, EngineIdentityAndScreenshotRequests_OnlyRelativePathsWithoutParentStepsOnePerFrame)
{
    runUpdate(R"wren(
    System.print([Engine.Name(), Engine.Version(), Engine.VersionYear(), Engine.VersionMonth(), Engine.VersionPatch()])
    for (path in ["", "/tmp/a.png", "../a.png", "shots/../../a.png", "C:/a.png", 7, "b.v2/c.png", "shots/a.png"]) {
      System.print("%(path) -> %(Engine.screenshot(path))")
    })wren");
    // Refused: empty, absolute, parent-stepping, drive-lettered and non-String paths. "b.v2/c.png"
    // passes because a dot inside a name is not a parent step, and "shots/a.png" is refused only
    // because the frame already holds a request.
    EXPECT_EQ(printed(),
              (std::vector<std::string>{"[Orvel3D, 202601.001, 2026, 1, 1]", " -> false", "/tmp/a.png -> false",
                                        "../a.png -> false", "shots/../../a.png -> false", "C:/a.png -> false",
                                        "7 -> false", "b.v2/c.png -> true", "shots/a.png -> false"}));
    EXPECT_TRUE(wren.screenshotRequested);
    EXPECT_EQ(wren.screenshotPath, "b.v2/c.png")
        << "refused requests store nothing; a second in the same frame is refused, so the first is saved";
}

TEST_F(WrenSensesTest, Input_ReadsTheSnapshotThatSdlEventsFilled)
{
    InputState input;
    wren.input = &input;
    // Instance id 7 is the only gamepad, which scripts read as index 0; its axis 1 at -32768 reads
    // as -1.
    const SDL_Event events[] = {
        keyEvent(SDL_SCANCODE_A, true),  keyEvent(SDL_SCANCODE_LSHIFT, true, SDL_KMOD_LSHIFT),
        mouseMotionEvent(120.5f, 64.0f), mouseButtonEvent(120.5f, 64.0f, true, SDL_BUTTON_RIGHT),
        wheelEvent(-1.0f, 2.0f),         gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 7),
        buttonEvent(7, 3, true),         axisEvent(7, 1, -32768),
    };
    for (const SDL_Event& event : events)
        input.feedEvent(&event);

    runUpdate(R"wren(
    System.print([Input.mouseX(), Input.mouseY(), Input.mouseLeft(), Input.mouseRight(), Input.mouseMiddle()])
    System.print([Input.mouseJustPressedLeft(), Input.mouseJustPressedRight(), Input.mouseWheelX(), Input.mouseWheelY()])
    System.print([Input.key("A"), Input.keyJustPressed("A"), Input.key("B"), Input.key("No Such Key"), Input.key(4)])
    System.print([Input.modShift(), Input.modCtrl(), Input.modAlt(), Input.gamepadCount()])
    System.print([Input.gamepadButton(0, 3), Input.gamepadButton(0.9, 3.7), Input.gamepadButton(0, 26), Input.gamepadButton(1, 3)])
    System.print([Input.gamepadButton(0/0, 3), Input.gamepadButton(1e300, -1e300), Input.gamepadAxis(0, 1), Input.gamepadAxis(0, 6)]))wren");
    // Ends the first frame: just-pressed flags and the wheel reset, while held keys, buttons and
    // the mouse position stay.
    input.endFrame();
    EXPECT_TRUE(wren.update(0.016));
    wren.input = nullptr;
    EXPECT_TRUE(wren.update(0.016));
    // Traced: index 0.9 and button 3.7 are truncated to 0 and 3. Button 26 and gamepad 1 are out
    // of range, 1e300 and -1e300 give false, and axis 6 reads 0. Input.key(4) and an unknown key
    // name are false.
    const std::vector<std::string> expected{
        "[120.5, 64, false, true, false]",
        "[false, true, -1, 2]",
        "[true, true, false, false, false]",
        "[true, false, false, 1]",
        "[true, true, false, false]",
        "[true, false, -1, 0]", // NaN counts as 0, the checked conversion's answer
        // The next frame: held, no longer just pressed; the wheel was cleared by endFrame.
        "[120.5, 64, false, true, false]",
        "[false, false, 0, 0]",
        "[true, false, false, false, false]",
        "[true, false, false, 1]",
        "[true, true, false, false]",
        "[true, false, -1, 0]",
        // Without a snapshot (the first load's init() runs before the first frame) everything is 0 or false.
        "[0, 0, false, false, false]",
        "[false, false, 0, 0]",
        "[false, false, false, false, false]",
        "[false, false, false, 0]",
        "[false, false, false, false]",
        "[false, false, 0, 0]",
    };
    EXPECT_EQ(printed(), expected);
}

TEST_F(WrenSensesTest, Window_FactsAndRequestsThatOverwriteEachOther)
{
    wren.windowWidth = 1600;
    wren.windowHeight = 1200;
    wren.windowTitle = "Probe";
    wren.windowFullscreen = true;
    wren.designWidth = 320;
    wren.designHeight = 240;
    wren.scaleMode = ScaleMode::Letterbox;
    runUpdate(R"wren(
    System.print([Window.getWidth(), Window.getHeight(), Window.getTitle(), Window.getFullscreen()])
    System.print([Window.getDesignWidth(), Window.getDesignHeight(), Window.getScaleMode()])
    Window.setFullscreen(true)
    Window.setFullscreen(1)
    Window.setSize(0, 600)
    Window.setSize(1e300, -3.9)
    Window.setDesignSize(640.7, 480, "integer")
    Window.setScaleMode(7))wren");
    // Only the facts print; the setters only make requests, and a later call of each kind replaces
    // the earlier one.
    EXPECT_EQ(printed(), (std::vector<std::string>{"[1600, 1200, Probe, true]", "[320, 240, letterbox]"}));
    EXPECT_TRUE(wren.fullscreenRequested);
    EXPECT_FALSE(wren.requestedFullscreen) << "only the value true asks for fullscreen";
    EXPECT_TRUE(wren.sizeRequested);
    EXPECT_EQ(wren.requestedWidth, 2147483647) << "sizes saturate instead of overflowing";
    // -3.9 is cut toward zero to -3, and the earlier setSize(0, 600) leaves no trace.
    EXPECT_EQ(wren.requestedHeight, -3);
    EXPECT_TRUE(wren.designRequested);
    // The setDesignSize(640.7, 480, "integer") request is replaced by setScaleMode(7), which sends
    // the host's current design size, 320 by 240.
    EXPECT_EQ(wren.requestedDesignWidth, 320) << "setScaleMode keeps the current design size";
    EXPECT_EQ(wren.requestedDesignHeight, 240);
    EXPECT_EQ(wren.requestedScaleMode, ScaleMode::Stretch) << "a mode that is not a String is stretch";
}

TEST_F(WrenSensesTest, Math_FollowsTheStandardLibraryAndKeepsTheFirstArgumentOnTiesAndNan)
{
    runUpdate(R"wren(
    System.print([Math.cos(0), Math.sin(0), Math.tan(0), Math.acos(1), Math.asin(0), Math.atan(0), Math.atan2(1, 0) == Math.pi() / 2])
    System.print([Math.ceil(1.2), Math.floor(-1.2), Math.sqrt(9), Math.pow(2, 10), Math.exp(0), Math.log(Math.e()), Math.log10(1000), Math.abs(-3)])
    var negZero = -0
    System.print([Math.min(1, 2), Math.max(1, 2), (1 / Math.min(0, negZero)), (1 / Math.max(negZero, 0))])
    System.print([Math.min(0/0, 1).isNan, Math.max(0/0, 1).isNan, Math.min(1, 0/0), Math.max(1, 0/0)])
    System.print([Math.sqrt(-1).isNan, Math.log(0), Math.pi(), Math.e(), Math.cos("x")]))wren");
    // Ties and NaN keep the first argument. min(0, -0) is 0, so 1 / 0 is infinity; max(-0, 0) is
    // -0, so 1 / -0 is -infinity. min(NaN, 1) is NaN, but min(1, NaN) is 1. Math.cos("x") prints
    // 1, the same as cos(0).
    EXPECT_EQ(printed(), (std::vector<std::string>{
                             "[1, 0, 0, 0, 0, 0, true]",
                             "[2, -2, 3, 1024, 1, 1, 3, 3]",
                             "[1, 2, infinity, -infinity]",
                             "[true, true, 1, 1]",
                             "[true, -infinity, 3.1415926535898, 2.718281828459, 1]",
                         }));
}

TEST_F(WrenSensesTest, Logger_NamesTheScriptCallsOwnModuleAndLine)
{
    writeProject({{"util/helper.wren", "import \"engine\" for Logger\nclass Helper {\n"
                                       "  static say() {\n    Logger.warn(\"from the helper\")\n  }\n}\n"}});
    // The import of Helper stands below Game but has run by the time update(dt) calls
    // Helper.say().
    runUpdate(R"wren(
    Logger.info("plain") // first
    for (i in 0...3) {
      var x = i
    }
    Logger.warn("after a loop {} \%s {0}") // second
    Logger.error(
      ["a multi-line", "expression"].join(" ")
    ) // third: the call instruction stands where its argument list closes
    Logger.info(42) // fourth
    Helper.say()
  }
}
import "util/helper" for Helper
class Unused {
  construct new() {}
  nothing() {)wren");
    const std::vector<std::string> expected{
        "[INFO] [main.wren:" + std::to_string(HostTest::LineOf(script, "// first")) + "] plain",
        "[WARN] [main.wren:" + std::to_string(HostTest::LineOf(script, "// second")) + "] after a loop {} %s {0}",
        "[ERROR] [main.wren:" + std::to_string(HostTest::LineOf(script, "// third")) + "] a multi-line expression",
        "[INFO] [main.wren:" + std::to_string(HostTest::LineOf(script, "// fourth")) + "] ",
        "[WARN] [helper:4] from the helper",
    };
    EXPECT_EQ(scriptLines(), expected);
}

TEST_F(WrenSensesTest, LoggerDump_ShowsEveryValueByItsOwnText)
{
    runUpdate(R"wren(
    Logger.dump(2.5)
    Logger.dump(3)
    Logger.dump(1e21)
    Logger.dump(123456789012)
    Logger.dump(0.1 + 0.2)
    Logger.dump(-0)
    Logger.dump(0/0)
    Logger.dump(null)
    Logger.dump(true)
    Logger.dump("{} stays")
    Logger.dump([1, "two", [3], null])
    Logger.dump({"k": 1})
    Logger.dump(Source)
    Logger.dump(Fn.new { 1 })
    Logger.dump(Sticker.new("ok"))
    Logger.dump(Broken.new())
    Logger.dump([Sticker.new("inside")])
    Logger.dump(Wrong.new())
    System.print("the caller goes on")
  }
}
class Sticker {
  construct new(text) { _text = text }
  toString { "<sticker %(_text)>" }
}
class Broken {
  construct new() {}
  toString { Fiber.abort("no text") }
}
class Wrong {
  construct new() {}
  toString { 42 }
}
class Unused {
  construct new() {}
  nothing() {)wren");
    std::vector<std::string> texts;
    // Only the INFO lines of main.wren hold dumps. Searching for "] " from index 7 skips the one
    // after "[INFO" and lands after the location, so "[INFO] [main.wren:3] 2.5" gives "2.5".
    for (const std::string& line : scriptLines())
        if (line.rfind("[INFO] [main.wren:", 0) == 0)
            texts.push_back(line.substr(line.find("] ", 7) + 2));
    // A toString that aborts and one that returns a non-String both show as <toString failed>,
    // inside a list too, and the caller goes on.
    EXPECT_EQ(texts, (std::vector<std::string>{"2.5", "3", "1e+21", "123456789012", "0.30000000000000004", "-0", "nan",
                                               "null", "true", "{} stays", "[1, two, [3], null]", "{k: 1}", "Source",
                                               "<fn>", "<sticker ok>", "<toString failed>", "[<sticker inside>]",
                                               "<toString failed>"}));
    EXPECT_EQ(printed().back(), "the caller goes on");
}

TEST_F(WrenSensesTest, LoggerDump_ForeignObjectsAreForeign)
{
    // Gives loadShader("basic") a file at shaders/bin/basic.spv to find.
    writeProject({{"shaders/bin/basic.spv", "spv"}});
    runUpdate(R"wren(
    Logger.dump(Mesh.new([], "triangles"))
    Logger.dump(Graphics.loadShader("basic")))wren");
    const std::vector<std::string> lines = scriptLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.substr(line.size() - 10), " <foreign>");
}

TEST_F(WrenSensesTest, AudioWithoutADevice_GivesTheDefaults)
{
    writeProject({{"tone.wav", "RIFF"}});
    runUpdate(R"wren(
    System.print([Audio.newSource("tone.wav"), Resource.loadSound("tone.wav"), Audio.isPlaying(null)])
    System.print([Audio.getVolume(), Audio.getPosition(), Audio.getOrientation(), Audio.getVelocity()])
    System.print([Audio.getDistanceModel(), Audio.getDopplerScale(), Audio.getActiveSourceCount()])
    Audio.setDistanceModel("linear")
    Audio.setPosition(1, 2, 3)
    System.print([Audio.getDistanceModel(), Audio.getPosition()]))wren");
    // Without a device both loaders give null and the getters give their defaults;
    // setDistanceModel and setPosition change nothing.
    EXPECT_EQ(printed(), (std::vector<std::string>{"[null, null, false]", "[1, [], [], []]", "[inverse_clamped, 1, 0]",
                                                   "[inverse_clamped, []]"}));
}

namespace
{

// A real Nuklear context without a font, opened for one frame as the renderer does.
class GuiContext
{
public:
    GuiContext()
    {
        nk_init_default(&context, nullptr);
        nk_input_begin(&context);
        nk_input_end(&context);
    }
    ~GuiContext() { nk_free(&context); }
    GuiContext(const GuiContext&) = delete;
    // Copies are deleted: the destructor frees the context, and two owners would free it twice.
    GuiContext& operator=(const GuiContext&) = delete;
    nk_context context{};
};

} // namespace

TEST_F(WrenSensesTest, Gui_TracksTheScriptsOneWindowAndClosesOneLeftOpen)
{
    GuiContext gui;
    wren.gui = &gui.context;
    runUpdate(R"wren(
    System.print([Gui.buttonLabel("outside"), Gui.editString("kept", 10), Gui.lastEditCommitted()])
    Gui.endWindow()
    System.print(Gui.beginWindow("First", 10, 10, 200, 100))
    System.print(Gui.beginWindow("Nested", 0, 0, 50, 50))
    Gui.layoutRowDynamic(30, 1)
    Gui.label("a label")
    System.print([Gui.buttonLabel("press"), Gui.editString("12345", 5), Gui.editString("12345", 3)])
    System.print([Gui.editString("12345", 0), Gui.editString("12345", 5000), Gui.editString(7, 4)])
    Gui.endWindow()
    Gui.endWindow()
    System.print(Gui.beginWindow("Second", 0, 0, 1/0, 0/0))
    Gui.label("left open"))wren");
    // Traced: outside a window, widgets return false and editString returns its text; the stray
    // endWindow is ignored. Nested is refused while First is open. A limit of 3 cuts 12345 to 123,
    // while limits of 0 and 5000 leave it whole, and a non-String gives an empty text. The extra
    // endWindow is ignored, and an infinite or NaN size still opens Second.
    EXPECT_EQ(printed(), (std::vector<std::string>{"[false, kept, false]", "true", "false", "[false, 12345, 123]",
                                                   "[12345, 12345, ]", "true"}));
    EXPECT_EQ(gui.context.current, nullptr) << "the window left open was closed after update(dt)";
    EXPECT_FALSE(wren.guiWindowOpen);

    // A failing update closes its window too.
    writeProject({{"main.wren", gameWithUpdate("Gui.beginWindow(\"Third\", 0, 0, 100, 100)\nFiber.abort(\"x\")")}});
    ASSERT_TRUE(loadMain());
    EXPECT_FALSE(wren.update(0.016));
    EXPECT_EQ(gui.context.current, nullptr);
}

TEST_F(WrenSensesTest, GuiEditString_CutsTooLongTextBeforeACharacterThatDoesNotFitWhole)
{
    GuiContext gui;
    wren.gui = &gui.context;
    // é has two bytes, € three, 🙂 four; the last text is not UTF-8 and is cut at the byte limit.
    runUpdate(R"wren(
    Gui.beginWindow("Edit", 0, 0, 300, 300)
    Gui.layoutRowDynamic(30, 1)
    System.print([Gui.editString("aé", 2), Gui.editString("aé", 3), Gui.editString("a€b", 2)])
    System.print([Gui.editString("a€b", 3), Gui.editString("a€b", 4), Gui.editString("🙂🙂", 7)])
    System.print(Gui.editString("\x80\x80\x80\x80\x80", 2).bytes.count)
    Gui.endWindow())wren");
    // Traced: é takes bytes 2 and 3, so a limit of 2 keeps "a". € takes bytes 2 to 4, so limits 2
    // and 3 keep "a" and 4 keeps "a€". Two 🙂 take 8 bytes, so a limit of 7 keeps one.
    EXPECT_EQ(printed(), (std::vector<std::string>{"[a, aé, a]", "[a, a€, 🙂]", "2"}));
}

TEST_F(WrenSensesTest, Gui_AWindowOfTheHostIsNeitherNestedNorEndedByTheScript)
{
    GuiContext gui;
    wren.gui = &gui.context;
    writeProject({{"main.wren", gameWithUpdate("") + R"wren(
class Commands {
  static run() {
    System.print(Gui.beginWindow("Script", 0, 0, 100, 100))
    Gui.endWindow()
    Gui.label("not into the host's window")
  }
}
)wren"}});
    std::string source = Orvel3D::FsMount::readTextFile("main.wren");
    mountProject(false);
    source = Orvel3D::FsMount::readTextFile("main.wren");
    // Inserts probe() into Game after the 9 characters of "draw() {}", so the terminal command
    // probe runs Commands.run().
    source.replace(source.find("draw() {}"), 9, "draw() {}\n  probe() { Commands.run() }");
    ASSERT_TRUE(wren.loadGameScript("game", source)) << wren.errorsText();
    // The terminal's own window is open while its command runs.
    ASSERT_TRUE(nk_begin(&gui.context, "Terminal", nk_rect(0, 0, 300, 300), NK_WINDOW_TITLE));
    wren.executeTerminalCommand("probe");
    // While the host's Terminal window is current, the script's beginWindow is refused, and its
    // endWindow and label leave that window alone.
    EXPECT_EQ(printed(), (std::vector<std::string>{"false"}));
    ASSERT_NE(gui.context.current, nullptr) << "the host's window stays open for the host to end";
    nk_end(&gui.context);
}

TEST_F(WrenSensesTest, LoggerDump_OfAValueWhoseToStringDumpsItselfEndsAndTheCallerGoesOn)
{
    runUpdate(R"wren(
    Logger.dump(Mirror.new())
    System.print("the caller goes on")
  }
}
class Mirror {
  construct new() {}
  toString {
    Logger.dump(this)
    return "mirror"
  }
}
class Unused {
  construct new() {}
  nothing() {)wren");
    // The innermost nested dump logs <toString failed>, the levels above it log mirror, and
    // update(dt) goes on to print.
    EXPECT_EQ(printed().back(), "the caller goes on");
    EXPECT_GE(logCount("<toString failed>"), 1u) << "the nesting stops at the VM's limit";
    EXPECT_GE(logCount("] mirror"), 1u);
}
