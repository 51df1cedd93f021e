/* nuklear.h: the immediate-mode GUI subset used by the engine, with Nuklear's names, types, flags and values.
 * Covers context, buffers, the baked default font, input, windows, dynamic and template rows, scrolled
 * groups, labels, buttons, single-line edit fields and conversion to vertex/index buffers.
 * It deliberately has no styles beyond the default, no popups, menus, trees, charts or multi-line editing.
 * Every entry point tolerates misuse (calls outside a window, unmatched begin/end, null pointers, NaN
 * sizes): such calls do nothing or clamp, and never assert or crash. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NK_UTF_SIZE 4
#define NK_INPUT_MAX 16
#define NK_MAX_LAYOUT_ROW_TEMPLATE_COLUMNS 16
#define NK_FLAG(x) (1u << (x))

typedef int8_t nk_char;
typedef uint8_t nk_uchar;
typedef uint8_t nk_byte;
typedef int16_t nk_short;
typedef uint16_t nk_ushort;
typedef int32_t nk_int;
typedef uint32_t nk_uint;
typedef size_t nk_size;
typedef uintptr_t nk_ptr;
typedef int nk_bool;
typedef nk_uint nk_hash;
typedef nk_uint nk_flags;
typedef nk_uint nk_rune;
typedef char nk_glyph[NK_UTF_SIZE];
typedef nk_ushort nk_draw_index;

enum { nk_false, nk_true };

struct nk_color { nk_byte r, g, b, a; };
struct nk_vec2 { float x, y; };
struct nk_vec2i { short x, y; };
struct nk_rect { float x, y, w, h; };
struct nk_recti { short x, y, w, h; };
struct nk_scroll { nk_uint x, y; };
typedef union { void *ptr; int id; } nk_handle;

struct nk_context;
struct nk_window;
struct nk_text_edit;

/* Constructors of the small value types. As in C, the function names hide the struct names in C++, so
 * the types are written `struct nk_rect` and `struct nk_vec2`. */
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
struct nk_rect nk_rect(float x, float y, float w, float h);
struct nk_vec2 nk_vec2(float x, float y);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
struct nk_color nk_rgb(int r, int g, int b);
struct nk_color nk_rgba(int r, int g, int b, int a);
/* Handles wrapping a pointer or an integer id (the texture handles of the font atlas and draw commands). */
nk_handle nk_handle_ptr(void *ptr);
nk_handle nk_handle_id(int id);

/* ------------------------------------------------------------------ memory */

struct nk_memory_status { void *memory; unsigned int type; nk_size size; nk_size allocated; nk_size needed; nk_size calls; };
enum nk_allocation_type { NK_BUFFER_FIXED, NK_BUFFER_DYNAMIC };
enum nk_buffer_allocation_type { NK_BUFFER_FRONT, NK_BUFFER_BACK, NK_BUFFER_MAX };
struct nk_memory { void *ptr; nk_size size; };

/* A byte buffer: `memory.ptr` holds `allocated` bytes in use out of `memory.size`; `needed` counts what the
 * last allocations asked for, even when a fixed buffer could not give it. */
struct nk_buffer {
    enum nk_allocation_type type;
    struct nk_memory memory;
    float grow_factor;
    nk_size allocated;
    nk_size needed;
    nk_size calls;
    nk_size size;
};

/* Starts an empty buffer that grows on the heap as needed; free it with nk_buffer_free. */
void nk_buffer_init_default(struct nk_buffer *buffer);
/* Starts a buffer over caller-owned `memory` of `size` bytes that never grows; allocations beyond it fail. */
void nk_buffer_init_fixed(struct nk_buffer *buffer, void *memory, nk_size size);
/* Forgets the contents (keeps the memory). */
void nk_buffer_clear(struct nk_buffer *buffer);
/* Releases a growable buffer's memory and leaves the buffer empty; a fixed buffer's memory stays the caller's. */
void nk_buffer_free(struct nk_buffer *buffer);
/* Fills `status` with the buffer's sizes. */
void nk_buffer_info(struct nk_memory_status *status, const struct nk_buffer *buffer);
/* The first byte of the contents, or null for an empty buffer that never allocated. */
void *nk_buffer_memory(struct nk_buffer *buffer);
const void *nk_buffer_memory_const(const struct nk_buffer *buffer);
/* The number of bytes in use. */
nk_size nk_buffer_total(const struct nk_buffer *buffer);

