// Internal state of the GUI context: windows with their panels and recorded drawing, the default style's
// metrics and colours, and helpers shared by the layout, widget and conversion files. Nothing here is part
// of the public API.
#pragma once

#include "nuklear.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace nkimpl
{

// Default style metrics (pixels) and colours.
inline constexpr float WindowPaddingX = 4.0f;
inline constexpr float WindowPaddingY = 4.0f;
inline constexpr float SpacingX = 4.0f;
inline constexpr float SpacingY = 4.0f;
inline constexpr float HeaderPadding = 4.0f;
inline constexpr float HeaderLabelPadding = 4.0f;
inline constexpr float ScrollbarSize = 10.0f;
inline constexpr float BorderWidth = 1.0f;
inline constexpr float RowHeightPadding = 8.0f;
inline constexpr float ButtonPadding = 2.0f;
inline constexpr float EditPadding = 4.0f;
inline constexpr float WheelStepFraction = 0.10f;
// Sizes beyond this are clamped so that arithmetic on rectangles stays finite.
inline constexpr float MaxCoordinate = 1.0e6f;

inline constexpr nk_color ColorText{175, 175, 175, 255};
inline constexpr nk_color ColorWindow{45, 45, 45, 255};
inline constexpr nk_color ColorHeader{40, 40, 40, 255};
inline constexpr nk_color ColorBorder{65, 65, 65, 255};
inline constexpr nk_color ColorButton{50, 50, 50, 255};
inline constexpr nk_color ColorButtonHover{40, 40, 40, 255};
inline constexpr nk_color ColorButtonActive{35, 35, 35, 255};
inline constexpr nk_color ColorEdit{38, 38, 38, 255};
inline constexpr nk_color ColorEditCursor{175, 175, 175, 255};
inline constexpr nk_color ColorSelect{75, 75, 110, 255};
inline constexpr nk_color ColorScrollbar{40, 40, 40, 255};
inline constexpr nk_color ColorScrollbarCursor{100, 100, 100, 255};
inline constexpr nk_color ColorScrollbarCursorHover{120, 120, 120, 255};
inline constexpr nk_color ColorCloseSymbol{175, 175, 175, 255};

enum class CmdType : std::uint8_t
{
    Scissor,
    Rect,
    Quad,
    Text,
};

// One recorded drawing primitive. Text is stored in the window's text arena.
struct DrawCmd
{
    CmdType type;
    nk_color color;
    struct nk_rect rect;          // Scissor, Rect, Text: area
    struct nk_vec2 points[4];     // Quad corners
    const nk_user_font *font;     // Text: the font in use when recorded (the caller keeps it alive)
    std::uint32_t textOffset;
    std::uint32_t textLength;
};

enum class RowType : std::uint8_t
{
    None,
    Dynamic,
    Static,
    Template,
};

struct Row
{
    RowType type = RowType::None;
    float y = 0.0f;       // top of the current row
    float height = 0.0f;  // without spacing
    int columns = 0;
    int index = 0;        // next column
    float itemWidth = 0.0f;
    std::vector<float> templateWidths;  // resolved widths of template columns
};

// A panel is a window's body or a group inside it: a clip rectangle, a layout cursor and a scroll offset.
struct Panel
{
    struct nk_rect bounds{};      // the panel's whole area
    struct nk_rect body{};        // below the title bar
    struct nk_rect clip{};        // visible area for content, intersected with the parent's
    struct nk_rect region{};      // inside the padding, unscrolled: the content region
    struct nk_rect content{};     // the region rows are laid out in (scrolled coordinates)
    float contentTop = 0.0f;      // top of the scrolled content, padding included
    float atY = 0.0f;             // top of the next row
    float maxY = 0.0f;            // bottom of the lowest row laid out
    float viewHeight = 0.0f;
    nk_uint scrollX = 0;
    nk_uint scrollY = 0;
    nk_uint *userScrollX = nullptr;  // group offsets to write back at its end
    nk_uint *userScrollY = nullptr;
    bool hasScrollbar = false;
    bool isGroup = false;
    std::uint32_t id = 0;           // identifies the group's scrollbar drag
    Row row;
};

struct TemplateBuild
{
    bool isOpen = false;
    float height = 0.0f;
    std::vector<float> widths;  // > 0 static, 0 dynamic, < 0 variable with -min width
};

struct GroupOffsets
{
    std::string name;
    nk_uint x = 0;
    nk_uint y = 0;
};

enum nk_window_private_flags : nk_flags
{
    NK_WINDOW_HIDDEN = NK_FLAG(11),
    NK_WINDOW_CLOSED = NK_FLAG(12),
};

}  // namespace nkimpl

