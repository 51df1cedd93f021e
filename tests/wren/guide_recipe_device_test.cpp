// The guide's recipe for a 3D game with a letterboxed or integer-scaled design (docs/guide.md, under `Window`),
// run as the guide prints it: its class DesignViewport is copied from the guide's text into the project. On a
// real window and renderer the recipe must give the rectangle the renderer draws meshes into, a projection that
// keeps a square square, and picking that hits what is drawn under the pointer, and nothing over the sky or the
// bars. The validation layer must stay silent (checked by the fixture).
#include "render_fixture.h"

#include "core/design_viewport.h"
#include "core/fs_mount.h"
#include "core/input_state.h"
#include "wren/wren_vm.h"

#include <fstream>
#include <sstream>

namespace Orvel3D::RenderTest
{
namespace
{

// The ```wren block of docs/guide.md that holds `marker`, or "" when there is none.
std::string guideBlock(const std::string& marker)
{
    std::ifstream in(std::string(ORVEL_SOURCE_DIR) + "/docs/guide.md");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const std::string open = "```wren\n";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at))
    {
        const size_t start = at + open.size();
        const size_t end = text.find("```", start);
        if (end == std::string::npos)
            return "";
        const std::string block = text.substr(start, end - start);
        if (block.find(marker) != std::string::npos)
            return block;
        at = end + 3;
    }
    return "";
}

// A red unit square at x = 1.2 (off the centre, where a squashed picture and a wrong pick part ways), seen by a
// camera 3 units away; each update picks with the mouse as the guide says and prints the rectangle and the pick.
const char* s_main = R"wren(
import "engine" for Scene, Mesh, Graphics, Raycast
import "design_viewport" for DesignViewport

class Game {
    construct new() {}
    init() {
        if (_scene != null) return
        Graphics.loadShader("mesh")
        _scene = Scene.new()
        var box = _scene.addNode("box")
        var red = [1, 0, 0]
        box.setMesh(Mesh.new([[-0.5, -0.5, 0] + red, [0.5, -0.5, 0] + red, [0.5, 0.5, 0] + red,
                              [-0.5, -0.5, 0] + red, [0.5, 0.5, 0] + red, [-0.5, 0.5, 0] + red], "triangles"))
        box.setPosition(1.2, 0, 0)
        var eye = _scene.addNode("eye")
        eye.setPosition(0, 0, 3)
        _camera = _scene.addCamera()
        _camera.setNode(eye)
    }
    update(dt) {
        var r = DesignViewport.rect
        var m = DesignViewport.mouse
        var picked = "bars"
        if (m != null) {
            var hit = Raycast.fromCamera(_scene, _camera, m[0], m[1], r[2], r[3])
            picked = hit == null ? "nothing" : hit.getNodeName()
        }
        System.print("%(r) %(picked)")
    }
    draw() {
        Graphics.setViewMatrix(_camera.getViewMatrix())
        Graphics.setProjectionMatrix(_camera.getProjectionMatrix(DesignViewport.aspect))
        Graphics.setViewProjectionEnabled(true)
        _scene.draw()
    }
}
)wren";

// The run of red pixels along row `y` ([first, last] column) or along column `x`; {-1, -1} when none.
std::pair<int, int> redRun(const Image& image, int fixed, bool isRow)
{
    std::pair<int, int> run{-1, -1};
    const int length = isRow ? image.width : image.height;
    for (int i = 0; i < length; ++i)
    {
        const Rgb c = isRow ? image.at(i, fixed) : image.at(fixed, i);
        if (c.r > 200 && c.g < 40 && c.b < 40)
        {
            run.first = run.first < 0 ? i : run.first;
            run.second = i;
        }
    }
    return run;
}

