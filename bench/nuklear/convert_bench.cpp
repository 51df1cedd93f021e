// Converts a frame of 2,000 widgets (1,000 buttons and 1,000 labels, all visible) with the renderer's
// 20-byte vertex layout; a second case also counts laying the frame out.

#include "nuklear.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{

const nk_draw_vertex_layout_element VertexLayout[] = {
    {NK_VERTEX_POSITION, NK_FORMAT_FLOAT, 0},
    {NK_VERTEX_TEXCOORD, NK_FORMAT_FLOAT, 8},
    {NK_VERTEX_COLOR, NK_FORMAT_R8G8B8A8, 16},
    {NK_VERTEX_LAYOUT_END},
};

struct Gui
{
    nk_font_atlas atlas{};
    nk_draw_null_texture nullTexture{};
    nk_context ctx{};
    nk_buffer cmds{}, vertices{}, indices{};
    nk_convert_config config{};

    Gui()
    {
        nk_font_atlas_init_default(&atlas);
        nk_font_atlas_begin(&atlas);
        nk_font *font = nk_font_atlas_add_default(&atlas, 13.0f, nullptr);
        int w = 0, h = 0;
        nk_font_atlas_bake(&atlas, &w, &h, NK_FONT_ATLAS_RGBA32);
        nk_font_atlas_end(&atlas, nk_handle_id(1), &nullTexture);
        nk_init_default(&ctx, &font->handle);
        nk_buffer_init_default(&cmds);
        nk_buffer_init_default(&vertices);
        nk_buffer_init_default(&indices);
        config.vertex_layout = VertexLayout;
        config.vertex_size = 20;
        config.vertex_alignment = 4;
        config.tex_null = nullTexture;
        config.global_alpha = 1.0f;
        config.line_AA = NK_ANTI_ALIASING_ON;
        config.shape_AA = NK_ANTI_ALIASING_ON;
        config.circle_segment_count = config.arc_segment_count = config.curve_segment_count = 22;
    }

    ~Gui()
    {
        nk_buffer_free(&cmds);
        nk_buffer_free(&vertices);
        nk_buffer_free(&indices);
        nk_free(&ctx);
        nk_font_atlas_clear(&atlas);
    }

    void layout()
    {
        nk_input_begin(&ctx);
        nk_input_end(&ctx);
        if (nk_begin(&ctx, "Bench", nk_rect(0, 0, 2400, 3000), NK_WINDOW_BORDER | NK_WINDOW_TITLE))
        {
            char text[16];
            for (int row = 0; row < 100; ++row)
            {
                nk_layout_row_dynamic(&ctx, 22, 20);
                for (int col = 0; col < 20; ++col)
                {
                    std::snprintf(text, sizeof text, "%s%d", col % 2 ? "L" : "B", row * 20 + col);
                    if (col % 2)
                        nk_label(&ctx, text, NK_TEXT_LEFT);
                    else
                        nk_button_label(&ctx, text);
                }
            }
        }
        nk_end(&ctx);
    }

    nk_flags convert()
    {
        nk_buffer_clear(&cmds);
        nk_buffer_clear(&vertices);
        nk_buffer_clear(&indices);
        return nk_convert(&ctx, &cmds, &vertices, &indices, &config);
    }
};

void BM_Convert2000Widgets(benchmark::State &state)
{
    Gui gui;
    gui.layout();
    for (auto _ : state)
    {
        nk_flags result = gui.convert();
        benchmark::DoNotOptimize(result);
    }
    if (gui.convert() != NK_CONVERT_SUCCESS)
        state.SkipWithError("conversion failed");
    state.counters["vertices"] = static_cast<double>(nk_buffer_total(&gui.vertices) / 20);
    state.counters["indices"] = static_cast<double>(nk_buffer_total(&gui.indices) / sizeof(nk_draw_index));
    nk_clear(&gui.ctx);
}
BENCHMARK(BM_Convert2000Widgets)->Unit(benchmark::kMicrosecond);

void BM_LayoutAndConvert2000Widgets(benchmark::State &state)
{
    Gui gui;
    for (auto _ : state)
    {
        gui.layout();
        nk_flags result = gui.convert();
        benchmark::DoNotOptimize(result);
        nk_clear(&gui.ctx);
    }
}
BENCHMARK(BM_LayoutAndConvert2000Widgets)->Unit(benchmark::kMicrosecond);

}  // namespace
