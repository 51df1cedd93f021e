// The GUI backend and the debug terminal on a real window with lavapipe: GUI pixels over the scene, the terminal
// driven by SDL events as the host would send them, oversized GUI frames, and the GUI after a resize. Every test
// also fails on any validation error (see render_fixture.h).
#include "../host/sdl_test_events.h"
#include "render_fixture.h"
#include "terminal/debug_terminal.h"

#include "nuklear.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace Orvel3D::RenderTest
{
namespace
{

constexpr Rgb Clear{168, 201, 247};
// Nuklear's window background (45, 45, 45) as the sRGB swapchain stores it.
constexpr Rgb WindowBody{116, 116, 116};

bool near(const Rgb& a, const Rgb& b, int tolerance = 3)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string str(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

#define EXPECT_PIXEL(image, x, y, colour)                                                                              \
    EXPECT_TRUE(near((image).at((x), (y)), (colour)))                                                                 \
        << "pixel (" << (x) << ", " << (y) << ") is " << str((image).at((x), (y))) << ", expected " << str(colour)

SDL_Event key(bool isDown, int scancode)
{
    return SdlTestEvents::keyEvent(scancode, isDown);
}

SDL_Event mouseButton(bool isDown, float x, float y)
{
    return SdlTestEvents::mouseButtonEvent(x, y, isDown);
}

SDL_Event mouseMotion(float x, float y)
{
    return SdlTestEvents::mouseMotionEvent(x, y);
}

SDL_Event text(const char* typed)
{
    return SdlTestEvents::textEvent(typed);
}

// Typing `typed` and pressing Enter, one text event per character as SDL sends them for key presses.
std::vector<SDL_Event> command(const std::string& typed)
{
    // The events point at their text, which must outlive them.
    static char glyphs[256][2] = {};
    std::vector<SDL_Event> events;
    for (const char c : typed)
    {
        char* glyph = glyphs[static_cast<unsigned char>(c)];
        glyph[0] = c;
        events.push_back(text(glyph));
    }
    events.push_back(key(true, SDL_SCANCODE_RETURN));
    events.push_back(key(false, SDL_SCANCODE_RETURN));
    return events;
}

class Gui : public RendererTest
{
protected:
    // One host frame: the queued events reach the GUI, `layout` builds script windows, the terminal is laid out,
    // and the frame is drawn.
    void frame(const std::vector<SDL_Event>& events = {}, const std::function<void(nk_context*)>& layout = {})
    {
        for (const SDL_Event& event : events)
            renderer.processEvent(&event);
        renderer.nuklearBeginFrame();
        if (layout)
            layout(renderer.nuklearContext());
        renderer.buildTerminalUI();
        renderer.nuklearEndFrame();
        renderer.draw();
    }

    // A click at (`x`, `y`) over two frames: press, then release.
    void click(float x, float y)
    {
        frame({mouseMotion(x, y), mouseButton(true, x, y)});
        frame({mouseButton(false, x, y)});
    }

    void showTerminal()
    {
        frame({key(true, TerminalToggleScancode), key(false, TerminalToggleScancode)});
        ASSERT_TRUE(renderer.terminal().isVisible());
    }

    // The command row sits at the bottom of the full-window terminal: the edit field, then "Execute", "Reload"
    // and "Close", 70 pixels each, right-aligned.
    static constexpr float Width = 400;
    static constexpr float Height = 300;
    static constexpr float RowY = Height - 19;
    static constexpr float EditX = 40;
    static constexpr float ExecuteX = Width - 192;
    static constexpr float ReloadX = Width - 118;
    static constexpr float CloseX = Width - 44;
};

TEST_F(Gui, BackendStartsWithTheRendererAndQueuesEventsUntilTheGuiFrame)
{
    START_RENDERER(320, 240);
    ASSERT_TRUE(renderer.stats().hasGuiBackend);
    ASSERT_NE(renderer.nuklearContext(), nullptr);
    EXPECT_FALSE(logged("Nuklear init failed"));
    const SDL_Event motion = mouseMotion(10, 10);
    renderer.processEvent(&motion);
    renderer.processEvent(&motion);
    EXPECT_EQ(renderer.stats().pendingGuiEvents, 2u);
    renderer.nuklearBeginFrame();
    EXPECT_EQ(renderer.stats().pendingGuiEvents, 0u);
    renderer.nuklearEndFrame();
    renderer.draw();
    // Without any window the GUI draws nothing.
    EXPECT_EQ(renderer.stats().guiDrawCalls, 0u);
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    EXPECT_PIXEL(image, 160, 120, Clear);
}

TEST_F(Gui, WindowsAreDrawnOverTheSceneAndTheSceneShowsAroundThem)
{
    START_RENDERER(320, 240);
    registerShader("basic");
    const Mesh full = Quad(-1, -1, 1, 1, 0.5f, 1, 0, 0);
    DrawMeshCmd command;
    command.mesh = &full;
    state.drawCommands.push_back(command);
    state.hasDrawCommands = true;
    ASSERT_TRUE(renderer.applyGraphicsState(state));
    bool isOpen = false;
    frame({}, [&](nk_context* ctx) {
        isOpen = nk_begin(ctx, "Panel", nk_rect(40, 30, 120, 90), NK_WINDOW_BORDER) != 0;
        nk_end(ctx);
    });
    EXPECT_TRUE(isOpen);
    EXPECT_GT(renderer.stats().guiDrawCalls, 0u);
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    EXPECT_PIXEL(image, 100, 75, WindowBody);
    EXPECT_PIXEL(image, 20, 20, (Rgb{231, 0, 0}));
    EXPECT_PIXEL(image, 200, 75, (Rgb{231, 0, 0}));
    EXPECT_PIXEL(image, 100, 150, (Rgb{231, 0, 0}));

    // A window that is not begun again is gone in the next frame.
    frame();
    const Image next = capture();
    EXPECT_PIXEL(next, 100, 75, (Rgb{231, 0, 0}));
}

TEST_F(Gui, TerminalShowsOverTheClearColourAndHidesWithTheToggleKey)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    renderer.terminal().appendLog(Orvel::Logger::Info, "hello from the log\n");
    showTerminal();
    frame();
    Image image = capture();
    ASSERT_EQ(image.width, static_cast<int>(Width));
    int guiPixels = 0;
    for (int y = 0; y < image.height; y += 4)
        for (int x = 0; x < image.width; x += 4)
            guiPixels += near(image.at(x, y), Clear) ? 0 : 1;
    const int samples = (image.width / 4) * (image.height / 4);
    EXPECT_GT(guiPixels, samples * 9 / 10) << "the terminal covers the window";

    frame({key(true, TerminalToggleScancode)});
    EXPECT_FALSE(renderer.terminal().isVisible());
    frame();
    image = capture();
    EXPECT_PIXEL(image, 200, 150, Clear);
    EXPECT_EQ(renderer.stats().guiDrawCalls, 0u);
}

TEST_F(Gui, EmptyLogShowsTheHintLineAtTheTopOfTheLog)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    // Text is light grey (175 before sRGB encoding, about 215 stored); nothing else in the log area is that bright.
    const auto textPixelsInFirstLogRow = [&](const Image& image) {
        int count = 0;
        for (int y = 26; y < 56; ++y)
            for (int x = 8; x < image.width - 20; ++x)
            {
                const Rgb c = image.at(x, y);
                count += (c.r > 180 && std::abs(c.r - c.g) < 8 && std::abs(c.r - c.b) < 8) ? 1 : 0;
            }
        return count;
    };
    showTerminal();
    frame();
    const Image empty = capture();
    ASSERT_EQ(empty.width, static_cast<int>(Width));
    EXPECT_GT(textPixelsInFirstLogRow(empty), 100) << "the hint line is drawn";
    renderer.terminal().appendLog(Orvel::Logger::Info, "ok\n");
    frame();
    const Image oneLine = capture();
    EXPECT_LT(textPixelsInFirstLogRow(oneLine), textPixelsInFirstLogRow(empty)) << "a short line replaces the hint";
}

TEST_F(Gui, EnteredCommandIsTrimmedEchoedAndHandedToTheCallback)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    std::vector<std::string> received;
    renderer.terminal().setCommandCallback([&](const std::string& command) { received.push_back(command); });
    showTerminal();
    click(EditX, RowY);
    std::vector<SDL_Event> typing;
    for (const char* glyph : {" ", " ", "r", "e", "l", "o", "a", "d", " ", " "})
        typing.push_back(text(glyph));
    frame(typing);
    EXPECT_STREQ(renderer.terminal().commandLine(), "  reload  ");
    frame({key(true, SDL_SCANCODE_RETURN), key(false, SDL_SCANCODE_RETURN)});
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], "reload");
    ASSERT_FALSE(renderer.terminal().logLines().empty());
    EXPECT_EQ(renderer.terminal().logLines().back(), "> reload");
    EXPECT_STREQ(renderer.terminal().commandLine(), "");

    // A blank command is neither echoed nor passed on; "Execute" submits what is typed.
    const size_t logSize = renderer.terminal().logLines().size();
    frame({text(" "), key(true, SDL_SCANCODE_RETURN)});
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(renderer.terminal().logLines().size(), logSize);
    frame({text("x")});
    click(ExecuteX, RowY);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], "x");
    EXPECT_FALSE(renderer.terminal().consumeReloadRequested())
        << "only the host's callback turns \"reload\" into a reload";
}

