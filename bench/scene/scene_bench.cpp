// Costs of the scene layer's per-frame work: ray casts against a scene of 10,000 triangles spread over 100 nodes,
// and one animation update of 1,000 playing clips.
#include "raycast_reference.h"
#include "scene/animation_state.h"
#include "scene/mesh.h"
#include "scene/raycast.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace Orvel3D;

constexpr int NodeCount = 100;
constexpr int TrianglesPerNode = 100;

// 100 nodes on a 10 x 10 grid in the plane y = 0, each with a 10 x 5 grid of quads (100 triangles) facing up,
// rotated a little so the world matrices are not trivial.
struct RaycastScene
{
    RaycastScene()
    {
        for (int n = 0; n < NodeCount; ++n)
        {
            auto mesh = std::make_unique<Mesh>();
            for (int q = 0; q < TrianglesPerNode / 2; ++q)
            {
                const float x = static_cast<float>(q % 10) * 0.1f;
                const float z = static_cast<float>(q / 10) * 0.2f;
                auto vertex = [](float vx, float vz) {
                    VertexPC v;
                    v.x = vx;
                    v.z = vz;
                    return v;
                };
                mesh->vertices.push_back(vertex(x, z));
                mesh->vertices.push_back(vertex(x, z + 0.2f));
                mesh->vertices.push_back(vertex(x + 0.1f, z));
                mesh->vertices.push_back(vertex(x + 0.1f, z));
                mesh->vertices.push_back(vertex(x, z + 0.2f));
                mesh->vertices.push_back(vertex(x + 0.1f, z + 0.2f));
            }
            SceneNode* node = scene.addNode("tile" + std::to_string(n));
            node->position[0] = static_cast<float>(n % 10);
            node->position[2] = static_cast<float>(n / 10);
            node->rotation[1] = 0.01f * static_cast<float>(n);
            node->mesh = mesh.get();
            meshes.push_back(std::move(mesh));
        }
    }

    std::vector<std::unique_ptr<Mesh>> meshes;
    Scene scene;
};

using NearestFn = std::optional<RaycastHit> (*)(const Scene*, const float*, const float*, float, uint32_t);
using AllFn = void (*)(const Scene*, const float*, const float*, float, uint32_t, std::vector<RaycastHit>&);

bool sameHit(const RaycastHit& a, const RaycastHit& b)
{
    return a.nodeId == b.nodeId && a.distance == b.distance && std::equal(a.point, a.point + 3, b.point) &&
           std::equal(a.normal, a.normal + 3, b.normal);
}

// The engine's casts must give exactly what testing every triangle gives: checked over a fan of rays across the
// grid (straight down, slanted, grazing along the tiles' plane, from below) before anything is timed.
bool castsMatchTheReference(const Scene& scene)
{
    const float directions[][3] = {{0, -1, 0}, {1, -1, 1}, {0.3f, -1, -0.2f}, {1, 0, 0.5f}, {-1, 1e-3f, 0}, {0, 1, 0}};
    for (int i = 0; i < 400; ++i)
    {
        const float origin[3] = {-1.0f + 0.0275f * static_cast<float>(i), i % 7 == 0 ? 0.0f : 3.0f,
                                 -1.0f + 0.0275f * static_cast<float>((i * 37) % 400)};
        for (const auto& direction : directions)
        {
            const auto fast = RaycastFromPoint(&scene, origin, direction, 0.0f, 0);
            const auto slow = RaycastReference::Nearest(&scene, origin, direction, 0.0f, 0);
            if (fast.has_value() != slow.has_value() || (fast && !sameHit(*fast, *slow)))
                return false;
            std::vector<RaycastHit> fastAll;
            std::vector<RaycastHit> slowAll;
            RaycastFromPointAll(&scene, origin, direction, 0.0f, 0, fastAll);
            RaycastReference::All(&scene, origin, direction, 0.0f, 0, slowAll);
            if (!std::equal(fastAll.begin(), fastAll.end(), slowAll.begin(), slowAll.end(), sameHit))
                return false;
        }
    }
    return true;
}

void raycastNearest(benchmark::State& state, NearestFn cast)
{
    RaycastScene world;
    if (!castsMatchTheReference(world.scene))
    {
        state.SkipWithError("the casts differ from testing every triangle");
        return;
    }
    const float origin[3] = {5.05f, 10.0f, 5.05f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cast(&world.scene, origin, down, 0.0f, 0));
    }
    state.SetItemsProcessed(state.iterations() * NodeCount * TrianglesPerNode);
}

