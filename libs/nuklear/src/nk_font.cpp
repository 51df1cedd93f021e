// Font atlas: bakes the embedded DejaVu Sans Mono outline with stb_truetype into one image and answers the
// width and glyph queries of nk_user_font. Codepoints 0x20 to 0xFF are baked; others draw as '?'.

#include "nk_internal.h"

#include "dejavu_sans_mono_ttf.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr nk_rune FirstCodepoint = 0x20;
constexpr nk_rune LastCodepoint = 0xFF;
// 224 glyphs per font; `glyphs` is indexed by codepoint minus FirstCodepoint.
constexpr int GlyphCount = static_cast<int>(LastCodepoint - FirstCodepoint + 1);
// nk_font_atlas_add_default refuses heights above this.
constexpr float MaxFontHeight = 128.0f;
// Bake doubles the width from 256 and gives up once it would pass this.
constexpr int MaxAtlasWidth = 4096;
// Side of the white square baked below the glyphs for untextured drawing.
constexpr int WhiteBlockSize = 4;

// Baked codepoints index the glyph array directly; any other gets the fallback, which is null
// until a bake sets it to '?'. Null also comes back for a font with no glyph array.
const nk_font_glyph *findGlyph(const nk_font *font, nk_rune codepoint)
{
    if (!font->glyphs)
        return nullptr;
    if (codepoint >= FirstCodepoint && codepoint <= LastCodepoint)
        return &font->glyphs[codepoint - FirstCodepoint];
    return font->fallback;
}

// Scale from the baked height to the requested one: baked 13, asked 26 gives 2. A baked height
// that is not positive, or a requested one that is not finite, gives 1.
float fontScale(const nk_font *font, float height)
{
    if (!(font->info.height > 0.0f) || !std::isfinite(height))
        return 1.0f;
    return height / font->info.height;
}

// Sums unscaled advances and scales once at the end. Before a bake the glyphs are zero-filled and
// the fallback is null, so every width is 0.
float textWidth(nk_handle handle, float height, const char *text, int length)
{
    const auto *font = static_cast<const nk_font *>(handle.ptr);
    if (!font || !text || length <= 0)
        return 0.0f;
    float width = 0.0f;
    int at = 0;
    while (at < length)
    {
        nk_rune rune = 0;
        int step = nkimpl::DecodeGlyph(text + at, length - at, &rune);
        // A zero-length decode ends the sum instead of looping on the same byte.
        if (step <= 0)
            break;
        if (const nk_font_glyph *glyph = findGlyph(font, rune))
            width += glyph->xadvance;
        at += step;
    }
    return width * fontScale(font, height);
}

// Fills box, advance and atlas UVs for one codepoint at `height`; UVs stay unscaled since they
// address the atlas. The output is zeroed first, so a missing font or glyph yields an empty glyph.
void queryGlyph(nk_handle handle, float height, nk_user_font_glyph *out, nk_rune codepoint, nk_rune)
{
    if (!out)
        return;
    *out = nk_user_font_glyph{};
    const auto *font = static_cast<const nk_font *>(handle.ptr);
    if (!font)
        return;
    const nk_font_glyph *glyph = findGlyph(font, codepoint);
    if (!glyph)
        return;
    float scale = fontScale(font, height);
    out->offset = nk_vec2(glyph->x0 * scale, glyph->y0 * scale);
    out->width = glyph->w * scale;
    out->height = glyph->h * scale;
    out->xadvance = glyph->xadvance * scale;
    out->uv[0] = nk_vec2(glyph->u0, glyph->v0);
    out->uv[1] = nk_vec2(glyph->u1, glyph->v1);
}

void freeFont(nk_font *font)
{
    delete[] font->glyphs;
    delete font->config;
    delete font;
}

// Reads `next` before each free, then empties the list fields so the atlas holds no freed
// pointers.
void freeFonts(nk_font_atlas *atlas)
{
    nk_font *font = atlas->fonts;
    while (font)
    {
        nk_font *next = font->next;
        freeFont(font);
        font = next;
    }
    atlas->fonts = nullptr;
    atlas->default_font = nullptr;
    atlas->font_num = 0;
}

