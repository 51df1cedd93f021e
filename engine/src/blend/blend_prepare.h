// The steps of a blend load before its content phases: input checks, zstd unwrapping, header checks, the
// container parse, the block table, the catalogue, the raw block dump, the address map and the ID layout
// discovery. Separate from the entry so that tests and tools can inspect the working state of a real file.
#pragma once

#include "blend/blend_context.h"
#include "blend/blend_unwrap.h"

#include <cstddef>
#include <string>

namespace Orvel3D
{

// The working state of one load, with the decompressed bytes the block table points into.
struct PreparedBlend
{
    UnwrapBuffer unwrapped;
    BlendLoadContext ctx;
};

// Runs every step before the content phases over `size` bytes at `data`, which must stay alive and unchanged
// while `out` is used (raw input is not copied). Returns true, or false with the "blend_load: " failure text
// in `error`. Throws std::bad_alloc when memory runs out.
bool PrepareBlend(const void* data, size_t size, PreparedBlend& out, std::string& error);

} // namespace Orvel3D
