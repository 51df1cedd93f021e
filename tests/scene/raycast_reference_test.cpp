// The engine's ray casts skip nodes whose box the ray misses; these tests hold them to the casts that test every
// triangle (raycast_reference.cpp): the same hits in the same order, equal to the float, over scenes with nested,
// rotated, unevenly scaled and flattened nodes and rays aimed at vertices, along edges and across planes.
#include "raycast_reference.h"

#include "scene/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace Orvel3D
{
namespace
{

// Builds a 40-node scene from one seed. The same seed gives the same scene and rays, so the seed
// and ray number printed by SCOPED_TRACE reproduce a failure.
struct RandomScene
{
    explicit RandomScene(uint32_t seed) : random(seed)
    {
        std::vector<SceneNode*> placed;
        for (int n = 0; n < 40; ++n)
        {
            // From n = 3 on, every third node goes under a randomly picked earlier node; the rest
            // sit at top level, giving nesting several levels deep.
            SceneNode* parent = placed.empty() || n % 3 != 0 ? nullptr : placed[pick(placed.size())];
            SceneNode* node = parent ? parent->addChild(std::make_unique<SceneNode>()) : scene.addNode("n");
            node->name = "n" + std::to_string(n);
            for (int i = 0; i < 3; ++i)
            {
                node->position[i] = uniform(-6.0f, 6.0f);
                node->rotation[i] = uniform(-3.2f, 3.2f);
                node->scale[i] = uniform(0.2f, 3.0f);
            }
            // Nodes 5, 16, 27 and 38 get one scale axis set to zero.
            if (n % 11 == 5)
            {
                node->scale[n % 3] = 0.0f; // a node flattened to a plane: its matrix has no inverse
            }
            // Layers alternate between 1 (even n) and 2 (odd n), so masks 1 and 2 each admit half
            // the nodes and mask 0 admits all.
            node->collisionLayers = 1u << (n % 2);
            node->mesh = addMesh(n);
            placed.push_back(node);
        }
    }

    Mesh* addMesh(int n)
    {
        auto mesh = std::make_unique<Mesh>();
        // Between 3 and 14 vertices.
        const int vertexCount = 3 + static_cast<int>(pick(12));
        for (int v = 0; v < vertexCount; ++v)
        {
            VertexPC vertex;
            vertex.x = uniform(-1.0f, 1.0f);
            vertex.y = n % 4 == 0 ? 0.0f : uniform(-1.0f, 1.0f); // some meshes lie flat
            vertex.z = uniform(-1.0f, 1.0f);
            mesh->vertices.push_back(vertex);
        }
        // Even-numbered meshes are indexed with 3 * vertexCount random indices. When n % 6 == 0
        // the range also includes vertexCount itself, an out-of-range index the casts must skip.
        if (n % 2 == 0)
        {
            std::vector<uint32_t> indices;
            for (int i = 0; i < 3 * vertexCount; ++i)
            {
                indices.push_back(static_cast<uint32_t>(pick(static_cast<size_t>(vertexCount) + (n % 6 == 0))));
            }
            mesh->setVertexMap(std::move(indices));
        }
        meshes.push_back(std::move(mesh));
        return meshes.back().get();
    }

    // A world-space vertex of a random mesh, to aim rays at corners and edges.
    void worldVertex(float out[3])
    {
        // Collects every mesh node with a copy of its world matrix, for use after the walk.
        std::vector<std::pair<const SceneNode*, std::array<float, 16>>> nodes;
        scene.forEachNodeWithWorldMatrix([&](const SceneNode& node, const float world[16]) {
            if (node.mesh)
            {
                std::array<float, 16> m;
                std::copy(world, world + 16, m.begin());
                nodes.emplace_back(&node, m);
            }
        });
        const auto& [node, world] = nodes[pick(nodes.size())];
        const VertexPC& v = node->mesh->vertices[pick(node->mesh->vertices.size())];
        for (int r = 0; r < 3; ++r)
        {
            // Applies the matrix's first three rows, rotation, scale and translation, with no
            // division by w.
            out[r] = world[r] * v.x + world[4 + r] * v.y + world[8 + r] * v.z + world[12 + r];
        }
    }

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }
    // Returns an index in [0, count - 1].
    size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); }

    // Seeded in the initialiser list and used in the constructor body, so it must be ready before
    // the scene is filled.
    std::mt19937 random;
    Scene scene;
    std::vector<std::unique_ptr<Mesh>> meshes;
};

