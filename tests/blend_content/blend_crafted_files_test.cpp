// Crafted files whose counts and pointers once kept the loader busy for minutes: the work of one load is
// bounded as a whole, so each either loads with what it could read or fails with the work-limit text.
// (Their load times are measured by the loader's benchmark, BM_Crafted.)
#include "blend/blend_loader.h"
#include "blend_crafted_files.h"

#include <gtest/gtest.h>

namespace
{

using namespace Orvel3D;

LoadBlendResult load(const std::string& bytes)
{
    return LoadBlendFromMemory(bytes.data(), bytes.size());
}

TEST(BlendCraftedFiles, TrianglesNamingNoVertexSpendTheLoadsWorkAndFail)
{
    // 2,000 meshes, each with one face of a million corners that name no vertex: the attempts of all
    // meshes together are what is bounded, not those of each mesh.
    const LoadBlendResult r = load(BlendContentTest::cornerFloodFile());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "blend_load: work limit exceeded (damaged or crafted file)");
    EXPECT_TRUE(r.meshes.empty());
    // The same file with a handful of meshes is within bounds and yields meshes without triangles.
    const LoadBlendResult few = load(BlendContentTest::cornerFloodFile(3));
    ASSERT_TRUE(few.ok) << few.error;
    ASSERT_EQ(few.meshes.size(), 3u);
    EXPECT_TRUE(few.meshes[0].indices.empty());
}

TEST(BlendCraftedFiles, MeshesSharingOneHugeArrayCopyOnlyWhatTheOutputKeeps)
{
    // 2,000 meshes name one array of 2M positions; the output holds four of them, and the others are
    // skipped without being copied.
    const LoadBlendResult r = load(BlendContentTest::sharedPositionsFile());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 4u);
    EXPECT_EQ(r.meshes[3].vertices.size(), 2u << 20);
}

TEST(BlendCraftedFiles, PointersIntoPilesOfOverlappingBlocksResolveCheaply)
{
    // 10,000 objects whose every word points into 4,096 overlapping blocks: each lookup examines a bounded
    // number of them, so the property scans of all objects fit in one load.
    const LoadBlendResult r = load(BlendContentTest::overlappingSpansFile());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.nodes.size(), 10000u);
}

} // namespace
