#include "render_fixture.h"

#include "log/logger.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <stb_image.h>

#include <chrono>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace Orvel3D::RenderTest
{

std::filesystem::path RendererTest::s_validationLog;

Rgb Image::at(int x, int y) const
{
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

Watchdog::Watchdog(int seconds)
    : thread([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex);
          if (!wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; }))
          {
              std::fprintf(stderr, "watchdog: the test hung for %d s; stopping the process\n", seconds);
              std::_Exit(3);
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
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
    return Mesh({a, c, d, a, d, e});
}

void RendererTest::SetUpTestSuite()
{
    // Keep the driver and the layer loaded for the whole process: each test's instance would otherwise load and
    // unload them again, and LeakSanitizer could no longer name the library behind their own one-off allocations.
    for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
    // The layer reads its settings once per process, before the first instance.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvel-render-layer-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    s_validationLog = folder / "validation.log";
    std::ofstream settings(folder / "vk_layer_settings.txt");
    settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
             << "khronos_validation.report_flags = error,warn\n"
             << "khronos_validation.log_filename = " << s_validationLog.string() << "\n";
    settings.close();
    setenv("VK_LAYER_SETTINGS_PATH", folder.c_str(), 1);
}

void RendererTest::TearDownTestSuite()
{
    std::error_code error;
    std::filesystem::remove_all(s_validationLog.parent_path(), error);
}

void RendererTest::SetUp()
{
    watchdog = std::make_unique<Watchdog>(240);
    std::error_code error;
    validationLogStart = std::filesystem::exists(s_validationLog, error) ? std::filesystem::file_size(s_validationLog)
                                                                        : 0;
    Orvel::Logger::SetTerminalSink([this](Orvel::Logger::LogLevel, const std::string& line) {
        logLines.push_back(line);
    });
    project = std::filesystem::temp_directory_path() /
              ("orvel-render-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
    if (!renderer.initialize(count, names, window))
    {
        SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Vulkan_UnloadLibrary();
        if (logged("Could not find a physical rendering device!"))
            GTEST_SKIP() << "no Vulkan device (set VK_DRIVER_FILES to lavapipe)";
        FAIL() << "the renderer did not start on a present device";
    }
    // The layer creates its log file when it starts; without it a validation error could pass unseen.
    uint32_t layerCount = 0;
    vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
    std::vector<VkLayerProperties> layers(layerCount);
    vkEnumerateInstanceLayerProperties(&layerCount, layers.data());
    for (const VkLayerProperties& layer : layers)
    {
        if (std::string(layer.layerName) == "VK_LAYER_KHRONOS_validation")
        {
            ASSERT_TRUE(std::filesystem::exists(s_validationLog)) << "the validation layer is not logging";
        }
    }
}

void RendererTest::TearDown()
{
    renderer.cleanup();
    mount.shutdown();
    Orvel::Logger::SetTerminalSink({});
    std::error_code error;
    std::filesystem::remove_all(project, error);
    std::ifstream log(s_validationLog);
    if (log)
    {
        log.seekg(static_cast<std::streamoff>(validationLogStart));
        std::stringstream text;
        text << log.rdbuf();
        EXPECT_EQ(text.str().find("Validation Error"), std::string::npos) << text.str();
    }
    watchdog.reset();
}

void RendererTest::registerShader(const std::string& name)
{
    const std::filesystem::path target = project / "shaders" / "bin" / (name + ".spv");
    std::filesystem::copy_file(ORVEL_TEST_SHADER, target, std::filesystem::copy_options::overwrite_existing);
    state.shaders.push_back({name, "shaders/bin/" + name + ".spv"});
    ++state.shaderGeneration;
    if (state.activeShader.empty())
        state.activeShader = name;
}

bool RendererTest::applyAndDraw()
{
    const bool applied = renderer.applyGraphicsState(state);
    renderer.draw();
    return applied;
}

Image RendererTest::capture()
{
    const std::filesystem::path folder = project / ("capture" + std::to_string(captures++));
    std::filesystem::create_directories(folder);
    Image image;
    if (!renderer.saveScreenshot((folder / "frame.png").string()))
        return image;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        int channels = 0;
        stbi_uc* pixels = stbi_load(entry.path().c_str(), &image.width, &image.height, &channels, 4);
        if (pixels == nullptr)
            return image;
        image.rgba.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * 4);
        stbi_image_free(pixels);
    }
    return image;
}

bool RendererTest::logged(const std::string& text) const
{
    for (const std::string& line : logLines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace Orvel3D::RenderTest
