// The single-line edit field: focus, typed text within a byte limit, cursor and word moves, selection by
// keys and mouse, clipboard keys and Enter. Positions are byte offsets kept on glyph boundaries as forward
// decoding finds them, so text that is not valid UTF-8 is edited byte-safely too.

#include "nk_internal.h"

#include <algorithm>
#include <cstring>

namespace
{

using namespace nkimpl;

// Returns the offset just past the glyph that starts at `pos`, or `len` at or past the end. The
// step is at least one byte, so a zero-length decode still advances and every loop built on this
// one ends; for a two-byte "é" at 3 in a 6-byte buffer it returns 5.
int nextGlyph(const nk_text_edit *e, int pos)
{
    if (pos >= e->len)
        return e->len;
    nk_rune rune = 0;
    int step = DecodeGlyph(e->buffer + pos, e->len - pos, &rune);
    return std::min(e->len, pos + std::max(step, 1));
}

// Returns the start of the glyph that ends at `pos`. A look back over at most four bytes handles
// well-formed text; only when that fails does it decode forward from 0, at a cost linear in `pos`.
int prevGlyph(const nk_text_edit *e, int pos)
{
    pos = std::clamp(pos, 0, e->len);
    // Forward decoding never swallows a byte that is not a continuation byte, so the nearest such byte
    // before `pos` starts the previous glyph when its glyph ends exactly at `pos`.
    for (int back = 1; back <= 4 && pos - back >= 0; ++back)
    {
        auto c = static_cast<unsigned char>(e->buffer[pos - back]);
        if ((c & 0xC0) != 0x80)
        {
            // For "aé" and pos 3: back 1 is a continuation byte, back 2 is the lead byte at 1,
            // whose glyph ends at 3, so 1 is returned; a lead whose glyph stops short means stray
            // bytes lie between, and the slow path decides.
            if (nextGlyph(e, pos - back) == pos)
                return pos - back;
            break;
        }
    }
    // Stray continuation bytes: find the boundary by decoding from the start.
    int at = 0;
    int last = 0;
    // Keeps the last boundary before `pos`; with pos 0 the loop never runs and 0 is returned.
    while (at < pos)
    {
        last = at;
        at = nextGlyph(e, at);
    }
    return last;
}

// The glyph boundary at or before `pos`.
int snap(const nk_text_edit *e, int pos)
{
    // Unlike prevGlyph, a `pos` already on a boundary comes back unchanged; a position inside a
    // glyph spanning 1..3, such as 2, falls back to 1. It decodes from the start on each call.
    pos = std::clamp(pos, 0, e->len);
    int at = 0;
    while (at < pos)
    {
        int next = nextGlyph(e, at);
        if (next > pos)
            break;
        at = next;
    }
    return at;
}

// Only single ASCII bytes are tested, so the lead byte of a multi-byte glyph always counts as part
// of a word.
bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '(' || c == ')' || c == '{' || c == '}' ||
           c == '[' || c == ']' || c == '|';
}

// Skips separators left of `pos`, then the word before them. In "ab, cd" from 6 it skips no
// separator, then "cd", and returns 4; from 4 it skips ", " and "ab" and returns 0.
int wordLeft(const nk_text_edit *e, int pos)
{
    while (pos > 0 && isSeparator(e->buffer[prevGlyph(e, pos)]))
        pos = prevGlyph(e, pos);
    while (pos > 0 && !isSeparator(e->buffer[prevGlyph(e, pos)]))
        pos = prevGlyph(e, pos);
    return pos;
}

// Skips the rest of the current word, then the separators after it, landing on the next word's
// first byte: from 0 in "ab, cd" it passes "ab" and ", " and returns 4.
int wordRight(const nk_text_edit *e, int pos)
{
    while (pos < e->len && !isSeparator(e->buffer[pos]))
        pos = nextGlyph(e, pos);
    while (pos < e->len && isSeparator(e->buffer[pos]))
        pos = nextGlyph(e, pos);
    return pos;
}

// The two ends may be in either order; equal ends mean no selection.
bool hasSelection(const nk_text_edit *e)
{
    return e->select_start != e->select_end;
}

