// Instantiation of .blend classes as plain C++ (no VM): real Blender files from tests/fixtures, with the class
// a node carries set in memory where the file names none, and texture loaders that count their calls.
#include "blend/blend_loader.h"
#include "blend_game_scene.h"
#include "log/logger.h"
#include "instantiate/blend_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

using namespace Orvel3D;

namespace
{

LoadBlendResult loadFixture(const std::string& name)
{
    LoadBlendResult blend = LoadBlend(std::string(ORVEL_FIXTURES_DIR) + "/blend/" + name);
    EXPECT_TRUE(blend.ok) << name << ": " << blend.error;
    return blend;
}

BlendNodeData* nodeNamed(LoadBlendResult& blend, const std::string& name)
{
    for (BlendNodeData& node : blend.nodes)
        if (node.name == name)
            return &node;
    return nullptr;
}

std::vector<std::string> childNames(const SceneNode& node)
{
    std::vector<std::string> names;
    for (const auto& child : node.children)
        names.push_back(child->name);
    return names;
}

size_t subtreeSize(const SceneNode& node)
{
    size_t count = 1;
    for (const auto& child : node.children)
        count += subtreeSize(*child);
    return count;
}

class BlendInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Orvel::Logger::SetTerminalSink([this](Orvel::Logger::LogLevel level, const std::string& line) {
            logLines.push_back({level, line});
        });
        textureFromFile = [this](const std::string& path) {
            fileLoads.push_back(path);
            return failing.count(path) ? 0u : nextHandle++;
        };
        textureFromMemory = [this](const uint8_t*, uint64_t size) {
            memoryLoads.push_back(size);
            return failingSizes.count(size) ? 0u : nextHandle++;
        };
    }
    void TearDown() override { Orvel::Logger::SetTerminalSink({}); }

    size_t logCount(const std::string& needle) const
    {
        size_t count = 0;
        for (const auto& entry : logLines)
            count += entry.second.find(needle) != std::string::npos ? 1 : 0;
        return count;
    }

    BlendInstance instantiate(const std::string& path, const std::string& className, const std::string& prefix = "")
    {
        return InstantiateBlendClass(services(), path, className, prefix, scene, meshes);
    }

    BlendInstantiationServices services()
    {
        return BlendInstantiationServices{blends, textureFromFile, textureFromMemory, animation};
    }

    BlendLibrary blends;
    AnimationState animation;
    TextureFromFileFn textureFromFile;
    TextureFromMemoryFn textureFromMemory;
    Scene scene;
    BlendMeshList meshes;
    uint32_t nextHandle = 1;
    std::set<std::string> failing;
    std::set<uint64_t> failingSizes;
    std::vector<std::string> fileLoads;
    std::vector<uint64_t> memoryLoads;
    std::vector<std::pair<Orvel::Logger::LogLevel, std::string>> logLines;
};

// A scene's memory that grants up to `limit` bytes and records what it was asked.
class LimitedSceneMemory final : public SceneMemory
{
public:
    explicit LimitedSceneMemory(size_t bytes) : limit(bytes) {}
    bool grow(size_t bytes) override
    {
        asked.push_back(bytes);
        if (held + bytes > limit)
            return false;
        held += bytes;
        return true;
    }
    void shrink(size_t bytes) override { held -= std::min(held, bytes); }

    size_t limit;
    size_t held = 0;
    std::vector<size_t> asked;
};

