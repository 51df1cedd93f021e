// Turns the windows' recorded drawing into vertices in the caller's layout, 16-bit indices and draw
// commands (one per run of primitives sharing a clip rectangle and texture), and iterates those commands.

#include "nk_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{

using namespace nkimpl;

constexpr std::size_t MaxLayoutElements = 16;
constexpr std::size_t MaxVertices = 65536;  // what 16-bit indices reach

struct Vertex
{
    float x, y, u, v;
    nk_color color;
};

struct Builder
{
    std::vector<Vertex> vertices;
    std::vector<nk_draw_index> indices;
    std::vector<nk_draw_command> commands;
    struct nk_rect clip{};
    nk_draw_null_texture null{};
    float alpha = 1.0f;
    bool isFull = false;  // a quad did not fit below the 16-bit index limit and was left out

    void use(struct nk_rect c, nk_handle texture)
    {
        if (!commands.empty())
        {
            nk_draw_command &last = commands.back();
            if (std::memcmp(&last.clip_rect, &c, sizeof c) == 0 && last.texture.ptr == texture.ptr)
                return;
            if (last.elem_count == 0)
            {
                last.clip_rect = c;
                last.texture = texture;
                return;
            }
        }
        nk_draw_command cmd{};
        cmd.clip_rect = c;
        cmd.texture = texture;
        commands.push_back(cmd);
    }

    nk_color tint(nk_color c) const
    {
        c.a = static_cast<nk_byte>(std::lround(static_cast<float>(c.a) * alpha));
        return c;
    }

    // A quad past what 16-bit indices reach is left out, with every later one: the frame keeps what fits.
    void quad(const struct nk_vec2 p[4], const struct nk_vec2 uv[4], nk_color color)
    {
        if (isFull || vertices.size() + 4 > MaxVertices)
        {
            isFull = true;
            return;
        }
        auto base = static_cast<nk_draw_index>(vertices.size() & 0xFFFF);
        for (int i = 0; i < 4; ++i)
            vertices.push_back(Vertex{p[i].x, p[i].y, uv[i].x, uv[i].y, color});
        const nk_draw_index order[6] = {0, 1, 2, 0, 2, 3};
        for (nk_draw_index o : order)
            indices.push_back(static_cast<nk_draw_index>(base + o));
        commands.back().elem_count += 6;
    }

