// GUI and terminal rules that need no device: the scissor rectangles made from clip rectangles, the GUI
// projection, SDL events as Nuklear input (on a headless context), and the terminal's toggle on a renderer
// without a GUI backend.
#include "vulkan/nuklear_vulkan_backend.h"
#include "vulkan/vulkan_renderer.h"
#include "terminal/debug_terminal.h"

#include "nuklear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Orvel3D
{
namespace
{

// Copies the terminal's log deque into a vector, so EXPECT_EQ can compare it with a braced vector
// literal.
std::vector<std::string> lines(const std::deque<std::string>& log)
{
    return {log.begin(), log.end()};
}

// Runs each clip rectangle through GuiScissorForClip for a 320 x 240 framebuffer. A case either
// yields no scissor, meaning nothing is drawn, or exactly the expected offset and extent. Before
// the comparison the float edges are truncated to whole pixels, a negative size moves the corner
// to the other end, and the rectangle is cut to the framebuffer.
TEST(GuiScissor, ClipRectanglesAreFlippedTruncatedAndCutToTheFramebuffer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        struct nk_rect clip;
        bool isDrawn;
        VkRect2D expected;
    };
    // Worked traces: {50, 60, -20, -30} spans x 30..50 and y 30..60, giving offset (30, 30) and
    // extent (20, 30); {-10, -5, 30, 25} ends at x 20 and y 20, so clamping the origin to 0 leaves
    // 20 x 20; {300, 200, 50, 60} keeps 320 - 300 = 20 by 240 - 200 = 40.
    const Case cases[] = {
        {{10.7f, 20.2f, 30.9f, 40.5f}, true, {{10, 20}, {30, 40}}},
        {{50, 60, -20, -30}, true, {{30, 30}, {20, 30}}},    // negative sizes move the corner
        {{-10, -5, 30, 25}, true, {{0, 0}, {20, 20}}},       // left and top edges clamp, sizes shrink
        {{-40, 0, 30, 10}, false, {}},                       // entirely left of the framebuffer
        {{300, 200, 50, 60}, true, {{300, 200}, {20, 40}}},  // cut at the right and bottom edges
        {{320, 10, 5, 5}, false, {}},                        // starts at the right edge
        {{10, 240, 5, 5}, false, {}},                        // starts at the bottom edge
        {{10, 10, 0, 5}, false, {}},                         // zero width
        {{10, 10, 0.5f, 5}, false, {}},                      // truncates to zero width
        {{nan, 0, 10, 10}, false, {}},
        {{0, 0, inf, 10}, false, {}},
        {{0, 0, 1e30f, 1e30f}, true, {{0, 0}, {320, 240}}},  // huge sizes clamp instead of overflowing
    };
    for (const Case& c : cases)
    {
        const std::optional<VkRect2D> scissor = GuiScissorForClip(c.clip, 320, 240);
        // The label prints the clip, so a failure names which of the twelve cases broke.
        const std::string label = "clip (" + std::to_string(c.clip.x) + ", " + std::to_string(c.clip.y) + ", " +
                                  std::to_string(c.clip.w) + ", " + std::to_string(c.clip.h) + ")";
        // ASSERT rather than EXPECT: when presence differs from the table, the lines below would
        // read the offset of an empty optional, so the test stops here.
        ASSERT_EQ(scissor.has_value(), c.isDrawn) << label;
        if (!scissor)
            continue;
        EXPECT_EQ(scissor->offset.x, c.expected.offset.x) << label;
        EXPECT_EQ(scissor->offset.y, c.expected.offset.y) << label;
        EXPECT_EQ(scissor->extent.width, c.expected.extent.width) << label;
        EXPECT_EQ(scissor->extent.height, c.expected.extent.height) << label;
    }
}

// Multiplies two pixel corners of a 200 x 100 GUI by the matrix with z = 0 and w = 1. It reads the
// matrix column-major, so m[12] and m[13] are the translation: (0, 0) must reach (-1, 1) and (200,
// 100) must reach (1, -1).
TEST(GuiProjection, MapsPixelCornersToClipSpaceBeforeTheShadersYFlip)
{
    float m[16];
    GuiProjection(200, 100, m);
    // Only the x and y rows of the product are formed, since the GUI vertices here carry no depth.
    const auto apply = [&](float x, float y, float& cx, float& cy) {
        cx = m[0] * x + m[4] * y + m[12];
        cy = m[1] * x + m[5] * y + m[13];
    };
    float cx = 0, cy = 0;
    apply(0, 0, cx, cy);
    EXPECT_FLOAT_EQ(cx, -1.0f);
    EXPECT_FLOAT_EQ(cy, 1.0f); // the shader negates y: the top row lands at Vulkan's -1
    apply(200, 100, cx, cy);
    EXPECT_FLOAT_EQ(cx, 1.0f);
    EXPECT_FLOAT_EQ(cy, -1.0f);
    // m[15] of 1 keeps w at 1, so the clip position needs no perspective divide.
    EXPECT_FLOAT_EQ(m[15], 1.0f);
}

// Builds a key event whose `down` flag is kept in step with its type; `mod` defaults to no
// modifier held.
SDL_Event keyEvent(bool isDown, SDL_Scancode scancode, SDL_Keymod mod = 0)
{
    SDL_Event event{};
    event.type = isDown ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = scancode;
    event.key.mod = mod;
    event.key.down = isDown;
    return event;
}

// Gives each test a fresh headless Nuklear context already inside an input phase, so fed events
// land in ctx.input as they arrive. TearDown frees the context whatever the test did.
class NuklearInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No font is passed, because these tests only read key, mouse and text state and never lay
        // out text.
        ASSERT_TRUE(nk_init_default(&ctx, nullptr));
        nk_input_begin(&ctx);
    }
    void TearDown() override { nk_free(&ctx); }

    // Reads the context's keyboard slot for `which` directly, so the raw down flag and click count
    // can be checked without Nuklear's query helpers.
    const nk_key& key(nk_keys which) const { return ctx.input.keyboard.keys[which]; }

    nk_context ctx{};
};

