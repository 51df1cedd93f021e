// The context, the window stack (creation, click-to-front, dragging, closing, dropping), panels with their
// scrollbars, and the drawing primitives that widgets record into a window.

#include "nk_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nkimpl
{
namespace
{

// Nesting limit for panels (root plus groups); BeginPanel refuses past it.
constexpr std::size_t MaxPanelDepth = 64;
// Longest string one text command copies; longer text is cut to this many bytes.
constexpr std::uint32_t MaxTextBytes = 16384;
// Smallest scrollbar cursor height, unless the track itself is shorter.
constexpr float MinScrollCursor = 8.0f;

// Returns 0 for a missing font or a non-finite or negative height, and caps the height at 1024.
float fontHeight(const nk_context *ctx)
{
    const nk_user_font *font = ctx->style.font;
    if (!font || !std::isfinite(font->height) || font->height < 0.0f)
        return 0.0f;
    return std::min(font->height, 1024.0f);
}

// windows is ordered back to front, so the last visible entry is the front one; nullptr when all
// are hidden.
nk_window *frontWindow(nk_context_state *state)
{
    for (auto it = state->windows.rbegin(); it != state->windows.rend(); ++it)
        if (!((*it)->flags & NK_WINDOW_HIDDEN))
            return it->get();
    return nullptr;
}

// Windows after `win` in the list are drawn above it; the point is covered when any visible one of
// them contains it.
bool isCoveredAt(nk_context_state *state, const nk_window *win, float x, float y)
{
    bool isAbove = false;
    for (const auto &other : state->windows)
    {
        if (other.get() == win)
        {
            isAbove = true;
            continue;
        }
        if (isAbove && !(other->flags & NK_WINDOW_HIDDEN) && Contains(other->bounds, x, y))
            return true;
    }
    return false;
}

// Only the owning unique_ptr moves to the end; the window object stays where it is, so raw
// pointers in windowsByName, dragWindow and ctx->current stay valid. An unknown or already-front
// window is left alone.
void bringToFront(nk_context_state *state, nk_window *win)
{
    auto it = std::find_if(state->windows.begin(), state->windows.end(),
                           [win](const std::unique_ptr<nk_window> &w) { return w.get() == win; });
    if (it == state->windows.end() || it + 1 == state->windows.end())
        return;
    std::unique_ptr<nk_window> moved = std::move(*it);
    state->windows.erase(it);
    state->windows.push_back(std::move(moved));
}

nk_window *findWindow(nk_context_state *state, const char *name)
{
    auto it = state->windowsByName.find(name);
    return it == state->windowsByName.end() ? nullptr : it->second;
}

// Drops the previous frame's commands, text, panels and counters so widget numbering restarts at
// zero each frame; an unfinished template build is discarded.
void resetWindowFrame(nk_window *win)
{
    win->cmds.clear();
    win->text.clear();
    win->panels.clear();
    win->widgetCounter = 0;
    win->editCounter = 0;
    win->hasScissor = false;
    win->templateBuild = TemplateBuild{};
}

// Moves the window while its title bar is dragged with the left button; a press on the close button is
// not a drag.
void handleMove(nk_context *ctx, nk_window *win, struct nk_rect header, struct nk_rect closeRect)
{
    nk_context_state *state = ctx->state;
    const nk_input &in = ctx->input;
    // dragKind 1 marks a window drag. Once started it follows the mouse delta on every frame the
    // left button stays down, wherever the cursor is; Sanitize keeps the old coordinate as the
    // fallback.
    if (state->dragKind == 1 && state->dragWindow == win && in.mouse.buttons[NK_BUTTON_LEFT].down)
    {
        win->bounds.x = Sanitize(win->bounds.x + in.mouse.delta.x, win->bounds.x);
        win->bounds.y = Sanitize(win->bounds.y + in.mouse.delta.y, win->bounds.y);
        return;
    }
    const struct nk_vec2 &at = in.mouse.buttons[NK_BUTTON_LEFT].clicked_pos;
    // A drag starts only on the frame of the press, and only when the press point is in the
    // header.
    if (nk_input_is_mouse_pressed(&in, NK_BUTTON_LEFT) && Contains(header, at.x, at.y) &&
        !Contains(closeRect, at.x, at.y))
    {
        state->dragKind = 1;
        state->dragWindow = win;
    }
}

void drawCloseSymbol(nk_window *win, struct nk_rect r)
{
    // Two crossing lines inset by a floored quarter of the width: a 16-wide box gives inset 4 and
    // a line from (x+4, y+4) to (x+12, y+12).
    float inset = std::floor(r.w * 0.25f);
    struct nk_vec2 a = nk_vec2(r.x + inset, r.y + inset);
    struct nk_vec2 b = nk_vec2(r.x + r.w - inset, r.y + r.h - inset);
    DrawLine(win, a, b, 1.5f, ColorCloseSymbol);
    DrawLine(win, nk_vec2(a.x, b.y), nk_vec2(b.x, a.y), 1.5f, ColorCloseSymbol);
}

// Lays out the title bar; returns false when its close button was pressed this frame.
bool beginHeader(nk_context *ctx, nk_window *win, const char *title, float headerHeight)
{
    struct nk_rect b = win->bounds;
    // Without a header a strip WindowPaddingY tall still serves as the drag area.
    struct nk_rect header = nk_rect(b.x, b.y, b.w, headerHeight > 0.0f ? headerHeight : WindowPaddingY);
    float closeSize = std::max(0.0f, headerHeight - 2.0f * HeaderPadding);
    struct nk_rect closeRect = nk_rect(b.x + b.w - HeaderPadding - closeSize, b.y + HeaderPadding, closeSize, closeSize);
    // The close button exists only for closable windows with a header; its zero rect disables both
    // the press test and the symbol.
    if (!(win->flags & NK_WINDOW_CLOSABLE) || headerHeight <= 0.0f)
        closeRect = nk_rect(0, 0, 0, 0);
    const nk_input &in = ctx->input;
    if (win->hasInput && closeRect.w > 0.0f && nk_input_is_mouse_pressed(&in, NK_BUTTON_LEFT))
    {
        const struct nk_vec2 &at = in.mouse.buttons[NK_BUTTON_LEFT].clicked_pos;
        if (Contains(closeRect, at.x, at.y))
        {
            // Closing hides the window and cancels a drag of it; returning false makes
            // nk_begin_titled return false without a root panel.
            win->flags |= NK_WINDOW_HIDDEN | NK_WINDOW_CLOSED;
            if (ctx->state->dragWindow == win)
                ctx->state->dragKind = 0;
            return false;
        }
    }
    if (win->hasInput && (win->flags & NK_WINDOW_MOVABLE))
    {
        handleMove(ctx, win, header, closeRect);
        // Rects are rebuilt from the moved bounds so this frame's header is drawn where the window
        // now is.
        b = win->bounds;
        header.x = b.x;
        header.y = b.y;
        closeRect.x = b.x + b.w - HeaderPadding - closeSize;
        closeRect.y = b.y + HeaderPadding;
    }
    PushScissor(win, b);
    if (headerHeight <= 0.0f)
        return true;
    FillRect(win, header, ColorHeader);
    // The label leaves room for the close button at the right.
    struct nk_rect label = nk_rect(b.x + HeaderPadding + HeaderLabelPadding, b.y + HeaderPadding,
                                   std::max(0.0f, b.w - 2.0f * (HeaderPadding + HeaderLabelPadding) - closeRect.w),
                                   headerHeight - 2.0f * HeaderPadding);
    DrawTextAligned(win, label, title, static_cast<int>(std::strlen(title)), ctx->style.font, NK_TEXT_LEFT, ColorText);
    if (closeRect.w > 0.0f)
        drawCloseSymbol(win, closeRect);
    return true;
}

struct nk_rect scrollTrack(const Panel &p)
{
    // A ScrollbarSize-wide strip at the right edge, spanning the body below the header.
    return nk_rect(p.bounds.x + p.bounds.w - ScrollbarSize, p.body.y, ScrollbarSize, p.body.h);
}

// Forgets every pointer to `win` before the stack lets it go.
void forgetWindow(nk_context *ctx, nk_window *win)
{
    // Clears every raw pointer to `win` in the state and context and its name entry, so nothing
    // dangles once erase_if destroys the window.
    nk_context_state *state = ctx->state;
    if (state->dragWindow == win)
    {
        state->dragWindow = nullptr;
        state->dragKind = 0;
    }
    if (state->editWindow == win)
    {
        state->editWindow = nullptr;
        state->editId = 0;
    }
    if (ctx->current == win)
        ctx->current = nullptr;
    state->windowsByName.erase(win->name);
}

}  // namespace

// The window between nk_begin and nk_end; null outside that span or without state.
nk_window *OpenWindow(nk_context *ctx)
{
    if (!ctx || !ctx->state || !ctx->current)
        return nullptr;
    return ctx->current;
}

// The innermost open panel: a group when one is open, else the root.
Panel *OpenPanel(nk_context *ctx)
{
    nk_window *win = OpenWindow(ctx);
    if (!win || win->panels.empty())
        return nullptr;
    return &win->panels.back();
}

float MinRowHeight(const nk_context *ctx)
{
    return fontHeight(ctx) + RowHeightPadding;
}

float FontHeight(const nk_context *ctx)
{
    return fontHeight(ctx);
}

// ------------------------------------------------------------------ recording

void PushScissor(nk_window *win, struct nk_rect clip)
{
    // memcmp compares the rect bytes, so pushing the current scissor again records nothing.
    // hasScissor is false after a frame reset, so the first push always records.
    if (win->hasScissor && std::memcmp(&win->currentScissor, &clip, sizeof clip) == 0)
        return;
    DrawCmd cmd{};
    cmd.type = CmdType::Scissor;
    cmd.rect = clip;
    win->cmds.push_back(cmd);
    win->currentScissor = clip;
    win->hasScissor = true;
}

void FillRect(nk_window *win, struct nk_rect rect, nk_color color)
{
    // Empty, fully transparent or out-of-scissor rects are dropped; a NaN size fails the > tests
    // too.
    if (!(rect.w > 0.0f) || !(rect.h > 0.0f) || color.a == 0 || !Overlaps(rect, win->currentScissor))
        return;
    DrawCmd cmd{};
    cmd.type = CmdType::Rect;
    cmd.rect = rect;
    cmd.color = color;
    win->cmds.push_back(cmd);
}

void StrokeRect(nk_window *win, struct nk_rect r, float t, nk_color color)
{
    // Top and bottom bands span the full width; the side bands fit between them, so corners are
    // not filled twice.
    FillRect(win, nk_rect(r.x, r.y, r.w, t), color);
    FillRect(win, nk_rect(r.x, r.y + r.h - t, r.w, t), color);
    FillRect(win, nk_rect(r.x, r.y + t, t, r.h - 2.0f * t), color);
    FillRect(win, nk_rect(r.x + r.w - t, r.y + t, t, r.h - 2.0f * t), color);
}

void DrawLine(nk_window *win, struct nk_vec2 a, struct nk_vec2 b, float thickness, nk_color color)
{
    float dx = b.x - a.x;
    float dy = b.y - a.y;
    float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f))
        return;
    // The quad is offset half the thickness along the line's normal: a=(0,0), b=(10,0), thickness
    // 2 gives nx 0, ny 1 and corners (0,1), (10,1), (10,-1), (0,-1).
    float nx = -dy / length * thickness * 0.5f;
    float ny = dx / length * thickness * 0.5f;
    // The culling box is padded by the thickness on every side so a thick line at the scissor edge
    // is still kept.
    struct nk_rect box = nk_rect(std::min(a.x, b.x) - thickness, std::min(a.y, b.y) - thickness,
                                 std::fabs(dx) + 2.0f * thickness, std::fabs(dy) + 2.0f * thickness);
    if (!Overlaps(box, win->currentScissor))
        return;
    DrawCmd cmd{};
    cmd.type = CmdType::Quad;
    cmd.color = color;
    cmd.points[0] = nk_vec2(a.x + nx, a.y + ny);
    cmd.points[1] = nk_vec2(b.x + nx, b.y + ny);
    cmd.points[2] = nk_vec2(b.x - nx, b.y - ny);
    cmd.points[3] = nk_vec2(a.x - nx, a.y - ny);
    win->cmds.push_back(cmd);
}

