/*
 * Checks the engine's ray casts and ray builders on small hand-built scenes whose answers can be
 * worked out by hand: distances, hit points, winding normals, distance limits, layer masks, index
 * lists, node transforms and non-finite input. RaycastFixture owns the meshes and the scene. It
 * adds mesh nodes under the root or a given parent, and it casts from (0, 0, 5) straight down, so
 * a triangle at height z is hit at distance 5 - z. Other tests cover the camera unprojection and
 * node-axis helpers that produce ray origins and directions, and chains of 100,000 nodes.
 */
#include "scene/raycast.h"

#include "scene/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace Orvel3D
{
namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

VertexPC at(float x, float y, float z)
{
    VertexPC v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// A triangle in the plane z = `z` around the (x, y) origin, counter-clockwise seen from +Z.
std::vector<VertexPC> triangleAt(float z)
{
    // The triangle contains (0, 0) and (0.1, 0.1). Its winding gives e1 x e2 = (2,0,0) x (1,2,0) =
    // (0,0,4), a +Z normal.
    return {at(-1, -1, z), at(1, -1, z), at(0, 1, z)};
}

struct RaycastFixture : ::testing::Test
{
    // Meshes are owned by the fixture and nodes only point at them. A new child is added unnamed
    // and named afterwards.
    SceneNode* addMeshNode(const char* name, std::vector<VertexPC> vertices, SceneNode* parent = nullptr)
    {
        meshes.push_back(std::make_unique<Mesh>(std::move(vertices)));
        SceneNode* node = parent ? parent->addChild(std::make_unique<SceneNode>()) : scene.addNode(name);
        node->name = name;
        node->mesh = meshes.back().get();
        return node;
    }

    // The defaults are 0 for no distance limit and mask 0 for every layer.
    std::optional<RaycastHit> castDown(float maxDistance = 0.0f, uint32_t mask = 0) const
    {
        return RaycastFromPoint(&scene, origin, down, maxDistance, mask);
    }

    std::vector<RaycastHit> castDownAll(float maxDistance = 0.0f, uint32_t mask = 0) const
    {
        std::vector<RaycastHit> hits;
        RaycastFromPointAll(&scene, origin, down, maxDistance, mask, hits);
        return hits;
    }

    // Declared before the scene, so it is destroyed after it: no node outlives the mesh it points
    // at.
    std::vector<std::unique_ptr<Mesh>> meshes;
    Scene scene;
    float origin[3] = {0, 0, 5};
    float down[3] = {0, 0, -1};
};

TEST_F(RaycastFixture, HitsKnownTriangleAtKnownDistanceWithWindingNormal)
{
    SceneNode* node = addMeshNode("floor", triangleAt(0));
    std::optional<RaycastHit> hit = castDown();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->nodeId, node->id);
    EXPECT_EQ(hit->nodeName, "floor");
    // From z = 5 straight down to the plane z = 0.
    EXPECT_NEAR(hit->distance, 5.0f, 1e-6f);
    EXPECT_NEAR(hit->point[0], 0, 1e-6f);
    EXPECT_NEAR(hit->point[1], 0, 1e-6f);
    EXPECT_NEAR(hit->point[2], 0, 1e-6f);
    EXPECT_NEAR(hit->normal[2], 1.0f, 1e-6f);

    // An unnormalised direction gives the same distance; from behind the normal keeps its winding.
    const float longDown[3] = {0, 0, -10};
    // (0, 0, -10) is normalised first, so the distance is 5 world units, not a multiple of the
    // direction's length.
    hit = RaycastFromPoint(&scene, origin, longDown, 0, 0);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 5.0f, 1e-6f);
    const float below[3] = {0.1f, 0.1f, -2};
    const float up[3] = {0, 0, 1};
    // From z = -2 upward the triangle is 2 away. The normal is still +Z, because it follows the
    // winding and not the side the ray comes from.
    hit = RaycastFromPoint(&scene, below, up, 0, 0);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 2.0f, 1e-6f);
    EXPECT_NEAR(hit->normal[2], 1.0f, 1e-6f);
}

