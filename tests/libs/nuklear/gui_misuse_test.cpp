// Misuse that scripts can reach (unmatched begin/end, calls outside windows, absurd sizes) and a bounded,
// seeded fuzz run of random input and random call sequences. Under ASan/UBSan any memory fault fails them.

#include "gui_fixture.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace
{

using GuiMisuse = GuiFixture;
using GuiFuzz = GuiFixture;

// NaN and infinity for the rectangle, row-height and scroll arguments below.
constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// One window with a single full-width 30-pixel button; a left press at (50, 15) lands on it, and
// the return says whether the button reported a press.
bool layoutButton(nk_context *c)
{
    bool isPressed = false;
    if (nk_begin(c, "Check", nk_rect(0, 0, 200, 200), 0))
    {
        nk_layout_row_dynamic(c, 30, 1);
        isPressed = nk_button_label(c, "OK");
    }
    nk_end(c);
    return isPressed;
}

// Each case runs as one converted frame, then the GUI must still work: a press frame and a release
// frame at (50, 15) over the layoutButton window, with the press expected to register.
TEST_F(GuiMisuse, EachMisuseIsHarmlessAndTheNextFrameWorks)
{
    struct Case
    {
        const char *name;
        std::function<void(nk_context *)> layout;
    };
    // Eight bytes holding "abc", shared by reference between the cases that edit it; restored at
    // the end of the edit case.
    char buffer[8] = "abc";
    const Case cases[] = {
        {"begin while a window is open",
         [](nk_context *c) {
             // A second begin inside an open window fails, so the label still goes into A; the
             // extra end must leave no current window.
             ASSERT_TRUE(nk_begin(c, "A", nk_rect(0, 0, 100, 100), 0x41));
             EXPECT_FALSE(nk_begin(c, "B", nk_rect(0, 0, 100, 100), 0x41));
             nk_layout_row_dynamic(c, 20, 1);
             nk_label(c, "still in A", NK_TEXT_LEFT);
             nk_end(c);
             nk_end(c);
             EXPECT_EQ(c->current, nullptr);
         }},
        {"two windows of one title",
         [](nk_context *c) {
             EXPECT_TRUE(nk_begin(c, "Same", nk_rect(0, 0, 100, 100), 0x41));
             nk_end(c);
             // A second window with an already used title is refused within the same frame.
             EXPECT_FALSE(nk_begin(c, "Same", nk_rect(50, 50, 100, 100), 0x41));
             nk_end(c);
         }},
        {"end without begin",
         [](nk_context *c) {
             nk_end(c);
             nk_end(c);
         }},
        {"layouts and widgets outside a window",
         [&](nk_context *c) {
             // With no window open, every call returns its empty value: false, 0, or a content
             // region of height 0.
             nk_layout_row_dynamic(c, 20, 1);
             nk_layout_row_template_begin(c, 20);
             nk_layout_row_template_push_static(c, 10);
             nk_layout_row_template_end(c);
             nk_label(c, "x", NK_TEXT_LEFT);
             nk_label_wrap(c, "x");
             EXPECT_FALSE(nk_button_label(c, "x"));
             EXPECT_EQ(nk_edit_string_zero_terminated(c, 0x264, buffer, 8, nk_filter_default), 0u);
             nk_scroll s{};
             EXPECT_FALSE(nk_group_scrolled_begin(c, &s, "g", 0));
             nk_group_scrolled_end(c);
             nk_edit_focus(c, 0);
             EXPECT_FLOAT_EQ(nk_window_get_content_region(c).h, 0.0f);
         }},
        {"widgets before any row layout",
         [](nk_context *c) {
             nk_begin(c, "A", nk_rect(0, 0, 100, 100), 0);
             // A widget with no row layout gets no space and cannot be pressed.
             EXPECT_FALSE(nk_button_label(c, "no row"));
             nk_end(c);
         }},
        {"column counts of 0, negative and a million",
         [](nk_context *c) {
             nk_begin(c, "A", nk_rect(0, 0, 300, 300), 0);
             // Zero, negative and huge column counts; the 100 buttons in a million-column row are
             // each vanishingly narrow.
             nk_layout_row_dynamic(c, 20, 0);
             EXPECT_FALSE(nk_button_label(c, "zero"));
             nk_layout_row_dynamic(c, 20, -5);
             nk_label(c, "negative", NK_TEXT_LEFT);
             nk_layout_row_dynamic(c, 20, 1000000);
             for (int i = 0; i < 100; ++i)
                 nk_button_label(c, "tiny");
             nk_layout_row_static(c, 20, -100, 1000000);
             nk_label(c, "negative width", NK_TEXT_LEFT);
             nk_end(c);
         }},
        {"NaN and infinite rectangles and heights",
         [](nk_context *c) {
             // Non-finite window rectangles and row heights must neither crash nor leave the
             // context unusable.
             nk_begin(c, "N", nk_rect(Nan, Nan, Nan, Nan), 0x41);
             nk_layout_row_dynamic(c, Nan, 1);
             nk_label(c, "nan row", NK_TEXT_LEFT);
             nk_layout_row_dynamic(c, Inf, 2);
             nk_label(c, "inf row", NK_TEXT_LEFT);
             nk_layout_row_dynamic(c, -Inf, 1);
             nk_button_label(c, "-inf row");
             nk_layout_row_template_begin(c, Nan);
             nk_layout_row_template_push_static(c, Inf);
             nk_layout_row_template_push_variable(c, Nan);
             nk_layout_row_template_push_dynamic(c);
             nk_layout_row_template_end(c);
             nk_label(c, "t", NK_TEXT_LEFT);
             nk_end(c);
             nk_begin(c, "I", nk_rect(-Inf, Inf, Inf, -Inf), NK_WINDOW_MOVABLE | NK_WINDOW_CLOSABLE);
             nk_end(c);
             // Near-maximum floats, where sums of position and size overflow to infinity.
             nk_begin(c, "H", nk_rect(3e38f, -3e38f, 3e38f, 3e38f), 0x41);
             nk_layout_row_dynamic(c, 3e38f, 1);
             nk_label(c, "huge", NK_TEXT_LEFT);
             nk_end(c);
         }},
        {"group ends without begins and groups nested too deep",
         [](nk_context *c) {
             nk_begin(c, "G", nk_rect(0, 0, 400, 400), 0);
             // Group ends with no matching group begin.
             nk_group_scrolled_end(c);
             nk_group_end(c);
             static nk_scroll scrolls[200];
             int open = 0;
             // Opens groups inside groups, each asking for a 300-pixel row, until one fails to
             // open; that must happen before all 200 are open.
             for (nk_scroll &s : scrolls)
             {
                 nk_layout_row_dynamic(c, 300, 1);
                 if (!nk_group_scrolled_begin(c, &s, "nested", NK_WINDOW_BORDER))
                     break;
                 ++open;
             }
             EXPECT_LT(open, 200);
             nk_end(c);  // closes the open groups too
         }},
        {"template with more columns than it holds",
         [](nk_context *c) {
             nk_begin(c, "T", nk_rect(0, 0, 400, 400), 0);
             nk_layout_row_template_begin(c, 20);
             // One hundred 5-pixel columns, then a second template end and a push after the end.
             for (int i = 0; i < 100; ++i)
                 nk_layout_row_template_push_static(c, 5);
             nk_layout_row_template_end(c);
             for (int i = 0; i < 40; ++i)
                 nk_button_label(c, "t");
             nk_layout_row_template_end(c);
             nk_layout_row_template_push_dynamic(c);
             nk_end(c);
         }},
        {"edit fields with limits of 0, 1 and below 0, and null buffers",
         [&](nk_context *c) {
             nk_begin(c, "E", nk_rect(0, 0, 400, 400), 0);
             nk_layout_row_dynamic(c, 20, 1);
             nk_edit_focus(c, 0);
             // A limit of 0 leaves the buffer untouched.
             EXPECT_EQ(nk_edit_string_zero_terminated(c, 0x264, buffer, 0, nullptr), 0u);
             EXPECT_STREQ(buffer, "abc");
             nk_edit_string_zero_terminated(c, 0x264, buffer, 1, nullptr);
             EXPECT_STREQ(buffer, "") << "a one-byte buffer holds only the terminator";
             int len = 5;
             // A negative limit drops the length to 0.
             nk_edit_string(c, 0x264, buffer, &len, -3, nullptr);
             EXPECT_EQ(len, 0);
             // Null text and null length pointers.
             nk_edit_string(c, 0x264, nullptr, &len, 5, nullptr);
             nk_edit_string(c, 0x264, buffer, nullptr, 5, nullptr);
             nk_end(c);
             // Restores the shared buffer for any later case.
             std::strcpy(buffer, "abc");
         }},
        {"thousands of windows in one frame, all dropped in the next",
         [](nk_context *c) {
             // 5000 distinct titles in one frame must each open; the following frame opens none of
             // them, so all are dropped.
             for (int i = 0; i < 5000; ++i)
             {
                 std::string title = "w" + std::to_string(i);
                 EXPECT_TRUE(nk_begin(c, title.c_str(), nk_rect(static_cast<float>(i % 500), 0, 40, 40), 0x41));
                 nk_end(c);
             }
         }},
        {"window left open at the end of the frame", [](nk_context *c) { nk_begin(c, "Open", nk_rect(0, 0, 50, 50), 0); }},
    };
    for (const Case &tc : cases)
    {
        SCOPED_TRACE(tc.name);
        frame(nullptr, tc.layout, true);
        // Whatever the case left open, the context must have no current window after the frame.
        EXPECT_EQ(ctx.current, nullptr);
        bool isPressed = false;
        // The first frame holds the button down and captures its result; the second releases it so
        // the next case starts with the mouse up.
        frame([](nk_context *c) { click(c, 50, 15, true); }, [&](nk_context *c) { isPressed = layoutButton(c); }, true);
        frame([](nk_context *c) { click(c, 50, 15, false); }, [&](nk_context *c) { layoutButton(c); });
        EXPECT_TRUE(isPressed) << "the GUI works normally after the misuse";
    }
}

TEST(GuiMisuseNoContext, NullAndUninitialisedContextsAreIgnored)
{
    // Every entry point given a null context must return without effect.
    nk_input_begin(nullptr);
    nk_input_motion(nullptr, 1, 2);
    nk_input_key(nullptr, NK_KEY_ENTER, nk_true);
    nk_input_button(nullptr, NK_BUTTON_LEFT, 0, 0, nk_true);
    nk_input_scroll(nullptr, nk_vec2(0, 1));
    nk_input_char(nullptr, 'a');
    nk_input_end(nullptr);
    EXPECT_FALSE(nk_begin(nullptr, "x", nk_rect(0, 0, 1, 1), 0));
    nk_end(nullptr);
    nk_window_set_bounds(nullptr, "x", nk_rect(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(nk_widget_bounds(nullptr).w, 0.0f);
    nk_clear(nullptr);
    nk_free(nullptr);
    EXPECT_FALSE(nk_init_default(nullptr, nullptr));

    nk_context ctx;
    // A context with no font is allowed.
    ASSERT_TRUE(nk_init_default(&ctx, nullptr));
    // Out-of-range key and button values.
    nk_input_key(&ctx, static_cast<nk_keys>(999), nk_true);
    nk_input_button(&ctx, static_cast<nk_buttons>(-1), 0, 0, nk_true);
    nk_input_scroll(&ctx, nk_vec2(Nan, Inf));
    // A non-finite scroll must leave no scroll delta.
    EXPECT_FLOAT_EQ(ctx.input.mouse.scroll_delta.y, 0.0f);
    ASSERT_TRUE(nk_begin(&ctx, "No font", nk_rect(0, 0, 100, 100), 0x41));
    nk_layout_row_dynamic(&ctx, 0, 1);
    nk_label(&ctx, "text without a font is not drawn", NK_TEXT_LEFT);
    nk_end(&ctx);
    nk_clear(&ctx);
    // Freeing twice and using the context after freeing must be harmless: begin fails and widget
    // bounds read as zero width.
    nk_free(&ctx);
    nk_free(&ctx);
    EXPECT_FALSE(nk_begin(&ctx, "after free", nk_rect(0, 0, 1, 1), 0));
    nk_window_set_bounds(&ctx, "No font", nk_rect(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(nk_widget_bounds(&ctx).w, 0.0f);
}

// Random bytes of random length, valid UTF-8 or not.
std::string randomText(std::mt19937 &rng)
{
    // Length is 0 to 120; one byte in four is any value from 1 to 255, which can form invalid
    // UTF-8 but never an early terminator, and the rest are lowercase letters.
    std::uniform_int_distribution<int> length(0, 120);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string text(static_cast<std::size_t>(length(rng)), ' ');
    for (char &ch : text)
        ch = static_cast<char>(rng() % 4 == 0 ? byte(rng) : 'a' + static_cast<int>(rng() % 26));
    return text;
}

float randomFloat(std::mt19937 &rng)
{
    // Half the cases return fixed edge values (NaN, ±infinity, 3e38, −1000, 0); the other half are
    // uniform in [−50, 900).
    switch (rng() % 12)
    {
    case 0: return Nan;
    case 1: return Inf;
    case 2: return -Inf;
    case 3: return 3e38f;
    case 4: return -1000.0f;
    case 5: return 0.0f;
    default: return std::uniform_real_distribution<float>(-50.0f, 900.0f)(rng);
    }
}

void randomInput(nk_context *c, std::mt19937 &rng)
{
    // Zero to seven events a frame.
    int events = static_cast<int>(rng() % 8);
    for (int i = 0; i < events; ++i)
    {
        // Coordinates run from −50 to 949 and −50 to 749, so some events fall off-screen.
        int x = static_cast<int>(rng() % 1000) - 50;
        int y = static_cast<int>(rng() % 800) - 50;
        switch (rng() % 7)
        {
        case 0: nk_input_motion(c, x, y); break;
        case 1: nk_input_button(c, static_cast<nk_buttons>(rng() % 6), x, y, static_cast<nk_bool>(rng() % 2)); break;
        // The key range reaches past NK_KEY_MAX on purpose.
        case 2: nk_input_key(c, static_cast<nk_keys>(rng() % (NK_KEY_MAX + 3)), static_cast<nk_bool>(rng() % 2)); break;
        case 3: {
            nk_glyph glyph = {static_cast<char>(rng()), static_cast<char>(rng()), static_cast<char>(rng()), static_cast<char>(rng())};
            nk_input_glyph(c, glyph);
            break;
        }
        // Values up to 0x11FFFF, beyond the last Unicode code point 0x10FFFF.
        case 4: nk_input_unicode(c, static_cast<nk_rune>(rng() % 0x120000)); break;
        case 5: nk_input_scroll(c, nk_vec2(randomFloat(rng), randomFloat(rng))); break;
        default: nk_input_char(c, static_cast<char>('a' + rng() % 26)); break;
        }
    }
}

TEST_F(GuiFuzz, RandomInputAndCallSequencesStaySafeAndConvertConsistently)
{
    // A fixed seed makes every run replay the same sequence.
    std::mt19937 rng(20260101u);
    const char *titles[] = {"A", "B", "Terminal", "", "Log"};
    nk_scroll scrolls[8] = {};
    // 302 bytes each, while the edit limit below runs from −2 to 301; byte 301 is reset to zero
    // after every frame so each buffer stays terminated.
    char buffers[4][302] = {};
    int converted = 0;
    for (int frameIndex = 0; frameIndex < 1500; ++frameIndex)
    {
        nk_input_begin(&ctx);
        randomInput(&ctx, rng);
        nk_input_end(&ctx);
        // Up to 59 random calls a frame, in any order, including unmatched begins and ends.
        int ops = static_cast<int>(rng() % 60);
        for (int op = 0; op < ops; ++op)
        {
            switch (rng() % 14)
            {
            case 0:
            case 1:
                // Random positions, sizes and flag combinations below 0x800.
                nk_begin(&ctx, titles[rng() % 5], nk_rect(randomFloat(rng), randomFloat(rng), randomFloat(rng), randomFloat(rng)),
                         static_cast<nk_flags>(rng() % 0x800));
                break;
            case 2: nk_end(&ctx); break;
            case 3: {
                const int cols[] = {-1, 0, 1, 2, 3, 1000000, static_cast<int>(rng() % 20)};
                nk_layout_row_dynamic(&ctx, randomFloat(rng), cols[rng() % 7]);
                break;
            }
            case 4: nk_layout_row_static(&ctx, randomFloat(rng), static_cast<int>(rng() % 300) - 20, static_cast<int>(rng() % 6)); break;
            case 5: {
                nk_layout_row_template_begin(&ctx, randomFloat(rng));
                int n = static_cast<int>(rng() % 20);
                for (int i = 0; i < n; ++i)
                {
                    switch (rng() % 3)
                    {
                    case 0: nk_layout_row_template_push_dynamic(&ctx); break;
                    case 1: nk_layout_row_template_push_static(&ctx, randomFloat(rng)); break;
                    default: nk_layout_row_template_push_variable(&ctx, randomFloat(rng)); break;
                    }
                }
                // One template in eight is left unfinished.
                if (rng() % 8)
                    nk_layout_row_template_end(&ctx);
                break;
            }
            case 6: nk_group_scrolled_begin(&ctx, &scrolls[rng() % 8], titles[rng() % 5], static_cast<nk_flags>(rng() % 0x80)); break;
            case 7: nk_group_scrolled_end(&ctx); break;
            case 8: nk_label(&ctx, randomText(rng).c_str(), static_cast<nk_flags>(rng() % 0x40)); break;
            case 9: nk_label_wrap(&ctx, randomText(rng).c_str()); break;
            case 10: nk_button_label(&ctx, randomText(rng).c_str()); break;
            case 11: {
                char *buffer = buffers[rng() % 4];
                int max = static_cast<int>(rng() % 304) - 2;
                nk_edit_string_zero_terminated(&ctx, static_cast<nk_flags>(rng() % 0x1000), buffer, max, nk_filter_default);
                break;
            }
            case 12:
                if (rng() % 2)
                    nk_edit_focus(&ctx, 0);
                else
                    nk_edit_unfocus(&ctx);
                break;
            default: (void)nk_window_get_content_region(&ctx); break;
            }
        }
        if (rng() % 3 == 0)
        {
            // One frame in three is converted, with an alpha from −0.5 to 1.5 that includes values
            // outside [0, 1].
            ConvertedFrame f = convert(std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng));
            // Only fully converted frames are checked; a full buffer is allowed here.
            if (f.result == NK_CONVERT_SUCCESS)
            {
                ++converted;
                std::size_t total = 0;
                for (const nk_draw_command &cmd : f.commands)
                    total += cmd.elem_count;
                ASSERT_EQ(total, f.indices.size()) << "frame " << frameIndex;
                for (nk_draw_index i : f.indices)
                    ASSERT_LT(i, f.vertices.size()) << "frame " << frameIndex;
                for (const GuiVertex &v : f.vertices)
                    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << "frame " << frameIndex;
            }
        }
        nk_clear(&ctx);
        for (auto &buffer : buffers)
            buffer[301] = '\0';
    }
    // About 500 frames are converted out of 1500, so more than 300 must succeed.
    EXPECT_GT(converted, 300);
}

// Frames shaped like the terminal's and a script's, under random mouse, wheel, keys and text: reaches
// focused fields, drags, scrolling and closing, and checks what callers rely on after every frame.
TEST_F(GuiFuzz, WellFormedFramesUnderRandomInputKeepTheirPromises)
{
    // Fixed seed; a different one from the other fuzz test.
    std::mt19937 rng(7u);
    char command[256] = "";
    // A nine-byte field, so typing soon reaches its limit.
    char scriptText[9] = "abc";
    nk_scroll logScroll{0, 0};
    std::string pasted;
    // Clipboard hooks: copying stores the text in pasted and pasting inserts it into the field;
    // the lambdas capture nothing, so they convert to plain function pointers.
    ctx.clip.userdata = nk_handle_ptr(&pasted);
    ctx.clip.copy = [](nk_handle user, const char *text, int len) {
        static_cast<std::string *>(user.ptr)->assign(text, static_cast<std::size_t>(len));
    };
    ctx.clip.paste = [](nk_handle user, nk_text_edit *edit) {
        const std::string &text = *static_cast<std::string *>(user.ptr);
        nk_textedit_paste(edit, text.data(), static_cast<int>(text.size()));
    };
    int committed = 0, closed = 0, pressed = 0;
    for (int frameIndex = 0; frameIndex < 4000; ++frameIndex)
    {
        nk_input_begin(&ctx);
        // Zero to three events a frame.
        int events = static_cast<int>(rng() % 4);
        for (int i = 0; i < events; ++i)
        {
            // The pointer mostly wanders, so drags move windows by small steps and stay on screen.
            const struct nk_vec2 &at = ctx.input.mouse.pos;
            // Seven moves in eight stay within 20 pixels of the current pointer; the eighth jumps
            // anywhere in a 700 × 450 area.
            int x = rng() % 8 ? static_cast<int>(at.x) + static_cast<int>(rng() % 41) - 20 : static_cast<int>(rng() % 700);
            int y = rng() % 8 ? static_cast<int>(at.y) + static_cast<int>(rng() % 41) - 20 : static_cast<int>(rng() % 450);
            switch (rng() % 6)
            {
            case 0: nk_input_motion(&ctx, x, y); break;
            case 1:
                nk_input_motion(&ctx, x, y);  // a real pointer is where it clicks
                nk_input_button(&ctx, NK_BUTTON_LEFT, x, y, static_cast<nk_bool>(rng() % 2));
                break;
            case 2: nk_input_scroll(&ctx, nk_vec2(0, static_cast<float>(static_cast<int>(rng() % 7) - 3))); break;
            // Two key events in three are presses.
            case 3: nk_input_key(&ctx, static_cast<nk_keys>(rng() % NK_KEY_MAX), static_cast<nk_bool>(rng() % 3 != 0)); break;
            default: {
                const char *samples[] = {"a", "Z", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "(", "9"};
                nk_glyph glyph = {};
                const char *sample = samples[rng() % 8];
                // Copies the sample's bytes without its terminator into the zeroed glyph.
                std::memcpy(glyph, sample, std::strlen(sample));
                nk_input_glyph(&ctx, glyph);
                break;
            }
            }
        }
        nk_input_end(&ctx);

        // Overlaps the terminal window, so clicks and drags contend between the two.
        if (nk_begin(&ctx, "Script", nk_rect(300, 50, 250, 150), NK_WINDOW_BORDER | NK_WINDOW_TITLE))
        {
            nk_layout_row_dynamic(&ctx, 0, 2);
            pressed += nk_button_label(&ctx, "Go");
            nk_edit_string_zero_terminated(&ctx, NK_EDIT_FIELD | NK_EDIT_SIG_ENTER, scriptText, sizeof scriptText, nk_filter_default);
        }
        nk_end(&ctx);
        if (nk_begin(&ctx, "Terminal", nk_rect(0, 0, 640, 400), NK_WINDOW_BORDER | NK_WINDOW_MOVABLE | NK_WINDOW_TITLE | NK_WINDOW_CLOSABLE))
        {
            struct nk_rect region = nk_window_get_content_region(&ctx);
            // Gives the log the content height minus 30, clamped at zero so a tiny window never
            // asks for a negative row.
            nk_layout_row_dynamic(&ctx, std::max(0.0f, region.h - 22 - 8), 1);
            if (nk_group_scrolled_begin(&ctx, &logScroll, "Log", NK_WINDOW_BORDER))
            {
                for (int i = 0; i < 40; ++i)
                {
                    nk_layout_row_dynamic(&ctx, 20, 1);
                    nk_label_wrap(&ctx, "a log line that is long enough to wrap inside a narrow group once it moves");
                }
                nk_group_scrolled_end(&ctx);
            }
            // A stretching input field followed by three 70-pixel buttons.
            nk_layout_row_template_begin(&ctx, 22);
            nk_layout_row_template_push_dynamic(&ctx);
            nk_layout_row_template_push_static(&ctx, 70);
            nk_layout_row_template_push_static(&ctx, 70);
            nk_layout_row_template_push_static(&ctx, 70);
            nk_layout_row_template_end(&ctx);
            // Forces focus onto the field about once every 40 frames so typing reaches it.
            if (rng() % 40 == 0)
                nk_edit_focus(&ctx, 0);
            nk_flags result = nk_edit_string_zero_terminated(&ctx, NK_EDIT_FIELD | NK_EDIT_SIG_ENTER, command, sizeof command, nk_filter_default);
            if (result & NK_EDIT_COMMITED)
            {
                ++committed;
                // A committed command is cleared, as a caller would after running it.
                command[0] = '\0';
            }
            nk_button_label(&ctx, "Execute");
            nk_button_label(&ctx, "Reload");
            if (nk_button_label(&ctx, "Close"))
                ++closed;
        }
        else
        {
            // nk_begin returns false once the window has been closed, and every such frame is
            // counted.
            ++closed;
        }
        nk_end(&ctx);

        // Neither field may grow its text past its buffer.
        ASSERT_LT(std::strlen(command), sizeof command);
        ASSERT_LT(std::strlen(scriptText), sizeof scriptText);
        // The log's scroll offset must stay below 40 × 24 = 960.
        ASSERT_LT(logScroll.y, 40u * 24u) << "frame " << frameIndex;
        ConvertedFrame f = convert();
        // Every well-formed frame must convert completely.
        ASSERT_EQ(f.result, static_cast<nk_flags>(NK_CONVERT_SUCCESS)) << "frame " << frameIndex;
        std::size_t total = 0;
        for (const nk_draw_command &cmd : f.commands)
            total += cmd.elem_count;
        ASSERT_EQ(total, f.indices.size());
        nk_clear(&ctx);
    }
    // At least one commit, close or press shows the random input actually reached the widgets.
    EXPECT_GT(committed + closed + pressed, 0) << "the random input reached the widgets";
}

}  // namespace
