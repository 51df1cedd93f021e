// The Node bindings of the module "engine": transforms, directions, screen positions, the tree (children,
// parent, detach), names, tags, collision layers, meshes and the node Maps and animations of blend instances.
#include "wren/api/node_object.h"

#include "log/logger.h"
#include "scene/mat4.h"
#include "scene/number_cast.h"
#include "scene/raycast.h"
#include "wren/api/animation.h"
#include "wren/api/mesh.h"
#include "wren/host_memory.h"

#include <cmath>

namespace Orvel3D
{

namespace
{

// The record starts without a target node, and receiverNode gives null until one is set through
// SetNodeRecordTarget. Meanwhile every getter below falls back to its default or writes nothing.
void Node_allocate(WrenVM* vm)
{
    NewForeignRecord<NodeRecord>(vm, 0, 0);
}

void Node_finalize(void* data)
{
    auto* record = static_cast<NodeRecord*>(data);
    // Gives back the Map handle that SetNodeObjectMap kept, through the ledger of the VM that made
    // it; without that VM's context the handle is not released here.
    if (record->nodesMap != nullptr && record->nodesMapVm != nullptr)
    {
        auto* context = static_cast<ScriptContext*>(wrenGetUserData(record->nodesMapVm));
        if (context != nullptr)
        {
            static_cast<WrenVm*>(context)->handleLedger().releaseKeptAfterCall(record->nodesMapVm,
                                                                               record->nodesMap);
        }
    }
    // The node is taken before the target is cleared, because clearing drops its scriptObjects
    // count. After that the detached subtree holding it may be freed if no other Node object
    // refers into it.
    SceneNode* node = record->node.get();
    SetNodeRecordTarget(*record, nullptr);
    ReleaseDetachedIfUnreferenced(node);
    // The record lives in Wren's foreign memory, so only its destructor is run here.
    record->~NodeRecord();
}

SceneNode* receiverNode(WrenVM* vm)
{
    return ReceiverRecord<NodeRecord>(vm).node.get();
}

// Writes three Num arguments from slot 1 into the receiver node's `Target`; anything else changes nothing.
template <float (SceneNode::*Target)[3]>
void setTriple(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    // Unless all three arguments are numbers nothing is written, so the triple is never half
    // updated.
    if (node == nullptr || !SlotsAreNumbers(vm, 1, 3))
    {
        return;
    }
    for (int i = 0; i < 3; ++i)
    {
        (node->*Target)[i] = ReadFloat(vm, 1 + i);
    }
}

template <float (SceneNode::*Target)[3]>
void getTriple(WrenVM* vm)
{
    // Without a node, slot 0 keeps the receiver, which becomes the call's result.
    if (SceneNode* node = receiverNode(vm))
    {
        WriteVector3(vm, 0, node->*Target);
    }
}

// Component 0 is pitch, 1 is yaw and 2 is roll, as bound below.
template <int Component>
void Node_getRotationComponent(WrenVM* vm)
{
    if (SceneNode* node = receiverNode(vm))
    {
        wrenSetSlotDouble(vm, 0, node->rotation[Component]);
    }
}

template <int Component>
void Node_setRotationComponent(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    if (node != nullptr && SlotIsNumber(vm, 1))
    {
        node->rotation[Component] = ReadFloat(vm, 1);
    }
}

void Node_getWorldPosition(WrenVM* vm)
{
    if (SceneNode* node = receiverNode(vm))
    {
        float position[3];
        node->getWorldPosition(position);
        WriteVector3(vm, 0, position);
    }
}

void Node_getWorldMatrix(WrenVM* vm)
{
    if (SceneNode* node = receiverNode(vm))
    {
        float world[16];
        node->getWorldMatrix(world);
        WriteFloatList(vm, 0, world, 16);
    }
}

// The shared body of the direction getters: local axis `axis` through the world matrix, normalised when it is
// longer than 1e-9.
void Node_directionFromAxis(WrenVM* vm, int axis)
{
    SceneNode* node = receiverNode(vm);
    if (node == nullptr)
    {
        return;
    }
    float origin[3];
    float direction[3];
    // The axis numbers 0..5 are forward, backward, left, right, up and down, as bound below.
    RaycastDirectionFromNode(node, axis, 1.0f, origin, direction);
    const float length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    // A zero, tiny or non-finite vector is returned unnormalised; dividing by a length of 0 would
    // otherwise give NaN.
    if (length > 1e-9f && std::isfinite(length))
    {
        for (float& component : direction)
        {
            component /= length;
        }
    }
    WriteVector3(vm, 0, direction);
}

template <int Axis>
void Node_direction(WrenVM* vm)
{
    Node_directionFromAxis(vm, Axis);
}

void Node_lookAt(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    if (node != nullptr && SlotsAreNumbers(vm, 1, 3))
    {
        node->lookAt(ReadFloat(vm, 1), ReadFloat(vm, 2), ReadFloat(vm, 3));
    }
}

void Node_getScreenPosition(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    // Null is returned when there is no node, the argument is not a Camera, or width and height
    // are not both numbers.
    Camera* camera = ReadCameraArgument(vm, 1);
    if (node == nullptr || camera == nullptr || !SlotsAreNumbers(vm, 2, 2))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    float world[3];
    node->getWorldPosition(world);
    // Width and height come from slots 2 and 3; a height below 1 gives an aspect of 1.
    WriteScreenPoint(vm, *camera, world, ReadViewport(vm, 2, 3));
}

// Moves the argument's node (which must have a parent) to the end of the receiver's children. A node under
// itself or under one of its own descendants would make a cycle: refused with a warning. A childless node can
// only close a cycle by being the receiver, so it costs no walk.
void Node_addChild(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    SceneNode* child = ReadNodeArgument(vm, 1);
    // A parentless child is refused, because the move is done by removeChild on its parent.
    if (node == nullptr || child == nullptr || child->parent == nullptr)
    {
        return;
    }
    const bool cycle = child->children.empty() ? child == node : node->isSelfOrAncestor(child);
    if (cycle)
    {
        ORVEL_WARN("Node.addChild(child): the child is this node or one of its ancestors; nothing changed");
        return;
    }
    // A child that moves to another scene or detached subtree takes its memory along: the new holder counts it
    // first (refusing with "Out of memory."), then the former one gives it back.
    const size_t bytes = SameSubtreeHolder(node, child) ? 0 : Scene::SubtreeBytes(*child);
    // Within one scene or one detached subtree the bytes are 0, and no account is touched.
    if (bytes > 0 && !GrowSubtreeHolder(vm, node, bytes))
    {
        return;
    }
    SceneNode* formerParent = child->parent;
    // The child is removed before it is added; if either step fails, it goes back to the end of
    // its former parent's children and the new holder's growth is given back.
    std::unique_ptr<SceneNode> taken = formerParent->removeChild(child);
    if (!taken || node->addChild(std::move(taken)) == nullptr)
    {
        if (taken)
        {
            formerParent->addChild(std::move(taken));
        }
        ShrinkSubtreeHolder(node, bytes);
        return;
    }
    // The former holder shrinks only after the move succeeded. Growing the new holder first means
    // a refusal comes before anything moves.
    ShrinkSubtreeHolder(formerParent, bytes);
    // The child may have left a detached subtree that nothing refers to any more.
    ReleaseDetachedIfUnreferenced(formerParent);
}

void Node_getParent(WrenVM* vm)
{
    NodeRecord& record = ReceiverRecord<NodeRecord>(vm);
    SceneNode* node = record.node.get();
    if (node == nullptr || node->parent == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    // NewNodeObject writes slot 0, which holds the receiver, so the scene is copied first rather
    // than read through the receiver's record.
    const std::shared_ptr<Scene> scene = record.scene;
    // The parent's Node object shares the receiver's scene pointer; after detach() that pointer is
    // empty.
    NewNodeObject(vm, 0, scene, node->parent);
}

void Node_getName(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    // With no node, the name reads as "".
    wrenSetSlotString(vm, 0, node != nullptr ? node->name.c_str() : "");
}

void Node_setName(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    if (node != nullptr)
    {
        (void)WriteHeldText(vm, node->scene, node->name, 1);
    }
}

void Node_node_id(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    wrenSetSlotString(vm, 0, node != nullptr ? node->nodeId.c_str() : "");
}

void Node_getTags(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    // With no node, tags read as 0; collision layers below read as 1.
    wrenSetSlotDouble(vm, 0, node != nullptr ? node->tags : 0);
}

void Node_setTags(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    if (node != nullptr && SlotIsNumber(vm, 1))
    {
        node->tags = ReadUint32(vm, 1);
    }
}

void Node_getCollisionLayers(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    wrenSetSlotDouble(vm, 0, node != nullptr ? node->collisionLayers : 1);
}

void Node_setCollisionLayers(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    if (node != nullptr && SlotIsNumber(vm, 1))
    {
        node->collisionLayers = ReadUint32(vm, 1);
    }
}

void Node_setMesh(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    if (node == nullptr)
    {
        return;
    }
    // Null clears the mesh, and a Mesh argument is pinned through slot 1. Any other argument is
    // ignored.
    if (wrenGetSlotType(vm, 1) == WREN_TYPE_NULL)
    {
        SetNodeMesh(vm, *node, nullptr, 1);
    }
    else if (MeshRecord* mesh = ReadForeign<MeshRecord>(vm, 1))
    {
        SetNodeMesh(vm, *node, &mesh->mesh, 1);
    }
}

void Node_nodes(WrenVM* vm)
{
    NodeRecord& record = ReceiverRecord<NodeRecord>(vm);
    // The kept Map is returned only to the VM that made it. Otherwise each call gives a new empty
    // Map.
    if (record.nodesMap != nullptr && record.nodesMapVm == vm)
    {
        wrenSetSlotHandle(vm, 0, record.nodesMap);
        return;
    }
    wrenSetSlotNewMap(vm, 0);
}

void Node_animations(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    // Copies: making objects may collect garbage, and a finalizer may free a detached subtree with this node.
    const std::vector<std::string> names = node != nullptr ? node->actionNames : std::vector<std::string>{};
    const std::string blendPath = node != nullptr ? node->blendPath : std::string();
    const std::string prefix = node != nullptr ? node->prefix : std::string();
    // Two scratch slots hold each key and value, so slot 0's Map is never overwritten.
    const int keySlot = EnsureScratchSlots(vm, 2);
    const int valueSlot = keySlot + 1;
    wrenSetSlotNewMap(vm, 0);
    for (const std::string& name : names)
    {
        // A failed allocation ends the loop and leaves a Map holding the clips made so far.
        WrenAnimationStateData* state = NewForeignObject<WrenAnimationStateData>(vm, valueSlot);
        if (state == nullptr)
        {
            return;
        }
        state->memory = HostMemoryAccount(HostOf(vm).vmLifetime());
        // Each state's account counts its three strings. For example, a path of 12 bytes, a prefix
        // of 4 and a name of 6 give 22 bytes.
        if (!state->memory.resize(blendPath.size() + prefix.size() + name.size()))
        {
            RaiseOutOfMemory(vm);
            return;
        }
        state->blendPath = blendPath;
        state->prefix = prefix;
        state->clipName = name;
        // The key is set from bytes with an explicit length, so a name holding zero bytes stays
        // whole.
        wrenSetSlotBytes(vm, keySlot, name.data(), name.size());
        wrenSetMapValue(vm, 0, keySlot, valueSlot);
    }
}

void Node_detach(WrenVM* vm)
{
    NodeRecord& record = ReceiverRecord<NodeRecord>(vm);
    SceneNode* node = record.node.get();
    if (node == nullptr || !record.scene)
    {
        return;
    }
    // Only a node still in the record's scene detaches; a record without a scene, such as one
    // already detached, is a no-op.
    if (node->scene != record.scene.get())
    {
        return;
    }
    // The subtree's memory leaves the scene with it: the detached subtree holds it in an account of its own, so
    // it stays counted when the scene is gone, and another scene takes it over in attachNode.
    const size_t bytes = Scene::SubtreeBytes(*node);
    // The detached account is charged before the node leaves, so a refusal leaves the scene
    // unchanged.
    HostMemoryAccount charge(HostOf(vm).vmLifetime());
    if (!charge.resize(bytes))
    {
        RaiseOutOfMemory(vm);
        return;
    }
    std::unique_ptr<SceneNode> taken = record.scene->detachNode(node);
    if (!taken)
    {
        return;
    }
    // The scene gives its bytes back only after detachNode succeeded, so the count moves rather
    // than vanishes.
    record.scene->shrinkMemory(bytes);
    KeepDetachedNode(std::move(taken), std::move(charge));
    // The record now points into the detached subtree, and a second detach() stops at the
    // empty-scene check.
    record.scene.reset();
}

// "name" and "getName()" share one body.
constexpr WrenMethodBinding s_methods[] = {
    WrenMethodBinding{"Node", Instance, "getPosition()", Guarded<getTriple<&SceneNode::position>>},
    WrenMethodBinding{"Node", Instance, "setPosition(_,_,_)", Guarded<setTriple<&SceneNode::position>>},
    WrenMethodBinding{"Node", Instance, "getRotation()", Guarded<getTriple<&SceneNode::rotation>>},
    WrenMethodBinding{"Node", Instance, "setRotation(_,_,_)", Guarded<setTriple<&SceneNode::rotation>>},
    WrenMethodBinding{"Node", Instance, "pitch", Guarded<Node_getRotationComponent<0>>},
    WrenMethodBinding{"Node", Instance, "pitch=(_)", Guarded<Node_setRotationComponent<0>>},
    WrenMethodBinding{"Node", Instance, "yaw", Guarded<Node_getRotationComponent<1>>},
    WrenMethodBinding{"Node", Instance, "yaw=(_)", Guarded<Node_setRotationComponent<1>>},
    WrenMethodBinding{"Node", Instance, "roll", Guarded<Node_getRotationComponent<2>>},
    WrenMethodBinding{"Node", Instance, "roll=(_)", Guarded<Node_setRotationComponent<2>>},
    WrenMethodBinding{"Node", Instance, "getScale()", Guarded<getTriple<&SceneNode::scale>>},
    WrenMethodBinding{"Node", Instance, "setScale(_,_,_)", Guarded<setTriple<&SceneNode::scale>>},
    WrenMethodBinding{"Node", Instance, "getWorldPosition()", Guarded<Node_getWorldPosition>},
    WrenMethodBinding{"Node", Instance, "getWorldMatrix()", Guarded<Node_getWorldMatrix>},
    WrenMethodBinding{"Node", Instance, "getForward()", Guarded<Node_direction<0>>},
    WrenMethodBinding{"Node", Instance, "getBackward()", Guarded<Node_direction<1>>},
    WrenMethodBinding{"Node", Instance, "getLeft()", Guarded<Node_direction<2>>},
    WrenMethodBinding{"Node", Instance, "getRight()", Guarded<Node_direction<3>>},
    WrenMethodBinding{"Node", Instance, "getUp()", Guarded<Node_direction<4>>},
    WrenMethodBinding{"Node", Instance, "getDown()", Guarded<Node_direction<5>>},
    WrenMethodBinding{"Node", Instance, "lookAt(_,_,_)", Guarded<Node_lookAt>},
    WrenMethodBinding{"Node", Instance, "getScreenPosition(_,_,_)", Guarded<Node_getScreenPosition>},
    WrenMethodBinding{"Node", Instance, "addChild(_)", Guarded<Node_addChild>},
    WrenMethodBinding{"Node", Instance, "getParent()", Guarded<Node_getParent>},
    WrenMethodBinding{"Node", Instance, "detach()", Guarded<Node_detach>},
    WrenMethodBinding{"Node", Instance, "name", Guarded<Node_getName>},
    WrenMethodBinding{"Node", Instance, "getName()", Guarded<Node_getName>},
    WrenMethodBinding{"Node", Instance, "setName(_)", Guarded<Node_setName>},
    WrenMethodBinding{"Node", Instance, "node_id", Guarded<Node_node_id>},
    WrenMethodBinding{"Node", Instance, "getTags()", Guarded<Node_getTags>},
    WrenMethodBinding{"Node", Instance, "setTags(_)", Guarded<Node_setTags>},
    WrenMethodBinding{"Node", Instance, "getCollisionLayers()", Guarded<Node_getCollisionLayers>},
    WrenMethodBinding{"Node", Instance, "setCollisionLayers(_)", Guarded<Node_setCollisionLayers>},
    WrenMethodBinding{"Node", Instance, "setMesh(_)", Guarded<Node_setMesh>},
    WrenMethodBinding{"Node", Instance, "nodes", Guarded<Node_nodes>},
    WrenMethodBinding{"Node", Instance, "animations", Guarded<Node_animations>},
};

constexpr WrenClassBinding s_classes[] = {
    WrenClassBinding{"Node", Guarded<Node_allocate>, Node_finalize},
};

} // namespace

const WrenBindingFamily NodeFamily{"node", s_methods, s_classes};

} // namespace Orvel3D