// C, V and X count as copy, paste and cut only while either Ctrl is held. Without Ctrl the event
// is still reported as handled, but no clipboard key goes down.
TEST_F(NuklearInput, ClipboardKeysArePressedOnlyWithCtrl)
{
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, keyEvent(true, SDL_SCANCODE_C, SDL_KMOD_LCTRL)));
    EXPECT_TRUE(key(NK_KEY_COPY).down);
    EXPECT_EQ(key(NK_KEY_COPY).clicked, 1u);
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, keyEvent(false, SDL_SCANCODE_C, SDL_KMOD_LCTRL)));
    EXPECT_FALSE(key(NK_KEY_COPY).down);

    // A new input phase zeroes the click counts, so the clicked check that follows sees only the
    // next event.
    nk_input_begin(&ctx);
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, keyEvent(true, SDL_SCANCODE_C)));
    EXPECT_FALSE(key(NK_KEY_COPY).down);
    EXPECT_EQ(key(NK_KEY_COPY).clicked, 0u);
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, keyEvent(true, SDL_SCANCODE_V, SDL_KMOD_RCTRL)));
    EXPECT_TRUE(key(NK_KEY_PASTE).down);
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, keyEvent(true, SDL_SCANCODE_X)));
    EXPECT_FALSE(key(NK_KEY_CUT).down);
}

