// Conversion of a known frame to vertices, indices and clip rectangles; the baked font; conversion errors.

#include "gui_fixture.h"

#include <cmath>
#include <string>

namespace
{

using GuiConvert = GuiFixture;
using GuiFont = GuiFixture;

// Compares each field with gtest's float tolerance; the checks are non-fatal, so a rectangle that
// is wrong in several fields reports every mismatch at once.
void expectRect(const struct nk_rect &r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.w, w);
    EXPECT_FLOAT_EQ(r.h, h);
}

// Checks that the three converted arrays agree: commands consume the index array in order, each
// taking elem_count consecutive indices, so their counts must add up to exactly the number of
// indices, and every index must name an existing vertex.
void expectConsistent(const ConvertedFrame &f)
{
    std::size_t total = 0;
    for (const nk_draw_command &cmd : f.commands)
    {
        // A command with no indices would mean an empty draw call was emitted.
        EXPECT_GT(cmd.elem_count, 0u);
        total += cmd.elem_count;
    }
    EXPECT_EQ(total, f.indices.size());
    for (nk_draw_index i : f.indices)
        ASSERT_LT(i, f.vertices.size());
}

// A borderless, untitled window without a scrollbar draws only its background: one quad, so 4
// vertices and 6 indices under a single command clipped to the window.
TEST_F(GuiConvert, PlainWindowIsOneQuadClippedToItsBounds)
{
    ConvertedFrame f = frame(nullptr, [](nk_context *c) {
        nk_begin(c, "Known", nk_rect(10, 20, 100, 50), NK_WINDOW_NO_SCROLLBAR);
        nk_end(c);
    }, true);
    ASSERT_EQ(f.result, static_cast<nk_flags>(NK_CONVERT_SUCCESS));
    ASSERT_EQ(f.commands.size(), 1u);
    EXPECT_EQ(f.commands[0].elem_count, 6u);
    // The null texture lives inside the font atlas, so even untextured fills are drawn with the
    // atlas texture id.
    EXPECT_EQ(f.commands[0].texture.id, FontTextureId);
    expectRect(f.commands[0].clip_rect, 10, 20, 100, 50);
    ASSERT_EQ(f.vertices.size(), 4u);
    // Corners run clockwise from the top left, each being the origin plus the width or height: 10
    // + 100 = 110 and 20 + 50 = 70.
    const float corners[4][2] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(f.vertices[i].x, corners[i][0]);
        EXPECT_FLOAT_EQ(f.vertices[i].y, corners[i][1]);
        // Every corner samples the atlas's null texel, so the fill colour comes entirely from the
        // vertex colour.
        EXPECT_FLOAT_EQ(f.vertices[i].u, nullTexture.uv.x);
        EXPECT_FLOAT_EQ(f.vertices[i].v, nullTexture.uv.y);
        EXPECT_EQ(f.vertices[i].r, 45);
        EXPECT_EQ(f.vertices[i].g, 45);
        EXPECT_EQ(f.vertices[i].b, 45);
        EXPECT_EQ(f.vertices[i].a, 255);
    }
    // Two triangles share the diagonal from corner 0 to corner 2.
    EXPECT_EQ(f.indices, (std::vector<nk_draw_index>{0, 1, 2, 0, 2, 3}));
}

