// A .blend level in a running host: the real renderer's texture loaders behind instantiation, with the project
// reloaded (a new VM each time) between instantiations. Textures must be uploaded once and kept, whatever the
// number of instances and reloads, and memory must stay flat.
#include "app/app_host.h"
#include "app_host_access.h"
#include "blend_game_scene.h"
#include "host_test_support.h"
#include "wren/blend_instance.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using Orvel3D::AppHost;

namespace
{

// A 4 x 4 PNG of one colour.
std::string solidPng(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {r, g, b, 255});
    std::string png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
        },
        &png, 4, 4, 4, pixels.data(), 16);
    return png;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

class BlendSceneHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (DISPLAY unset); the renderer needs a window";
        unsetenv("SDL_VIDEODRIVER");
        project = dir.path("level");
        dir.write("level/game.toml", "[Game]\nname = \"Level\"\n[Window]\nwidth = 320\nheight = 240\n");
        dir.write("level/levels/crate.blend", BlendContentTest::gameSceneFile());
        dir.write("level/levels/crate.png", solidPng(200, 40, 160));
        std::filesystem::create_directories(project + "/shaders/bin");
        std::filesystem::copy_file(ORVEL_TEXTURED_SHADER, project + "/shaders/bin/textured.spv");
    }
    void TearDown() override
    {
        host.quit(SDL_APP_SUCCESS);
        SDL_Quit();
    }

    // Starts the host on the project; false (the test skips) without a Vulkan device.
    bool start()
    {
        std::string program = "orvel3d";
        char* argv[] = {program.data(), project.data(), nullptr};
        testing::internal::CaptureStdout();
        const SDL_AppResult result = host.init(2, argv);
        log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, SDL_APP_CONTINUE) << log;
        EXPECT_TRUE(state.gameLoaded) << state.lastLoadError;
        return state.renderer.isInitialized();
    }

    // Loads the project again, as the terminal's reload does.
    void reload()
    {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(host.mountAndLoadGameProject(project)) << state.lastLoadError;
        log = testing::internal::GetCapturedStdout();
    }

    HostTest::TempDir dir;
    std::string project;
    std::string log;
    AppHost host;
    Orvel3D::AppHostTestAccess state{host};
};

TEST_F(BlendSceneHost, ReloadsAndInstances_UploadEachImageOnceAndKeepMemoryFlat)
{
    dir.write("level/main.wren", "import \"engine\" for Resource\nclass Game {\n  construct new() {}\n"
                                 "  init() { _level = Resource.loadBlend(\"levels/crate.blend\") }\n"
                                 "  update(dt) {}\n  draw() {}\n}\n");
    if (!start())
        GTEST_SKIP() << "no Vulkan device";
    size_t texturesAfterFirst = 0;
    size_t heapAfterWarmUp = 0;
    for (int round = 0; round < 40; ++round)
    {
        reload();
        testing::internal::CaptureStdout();
        for (int i = 0; i < 3; ++i)
        {
            Orvel3D::Scene scene;
            Orvel3D::BlendMeshList meshes;
            const Orvel3D::BlendInstance instance =
                Orvel3D::InstantiateBlendClass(state.wren, "levels/crate.blend", "Crate", "", scene, meshes);
            ASSERT_NE(instance.root, nullptr);
            EXPECT_NE(instance.root->material.baseColorTexture, 0u);
        }
        testing::internal::GetCapturedStdout();
        host.iterate();
        // The first upload also makes the renderer's white default texture.
        if (round == 0)
            texturesAfterFirst = state.renderer.stats().liveTextures;
        ASSERT_EQ(state.renderer.stats().liveTextures, texturesAfterFirst) << "round " << round;
        if (round == 9)
            heapAfterWarmUp = heapInUse();
    }
    EXPECT_EQ(texturesAfterFirst, 2u) << "the white default and the crate's image";
    EXPECT_EQ(state.wren.blends.textureCount(), 1u);
    if (heapAfterWarmUp != 0) // the sanitizers' allocator reports no heap figures
    {
        const size_t heapAtEnd = heapInUse();
        EXPECT_LT(heapAtEnd, heapAfterWarmUp + 512 * 1024) << "30 reloads with 90 instances grew the heap";
    }
}

} // namespace