/* ------------------------------------------------------------------ font */

struct nk_user_font_glyph {
    struct nk_vec2 uv[2];
    struct nk_vec2 offset;
    float width, height;
    float xadvance;
};

typedef float (*nk_text_width_f)(nk_handle userdata, float height, const char *text, int len);
typedef void (*nk_query_font_glyph_f)(nk_handle userdata, float font_height, struct nk_user_font_glyph *glyph,
                                      nk_rune codepoint, nk_rune next_codepoint);

/* The font interface that widgets measure and draw with: `width` measures a run of UTF-8 text; `query`
 * describes one glyph's quad in `texture` (needed only for nk_convert). */
struct nk_user_font {
    nk_handle userdata;
    float height;
    nk_text_width_f width;
    nk_query_font_glyph_f query;
    nk_handle texture;
};

enum nk_font_atlas_format { NK_FONT_ATLAS_ALPHA8, NK_FONT_ATLAS_RGBA32 };

struct nk_font_config {
    float size;
    unsigned char oversample_h, oversample_v;
    unsigned char pixel_snap;
};

struct nk_font_glyph {
    nk_rune codepoint;
    float xadvance;
    float x0, y0, x1, y1, w, h;
    float u0, v0, u1, v1;
};

struct nk_baked_font {
    float height, ascent, descent;
    nk_rune glyph_offset, glyph_count;
};

struct nk_font {
    struct nk_font *next;
    struct nk_user_font handle;
    struct nk_baked_font info;
    float scale;
    struct nk_font_glyph *glyphs;
    const struct nk_font_glyph *fallback;
    nk_rune fallback_codepoint;
    nk_handle texture;
    struct nk_font_config *config;
};

/* Fonts are baked from the DejaVu Sans Mono outline carried inside the library, codepoints 0x20 to 0xFF. */
struct nk_font_atlas {
    void *pixel;
    int tex_width, tex_height;
    struct nk_recti custom;
    int font_num;
    struct nk_font *default_font;
    struct nk_font *fonts;
};

struct nk_draw_null_texture {
    nk_handle texture;
    struct nk_vec2 uv;
};

/* Starts an empty atlas using the heap. */
void nk_font_atlas_init_default(struct nk_font_atlas *atlas);
/* Drops every font and pixel of the atlas so that fonts can be added again. */
void nk_font_atlas_begin(struct nk_font_atlas *atlas);
/* Adds the built-in monospace font at `height` pixels (`config` may be null: horizontal oversampling 2);
 * returns the font, owned by the atlas and valid until nk_font_atlas_clear, or null for a height outside
 * (0, 128]. The first font added becomes the atlas's default font. */
struct nk_font *nk_font_atlas_add_default(struct nk_font_atlas *atlas, float height, const struct nk_font_config *config);
/* Rasterises every added font into one image; returns its pixels (owned by the atlas, freed by
 * nk_font_atlas_end or nk_font_atlas_clear) and writes its size, or null when there is nothing to bake. */
const void *nk_font_atlas_bake(struct nk_font_atlas *atlas, int *width, int *height, enum nk_font_atlas_format format);
/* Tells every font its `texture` handle, fills `null_texture` (may be null) with a white texel for untextured
 * shapes, and frees the baked pixels. */
void nk_font_atlas_end(struct nk_font_atlas *atlas, nk_handle texture, struct nk_draw_null_texture *null_texture);
/* Frees the baking scratch memory; the fonts stay usable. */
void nk_font_atlas_cleanup(struct nk_font_atlas *atlas);
/* Frees everything the atlas holds; its fonts become invalid. */
void nk_font_atlas_clear(struct nk_font_atlas *atlas);

/* ------------------------------------------------------------------ input */

