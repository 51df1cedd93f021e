// Widgets and windows driven by scripted input frames: buttons, edit fields, window dragging, closing,
// stacking and scrolled groups.

#include "gui_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Border and title only: without NK_WINDOW_MOVABLE or NK_WINDOW_CLOSABLE, the title bar cannot
// drag the window and has no close button, which the fixed-window case relies on.
constexpr nk_flags BorderTitle = NK_WINDOW_BORDER | NK_WINDOW_TITLE;
// The title bar these flags add is what moves the content region down by 29 pixels in the region
// tests below, so a window at the origin has its content start at y 33.
constexpr nk_flags TerminalFlags = NK_WINDOW_BORDER | NK_WINDOW_MOVABLE | NK_WINDOW_TITLE | NK_WINDOW_CLOSABLE;

using GuiButton = GuiFixture;
using GuiEdit = GuiFixture;
using GuiWindow = GuiFixture;
using GuiGroup = GuiFixture;

// Pins the numeric values of the flag combinations, so that anything passing these raw numbers
// keeps meaning the same enums; a change in the library's numbering fails here first.
TEST(GuiFlags, ValuesMatchWhatScriptsAndTerminalPass)
{
    EXPECT_EQ(NK_WINDOW_BORDER | NK_WINDOW_TITLE, 0x41u);
    EXPECT_EQ(static_cast<unsigned>(NK_TEXT_LEFT), 0x11u);
    EXPECT_EQ(NK_EDIT_FIELD | NK_EDIT_SIG_ENTER, 0x264u);
    EXPECT_EQ(NK_EDIT_COMMITED, 0x10u);
}

TEST(GuiInput, KeyPressesCountOnlyDownCallsAndSurviveAReleaseInTheSameFrame)
{
    // wasDown gives the key's state before the checked frame; calls lists the nk_input_key calls
    // made inside that frame, in order; the three bools are the expected queries afterwards.
    struct Case
    {
        const char *name;
        bool wasDown;
        std::vector<bool> calls;
        bool isPressed, isReleased, isDown;
    };
    const Case cases[] = {
        {"press", false, {true}, true, false, true},
        {"press and release in one frame", false, {true, false}, true, true, false},
        {"release fed for a key that was never down (C without Ctrl)", false, {false, false}, false, false, false},
        {"key repeat while held", true, {true}, true, false, true},
        {"release of a held key", true, {false}, false, true, false},
        {"no calls while held", true, {}, false, false, true},
    };
    // A fresh context per case keeps one case's key state from reaching the next.
    for (const Case &tc : cases)
    {
        SCOPED_TRACE(tc.name);
        nk_context ctx;
        ASSERT_TRUE(nk_init_default(&ctx, nullptr));
        // A whole frame with the key down gives the "held" starting state for the repeat, release
        // and no-call cases.
        if (tc.wasDown)
        {
            nk_input_begin(&ctx);
            nk_input_key(&ctx, NK_KEY_COPY, nk_true);
            nk_input_end(&ctx);
        }
        nk_input_begin(&ctx);
        for (bool isDown : tc.calls)
            nk_input_key(&ctx, NK_KEY_COPY, isDown ? nk_true : nk_false);
        nk_input_end(&ctx);
        // Per the table, "pressed" needs a down call in this frame and survives a later release;
        // "released" needs the key to have been down; "down" is the last state fed. A release of a
        // key that was never down reports nothing.
        EXPECT_EQ(nk_input_is_key_pressed(&ctx.input, NK_KEY_COPY) != 0, tc.isPressed);
        EXPECT_EQ(nk_input_is_key_released(&ctx.input, NK_KEY_COPY) != 0, tc.isReleased);
        EXPECT_EQ(nk_input_is_key_down(&ctx.input, NK_KEY_COPY) != 0, tc.isDown);
        nk_free(&ctx);
    }
}

TEST(GuiInput, TypedGlyphsKeepOnlyValidUtf8WithinTheFrameBuffer)
{
    nk_context ctx;
    ASSERT_TRUE(nk_init_default(&ctx, nullptr));
    nk_input_begin(&ctx);
    const nk_glyph accented = {'\xC3', '\xA9', 'x', 'y'};  // first glyph of a longer text only
    nk_input_glyph(&ctx, accented);
    // A lead byte followed by an ASCII byte is not a valid sequence, so this glyph adds nothing.
    const nk_glyph broken = {'\xC3', 'a', 0, 0};
    nk_input_glyph(&ctx, broken);
    // An all-zero glyph and code point 0 both add nothing, so only the two bytes of the first
    // glyph remain.
    const nk_glyph empty = {0, 0, 0, 0};
    nk_input_glyph(&ctx, empty);
    nk_input_unicode(&ctx, 0);
    EXPECT_EQ(std::string(ctx.input.keyboard.text, static_cast<std::size_t>(ctx.input.keyboard.text_len)), "\xC3\xA9");
    // Forty one-byte characters exceed the frame's text buffer; text_len stops at NK_INPUT_MAX and
    // the rest is dropped.
    for (int i = 0; i < 40; ++i)
        nk_input_char(&ctx, 'z');
    EXPECT_EQ(ctx.input.keyboard.text_len, NK_INPUT_MAX) << "text beyond the frame's buffer is dropped";
    nk_input_end(&ctx);
    nk_free(&ctx);
}

// A window without title at the origin: its first dynamic row starts at (4, 4) and is 182 wide (200 minus
// the scrollbar and padding).
bool layoutButton(nk_context *c, const char *title = "Win")
{
    bool isPressed = false;
    // Flags 0 give no title bar, so the row begins right under the padding, and a point such as
    // (50, 15) lies inside the button.
    if (nk_begin(c, title, nk_rect(0, 0, 200, 200), 0))
    {
        nk_layout_row_dynamic(c, 30, 1);
        // nk_button_label returns true only in the frame in which the press lands on it, as the
        // tests below show.
        isPressed = nk_button_label(c, "OK");
    }
    // nk_end is called whether or not nk_begin returned true, as every layout in this file does.
    nk_end(c);
    return isPressed;
}

TEST_F(GuiButton, FiresOnPressInsideOnlyOnce)
{
    bool isPressed = true;
    // The first callback feeds the frame's input and the second lays the frame out, so each
    // frame's result reflects the input given with it.
    frame([](nk_context *c) { nk_input_motion(c, 50, 15); }, [&](nk_context *c) { isPressed = layoutButton(c); });
    EXPECT_FALSE(isPressed) << "hovering is not pressing";
    // The press frame is the only one of hover, press, hold and release that fires.
    frame([](nk_context *c) { click(c, 50, 15, true); }, [&](nk_context *c) { isPressed = layoutButton(c); });
    EXPECT_TRUE(isPressed);
    frame(nullptr, [&](nk_context *c) { isPressed = layoutButton(c); });
    EXPECT_FALSE(isPressed) << "holding the button does not press again";
    frame([](nk_context *c) { click(c, 50, 15, false); }, [&](nk_context *c) { isPressed = layoutButton(c); });
    EXPECT_FALSE(isPressed) << "the release does not fire";
}