// Typing goes to the command line from the frame after the terminal opens and after every command, without a
// click on the field: the log that grows above it, a click on "Execute" and an overlay that a failed reload opens
// do not take the keyboard away.
TEST_F(Gui, CommandLineTakesTheKeyboardWhenTheTerminalOpensAndKeepsItAfterEachCommand)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    std::vector<std::string> received;
    renderer.terminal().setCommandCallback([&](const std::string& command) {
        received.push_back(command);
        renderer.terminal().appendLog(Orvel::Logger::Info, "ran " + command + "\nand said so\n");
        if (command == "reload")
            renderer.showOverlay("Project failed to load", "No main.wren found in mounted project.\n");
    });
    // The toggle key's own text arrives with it and is not typed into the line.
    frame({key(true, TerminalToggleScancode), text("`"), key(false, TerminalToggleScancode)});
    ASSERT_TRUE(renderer.terminal().isVisible());
    EXPECT_STREQ(renderer.terminal().commandLine(), "");
    frame({text("h"), text("i")});
    EXPECT_STREQ(renderer.terminal().commandLine(), "hi") << "typed without a click on the field";
    frame({key(true, SDL_SCANCODE_RETURN), key(false, SDL_SCANCODE_RETURN)});
    frame({text("a"), key(true, SDL_SCANCODE_RETURN), key(false, SDL_SCANCODE_RETURN)});
    frame({text("b")});
    click(ExecuteX, RowY);
    frame(command("reload"));
    ASSERT_TRUE(renderer.terminal().isOverlayVisible());
    frame({text("c")});
    EXPECT_EQ(received, (std::vector<std::string>{"hi", "a", "b", "reload"}));
    EXPECT_STREQ(renderer.terminal().commandLine(), "c") << "the overlay in front did not take the keys";

    // Closed and opened again, the line takes the keyboard again.
    frame({key(true, TerminalToggleScancode), text("`"), key(false, TerminalToggleScancode)});
    ASSERT_FALSE(renderer.terminal().isVisible());
    frame({key(true, TerminalToggleScancode), text("`"), key(false, TerminalToggleScancode)});
    frame({text("d")});
    EXPECT_STREQ(renderer.terminal().commandLine(), "d");
}

