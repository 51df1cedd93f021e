// Costs of the Wren host's bindings, measured through a real game script in the real WrenVm:
//   - one foreign call (Mesh.getVertexCount()) against a Wren method doing the same, in a script loop;
//   - one frame's draw() queueing 1,000 meshes, each with its own model matrix: the script, the bindings and
//     the graphics state it fills, per queued draw (the renderer's apply and recording are not part of it).
#include "wren/wren_vm.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

using namespace Orvel3D;

constexpr int CallsPerCommand = 100000;
constexpr int MeshCount = 1000;

const char* s_game = R"wren(
import "engine" for Graphics, Mesh

class Counted {
    construct new() { _count = 3 }
    getVertexCount() { _count }
}

class Game {
    construct new() {}
    init() {
        __mesh = Mesh.new([[0, 0, 1, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]], "triangles")
        __counted = Counted.new()
        __meshes = []
        __models = []
        for (i in 0...1000) {
            __meshes.add(Mesh.new([[0, 0, 1, 0, 0], [0.1, 0, 0, 1, 0], [0, 0.1, 0, 0, 1]], "triangles"))
            __models.add([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])
        }
        __time = 0
    }
    update(dt) { __time = __time + dt }
    draw() { place(true) }
    // The same loop without the draw call: the script's own share of a frame.
    #!command
    scriptOnly() { place(false) }
    place(drawing) {
        var meshes = __meshes
        var models = __models
        var t = __time
        for (i in 0...1000) {
            var model = models[i]
            model[12] = (i % 40) * 0.05 - 1 + t
            model[13] = (i / 40).floor * 0.08 - 1
            if (drawing) Graphics.drawMesh(meshes[i], "basic", model)
        }
    }
    #!command
    foreignCalls() { countVertices(__mesh) }
    #!command
    wrenCalls() { countVertices(__counted) }
    countVertices(target) {
        var sum = 0
        for (i in 0...100000) sum = sum + target.getVertexCount()
        return sum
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

// Time per call of a loop of `command`'s calls (the loop's own cost included in both variants).
void runCommand(benchmark::State& state, const char* command)
{
    WrenVm wren;
    loadGame(state, wren);
    for (auto _ : state)
    {
        wren.executeTerminalCommand(command);
    }
    state.SetItemsProcessed(state.iterations() * CallsPerCommand);
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * CallsPerCommand,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ForeignCall_MeshGetVertexCount(benchmark::State& state)
{
    runCommand(state, "foreignCalls");
}

void BM_WrenCall_SameMethodInWren(benchmark::State& state)
{
    runCommand(state, "wrenCalls");
}

// One frame's update(dt) and draw() with 1,000 queued draws.
void BM_ScriptedFrame_1000Draws(benchmark::State& state)
{
    WrenVm wren;
    loadGame(state, wren);
    for (auto _ : state)
    {
        wren.update(0.016);
        wren.draw();
        benchmark::DoNotOptimize(wren.graphics.drawCommands.data());
    }
    if (wren.graphics.drawCommands.size() != MeshCount)
    {
        state.SkipWithError("the frame did not queue 1,000 draws");
    }
    state.SetItemsProcessed(state.iterations() * MeshCount);
    state.counters["ns_per_draw"] = benchmark::Counter(static_cast<double>(state.iterations()) * MeshCount,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The draw loop's script work alone, per mesh; the difference to the frame above is the bindings' share.
void BM_ScriptedFrame_ScriptOnly(benchmark::State& state)
{
    WrenVm wren;
    loadGame(state, wren);
    for (auto _ : state)
    {
        wren.executeTerminalCommand("scriptOnly");
    }
    state.SetItemsProcessed(state.iterations() * MeshCount);
    state.counters["ns_per_draw"] = benchmark::Counter(static_cast<double>(state.iterations()) * MeshCount,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ForeignCall_MeshGetVertexCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrenCall_SameMethodInWren)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptedFrame_1000Draws)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptedFrame_ScriptOnly)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