TEST_F(GuiConvert, TitledWindowSplitsIntoFrameContentScrollbarAndBorderClips)
{
    ConvertedFrame f = frame(nullptr, [](nk_context *c) {
        if (nk_begin(c, "Known", nk_rect(0, 0, 200, 100), NK_WINDOW_BORDER | NK_WINDOW_TITLE))
        {
            nk_layout_row_dynamic(c, 0, 1);
            nk_label(c, "Hi", NK_TEXT_LEFT);
        }
        nk_end(c);
    }, true);
    ASSERT_EQ(f.result, static_cast<nk_flags>(NK_CONVERT_SUCCESS));
    expectConsistent(f);
    ASSERT_EQ(f.commands.size(), 4u);
    // Title bar, five title glyphs and the body; the label's two glyphs; scrollbar track and cursor; border.
    expectRect(f.commands[0].clip_rect, 0, 0, 200, 100);
    EXPECT_EQ(f.commands[0].elem_count, 6u + 5u * 6u + 6u);
    // The content clip starts below the 29-pixel title bar and is 100 − 29 = 71 tall; its width of
    // 190 leaves the right-hand 10 pixels to the scrollbar, which is command 2's clip.
    expectRect(f.commands[1].clip_rect, 0, 29, 190, 71);
    EXPECT_EQ(f.commands[1].elem_count, 2u * 6u);
    expectRect(f.commands[2].clip_rect, 190, 29, 10, 71);
    // 12 indices are two quads: the scrollbar track and its cursor.
    EXPECT_EQ(f.commands[2].elem_count, 12u);
    expectRect(f.commands[3].clip_rect, 0, 0, 200, 100);
    EXPECT_EQ(f.commands[3].elem_count, 24u);

    // The label's glyphs lie in its row: x from 4, y within the 21-pixel row below the 29-pixel title bar.
    std::size_t first = f.commands[0].elem_count;
    // Command 1's indices follow directly after command 0's in the index array, so its range
    // starts at command 0's count and runs for command 1's own count.
    for (std::size_t i = first; i < first + f.commands[1].elem_count; ++i)
    {
        const GuiVertex &v = f.vertices[f.indices[i]];
        EXPECT_GE(v.x, 4.0f);
        EXPECT_LT(v.x, 30.0f);
        EXPECT_GE(v.y, 33.0f);
        EXPECT_LE(v.y, 33.0f + 21.0f);
        // Glyph vertices carry the text colour rather than the window background's 45.
        EXPECT_EQ(v.r, 175);
    }
}

TEST_F(GuiConvert, WindowsAreDrawnBackToFrontAndGlobalAlphaScales)
{
    // Begins the frame by hand instead of calling frame() because this test needs convert with an
    // alpha of 0.5, while frame() always converts at full alpha.
    nk_input_begin(&ctx);
    nk_input_end(&ctx);
    nk_begin(&ctx, "First", nk_rect(0, 0, 50, 50), NK_WINDOW_NO_SCROLLBAR);
    nk_end(&ctx);
    // Begun second, this window sits on top, so its command comes after the first window's.
    nk_begin(&ctx, "Second", nk_rect(25, 25, 50, 50), NK_WINDOW_NO_SCROLLBAR);
    nk_end(&ctx);
    ConvertedFrame half = convert(0.5f);
    nk_clear(&ctx);
    ASSERT_EQ(half.commands.size(), 2u);
    expectRect(half.commands[0].clip_rect, 0, 0, 50, 50);
    expectRect(half.commands[1].clip_rect, 25, 25, 50, 50);
    // Vertex 0 belongs to the first window's opaque background; 255 × 0.5 = 127.5, which is
    // expected to come out as 128.
    EXPECT_EQ(half.vertices[0].a, 128);
}

TEST_F(GuiConvert, ContentOutsideTheClipIsNotConverted)
{
    ConvertedFrame f = frame(nullptr, [](nk_context *c) {
        if (nk_begin(c, "W", nk_rect(0, 0, 200, 100), NK_WINDOW_NO_SCROLLBAR))
        {
            // 1000 rows of 20 pixels run far past the 100-pixel-tall window; with no scrollbar,
            // rows outside the clip must produce no vertices at all, whereas drawing every button
            // would need at least 4000.
            for (int i = 0; i < 1000; ++i)
            {
                nk_layout_row_dynamic(c, 20, 1);
                nk_button_label(c, "far below");
            }
        }
        nk_end(c);
    }, true);
    ASSERT_EQ(f.result, static_cast<nk_flags>(NK_CONVERT_SUCCESS));
    expectConsistent(f);
    EXPECT_LT(f.vertices.size(), 1000u) << "only the four visible buttons produce geometry";
}

TEST_F(GuiConvert, FrameBeyond16BitIndicesReportsFullAndKeepsWhatFitsWithoutWrapping)
{
    // 150 rows of 300 glyphs at 4 vertices each come to 180000 vertices, far more than the 65536
    // that a 16-bit index can address.
    std::string longText(300, 'W');
    ConvertedFrame f = frame(nullptr, [&](nk_context *c) {
        // The window is large enough that every row lies inside its clip, so clipping cannot keep
        // the frame under the limit.
        if (nk_begin(c, "Big", nk_rect(0, 0, 4000, 4000), 0))
        {
            for (int i = 0; i < 150; ++i)
            {
                nk_layout_row_dynamic(c, 20, 1);
                nk_label(c, longText.c_str(), NK_TEXT_LEFT);
            }
        }
        nk_end(c);
    }, true);
    EXPECT_EQ(f.result, static_cast<nk_flags>(NK_CONVERT_VERTEX_BUFFER_FULL));
    // What fits is kept whole: every index names a converted vertex, below what 16 bits reach.
    EXPECT_GT(f.vertices.size(), 60000u);
    EXPECT_LE(f.vertices.size(), 65536u);
    expectConsistent(f);
}