TEST_F(Gui, ReloadButtonRequestsOneReloadAndCloseHidesAndEmptiesTheLine)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    showTerminal();
    click(ReloadX, RowY);
    EXPECT_TRUE(renderer.terminal().consumeReloadRequested());
    EXPECT_FALSE(renderer.terminal().consumeReloadRequested());
    EXPECT_TRUE(renderer.terminal().isVisible());

    click(EditX, RowY);
    frame({text("a"), text("b")});
    EXPECT_STREQ(renderer.terminal().commandLine(), "ab");
    click(CloseX, RowY);
    EXPECT_FALSE(renderer.terminal().isVisible());
    EXPECT_STREQ(renderer.terminal().commandLine(), "");
    EXPECT_FALSE(renderer.terminal().consumeReloadRequested());
}

TEST_F(Gui, CtrlVPastesTheSystemClipboardIntoTheCommandLine)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    if (!SDL_SetClipboardText("spawn 2"))
        GTEST_SKIP() << "no clipboard on this display: " << SDL_GetError();
    showTerminal();
    click(EditX, RowY);
    frame({key(true, SDL_SCANCODE_V)});
    EXPECT_STREQ(renderer.terminal().commandLine(), "") << "V without Ctrl pastes nothing";
    SDL_Event paste = key(true, SDL_SCANCODE_V);
    paste.key.mod = SDL_KMOD_LCTRL;
    frame({paste});
    EXPECT_STREQ(renderer.terminal().commandLine(), "spawn 2");
}