TEST_F(GuiButton, PressOutsideDoesNotFire)
{
    struct Case
    {
        int x, y;
        const char *where;
    };
    // The button spans x 4..186 and y 4..34: (50, 60) is under it, x 2 is in the 4-pixel padding,
    // and x 300 is past the 200-wide window.
    const Case cases[] = {
        {50, 60, "below the button, inside the window"},
        {2, 15, "in the window padding left of the button"},
        {300, 15, "outside the window"},
    };
    for (const Case &c : cases)
    {
        bool isPressed = true;
        // Each press is followed by its release, so the next case starts with the mouse button up
        // instead of a held press.
        frame([&](nk_context *k) { click(k, c.x, c.y, true); }, [&](nk_context *k) { isPressed = layoutButton(k); });
        frame([&](nk_context *k) { click(k, c.x, c.y, false); }, [&](nk_context *k) { layoutButton(k); });
        EXPECT_FALSE(isPressed) << c.where;
    }
}

TEST_F(GuiButton, PressAndReleaseWithinOneFrameStillFires)
{
    bool isPressed = false;
    frame(
        [](nk_context *c) {
            // Down and up inside one frame still count as a press on the button.
            click(c, 50, 15, true);
            click(c, 50, 15, false);
        },
        [&](nk_context *c) { isPressed = layoutButton(c); });
    EXPECT_TRUE(isPressed);
}

TEST_F(GuiWindow, CoveredWindowGetsNoInputUntilClickedToFront)
{
    // "Back" is created first, "Front" second, so "Front" lies on top and overlaps Back's button on the right.
    auto layout = [](nk_context *c, bool *backPressed, bool *frontPressed) {
        // Back covers x 0..200 and Front x 100..300, so x 150 lies in both and x 50 only in Back.
        if (nk_begin(c, "Back", nk_rect(0, 0, 200, 200), 0))
        {
            nk_layout_row_dynamic(c, 30, 1);
            *backPressed = nk_button_label(c, "Back button");
        }
        nk_end(c);
        if (nk_begin(c, "Front", nk_rect(100, 0, 200, 200), 0))
        {
            nk_layout_row_dynamic(c, 30, 1);
            *frontPressed = nk_button_label(c, "Front button");
        }
        nk_end(c);
    };
    bool back = false, front = false;
    // A frame without input creates both windows in this order, fixing Front on top before any
    // click.
    frame(nullptr, [&](nk_context *c) { layout(c, &back, &front); });

    frame([](nk_context *c) { click(c, 150, 15, true); }, [&](nk_context *c) { layout(c, &back, &front); });
    EXPECT_FALSE(back) << "the press lands on the window in front";
    EXPECT_TRUE(front);
    // The release frame brings the mouse button up before the next press; otherwise no new press
    // would be seen.
    frame([](nk_context *c) { click(c, 150, 15, false); }, [&](nk_context *c) { layout(c, &back, &front); });

    // x 50 is covered only by Back, so the press both raises Back and reaches its button in the
    // same frame.
    frame([](nk_context *c) { click(c, 50, 15, true); }, [&](nk_context *c) { layout(c, &back, &front); });
    EXPECT_TRUE(back) << "a click on the uncovered part raises the window and reaches its button";
    frame([](nk_context *c) { click(c, 50, 15, false); }, [&](nk_context *c) { layout(c, &back, &front); });

    frame([](nk_context *c) { click(c, 150, 15, true); }, [&](nk_context *c) { layout(c, &back, &front); });
    EXPECT_TRUE(back) << "Back is now in front where the two overlap";
    EXPECT_FALSE(front);
}

// A movable window begun at (10, 10, 300, 200) that records its bounds.
std::function<void(nk_context *)> movableWindow(struct nk_rect &bounds)
{
    // The lambda keeps a reference to bounds, so the caller's rectangle must outlive every call of
    // the returned function.
    return [&bounds](nk_context *c) {
        // For this movable window the rectangle only matters when the window is first created;
        // later frames keep the dragged or set bounds.
        if (nk_begin(c, "Terminal", nk_rect(10, 10, 300, 200), TerminalFlags))
            bounds = nk_window_get_bounds(c);
        nk_end(c);
    };
}

TEST_F(GuiWindow, MovesWhileTitleBarIsDraggedAndStopsOnRelease)
{
    struct nk_rect bounds = nk_rect(0, 0, 0, 0);
    const auto layout = movableWindow(bounds);
    frame(nullptr, layout);
    EXPECT_FLOAT_EQ(bounds.x, 10.0f);
    // (40, 20) lies in the title bar, which spans y 10..39 for a window whose top is at y 10.
    frame([](nk_context *c) { click(c, 40, 20, true); }, layout);
    // The mouse moves by (50, 50) from the press point, so the window moves from (10, 10) to (60,
    // 60).
    frame([](nk_context *c) { nk_input_motion(c, 90, 70); }, layout);
    EXPECT_FLOAT_EQ(bounds.x, 60.0f);
    EXPECT_FLOAT_EQ(bounds.y, 60.0f);
    // A further move of (10, 5) gives (70, 65); the window follows each frame's mouse delta while
    // the button is held.
    frame([](nk_context *c) { nk_input_motion(c, 100, 75); }, layout);
    EXPECT_FLOAT_EQ(bounds.x, 70.0f);
    EXPECT_FLOAT_EQ(bounds.y, 65.0f);
    frame([](nk_context *c) { click(c, 100, 75, false); }, layout);
    // After the release frame, motion no longer changes the bounds.
    frame([](nk_context *c) { nk_input_motion(c, 200, 200); }, layout);
    EXPECT_FLOAT_EQ(bounds.x, 70.0f) << "released: no more movement";
    EXPECT_FLOAT_EQ(bounds.y, 65.0f);
}

TEST_F(GuiWindow, BodyDragAndFixedWindowsDoNotMove)
{
    struct nk_rect movable = nk_rect(0, 0, 0, 0), fixed = nk_rect(0, 0, 0, 0);
    auto layout = [&](nk_context *c) {
        if (nk_begin(c, "Movable", nk_rect(0, 0, 200, 200), TerminalFlags))
            movable = nk_window_get_bounds(c);
        nk_end(c);
    };
    frame(nullptr, layout);
    // (50, 100) is in the body, below the 29-pixel title bar, so dragging from there must not move
    // the window.
    frame([](nk_context *c) { click(c, 50, 100, true); }, layout);
    frame([](nk_context *c) { nk_input_motion(c, 120, 150); }, layout);
    frame([](nk_context *c) { click(c, 120, 150, false); }, layout);
    EXPECT_FLOAT_EQ(movable.x, 0.0f) << "dragging the body does not move the window";

    auto fixedLayout = [&](nk_context *c) {
        // Without NK_WINDOW_MOVABLE the window is placed from this rectangle on every begin.
        if (nk_begin(c, "Fixed", nk_rect(300, 0, 200, 200), BorderTitle))
            fixed = nk_window_get_bounds(c);
        nk_end(c);
    };
    frame(nullptr, fixedLayout);
    // (320, 10) is on Fixed's title bar, so only the missing MOVABLE flag keeps it from moving.
    frame([](nk_context *c) { click(c, 320, 10, true); }, fixedLayout);
    frame([](nk_context *c) { nk_input_motion(c, 400, 100); }, fixedLayout);
    EXPECT_FLOAT_EQ(fixed.x, 300.0f) << "a window without MOVABLE follows its given rectangle";
}

