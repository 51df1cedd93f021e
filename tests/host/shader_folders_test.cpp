// Shaders of one file name in two folders, loaded by a game in a running host with the real renderer (lavapipe,
// validation layer on): each draws with its own code, whether a draw, a mesh or the active shader names it.
#include "app/app_host.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// The game draws four red strips, left to right: with one/hello named in the draw (the vertex colour as it is),
// with two/hello named in the draw (the vertex colour times the default base colour 0.8), a mesh made with
// two/hello (a shader of a new name is registered after it, in every update), and with two/hello as the active shader.
const char* TwoFoldersGame = R"wren(import "engine" for Graphics

class Game {
  construct new() {}
  strip(x0, x1) {
    return Graphics.newMesh([[x0, -1, 0.5, 1, 0, 0], [x1, -1, 0.5, 1, 0, 0], [x1, 1, 0.5, 1, 0, 0],
                             [x0, -1, 0.5, 1, 0, 0], [x1, 1, 0.5, 1, 0, 0], [x0, 1, 0.5, 1, 0, 0]], "triangles")
  }
  init() {
    _one = Graphics.loadShader("one/hello.spv")
    _two = Graphics.loadShader("two/hello.spv")
    _first = strip(-1, -0.5)
    _second = strip(-0.5, 0)
    _third = Graphics.newMesh([[0, -1, 0.5, 1, 0, 0], [0.5, -1, 0.5, 1, 0, 0], [0.5, 1, 0.5, 1, 0, 0],
                               [0, -1, 0.5, 1, 0, 0], [0.5, 1, 0.5, 1, 0, 0], [0, 1, 0.5, 1, 0, 0]], "triangles", _two)
    _fourth = strip(0.5, 1)
    Graphics.useShader(_two)
  }
  update(dt) { Graphics.loadShader("three/other.spv") }
  draw() {
    Graphics.drawMesh(_first, _one)
    Graphics.drawMesh(_second, _two)
    _third.draw()
    Graphics.drawMesh(_fourth)
  }
}
)wren";

TEST(ShaderFolders, SameFileNameInTwoFoldersEachDrawsWithItsOwnCodeHoweverItIsNamed)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (DISPLAY unset); the renderer needs a window";
    unsetenv("SDL_VIDEODRIVER");
    HostTest::TempDir dir;
    std::string project = dir.path("game");
    dir.write("game/game.toml", "[Game]\nname = \"Folders\"\n[Window]\nwidth = 320\nheight = 240\n");
    dir.write("game/main.wren", TwoFoldersGame);
    std::filesystem::create_directories(project + "/one");
    std::filesystem::create_directories(project + "/two");
    std::filesystem::create_directories(project + "/three");
    std::filesystem::copy_file(ORVEL_HELLO_SHADER_BUILT, project + "/one/hello.spv");
    std::filesystem::copy_file(ORVEL_TEXTURED_SHADER, project + "/two/hello.spv");
    std::filesystem::copy_file(ORVEL_HELLO_SHADER_BUILT, project + "/three/other.spv");

    Orvel3D::AppHost host;
    std::string program = "orvel3d";
    char* argv[] = {program.data(), project.data(), nullptr};
    testing::internal::CaptureStdout();
    const SDL_AppResult started = host.init(2, argv);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, SDL_APP_CONTINUE) << log;
    ASSERT_TRUE(host.session().gameLoaded()) << host.session().lastLoadError();
    if (!host.renderer().isInitialized())
    {
        host.quit(SDL_APP_SUCCESS);
        GTEST_SKIP() << "no Vulkan device";
    }
    for (int frame = 0; frame < 3; ++frame)
        host.iterate();
    EXPECT_TRUE(host.renderer().isShaderReady(1u));
    EXPECT_TRUE(host.renderer().isShaderReady(2u));

    const std::filesystem::path folder = dir.path("capture");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(host.renderer().saveScreenshot((folder / "frame.png").string()));
    host.quit(SDL_APP_SUCCESS);
    SDL_Quit();
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> rgba;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        stbi_uc* pixels = stbi_load(entry.path().c_str(), &width, &height, &channels, 4);
        ASSERT_NE(pixels, nullptr);
        rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
        stbi_image_free(pixels);
    }
    ASSERT_EQ(width, 320);
    const auto red = [&](int x, int y) { return static_cast<int>(rgba[(static_cast<size_t>(y) * width + x) * 4]); };
    const struct
    {
        int x;
        int expected;
        const char* how;
    } strips[] = {{40, 255, "one/hello named in the draw: the vertex colour"},
                  {120, 231, "two/hello named in the draw: the vertex colour times 0.8"},
                  {200, 231, "a mesh made with two/hello"},
                  {280, 231, "two/hello as the active shader"}};
    for (const auto& strip : strips)
        EXPECT_NEAR(red(strip.x, 120), strip.expected, 2) << strip.how;
}

} // namespace
