// The Scene, Node, Camera, Light and Raycast bindings through real scripts: the scene graph as scripts see it,
// detached subtrees and their owners, meshes kept alive by their nodes, degenerate cameras and Scene.draw().
#include "wren_test_support.h"

#include "wren/api/node_object.h"

#include <cmath>

using namespace Orvel3D;
using WrenTest::WrenHostTest;

namespace
{

// Every game script begins with this one import line for the engine classes.
const char* s_imports = "import \"engine\" for Scene, Node, Camera, Light, Raycast, RaycastHit, Mesh, Graphics\n";

// Wraps the three bodies in a Game class: `init` goes into init(), `draw` into draw() and `update`
// into update(dt), so a call with two strings fills init and draw. The tests read what init()
// printed right after loadGameScript, so init runs as part of loading.
std::string gameWith(const std::string& init, const std::string& draw = "", const std::string& update = "")
{
    return std::string(s_imports) + "class Game {\n    construct new() {}\n    init() {\n" + init +
           "\n    }\n    update(dt) {\n" + update + "\n    }\n    draw() {\n" + draw + "\n    }\n}\n";
}

// A triangle around (0, 0) in the plane z = 0, as a script writes it.
const char* s_triangle = "[[-1, -1, 0, 1, 1, 1], [1, -1, 0, 1, 1, 1], [0, 1, 0, 1, 1, 1]]";

} // namespace

TEST_F(WrenHostTest, Scene_NewObjectsAndTheirDefaults)
{
    // The project only has to exist and mount; the script under test goes to loadGameScript as
    // text, and the "x" in main.wren is never loaded.
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var s = Scene.new()
        System.print(s.getRoot())
        var n = s.addNode("a")
        var root = n.getParent()
        System.print("[%(root.name)] %(root.getParent()) %(s.getRoot().name == root.name)")
        System.print("[%(s.addNode(3).name)] %(n.getName()) %(n.node_id)")
        System.print("%(s.addCamera().getFovYRadians() > 1) %(s.findCameraByTag("") != null)")
        var e = Node.new()
        System.print("%(e.getPosition() == e) [%(e.name)] %(e.getCollisionLayers()) %(e.nodes.count) %(e.getParent())")
        System.print(e.animations.count)
        var l = s.addLight()
        l.type = 260
        System.print(l.type)
        l.type = -1
        System.print(l.type)
        l.setColor(0.5, "x", 1)
        System.print("%(l.r) %(l.energy)")
        n.setTags(-3)
        System.print(n.getTags())
        n.setTags(5.9)
        System.print(n.getTags())
        var h = RaycastHit.new()
        System.print("%(h.getNormal()) %(h.getDistance()) [%(h.getNodeName())]")
    )wren")));
    // Traced: a fresh scene has no root until addNode makes one with an empty name. addNode(3)
    // names nothing, and node_id prints empty. getPosition() on a Node.new() gives back the node
    // itself. Light.type matches an 8-bit wrap (260 - 256 = 4, -1 + 256 = 255). setColor with a
    // String argument leaves r at 1. setTags turns -3 into 0 and 5.9 into 5. A new RaycastHit has
    // normal [0, 1, 0] and distance 0.
    EXPECT_EQ(printed(), (std::vector<std::string>{"null", "[] null true", "[] a ", "true true",
                                                   "true [] 1 0 null", "0", "4", "255", "1 1000", "0", "5",
                                                   "[0, 1, 0] 0 []"}));
    EXPECT_EQ(wren.errorsText(), "");
}

TEST_F(WrenHostTest, Scene_CameraIdsCountCamerasAndSetNodeNullKeepsTheNode)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var s = Scene.new()
        var c1 = s.addCamera()
        var c2 = s.addCamera()
        c2.setTag("two")
        var n = s.addNode("eye")
        c2.setNode(n)
        c2.setNode(null)
        System.print(c2.node.name)
        c2.setNode(s.addLight())
        System.print(c2.node)
        System.print(s.findCameraByTag("two").getTag())
        System.print(c1.screenToWorld(400, 300, 5, 800, 600))
        n.setPosition(0, 0, 10)
        c1.setNode(s.addNode("cam"))
        System.print(n.getScreenPosition(c1, 800, 0))
        System.print(n.getScreenPosition(c1, 800, 600))
    )wren")));
    const std::vector<std::string> lines = printed();
    ASSERT_EQ(lines.size(), 6u) << wren.errorsText();
    // setNode(null) leaves the camera on "eye", while setNode with a Light clears it, so node then
    // prints null.
    EXPECT_EQ(lines[0], "eye");
    EXPECT_EQ(lines[1], "null");
    EXPECT_EQ(lines[2], "two");
    // c1 has no node yet, and its screenToWorld gives the origin.
    EXPECT_EQ(lines[3], "[0, 0, 0]");
    // The first of the two calls also has a viewport 0 high; in both, n at z = 10 lies behind the
    // new "cam" node.
    EXPECT_EQ(lines[4], "null") << "behind the camera";
    EXPECT_EQ(lines[5], "null");
}