void DrawText(nk_window *win, struct nk_rect rect, const char *text, int length, const nk_user_font *font,
              nk_color color)
{
    if (!font || !text || length <= 0 || color.a == 0 || !(rect.h > 0.0f))
        return;
    struct nk_rect visible = rect;
    // A zero-width rect is widened to 1 so culling still tests its position.
    visible.w = std::max(visible.w, 1.0f);
    if (!Overlaps(visible, win->currentScissor))
        return;
    auto bytes = std::min(static_cast<std::uint32_t>(length), MaxTextBytes);
    DrawCmd cmd{};
    cmd.type = CmdType::Text;
    cmd.rect = rect;
    cmd.color = color;
    cmd.font = font;
    // Text bytes go into the window's shared text buffer and the command keeps only offset and
    // length, so commands stay fixed-size.
    cmd.textOffset = static_cast<std::uint32_t>(win->text.size());
    cmd.textLength = bytes;
    win->text.append(text, bytes);
    win->cmds.push_back(cmd);
}

void DrawTextAligned(nk_window *win, struct nk_rect r, const char *text, int length, const nk_user_font *font,
                     nk_flags alignment, nk_color color)
{
    if (!font || !text || length <= 0)
        return;
    float lineHeight = std::isfinite(font->height) ? std::clamp(font->height, 0.0f, 1024.0f) : 0.0f;
    float width = TextWidth(font, text, length);
    float x = r.x;
    if (alignment & NK_TEXT_ALIGN_CENTERED)
        x = r.x + (r.w - width) * 0.5f;
    else if (alignment & NK_TEXT_ALIGN_RIGHT)
        x = r.x + r.w - width;
    // Centred vertically unless asked otherwise: r.h 30 with lineHeight 14 gives y = r.y + 8.
    float y = r.y + (r.h - lineHeight) * 0.5f;
    if (alignment & NK_TEXT_ALIGN_TOP)
        y = r.y;
    else if (alignment & NK_TEXT_ALIGN_BOTTOM)
        y = r.y + r.h - lineHeight;
    // x never starts left of r.x, so text wider than its rect runs off to the right; positions are
    // floored to whole pixels.
    DrawText(win, nk_rect(std::floor(std::max(x, r.x)), std::floor(y), width, lineHeight), text, length, font, color);
}