enum nk_keys {
    NK_KEY_NONE,
    NK_KEY_SHIFT,
    NK_KEY_CTRL,
    NK_KEY_DEL,
    NK_KEY_ENTER,
    NK_KEY_TAB,
    NK_KEY_BACKSPACE,
    NK_KEY_COPY,
    NK_KEY_CUT,
    NK_KEY_PASTE,
    NK_KEY_UP,
    NK_KEY_DOWN,
    NK_KEY_LEFT,
    NK_KEY_RIGHT,
    NK_KEY_TEXT_INSERT_MODE,
    NK_KEY_TEXT_REPLACE_MODE,
    NK_KEY_TEXT_RESET_MODE,
    NK_KEY_TEXT_LINE_START,
    NK_KEY_TEXT_LINE_END,
    NK_KEY_TEXT_START,
    NK_KEY_TEXT_END,
    NK_KEY_TEXT_UNDO,
    NK_KEY_TEXT_REDO,
    NK_KEY_TEXT_SELECT_ALL,
    NK_KEY_TEXT_WORD_LEFT,
    NK_KEY_TEXT_WORD_RIGHT,
    NK_KEY_SCROLL_START,
    NK_KEY_SCROLL_END,
    NK_KEY_SCROLL_DOWN,
    NK_KEY_SCROLL_UP,
    NK_KEY_MAX
};

enum nk_buttons { NK_BUTTON_LEFT, NK_BUTTON_MIDDLE, NK_BUTTON_RIGHT, NK_BUTTON_DOUBLE, NK_BUTTON_MAX };

struct nk_mouse_button {
    nk_bool down;
    unsigned int clicked;
    struct nk_vec2 clicked_pos;
};
struct nk_mouse {
    struct nk_mouse_button buttons[NK_BUTTON_MAX];
    struct nk_vec2 pos;
    struct nk_vec2 prev;
    struct nk_vec2 delta;
    struct nk_vec2 scroll_delta;
};
/* `clicked` counts the presses of this frame (key repeats included), `released` its releases. */
struct nk_key {
    nk_bool down;
    unsigned int clicked;
    unsigned int released;
};
struct nk_keyboard {
    struct nk_key keys[NK_KEY_MAX];
    char text[NK_INPUT_MAX];
    int text_len;
};
struct nk_input {
    struct nk_keyboard keyboard;
    struct nk_mouse mouse;
};

/* Starts collecting one frame's input: clears the per-frame transitions, text and wheel amounts. */
void nk_input_begin(struct nk_context *ctx);
/* Moves the mouse to (`x`, `y`). */
void nk_input_motion(struct nk_context *ctx, int x, int y);
/* Sets a key down or up. Every down call is a press, so key repeats press the key again; up calls never
 * press, so a key fed as released on both its down and up events is not pressed. */
void nk_input_key(struct nk_context *ctx, enum nk_keys key, nk_bool down);
/* Sets a mouse button down or up at (`x`, `y`); a call that does not change the state is ignored. */
void nk_input_button(struct nk_context *ctx, enum nk_buttons button, int x, int y, nk_bool down);
/* Adds a wheel movement (positive y scrolls up); non-finite amounts are ignored. */
void nk_input_scroll(struct nk_context *ctx, struct nk_vec2 val);
/* Adds one ASCII character of typed text. */
void nk_input_char(struct nk_context *ctx, char c);
/* Adds one UTF-8 encoded glyph of typed text; an invalid encoding is dropped. */
void nk_input_glyph(struct nk_context *ctx, const nk_glyph glyph);
/* Adds one codepoint of typed text. */
void nk_input_unicode(struct nk_context *ctx, nk_rune rune);
/* Ends the frame's input and computes the mouse movement. */
void nk_input_end(struct nk_context *ctx);

/* Queries used by widgets; a null `input` answers false. */
nk_bool nk_input_is_mouse_hovering_rect(const struct nk_input *input, struct nk_rect rect);
nk_bool nk_input_is_mouse_pressed(const struct nk_input *input, enum nk_buttons button);
nk_bool nk_input_is_mouse_down(const struct nk_input *input, enum nk_buttons button);
nk_bool nk_input_is_mouse_released(const struct nk_input *input, enum nk_buttons button);
nk_bool nk_input_is_key_pressed(const struct nk_input *input, enum nk_keys key);
nk_bool nk_input_is_key_released(const struct nk_input *input, enum nk_keys key);
nk_bool nk_input_is_key_down(const struct nk_input *input, enum nk_keys key);

/* ------------------------------------------------------------------ context */

typedef void (*nk_plugin_paste)(nk_handle userdata, struct nk_text_edit *edit);
typedef void (*nk_plugin_copy)(nk_handle userdata, const char *text, int len);
typedef nk_bool (*nk_plugin_filter)(const struct nk_text_edit *edit, nk_rune unicode);

struct nk_clipboard {
    nk_handle userdata;
    nk_plugin_paste paste;
    nk_plugin_copy copy;
};