// Packs every font into an alpha image of `width` columns; false when they do not fit in `maxHeight` rows.
bool packFonts(nk_font_atlas *atlas, int width, int maxHeight,
               std::vector<unsigned char> &alpha, std::vector<std::vector<stbtt_packedchar>> &packed, int *usedHeight)
{
    // The whole candidate area is zeroed on each attempt, since an earlier failed pass may have
    // written glyphs into it.
    alpha.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(maxHeight), 0);
    stbtt_pack_context pack;
    // Stride 0 means rows of `width` bytes; padding 1 leaves a blank pixel between packed glyphs.
    if (!stbtt_PackBegin(&pack, alpha.data(), width, maxHeight, 0, 1, nullptr))
        return false;
    packed.clear();
    bool ok = true;
    for (nk_font *font = atlas->fonts; font && ok; font = font->next)
    {
        std::vector<stbtt_packedchar> chars(GlyphCount);
        // Each font uses its own oversampling, clamped to 1..4 when it was added.
        stbtt_PackSetOversampling(&pack, font->config->oversample_h, font->config->oversample_v);
        ok = stbtt_PackFontRange(&pack, DejaVuSansMonoTtf, 0, font->info.height, static_cast<int>(FirstCodepoint),
                                 GlyphCount, chars.data()) != 0;
        packed.push_back(std::move(chars));
    }
    stbtt_PackEnd(&pack);
    if (!ok)
        return false;
    // The lowest packed row sets the used height: a lowest y1 of 90 gives 91, and with the 4-row
    // white block 95 rows must fit in maxHeight.
    int bottom = 0;
    for (const auto &chars : packed)
        for (const stbtt_packedchar &c : chars)
            bottom = std::max(bottom, static_cast<int>(c.y1));
    *usedHeight = bottom + 1;
    return *usedHeight + WhiteBlockSize <= maxHeight;
}

// Converts stb's packed data into nk_font_glyph records. Offsets are shifted by the ascent so y
// counts from the line's top, and pixel corners become UVs by dividing by the final atlas size,
// which is why this runs once the height is settled.
void fillGlyphs(nk_font *font, const stbtt_fontinfo &info, const std::vector<stbtt_packedchar> &chars, int width,
                int height)
{
    float scale = stbtt_ScaleForPixelHeight(&info, font->info.height);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    font->scale = scale;
    font->info.ascent = static_cast<float>(ascent) * scale;
    font->info.descent = static_cast<float>(descent) * scale;
    for (int i = 0; i < GlyphCount; ++i)
    {
        const stbtt_packedchar &c = chars[static_cast<std::size_t>(i)];
        nk_font_glyph &g = font->glyphs[i];
        g.codepoint = FirstCodepoint + static_cast<nk_rune>(i);
        g.xadvance = c.xadvance;
        g.x0 = c.xoff;
        g.y0 = c.yoff + font->info.ascent;
        g.x1 = c.xoff2;
        g.y1 = c.yoff2 + font->info.ascent;
        g.w = g.x1 - g.x0;
        g.h = g.y1 - g.y0;
        g.u0 = static_cast<float>(c.x0) / static_cast<float>(width);
        g.v0 = static_cast<float>(c.y0) / static_cast<float>(height);
        g.u1 = static_cast<float>(c.x1) / static_cast<float>(width);
        g.v1 = static_cast<float>(c.y1) / static_cast<float>(height);
    }
    // '?' lies in the baked range, so the fallback points into this font's own glyphs.
    font->fallback = &font->glyphs['?' - FirstCodepoint];
    font->fallback_codepoint = '?';
}

// The first `pixelCount` bytes of the baked coverage as the atlas format asks: alpha alone, or white RGBA with
// the coverage as alpha. The caller owns the malloc'd result (nullptr when memory runs out).
unsigned char *atlasPixels(const std::vector<unsigned char> &alpha, std::size_t pixelCount, bool isRgba)
{
    // Returns null when malloc fails; the alpha format is a plain copy of the first pixelCount
    // bytes.
    auto *pixels = static_cast<unsigned char *>(std::malloc(pixelCount * (isRgba ? 4 : 1)));
    if (!pixels || !isRgba)
    {
        if (pixels)
            std::memcpy(pixels, alpha.data(), pixelCount);
        return pixels;
    }
    for (std::size_t i = 0; i < pixelCount; ++i)
    {
        pixels[i * 4 + 0] = 255;
        pixels[i * 4 + 1] = 255;
        pixels[i * 4 + 2] = 255;
        pixels[i * 4 + 3] = alpha[i];
    }
    return pixels;
}

}  // namespace