// Removes bytes [from, to) by shifting the tail left, then collapses cursor and selection to
// `from`. `to` is clamped to at least `from`, so a reversed pair deletes nothing instead of giving
// a negative count.
void deleteRange(nk_text_edit *e, int from, int to)
{
    from = std::clamp(from, 0, e->len);
    to = std::clamp(to, from, e->len);
    std::memmove(e->buffer + from, e->buffer + to, static_cast<std::size_t>(e->len - to));
    e->len -= to - from;
    e->cursor = from;
    e->select_start = e->select_end = from;
}

// Orders the ends, because a selection made leftwards leaves select_end below select_start.
void deleteSelection(nk_text_edit *e)
{
    if (hasSelection(e))
        deleteRange(e, std::min(e->select_start, e->select_end), std::max(e->select_start, e->select_end));
}

// Moves the cursor to `pos`, extending the selection when `isExtending`.
void moveCursor(nk_text_edit *e, int pos, bool isExtending)
{
    pos = std::clamp(pos, 0, e->len);
    if (isExtending)
    {
        // A new selection is anchored at the old cursor; an open one keeps select_start as its
        // anchor and moves only select_end, so shift-left then shift-right can shrink it back.
        if (!hasSelection(e))
            e->select_start = e->cursor;
        e->select_end = pos;
    }
    else
    {
        // A plain move drops the selection.
        e->select_start = e->select_end = pos;
    }
    e->cursor = pos;
}

// The byte position whose glyph edge lies nearest to `x` pixels from the text's start.
int positionAt(const nk_text_edit *e, const nk_user_font *font, float x)
{
    float used = 0.0f;
    int at = 0;
    while (at < e->len)
    {
        int next = nextGlyph(e, at);
        float w = TextWidth(font, e->buffer + at, next - at);
        // A glyph's start is chosen while `x` lies left of the glyph's middle. Two 8-pixel glyphs
        // and x = 11: 11 is not below 4, used becomes 8, 11 is below 12, so byte 1 is returned.
        // Past the last middle the result is `len`.
        if (x < used + w * 0.5f)
            return at;
        used += w;
        at = next;
    }
    return e->len;
}

// Passes a pointer into the edit buffer and the selected length to the clipboard callback; nothing
// happens without a callback or with an empty selection.
void copySelection(nk_text_edit *e)
{
    if (!e->clip.copy || !hasSelection(e))
        return;
    int from = std::min(e->select_start, e->select_end);
    int to = std::max(e->select_start, e->select_end);
    e->clip.copy(e->clip.userdata, e->buffer + from, to - from);
}

// The field's outer rectangle and its padded text rectangle, computed once per call in
// nk_edit_string and shared by mouse handling, scrolling and drawing.
struct FieldGeometry
{
    struct nk_rect bounds;
    struct nk_rect text;  // where glyphs go, inside the padding
};

void handleMouse(nk_context *ctx, nk_text_edit *e, const FieldGeometry &g, bool isInside, bool shift, bool canSelect)
{
    nk_context_state *state = ctx->state;
    const nk_input &in = ctx->input;
    // The pointer's x relative to the text start, plus scroll_x, so it counts from the first byte
    // even when the text is scrolled.
    float x = in.mouse.pos.x - g.text.x + e->scroll_x;
    if (isInside && nk_input_is_mouse_pressed(&in, NK_BUTTON_LEFT))
    {
        moveCursor(e, positionAt(e, ctx->style.font, x), shift && canSelect);
        // Kept in the context state rather than the field, so it outlives this frame and drives
        // the drag branch on later frames until the next press inside resets it.
        state->editMouseSelecting = canSelect;
    }
    else if (state->editMouseSelecting && nk_input_is_mouse_down(&in, NK_BUTTON_LEFT) && in.mouse.delta.x != 0.0f)
    {
        // A drag always extends, keeping the position set by the press as the anchor.
        moveCursor(e, positionAt(e, ctx->style.font, x), true);
    }
}

