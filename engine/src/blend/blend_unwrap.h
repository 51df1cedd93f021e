// Unwrapping of zstd-compressed .blend input: a sequence of zstd frames (skippable frames ignored) is
// decompressed frame by frame into one buffer of at most MaxBlendBytes. Only failure texts are produced;
// nothing is logged. Decompression is whole-frame (each frame must state its content size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Orvel3D
{

// Upper bound of a .blend image, raw or after decompression: 64 MiB.
inline constexpr uint64_t MaxBlendBytes = 67108864u;

// True when `data` starts with the zstd frame magic (28 B5 2F FD); `size` must be at least 4.
bool isZstdFrame(const uint8_t* data, size_t size);

// A growable byte buffer that does not zero what it reserves.
struct UnwrapBuffer
{
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t size = 0;
    uint64_t capacity = 0;
};

// Decompresses one whole frame; the signature of ZSTD_decompress, which is the default.
using ZstdDecompressFn = size_t (*)(void* dst, size_t capacity, const void* src, size_t srcSize);

// Decompresses every frame of `data` (`size` bytes) into `out` in order. Returns true, or false with
// `error` set to a "blend_load: zstd ..." text. Throws std::bad_alloc when memory runs out. `decompress`
// exists for tests that need a misbehaving decompressor; null means ZSTD_decompress.
bool unwrapZstd(const uint8_t* data, size_t size, UnwrapBuffer& out, std::string& error,
                ZstdDecompressFn decompress = nullptr);

} // namespace Orvel3D
