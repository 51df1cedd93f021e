#include "blend/blend_blocks.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace Orvel3D
{

namespace
{

constexpr uint64_t kMaxU64 = ~0ull;

template <typename T>
T loadLe(const uint8_t* p)
{
    uint64_t v = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        v = (v << 8) | p[i];
    return static_cast<T>(v);
}

struct Interval
{
    size_t group;
    uint64_t lo;
    uint64_t hi;
    size_t block;
    uint64_t start;
    uint64_t stride;
};

// Turns overlapping intervals (sorted by `lo`) into disjoint segments, each keyed by the covering interval
// with the highest (`preferLatest`) or lowest block index: a sweep over the sorted end points with a heap
// of the active intervals, expired ones dropped lazily when they reach the top. O(n log n).
void sweepCluster(const Interval* first, const Interval* last, bool preferLatest, std::vector<AddressMap::Segment>& out)
{
    std::vector<uint64_t> points;
    points.reserve(static_cast<size_t>(last - first) * 2);
    for (const Interval* it = first; it != last; ++it)
    {
        points.push_back(it->lo);
        points.push_back(it->hi);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());

    const auto worse = [preferLatest](const Interval* a, const Interval* b) {
        return preferLatest ? a->block < b->block : a->block > b->block;
    };
    std::vector<const Interval*> heap;
    const Interval* next = first;
    for (size_t k = 0; k + 1 < points.size(); ++k)
    {
        const uint64_t p = points[k];
        for (; next != last && next->lo <= p; ++next)
        {
            heap.push_back(next);
            std::push_heap(heap.begin(), heap.end(), worse);
        }
        while (!heap.empty() && heap.front()->hi <= p)
        {
            std::pop_heap(heap.begin(), heap.end(), worse);
            heap.pop_back();
        }
        if (heap.empty())
            continue;
        const Interval* best = heap.front();
        if (!out.empty() && out.back().group == best->group && out.back().block == best->block &&
            out.back().hi == p)
        {
            out.back().hi = points[k + 1];
            continue;
        }
        out.push_back({best->group, p, points[k + 1], best->block, best->start, best->stride});
    }
}

// Segments of one group's intervals (sorted by `lo`). Intervals that overlap nothing are their own segment;
// only runs of overlapping intervals (rare: addresses reused by several blocks) go through the sweep, so
// the usual cost is linear.
void sweepGroup(const Interval* first, const Interval* last, bool preferLatest, std::vector<AddressMap::Segment>& out)
{
    const Interval* it = first;
    while (it != last)
    {
        const Interval* runEnd = it + 1;
        uint64_t reach = it->hi;
        while (runEnd != last && runEnd->lo < reach)
        {
            reach = std::max(reach, runEnd->hi);
            ++runEnd;
        }
        if (runEnd == it + 1)
            out.push_back({it->group, it->lo, it->hi, it->block, it->start, it->stride});
        else
            sweepCluster(it, runEnd, preferLatest, out);
        it = runEnd;
    }
}

// Builds the segments of every group and of the whole file (group kNoBlock) from `intervals`.
std::vector<AddressMap::Segment> buildSegments(std::vector<Interval> intervals, bool preferLatest)
{
    const auto byGroupThenLo = [](const Interval& a, const Interval& b) {
        return a.group != b.group ? a.group < b.group : a.lo < b.lo;
    };
    std::vector<Interval> all = intervals;
    for (Interval& iv : all)
        iv.group = AddressMap::kNoBlock;
    std::sort(all.begin(), all.end(), byGroupThenLo);
    std::sort(intervals.begin(), intervals.end(), byGroupThenLo);
    std::vector<AddressMap::Segment> out;
    out.reserve(intervals.size() * 2);
    size_t i = 0;
    while (i < intervals.size())
    {
        size_t j = i;
        while (j < intervals.size() && intervals[j].group == intervals[i].group)
            ++j;
        if (intervals[i].group != AddressMap::kNoBlock)
            sweepGroup(intervals.data() + i, intervals.data() + j, preferLatest, out);
        i = j;
    }
    sweepGroup(all.data(), all.data() + all.size(), preferLatest, out);
    return out;
}

const AddressMap::Segment* findSegment(const std::vector<AddressMap::Segment>& segs, size_t group, uint64_t addr)
{
    auto it = std::upper_bound(segs.begin(), segs.end(), std::make_pair(group, addr),
                               [](const std::pair<size_t, uint64_t>& key, const AddressMap::Segment& s) {
                                   return std::tie(key.first, key.second) < std::tie(s.group, s.lo);
                               });
    if (it == segs.begin())
        return nullptr;
    --it;
    if (it->group != group || addr < it->lo || addr >= it->hi)
        return nullptr;
    return &*it;
}

bool isPrintableCode(const char code[4])
{
    for (int i = 0; i < 4; ++i)
    {
        const auto c = static_cast<unsigned char>(code[i]);
        if (c < 32 || c > 126)
            return false;
    }
    return true;
}

} // namespace

ByteView ByteView::sub(uint64_t offset, uint64_t len) const
{
    return fits(offset, len) ? ByteView(m_data + offset, len) : ByteView();
}

uint8_t ByteView::u8(uint64_t offset, uint8_t fallback) const
{
    return fits(offset, 1) ? m_data[offset] : fallback;
}

uint16_t ByteView::u16(uint64_t offset, uint16_t fallback) const
{
    return fits(offset, 2) ? loadLe<uint16_t>(m_data + offset) : fallback;
}

int16_t ByteView::i16(uint64_t offset, int16_t fallback) const
{
    return fits(offset, 2) ? static_cast<int16_t>(loadLe<uint16_t>(m_data + offset)) : fallback;
}

uint32_t ByteView::u32(uint64_t offset, uint32_t fallback) const
{
    return fits(offset, 4) ? loadLe<uint32_t>(m_data + offset) : fallback;
}

int32_t ByteView::i32(uint64_t offset, int32_t fallback) const
{
    return fits(offset, 4) ? static_cast<int32_t>(loadLe<uint32_t>(m_data + offset)) : fallback;
}

uint64_t ByteView::u64(uint64_t offset, uint64_t fallback) const
{
    return fits(offset, 8) ? loadLe<uint64_t>(m_data + offset) : fallback;
}

float ByteView::f32(uint64_t offset, float fallback) const
{
    if (!fits(offset, 4))
        return fallback;
    float v;
    std::memcpy(&v, m_data + offset, 4);
    return v;
}

double ByteView::f64(uint64_t offset, double fallback) const
{
    if (!fits(offset, 8))
        return fallback;
    double v;
    std::memcpy(&v, m_data + offset, 8);
    return v;
}

uint64_t ByteView::ptr(uint64_t offset, int32_t ptrSize) const
{
    return ptrSize == 8 ? u64(offset, 0) : u32(offset, 0);
}

std::string ByteView::text(uint64_t offset, uint64_t maxLen) const
{
    if (offset >= m_size)
        return {};
    const uint64_t avail = std::min(maxLen, m_size - offset);
    const auto* start = reinterpret_cast<const char*>(m_data + offset);
    const void* nul = std::memchr(start, 0, static_cast<size_t>(avail));
    const size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : static_cast<size_t>(avail);
    return std::string(start, len);
}

ByteView blockView(const BlendBlock& block)
{
    return ByteView(block.data, block.len);
}

uint64_t elementSize(const BlendBlock& block)
{
    return block.count ? block.len / block.count : 0;
}

ByteView elementView(const BlendBlock& block, uint64_t j)
{
    const uint64_t size = elementSize(block);
    if (size == 0 || j >= block.count || j > block.len / size)
        return {};
    return blockView(block).sub(j * size, size);
}

bool isIdBlockCode(const char code[4])
{
    const auto upper = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    return upper(code[0]) && upper(code[1]) && code[2] == 0 && code[3] == 0;
}

std::string printable(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            c = '?';
    }
    return out;
}

