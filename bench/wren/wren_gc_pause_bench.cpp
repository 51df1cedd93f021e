// The longest garbage-collection pause of our Wren VM with a game-like live heap: 200,000 entities, each an
// instance holding a name string, a position instance, a list of tags and a map of stats (1 million small
// live objects, plus the list and the map that hold the entities). Every iteration runs one scripted frame
// that replaces some positions (garbage), then one full collection; the time reported is the collection's
// CPU time, and the counter longest_pause_ms is the longest of them. A collection stops the script, so
// this pause is a frame the game drops.
#include "wren.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace
{

constexpr int Entities = 200000;
constexpr int Frames = 20;

const char* s_world = R"wren(
class Vec {
  construct new(x, y, z) {
    _x = x
    _y = y
    _z = z
  }
}

class Entity {
  construct new(id) {
    _id = id
    _name = "entity%(id)"
    _position = Vec.new(id, 0, 0)
    _tags = ["enemy", id]
    _stats = {"hp": 100, "id": id}
  }
  name { _name }
  move(t) { _position = Vec.new(_id, t, 0) }
}

class World {
  static build(n) {
    __entities = []
    __byName = {}
    for (i in 0...n) {
      var entity = Entity.new(i)
      __entities.add(entity)
      __byName[entity.name] = entity
    }
  }
  // A frame moves every 50th entity, a different share each frame.
  static frame(t) {
    var i = t % 50
    while (i < __entities.count) {
      __entities[i].move(t)
      i = i + 50
    }
  }
}
)wren";

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void PrintError(WrenVM*, WrenErrorType, const char* module, int line, const char* message)
{
    std::fprintf(stderr, "%s:%d: %s\n", module ? module : "?", line, message);
}

void BM_WrenGcPauseGameHeap(benchmark::State& state)
{
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    config.errorFn = PrintError;
    WrenVM* vm = wrenNewVM(&config);
    char build[64];
    std::snprintf(build, sizeof build, "World.build(%d)", Entities);
    if (wrenInterpret(vm, "main", s_world) != WREN_RESULT_SUCCESS ||
        wrenInterpret(vm, "main", build) != WREN_RESULT_SUCCESS) {
        state.SkipWithError("the world script failed");
        wrenFreeVM(vm);
        return;
    }
    wrenEnsureSlots(vm, 2);
    wrenGetVariable(vm, "main", "World", 0);
    WrenHandle* world = wrenGetSlotHandle(vm, 0);
    WrenHandle* frame = wrenMakeCallHandle(vm, "frame(_)");

    double longest = 0;
    int t = 0;
    for (auto _ : state) {
        wrenEnsureSlots(vm, 2);
        wrenSetSlotHandle(vm, 0, world);
        wrenSetSlotDouble(vm, 1, t++);
        if (wrenCall(vm, frame) != WREN_RESULT_SUCCESS) {
            state.SkipWithError("a frame failed");
            break;
        }
        double start = ThreadCpuSeconds();
        wrenCollectGarbage(vm);
        double pause = ThreadCpuSeconds() - start;
        state.SetIterationTime(pause);
        longest = std::max(longest, pause);
    }
    state.counters["longest_pause_ms"] = longest * 1e3;

    wrenReleaseHandle(vm, frame);
    wrenReleaseHandle(vm, world);
    wrenFreeVM(vm);
}

BENCHMARK(BM_WrenGcPauseGameHeap)->UseManualTime()->Iterations(Frames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