// Applies the frame's keys; returns NK_EDIT_COMMITED when Enter signals. Stays whole because it is one table
// of key to editing step, each a line or two, applied in a fixed order.
nk_flags handleKeys(nk_context *ctx, nk_text_edit *e, nk_flags flags)
{
    const nk_input *in = &ctx->input;
    auto pressed = [in](nk_keys key) { return nk_input_is_key_pressed(in, key) != 0; };
    // Shift extends only on a selectable field; elsewhere shifted moves act as plain moves.
    bool shift = (flags & NK_EDIT_SELECTABLE) && nk_input_is_key_down(in, NK_KEY_SHIFT);
    bool isWritable = !(flags & NK_EDIT_READ_ONLY);
    bool hasClipboard = (flags & NK_EDIT_CLIPBOARD) != 0;
    nk_flags result = 0;

    // Typed text goes in before any key is handled, so the keys of the same frame act on the
    // cursor after it; its length is capped at NK_INPUT_MAX.
    if (isWritable && in->keyboard.text_len > 0)
        nk_textedit_paste(e, in->keyboard.text, std::min(in->keyboard.text_len, NK_INPUT_MAX));
    // Enter only sets the flag; a newline in the typed text is dropped by nk_textedit_paste while
    // single_line is set.
    if (pressed(NK_KEY_ENTER) && (flags & NK_EDIT_SIG_ENTER))
        result |= NK_EDIT_COMMITED;
    if (isWritable && pressed(NK_KEY_TAB) && (flags & NK_EDIT_ALLOW_TAB))
    {
        e->single_line = 0;  // a tab is the one control character a field may take
        nk_textedit_paste(e, "\t", 1);
        // Restored at once, since paste drops tabs only while single_line is set and typed text
        // must keep dropping them.
        e->single_line = 1;
    }
    // With no selection Backspace removes the whole glyph before the cursor, so a multi-byte
    // character goes in one press.
    if (isWritable && pressed(NK_KEY_BACKSPACE))
    {
        if (hasSelection(e))
            deleteSelection(e);
        else if (e->cursor > 0)
            deleteRange(e, prevGlyph(e, e->cursor), e->cursor);
    }
    if (isWritable && pressed(NK_KEY_DEL))
    {
        if (hasSelection(e))
            deleteSelection(e);
        else
            deleteRange(e, e->cursor, nextGlyph(e, e->cursor));
    }
    if (pressed(NK_KEY_LEFT))
    {
        // Without shift, a selection collapses to its left end instead of stepping one glyph.
        int to = hasSelection(e) && !shift ? std::min(e->select_start, e->select_end) : prevGlyph(e, e->cursor);
        moveCursor(e, to, shift);
    }
    if (pressed(NK_KEY_RIGHT))
    {
        // Mirror of Left: collapses to the selection's right end.
        int to = hasSelection(e) && !shift ? std::max(e->select_start, e->select_end) : nextGlyph(e, e->cursor);
        moveCursor(e, to, shift);
    }
    if (pressed(NK_KEY_TEXT_WORD_LEFT))
        moveCursor(e, wordLeft(e, e->cursor), shift);
    if (pressed(NK_KEY_TEXT_WORD_RIGHT))
        moveCursor(e, wordRight(e, e->cursor), shift);
    // A single-line field has one line, so line start and text start are the same jump, as are the
    // two ends.
    if (pressed(NK_KEY_TEXT_START) || pressed(NK_KEY_TEXT_LINE_START))
        moveCursor(e, 0, shift);
    if (pressed(NK_KEY_TEXT_END) || pressed(NK_KEY_TEXT_LINE_END))
        moveCursor(e, e->len, shift);
    // Select-all works whether or not NK_EDIT_SELECTABLE is set, and leaves the cursor at the end.
    if (pressed(NK_KEY_TEXT_SELECT_ALL))
    {
        e->select_start = 0;
        e->select_end = e->cursor = e->len;
    }
    if (hasClipboard && pressed(NK_KEY_COPY))
        copySelection(e);
    // On a read-only field Cut only copies.
    if (hasClipboard && pressed(NK_KEY_CUT))
    {
        copySelection(e);
        if (isWritable)
            deleteSelection(e);
    }
    // The paste callback receives the whole edit state; nothing happens when the context has none.
    if (hasClipboard && isWritable && pressed(NK_KEY_PASTE) && e->clip.paste)
        e->clip.paste(e->clip.userdata, e);
    return result;
}

// One field's focus for this frame: wasActive as it stood before, isActive after this frame's
// press and nk_edit_focus request, isClicked when the press hit the field's visible part.
struct Focus
{
    bool wasActive;
    bool isActive;
    bool isClicked;
};

