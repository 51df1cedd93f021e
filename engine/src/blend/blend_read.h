// Helpers shared by the content phases: fields found by name with alternates, pointers resolved to bounded
// views (own ID first), ID names, visited sets for list walks and the per-load output budget. Everything
// reads through ByteView, so no helper can read outside a block body; none of them logs or throws.
#pragma once

#include "blend/blend_blocks.h"
#include "blend/blend_context.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Orvel3D
{

// A field of a catalogue struct: whether the catalogue has it, and its byte offset.
struct FieldAt
{
    bool present = false;
    uint32_t off = 0;
    // True when the field exists and `width` bytes at its offset lie inside `view`.
    bool fits(const ByteView& view, uint64_t width) const { return present && view.fits(off, width); }
};

// The first of `names` that struct `s` has (a missing struct gives an absent field).
FieldAt FindField(BlendLoadContext& ctx, int32_t s, std::initializer_list<std::string_view> names);
// The first of `names` that the catalogue has as a struct, else -1.
int32_t FindStruct(const BlendLoadContext& ctx, std::initializer_list<std::string_view> names);

// A pointer resolved to a position inside a block body: the block, the offset, and the bytes from there to
// the end of the block.
struct Resolved
{
    size_t block = 0;
    uint64_t offset = 0;
    ByteView view;
};

// Exact lookup of `addr` (own ID of block `from` first), charged to the load's work budget; none for 0, an
// unmapped address, a block without a body or a spent budget.
std::optional<Resolved> ResolveExact(BlendLoadContext& ctx, uint64_t addr, size_t from);
// Exact lookup, else the first block whose body covers `addr` (own ID first); charged like ResolveExact.
std::optional<Resolved> ResolveAny(BlendLoadContext& ctx, uint64_t addr, size_t from);

// True when the block code begins with the two characters of `two`.
bool CodeStartsWith(const BlendBlock& block, const char* two);

// One element of a block as the phases walk them: its block, its index in the block, its old address and
// its bytes (element size: the block's length divided by its count).
struct BlockElement
{
    size_t block = 0;
    uint64_t index = 0;
    uint64_t addr = 0;
    ByteView view;
};

// Calls `fn(const BlockElement&)` for every element of every block that has elements and that `wanted`
// accepts, in file order and element order; stops the whole walk when `fn` returns false.
template <typename Wanted, typename Fn> void ForEachElementOf(const BlendLoadContext& ctx, Wanted wanted, Fn fn)
{
    for (size_t bi = 0; bi < ctx.blocks.size(); ++bi)
    {
        const BlendBlock& b = ctx.blocks[bi];
        if (!wanted(b) || !hasElements(b))
            continue;
        const uint64_t size = elementSize(b);
        for (uint64_t j = 0; j < b.count; ++j)
            if (!fn(BlockElement{bi, j, b.oldAddr + j * size, elementView(b, j)}))
                return;
    }
}

// ForEachElementOf() for the blocks whose code begins with the two characters of `two`.
template <typename Fn> void ForEachElement(const BlendLoadContext& ctx, const char* two, Fn fn)
{
    ForEachElementOf(
        ctx, [two](const BlendBlock& b) { return CodeStartsWith(b, two); }, fn);
}
// `text` without trailing blanks and NUL characters.
std::string TrimRight(std::string text);
// An ID name read at `off` of `view` (at most 66 characters), trimmed, with its two-letter type code
// removed when it has three or more characters.
std::string ReadIdNameWithoutCode(const ByteView& view, uint32_t off);

// Addresses already visited by one list walk; every linked-list walk asks before it follows a link.
class VisitSet
{
public:
    // True the first time `addr` is offered.
    bool firstVisit(uint64_t addr) { return seen.insert(addr).second; }

private:
    std::unordered_set<uint64_t> seen;
};

// A generous cap on what one load may produce, so that a crafted file cannot make the loader allocate
// without bound; past it, items are skipped and one diagnostics line names what was dropped.
struct OutputBudget
{
    static constexpr uint64_t MaxVertices = 8u << 20;
    static constexpr uint64_t MaxIndices = 24u << 20;
    static constexpr uint64_t MaxKeys = 8u << 20;
    static constexpr uint64_t MaxNodes = 1u << 16;
    static constexpr uint64_t MaxPackedBytes = 64u << 20;
    static constexpr uint64_t MaxRecords = 1u << 16; // textures, materials, cameras, lights, node ids

    uint64_t vertices = 0;
    uint64_t indices = 0;
    uint64_t keys = 0;
    uint64_t nodes = 0;
    uint64_t packedBytes = 0;
    uint64_t records = 0;

    // Adds `n` to `used` and returns true when the total stays within `cap`; otherwise changes nothing,
    // writes a line naming `what` to `diag` (when open) and returns false.
    static bool take(uint64_t& used, uint64_t cap, uint64_t n, const char* what, const DiagStream& diag);
};

} // namespace Orvel3D
