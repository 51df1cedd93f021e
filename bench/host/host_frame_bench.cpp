// A scripted frame through the real host: a game whose draw() queues 1,000 meshes, each with its own model matrix
// (a Wren List the script changes every frame), drawn with the sample game's shader on a real window. The frame
// runs in the host's order, timed in parts: the script with its bindings (update and draw), applying the
// graphics state, recording, and submitting with presenting; the fence wait and the image acquire (the GPU,
// which lavapipe runs on the CPU) are reported apart. Every figure is this thread's CPU time, so the driver's own
// threads and the scheduler do not blur it. Each case runs without and with the validation layer (the renderer
// turns it on whenever it is installed). A second game calls a Wren method of the same shape instead of
// Graphics.drawMesh, so the difference is the cost of the binding. Run under a display:
// xvfb-run -a -s "-screen 0 1280x1024x24" host_bench
#include "app/app_host.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace Orvel3D;

constexpr int MeshCount = 1000;

const char* GameScript = R"wren(import "engine" for Graphics, Mesh, Shader

class Stub {
  static drawMesh(mesh, shader, model) { __last = model }
}

class Game {
  construct new() {}

  init() {
    _shader = Graphics.loadShader("hello")
    _meshes = []
    _models = []
    for (i in 0...1000) {
      var x = -1 + 0.0625 * (i % 32)
      var y = -1 + 0.0625 * ((i / 32).floor % 32)
      _meshes.add(Graphics.newMesh([[0, 0, 0, 1, 0, 0], [0.06, 0, 0, 0, 1, 0], [0, 0.06, 0, 0, 0, 1]], "triangles"))
      _models.add([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0.001 * (i % 997), 1])
    }
    _time = 0
    _stub = false
  }

  #!command
  useStub() { _stub = true }

  update(dt) { _time = _time + dt }

  draw() {
    var shift = (_time * 7).sin * 0.01
    var i = 0
    while (i < 1000) {
      var model = _models[i]
      model[13] = model[13] + shift
      if (_stub) {
        Stub.drawMesh(_meshes[i], _shader, model)
      } else {
        Graphics.drawMesh(_meshes[i], _shader, model)
      }
      i = i + 1
    }
  }
}
)wren";

std::filesystem::path writeProject()
{
    const std::filesystem::path project =
        std::filesystem::temp_directory_path() / ("orvel-host-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(project / "shaders" / "bin");
    std::filesystem::copy_file(std::string(ORVEL_SOURCE_DIR) + "/examples/hello/shaders/bin/hello.spv",
                               project / "shaders" / "bin" / "hello.spv",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(project / "game.toml") << "[Game]\nname = \"Host bench\"\n[Window]\nwidth = 320\nheight = 240\n";
    std::ofstream(project / "main.wren") << GameScript;
    return project;
}

// This thread's CPU time in microseconds.
double threadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// One frame in the host's order, with the parts timed. Returns false when the game is not running.
struct FrameParts
{
    double scriptUs = 0;
    double applyUs = 0;
    double drawUs = 0; // the renderer's whole draw: fence wait, acquire, recording, submit and present
};

FrameParts runFrame(AppHost& host)
{
    FrameParts parts;
    host.renderer().nuklearBeginFrame();
    const double scriptStart = threadCpuUs();
    host.wren().update(1.0 / 60.0);
    host.wren().clearDrawCommands();
    host.wren().draw();
    parts.scriptUs = threadCpuUs() - scriptStart;
    host.renderer().buildTerminalUI();
    host.renderer().nuklearEndFrame();
    const double applyStart = threadCpuUs();
    host.renderer().applyGraphicsState(host.wren().graphics);
    parts.applyUs = threadCpuUs() - applyStart;
    const double drawStart = threadCpuUs();
    host.renderer().draw();
    parts.drawUs = threadCpuUs() - drawStart;
    return parts;
}

void scriptedFrame(benchmark::State& benchState, bool stub, bool withValidation)
{
    if (withValidation)
        unsetenv("VK_LOADER_LAYERS_DISABLE");
    else
        setenv("VK_LOADER_LAYERS_DISABLE", "*validation*", 1);
    const std::filesystem::path project = writeProject();
    AppHost host;
    std::string arg0 = "host_bench";
    std::string arg1 = project.string();
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    if (host.init(2, argv) != SDL_APP_CONTINUE || !host.session().gameLoaded())
    {
        benchState.SkipWithError("no display, Vulkan device or game (run under xvfb-run with lavapipe)");
        host.quit(SDL_APP_FAILURE);
        return;
    }
    if (host.renderer().stats().isValidationReported != withValidation)
    {
        benchState.SkipWithError(withValidation ? "the validation layer is not installed" : "validation stayed on");
        host.quit(SDL_APP_SUCCESS);
        return;
    }
    if (stub)
        host.wren().executeTerminalCommand("useStub");
    for (int warm = 0; warm < 10; ++warm)
        runFrame(host);
    double script = 0, apply = 0, render = 0, record = 0;
    for (auto _ : benchState)
    {
        const FrameParts parts = runFrame(host);
        script += parts.scriptUs;
        apply += parts.applyUs;
        render += parts.drawUs;
        // The renderer's phase figures are wall-clock; recording does not wait, so it stands for its CPU time.
        record += host.renderer().stats().lastFrame.recordMs * 1000.0;
    }
    const double frames = static_cast<double>(benchState.iterations());
    benchState.counters["draws"] = static_cast<double>(host.wren().graphics.drawCommands.size());
    benchState.counters["script_us"] = script / frames;
    benchState.counters["apply_us"] = apply / frames;
    benchState.counters["record_us"] = record / frames;
    benchState.counters["renderer_draw_cpu_us"] = render / frames;
    benchState.counters["ours_per_draw_us"] = (script + apply) / frames / MeshCount;
    host.quit(SDL_APP_SUCCESS);
    SDL_Quit();
    std::error_code ec;
    std::filesystem::remove_all(project, ec);
    unsetenv("VK_LOADER_LAYERS_DISABLE");
}

void BM_ScriptedFrame1000Meshes(benchmark::State& state)
{
    scriptedFrame(state, false, false);
}

void BM_ScriptedFrame1000MeshesWithValidation(benchmark::State& state)
{
    scriptedFrame(state, false, true);
}

void BM_ScriptedFrame1000WrenCallsInsteadOfDraws(benchmark::State& state)
{
    scriptedFrame(state, true, false);
}

BENCHMARK(BM_ScriptedFrame1000Meshes)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_ScriptedFrame1000MeshesWithValidation)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_ScriptedFrame1000WrenCallsInsteadOfDraws)->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

BENCHMARK_MAIN();