class GuideRecipe : public RendererTest
{
protected:
    // The window facts and the mouse as the host hands them to the script every frame, then one frame.
    std::string frameWithMouse(float x, float y)
    {
        wren.windowWidth = static_cast<int32_t>(renderer.stats().swapchainExtent.width);
        wren.windowHeight = static_cast<int32_t>(renderer.stats().swapchainExtent.height);
        wren.designWidth = renderer.viewportConfig().designWidth;
        wren.designHeight = renderer.viewportConfig().designHeight;
        wren.scaleMode = renderer.getScaleMode();
        input.mouseX = x;
        input.mouseY = y;
        wren.input = &input;
        const size_t before = logLines.size();
        EXPECT_TRUE(wren.update(1.0 / 60.0)) << wren.errorsText();
        wren.draw();
        state = wren.graphics;
        EXPECT_TRUE(applyAndDraw());
        for (size_t i = before; i < logLines.size(); ++i)
        {
            const size_t at = logLines[i].find("[Wren] ");
            if (at != std::string::npos && logLines[i].size() > at + 8)
                return logLines[i].substr(at + 7, logLines[i].find_last_not_of('\n') - at - 6);
        }
        return "";
    }

    WrenVm wren;
    InputState input;
};

TEST_F(GuideRecipe, DesignViewportGivesTheRenderersRectangleTheDesignAspectAndPicksWhatIsDrawn)
{
    startRenderer(640, 360);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string recipe = guideBlock("class DesignViewport");
    ASSERT_FALSE(recipe.empty()) << "the guide has no DesignViewport recipe";
    registerShader("mesh");
    std::ofstream(project / "design_viewport.wren") << recipe;
    std::ofstream(project / "main.wren") << s_main;
    ASSERT_TRUE(wren.loadGameScript("game", FsMount::readTextFile("main.wren"))) << wren.errorsText();

    struct Case
    {
        int32_t designWidth, designHeight;
        const char* mode;
    };
    // Bars left and right (320 x 240 fitted: 480 x 360 at x 80); bars all round (200 x 150 times 2: 400 x 300 at
    // 120, 30); and no bars at all.
    for (const Case& c : {Case{320, 240, "letterbox"}, Case{200, 150, "integer"}, Case{320, 240, "stretch"}})
    {
        SCOPED_TRACE(c.mode);
        renderer.setViewportConfig(c.designWidth, c.designHeight, ParseScaleMode(c.mode));
        const MeshViewport v = ComputeMeshViewport(640, 360, c.designWidth, c.designHeight, ParseScaleMode(c.mode));
        const std::string rect = "[" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " +
                                 std::to_string(v.width) + ", " + std::to_string(v.height) + "]";
        EXPECT_EQ(frameWithMouse(2, 2), rect + (v.x > 0 ? " bars" : " nothing"));
        const Image image = capture();
        ASSERT_EQ(image.width, 640);

        // The square is drawn square: the projection has the viewport's aspect.
        const int centreY = static_cast<int>(v.y + v.height / 2);
        const std::pair<int, int> across = redRun(image, centreY, true);
        ASSERT_GE(across.first, 0) << "the square is not drawn";
        const int centreX = (across.first + across.second) / 2;
        const std::pair<int, int> down = redRun(image, centreX, false);
        const int width = across.second - across.first + 1;
        const int height = down.second - down.first + 1;
        if (std::string(c.mode) != "stretch")
        {
            EXPECT_NEAR(width, height, 2) << "drawn " << width << " x " << height;
        }

        // The pointer on the drawn square picks it; just right of it, on the sky, picks nothing.
        EXPECT_EQ(frameWithMouse(static_cast<float>(centreX), static_cast<float>(centreY)), rect + " box");
        EXPECT_EQ(frameWithMouse(static_cast<float>(across.second + 6), static_cast<float>(centreY)),
                  rect + " nothing");
        EXPECT_EQ(frameWithMouse(static_cast<float>(across.first - 6), static_cast<float>(centreY)),
                  rect + " nothing");
    }
    EXPECT_EQ(wren.errorsText(), "");
}

} // namespace
} // namespace Orvel3D::RenderTest
