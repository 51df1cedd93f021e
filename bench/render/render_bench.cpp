// 1,000 meshes per frame for 300 frames on a real window, without and with the validation layer. Reports the CPU
// time per frame of applying the state, recording, and submitting with presenting, apart from the fence wait (the
// GPU, which lavapipe runs on the CPU) and the image acquire. A second benchmark shows the debug terminal with a full
// log (500 lines) and reports the CPU time of its layout and of recording the GUI. Run under a display:
// xvfb-run -a -s "-screen 0 1280x1024x24" render_bench
#include "core/fs_mount.h"
#include "graphics_state/graphics_state.h"
#include "vulkan/vulkan_renderer.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{

using namespace Orvel3D;

constexpr int MeshCount = 1000;

std::vector<Mesh> makeMeshes()
{
    std::vector<Mesh> meshes;
    meshes.reserve(MeshCount);
    for (int i = 0; i < MeshCount; ++i)
    {
        const float x = -1.0f + 0.0625f * static_cast<float>(i % 32);
        const float y = -1.0f + 0.0625f * static_cast<float>(i / 32 % 32);
        const float z = 0.001f * static_cast<float>(i % 997);
        meshes.emplace_back(std::vector<VertexPC>{{x, y, z, 1, 0, 0, 1, 0, 0},
                                                  {x + 0.06f, y, z, 0, 1, 0, 1, 1, 0},
                                                  {x, y + 0.06f, z, 0, 0, 1, 1, 0, 1}});
    }
    return meshes;
}

// Brings `renderer` up on a new `width` x `height` window; false (the benchmark skipped with the reason) when
// there is no display, Vulkan library or device.
bool startRenderer(benchmark::State& state, VulkanRenderer& renderer, int width, int height)
{
    if (!SDL_Init(SDL_INIT_VIDEO) || !SDL_Vulkan_LoadLibrary(nullptr))
    {
        state.SkipWithError("no display or Vulkan library (run under xvfb-run with lavapipe)");
        return false;
    }
    SDL_Window* window = SDL_CreateWindow("render bench", width, height, SDL_WINDOW_VULKAN);
    Uint32 count = 0;
    const char* const* names = SDL_Vulkan_GetInstanceExtensions(&count);
    if (window == nullptr || names == nullptr || !renderer.initialize(count, names, window))
    {
        state.SkipWithError("the renderer did not start");
        return false;
    }
    return true;
}

// The shader registered as "basic" and one draw of each mesh with a model matrix.
GraphicsState meshState(const std::vector<Mesh>& meshes)
{
    GraphicsState graphics;
    graphics.shaders.push_back({"basic", "shaders/bin/basic.spv"});
    graphics.shaderGeneration = 1;
    graphics.activeShader = "basic";
    for (const Mesh& mesh : meshes)
    {
        DrawMeshCmd command;
        command.mesh = &mesh;
        command.hasModel = true;
        graphics.drawCommands.push_back(command);
    }
    graphics.hasDrawCommands = true;
    return graphics;
}

// Steady frames of `graphics`: the first frame builds the pipeline and uploads every mesh before the loop.
void measureFrames(benchmark::State& state, VulkanRenderer& renderer, const GraphicsState& graphics)
{
    renderer.applyGraphicsState(graphics);
    renderer.draw();
    double apply = 0.0, wait = 0.0, acquire = 0.0, record = 0.0, submit = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(renderer.applyGraphicsState(graphics));
        apply += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        renderer.draw();
        const FrameTimings t = renderer.stats().lastFrame;
        wait += t.waitMs;
        acquire += t.acquireMs;
        record += t.recordMs;
        submit += t.submitMs;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["apply_ms"] = apply / frames;
    state.counters["record_ms"] = record / frames;
    state.counters["submit_present_ms"] = submit / frames;
    state.counters["apply_record_ms"] = (apply + record) / frames;
    state.counters["fence_wait_ms"] = wait / frames;
    state.counters["acquire_ms"] = acquire / frames;
}

// The renderer turns the validation layer on whenever it is installed, and the layer then costs far more than
// the recording itself; `withValidation` says whether this run lets the loader offer it.
void drawMeshes(benchmark::State& state, bool withValidation)
{
    const std::filesystem::path project =
        std::filesystem::temp_directory_path() / ("orvel-render-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(project / "shaders" / "bin");
    std::filesystem::copy_file(ORVEL_BENCH_SHADER, project / "shaders" / "bin" / "basic.spv",
                               std::filesystem::copy_options::overwrite_existing);
    if (withValidation)
        unsetenv("VK_LOADER_LAYERS_DISABLE");
    else
        setenv("VK_LOADER_LAYERS_DISABLE", "*validation*", 1);
    FsMount mount;
    VulkanRenderer renderer;
    if (!mount.ensureInitialized() || !mount.mount(project.string()) || !startRenderer(state, renderer, 320, 240))
        return;
    if (renderer.stats().isValidationReported != withValidation)
        state.SkipWithError(withValidation ? "the validation layer is not installed" : "validation stayed on");
    else
        measureFrames(state, renderer, meshState(makeMeshes()));
    renderer.cleanup();
    unsetenv("VK_LOADER_LAYERS_DISABLE");
    std::filesystem::remove_all(project);
}

void BM_Draw1000Meshes(benchmark::State& state)
{
    drawMeshes(state, false);
}
BENCHMARK(BM_Draw1000Meshes)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Draw1000MeshesWithValidation(benchmark::State& state)
{
    drawMeshes(state, true);
}
BENCHMARK(BM_Draw1000MeshesWithValidation)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TerminalFrameWith500LogLines(benchmark::State& state)
{
    VulkanRenderer renderer;
    if (!startRenderer(state, renderer, 800, 600))
        return;
    if (!renderer.stats().hasGuiBackend)
    {
        state.SkipWithError("the GUI did not start");
        renderer.cleanup();
        return;
    }
    for (int i = 0; i < 500; ++i)
        renderer.terminal().appendLog(Orvel::Logger::Info,
                                      "[2026-01-01 12:00:00] [INFO] [main.wren:42] log line number " +
                                          std::to_string(i) + " with some typical text\n");
    {
        SDL_Event toggle{};
        toggle.type = SDL_EVENT_KEY_DOWN;
        toggle.key.scancode = static_cast<SDL_Scancode>(TerminalToggleScancode);
        renderer.processEvent(&toggle);
    }
    double layout = 0.0, record = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        renderer.nuklearBeginFrame();
        renderer.buildTerminalUI();
        renderer.nuklearEndFrame();
        layout += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        renderer.draw();
        record += renderer.stats().lastFrame.recordMs;
    }
    if (renderer.stats().guiDrawCalls == 0)
        state.SkipWithError("the terminal was not drawn");
    const double frames = static_cast<double>(state.iterations());
    state.counters["layout_ms"] = layout / frames;
    state.counters["record_ms"] = record / frames;
    renderer.cleanup();
}
BENCHMARK(BM_TerminalFrameWith500LogLines)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
