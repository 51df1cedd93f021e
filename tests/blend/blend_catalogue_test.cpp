// Field lookup, layout rules and the address map, on small catalogues and block tables built by hand.
#include "blend/blend_blocks.h"
#include "blend/blend_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace Orvel3D;

// A catalogue from (struct name, [(type, field name)]) lists; basic types and unknown names are added as
// types with length 0, struct lengths are left 0 so that sizes come from the layout rules.
DnaParse makeDna(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& defs)
{
    // A catalogue's names view the bytes they were read from; here those live as long as the test program.
    static std::deque<std::string> s_text;
    const auto keep = [](const std::string& text) { return std::string_view(s_text.emplace_back(text)); };
    DnaParse dna;
    dna.ptrSize = 8;
    std::map<std::string, uint16_t> known;
    const auto typeIndex = [&](const std::string& t) {
        const auto it = known.find(t);
        if (it != known.end())
            return it->second;
        dna.types.push_back(keep(t));
        dna.typeLengths.push_back(0);
        return known[t] = static_cast<uint16_t>(dna.types.size() - 1);
    };
    for (const auto& [name, fields] : defs)
    {
        DnaStruct s;
        s.typeIndex = typeIndex(name);
        for (const auto& [type, field] : fields)
        {
            dna.names.push_back(keep(field));
            s.fields.push_back({typeIndex(type), static_cast<uint16_t>(dna.names.size() - 1)});
        }
        dna.structs.push_back(s);
    }
    indexCatalogue(dna);
    return dna;
}

