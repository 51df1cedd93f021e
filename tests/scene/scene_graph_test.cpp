#include "scene/mat4.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <vector>

namespace Orvel3D
{
namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

void setTransform(SceneNode& node, std::initializer_list<float> position, std::initializer_list<float> rotation,
                  std::initializer_list<float> scale = {1.0f, 1.0f, 1.0f})
{
    std::copy(position.begin(), position.end(), node.position);
    std::copy(rotation.begin(), rotation.end(), node.rotation);
    std::copy(scale.begin(), scale.end(), node.scale);
}

void expectPoint(const float actual[3], float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual[0], x, tolerance);
    EXPECT_NEAR(actual[1], y, tolerance);
    EXPECT_NEAR(actual[2], z, tolerance);
}

TEST(SceneGraph, FirstAddNodeCreatesRootThenIdsCountUp)
{
    Scene scene;
    SceneNode* first = scene.addNode("first");
    ASSERT_NE(scene.root, nullptr);
    EXPECT_EQ(scene.root->id, 1u);
    EXPECT_TRUE(scene.root->name.empty());
    EXPECT_EQ(scene.root->scene, &scene);
    EXPECT_EQ(first->id, 2u);
    EXPECT_EQ(first->name, "first");
    EXPECT_EQ(first->parent, scene.root.get());
    EXPECT_EQ(first->scene, &scene);
    ASSERT_EQ(scene.root->children.size(), 1u);
    EXPECT_EQ(scene.addNode("second")->id, 3u);
}

TEST(SceneGraph, AttachNodeCreatesRootFirstAndKeepsTheNodesId)
{
    Scene scene;
    auto node = std::make_unique<SceneNode>();
    node->id = 77;
    auto child = std::make_unique<SceneNode>();
    node->addChild(std::move(child));
    SceneNode* attached = scene.attachNode(std::move(node));
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(scene.root->id, 1u);
    EXPECT_EQ(attached->id, 77u);
    EXPECT_EQ(attached->parent, scene.root.get());
    EXPECT_EQ(attached->children[0]->scene, &scene);
    EXPECT_EQ(scene.attachNode(nullptr), nullptr);
}

TEST(SceneGraph, DetachRootEmptiesSceneAndNextAddNodeMakesNewRoot)
{
    Scene scene;
    SceneNode* child = scene.addNode("child");
    std::unique_ptr<SceneNode> oldRoot = scene.detachNode(scene.root.get());
    ASSERT_NE(oldRoot, nullptr);
    EXPECT_EQ(scene.root, nullptr);
    EXPECT_EQ(oldRoot->scene, nullptr);
    EXPECT_EQ(child->scene, nullptr);
    scene.addNode("again");
    EXPECT_EQ(scene.root->id, 3u);
}

TEST(SceneGraph, DetachAndRemoveRefuseNodesThatAreNotTheirs)
{
    Scene a;
    Scene b;
    SceneNode* inA = a.addNode("inA");
    SceneNode* grandchild = inA->addChild(std::make_unique<SceneNode>());
    EXPECT_EQ(b.detachNode(inA), nullptr);
    EXPECT_EQ(b.detachNode(nullptr), nullptr);
    EXPECT_EQ(inA->parent, a.root.get());
    EXPECT_EQ(a.root->removeChild(grandchild), nullptr);
    EXPECT_EQ(a.root->removeChild(nullptr), nullptr);

    std::unique_ptr<SceneNode> taken = a.detachNode(inA);
    ASSERT_EQ(taken.get(), inA);
    EXPECT_EQ(inA->parent, nullptr);
    EXPECT_EQ(grandchild->scene, nullptr);
    EXPECT_TRUE(a.root->children.empty());
    EXPECT_EQ(a.detachNode(inA), nullptr) << "a detached node is no longer in the scene";
}

