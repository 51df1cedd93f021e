#include "blend/blend_blocks.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace Orvel3D
{

namespace
{

constexpr uint64_t MaxU64 = ~0ull;

template <typename T> T loadLe(const uint8_t* p)
{
    uint64_t v = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        v = (v << 8) | p[i];
    return static_cast<T>(v);
}

using Segment = AddressMap::Segment;
using Start = AddressMap::Start;

using Interval = AddressMap::Interval;

// Scratch space of the sweeps, reused from one cluster to the next, and the end of each block's interval.
struct SweepScratch
{
    const uint64_t* hiOf = nullptr; // per block index
    std::vector<uint64_t> ends;
    std::vector<uint64_t> points;
    std::vector<uint32_t> heap;
};

// Turns overlapping intervals of one group (sorted by `lo`) into disjoint segments, each keyed by the
// covering interval with the highest (`preferLatest`) or lowest block index: a sweep over the sorted end
// points with a heap of the active intervals, expired ones dropped lazily when they reach the top.
// O(n log n).
void sweepCluster(const Interval* first, const Interval* last, bool preferLatest, SweepScratch& scratch,
                  std::vector<Segment>& out)
{
    // The starts are sorted already; only the ends are sorted before the two are merged.
    std::vector<uint64_t>& ends = scratch.ends;
    std::vector<uint64_t>& points = scratch.points;
    ends.clear();
    for (const Interval* it = first; it != last; ++it)
        ends.push_back(it->hi);
    std::sort(ends.begin(), ends.end());
    points.clear();
    size_t e = 0;
    for (const Interval* it = first; it != last; ++it)
    {
        for (; e < ends.size() && ends[e] < it->lo; ++e)
            points.push_back(ends[e]);
        points.push_back(it->lo);
    }
    points.insert(points.end(), ends.begin() + static_cast<std::ptrdiff_t>(e), ends.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());

    // The heap holds plain keys, the block index (complemented when the latest block wins), smallest on
    // top, so that its comparisons are integer compares; an interval's end is looked up by block.
    const uint64_t* hiOf = scratch.hiOf;
    const auto keyOf = [preferLatest](uint32_t block) { return preferLatest ? ~block : block; };
    const std::greater<uint32_t> worse;
    const uint32_t group = first->group;
    std::vector<uint32_t>& heap = scratch.heap;
    heap.clear();
    const Interval* next = first;
    for (size_t k = 0; k + 1 < points.size(); ++k)
    {
        const uint64_t p = points[k];
        for (; next != last && next->lo <= p; ++next)
        {
            heap.push_back(keyOf(next->block));
            std::push_heap(heap.begin(), heap.end(), worse);
        }
        while (!heap.empty() && hiOf[keyOf(heap.front())] <= p)
        {
            std::pop_heap(heap.begin(), heap.end(), worse);
            heap.pop_back();
        }
        if (heap.empty())
            continue;
        const uint32_t best = keyOf(heap.front());
        if (!out.empty() && out.back().group == group && out.back().block == best && out.back().hi == p)
            out.back().hi = points[k + 1];
        else
            out.push_back({p, points[k + 1], best, group});
    }
}

// Segments of one group's intervals, sorted by (lo, block). Intervals that overlap nothing are their own
// segment; only runs of overlapping intervals go through the sweep.
void sweepGroup(const Interval* first, const Interval* last, bool preferLatest, SweepScratch& scratch,
                std::vector<Segment>& out)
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
            out.push_back({it->lo, it->hi, it->block, it->group});
        else
            sweepCluster(it, runEnd, preferLatest, scratch, out);
        it = runEnd;
    }
}

using Span = AddressMap::Span;

// Records, for each element range of spans sorted by (group, lo), the furthest end reached so far in its
// group.
void indexReach(std::vector<Span>& spans)
{
    for (size_t i = 0; i < spans.size(); ++i)
    {
        const bool sameGroup = i > 0 && spans[i - 1].group == spans[i].group;
        spans[i].reach = sameGroup ? std::max(spans[i - 1].reach, spans[i].hi) : spans[i].hi;
    }
}