TEST(BlendCatalogue, FieldNamesMatchWithStarsAndArraySuffixes)
{
    const DnaParse dna = makeDna({{"ID",
                                   {{"void", "*next"},
                                    {"char", "name[66]"},
                                    {"Material", "**mat"},
                                    {"IDProperty", "*properties"},
                                    {"char", "names"}}}});
    struct Case
    {
        const char* query;
        int32_t field;
    };
    const Case cases[] = {
        {"next", 0},  {"*next", 0}, {"name", 1},       {"nam", -1},  {"name[66]", 1}, {"mat", 2},
        {"*mat", -1}, {"**mat", 2}, {"properties", 3}, {"names", 4}, {"", -1},        {"ext", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(findFieldByName(dna, 0, c.query), c.field);
    }
    EXPECT_EQ(findFieldByName(dna, 1, "next"), -1);
    EXPECT_EQ(findFieldByName(dna, -1, "next"), -1);
}

TEST(BlendCatalogue, FieldNameCountsAndPointers)
{
    struct Case
    {
        const char* name;
        bool pointer;
        uint64_t count;
    };
    const Case cases[] = {
        {"", false, 1},          {"loc", false, 1},      {"mat[4][4]", false, 16}, {"name[66]", false, 66},
        {"x[0]", false, 1},      {"x[1][3]", false, 3},  {"x[]", false, 1},        {"*next", true, 1},
        {"*mtex[18]", true, 18}, {"(*poll)()", true, 1}, {"**mat", true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FieldNameInfo info = parseFieldName(c.name);
        EXPECT_EQ(info.isPointer, c.pointer);
        EXPECT_EQ(info.count, c.count);
    }
    EXPECT_TRUE(isPointerType("void"));
    EXPECT_TRUE(isPointerType("pointer"));
    EXPECT_TRUE(isPointerType("char*"));
    EXPECT_FALSE(isPointerType(""));
    EXPECT_FALSE(isPointerType("Object"));
}

TEST(BlendCatalogue, OffsetsAndSizesFollowAlignment)
{
    DnaParse dna = makeDna({
        {"Inner", {{"float", "v[3]"}}}, // 12 bytes, aligned to 8 by size
        {"Outer",
         {{"char", "c"},
          {"float", "mat[4][4]"},
          {"short", "s"},
          {"void", "*p"},
          {"Inner", "in"},
          {"Outer", "self"},
          {"Mystery", "m"},
          {"int", "after"}}},
        {"Fixed", {{"char", "c"}}},
    });
    dna.typeLengths[dna.structs[2].typeIndex] = 24; // a struct whose length the file states
    LayoutCache cache;
    EXPECT_EQ(structSize(dna, 0, cache), 12u);
    // A field's offset is where the previous field ended; the padding before it counts towards the fields
    // after it (Blender pads explicitly, so real fields are always aligned already). mat: 64 bytes,
    // in: 12 bytes aligned to 8, self: a pointer's size, m: unknown type, no bytes.
    const uint32_t expected[] = {0, 1, 68, 70, 80, 92, 104, 104};
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(fieldOffset(dna, 1, k, cache), expected[k]) << k;
    EXPECT_EQ(structSize(dna, 1, cache), 108u);
    EXPECT_EQ(structSize(dna, 2, cache), 24u);
    EXPECT_EQ(fieldOffset(dna, 1, 99, cache), 0u);
    EXPECT_EQ(fieldOffset(dna, 7, 1, cache), 0u);
    EXPECT_EQ(structSize(dna, 7, cache), 0u);
    EXPECT_EQ(structSize(dna, -1, cache), 0u);
}

TEST(BlendCatalogue, OutOfRangeIndexesReadAsUnknown)
{
    DnaParse dna = makeDna({{"S", {{"int", "a"}, {"int", "b"}}}});
    dna.structs[0].fields[0].type = 999; // unknown type: contributes nothing
    dna.structs[0].fields[1].name = 999; // unknown name: a single value of its type
    dna.structs.push_back({999, {{0, 0}}});
    indexCatalogue(dna);
    LayoutCache cache;
    EXPECT_EQ(fieldOffset(dna, 0, 1, cache), 0u);
    EXPECT_EQ(structSize(dna, 0, cache), 4u);
    EXPECT_EQ(findFieldByName(dna, 0, "b"), -1);
    EXPECT_EQ(structName(dna, 1), "?");
    EXPECT_EQ(findStructByName(dna, "S"), 0);
    EXPECT_EQ(findStructByName(dna, "T"), -1);
}

// A chain of structs each holding the next by value, far deeper than any real file, and a ring of structs
// holding each other: sizes stay finite and the stack is not exhausted.
TEST(BlendCatalogue, DeepAndCyclicNestingIsBounded)
{
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> defs;
    for (int i = 0; i < 20000; ++i)
        defs.push_back({"S" + std::to_string(i), {{"S" + std::to_string(i + 1), "inner"}, {"int", "x"}}});
    defs.push_back({"A", {{"B", "b"}, {"int", "x"}}});
    defs.push_back({"B", {{"A", "a"}, {"int", "y"}}});
    const DnaParse dna = makeDna(defs);
    LayoutCache cache;
    EXPECT_LE(structSize(dna, 0, cache), 4u * 100);
    const int32_t a = findStructByName(dna, "A");
    EXPECT_GT(structSize(dna, a, cache), 0u);
    EXPECT_GE(fieldOffset(dna, 0, 1, cache), 0u);
    for (int32_t s = 0; s < 20000; s += 997)
        (void)fieldOffset(dna, s, 1, cache);
}

// A table of blocks over one catalogue: S (16 bytes) is struct 1, struct 0 is raw data.
struct MapFixture
{
    DnaParse dna = makeDna({{"raw_data", {}}, {"S", {{"int64_t", "a"}, {"int64_t", "b"}}}});
    std::vector<std::string> bodies;
    std::vector<BlendBlock> blocks;

    void add(const char* code, uint32_t sdna, uint64_t addr, uint32_t count, size_t len)
    {
        bodies.reserve(64);
        bodies.emplace_back(len, '\0');
        BlendBlock b;
        std::memcpy(b.code, code, std::min<size_t>(4, std::strlen(code) + 1));
        b.sdnaIndex = sdna;
        b.oldAddr = addr;
        b.count = count;
        b.len = len;
        b.data = len ? reinterpret_cast<const uint8_t*>(bodies.back().data()) : nullptr;
        blocks.push_back(b);
    }
};

TEST(BlendAddressMap, ElementsRawStartsAndSkippedCodes)
{
    MapFixture f;
    f.add("DATA", 1, 0x1000, 4, 40); // 4 elements declared, only 2 fit in 40 bytes
    f.add("DATA", 0, 0x2000, 1, 32); // raw: start only
    f.add("OB", 1, 0x3000, 1, 16);   // two-letter code with zero bytes: not mapped
    f.add("DNA1", 1, 0x4000, 1, 16);
    f.add("DATA", 9, 0x5000, 1, 8); // index out of range: mapped as raw
    AddressMap map;
    buildAddrMap(f.blocks, f.dna, map);
    WorkBudget work;
    struct Case
    {
        uint64_t addr;
        bool found;
        size_t block;
        uint32_t offset;
    };
    const Case cases[] = {
        {0x1000, true, 0, 0}, {0x1010, true, 0, 16}, {0x1008, false, 0, 0}, {0x1020, false, 0, 0},
        {0x2000, true, 1, 0}, {0x2010, false, 0, 0}, {0x3000, false, 0, 0}, {0x4000, false, 0, 0},
        {0x5000, true, 4, 0}, {0x0, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.addr);
        const auto hit = map.find(c.addr, AddressMap::NoBlock, work);
        ASSERT_EQ(hit.has_value(), c.found);
        if (c.found)
        {
            EXPECT_EQ(hit->block, c.block);
            EXPECT_EQ(hit->offset, c.offset);
        }
    }
    EXPECT_EQ(map.mappedCount(), 4u);
    size_t block = 99;
    uint32_t offset = 0;
    EXPECT_TRUE(findBlockContaining(map, 0x3008, work, block, offset));
    EXPECT_EQ(block, 2u);
    EXPECT_EQ(offset, 8u);
    EXPECT_FALSE(findBlockContaining(map, 0x2020, work, block, offset));
}

TEST(BlendAddressMap, OwnIdFirstThenStartsThenLatest)
{
    MapFixture f;
    f.add("ME", 1, 0x9000, 1, 16);   // 0: ID block A
    f.add("DATA", 0, 0x1000, 1, 8);  // 1: in A
    f.add("ME", 1, 0x9100, 1, 16);   // 2: ID block B
    f.add("DATA", 0, 0x1000, 1, 8);  // 3: in B, same address as block 1
    f.add("DATA", 1, 0x0FF0, 2, 32); // 4: in B, its second element sits at 0x1000
    f.add("DATA", 1, 0x7000, 2, 32); // 5: in B
    f.add("DATA", 1, 0x6FF0, 3, 48); // 6: in B, overlaps block 5; later block wins for interior addresses
    AddressMap map;
    buildAddrMap(f.blocks, f.dna, map);
    WorkBudget work;
    EXPECT_EQ(map.groupOf(1), 0u);
    EXPECT_EQ(map.groupOf(4), 2u);
    EXPECT_EQ(map.find(0x1000, 1, work)->block, 1u);
    EXPECT_EQ(map.find(0x1000, 0, work)->block, 1u);
    EXPECT_EQ(map.find(0x1000, 3, work)->block, 3u);                   // a block start beats block 4's interior element
    EXPECT_EQ(map.find(0x1000, AddressMap::NoBlock, work)->block, 3u); // file-wide: the later start
    EXPECT_EQ(map.find(0x0FF0, 1, work)->block, 4u);                   // not in A: file-wide
    EXPECT_EQ(map.find(0x7000, 5, work)->block, 5u);                   // start of 5
    const auto interior = map.find(0x7010, 5, work);
    ASSERT_TRUE(interior);
    EXPECT_EQ(interior->block, 6u);
    EXPECT_EQ(interior->offset, 0x20u);
    size_t block = 0;
    uint32_t offset = 0;
    ASSERT_TRUE(findBlockContaining(map, 0x7004, work, block, offset, 6));
    EXPECT_EQ(block, 5u); // the first block in table order
    EXPECT_EQ(offset, 4u);
    ASSERT_TRUE(findBlockContaining(map, 0x1004, work, block, offset, 3));
    EXPECT_EQ(block, 3u);
    ASSERT_TRUE(findBlockContaining(map, 0x1004, work, block, offset));
    EXPECT_EQ(block, 1u);
}

TEST(BlendAddressMap, AddressesNearTheTopDoNotWrap)
{
    MapFixture f;
    f.add("DATA", 1, ~0ull - 20, 4, 64);
    AddressMap map;
    buildAddrMap(f.blocks, f.dna, map);
    WorkBudget work;
    EXPECT_TRUE(map.find(~0ull - 20, AddressMap::NoBlock, work));
    EXPECT_TRUE(map.find(~0ull - 4, AddressMap::NoBlock, work));
    EXPECT_FALSE(map.find(11, AddressMap::NoBlock, work)); // what a wrapped element address would have been
    size_t block = 0;
    uint32_t offset = 0;
    EXPECT_FALSE(findBlockContaining(map, 5, work, block, offset));
}

TEST(BlendByteView, ReadsAreBoundsChecked)
{
    const std::string bytes = std::string("\x01\x02\x03\x04\x05\x06\x07\x08OBCube\0xx", 16);
    const ByteView view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(view.u32(0), 0x04030201u);
    EXPECT_EQ(view.u64(8, 7), 0x780065627543424Full);
    EXPECT_EQ(view.u64(9, 7), 7u);
    EXPECT_EQ(view.u32(~0ull - 1, 9), 9u);
    EXPECT_EQ(view.ptr(12, 4), 0x78006562u);
    EXPECT_EQ(view.ptr(12, 8), 0u);
    EXPECT_EQ(view.text(8, 258), "OBCube");
    EXPECT_EQ(view.text(8, 3), "OBC");
    EXPECT_EQ(view.text(16, 5), "");
    EXPECT_TRUE(view.sub(15, 2).empty());
    EXPECT_EQ(view.sub(8, 2).u16(0), 0x424Fu);
    EXPECT_FALSE(view.fits(17, 0));
    EXPECT_TRUE(view.fits(16, 0));
}

} // namespace
