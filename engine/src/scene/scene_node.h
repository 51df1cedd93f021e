// One node of a scene's transform hierarchy: local transform, identity, tags, a mesh reference and a material.
// Every node owns its children. The tree is walked without recursion, so a chain of any depth computes world
// matrices and frees without exhausting the stack, and no operation lets a node become its own ancestor.
// A node does no drawing and no logging.
#pragma once

#include "scene/life_token.h"
#include "scene/pbr_material.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvel3D
{

class Mesh;
class Scene;

// Keeps a node's mesh alive for as long as the node names it: whoever owns the mesh outside the scene (a script
// object, a loaded file's records) hands the node one of these, and the node drops it with the mesh.
class MeshKeeper
{
public:
    virtual ~MeshKeeper() = default;
    // The draw list a script host last held this keeper for (its own numbering), so that it holds each keeper
    // once per list however many nodes share the mesh.
    uint64_t heldForDrawList = 0;
};

class SceneNode
{
public:
    SceneNode() = default;
    // Frees the subtree iteratively, children from the last to the first, deepest first.
    ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    // Sets `scene` of this node and all its descendants to `newScene` (may be null).
    void setSceneRecursive(Scene* newScene);

    // Takes `child` over and appends it to the children, with this node as its parent and this node's scene set
    // on its subtree; returns it. A null child, or a child that is this node or one of its ancestors (which would
    // make the tree own itself), is refused: the result is null and `child` keeps the node.
    SceneNode* addChild(std::unique_ptr<SceneNode>&& child);

    // Takes the direct child `child` out (order of the others kept), clears its parent and the scene of its
    // subtree, and hands it to the caller; null when `child` is not a direct child.
    std::unique_ptr<SceneNode> removeChild(SceneNode* child);

    // True when `node` is this node or one of its ancestors.
    [[nodiscard]] bool isSelfOrAncestor(const SceneNode* node) const;

    // Writes the world matrix: the local transform preceded by every ancestor's, root first.
    void getWorldMatrix(float out[16]) const;

    // Writes the world translation (elements 12-14 of the world matrix).
    void getWorldPosition(float out[3]) const;

    // Writes the local transform from position, rotation and scale.
    void getLocalMatrix(float out[16]) const;

    // Turns the node toward the world point (`x`, `y`, `z`): sets the local rotation to the pitch and yaw of the
    // direction from the node's world position, roll 0, ignoring any rotation of the parents.
    void lookAt(float x, float y, float z);

    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    uint32_t id = 0;
    // Owned by the parent's owner chain; the parent owns this node, so it outlives the pointer.
    SceneNode* parent = nullptr;
    // The scene whose tree holds this node; the scene owns the tree, so it outlives the pointer. Null outside.
    Scene* scene = nullptr;
    std::vector<std::unique_ptr<SceneNode>> children;
    std::string name;
    std::string nodeId;
    std::string blendPath;
    std::string prefix;
    // Owned by a script Mesh object or a blend result; `meshKeeper`, when set, keeps that owner alive.
    Mesh* mesh = nullptr;
    std::shared_ptr<MeshKeeper> meshKeeper;
    uint32_t tags = 0;
    uint32_t collisionLayers = 1;
    std::vector<std::string> actionNames;
    bool hasMaterial = false;
    PBRMaterial material;

    // How many script objects refer to this node; a detached subtree lives while any of its nodes has one.
    uint32_t scriptObjects = 0;

    // Expires when the node is destroyed; `WeakRef<SceneNode>` holders (cameras, lights) watch it.
    LifeToken lifeToken;

private:
    // True when adopting `child` would make a node its own ancestor.
    [[nodiscard]] bool wouldMakeCycle(const SceneNode* child) const;
};

} // namespace Orvel3D