TEST_F(GuiWindow, CloseButtonEndsWindowAndItStaysClosedUntilDropped)
{
    // The close button of a 300-wide window at the origin with a 29-pixel title bar: 21 pixels square at
    // (275, 4).
    int begun = -1;
    auto layout = [&](nk_context *c) {
        // begun holds nk_begin's return for the current frame: 1 while open and 0 once closed.
        begun = nk_begin(c, "Terminal", nk_rect(0, 0, 300, 200), TerminalFlags);
        nk_end(c);
    };
    frame(nullptr, layout);
    EXPECT_EQ(begun, 1);
    // (285, 14) lies inside the 21-pixel close button at (275, 4).
    frame([](nk_context *c) { click(c, 285, 14, true); }, layout);
    EXPECT_EQ(begun, 0) << "false in the frame the close button is pressed";
    EXPECT_TRUE(nk_window_is_closed(&ctx, "Terminal"));
    frame([](nk_context *c) { click(c, 285, 14, false); }, layout);
    EXPECT_EQ(begun, 0) << "stays closed while it is begun";

    // Neither callback begins a window, so "Terminal" is dropped when the frame is cleared and its
    // closed state is lost with it.
    frame(nullptr, nullptr);  // not begun: dropped at the clear
    frame(nullptr, layout);
    EXPECT_EQ(begun, 1) << "begun again after being dropped, it is a new open window";
}

TEST_F(GuiWindow, SetBoundsMovesAndSizesAMovableWindowFromItsNextBegin)
{
    struct nk_rect bounds = nk_rect(0, 0, 0, 0);
    const auto layout = movableWindow(bounds);
    frame(nullptr, layout);
    // The new rectangle applies at the next nk_begin of "Terminal", replacing both position and
    // size.
    nk_window_set_bounds(&ctx, "Terminal", nk_rect(0, 0, 120, 90));
    // An unknown name, a null name and a null context are all ignored: none of them creates a
    // window or fails.
    nk_window_set_bounds(&ctx, "Nowhere", nk_rect(5, 5, 5, 5));  // no such window: nothing happens
    nk_window_set_bounds(&ctx, nullptr, nk_rect(5, 5, 5, 5));
    nk_window_set_bounds(nullptr, "Terminal", nk_rect(5, 5, 5, 5));
    frame(nullptr, layout);
    EXPECT_FLOAT_EQ(bounds.x, 0.0f);
    EXPECT_FLOAT_EQ(bounds.w, 120.0f);
    EXPECT_FLOAT_EQ(bounds.h, 90.0f);
    frame(nullptr, layout);
    EXPECT_FLOAT_EQ(bounds.w, 120.0f) << "kept: the rectangle given to nk_begin no longer applies";
    EXPECT_TRUE(nk_window_is_closed(&ctx, "Nowhere")) << "set_bounds creates no window";

    // NaN x, negative width and infinite height: the expectations show x and both sizes come out
    // as 0 and the finite y is kept.
    nk_window_set_bounds(&ctx, "Terminal", nk_rect(std::nanf(""), 20, -50, INFINITY));
    frame(nullptr, layout);
    EXPECT_FLOAT_EQ(bounds.x, 0.0f);
    EXPECT_FLOAT_EQ(bounds.y, 20.0f);
    EXPECT_FLOAT_EQ(bounds.w, 0.0f);
    EXPECT_FLOAT_EQ(bounds.h, 0.0f);
}

TEST_F(GuiWindow, WidgetBoundsPeeksAtTheNextColumnWithoutTakingIt)
{
    struct Peek
    {
        struct nk_rect first, again, second, nextRow, inGroup, afterGroupRow;
    } peek{};
    // The group starts scrolled 30 pixels down, so a peek inside it reports coordinates 30 above
    // the group's content region.
    nk_scroll scroll{0, 30};
    struct nk_rect region = nk_rect(0, 0, 0, 0);
    struct nk_rect groupRegion = nk_rect(0, 0, 0, 0);
    // With no window begun there is no layout, so the peek is an empty rectangle.
    EXPECT_FLOAT_EQ(nk_widget_bounds(&ctx).w, 0.0f) << "zero outside a window";
    auto layout = [&](nk_context *c) {
        nk_begin(c, "Win", nk_rect(0, 0, 400, 300), TerminalFlags);
        region = nk_window_get_content_region(c);
        nk_layout_row_dynamic(c, 30, 2);
        // Two peeks in a row must give the same rectangle, because nk_widget_bounds does not
        // advance the layout.
        peek.first = nk_widget_bounds(c);
        peek.again = nk_widget_bounds(c);
        nk_button_label(c, "a");
        // After button "a" takes the first column, the peek reports the second column of the same
        // row.
        peek.second = nk_widget_bounds(c);
        nk_button_label(c, "b");
        // Both columns are taken, so the peek reports the first column of the next 30-high row.
        peek.nextRow = nk_widget_bounds(c);
        nk_layout_row_dynamic(c, 100, 1);
        if (nk_group_scrolled_begin(c, &scroll, "G", NK_WINDOW_BORDER))
        {
            groupRegion = nk_window_get_content_region(c);
            for (int i = 0; i < 10; ++i)
            {
                nk_layout_row_dynamic(c, 20, 1);
                // Only the first group row is peeked; the other nine labels fill the group so it
                // has content to scroll.
                if (i == 0)
                    peek.inGroup = nk_widget_bounds(c);
                nk_label(c, "x", NK_TEXT_LEFT);
            }
            nk_group_scrolled_end(c);
        }
        // This row's position shows whether the peeks shifted the window's layout.
        nk_layout_row_dynamic(c, 20, 1);
        peek.afterGroupRow = nk_widget_bounds(c);
        nk_end(c);
    };
    frame(nullptr, layout);
    // Two columns share the region width minus one 4-pixel spacing: for a 382-wide region each
    // column is (382 - 4) / 2 = 189.
    const float half = (region.w - 4.0f) / 2.0f;
    EXPECT_FLOAT_EQ(peek.first.x, region.x);
    EXPECT_FLOAT_EQ(peek.first.y, region.y);
    EXPECT_FLOAT_EQ(peek.first.w, half);
    EXPECT_FLOAT_EQ(peek.first.h, 30.0f);
    EXPECT_FLOAT_EQ(peek.again.x, peek.first.x) << "a peek takes nothing";
    EXPECT_FLOAT_EQ(peek.second.x, region.x + half + 4.0f);
    EXPECT_FLOAT_EQ(peek.second.y, region.y);
    EXPECT_FLOAT_EQ(peek.nextRow.x, region.x) << "a full row: the next row's first column";
    // The next row starts one 30-high row plus 4 spacing below the first.
    EXPECT_FLOAT_EQ(peek.nextRow.y, region.y + 30.0f + 4.0f);
    EXPECT_FLOAT_EQ(peek.inGroup.y, groupRegion.y - 30.0f) << "scrolled coordinates, as widgets are drawn";
    EXPECT_FLOAT_EQ(peek.inGroup.w, groupRegion.w);
    // 34 for the button row, then 104 for the 100-high group row plus spacing.
    EXPECT_FLOAT_EQ(peek.afterGroupRow.y, region.y + 34.0f + 104.0f) << "the peeks left the layout as it was";
}

