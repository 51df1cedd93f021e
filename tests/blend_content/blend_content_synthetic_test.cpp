// Content phases on files from the test writer, for what no real file shows: light kinds, camera values,
// custom properties, collection properties, markers, the field and legacy mesh layouts, self-parenting and
// cyclic lists in damaged files.
#include "blend/blend_loader.h"
#include "blend/blend_read.h"
#include "blend_content_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using namespace Orvel3D;
using BlendContentTest::Element;
using BlendContentTest::MeshLayout;
using BlendContentTest::Scene;

// The action flag of Blender's "Manual Frame Range".
constexpr int32_t ManualFrameRange = 1 << 12;

LoadBlendResult load(Scene& scene)
{
    // The serialized bytes stay alive in this local while LoadBlendFromMemory reads them. A failed
    // load is reported but not fatal.
    const std::string bytes = scene.bytes();
    LoadBlendResult r = LoadBlendFromMemory(bytes.data(), bytes.size());
    EXPECT_TRUE(r.ok) << r.error;
    return r;
}

const BlendNodeData* nodeNamed(const LoadBlendResult& r, const std::string& name)
{
    for (const BlendNodeData& n : r.nodes)
        if (n.name == name)
            return &n;
    return nullptr;
}

TEST(BlendContentLights, KindsAndValuesPassThrough)
{
    struct Case
    {
        int16_t type;
        uint8_t expected;
    };
    // Kinds 0, 1, 2 and 4 pass through unchanged. Kind 7 is outside them and comes out as 255.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {7, 255}};
    for (const Case& c : cases)
    {
        Scene s;
        Element light = s.make("Lamp");
        // energy_new and energy get different values, so which field the loader reads is visible.
        light.idName("LALight").i16("type", c.type).f32("r", 0.5f).f32("g", 0.25f).f32("b", 1.0f);
        light.f32("energy_new", 42.0f).f32("energy", 7.0f).f32("spotsize", 0.5f).f32("spotblend", 0.3f);
        light.f32("area_size", 2.0f).f32("area_sizey", 3.0f).f32("radius", 0.2f);
        const uint64_t la = s.add("LA", light);
        // The object block points at the light block through its data pointer.
        s.add("OB", s.object("OBLight").ptr("data", la));
        const LoadBlendResult r = load(s);
        ASSERT_EQ(r.nodes.size(), 1u);
        const BlendNodeData& n = r.nodes[0];
        // Labels any failure with the light kind being tested.
        SCOPED_TRACE(c.type);
        EXPECT_TRUE(n.isLight);
        EXPECT_EQ(n.light.type, c.expected);
        // The current energy field wins over the deprecated one.
        EXPECT_FLOAT_EQ(n.light.energy, 42.0f);
        EXPECT_FLOAT_EQ(n.light.color[1], 0.25f);
        EXPECT_FLOAT_EQ(n.light.spotSize, 0.5f);
        EXPECT_FLOAT_EQ(n.light.spotBlend, 0.3f);
        EXPECT_FLOAT_EQ(n.light.areaSize, 2.0f);
        EXPECT_FLOAT_EQ(n.light.areaSizeY, 3.0f);
        EXPECT_FLOAT_EQ(n.light.radius, 0.2f);
    }
}

TEST(BlendContentCameras, OrthographicCameraValuesAndMissingTypeGivesCameraObject)
{
    Scene s;
    Element cam = s.make("Camera");
    // Type 1 is the orthographic camera named by the test.
    cam.idName("CACam").i8("type", 1).f32("clipsta", 0.5f).f32("clipend", 250.0f).f32("lens", 35.0f);
    cam.f32("ortho_scale", 6.0f).f32("sensor_x", 24.0f);
    const uint64_t ca = s.add("CA", cam);
    // Type 0 (missing) with camera data becomes a camera object: its rotation uses the camera form.
    Element ob = s.object("OBCam");
    // A quarter turn about x (π/2). Read through the camera form, it gives zero on the first two
    // rotation components.
    ob.ptr("data", ca).f32("rot", 1.5707964f, 0);
    s.add("OB", ob);
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.nodes.size(), 1u);
    const BlendNodeData& n = r.nodes[0];
    EXPECT_TRUE(n.isCamera);
    EXPECT_FLOAT_EQ(n.camera.clipStart, 0.5f);
    EXPECT_FLOAT_EQ(n.camera.clipEnd, 250.0f);
    EXPECT_FLOAT_EQ(n.camera.lens, 35.0f);
    EXPECT_FLOAT_EQ(n.camera.sensorX, 24.0f);
    EXPECT_NEAR(n.rotation[0], 0.0f, 1e-4f);
    EXPECT_NEAR(n.rotation[1], 0.0f, 1e-4f);
}

// A scene rendering `width` x `height` pixels of aspect `xAspect` : `yAspect`.
void addRenderFrame(Scene& s, const std::string& name, int32_t width, int32_t height, float xAspect, float yAspect)
{
    // RenderData sits inside Scene as field r. Each value goes at Scene.r's offset plus the
    // field's offset within RenderData.
    Element scene = s.make("Scene").idName(name);
    const size_t r = s.cat.offsetOf("Scene", "r");
    BlendTest::put(scene.bytes, r + s.cat.offsetOf("RenderData", "xsch"), width);
    BlendTest::put(scene.bytes, r + s.cat.offsetOf("RenderData", "ysch"), height);
    BlendTest::put(scene.bytes, r + s.cat.offsetOf("RenderData", "xasp"), xAspect);
    BlendTest::put(scene.bytes, r + s.cat.offsetOf("RenderData", "yasp"), yAspect);
    s.add("SC", scene);
}

TEST(BlendContentCameras, SensorFitAndTheFirstScenesFrameGiveTheVerticalFieldOfView)
{
    Scene s;
    // 1000 x 500 pixels with a pixel aspect of 1:2. The height is scaled by 2, so the frame counts
    // as 1000 x 1000.
    addRenderFrame(s, "SCMain", 1000, 500, 1.0f, 2.0f); // square after the pixel aspect
    // Only the first scene's frame counts; this second one is ignored.
    addRenderFrame(s, "SCOther", 1920, 1080, 1.0f, 1.0f);
    Element cam = s.make("Camera").idName("CACam").f32("lens", 30.0f).f32("sensor_x", 36.0f).f32("sensor_y", 20.0f);
    // Fit 2 is the vertical fit.
    cam.i8("sensor_fit", 2);
    s.add("OB", s.object("OBCam").i16("type", 11).ptr("data", s.add("CA", cam)));
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.nodes.size(), 1u);
    const BlendCameraData& c = r.nodes[0].camera;
    EXPECT_FLOAT_EQ(c.sensorY, 20.0f);
    EXPECT_EQ(c.sensorFit, BlendSensorFit::Vertical);
    EXPECT_FLOAT_EQ(c.frameWidth, 1000.0f);
    EXPECT_FLOAT_EQ(c.frameHeight, 1000.0f);
    // The vertical fit puts the sensor height up: tan(v/2) = 20 / (2 * 30). A square frame leaves
    // it unchanged.
    EXPECT_NEAR(ComputeCameraVerticalFov(c), 2 * std::atan(20.0 / 60.0), 1e-9);
}