// Each case feeds one key-down and checks that exactly the listed Nuklear keys went down and no
// others; Ctrl+Left gives the word move but not plain Left, and Home and End each press two keys.
// It then checks that the matching key-up releases them.
TEST_F(NuklearInput, KeysMapToTheirNuklearKeys)
{
    struct Case
    {
        SDL_Scancode scancode;
        SDL_Keymod mod;
        std::vector<nk_keys> pressed;
    };
    const Case cases[] = {
        {SDL_SCANCODE_RETURN, 0, {NK_KEY_ENTER}},
        {SDL_SCANCODE_KP_ENTER, 0, {NK_KEY_ENTER}},
        {SDL_SCANCODE_ESCAPE, 0, {NK_KEY_TEXT_RESET_MODE}},
        {SDL_SCANCODE_BACKSPACE, 0, {NK_KEY_BACKSPACE}},
        {SDL_SCANCODE_TAB, 0, {NK_KEY_TAB}},
        {SDL_SCANCODE_HOME, 0, {NK_KEY_TEXT_START, NK_KEY_SCROLL_START}},
        {SDL_SCANCODE_END, 0, {NK_KEY_TEXT_END, NK_KEY_SCROLL_END}},
        {SDL_SCANCODE_PAGEUP, 0, {NK_KEY_SCROLL_UP}},
        {SDL_SCANCODE_PAGEDOWN, 0, {NK_KEY_SCROLL_DOWN}},
        {SDL_SCANCODE_DELETE, 0, {NK_KEY_DEL}},
        {SDL_SCANCODE_LEFT, 0, {NK_KEY_LEFT}},
        {SDL_SCANCODE_LEFT, SDL_KMOD_LCTRL, {NK_KEY_TEXT_WORD_LEFT}},
        {SDL_SCANCODE_RIGHT, 0, {NK_KEY_RIGHT}},
        {SDL_SCANCODE_RIGHT, SDL_KMOD_RCTRL, {NK_KEY_TEXT_WORD_RIGHT}},
        {SDL_SCANCODE_UP, 0, {NK_KEY_UP}},
        {SDL_SCANCODE_DOWN, 0, {NK_KEY_DOWN}},
        {SDL_SCANCODE_LSHIFT, 0, {NK_KEY_SHIFT}},
        {SDL_SCANCODE_RSHIFT, 0, {NK_KEY_SHIFT}},
    };
    for (const Case& c : cases)
    {
        // nk_input_begin resets clicks but not down flags, so the down flags are cleared by hand;
        // the count below then sees only this case's key.
        nk_input_begin(&ctx);
        for (nk_key& k : ctx.input.keyboard.keys)
            k.down = nk_false;
        EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, keyEvent(true, c.scancode, c.mod))) << "scancode " << c.scancode;
        int downCount = 0;
        for (const nk_key& k : ctx.input.keyboard.keys)
            downCount += k.down ? 1 : 0;
        EXPECT_EQ(downCount, static_cast<int>(c.pressed.size())) << "scancode " << c.scancode;
        for (nk_keys expected : c.pressed)
            EXPECT_TRUE(key(expected).down) << "scancode " << c.scancode << " key " << expected;
        EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, keyEvent(false, c.scancode, c.mod)));
        for (nk_keys expected : c.pressed)
            EXPECT_FALSE(key(expected).down) << "scancode " << c.scancode << " released";
    }
    // Keys with no Nuklear meaning report false. So does the terminal toggle key, which this
    // function does not take as GUI input.
    EXPECT_FALSE(FeedSdlEventToNuklear(&ctx, keyEvent(true, SDL_SCANCODE_A)));
    EXPECT_FALSE(FeedSdlEventToNuklear(&ctx, keyEvent(true, static_cast<SDL_Scancode>(TerminalToggleScancode))));
}

// A text event adds only its first UTF-8 character to the keyboard text, and text keeps building
// up within one input phase. 'a' gives a length of 1, then the two-byte first character of the
// second string brings the length to 3.
TEST_F(NuklearInput, TextDeliversOnlyItsFirstCharacter)
{
    SDL_Event text{};
    text.type = SDL_EVENT_TEXT_INPUT;
    text.text.text = "abc";
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, text));
    ASSERT_EQ(ctx.input.keyboard.text_len, 1);
    EXPECT_EQ(ctx.input.keyboard.text[0], 'a');
    text.text.text = "\xC3\xA9t\xC3\xA9"; // "été": the first glyph is two bytes
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, text));
    ASSERT_EQ(ctx.input.keyboard.text_len, 3);
    EXPECT_EQ(std::string(ctx.input.keyboard.text + 1, 2), "\xC3\xA9");
    // Empty text and null text must both be ignored without touching the buffer, so the length
    // stays at 3.
    text.text.text = "";
    FeedSdlEventToNuklear(&ctx, text);
    text.text.text = nullptr;
    FeedSdlEventToNuklear(&ctx, text);
    EXPECT_EQ(ctx.input.keyboard.text_len, 3);
}