TEST_F(RaycastFixture, MaxDistanceLimitsNearestStrictlyAndAllInclusively)
{
    addMeshNode("floor", triangleAt(0));
    struct Case
    {
        float maxDistance;
        bool nearest;
        bool all;
    };
    // The hit lies at exactly 5. A limit of 5 keeps it for the list but not for the nearest hit,
    // 4.9 excludes it from both, 5.1 admits it to both, and 0, -1 and NaN all mean no limit.
    const Case cases[] = {
        {5.0f, false, true},
        {4.9f, false, false},
        {5.1f, true, true},
        {0.0f, true, true},
        {-1.0f, true, true},
        {std::numeric_limits<float>::quiet_NaN(), true, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(castDown(c.maxDistance).has_value(), c.nearest) << "max " << c.maxDistance;
        EXPECT_EQ(castDownAll(c.maxDistance).size(), c.all ? 1u : 0u) << "max " << c.maxDistance;
    }
}

TEST_F(RaycastFixture, LayerMaskSkipsNodeButVisitsItsChildren)
{
    SceneNode* parent = addMeshNode("parent", triangleAt(0));
    SceneNode* child = addMeshNode("child", triangleAt(-1), parent);
    child->collisionLayers = 2;
    // Mask 2 skips the parent but still reaches its child one unit lower: 6 away.
    std::optional<RaycastHit> hit = castDown(0, 2);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->nodeName, "child");
    EXPECT_NEAR(hit->distance, 6.0f, 1e-6f);
    EXPECT_EQ(castDown(0, 1)->nodeName, "parent");
    EXPECT_EQ(castDown(0, 0)->nodeName, "parent");
    // Mask 4 shares no bit with either node's layers, so nothing is hit.
    EXPECT_FALSE(castDown(0, 4));
}

TEST_F(RaycastFixture, NearestAndAllOrderMeshesByDistance)
{
    addMeshNode("far", triangleAt(-2));
    addMeshNode("near", triangleAt(2));
    EXPECT_EQ(castDown()->nodeName, "near");
    std::vector<RaycastHit> hits(1);
    hits[0].nodeName = "kept";
    // The list already holds one entry; new hits are appended behind it.
    RaycastFromPointAll(&scene, origin, down, 0, 0, hits);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].nodeName, "kept");
    EXPECT_EQ(hits[1].nodeName, "near");
    // Near at z = 2 is 3 away; far at z = -2 is 7 away.
    EXPECT_NEAR(hits[1].distance, 3.0f, 1e-6f);
    EXPECT_EQ(hits[2].nodeName, "far");
    EXPECT_NEAR(hits[2].distance, 7.0f, 1e-6f);
}