TEST_F(WrenHostTest, Scene_DegenerateCamerasGiveNoResultsAndNoNonNumbers)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var s = Scene.new()
        var c = s.addCamera()
        c.setNode(s.addNode("cam"))
        System.print(c.getProjectionMatrix(1).count)
        // Field of view 0, then near equal to far: no projection, no screen point, the origin as world point.
        for (k in [[0, 0.1, 100], [1, 5, 5]]) {
            c.setFovYRadians(k[0])
            c.setNearPlane(k[1])
            c.setFarPlane(k[2])
            var p = c.getProjectionMatrix(1)
            System.print("%(p is Camera) %(c.worldToScreen(0, 0, -10, 800, 600)) %(c.screenToWorld(1, 2, 3, 800, 600)) %(Raycast.fromCamera(s, c, 400, 300, 800, 600))")
        }
        c.setNearPlane(0.1)
        System.print(c.getProjectionMatrix(0) is Camera)
    )wren")));
    // The first line is the 16 numbers of a working projection. Each degenerate setting makes
    // getProjectionMatrix give back a Camera instead of a list, worldToScreen and
    // Raycast.fromCamera give null, and screenToWorld gives the origin. With near back at 0.1 the
    // planes are valid again, but aspect 0 still fails.
    EXPECT_EQ(printed(), (std::vector<std::string>{"16", "true null [0, 0, 0] null", "true null [0, 0, 0] null",
                                                   "true"}));
    EXPECT_EQ(wren.errorsText(), "");
}

TEST_F(WrenHostTest, Node_DetachAttachAndAddChild)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var s = Scene.new()
        var a = s.addNode("a")
        var b = s.addNode("b")
        var child = s.addNode("child")
        a.addChild(child)
        System.print(child.getParent().name)
        a.setPosition(1, 2, 3)
        a.detach()
        System.print(a.getParent())
        System.print(Raycast.fromPointAll(s, 0, 0, 0, 0, 0, -1).count)
        s.attachNode(a)
        s.attachNode(a)
        var root = s.getRoot()
        System.print("%(a.getParent().name == root.name) %(a.getPosition()) %(child.getParent().name)")
        // a is now the last child of the root: b, a.
        root.addChild(b)
        // The root cannot be added anywhere; a node cannot go under itself or its descendant.
        a.addChild(root)
        child.addChild(a)
        a.addChild(a)
        child.addChild(child)
        System.print(child.getParent().name)
        var r = s.getRoot()
        r.detach()
        System.print(s.getRoot())
        System.print("[%(s.addNode("fresh").getParent().name)]")
    )wren")));
    // Traced: the detached a is out of reach of ray casts (0 hits). Reattaching keeps a's position
    // [1, 2, 3] and its child, and the second attachNode changes nothing visible. child is still
    // under a after the refusals. Detaching the root leaves getRoot() null, and the next addNode
    // makes a fresh root with an empty name.
    EXPECT_EQ(printed(), (std::vector<std::string>{"a", "null", "0", "true [1, 2, 3] a", "a", "null", "[]"}));
    // Refused: the parent under its child, a node with children under itself, a leaf under itself. The three
    // warnings in a row are one line and its count.
    EXPECT_EQ(logCount("Node.addChild(child): the child is this node or one of its ancestors"), 1u);
    // a.addChild(root) does not count toward these; the warning from the next call is logged once,
    // and the two after it are folded into one repeat line.
    EXPECT_EQ(logCount("Last message repeated 2 times"), 1u);
    EXPECT_EQ(wren.errorsText(), "");
}

// Whatever order the collector finalizes Node objects in, a detached subtree stays usable while any of them
// refers into it and is freed when the last goes; a camera on one of its nodes then sees no node.
TEST_F(WrenHostTest, Node_DetachedSubtreeLivesWhileAnyObjectRefersIntoIt)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    // Double-underscore names are static fields of Game, so they outlive init() and are read again
    // by update(dt). Once `top` is dropped, only __leaf and the camera reach into the detached
    // subtree.
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        __s = Scene.new()
        var top = __s.addNode("top")
        __leaf = __s.addNode("leaf")
        top.addChild(__leaf)
        __cam = __s.addCamera()
        __cam.setNode(__leaf)
        top.detach()
        top = null
    )wren", "", R"wren(
        System.gc()
        if (__leaf != null) {
            System.print("%(__leaf.name) %(__leaf.getParent().name) %(__cam.node.name)")
            __leaf = null
        } else {
            System.print(__cam.node)
        }
    )wren")));
    // Frame one sees the subtree alive through __leaf and then drops it. Frame two prints the
    // camera's node, which the node object made in frame one may still reach.
    ASSERT_TRUE(wren.update(0.01));
    ASSERT_TRUE(wren.update(0.01));
    // The camera's node object made in the first frame is garbage by now; collect it too.
    ASSERT_TRUE(wren.update(0.01));
    const std::vector<std::string> lines = printed();
    // One line per frame; lines[1] is left unchecked because it depends on when that earlier node
    // object is finalized.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "leaf top leaf");
    EXPECT_EQ(lines[2], "null");
    EXPECT_EQ(wren.errorsText(), "");
}