/* The default style; only the font can be chosen. */
struct nk_style {
    const struct nk_user_font *font;
};

struct nk_context_state;

struct nk_context {
    struct nk_input input;
    struct nk_style style;
    struct nk_clipboard clip;
    float delta_time_seconds;
    /* The window between nk_begin and nk_end, or null outside a window. */
    struct nk_window *current;
    /* The front window, which receives input. */
    struct nk_window *active;
    /* Everything else: windows, layouts and the frame's drawing; owned by the context. */
    struct nk_context_state *state;
};

/* Initialises `ctx` (its memory may be uninitialised) with the heap allocator and `font` (may be null: text
 * is then neither measured nor drawn); returns false only for a null `ctx`. Free it with nk_free. */
nk_bool nk_init_default(struct nk_context *ctx, const struct nk_user_font *font);
/* Releases everything the context holds; a second call does nothing. */
void nk_free(struct nk_context *ctx);
/* Ends the frame: forgets the frame's drawing and drops every window that was not begun since the last
 * clear. A window left open is closed first. */
void nk_clear(struct nk_context *ctx);
/* Chooses the font for text drawn from now on (null: no text). The font must outlive its use. */
void nk_style_set_font(struct nk_context *ctx, const struct nk_user_font *font);

/* ------------------------------------------------------------------ windows */

/* Window and group flags. BORDER, MOVABLE (by the title bar), CLOSABLE, NO_SCROLLBAR, TITLE and NO_INPUT
 * act; SCALABLE keeps the window's own size but draws no resize handle, MINIMIZABLE gives a title bar
 * without a minimise button, and SCROLL_AUTO_HIDE, BACKGROUND and SCALE_LEFT are accepted and ignored. */
enum nk_panel_flags {
    NK_WINDOW_BORDER = NK_FLAG(0),
    NK_WINDOW_MOVABLE = NK_FLAG(1),
    NK_WINDOW_SCALABLE = NK_FLAG(2),
    NK_WINDOW_CLOSABLE = NK_FLAG(3),
    NK_WINDOW_MINIMIZABLE = NK_FLAG(4),
    NK_WINDOW_NO_SCROLLBAR = NK_FLAG(5),
    NK_WINDOW_TITLE = NK_FLAG(6),
    NK_WINDOW_SCROLL_AUTO_HIDE = NK_FLAG(7),
    NK_WINDOW_BACKGROUND = NK_FLAG(8),
    NK_WINDOW_SCALE_LEFT = NK_FLAG(9),
    NK_WINDOW_NO_INPUT = NK_FLAG(10)
};

/* Begins the window named `title` (null is the empty name). A new window takes `bounds` and goes to the
 * front; a MOVABLE or SCALABLE window then keeps its own position, any other follows `bounds` every frame.
 * Returns false when the window is closed (also in the frame its close button is pressed), when a window is
 * already open, or when a window of this name was already begun this frame. nk_end must follow every call. */
nk_bool nk_begin(struct nk_context *ctx, const char *title, struct nk_rect bounds, nk_flags flags);
/* nk_begin with a separate identifying `name` and displayed `title`. */
nk_bool nk_begin_titled(struct nk_context *ctx, const char *name, const char *title, struct nk_rect bounds, nk_flags flags);
/* Ends the open window, closing any group still open inside it; does nothing without an open window. */
void nk_end(struct nk_context *ctx);

/* Facts of the open window; zero values without one. The content region is the area inside the padding
 * that rows are laid out in: inside a group, the group's. */
struct nk_rect nk_window_get_bounds(const struct nk_context *ctx);
struct nk_rect nk_window_get_content_region(struct nk_context *ctx);
struct nk_vec2 nk_window_get_content_region_min(struct nk_context *ctx);
struct nk_vec2 nk_window_get_content_region_max(struct nk_context *ctx);
struct nk_vec2 nk_window_get_content_region_size(struct nk_context *ctx);
/* Whether a window of this name exists and is closed (a window that does not exist counts as closed). */
nk_bool nk_window_is_closed(struct nk_context *ctx, const char *name);
/* Brings the window named `name` to the front, where it receives input; a window that does not exist is
 * left alone. */
void nk_window_set_focus(struct nk_context *ctx, const char *name);
/* Moves and sizes the window named `name`, a MOVABLE one too, from its next nk_begin on (non-finite values
 * and negative sizes count as 0); a window that does not exist is left alone. */