struct nk_window
{
    std::string name;
    std::uint32_t nameHash = 0;
    nk_flags flags = 0;
    struct nk_rect bounds{};
    unsigned int seq = 0;  // frame in which it was last begun
    nk_uint scrollX = 0;   // horizontal scrolling is not offered; kept at 0
    nk_uint scrollY = 0;
    std::vector<nkimpl::DrawCmd> cmds;
    std::string text;
    std::vector<nkimpl::Panel> panels;  // the window body first, then open groups
    std::deque<nkimpl::GroupOffsets> groupOffsets;  // offsets of nk_group_begin groups; a deque keeps them in place
    nkimpl::TemplateBuild templateBuild;
    std::uint32_t widgetCounter = 0;
    // Edit fields are numbered on their own, so that a field keeps its identity (and its focus) when the
    // number of other widgets before it changes, say a log that grows by a line.
    std::uint32_t editCounter = 0;
    bool hasInput = false;   // front window this frame
    struct nk_rect currentScissor{};
    bool hasScissor = false;
};

struct nk_context_state
{
    std::vector<std::unique_ptr<nk_window>> windows;  // back to front
    std::unordered_map<std::string, nk_window *> windowsByName;  // the same windows, for nk_begin's lookup
    unsigned int seq = 1;
    // Drag in progress: 0 none, 1 window move, 2 scrollbar.
    int dragKind = 0;
    std::uint32_t dragId = 0;
    nk_window *dragWindow = nullptr;  // owned by `windows`; cleared whenever a window is dropped
    // The focused edit field.
    nk_text_edit edit{};
    std::uint32_t editId = 0;          // 0: no field focused
    nk_window *editWindow = nullptr;   // owned by `windows`; cleared when that window is dropped
    bool editMouseSelecting = false;
    bool keyScrollTaken = false;       // a panel used this frame's scroll keys
    bool focusNextEdit = false;        // set by nk_edit_focus
    // Where the last nk_convert put its draw commands.
    const nk_buffer *drawBuffer = nullptr;
    nk_size drawOffset = 0;
    nk_size drawCount = 0;
};

namespace nkimpl
{

// Appends `size` bytes aligned to `align` to `buffer`; returns them, or null when a fixed buffer is full.
void *BufferAlloc(nk_buffer *buffer, nk_size size, nk_size align);

// FNV-1a over bytes, mixed with `seed`.
std::uint32_t Hash(const char *data, std::size_t length, std::uint32_t seed);
// Decodes one UTF-8 glyph from `text` (at most `length` bytes); returns its length (0 for none) and writes
// the codepoint. A malformed byte decodes as U+FFFD of length 1.
int DecodeGlyph(const char *text, int length, nk_rune *rune);
int EncodeGlyph(nk_rune rune, char out[4]);

float Sanitize(float value, float fallback);
struct nk_rect SanitizeRect(struct nk_rect rect);
struct nk_rect Intersect(struct nk_rect a, struct nk_rect b);
bool Contains(struct nk_rect rect, float x, float y);
bool Overlaps(struct nk_rect a, struct nk_rect b);

float TextWidth(const nk_user_font *font, const char *text, int length);

// The window and its innermost panel while a window is open, else null.
nk_window *OpenWindow(nk_context *ctx);
Panel *OpenPanel(nk_context *ctx);

// Recording into the open window (clipped against the panel; invisible primitives are dropped).
void PushScissor(nk_window *win, struct nk_rect clip);
void FillRect(nk_window *win, struct nk_rect rect, nk_color color);
void StrokeRect(nk_window *win, struct nk_rect rect, float thickness, nk_color color);
void DrawLine(nk_window *win, struct nk_vec2 a, struct nk_vec2 b, float thickness, nk_color color);
void DrawText(nk_window *win, struct nk_rect rect, const char *text, int length, const nk_user_font *font,
              nk_color color);
void DrawTextAligned(nk_window *win, struct nk_rect rect, const char *text, int length, const nk_user_font *font,
                     nk_flags alignment, nk_color color);

// Allocates the next column of the open panel's row. Returns false when there is no open window, no row
// layout, or the widget lies wholly outside the visible area. `hasInput` tells whether the mouse may act on it.
bool AllocWidget(nk_context *ctx, struct nk_rect *bounds, bool *hasInput);
// Allocates the next column without the visibility test (groups need their bounds either way).
bool AllocSpace(nk_context *ctx, struct nk_rect *bounds);

float FontHeight(const nk_context *ctx);
// The height of a row laid out with height 0: one line of text with padding.
float MinRowHeight(const nk_context *ctx);

// A panel over `bounds` below a title bar of `headerHeight`, scrolled by the offsets, clipped by `parentClip`.
Panel MakePanel(struct nk_rect bounds, float headerHeight, nk_flags flags, nk_uint scrollX, nk_uint scrollY,
                struct nk_rect parentClip);
// Opens `panel` inside the window; false when panels are nested too deep.
bool BeginPanel(nk_context *ctx, nk_window *win, Panel panel);
// Closes the innermost panel: wheel, scroll keys and scrollbar drag, then the offsets (a group's are
// written to its caller's variables only when `writeBack` is set).
void EndPanel(nk_context *ctx, nk_window *win, bool writeBack);

}  // namespace nkimpl