// A Mesh that only a node refers to survives collection: ray casts and Scene.draw() read it.
TEST_F(WrenHostTest, Node_KeepsItsMeshAliveForRaycastsAndDraws)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    // The local n goes out of scope after init, so only the node holds the mesh of "target".
    // "empty" drops its mesh, so only one node has anything to hit or draw.
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(
        std::string(R"wren(
        __s = Scene.new()
        var n = __s.addNode("target")
        n.setMesh(Mesh.new()wren") + s_triangle + R"wren(, "triangles"))
        n.setPosition(0, 0, -5)
        var other = __s.addNode("empty")
        other.setMesh(Mesh.new()wren" + s_triangle + R"wren(, "triangles"))
        other.setMesh(null)
    )wren",
        R"wren(
        System.gc()
        var hit = Raycast.fromPoint(__s, 0, 0, 0, 0, 0, -1)
        System.print("%(hit.getNodeName()) %(hit.getDistance()) %(hit.getPoint()) %(hit.getNormal())")
        System.print(Raycast.fromPoint(__s, 0, 0, 0, 0, 0, 0))
        System.print(Raycast.fromPointMaxDist(__s, 0, 0, 0, 0, 0, -1, 4))
        System.print(Raycast.fromPointAll(__s, 0, 0, 0, 0, 1, 0))
        System.print(Raycast.fromPointAll(null, 0, 0, 0, 0, 0, -1))
        __s.draw()
    )wren")));
    // The second string is the draw() body here, so each wren.draw() runs it, collection first:
    // five lines a frame, ten in all.
    wren.draw();
    wren.draw();
    const std::vector<std::string> lines = printed();
    ASSERT_EQ(lines.size(), 10u) << wren.errorsText();
    // The ray from the origin along -z meets the triangle, moved to z = -5, after 5 units, and the
    // triangle's normal faces +z.
    EXPECT_EQ(lines[0], "target 5 [0, 0, -5] [0, 0, 1]");
    // A zero direction gives no hit, a 4-unit limit stops short of the 5-unit hit, a ray along +y
    // misses, and a null scene gives an empty list.
    EXPECT_EQ(lines[1], "null");
    EXPECT_EQ(lines[2], "null");
    EXPECT_EQ(lines[3], "[]");
    EXPECT_EQ(lines[4], "[]");
    // Only the latest draw's commands remain: one, for the single node with a mesh.
    ASSERT_EQ(wren.graphics.drawCommands.size(), 1u);
    ASSERT_NE(wren.graphics.drawCommands[0].mesh, nullptr);
    EXPECT_EQ(wren.graphics.drawCommands[0].mesh->vertices.size(), 3u);
    // Element 14 holds the node's z position -5, the translation slot of a column-major 4x4 model
    // matrix.
    EXPECT_EQ(wren.graphics.drawCommands[0].model[14], -5.0f);
}

// A mesh Scene.draw() queued stays alive until the draw list is cleared, even when its node lets it go and the
// scene itself goes in the same draw(), and a collection runs before the list is read (sanitizer builds catch a
// use after free).
TEST_F(WrenHostTest, SceneDraw_QueuedMeshesOutliveTheirNodesUntilTheListIsCleared)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    // Three nodes share one mesh, so one Scene.draw() queues three commands on the same mesh. The
    // #!command method can be run by name from the terminal.
    ASSERT_TRUE(wren.loadGameScript("game", std::string(s_imports) + R"wren(
class Game {
    construct new() {}
    init() {
        __s = Scene.new()
        var shared = Mesh.new()wren" + s_triangle + R"wren(, "triangles")
        for (i in 0...3) __s.addNode("shared%(i)").setMesh(shared)
    }
    update(dt) {}
    draw() {
        if (__s == null) return
        __s.draw()
        __s = null
    }
    #!command
    collect() { System.gc() }
}
)wren"));
    // This draw queues the commands and then drops the only reference to the scene.
    wren.draw();
    // Two collections run while the queued list is still unread, so the scene and its nodes can be
    // freed while the commands still point at the mesh.
    wren.executeTerminalCommand("collect");
    wren.executeTerminalCommand("collect");
    EXPECT_EQ(wren.errorsText(), "");
    ASSERT_EQ(wren.graphics.drawCommands.size(), 3u);
    for (const DrawMeshCmd& command : wren.graphics.drawCommands)
    {
        ASSERT_NE(command.mesh, nullptr);
        EXPECT_EQ(command.mesh->vertices.size(), 3u);
    }
    // With __s null, draw() returns early, and the previous frame's list is cleared.
    wren.draw();
    EXPECT_TRUE(wren.graphics.drawCommands.empty());
}