// ------------------------------------------------------------------ panels

bool BeginPanel(nk_context *, nk_window *win, Panel panel)
{
    if (win->panels.size() >= MaxPanelDepth)
        return false;
    win->panels.push_back(std::move(panel));
    // Widgets of the new panel are clipped to its clip from here on.
    PushScissor(win, win->panels.back().clip);
    return true;
}

Panel MakePanel(struct nk_rect bounds, float headerHeight, nk_flags flags, nk_uint scrollX, nk_uint scrollY,
                struct nk_rect parentClip)
{
    Panel p;
    p.bounds = bounds;
    p.hasScrollbar = !(flags & NK_WINDOW_NO_SCROLLBAR);
    float barWidth = p.hasScrollbar ? ScrollbarSize : 0.0f;
    p.body = nk_rect(bounds.x, bounds.y + headerHeight, bounds.w, std::max(0.0f, bounds.h - headerHeight));
    // The clip leaves out the scrollbar strip and never reaches past the parent clip.
    p.clip = Intersect(nk_rect(p.body.x, p.body.y, std::max(0.0f, p.body.w - barWidth), p.body.h), parentClip);
    p.viewHeight = p.body.h;
    p.scrollX = scrollX;
    p.scrollY = scrollY;
    // contentTop is where unscrolled content would start; scrollGeometry measures content height
    // from it.
    p.contentTop = p.body.y - static_cast<float>(scrollY);
    p.region = nk_rect(p.body.x + WindowPaddingX, p.body.y + WindowPaddingY,
                       std::max(0.0f, p.body.w - barWidth - 2.0f * WindowPaddingX),
                       std::max(0.0f, p.body.h - 2.0f * WindowPaddingY));
    p.content = p.region;
    // Rows are laid out scrolled: content moves up by scrollY while region stays fixed.
    p.content.y -= static_cast<float>(scrollY);
    p.atY = p.content.y;
    p.maxY = p.atY;
    return p;
}