TEST(SceneGraph, RemoveChildKeepsTheOrderOfTheOthers)
{
    Scene scene;
    SceneNode* a = scene.addNode("a");
    SceneNode* b = scene.addNode("b");
    SceneNode* c = scene.addNode("c");
    std::unique_ptr<SceneNode> removed = scene.root->removeChild(b);
    ASSERT_EQ(removed.get(), b);
    ASSERT_EQ(scene.root->children.size(), 2u);
    EXPECT_EQ(scene.root->children[0].get(), a);
    EXPECT_EQ(scene.root->children[1].get(), c);
}

TEST(SceneGraph, AddChildRefusesSelfAndAncestorsAndLeavesTheCallerOwning)
{
    Scene scene;
    SceneNode* parent = scene.addNode("parent");
    SceneNode* child = parent->addChild(std::make_unique<SceneNode>());
    SceneNode* grandchild = child->addChild(std::make_unique<SceneNode>());

    // Take the parent out as a script's addChild would, then try to hang it under its own grandchild.
    std::unique_ptr<SceneNode> taken = scene.root->removeChild(parent);
    ASSERT_EQ(taken.get(), parent);
    EXPECT_EQ(grandchild->addChild(std::move(taken)), nullptr);
    ASSERT_EQ(taken.get(), parent) << "a refused child stays with the caller";
    EXPECT_EQ(parent->parent, nullptr);
    EXPECT_EQ(child->addChild(nullptr), nullptr);

    EXPECT_TRUE(grandchild->isSelfOrAncestor(parent));
    EXPECT_TRUE(grandchild->isSelfOrAncestor(grandchild));
    EXPECT_FALSE(parent->isSelfOrAncestor(grandchild));

    // Putting it back where it was still works.
    EXPECT_EQ(scene.root->addChild(std::move(taken)), parent);
    EXPECT_EQ(grandchild->scene, &scene);

    // Inside a scene the only ancestor a caller could hold is the root (through a second owner, a bug elsewhere).
    std::unique_ptr<SceneNode> rootAlias(scene.root.get());
    EXPECT_EQ(grandchild->addChild(std::move(rootAlias)), nullptr);
    (void)rootAlias.release();
    EXPECT_EQ(scene.root->parent, nullptr);
}

TEST(SceneGraph, AttachNodeRefusesTheRootItself)
{
    Scene scene;
    scene.addNode("child");
    // A caller holding a second owner of the root is a bug elsewhere; attaching it must not make the root its own
    // child. The alias is released afterwards so the node is freed once.
    std::unique_ptr<SceneNode> alias(scene.root.get());
    EXPECT_EQ(scene.attachNode(std::move(alias)), nullptr);
    ASSERT_NE(alias, nullptr);
    (void)alias.release();
    EXPECT_EQ(scene.root->children.size(), 1u);
    EXPECT_EQ(scene.root->parent, nullptr);
}

TEST(SceneGraph, WorldMatrixOfChildUsesParentRotationBeforeTranslation)
{
    Scene scene;
    SceneNode* parent = scene.addNode("parent");
    setTransform(*parent, {1, 0, 0}, {0, Pi / 2, 0});
    SceneNode* child = parent->addChild(std::make_unique<SceneNode>());
    setTransform(*child, {0, 0, -1}, {0, 0, 0});
    float position[3];
    child->getWorldPosition(position);
    expectPoint(position, 0, 0, 0);
}

// Three levels, each rotated about a different axis, each applied in the order pitch, yaw, roll.
TEST(SceneGraph, WorldMatrixThroughThreeLevelsMatchesHandComputedPoints)
{
    Scene scene;
    SceneNode* a = scene.addNode("a");
    setTransform(*a, {10, 0, 0}, {0, Pi / 2, 0});
    SceneNode* b = a->addChild(std::make_unique<SceneNode>());
    setTransform(*b, {0, 0, -2}, {Pi / 2, 0, 0}, {2, 2, 2});
    SceneNode* c = b->addChild(std::make_unique<SceneNode>());
    setTransform(*c, {0, 0, -1}, {0, 0, Pi / 2});

    // b sits 2 units along a's forward, which the yaw of a turned to -X: (8, 0, 0).
    float position[3];
    b->getWorldPosition(position);
    expectPoint(position, 8, 0, 0);
    // c is 1 unit along b's forward: pitch up turns it to +Y in a's frame, scale 2 doubles it: (8, 2, 0).
    c->getWorldPosition(position);
    expectPoint(position, 8, 2, 0);

    // A local point (1, 0, 0) of c: c's roll turns it to (0, 1, 0), plus c's position (0, 1, -1); b scales that
    // to (0, 2, -2), pitches it to (0, 2, 2) and adds (0, 0, -2): (0, 2, 0); a's yaw leaves it and adds (10, 0, 0).
    float world[16];
    c->getWorldMatrix(world);
    const float local[3] = {1, 0, 0};
    float out[3];
    mat4TransformPoint(world, local, out);
    expectPoint(out, 10, 2, 0);
}

