#include "scene/mesh.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace Orvel3D
{
namespace
{

Mesh meshOfTwoVertices()
{
    VertexPC a;
    a.x = 1.0f;
    a.y = 2.0f;
    a.z = 3.0f;
    VertexPC b;
    b.r = 0.5f;
    b.u = 0.25f;
    b.v = 0.75f;
    return Mesh({a, b});
}

bool isAllZero(const VertexPC& v)
{
    return v.x == 0 && v.y == 0 && v.z == 0 && v.r == 0 && v.g == 0 && v.b == 0 && v.a == 0 && v.u == 0 && v.v == 0;
}

TEST(Mesh, NewMeshDefaultsAndFilledConstructorVersion)
{
    const Mesh empty;
    EXPECT_TRUE(empty.vertices.empty());
    EXPECT_TRUE(empty.vertexMap.empty());
    EXPECT_EQ(empty.drawMode, 0);
    EXPECT_EQ(empty.rangeStart, -1);
    EXPECT_EQ(empty.rangeCount, 0);
    EXPECT_TRUE(empty.shaderName.empty());
    EXPECT_EQ(empty.version, 1u);
    EXPECT_EQ(meshOfTwoVertices().version, 2u);
}

TEST(Mesh, GetVertexAttributeReadsEveryNamedFieldAndRejectsTheRest)
{
    const Mesh mesh = meshOfTwoVertices();
    EXPECT_EQ(mesh.getVertexAttribute(0, "px"), 1.0f);
    EXPECT_EQ(mesh.getVertexAttribute(0, "py"), 2.0f);
    EXPECT_EQ(mesh.getVertexAttribute(0, "pz"), 3.0f);
    EXPECT_EQ(mesh.getVertexAttribute(1, "r"), 0.5f);
    EXPECT_EQ(mesh.getVertexAttribute(1, "u"), 0.25f);
    EXPECT_EQ(mesh.getVertexAttribute(1, "v"), 0.75f);
    EXPECT_EQ(mesh.getVertexAttribute(1, "a"), 0.0f);
    EXPECT_FALSE(mesh.getVertexAttribute(-1, "px"));
    EXPECT_FALSE(mesh.getVertexAttribute(2, "px"));
    EXPECT_FALSE(mesh.getVertexAttribute(0, "x"));
    EXPECT_FALSE(mesh.getVertexAttribute(0, "PX"));
    EXPECT_FALSE(mesh.getVertexAttribute(std::numeric_limits<int>::min(), "px"));
}

TEST(Mesh, SetVertexAttributePastTheEndGrowsWithZeroVertices)
{
    Mesh mesh = meshOfTwoVertices();
    ASSERT_TRUE(mesh.setVertexAttribute(5, "r", 1.0f));
    ASSERT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.version, 3u);
    for (int i = 2; i < 5; ++i)
    {
        EXPECT_TRUE(isAllZero(mesh.vertices[static_cast<size_t>(i)])) << "vertex " << i;
    }
    EXPECT_EQ(mesh.vertices[5].r, 1.0f);
    mesh.vertices[5].r = 0.0f;
    EXPECT_TRUE(isAllZero(mesh.vertices[5]));
}

TEST(Mesh, SetVertexAttributeWithUnknownNameGrowsButKeepsVersion)
{
    Mesh mesh = meshOfTwoVertices();
    EXPECT_FALSE(mesh.setVertexAttribute(5, "w", 1.0f));
    EXPECT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.version, 2u);
    EXPECT_FALSE(mesh.setVertexAttribute(0, "PX", 1.0f));
    EXPECT_EQ(mesh.getVertexAttribute(0, "px"), 1.0f);
    EXPECT_EQ(mesh.version, 2u);
}

TEST(Mesh, SetVertexAttributeRefusesNegativeAndHugeIndices)
{
    Mesh mesh = meshOfTwoVertices();
    const int refused[] = {-1, std::numeric_limits<int>::min(), MaxMeshVertices, std::numeric_limits<int>::max()};
    for (int index : refused)
    {
        EXPECT_FALSE(mesh.setVertexAttribute(index, "px", 1.0f)) << "index " << index;
    }
    EXPECT_EQ(mesh.vertices.size(), 2u);
    EXPECT_EQ(mesh.version, 2u);
}

TEST(Mesh, SetVertexMapTakesTheListAndRaisesVersionEvenWhenEmpty)
{
    Mesh mesh = meshOfTwoVertices();
    std::vector<uint32_t> indices{0, 1, 1};
    mesh.setVertexMap(std::move(indices));
    EXPECT_TRUE(indices.empty());
    EXPECT_EQ(mesh.vertexMap, (std::vector<uint32_t>{0, 1, 1}));
    EXPECT_EQ(mesh.version, 3u);
    mesh.setVertexMap({});
    EXPECT_TRUE(mesh.vertexMap.empty());
    EXPECT_EQ(mesh.version, 4u);
}

TEST(Mesh, VertexMapFitsOnlyWhenEveryIndexIsBelowTheVertexCount)
{
    Mesh mesh = meshOfTwoVertices();
    EXPECT_TRUE(VertexMapFitsVertices(mesh));
    mesh.setVertexMap({0, 1, 1});
    EXPECT_TRUE(VertexMapFitsVertices(mesh));
    mesh.setVertexMap({0, 2, 1});
    EXPECT_FALSE(VertexMapFitsVertices(mesh));
    mesh.setVertexMap({4294967295u});
    EXPECT_FALSE(VertexMapFitsVertices(mesh));
}

// The renderer keys GPU buffers by this id: a reused address or a copy must never look like the same mesh.
TEST(Mesh, EveryMeshCopyAndAssignmentGetsItsOwnId)
{
    Mesh first;
    Mesh second;
    EXPECT_NE(static_cast<uint64_t>(first.id), static_cast<uint64_t>(second.id));

    Mesh copy(first);
    EXPECT_NE(static_cast<uint64_t>(copy.id), static_cast<uint64_t>(first.id));

    const uint64_t before = second.id;
    second = first;
    EXPECT_NE(static_cast<uint64_t>(second.id), before);
    EXPECT_NE(static_cast<uint64_t>(second.id), static_cast<uint64_t>(first.id));

    auto heap = std::make_unique<Mesh>();
    const uint64_t freedId = heap->id;
    heap.reset();
    auto reused = std::make_unique<Mesh>();
    EXPECT_NE(static_cast<uint64_t>(reused->id), freedId);
}

} // namespace
} // namespace Orvel3D