    void rect(struct nk_rect r, nk_color color)
    {
        const struct nk_vec2 p[4] = {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
        const struct nk_vec2 uv[4] = {null.uv, null.uv, null.uv, null.uv};
        quad(p, uv, color);
    }

    void text(const DrawCmd &cmd, const char *bytes)
    {
        const nk_user_font *font = cmd.font;
        if (!font->query)
            return;
        use(clip, font->texture);
        float x = cmd.rect.x;
        float right = clip.x + clip.w;
        int at = 0;
        int length = static_cast<int>(cmd.textLength);
        nk_color color = tint(cmd.color);
        while (at < length && x < right)
        {
            nk_rune rune = 0;
            int step = std::max(1, DecodeGlyph(bytes + at, length - at, &rune));
            nk_rune next = 0;
            if (at + step < length)
                DecodeGlyph(bytes + at + step, length - at - step, &next);
            nk_user_font_glyph g{};
            font->query(font->userdata, font->height, &g, rune, next);
            float gx = x + g.offset.x;
            float gy = cmd.rect.y + g.offset.y;
            if (g.width > 0.0f && g.height > 0.0f && gx + g.width >= clip.x)
            {
                const struct nk_vec2 p[4] = {{gx, gy}, {gx + g.width, gy}, {gx + g.width, gy + g.height}, {gx, gy + g.height}};
                const struct nk_vec2 uv[4] = {g.uv[0], {g.uv[1].x, g.uv[0].y}, g.uv[1], {g.uv[0].x, g.uv[1].y}};
                quad(p, uv, color);
            }
            x += std::isfinite(g.xadvance) ? g.xadvance : 0.0f;
            at += step;
        }
    }

    void window(const nk_window &win)
    {
        for (const DrawCmd &cmd : win.cmds)
        {
            switch (cmd.type)
            {
            case CmdType::Scissor:
                clip = cmd.rect;
                break;
            case CmdType::Rect:
                use(clip, null.texture);
                rect(cmd.rect, tint(cmd.color));
                break;
            case CmdType::Quad: {
                use(clip, null.texture);
                const struct nk_vec2 uv[4] = {null.uv, null.uv, null.uv, null.uv};
                quad(cmd.points, uv, tint(cmd.color));
                break;
            }
            case CmdType::Text:
                if (cmd.textOffset + static_cast<std::size_t>(cmd.textLength) <= win.text.size())
                    text(cmd, win.text.data() + cmd.textOffset);
                break;
            }
        }
    }
};

std::size_t formatSize(nk_draw_vertex_layout_format format, bool isColor)
{
    if (isColor)
    {
        switch (format)
        {
        case NK_FORMAT_R8G8B8A8:
        case NK_FORMAT_B8G8R8A8:
        case NK_FORMAT_RGBA32:
            return 4;
        case NK_FORMAT_R32G32B32A32_FLOAT:
            return 16;
        default:
            return 0;
        }
    }
    switch (format)
    {
    case NK_FORMAT_SCHAR:
    case NK_FORMAT_UCHAR:
        return 2;
    case NK_FORMAT_SSHORT:
    case NK_FORMAT_USHORT:
        return 4;
    case NK_FORMAT_SINT:
    case NK_FORMAT_UINT:
    case NK_FORMAT_FLOAT:
        return 8;
    case NK_FORMAT_DOUBLE:
        return 16;
    default:
        return 0;
    }
}

// Number of layout elements before the terminator, or -1 when the layout is not valid.
int checkLayout(const nk_convert_config *config)
{
    if (!config->vertex_layout || config->vertex_size == 0 || config->vertex_size > 1024)
        return -1;
    for (std::size_t i = 0; i < MaxLayoutElements; ++i)
    {
        const nk_draw_vertex_layout_element &el = config->vertex_layout[i];
        if (el.attribute == NK_VERTEX_ATTRIBUTE_COUNT)
            return static_cast<int>(i);
        if (static_cast<int>(el.attribute) < 0 || el.attribute > NK_VERTEX_ATTRIBUTE_COUNT)
            return -1;
        std::size_t size = formatSize(el.format, el.attribute == NK_VERTEX_COLOR);
        if (size == 0 || el.offset > config->vertex_size || size > config->vertex_size - el.offset)
            return -1;
    }
    return -1;
}

template <typename T>
void writePair(unsigned char *dst, float a, float b)
{
    T values[2] = {static_cast<T>(a), static_cast<T>(b)};
    std::memcpy(dst, values, sizeof values);
}

void writeVec2(unsigned char *dst, nk_draw_vertex_layout_format format, float a, float b)
{
    switch (format)
    {
    case NK_FORMAT_SCHAR: writePair<std::int8_t>(dst, std::clamp(a, -128.0f, 127.0f), std::clamp(b, -128.0f, 127.0f)); break;
    case NK_FORMAT_UCHAR: writePair<std::uint8_t>(dst, std::clamp(a, 0.0f, 255.0f), std::clamp(b, 0.0f, 255.0f)); break;
    case NK_FORMAT_SSHORT: writePair<std::int16_t>(dst, std::clamp(a, -32768.0f, 32767.0f), std::clamp(b, -32768.0f, 32767.0f)); break;
    case NK_FORMAT_USHORT: writePair<std::uint16_t>(dst, std::clamp(a, 0.0f, 65535.0f), std::clamp(b, 0.0f, 65535.0f)); break;
    case NK_FORMAT_SINT: writePair<std::int32_t>(dst, std::clamp(a, -2.0e9f, 2.0e9f), std::clamp(b, -2.0e9f, 2.0e9f)); break;
    case NK_FORMAT_UINT: writePair<std::uint32_t>(dst, std::clamp(a, 0.0f, 4.0e9f), std::clamp(b, 0.0f, 4.0e9f)); break;
    case NK_FORMAT_DOUBLE: writePair<double>(dst, a, b); break;
    default: writePair<float>(dst, a, b); break;
    }
}

void writeColor(unsigned char *dst, nk_draw_vertex_layout_format format, nk_color c)
{
    switch (format)
    {
    case NK_FORMAT_B8G8R8A8: {
        const unsigned char bytes[4] = {c.b, c.g, c.r, c.a};
        std::memcpy(dst, bytes, 4);
        break;
    }
    case NK_FORMAT_R32G32B32A32_FLOAT: {
        const float values[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
        std::memcpy(dst, values, sizeof values);
        break;
    }
    case NK_FORMAT_RGBA32: {
        std::uint32_t packed = static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
                               static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24;
        std::memcpy(dst, &packed, 4);
        break;
    }
    default: {
        const unsigned char bytes[4] = {c.r, c.g, c.b, c.a};
        std::memcpy(dst, bytes, 4);
        break;
    }
    }
}

// Whether the layout is the one Vertex already has (position and uv floats, RGBA8 colour, 20 bytes).
bool isNativeLayout(const nk_convert_config *config, int elements)
{
    static_assert(sizeof(Vertex) == 20 && offsetof(Vertex, u) == 8 && offsetof(Vertex, color) == 16);
    if (config->vertex_size != sizeof(Vertex) || elements != 3)
        return false;
    bool hasPosition = false, hasUv = false, hasColor = false;
    for (int e = 0; e < elements; ++e)
    {
        const nk_draw_vertex_layout_element &el = config->vertex_layout[e];
        hasPosition |= el.attribute == NK_VERTEX_POSITION && el.format == NK_FORMAT_FLOAT && el.offset == 0;
        hasUv |= el.attribute == NK_VERTEX_TEXCOORD && el.format == NK_FORMAT_FLOAT && el.offset == 8;
        hasColor |= el.attribute == NK_VERTEX_COLOR && el.format == NK_FORMAT_R8G8B8A8 && el.offset == 16;
    }
    return hasPosition && hasUv && hasColor;
}

void writeVertices(unsigned char *out, const std::vector<Vertex> &vertices, const nk_convert_config *config, int elements)
{
    if (isNativeLayout(config, elements))
    {
        std::memcpy(out, vertices.data(), vertices.size() * sizeof(Vertex));
        return;
    }
    std::memset(out, 0, vertices.size() * config->vertex_size);
    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        const Vertex &v = vertices[i];
        unsigned char *dst = out + i * config->vertex_size;
        for (int e = 0; e < elements; ++e)
        {
            const nk_draw_vertex_layout_element &el = config->vertex_layout[e];
            if (el.attribute == NK_VERTEX_POSITION)
                writeVec2(dst + el.offset, el.format, v.x, v.y);
            else if (el.attribute == NK_VERTEX_TEXCOORD)
                writeVec2(dst + el.offset, el.format, v.u, v.v);
            else
                writeColor(dst + el.offset, el.format, v.color);
        }
    }
}

bool isVisible(const nk_window &win)
{
    return !(win.flags & NK_WINDOW_HIDDEN);
}

}  // namespace