TEST_F(GuiConvert, BadArgumentsAndFullFixedBuffers)
{
    // A window is laid out with no input frame, which gives nk_convert a command list to work on.
    nk_begin(&ctx, "W", nk_rect(0, 0, 100, 100), 0);
    nk_end(&ctx);
    nk_buffer cmds, verts, idx;
    nk_buffer_init_default(&cmds);
    nk_buffer_init_default(&verts);
    nk_buffer_init_default(&idx);
    // Matches the fixture's 20-byte GuiVertex: position at byte 0, texture coordinates at 8,
    // colour at 16.
    const nk_draw_vertex_layout_element good[] = {
        {NK_VERTEX_POSITION, NK_FORMAT_FLOAT, 0},
        {NK_VERTEX_TEXCOORD, NK_FORMAT_FLOAT, 8},
        {NK_VERTEX_COLOR, NK_FORMAT_R8G8B8A8, 16},
        {NK_VERTEX_LAYOUT_END},
    };
    // A 4-byte colour at offset 18 ends at byte 22, beyond the vertex size of 20.
    const nk_draw_vertex_layout_element pastEnd[] = {
        {NK_VERTEX_COLOR, NK_FORMAT_R8G8B8A8, 18},
        {NK_VERTEX_LAYOUT_END},
    };
    // Twenty elements with no NK_VERTEX_LAYOUT_END.
    nk_draw_vertex_layout_element unterminated[20];
    for (auto &el : unterminated)
        el = {NK_VERTEX_POSITION, NK_FORMAT_FLOAT, 0};
    // Zero-initialised, so the anti-aliasing modes and segment counts that the fixture sets are
    // left at zero here.
    nk_convert_config config{};
    config.vertex_size = 20;
    config.tex_null = nullTexture;
    config.global_alpha = 1.0f;

    config.vertex_layout = nullptr;
    EXPECT_EQ(nk_convert(&ctx, &cmds, &verts, &idx, &config), static_cast<nk_flags>(NK_CONVERT_INVALID_PARAM));
    config.vertex_layout = pastEnd;
    EXPECT_EQ(nk_convert(&ctx, &cmds, &verts, &idx, &config), static_cast<nk_flags>(NK_CONVERT_INVALID_PARAM));
    config.vertex_layout = unterminated;
    EXPECT_EQ(nk_convert(&ctx, &cmds, &verts, &idx, &config), static_cast<nk_flags>(NK_CONVERT_INVALID_PARAM));
    config.vertex_layout = good;
    EXPECT_EQ(nk_convert(&ctx, nullptr, &verts, &idx, &config), static_cast<nk_flags>(NK_CONVERT_INVALID_PARAM));
    EXPECT_EQ(nk_convert(&ctx, &cmds, &verts, &idx, nullptr), static_cast<nk_flags>(NK_CONVERT_INVALID_PARAM));

    // A 16-byte fixed buffer cannot hold even one 20-byte vertex.
    unsigned char small[16];
    nk_buffer fixed;
    nk_buffer_init_fixed(&fixed, small, sizeof small);
    EXPECT_EQ(nk_convert(&ctx, &cmds, &fixed, &idx, &config), static_cast<nk_flags>(NK_CONVERT_VERTEX_BUFFER_FULL));
    // The failed conversion may have left data in the other buffers; clearing them lets the next
    // conversion start from empty ones.
    nk_buffer_clear(&cmds);
    nk_buffer_clear(&idx);

    ASSERT_EQ(nk_convert(&ctx, &cmds, &verts, &idx, &config), static_cast<nk_flags>(NK_CONVERT_SUCCESS));
    // nk__draw_begin finds the first draw command stored in the given buffer; only cmds received
    // commands from the successful conversion.
    EXPECT_NE(nk__draw_begin(&ctx, &cmds), nullptr);
    EXPECT_EQ(nk__draw_begin(&ctx, &verts), nullptr) << "another buffer holds no draw commands";
    nk_buffer_clear(&cmds);
    EXPECT_EQ(nk__draw_begin(&ctx, &cmds), nullptr) << "a cleared buffer holds no draw commands";
    nk_clear(&ctx);
    nk_buffer_free(&cmds);
    nk_buffer_free(&verts);
    nk_buffer_free(&idx);
}

