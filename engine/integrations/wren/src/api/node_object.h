// The records of the `Scene`, `Node`, `Camera` and `Light` objects of the module "engine", the helpers that
// other families use to hand C++ scene objects to scripts (blend instantiation builds its nodes with them), and
// the pieces those four classes' bindings share (the detached-node table, mesh pins, viewports, tags).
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
#include "wren/host_memory.h"
#include "wren/wren_api.h"
#include "wren/wren_slots.h"

#include <memory>
#include <string>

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
    // the host (WrenVm::handleLedger) so that the finalizer can give it up.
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

// --- Shared by the Scene, Node, Camera and Light bindings. ---

// Takes ownership of the subtree `owned` that Node.detach() took out of its scene, with `charge`, the account that
// holds its memory (Scene::SubtreeBytes) while no scene does, until Scene.attachNode takes it back
// (TakeDetachedNode) or no Node object refers into it any more (ReleaseDetachedIfUnreferenced), which gives the
// charge back.
void KeepDetachedNode(std::unique_ptr<SceneNode> owned, HostMemoryAccount charge);

// Hands back the detached subtree whose top is `node` and moves its account into `charge`; empty (and `charge`
// untouched) when `node` is not the top of a detached subtree.
std::unique_ptr<SceneNode> TakeDetachedNode(const SceneNode* node, HostMemoryAccount& charge);

// Counts `bytes` more for the subtree that holds `at`: in its scene's memory, or in the account of the detached
// subtree it belongs to. False, after "Out of memory." was raised, when the budget refuses them.
bool GrowSubtreeHolder(WrenVM* vm, const SceneNode* at, size_t bytes);

// Gives `bytes` back to the scene or detached subtree that holds `at` (a subtree moved out of it).
void ShrinkSubtreeHolder(const SceneNode* at, size_t bytes);

// True when the nodes `a` and `b` are counted in the same place: one scene, or one detached subtree.
bool SameSubtreeHolder(const SceneNode* a, const SceneNode* b);

// Frees the detached subtree that holds `inside` when no Node object refers to any of its nodes any more; does
// nothing for a node inside a scene or null.
void ReleaseDetachedIfUnreferenced(SceneNode* inside);

// Viewport numbers as the camera methods take them: truncated sizes and their aspect (1 below a height of 1).
struct Viewport
{
    int width;
    int height;
    float aspect;
};

// The viewport of the Num arguments in `widthSlot` and `heightSlot` (anything else counts as 0).
Viewport ReadViewport(WrenVM* vm, int widthSlot, int heightSlot);

// Writes [screenX, screenY, depth] of `world` seen by `camera` into slot 0, or null when the camera cannot project
// or the point is behind it.
void WriteScreenPoint(WrenVM* vm, const Camera& camera, const float world[3], const Viewport& viewport);

// Writes the node of a camera or light into slot 0 as a new Node object with the scene reference `scene`, or null.
void WriteAttachedNode(WrenVM* vm, const std::shared_ptr<Scene>& scene, SceneNode* node);

// The node argument (slot 1) of setNode: a Node object gives its node (null when it has none), any other foreign
// object null; false for a value that is no foreign object, which changes nothing.
bool ReadNodeForSetNode(WrenVM* vm, SceneNode*& node);

// Replaces `text`, held by a node, camera or light of `scene` (null for a detached node), with the String in
// `slot`; anything else changes nothing. The change counts in the scene's memory (a detached node's growth in
// the VM's for the rest of the game); false, after raising "Out of memory.", when the budget refuses it.
bool WriteHeldText(WrenVM* vm, const Scene* scene, std::string& text, int slot);

// Sets `target`'s tag to the String in slot 1 (see WriteHeldText); anything else, or a null target, changes
// nothing.
template <typename Record, typename Target>
void WriteTag(WrenVM* vm, const Record& record, Target* target)
{
    if (target != nullptr)
    {
        (void)WriteHeldText(vm, record.scene.get(), target->tag, 1);
    }
}

// The allocator and finalizer of records whose fields all start empty (Camera, Light).
template <typename Record>
void AllocateRecord(WrenVM* vm)
{
    NewForeignRecord<Record>(vm, 0, 0);
}

template <typename Record>
void FinalizeRecord(void* data)
{
    static_cast<Record*>(data)->~Record();
}

} // namespace Orvel3D