// A press on the field focuses it, a press elsewhere in its (front) window takes the focus away, and
// nk_edit_focus focuses the next field laid out.
Focus updateFocus(nk_context *ctx, nk_window *win, std::uint32_t id, struct nk_rect bounds, bool hasInput, int length)
{
    nk_context_state *state = ctx->state;
    const nk_input &in = ctx->input;
    Focus f{state->editId == id, state->editId == id, false};
    // Only presses in the front window change focus. Any press there sets isActive to whether it
    // hit this field, so every field laid out in that window loses focus unless it was clicked.
    if (win->hasInput && nk_input_is_mouse_pressed(&in, NK_BUTTON_LEFT))
    {
        const struct nk_vec2 &at = in.mouse.buttons[NK_BUTTON_LEFT].clicked_pos;
        // The press is tested against the field clipped to the panel, so a part scrolled out of
        // view does not take focus.
        f.isClicked = hasInput && Contains(Intersect(bounds, win->panels.back().clip), at.x, at.y);
        f.isActive = f.isClicked;
    }
    // Consumed by the first field that reaches this point after nk_edit_focus, overriding a press
    // elsewhere in the same frame.
    if (state->focusNextEdit)
    {
        f.isActive = true;
        state->focusNextEdit = false;
    }
    nk_text_edit *e = &state->edit;
    // The edit state is one per context, so focusing this field resets it and places the cursor at
    // the text's end; only one field can hold focus at a time.
    if (f.isActive && !f.wasActive)
    {
        *e = nk_text_edit{};
        e->mode = NK_TEXT_EDIT_MODE_INSERT;
        e->initialized = 1;
        e->cursor = e->select_start = e->select_end = length;
        state->editId = id;
        state->editWindow = win;
    }
    else if (!f.isActive && f.wasActive)
    {
        // Only the field that held focus clears the context's focus; other fields have wasActive
        // false and never reach here.
        state->editId = 0;
        state->editWindow = nullptr;
        e->active = 0;
    }
    return f;
}

// The caller's buffer, its current length, its byte capacity and the filter, bound to the shared
// edit state each frame.
struct EditTarget
{
    char *buffer;
    int length;
    int max;
    nk_plugin_filter filter;
};

// Edits the focused field's text with the frame's mouse and keys; returns NK_EDIT_COMMITED or 0.
nk_flags editActiveField(nk_context *ctx, nk_window *win, nk_text_edit *e, const FieldGeometry &g, Focus focus,
                         nk_flags flags, EditTarget target)
{
    // Rebound on every frame, since nk_edit_string clears `buffer` after drawing.
    e->buffer = target.buffer;
    e->len = target.length;
    e->max = target.max;
    // With no filter every rune is accepted.
    e->filter = target.filter ? target.filter : nk_filter_default;
    e->clip = ctx->clip;
    e->single_line = 1;
    e->active = 1;
    // The caller may have changed the text since the last frame.
    e->cursor = snap(e, e->cursor);
    e->select_start = snap(e, e->select_start);
    e->select_end = snap(e, e->select_end);
    // A click that focuses the field places the cursor, unless the field selects all or jumps to the end.
    bool isPlacedByFlags = !focus.wasActive && (flags & (NK_EDIT_AUTO_SELECT | NK_EDIT_GOTO_END_ON_ACTIVATE));
    // Auto-select on focus selects all. With NK_EDIT_GOTO_END_ON_ACTIVATE the cursor is already at
    // the end from updateFocus, and isPlacedByFlags keeps the focusing click from moving it.
    if (!focus.wasActive && (flags & NK_EDIT_AUTO_SELECT))
    {
        e->select_start = 0;
        e->select_end = e->cursor = e->len;
    }
    nk_flags result = 0;
    if (win->hasInput)
    {
        bool shift = nk_input_is_key_down(&ctx->input, NK_KEY_SHIFT) != 0;
        // Shift-click extends only on a field that was already focused, so the click that focuses
        // one never makes a selection.
        handleMouse(ctx, e, g, focus.isClicked && !isPlacedByFlags, shift && focus.wasActive,
                    (flags & NK_EDIT_SELECTABLE) != 0);
        result = handleKeys(ctx, e, flags);
    }
    // Scrolls just far enough to show the cursor. Text area 100 wide, cursorX 150, scroll_x 0: 150
    // exceeds 99, so scroll_x becomes 150 - 100 + 1 = 51.
    float cursorX = TextWidth(ctx->style.font, e->buffer, e->cursor);
    if (flags & NK_EDIT_NO_HORIZONTAL_SCROLL)
        e->scroll_x = 0.0f;
    else if (cursorX < e->scroll_x)
        e->scroll_x = cursorX;
    else if (cursorX > e->scroll_x + g.text.w - 1.0f)
        e->scroll_x = cursorX - g.text.w + 1.0f;
    return result;
}

