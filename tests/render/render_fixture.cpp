/*
 * Provides the GoogleTest fixture and helpers for render tests. Each test gets a 240 s watchdog, a
 * captured log and a fresh temporary project mounted as its file root, and may start a renderer on
 * an SDL Vulkan window. Tests copy SPIR-V shaders into the project, queue meshes into the graphics
 * state, apply and draw, then read the frame back as RGBA by decoding a saved screenshot. Other
 * helpers read and rewrite SPIR-V words, for example adding a subgroup elect to a function. The
 * expected order is SetUp, startRenderer, draws and captures, then TearDown, which fails the test
 * if any validation error was logged.
 */
#include "render_fixture.h"

#include "log/logger.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace Orvel3D::RenderTest
{

Rgb Image::at(int x, int y) const
{
    // Pixels are 4 bytes each, row-major, and alpha is dropped; for example width 8 and (x=2, y=1)
    // give (1*8+2)*4 = 40.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

Watchdog::Watchdog(int seconds)
    : thread([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex);
          // The predicate covers spurious wakeups and a notify sent before the wait began;
          // wait_for returns false only when the time runs out with done still false.
          if (!wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; }))
          {
              std::fprintf(stderr, "watchdog: the test hung for %d s; stopping the process\n", seconds);
              // _Exit skips destructors and atexit handlers, so a thread stuck in the driver
              // cannot block the shutdown; the exit code is 3.
              std::_Exit(3);
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // done is set under the mutex so the thread cannot check the predicate and then sleep past
        // the change.
        done = true;
    }
    wake.notify_all();
    thread.join();
}

VertexPC Vertex(float x, float y, float z, float r, float g, float b, float u, float v)
{
    return VertexPC{x, y, z, r, g, b, 1.0f, u, v};
}

Mesh Quad(float x0, float y0, float x1, float y1, float z, float r, float g, float b)
{
    const VertexPC a = Vertex(x0, y0, z, r, g, b, 0, 0);
    const VertexPC c = Vertex(x1, y0, z, r, g, b, 1, 0);
    const VertexPC d = Vertex(x1, y1, z, r, g, b, 1, 1);
    const VertexPC e = Vertex(x0, y1, z, r, g, b, 0, 1);
    // Two triangles, a-c-d and a-d-e, share the a-d diagonal; UVs run from (0,0) at (x0,y0) to
    // (1,1) at (x1,y1).
    return Mesh({a, c, d, a, d, e});
}