TEST(BlendContentCameras, VerticalFieldOfViewForEachSensorFitAndFrame)
{
    struct Case
    {
        const char* what;
        BlendSensorFit fit;
        float lens, sensorX, sensorY, width, height;
        double tangent; // tan(fov / 2)
    };
    // Traces: landscape Auto gives 0.36 across, so 0.36 * 1080 / 1920 vertically; portrait Auto
    // puts the width up, giving 0.36; horizontal fit on portrait gives 0.36 * 1920 / 1080 = 0.64.
    // A missing or NaN frame counts as square. A lens ≤ 0 acts as 50, sensor width 0 as 36, and
    // sensor height ≤ 0 as 24 (24 / 100 = 0.24).
    const Case cases[] = {
        {"auto, landscape: sensor width across", BlendSensorFit::Auto, 50, 36, 24, 1920, 1080, 0.36 * 1080 / 1920},
        {"auto, portrait: sensor width up", BlendSensorFit::Auto, 50, 36, 24, 1080, 1920, 0.36},
        {"auto, square", BlendSensorFit::Auto, 50, 36, 24, 800, 800, 0.36},
        {"horizontal on portrait", BlendSensorFit::Horizontal, 50, 36, 24, 1080, 1920, 0.36 * 1920 / 1080},
        {"vertical on landscape", BlendSensorFit::Vertical, 50, 36, 24, 1920, 1080, 0.24},
        {"no frame counts as square", BlendSensorFit::Auto, 50, 36, 24, 0, 0, 0.36},
        {"frame not a number", BlendSensorFit::Auto, 50, 36, 24, std::nanf(""), 1080, 0.36},
        {"defaults for lens and sensors", BlendSensorFit::Vertical, 0, 0, -1, 1920, 1080, 0.24},
        {"default sensor width", BlendSensorFit::Auto, -5, 0, 0, 1920, 1080, 0.36 * 1080 / 1920},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BlendCameraData camera;
        camera.sensorFit = c.fit;
        camera.lens = c.lens;
        camera.sensorX = c.sensorX;
        camera.sensorY = c.sensorY;
        camera.frameWidth = c.width;
        camera.frameHeight = c.height;
        // The field of view is twice the arctangent of the expected tangent.
        EXPECT_NEAR(ComputeCameraVerticalFov(camera), 2 * std::atan(c.tangent), 1e-9);
    }
}

TEST(BlendContentObjects, ParentsCollectionsAndSelfParent)
{
    Scene s;
    // Addresses are reserved before any block is written, so blocks can point forward or at
    // themselves.
    const uint64_t a = s.reserve();
    const uint64_t b = s.reserve();
    const uint64_t self = s.reserve();
    s.addAt("OB", a, s.object("OBA"));
    s.addAt("OB", b, s.object("OBB").ptr("parent", a));
    s.addAt("OB", self, s.object("OBSelf").ptr("parent", self));
    // A collection listing A and Self; the list links back to its first link (a cycle).
    const uint64_t link1 = s.reserve();
    const uint64_t link2 = s.reserve();
    // The two links point at each other, so following next never reaches a null.
    s.addAt("DATA", link1, s.make("CollectionObject").ptr("next", link2).ptr("ob", a));
    s.addAt("DATA", link2, s.make("CollectionObject").ptr("next", link1).ptr("ob", self));
    Element coll = s.make("Collection").idName("GRStuff");
    // link1 goes at the offset of gobject, where the loader reads the list's first link.
    BlendTest::put(coll.bytes, s.cat.offsetOf("Collection", "gobject"), link1);
    s.add("GR", coll);
    const LoadBlendResult r = load(s);
    // Three objects and one collection, even though the collection's list is a cycle.
    ASSERT_EQ(r.nodes.size(), 4u);
    const BlendNodeData* na = nodeNamed(r, "OBA");
    const BlendNodeData* nb = nodeNamed(r, "OBB");
    const BlendNodeData* ns = nodeNamed(r, "OBSelf");
    const BlendNodeData* ng = nodeNamed(r, "GRStuff");
    ASSERT_TRUE(na && nb && ns && ng);
    // Ids follow file order from 1, with the collection numbered after every object.
    EXPECT_EQ(na->id, 1u);
    EXPECT_EQ(ng->id, 4u);
    EXPECT_EQ(nb->parentId, na->id);
    EXPECT_TRUE(nb->hasRealParent);
    // A is listed by the collection and has no object parent, so it hangs under the collection.
    EXPECT_EQ(na->parentId, ng->id);
    EXPECT_FALSE(na->hasRealParent);
    // An object naming itself as parent is not its own parent: it stays under its collection.
    EXPECT_EQ(ns->parentId, ng->id);
    EXPECT_FALSE(ns->hasRealParent);
}

TEST(BlendContentObjects, ZeroScaleBecomesOneAndScaleSwapsAxes)
{
    Scene s;
    // make, unlike s.object, sets no matrix, so the element's bytes stay zero.
    s.add("OB", s.make("Object").idName("OBZero")); // an all-zero world matrix counts as set: scale 0
    Element scaled = s.object("OBScaled");
    // Blender scale (2, 3, 4) and location (1, 2, 3).
    scaled.f32("scale", 2, 0).f32("scale", 3, 1).f32("scale", 4, 2).f32("loc", 1, 0).f32("loc", 2, 1).f32("loc", 3, 2);
    s.add("OB", scaled);
    const LoadBlendResult r = load(s);
    const BlendNodeData* zero = nodeNamed(r, "OBZero");
    const BlendNodeData* sc = nodeNamed(r, "OBScaled");
    ASSERT_TRUE(zero && sc);
    EXPECT_FLOAT_EQ(zero->scale[0], 1.0f);
    EXPECT_FLOAT_EQ(zero->scale[2], 1.0f);
    // Engine y is Blender z (scale 4, location 3). Engine z is Blender y: the scale keeps its sign
    // (3), but the position is negated (-2).
    EXPECT_FLOAT_EQ(sc->scale[1], 4.0f);
    EXPECT_FLOAT_EQ(sc->scale[2], 3.0f);
    EXPECT_FLOAT_EQ(sc->position[1], 3.0f);
    EXPECT_FLOAT_EQ(sc->position[2], -2.0f);
}

// Adds a property list of `props` (linked through "next") in one block each; returns the first address.
uint64_t addList(Scene& s, std::vector<Element> props)
{
    // All addresses are reserved first, so each element can point to the next one before either is
    // written.
    std::vector<uint64_t> addrs;
    for (size_t i = 0; i < props.size(); ++i)
        addrs.push_back(s.reserve());
    for (size_t i = 0; i < props.size(); ++i)
    {
        if (i + 1 < props.size())
            props[i].ptr("next", addrs[i + 1]);
        s.addAt("DATA", addrs[i], props[i]);
    }
    // An empty list yields the null address 0.
    return addrs.empty() ? 0 : addrs[0];
}

