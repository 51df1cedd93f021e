/*
 * Helpers shared by the Node bindings. A table keyed by top node holds subtrees taken out of their
 * scenes, each with a HostMemoryAccount, and each node's scriptObjects counts the Node records
 * that target it, which SetNodeRecordTarget maintains; a detached subtree is freed once no node in
 * it is targeted. A subtree's bytes are held either by its scene or by its detached entry, and the
 * Grow/Shrink/SameSubtreeHolder helpers choose between them from a node. The remaining helpers
 * read foreign arguments, write names under the memory budget, project points to the screen, pin a
 * Mesh's Wren object while a node uses it and keep a node's Map handle.
 */
#include "wren/api/node_object.h"

#include "scene/mat4.h"
#include "wren/host_memory.h"
#include "wren/wren_vm.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace Orvel3D
{

namespace
{

// A subtree taken out of its scene and the account that holds its memory meanwhile.
struct DetachedSubtree
{
    // Owns the whole detached subtree; its key in the table is this pointer.
    std::unique_ptr<SceneNode> top;
    // Holds the subtree's bytes while no scene counts them.
    HostMemoryAccount charge;
};

// Nodes taken out of their scenes with Node.detach(), each with its subtree, until Scene.attachNode takes one
// back or no Node object refers into it any more.
std::unordered_map<const SceneNode*, DetachedSubtree> s_detachedNodes;

// Pins the Wren object that owns a node's mesh: a registered handle, given up when the node drops the mesh.
class WrenObjectPin final : public MeshKeeper
{
public:
    // The constructor keeps the handle in the host's ledger and the destructor releases it.
    // Copying is deleted so that each pin releases its handle exactly once.
    WrenObjectPin(WrenVm& owner, WrenVM* madeIn, WrenHandle* pinned) : host(&owner), vm(madeIn), handle(pinned)
    {
        host->handleLedger().keep(handle);
    }
    WrenObjectPin(const WrenObjectPin&) = delete;
    WrenObjectPin& operator=(const WrenObjectPin&) = delete;
    ~WrenObjectPin() override { host->handleLedger().releaseKeptAfterCall(vm, handle); }

    WrenVm* host;
    WrenVM* vm;
    WrenHandle* handle;
};

// Walks parent links up to the root; the node must be non-null.
const SceneNode* topOf(const SceneNode* node)
{
    while (node->parent != nullptr)
    {
        node = node->parent;
    }
    return node;
}

} // namespace

bool WriteHeldText(WrenVM* vm, const Scene* scene, std::string& text, int slot)
{
    // A non-string argument returns true and leaves the text unchanged.
    const char* value = ReadString(vm, slot);
    if (value == nullptr)
    {
        return true;
    }
    const size_t length = std::strlen(value);
    if (scene != nullptr)
    {
        // Inside a scene, the scene's text accounting handles both growth and shrinkage from the
        // old and new lengths. Outside one, only growth is reserved for the VM's lifetime, and a
        // shorter text gives nothing back.
        if (!scene->resizeText(text.size(), length))
        {
            return false;
        }
    }
    else if (length > text.size() && !ReserveForVmLife(vm, length - text.size()))
    {
        RaiseOutOfMemory(vm);
        return false;
    }
    // A new string, so that a shorter text also gives the longer one's storage back.
    text = std::string(value, length);
    return true;
}

void KeepDetachedNode(std::unique_ptr<SceneNode> owned, HostMemoryAccount charge)
{
    const SceneNode* key = owned.get();
    s_detachedNodes.emplace(key, DetachedSubtree{std::move(owned), std::move(charge)});
}

std::unique_ptr<SceneNode> TakeDetachedNode(const SceneNode* node, HostMemoryAccount& charge)
{
    // The lookup is by exact pointer, so only a detached top is found; otherwise the result is
    // null and charge is left untouched.
    const auto entry = s_detachedNodes.find(node);
    if (entry == s_detachedNodes.end())
    {
        return nullptr;
    }
    std::unique_ptr<SceneNode> owned = std::move(entry->second.top);
    charge = std::move(entry->second.charge);
    s_detachedNodes.erase(entry);
    return owned;
}

namespace
{

// The account of the detached subtree that holds `inside`; null for a node in a scene or outside the table.
HostMemoryAccount* detachedCharge(const SceneNode* inside)
{
    if (inside == nullptr || inside->scene != nullptr)
    {
        return nullptr;
    }
    // The account belongs to the subtree's top, so the lookup walks up from any node inside it.
    const auto entry = s_detachedNodes.find(topOf(inside));
    return entry == s_detachedNodes.end() ? nullptr : &entry->second.charge;
}

} // namespace

bool GrowSubtreeHolder(WrenVM* vm, const SceneNode* at, size_t bytes)
{
    // A node in a scene leaves the decision to the scene's growMemory.
    if (at != nullptr && at->scene != nullptr)
    {
        return at->scene->growMemory(bytes);
    }
    HostMemoryAccount* charge = detachedCharge(at);
    // A node with no holder, or a change of zero bytes, counts as success.
    if (charge == nullptr || bytes == 0 || charge->resize(charge->bytes() + bytes))
    {
        return true;
    }
    RaiseOutOfMemory(vm);
    return false;
}

void ShrinkSubtreeHolder(const SceneNode* at, size_t bytes)
{
    if (at != nullptr && at->scene != nullptr)
    {
        at->scene->shrinkMemory(bytes);
    }
    else if (HostMemoryAccount* charge = detachedCharge(at))
    {
        (void)charge->resize(charge->bytes() - std::min(bytes, charge->bytes()));
    }
}

bool SameSubtreeHolder(const SceneNode* a, const SceneNode* b)
{
    // If either node is in a scene, both must be in the same one; two detached nodes share a
    // holder only when they share a top.
    if (a->scene != nullptr || b->scene != nullptr)
    {
        return a->scene == b->scene;
    }
    return topOf(a) == topOf(b);
}

void ReleaseDetachedIfUnreferenced(SceneNode* inside)
{
    if (inside == nullptr || inside->scene != nullptr)
    {
        return;
    }
    const SceneNode* top = topOf(inside);
    const auto entry = s_detachedNodes.find(top);
    if (entry == s_detachedNodes.end())
    {
        return;
    }
    // A depth-first walk; any node that is still targeted by a Node record keeps the whole
    // subtree.
    std::vector<const SceneNode*> pending{top};
    while (!pending.empty())
    {
        const SceneNode* node = pending.back();
        pending.pop_back();
        if (node->scriptObjects > 0)
        {
            return;
        }
        for (const std::unique_ptr<SceneNode>& child : node->children)
        {
            pending.push_back(child.get());
        }
    }
    // Move the subtree out first: destroying it may run pins' destructors, which must not see a half-erased map.
    DetachedSubtree owned = std::move(entry->second);
    s_detachedNodes.erase(entry);
}

Viewport ReadViewport(WrenVM* vm, int widthSlot, int heightSlot)
{
    const int width = ReadInt32(vm, widthSlot);
    const int height = ReadInt32(vm, heightSlot);
    // A height below 1 gives an aspect of 1 and avoids dividing by zero; 800 by 600 gives about
    // 1.333.
    const float aspect = height < 1 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
    return Viewport{width, height, aspect};
}

void WriteScreenPoint(WrenVM* vm, const Camera& camera, const float world[3], const Viewport& viewport)
{
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
    // A non-finite projection matrix or a failed worldToScreen writes null.
    if (!CameraCanProject(camera, viewport.aspect) ||
        !camera.worldToScreen(world, viewport.aspect, viewport.width, viewport.height, &x, &y, &depth))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const float point[3] = {x, y, depth};
    WriteVector3(vm, 0, point);
}

void WriteAttachedNode(WrenVM* vm, const std::shared_ptr<Scene>& scene, SceneNode* node)
{
    if (node == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    // The scene is copied before slot 0 is overwritten, for the same reason as in Node.getParent.
    const std::shared_ptr<Scene> kept = scene;
    NewNodeObject(vm, 0, kept, node);
}

bool ReadNodeForSetNode(WrenVM* vm, SceneNode*& node)
{
    // A non-foreign argument gives false; any foreign one gives true with whatever
    // ReadNodeArgument finds, which may be null.
    if (wrenGetSlotType(vm, 1) != WREN_TYPE_FOREIGN)
    {
        return false;
    }
    node = ReadNodeArgument(vm, 1);
    return true;
}

void SetNodeRecordTarget(NodeRecord& record, SceneNode* node)
{
    // The old count drops before the new one rises, so retargeting to the same node leaves its
    // count unchanged.
    if (SceneNode* previous = record.node.get())
    {
        --previous->scriptObjects;
    }
    record.node = node;
    if (node != nullptr)
    {
        ++node->scriptObjects;
    }
}

NodeRecord* NewNodeObject(WrenVM* vm, int slot, const std::shared_ptr<Scene>& scene, SceneNode* node)
{
    NodeRecord* record = NewForeignObject<NodeRecord>(vm, slot);
    if (record != nullptr)
    {
        record->scene = scene;
        SetNodeRecordTarget(*record, node);
    }
    return record;
}

void SetNodeObjectMap(WrenVM* vm, NodeRecord& record, int mapSlot)
{
    // Without a host in the VM's user data, no Map is kept.
    if (wrenGetUserData(vm) == nullptr)
    {
        return;
    }
    WrenVm& host = HostOf(vm);
    // The previous handle is released before the new one is kept, so each record holds at most
    // one.
    if (record.nodesMap != nullptr)
    {
        host.handleLedger().releaseKeptAfterCall(record.nodesMapVm, record.nodesMap);
    }
    record.nodesMap = wrenGetSlotHandle(vm, mapSlot);
    record.nodesMapVm = vm;
    host.handleLedger().keep(record.nodesMap);
}

void SetNodeMesh(WrenVM* vm, SceneNode& node, Mesh* mesh, int ownerSlot)
{
    // A null mesh, or a VM without a host, clears both the mesh and its keeper, and resetting the
    // keeper releases any earlier pin.
    node.mesh = mesh;
    if (mesh == nullptr || wrenGetUserData(vm) == nullptr)
    {
        node.mesh = nullptr;
        node.meshKeeper.reset();
        return;
    }
    // Pins the Wren object in ownerSlot so that the Mesh it owns outlives the node's use of it;
    // replacing the keeper releases the previous pin.
    node.meshKeeper = std::make_shared<WrenObjectPin>(HostOf(vm), vm, wrenGetSlotHandle(vm, ownerSlot));
}

bool CameraCanProject(const Camera& camera, float aspect)
{
    float projection[16];
    // The projection matrix is built only to test that all 16 of its values are finite.
    camera.getProjectionMatrix(aspect, projection);
    return AllFinite(projection, 16);
}

Scene* ReadSceneArgument(WrenVM* vm, int slot)
{
    // Each of these readers gives null when ReadForeign finds no record of its class.
    const SceneRecord* record = ReadForeign<SceneRecord>(vm, slot);
    return record != nullptr ? record->scene.get() : nullptr;
}

SceneNode* ReadNodeArgument(WrenVM* vm, int slot)
{
    const NodeRecord* record = ReadForeign<NodeRecord>(vm, slot);
    return record != nullptr ? record->node.get() : nullptr;
}

Camera* ReadCameraArgument(WrenVM* vm, int slot)
{
    const CameraRecord* record = ReadForeign<CameraRecord>(vm, slot);
    return record != nullptr ? record->camera : nullptr;
}

} // namespace Orvel3D