namespace
{

struct ScrollGeometry
{
    float contentHeight;
    float maxScroll;
    struct nk_rect track;
    float cursorHeight;

    struct nk_rect cursorAt(float scroll) const
    {
        float travel = track.h - cursorHeight;
        // Maps scroll 0..maxScroll onto track.y..track.y+travel: track.h 200, cursor 50, maxScroll
        // 300, scroll 150 gives y = track.y + 75.
        float y = maxScroll > 0.0f ? track.y + travel * std::clamp(scroll, 0.0f, maxScroll) / maxScroll : track.y;
        return nk_rect(track.x, y, track.w, cursorHeight);
    }
};

ScrollGeometry scrollGeometry(const Panel &p)
{
    ScrollGeometry g{};
    // Content runs from contentTop to the lowest row plus padding, using this frame's rows; the
    // result takes effect next frame through MakePanel.
    g.contentHeight = p.maxY + WindowPaddingY - p.contentTop;
    g.maxScroll = std::max(0.0f, g.contentHeight - p.viewHeight);
    g.track = scrollTrack(p);
    g.cursorHeight = g.track.h;
    if (g.contentHeight > p.viewHeight && g.contentHeight > 0.0f)
        g.cursorHeight = std::clamp(g.track.h * p.viewHeight / g.contentHeight, std::min(MinScrollCursor, g.track.h), g.track.h);
    return g;
}

// Applies the wheel, the scroll keys and a scrollbar drag to `scroll`, for a panel of the front window.
float scrollByInput(nk_context *ctx, const Panel &p, const ScrollGeometry &g, struct nk_rect parentClip, float scroll)
{
    nk_context_state *state = ctx->state;
    nk_input &in = ctx->input;
    bool isHovered = Contains(Intersect(p.body, parentClip), in.mouse.pos.x, in.mouse.pos.y);
    if (isHovered && in.mouse.scroll_delta.y != 0.0f)
    {
        scroll -= in.mouse.scroll_delta.y * p.viewHeight * WheelStepFraction;
        in.mouse.scroll_delta.y = 0.0f;  // inner panels end first and take the wheel
    }
    // keyScrollTaken lets only one hovered panel act on a scroll key.
    if (isHovered && !state->keyScrollTaken)
    {
        bool isUsed = true;
        if (nk_input_is_key_pressed(&in, NK_KEY_SCROLL_START))
            scroll = 0.0f;
        else if (nk_input_is_key_pressed(&in, NK_KEY_SCROLL_END))
            scroll = g.maxScroll;
        else if (nk_input_is_key_pressed(&in, NK_KEY_SCROLL_UP))
            scroll -= p.viewHeight;
        else if (nk_input_is_key_pressed(&in, NK_KEY_SCROLL_DOWN))
            scroll += p.viewHeight;
        else
            isUsed = false;
        // Left unchanged as false when no scroll key was pressed, so a panel ending later can
        // still take one.
        state->keyScrollTaken = isUsed;
    }
    const nk_mouse_button &left = in.mouse.buttons[NK_BUTTON_LEFT];
    // dragKind 2 with this panel's id marks a scrollbar drag; it continues while the left button
    // stays down.
    if (state->dragKind == 2 && state->dragId == p.id && left.down)
    {
        float travel = g.track.h - g.cursorHeight;
        if (travel > 0.0f)
            scroll += in.mouse.delta.y * g.maxScroll / travel;
    }
    else if (nk_input_is_mouse_pressed(&in, NK_BUTTON_LEFT) &&
             Contains(Intersect(g.track, parentClip), left.clicked_pos.x, left.clicked_pos.y))
    {
        state->dragKind = 2;
        state->dragId = p.id;
    }
    return scroll;
}

}  // namespace