TEST_F(Gui, ToggleKeyAndTitleCloseButtonAlsoHideAndEmptyTheLine)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    const std::vector<std::pair<const char*, std::function<void()>>> hides = {
        {"toggle key", [&] { frame({key(true, TerminalToggleScancode)}); }},
        {"title close button", [&] { click(Width - 10, 8); }},
    };
    for (const auto& [name, hide] : hides)
    {
        showTerminal();
        click(EditX, RowY);
        frame({text("q")});
        ASSERT_STREQ(renderer.terminal().commandLine(), "q") << name;
        hide();
        EXPECT_FALSE(renderer.terminal().isVisible()) << name;
        EXPECT_STREQ(renderer.terminal().commandLine(), "") << name;
    }
    // Shown again after its close button, the window opens anew.
    showTerminal();
    frame();
    EXPECT_TRUE(renderer.terminal().isVisible());
    EXPECT_GT(renderer.stats().guiDrawCalls, 0u);
}

TEST_F(Gui, TerminalMovesWhenItsTitleBarIsDragged)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    showTerminal();
    frame({mouseMotion(100, 8), mouseButton(true, 100, 8)});
    frame({mouseMotion(130, 33)});
    frame({mouseMotion(160, 58)});
    frame({mouseButton(false, 160, 58)});
    frame();
    const Image image = capture();
    ASSERT_EQ(image.width, static_cast<int>(Width));
    EXPECT_PIXEL(image, 30, 30, Clear);   // uncovered by the move
    EXPECT_PIXEL(image, 200, 150, WindowBody);
}

TEST_F(Gui, GeometryBeyondTheFirstBufferSizesGrowsTheBuffersAndIsDrawn)
{
    START_RENDERER(320, 240);
    // About 35,000 vertices: more than the 26,214 the first vertex buffer holds, fewer than 16-bit indices reach.
    const auto crowded = [](nk_context* ctx) {
        if (nk_begin(ctx, "Crowded", nk_rect(0, 0, 320, 240), NK_WINDOW_NO_SCROLLBAR))
        {
            nk_layout_row_dynamic(ctx, 1, 16);
            for (int i = 0; i < 16 * 100; ++i)
                nk_label(ctx, "MMMMMMMMMMMM", NK_TEXT_LEFT);
        }
        nk_end(ctx);
    };
    frame({}, crowded);
    EXPECT_GT(renderer.stats().guiDrawCalls, 0u);
    Image image = capture();
    EXPECT_FALSE(near(image.at(160, 120), Clear)) << "the crowded window was not drawn";

    // The next, smaller frame draws from the grown buffers.
    frame({}, [](nk_context* ctx) {
        nk_begin(ctx, "Small", nk_rect(0, 0, 100, 100), NK_WINDOW_BORDER);
        nk_end(ctx);
    });
    EXPECT_GT(renderer.stats().guiDrawCalls, 0u);
    image = capture();
    EXPECT_PIXEL(image, 50, 50, WindowBody);
}

// Past 65,536 vertices, what 16-bit indices reach, the frame is drawn up to what fits instead of not at all.
TEST_F(Gui, GeometryPastTheIndexLimitIsDrawnUpToWhatFits)
{
    START_RENDERER(320, 240);
    const auto crowded = [](nk_context* ctx) {
        for (const char* name : {"First", "Second", "Third", "Fourth"})
        {
            if (nk_begin(ctx, name, nk_rect(0, 0, 320, 240), NK_WINDOW_NO_SCROLLBAR))
            {
                nk_layout_row_dynamic(ctx, 1, 16);
                for (int i = 0; i < 16 * 100; ++i)
                    nk_label(ctx, "MMMMMMMMMMMM", NK_TEXT_LEFT);
            }
            nk_end(ctx);
        }
    };
    frame({}, crowded);
    EXPECT_GT(renderer.stats().guiDrawCalls, 0u);
    EXPECT_TRUE(logged("only what fits is drawn"));
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    EXPECT_FALSE(near(image.at(160, 120), Clear)) << "the crowded windows were not drawn";
}