TEST_F(GuiFont, AtlasHasWhiteNullTexelAndInkedGlyphs)
{
    // Maps a texture coordinate to the first byte of its RGBA32 texel: 4 bytes per texel, rows of
    // atlasWidth texels.
    auto pixel = [&](float u, float v) {
        int x = static_cast<int>(u * atlasWidth);
        int y = static_cast<int>(v * atlasHeight);
        return &atlasPixels[(static_cast<std::size_t>(y) * atlasWidth + x) * 4];
    };
    const unsigned char *white = pixel(nullTexture.uv.x, nullTexture.uv.y);
    EXPECT_EQ(white[0], 255);
    // Checks the red and alpha bytes of the null texel.
    EXPECT_EQ(white[3], 255);
    EXPECT_EQ(nullTexture.texture.id, FontTextureId);

    nk_user_font_glyph g{};
    // Asks the font for the glyph of 'A' at height 13; uv[0] and uv[1] bound its area in the
    // atlas.
    font->handle.query(font->handle.userdata, 13.0f, &g, 'A', 0);
    ASSERT_GT(g.width, 0.0f);
    int ink = 0;
    // Steps one texel at a time across the glyph's area and counts the texels whose alpha exceeds
    // 128.
    for (float v = g.uv[0].y; v < g.uv[1].y; v += 1.0f / atlasHeight)
        for (float u = g.uv[0].x; u < g.uv[1].x; u += 1.0f / atlasWidth)
            ink += pixel(u, v)[3] > 128;
    EXPECT_GT(ink, 10) << "the glyph's area of the atlas holds its shape";
}

TEST_F(GuiFont, MonospaceWidthsScaleWithHeightAndUnknownGlyphsFallBack)
{
    const nk_user_font &f = font->handle;
    float a = f.width(f.userdata, 13.0f, "a", 1);
    // At height 13, one 'a' is expected to be between 6 and 10 pixels wide.
    EXPECT_GT(a, 6.0f);
    EXPECT_LT(a, 10.0f);
    // Every glyph has the same width, so three letters measure exactly three times one.
    EXPECT_FLOAT_EQ(f.width(f.userdata, 13.0f, "abc", 3), 3.0f * a);
    // Widths scale linearly with the requested height: 26 is twice 13.
    EXPECT_FLOAT_EQ(f.width(f.userdata, 26.0f, "a", 1), 2.0f * a);
    EXPECT_FLOAT_EQ(f.width(f.userdata, 13.0f, "\xE4\xB8\xAD", 3), a) << "a CJK glyph draws as '?'";
    EXPECT_FLOAT_EQ(f.width(f.userdata, 13.0f, "\xFF", 1), a) << "a malformed byte draws as one fallback glyph";
}

TEST(GuiFontAtlas, RejectsHeightsThatCannotBeBaked)
{
    nk_font_atlas atlas;
    nk_font_atlas_init_default(&atlas);
    nk_font_atlas_begin(&atlas);
    // Zero, negative, non-finite and oversized heights are each refused, and the atlas stays
    // empty.
    for (float h : {0.0f, -13.0f, NAN, INFINITY, 129.0f, 100000.0f})
        EXPECT_EQ(nk_font_atlas_add_default(&atlas, h, nullptr), nullptr) << h;
    int w = -1, hgt = -1;
    // With no fonts added, bake returns null and reports a width of 0.
    EXPECT_EQ(nk_font_atlas_bake(&atlas, &w, &hgt, NK_FONT_ATLAS_RGBA32), nullptr) << "nothing to bake";
    EXPECT_EQ(w, 0);
    ASSERT_NE(nk_font_atlas_add_default(&atlas, 13.0f, nullptr), nullptr);
    ASSERT_NE(nk_font_atlas_add_default(&atlas, 40.0f, nullptr), nullptr);
    // Two accepted sizes bake together into one single-channel image.
    EXPECT_NE(nk_font_atlas_bake(&atlas, &w, &hgt, NK_FONT_ATLAS_ALPHA8), nullptr);
    EXPECT_GT(w * hgt, 0);
    // A null null-texture pointer is accepted when ending the atlas.
    nk_font_atlas_end(&atlas, nk_handle_id(1), nullptr);
    EXPECT_EQ(atlas.pixel, nullptr) << "the pixels are freed once uploaded";
    nk_font_atlas_clear(&atlas);
    // Clearing an already cleared atlas must be harmless.
    nk_font_atlas_clear(&atlas);
}

