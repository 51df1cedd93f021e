#include "blend/blend_catalogue.h"

#include <algorithm>
#include <cstring>

namespace Orvel3D
{

namespace
{

// Sizes beyond this are clamped: no real structure comes near it, and every fit check against an element
// (at most 64 MiB) then fails instead of wrapping around.
constexpr uint64_t SizeClamp = 0x7FFFFFFFu;

uint64_t clampSize(uint64_t v)
{
    return std::min(v, SizeClamp);
}

uint64_t alignUp(uint64_t v, uint64_t a)
{
    return a ? (v + a - 1) / a * a : v;
}

bool nameMatches(std::string_view stored, std::string_view wanted)
{
    if (stored == wanted)
        return true;
    return stored.size() > wanted.size() && stored.substr(0, wanted.size()) == wanted && stored[wanted.size()] == '[';
}

struct SizeAlign
{
    uint64_t size = 0;
    uint64_t align = 4;
};

SizeAlign basicSize(std::string_view t)
{
    if (t == "char" || t == "uchar" || t == "int8_t" || t == "uint8_t")
        return {1, 1};
    if (t == "short" || t == "ushort" || t == "int16_t" || t == "uint16_t")
        return {2, 2};
    if (t == "int" || t == "uint" || t == "float" || t == "int32_t" || t == "uint32_t")
        return {4, 4};
    if (t == "long" || t == "ulong" || t == "int64_t" || t == "uint64_t" || t == "int64" || t == "uint64" ||
        t == "double")
        return {8, 8};
    return {0, 0};
}

// Hashes eight bytes at a time (a multiply and a shift per word): type names are short, so this is a
// handful of steps per name.
size_t nameHash(std::string_view name)
{
    uint64_t h = name.size() * 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    uint64_t word = 0;
    for (; i + 8 <= name.size(); i += 8)
    {
        std::memcpy(&word, name.data() + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    word = 0;
    if (i < name.size())
        std::memcpy(&word, name.data() + i, name.size() - i);
    h = (h ^ word) * 0xC4CEB9FE1A85EC53ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

uint64_t alignForLength(uint64_t len)
{
    if (len >= 8)
        return 8;
    if (len >= 4)
        return 4;
    if (len >= 2)
        return 2;
    return 1;
}

} // namespace

void indexCatalogue(DnaParse& dna)
{
    dna.structByName.clear();
    size_t slots = 16;
    while (slots < dna.structs.size() * 2)
        slots *= 2;
    dna.structByName.assign(slots, -1);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < dna.structs.size(); ++i)
    {
        const uint16_t t = dna.structs[i].typeIndex;
        if (t >= dna.types.size())
            continue;
        const std::string_view name = dna.types[t];
        // The first struct of a name wins: a later one with the same name is not entered.
        for (size_t k = nameHash(name) & mask;; k = (k + 1) & mask)
        {
            int32_t& slot = dna.structByName[k];
            if (slot < 0)
            {
                slot = static_cast<int32_t>(i);
                break;
            }
            if (structName(dna, slot, "") == name)
                break;
        }
    }
}

std::string_view typeName(const DnaParse& dna, uint32_t typeIndex, std::string_view fallback)
{
    return typeIndex < dna.types.size() ? std::string_view(dna.types[typeIndex]) : fallback;
}

std::string_view fieldName(const DnaParse& dna, uint32_t nameIndex, std::string_view fallback)
{
    return nameIndex < dna.names.size() ? std::string_view(dna.names[nameIndex]) : fallback;
}

std::string_view structName(const DnaParse& dna, int32_t s, std::string_view fallback)
{
    if (s < 0 || static_cast<size_t>(s) >= dna.structs.size())
        return fallback;
    return typeName(dna, dna.structs[static_cast<size_t>(s)].typeIndex, fallback);
}

int32_t findStructByName(const DnaParse& dna, std::string_view name)
{
    const size_t slots = dna.structByName.size();
    if (slots == 0 || (slots & (slots - 1)) != 0)
        return -1;
    const size_t mask = slots - 1;
    // The table is never full, so the probe ends at a free slot.
    for (size_t k = nameHash(name) & mask, probes = 0; probes < slots; k = (k + 1) & mask, ++probes)
    {
        const int32_t s = dna.structByName[k];
        if (s < 0)
            return -1;
        if (structName(dna, s, "") == name)
            return s;
    }
    return -1;
}

int32_t findFieldByName(const DnaParse& dna, int32_t s, std::string_view name)
{
    if (s < 0 || static_cast<size_t>(s) >= dna.structs.size())
        return -1;
    const bool wantedIsPointer = !name.empty() && name[0] == '*';
    const std::vector<DnaField>& fields = dna.structs[static_cast<size_t>(s)].fields;
    for (size_t k = 0; k < fields.size(); ++k)
    {
        if (fields[k].name >= dna.names.size())
            continue;
        std::string_view stored = dna.names[fields[k].name];
        if (nameMatches(stored, name))
            return static_cast<int32_t>(k);
        if (wantedIsPointer)
            continue;
        const size_t stars = stored.find_first_not_of('*');
        if (stars != 0 && stars != std::string_view::npos && nameMatches(stored.substr(stars), name))
            return static_cast<int32_t>(k);
    }
    return -1;
}

bool isPointerType(std::string_view type)
{
    if (type.empty())
        return false;
    return type.front() == '*' || type.back() == '*' || type == "pointer" || type == "void";
}

FieldNameInfo parseFieldName(std::string_view name)
{
    FieldNameInfo info;
    if (name.empty())
        return info;
    // A pointer array ("*mtex[18]") holds one pointer per element, and a function pointer ("(*poll)()") is
    // one pointer whatever type name it carries: Blender's own struct lengths count them that way.
    info.isPointer = name[0] == '*' || name.substr(0, 2) == "(*";
    for (size_t i = 0; i < name.size(); ++i)
    {
        if (name[i] != '[')
            continue;
        uint64_t n = 0;
        for (size_t j = i + 1; j < name.size() && name[j] >= '0' && name[j] <= '9'; ++j)
            n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(name[j] - '0'), SizeClamp);
        if (n >= 2)
            info.count = clampSize(info.count * n);
    }
    return info;
}

void LayoutCache::prepare(const DnaParse& dna)
{
    if (preparedFor == &dna && sizes.size() == dna.structs.size())
        return;
    preparedFor = &dna;
    sizes.assign(dna.structs.size(), Unknown);
    typeClasses.assign(dna.types.size(), TypeClass());
    offsetCache.clear();
}

const LayoutCache::TypeClass& LayoutCache::classOf(const DnaParse& dna, uint16_t type)
{
    static const TypeClass Unnamed{true, false, 0, -1};
    if (type >= typeClasses.size())
        return Unnamed;
    TypeClass& c = typeClasses[type];
    if (!c.isKnown)
    {
        const std::string_view t = typeName(dna, type, "");
        c.isKnown = true;
        c.isPointer = isPointerType(t);
        c.basicSize = static_cast<uint32_t>(basicSize(t).size);
        c.structIndex = findStructByName(dna, t);
    }
    return c;
}

// Places one field at the running `offset` (raised to its alignment) and advances past it. `useTypeLength`
// lets a field of a non-basic type take its size from the type length table (struct sizing only).
void LayoutCache::placeField(const DnaParse& dna, int32_t s, const DnaField& f, bool useTypeLength, int depth,
                             uint64_t& offset)
{
    const TypeClass& type = classOf(dna, f.type);
    const FieldNameInfo info = parseFieldName(fieldName(dna, f.name, ""));
    const uint64_t ptr = static_cast<uint64_t>(dna.ptrSize > 0 ? dna.ptrSize : 0);
    SizeAlign sa;
    if (info.isPointer || type.isPointer)
    {
        sa = {ptr, ptr};
    }
    else if (type.basicSize != 0)
    {
        // The basic types are aligned to their size.
        sa = {type.basicSize, type.basicSize};
    }
    else if (useTypeLength && f.type < dna.typeLengths.size() && dna.typeLengths[f.type] != 0)
    {
        sa = {dna.typeLengths[f.type], alignForLength(dna.typeLengths[f.type])};
    }
    else if (const int32_t inner = type.structIndex; inner >= 0)
    {
        if (inner == s)
        {
            sa = {ptr, ptr};
        }
        else
        {
            const uint64_t size = sizeAt(dna, inner, depth + 1);
            sa = {size, size < 8 ? 4u : 8u};
        }
    }
    offset = clampSize(alignUp(offset, sa.align) + clampSize(info.count * sa.size));
}

uint32_t LayoutCache::sizeAt(const DnaParse& dna, int32_t s, int depth)
{
    if (s < 0 || static_cast<size_t>(s) >= dna.structs.size())
        return 0;
    uint32_t& cached = sizes[static_cast<size_t>(s)];
    if (cached == InProgress)
        return 0;
    if (cached != Unknown)
        return cached;
    const DnaStruct& st = dna.structs[static_cast<size_t>(s)];
    if (st.typeIndex < dna.typeLengths.size() && dna.typeLengths[st.typeIndex] != 0)
    {
        cached = dna.typeLengths[st.typeIndex];
        return cached;
    }
    // Nesting deeper than any real catalogue is cut off (size 0, not cached) so that a crafted chain of
    // structs cannot exhaust the stack.
    if (depth > MaxDepth)
        return 0;
    cached = InProgress;
    uint64_t offset = 0;
    for (const DnaField& f : st.fields)
        placeField(dna, s, f, true, depth, offset);
    // sizes is never resized during a computation, so `cached` still refers to this struct's slot.
    cached = static_cast<uint32_t>(offset);
    return static_cast<uint32_t>(offset);
}

uint32_t LayoutCache::structSize(const DnaParse& dna, int32_t s)
{
    prepare(dna);
    return sizeAt(dna, s, 0);
}

const std::vector<uint32_t>& LayoutCache::fieldOffsets(const DnaParse& dna, int32_t s)
{
    static const std::vector<uint32_t> NoOffsets;
    prepare(dna);
    if (s < 0 || static_cast<size_t>(s) >= dna.structs.size())
        return NoOffsets;
    auto it = offsetCache.find(s);
    if (it != offsetCache.end())
        return it->second;
    const DnaStruct& st = dna.structs[static_cast<size_t>(s)];
    std::vector<uint32_t> offsets;
    offsets.reserve(st.fields.size());
    uint64_t offset = 0;
    for (const DnaField& f : st.fields)
    {
        offsets.push_back(static_cast<uint32_t>(offset));
        placeField(dna, s, f, false, 0, offset);
    }
    return offsetCache.emplace(s, std::move(offsets)).first->second;
}

uint32_t fieldOffset(const DnaParse& dna, int32_t s, int32_t k, LayoutCache& cache)
{
    const std::vector<uint32_t>& offsets = cache.fieldOffsets(dna, s);
    if (k <= 0 || static_cast<size_t>(k) >= offsets.size())
        return 0;
    return offsets[static_cast<size_t>(k)];
}

uint32_t structSize(const DnaParse& dna, int32_t s, LayoutCache& cache)
{
    return cache.structSize(dna, s);
}

} // namespace Orvel3D
