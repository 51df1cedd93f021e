// Entry of the .blend loader: turns the bytes of one Blender 5.0 file, raw or zstd-compressed, into a
// LoadBlendResult of plain records. It never logs and never throws for bad input: a failure leaves `ok`
// false and a text beginning "blend_load: " in `error`. Diagnostics go only to the streams that the
// ORVEL3D_BLEND_* environment variables open. It builds no scene objects.
#pragma once

#include "blend/blend_records.h"

#include <cstddef>
#include <string>

namespace Orvel3D
{

// Parses `size` bytes at `data` (owned by the caller, unchanged during the call, not kept). Input larger than
// 64 MiB, raw or after decompression, is refused. Returns the result by value; on failure `ok` is false,
// `error` holds the reason and every other field is empty.
[[nodiscard]] LoadBlendResult LoadBlendFromMemory(const void* data, size_t size);

// Reads the file at `path` from disk and calls LoadBlendFromMemory. A file that cannot be read fails with
// "blend_load: cannot read file"; one larger than 64 MiB is not read.
[[nodiscard]] LoadBlendResult LoadBlend(const std::string& path);

} // namespace Orvel3D