TEST_F(GuiConvert, OtherVertexLayoutsCarryTheSameValues)
{
    nk_begin(&ctx, "W", nk_rect(5, 6, 120, 60), NK_WINDOW_TITLE);
    nk_end(&ctx);
    // Converts at half alpha so the wide layout below can be checked against the same scaled
    // colours.
    ConvertedFrame native = convert(0.5f);
    ASSERT_FALSE(native.vertices.empty());

    // 16 bytes of colour, 8 of texture coordinates and 8 of position make 32 bytes; the doubles
    // give the struct 8-byte alignment, matching vertex_alignment.
    struct Wide
    {
        double color[2];  // colour as four floats in the first 16 bytes
        float uv[2];
        float position[2];
    };
    // Same attributes as the native layout, in reverse order and with colour as four floats.
    const nk_draw_vertex_layout_element layout[] = {
        {NK_VERTEX_COLOR, NK_FORMAT_R32G32B32A32_FLOAT, 0},
        {NK_VERTEX_TEXCOORD, NK_FORMAT_FLOAT, 16},
        {NK_VERTEX_POSITION, NK_FORMAT_FLOAT, 24},
        {NK_VERTEX_LAYOUT_END},
    };
    nk_convert_config config{};
    config.vertex_layout = layout;
    config.vertex_size = sizeof(Wide);
    config.vertex_alignment = 8;
    config.tex_null = nullTexture;
    config.global_alpha = 0.5f;
    nk_buffer cmds, verts, idx;
    nk_buffer_init_default(&cmds);
    nk_buffer_init_default(&verts);
    nk_buffer_init_default(&idx);
    ASSERT_EQ(nk_convert(&ctx, &cmds, &verts, &idx, &config), static_cast<nk_flags>(NK_CONVERT_SUCCESS));
    // Same number of vertices, each now sizeof(Wide) bytes.
    ASSERT_EQ(nk_buffer_total(&verts), native.vertices.size() * sizeof(Wide));
    const auto *wide = static_cast<const unsigned char *>(nk_buffer_memory_const(&verts));
    for (std::size_t i = 0; i < native.vertices.size(); ++i)
    {
        float color[4], uv[2], position[2];
        // Each field is read with memcpy at its byte offset rather than by casting the buffer to
        // Wide.
        std::memcpy(color, wide + i * sizeof(Wide), sizeof color);
        std::memcpy(uv, wide + i * sizeof(Wide) + 16, sizeof uv);
        std::memcpy(position, wide + i * sizeof(Wide) + 24, sizeof position);
        const GuiVertex &n = native.vertices[i];
        ASSERT_FLOAT_EQ(position[0], n.x);
        ASSERT_FLOAT_EQ(position[1], n.y);
        ASSERT_FLOAT_EQ(uv[0], n.u);
        ASSERT_FLOAT_EQ(uv[1], n.v);
        // Float colour channels are expected to equal the native byte divided by 255; red and
        // alpha are compared.
        ASSERT_NEAR(color[0], n.r / 255.0f, 1e-6f);
        ASSERT_NEAR(color[3], n.a / 255.0f, 1e-6f);
    }
    nk_clear(&ctx);
    nk_buffer_free(&cmds);
    nk_buffer_free(&verts);
    nk_buffer_free(&idx);
}

TEST_F(GuiConvert, TextAppearsOnlyOnceAFontIsSet)
{
    // Counts the vertices of everything but the window's single background quad, which is 4
    // vertices.
    auto glyphVertices = [&]() {
        ConvertedFrame f = frame(nullptr, [](nk_context *c) {
            if (nk_begin(c, "W", nk_rect(0, 0, 200, 100), NK_WINDOW_NO_SCROLLBAR))
            {
                nk_layout_row_dynamic(c, 0, 1);
                nk_label(c, "Hello", NK_TEXT_LEFT);
            }
            nk_end(c);
        }, true);
        return f.vertices.size() - 4;  // all but the window background
    };
    // "Hello" has five glyphs of four vertices each: 20.
    EXPECT_EQ(glyphVertices(), 5u * 4u);
    // Without a font, the label must draw nothing.
    nk_style_set_font(&ctx, nullptr);
    EXPECT_EQ(glyphVertices(), 0u);
    // Restoring the font brings the glyphs back, so their absence came from the missing font.
    nk_style_set_font(&ctx, &font->handle);
    EXPECT_EQ(glyphVertices(), 5u * 4u);
}

}  // namespace
