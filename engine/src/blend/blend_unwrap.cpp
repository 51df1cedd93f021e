#include "blend/blend_unwrap.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace Orvel3D
{

namespace
{

constexpr uint32_t ZstdMagic = 0xFD2FB528u;
constexpr uint32_t SkippableMagic = 0x184D2A50u;
constexpr uint32_t SkippableMask = 0xFFFFFFF0u; // skippable frames use the 16 magics 0x184D2A50..5F

uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool isSkippable(const uint8_t* p)
{
    return (readU32(p) & SkippableMask) == SkippableMagic;
}

// Size of the frame at `p`: the library's answer, or a skippable frame measured by hand when the library
// gives none. Returns 0 and sets `error` on failure.
uint64_t frameSize(const uint8_t* p, uint64_t remaining, std::string& error)
{
    const size_t n = ZSTD_findFrameCompressedSize(p, static_cast<size_t>(remaining));
    if (n != 0 && !ZSTD_isError(n))
        return n;
    if (remaining >= 8 && isSkippable(p))
    {
        const uint64_t skip = 8ull + readU32(p + 4);
        if (skip > remaining)
        {
            error = "blend_load: zstd skippable frame extends past buffer";
            return 0;
        }
        return skip;
    }
    error = "blend_load: zstd could not find frame compressed size";
    return 0;
}

// Sum of the content sizes that the frames state, capped, ignoring every failure: only a capacity hint
// so the output grows once. The real walk repeats every check in order.
uint64_t contentSizeHint(const uint8_t* data, uint64_t size)
{
    uint64_t total = 0;
    std::string ignored;
    for (uint64_t pos = 0; pos < size;)
    {
        const uint64_t n = frameSize(data + pos, size - pos, ignored);
        if (n == 0 || n > size - pos)
            break;
        if (!(n >= 4 && isSkippable(data + pos)))
        {
            const unsigned long long c = ZSTD_getFrameContentSize(data + pos, static_cast<size_t>(n));
            if (c >= ZSTD_CONTENTSIZE_ERROR)
                break;
            total = std::min<uint64_t>(total + std::min<uint64_t>(c, MaxBlendBytes), MaxBlendBytes);
        }
        pos += n;
    }
    return total;
}

void reserve(UnwrapBuffer& out, uint64_t needed)
{
    if (needed <= out.capacity)
        return;
    const uint64_t capacity = std::min<uint64_t>(std::max(needed, out.capacity * 2), MaxBlendBytes);
    auto bytes = std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(capacity)]);
    if (out.size)
        std::memcpy(bytes.get(), out.bytes.get(), static_cast<size_t>(out.size));
    out.bytes = std::move(bytes);
    out.capacity = capacity;
}

} // namespace

bool isZstdFrame(const uint8_t* data, size_t size)
{
    return size >= 4 && readU32(data) == ZstdMagic;
}

bool unwrapZstd(const uint8_t* data, size_t size, UnwrapBuffer& out, std::string& error, ZstdDecompressFn decompress)
{
    // By default one decompression context serves every frame instead of one per frame as
    // ZSTD_decompress makes. Should it not be created, ZSTD_decompress reports the failure per frame.
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(nullptr, ZSTD_freeDCtx);
    if (!decompress)
    {
        context.reset(ZSTD_createDCtx());
        if (!context)
            decompress = ZSTD_decompress;
    }
    out = UnwrapBuffer();
    reserve(out, contentSizeHint(data, size));
    uint64_t pos = 0;
    while (pos < size)
    {
        const uint8_t* frame = data + pos;
        const uint64_t remaining = size - pos;
        const uint64_t n = frameSize(frame, remaining, error);
        if (n == 0)
            return false;
        if (n >= 4 && isSkippable(frame))
        {
            pos += n;
            continue;
        }
        const unsigned long long c = ZSTD_getFrameContentSize(frame, static_cast<size_t>(n));
        if (c >= ZSTD_CONTENTSIZE_ERROR)
        {
            error = "blend_load: zstd frame invalid or content size unknown";
            return false;
        }
        if (c > MaxBlendBytes || out.size + c > MaxBlendBytes)
        {
            error = "blend_load: zstd decompressed size too large";
            return false;
        }
        reserve(out, out.size + c);
        uint8_t* dst = out.bytes.get() + out.size;
        const size_t r =
            context ? ZSTD_decompressDCtx(context.get(), dst, static_cast<size_t>(c), frame, static_cast<size_t>(n))
                    : decompress(dst, static_cast<size_t>(c), frame, static_cast<size_t>(n));
        if (ZSTD_isError(r))
        {
            error = std::string("blend_load: zstd decompress failed: ") + ZSTD_getErrorName(r);
            return false;
        }
        if (r != c)
        {
            error = "blend_load: zstd decompress size mismatch";
            return false;
        }
        out.size += c;
        pos += n;
    }
    return true;
}

} // namespace Orvel3D