TEST_F(GuiWindow, WindowNotBegunIsDroppedAtClear)
{
    // Beginning "Win" once creates it, so it is not reported closed.
    frame(nullptr, [](nk_context *c) { layoutButton(c); });
    EXPECT_FALSE(nk_window_is_closed(&ctx, "Win"));
    // A frame that does not begin "Win" drops it at the clear.
    frame(nullptr, nullptr);
    EXPECT_TRUE(nk_window_is_closed(&ctx, "Win")) << "a window that does not exist counts as closed";
    // The third argument asks for the converted frame; with no window there is nothing to draw, so
    // there are no commands.
    ConvertedFrame f = frame(nullptr, nullptr, true);
    EXPECT_TRUE(f.commands.empty());
}

TEST_F(GuiWindow, ContentRegionIsTheAreaInsidePadding)
{
    struct nk_rect region = nk_rect(0, 0, 0, 0);
    frame(nullptr, [&](nk_context *c) {
        nk_begin(c, "Terminal", nk_rect(0, 0, 400, 300), TerminalFlags);
        region = nk_window_get_content_region(c);
        nk_end(c);
    });
    // x is the 4-pixel window padding; y adds the 29-pixel title bar to that padding.
    EXPECT_FLOAT_EQ(region.x, 4.0f);
    EXPECT_FLOAT_EQ(region.y, 29.0f + 4.0f);
    // The width loses the 10-pixel scrollbar and 4 pixels of padding on each side: 400 - 10 - 8 =
    // 382; the height is 300 - 29 - 8 = 263.
    EXPECT_FLOAT_EQ(region.w, 400.0f - 10.0f - 8.0f);
    EXPECT_FLOAT_EQ(region.h, 300.0f - 29.0f - 8.0f);
    // Outside nk_begin/nk_end there is no current window, so the size is zero.
    EXPECT_FLOAT_EQ(nk_window_get_content_region_size(&ctx).x, 0.0f) << "zero outside a window";
}

TEST_F(GuiWindow, ContentRegionInsideAGroupIsTheGroups)
{
    struct nk_rect window = nk_rect(0, 0, 0, 0);
    struct nk_rect group = nk_rect(0, 0, 0, 0);
    struct nk_rect after = nk_rect(0, 0, 0, 0);
    nk_scroll scroll{0, 0};
    frame(nullptr, [&](nk_context *c) {
        nk_begin(c, "Terminal", nk_rect(0, 0, 400, 300), TerminalFlags);
        window = nk_window_get_content_region(c);
        nk_layout_row_dynamic(c, 150, 1);
        if (nk_group_scrolled_begin(c, &scroll, "Log", NK_WINDOW_BORDER))
        {
            group = nk_window_get_content_region(c);
            nk_group_scrolled_end(c);
        }
        after = nk_window_get_content_region(c);
        nk_end(c);
    });
    // Inside the group the window's width loses the group's own scrollbar and padding again, for
    // example 382 - 18 = 364.
    EXPECT_FLOAT_EQ(group.w, window.w - 10.0f - 8.0f) << "the group's own padding and scrollbar come off";
    EXPECT_FLOAT_EQ(group.y, window.y + 4.0f);
    // After nk_group_scrolled_end the current region is the window's again.
    EXPECT_FLOAT_EQ(after.w, window.w) << "after the group, the window's again";
}

