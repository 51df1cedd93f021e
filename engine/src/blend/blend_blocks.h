// The loader's table of file blocks, bounded reads from block bodies, and the map from old memory
// addresses to block positions. Every read goes through ByteView, which checks offset and width in 64 bits
// before touching a byte; lookups are binary searches over sorted starts and interval indexes (interior
// elements add a short backward scan with a fixed bound), never scans of the block table.
// Old addresses are not unique across a file, so a pointer is resolved among the blocks of the ID it was
// read from first (the ID block and the blocks after it up to the next ID block), then file-wide. The map is
// single-threaded: containing lookups complete their index lazily.
#pragma once

#include "blend/blend_catalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Orvel3D
{

// One file block as the phases see it. `data` points into bytes that the load owns for its whole duration
// (null for the "DNA1" block and for empty bodies).
struct BlendBlock
{
    char code[4] = {0, 0, 0, 0};
    uint64_t len = 0;
    uint64_t oldAddr = 0;
    uint32_t sdnaIndex = 0; // 0 marks raw data without a structure
    uint32_t count = 0;     // element count, clamped to 4294967295
    const uint8_t* data = nullptr;
};

// A read-only span over bytes (a block body or one element of it). Every accessor checks that
// `offset` + width fits before reading and returns the given fallback otherwise.
class ByteView
{
public:
    ByteView() = default;
    ByteView(const uint8_t* data, uint64_t size) : bytes(data), length(data ? size : 0) {}

    const uint8_t* data() const { return bytes; }
    uint64_t size() const { return length; }
    bool empty() const { return length == 0; }
    // True when `width` bytes at `offset` lie inside the view.
    bool fits(uint64_t offset, uint64_t width) const { return offset <= length && width <= length - offset; }
    // The bytes at [`offset`, `offset` + `len`), or an empty view when they do not fit.
    ByteView sub(uint64_t offset, uint64_t len) const
    {
        return fits(offset, len) ? ByteView(bytes + offset, len) : ByteView();
    }

    // The readers are defined here so that they inline: the phases call them for every field of every element.
    uint8_t u8(uint64_t offset, uint8_t fallback = 0) const { return fits(offset, 1) ? bytes[offset] : fallback; }
    uint16_t u16(uint64_t offset, uint16_t fallback = 0) const
    {
        return fits(offset, 2) ? loadLe<uint16_t>(bytes + offset) : fallback;
    }
    int16_t i16(uint64_t offset, int16_t fallback = 0) const
    {
        return fits(offset, 2) ? static_cast<int16_t>(loadLe<uint16_t>(bytes + offset)) : fallback;
    }
    uint32_t u32(uint64_t offset, uint32_t fallback = 0) const
    {
        return fits(offset, 4) ? loadLe<uint32_t>(bytes + offset) : fallback;
    }
    int32_t i32(uint64_t offset, int32_t fallback = 0) const
    {
        return fits(offset, 4) ? static_cast<int32_t>(loadLe<uint32_t>(bytes + offset)) : fallback;
    }
    uint64_t u64(uint64_t offset, uint64_t fallback = 0) const
    {
        return fits(offset, 8) ? loadLe<uint64_t>(bytes + offset) : fallback;
    }
    float f32(uint64_t offset, float fallback = 0.0f) const
    {
        if (!fits(offset, 4))
            return fallback;
        float v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    }
    double f64(uint64_t offset, double fallback = 0.0) const;
    // A pointer of `ptrSize` bytes (8, else 4 zero-extended); 0 when it does not fit.
    uint64_t ptr(uint64_t offset, int32_t ptrSize) const { return ptrSize == 8 ? u64(offset, 0) : u32(offset, 0); }
    // The bytes from `offset` up to the first zero byte, at most `maxLen` of them and never past the view.
    std::string text(uint64_t offset, uint64_t maxLen) const;

private:
    // Little-endian, whatever the host's byte order.
    template <typename T> static T loadLe(const uint8_t* p)
    {
        uint64_t v = 0;
        for (size_t i = sizeof(T); i-- > 0;)
            v = (v << 8) | p[i];
        return static_cast<T>(v);
    }

    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
};

// The whole body of `block`.
ByteView blockView(const BlendBlock& block);
// Element size of `block` (`len` / `count`), 0 when `count` is 0.
uint64_t elementSize(const BlendBlock& block);
// True when `block` has a body holding at least one element of at least one byte.
bool hasElements(const BlendBlock& block);
// Element `j` of `block` (element size `len` / `count`); empty when the block has no such element.
ByteView elementView(const BlendBlock& block, uint64_t j);
// True when the block code is a two-letter ID code ("OB", "ME", ... followed by two zero bytes).
bool isIdBlockCode(const char code[4]);
// The code up to its first zero byte, with control characters replaced (for diagnostics).
std::string codeText(const char code[4]);
// `text` with every control character (below 32, and 127) replaced by '?', for diagnostics output.
std::string printable(std::string_view text);

// The work one load may do, counted in units of about two nanoseconds (an address looked up, an element
// range examined by a lookup, a candidate block tested, 16 bytes of text copied; a triangle tried counts
// TriangleAttempt units and a vertex copied VertexCopy units), so that no file within the size cap keeps the
// loader busy for more than about a second, however its counts and pointers are crafted. Once spent, every
// further charge fails, and the load ends with a failure text.
class WorkBudget
{
public:
    // Generous for real files: the real scenes we have take at most about 11,000 units (the property scans
    // of 18 objects), and the largest mesh output the output caps allow (8M vertices, 8M triangles) costs
    // about 80M.
    static constexpr uint64_t Limit = uint64_t{1} << 27;
    static constexpr uint64_t TriangleAttempt = 2;
    static constexpr uint64_t VertexCopy = 8;

    explicit WorkBudget(uint64_t limit = Limit) : left(limit) {}
    // Charges `n` units; false, now and for every later charge, when the allowance does not cover them.
    bool take(uint64_t n)
    {
        if (isSpent || n > left)
        {
            isSpent = true;
            left = 0;
            return false;
        }
        left -= n;
        return true;
    }
    bool spent() const { return isSpent; }
    // Units left.
    uint64_t remaining() const { return left; }

private:
    uint64_t left;
    bool isSpent = false;
};

// Result of an address lookup: the block and the byte offset inside its body.
struct AddrHit
{
    size_t block = 0;
    uint32_t offset = 0;
};

// Maps old addresses to block positions. Exact lookups resolve a pointer that equals the start of a mapped
// element or raw block (block starts first, then interior elements computed from each block's element size,
// a later block winning over an earlier one); containing lookups find the first block in table order whose
// body covers an address. Both prefer the blocks of the ID that block `from` belongs to.
class AddressMap
{
public:
    static constexpr size_t NoBlock = static_cast<size_t>(-1);

    // Exact lookup of `addr`, first among the blocks of the ID of block `from` (NoBlock: file-wide only).
    // Charges `work` for the lookup and every element range it examines; none once `work` is spent.
    std::optional<AddrHit> find(uint64_t addr, size_t from, WorkBudget& work) const;
    // Containing lookup of `addr`, first among the blocks of the ID of block `from`; charged like find().
    std::optional<AddrHit> findContaining(uint64_t addr, size_t from, WorkBudget& work) const;
    // The ID block that starts the group of block `b`, or NoBlock before the first ID block.
    size_t groupOf(size_t b) const;
    // Number of addresses that resolve exactly (block starts plus interior elements).
    uint64_t mappedCount() const { return mappedTotal; }

    static constexpr uint32_t FileWide = 0xFFFFFFFFu;
    struct Start
    {
        uint64_t addr;
        uint32_t block;
        uint32_t group;
    };
    struct Segment
    {
        uint64_t lo; // [lo, hi)
        uint64_t hi;
        uint32_t block;
        uint32_t group;
    };
    // A block body [lo, hi) as containing lookups see it, with the largest `hi` of its group up to it (in
    // (group, lo, block) order), so that a backward scan can stop once nothing earlier reaches the address.
    struct Interval
    {
        uint64_t lo;
        uint64_t hi;
        uint32_t block;
        uint32_t group;
        uint64_t reach = 0;
    };
    // An element range [lo, hi) of a struct block, with the largest `hi` of its group up to it (sorted by
    // (group, lo)), so that a backward scan can stop once nothing earlier reaches the address.
    struct Span
    {
        uint64_t lo;
        uint64_t hi;
        uint64_t reach;
        uint32_t block;
        uint32_t group;
    };
    // Interior lookups examine at most this many element ranges below an address; beyond it (only in
    // crafted files with piles of overlapping blocks) the address does not resolve. Real files need at most
    // a handful (8 in the files we have seen), and every lookup stays cheap.
    static constexpr size_t MaxInteriorScan = 64;
    // A containing lookup scans at most this many bodies below an address before it settles the question
    // through the group's swept segments instead (built once per group, on first need): real files stay
    // within the scan (at most 280 overlapping bodies in the files we have seen, and a scan passes only
    // those below the address), piles of overlapping blocks in crafted files pay for one sweep.
    static constexpr size_t MaxContainingScan = 512;

private:
    friend void buildAddrMap(const std::vector<BlendBlock>&, const DnaParse&, AddressMap&);
    std::optional<AddrHit> exactIn(const std::vector<Start>& starts, const std::vector<Span>& interior, uint32_t group,
                                   uint64_t addr, WorkBudget& work) const;
    // The body intervals of `group` (FileWide: of the whole file), sorted by (lo, block).
    std::pair<const Interval*, const Interval*> intervalsOf(uint32_t group) const;
    // The disjoint segments of `group`, swept from its intervals on first use.
    std::pair<const Segment*, const Segment*> segmentsOf(uint32_t group) const;
    std::optional<AddrHit> containingIn(uint32_t group, uint64_t addr, WorkBudget& work) const;

    std::vector<uint32_t> groupOfBlock; // per block: the ID block of its group, FileWide before the first
    std::vector<uint64_t> blockAddr;    // per block: old address
    std::vector<uint64_t> strideOf;     // per block: element size of a mapped struct block, else 0
    // Per-ID entries are sorted by (group, address), file-wide ones by address; equal addresses keep block
    // order.
    std::vector<Start> groupStarts;
    std::vector<Start> fileStarts;
    std::vector<Span> groupInterior;
    std::vector<Span> fileInterior;
    // Containing lookups: the body intervals per ID (sorted by (group, lo, block)) and file-wide (by (lo,
    // block)), and the end of each block's body. Their disjoint segments (keyed by the first covering block)
    // are swept only for groups whose lookups outgrow the scan, when first needed.
    std::vector<Interval> groupIntervals;
    std::vector<Interval> fileIntervals;
    std::vector<uint64_t> bodyEnd;
    mutable std::vector<Segment> sweptSegments;
    // Group (or FileWide) -> its segments' [begin, end) in sweptSegments.
    mutable std::unordered_map<uint32_t, std::pair<size_t, size_t>> sweptGroups;
    uint64_t mappedTotal = 0;
};

// Fills `map` from `blocks`: every element of every struct block with a printable four-character code
// (not "DNA*"), and the start of every raw block. Uses a layout cache of its own.
void buildAddrMap(const std::vector<BlendBlock>& blocks, const DnaParse& dna, AddressMap& map);
// The first block (own ID first, see AddressMap) whose body covers `addr`, charged to `work`; sets `block`
// and `offset` and returns true, or returns false when none does.
bool findBlockContaining(const AddressMap& map, uint64_t addr, WorkBudget& work, size_t& block, uint32_t& offset,
                         size_t from = AddressMap::NoBlock);

} // namespace Orvel3D