TEST_F(RaycastFixture, EmptyOrMissingSceneAndRayOnThePlaneGiveNothing)
{
    std::vector<RaycastHit> hits;
    // With a null scene the cast returns no hit, and the list call leaves the vector empty.
    EXPECT_FALSE(RaycastFromPoint(nullptr, origin, down, 0, 0));
    RaycastFromPointAll(nullptr, origin, down, 0, 0, hits);
    // A scene with no nodes yet has no root, so the cast finds nothing.
    EXPECT_FALSE(castDown());
    RaycastFromPointAll(&scene, origin, down, 0, 0, hits);
    EXPECT_TRUE(hits.empty());

    addMeshNode("floor", triangleAt(0));
    const float onPlane[3] = {0, 0, 0};
    // The origin lies on the triangle's plane: distance 0 is not a hit.
    EXPECT_FALSE(RaycastFromPoint(&scene, onPlane, down, 0, 0));
    const float zero[3] = {0, 0, 0};
    // A zero direction cannot be normalised, so no triangle is hit.
    EXPECT_FALSE(RaycastFromPoint(&scene, origin, zero, 0, 0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float nanOrigin[3] = {nan, 0, 5};
    EXPECT_FALSE(RaycastFromPoint(&scene, nanOrigin, down, 0, 0));
    RaycastFromPointAll(&scene, nanOrigin, down, 0, 0, hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(RaycastFixture, TrianglesAreFormedFromWholeTriplesWhateverTheDrawMode)
{
    // 7 vertices: two triangles (at z = 0 and z = -1), the 7th ignored; "lines" mode is still tested as triangles.
    std::vector<VertexPC> vertices = triangleAt(0);
    for (const VertexPC& v : triangleAt(-1))
    {
        vertices.push_back(v);
    }
    // A seventh vertex short of a triple; it sits above the origin at z = 3.
    vertices.push_back(at(0, 0, 3));
    // Draw mode 3 does not change how triangles are formed.
    addMeshNode("seven", vertices)->mesh->drawMode = 3;
    // Only 2 vertices form no triangle, so this mesh, though nearest at z = 1, gives no hit.
    addMeshNode("two", {at(-1, -1, 1), at(1, -1, 1)});
    // Two hits from "seven": z = 0 at distance 5 and z = -1 at distance 6.
    EXPECT_EQ(castDownAll().size(), 2u);
    EXPECT_EQ(castDown()->nodeName, "seven");
}

TEST_F(RaycastFixture, IndexListSelectsTrianglesAndOutOfRangeIndicesAreSkipped)
{
    std::vector<VertexPC> vertices = triangleAt(0);
    for (const VertexPC& v : triangleAt(-1))
    {
        vertices.push_back(v);
    }
    SceneNode* node = addMeshNode("indexed", vertices);
    // Triangle 0 names vertex 99 (skipped), triangle 1 is the lower one, trailing index ignored.
    node->mesh->setVertexMap({0, 1, 99, 3, 4, 5, 0});
    std::vector<RaycastHit> hits = castDownAll();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].distance, 6.0f, 1e-6f);
    // The largest uint32_t index is out of range, so the only triangle is skipped.
    node->mesh->setVertexMap({4294967295u, 0, 1});
    EXPECT_FALSE(castDown());
}

// One triangle listed 1000 times puts 1000 hits on the ray: the list asks before each growth, holds the nodes
// instead of copies of their names, and a refusal stops the cast with nothing listed.
TEST_F(RaycastFixture, AllHitsAskBeforeTheirListGrowsAndStopWhenRefused)
{
    SceneNode* node = addMeshNode("a name longer than any short-string buffer holds", triangleAt(0));
    std::vector<uint32_t> indices;
    // 3000 indices repeat 0, 1, 2, giving 1000 copies of the same triangle, each hit at distance
    // 5.
    for (int i = 0; i < 3000; ++i)
    {
        indices.push_back(static_cast<uint32_t>(i % 3));
    }
    node->mesh->setVertexMap(std::move(indices));

    std::vector<RaycastNodeHit> hits;
    size_t asked = 0;
    // The callback receives the byte count the list is about to grow to; returning true lets it
    // grow.
    ASSERT_TRUE(RaycastFromPointAllNodes(&scene, origin, down, 0.0f, 0, hits, [&](size_t bytes) {
        asked = bytes;
        return true;
    }));
    ASSERT_EQ(hits.size(), 1000u);
    EXPECT_EQ(hits[0].node, node);
    // Node hits point at the node, so the name in the hit is left empty.
    EXPECT_TRUE(hits[0].hit.nodeName.empty());
    EXPECT_GE(asked, hits.size() * sizeof(RaycastNodeHit));

    const size_t limit = 100 * sizeof(RaycastNodeHit);
    // The callback refuses any growth past 100 entries' worth of bytes.
    EXPECT_FALSE(RaycastFromPointAllNodes(&scene, origin, down, 0.0f, 0, hits, [&](size_t bytes) {
        EXPECT_LE(bytes, 2 * limit) << "nothing is asked after a refusal";
        return bytes <= limit;
    }));
    // The refusal also empties the list left full by the previous call.
    EXPECT_TRUE(hits.empty());
    // The name-copying list is unaffected, and its last entry carries a full copy of the long
    // name.
    EXPECT_EQ(castDownAll().size(), 1000u);
    EXPECT_EQ(castDownAll()[999].nodeName, node->name);
}

TEST_F(RaycastFixture, NodeTransformsAreAppliedToTheMesh)
{
    // A triangle 1 unit below its node, the node scaled by 2: hit 2 units below the origin.
    SceneNode* node = addMeshNode("scaled", triangleAt(-1));
    // The local z = -1 plane, scaled by 2, lies at world z = -2, which is 2 below the start.
    node->scale[0] = node->scale[1] = node->scale[2] = 2.0f;
    const float start[3] = {0, 0, 0};
    std::optional<RaycastHit> hit = RaycastFromPoint(&scene, start, down, 0, 0);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 2.0f, 1e-6f);

    // A parent yawed by pi/2 stands the child's triangle up facing +X.
    SceneNode* turned = scene.addNode("turned");
    turned->rotation[1] = Pi / 2;
    turned->position[0] = -10;
    // The yaw turns local -Z to -X, so the triangle's plane lies at x = -1 - 10 = -11.
    addMeshNode("wall", triangleAt(-1), turned);
    const float east[3] = {5, 0, 0};
    const float west[3] = {-1, 0, 0};
    hit = RaycastFromPoint(&scene, east, west, 0, 0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->nodeName, "wall");
    // From x = 5 to x = -11 is 16.
    EXPECT_NEAR(hit->distance, 16.0f, 1e-5f);
    // The local +Z winding normal is turned by the yaw to +X.
    EXPECT_NEAR(hit->normal[0], 1.0f, 1e-5f);
}

TEST_F(RaycastFixture, CameraUnprojectThroughCentreLooksForward)
{
    Camera noNode;
    float rayOrigin[3];
    float direction[3];
    // Without a camera node, the centre pixel of 800 x 600 gives a ray from the origin along -Z.
    RaycastFromCameraUnproject(&noNode, 1.0f, 400, 300, 800, 600, false, rayOrigin, direction);
    EXPECT_EQ(rayOrigin[2], 0.0f);
    EXPECT_EQ(direction[2], -1.0f);
    // A null camera gives the same forward direction.
    RaycastFromCameraUnproject(nullptr, 1.0f, 400, 300, 800, 600, false, rayOrigin, direction);
    EXPECT_EQ(direction[2], -1.0f);

    Camera camera;
    camera.fovY = Pi / 2;
    camera.nearZ = 1.0f;
    camera.farZ = 3.0f;
    camera.node = scene.addNode("eye");
    // A node at the origin with no rotation; the centre pixel maps to NDC (0, 0), straight ahead.
    RaycastFromCameraUnproject(&camera, 4.0f / 3.0f, 400, 300, 800, 600, false, rayOrigin, direction);
    EXPECT_NEAR(direction[0], 0, 1e-6f);
    EXPECT_NEAR(direction[1], 0, 1e-6f);
    EXPECT_NEAR(direction[2], -1, 1e-6f);
    EXPECT_NEAR(rayOrigin[2], -1.5f, 1e-5f) << "origin on the plane of normalised depth 0";

    // The top-left pixel corner in pixels equals NDC (-1, -1), which points up-left (screen y grows down).
    float ndcOrigin[3];
    float ndcDirection[3];
    RaycastFromCameraUnproject(&camera, 1.0f, 0, 0, 800, 600, false, rayOrigin, direction);
    // With the last flag set, (-1, -1) is read as NDC and must match pixel (0, 0).
    RaycastFromCameraUnproject(&camera, 1.0f, -1, -1, 800, 600, true, ndcOrigin, ndcDirection);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(direction[i], ndcDirection[i], 1e-6f);
    }
    EXPECT_LT(direction[0], 0.0f);
    EXPECT_GT(direction[1], 0.0f);
}