TEST_F(Gui, GuiKeepsDrawingAtTheNewSizeAfterAResize)
{
    START_RENDERER(320, 240);
    frame();
    ASSERT_TRUE(SDL_SetWindowSize(window, 480, 360));
    for (int i = 0; i < 200 && renderer.stats().swapchainExtent.width != 480; ++i)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            renderer.processEvent(&event);
        renderer.handleWindowResize();
        frame();
        SDL_Delay(5);
    }
    ASSERT_EQ(renderer.stats().swapchainExtent.width, 480u);
    ASSERT_EQ(renderer.stats().swapchainExtent.height, 360u);
    // A window that only exists beyond the old size, drawn with the new projection and scissors.
    frame({}, [](nk_context* ctx) {
        nk_begin(ctx, "Corner", nk_rect(380, 280, 90, 70), NK_WINDOW_BORDER);
        nk_end(ctx);
    });
    EXPECT_GT(renderer.stats().guiDrawCalls, 0u);
    const Image image = capture();
    ASSERT_EQ(image.width, 480);
    EXPECT_PIXEL(image, 425, 315, WindowBody);
    EXPECT_PIXEL(image, 370, 315, Clear);
    EXPECT_PIXEL(image, 300, 200, Clear);
}

TEST_F(Gui, WithLetterboxTheGuiStillCoversTheWholeWindow)
{
    START_RENDERER(320, 240);
    // A 160 x 240 design in a 320 x 240 window: the meshes' viewport is x 80 to 239, but the GUI is laid out
    // and hit-tested in window pixels, so a window over the whole framebuffer covers all of it.
    renderer.setViewportConfig(160, 240, ScaleMode::Letterbox);
    frame({}, [](nk_context* ctx) {
        nk_begin(ctx, "Full", nk_rect(0, 0, 320, 240), NK_WINDOW_NO_SCROLLBAR);
        nk_end(ctx);
    });
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    EXPECT_PIXEL(image, 40, 120, WindowBody);
    EXPECT_PIXEL(image, 160, 120, WindowBody);
    EXPECT_PIXEL(image, 280, 120, WindowBody);
}

// With the GUI squeezed into the design viewport, a click on the visible "Close" pressed "Reload".
TEST_F(Gui, WithLetterboxAClickPressesTheButtonThatIsSeenThere)
{
    START_RENDERER(320, 240);
    renderer.setViewportConfig(160, 240, ScaleMode::Letterbox);
    showTerminal();
    // "Close" is drawn where it is laid out, right of the design viewport (x 80 to 239), and a click there hits it.
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    EXPECT_FALSE(near(image.at(320 - 44, 240 - 19), Clear)) << "the Close button is not drawn where it is laid out";
    click(320 - 44, 240 - 19);
    EXPECT_FALSE(renderer.terminal().isVisible());
    EXPECT_FALSE(renderer.terminal().consumeReloadRequested());
}

// A project that fails to load shows its error in the window, not only in the log, until a load succeeds.
TEST_F(Gui, ErrorOverlayIsShownInAWindowUntilHidden)
{
    START_RENDERER(320, 240);
    renderer.showOverlay("App compilation failed", "main.wren:3: error");
    frame();
    EXPECT_GT(renderer.stats().guiDrawCalls, 0u);
    Image image = capture();
    ASSERT_EQ(image.width, 320);
    EXPECT_PIXEL(image, 160, 140, WindowBody);
    EXPECT_PIXEL(image, 5, 5, Clear);
    // The terminal, when shown, stays above the overlay.
    showTerminal();
    EXPECT_TRUE(renderer.terminal().isVisible());
    renderer.hideOverlay();
    frame({key(true, TerminalToggleScancode), key(false, TerminalToggleScancode)});
    EXPECT_FALSE(renderer.terminal().isVisible());
    EXPECT_EQ(renderer.stats().guiDrawCalls, 0u);
    image = capture();
    EXPECT_PIXEL(image, 160, 140, Clear);
}

namespace
{

// The number of separate runs of rows, between `top` and `bottom`, that hold text pixels between `left` and `right`:
// one per drawn line of text. Text is light grey (175 before sRGB encoding, about 215 stored); nothing else in
// the terminal or the overlay is that bright.
int textLinesBetween(const Image& image, int left, int right, int top, int bottom)
{
    int lines = 0;
    bool isInLine = false;
    for (int y = top; y < bottom; ++y)
    {
        bool hasText = false;
        for (int x = left; x < right && !hasText; ++x)
        {
            const Rgb c = image.at(x, y);
            hasText = c.r > 180 && std::abs(c.r - c.g) < 8 && std::abs(c.r - c.b) < 8;
        }
        lines += (hasText && !isInLine) ? 1 : 0;
        isInLine = hasText;
    }
    return lines;
}

} // namespace