// Draws background, border, selection, text and cursor in that order, so the selection lies under
// the glyphs and the cursor over them. Drawing inside is clipped to the text rectangle within the
// panel's clip, and the panel's scissor is pushed again at the end.
void drawField(nk_context *ctx, nk_window *win, const nk_text_edit *e, const char *buffer, int len,
               const FieldGeometry &g, bool isActive, nk_flags flags)
{
    const nk_user_font *font = ctx->style.font;
    FillRect(win, g.bounds, ColorEdit);
    StrokeRect(win, g.bounds, BorderWidth, ColorBorder);
    struct nk_rect panelClip = win->currentScissor;
    PushScissor(win, Intersect(g.text, panelClip));
    float lineHeight = FontHeight(ctx);
    float y = g.text.y + (g.text.h - lineHeight) * 0.5f;
    // Only the focused field is scrolled; any other draws from its first byte.
    float originX = g.text.x - (isActive ? e->scroll_x : 0.0f);
    if (isActive && hasSelection(e))
    {
        int from = std::min(e->select_start, e->select_end);
        int to = std::max(e->select_start, e->select_end);
        // Each selection edge is the width of the text up to that end, so it falls on a glyph
        // edge.
        float x0 = TextWidth(font, buffer, from);
        float x1 = TextWidth(font, buffer, to);
        FillRect(win, nk_rect(originX + x0, y, x1 - x0, lineHeight), ColorSelect);
    }
    DrawText(win, nk_rect(originX, y, TextWidth(font, buffer, len), lineHeight), buffer, len, font, ColorText);
    if (isActive && !(flags & NK_EDIT_NO_CURSOR))
    {
        float cursorX = originX + TextWidth(font, buffer, e->cursor);
        FillRect(win, nk_rect(cursorX, y, 1.0f, lineHeight), ColorEditCursor);
    }
    PushScissor(win, panelClip);
}

}  // namespace