void EndPanel(nk_context *ctx, nk_window *win, bool writeBack)
{
    // Pops the innermost panel first, so the parent's clip is what the scrollbar and the restored
    // scissor use.
    Panel p = std::move(win->panels.back());
    win->panels.pop_back();
    struct nk_rect parentClip = win->panels.empty() ? win->bounds : win->panels.back().clip;
    ScrollGeometry g = scrollGeometry(p);
    float scroll = static_cast<float>(p.scrollY);
    if (p.hasScrollbar && win->hasInput)
        scroll = scrollByInput(ctx, p, g, parentClip, scroll);
    // A non-finite scroll resets to 0; the result is kept within 0..maxScroll before rounding to
    // whole pixels.
    scroll = std::clamp(std::isfinite(scroll) ? scroll : 0.0f, 0.0f, g.maxScroll);
    auto newScroll = static_cast<nk_uint>(std::lround(scroll));

    if (p.hasScrollbar)
    {
        // The bar is drawn under its own scissor, clipped to the parent, since the panel's clip
        // excludes the strip.
        PushScissor(win, Intersect(g.track, parentClip));
        FillRect(win, g.track, ColorScrollbar);
        bool isDragged = ctx->state->dragKind == 2 && ctx->state->dragId == p.id;
        FillRect(win, g.cursorAt(scroll), isDragged ? ColorScrollbarCursorHover : ColorScrollbarCursor);
    }
    // The root stores its offset in the window; a group writes to caller storage only with
    // write-back, and its horizontal offset goes back unchanged.
    if (!p.isGroup)
        win->scrollY = newScroll;
    else if (writeBack && p.userScrollY && p.userScrollX)
    {
        *p.userScrollY = newScroll;
        *p.userScrollX = p.scrollX;
    }
    if (!win->panels.empty())
        PushScissor(win, win->panels.back().clip);
}

}  // namespace nkimpl