std::string codeText(const char code[4])
{
    const size_t len = static_cast<size_t>(std::find(code, code + 4, '\0') - code);
    return printable(std::string_view(code, len));
}

std::optional<AddrHit> AddressMap::exactIn(size_t group, uint64_t addr) const
{
    auto it = std::upper_bound(m_starts.begin(), m_starts.end(), std::make_tuple(group, addr, kNoBlock),
                               [](const std::tuple<size_t, uint64_t, size_t>& key, const Start& s) {
                                   return key < std::tie(s.group, s.addr, s.block);
                               });
    if (it != m_starts.begin())
    {
        const Start& s = *(it - 1);
        if (s.group == group && s.addr == addr)
            return AddrHit{s.block, 0};
    }
    if (const Segment* seg = findSegment(m_interior, group, addr); seg && seg->stride)
    {
        const uint64_t off = addr - seg->start;
        if (off % seg->stride == 0)
            return AddrHit{seg->block, static_cast<uint32_t>(off)};
    }
    return std::nullopt;
}

std::optional<AddrHit> AddressMap::containingIn(size_t group, uint64_t addr) const
{
    if (const Segment* seg = findSegment(m_containing, group, addr))
        return AddrHit{seg->block, static_cast<uint32_t>(addr - seg->start)};
    return std::nullopt;
}

