// Value constructors, byte buffers, UTF-8 and rectangle helpers, and the input functions.

#include "nk_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {

struct nk_rect nk_rect(float x, float y, float w, float h)
{
    struct nk_rect r;
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    return r;
}

struct nk_vec2 nk_vec2(float x, float y)
{
    struct nk_vec2 v;
    v.x = x;
    v.y = y;
    return v;
}

static nk_byte clampByte(int value)
{
    return static_cast<nk_byte>(std::clamp(value, 0, 255));
}

struct nk_color nk_rgba(int r, int g, int b, int a)
{
    return nk_color{clampByte(r), clampByte(g), clampByte(b), clampByte(a)};
}

struct nk_color nk_rgb(int r, int g, int b)
{
    return nk_rgba(r, g, b, 255);
}

nk_handle nk_handle_ptr(void *ptr)
{
    nk_handle h;
    h.ptr = ptr;
    return h;
}

nk_handle nk_handle_id(int id)
{
    nk_handle h;
    h.ptr = nullptr;
    h.id = id;
    return h;
}

// ------------------------------------------------------------------ buffers

void nk_buffer_init_default(struct nk_buffer *buffer)
{
    if (!buffer)
        return;
    *buffer = nk_buffer{};
    buffer->type = NK_BUFFER_DYNAMIC;
    buffer->grow_factor = 2.0f;
}

void nk_buffer_init_fixed(struct nk_buffer *buffer, void *memory, nk_size size)
{
    if (!buffer)
        return;
    *buffer = nk_buffer{};
    buffer->type = NK_BUFFER_FIXED;
    buffer->memory.ptr = memory;
    buffer->memory.size = memory ? size : 0;
    buffer->size = buffer->memory.size;
}

void nk_buffer_clear(struct nk_buffer *buffer)
{
    if (!buffer)
        return;
    buffer->allocated = 0;
    buffer->needed = 0;
    buffer->calls = 0;
}

void nk_buffer_free(struct nk_buffer *buffer)
{
    if (!buffer)
        return;
    if (buffer->type == NK_BUFFER_DYNAMIC)
        std::free(buffer->memory.ptr);
    nk_allocation_type type = buffer->type;
    *buffer = nk_buffer{};
    buffer->type = type;
    buffer->grow_factor = 2.0f;
}

void nk_buffer_info(struct nk_memory_status *status, const struct nk_buffer *buffer)
{
    if (!status)
        return;
    *status = nk_memory_status{};
    if (!buffer)
        return;
    status->memory = buffer->memory.ptr;
    status->type = buffer->type;
    status->size = buffer->memory.size;
    status->allocated = buffer->allocated;
    status->needed = buffer->needed;
    status->calls = buffer->calls;
}

void *nk_buffer_memory(struct nk_buffer *buffer)
{
    return buffer ? buffer->memory.ptr : nullptr;
}

const void *nk_buffer_memory_const(const struct nk_buffer *buffer)
{
    return buffer ? buffer->memory.ptr : nullptr;
}

nk_size nk_buffer_total(const struct nk_buffer *buffer)
{
    return buffer ? buffer->allocated : 0;
}

}  // extern "C"

