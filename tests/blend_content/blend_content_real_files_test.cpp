// Known answers of the real Blender 5.x files in tests/fixtures/blend: meshes from the attribute storage,
// objects, collections, cameras, lights, images, materials and layered actions, which play as clips.
#include "blend/blend_loader.h"
#include "scene/animation_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>

namespace
{

using namespace Orvel3D;

// Builds the path from the ORVEL_FIXTURES_DIR compile definition plus "/blend/". A failed load is
// only reported with its error text, not fatal: the result is still returned, and the caller's
// first ASSERT on its contents then stops the test.
LoadBlendResult loadFixture(const char* name)
{
    LoadBlendResult result = LoadBlend(std::string(ORVEL_FIXTURES_DIR) + "/blend/" + name);
    EXPECT_TRUE(result.ok) << name << ": " << result.error;
    return result;
}

// Counts exact (x, y, z) triples, so copies of one position count once. Vertex counts can't be
// compared directly, because the loader may emit one vertex per corner. Exact float equality is
// enough here because the copies carry the same values.
size_t distinctPositions(const BlendMeshData& mesh)
{
    std::set<std::tuple<float, float, float>> seen;
    for (const BlendVertex& v : mesh.vertices)
        seen.insert({v.position[0], v.position[1], v.position[2]});
    return seen.size();
}

// Linear search that returns the first node with that exact name, or nullptr. The pointer aims
// into r.nodes, so it is only valid while r lives and is not changed.
const BlendNodeData* nodeNamed(const LoadBlendResult& r, const std::string& name)
{
    for (const BlendNodeData& n : r.nodes)
        if (n.name == name)
            return &n;
    return nullptr;
}

// Every index names a vertex of its mesh and every triangle is complete.
void expectWellFormed(const BlendMeshData& mesh)
{
    // A leftover of one or two indices would be a triangle cut short.
    EXPECT_EQ(mesh.indices.size() % 3, 0u);
    // ASSERT_LT inside a void helper returns only from the helper on the first bad index. The
    // calling test goes on, but the failure is still recorded.
    for (uint32_t i : mesh.indices)
        ASSERT_LT(i, mesh.vertices.size());
}

TEST(BlendContentRealFiles, LampMinimalHasCubeCameraAndPointLight)
{
    const LoadBlendResult r = loadFixture("gltfio-37-lamp-minimal.blend");
    ASSERT_EQ(r.meshes.size(), 1u);
    const BlendMeshData& cube = r.meshes[0];
    expectWellFormed(cube);
    // The cube's 36 indices may use more than 8 vertices, so its corners are counted as distinct
    // positions.
    EXPECT_EQ(distinctPositions(cube), 8u);
    EXPECT_EQ(cube.indices.size(), 36u); // 6 quads, 12 triangles
    // Each coordinate is ±1: a cube two units wide centred on the origin.
    for (const BlendVertex& v : cube.vertices)
        for (float c : v.position)
            EXPECT_NEAR(std::fabs(c), 1.0f, 1e-5f);
    // The cube's texture coordinates come from its "UVMap" attribute.
    EXPECT_TRUE(std::any_of(cube.vertices.begin(), cube.vertices.end(),
                            [](const BlendVertex& v) { return v.uv[0] != 0.0f || v.uv[1] != 0.0f; }));
    EXPECT_EQ(cube.materialIndex, 0);
    ASSERT_EQ(r.materials.size(), 1u);
    EXPECT_EQ(r.materials[0].name, "Material");

    // Node names keep Blender's two-letter ID code: "OB" for objects, "GR" for collections.
    const BlendNodeData* camera = nodeNamed(r, "OBCamera");
    const BlendNodeData* light = nodeNamed(r, "OBLight");
    const BlendNodeData* cubeNode = nodeNamed(r, "OBCube");
    const BlendNodeData* collection = nodeNamed(r, "GRCollection");
    ASSERT_TRUE(camera && light && cubeNode && collection);
    EXPECT_TRUE(camera->isCamera);
    EXPECT_FALSE(camera->isLight);
    EXPECT_FLOAT_EQ(camera->camera.lens, 50.0f);
    EXPECT_FLOAT_EQ(camera->camera.sensorX, 36.0f);
    EXPECT_FLOAT_EQ(camera->camera.sensorY, 24.0f);
    EXPECT_EQ(camera->camera.sensorFit, BlendSensorFit::Auto);
    EXPECT_FLOAT_EQ(camera->camera.frameWidth, 1920.0f);
    EXPECT_FLOAT_EQ(camera->camera.frameHeight, 1080.0f);
    // Blender's default camera: 39.6 degrees across the 16:9 frame, 22.9 from top to bottom.
    EXPECT_NEAR(ComputeCameraVerticalFov(camera->camera) * 180 / M_PI, 22.895, 1e-3);
    EXPECT_FLOAT_EQ(camera->camera.clipStart, 0.1f);
    EXPECT_FLOAT_EQ(camera->camera.clipEnd, 100.0f);
    // Blender's default camera sits at (7.36, -6.93, 4.96): engine axes (x, z, -y).
    EXPECT_NEAR(camera->position[0], 7.3589f, 1e-3f);
    // The engine's y is Blender's z (4.96), and the engine's z is Blender's y negated (6.93).
    EXPECT_NEAR(camera->position[1], 4.9583f, 1e-3f);
    EXPECT_NEAR(camera->position[2], 6.9258f, 1e-3f);
    EXPECT_TRUE(light->isLight);
    EXPECT_EQ(light->light.type, 0); // point
    EXPECT_FLOAT_EQ(light->light.energy, 1000.0f);
    // meshIndex indexes r.meshes; -1 marks a node without a mesh.
    EXPECT_EQ(cubeNode->meshIndex, 0);
    EXPECT_EQ(camera->meshIndex, -1);
    // Objects listed by the collection hang under it; the collection comes after every object.
    EXPECT_EQ(cubeNode->parentId, collection->id);
    // The collection is only a grouping parent, so hasRealParent stays false. It is true only when
    // the parent is another object.
    EXPECT_FALSE(cubeNode->hasRealParent);
    EXPECT_EQ(r.nodes.back().name, "GRCollection");
}

TEST(BlendContentRealFiles, CollectionsHierarchyHasSixNestedCollectionsAndEighteenObjects)
{
    const LoadBlendResult r = loadFixture("gltfio-39-collections-hierarchy.blend");
    size_t objects = 0;
    size_t collections = 0;
    std::set<uint32_t> ids;
    for (const BlendNodeData& n : r.nodes)
    {
        // rfind(prefix, 0) == 0 is a prefix test. Objects and collections are counted by their ID
        // code prefix.
        objects += n.name.rfind("OB", 0) == 0;
        collections += n.name.rfind("GR", 0) == 0;
        // insert().second is false for an id already seen, so every node id must be unique.
        EXPECT_TRUE(ids.insert(n.id).second) << n.name;
        // No node may be its own parent, even in a file with nested collections.
        EXPECT_NE(n.parentId, n.id) << n.name;
    }
    EXPECT_EQ(objects, 18u);
    EXPECT_EQ(collections, 6u);
    // Nesting comes from the collections' lists of children.
    const BlendNodeData* outer = nodeNamed(r, "GRCollection");
    const BlendNodeData* inner = nodeNamed(r, "GRCollection 2");
    ASSERT_TRUE(outer && inner);
    // A parentId of 0 marks a top-level node.
    EXPECT_EQ(outer->parentId, 0u);
    EXPECT_EQ(inner->parentId, outer->id);
    // Object parents are objects.
    const BlendNodeData* cylinder = nodeNamed(r, "OBCylinder");
    const BlendNodeData* cube = nodeNamed(r, "OBCube");
    ASSERT_TRUE(cylinder && cube);
    EXPECT_TRUE(cylinder->hasRealParent);
    EXPECT_EQ(cylinder->parentId, cube->id);
    // There are fewer meshes than objects, because meshes are separate records that objects point
    // to through meshIndex.
    EXPECT_EQ(r.meshes.size(), 9u);
    for (const BlendMeshData& m : r.meshes)
    {
        expectWellFormed(m);
        EXPECT_FALSE(m.indices.empty());
    }
}

TEST(BlendContentRealFiles, PackedImagesDecodeAsPng)
{
    const LoadBlendResult r = loadFixture("gltfio-39-packed-images.blend");
    ASSERT_EQ(r.textures.size(), 2u);
    for (const BlendTextureData& t : r.textures)
    {
        EXPECT_TRUE(t.packed) << t.name;
        // The check needs more than 8 bytes. It covers the 8-byte signature and keeps end() - 8
        // below inside the buffer.
        ASSERT_GT(t.packedBytes.size(), 8u);
        // The fixed 8-byte PNG file signature.
        const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        EXPECT_TRUE(std::equal(png, png + 8, t.packedBytes.begin())) << t.name;
        // The IEND chunk closes the copied bytes: nothing was cut off.
        const std::string tail(t.packedBytes.end() - 8, t.packedBytes.end());
        EXPECT_EQ(tail.substr(0, 4), "IEND") << t.name;
    }
    ASSERT_EQ(r.meshes.size(), 4u);
    for (const BlendMeshData& m : r.meshes)
        EXPECT_EQ(m.indices.size(), 6u); // one quad each
}

TEST(BlendContentRealFiles, ExternalImagePathLosesLeadingSlashes)
{
    const LoadBlendResult r = loadFixture("gltfio-24-external-image.blend");
    ASSERT_EQ(r.textures.size(), 1u);
    // The path as stored in the file loses its leading slashes, which leaves the bare file name.
    EXPECT_EQ(r.textures[0].path, "material_partial_VC.png");
    EXPECT_FALSE(r.textures[0].packed);
    ASSERT_EQ(r.materials.size(), 2u);
    // The image texture node feeds the Principled node's base colour.
    EXPECT_EQ(r.materials[0].baseColorTexture, 0);
    EXPECT_EQ(r.materials[1].baseColorTexture, -1);
}

TEST(BlendContentRealFiles, MultislotMeshesKeepTheirOwnGeometry)
{
    const LoadBlendResult r = loadFixture("gltfio-xx-multislot-actions-packed-v0501.blend");
    ASSERT_EQ(r.meshes.size(), 2u);
    const BlendNodeData* cube = nodeNamed(r, "OBCube");
    const BlendNodeData* suzanne = nodeNamed(r, "OBSuzanne");
    ASSERT_TRUE(cube && suzanne);
    // The indices are checked as non-negative before the casts below use them to index r.meshes.
    ASSERT_GE(cube->meshIndex, 0);
    ASSERT_GE(suzanne->meshIndex, 0);
    const BlendMeshData& cubeMesh = r.meshes[static_cast<size_t>(cube->meshIndex)];
    const BlendMeshData& monkey = r.meshes[static_cast<size_t>(suzanne->meshIndex)];
    expectWellFormed(cubeMesh);
    expectWellFormed(monkey);
    EXPECT_EQ(distinctPositions(cubeMesh), 8u);
    EXPECT_EQ(cubeMesh.indices.size(), 36u);
    // Suzanne: 507 vertices, 500 faces over 1968 corners, so 1968 - 2 * 500 = 968 triangles.
    EXPECT_EQ(monkey.indices.size(), 968u * 3);
    // This is only a lower bound. Corners may be split into more vertices, but Suzanne's positions
    // alone exceed 500.
    EXPECT_GT(distinctPositions(monkey), 500u);
    ASSERT_EQ(r.textures.size(), 1u);
    EXPECT_TRUE(r.textures[0].packed);
}

TEST(BlendContentRealFiles, LayeredActionsReadEveryCurveOfEverySlotOnce)
{
    const LoadBlendResult r = loadFixture("gltfio-xx-multislot-actions-packed-v0501.blend");
    ASSERT_EQ(r.actions.size(), 2u);
    const auto action = r.actions.find("Action");
    const auto action2 = r.actions.find("Action2");
    ASSERT_NE(action, r.actions.end());
    ASSERT_NE(action2, r.actions.end());
    // The counts are per action, summed over every slot's curves. A curve read twice, or a slot
    // skipped, changes them.
    EXPECT_EQ(action->second.fcurves.size(), 30u);
    EXPECT_EQ(action2->second.fcurves.size(), 40u);
    for (const auto& [name, a] : r.actions)
        for (const BlendFCurveData& c : a.fcurves)
        {
            EXPECT_FALSE(c.rnaPath.empty()) << name;
            // Each curve keeps a target path and at least one key.
            EXPECT_FALSE(c.keys.empty()) << name << " " << c.rnaPath;
        }
    // Both actions are used by NLA strips of the animated objects.
    const BlendNodeData* suzanne = nodeNamed(r, "OBSuzanne");
    ASSERT_TRUE(suzanne);
    // One name for each action that drives Suzanne's NLA strips.
    EXPECT_EQ(suzanne->actionNames.size(), 2u);
}

TEST(BlendContentRealFiles, EachObjectOfAMultislotActionGetsItsOwnSlotsChannels)
{
    // Both actions animate the armature and Suzanne, each in a slot of its own: merged, they hold 30 curves
    // over 21 channels and 40 over 31; each object's slot holds every channel once.
    const LoadBlendResult r = loadFixture("gltfio-xx-multislot-actions-packed-v0501.blend");
    const BlendNodeData* suzanne = nodeNamed(r, "OBSuzanne");
    const BlendNodeData* armature = nodeNamed(r, "OBArmature");
    ASSERT_TRUE(suzanne && armature);
    // actionSlots runs in parallel with actionNames: entry k is this node's slot in action k.
    ASSERT_EQ(suzanne->actionSlots.size(), suzanne->actionNames.size());
    ASSERT_EQ(armature->actionSlots.size(), armature->actionNames.size());
    // channelsOf keeps only the curves of action k whose slotHandle matches the node's slot k. It
    // collects their (path, array index) channels and returns the curve count. If the count equals
    // the set size, no channel appears twice within the slot.
    const auto channelsOf = [&](const BlendNodeData& n, size_t k) {
        std::set<std::pair<std::string, int32_t>> channels;
        size_t curves = 0;
        for (const BlendFCurveData& c : r.actions.at(n.actionNames[k]).fcurves)
            if (c.slotHandle == n.actionSlots[k])
            {
                channels.insert({c.rnaPath, c.arrayIndex});
                ++curves;
            }
        EXPECT_EQ(channels.size(), curves) << n.name << " " << n.actionNames[k];
        return curves;
    };
    for (size_t k = 0; k < suzanne->actionNames.size(); ++k)
        EXPECT_EQ(channelsOf(*suzanne, k), 9u) << suzanne->actionNames[k];
    size_t armatureCurves = 0;
    for (size_t k = 0; k < armature->actionNames.size(); ++k)
        armatureCurves += channelsOf(*armature, k);
    // The armature's curves are summed over both actions.
    EXPECT_EQ(armatureCurves, 30u);
    // The two objects' slots in the first action have different handles, so their curves are not
    // merged.
    EXPECT_NE(suzanne->actionSlots[0], armature->actionSlots[0]);
}

TEST(BlendContentRealFiles, ObjectsAnimatedByTheirActiveActionListIt)
{
    const LoadBlendResult r = loadFixture("gltfio-00-extras-props-cam-light-actions.blend");
    const std::pair<const char*, const char*> expected[] = {{"OBArmature", "ArmatureAction"},
                                                            {"OBCamera", "CameraAction"},
                                                            {"OBCube", "CubeAction"},
                                                            {"OBLight", "LightAction"}};
    for (const auto& [object, action] : expected)
    {
        const BlendNodeData* n = nodeNamed(r, object);
        ASSERT_TRUE(n) << object;
        // The vector must hold exactly the active action, with nothing added from elsewhere.
        EXPECT_EQ(n->actionNames, (std::vector<std::string>{action})) << object;
        // The object's slot of the action holds curves of its own.
        ASSERT_EQ(n->actionSlots.size(), 1u);
        size_t own = 0;
        for (const BlendFCurveData& c : r.actions.at(action).fcurves)
            own += c.slotHandle == n->actionSlots[0];
        EXPECT_GT(own, 0u) << object;
    }
}

TEST(BlendContentRealFiles, ExtrasFileHasFiveActionsAndCameraAndLight)
{
    const LoadBlendResult r = loadFixture("gltfio-00-extras-props-cam-light-actions.blend");
    // The five actions hold 21 curves in all.
    EXPECT_EQ(r.actions.size(), 5u);
    size_t curves = 0;
    for (const auto& [name, a] : r.actions)
        curves += a.fcurves.size();
    EXPECT_EQ(curves, 21u);
    // actionNames has one entry for each action block.
    EXPECT_EQ(r.actionNames.size(), 5u);
    const BlendNodeData* camera = nodeNamed(r, "OBCamera");
    const BlendNodeData* light = nodeNamed(r, "OBLight");
    ASSERT_TRUE(camera && light);
    EXPECT_TRUE(camera->isCamera);
    EXPECT_TRUE(light->isLight);
    // Float custom properties reach neither raw map, and object nodes never carry raw properties.
    for (const BlendNodeData& n : r.nodes)
    {
        EXPECT_TRUE(n.customStrings.empty()) << n.name;
        EXPECT_TRUE(n.customInts.empty()) << n.name;
    }
}

TEST(BlendContentRealFiles, ExtrasCameraSeesFifteenDegreesFromTopToBottom)
{
    const LoadBlendResult r = loadFixture("gltfio-00-extras-props-cam-light-actions.blend");
    const BlendNodeData* camera = nodeNamed(r, "OBCamera");
    ASSERT_TRUE(camera);
    // Auto fit on the 1920 x 1080 frame: tan(h/2) = 36 / 150 = 0.24, so tan(v/2) = 0.24 * 1080 /
    // 1920 = 0.135 and v = 2 * atan(0.135) ≈ 15.377 degrees.
    EXPECT_FLOAT_EQ(camera->camera.lens, 75.0f);
    // 27.0 degrees across the 1920 x 1080 frame.
    EXPECT_NEAR(ComputeCameraVerticalFov(camera->camera) * 180 / M_PI, 15.377, 1e-3);
}

// No action of the real files sets its frame range by hand: each one's range is that of its keys.
TEST(BlendContentRealFiles, ActionsWithoutAStoredRangeSpanTheirKeys)
{
    for (const char* file : {"gltfio-00-extras-props-cam-light-actions.blend",
                             "gltfio-xx-multislot-actions-packed-v0501.blend", "gltfio-39-packed-images.blend"})
    {
        const LoadBlendResult r = loadFixture(file);
        ASSERT_FALSE(r.actions.empty()) << file;
        for (const auto& [name, action] : r.actions)
        {
            // The range starts at ±infinity so that the first key sets both ends.
            float first = INFINITY;
            float last = -INFINITY;
            for (const BlendFCurveData& curve : action.fcurves)
                for (const BlendKeyframe& key : curve.keys)
                {
                    first = std::min(first, key.frame);
                    last = std::max(last, key.frame);
                }
            // Exact equality holds because the range is copied from key frames, not computed from
            // them.
            EXPECT_EQ(action.frameStart, first) << file << " " << name;
            EXPECT_EQ(action.frameEnd, last) << file << " " << name;
            // Each action in these files spans more than one frame.
            EXPECT_LT(action.frameStart, action.frameEnd) << file << " " << name;
        }
    }
}

TEST(BlendContentRealFiles, ExtrasActionPlaysAsAClipOfItsKeysLength)
{
    const LoadBlendResult r = loadFixture("gltfio-00-extras-props-cam-light-actions.blend");
    const BlendActionData& cube = r.actions.at("CubeAction");
    AnimationState animation;
    // The same file name and empty string identify the clip in every later call on animation.
    animation.registerActions("extras.blend", "", r.actions);
    // The expected length turns the key span from frames into seconds at 24 frames per second.
    const double length = (cube.frameEnd - cube.frameStart) / 24.0;
    EXPECT_NEAR(animation.getClipLength("extras.blend", "", "CubeAction").value_or(0.0), length, 1e-9);
    EXPECT_GT(length, 0.5);
    animation.playClip("extras.blend", "", "CubeAction", {});
    // Half the clip's length puts playback at normalized time 0.5.
    animation.update(length / 2);
    EXPECT_NEAR(animation.getClipCurrentTimeNormalized("extras.blend", "", "CubeAction").value_or(-1.0), 0.5, 1e-6);
    // This step carries playback past the end: 0.5 * length + length + 0.1. The clip fires its end
    // event and leaves animation.clips.
    animation.update(length + 0.1);
    std::vector<std::string> fired;
    // The call drains the events queued for the clip; onStart came from the first update.
    for (const AnimationState::FiredEvent& e : animation.getAndClearPendingEvents("extras.blend", "", "CubeAction"))
        fired.push_back(e.eventName);
    EXPECT_EQ(fired, (std::vector<std::string>{"onStart", "onEnd"}));
    EXPECT_TRUE(animation.clips.empty());
}

TEST(BlendContentRealFiles, ShapeKeyFileReadsBothMeshesDespiteStaleLegacyPointers)
{
    const LoadBlendResult r = loadFixture("gltfio-27-meshes-shapekeys-v0500-raw.blend");
    ASSERT_EQ(r.meshes.size(), 2u);
    for (const BlendMeshData& m : r.meshes)
    {
        expectWellFormed(m);
        // Both shape-keyed meshes are whole cubes: 8 corners and 12 triangles each.
        EXPECT_EQ(distinctPositions(m), 8u);
        EXPECT_EQ(m.indices.size(), 36u);
    }
}

} // namespace