// Mouse coordinates are truncated to whole pixels, so 12.9 becomes 12 and 34.2 becomes 34. SDL
// buttons 1, 2 and 3 map to left, middle and right, and any other button is refused.
TEST_F(NuklearInput, MouseMotionButtonsAndWheel)
{
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.x = 12.9f;
    motion.motion.y = 34.2f;
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, motion));
    EXPECT_EQ(ctx.input.mouse.pos.x, 12.0f);
    EXPECT_EQ(ctx.input.mouse.pos.y, 34.0f);

    SDL_Event button{};
    button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    button.button.x = 5.5f;
    button.button.y = 6.5f;
    const std::pair<Uint8, nk_buttons> mapped[] = {{1, NK_BUTTON_LEFT}, {2, NK_BUTTON_MIDDLE}, {3, NK_BUTTON_RIGHT}};
    for (const auto& [sdlButton, nkButton] : mapped)
    {
        button.button.button = sdlButton;
        button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, button));
        EXPECT_TRUE(ctx.input.mouse.buttons[nkButton].down) << int(sdlButton);
        button.type = SDL_EVENT_MOUSE_BUTTON_UP;
        EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, button));
        EXPECT_FALSE(ctx.input.mouse.buttons[nkButton].down) << int(sdlButton);
    }
    // The event is still the button-up from the last loop pass; button 4 has no mapping, so false
    // comes back.
    button.button.button = 4;
    EXPECT_FALSE(FeedSdlEventToNuklear(&ctx, button));

    // Values SDL never sends must not reach an undefined conversion.
    motion.motion.x = std::numeric_limits<float>::quiet_NaN();
    motion.motion.y = 1e30f;
    // Only the return value and that the call completes are checked here, not the stored position.
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, motion));

    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.x = 0.5f;
    wheel.wheel.y = -2.0f;
    // Wheel amounts pass through as floats, the fractional x included.
    EXPECT_TRUE(FeedSdlEventToNuklear(&ctx, wheel));
    EXPECT_FLOAT_EQ(ctx.input.mouse.scroll_delta.x, 0.5f);
    EXPECT_FLOAT_EQ(ctx.input.mouse.scroll_delta.y, -2.0f);

    SDL_Event other{};
    other.type = SDL_EVENT_WINDOW_RESIZED;
    // An event type the GUI does not take is refused with false, and so is a null context.
    EXPECT_FALSE(FeedSdlEventToNuklear(&ctx, other));
    EXPECT_FALSE(FeedSdlEventToNuklear(nullptr, wheel));
}

// Positions are multiplied by the density: 10.5 x 2 = 21, 3 x 1.5 = 4.5 and 4 x 1.5 = 6. Wheel
// steps keep their value. A density of zero, a negative one or NaN leaves the event untouched.
TEST(GuiEventInPixels, MousePositionsScaleByThePixelDensity)
{
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.x = 10.5f;
    motion.motion.y = 20.0f;
    SDL_Event button{};
    button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    button.button.x = 3.0f;
    button.button.y = 4.0f;
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = 1.0f;
    EXPECT_EQ(GuiEventInPixels(motion, 2.0f).motion.x, 21.0f);
    EXPECT_EQ(GuiEventInPixels(motion, 2.0f).motion.y, 40.0f);
    EXPECT_EQ(GuiEventInPixels(button, 1.5f).button.x, 4.5f);
    EXPECT_EQ(GuiEventInPixels(button, 1.5f).button.y, 6.0f);
    EXPECT_EQ(GuiEventInPixels(wheel, 2.0f).wheel.y, 1.0f); // scroll amounts are not positions
    for (float bad : {0.0f, -1.0f, std::nanf("")})
        EXPECT_EQ(GuiEventInPixels(motion, bad).motion.x, 10.5f);
}