TEST(BlendContentProperties, ObjectPropertiesSetEngineValues)
{
    Scene s;
    // node_id sits in a group nested inside the member list; it is still found.
    const uint64_t nested = addList(s, {s.stringProp("node_id", "player-1")});
    // The class name stays "Player" despite the later orvel3d_class_name. A key with trailing
    // spaces still sets tags. my_script_path is expected in r.scripts under the class name.
    const uint64_t members = addList(
        s, {s.stringProp("class_name", "Player"), s.stringProp("orvel3d_class_name", "Ignored"),
            s.stringProp("config_path", "cfg/player.toml"), s.stringProp("my_script_path", "scripts/player.wren"),
            s.intProp("tags  ", 5), s.intProp("collision_layers", -1), s.groupProp("inner", nested)});
    // The root group's members are the list above; the object's ID properties point at the root.
    const uint64_t root = s.reserve();
    s.addAt("DATA", root, s.groupProp("root", members));
    s.add("OB", s.object("OBPlayer").idProps(root));
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.nodes.size(), 1u);
    const BlendNodeData& n = r.nodes[0];
    EXPECT_EQ(n.className, "Player");
    EXPECT_EQ(n.nodeId, "player-1");
    EXPECT_EQ(n.tags, 5u);
    // collision_layers = -1 is read as an unsigned 32-bit value with every bit set.
    EXPECT_EQ(n.collisionLayers, 4294967295u);
    EXPECT_EQ(r.classNames, std::vector<std::string>{"Player"});
    EXPECT_EQ(r.configs.at("Player"), "cfg/player.toml");
    EXPECT_EQ(r.scripts.at("Player"), "scripts/player.wren");
    // Object nodes never carry raw properties; objects never set the game configuration path.
    EXPECT_TRUE(n.customStrings.empty());
    EXPECT_TRUE(n.customInts.empty());
    EXPECT_EQ(r.gameConfigPath, "");
}

// Property records stored as elements of one block: a pointer to a later element (not the block's start)
// still names a property, and a pointer just past the block's last byte names none.
TEST(BlendContentProperties, PropertyInsideAnElementBlockResolves)
{
    Scene s;
    const uint64_t members = addList(s, {s.stringProp("class_name", "Second")});
    const Element decoy = s.stringProp("class_name", "First");
    const Element root = s.groupProp("root", members);
    const uint64_t block = s.reserve();
    // One DATA block holds two IDProperty elements: the decoy first, then the root group.
    s.file.add("DATA", s.cat.structIndex("IDProperty"), block, 2, decoy.bytes + root.bytes);
    // past is the address one byte beyond the block's last element.
    const uint64_t past = block + decoy.bytes.size() + root.bytes.size();
    // This points at the block's second element, the root group, so the decoy's "First" is never
    // read.
    s.add("OB", s.object("OBSecond").idProps(block + decoy.bytes.size()));
    s.add("OB", s.object("OBPast").idProps(past));
    const LoadBlendResult r = load(s);
    const BlendNodeData* second = nodeNamed(r, "OBSecond");
    const BlendNodeData* outside = nodeNamed(r, "OBPast");
    ASSERT_TRUE(second && outside);
    EXPECT_EQ(second->className, "Second");
    // An address outside every block resolves to no property, so the class name stays empty.
    EXPECT_EQ(outside->className, "");
}

TEST(BlendContentProperties, DisabledObjectLosesClassAndPaths)
{
    Scene s;
    // orvel3d_enabled = 0 removes the class and its paths, but node_id survives.
    const uint64_t members = addList(s, {s.stringProp("class_name", "Enemy"), s.stringProp("config_path", "e.toml"),
                                         s.intProp("orvel3d_enabled", 0), s.stringProp("node_id", "e1")});
    const uint64_t root = s.reserve();
    s.addAt("DATA", root, s.groupProp("root", members));
    s.add("OB", s.object("OBEnemy").idProps(root));
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.nodes.size(), 1u);
    EXPECT_EQ(r.nodes[0].className, "");
    EXPECT_EQ(r.nodes[0].nodeId, "e1");
    EXPECT_TRUE(r.classNames.empty());
    EXPECT_TRUE(r.configs.empty());
}

TEST(BlendContentProperties, CollectionKeepsRawPropertiesAndTopLevelSetsGameConfig)
{
    Scene s;
    // The collection's top-level properties: a string path, an int and a free string.
    const uint64_t top = addList(
        s, {s.stringProp("game_config_path", "game.toml"), s.intProp("level", 3), s.stringProp("mood", "dark")});
    const uint64_t topRoot = s.reserve();
    s.addAt("DATA", topRoot, s.groupProp("root", top));
    s.add("GR", s.make("Collection").idName("GRLevel").idProps(topRoot));
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.nodes.size(), 1u);
    const BlendNodeData& n = r.nodes[0];
    // The top-level collection's game_config_path becomes r.gameConfigPath, and it is also kept as
    // a raw string.
    EXPECT_EQ(r.gameConfigPath, "game.toml");
    EXPECT_EQ(n.customStrings.at("mood"), "dark");
    EXPECT_EQ(n.customStrings.at("game_config_path"), "game.toml");
    EXPECT_EQ(n.customInts.at("level"), 3);
}

TEST(BlendContentProperties, CyclicAndSelfContainingGroupsEnd)
{
    Scene s;
    // A group whose member list contains the group itself, and a list whose last link points at its first.
    const uint64_t a = s.reserve();
    const uint64_t b = s.reserve();
    const uint64_t group = s.reserve();
    // a links to b and b back to a; b is a group whose members start at its own parent group.
    s.addAt("DATA", a, s.stringProp("class_name", "Loop").ptr("next", b));
    s.addAt("DATA", b, s.groupProp("again", group).ptr("next", a));
    s.addAt("DATA", group, s.groupProp("root", a));
    s.add("OB", s.object("OBLoop").idProps(group));
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.nodes.size(), 1u);
    // The class name is found, and the walk over the cycles ends.
    EXPECT_EQ(r.nodes[0].className, "Loop");
}

TEST(BlendContentActions, CurvesKeysMarkersAndCyclicLists)
{
    Scene s;
    Element key = s.make("BezTriple");
    // A BezTriple's vec is three points of three floats. Index 0 is the left handle's frame (7), 3
    // and 4 are the key's frame and value (10, 1.5), and 6 is the right handle's frame (13).
    key.f32("vec", 7.0f, 0).f32("vec", 10.0f, 3).f32("vec", 1.5f, 4).f32("vec", 13.0f, 6);
    const uint64_t keys = s.addDataStruct(key);
    // The path string carries its NUL terminator: 9 bytes.
    const uint64_t path = s.addData(std::string("location\0", 9));
    const uint64_t c1 = s.reserve();
    const uint64_t c2 = s.reserve();
    // The second curve links back to the first: each is read once.
    s.addAt("DATA", c1,
            s.make("FCurve")
                .ptr("next", c2)
                .ptr("bezt", keys)
                .i32("totvert", 1)
                .i32("array_index", 2)
                .ptr("rna_path", path));
    // The second curve has no keys and links back to c1.
    s.addAt("DATA", c2, s.make("FCurve").ptr("next", c1).ptr("rna_path", path));
    const uint64_t m1 = s.reserve();
    const uint64_t m2 = s.reserve();
    s.addAt("DATA", m1, s.make("TimeMarker").ptr("next", m2).i32("frame", 12).text("name", "Footstep"));
    // The second marker has no name and links back to m1.
    s.addAt("DATA", m2, s.make("TimeMarker").ptr("next", m1).i32("frame", 20));
    Element action = s.make("bAction").idName("ACWalk");
    BlendTest::put(action.bytes, s.cat.offsetOf("bAction", "curves"), c1);
    BlendTest::put(action.bytes, s.cat.offsetOf("bAction", "markers"), m1);
    // The manual-range flag keeps 1..40, even though the only key sits at frame 10.
    action.f32("frame_start", 1.0f).f32("frame_end", 40.0f).i32("flag", ManualFrameRange);
    const uint64_t walk = s.add("AC", action);
    // An action with no curves and no markers is left out of r.actions.
    s.add("AC", s.make("bAction").idName("ACIdle").f32("frame_start", 1.0f).f32("frame_end", 1.0f));
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.actions.size(), 1u);
    // Action names drop their "AC" prefix.
    const BlendActionData& a = r.actions.at("Walk");
    // The cyclic list still gives each curve once.
    ASSERT_EQ(a.fcurves.size(), 2u);
    EXPECT_EQ(a.fcurves[0].rnaPath, "location");
    EXPECT_EQ(a.fcurves[0].arrayIndex, 2);
    ASSERT_EQ(a.fcurves[0].keys.size(), 1u);
    EXPECT_FLOAT_EQ(a.fcurves[0].keys[0].frame, 10.0f);
    EXPECT_FLOAT_EQ(a.fcurves[0].keys[0].value, 1.5f);
    ASSERT_EQ(a.markers.size(), 1u); // the unnamed marker is dropped
    EXPECT_EQ(a.markers[0].name, "Footstep");
    EXPECT_FLOAT_EQ(a.markers[0].frame, 12.0f);
    EXPECT_FLOAT_EQ(a.frameEnd, 40.0f);
    // An action without content keeps its name entry.
    EXPECT_EQ(r.actionNames.size(), 2u);
    // actionNames is keyed by the action block's address.
    EXPECT_EQ(r.actionNames.at(walk), "Walk");
}