// A log line longer than the terminal is wide is drawn whole on as many rows as it needs, and the next line
// follows below it rather than over it.
TEST_F(Gui, LongLogLineWrapsOntoTheRowsItNeeds)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    std::string longLine = "[Wren][runtime]";
    for (int i = 0; i < 12; ++i)
        longLine += " word" + std::to_string(i) + " of a long error";
    renderer.terminal().appendLog(Orvel::Logger::Info, longLine + "\n");
    renderer.terminal().appendLog(Orvel::Logger::Info, "end\n");
    showTerminal();
    frame();
    const Image image = capture();
    ASSERT_EQ(image.width, static_cast<int>(Width));
    // About 45 glyphs fit in a row of the 400-pixel terminal: the long line takes 6 rows, "end" one more.
    const int lines = textLinesBetween(image, 8, static_cast<int>(Width) - 24, 26, static_cast<int>(Height) - 40);
    EXPECT_EQ(lines, 7);
}

// The overlay's message wraps the same way: its long first line ("Expect method definition." at the end) shows
// whole.
TEST_F(Gui, OverlayMessageWrapsOntoTheRowsItNeeds)
{
    START_RENDERER(static_cast<int>(Width), static_cast<int>(Height));
    const auto overlayLines = [&](const std::string& message) {
        renderer.showOverlay("App compilation failed", message);
        frame();
        const Image image = capture();
        EXPECT_EQ(image.width, static_cast<int>(Width));
        return textLinesBetween(image, 30, static_cast<int>(Width) - 30, 0, static_cast<int>(Height));
    };
    const int shortLines = overlayLines("[Wren][compile] game:3 x\n");
    std::string message = "[Wren][compile] game:3 Error at 'spawn':";
    for (int i = 0; i < 4; ++i)
        message += " Expect method definition.";
    const int longLines = overlayLines(message + "\n");
    // The title and one line of message; then the same title and a message of more than 140 glyphs, which the
    // overlay's 360 pixels (at most 48 glyphs a row) break into at least three rows.
    EXPECT_EQ(shortLines, 2);
    EXPECT_GE(longLines, 4);
}

TEST_F(Gui, WindowLeftOpenByAScriptDoesNotSwallowTheTerminal)
{
    START_RENDERER(320, 240);
    renderer.processEvent(nullptr);
    showTerminal();
    frame({}, [&](nk_context* ctx) {
        nk_begin(ctx, "Failed", nk_rect(10, 10, 50, 50), NK_WINDOW_BORDER);
        renderer.closeOpenNuklearLayout(); // what the host does after a failed update(_)
        EXPECT_EQ(ctx->current, nullptr);
    });
    EXPECT_TRUE(renderer.terminal().isVisible());
    EXPECT_GT(renderer.stats().guiDrawCalls, 0u);
    // A script that forgets to end its window (and does not fail) leaves the terminal usable too.
    frame({}, [](nk_context* ctx) { nk_begin(ctx, "Forgotten", nk_rect(10, 10, 50, 50), NK_WINDOW_BORDER); });
    EXPECT_TRUE(renderer.terminal().isVisible());
}

TEST_F(Gui, CommandsClippedOutsideTheFramebufferDoNotShiftTheOnesAfterThem)
{
    START_RENDERER(320, 240);
    // The first window lies right of the framebuffer, so its commands are skipped; the second, drawn after it,
    // must still use its own index range.
    frame({}, [](nk_context* ctx) {
        nk_begin(ctx, "Beyond", nk_rect(330, 10, 100, 100), NK_WINDOW_BORDER | NK_WINDOW_TITLE);
        nk_end(ctx);
        nk_begin(ctx, "Inside", nk_rect(20, 20, 100, 100), NK_WINDOW_BORDER);
        nk_end(ctx);
    });
    EXPECT_GT(renderer.stats().guiDrawCalls, 0u);
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    EXPECT_PIXEL(image, 70, 70, WindowBody);
    EXPECT_PIXEL(image, 200, 70, Clear);
}

} // namespace
} // namespace Orvel3D::RenderTest
