/*
 * Builds the game-scene .blend in memory through one Scene. The helpers add the material, mesh and
 * action blocks and return their old addresses, which gameSceneFile then stores in the pointer
 * fields of later elements. Elements that must name each other before they exist get addresses
 * from reserve() and are stored with addAt() once filled. bytes() at the end serialises every
 * block added so far.
 */
#include "blend_game_scene.h"

#include "blend_content_writer.h"

#include <cstdint>
#include <vector>

namespace BlendContentTest
{

namespace
{

// Values written to each object's "type" field to choose its kind of data.
constexpr int16_t MeshObject = 1;
constexpr int16_t LightObject = 10;
constexpr int16_t CameraObject = 11;

// Material "Crate": an Image Texture node feeding the Base Color of a Principled node.
uint64_t texturedMaterial(Scene& s, uint64_t image)
{
    // The socket and both nodes get addresses first, because the texture node's "next" must name
    // the BSDF node and the link must name all three before any of them is stored.
    const uint64_t socket = s.reserve();
    s.addAt("DATA", socket, s.make("bNodeSocket").text("name", "Base Color"));
    const uint64_t texNode = s.reserve();
    const uint64_t bsdfNode = s.reserve();
    Element tex = s.make("bNode").text("name", "Image Texture").text("idname", "ShaderNodeTexImage").ptr("id", image);
    tex.ptr("next", bsdfNode);
    Element bsdf = s.make("bNode").text("name", "Principled BSDF").text("idname", "ShaderNodeBsdfPrincipled");
    // Written by offset into the list field, so the BSDF node's input list starts at the "Base
    // Color" socket.
    BlendTest::put(bsdf.bytes, s.cat.offsetOf("bNode", "inputs"), socket);
    s.addAt("DATA", texNode, tex);
    s.addAt("DATA", bsdfNode, bsdf);
    const uint64_t link =
        s.add("DATA", s.make("bNodeLink").ptr("fromnode", texNode).ptr("tonode", bsdfNode).ptr("tosock", socket));
    Element tree = s.make("bNodeTree");
    // The tree's node list starts at the texture node, and the BSDF node follows through its
    // "next".
    BlendTest::put(tree.bytes, s.cat.offsetOf("bNodeTree", "nodes"), texNode);
    BlendTest::put(tree.bytes, s.cat.offsetOf("bNodeTree", "links"), link);
    return s.add("MA", s.make("Material").idName("MACrate").ptr("nodetree", s.add("DATA", tree)));
}

// Mesh "Quad": one face of four corners from (-1, -1) to (1, 1) with texture coordinates 0 to 1.
uint64_t quadMesh(Scene& s, uint64_t material)
{
    // Corners (-1,-1), (1,-1), (1,1) and (-1,1) at z = 0; corner_verts 0 to 3 with offsets {0, 4}
    // make them one face of four corners.
    const uint64_t positions = s.addData(floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}));
    const uint64_t corners = s.addData(u32s({0, 1, 2, 3}));
    const uint64_t offsets = s.addData(u32s({0, 4}));
    // One UV pair per corner in corner order, so (0,0) goes with (-1,-1) and (1,1) with (1,1).
    const uint64_t uvs = s.addData(floats({0, 0, 1, 0, 1, 1, 0, 1}));
    const uint64_t layers = s.addDataStruct(s.make("CustomDataLayer").text("name", "UVMap").ptr("data", uvs));
    // A material slot array of one pointer, which "mat" names.
    const uint64_t slots = s.addData(u64s({material}));
    Element mesh = s.make("Mesh").idName("MEQuad");
    mesh.i32("totvert", 4).i32("totpoly", 1).i32("totloop", 4).ptr("vert_positions", positions);
    mesh.ptr("corner_verts", corners).ptr("face_offsets", offsets).ptr("mat", slots);
    // The UV layer sits in the corner custom data embedded in Mesh, so each field lies at the
    // ldata offset plus its offset inside CustomData; totlayer 1 says the layers array has one
    // element.
    BlendTest::put(mesh.bytes, s.cat.offsetOf("Mesh", "ldata") + s.cat.offsetOf("CustomData", "*layers"), layers);
    BlendTest::put(mesh.bytes, s.cat.offsetOf("Mesh", "ldata") + s.cat.offsetOf("CustomData", "totlayer"), 1);
    return s.add("ME", mesh);
}