TEST_F(WrenHostTest, Raycast_AlongNodeAxesFromInsideTheNodesMesh)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(std::string(R"wren(
        var s = Scene.new()
        var wall = s.addNode("wall")
        wall.setMesh(Mesh.new()wren") + s_triangle + R"wren(, "triangles"))
        wall.setPosition(0, 0, -3)
        var back = s.addNode("back")
        back.setMesh(Mesh.new()wren" + s_triangle + R"wren(, "triangles"))
        back.setPosition(0, 0, 4)
        var eye = s.addNode("eye")
        System.print(Raycast.forward(s, eye, 10).getNodeName())
        System.print(Raycast.forward(s, eye, 0))
        System.print(Raycast.forward(s, eye, 2))
        System.print(Raycast.forward(s, eye, -10).getNodeName())
        System.print(Raycast.backward(s, eye, 10).getNodeName())
        System.print(eye.getForward())
        eye.yaw = Num.pi / 2
        System.print(eye.getForward().map {|v| (v * 1000).round / 1000 }.toList)
        System.print(Raycast.forward(s, eye, 10))
    )wren")));
    // Traced: eye, a new node, faces [0, 0, -1]. A cast of 10 reaches wall at z = -3, but casts of
    // 0 and 2 do not. A length of -10 looks the other way and finds back at z = 4, as backward
    // does. Yaw pi/2 turns forward to [-1, 0, 0], rounded to three places to clear float residue,
    // and no mesh lies that way.
    EXPECT_EQ(printed(), (std::vector<std::string>{"wall", "null", "null", "back", "back", "[0, 0, -1]",
                                                   "[-1, 0, 0]", "null"}));
    EXPECT_EQ(wren.errorsText(), "");
}

// The Map of nodes that a blend instantiation gives its root object: the same Map on every read, and its handle
// is given up when the object is collected, so objects made every frame do not keep their Maps.
TEST_F(WrenHostTest, Node_NodesMapIsTheSameMapAndIsGivenUpWithItsObject)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    // Held is a module variable, so the C++ code below can fetch it from the "game" module.
    // update(dt) prints once and empties Held; after that it only runs System.gc().
    ASSERT_TRUE(wren.loadGameScript("game", std::string(s_imports) + R"wren(
var Held = [Node.new()]
class Game {
    construct new() {}
    init() {}
    update(dt) {
        if (Held.count == 0) return System.gc()
        var n = Held[0]
        n.nodes["x"] = 1
        System.print("%(Object.same(n.nodes, n.nodes)) %(n.nodes["x"]) %(Node.new().nodes.count)")
        Held.clear()
    }
    draw() {}
}
)wren"));
    // keptCount is the number of handles the host ledger keeps; the Map handle attached below adds
    // exactly one.
    const size_t before = wren.handleLedger().keptCount();
    WrenVM* vm = wren.vm();
    // Slot 0 holds Held, slot 1 its first element with the Node's foreign NodeRecord, and slot 2 a
    // new Map, which SetNodeObjectMap hands to that record.
    wrenEnsureSlots(vm, 3);
    wrenGetVariable(vm, "game", "Held", 0);
    wrenGetListElement(vm, 0, 0, 1);
    auto* record = static_cast<NodeRecord*>(wrenGetSlotForeign(vm, 1));
    wrenSetSlotNewMap(vm, 2);
    SetNodeObjectMap(vm, *record, 2);
    EXPECT_EQ(wren.handleLedger().keptCount(), before + 1);
    // Frame one reads the Map and lets the last reference to the Node go; frames two and three
    // only collect, after which the handle is expected back.
    ASSERT_TRUE(wren.update(0.01));
    ASSERT_TRUE(wren.update(0.01));
    ASSERT_TRUE(wren.update(0.01));
    // Both reads give the same Map, and it keeps the x entry; a Node.new() without one has an
    // empty nodes Map.
    EXPECT_EQ(printed(), (std::vector<std::string>{"true 1 0"}));
    EXPECT_EQ(wren.handleLedger().keptCount(), before);
}