// What an instance will hold is asked of the scene's memory before anything is built: a refusal builds nothing
// (the textures and actions, which belong to the file, are still loaded and registered).
TEST_F(BlendInstanceTest, RealScene_TheScenesMemoryIsAskedFirstAndARefusalBuildsNothing)
{
    LoadBlendResult blend = loadFixture("gltfio-00-extras-props-cam-light-actions.blend");
    nodeNamed(blend, "GRCollection")->className = "Level";
    blends.store("levels/extras.blend", std::move(blend));
    auto owned = std::make_unique<LimitedSceneMemory>(SIZE_MAX);
    LimitedSceneMemory& memory = *owned;
    scene.memory = std::move(owned);

    ASSERT_NE(instantiate("levels/extras.blend", "Level", std::string(1000, 'p')).root, nullptr);
    ASSERT_EQ(memory.asked.size(), 1u);
    EXPECT_GT(memory.asked[0], 5 * (sizeof(SceneNode) + 1000)) << "five nodes, each with the prefix";
    const size_t meshCount = meshes.size();

    memory.limit = memory.held + memory.asked[0] - 1;
    const BlendInstance refused = instantiate("levels/extras.blend", "Level", std::string(1000, 'p'));
    EXPECT_EQ(refused.root, nullptr);
    EXPECT_EQ(meshes.size(), meshCount);
    ASSERT_NE(scene.root, nullptr);
    EXPECT_EQ(scene.root->children.size(), 1u) << "only the first instance";
    EXPECT_EQ(scene.cameras.size(), 1u);
    EXPECT_FALSE(animation.actions.empty());
}

TEST_F(BlendInstanceTest, RealScene_BuildsTreeCameraLightMeshesAndSlotActions)
{
    LoadBlendResult blend = loadFixture("gltfio-00-extras-props-cam-light-actions.blend");
    nodeNamed(blend, "GRCollection")->className = "Level";
    nodeNamed(blend, "OBCube")->nodeId = "cube";
    nodeNamed(blend, "OBCamera")->nodeId = "eye";
    blends.store("levels/extras.blend", std::move(blend));

    const BlendInstance instance = instantiate("levels/extras.blend", "Level", "Hero.");
    ASSERT_NE(instance.root, nullptr);
    // Objects in a collection have no real parent: they hang under the instance root; the cube keeps its
    // real parent, the armature.
    EXPECT_EQ(instance.root->name, "GRCollection");
    EXPECT_EQ(childNames(*instance.root), (std::vector<std::string>{"OBArmature", "OBCamera", "OBLight"}));
    EXPECT_EQ(childNames(*instance.root->children[0]), std::vector<std::string>{"OBCube"});
    ASSERT_NE(scene.root, nullptr);
    EXPECT_EQ(childNames(*scene.root), std::vector<std::string>{"GRCollection"});
    EXPECT_EQ(logCount("instanceNodes=5 nodeIds=[eye, cube]"), 1u);
    ASSERT_EQ(instance.namedNodes.size(), 2u);
    EXPECT_EQ(instance.namedNodes[0].second->name, "OBCamera");

    const SceneNode& cube = *instance.root->children[0]->children[0];
    ASSERT_NE(cube.mesh, nullptr);
    EXPECT_EQ(cube.mesh->vertices.size(), 36u);
    EXPECT_EQ(cube.mesh->version, 3u); // filled, then indexed
    EXPECT_TRUE(cube.hasMaterial);
    EXPECT_EQ(cube.prefix, "Hero.");
    EXPECT_EQ(cube.blendPath, "levels/extras.blend");
    EXPECT_EQ(cube.actionNames, std::vector<std::string>{"CubeAction"});
    EXPECT_EQ(meshes.size(), 1u);

    ASSERT_EQ(scene.cameras.size(), 1u);
    EXPECT_EQ(scene.cameras[0]->tag, "eye");
    EXPECT_EQ(scene.cameras[0]->node.get(), instance.namedNodes[0].second);
    ASSERT_EQ(scene.lights.size(), 1u);
    EXPECT_EQ(scene.lights[0]->tag, "OBLight");
    EXPECT_EQ(scene.lights[0]->id, 1u);

    // Each object keeps the curves of its own slot of a shared action; an action nobody names stays whole.
    const auto& actions = animation.actions;
    ASSERT_TRUE(actions.count("CubeAction"));
    ASSERT_EQ(actions.at("CubeAction").fcurves.size(), 1u);
    EXPECT_EQ(actions.at("CubeAction").fcurves[0].rnaPath, "[\"prop_object\"]");
    EXPECT_EQ(actions.at("LightAction").fcurves.size(), 1u);
    EXPECT_EQ(actions.at("MaterialAction").fcurves.size(), 5u);

    // A second instance into the same scene: a separate subtree, new meshes, fresh camera and light ids.
    const BlendInstance second = instantiate("levels/extras.blend", "Level", "Hero.");
    ASSERT_NE(second.root, nullptr);
    EXPECT_NE(second.root, instance.root);
    EXPECT_EQ(scene.root->children.size(), 2u);
    EXPECT_EQ(meshes.size(), 2u);
    EXPECT_NE(meshes[0].get(), meshes[1].get());
    ASSERT_EQ(scene.cameras.size(), 2u);
    EXPECT_EQ(scene.cameras[1]->id, 2u);
}

