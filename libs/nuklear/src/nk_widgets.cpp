// Labels (single line and wrapped) and buttons.

#include "nk_internal.h"

#include <algorithm>
#include <cstring>

namespace
{

using namespace nkimpl;

int clampLength(const char *text, int len)
{
    if (!text || len <= 0)
        return 0;
    return len;
}

int safeLength(const char *text)
{
    return text ? static_cast<int>(std::min<std::size_t>(std::strlen(text), 1u << 30)) : 0;
}

// The byte length of the longest prefix of `text` that fits in `width`, breaking after a blank when one
// exists; at least one glyph. A line feed always ends the line.
int fitLine(const nk_user_font *font, const char *text, int len, float width, int *skip)
{
    float used = 0.0f;
    int at = 0;
    int lastBlank = -1;
    *skip = 0;
    while (at < len)
    {
        nk_rune rune = 0;
        int step = DecodeGlyph(text + at, len - at, &rune);
        if (rune == '\n')
        {
            *skip = step;
            return at;
        }
        float glyph = TextWidth(font, text + at, step);
        if (used + glyph > width && at > 0)
        {
            if (lastBlank > 0)
            {
                *skip = 1;
                return lastBlank;
            }
            return at;
        }
        if (rune == ' ')
            lastBlank = at;
        used += glyph;
        at += step;
    }
    return at;
}

// Breaks `len` bytes of `text` into the lines that fit `width` and calls `onLine(start, length)` for each in
// turn until it returns false. Drawing and measuring go through here, so a row sized by the measure holds
// exactly the lines drawn. Every line takes at least one glyph or a line feed, so this ends.
template <typename OnLine>
void forEachWrappedLine(const nk_user_font *font, const char *text, int len, float width, OnLine onLine)
{
    int at = 0;
    while (at < len)
    {
        int skip = 0;
        int line = fitLine(font, text + at, len - at, width, &skip);
        bool more = onLine(text + at, line);
        at += line + skip;
        if (!more || (line == 0 && skip == 0))
            break;
    }
}

}  // namespace

extern "C" {

void nk_text(struct nk_context *ctx, const char *text, int len, nk_flags alignment)
{
    struct nk_rect bounds;
    bool hasInput = false;
    if (!AllocWidget(ctx, &bounds, &hasInput))
        return;
    DrawTextAligned(ctx->current, bounds, text, clampLength(text, len), ctx->style.font, alignment, ColorText);
}

void nk_label(struct nk_context *ctx, const char *text, nk_flags alignment)
{
    nk_text(ctx, text, safeLength(text), alignment);
}

void nk_text_wrap(struct nk_context *ctx, const char *text, int len)
{
    struct nk_rect bounds;
    bool hasInput = false;
    if (!AllocWidget(ctx, &bounds, &hasInput))
        return;
    const nk_user_font *font = ctx->style.font;
    len = clampLength(text, len);
    float lineHeight = FontHeight(ctx);
    if (!font || len == 0 || !(lineHeight > 0.0f))
        return;
    float y = bounds.y;
    // Lines that would end below the widget are not drawn; the first line always is. The slack absorbs the
    // rounding of a row made exactly nk_text_wrap_height tall.
    const float bottom = bounds.y + bounds.h + 0.5f;
    forEachWrappedLine(font, text, len, bounds.w, [&](const char *line, int lineLength) {
        DrawTextAligned(ctx->current, nk_rect(bounds.x, y, bounds.w, lineHeight), line, lineLength, font,
                        NK_TEXT_ALIGN_LEFT | NK_TEXT_ALIGN_TOP, ColorText);
        y += lineHeight;
        return y + lineHeight <= bottom;
    });
}

void nk_label_wrap(struct nk_context *ctx, const char *text)
{
    nk_text_wrap(ctx, text, safeLength(text));
}

float nk_text_wrap_height(const struct nk_context *ctx, const char *text, int len, float width)
{
    len = clampLength(text, len);
    if (!ctx || !ctx->style.font || len == 0)
        return 0.0f;
    int lines = 0;
    forEachWrappedLine(ctx->style.font, text, len, Sanitize(width, 0.0f), [&lines](const char *, int) {
        ++lines;
        return true;
    });
    return static_cast<float>(lines) * FontHeight(ctx);
}

nk_bool nk_button_text(struct nk_context *ctx, const char *title, int len)
{
    struct nk_rect bounds;
    bool hasInput = false;
    if (!AllocWidget(ctx, &bounds, &hasInput))
        return nk_false;
    const nk_input &in = ctx->input;
    bool isHovered = hasInput && nk_input_is_mouse_hovering_rect(&in, bounds);
    const struct nk_vec2 &at = in.mouse.buttons[NK_BUTTON_LEFT].clicked_pos;
    bool isPressed = isHovered && nk_input_is_mouse_pressed(&in, NK_BUTTON_LEFT) && Contains(bounds, at.x, at.y);
    nk_color background = ColorButton;
    if (isHovered)
        background = nk_input_is_mouse_down(&in, NK_BUTTON_LEFT) ? ColorButtonActive : ColorButtonHover;
    nk_window *win = ctx->current;
    FillRect(win, bounds, background);
    StrokeRect(win, bounds, BorderWidth, ColorBorder);
    struct nk_rect label = nk_rect(bounds.x + ButtonPadding, bounds.y + ButtonPadding,
                                   std::max(0.0f, bounds.w - 2.0f * ButtonPadding),
                                   std::max(0.0f, bounds.h - 2.0f * ButtonPadding));
    DrawTextAligned(win, label, title, clampLength(title, len), ctx->style.font, NK_TEXT_CENTERED, ColorText);
    return isPressed ? nk_true : nk_false;
}

nk_bool nk_button_label(struct nk_context *ctx, const char *title)
{
    return nk_button_text(ctx, title, safeLength(title));
}

}  // extern "C"