void raycastAll(benchmark::State& state, AllFn cast)
{
    RaycastScene world;
    const float origin[3] = {-1.0f, 10.0f, -1.0f};
    const float slanted[3] = {1.0f, -1.0f, 1.0f};
    std::vector<RaycastHit> hits;
    for (auto _ : state)
    {
        hits.clear();
        cast(&world.scene, origin, slanted, 0.0f, 0, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.SetItemsProcessed(state.iterations() * NodeCount * TrianglesPerNode);
}

// Items are triangles: the time per item is the cost per triangle of the scene. "Reference" is the cast that
// tests every triangle in world space, as the engine did before it culled nodes by their boxes.
void BM_RaycastNearest_10kTriangles100Nodes(benchmark::State& state)
{
    raycastNearest(state, RaycastFromPoint);
}
BENCHMARK(BM_RaycastNearest_10kTriangles100Nodes);

void BM_RaycastNearest_10kTriangles100Nodes_Reference(benchmark::State& state)
{
    raycastNearest(state, RaycastReference::Nearest);
}
BENCHMARK(BM_RaycastNearest_10kTriangles100Nodes_Reference);

void BM_RaycastAll_10kTriangles100Nodes(benchmark::State& state)
{
    raycastAll(state, RaycastFromPointAll);
}
BENCHMARK(BM_RaycastAll_10kTriangles100Nodes);

void BM_RaycastAll_10kTriangles100Nodes_Reference(benchmark::State& state)
{
    raycastAll(state, RaycastReference::All);
}
BENCHMARK(BM_RaycastAll_10kTriangles100Nodes_Reference);

// 1,000 clips of one long action (three curves of 24 keys, four markers), each with its own prefix; the clock
// advances one 60 Hz frame per update so every clip evaluates its curves and tests its markers.
void BM_AnimationUpdate_1000Clips(benchmark::State& state)
{
    BlendActionData action;
    action.frameStart = 0.0f;
    action.frameEnd = 1e7f;
    for (const char* path : {"location", "rotation_euler", "[\"speed\"]"})
    {
        BlendFCurveData curve;
        curve.rnaPath = path;
        for (int k = 0; k < 24; ++k)
        {
            curve.keys.push_back({static_cast<float>(k) * 1e5f, static_cast<float>(k)});
        }
        action.fcurves.push_back(curve);
    }
    for (int m = 1; m <= 4; ++m)
    {
        action.markers.push_back({"marker" + std::to_string(m), static_cast<float>(m) * 2e6f});
    }
    AnimationState animation;
    animation.registerActions("bench.blend", "", {{"Loop", action}});
    for (int c = 0; c < 1000; ++c)
    {
        animation.playClip("bench.blend", "Actor" + std::to_string(c) + ".", "Loop", {false, 0.0, 1.0});
    }
    double clock = 0.0;
    for (auto _ : state)
    {
        clock += 1.0 / 60.0;
        animation.update(clock);
    }
    if (animation.clips.size() != 1000)
    {
        state.SkipWithError("clips ended during the run");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AnimationUpdate_1000Clips);

} // namespace

// A chain of 100,000 nodes built outside any scene, one new leaf at a time under the last node (top-down) and one
// new parent at a time over the chain built so far (bottom-up), as loaders build trees before attaching them.
void BM_ChainOutsideScene_TopDown100k(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto top = std::make_unique<SceneNode>();
        SceneNode* tip = top.get();
        for (int i = 0; i < 100000; ++i)
        {
            tip = tip->addChild(std::make_unique<SceneNode>());
        }
        benchmark::DoNotOptimize(tip);
    }
}
BENCHMARK(BM_ChainOutsideScene_TopDown100k)->Unit(benchmark::kMillisecond);

void BM_ChainOutsideScene_BottomUp100k(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto chain = std::make_unique<SceneNode>();
        for (int i = 0; i < 100000; ++i)
        {
            auto parent = std::make_unique<SceneNode>();
            parent->addChild(std::move(chain));
            chain = std::move(parent);
        }
        benchmark::DoNotOptimize(chain.get());
    }
}
BENCHMARK(BM_ChainOutsideScene_BottomUp100k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
