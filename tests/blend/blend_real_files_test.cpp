// The real Blender 5.x files of tests/fixtures/blend: each loads, the catalogue's layout rules reproduce
// every struct length Blender wrote, and pointers whose old address several IDs share resolve within
// their own ID.
#include "blend/blend_loader.h"
#include "blend/blend_prepare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <iterator>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace Orvel3D;

const char* const kRealFiles[] = {
    "gltfio-00-extras-props-cam-light-actions.blend", "gltfio-24-external-image.blend",
    "gltfio-27-meshes-shapekeys-v0500-raw.blend",     "gltfio-37-lamp-minimal.blend",
    "gltfio-39-collections-hierarchy.blend",          "gltfio-39-packed-images.blend",
    "gltfio-xx-multislot-actions-packed-v0501.blend",
};

std::string fixturePath(const char* name)
{
    return std::string(ORVEL_FIXTURES_DIR) + "/blend/" + name;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BlendRealFiles, EveryFileLoadsOk)
{
    for (const char* name : kRealFiles)
    {
        SCOPED_TRACE(name);
        const LoadBlendResult result = LoadBlend(fixturePath(name));
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.error, "");
    }
}

TEST(BlendRealFiles, MissingFileFailsWithText)
{
    const LoadBlendResult result = LoadBlend(fixturePath("no-such-file.blend"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "blend_load: cannot read file");
}

TEST(BlendRealFiles, WorkingStateMatchesTheFile)
{
    for (const char* name : kRealFiles)
    {
        SCOPED_TRACE(name);
        const std::string bytes = readFile(fixturePath(name));
        PreparedBlend prepared;
        std::string error;
        ASSERT_TRUE(PrepareBlend(bytes.data(), bytes.size(), prepared, error)) << error;
        BlendLoadContext& ctx = prepared.ctx;
        ASSERT_GT(ctx.blocks.size(), 10u);
        EXPECT_EQ(std::string(ctx.blocks.back().code, 4), "ENDB");
        EXPECT_EQ(ctx.dna.ptrSize, 8);
        EXPECT_EQ(structName(ctx.dna, 0), "raw_data");

        const IdLayout& id = ctx.id;
        ASSERT_GE(id.structObject, 0);
        ASSERT_GE(id.structId, 0);
        ASSERT_GE(id.structIdProp, 0);
        EXPECT_EQ(id.idOffsetInObject, 0u);
        EXPECT_FALSE(id.objectIdIsPointer);
        EXPECT_EQ(id.nameOffset, 40u); // five pointers, then name[258]
        EXPECT_EQ(
            fieldName(
                ctx.dna,
                ctx.dna.structs[static_cast<size_t>(id.structId)].fields[static_cast<size_t>(id.idPropsIdx)].name),
            "*properties");
        EXPECT_EQ(
            fieldName(
                ctx.dna,
                ctx.dna.structs[static_cast<size_t>(id.structId)].fields[static_cast<size_t>(id.idPropsIdx2)].name),
            "*system_properties");
        EXPECT_LT(id.idPropsOff2, id.idSize);
        EXPECT_EQ(ctx.findStruct("Light"), -1);
        EXPECT_GE(ctx.findStruct("Lamp"), 0);

        // Every object block's first element carries a name that starts with the ID code "OB".
        for (const BlendBlock& block : ctx.blocks)
        {
            if (std::string(block.code, 2) != "OB" || block.code[2] != 0)
                continue;
            const ByteView element = elementView(block, 0);
            EXPECT_EQ(element.text(id.idOffsetInObject + id.nameOffset, 258).substr(0, 2), "OB");
        }
    }
}

// With every non-basic type length removed, struct sizes come from the field layout rules alone; they must
// reproduce the lengths Blender wrote for each of its structs.
TEST(BlendRealFiles, LayoutRulesReproduceEveryStructLength)
{
    for (const char* name : kRealFiles)
    {
        SCOPED_TRACE(name);
        const std::string bytes = readFile(fixturePath(name));
        PreparedBlend prepared;
        std::string error;
        ASSERT_TRUE(PrepareBlend(bytes.data(), bytes.size(), prepared, error)) << error;
        DnaParse derived = prepared.ctx.dna;
        for (const DnaStruct& s : derived.structs)
            derived.typeLengths[s.typeIndex] = 0;
        LayoutCache original;
        LayoutCache computed;
        size_t checked = 0;
        for (size_t s = 0; s < derived.structs.size(); ++s)
        {
            const auto index = static_cast<int32_t>(s);
            const uint32_t expected = structSize(prepared.ctx.dna, index, original);
            if (expected == 0)
                continue;
            EXPECT_EQ(structSize(derived, index, computed), expected) << structName(derived, index);
            ++checked;
        }
        EXPECT_GT(checked, 500u);
    }
}

// Blocks of different IDs share old addresses in this file; a lookup made from inside one ID must land in
// that ID's block, and block starts win over interior elements.
TEST(BlendRealFiles, SharedAddressesResolveWithinTheirOwnId)
{
    const std::string bytes = readFile(fixturePath("gltfio-xx-multislot-actions-packed-v0501.blend"));
    PreparedBlend prepared;
    std::string error;
    ASSERT_TRUE(PrepareBlend(bytes.data(), bytes.size(), prepared, error)) << error;
    BlendLoadContext& ctx = prepared.ctx;
    size_t sharedPairs = 0;
    for (size_t a = 0; a < ctx.blocks.size(); ++a)
    {
        for (size_t b = a + 1; b < ctx.blocks.size(); ++b)
        {
            const BlendBlock& x = ctx.blocks[a];
            const BlendBlock& y = ctx.blocks[b];
            if (x.oldAddr != y.oldAddr || !x.data || !y.data || std::string(x.code, 4) != "DATA" ||
                std::string(y.code, 4) != "DATA" || ctx.addrMap.groupOf(a) == ctx.addrMap.groupOf(b))
                continue;
            ++sharedPairs;
            const auto fromA = ctx.addrMap.find(x.oldAddr, a, ctx.work);
            const auto fromB = ctx.addrMap.find(y.oldAddr, b, ctx.work);
            ASSERT_TRUE(fromA && fromB);
            EXPECT_EQ(ctx.addrMap.groupOf(fromA->block), ctx.addrMap.groupOf(a));
            EXPECT_EQ(ctx.addrMap.groupOf(fromB->block), ctx.addrMap.groupOf(b));
            EXPECT_EQ(fromA->offset, 0u);
            EXPECT_EQ(fromB->offset, 0u);
        }
    }
    EXPECT_GT(sharedPairs, 0u);
}

} // namespace

