// A real window under the test display, a real Vulkan renderer on lavapipe with the validation layer, and helpers
// to build draws and read frames back through the renderer's own screenshots. The renderer logs every validation
// message of its own instance; a test fails on any validation error logged while it ran, whatever other tests
// share the process, and is stopped by a watchdog if it hangs.
#pragma once

#include "core/fs_mount.h"
#include "graphics_state/graphics_state.h"
#include "vulkan/vulkan_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SDL_Window;

namespace Orvel3D::RenderTest
{

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    Rgb at(int x, int y) const;
};

// Ends the process when a test runs longer than its limit, so that a hang fails instead of blocking CI.
class Watchdog
{
public:
    explicit Watchdog(int seconds);
    ~Watchdog();

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread thread;
};

// Starts the fixture's renderer (startRenderer's arguments); the test returns at once when it was skipped or the
// renderer did not start.
#define START_RENDERER(...)                                                                                            \
    startRenderer(__VA_ARGS__);                                                                                        \
    if (IsSkipped() || HasFatalFailure())                                                                              \
    return

// The 32-bit words of the file at `path` in host byte order (a SPIR-V module); none when it cannot be read.
std::vector<uint32_t> ReadWords(const std::filesystem::path& path);

// Writes `words` to the file at `path`, replacing it.
void WriteWords(const std::filesystem::path& path, const std::vector<uint32_t>& words);

// Adds to the module `words` a group operation (subgroupElect, its result unused) at the start of the function
// `function` runs first, with what it needs (the GroupNonUniform capability, SPIR-V 1.3): GLSL compilers make
// such modules only for Vulkan 1.1 and later. `function` is the id of an OpFunction, or 0 for the function of the
// entry point named "vertex". Fails the test when there is no such function.
void AddGroupOperation(std::vector<uint32_t>& words, uint32_t function);

// The id of the function the entry point `name` runs, or 0.
uint32_t EntryFunction(const std::vector<uint32_t>& words, const char* name);

// Queues `mesh` in `state`'s draw list with the registered shader named `shader` ("" for the active one).
void Queue(GraphicsState& state, const Mesh& mesh, const std::string& shader = "");

// A vertex in clip space with a colour and texture coordinates.
VertexPC Vertex(float x, float y, float z, float r, float g, float b, float u = 0.0f, float v = 0.0f);

// Two triangles covering the clip-space rectangle (x0, y0)-(x1, y1) at depth `z`, texture coordinates 0 to 1.
Mesh Quad(float x0, float y0, float x1, float y1, float z, float r, float g, float b);

class RendererTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Creates the window (`width` x `height` pixels, resizable) and brings the renderer up on it; skips the test
    // with the reason when there is no display or no Vulkan device.
    void startRenderer(int width = 320, int height = 240);

    // Copies the compiled shader `source` (the test shader by default) into the project as
    // shaders/bin/<name>.spv and registers it (generation + 1).
    void registerShader(const std::string& name, const char* source = ORVEL_TEST_SHADER);

    // Sets the window to `width` x `height` pixels and draws frames, passing SDL's events on, until the swapchain
    // has that size and `until` (when given) holds, at most 200 frames.
    void resizeAndDraw(int width, int height, const std::function<bool()>& until = {});

    // Applies `state` and draws one frame; returns what applyGraphicsState returned.
    bool applyAndDraw();

    // Saves a screenshot of the last frame into a fresh folder and decodes it.
    Image capture();

    // Whether the Khronos validation layer is installed.
    static bool validationLayerInstalled();

    // Log lines written since the test began (the renderer's own messages).
    bool logged(const std::string& text) const;

    VulkanRenderer renderer;
    GraphicsState state;
    SDL_Window* window = nullptr; // owned by `renderer` once initialised
    std::filesystem::path project; // mounted read-only for the renderer
    FsMount mount;
    std::vector<std::string> logLines;

private:
    std::unique_ptr<Watchdog> watchdog;
    int captures = 0;
};

} // namespace Orvel3D::RenderTest
