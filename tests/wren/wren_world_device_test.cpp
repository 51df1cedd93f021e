// A game's 3D world from script on a real window: the script builds a scene (nodes with meshes, a camera,
// lights), moves and turns nodes every frame, picks the node under the mouse with a ray cast from the camera and
// plays a clip whose event callbacks fire on the frames of its 24 fps timeline. Two known frames are read back
// pixel by pixel; the validation layer must stay silent (checked by the fixture).
#include "render_fixture.h"

#include "core/fs_mount.h"
#include "wren/wren_vm.h"

#include <wren.h>

#include <fstream>

namespace Orvel3D::RenderTest
{
namespace
{

// The clear colour and the vertex colours times the default base colour 0.8, as the sRGB swapchain stores them.
constexpr Rgb Clear{168, 201, 247};
constexpr Rgb Red{231, 0, 0};
constexpr Rgb Green{0, 231, 0};
constexpr Rgb Yellow{231, 231, 0};
constexpr Rgb Blue{0, 0, 231};

bool near(const Rgb& a, const Rgb& b)
{
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

std::string str(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

#define EXPECT_PIXEL(image, x, y, colour)                                                                             \
    EXPECT_TRUE(near((image).at((x), (y)), (colour)))                                                                 \
        << "pixel (" << (x) << ", " << (y) << ") is " << str((image).at((x), (y))) << ", expected " << str(colour)

// The camera sits at z = 5 looking down -Z with a 60 degree field of view on a 320 x 240 window: a unit of x at
// z = 0 is 320 / (2 * 5 * tan(30 deg) * 4 / 3) = 41.6 pixels, a unit of y 41.6 pixels too.
const char* s_main = R"wren(
import "engine" for Scene, Node, Camera, Light, Raycast, Mesh, Graphics, AnimationState, AnimationEvent

// Where the test puts the mouse (the host's input would do this in a game): [x, y], or empty for none.
var Mouse = []

class Game {
    construct new() {}

    quad(r, g, b) {
        var v = [[-0.5, -0.5, 0, r, g, b], [0.5, -0.5, 0, r, g, b], [0.5, 0.5, 0, r, g, b],
                 [-0.5, -0.5, 0, r, g, b], [0.5, 0.5, 0, r, g, b], [-0.5, 0.5, 0, r, g, b]]
        return Mesh.new(v, "triangles")
    }

    init() {
        if (_scene != null) return
        Graphics.loadShader("mesh")
        _frame = 0
        _scene = Scene.new()
        _left = _scene.addNode("left")
        _left.setMesh(quad(1, 0, 0))
        _left.setPosition(-2, 0, 0)
        _right = _scene.addNode("right")
        _right.setMesh(quad(0, 1, 0))
        _right.setPosition(2, 0, 0)
        // A blue quad that turns about its own vertical axis under a parent that carries it down.
        var holder = _scene.addNode("holder")
        _spinner = _scene.addNode("spinner")
        holder.addChild(_spinner)
        _spinner.setMesh(quad(0, 0, 1))
        holder.setPosition(0, -1.5, 0)
        var eye = _scene.addNode("eye")
        eye.setPosition(0, 0, 5)
        _camera = _scene.addCamera()
        _camera.setTag("main")
        _camera.setNode(eye)
        _camera.setFarPlane(100)
        var sun = _scene.addLight()
        sun.type = 1
        sun.setColor(1, 0.9, 0.8)
        sun.setNode(eye)
        var lamp = _scene.addLight()
        lamp.radius = 0.5
        _yellow = quad(1, 1, 0)
        _picked = null

        _clip = AnimationState.new()
        var rise = AnimationEvent.new()
        rise.addCallback(Fn.new {|ev|
            System.print("rise at frame %(_frame)")
            _left.setPosition(-2, 1.5, 0)
        })
        _clip.events["rise"] = rise
        var fall = AnimationEvent.new()
        fall.addCallback(Fn.new {|ev| System.print("fall at frame %(_frame)") })
        _clip.events["fall"] = fall
        _clip.play(null)
    }

    update(dt) {
        _frame = _frame + 1
        // The left quad slides right by a twentieth of a unit every frame; the spinner turns.
        var p = _left.getPosition()
        _left.setPosition(p[0] + 0.05, p[1], p[2])
        _spinner.yaw = _spinner.yaw + 0.1
        if (Mouse.count == 2) {
            var hit = Raycast.fromCamera(_scene, _scene.findCameraByTag("main"), Mouse[0], Mouse[1], 320, 240)
            _picked = hit == null ? "nothing" : hit.getNodeName()
            System.print("picked %(_picked) at frame %(_frame)")
            if (_picked == "right") _right.setMesh(_yellow)
            Mouse.clear()
        }
        for (ev in _clip.pendingEvents) {
            if (_clip.events.containsKey(ev.name)) _clip.events[ev.name].invoke(ev.name, ev.time)
        }
    }

    draw() {
        Graphics.setViewMatrix(_camera.getViewMatrix())
        Graphics.setProjectionMatrix(_camera.getProjectionMatrix(320 / 240))
        Graphics.setViewProjectionEnabled(true)
        _scene.draw()
    }
}
)wren";

BlendActionData clipWithMarkers()
{
    BlendActionData action;
    action.frameStart = 1.0f;
    action.frameEnd = 48.0f;
    action.markers = {BlendMarkerData{"rise", 13.0f}, BlendMarkerData{"fall", 25.0f}};
    return action;
}

class ScriptedWorld : public RendererTest
{
protected:
    // Puts the mouse at pixel (x, y) for the next update, through the script's Mouse list.
    void setMouse(double x, double y)
    {
        WrenVM* vm = wren.vm();
        wrenEnsureSlots(vm, 2);
        wrenGetVariable(vm, "game", "Mouse", 0);
        wrenSetSlotDouble(vm, 1, x);
        wrenInsertInList(vm, 0, -1, 1);
        wrenSetSlotDouble(vm, 1, y);
        wrenInsertInList(vm, 0, -1, 1);
    }

    // One frame of the 24 fps timeline: update, draw, hand the draws to the renderer.
    void frame()
    {
        ASSERT_TRUE(wren.update(1.0 / 24.0)) << wren.errorsText();
        wren.draw();
        state = wren.graphics;
        ASSERT_TRUE(applyAndDraw());
    }

    std::vector<std::string> printed() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : logLines)
        {
            const size_t at = line.find("[Wren] ");
            if (at == std::string::npos)
                continue;
            std::string text = line.substr(at + 7);
            text.erase(text.find_last_not_of('\n') + 1);
            if (!text.empty())
                lines.push_back(text);
        }
        return lines;
    }