extern "C" {

// Accepts every rune; used when the caller passes no filter.
nk_bool nk_filter_default(const struct nk_text_edit *, nk_rune)
{
    return nk_true;
}

// Replaces the selection with `text`, inserting glyph by glyph at the cursor. Each glyph is judged
// alone: NUL, DEL, and on a single-line field line breaks and tabs, filter rejects and glyphs that
// would pass `max` are skipped while the rest still go in. Returns true when at least one glyph
// was inserted.
nk_bool nk_textedit_paste(struct nk_text_edit *e, const char *text, int len)
{
    if (!e || !e->buffer || !text || len <= 0)
        return nk_false;
    deleteSelection(e);
    bool isInserted = false;
    int at = 0;
    while (at < len)
    {
        nk_rune rune = 0;
        // A malformed byte decodes as U+FFFD of length 1, and the source bytes, not the
        // replacement, are what gets copied.
        int step = std::max(1, DecodeGlyph(text + at, len - at, &rune));
        const char *glyph = text + at;
        at += step;
        if (rune == 0 || rune == 127 || (e->single_line && (rune == '\n' || rune == '\r' || rune == '\t')))
            continue;
        if (e->filter && !e->filter(e, rune))
            continue;
        // Capacity counts bytes: with len 9 and max 10, a 2-byte glyph is skipped but a later
        // 1-byte glyph still fits.
        if (e->len + step > e->max)
            continue;
        // Opens a gap of `step` bytes at the cursor by shifting the tail right.
        std::memmove(e->buffer + e->cursor + step, e->buffer + e->cursor, static_cast<std::size_t>(e->len - e->cursor));
        std::memcpy(e->buffer + e->cursor, glyph, static_cast<std::size_t>(step));
        e->len += step;
        e->cursor += step;
        isInserted = true;
    }
    e->select_start = e->select_end = e->cursor;
    return isInserted ? nk_true : nk_false;
}

// Lays out, edits and draws one field over the caller's buffer of `max` bytes, reading *len as the
// current length and writing it back. Returns ACTIVE or INACTIVE on each drawn frame, ACTIVATED or
// DEACTIVATED on a change, and COMMITED on Enter.
nk_flags nk_edit_string(struct nk_context *ctx, nk_flags flags, char *buffer, int *len, int max, nk_plugin_filter filter)
{
    if (!ctx || !ctx->state || !buffer || !len)
        return 0;
    nk_window *win = OpenWindow(ctx);
    if (!win)
        return 0;
    max = std::max(max, 0);
    // A negative length becomes 0 and one above `max` becomes `max`, so editing starts inside the
    // buffer.
    int length = std::clamp(*len, 0, max);
    // Counted before the space test, so that a field scrolled out of view does not renumber those after it.
    std::uint32_t counter = ++win->editCounter;
    struct nk_rect bounds;
    bool hasInput = false;
    // A field outside the visible area returns 0 here, before its focus is looked at, so its focus
    // stays as it was.
    if (!AllocWidget(ctx, &bounds, &hasInput))
        return 0;
    // Mixes the field's number with the window's name hash; the low bit is forced to 1 so the id
    // is never 0, which editId uses for no field.
    std::uint32_t id = Hash(reinterpret_cast<const char *>(&counter), sizeof counter, win->nameHash) | 1u;
    // The text rectangle is the field less EditPadding on each side, with its width kept at 0 or
    // more.
    FieldGeometry g{bounds, nk_rect(bounds.x + EditPadding, bounds.y, std::max(0.0f, bounds.w - 2.0f * EditPadding), bounds.h)};

    Focus focus = updateFocus(ctx, win, id, bounds, hasInput, length);
    nk_text_edit *e = &ctx->state->edit;
    nk_flags result = 0;
    if (focus.isActive)
    {
        result = editActiveField(ctx, win, e, g, focus, flags, EditTarget{buffer, length, max, filter});
        // Only the focused field can change length; any other writes back its clamped length.
        length = e->len;
    }
    *len = length;
    drawField(ctx, win, e, buffer, length, g, focus.isActive, flags);
    if (focus.isActive)
        e->buffer = nullptr;  // the caller's memory is not ours past this call

    // Exactly one of ACTIVE and INACTIVE is set on each call that gets this far.
    result |= focus.isActive ? NK_EDIT_ACTIVE : NK_EDIT_INACTIVE;
    if (focus.isActive != focus.wasActive)
        result |= focus.isActive ? NK_EDIT_ACTIVATED : NK_EDIT_DEACTIVATED;
    return result;
}

// Keeps one byte of `max` for the terminator: with max 16 at most 15 bytes are edited and the NUL
// goes at the new length, at most index 15.
nk_flags nk_edit_string_zero_terminated(struct nk_context *ctx, nk_flags flags, char *buffer, int max, nk_plugin_filter filter)
{
    if (!buffer || max <= 0)
        return 0;
    // strnlen stops at max - 1, so a buffer with no NUL in reach is measured as full.
    int len = static_cast<int>(strnlen(buffer, static_cast<std::size_t>(max - 1)));
    nk_flags result = nk_edit_string(ctx, flags, buffer, &len, max - 1, filter);
    buffer[std::clamp(len, 0, max - 1)] = '\0';
    return result;
}

// Only a request: the next field that reaches updateFocus takes focus; the flags are not used.
void nk_edit_focus(struct nk_context *ctx, nk_flags)
{
    if (OpenWindow(ctx))
        ctx->state->focusNextEdit = true;
}

// Drops focus at once; the field's next call sees wasActive false and returns INACTIVE without
// DEACTIVATED.
void nk_edit_unfocus(struct nk_context *ctx)
{
    if (!ctx || !ctx->state)
        return;
    ctx->state->editId = 0;
    ctx->state->editWindow = nullptr;
    ctx->state->edit.active = 0;
}

}  // extern "C"