std::vector<uint32_t> ReadWords(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Trailing bytes beyond a whole word are dropped, so 22 bytes give 5 words; a missing file
    // gives no words.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

void WriteWords(const std::filesystem::path& path, const std::vector<uint32_t>& words)
{
    // Words are written in host byte order, which matches how ReadWords reads them.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
}

uint32_t EntryFunction(const std::vector<uint32_t>& words, const char* name)
{
    // The first 5 words are the header. Each instruction's first word holds its word count in the
    // high 16 bits and its opcode in the low 16, and a zero count stops the walk. OpEntryPoint
    // holds the function id in word 2 and the name from word 3; strncmp stops at the name's
    // terminating zero.
    for (size_t at = 5; at < words.size() && (words[at] >> 16) != 0; at += words[at] >> 16)
        if ((words[at] & 0xFFFFu) == 15 /* OpEntryPoint */ && (words[at] >> 16) >= 4 &&
            std::strncmp(reinterpret_cast<const char*>(&words[at + 3]), name, 4 * ((words[at] >> 16) - 3)) == 0)
            return words[at + 2];
    // 0 is never a valid SPIR-V id, so it means "not found".
    return 0;
}

void AddGroupOperation(std::vector<uint32_t>& words, uint32_t function)
{
    // A zero function selects the entry point named "vertex".
    if (function == 0)
        function = EntryFunction(words, "vertex");
    // The ids of the bool and 32-bit unsigned int types, the first OpFunction and where the function's first
    // block's own instructions begin (after its variables).
    uint32_t boolType = 0;
    uint32_t uintType = 0;
    size_t firstFunction = 0;
    size_t body = 0;
    bool inFunction = false;
    bool inFirstBlock = false;
    for (size_t at = 5; at < words.size() && (words[at] >> 16) != 0; at += words[at] >> 16)
    {
        const uint32_t opcode = words[at] & 0xFFFFu;
        if (opcode == 20 /* OpTypeBool */)
            boolType = words[at + 1];
        else if (opcode == 21 /* OpTypeInt */ && words[at + 2] == 32 && words[at + 3] == 0)
            uintType = words[at + 1];
        else if (opcode == 54 /* OpFunction */)
        {
            // Only the first OpFunction is kept, because new type declarations must go before
            // every function.
            firstFunction = firstFunction == 0 ? at : firstFunction;
            // OpFunction's result id is word 2, after the result type.
            inFunction = words[at + 2] == function;
        }
        else if (opcode == 248 /* OpLabel */ && inFunction && body == 0)
            inFirstBlock = true;
        else if (inFirstBlock && opcode != 59 /* OpVariable */)
        {
            // OpVariable instructions must open the first block, so the new instruction goes at
            // the first instruction after them.
            body = at;
            inFirstBlock = false;
        }
    }
    // Neither position can really be 0, because instructions start after the 5-word header.
    if (firstFunction == 0 || body == 0)
    {
        ADD_FAILURE() << "no function " << function;
        return;
    }
    // Word 3 is the id bound; new ids are taken from it and the raised value is written back at
    // the end.
    uint32_t bound = words[3];
    std::vector<uint32_t> declarations;
    if (boolType == 0)
    {
        boolType = bound++;
        // 2u << 16 | 20u packs a word count of 2 with opcode 20.
        declarations.insert(declarations.end(), {2u << 16 | 20u, boolType});
    }
    if (uintType == 0)
    {
        uintType = bound++;
        declarations.insert(declarations.end(), {4u << 16 | 21u, uintType, 32, 0});
    }
    const uint32_t subgroup = bound++;
    // An OpConstant (opcode 43) of the uint type holding 3, the Subgroup scope used by the elect.
    declarations.insert(declarations.end(), {4u << 16 | 43u, uintType, subgroup, 3 /* Subgroup */});
    // The elect's result id is never used, but it still takes one id from the bound.
    const std::array<uint32_t, 4> elect = {4u << 16 | 333u /* OpGroupNonUniformElect */, boolType, bound++, subgroup};
    // The body offset lies after firstFunction, so it is filled first; inserting the declarations
    // first would shift it.
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(body), elect.begin(), elect.end());
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(firstFunction), declarations.begin(), declarations.end());
    const std::array<uint32_t, 2> capability = {2u << 16 | 17u, 61 /* GroupNonUniform */};
    // OpCapability goes at word 5, straight after the header, where capabilities must come first.
    words.insert(words.begin() + 5, capability.begin(), capability.end());
    // Group non-uniform operations need SPIR-V 1.3, so an older version such as 0x00010000 is
    // raised to 0x00010300.
    words[1] = std::max(words[1], 0x00010300u);
    words[3] = bound;
}

void Queue(GraphicsState& state, const Mesh& mesh, const std::string& shader)
{
    DrawMeshCmd command;
    // Only a pointer is stored, so the mesh must outlive the queued draw commands.
    command.mesh = &mesh;
    command.shader = FindShaderByName(state, shader);
    state.drawCommands.push_back(command);
    state.hasDrawCommands = true;
}

void RendererTest::SetUpTestSuite()
{
    // Keep the driver and the layer loaded for the whole process: each test's instance would otherwise load and
    // unload them again, and LeakSanitizer could no longer name the library behind their own one-off allocations.
    for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
}