void nk_window_set_bounds(struct nk_context *ctx, const char *name, struct nk_rect bounds);

/* ------------------------------------------------------------------ layout */

/* Starts rows of `cols` equal columns sharing the width, `height` pixels high (0: the font's line height
 * plus padding). Non-finite or negative heights count as 0; with `cols` below 1 the rows hold no widgets. */
void nk_layout_row_dynamic(struct nk_context *ctx, float height, int cols);
/* Starts rows of `cols` columns of `item_width` pixels each. */
void nk_layout_row_static(struct nk_context *ctx, float height, int item_width, int cols);
/* Template rows: begin, push up to NK_MAX_LAYOUT_ROW_TEMPLATE_COLUMNS columns (more are ignored), end.
 * Dynamic columns share what the static and variable ones leave. */
void nk_layout_row_template_begin(struct nk_context *ctx, float row_height);
void nk_layout_row_template_push_dynamic(struct nk_context *ctx);
void nk_layout_row_template_push_variable(struct nk_context *ctx, float min_width);
void nk_layout_row_template_push_static(struct nk_context *ctx, float width);
void nk_layout_row_template_end(struct nk_context *ctx);

/* The rectangle that the next widget of the open panel's row would take (starting the next row when this
 * one is full), in the same scrolled screen coordinates that widgets are drawn at; nothing is allocated.
 * Zero without an open window or row layout. */
struct nk_rect nk_widget_bounds(struct nk_context *ctx);

/* A child panel in the next column that scrolls its own content. Returns false when it is not visible; call
 * the matching end only after true. The offsets are read here and written back at the end. */
nk_bool nk_group_scrolled_offset_begin(struct nk_context *ctx, nk_uint *x_offset, nk_uint *y_offset, const char *title, nk_flags flags);
nk_bool nk_group_scrolled_begin(struct nk_context *ctx, struct nk_scroll *offset, const char *title, nk_flags flags);
void nk_group_scrolled_end(struct nk_context *ctx);
/* A group whose offsets the context keeps. */
nk_bool nk_group_begin(struct nk_context *ctx, const char *title, nk_flags flags);
void nk_group_end(struct nk_context *ctx);

/* ------------------------------------------------------------------ widgets */

enum nk_text_align {
    NK_TEXT_ALIGN_LEFT = 0x01,
    NK_TEXT_ALIGN_CENTERED = 0x02,
    NK_TEXT_ALIGN_RIGHT = 0x04,
    NK_TEXT_ALIGN_TOP = 0x08,
    NK_TEXT_ALIGN_MIDDLE = 0x10,
    NK_TEXT_ALIGN_BOTTOM = 0x20
};
enum nk_text_alignment {
    NK_TEXT_LEFT = NK_TEXT_ALIGN_MIDDLE | NK_TEXT_ALIGN_LEFT,
    NK_TEXT_CENTERED = NK_TEXT_ALIGN_MIDDLE | NK_TEXT_ALIGN_CENTERED,
    NK_TEXT_RIGHT = NK_TEXT_ALIGN_MIDDLE | NK_TEXT_ALIGN_RIGHT
};

/* One line of text in the next column (`len` bytes; null text is empty). */
void nk_text(struct nk_context *ctx, const char *text, int len, nk_flags alignment);
void nk_label(struct nk_context *ctx, const char *text, nk_flags alignment);
/* Text broken into lines at blanks to fit the column width; lines beyond the row height are not drawn. */
void nk_text_wrap(struct nk_context *ctx, const char *text, int len);
void nk_label_wrap(struct nk_context *ctx, const char *text);
/* An addition to Nuklear's API, so that a row can be made as tall as a wrapped text needs: the height in
 * pixels of the lines that nk_text_wrap breaks `len` bytes of `text` into in a column `width` pixels wide,
 * with the current font; 0 for empty text or without a font. */
float nk_text_wrap_height(const struct nk_context *ctx, const char *text, int len, float width);
/* A button with a centred label; true in the frame the left button is pressed inside it. */
nk_bool nk_button_text(struct nk_context *ctx, const char *title, int len);
nk_bool nk_button_label(struct nk_context *ctx, const char *title);

/* Edit flags. Fields are single-line and always insert: MULTILINE, CTRL_ENTER_NEWLINE and the modal view
 * and replace modes are not offered; the other flags act as named. */