std::optional<AddrHit> AddressMap::find(uint64_t addr, size_t from) const
{
    const size_t group = groupOf(from);
    if (group != kNoBlock)
    {
        if (auto hit = exactIn(group, addr))
            return hit;
    }
    return exactIn(kNoBlock, addr);
}

std::optional<AddrHit> AddressMap::findContaining(uint64_t addr, size_t from) const
{
    const size_t group = groupOf(from);
    if (group != kNoBlock)
    {
        if (auto hit = containingIn(group, addr))
            return hit;
    }
    return containingIn(kNoBlock, addr);
}

void buildAddrMap(const std::vector<BlendBlock>& blocks, const DnaParse& dna, AddressMap& map)
{
    map = AddressMap();
    LayoutCache cache;
    std::vector<Interval> interior;
    std::vector<Interval> containing;
    size_t group = AddressMap::kNoBlock;
    map.m_groupOf.resize(blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const BlendBlock& block = blocks[b];
        if (isIdBlockCode(block.code))
            group = b;
        map.m_groupOf[b] = group;
        if (block.data && block.len)
        {
            const uint64_t hi = block.oldAddr + std::min(block.len, kMaxU64 - block.oldAddr);
            containing.push_back({group, block.oldAddr, hi, b, block.oldAddr, 0});
        }
        if (std::memcmp(block.code, "DNA", 3) == 0 || !isPrintableCode(block.code))
            continue;
        const auto addStart = [&](uint64_t addr) {
            if (group != AddressMap::kNoBlock)
                map.m_starts.push_back({group, addr, b});
            map.m_starts.push_back({AddressMap::kNoBlock, addr, b});
        };
        if (block.sdnaIndex != 0 && block.sdnaIndex < dna.structs.size())
        {
            const uint64_t s = structSize(dna, static_cast<int32_t>(block.sdnaIndex), cache);
            if (s == 0 || block.count == 0)
                continue;
            uint64_t n = block.count;
            if (n > block.len / s)
                n = block.len / s;
            // Element addresses must not wrap past the top of the address space; the interval end is
            // clamped there.
            n = std::min(n, (kMaxU64 - block.oldAddr) / s + 1);
            if (n == 0)
                continue;
            const uint64_t span = n * s;
            const uint64_t hi = span > kMaxU64 - block.oldAddr ? kMaxU64 : block.oldAddr + span;
            addStart(block.oldAddr);
            interior.push_back({group, block.oldAddr, hi, b, block.oldAddr, s});
            map.m_mappedCount += n;
        }
        else if (block.data && block.len)
        {
            addStart(block.oldAddr);
            map.m_mappedCount += 1;
        }
    }
    std::sort(map.m_starts.begin(), map.m_starts.end(), [](const AddressMap::Start& a, const AddressMap::Start& b) {
        if (a.group != b.group)
            return a.group < b.group;
        return a.addr != b.addr ? a.addr < b.addr : a.block < b.block;
    });
    map.m_interior = buildSegments(std::move(interior), true);
    map.m_containing = buildSegments(std::move(containing), false);
}

bool findBlockContaining(const AddressMap& map, uint64_t addr, size_t& block, uint32_t& offset, size_t from)
{
    const auto hit = map.findContaining(addr, from);
    if (!hit)
        return false;
    block = hit->block;
    offset = hit->offset;
    return true;
}

} // namespace Orvel3D