namespace nkimpl
{

// Appends `size` bytes aligned to `align`; returns them, or null when a fixed buffer is full.
void *BufferAlloc(nk_buffer *buffer, nk_size size, nk_size align)
{
    if (align == 0)
        align = 1;
    nk_size start = (buffer->allocated + align - 1) / align * align;
    nk_size end = start + size;
    buffer->needed = std::max(buffer->needed, end);
    buffer->calls++;
    if (end > buffer->memory.size)
    {
        if (buffer->type != NK_BUFFER_DYNAMIC)
            return nullptr;
        nk_size capacity = std::max<nk_size>(buffer->memory.size, 256);
        while (capacity < end)
            capacity *= 2;
        void *grown = std::realloc(buffer->memory.ptr, capacity);
        if (!grown)
            return nullptr;
        buffer->memory.ptr = grown;
        buffer->memory.size = capacity;
        buffer->size = capacity;
    }
    buffer->allocated = end;
    return static_cast<char *>(buffer->memory.ptr) + start;
}

std::uint32_t Hash(const char *data, std::size_t length, std::uint32_t seed)
{
    std::uint32_t h = 2166136261u ^ seed;
    for (std::size_t i = 0; i < length; ++i)
    {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 16777619u;
    }
    return h;
}

int DecodeGlyph(const char *text, int length, nk_rune *rune)
{
    *rune = 0;
    if (!text || length <= 0)
        return 0;
    auto byte = [&](int i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = byte(0);
    int count = 0;
    nk_rune value = 0;
    if (c < 0x80)
    {
        *rune = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0)
    {
        count = 2;
        value = c & 0x1F;
    }
    else if ((c & 0xF0) == 0xE0)
    {
        count = 3;
        value = c & 0x0F;
    }
    else if ((c & 0xF8) == 0xF0)
    {
        count = 4;
        value = c & 0x07;
    }
    if (count == 0 || count > length)
    {
        *rune = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < count; ++i)
    {
        if ((byte(i) & 0xC0) != 0x80)
        {
            *rune = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    static constexpr nk_rune MinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < MinForLength[count] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    {
        *rune = 0xFFFD;
        return 1;
    }
    *rune = value;
    return count;
}

int EncodeGlyph(nk_rune rune, char out[4])
{
    if (rune < 0x80)
    {
        out[0] = static_cast<char>(rune);
        return 1;
    }
    if (rune < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (rune >> 6));
        out[1] = static_cast<char>(0x80 | (rune & 0x3F));
        return 2;
    }
    if (rune >= 0xD800 && rune <= 0xDFFF)
        return 0;
    if (rune < 0x10000)
    {
        out[0] = static_cast<char>(0xE0 | (rune >> 12));
        out[1] = static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (rune & 0x3F));
        return 3;
    }
    if (rune <= 0x10FFFF)
    {
        out[0] = static_cast<char>(0xF0 | (rune >> 18));
        out[1] = static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (rune & 0x3F));
        return 4;
    }
    return 0;
}

float Sanitize(float value, float fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, -MaxCoordinate, MaxCoordinate);
}

struct nk_rect SanitizeRect(struct nk_rect r)
{
    r.x = Sanitize(r.x, 0.0f);
    r.y = Sanitize(r.y, 0.0f);
    r.w = std::max(0.0f, Sanitize(r.w, 0.0f));
    r.h = std::max(0.0f, Sanitize(r.h, 0.0f));
    return r;
}

struct nk_rect Intersect(struct nk_rect a, struct nk_rect b)
{
    float x0 = std::max(a.x, b.x);
    float y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.w, b.x + b.w);
    float y1 = std::min(a.y + a.h, b.y + b.h);
    return nk_rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}