enum nk_edit_flags {
    NK_EDIT_DEFAULT = 0,
    NK_EDIT_READ_ONLY = NK_FLAG(0),
    NK_EDIT_AUTO_SELECT = NK_FLAG(1),
    NK_EDIT_SIG_ENTER = NK_FLAG(2),
    NK_EDIT_ALLOW_TAB = NK_FLAG(3),
    NK_EDIT_NO_CURSOR = NK_FLAG(4),
    NK_EDIT_SELECTABLE = NK_FLAG(5),
    NK_EDIT_CLIPBOARD = NK_FLAG(6),
    NK_EDIT_CTRL_ENTER_NEWLINE = NK_FLAG(7),
    NK_EDIT_NO_HORIZONTAL_SCROLL = NK_FLAG(8),
    NK_EDIT_ALWAYS_INSERT_MODE = NK_FLAG(9),
    NK_EDIT_MULTILINE = NK_FLAG(10),
    NK_EDIT_GOTO_END_ON_ACTIVATE = NK_FLAG(11),
    /* The edit types live in this enum too, so that C++ code may combine them with the flags
     * (NK_EDIT_FIELD | NK_EDIT_SIG_ENTER) without mixing enumeration types. */
    NK_EDIT_SIMPLE = NK_EDIT_ALWAYS_INSERT_MODE,
    NK_EDIT_FIELD = NK_EDIT_SIMPLE | NK_EDIT_SELECTABLE | NK_EDIT_CLIPBOARD
};
enum nk_edit_events {
    NK_EDIT_ACTIVE = NK_FLAG(0),
    NK_EDIT_INACTIVE = NK_FLAG(1),
    NK_EDIT_ACTIVATED = NK_FLAG(2),
    NK_EDIT_DEACTIVATED = NK_FLAG(3),
    NK_EDIT_COMMITED = NK_FLAG(4)
};

enum nk_text_edit_mode { NK_TEXT_EDIT_MODE_VIEW, NK_TEXT_EDIT_MODE_INSERT, NK_TEXT_EDIT_MODE_REPLACE };

/* The state of the focused edit field. `buffer`, `len` and `max` describe the text being edited and are
 * valid only while an nk_edit_* call runs (inside filter and paste callbacks). Positions are byte offsets
 * on glyph boundaries. */
struct nk_text_edit {
    struct nk_clipboard clip;
    nk_plugin_filter filter;
    char *buffer;
    int len;
    int max;
    int cursor;
    int select_start;
    int select_end;
    unsigned char mode;
    unsigned char single_line;
    unsigned char active;
    unsigned char initialized;
    float scroll_x;
};

/* Accepts every codepoint. */
nk_bool nk_filter_default(const struct nk_text_edit *edit, nk_rune unicode);
/* Inserts `len` bytes of UTF-8 text at the cursor, replacing the selection; used by paste callbacks. Glyphs
 * that the filter rejects or that do not fit are skipped. Returns whether anything was inserted. */
nk_bool nk_textedit_paste(struct nk_text_edit *edit, const char *text, int len);

/* A single-line edit field over `buffer` holding `*len` bytes with room for `max` bytes. It takes focus when
 * clicked and loses it on a click elsewhere; while focused it takes typed text (through `filter`, null
 * meaning nk_filter_default), cursor, word, Home/End, Backspace/Delete, selection and clipboard keys.
 * Typed text is applied before the frame's keys. With NK_EDIT_SIG_ENTER, Enter reports NK_EDIT_COMMITED and
 * the field keeps its focus. Returns NK_EDIT_* event flags (0 when the field is not laid out). */
nk_flags nk_edit_string(struct nk_context *ctx, nk_flags flags, char *buffer, int *len, int max, nk_plugin_filter filter);
/* The same over a zero-terminated `buffer` of `max` bytes including the terminator. */
nk_flags nk_edit_string_zero_terminated(struct nk_context *ctx, nk_flags flags, char *buffer, int max, nk_plugin_filter filter);
/* Focuses the next edit field of the open window, or removes focus from any field. */
void nk_edit_focus(struct nk_context *ctx, nk_flags flags);
void nk_edit_unfocus(struct nk_context *ctx);

/* ------------------------------------------------------------------ output */

enum nk_anti_aliasing { NK_ANTI_ALIASING_OFF, NK_ANTI_ALIASING_ON };