TEST(SceneGraph, LookAtGivesPitchAndYawOfTheDirection)
{
    struct Case
    {
        float target[3];
        float pitch;
        float yaw;
    };
    const Case cases[] = {
        {{0, 0, -5}, 0.0f, 0.0f},
        {{5, 0, 0}, 0.0f, -Pi / 2},
        {{0, 5, -5}, Pi / 4, 0.0f},
    };
    for (const Case& c : cases)
    {
        Scene scene;
        SceneNode* node = scene.addNode("eye");
        node->rotation[2] = 1.0f;
        node->lookAt(c.target[0], c.target[1], c.target[2]);
        EXPECT_NEAR(node->rotation[0], c.pitch, 1e-6f);
        EXPECT_NEAR(node->rotation[1], c.yaw, 1e-6f);
        EXPECT_EQ(node->rotation[2], 0.0f);
    }
}

TEST(SceneGraph, FindByTagReturnsFirstInInsertionOrder)
{
    Scene scene;
    auto makeCamera = [](uint32_t id, const char* tag) {
        auto camera = std::make_unique<Camera>();
        camera->id = id;
        camera->tag = tag;
        return camera;
    };
    scene.addCamera(makeCamera(1, ""));
    scene.addCamera(makeCamera(2, "main"));
    scene.addCamera(makeCamera(3, "main"));
    EXPECT_EQ(scene.findCameraByTag("main")->id, 2u);
    EXPECT_EQ(scene.findCameraByTag("")->id, 1u);
    EXPECT_EQ(scene.findCameraByTag("Main"), nullptr);
    EXPECT_EQ(scene.addCamera(nullptr), nullptr);
    EXPECT_EQ(scene.cameras.size(), 3u);

    auto light = std::make_unique<Light>();
    light->tag = "sun";
    Light* added = scene.addLight(std::move(light));
    EXPECT_EQ(scene.findLightByTag("sun"), added);
    EXPECT_EQ(scene.findLightByTag("moon"), nullptr);
}

TEST(SceneGraph, ForEachNodeVisitsDepthFirstParentsBeforeChildrenInOrder)
{
    Scene scene;
    SceneNode* a = scene.addNode("a");
    scene.addNode("b");
    a->addChild(std::make_unique<SceneNode>())->name = "a1";
    a->addChild(std::make_unique<SceneNode>())->name = "a2";
    a->children[0]->addChild(std::make_unique<SceneNode>())->name = "a1x";
    std::vector<std::string> order;
    scene.forEachNode([&](SceneNode& node) { order.push_back(node.name); });
    EXPECT_EQ(order, (std::vector<std::string>{"", "a", "a1", "a1x", "a2", "b"}));
}

TEST(SceneGraph, WalkWithWorldMatricesMatchesEachNodesOwnWorldMatrix)
{
    Scene scene;
    SceneNode* a = scene.addNode("a");
    setTransform(*a, {1, 2, 3}, {0.3f, -0.2f, 0.1f}, {2, 2, 2});
    SceneNode* a1 = a->addChild(std::make_unique<SceneNode>());
    setTransform(*a1, {0, 1, 0}, {1.0f, 0.5f, -0.7f});
    a1->addChild(std::make_unique<SceneNode>())->position[0] = 4.0f;
    setTransform(*scene.addNode("b"), {-1, 0, 0}, {0, Pi, 0});
    size_t visited = 0;
    scene.forEachNodeWithWorldMatrix([&](SceneNode& node, const float world[16]) {
        float expected[16];
        node.getWorldMatrix(expected);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(world[i], expected[i]) << "node " << node.id << " element " << i;
        }
        ++visited;
    });
    EXPECT_EQ(visited, 5u);
}

