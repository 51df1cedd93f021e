// A .blend level in a running host with the real renderer (lavapipe, validation layer on): a game instantiates a
// class of the level, plays its action and draws it through the level's camera; and reloads with many instances
// upload each image once and keep memory flat.
#include "app/app_host.h"
#include "blend_game_scene.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <malloc.h>

#include <cstdint>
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

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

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
        host.setClock([this] { return clockNs; });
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
        EXPECT_TRUE(host.session().gameLoaded()) << host.session().lastLoadError();
        return host.renderer().isInitialized();
    }

    // Draws one frame as the host does, with almost no time passing; returns what it logged.
    std::string frame()
    {
        clockNs += 1000;
        return logOf([&] { host.iterate(); });
    }

    // The last drawn frame, read back through the renderer's screenshot.
    Image capture(const std::string& name)
    {
        const std::filesystem::path folder = dir.path("captures/" + name);
        std::filesystem::create_directories(folder);
        Image image;
        if (!host.renderer().saveScreenshot((folder / "frame.png").string()))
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

    template <typename Action> static std::string logOf(Action action)
    {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    // Loads the project again, as the terminal's reload does.
    void reload()
    {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(host.session().mountAndLoadGameProject(project)) << host.session().lastLoadError();
        log = testing::internal::GetCapturedStdout();
    }

    HostTest::TempDir dir;
    std::string project;
    std::string log;
    AppHost host;
    std::uint64_t clockNs = 0; // the host's clock: each frame takes a microsecond
};

// The end of the level games' Game class: draw() shows `_scene` through the level's camera `_camera`.
const char* const DrawThroughTheCamera = R"wren(
    draw() {
        Graphics.setViewMatrix(_camera.getViewMatrix())
        Graphics.setProjectionMatrix(_camera.getProjectionMatrix(320 / 240))
        Graphics.setViewProjectionEnabled(true)
        _scene.draw()
    }
}
)wren";

// What a frame shows: whether the pixel has the crate texture's colour (a magenta: red and blue well above green).
bool showsCrate(const Image& image, int x, int y)
{
    const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
    return p[0] > 2 * p[1] + 20 && p[2] > 2 * p[1] + 10 && p[0] > p[2];
}

