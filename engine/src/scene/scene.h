// A scene: one tree of nodes under a root created on demand, the scene's cameras and lights, and the id
// counters for new nodes, cameras and lights. It owns all of them. It does no drawing, loading or logging; the
// scripts share a scene through a shared pointer and ray casts read it.
#pragma once

#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene_node.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Orvel3D
{

// Counts the memory a scene holds for what its owner puts in (nodes and their texts, cameras, lights, tags) where
// the owner keeps its budget: a script's scene counts it in its VM's heap. The scene never measures; whoever adds
// or changes content asks first with the bytes it will hold.
class SceneMemory
{
public:
    SceneMemory() = default;
    SceneMemory(const SceneMemory&) = delete;
    SceneMemory& operator=(const SceneMemory&) = delete;
    virtual ~SceneMemory() = default;
    // Takes `bytes` more; false when the budget refuses them (the owner has been told), and the caller then leaves
    // the scene as it was.
    [[nodiscard]] virtual bool grow(size_t bytes) = 0;
    // Gives back `bytes` that an earlier grow took.
    virtual void shrink(size_t bytes) = 0;
};

class Scene
{
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Creates a node named `name` (the next node id) under the root, creating the root first when there is none;
    // returns it (owned by the scene).
    SceneNode* addNode(const std::string& name);

    // Takes `node` out of this scene's tree and hands it to the caller: through its parent, or by emptying
    // `root` when it is the root. Null for a null node or one not in this scene's tree.
    std::unique_ptr<SceneNode> detachNode(SceneNode* node);

    // Hangs `node` (keeping its id) under the root, creating the root when there is none, sets this scene on its
    // subtree and returns it. Null, leaving `node` with the caller, when it is null or is the root itself.
    SceneNode* attachNode(std::unique_ptr<SceneNode>&& node);

    // Appends `camera` / `light` and returns it (owned by the scene); null for a null argument.
    Camera* addCamera(std::unique_ptr<Camera> camera);
    Light* addLight(std::unique_ptr<Light> light);

    // The first camera / light in insertion order whose tag equals `tag` byte for byte; null when none does.
    [[nodiscard]] Camera* findCameraByTag(const std::string& tag) const;
    [[nodiscard]] Light* findLightByTag(const std::string& tag) const;

    // Visits the tree depth first from the root, each node before its children, children in order, without
    // recursion. `visit` must not add or remove nodes.
    void forEachNode(const std::function<void(SceneNode&)>& visit) const;

    // Visits the tree in the same order as forEachNode and hands each node its world matrix, computed once per
    // node from its parent's (one multiplication each, whatever the depth). `visit` must not add or remove nodes
    // or change transforms of nodes not yet visited.
    void forEachNodeWithWorldMatrix(const std::function<void(SceneNode&, const float world[16])>& visit) const;

    // Asks `memory` for `bytes` more; true when the scene has none.
    [[nodiscard]] bool growMemory(size_t bytes) const;
    // Tells `memory` that a text the scene holds changes from `oldBytes` to `newBytes`: a growth is asked for
    // (false when refused), a shrink given back.
    [[nodiscard]] bool resizeText(size_t oldBytes, size_t newBytes) const;
    // Gives `bytes` that an earlier growMemory took back to `memory` (a subtree that leaves the scene).
    void shrinkMemory(size_t bytes) const;

    // What the nodes of the subtree `top` hold, counted as they were asked for when they were made: each node,
    // its place in the lists and its texts. A subtree that moves to another scene moves these bytes with it.
    [[nodiscard]] static size_t SubtreeBytes(const SceneNode& top);

    // What one node, camera or light costs beside its own size and texts: its place in the scene's lists and the
    // allocator's overhead.
    static constexpr size_t EntryOverheadBytes = 64;

    // What the scene's content counts against; none (the default) lets it grow freely. Declared first so that it
    // outlives the content it counts.
    std::unique_ptr<SceneMemory> memory;
    // Declared in creation order so that destruction releases the lights, then the cameras, then the tree.
    std::unique_ptr<SceneNode> root;
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<std::unique_ptr<Light>> lights;
    uint32_t nextNodeId = 1;
    uint32_t nextCameraId = 1;
    uint32_t nextLightId = 1;

private:
    void ensureRoot();
};

} // namespace Orvel3D