TEST(SceneGraph, CameraAndLightStopSeeingADestroyedNode)
{
    Scene scene;
    SceneNode* node = scene.addNode("eye");
    node->position[2] = 5.0f;
    Camera* camera = scene.addCamera(std::make_unique<Camera>());
    auto light = std::make_unique<Light>();
    light->node = node;
    camera->node = node;
    ASSERT_EQ(camera->node.get(), node);

    std::unique_ptr<SceneNode> detached = scene.detachNode(node);
    EXPECT_EQ(camera->node.get(), node) << "a detached node is still alive";
    detached.reset();
    EXPECT_EQ(camera->node.get(), nullptr);
    EXPECT_EQ(light->node.get(), nullptr);
    float view[16];
    camera->getViewMatrix(view);
    float identity[16];
    mat4Identity(identity);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(view[i], identity[i]);
    }
}

// A chain of 100,000 nodes: world matrix, walk, retagging, ray cast and destruction must not recurse.
TEST(SceneGraph, DeepChainWorksAndFreesWithoutRecursion)
{
    constexpr int Depth = 100000;
    auto scene = std::make_unique<Scene>();
    SceneNode* tip = scene->addNode("start");
    for (int i = 0; i < Depth; ++i)
    {
        tip = tip->addChild(std::make_unique<SceneNode>());
        tip->position[0] = 0.001f;
    }
    float position[3];
    tip->getWorldPosition(position);
    EXPECT_NEAR(position[0], 100.0f, 0.05f);

    size_t visited = 0;
    scene->forEachNode([&](SceneNode&) { ++visited; });
    EXPECT_EQ(visited, static_cast<size_t>(Depth + 2));
    float tipX = 0.0f;
    scene->forEachNodeWithWorldMatrix([&](SceneNode& node, const float world[16]) {
        if (&node == tip)
        {
            tipX = world[12];
        }
    });
    EXPECT_EQ(tipX, position[0]);

    std::unique_ptr<SceneNode> detached = scene->detachNode(scene->root->children[0].get());
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(tip->scene, nullptr);
    scene->attachNode(std::move(detached));
    EXPECT_EQ(tip->scene, scene.get());
    scene.reset();
}


// Outside any scene (as a loader builds its trees before handing them over) a chain grows one leaf at a time,
// and the cycle check still refuses a node under itself or under its own descendant.
TEST(SceneGraph, ChainOutsideASceneBuildsAndStillRefusesCycles)
{
    constexpr int Depth = 100000;
    auto top = std::make_unique<SceneNode>();
    SceneNode* tip = top.get();
    for (int i = 0; i < Depth; ++i)
    {
        tip = tip->addChild(std::make_unique<SceneNode>());
        ASSERT_NE(tip, nullptr);
    }
    EXPECT_TRUE(tip->isSelfOrAncestor(top.get()));

    // A leaf under itself: the caller's pointer aliases the node, so take it back after the refusal.
    std::unique_ptr<SceneNode> selfAlias(tip);
    EXPECT_EQ(tip->addChild(std::move(selfAlias)), nullptr);
    (void)selfAlias.release();

    // The top of the chain (with children) under its own deepest node.
    EXPECT_EQ(tip->addChild(std::move(top)), nullptr);
    ASSERT_NE(top, nullptr) << "a refused child stays with the caller";
    EXPECT_EQ(top->parent, nullptr);

    // A subtree with children under an unrelated node is accepted.
    auto other = std::make_unique<SceneNode>();
    EXPECT_EQ(other->addChild(std::move(top)) != nullptr, true);
    EXPECT_EQ(tip->scene, nullptr);
}

} // namespace
} // namespace Orvel3D