void RendererTest::SetUp()
{
    watchdog = std::make_unique<Watchdog>(240);
    std::error_code error;
    Orvel::Logger::SetTerminalSink([this](Orvel::Logger::LogLevel, const std::string& line) {
        logLines.push_back(line);
    });
    // The process id and the test name keep each test's folder apart from parallel runs and from
    // the other tests.
    project = std::filesystem::temp_directory_path() /
              ("orvel-render-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The error_code overload lets a missing folder pass silently.
    std::filesystem::remove_all(project, error);
    std::filesystem::create_directories(project / "shaders" / "bin");
    ASSERT_TRUE(mount.ensureInitialized());
    ASSERT_TRUE(mount.mount(project.string()));
}

void RendererTest::startRenderer(int width, int height)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run the render tests under Xvfb (xvfb-run)";
    if (!SDL_Init(SDL_INIT_VIDEO))
        GTEST_SKIP() << "SDL video could not start: " << SDL_GetError();
    if (!SDL_Vulkan_LoadLibrary(nullptr))
        GTEST_SKIP() << "no Vulkan library: " << SDL_GetError();
    window = SDL_CreateWindow("render test", width, height, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    Uint32 count = 0;
    const char* const* names = SDL_Vulkan_GetInstanceExtensions(&count);
    ASSERT_NE(names, nullptr) << SDL_GetError();
    // On failure the window and library are released, and the test is skipped only when the log
    // shows no device was found.
    if (!renderer.initialize(count, names, window))
    {
        SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Vulkan_UnloadLibrary();
        if (logged("Could not find a physical rendering device!"))
            GTEST_SKIP() << "no Vulkan device (set VK_DRIVER_FILES to lavapipe)";
        FAIL() << "the renderer did not start on a present device";
    }
    // The renderer logs the layer's messages through a messenger of its own instance; without one a validation
    // error could pass unseen.
    ASSERT_TRUE(renderer.stats().isValidationReported || !validationLayerInstalled())
        << "the validation layer is installed but its messages do not reach the log";
}

void RendererTest::TearDown()
{
    renderer.cleanup();
    mount.shutdown();
    Orvel::Logger::SetTerminalSink({});
    std::error_code error;
    std::filesystem::remove_all(project, error);
    for (const std::string& line : logLines)
        EXPECT_EQ(line.find("Vulkan validation: Validation Error"), std::string::npos) << line;
    // The watchdog is reset last, so it also covers a hang in cleanup.
    watchdog.reset();
}

void RendererTest::registerShader(const std::string& name, const char* source)
{
    const std::filesystem::path target = project / "shaders" / "bin" / (name + ".spv");
    // Overwriting lets a test register the same name again with a new binary.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    state.shaders.push_back({name, "shaders/bin/" + name + ".spv"});
    ++state.shaderGeneration;
    // The first registered shader becomes the active one.
    if (state.activeShader.empty())
        state.activeShader = name;
}

void RendererTest::resizeAndDraw(int width, int height, const std::function<bool()>& until)
{
    ASSERT_TRUE(SDL_SetWindowSize(window, width, height));
    const auto done = [&] {
        const VkExtent2D extent = renderer.stats().swapchainExtent;
        return extent.width == static_cast<uint32_t>(width) && extent.height == static_cast<uint32_t>(height) &&
               (!until || until());
    };
    // This runs for at most 200 frames, about 1 s of delays plus draw time, and returns without
    // asserting, so callers check the result themselves.
    for (int i = 0; i < 200 && !done(); ++i)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            renderer.processEvent(&event);
        renderer.handleWindowResize();
        renderer.draw();
        SDL_Delay(5);
    }
}

bool RendererTest::applyAndDraw()
{
    const bool applied = renderer.applyGraphicsState(state);
    renderer.draw();
    return applied;
}

Image RendererTest::capture()
{
    // Each capture has its own numbered folder, so the loop below decodes whatever file the
    // screenshot wrote, whatever its name.
    const std::filesystem::path folder = project / ("capture" + std::to_string(captures++));
    std::filesystem::create_directories(folder);
    Image image;
    // When saving fails, the returned image has no pixels and width 0.
    if (!renderer.saveScreenshot((folder / "frame.png").string()))
        return image;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        int channels = 0;
        // Forcing 4 channels keeps the RGBA layout that Image::at expects, whatever the file
        // holds.
        stbi_uc* pixels = stbi_load(entry.path().c_str(), &image.width, &image.height, &channels, 4);
        if (pixels == nullptr)
            return image;
        image.rgba.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * 4);
        stbi_image_free(pixels);
    }
    return image;
}

bool RendererTest::validationLayerInstalled()
{
    uint32_t count = 0;
    // The first call only gets the count and the second fills the list.
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (uint32_t i = 0; i < count; ++i)
        if (std::string(layers[i].layerName) == "VK_LAYER_KHRONOS_validation")
            return true;
    return false;
}

bool RendererTest::logged(const std::string& text) const
{
    // Any substring match counts, so callers can pass part of a message.
    for (const std::string& line : logLines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace Orvel3D::RenderTest