TEST(Raycast, DirectionFromNodeFollowsAxisAndKeepsRequestedLength)
{
    Scene scene;
    SceneNode* node = scene.addNode("n");
    node->position[1] = 2.0f;
    // Scale 3 must not change the direction's length, which is set by the requested length alone.
    node->scale[0] = node->scale[1] = node->scale[2] = 3.0f;
    node->rotation[1] = Pi / 2;
    struct Case
    {
        int axis;
        float length;
        float expected[3];
    };
    // Axes 7 and -2 give the same result as axis 0. A negative length reverses the direction, and
    // length 0 gives a zero vector.
    const Case cases[] = {
        {0, 10, {-10, 0, 0}}, {7, 10, {-10, 0, 0}}, {-2, 1, {-1, 0, 0}}, {4, 2, {0, 2, 0}},
        {3, 1, {0, 0, -1}},  {0, -10, {10, 0, 0}},  {0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        float rayOrigin[3];
        float direction[3];
        RaycastDirectionFromNode(node, c.axis, c.length, rayOrigin, direction);
        EXPECT_NEAR(rayOrigin[1], 2.0f, 1e-6f);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(direction[i], c.expected[i], 1e-5f) << "axis " << c.axis << " component " << i;
        }
    }
    float untouched[3] = {7, 7, 7};
    float untouchedDirection[3] = {7, 7, 7};
    // A null node leaves both outputs untouched.
    RaycastDirectionFromNode(nullptr, 0, 1, untouched, untouchedDirection);
    EXPECT_EQ(untouched[0], 7.0f);
    EXPECT_EQ(untouchedDirection[0], 7.0f);
}