extern "C" {

nk_flags nk_convert(struct nk_context *ctx, struct nk_buffer *cmds, struct nk_buffer *vertices,
                    struct nk_buffer *elements, const struct nk_convert_config *config)
{
    if (!ctx || !ctx->state || !cmds || !vertices || !elements || !config)
        return NK_CONVERT_INVALID_PARAM;
    int layoutCount = checkLayout(config);
    if (layoutCount < 0)
        return NK_CONVERT_INVALID_PARAM;
    nk_context_state *state = ctx->state;
    state->drawBuffer = nullptr;
    state->drawCount = 0;

    Builder b;
    std::size_t recorded = 0;
    for (const auto &win : state->windows)
        recorded += win->cmds.size() + win->text.size();
    b.vertices.reserve(recorded * 4);
    b.indices.reserve(recorded * 6);
    b.null = config->tex_null;
    b.alpha = std::isfinite(config->global_alpha) ? std::clamp(config->global_alpha, 0.0f, 1.0f) : 1.0f;
    for (const auto &win : state->windows)
        if (isVisible(*win) && win->seq == state->seq)
            b.window(*win);
    b.commands.erase(std::remove_if(b.commands.begin(), b.commands.end(),
                                    [](const nk_draw_command &c) { return c.elem_count == 0; }),
                     b.commands.end());

    nk_flags result = NK_CONVERT_SUCCESS;
    std::size_t vertexBytes = b.vertices.size() * config->vertex_size;
    std::size_t indexBytes = b.indices.size() * sizeof(nk_draw_index);
    std::size_t commandBytes = b.commands.size() * sizeof(nk_draw_command);
    nk_size vertexAlign = config->vertex_alignment ? config->vertex_alignment : 4;
    if (vertexAlign > 64 || (vertexAlign & (vertexAlign - 1)) != 0)
        return NK_CONVERT_INVALID_PARAM;
    if (b.commands.empty())
        return NK_CONVERT_SUCCESS;  // nothing drawn this frame; nk__draw_begin answers null
    void *vertexOut = BufferAlloc(vertices, vertexBytes, vertexAlign);
    void *indexOut = BufferAlloc(elements, indexBytes, alignof(nk_draw_index));
    nk_size commandOffset = (cmds->allocated + alignof(nk_draw_command) - 1) / alignof(nk_draw_command) * alignof(nk_draw_command);
    void *commandOut = BufferAlloc(cmds, commandBytes, alignof(nk_draw_command));
    if (!vertexOut)
        result |= NK_CONVERT_VERTEX_BUFFER_FULL;
    if (!indexOut)
        result |= NK_CONVERT_ELEMENT_BUFFER_FULL;
    if (!commandOut)
        result |= NK_CONVERT_COMMAND_BUFFER_FULL;
    if (result != NK_CONVERT_SUCCESS)
        return result;
    if (vertexBytes)
        writeVertices(static_cast<unsigned char *>(vertexOut), b.vertices, config, layoutCount);
    if (indexBytes)
        std::memcpy(indexOut, b.indices.data(), indexBytes);
    if (commandBytes)
        std::memcpy(commandOut, b.commands.data(), commandBytes);
    state->drawBuffer = cmds;
    state->drawOffset = commandOffset;
    state->drawCount = b.commands.size();
    return b.isFull ? static_cast<nk_flags>(NK_CONVERT_VERTEX_BUFFER_FULL) : static_cast<nk_flags>(NK_CONVERT_SUCCESS);
}

const struct nk_draw_command *nk__draw_begin(const struct nk_context *ctx, const struct nk_buffer *buffer)
{
    if (!ctx || !ctx->state || !buffer || ctx->state->drawBuffer != buffer || ctx->state->drawCount == 0)
        return nullptr;
    const nk_context_state *state = ctx->state;
    if (!buffer->memory.ptr || state->drawOffset + state->drawCount * sizeof(nk_draw_command) > buffer->allocated)
        return nullptr;
    return reinterpret_cast<const nk_draw_command *>(static_cast<const char *>(buffer->memory.ptr) + state->drawOffset);
}

const struct nk_draw_command *nk__draw_end(const struct nk_context *ctx, const struct nk_buffer *buffer)
{
    const nk_draw_command *first = nk__draw_begin(ctx, buffer);
    return first ? first + ctx->state->drawCount : nullptr;
}

const struct nk_draw_command *nk__draw_next(const struct nk_draw_command *cmd, const struct nk_buffer *buffer,
                                            const struct nk_context *ctx)
{
    const nk_draw_command *first = nk__draw_begin(ctx, buffer);
    if (!first || !cmd || cmd < first)
        return nullptr;
    const nk_draw_command *next = cmd + 1;
    return next < first + ctx->state->drawCount ? next : nullptr;
}

}  // extern "C"