const Segment* findSegment(const Segment* first, const Segment* last, uint64_t addr)
{
    const Segment* it = std::upper_bound(first, last, addr, [](uint64_t key, const Segment& seg) { return key < seg.lo; });
    if (it == first)
        return nullptr;
    --it;
    return addr < it->hi ? it : nullptr;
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

double ByteView::f64(uint64_t offset, double fallback) const
{
    if (!fits(offset, 8))
        return fallback;
    double v;
    std::memcpy(&v, bytes + offset, 8);
    return v;
}

std::string ByteView::text(uint64_t offset, uint64_t maxLen) const
{
    if (offset >= length)
        return {};
    const uint64_t avail = std::min(maxLen, length - offset);
    const auto* start = reinterpret_cast<const char*>(bytes + offset);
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
    // Most blocks hold one element; the phases ask for every block, so the division is saved for them.
    if (block.count == 1)
        return block.len;
    return block.count ? block.len / block.count : 0;
}

bool hasElements(const BlendBlock& block)
{
    // len / count is non-zero exactly when count is non-zero and len is at least count.
    return block.data && block.count != 0 && block.len >= block.count;
}

ByteView elementView(const BlendBlock& block, uint64_t j)
{
    const uint64_t size = elementSize(block);
    if (size == 0 || j >= block.count)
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

size_t AddressMap::groupOf(size_t b) const
{
    if (b >= groupOfBlock.size() || groupOfBlock[b] == FileWide)
        return NoBlock;
    return groupOfBlock[b];
}

std::optional<AddrHit> AddressMap::exactIn(const std::vector<Start>& starts, const std::vector<Span>& interior,
                                           uint32_t group, uint64_t addr, WorkBudget& work) const
{
    if (!work.take(1))
        return std::nullopt;
    // The last entry of (group, addr) is the latest block starting there.
    auto it = std::upper_bound(starts.begin(), starts.end(), std::make_pair(group, addr),
                               [](const std::pair<uint32_t, uint64_t>& key, const Start& s) {
                                   return key.first != s.group ? key.first < s.group : key.second < s.addr;
                               });
    if (it != starts.begin() && (it - 1)->group == group && (it - 1)->addr == addr)
        return AddrHit{(it - 1)->block, 0};

    // Interior elements: walk down from the last range starting at or below `addr`, keeping the latest
    // block on whose element grid the address lies.
    auto span = std::upper_bound(interior.begin(), interior.end(), std::make_pair(group, addr),
                                 [](const std::pair<uint32_t, uint64_t>& key, const Span& s) {
                                     return key.first != s.group ? key.first < s.group : key.second < s.lo;
                                 });
    const Span* best = nullptr;
    for (size_t examined = 0; span != interior.begin() && examined < MaxInteriorScan; ++examined)
    {
        if (!work.take(1))
            return std::nullopt;
        --span;
        if (span->group != group || span->reach <= addr)
            break;
        const uint64_t stride = strideOf[span->block];
        if (addr < span->hi && stride && (addr - span->lo) % stride == 0 && (!best || span->block > best->block))
            best = &*span;
    }
    if (best)
        return AddrHit{best->block, static_cast<uint32_t>(addr - best->lo)};
    return std::nullopt;
}

std::pair<const AddressMap::Interval*, const AddressMap::Interval*> AddressMap::intervalsOf(uint32_t group) const
{
    if (group == FileWide)
        return {fileIntervals.data(), fileIntervals.data() + fileIntervals.size()};
    const auto range =
        std::equal_range(groupIntervals.begin(), groupIntervals.end(), Interval{0, 0, 0, group},
                         [](const Interval& a, const Interval& b) { return a.group < b.group; });
    return {groupIntervals.data() + (range.first - groupIntervals.begin()),
            groupIntervals.data() + (range.second - groupIntervals.begin())};
}

std::pair<const Segment*, const Segment*> AddressMap::segmentsOf(uint32_t group) const
{
    auto known = sweptGroups.find(group);
    if (known == sweptGroups.end())
    {
        const auto [first, last] = intervalsOf(group);
        SweepScratch scratch;
        scratch.hiOf = bodyEnd.data();
        const size_t begin = sweptSegments.size();
        sweepGroup(first, last, false, scratch, sweptSegments);
        known = sweptGroups.emplace(group, std::make_pair(begin, sweptSegments.size())).first;
    }
    const Segment* base = sweptSegments.data();
    return {base + known->second.first, base + known->second.second};
}

// The first block in table order whose body covers `addr`: a backward scan over the bodies starting at or
// below it, or the swept segments when the group has them or the scan runs long.
std::optional<AddrHit> AddressMap::containingIn(uint32_t group, uint64_t addr, WorkBudget& work) const
{
    if (!work.take(1))
        return std::nullopt;
    const Segment* seg = nullptr;
    if (sweptGroups.count(group) == 0)
    {
        const auto [first, last] = intervalsOf(group);
        const Interval* it =
            std::upper_bound(first, last, addr, [](uint64_t key, const Interval& iv) { return key < iv.lo; });
        const Interval* best = nullptr;
        size_t examined = 0;
        for (; it != first && examined < MaxContainingScan; ++examined)
        {
            if (!work.take(1))
                return std::nullopt;
            --it;
            if (it->reach <= addr)
            {
                it = first;
                break;
            }
            if (it->hi > addr && (!best || it->block < best->block))
                best = it;
        }
        if (it == first)
        {
            if (!best)
                return std::nullopt;
            return AddrHit{best->block, static_cast<uint32_t>(addr - blockAddr[best->block])};
        }
    }
    const auto [first, last] = segmentsOf(group);
    seg = findSegment(first, last, addr);
    if (seg)
        return AddrHit{seg->block, static_cast<uint32_t>(addr - blockAddr[seg->block])};
    return std::nullopt;
}

std::optional<AddrHit> AddressMap::find(uint64_t addr, size_t from, WorkBudget& work) const
{
    if (from < groupOfBlock.size() && groupOfBlock[from] != FileWide)
    {
        if (auto hit = exactIn(groupStarts, groupInterior, groupOfBlock[from], addr, work))
            return hit;
    }
    return exactIn(fileStarts, fileInterior, FileWide, addr, work);
}

std::optional<AddrHit> AddressMap::findContaining(uint64_t addr, size_t from, WorkBudget& work) const
{
    if (from < groupOfBlock.size() && groupOfBlock[from] != FileWide)
    {
        if (auto hit = containingIn(groupOfBlock[from], addr, work))
            return hit;
    }
    return containingIn(FileWide, addr, work);
}

// One pass over the blocks decides, per block, its start, element range and body interval; one sort by
// address then orders the per-ID and file-wide lists, and sweeps build the interval indexes. Kept together
// because the three collections share the skip rules.
void buildAddrMap(const std::vector<BlendBlock>& blocks, const DnaParse& dna, AddressMap& map)
{
    map = AddressMap();
    LayoutCache cache;
    uint32_t group = AddressMap::FileWide;
    map.groupOfBlock.resize(blocks.size());
    map.blockAddr.resize(blocks.size());
    map.strideOf.assign(blocks.size(), 0);
    // Per block: whether it has a start entry, the end of its element range (when strideOf is set) and of
    // its body (when it has one), and the rank of its group (1 for the first ID, 0 before any ID).
    std::vector<uint8_t> hasStart(blocks.size(), 0);
    std::vector<uint64_t> interiorHi(blocks.size(), 0);
    std::vector<uint64_t> containingHi(blocks.size(), 0);
    std::vector<uint32_t> rankOf(blocks.size(), 0);
    uint32_t rank = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const BlendBlock& block = blocks[b];
        if (isIdBlockCode(block.code))
        {
            group = static_cast<uint32_t>(b);
            ++rank;
        }
        map.groupOfBlock[b] = group;
        map.blockAddr[b] = block.oldAddr;
        rankOf[b] = rank;
        if (block.data && block.len)
            containingHi[b] = block.oldAddr + std::min(block.len, MaxU64 - block.oldAddr);
        if (std::memcmp(block.code, "DNA", 3) == 0 || !isPrintableCode(block.code))
            continue;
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
            n = std::min(n, (MaxU64 - block.oldAddr) / s + 1);
            if (n == 0)
                continue;
            const uint64_t span = n * s;
            hasStart[b] = 1;
            map.strideOf[b] = s;
            interiorHi[b] = span > MaxU64 - block.oldAddr ? MaxU64 : block.oldAddr + span;
            map.mappedTotal += n;
        }
        else if (block.data && block.len)
        {
            hasStart[b] = 1;
            map.mappedTotal += 1;
        }
    }

    // One sort of the blocks by (old address, block index) orders every list: the file-wide lists are
    // filled in that order, and the per-ID lists by a counting sort on the group rank that keeps it, so
    // each group's entries end up sorted by (address, block) too. Ties on the block index keep block order
    // among equal addresses (a block adds at most one entry per list).
    std::vector<std::pair<uint64_t, uint32_t>> order(blocks.size());
    for (size_t b = 0; b < order.size(); ++b)
        order[b] = {blocks[b].oldAddr, static_cast<uint32_t>(b)};
    std::sort(order.begin(), order.end());

    // Where each rank's entries begin in the per-ID lists (rank 0, outside any ID, has none).
    std::vector<size_t> startAt(static_cast<size_t>(rank) + 2, 0);
    std::vector<size_t> interiorAt(startAt.size(), 0);
    std::vector<size_t> containingAt(startAt.size(), 0);
    size_t startCount = 0;
    size_t interiorCount = 0;
    size_t containingCount = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const bool hasBody = blocks[b].data && blocks[b].len;
        startCount += hasStart[b];
        interiorCount += map.strideOf[b] != 0;
        containingCount += hasBody;
        if (rankOf[b] == 0)
            continue;
        startAt[rankOf[b] + 1] += hasStart[b];
        interiorAt[rankOf[b] + 1] += map.strideOf[b] != 0;
        containingAt[rankOf[b] + 1] += hasBody;
    }
    for (size_t r = 1; r < startAt.size(); ++r)
    {
        startAt[r] += startAt[r - 1];
        interiorAt[r] += interiorAt[r - 1];
        containingAt[r] += containingAt[r - 1];
    }
    map.groupStarts.resize(startAt.back());
    map.groupInterior.resize(interiorAt.back());
    std::vector<Interval>& groupContaining = map.groupIntervals;
    std::vector<Interval>& fileContaining = map.fileIntervals;
    groupContaining.resize(containingAt.back());
    map.fileStarts.reserve(startCount);
    map.fileInterior.reserve(interiorCount);
    fileContaining.reserve(containingCount);
    for (const auto& [addr, b] : order)
    {
        const bool hasBody = blocks[b].data && blocks[b].len;
        if (hasStart[b])
            map.fileStarts.push_back({addr, b, AddressMap::FileWide});
        if (map.strideOf[b])
            map.fileInterior.push_back({addr, interiorHi[b], 0, b, AddressMap::FileWide});
        if (hasBody)
            fileContaining.push_back({addr, containingHi[b], b, AddressMap::FileWide});
        const uint32_t r = rankOf[b];
        if (r == 0)
            continue;
        const uint32_t g = map.groupOfBlock[b];
        if (hasStart[b])
            map.groupStarts[startAt[r]++] = {addr, b, g};
        if (map.strideOf[b])
            map.groupInterior[interiorAt[r]++] = {addr, interiorHi[b], 0, b, g};
        if (hasBody)
            groupContaining[containingAt[r]++] = {addr, containingHi[b], b, g};
    }
    indexReach(map.groupInterior);
    indexReach(map.fileInterior);
    for (std::vector<Interval>* intervals : {&groupContaining, &fileContaining})
        for (size_t i = 0; i < intervals->size(); ++i)
        {
            Interval& iv = (*intervals)[i];
            const bool sameGroup = i > 0 && (*intervals)[i - 1].group == iv.group;
            iv.reach = sameGroup ? std::max((*intervals)[i - 1].reach, iv.hi) : iv.hi;
        }
    map.bodyEnd = std::move(containingHi);
}

bool findBlockContaining(const AddressMap& map, uint64_t addr, WorkBudget& work, size_t& block, uint32_t& offset,
                         size_t from)
{
    const auto hit = map.findContaining(addr, from, work);
    if (!hit)
        return false;
    block = hit->block;
    offset = hit->offset;
    return true;
}

} // namespace Orvel3D