TEST_F(RaycastFixture, DeepChainIsCastWithoutRecursion)
{
    constexpr int Depth = 100000;
    SceneNode* tip = scene.addNode("start");
    for (int i = 0; i < Depth; ++i)
    {
        tip = tip->addChild(std::make_unique<SceneNode>());
        // 100,000 steps of -0.0001 put the tip at z = -10, 15 below the origin; the 0.01 tolerance
        // absorbs rounding summed over the chain.
        tip->position[2] = -0.0001f;
    }
    meshes.push_back(std::make_unique<Mesh>(triangleAt(0)));
    tip->mesh = meshes.back().get();
    tip->name = "tip";
    std::optional<RaycastHit> hit = castDown();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->nodeName, "tip");
    EXPECT_NEAR(hit->distance, 15.0f, 0.01f);
}

// Triangles with no area, and nodes whose transforms hold NaN or overflow to infinity, are never hit: no hit at
// a non-number point, and the good mesh behind them is still found.
TEST_F(RaycastFixture, DegenerateTrianglesAndNonFiniteTransformsGiveNoHit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = std::numeric_limits<float>::max();
    // Three equal corners: the triangle has no area, so det is 0.
    addMeshNode("point", {at(0, 0, 3), at(0, 0, 3), at(0, 0, 3)});
    // Collinear corners likewise give det 0.
    addMeshNode("line", {at(-1, 0, 2), at(0, 0, 2), at(1, 0, 2)});
    struct Case
    {
        const char* name;
        int field; // 0 position, 1 rotation, 2 scale
        float value;
    };
    // Each case puts the value in all three components. Zero scale flattens the triangle to no
    // area; the maximum float overflows when scaled further.
    const Case cases[] = {{"nanPosition", 0, nan}, {"nanRotation", 1, nan}, {"nanScale", 2, nan},
                          {"zeroScale", 2, 0.0f},  {"hugeScale", 2, huge}};
    for (const Case& c : cases)
    {
        SceneNode* node = addMeshNode(c.name, triangleAt(1));
        float* target = c.field == 0 ? node->position : c.field == 1 ? node->rotation : node->scale;
        target[0] = target[1] = target[2] = c.value;
    }
    // The farthest mesh at z = -2, 7 below; every bad node sits above it at z = 1.
    addMeshNode("floor", triangleAt(-2));
    // The huge scale's triangle covers the ray with an infinite or overflowing plane; a hit there must at least
    // be a number.
    const std::vector<RaycastHit> hits = castDownAll();
    for (const RaycastHit& hit : hits)
    {
        EXPECT_TRUE(std::isfinite(hit.distance)) << hit.nodeName;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(std::isfinite(hit.point[i])) << hit.nodeName;
            EXPECT_TRUE(std::isfinite(hit.normal[i])) << hit.nodeName;
        }
        EXPECT_NE(hit.nodeName, "point");
        EXPECT_NE(hit.nodeName, "line");
        EXPECT_NE(hit.nodeName, "nanPosition");
        EXPECT_NE(hit.nodeName, "nanRotation");
        EXPECT_NE(hit.nodeName, "nanScale");
        EXPECT_NE(hit.nodeName, "zeroScale");
    }
    ASSERT_FALSE(hits.empty());
    // The floor must still be reached and, being farthest, must come last.
    EXPECT_EQ(hits.back().nodeName, "floor");
}

} // namespace
} // namespace Orvel3D