TEST_F(GuiWindow, WrapHeightCountsTheLinesThatWrappedTextDrawsInAColumn)
{
    // Width of one glyph of the 13-pixel font; the font is monospaced, so widths below are whole
    // glyph counts.
    const float glyph = font->handle.width(font->handle.userdata, 13.0f, "0", 1);
    const float line = font->handle.height;
    const char *text = "aaaa bbbb cccc";
    const int length = static_cast<int>(std::strlen(text));
    struct Case
    {
        float width;
        float lines;
    };
    // 100 glyphs hold all 14 bytes on one line; at 10.5 the third word wraps; at 5.5 each word
    // takes a line; at zero width each of the 14 bytes takes its own line.
    for (const Case &c : {Case{100.0f * glyph, 1}, Case{10.5f * glyph, 2}, Case{5.5f * glyph, 3}, Case{0.0f, 14}})
        EXPECT_FLOAT_EQ(nk_text_wrap_height(&ctx, text, length, c.width), c.lines * line) << "width " << c.width;
    // Empty text, null text and a null context each give a height of 0.
    EXPECT_FLOAT_EQ(nk_text_wrap_height(&ctx, "", 0, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ(nk_text_wrap_height(&ctx, nullptr, 5, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ(nk_text_wrap_height(nullptr, text, length, 100.0f), 0.0f);

    // A row as tall as the height draws every line: as many glyph vertices as a row with room to spare.
    auto verticesInRow = [&](float rowHeight) {
        return frame(nullptr, [&](nk_context *c) {
                   // Without a scrollbar and with 4 pixels of padding on each side, the content
                   // width is 5.5 glyphs, the three-line case above.
                   nk_begin(c, "Text", nk_rect(0, 0, 5.5f * glyph + 8.0f, 400), NK_WINDOW_NO_SCROLLBAR);
                   nk_layout_row_dynamic(c, rowHeight, 1);
                   const float width = nk_window_get_content_region(c).w;
                   // A row height of 0 asks for a row sized by nk_text_wrap_height for the content
                   // width.
                   if (rowHeight == 0.0f)
                       nk_layout_row_dynamic(c, nk_text_wrap_height(c, text, length, width), 1);
                   nk_text_wrap(c, text, length);
                   nk_end(c);
               }, true)
            .vertices.size();
    };
    // A row sized this way draws as many glyph vertices as a 300-high row, so the computed height
    // leaves no line clipped.
    EXPECT_EQ(verticesInRow(0.0f), verticesInRow(300.0f));
    // A row one line high clips the later lines and draws fewer vertices.
    EXPECT_LT(verticesInRow(line), verticesInRow(300.0f));
}

// --------------------------------------------------------------------------------------------- edit

struct EditBox
{
    // 64 bytes of storage; the field only uses the first max bytes.
    char buffer[64] = {};
    int max = 6;  // bytes including the terminator
    // A single-line field whose result reports NK_EDIT_COMMITED when Enter is pressed.
    nk_flags flags = NK_EDIT_FIELD | NK_EDIT_SIG_ENTER;
    // Return value of the last nk_edit_string_zero_terminated call: state bits such as ACTIVE,
    // ACTIVATED, DEACTIVATED and COMMITED.
    nk_flags result = 0;

    void layout(nk_context *c)
    {
        // No title bar, so the 22-high field spans y 4..26: (50, 15) is inside it and (250, 80) is
        // in the window below it.
        if (nk_begin(c, "Edit", nk_rect(0, 0, 300, 100), 0))
        {
            nk_layout_row_dynamic(c, 22, 1);
            result = nk_edit_string_zero_terminated(c, flags, buffer, max, nk_filter_default);
        }
        nk_end(c);
    }
};

TEST_F(GuiEdit, TakesTypedTextUpToItsLimitAndCommitsOnEnter)
{
    EditBox box;
    auto layout = [&](nk_context *c) { box.layout(c); };
    // Text typed before any click reaches no field.
    frame([](nk_context *c) { type(c, "ignored"); }, layout);
    EXPECT_STREQ(box.buffer, "") << "an unfocused field takes no text";
    EXPECT_TRUE(box.result & NK_EDIT_INACTIVE);

    frame([](nk_context *c) { click(c, 50, 15, true); }, layout);
    EXPECT_TRUE(box.result & NK_EDIT_ACTIVATED);
    // The release and the first text share a frame; the field, active since the press, takes
    // "abc".
    frame([](nk_context *c) {
        click(c, 50, 15, false);
        type(c, "abc");
    }, layout);
    // With max 6 and one byte for the terminator, only "de" of "defgh" fits after "abc".
    frame([](nk_context *c) { type(c, "defgh"); }, layout);
    EXPECT_STREQ(box.buffer, "abcde") << "five bytes fit in a buffer of six";
    EXPECT_FALSE(box.result & NK_EDIT_COMMITED);

    // The Enter press commits in its own frame without writing anything to the buffer.
    frame([](nk_context *c) { tap(c, NK_KEY_ENTER); }, layout);
    EXPECT_TRUE(box.result & NK_EDIT_COMMITED);
    EXPECT_STREQ(box.buffer, "abcde") << "Enter inserts nothing in a single-line field";
    // The following frame only releases Enter and reports no commit.
    frame([](nk_context *c) { nk_input_key(c, NK_KEY_ENTER, nk_false); }, layout);
    EXPECT_FALSE(box.result & NK_EDIT_COMMITED) << "releasing Enter does not commit";

    frame([](nk_context *c) { click(c, 250, 80, true); }, layout);
    EXPECT_TRUE(box.result & NK_EDIT_DEACTIVATED) << "a click elsewhere takes the focus away";
    // After losing the focus, the field ignores both the typed text and the backspace.
    frame([](nk_context *c) {
        click(c, 250, 80, false);
        type(c, "x");
        tap(c, NK_KEY_BACKSPACE);
    }, layout);
    EXPECT_STREQ(box.buffer, "abcde");
}

TEST_F(GuiEdit, FocusSurvivesAChangingNumberOfWidgetsBeforeTheField)
{
    // A log that grows above a command line: the field must stay the same field for its focus.
    EditBox box;
    int labels = 0;
    auto field = [&](nk_context *c) {
        if (nk_begin(c, "Edit", nk_rect(0, 0, 300, 400), 0))
        {
            nk_layout_row_dynamic(c, 22, 1);
            for (int i = 0; i < labels; ++i)
                nk_label(c, "log line", NK_TEXT_LEFT);
            // The field comes after a growing number of labels, so its position and place in the
            // window change every frame while it must keep the focus.
            box.result = nk_edit_string_zero_terminated(c, box.flags, box.buffer, box.max, nk_filter_default);
        }
        nk_end(c);
    };
    // Room for the three typed letters and the terminator.
    box.max = 32;
    // With no labels yet, the field is the first row and (50, 15) hits it.
    frame([](nk_context *c) { click(c, 50, 15, true); }, field);
    frame([](nk_context *c) { click(c, 50, 15, false); }, field);
    ASSERT_TRUE(box.result & NK_EDIT_ACTIVE);
    for (const char *typed : {"a", "b", "c"})
    {
        // Each frame adds a label above the field, moving it down one row while a letter is typed.
        ++labels;
        frame([typed](nk_context *c) { type(c, typed); }, field);
        EXPECT_TRUE(box.result & NK_EDIT_ACTIVE) << "with " << labels << " labels before it";
    }
    EXPECT_STREQ(box.buffer, "abc");
}

TEST_F(GuiEdit, EditFocusFocusesTheNextFieldWithoutAClick)
{
    EditBox first;
    EditBox second;
    first.max = second.max = 16;
    bool isFocusAsked = false;
    auto layout = [&](nk_context *c) {
        if (nk_begin(c, "Edit", nk_rect(0, 0, 300, 100), 0))
        {
            nk_layout_row_dynamic(c, 22, 1);
            first.result = nk_edit_string_zero_terminated(c, first.flags, first.buffer, first.max, nk_filter_default);
            // nk_edit_focus before the second field's call gives the keyboard to the next edit
            // widget without a click.
            if (isFocusAsked)
                nk_edit_focus(c, NK_EDIT_FIELD);
            // Cleared right away, so focus is asked for in one frame only.
            isFocusAsked = false;
            second.result = nk_edit_string_zero_terminated(c, second.flags, second.buffer, second.max, nullptr);
        }
        nk_end(c);
    };
    // No field is active yet, so "x" is lost.
    frame([](nk_context *c) { type(c, "x"); }, layout);
    EXPECT_STREQ(second.buffer, "") << "no field has the keyboard yet";
    isFocusAsked = true;
    // The frame that asks for the focus already sends "ab" to the second field, which has no
    // filter.
    frame([](nk_context *c) { type(c, "ab"); }, layout);
    EXPECT_TRUE(second.result & NK_EDIT_ACTIVATED);
    frame([](nk_context *c) { type(c, "c"); }, layout);
    EXPECT_STREQ(second.buffer, "abc");
    EXPECT_STREQ(first.buffer, "");
}

TEST_F(GuiEdit, WindowSetFocusBringsACoveredWindowToTheFrontForInput)
{
    // "Back" is created first, so "Front" starts on top of it and takes the keys.
    EditBox back;
    back.max = 16;
    bool isFocusAsked = false;
    auto layout = [&](nk_context *c) {
        // Asked before any nk_begin, so the raise applies to this frame's windows.
        if (isFocusAsked)
            nk_window_set_focus(c, "Back");
        isFocusAsked = false;
        if (nk_begin(c, "Back", nk_rect(0, 0, 300, 100), 0))
        {
            nk_layout_row_dynamic(c, 22, 1);
            // The field asks for the keyboard every frame, but input only reaches it while Back is
            // in front.
            nk_edit_focus(c, 0);
            back.result = nk_edit_string_zero_terminated(c, back.flags, back.buffer, back.max, nullptr);
        }
        nk_end(c);
        // Front has the same rectangle and is begun after Back, so at first it covers Back
        // entirely.
        nk_begin(c, "Front", nk_rect(0, 0, 300, 100), 0);
        nk_end(c);
    };
    frame(nullptr, layout);
    frame([](nk_context *c) { type(c, "x"); }, layout);
    EXPECT_STREQ(back.buffer, "") << "the covered window takes no keys";
    isFocusAsked = true;
    frame([](nk_context *c) { type(c, "ab"); }, layout);
    EXPECT_STREQ(back.buffer, "ab");
    // The unknown name in nk_window_set_focus is ignored and Back keeps the input.
    frame([](nk_context *c) { nk_window_set_focus(c, "missing"); type(c, "c"); }, layout);
    EXPECT_STREQ(back.buffer, "abc") << "Back stays in front; an unknown name changes nothing";
}

TEST_F(GuiEdit, KeysEditAroundTheCursor)
{
    // Each case focuses the field with the cursor at the end, presses its keys one per frame (shift held when
    // asked) and types its text in the next frame.
    struct Case
    {
        const char *name;
        const char *start;
        std::vector<nk_keys> keys;
        bool isShifted;
        const char *typed;
        const char *expected;
        std::string copied;
    };
    // For example, word-left from the end of "hello world" stops before "world", so "X" gives
    // "hello Xworld"; shift with it selects "world", which cut removes and copies.
    const Case cases[] = {
        {"home then delete", "hello world", {NK_KEY_TEXT_START, NK_KEY_DEL}, false, "", "ello world", ""},
        {"backspace at end", "hello world", {NK_KEY_BACKSPACE}, false, "", "hello worl", ""},
        {"word left then type", "hello world", {NK_KEY_TEXT_WORD_LEFT}, false, "X", "hello Xworld", ""},
        {"left then type", "hello", {NK_KEY_LEFT}, false, "Y", "hellYo", ""},
        {"home, word right, type", "ab cd", {NK_KEY_TEXT_START, NK_KEY_TEXT_WORD_RIGHT}, false, "Z", "ab Zcd", ""},
        {"word right skips separators", "f(a, b)", {NK_KEY_TEXT_START, NK_KEY_TEXT_WORD_RIGHT}, false, "_", "f(_a, b)", ""},
        {"backspace removes a whole two-byte glyph", "caf\xC3\xA9", {NK_KEY_BACKSPACE}, false, "", "caf", ""},
        {"backspace removes a whole four-byte glyph", "x\xF0\x9F\x98\x80", {NK_KEY_BACKSPACE}, false, "", "x", ""},
        {"backspace removes one stray byte of broken text", "a\xA9\xA9", {NK_KEY_BACKSPACE}, false, "", "a\xA9", ""},
        {"left steps over a whole glyph", "\xC3\xA9", {NK_KEY_LEFT}, false, "a", "a\xC3\xA9", ""},
        {"shift+home selects all, typing replaces", "hello", {NK_KEY_TEXT_START}, true, "J", "J", ""},
        {"cut copies and deletes the selection", "hello world", {NK_KEY_TEXT_WORD_LEFT, NK_KEY_CUT}, true, "", "hello ",
         "world"},
        {"copy keeps the text", "hello world", {NK_KEY_TEXT_WORD_LEFT, NK_KEY_COPY}, true, "", "hello world", "world"},
        {"delete at end does nothing", "abc", {NK_KEY_DEL}, false, "", "abc", ""},
    };
    for (const Case &tc : cases)
    {
        SCOPED_TRACE(tc.name);
        std::string copied;
        // The copy callback writes into this case's string, so copied holds only what this case
        // cut or copied.
        ctx.clip.userdata = nk_handle_ptr(&copied);
        ctx.clip.copy = [](nk_handle user, const char *text, int len) {
            static_cast<std::string *>(user.ptr)->assign(text, static_cast<std::size_t>(len));
        };
        EditBox box;
        box.max = 64;
        std::strcpy(box.buffer, tc.start);
        auto layout = [&](nk_context *c) { box.layout(c); };
        // Clicking right of the text puts the cursor after the last byte, the start point of every
        // case.
        frame([](nk_context *c) { click(c, 280, 15, true); }, layout);  // right of the text: cursor at the end
        frame([](nk_context *c) { click(c, 280, 15, false); }, layout);
        for (nk_keys k : tc.keys)
        {
            frame([&](nk_context *c) {
                // Shift is set in each key frame, so with isShifted true every step of the cursor
                // extends the selection.
                nk_input_key(c, NK_KEY_SHIFT, tc.isShifted ? nk_true : nk_false);
                tap(c, k);
            }, layout);
        }
        // Shift is released before typing so the typed text only inserts or replaces.
        frame([&](nk_context *c) {
            nk_input_key(c, NK_KEY_SHIFT, nk_false);
            type(c, tc.typed);
        }, layout);
        EXPECT_STREQ(box.buffer, tc.expected);
        EXPECT_EQ(copied, tc.copied);
        // Unfocusing and a frame without layout, which drops the window, start the next case from
        // a fresh field.
        nk_edit_unfocus(&ctx);
        frame(nullptr, nullptr);
    }
}

TEST_F(GuiEdit, FlagsChangeFocusPlacementSelectionAndWriting)
{
    // Each case clicks at the field's left edge (before the first glyph), then holds shift and presses
    // Right, then types "!".
    struct Case
    {
        const char *name;
        nk_flags flags;
        const char *expected;
    };
    // From the cursor at 0 in "abc": a plain field selects "a" and "!" replaces it; without
    // SELECTABLE the cursor just moves to 1; GOTO_END puts it at 3.
    const Case cases[] = {
        {"a field places the cursor where clicked and selects with shift", NK_EDIT_FIELD, "!bc"},
        {"read-only takes no text", NK_EDIT_FIELD | NK_EDIT_READ_ONLY, "abc"},
        {"auto-select selects everything on focus; shift+right keeps the cursor at the end", NK_EDIT_FIELD | NK_EDIT_AUTO_SELECT,
         "!"},
        {"go-to-end puts the cursor after the text", NK_EDIT_FIELD | NK_EDIT_GOTO_END_ON_ACTIVATE, "abc!"},
        {"without SELECTABLE shift does not select", NK_EDIT_SIMPLE, "a!bc"},
    };
    for (const Case &tc : cases)
    {
        SCOPED_TRACE(tc.name);
        EditBox box;
        box.max = 64;
        box.flags = tc.flags;
        std::strcpy(box.buffer, "abc");
        auto layout = [&](nk_context *c) { box.layout(c); };
        // x 8 is where the text begins: 4 pixels of window padding plus 4 of field padding.
        frame([](nk_context *c) { click(c, 8, 15, true); }, layout);
        frame([](nk_context *c) {
            click(c, 8, 15, false);
            // Shift and Right are pressed in the release frame, right after the field took the
            // focus.
            nk_input_key(c, NK_KEY_SHIFT, nk_true);
            nk_input_key(c, NK_KEY_RIGHT, nk_true);
        }, layout);
        frame([](nk_context *c) {
            nk_input_key(c, NK_KEY_SHIFT, nk_false);
            nk_input_key(c, NK_KEY_RIGHT, nk_false);
            type(c, "!");
        }, layout);
        EXPECT_STREQ(box.buffer, tc.expected);
        EXPECT_TRUE(box.result & NK_EDIT_ACTIVE);
        nk_edit_unfocus(&ctx);
        frame(nullptr, nullptr);
    }
}

TEST_F(GuiEdit, SelectionByShiftIsReplacedByTypedText)
{
    EditBox box;
    box.max = 64;
    std::strcpy(box.buffer, "hello world");
    auto layout = [&](nk_context *c) { box.layout(c); };
    frame([](nk_context *c) { click(c, 280, 15, true); }, layout);
    frame([](nk_context *c) {
        click(c, 280, 15, false);
        nk_input_key(c, NK_KEY_SHIFT, nk_true);
        // Left goes down, up and down again within one frame, yet the cursor moves only one glyph,
        // so only "d" is selected.
        nk_input_key(c, NK_KEY_LEFT, nk_true);
        nk_input_key(c, NK_KEY_LEFT, nk_false);
        nk_input_key(c, NK_KEY_LEFT, nk_true);
    }, layout);
    frame([](nk_context *c) {
        nk_input_key(c, NK_KEY_SHIFT, nk_false);
        type(c, "!");
    }, layout);
    EXPECT_STREQ(box.buffer, "hello worl!") << "one press per frame: shift+left selected the last glyph, which the typed text replaced";
}

TEST_F(GuiEdit, MouseDragSelectsAndPasteGoesThroughCallback)
{
    EditBox box;
    box.max = 64;
    std::strcpy(box.buffer, "0123456789");
    // The pasted six bytes include a line feed and a NUL, which the single-line field drops while
    // keeping the letters.
    ctx.clip.paste = [](nk_handle, nk_text_edit *edit) { nk_textedit_paste(edit, "ab\ncd\0", 6); };
    auto layout = [&](nk_context *c) { box.layout(c); };
    // Text starts at x = 4 + 4; glyphs of this 13-pixel monospace font are 8 pixels apart (rounded).
    float glyph = font->handle.width(font->handle.userdata, 13.0f, "0", 1);
    // One pixel past the boundary before glyph 2: with an 8-pixel glyph, 8 + 16 + 1 = 25, and for
    // glyph 5, 8 + 40 + 1 = 49.
    int x2 = static_cast<int>(8.0f + glyph * 2.0f + 1.0f);
    int x5 = static_cast<int>(8.0f + glyph * 5.0f + 1.0f);
    // Pressing before "2" and dragging to before "5" selects "234", which the paste replaces.
    frame([&](nk_context *c) { click(c, x2, 15, true); }, layout);
    frame([&](nk_context *c) { nk_input_motion(c, x5, 15); }, layout);
    frame([&](nk_context *c) {
        click(c, x5, 15, false);
        tap(c, NK_KEY_PASTE);
    }, layout);
    EXPECT_STREQ(box.buffer, "01abcd56789") << "the line feed and the NUL of pasted text are dropped";
}

TEST_F(GuiEdit, BufferChangedByCallerBetweenFramesKeepsCursorInside)
{
    EditBox box;
    box.max = 64;
    std::strcpy(box.buffer, "a long command");
    auto layout = [&](nk_context *c) { box.layout(c); };
    frame([](nk_context *c) { click(c, 280, 15, true); }, layout);
    frame([](nk_context *c) { click(c, 280, 15, false); }, layout);
    // The cursor is still at 14 while the buffer is now empty.
    box.buffer[0] = '\0';  // the terminal empties its input after a command
    // Backspace on the empty buffer must not use the stale cursor; the cursor is held inside the
    // text, so the typed "x" is written at 0.
    frame([](nk_context *c) { tap(c, NK_KEY_BACKSPACE); }, layout);
    frame([](nk_context *c) { type(c, "x"); }, layout);
    EXPECT_STREQ(box.buffer, "x");
}

TEST_F(GuiEdit, ZeroTerminatedLimitCountsTheTerminatorAndUnterminatedInputIsCut)
{
    EditBox box;
    // All 64 bytes are 'z', so the field must find the end within max.
    std::memset(box.buffer, 'z', sizeof box.buffer);  // no terminator at all
    box.max = 4;
    frame(nullptr, [&](nk_context *c) { box.layout(c); });
    // With max 4, the field keeps three bytes and writes its terminator at index 3.
    EXPECT_EQ(std::string(box.buffer, 4), std::string("zzz\0", 4));
}

// --------------------------------------------------------------------------------------------- groups

TEST_F(GuiGroup, WheelOverGroupScrollsItAndOffsetIsWrittenBack)
{
    nk_scroll scroll{0, 0};
    // Counts frames in which the group was begun; all six must be.
    int begun = 0;
    auto layout = [&](nk_context *c) {
        if (nk_begin(c, "Terminal", nk_rect(0, 0, 400, 300), TerminalFlags))
        {
            nk_layout_row_dynamic(c, 150, 1);
            if (nk_group_scrolled_begin(c, &scroll, "Log", NK_WINDOW_BORDER))
            {
                ++begun;
                for (int i = 0; i < 50; ++i)
                {
                    nk_layout_row_dynamic(c, 20, 1);
                    nk_label_wrap(c, "line");
                }
                nk_group_scrolled_end(c);
            }
            nk_layout_row_dynamic(c, 22, 1);
            nk_label(c, "below", NK_TEXT_LEFT);
        }
        nk_end(c);
    };
    frame(nullptr, layout);
    EXPECT_EQ(scroll.y, 0u);
    // (300, 250) is below the group, which spans y 33..183, so the wheel does not reach it.
    frame([](nk_context *c) { nk_input_motion(c, 300, 250); nk_input_scroll(c, nk_vec2(0, -1)); }, layout);
    EXPECT_EQ(scroll.y, 0u) << "the wheel outside the group leaves it alone";
    // (100, 100) is inside the group; one step down adds 15 to the offset written back to scroll.
    frame([](nk_context *c) { nk_input_motion(c, 100, 100); nk_input_scroll(c, nk_vec2(0, -1)); }, layout);
    EXPECT_EQ(scroll.y, 15u) << "one wheel step is a tenth of the group's view height (150)";
    // The pointer stays at (100, 100) from the previous frame, so this step up reaches the group
    // and returns to 0.
    frame([](nk_context *c) { nk_input_scroll(c, nk_vec2(0, 1)); }, layout);
    EXPECT_EQ(scroll.y, 0u);
    frame([](nk_context *c) { nk_input_scroll(c, nk_vec2(0, -1000)); }, layout);
    // 50 rows of 20 with 4 spacing, padding 4 above and below: 50*24 - 4 + 8 = 1204; view 150.
    EXPECT_EQ(scroll.y, 1204u - 150u) << "clamped to the content end";
    // A huge upward step clamps at 0.
    frame([](nk_context *c) { nk_input_scroll(c, nk_vec2(0, 1e30f)); }, layout);
    EXPECT_EQ(scroll.y, 0u);
    EXPECT_EQ(begun, 6);
}

TEST_F(GuiGroup, OffsetFromCallerShiftsContent)
{
    // Returns the smallest y of any textured vertex, which is the top of the highest glyph drawn.
    auto labelTop = [&](nk_uint offset) {
        nk_scroll scroll{0, offset};
        ConvertedFrame f = frame(nullptr, [&](nk_context *c) {
            if (nk_begin(c, "W", nk_rect(0, 0, 400, 300), NK_WINDOW_NO_SCROLLBAR))
            {
                nk_layout_row_dynamic(c, 200, 1);
                if (nk_group_scrolled_begin(c, &scroll, "G", NK_WINDOW_NO_SCROLLBAR))
                {
                    for (int i = 0; i < 20; ++i)
                    {
                        nk_layout_row_dynamic(c, 20, 1);
                        nk_label(c, "X", NK_TEXT_LEFT);
                    }
                    nk_group_scrolled_end(c);
                }
            }
            nk_end(c);
        }, true);
        float top = 1e9f;
        for (const GuiVertex &v : f.vertices)
            if (v.u != nullTexture.uv.x || v.v != nullTexture.uv.y)
                top = std::min(top, v.y);
        return top;
    };
    float unscrolled = labelTop(0);
    // 24 is one label row (20 high plus 4 spacing), so the next label lands exactly where the
    // first one was.
    float scrolled = labelTop(24);
    EXPECT_FLOAT_EQ(unscrolled - scrolled, 0.0f) << "the topmost visible glyph sits in the same place one row later";
    // Part of a row scrolled away: the top glyph is drawn above where the unscrolled first glyph
    // sits.
    EXPECT_LT(labelTop(10), unscrolled);
}

TEST_F(GuiGroup, GroupWithoutCallerOffsetsKeepsItsScrollAcrossFrames)
{
    struct nk_rect firstRow = nk_rect(0, 0, 0, 0);
    auto layout = [&](nk_context *c) {
        if (nk_begin(c, "W", nk_rect(0, 0, 300, 300), NK_WINDOW_NO_SCROLLBAR))
        {
            nk_layout_row_dynamic(c, 100, 1);
            // nk_group_begin takes no offsets from the caller; the window stores the scroll
            // between frames.
            if (nk_group_begin(c, "Kept", 0))
            {
                nk_layout_row_dynamic(c, 20, 1);
                firstRow = nk_window_get_bounds(c);  // window bounds stay those of the window inside a group
                nk_label(c, "first", NK_TEXT_LEFT);
                for (int i = 0; i < 30; ++i)
                    nk_label(c, "more", NK_TEXT_LEFT);
                nk_group_end(c);
            }
        }
        nk_end(c);
    };
    auto firstGlyphTop = [&](const ConvertedFrame &f) {
        float top = 1e9f;
        for (const GuiVertex &v : f.vertices)
            if (v.u != nullTexture.uv.x || v.v != nullTexture.uv.y)
                top = std::min(top, v.y);
        return top;
    };
    float before = firstGlyphTop(frame(nullptr, layout, true));
    // (50, 50) lies in the 100-high group row that starts at y 4, so one wheel step scrolls the
    // group.
    frame([](nk_context *c) { nk_input_motion(c, 50, 50); nk_input_scroll(c, nk_vec2(0, -1)); }, layout);
    float after = firstGlyphTop(frame(nullptr, layout, true));
    float later = firstGlyphTop(frame(nullptr, layout, true));
    // Inside the group, nk_window_get_bounds still reports the 300-wide window.
    EXPECT_FLOAT_EQ(firstRow.w, 300.0f);
    EXPECT_LT(after, before) << "scrolled by a tenth of the group's 100-pixel view";
    EXPECT_FLOAT_EQ(after, later) << "the offset is kept by the window between frames";
}

// The log group of GroupLayout: 150 high at (4, 33) in a 400x300 window, 50 rows: content 1204, so the
// offset runs from 0 to 1054.
struct GroupLayout
{
    // Passed to the group each frame and updated by it, so a test can set the offset before a
    // frame and read it back after.
    nk_scroll scroll{0, 0};

    void operator()(nk_context *c)
    {
        if (nk_begin(c, "Terminal", nk_rect(0, 0, 400, 300), TerminalFlags))
        {
            nk_layout_row_dynamic(c, 150, 1);
            if (nk_group_scrolled_begin(c, &scroll, "Log", NK_WINDOW_BORDER))
            {
                for (int i = 0; i < 50; ++i)
                {
                    nk_layout_row_dynamic(c, 20, 1);
                    nk_label(c, "line", NK_TEXT_LEFT);
                }
                nk_group_scrolled_end(c);
            }
        }
        nk_end(c);
    }
};

TEST_F(GuiGroup, ScrollKeysMoveTheHoveredGroupByPagesAndToItsEnds)
{
    struct Case
    {
        const char *name;
        nk_uint start;
        nk_keys key;
        int mouseY;
        nk_uint expected;
    };
    // Page keys move by the 150-pixel view and clamp at 0 and at 1054; the pointer at y 250 lies
    // below the group, which spans y 33..183.
    const Case cases[] = {
        {"page down", 0, NK_KEY_SCROLL_DOWN, 100, 150},
        {"page up", 400, NK_KEY_SCROLL_UP, 100, 250},
        {"page up stops at the top", 100, NK_KEY_SCROLL_UP, 100, 0},
        {"end", 0, NK_KEY_SCROLL_END, 100, 1054},
        {"start", 500, NK_KEY_SCROLL_START, 100, 0},
        {"keys need the pointer over the group", 500, NK_KEY_SCROLL_START, 250, 500},
    };
    for (const Case &tc : cases)
    {
        SCOPED_TRACE(tc.name);
        GroupLayout layout;
        // The starting offset is set before the frame so the group opens already scrolled.
        layout.scroll.y = tc.start;
        frame([&](nk_context *c) {
            nk_input_motion(c, 100, tc.mouseY);
            tap(c, tc.key);
        }, std::ref(layout));
        EXPECT_EQ(layout.scroll.y, tc.expected);
        // Releasing the key without a layout returns the shared context to no keys down before the
        // next case.
        frame([&](nk_context *c) { nk_input_key(c, tc.key, nk_false); }, nullptr);
    }
}

TEST_F(GuiGroup, DraggingTheScrollbarCursorScrollsInProportion)
{
    // The group's track is 10 wide at x 376..386, 150 high from y 33; the cursor is 150 * 150 / 1204 high,
    // so its travel is 150 - 18.69 and one pixel of drag moves the content 1054 / 131.31 pixels.
    GroupLayout layout;
    // The track starts at y 33 and the cursor is about 18.7 high, so (380, 40) presses on the
    // cursor itself.
    frame([](nk_context *c) { click(c, 380, 40, true); }, std::ref(layout));
    frame([](nk_context *c) { nk_input_motion(c, 380, 50); }, std::ref(layout));
    // For a 10-pixel drag: 10 * 1054 / 131.31, about 80.3 pixels of content.
    float travel = 150.0f - 150.0f * 150.0f / 1204.0f;
    // A tolerance of 1 covers the conversion of the offset to a whole nk_uint.
    EXPECT_NEAR(static_cast<float>(layout.scroll.y), 10.0f * 1054.0f / travel, 1.0f);
    frame([](nk_context *c) { click(c, 380, 50, false); }, std::ref(layout));
    nk_uint released = layout.scroll.y;
    // Motion after the release leaves the offset where the drag ended.
    frame([](nk_context *c) { nk_input_motion(c, 380, 120); }, std::ref(layout));
    EXPECT_EQ(layout.scroll.y, released) << "the drag ends with the button";
}

}  // namespace