bool Contains(struct nk_rect r, float x, float y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

bool Overlaps(struct nk_rect a, struct nk_rect b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

float TextWidth(const nk_user_font *font, const char *text, int length)
{
    if (!font || !font->width || !text || length <= 0)
        return 0.0f;
    return font->width(font->userdata, font->height, text, length);
}

}  // namespace nkimpl

// ------------------------------------------------------------------ input

extern "C" {

void nk_input_begin(struct nk_context *ctx)
{
    if (!ctx)
        return;
    nk_input &in = ctx->input;
    for (nk_mouse_button &button : in.mouse.buttons)
        button.clicked = 0;
    in.mouse.scroll_delta = nk_vec2(0.0f, 0.0f);
    in.mouse.prev = in.mouse.pos;
    in.mouse.delta = nk_vec2(0.0f, 0.0f);
    in.keyboard.text_len = 0;
    for (nk_key &key : in.keyboard.keys)
    {
        key.clicked = 0;
        key.released = 0;
    }
    if (ctx->state)
        ctx->state->keyScrollTaken = false;
}

void nk_input_motion(struct nk_context *ctx, int x, int y)
{
    if (!ctx)
        return;
    ctx->input.mouse.pos = nk_vec2(static_cast<float>(x), static_cast<float>(y));
}

void nk_input_key(struct nk_context *ctx, enum nk_keys key, nk_bool down)
{
    if (!ctx || static_cast<int>(key) < 0 || static_cast<int>(key) >= NK_KEY_MAX)
        return;
    nk_key &k = ctx->input.keyboard.keys[key];
    if (down)
        k.clicked++;
    else if (k.down)
        k.released++;
    k.down = down ? nk_true : nk_false;
}

void nk_input_button(struct nk_context *ctx, enum nk_buttons id, int x, int y, nk_bool down)
{
    if (!ctx || static_cast<int>(id) < 0 || static_cast<int>(id) >= NK_BUTTON_MAX)
        return;
    nk_mouse_button &button = ctx->input.mouse.buttons[id];
    nk_bool isDown = down ? nk_true : nk_false;
    if (button.down == isDown)
        return;
    button.clicked_pos = nk_vec2(static_cast<float>(x), static_cast<float>(y));
    button.down = isDown;
    button.clicked++;
}

void nk_input_scroll(struct nk_context *ctx, struct nk_vec2 val)
{
    if (!ctx || !std::isfinite(val.x) || !std::isfinite(val.y))
        return;
    struct nk_vec2 &delta = ctx->input.mouse.scroll_delta;
    delta.x = std::clamp(delta.x + val.x, -1.0e4f, 1.0e4f);
    delta.y = std::clamp(delta.y + val.y, -1.0e4f, 1.0e4f);
}

void nk_input_unicode(struct nk_context *ctx, nk_rune rune)
{
    if (!ctx || rune == 0)
        return;
    char encoded[4];
    int length = nkimpl::EncodeGlyph(rune, encoded);
    nk_keyboard &kb = ctx->input.keyboard;
    if (length == 0 || kb.text_len < 0 || kb.text_len + length > NK_INPUT_MAX)
        return;
    std::memcpy(kb.text + kb.text_len, encoded, static_cast<std::size_t>(length));
    kb.text_len += length;
}

void nk_input_glyph(struct nk_context *ctx, const nk_glyph glyph)
{
    if (!ctx || !glyph)
        return;
    nk_rune rune = 0;
    int length = nkimpl::DecodeGlyph(glyph, NK_UTF_SIZE, &rune);
    // A malformed encoding decodes as U+FFFD of one byte; typed text of that kind is dropped.
    if (length == 0 || rune == 0 || (rune == 0xFFFD && length == 1 && static_cast<unsigned char>(glyph[0]) >= 0x80))
        return;
    nk_input_unicode(ctx, rune);
}

void nk_input_char(struct nk_context *ctx, char c)
{
    nk_glyph glyph = {c, 0, 0, 0};
    nk_input_glyph(ctx, glyph);
}

void nk_input_end(struct nk_context *ctx)
{
    if (!ctx)
        return;
    nk_mouse &m = ctx->input.mouse;
    m.delta = nk_vec2(m.pos.x - m.prev.x, m.pos.y - m.prev.y);
    // A drag (window move, scrollbar, text selection) lasts while the left button stays down.
    if (ctx->state && !m.buttons[NK_BUTTON_LEFT].down)
    {
        ctx->state->dragKind = 0;
        ctx->state->dragWindow = nullptr;
        ctx->state->editMouseSelecting = false;
    }
}

nk_bool nk_input_is_mouse_hovering_rect(const struct nk_input *input, struct nk_rect rect)
{
    return input && nkimpl::Contains(rect, input->mouse.pos.x, input->mouse.pos.y);
}

nk_bool nk_input_is_mouse_pressed(const struct nk_input *input, enum nk_buttons id)
{
    if (!input || static_cast<int>(id) < 0 || static_cast<int>(id) >= NK_BUTTON_MAX)
        return nk_false;
    const nk_mouse_button &b = input->mouse.buttons[id];
    // A press and release inside one frame still counts as a press.
    return (b.down && b.clicked) || b.clicked >= 2;
}

nk_bool nk_input_is_mouse_down(const struct nk_input *input, enum nk_buttons id)
{
    if (!input || static_cast<int>(id) < 0 || static_cast<int>(id) >= NK_BUTTON_MAX)
        return nk_false;
    return input->mouse.buttons[id].down;
}

nk_bool nk_input_is_mouse_released(const struct nk_input *input, enum nk_buttons id)
{
    if (!input || static_cast<int>(id) < 0 || static_cast<int>(id) >= NK_BUTTON_MAX)
        return nk_false;
    const nk_mouse_button &b = input->mouse.buttons[id];
    return !b.down && b.clicked;
}

nk_bool nk_input_is_key_pressed(const struct nk_input *input, enum nk_keys key)
{
    if (!input || static_cast<int>(key) < 0 || static_cast<int>(key) >= NK_KEY_MAX)
        return nk_false;
    // A press released again within the frame still counts.
    return input->keyboard.keys[key].clicked > 0;
}

nk_bool nk_input_is_key_released(const struct nk_input *input, enum nk_keys key)
{
    if (!input || static_cast<int>(key) < 0 || static_cast<int>(key) >= NK_KEY_MAX)
        return nk_false;
    return input->keyboard.keys[key].released > 0;
}

nk_bool nk_input_is_key_down(const struct nk_input *input, enum nk_keys key)
{
    if (!input || static_cast<int>(key) < 0 || static_cast<int>(key) >= NK_KEY_MAX)
        return nk_false;
    return input->keyboard.keys[key].down;
}

}  // extern "C"
