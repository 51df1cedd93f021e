// Row layouts (dynamic, static, template), widget space allocation and scrolled groups.

#include "nk_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nkimpl
{
namespace
{

// Upper bound for a row's column count; setRow clamps the caller's count into 0..MaxColumns, and a
// count of 0 makes AllocSpace refuse every cell.
constexpr int MaxColumns = 1 << 20;

// A height at or below zero, including one that Sanitize maps to 0, falls back to the minimum row
// height, so nk_layout_row_dynamic(ctx, 0, n) gives rows one font line plus RowHeightPadding tall.
float rowHeight(const nk_context *ctx, float height)
{
    height = Sanitize(height, 0.0f);
    if (height <= 0.0f)
        return MinRowHeight(ctx);
    return height;
}

// Commits a new row at the panel's cursor.
void startRow(Panel *p)
{
    // The row starts where the cursor stands; atY then moves past it by height plus SpacingY,
    // capped so a long run of tall rows cannot grow it without bound. With atY 10, height 20 and
    // SpacingY 4: row.y 10, atY 34, maxY at least 30.
    p->row.y = p->atY;
    p->row.index = 0;
    p->atY = std::min(p->atY + p->row.height + SpacingY, MaxCoordinate * 4.0f);
    // maxY is the bottom of the lowest row so far, which EndPanel's scroll geometry reads as the
    // content height.
    p->maxY = std::max(p->maxY, p->row.y + p->row.height);
}

// Does nothing without an open panel; otherwise each call commits a fresh row even if the previous
// one still had free cells.
void setRow(nk_context *ctx, RowType type, float height, int columns, float itemWidth)
{
    Panel *p = OpenPanel(ctx);
    if (!p)
        return;
    p->row.type = type;
    p->row.height = rowHeight(ctx, height);
    p->row.columns = std::clamp(columns, 0, MaxColumns);
    p->row.itemWidth = itemWidth;
    startRow(p);
}

// Widths of template columns: static ones as given, the rest share what is left; variable ones never
// shrink below their minimum.
void resolveTemplate(const TemplateBuild &build, float width, std::vector<float> &out)
{
    // Widths are encoded as positive for static, 0 for dynamic and negative for variable with
    // minimum -w; dynamic and variable columns share one amount.
    int n = static_cast<int>(build.widths.size());
    float available = width - static_cast<float>(std::max(0, n - 1)) * SpacingX;
    float fixed = 0.0f;
    int shared = 0;
    for (float w : build.widths)
    {
        if (w > 0.0f)
            fixed += w;
        else
            shared++;
    }
    // With width 300, SpacingX 4 and widths {100, 0, -50}: available 292, fixed 100, shared 2,
    // share 96, giving {100, 96, 96}. The share floors at 0 when static columns exceed the width,
    // and a variable minimum above the share can make the row wider than the panel.
    float share = shared > 0 ? std::max(0.0f, (available - fixed) / static_cast<float>(shared)) : 0.0f;
    out.clear();
    for (float w : build.widths)
        out.push_back(w > 0.0f ? w : (w < 0.0f ? std::max(-w, share) : share));
}

void pushTemplateColumn(nk_context *ctx, float width)
{
    nk_window *win = OpenWindow(ctx);
    // Pushes are ignored unless a template was begun, and beyond
    // NK_MAX_LAYOUT_ROW_TEMPLATE_COLUMNS.
    if (!win || !win->templateBuild.isOpen || win->templateBuild.widths.size() >= NK_MAX_LAYOUT_ROW_TEMPLATE_COLUMNS)
        return;
    win->templateBuild.widths.push_back(width);
}

}  // namespace

// Hands out the next cell of the current row and returns false when there is no open panel, no row
// type or no columns. A full row wraps into a new row of the same type and height.
bool AllocSpace(nk_context *ctx, struct nk_rect *bounds)
{
    Panel *p = OpenPanel(ctx);
    if (!p || p->row.type == RowType::None || p->row.columns <= 0)
        return false;
    Row &row = p->row;
    if (row.index >= row.columns)
        startRow(p);
    float x = p->content.x;
    float w = 0.0f;
    switch (row.type)
    {
    case RowType::Dynamic:
        // With content.w 300, 3 columns and SpacingX 4, each cell is 292/3 ≈ 97.3 wide and the
        // third starts 2 × 101.3 to the right of content.x.
        w = (p->content.w - static_cast<float>(row.columns - 1) * SpacingX) / static_cast<float>(row.columns);
        w = std::max(0.0f, w);
        x += static_cast<float>(row.index) * (w + SpacingX);
        break;
    case RowType::Static:
        w = row.itemWidth;
        x += static_cast<float>(row.index) * (w + SpacingX);
        break;
    case RowType::Template:
        for (int i = 0; i < row.index && i < static_cast<int>(row.templateWidths.size()); ++i)
            x += row.templateWidths[static_cast<std::size_t>(i)] + SpacingX;
        if (row.index < static_cast<int>(row.templateWidths.size()))
            w = row.templateWidths[static_cast<std::size_t>(row.index)];
        break;
    case RowType::None:
        return false;
    }
    // Advanced only after the position is computed, so the next call takes the next column.
    row.index++;
    *bounds = nk_rect(x, row.y, w, row.height);
    return true;
}

bool AllocWidget(nk_context *ctx, struct nk_rect *bounds, bool *hasInput)
{
    *hasInput = false;
    if (!AllocSpace(ctx, bounds))
        return false;
    nk_window *win = OpenWindow(ctx);
    // Counted before the visibility test, so ids derived from widgetCounter, such as a group's, do
    // not change when a widget scrolls out of view.
    win->widgetCounter++;
    Panel *p = OpenPanel(ctx);
    struct nk_rect visible = Intersect(*bounds, p->clip);
    // A cell wholly outside the clip still uses its space but draws nothing.
    if (!(visible.w > 0.0f) || !(visible.h > 0.0f))
        return false;
    const struct nk_vec2 &mouse = ctx->input.mouse.pos;
    *hasInput = win->hasInput && Contains(p->clip, mouse.x, mouse.y);
    return true;
}

}  // namespace nkimpl