// A default-constructed renderer has no Nuklear context, so events reach only the terminal. A
// key-down of the toggle scancode flips visibility, while its key-up and other keys do not. A null
// event is ignored, and the pending GUI event count stays 0.
TEST(TerminalWithoutGui, ToggleKeyFlipsOnlyWhileEnabledAndNothingIsQueued)
{
    VulkanRenderer renderer; // never initialised: no GUI backend
    EXPECT_FALSE(renderer.stats().hasGuiBackend);
    EXPECT_EQ(renderer.nuklearContext(), nullptr);
    const SDL_Event grave = keyEvent(true, static_cast<SDL_Scancode>(TerminalToggleScancode));
    const SDL_Event graveUp = keyEvent(false, static_cast<SDL_Scancode>(TerminalToggleScancode));
    EXPECT_FALSE(renderer.terminal().isVisible());
    renderer.processEvent(&grave);
    EXPECT_TRUE(renderer.terminal().isVisible());
    renderer.processEvent(&graveUp);
    EXPECT_TRUE(renderer.terminal().isVisible()) << "key up does not toggle";
    renderer.processEvent(&grave); // a key repeat is a key-down too
    EXPECT_FALSE(renderer.terminal().isVisible());
    const SDL_Event other = keyEvent(true, SDL_SCANCODE_A);
    renderer.processEvent(&other);
    EXPECT_FALSE(renderer.terminal().isVisible());
    renderer.processEvent(nullptr);
    EXPECT_EQ(renderer.stats().pendingGuiEvents, 0u);

    // setEnabled(false) both hides the terminal and blocks the toggle until the terminal is
    // enabled again.
    renderer.processEvent(&grave);
    ASSERT_TRUE(renderer.terminal().isVisible());
    renderer.terminal().setEnabled(false);
    EXPECT_FALSE(renderer.terminal().isVisible()) << "disabling hides the terminal";
    renderer.processEvent(&grave);
    EXPECT_FALSE(renderer.terminal().isVisible()) << "the toggle does nothing while disabled";
    renderer.terminal().setEnabled(true);
    renderer.processEvent(&grave);
    EXPECT_TRUE(renderer.terminal().isVisible());

    // Without a backend the frame steps are harmless no-ops.
    renderer.nuklearBeginFrame();
    renderer.buildTerminalUI();
    renderer.closeOpenNuklearLayout();
    renderer.nuklearEndFrame();
    renderer.draw();
    EXPECT_EQ(renderer.stats().pendingGuiEvents, 0u);
}

// consumeReloadRequested reads and clears the flag, so each request is seen once. hideOverlay
// empties the title and message and also drops a pending reload. setCommands keeps the order it is
// given. appendLog splits its text at newlines, and a trailing newline adds no empty line.
TEST(TerminalWithoutGui, ReloadFlagAndOverlayRecord)
{
    VulkanRenderer renderer;
    EXPECT_FALSE(renderer.terminal().consumeReloadRequested());
    renderer.terminal().requestReload();
    EXPECT_TRUE(renderer.terminal().consumeReloadRequested());
    EXPECT_FALSE(renderer.terminal().consumeReloadRequested());

    renderer.showOverlay("App compilation failed", "main.wren:3: error");
    EXPECT_TRUE(renderer.terminal().isOverlayVisible());
    EXPECT_EQ(renderer.terminal().overlayTitle(), "App compilation failed");
    EXPECT_EQ(renderer.terminal().overlayMessage(), "main.wren:3: error");
    renderer.terminal().requestReload();
    renderer.hideOverlay();
    EXPECT_FALSE(renderer.terminal().isOverlayVisible());
    EXPECT_TRUE(renderer.terminal().overlayTitle().empty());
    EXPECT_TRUE(renderer.terminal().overlayMessage().empty());
    EXPECT_FALSE(renderer.terminal().consumeReloadRequested()) << "a successful load drops a pending reload";

    renderer.terminal().setCommands({{"reload", "Reload the game project"}, {"spawn", "Spawn one"}});
    ASSERT_EQ(renderer.terminal().commandList().size(), 2u);
    EXPECT_EQ(renderer.terminal().commandList()[1].first, "spawn");
    renderer.terminal().appendLog(Orvel::Logger::Warn, "first\nsecond\n");
    EXPECT_EQ(lines(renderer.terminal().logLines()), (std::vector<std::string>{"first", "second"}));
}

} // namespace
} // namespace Orvel3D