// Action "Spin": frames 1 to 25, the custom property "spin" from 0 to 1, marker "half" at frame 13.
uint64_t spinAction(Scene& s)
{
    // Indexes 3 and 4 of "vec" are x and y of its second point: key (1, 0) here and (25, 1) below.
    Element first = s.make("BezTriple");
    first.f32("vec", 1.0f, 3).f32("vec", 0.0f, 4);
    Element last = s.make("BezTriple");
    last.f32("vec", 25.0f, 3).f32("vec", 1.0f, 4);
    const uint64_t keys = s.reserve();
    // Both keys share one block of count 2, the array that bezt names and totvert 2 describes.
    s.file.add("DATA", s.cat.structIndex("BezTriple"), keys, 2, first.bytes + last.bytes);
    // Eight characters plus the terminating NUL make the length 9.
    const uint64_t path = s.addData(std::string("[\"spin\"]\0", 9));
    const uint64_t curve = s.add("DATA", s.make("FCurve").ptr("bezt", keys).i32("totvert", 2).ptr("rna_path", path));
    const uint64_t marker = s.add("DATA", s.make("TimeMarker").i32("frame", 13).text("name", "half"));
    Element action = s.make("bAction").idName("ACSpin");
    BlendTest::put(action.bytes, s.cat.offsetOf("bAction", "curves"), curve);
    BlendTest::put(action.bytes, s.cat.offsetOf("bAction", "markers"), marker);
    action.f32("frame_start", 1.0f).f32("frame_end", 25.0f);
    return s.add("AC", action);
}

} // namespace

std::string gameSceneFile(const std::string& packedPng)
{
    Scene s(MeshLayout::Field);
    Element image = s.make("Image").idName("IMCrate").text("name", "//crate.png");
    // Without packedPng the image only names "//crate.png"; with it the image is rebuilt to point
    // at a PackedFile whose size is the byte count and whose data is the raw block.
    if (!packedPng.empty())
    {
        const uint64_t bytes = s.addData(packedPng);
        image = s.make("Image").idName("IMCrate").ptr(
            "packedfile",
            s.add("DATA", s.make("PackedFile").i32("size", static_cast<int32_t>(packedPng.size())).ptr("data", bytes)));
    }
    // The image is added first, the material takes its address, then the mesh takes the
    // material's.
    const uint64_t mesh = quadMesh(s, texturedMaterial(s, s.add("IM", image)));
    const uint64_t animation = s.add("DATA", s.make("AnimData").ptr("action", spinAction(s)));

    // The camera and lamp objects name this address as their parent.
    const uint64_t crate = s.reserve();
    Element crateObject = s.object("OBCrate").i16("type", MeshObject).ptr("data", mesh).ptr("adt", animation);
    // class_name and node_id go into a property group whose address the object's ID holds.
    crateObject.idProps(s.addPropertyGroup({s.stringProp("class_name", "Crate"), s.stringProp("node_id", "crate")}));
    s.addAt("OB", crate, crateObject);

    Element camera = s.make("Camera").idName("CAEye").f32("clipsta", 0.1f).f32("clipend", 100.0f);
    camera.f32("lens", 50.0f).f32("sensor_x", 36.0f);
    Element eye = s.object("OBEye").i16("type", CameraObject).ptr("data", s.add("CA", camera)).ptr("parent", crate);
    // Index 2 of loc is z, so the camera sits 4 units above the crate.
    eye.f32("loc", 4.0f, 2).idProps(s.addPropertyGroup({s.stringProp("node_id", "eye")}));
    s.add("OB", eye);

    Element light = s.make("Lamp").idName("LALamp").i16("type", 0).f32("r", 1).f32("g", 0.9f).f32("b", 0.8f);
    light.f32("energy_new", 500.0f).f32("radius", 0.25f);
    Element lamp = s.object("OBLamp").i16("type", LightObject).ptr("data", s.add("LA", light)).ptr("parent", crate);
    // The lamp sits at x 2 and z 3 relative to the crate.
    lamp.f32("loc", 2.0f, 0).f32("loc", 3.0f, 2).idProps(s.addPropertyGroup({s.stringProp("node_id", "lamp")}));
    s.add("OB", lamp);
    return s.bytes();
}

} // namespace BlendContentTest