// Exact float equality throughout: the culled casts must reproduce the reference's arithmetic, not
// just come close to it.
void expectSameHit(const RaycastHit& fast, const RaycastHit& slow)
{
    EXPECT_EQ(fast.nodeId, slow.nodeId);
    EXPECT_EQ(fast.nodeName, slow.nodeName);
    EXPECT_EQ(fast.distance, slow.distance);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(fast.point[i], slow.point[i]);
        EXPECT_EQ(fast.normal[i], slow.normal[i]);
    }
}

TEST(RaycastReference, CulledCastsEqualTestingEveryTriangle)
{
    size_t hitsSeen = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed)
    {
        RandomScene world(seed);
        for (int i = 0; i < 600; ++i)
        {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " ray " << i);
            float origin[3];
            float target[3];
            for (int k = 0; k < 3; ++k)
            {
                origin[k] = world.uniform(-15.0f, 15.0f);
            }
            world.worldVertex(target);
            // On these rays the origin is another vertex, so the ray passes through two vertices
            // and can run along an edge or within a plane.
            if (i % 3 == 1)
            {
                // Along the line through two vertices: rays that run along edges and planes.
                world.worldVertex(origin);
            }
            float direction[3] = {target[0] - origin[0], target[1] - origin[1], target[2] - origin[2]};
            if (i % 5 == 0)
            {
                direction[0] = world.uniform(-1.0f, 1.0f); // and some that aim nowhere in particular
            }
            // Every fourth ray gets a limit between 0.5 and 20; the rest pass 0, meaning no limit.
            const float maxDistance = i % 4 == 0 ? world.uniform(0.5f, 20.0f) : 0.0f;
            // Masks cycle through 0 (all nodes), 1 (even nodes) and 2 (odd nodes).
            const uint32_t layerMask = static_cast<uint32_t>(i % 3);

            const auto fast = RaycastFromPoint(&world.scene, origin, direction, maxDistance, layerMask);
            const auto slow = RaycastReference::Nearest(&world.scene, origin, direction, maxDistance, layerMask);
            // ASSERT rather than EXPECT, so the dereference and indexing below never run past a
            // shorter result.
            ASSERT_EQ(fast.has_value(), slow.has_value());
            if (fast)
            {
                expectSameHit(*fast, *slow);
            }
            std::vector<RaycastHit> fastAll;
            std::vector<RaycastHit> slowAll;
            RaycastFromPointAll(&world.scene, origin, direction, maxDistance, layerMask, fastAll);
            RaycastReference::All(&world.scene, origin, direction, maxDistance, layerMask, slowAll);
            ASSERT_EQ(fastAll.size(), slowAll.size());
            for (size_t h = 0; h < fastAll.size(); ++h)
            {
                expectSameHit(fastAll[h], slowAll[h]);
            }
            hitsSeen += slowAll.size();
        }
    }
    // The rays must actually hit things for the comparison to mean anything.
    EXPECT_GT(hitsSeen, 1000u);
}

TEST(MeshBounds, FollowTheVersionAndFlagNonNumbers)
{
    Mesh mesh;
    mesh.vertices = {{1, 2, 3}, {-1, 5, 0}};
    const MeshBounds& first = mesh.getBounds();
    EXPECT_EQ(first.min[0], -1.0f);
    EXPECT_EQ(first.max[1], 5.0f);
    EXPECT_EQ(first.max[2], 3.0f);
    EXPECT_TRUE(first.isFinite);

    // Bounds of (1,2,3) and (-1,5,0) are min x -1, max y 5, max z 3. Setting vertex 0's px to 7
    // must raise max x, and a NaN pz must clear isFinite. The copy, given a single vertex at the
    // origin, gets bounds from its own vertices.
    ASSERT_TRUE(mesh.setVertexAttribute(0, "px", 7.0f));
    EXPECT_EQ(mesh.getBounds().max[0], 7.0f);
    ASSERT_TRUE(mesh.setVertexAttribute(1, "pz", std::nanf("")));
    EXPECT_FALSE(mesh.getBounds().isFinite);

    Mesh copy = mesh;
    copy.vertices = {{0, 0, 0}};
    EXPECT_TRUE(copy.getBounds().isFinite);
    EXPECT_EQ(copy.getBounds().max[0], 0.0f);
}

} // namespace
} // namespace Orvel3D