using namespace nkimpl;

extern "C" {

void nk_layout_row_dynamic(struct nk_context *ctx, float height, int cols)
{
    setRow(ctx, RowType::Dynamic, height, cols, 0.0f);
}

void nk_layout_row_static(struct nk_context *ctx, float height, int item_width, int cols)
{
    // item_width is clamped to 0..MaxCoordinate before it becomes the fixed cell width.
    float width = std::clamp(static_cast<float>(item_width), 0.0f, MaxCoordinate);
    setRow(ctx, RowType::Static, height, cols, width);
}

struct nk_rect nk_widget_bounds(struct nk_context *ctx)
{
    Panel *p = OpenPanel(ctx);
    if (!p)
        return nk_rect(0, 0, 0, 0);
    // Allocate on a copy of the panel's layout state and put it back: a peek, not a widget.
    const Panel saved = *p;
    struct nk_rect bounds = nk_rect(0, 0, 0, 0);
    if (!AllocSpace(ctx, &bounds))
        bounds = nk_rect(0, 0, 0, 0);
    *p = saved;
    return bounds;
}

void nk_layout_row_template_begin(struct nk_context *ctx, float row_height)
{
    nk_window *win = OpenWindow(ctx);
    if (!win || win->panels.empty())
        return;
    win->templateBuild.isOpen = true;
    // Stored as given; setRow passes it through rowHeight when the template ends.
    win->templateBuild.height = row_height;
    win->templateBuild.widths.clear();
}

void nk_layout_row_template_push_dynamic(struct nk_context *ctx)
{
    pushTemplateColumn(ctx, 0.0f);
}

void nk_layout_row_template_push_variable(struct nk_context *ctx, float min_width)
{
    float w = std::max(Sanitize(min_width, 0.0f), 0.0f);
    // A minimum of 0 becomes a plain dynamic column.
    pushTemplateColumn(ctx, w > 0.0f ? -w : 0.0f);
}

void nk_layout_row_template_push_static(struct nk_context *ctx, float width)
{
    // A static column of no width is kept as a (tiny) static column, not turned into a dynamic one.
    float w = std::max(Sanitize(width, 0.0f), 0.0f);
    pushTemplateColumn(ctx, w > 0.0f ? w : 1.0e-6f);
}

void nk_layout_row_template_end(struct nk_context *ctx)
{
    nk_window *win = OpenWindow(ctx);
    Panel *p = OpenPanel(ctx);
    if (!win || !p || !win->templateBuild.isOpen)
        return;
    // Moving the build out and resetting it closes the template, so later pushes without a new
    // begin are ignored.
    TemplateBuild build = std::move(win->templateBuild);
    win->templateBuild = TemplateBuild{};
    // Columns resolve against the content width of the panel open at end time; an empty template
    // yields a zero-column row that AllocSpace refuses.
    resolveTemplate(build, p->content.w, p->row.templateWidths);
    setRow(ctx, RowType::Template, build.height, static_cast<int>(build.widths.size()), 0.0f);
}

nk_bool nk_group_scrolled_offset_begin(struct nk_context *ctx, nk_uint *x_offset, nk_uint *y_offset, const char *title,
                                       nk_flags flags)
{
    nk_window *win = OpenWindow(ctx);
    if (!win || win->panels.empty() || !x_offset || !y_offset)
        return nk_false;
    title = title ? title : "";
    struct nk_rect bounds;
    // The group takes one cell of the parent row, even when it later returns false for being out
    // of view.
    if (!AllocSpace(ctx, &bounds))
        return nk_false;
    // Seeding with the window's name hash plus the bumped widget counter gives two groups with the
    // same title different ids.
    std::uint32_t id = Hash(title, std::strlen(title), win->nameHash + ++win->widgetCounter);
    struct nk_rect parentClip = win->panels.back().clip;
    if (!Overlaps(bounds, parentClip) || !(bounds.w > 0.0f) || !(bounds.h > 0.0f))
        return nk_false;

    float headerHeight = 0.0f;
    if (flags & NK_WINDOW_TITLE)
        headerHeight = std::min(bounds.h, FontHeight(ctx) + 2.0f * HeaderPadding);
    Panel group = MakePanel(bounds, headerHeight, flags, *x_offset, *y_offset, parentClip);
    group.isGroup = true;
    group.id = id;
    // Kept so EndPanel can write the new scroll back to the caller's storage.
    group.userScrollX = x_offset;
    group.userScrollY = y_offset;
    if (headerHeight > 0.0f)
    {
        struct nk_rect header = nk_rect(bounds.x, bounds.y, bounds.w, headerHeight);
        FillRect(win, header, ColorHeader);
        DrawTextAligned(win, nk_rect(header.x + HeaderPadding, header.y, std::max(0.0f, header.w - 2.0f * HeaderPadding), header.h),
                        title, static_cast<int>(std::strlen(title)), ctx->style.font, NK_TEXT_LEFT, ColorText);
    }
    if (flags & NK_WINDOW_BORDER)
        StrokeRect(win, bounds, BorderWidth, ColorBorder);
    // Header and border are recorded under the parent's scissor before the group's clip is pushed;
    // BeginPanel fails past the nesting limit.
    return BeginPanel(ctx, win, std::move(group)) ? nk_true : nk_false;
}

nk_bool nk_group_scrolled_begin(struct nk_context *ctx, struct nk_scroll *offset, const char *title, nk_flags flags)
{
    if (!offset)
        return nk_false;
    return nk_group_scrolled_offset_begin(ctx, &offset->x, &offset->y, title, flags);
}

void nk_group_scrolled_end(struct nk_context *ctx)
{
    nk_window *win = OpenWindow(ctx);
    // Only a group panel above the root is ever popped here; it is ended with write-back.
    if (!win || win->panels.size() < 2 || !win->panels.back().isGroup)
        return;
    EndPanel(ctx, win, true);
}

nk_bool nk_group_begin(struct nk_context *ctx, const char *title, nk_flags flags)
{
    nk_window *win = OpenWindow(ctx);
    if (!win)
        return nk_false;
    title = title ? title : "";
    // Offsets live in the window, keyed by title, so scroll persists across frames without caller
    // storage; groups sharing a title share offsets.
    auto it = std::find_if(win->groupOffsets.begin(), win->groupOffsets.end(),
                           [title](const GroupOffsets &g) { return g.name == title; });
    if (it == win->groupOffsets.end())
    {
        win->groupOffsets.push_back(GroupOffsets{title, 0, 0});
        it = win->groupOffsets.end() - 1;
    }
    return nk_group_scrolled_offset_begin(ctx, &it->x, &it->y, title, flags);
}

void nk_group_end(struct nk_context *ctx)
{
    nk_group_scrolled_end(ctx);
}

}  // extern "C"