// A curve whose keys sit at `frames` (values 0), linked before `next`; returns its address.
uint64_t curveWithKeys(Scene& s, const std::vector<float>& frames, uint64_t next = 0)
{
    // Each key's handles sit one frame either side. A range computed from handle frames would be
    // off by one at both ends.
    std::string keys;
    for (float frame : frames)
        keys += s.make("BezTriple").f32("vec", frame - 1.0f, 0).f32("vec", frame, 3).f32("vec", frame + 1.0f, 6).bytes;
    const uint64_t at = s.reserve();
    // All keys go into one DATA block with one BezTriple element per frame.
    s.file.add("DATA", s.cat.structIndex("BezTriple"), at, static_cast<uint32_t>(frames.size()), keys);
    // The FCurve's next links it before the curve built earlier; the curve's address is returned.
    return s.add("DATA", s.make("FCurve").ptr("next", next).ptr("bezt", at).i32("totvert", static_cast<int32_t>(frames.size())));
}

TEST(BlendContentActions, RangeFromKeysUnlessSetByHand)
{
    struct Case
    {
        const char* what;
        int32_t flag;
        float storedStart, storedEnd;
        std::vector<std::vector<float>> curves;
        float start, end;
    };
    // With an empty stored range (7..7) the flag is ignored and the keys decide. Keys 10, 1, 24,
    // -3, 8 give -3..24, and the empty third curve adds nothing. With no keys at all, the stored
    // 1..9 stands.
    const Case cases[] = {
        {"set by hand", ManualFrameRange, 5, 30, {{1, 24}}, 5, 30},
        {"stale values without the flag", 0, 5, 30, {{1, 24}}, 1, 24},
        {"flag with an empty range", ManualFrameRange, 7, 7, {{1, 24}}, 1, 24},
        {"over all curves, keys out of order", 0, 0, 0, {{10, 1}, {24, -3, 8}, {}}, -3, 24},
        {"one key", 0, 0, 0, {{12}}, 12, 12},
        {"no keys keeps what is stored", 0, 1, 9, {{}}, 1, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scene s;
        uint64_t first = 0;
        // The curves are built in reverse, so each links to the one after it and the list keeps
        // the order of c.curves.
        for (auto it = std::rbegin(c.curves); it != std::rend(c.curves); ++it)
            first = curveWithKeys(s, *it, first);
        Element action = s.make("bAction").idName("ACClip").i32("flag", c.flag);
        action.f32("frame_start", c.storedStart).f32("frame_end", c.storedEnd);
        BlendTest::put(action.bytes, s.cat.offsetOf("bAction", "curves"), first);
        s.add("AC", action);
        const LoadBlendResult r = load(s);
        ASSERT_EQ(r.actions.count("Clip"), 1u);
        EXPECT_FLOAT_EQ(r.actions.at("Clip").frameStart, c.start);
        EXPECT_FLOAT_EQ(r.actions.at("Clip").frameEnd, c.end);
    }
}

TEST(BlendContentMeshes, FieldLayoutWithOffsetsUvsAndMaterial)
{
    Scene s;
    // Four corners of a unit square in the z = 0 plane.
    const uint64_t positions = s.addData(BlendContentTest::floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    // Faces: a triangle, an empty face and a quad, over 7 corners.
    const uint64_t corners = s.addData(BlendContentTest::u32s({0, 1, 2, 0, 1, 2, 3}));
    // The offsets give face 0 corners 0..2, face 1 none (3..3) and face 2 corners 3..6. That makes
    // 1 + 0 + 2 = 3 triangles and 9 indices.
    const uint64_t offsets = s.addData(BlendContentTest::u32s({0, 3, 3, 7}));
    // One (u, v) pair for each of the 7 corners.
    const uint64_t uvs = s.addData(BlendContentTest::floats({0, 0.25f, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1}));
    Element layer = s.make("CustomDataLayer").text("name", "UVMap").ptr("data", uvs);
    const uint64_t layers = s.addDataStruct(layer);
    const uint64_t mat =
        s.add("MA", s.make("Material").idName("MARed").f32("r", 1).f32("g", 0).f32("b", 0).f32("a", 1));
    // The slot array holds one 8-byte pointer, to the red material.
    const uint64_t slots = s.addData(std::string(reinterpret_cast<const char*>(&mat), 8));
    Element mesh = s.make("Mesh").idName("MEQuad");
    mesh.i32("totvert", 4).i32("totpoly", 3).i32("totloop", 7).ptr("vert_positions", positions);
    mesh.ptr("corner_verts", corners).ptr("face_offsets", offsets).ptr("mat", slots);
    // The UV layer is reached through ldata's layer pointer and its layer count of 1.
    BlendTest::put(mesh.bytes, s.cat.offsetOf("Mesh", "ldata") + s.cat.offsetOf("CustomData", "*layers"), layers);
    BlendTest::put(mesh.bytes, s.cat.offsetOf("Mesh", "ldata") + s.cat.offsetOf("CustomData", "totlayer"), 1);
    const uint64_t me = s.add("ME", mesh);
    s.add("OB", s.object("OBQuad").ptr("data", me));
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.meshes.size(), 1u);
    const BlendMeshData& m = r.meshes[0];
    // Four source vertices, then three emitted per triangle.
    ASSERT_EQ(m.vertices.size(), 4u + 9u);
    ASSERT_EQ(m.indices.size(), 9u);
    // Emitted vertices start after the 4 source vertices, so the first index is 4.
    EXPECT_EQ(m.indices[0], 4u);
    // Corner 0's v of 0.25 is flipped to 1 - 0.25.
    EXPECT_FLOAT_EQ(m.vertices[4].uv[1], 0.75f);
    EXPECT_EQ(m.materialIndex, 0);
    // Vertex colours take the material's red (1, 0, 0).
    EXPECT_FLOAT_EQ(m.vertices[0].color[0], 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[0].color[1], 0.0f);
    ASSERT_EQ(r.nodes.size(), 1u);
    EXPECT_EQ(r.nodes[0].meshIndex, 0);
}

TEST(BlendContentMeshes, LegacyLayoutQuadAndOutOfRangeCorners)
{
    Scene s(MeshLayout::Legacy);
    std::string verts;
    for (int i = 0; i < 4; ++i)
    {
        Element v = s.make("MVert");
        // Vertex i sits at (i, 1, 2).
        v.f32("co", static_cast<float>(i), 0).f32("co", 1.0f, 1).f32("co", 2.0f, 2);
        verts += v.bytes;
    }
    std::string polys;
    polys += s.make("MPoly").i32("loopstart", 0).i32("totloop", 4).bytes;
    // This face starts at loop 2 and claims 1000 loops, more than the 4 stored.
    polys += s.make("MPoly").i32("loopstart", 2).i32("totloop", 1000).bytes; // past the loop array
    std::string loops;
    for (int32_t v : {0, 1, 2, 3})
        loops += s.make("MLoop").i32("v", v).bytes;
    const uint64_t vAddr = s.reserve();
    const uint64_t pAddr = s.reserve();
    const uint64_t lAddr = s.reserve();
    s.file.add("DATA", s.cat.structIndex("MVert"), vAddr, 4, verts);
    s.file.add("DATA", s.cat.structIndex("MPoly"), pAddr, 2, polys);
    s.file.add("DATA", s.cat.structIndex("MLoop"), lAddr, 4, loops);
    Element mesh = s.make("Mesh").idName("MELegacy");
    mesh.ptr("mvert", vAddr)
        .i32("totvert", 4)
        .ptr("mpoly", pAddr)
        .i32("totpoly", 2)
        .ptr("mloop", lAddr)
        .i32("totloop", 4);
    s.add("ME", mesh);
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.meshes.size(), 1u);
    const BlendMeshData& m = r.meshes[0];
    ASSERT_EQ(m.vertices.size(), 4u);
    // (0, 1, 2), (0, 2, 3), each with its winding turned; the corrupt face adds nothing.
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1, 0, 3, 2}));
    // Vertex 1 at (1, 1, 2) maps to (x, z, -y) = (1, 2, -1).
    EXPECT_FLOAT_EQ(m.vertices[1].position[0], 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[1].position[1], 2.0f);
    EXPECT_FLOAT_EQ(m.vertices[1].position[2], -1.0f);
    // With no material slots, the material index is -1 while the colour's first channel is still
    // 1.
    EXPECT_EQ(m.materialIndex, -1);
    EXPECT_FLOAT_EQ(m.vertices[0].color[0], 1.0f);
}