    WrenVm wren;
};

TEST_F(ScriptedWorld, SceneMovesPicksAndFiresClipEventsOnTheirFrames)
{
    startRenderer(320, 240);
    if (IsSkipped() || HasFatalFailure())
        return;
    if (validationLayerInstalled())
    {
        EXPECT_TRUE(renderer.stats().isValidationReported) << "the validation layer must watch this test";
    }
    registerShader("mesh");
    std::ofstream(project / "main.wren") << s_main;
    wren.animation.registerActions("", "", {{"", clipWithMarkers()}});
    wren.animation.currentTime = AnimationClockSeconds();
    ASSERT_TRUE(wren.loadGameScript("game", FsMount::readTextFile("main.wren"))) << wren.errorsText();
    ASSERT_TRUE(wren.callInit());

    // Frame 4: left quad at x = -2 + 4 * 0.05 = -1.8 (pixel 85), right at x = 2 (pixel 243), spinner below.
    for (int i = 0; i < 4; ++i)
    {
        frame();
        if (HasFatalFailure())
            return;
    }
    const Image early = capture();
    ASSERT_EQ(early.width, 320);
    EXPECT_PIXEL(early, 85, 120, Red);
    EXPECT_PIXEL(early, 243, 120, Green);
    EXPECT_PIXEL(early, 160, 182, Blue);
    EXPECT_PIXEL(early, 160, 120, Clear);
    EXPECT_PIXEL(early, 85, 58, Clear) << "the left quad has not risen yet";

    // The mouse over the right quad: the ray from the camera picks it and the script turns it yellow.
    setMouse(243, 120);
    frame();
    // Then on to frame 20: the clip's "rise" fired at frame 12 (marker 13 of a clip starting at 1).
    for (int i = 5; i < 20; ++i)
    {
        frame();
        if (HasFatalFailure())
            return;
    }
    const Image late = capture();
    // "rise" put the left quad at (-2, 1.5) in frame 12; eight more frames slid it to x = -1.6: pixel (93, 58).
    EXPECT_PIXEL(late, 93, 58, Red);
    EXPECT_PIXEL(late, 85, 120, Clear);
    EXPECT_PIXEL(late, 243, 120, Yellow);
    for (int i = 20; i < 30; ++i)
        frame();

    // The spinner turned edge-on at yaw pi/2 (frame 16) and so the blue quad was never a constant: check it is
    // still drawn somewhere along its row at frame 20.
    bool blueSeen = false;
    for (int x = 140; x <= 180; ++x)
        blueSeen = blueSeen || near(late.at(x, 182), Blue);
    EXPECT_TRUE(blueSeen);

    EXPECT_EQ(printed(), (std::vector<std::string>{"picked right at frame 5", "rise at frame 12",
                                                   "fall at frame 24"}));
    EXPECT_EQ(wren.errorsText(), "");
}

} // namespace
} // namespace Orvel3D::RenderTest