extern "C" {

void nk_font_atlas_init_default(struct nk_font_atlas *atlas)
{
    if (!atlas)
        return;
    *atlas = nk_font_atlas{};
}

// Beginning discards every font and pixel the atlas already holds.
void nk_font_atlas_begin(struct nk_font_atlas *atlas)
{
    if (!atlas)
        return;
    nk_font_atlas_clear(atlas);
}

// Appends a font of the embedded face at `height` pixels; the first font added becomes the
// default. Without a config oversampling is 2 across and 1 down, otherwise clamped to 1..4. Glyph
// metrics stay zero until nk_font_atlas_bake.
struct nk_font *nk_font_atlas_add_default(struct nk_font_atlas *atlas, float height, const struct nk_font_config *config)
{
    if (!atlas || !std::isfinite(height) || height <= 0.0f || height > MaxFontHeight)
        return nullptr;
    auto *font = new nk_font{};
    font->glyphs = new nk_font_glyph[GlyphCount]{};
    font->info.height = height;
    font->info.glyph_offset = FirstCodepoint;
    font->info.glyph_count = static_cast<nk_rune>(GlyphCount);
    font->config = new nk_font_config{};
    font->config->size = height;
    font->config->oversample_h = static_cast<unsigned char>(config ? std::clamp<int>(config->oversample_h, 1, 4) : 2);
    font->config->oversample_v = static_cast<unsigned char>(config ? std::clamp<int>(config->oversample_v, 1, 4) : 1);
    font->config->pixel_snap = config ? config->pixel_snap : 0;
    font->handle.userdata = nk_handle_ptr(font);
    font->handle.height = height;
    font->handle.width = textWidth;
    font->handle.query = queryGlyph;
    // Walks to the tail so fonts stay in the order added, the order bake uses to pair packed
    // ranges with fonts.
    nk_font **tail = &atlas->fonts;
    while (*tail)
        tail = &(*tail)->next;
    *tail = font;
    if (!atlas->default_font)
        atlas->default_font = font;
    atlas->font_num++;
    return font;
}

// Packs all fonts into an area twice as tall as wide, doubling the width from 256 up to 4096 until
// they fit, then adds the white block, fills glyph metrics and returns pixels in the requested
// format. Width and height are zeroed first so every failure reports 0 by 0.
const void *nk_font_atlas_bake(struct nk_font_atlas *atlas, int *width, int *height, enum nk_font_atlas_format format)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!atlas || !atlas->fonts || !width || !height)
        return nullptr;
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, DejaVuSansMonoTtf, stbtt_GetFontOffsetForIndex(DejaVuSansMonoTtf, 0)))
        return nullptr;

    std::vector<unsigned char> alpha;
    std::vector<std::vector<stbtt_packedchar>> packed;
    int atlasWidth = 256;
    int usedHeight = 0;
    while (!packFonts(atlas, atlasWidth, atlasWidth * 2, alpha, packed, &usedHeight))
    {
        atlasWidth *= 2;
        if (atlasWidth > MaxAtlasWidth)
            return nullptr;
    }
    int atlasHeight = usedHeight + WhiteBlockSize;
    // Rounded up to a multiple of 4: 95 rows become 96.
    atlasHeight = (atlasHeight + 3) / 4 * 4;
    std::size_t pixelCount = static_cast<std::size_t>(atlasWidth) * static_cast<std::size_t>(atlasHeight);
    // The white block that untextured shapes sample sits under the glyphs, at the left edge.
    for (int y = usedHeight; y < usedHeight + WhiteBlockSize; ++y)
        for (int x = 0; x < WhiteBlockSize; ++x)
            alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(atlasWidth) + static_cast<std::size_t>(x)] = 255;
    // The white block's place, read by nk_font_atlas_end for the null texture's UV.
    atlas->custom.x = 0;
    atlas->custom.y = static_cast<short>(usedHeight);
    atlas->custom.w = WhiteBlockSize;
    atlas->custom.h = WhiteBlockSize;

    std::size_t font = 0;
    // packed[font] belongs to the font at the same place in the list, since packFonts walked that
    // list in the same order.
    for (nk_font *f = atlas->fonts; f; f = f->next, ++font)
        fillGlyphs(f, info, packed[font], atlasWidth, atlasHeight);

    std::free(atlas->pixel);
    // Any format other than NK_FONT_ATLAS_RGBA32 gets one alpha byte per pixel.
    unsigned char *pixels = atlasPixels(alpha, pixelCount, format == NK_FONT_ATLAS_RGBA32);
    if (!pixels)
        return nullptr;
    atlas->pixel = pixels;
    atlas->tex_width = atlasWidth;
    atlas->tex_height = atlasHeight;
    *width = atlasWidth;
    *height = atlasHeight;
    return pixels;
}

// Gives the uploaded texture to every font and to the null texture, then frees the pixel copy. The
// null UV points two pixels into the 4 by 4 white block, its centre, so filtered samples stay
// white.
void nk_font_atlas_end(struct nk_font_atlas *atlas, nk_handle texture, struct nk_draw_null_texture *null_texture)
{
    if (!atlas)
        return;
    if (null_texture)
    {
        null_texture->texture = texture;
        // With no baked size the divisor is 1 instead of 0.
        float w = atlas->tex_width > 0 ? static_cast<float>(atlas->tex_width) : 1.0f;
        float h = atlas->tex_height > 0 ? static_cast<float>(atlas->tex_height) : 1.0f;
        null_texture->uv = nk_vec2((static_cast<float>(atlas->custom.x) + 2.0f) / w,
                                   (static_cast<float>(atlas->custom.y) + 2.0f) / h);
    }
    for (nk_font *font = atlas->fonts; font; font = font->next)
    {
        font->texture = texture;
        font->handle.texture = texture;
    }
    std::free(atlas->pixel);
    atlas->pixel = nullptr;
}

// Frees only the pixels; the fonts stay usable.
void nk_font_atlas_cleanup(struct nk_font_atlas *atlas)
{
    if (!atlas)
        return;
    std::free(atlas->pixel);
    atlas->pixel = nullptr;
}

// Frees fonts and pixels and zeroes the atlas so it can be filled again.
void nk_font_atlas_clear(struct nk_font_atlas *atlas)
{
    if (!atlas)
        return;
    freeFonts(atlas);
    std::free(atlas->pixel);
    *atlas = nk_font_atlas{};
}

}  // extern "C"