TEST(BlendContentMeshes, CountsLargerThanTheirArraysReadNothingOutside)
{
    Scene s;
    const uint64_t positions = s.addData(BlendContentTest::floats({0, 0, 0, 1, 0, 0, 1, 1, 0}));
    const uint64_t corners = s.addData(BlendContentTest::u32s({0, 1, 2}));
    Element mesh = s.make("Mesh").idName("MEBad");
    // totvert beyond the position bytes: no mesh. A second element claims 2^31-1 corners over 3.
    mesh.i32("totvert", 1000000).i32("totpoly", 1).i32("totloop", 3).ptr("vert_positions", positions);
    mesh.ptr("corner_verts", corners);
    s.add("ME", mesh);
    Element huge = s.make("Mesh").idName("MEHuge");
    // 0x7FFFFFFF is 2^31 - 1 claimed corners.
    huge.i32("totvert", 3).i32("totpoly", 1).i32("totloop", 0x7FFFFFFF).ptr("vert_positions", positions);
    huge.ptr("corner_verts", corners);
    s.add("ME", huge);
    const LoadBlendResult r = load(s);
    // Only the huge-count mesh survives: its 3 vertices, with no face read.
    ASSERT_EQ(r.meshes.size(), 1u);
    EXPECT_EQ(r.meshes[0].vertices.size(), 3u);
    EXPECT_TRUE(r.meshes[0].indices.empty());
}

} // namespace

namespace
{

// A mesh in the attribute storage: each attribute's data is a 24-byte attribute array whose first
// pointer names the raw array.
struct AttributeMesh
{
    // Builds a mesh in the attribute layout. attribute() stores each array behind an
    // AttributeArray wrapper with a NUL-terminated name and keeps the record. mesh() then writes
    // every record kept so far as one block of Attribute elements, and points the mesh's attribute
    // storage at it.
    Scene s{MeshLayout::Attributes};
    std::vector<Element> records;

    void attribute(const std::string& name, const std::string& bytes)
    {
        // The raw array gets a block of its own; the wrapper's data pointer names it.
        const uint64_t raw = s.addData(bytes);
        Element wrapper = s.make("AttributeArray").ptr("data", raw);
        const uint64_t array = s.add("DATA", wrapper);
        const uint64_t nameAddr = s.addData(name + std::string(1, '\0'));
        Element rec = s.make("Attribute").ptr("name", nameAddr).ptr("data", array);
        records.push_back(rec);
    }

    uint64_t mesh(int32_t totvert, int32_t totpoly, int32_t totloop, const std::string& offsets)
    {
        std::string all;
        for (const Element& r : records)
            all += r.bytes;
        const uint64_t attrs = s.reserve();
        // Every record goes into one block, so the storage pointer plus the count reach them all.
        s.file.add("DATA", s.cat.structIndex("Attribute"), attrs, static_cast<int64_t>(records.size()), all);
        const uint64_t offsetsAddr = s.addData(offsets);
        Element m = s.make("Mesh").idName("MEAttr");
        m.i32("totvert", totvert)
            .i32("totpoly", totpoly)
            .i32("totloop", totloop)
            .ptr("poly_offset_indices", offsetsAddr);
        const size_t storage = s.cat.offsetOf("Mesh", "attribute_storage");
        BlendTest::put(m.bytes, storage + s.cat.offsetOf("AttributeStorage", "*dna_attributes"), attrs);
        BlendTest::put(m.bytes, storage + s.cat.offsetOf("AttributeStorage", "dna_attributes_num"),
                       static_cast<int32_t>(records.size()));
        return s.add("ME", m);
    }
};

} // namespace

