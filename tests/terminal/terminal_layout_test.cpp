// The terminal's window laid out in a headless GUI context, read back from the frame's converted drawing: which
// log lines show, and where the command row lies, as the log grows, the reader scrolls and the picture changes
// size.
#include "terminal/debug_terminal.h"

#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Orvel3D
{
namespace
{

// Every glyph is 7 x 13 pixels; its texture coordinates carry its character, marked by a v outside the font
// atlas, so that the converted drawing can be read back as text.
constexpr float GlyphWidth = 7.0f;
constexpr float GlyphHeight = 13.0f;
constexpr float GlyphMark = -7.0f;

float textWidth(nk_handle, float, const char*, int length)
{
    return GlyphWidth * static_cast<float>(length);
}

void queryGlyph(nk_handle, float, nk_user_font_glyph* glyph, nk_rune rune, nk_rune)
{
    *glyph = {};
    glyph->uv[0] = nk_vec2(static_cast<float>(rune), GlyphMark);
    glyph->uv[1] = nk_vec2(static_cast<float>(rune), GlyphMark);
    glyph->width = GlyphWidth;
    glyph->height = GlyphHeight;
    glyph->xadvance = GlyphWidth;
}

// A run of glyphs drawn side by side, at its first glyph's top left corner.
struct Text
{
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
};

// What one frame drew: the visible texts (glyphs inside their clip rectangle and the picture) and the extent of
// everything drawn.
struct Screen
{
    std::vector<Text> texts;
    float right = 0.0f;
    float bottom = 0.0f;

    bool shows(const std::string& text) const
    {
        return std::any_of(texts.begin(), texts.end(), [&](const Text& t) { return t.text == text; });
    }
    // A text that ends in `end`: the last row of a wrapped line.
    bool showsEnding(const std::string& end) const
    {
        return std::any_of(texts.begin(), texts.end(), [&](const Text& t) {
            return t.text.size() >= end.size() && t.text.compare(t.text.size() - end.size(), end.size(), end) == 0;
        });
    }
    const Text* find(const std::string& text) const
    {
        for (const Text& t : texts)
            if (t.text == text)
                return &t;
        return nullptr;
    }
    std::string all() const
    {
        std::string out;
        for (const Text& t : texts)
            out += "[" + t.text + "] ";
        return out;
    }
};

bool inside(const struct nk_rect& clip, float x, float y, float w, float h)
{
    return x < clip.x + clip.w && x + w > clip.x && y < clip.y + clip.h && y + h > clip.y;
}

class TerminalLayout : public GuiFixture
{
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        font.height = GlyphHeight;
        font.width = textWidth;
        font.query = queryGlyph;
        nk_style_set_font(&ctx, &font);
    }

    void toggle()
    {
        SDL_Event key{};
        key.type = SDL_EVENT_KEY_DOWN;
        key.key.scancode = static_cast<SDL_Scancode>(TerminalToggleScancode);
        terminal.handleEvent(key);
    }

    void open()
    {
        toggle();
        ASSERT_TRUE(terminal.isVisible());
    }

    void fillLog(int count)
    {
        for (int i = 1; i <= count; ++i)
            terminal.appendLog(Orvel::Logger::Info, "line " + std::to_string(i) + "\n");
    }

    // One GUI frame of a `width` x `height` picture: `input`, the terminal's layout, and what it drew.
    Screen frame(float width, float height, const std::function<void(nk_context*)>& input = {})
    {
        const ConvertedFrame drawn = GuiFixture::frame(
            input, [&](nk_context* c) { terminal.buildUI(c, width, height); }, true);
        EXPECT_EQ(drawn.result, static_cast<nk_flags>(NK_CONVERT_SUCCESS));
        return read(drawn, width, height);
    }

    // Two frames: the first layout after the terminal opens for the first time, or after the picture changed
    // size, measures where the log's bottom is; the second shows it.
    Screen settle(float width, float height)
    {
        frame(width, height);
        return frame(width, height);
    }

    static void wheelOverLog(nk_context* c, float notches)
    {
        nk_input_motion(c, 200, 200);
        nk_input_scroll(c, nk_vec2(0.0f, notches));
    }

    static Screen read(const ConvertedFrame& drawn, float width, float height)
    {
        Screen screen;
        for (const GuiVertex& v : drawn.vertices)
        {
            screen.right = std::max(screen.right, v.x);
            screen.bottom = std::max(screen.bottom, v.y);
        }
        // Every shape is a quad of four vertices and six indices; a command draws its quads in its clip.
        size_t quad = 0;
        const struct nk_rect picture = nk_rect(0.0f, 0.0f, width, height);
        Text* open = nullptr;
        for (const nk_draw_command& command : drawn.commands)
        {
            for (unsigned int n = 0; n < command.elem_count / 6; ++n, ++quad)
            {
                const GuiVertex& corner = drawn.vertices[quad * 4];
                if (corner.v != GlyphMark)
                    continue;
                if (!inside(command.clip_rect, corner.x, corner.y, GlyphWidth, GlyphHeight) ||
                    !inside(picture, corner.x, corner.y, GlyphWidth, GlyphHeight))
                {
                    open = nullptr;
                    continue;
                }
                const char glyph = static_cast<char>(corner.u);
                if (open != nullptr && open->y == corner.y && open->x + GlyphWidth * open->text.size() == corner.x)
                    open->text += glyph;
                else
                {
                    screen.texts.push_back({std::string(1, glyph), corner.x, corner.y});
                    open = &screen.texts.back();
                }
            }
        }
        return screen;
    }

    nk_user_font font{};
    DebugTerminal terminal;
};

TEST_F(TerminalLayout, ShowsTheNewestLineWhenOpenedWithAFullLogAndAfterACommandPrints)
{
    fillLog(600);
    terminal.setCommandCallback([&](const std::string& command) {
        terminal.appendLog(Orvel::Logger::Info, "ran " + command + "\nand said so\n");
    });
    open();
    Screen screen = settle(960, 540);
    EXPECT_TRUE(screen.shows("line 600")) << screen.all();
    EXPECT_FALSE(screen.shows("line 101")) << "the oldest kept line is far above: " << screen.all();

    // The command line has the keyboard; the command's echo and output are the newest lines.
    frame(960, 540, [](nk_context* c) {
        for (const char* p = "hello"; *p != '\0'; ++p)
            nk_input_char(c, *p);
    });
    frame(960, 540, [](nk_context* c) { nk_input_key(c, NK_KEY_ENTER, nk_true); });
    screen = frame(960, 540);
    EXPECT_TRUE(screen.shows("> hello")) << screen.all();
    EXPECT_TRUE(screen.shows("and said so")) << screen.all();

    // A line logged in every frame shows in the frame that follows it, long lines wrapped over several rows too.
    for (int i = 0; i < 4; ++i)
    {
        const std::string tick = "tick " + std::to_string(i);
        terminal.appendLog(Orvel::Logger::Info, std::string(300, i % 2 == 0 ? 'w' : 'v') + " " + tick + "\n");
        screen = frame(960, 540);
        EXPECT_TRUE(screen.showsEnding(" " + tick)) << screen.all();
    }

    // Hidden and opened again after more lines came, it shows the newest again.
    toggle();
    frame(960, 540);
    ASSERT_FALSE(terminal.isVisible());
    fillLog(40);
    open();
    screen = settle(960, 540);
    EXPECT_TRUE(screen.shows("line 40")) << screen.all();
    EXPECT_FALSE(screen.shows("and said so")) << screen.all();
}

TEST_F(TerminalLayout, StaysOnAnOlderLineWhileTheReaderHasScrolledUpAndFollowsAgainAtTheBottom)
{
    fillLog(500);
    open();
    settle(960, 540);
    for (int i = 0; i < 5; ++i)
        frame(960, 540, [](nk_context* c) { wheelOverLog(c, 1.0f); });
    const Screen before = settle(960, 540);
    ASSERT_FALSE(before.shows("line 500")) << "scrolled up: " << before.all();
    ASSERT_FALSE(before.texts.empty());

    terminal.appendLog(Orvel::Logger::Info, "line 501\nline 502\n");
    const Screen after = settle(960, 540);
    EXPECT_FALSE(after.shows("line 502")) << after.all();
    ASSERT_EQ(after.texts.size(), before.texts.size());
    for (size_t i = 0; i < after.texts.size(); ++i)
        EXPECT_EQ(after.texts[i].text, before.texts[i].text) << "the lines being read stay where they are";

    // Back at the bottom, the log follows again.
    for (int i = 0; i < 12; ++i)
        frame(960, 540, [](nk_context* c) { wheelOverLog(c, -1.0f); });
    terminal.appendLog(Orvel::Logger::Info, "line 503\n");
    const Screen following = settle(960, 540);
    EXPECT_TRUE(following.shows("line 503")) << following.all();
}

// The window covers the picture after every change of its size, also when it was dragged away before: its
// command row stays inside, and its "Close" button can be clicked.
TEST_F(TerminalLayout, ButtonsStayInsideThePictureAfterItChangesSize)
{
    struct Case
    {
        const char* name;
        float fromWidth, fromHeight, toWidth, toHeight;
        bool isDragged;
    };
    const Case cases[] = {
        {"shrunk", 960, 540, 320, 200, false},
        {"shrunk after a drag", 960, 540, 320, 200, true},
        {"grown", 320, 200, 1280, 720, false},
        {"narrowed only", 960, 540, 400, 540, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DebugTerminal fresh;
        std::swap(terminal, fresh);
        nk_clear(&ctx);
        fillLog(50);
        open();
        settle(c.fromWidth, c.fromHeight);
        if (c.isDragged)
        {
            // The title bar dragged 100 pixels right and down.
            frame(c.fromWidth, c.fromHeight, [](nk_context* x) {
                nk_input_motion(x, 40, 8);
                nk_input_button(x, NK_BUTTON_LEFT, 40, 8, nk_true);
            });
            frame(c.fromWidth, c.fromHeight, [](nk_context* x) { nk_input_motion(x, 140, 108); });
            frame(c.fromWidth, c.fromHeight,
                  [](nk_context* x) { nk_input_button(x, NK_BUTTON_LEFT, 140, 108, nk_false); });
        }
        const Screen screen = settle(c.toWidth, c.toHeight);
        EXPECT_LE(screen.right, c.toWidth) << "nothing drawn right of the picture";
        EXPECT_LE(screen.bottom, c.toHeight) << "nothing drawn below the picture";
        EXPECT_GE(screen.right, c.toWidth - 1) << "the window reaches the right edge";
        EXPECT_GE(screen.bottom, c.toHeight - 1) << "the window reaches the bottom edge";
        for (const char* button : {"Execute", "Reload"})
            EXPECT_TRUE(screen.shows(button)) << button << ": " << screen.all();
        const Text* close = screen.find("Close");
        ASSERT_NE(close, nullptr) << screen.all();
        const int x = static_cast<int>(close->x + GlyphWidth * 2.5f);
        const int y = static_cast<int>(close->y + GlyphHeight / 2);
        frame(c.toWidth, c.toHeight, [&](nk_context* in) {
            nk_input_motion(in, x, y);
            nk_input_button(in, NK_BUTTON_LEFT, x, y, nk_true);
        });
        EXPECT_FALSE(terminal.isVisible()) << "\"Close\" was clicked";
        frame(c.toWidth, c.toHeight, [&](nk_context* in) { nk_input_button(in, NK_BUTTON_LEFT, x, y, nk_false); });
    }
}

} // namespace
} // namespace Orvel3D