TEST_F(BlendInstanceTest, UnknownClass_WarnsYetRegistersActionsAndLoadsTextures)
{
    blends.store("packed.blend", loadFixture("gltfio-39-packed-images.blend"));
    const BlendInstance instance = instantiate("packed.blend", "Nobody");
    EXPECT_EQ(instance.root, nullptr);
    EXPECT_EQ(logCount("Blend instantiate: class 'Nobody' not found in path 'packed.blend'"), 1u);
    EXPECT_TRUE(animation.actions.count("MaterialAction"));
    EXPECT_EQ(memoryLoads.size(), 2u);
    EXPECT_EQ(scene.root, nullptr);
    // An unknown path changes nothing at all.
    EXPECT_EQ(instantiate("other.blend", "Nobody").root, nullptr);
    EXPECT_EQ(logCount("other.blend"), 0u);
}

TEST_F(BlendInstanceTest, BrokenParentLinks_EachNodeOnceAndAlwaysATree)
{
    // Node ids of the file: 1 Armature, 2 Camera, 3 Cube, 4 Light, 5 Collection.
    struct Case
    {
        const char* what;
        std::function<void(LoadBlendResult&)> damage;
        size_t expectedNodes;
    };
    const Case cases[] = {
        {"class node's parent is its own child",
         [](LoadBlendResult& b) {
             nodeNamed(b, "OBArmature")->parentId = 3;
             nodeNamed(b, "OBArmature")->hasRealParent = true;
         },
         2},
        {"a node is its own parent",
         [](LoadBlendResult& b) {
             nodeNamed(b, "OBCube")->parentId = 3;
             nodeNamed(b, "OBCube")->hasRealParent = true;
         },
         1},
        {"two records share an id; the later one's parent wins",
         [](LoadBlendResult& b) {
             BlendNodeData copy = *nodeNamed(b, "OBCube");
             copy.parentId = 4;
             copy.name = "OBCubeAgain";
             b.nodes.push_back(copy);
             nodeNamed(b, "OBLight")->parentId = 1;
             nodeNamed(b, "OBLight")->hasRealParent = true;
         },
         3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LoadBlendResult blend = loadFixture("gltfio-00-extras-props-cam-light-actions.blend");
        nodeNamed(blend, "OBArmature")->className = "Rig";
        c.damage(blend);
        blends.store("broken.blend", std::move(blend));
        Scene fresh;
        const BlendInstance instance = InstantiateBlendClass(services(), "broken.blend", "Rig", "", fresh, meshes);
        ASSERT_NE(instance.root, nullptr);
        EXPECT_EQ(subtreeSize(*instance.root), c.expectedNodes);
        EXPECT_EQ(fresh.root->children.size(), 1u);
    }
}

TEST_F(BlendInstanceTest, CameraFieldOfView_VerticalOfTheRenderedFrameWithDefaults)
{
    struct Case
    {
        float lens;
        float sensor;
        double expected;
    };
    // The file renders 1920 x 1080 with the sensor width across it: the height sees 1080 / 1920 of the tangent.
    const double h = 1080.0 / 1920.0;
    const Case cases[] = {
        {50, 36, 2 * std::atan(0.36 * h)}, {0, 0, 2 * std::atan(0.36 * h)}, {25, 0, 2 * std::atan(0.72 * h)}};
    for (const Case& c : cases)
    {
        LoadBlendResult blend = loadFixture("gltfio-37-lamp-minimal.blend");
        BlendNodeData* camera = nodeNamed(blend, "OBCamera");
        camera->className = "Eye";
        camera->camera.lens = c.lens;
        camera->camera.sensorX = c.sensor;
        blends.store("lamp.blend", std::move(blend));
        Scene fresh;
        ASSERT_NE(InstantiateBlendClass(services(), "lamp.blend", "Eye", "", fresh, meshes).root, nullptr);
        ASSERT_EQ(fresh.cameras.size(), 1u);
        EXPECT_NEAR(fresh.cameras[0]->fovY, c.expected, 1e-6) << c.lens << " " << c.sensor;
    }
    EXPECT_EQ(logCount("fov=22.90deg"), 2u);
}

TEST_F(BlendInstanceTest, ExternalImage_LoadedOnceThroughTheBlendsFolderAndKeptAcrossReparses)
{
    LoadBlendResult blend = loadFixture("gltfio-24-external-image.blend");
    nodeNamed(blend, "OBCube")->className = "Box";
    const LoadBlendResult copy = blend;
    blends.store("levels/box.blend", std::move(blend));

    // The first attempt fails (no texture yet): the material gets 0 and the next instantiation tries again.
    failing.insert("levels/material_partial_VC.png");
    BlendInstance instance = instantiate("levels/box.blend", "Box");
    ASSERT_NE(instance.root, nullptr);
    EXPECT_EQ(instance.root->material.baseColorTexture, 0u);
    EXPECT_EQ(logCount("Material 'Material' baseColorTexture -> handle=0"), 1u);
    failing.clear();
    instance = instantiate("levels/box.blend", "Box");
    const uint32_t handle = instance.root->material.baseColorTexture;
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(fileLoads,
              (std::vector<std::string>{"levels/material_partial_VC.png", "levels/material_partial_VC.png"}));

    // Further instances, a re-parse of the same file (as after a reload) and the same image named by another
    // blend in that folder load nothing again.
    instantiate("levels/box.blend", "Box");
    blends.store("levels/box.blend", LoadBlendResult(copy));
    EXPECT_EQ(instantiate("levels/box.blend", "Box").root->material.baseColorTexture, handle);
    blends.store("levels/other.blend", LoadBlendResult(copy));
    EXPECT_EQ(
        InstantiateBlendClass(services(), "levels/other.blend", "Box", "", scene, meshes).root->material.baseColorTexture,
        handle);
    EXPECT_EQ(fileLoads.size(), 2u);
    EXPECT_EQ(blends.textureCount(), 1u);
}

TEST_F(BlendInstanceTest, PackedImages_OnlyTheFailedOneIsRetried)
{
    LoadBlendResult blend = loadFixture("gltfio-39-packed-images.blend");
    ASSERT_EQ(blend.textures.size(), 2u);
    const uint64_t secondSize = blend.textures[1].packedBytes.size();
    nodeNamed(blend, "GRCollection")->className = "Balls";
    blends.store("packed.blend", std::move(blend));
    failingSizes.insert(secondSize);
    instantiate("packed.blend", "Balls");
    EXPECT_EQ(blends.find("packed.blend")->textureHandles, (std::vector<uint32_t>{1, 0}));
    failingSizes.clear();
    instantiate("packed.blend", "Balls");
    instantiate("packed.blend", "Balls");
    EXPECT_EQ(blends.find("packed.blend")->textureHandles, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(memoryLoads.size(), 3u);
    EXPECT_EQ(memoryLoads.back(), secondSize);
    EXPECT_EQ(blends.textureCount(), 2u);
}

TEST_F(BlendInstanceTest, ImagePathsOutsideTheProject_AreNeverRead)
{
    struct Case
    {
        const char* blendPath;
        const char* imagePath;
        const char* expected;
    };
    const Case cases[] = {
        {"levels/a.blend", "tex/x.png", "levels/tex/x.png"},
        {"a.blend", "x.png", "x.png"},
        {"levels/a.blend", "../shared/./x.png", "shared/x.png"},
        {"levels\\a.blend", "sub\\x.png", "levels/sub/x.png"},
        {"levels/a.blend", "../../x.png", ""},
        {"a.blend", "/etc/passwd", ""},
        {"a.blend", "\\\\server\\x.png", ""},
        {"a.blend", "C:\\textures\\x.png", ""},
        {"a.blend", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveBlendImagePath(c.blendPath, c.imagePath), c.expected) << c.blendPath << " " << c.imagePath;

    LoadBlendResult blend = loadFixture("gltfio-24-external-image.blend");
    nodeNamed(blend, "OBCube")->className = "Box";
    blend.textures[0].path = "../../../etc/passwd";
    blends.store("levels/box.blend", std::move(blend));
    const BlendInstance first = instantiate("levels/box.blend", "Box");
    instantiate("levels/box.blend", "Box");
    ASSERT_NE(first.root, nullptr);
    EXPECT_EQ(first.root->material.baseColorTexture, 0u);
    EXPECT_TRUE(fileLoads.empty());
    EXPECT_EQ(logCount("Loaded external texture[0]: 'Test' path='../../../etc/passwd' -> handle=0"), 1u);
}

TEST_F(BlendInstanceTest, NoLoaders_TexturesComeLaterWithoutLoadingTwice)
{
    // The host's first game load runs before the renderer exists, so its loaders are not set yet.
    LoadBlendResult blend = loadFixture("gltfio-39-packed-images.blend");
    nodeNamed(blend, "GRCollection")->className = "Balls";
    blends.store("packed.blend", std::move(blend));
    const TextureFromMemoryFn loader = textureFromMemory;
    textureFromMemory = nullptr;
    instantiate("packed.blend", "Balls");
    EXPECT_EQ(blends.textureCount(), 0u);
    textureFromMemory = loader;
    instantiate("packed.blend", "Balls");
    instantiate("packed.blend", "Balls");
    EXPECT_EQ(memoryLoads.size(), 2u);
    EXPECT_EQ(blends.textureCount(), 2u);
}

} // namespace

namespace
{

TEST_F(BlendInstanceTest, GameScene_CameraLightTexturedQuadAndActionUnderTheClassNode)
{
    const std::string bytes = BlendContentTest::gameSceneFile();
    LoadBlendResult blend = LoadBlendFromMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(blend.ok) << blend.error;
    blends.store("levels/crate.blend", std::move(blend));
    const BlendInstance instance = instantiate("levels/crate.blend", "Crate");
    ASSERT_NE(instance.root, nullptr);
    EXPECT_EQ(childNames(*instance.root), (std::vector<std::string>{"OBEye", "OBLamp"}));
    EXPECT_EQ(fileLoads, std::vector<std::string>{"levels/crate.png"});
    EXPECT_EQ(instance.root->material.baseColorTexture, 1u);
    ASSERT_NE(instance.root->mesh, nullptr);
    EXPECT_EQ(instance.root->mesh->vertexMap.size(), 6u);
    EXPECT_EQ(instance.root->actionNames, std::vector<std::string>{"Spin"});
    ASSERT_EQ(scene.cameras.size(), 1u);
    EXPECT_EQ(scene.cameras[0]->tag, "eye");
    ASSERT_EQ(scene.lights.size(), 1u);
    EXPECT_EQ(scene.lights[0]->tag, "lamp");
    ASSERT_TRUE(animation.actions.count("Spin"));
    EXPECT_FLOAT_EQ(animation.actions.at("Spin").frameEnd, 25.0f);
    // The camera hangs 4 units above the quad and looks down at it.
    float eye[3];
    scene.cameras[0]->node.get()->getWorldPosition(eye);
    EXPECT_NEAR(eye[1], 4.0f, 1e-4f);
    float screen[2] = {0, 0};
    float depth = 0;
    const float centre[3] = {0, 0, 0};
    ASSERT_TRUE(scene.cameras[0]->worldToScreen(centre, 1.0f, 100, 100, &screen[0], &screen[1], &depth));
    EXPECT_NEAR(screen[0], 50.0f, 0.5f);
    EXPECT_NEAR(screen[1], 50.0f, 0.5f);
    EXPECT_NEAR(depth, 4.0f, 1e-3f);
}

} // namespace