TEST(BlendContentMeshes, AttributeStorageReadsPositionsCornersAndUvs)
{
    AttributeMesh am;
    am.attribute("position", BlendContentTest::floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    am.attribute(".corner_vert", BlendContentTest::u32s({0, 1, 2, 3}));
    am.attribute("UVMap", BlendContentTest::floats({0, 0, 1, 0, 1, 1, 0, 0.25f}));
    // The offsets {0, 4} make one face of four corners.
    am.mesh(4, 1, 4, BlendContentTest::u32s({0, 4}));
    const LoadBlendResult r = load(am.s);
    ASSERT_EQ(r.meshes.size(), 1u);
    const BlendMeshData& m = r.meshes[0];
    // One quad, two triangles; with texture coordinates every corner is its own vertex.
    ASSERT_EQ(m.indices.size(), 6u);
    ASSERT_EQ(m.vertices.size(), 6u);
    // Vertices 0..2 hold corners 0, 1 and 2 in that order.
    EXPECT_FLOAT_EQ(m.vertices[0].position[0], 0.0f);
    EXPECT_FLOAT_EQ(m.vertices[1].uv[0], 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[5].uv[1], 0.75f); // corner 3, v flipped
    // Corner 2 at (1, 1, 0) maps to z = -1.
    EXPECT_FLOAT_EQ(m.vertices[2].position[2], -1.0f);
}

TEST(BlendContentMeshes, CorruptFaceOffsetsEndQuickly)
{
    AttributeMesh am;
    am.attribute("position", BlendContentTest::floats({0, 0, 0, 1, 0, 0, 1, 1, 0}));
    am.attribute(".corner_vert", BlendContentTest::u32s({0, 1, 2}));
    // Faces claiming billions of corners over an array of three, many times over.
    std::vector<uint32_t> offsets(4097, 0xFFFFFFF0u);
    offsets[0] = 0;
    am.mesh(3, 4096, 3, BlendContentTest::u32s(offsets));
    const LoadBlendResult r = load(am.s);
    ASSERT_EQ(r.meshes.size(), 1u);
    // Only the three real corners yield a triangle, and the loop does not walk the claimed
    // corners.
    EXPECT_EQ(r.meshes[0].indices.size(), 3u);
}

TEST(BlendContentImages, PathsAndPackedData)
{
    Scene s;
    // The 8-byte PNG signature followed by a few more bytes.
    const std::string png = "\x89PNG\r\n\x1a\nrest";
    const uint64_t bytes = s.addData(png);
    const uint64_t packed =
        s.add("DATA", s.make("PackedFile").i32("size", static_cast<int32_t>(png.size())).ptr("data", bytes));
    // A packed file of size 0 gives no texture.
    const uint64_t empty = s.add("DATA", s.make("PackedFile").i32("size", 0).ptr("data", bytes));
    s.add("IM", s.make("Image").idName("IMRel").text("name", "//tex/a.png"));
    // A path of just "//" is empty once stripped, so it gives no texture.
    s.add("IM", s.make("Image").idName("IMNothing").text("name", "//"));
    s.add("IM", s.make("Image").idName("IMZero").ptr("packedfile", empty));
    s.add("IM", s.make("Image").idName("IMPacked").ptr("packedfile", packed));
    const LoadBlendResult r = load(s);
    // Only the relative path and the non-empty packed image remain; texture names drop "IM".
    ASSERT_EQ(r.textures.size(), 2u);
    EXPECT_EQ(r.textures[0].name, "Rel");
    EXPECT_EQ(r.textures[0].path, "tex/a.png");
    EXPECT_EQ(r.textures[1].name, "Packed");
    EXPECT_TRUE(r.textures[1].packed);
    // The packed bytes are copied exactly, signature included.
    EXPECT_EQ(std::string(r.textures[1].packedBytes.begin(), r.textures[1].packedBytes.end()), png);
}

TEST(BlendContentBudget, MillionsOfTinyElementsStopAtTheRecordBudget)
{
    Scene s;
    // 100,000 one-byte object and material elements: each would become a node or a material.
    s.file.add("OB", s.cat.structIndex("Object"), 0x7f3000000000ull, 100000, std::string(100000, '\0'));
    s.file.add("MA", s.cat.structIndex("Material"), 0x7f4000000000ull, 100000, std::string(100000, '\0'));
    const LoadBlendResult r = load(s);
    // OutputBudget::MaxRecords caps nodes and materials together.
    EXPECT_LE(r.nodes.size() + r.materials.size(), OutputBudget::MaxRecords);
    EXPECT_GT(r.nodes.size() + r.materials.size(), 0u);
}

TEST(BlendContentMeshes, AnonymousBlocksChosenByContentOnce)
{
    AttributeMesh am;
    // Two meshes of three vertices and no attributes: their arrays are found among the data blocks.
    am.mesh(3, 1, 3, BlendContentTest::u32s({0, 3}));
    am.s.addData(BlendContentTest::floats({0, 0, 0, 0, 0, 0, 0, 0, 0}));     // zeros: not positions
    am.s.addData(BlendContentTest::floats({0, 0, 0, 20000, 0, 0, 1, 1, 0})); // out of range
    am.s.addData(BlendContentTest::floats({0, 0, 0, 1, 0, 0, 1, 1, 0}));     // positions
    am.s.addData(BlendContentTest::u32s({0, 1, 2}));                         // corners
    am.s.addData(BlendContentTest::floats({150, 0, 0, 0, 0, 0}));            // not texture coordinates
    am.s.addData(BlendContentTest::floats({0, 0, 1, 0, 1, 1}));              // texture coordinates
    am.mesh(3, 1, 3, BlendContentTest::u32s({0, 3}));
    const LoadBlendResult r = load(am.s);
    // The first mesh takes the only passing arrays; the second finds none left and yields no mesh.
    ASSERT_EQ(r.meshes.size(), 1u);
    const BlendMeshData& m = r.meshes[0];
    ASSERT_EQ(m.indices.size(), 3u);
    ASSERT_EQ(m.vertices.size(), 3u);
    // The positions come from the passing array: vertex 1 is (1, 0, 0).
    EXPECT_FLOAT_EQ(m.vertices[1].position[0], 1.0f);
    // The texture coordinates come from the passing array: vertex 2 has u = 1.
    EXPECT_FLOAT_EQ(m.vertices[2].uv[0], 1.0f);
}

TEST(BlendContentObjects, NlaStripsNameEachActionOnceAndCyclesEnd)
{
    Scene s;
    const uint64_t walk = s.add("AC", s.make("bAction").idName("ACWalk").f32("frame_start", 1).f32("frame_end", 9));
    const uint64_t run = s.add("AC", s.make("bAction").idName("ACRun").f32("frame_start", 1).f32("frame_end", 9));
    // An address that names no block.
    const uint64_t unknown = 0x7f5000000000ull;
    const uint64_t s1 = s.reserve();
    const uint64_t s2 = s.reserve();
    const uint64_t s3 = s.reserve();
    const uint64_t s4 = s.reserve();
    // Track 1: Walk, the unknown address, then Walk again, with the last strip linking back to the
    // first.
    s.addAt("DATA", s1, s.make("NlaStrip").ptr("next", s2).ptr("act", walk));
    s.addAt("DATA", s2, s.make("NlaStrip").ptr("next", s3).ptr("act", unknown));
    s.addAt("DATA", s3, s.make("NlaStrip").ptr("next", s1).ptr("act", walk)); // back to the first strip
    s.addAt("DATA", s4, s.make("NlaStrip").ptr("act", run));
    const uint64_t t1 = s.reserve();
    const uint64_t t2 = s.reserve();
    Element track1 = s.make("NlaTrack").ptr("next", t2);
    BlendTest::put(track1.bytes, s.cat.offsetOf("NlaTrack", "strips"), s1);
    // Track 2 holds Run and links back to track 1.
    Element track2 = s.make("NlaTrack").ptr("next", t1); // back to the first track
    BlendTest::put(track2.bytes, s.cat.offsetOf("NlaTrack", "strips"), s4);
    s.addAt("DATA", t1, track1);
    s.addAt("DATA", t2, track2);
    Element anim = s.make("AnimData");
    BlendTest::put(anim.bytes, s.cat.offsetOf("AnimData", "nla_tracks"), t1);
    const uint64_t adt = s.add("DATA", anim);
    s.add("OB", s.object("OBRunner").ptr("adt", adt));
    const LoadBlendResult r = load(s);
    const BlendNodeData* n = nodeNamed(r, "OBRunner");
    ASSERT_TRUE(n);
    // Duplicates and the unknown action drop out, and both cycles end.
    EXPECT_EQ(n->actionNames, (std::vector<std::string>{"Walk", "Run"}));
}

TEST(BlendContentActions, SlotsOfOneActionKeepTheirCurvesApart)
{
    // One layered action animates two objects: slot 1 holds the first object's curve, slot 2 the second
    // object's two, one of them on the same channel as the first object's.
    Scene s;
    const uint64_t location = s.addData(std::string("location\0", 9));
    const uint64_t rotation = s.addData(std::string("rotation_euler\0", 15));
    const uint64_t c1 = s.add("DATA", s.make("FCurve").ptr("rna_path", location));
    const uint64_t c2 = s.add("DATA", s.make("FCurve").ptr("rna_path", rotation));
    const uint64_t c3 = s.add("DATA", s.make("FCurve").ptr("rna_path", location));
    // A channel bag gives one slot handle and an array of 8-byte curve pointers.
    const auto bag = [&](int32_t slot, const std::vector<uint64_t>& curves) {
        const uint64_t array = s.addData(BlendContentTest::u64s(curves));
        return s.add("DATA", s.make("ActionChannelBag")
                                 .i32("slot_handle", slot)
                                 .i32("fcurve_array_num", static_cast<int32_t>(curves.size()))
                                 .ptr("fcurve_array", array));
    };
    // The strip's bag array holds pointers to two bags: slot 1 and slot 2.
    const uint64_t bags = s.addData(BlendContentTest::u64s({bag(1, {c1}), bag(2, {c2, c3})}));
    const uint64_t strip =
        s.add("DATA", s.make("ActionStripKeyframeData").ptr("channelbag_array", bags).i32("channelbag_array_num", 2));
    const uint64_t strips = s.addData(BlendContentTest::u64s({strip}));
    const uint64_t act = s.add("AC", s.make("bAction")
                                         .idName("ACShared")
                                         .ptr("strip_keyframe_data_array", strips)
                                         .i32("strip_keyframe_data_array_num", 1));
    // Each object's AnimData names the shared action and its own slot handle.
    const uint64_t adtA = s.add("DATA", s.make("AnimData").ptr("action", act).i32("slot_handle", 1));
    const uint64_t adtB = s.add("DATA", s.make("AnimData").ptr("action", act).i32("slot_handle", 2));
    s.add("OB", s.object("OBFirst").ptr("adt", adtA));
    s.add("OB", s.object("OBSecond").ptr("adt", adtB));
    const LoadBlendResult r = load(s);
    const BlendActionData& a = r.actions.at("Shared");
    // All three curves are kept, each tagged with its bag's slot.
    ASSERT_EQ(a.fcurves.size(), 3u);
    const BlendNodeData* first = nodeNamed(r, "OBFirst");
    const BlendNodeData* second = nodeNamed(r, "OBSecond");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->actionNames, (std::vector<std::string>{"Shared"}));
    EXPECT_EQ(first->actionSlots, (std::vector<int32_t>{1}));
    EXPECT_EQ(second->actionSlots, (std::vector<int32_t>{2}));
    const auto pathsOfSlot = [&](int32_t slot) {
        std::vector<std::string> paths;
        for (const BlendFCurveData& c : a.fcurves)
            if (c.slotHandle == slot)
                paths.push_back(c.rnaPath);
        return paths;
    };
    EXPECT_EQ(pathsOfSlot(1), (std::vector<std::string>{"location"}));
    // Slot 2 keeps its own location curve, apart from slot 1's.
    EXPECT_EQ(pathsOfSlot(2), (std::vector<std::string>{"rotation_euler", "location"}));
}

