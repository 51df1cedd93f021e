// Costs of the scene bindings through a real game script in the real WrenVm:
//   - one scripted frame with 1,000 nodes under a scene, each moved and turned in update(dt) and all drawn by
//     Scene.draw() in draw(): script, bindings and the scene walk, up to the filled graphics state (the
//     renderer's apply and recording are not part of it);
//   - Raycast.fromPoint from a script against 10,000 triangles in 100 nodes, per cast, against the same cast
//     made by C++ alone on the same geometry.
#include "scene/raycast.h"
#include "scene/scene.h"
#include "wren/wren_vm.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace Orvel3D;

constexpr int MovedNodes = 1000;
constexpr int CastsPerCommand = 1000;
constexpr int TileNodes = 100;
constexpr int TrianglesPerTile = 100;

const char* s_game = R"wren(
import "engine" for Scene, Node, Mesh, Raycast

class Game {
    construct new() {}
    init() {
        // 1,000 nodes sharing ten meshes.
        __scene = Scene.new()
        var meshes = []
        for (i in 0...10) {
            meshes.add(Mesh.new([[0, 0, 0, 1, 0, 0], [0.1, 0, 0, 0, 1, 0], [0, 0.1, 0, 0, 0, 1]], "triangles"))
        }
        __nodes = []
        for (i in 0...1000) {
            var node = __scene.addNode("n%(i)")
            node.setMesh(meshes[i % 10])
            __nodes.add(node)
        }
        __time = 0

        // 100 tiles on a 10 x 10 grid in the plane y = 0, each a 10 x 5 grid of quads facing up (100 triangles),
        // turned a little so the world matrices are not trivial.
        __tiles = Scene.new()
        for (n in 0...100) {
            var vertices = []
            for (q in 0...50) {
                var x = (q % 10) * 0.1
                var z = (q / 10).floor * 0.2
                for (p in [[x, z], [x, z + 0.2], [x + 0.1, z], [x + 0.1, z], [x, z + 0.2], [x + 0.1, z + 0.2]]) {
                    vertices.add([p[0], 0, p[1], 1, 1, 1])
                }
            }
            var tile = __tiles.addNode("tile%(n)")
            tile.setMesh(Mesh.new(vertices, "triangles"))
            tile.setPosition(n % 10, 0, (n / 10).floor)
            tile.yaw = 0.01 * n
        }
    }
    update(dt) {
        __time = __time + dt
        var t = __time
        var i = 0
        for (node in __nodes) {
            node.setPosition((i % 40) * 0.05 - 1 + t, (i / 40).floor * 0.08 - 1, 0)
            node.yaw = t + i
            i = i + 1
        }
    }
    draw() { __scene.draw() }
    #!command
    casts() {
        var scene = __tiles
        var found = 0
        for (i in 0...1000) {
            if (Raycast.fromPoint(scene, 5.05, 10, 5.05, 0, -1, 0) != null) found = found + 1
        }
        if (found != 1000) Fiber.abort("the casts missed")
    }
}
)wren";

void loadGame(benchmark::State& state, WrenVm& wren)
{
    if (!wren.loadGameScript("game", s_game))
    {
        state.SkipWithError("the benchmark game did not load");
    }
}

// One frame: update(dt) moving 1,000 nodes and draw() walking them with Scene.draw().
void BM_ScriptedScene_1000NodesMovedAndDrawn(benchmark::State& state)
{
    WrenVm wren;
    loadGame(state, wren);
    for (auto _ : state)
    {
        wren.update(0.016);
        wren.draw();
        benchmark::DoNotOptimize(wren.graphics.drawCommands.data());
    }
    if (wren.graphics.drawCommands.size() != MovedNodes)
    {
        state.SkipWithError(("the frame queued " + std::to_string(wren.graphics.drawCommands.size()) +
                             " draws, not 1,000: " + wren.errorsText())
                                .c_str());
    }
}

// Scene.draw() alone on the same 1,000 nodes, moved by update(dt) before every frame: the scene walk, the world
// matrices and the queued draws, in this thread's CPU time (update is not counted); the time per frame in µs,
// divided by 1,000, is the time per node in µs.
void BM_SceneDraw_1000MovedNodes(benchmark::State& state)
{
    WrenVm wren;
    loadGame(state, wren);
    const auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    for (auto _ : state)
    {
        wren.update(0.016);
        const double start = threadSeconds();
        wren.draw();
        state.SetIterationTime(threadSeconds() - start);
    }
    if (wren.graphics.drawCommands.size() != MovedNodes)
    {
        state.SkipWithError("the frame did not queue 1,000 draws");
    }
}

void BM_ScriptRaycast_10kTriangles100Nodes(benchmark::State& state)
{
    WrenVm wren;
    loadGame(state, wren);
    for (auto _ : state)
    {
        wren.executeTerminalCommand("casts");
    }
    if (!wren.errors().empty())
    {
        state.SkipWithError("the script's casts failed");
    }
    state.counters["s_per_cast"] = benchmark::Counter(static_cast<double>(state.iterations()) * CastsPerCommand,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same geometry and ray in C++ alone.
void BM_CppRaycast_10kTriangles100Nodes(benchmark::State& state)
{
    Scene scene;
    std::vector<std::unique_ptr<Mesh>> meshes;
    for (int n = 0; n < TileNodes; ++n)
    {
        auto mesh = std::make_unique<Mesh>();
        for (int q = 0; q < TrianglesPerTile / 2; ++q)
        {
            const float x = static_cast<float>(q % 10) * 0.1f;
            const float z = static_cast<float>(q / 10) * 0.2f;
            const float corners[6][2] = {{x, z}, {x, z + 0.2f}, {x + 0.1f, z},
                                         {x + 0.1f, z}, {x, z + 0.2f}, {x + 0.1f, z + 0.2f}};
            for (const auto& corner : corners)
            {
                VertexPC v;
                v.x = corner[0];
                v.z = corner[1];
                mesh->vertices.push_back(v);
            }
        }
        SceneNode* node = scene.addNode("tile" + std::to_string(n));
        node->position[0] = static_cast<float>(n % 10);
        node->position[2] = static_cast<float>(n / 10);
        node->rotation[1] = 0.01f * static_cast<float>(n);
        node->mesh = mesh.get();
        meshes.push_back(std::move(mesh));
    }
    const float origin[3] = {5.05f, 10.0f, 5.05f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    for (auto _ : state)
    {
        for (int i = 0; i < CastsPerCommand; ++i)
        {
            benchmark::DoNotOptimize(RaycastFromPoint(&scene, origin, down, 0.0f, 0));
        }
    }
    state.counters["s_per_cast"] = benchmark::Counter(static_cast<double>(state.iterations()) * CastsPerCommand,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ScriptedScene_1000NodesMovedAndDrawn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneDraw_1000MovedNodes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptRaycast_10kTriangles100Nodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CppRaycast_10kTriangles100Nodes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