namespace
{

// The address map against a plain reference built the slow way: one ordered-map entry per element, later
// blocks replacing earlier ones, block starts taking precedence, per ID and file-wide. Every address that
// the reference holds must resolve to the same block and offset.
TEST(BlendRealFiles, AddressMapMatchesElementByElementReference)
{
    for (const char* name : kRealFiles)
    {
        SCOPED_TRACE(name);
        const std::string bytes = readFile(fixturePath(name));
        PreparedBlend prepared;
        std::string error;
        ASSERT_TRUE(PrepareBlend(bytes.data(), bytes.size(), prepared, error)) << error;
        BlendLoadContext& ctx = prepared.ctx;
        using Ref = std::map<uint64_t, std::pair<size_t, uint64_t>>;
        std::map<size_t, Ref> starts;   // group -> address -> (block, 0); file-wide under NoBlock
        std::map<size_t, Ref> interior; // group -> address -> (block, offset)
        std::map<size_t, size_t> someBlockOf;
        for (size_t b = 0; b < ctx.blocks.size(); ++b)
        {
            const BlendBlock& block = ctx.blocks[b];
            bool printable = std::memcmp(block.code, "DNA", 3) != 0;
            for (char c : block.code)
                printable = printable && c >= 32 && c <= 126;
            if (!printable)
                continue;
            const size_t group = ctx.addrMap.groupOf(b);
            someBlockOf.emplace(group, b);
            for (size_t g : {group, AddressMap::NoBlock})
            {
                if (block.sdnaIndex != 0 && block.sdnaIndex < ctx.dna.structs.size())
                {
                    const uint64_t s = ctx.sizeOf(static_cast<int32_t>(block.sdnaIndex));
                    if (s == 0 || block.count == 0)
                        continue;
                    const uint64_t n = std::min<uint64_t>(block.count, block.len / s);
                    if (n > 0)
                        starts[g][block.oldAddr] = {b, 0};
                    for (uint64_t j = 1; j < n; ++j)
                        interior[g][block.oldAddr + j * s] = {b, j * s};
                }
                else if (block.data && block.len)
                {
                    starts[g][block.oldAddr] = {b, 0};
                }
            }
        }
        size_t checked = 0;
        for (const auto& [group, ref] : interior)
        {
            const size_t from = group == AddressMap::NoBlock ? AddressMap::NoBlock : someBlockOf[group];
            for (const auto& [addr, expected] : ref)
            {
                const auto start = starts[group].find(addr);
                const auto want = start != starts[group].end() ? start->second : expected;
                const auto hit = ctx.addrMap.find(addr, from, ctx.work);
                ASSERT_TRUE(hit) << std::hex << addr;
                EXPECT_EQ(hit->block, want.first) << std::hex << addr;
                EXPECT_EQ(hit->offset, want.second) << std::hex << addr;
                ++checked;
            }
        }
        for (const auto& [group, ref] : starts)
        {
            const size_t from = group == AddressMap::NoBlock ? AddressMap::NoBlock : someBlockOf[group];
            for (const auto& [addr, expected] : ref)
            {
                const auto hit = ctx.addrMap.find(addr, from, ctx.work);
                ASSERT_TRUE(hit) << std::hex << addr;
                EXPECT_EQ(hit->block, expected.first) << std::hex << addr;
                ++checked;
            }
        }
        EXPECT_GT(checked, 1000u);
    }
}

} // namespace