TEST(BlendContentObjects, ActiveActionComesFirstThenTheStripsActions)
{
    Scene s;
    const uint64_t idle = s.add("AC", s.make("bAction").idName("ACIdle").f32("frame_start", 1).f32("frame_end", 9));
    const uint64_t walk = s.add("AC", s.make("bAction").idName("ACWalk").f32("frame_start", 1).f32("frame_end", 9));
    // The strip names its own slot, 3.
    const uint64_t strip = s.add("DATA", s.make("NlaStrip").ptr("act", walk).i32("action_slot_handle", 3));
    Element track = s.make("NlaTrack");
    BlendTest::put(track.bytes, s.cat.offsetOf("NlaTrack", "strips"), strip);
    const uint64_t t = s.add("DATA", track);
    Element both = s.make("AnimData").ptr("action", idle);
    BlendTest::put(both.bytes, s.cat.offsetOf("AnimData", "nla_tracks"), t);
    s.add("OB", s.object("OBBoth").ptr("adt", s.add("DATA", both)));
    // The usual case: an active action and no NLA track at all.
    s.add("OB", s.object("OBActive").ptr("adt", s.add("DATA", s.make("AnimData").ptr("action", walk))));
    const LoadBlendResult r = load(s);
    const BlendNodeData* bothNode = nodeNamed(r, "OBBoth");
    const BlendNodeData* activeNode = nodeNamed(r, "OBActive");
    ASSERT_TRUE(bothNode && activeNode);
    EXPECT_EQ(bothNode->actionNames, (std::vector<std::string>{"Idle", "Walk"}));
    // The active action has no slot handle set, so it reads 0; the strip's slot 3 follows.
    EXPECT_EQ(bothNode->actionSlots, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(activeNode->actionNames, (std::vector<std::string>{"Walk"}));
}

TEST(BlendContentObjects, FileWithoutIdStructureStillYieldsNodes)
{
    BlendTest::Catalogue cat;
    // This catalogue has no ID struct and no name: an Object of loc[3] and a parent pointer only.
    cat.addStruct("Object", {{"float", "loc[3]"}, {"Object", "*parent"}});
    BlendTest::File file;
    std::string ob = BlendTest::element(cat, "Object");
    // loc[0] = 5 at offset 0.
    BlendTest::put(ob, 0, 5.0f);
    file.add("OB", cat.structIndex("Object"), 0x7f6000001000ull, 1, ob);
    file.add("OB", cat.structIndex("Object"), 0x7f6000002000ull, 1, ob);
    // The catalogue and the end block finish the file.
    file.addDna(cat);
    file.addEnd();
    const std::string bytes = file.bytes();
    const LoadBlendResult r = LoadBlendFromMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.nodes.size(), 2u);
    // Each element still becomes a node with an id in file order.
    EXPECT_EQ(r.nodes[0].id, 1u);
    EXPECT_EQ(r.nodes[1].id, 2u);
    EXPECT_EQ(r.nodes[0].name, "");
    // Without the object layout nothing of the element is read.
    EXPECT_FLOAT_EQ(r.nodes[0].position[0], 0.0f);
}

namespace
{

// A Principled node with the given input sockets (name, default value address), in a tree of its own.
struct NodeTree
{
    // Node addresses are reserved at once, but the elements stay in nodeElems until finish() links
    // them in order.
    Scene& s;
    std::vector<uint64_t> nodes;
    std::vector<Element> nodeElems;

    // Sockets are chained through next. addrs receives every socket's address so a link can target
    // one.
    uint64_t socketList(const std::vector<std::pair<std::string, uint64_t>>& sockets, std::vector<uint64_t>& addrs)
    {
        for (size_t i = 0; i < sockets.size(); ++i)
            addrs.push_back(s.reserve());
        for (size_t i = 0; i < sockets.size(); ++i)
        {
            Element sock = s.make("bNodeSocket").text("name", sockets[i].first).ptr("default_value", sockets[i].second);
            if (i + 1 < sockets.size())
                sock.ptr("next", addrs[i + 1]);
            s.addAt("DATA", addrs[i], sock);
        }
        return addrs.empty() ? 0 : addrs[0];
    }