using namespace nkimpl;

extern "C" {

nk_bool nk_init_default(struct nk_context *ctx, const struct nk_user_font *font)
{
    if (!ctx)
        return nk_false;
    // Zeroes the whole context before the state is created; the frame time starts at 1/60 s.
    std::memset(static_cast<void *>(ctx), 0, sizeof *ctx);
    ctx->state = new nk_context_state{};
    ctx->style.font = font;
    ctx->delta_time_seconds = 1.0f / 60.0f;
    return nk_true;
}

void nk_free(struct nk_context *ctx)
{
    if (!ctx || !ctx->state)
        return;
    // Deleting the state also destroys the windows its list owns.
    delete ctx->state;
    ctx->state = nullptr;
    ctx->current = nullptr;
    ctx->active = nullptr;
}

void nk_style_set_font(struct nk_context *ctx, const struct nk_user_font *font)
{
    if (ctx)
        ctx->style.font = font;
}

void nk_clear(struct nk_context *ctx)
{
    if (!ctx || !ctx->state)
        return;
    // A window left open is ended first so its panels are closed.
    if (ctx->current)
        nk_end(ctx);
    nk_context_state *state = ctx->state;
    // Windows begun this frame are kept but their recorded commands are cleared, so drawing must
    // consume them before this call; the others are forgotten and destroyed.
    std::erase_if(state->windows, [&](const std::unique_ptr<nk_window> &win) {
        if (win->seq == state->seq)
        {
            resetWindowFrame(win.get());
            return false;
        }
        forgetWindow(ctx, win.get());
        return true;
    });
    // Advancing seq makes each nk_begin of the next frame count as a fresh begin.
    state->seq++;
    ctx->active = frontWindow(state);
}

nk_bool nk_begin(struct nk_context *ctx, const char *title, struct nk_rect bounds, nk_flags flags)
{
    return nk_begin_titled(ctx, title, title, bounds, flags);
}

nk_bool nk_begin_titled(struct nk_context *ctx, const char *name, const char *title, struct nk_rect bounds, nk_flags flags)
{
    // Only one window can be open at a time.
    if (!ctx || !ctx->state || ctx->current)
        return nk_false;
    nk_context_state *state = ctx->state;
    name = name ? name : "";
    title = title ? title : "";
    // The caller supplies only the low 11 flag bits; the window keeps its own higher bits across
    // frames.
    flags &= NK_FLAG(11) - 1;
    bounds = SanitizeRect(bounds);
    nk_window *win = findWindow(state, name);
    if (!win)
    {
        auto created = std::make_unique<nk_window>();
        created->name = name;
        created->nameHash = Hash(name, std::strlen(name), 0);
        created->bounds = bounds;
        win = created.get();
        state->windowsByName.emplace(created->name, win);
        state->windows.push_back(std::move(created));
    }
    else if (win->seq == state->seq)
    {
        return nk_false;  // a second window of this name in one frame
    }
    else if (!(flags & (NK_WINDOW_MOVABLE | NK_WINDOW_SCALABLE)))
    {
        win->bounds = bounds;
    }
    win->flags = (win->flags & ~(NK_FLAG(11) - 1)) | flags;
    win->seq = state->seq;
    resetWindowFrame(win);
    ctx->current = win;
    // ctx->current stays set for a hidden window, so nk_end must still follow.
    if (win->flags & NK_WINDOW_HIDDEN)
        return nk_false;

    const nk_input &in = ctx->input;
    const struct nk_vec2 &mouse = in.mouse.pos;
    // A press raises the window only when it is not covered at the cursor by a window above.
    if (nk_input_is_mouse_pressed(&in, NK_BUTTON_LEFT) && Contains(win->bounds, mouse.x, mouse.y) &&
        !isCoveredAt(state, win, mouse.x, mouse.y))
        bringToFront(state, win);
    ctx->active = frontWindow(state);
    // Only the front window takes input.
    win->hasInput = ctx->active == win && !(flags & NK_WINDOW_NO_INPUT);

    bool hasHeader = (flags & (NK_WINDOW_TITLE | NK_WINDOW_CLOSABLE | NK_WINDOW_MINIMIZABLE)) != 0;
    float headerHeight = hasHeader ? fontHeight(ctx) + 2.0f * HeaderPadding + 2.0f * HeaderLabelPadding : 0.0f;
    headerHeight = std::min(headerHeight, win->bounds.h);
    if (!beginHeader(ctx, win, title, headerHeight))
        return nk_false;
    Panel root = MakePanel(win->bounds, headerHeight, flags, win->scrollX, win->scrollY, win->bounds);
    root.id = win->nameHash;
    // Usually records nothing, since beginHeader already pushed these bounds.
    PushScissor(win, win->bounds);
    FillRect(win, root.body, ColorWindow);
    // The panel stack is empty after the frame reset, so the depth limit cannot refuse the root.
    BeginPanel(ctx, win, std::move(root));
    return nk_true;
}

void nk_end(struct nk_context *ctx)
{
    nk_window *win = OpenWindow(ctx);
    if (!win)
        return;
    if (!win->panels.empty())
    {
        // Groups left open are closed without write-back, then the root writes the window scroll.
        while (win->panels.size() > 1)
            EndPanel(ctx, win, false);
        EndPanel(ctx, win, true);
        if (win->flags & NK_WINDOW_BORDER)
        {
            // The border is recorded last, over the body and scrollbar, under the window-bounds
            // scissor.
            PushScissor(win, win->bounds);
            StrokeRect(win, win->bounds, BorderWidth, ColorBorder);
        }
    }
    ctx->current = nullptr;
}

struct nk_rect nk_window_get_bounds(const struct nk_context *ctx)
{
    if (!ctx || !ctx->state || !ctx->current)
        return nk_rect(0, 0, 0, 0);
    return ctx->current->bounds;
}

struct nk_rect nk_window_get_content_region(struct nk_context *ctx)
{
    nk_window *win = OpenWindow(ctx);
    if (!win || win->panels.empty())
        return nk_rect(0, 0, 0, 0);
    // Inside a group, rows are laid out in the group's region.
    return win->panels.back().region;
}

struct nk_vec2 nk_window_get_content_region_min(struct nk_context *ctx)
{
    struct nk_rect r = nk_window_get_content_region(ctx);
    return nk_vec2(r.x, r.y);
}

struct nk_vec2 nk_window_get_content_region_max(struct nk_context *ctx)
{
    struct nk_rect r = nk_window_get_content_region(ctx);
    return nk_vec2(r.x + r.w, r.y + r.h);
}

struct nk_vec2 nk_window_get_content_region_size(struct nk_context *ctx)
{
    struct nk_rect r = nk_window_get_content_region(ctx);
    return nk_vec2(r.w, r.h);
}

// Hidden windows cannot take focus; the next nk_begin recomputes the active window anyway.
void nk_window_set_focus(struct nk_context *ctx, const char *name)
{
    if (!ctx || !ctx->state || !name)
        return;
    nk_window *win = findWindow(ctx->state, name);
    if (!win || (win->flags & NK_WINDOW_HIDDEN))
        return;
    bringToFront(ctx->state, win);
    ctx->active = win;
}

void nk_window_set_bounds(struct nk_context *ctx, const char *name, struct nk_rect bounds)
{
    if (!ctx || !ctx->state || !name)
        return;
    nk_window *win = findWindow(ctx->state, name);
    // For windows neither movable nor scalable, the next nk_begin overwrites these bounds.
    if (win)
        win->bounds = SanitizeRect(bounds);
}

nk_bool nk_window_is_closed(struct nk_context *ctx, const char *name)
{
    if (!ctx || !ctx->state || !name)
        return nk_true;
    nk_window *win = findWindow(ctx->state, name);
    // An unknown name counts as closed.
    return !win || (win->flags & NK_WINDOW_CLOSED);
}

}  // extern "C"
