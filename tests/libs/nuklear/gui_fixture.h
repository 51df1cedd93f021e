// A headless GUI context with the baked default font, driven by scripted input frames, and a converter
// into the renderer's 20-byte vertex layout.
#pragma once

#include "nuklear.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Byte layout of one vertex as the fixture's conversion writes it: position, then texture
// coordinates, then RGBA colour.
struct GuiVertex
{
    float x, y, u, v;
    unsigned char r, g, b, a;
};
// No padding is allowed, so raw vertex-buffer bytes can be copied straight into a GuiVertex array.
static_assert(sizeof(GuiVertex) == 20);

// Copies of one conversion's output; all three arrays stay empty when conversion failed and left
// no commands, and result holds nk_convert's flags.
struct ConvertedFrame
{
    nk_flags result = 0;
    std::vector<GuiVertex> vertices;
    std::vector<nk_draw_index> indices;
    std::vector<nk_draw_command> commands;
};

// Handle id given to the baked atlas, which draw commands and the null texture then carry.
inline constexpr int FontTextureId = 7;

class GuiFixture : public ::testing::Test
{
protected:
    // Bakes the default 13-pixel font as RGBA32 and initialises the context with it; the pixels
    // are copied before nk_font_atlas_end, which fills nullTexture and frees the atlas pixels.
    void SetUp() override
    {
        nk_font_atlas_init_default(&atlas);
        nk_font_atlas_begin(&atlas);
        font = nk_font_atlas_add_default(&atlas, 13.0f, nullptr);
        ASSERT_NE(font, nullptr);
        int w = 0, h = 0;
        const void *pixels = nk_font_atlas_bake(&atlas, &w, &h, NK_FONT_ATLAS_RGBA32);
        ASSERT_NE(pixels, nullptr);
        atlasWidth = w;
        atlasHeight = h;
        // w × h texels of 4 bytes each.
        atlasPixels.assign(static_cast<const unsigned char *>(pixels),
                           static_cast<const unsigned char *>(pixels) + static_cast<std::size_t>(w) * h * 4);
        nk_font_atlas_end(&atlas, nk_handle_id(FontTextureId), &nullTexture);
        // The context keeps a pointer to the font's handle, which lives in the atlas.
        ASSERT_TRUE(nk_init_default(&ctx, &font->handle));
    }

    void TearDown() override
    {
        // The context goes first because it refers to the font owned by the atlas.
        nk_free(&ctx);
        nk_font_atlas_clear(&atlas);
    }

    // One frame: input, then layout, then (optionally) conversion, then the frame's clear.
    ConvertedFrame frame(const std::function<void(nk_context *)> &input, const std::function<void(nk_context *)> &layout,
                         bool isConverted = false)
    {
        nk_input_begin(&ctx);
        // Input callbacks must run between nk_input_begin and nk_input_end to be seen by this
        // frame's widgets.
        if (input)
            input(&ctx);
        nk_input_end(&ctx);
        if (layout)
            layout(&ctx);
        ConvertedFrame out;
        // Conversion must come before nk_clear, which ends the frame and drops the command lists.
        if (isConverted)
            out = convert();
        nk_clear(&ctx);
        return out;
    }

    // Converts the current frame's commands into 20-byte vertices with anti-aliasing on; alpha
    // scales every vertex's opacity.
    ConvertedFrame convert(float alpha = 1.0f)
    {
        static const nk_draw_vertex_layout_element layout[] = {
            {NK_VERTEX_POSITION, NK_FORMAT_FLOAT, 0},
            {NK_VERTEX_TEXCOORD, NK_FORMAT_FLOAT, 8},
            {NK_VERTEX_COLOR, NK_FORMAT_R8G8B8A8, 16},
            {NK_VERTEX_LAYOUT_END},
        };
        nk_convert_config config{};
        config.vertex_layout = layout;
        config.vertex_size = 20;
        config.vertex_alignment = 4;
        config.tex_null = nullTexture;
        config.global_alpha = alpha;
        config.line_AA = NK_ANTI_ALIASING_ON;
        config.shape_AA = NK_ANTI_ALIASING_ON;
        config.circle_segment_count = 22;
        config.arc_segment_count = 22;
        config.curve_segment_count = 22;
        nk_buffer cmds, verts, idx;
        nk_buffer_init_default(&cmds);
        nk_buffer_init_default(&verts);
        nk_buffer_init_default(&idx);
        ConvertedFrame out;
        out.result = nk_convert(&ctx, &cmds, &verts, &idx, &config);
        // A frame past the 16-bit index limit is written up to what fits; anything else that failed is not.
        if (out.result == NK_CONVERT_SUCCESS || nk__draw_begin(&ctx, &cmds) != nullptr)
        {
            // The vertex and index counts come from each buffer's total bytes divided by the
            // element size.
            out.vertices.resize(nk_buffer_total(&verts) / sizeof(GuiVertex));
            if (!out.vertices.empty())
                std::memcpy(out.vertices.data(), nk_buffer_memory_const(&verts), out.vertices.size() * sizeof(GuiVertex));
            out.indices.resize(nk_buffer_total(&idx) / sizeof(nk_draw_index));
            if (!out.indices.empty())
                std::memcpy(out.indices.data(), nk_buffer_memory_const(&idx), out.indices.size() * sizeof(nk_draw_index));
            const nk_draw_command *cmd = nullptr;
            // Copies every draw command in order; their elem_counts partition the index array.
            nk_draw_foreach(cmd, &ctx, &cmds)
                out.commands.push_back(*cmd);
        }
        nk_buffer_free(&cmds);
        nk_buffer_free(&verts);
        nk_buffer_free(&idx);
        return out;
    }

    static void click(nk_context *c, int x, int y, bool isDown)
    {
        // Moves the pointer first so the press or release happens where the pointer is.
        nk_input_motion(c, x, y);
        nk_input_button(c, NK_BUTTON_LEFT, x, y, isDown ? nk_true : nk_false);
    }

    static void tap(nk_context *c, nk_keys key)
    {
        // Presses the key without releasing it.
        nk_input_key(c, key, nk_true);
    }

    static void type(nk_context *c, const char *text)
    {
        // Sends one nk_input_char per byte of the text.
        for (const char *p = text; *p; ++p)
            nk_input_char(c, *p);
    }

    nk_font_atlas atlas{};
    nk_font *font = nullptr;
    nk_draw_null_texture nullTexture{};
    std::vector<unsigned char> atlasPixels;
    int atlasWidth = 0;
    int atlasHeight = 0;
    nk_context ctx{};
};