    // image goes in the node's id pointer; inputs is the head of its socket list.
    uint64_t node(const std::string& name, const std::string& idname, uint64_t inputs, uint64_t image)
    {
        Element n = s.make("bNode").text("name", name).text("idname", idname).ptr("id", image);
        BlendTest::put(n.bytes, s.cat.offsetOf("bNode", "inputs"), inputs);
        nodes.push_back(s.reserve());
        nodeElems.push_back(n);
        return nodes.back();
    }

    // Writes the nodes (linked in order) and the tree; returns the tree's address.
    uint64_t finish(uint64_t firstLink)
    {
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            if (i + 1 < nodes.size())
                nodeElems[i].ptr("next", nodes[i + 1]);
            s.addAt("DATA", nodes[i], nodeElems[i]);
        }
        Element tree = s.make("bNodeTree");
        BlendTest::put(tree.bytes, s.cat.offsetOf("bNodeTree", "nodes"), nodes.empty() ? 0 : nodes[0]);
        BlendTest::put(tree.bytes, s.cat.offsetOf("bNodeTree", "links"), firstLink);
        return s.add("DATA", tree);
    }
};

} // namespace

TEST(BlendContentMaterials, PrincipledValuesAndImageLink)
{
    Scene s;
    const uint64_t image = s.add("IM", s.make("Image").idName("IMWood").text("name", "wood.png"));
    // Material 1: unlinked Principled values win over the material's own fields.
    {
        // A colour default of (0.2, 0.4, 0.6, 1).
        const uint64_t color = s.add("DATA", s.make("bNodeSocketValueRGBA")
                                                 .f32("value", 0.2f, 0)
                                                 .f32("value", 0.4f, 1)
                                                 .f32("value", 0.6f, 2)
                                                 .f32("value", 1.0f, 3));
        const uint64_t metal = s.add("DATA", s.make("bNodeSocketValueFloat").f32("value", 0.7f));
        // Holds the scene by reference and starts with no nodes.
        NodeTree t{s, {}, {}};
        std::vector<uint64_t> sockets;
        t.node("Principled BSDF", "ShaderNodeBsdfPrincipled",
               t.socketList({{"Base Color", color}, {"Metallic", metal}}, sockets), 0);
        const uint64_t tree = t.finish(0);
        // The material's own roughness of 0.9 is expected to lose to 0.5, even though this
        // Principled node has no Roughness socket.
        s.add("MA", s.make("Material").idName("MAValues").f32("roughness", 0.9f).ptr("nodetree", tree));
    }
    // Material 2: an image texture feeds the base colour; the material keeps its default colour.
    {
        NodeTree t{s, {}, {}};
        std::vector<uint64_t> sockets;
        const uint64_t tex = t.node("Image Texture", "ShaderNodeTexImage", 0, image);
        const uint64_t bsdf =
            t.node("Principled BSDF", "ShaderNodeBsdfPrincipled", t.socketList({{"Base Color", 0}}, sockets), 0);
        // The link runs from the image node to the Principled node's Base Color socket.
        const uint64_t link =
            s.add("DATA", s.make("bNodeLink").ptr("fromnode", tex).ptr("tonode", bsdf).ptr("tosock", sockets[0]));
        const uint64_t tree = t.finish(link);
        // r = 0.1 is expected to be ignored: the base colour stays 0.8.
        s.add("MA", s.make("Material").idName("MATextured").f32("r", 0.1f).ptr("nodetree", tree));
    }
    // Material 3: no node tree; the colour is the material's r, g, b, a.
    s.add("MA", s.make("Material")
                    .idName("MAPlain")
                    .f32("r", 1)
                    .f32("g", 0.5f)
                    .f32("b", 0.25f)
                    .f32("a", 1)
                    .f32("roughness", 0.3f));
    const LoadBlendResult r = load(s);
    ASSERT_EQ(r.materials.size(), 3u);
    const BlendMaterialData& values = r.materials[0];
    EXPECT_EQ(values.name, "Values");
    EXPECT_FLOAT_EQ(values.baseColor[1], 0.4f);
    EXPECT_FLOAT_EQ(values.metallic, 0.7f);
    EXPECT_FLOAT_EQ(values.roughness, 0.5f);
    const BlendMaterialData& textured = r.materials[1];
    // Texture 0 is the wood image.
    EXPECT_EQ(textured.baseColorTexture, 0);
    EXPECT_FLOAT_EQ(textured.baseColor[0], 0.8f);
    const BlendMaterialData& plain = r.materials[2];
    EXPECT_FLOAT_EQ(plain.baseColor[1], 0.5f);
    EXPECT_FLOAT_EQ(plain.roughness, 0.3f);
    EXPECT_FLOAT_EQ(plain.alpha, 1.0f);
}

TEST(BlendContentCollections, NestingFromChildListsAndFirstTopLevelGameConfig)
{
    Scene s;
    // Each collection gets one game_config_path property and the given children list head.
    const auto withConfig = [&](const std::string& name, const std::string& path, uint64_t children) {
        const uint64_t list = addList(s, {s.stringProp("game_config_path", path)});
        const uint64_t root = s.reserve();
        s.addAt("DATA", root, s.groupProp("root", list));
        Element c = s.make("Collection").idName(name).idProps(root);
        BlendTest::put(c.bytes, s.cat.offsetOf("Collection", "children"), children);
        return c;
    };
    const uint64_t inner = s.reserve();
    // The child link points at inner's reserved address before inner is written.
    const uint64_t link = s.add("DATA", s.make("CollectionChild").ptr("collection", inner));
    // The nested collection comes first in the file but has a parent, so it never sets the path.
    s.addAt("GR", inner, withConfig("GRInner", "inner.toml", 0));
    s.add("GR", withConfig("GRFirst", "first.toml", link));
    s.add("GR", withConfig("GRSecond", "second.toml", 0));
    const LoadBlendResult r = load(s);
    const BlendNodeData* in = nodeNamed(r, "GRInner");
    const BlendNodeData* first = nodeNamed(r, "GRFirst");
    ASSERT_TRUE(in && first);
    EXPECT_EQ(in->parentId, first->id);
    EXPECT_EQ(first->parentId, 0u);
    // Only the first top-level collection sets the path; second.toml is ignored.
    EXPECT_EQ(r.gameConfigPath, "first.toml");
}

TEST(BlendContentObjects, IdWithoutNameFieldGivesNamelessNodes)
{
    BlendTest::Catalogue cat;
    // The ID struct has a label field but no name field.
    cat.addStruct("ID", {{"char", "label[16]"}, {"void", "*next"}});
    cat.addStruct("Object", {{"ID", "id"}, {"float", "loc[3]"}});
    BlendTest::File file;
    std::string ob = BlendTest::element(cat, "Object");
    // The text at the element's start is not read as a name, because no name field is declared.
    BlendTest::putText(ob, 0, "OBNotAName");
    file.add("OB", cat.structIndex("Object"), 0x7f6000001000ull, 1, ob);
    file.addDna(cat);
    file.addEnd();
    const std::string bytes = file.bytes();
    const LoadBlendResult r = LoadBlendFromMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.nodes.size(), 1u);
    EXPECT_EQ(r.nodes[0].name, "");
}