enum nk_convert_result {
    NK_CONVERT_SUCCESS = 0,
    NK_CONVERT_INVALID_PARAM = 1,
    NK_CONVERT_COMMAND_BUFFER_FULL = NK_FLAG(1),
    NK_CONVERT_VERTEX_BUFFER_FULL = NK_FLAG(2),
    NK_CONVERT_ELEMENT_BUFFER_FULL = NK_FLAG(3)
};

enum nk_draw_vertex_layout_attribute { NK_VERTEX_POSITION, NK_VERTEX_COLOR, NK_VERTEX_TEXCOORD, NK_VERTEX_ATTRIBUTE_COUNT };

enum nk_draw_vertex_layout_format {
    NK_FORMAT_SCHAR,
    NK_FORMAT_SSHORT,
    NK_FORMAT_SINT,
    NK_FORMAT_UCHAR,
    NK_FORMAT_USHORT,
    NK_FORMAT_UINT,
    NK_FORMAT_FLOAT,
    NK_FORMAT_DOUBLE,
    NK_FORMAT_COLOR_BEGIN,
    NK_FORMAT_R8G8B8 = NK_FORMAT_COLOR_BEGIN,
    NK_FORMAT_R16G15B16,
    NK_FORMAT_R32G32B32,
    NK_FORMAT_R8G8B8A8,
    NK_FORMAT_B8G8R8A8,
    NK_FORMAT_R16G15B16A16,
    NK_FORMAT_R32G32B32A32,
    NK_FORMAT_R32G32B32A32_FLOAT,
    NK_FORMAT_R32G32B32A32_DOUBLE,
    NK_FORMAT_RGB32,
    NK_FORMAT_RGBA32,
    NK_FORMAT_COLOR_END = NK_FORMAT_RGBA32,
    NK_FORMAT_COUNT
};

#define NK_VERTEX_LAYOUT_END NK_VERTEX_ATTRIBUTE_COUNT, NK_FORMAT_COUNT, 0

struct nk_draw_vertex_layout_element {
    enum nk_draw_vertex_layout_attribute attribute;
    enum nk_draw_vertex_layout_format format;
    nk_size offset;
};

struct nk_convert_config {
    float global_alpha;
    enum nk_anti_aliasing line_AA;
    enum nk_anti_aliasing shape_AA;
    unsigned circle_segment_count;
    unsigned arc_segment_count;
    unsigned curve_segment_count;
    struct nk_draw_null_texture tex_null;
    const struct nk_draw_vertex_layout_element *vertex_layout;
    nk_size vertex_size;
    nk_size vertex_alignment;
};

/* One scissored, indexed draw: `elem_count` indices following those of the commands before it. */
struct nk_draw_command {
    unsigned int elem_count;
    struct nk_rect clip_rect;
    nk_handle texture;
};

/* Turns the frame's drawing into vertices (in `config`'s layout), 16-bit indices and draw commands,
 * appended to the three buffers; indices count from this call's first vertex. Returns NK_CONVERT_SUCCESS,
 * NK_CONVERT_INVALID_PARAM for a null argument or a layout that is not valid, or the *_FULL flags when a
 * fixed buffer is too small (nothing is then written). A frame that needs more vertices than 16-bit indices
 * reach gives NK_CONVERT_VERTEX_BUFFER_FULL too, but is written up to the last shape that fits, so that it
 * can still be drawn. Anti-aliasing is not applied: every shape is drawn with crisp edges. */
nk_flags nk_convert(struct nk_context *ctx, struct nk_buffer *cmds, struct nk_buffer *vertices,
                    struct nk_buffer *elements, const struct nk_convert_config *config);
/* Iterates the draw commands of the last nk_convert into `buffer`; null when there are none or `buffer` no
 * longer holds them. */
const struct nk_draw_command *nk__draw_begin(const struct nk_context *ctx, const struct nk_buffer *buffer);
const struct nk_draw_command *nk__draw_end(const struct nk_context *ctx, const struct nk_buffer *buffer);
const struct nk_draw_command *nk__draw_next(const struct nk_draw_command *cmd, const struct nk_buffer *buffer,
                                            const struct nk_context *ctx);

#define nk_draw_foreach(cmd, ctx, b) for ((cmd) = nk__draw_begin(ctx, b); (cmd) != 0; (cmd) = nk__draw_next(cmd, b, ctx))

#ifdef __cplusplus
}
#endif