// The level as a game uses it: main.wren loads the .blend, instantiates its class into a scene, plays the class
// node's action and draws the scene through the level's camera. The action's parameter moves the camera, so the
// frames drawn at two known clip times show the textured quad where the camera sees the crate then.
TEST_F(BlendSceneHost, GamePlaysTheLevelsActionAndDrawsTheTexturedCrateWhereTheCameraSeesIt)
{
    dir.write("level/main.wren", R"wren(
import "engine" for Config, Resource, Scene, Graphics, AnimationPlayOptions
class Game {
    construct new() {}
    // The host's first load runs before the renderer exists; the second init() of the load, on the first frame,
    // builds the level again with its textures.
    init() {
        Graphics.loadShader("textured")
        _scene = Scene.new()
        _root = Resource.loadBlend("levels/crate.blend").instantiate("Crate", _scene, "crate.")
        _camera = _scene.findCameraByTag("eye")
        _spin = _root.animations["Spin"]
        _spin.play(AnimationPlayOptions.new())
        System.print("level: %(_root.nodes.count) nodes, lamp %(_scene.findLightByTag("lamp") != null)")
        var game = Resource.loadConfig("game.toml")
        var level = Config.load("levels/level.toml")
        System.print("config: %(game["Game"]["name"]) %(game["Window"]["width"] is Num) %(level["released"]) " +
                     "%(level["opens"] is String) %(level["crate"]["mass"]) %(level["crate"]["tags"])")
    }
    update(dt) {
        // The camera hangs under the crate: moving it left by twice the parameter shows the crate moving right.
        _root.nodes["eye"].setPosition(_spin.getFloat("crate.spin") * -2, 4, 0)
        for (event in _spin.pendingEvents) System.print("event %(event.name)")
    }
)wren" + std::string(DrawThroughTheCamera));
    dir.write("level/levels/level.toml",
              "released = 2026-12-13\nopens = 07:30:00.25\n[crate]\nmass = 12.5\ntags = [\"wood\", 3]\n");
    if (!start())
        GTEST_SKIP() << "no Vulkan device";
    EXPECT_NE(log.find("[Wren] level: 3 nodes, lamp true"), std::string::npos) << log;
    EXPECT_NE(log.find("[Wren] config: Level true 2026-12-13 true 12.5 [wood, 3]"), std::string::npos) << log;
    ASSERT_TRUE(host.renderer().stats().isValidationReported) << "the validation layer must watch this test";

    // Clip time 0: the 2 x 2 crate lies around the origin, seen 4 units below the camera (x = 160 +- 83 px).
    std::string frames = frame();
    const Image atStart = capture("start");
    // Half a second of clip time: frame 13 of 1..25, the marker "half" fires and "spin" is 0.5, so the camera
    // has moved to x = -1 and sees the crate from 160 to 327 px.
    frames += logOf([&] { EXPECT_TRUE(host.wren().update(0.5)); });
    frames += frame();
    const Image atHalf = capture("half");
    ASSERT_EQ(atStart.width, 320);
    ASSERT_EQ(atHalf.width, 320);
    EXPECT_EQ((std::vector<bool>{showsCrate(atStart, 100, 120), showsCrate(atStart, 235, 120),
                                 showsCrate(atStart, 285, 120), showsCrate(atStart, 160, 20)}),
              (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ((std::vector<bool>{showsCrate(atHalf, 100, 120), showsCrate(atHalf, 235, 120),
                                 showsCrate(atHalf, 285, 120), showsCrate(atHalf, 235, 20)}),
              (std::vector<bool>{false, true, true, false}))
        << frames;
    EXPECT_NE(frames.find("[Wren] event onStart"), std::string::npos) << frames;
    EXPECT_NE(frames.find("[Wren] event half"), std::string::npos) << frames;
    EXPECT_EQ(frames.find("Vulkan validation"), std::string::npos) << frames;
    EXPECT_EQ(frames.find("[Wren][runtime]"), std::string::npos) << frames;
}

// At start-up the game's first init() already finds the window, the sound device and the renderer: a sound
// loads, and the level it builds there (only there) shows its texture in the first frame.
TEST_F(BlendSceneHost, FirstInitAtStartUp_LoadsASoundAndATexturedLevel)
{
    setenv("ALSOFT_DRIVERS", "null", 0); // read by OpenAL Soft on its first call in the process
    std::filesystem::create_directories(project + "/sounds");
    std::filesystem::copy_file(std::string(ORVEL_SOURCE_DIR) + "/examples/lantern/sounds/click.wav",
                               project + "/sounds/click.wav");
    dir.write("level/main.wren", R"wren(
import "engine" for Resource, Scene, Graphics, Window
class Game {
    construct new() { _inits = 0 }
    init() {
        _inits = _inits + 1
        System.print("init %(_inits): %(Window.getWidth()) x %(Window.getHeight()), sound %(Resource.loadSound("sounds/click.wav") != null)")
        if (_scene != null) return
        Graphics.loadShader("textured")
        _scene = Scene.new()
        Resource.loadBlend("levels/crate.blend").instantiate("Crate", _scene, "crate.")
        _camera = _scene.findCameraByTag("eye")
    }
    update(dt) {}
)wren" + std::string(DrawThroughTheCamera));
    if (!start())
        GTEST_SKIP() << "no Vulkan device";
    if (host.wren().audio == nullptr)
        GTEST_SKIP() << "OpenAL Soft opened no device (ALSOFT_DRIVERS=null expected)";
    EXPECT_NE(log.find("[Wren] init 1: 320 x 240, sound true"), std::string::npos) << log;
    const std::string frames = frame();
    EXPECT_NE(frames.find("[Wren] init 2: 320 x 240, sound true"), std::string::npos) << frames;
    const Image first = capture("first");
    ASSERT_EQ(first.width, 320);
    EXPECT_TRUE(showsCrate(first, 100, 120)) << "the level built in the first init() has its texture";
    EXPECT_FALSE(showsCrate(first, 160, 20));
}

// Many instances of the class in every load and the project reloaded again and again (each load a new VM that
// loads and parses the .blend again): the image is uploaded once for good and the heap stays flat.
TEST_F(BlendSceneHost, ReloadsAndInstances_UploadTheImageOnceAndKeepMemoryFlat)
{
    dir.write("level/main.wren", R"wren(
import "engine" for Resource, Scene, Graphics
class Game {
    construct new() {}
    init() {
        Graphics.loadShader("textured")
        _scene = Scene.new()
        var level = Resource.loadBlend("levels/crate.blend")
        for (i in 0...3) level.instantiate("Crate", _scene)
        level.instantiate("Crate", Scene.new())
    }
    update(dt) {}
    draw() { _scene.draw() }
}
)wren");
    if (!start())
        GTEST_SKIP() << "no Vulkan device";
    frame();
    // The first upload also makes the renderer's white default texture.
    const size_t textures = host.renderer().stats().liveTextures;
    EXPECT_EQ(textures, 2u) << "the white default and the crate's image";
    size_t heapAfterWarmUp = 0;
    for (int round = 0; round < 40; ++round)
    {
        reload();
        frame();
        frame();
        ASSERT_EQ(host.renderer().stats().liveTextures, textures) << "round " << round;
        ASSERT_EQ(host.renderer().stats().preparedDraws, 3u) << "the second init of a load replaces the scene";
        if (round == 9)
            heapAfterWarmUp = heapInUse();
    }
    EXPECT_EQ(host.wren().blends.textureCount(), 1u);
    if (heapAfterWarmUp != 0) // the sanitizers' allocator reports no heap figures
    {
        EXPECT_LT(heapInUse(), heapAfterWarmUp + 512 * 1024) << "30 reloads with 240 instances grew the heap";
    }
}

} // namespace
