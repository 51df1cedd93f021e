// The records of the `Scene`, `Node`, `Camera` and `Light` objects of the module "engine" and the helpers that
// other families use to hand C++ scene objects to scripts (blend instantiation builds its nodes with them).
//
// Lifetime rules the bindings keep:
//   - a scene lives while any Scene, Node, Camera or Light object holds its shared pointer;
//   - a Node object never reads a destroyed node: it watches its node (WeakRef) and answers like an empty object
//     once the node is gone;
//   - a subtree taken out with `detach()` is owned by the detached-node table and lives while any Node object
//     refers to one of its nodes; the last such object to be finalized frees it, whatever the collector's order;
//   - a node's mesh is kept alive by the node (SceneNode::meshKeeper pins the Wren object that owns the mesh), so
//     ray casts and Scene.draw() never read a freed mesh.
#pragma once

#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene.h"
#include "wren/wren_api.h"
#include "wren/wren_slots.h"

#include <memory>

struct WrenHandle;

namespace Orvel3D
{

struct SceneRecord
{
    static constexpr ForeignClass Class = ForeignClass::Scene;
    std::shared_ptr<Scene> scene;
};

struct NodeRecord
{
    static constexpr ForeignClass Class = ForeignClass::Node;
    // Empty while the node is detached through this object, or for an object made with new().
    std::shared_ptr<Scene> scene;
    // Reads as null once the node is destroyed. Set it only through SetNodeRecordTarget, which keeps the node's
    // count of script objects.
    WeakRef<SceneNode> node;
    // A Map of the instance's nodes (only the root object that a blend instantiation returns); registered with
    // the host (WrenVm::registerAnimationHandleToRelease) so that the finalizer can give it up.
    WrenHandle* nodesMap = nullptr;
    // The VM that made `nodesMap` (the finalizer receives no VM).
    WrenVM* nodesMapVm = nullptr;
};

struct CameraRecord
{
    static constexpr ForeignClass Class = ForeignClass::Camera;
    std::shared_ptr<Scene> scene;
    Camera* camera = nullptr; // owned by `scene`, which never removes its cameras
};

struct LightRecord
{
    static constexpr ForeignClass Class = ForeignClass::Light;
    std::shared_ptr<Scene> scene;
    Light* light = nullptr; // owned by `scene`, which never removes its lights
};

// Points `record` at `node` (may be null), keeping both nodes' counts of script objects.
void SetNodeRecordTarget(NodeRecord& record, SceneNode* node);

// Makes a new Node object in `slot` for `node` with the scene reference `scene` (either may be empty); uses one
// slot past the binding's own. Null when the VM has no Node class.
NodeRecord* NewNodeObject(WrenVM* vm, int slot, const std::shared_ptr<Scene>& scene, SceneNode* node);

// Gives the Node object `record` the Map in `mapSlot` as its `nodes` (a blend instantiation's root object): the
// handle is registered with the host, released at shutdown or given up when the object is finalized.
void SetNodeObjectMap(WrenVM* vm, NodeRecord& record, int mapSlot);

// Gives `node` the mesh `mesh` owned by the Wren object in `ownerSlot` (a Mesh object, or an object whose record
// owns the mesh, such as a blend result): the node pins that object until it drops the mesh or is destroyed.
// A null mesh clears the node's mesh and pin. Safe to call from inside a foreign method.
void SetNodeMesh(WrenVM* vm, SceneNode& node, Mesh* mesh, int ownerSlot);

// The scene of a Scene object in `slot`, or null for any other value.
Scene* ReadSceneArgument(WrenVM* vm, int slot);
// The live node of a Node object in `slot`, or null for any other value or a destroyed node.
SceneNode* ReadNodeArgument(WrenVM* vm, int slot);
// The camera of a Camera object in `slot`, or null.
Camera* ReadCameraArgument(WrenVM* vm, int slot);

// Whether `camera` can project for `aspect`: its projection matrix holds numbers only (a field of view of 0,
// near equal to far or an aspect of 0 cannot). The camera methods answer "no result" when it cannot.
bool CameraCanProject(const Camera& camera, float aspect);

extern const WrenBindingFamily SceneFamily;

} // namespace Orvel3D
