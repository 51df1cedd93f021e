// The Scene bindings of the module "engine": new scenes, their nodes, cameras and lights, attaching detached
// nodes, and draw(), which queues every node's mesh with its world matrix.
#include "wren/api/mesh.h"
#include "wren/api/node_object.h"

#include "scene/mat4.h"
#include "wren/host_memory.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Orvel3D
{

namespace
{

// A script's scene counts the nodes, cameras, lights and texts put into it in the heap of the VM that made it; a
// growth past the budget is the runtime error "Out of memory." of the call that asked. The account lives as long
// as the scene, whichever object lets go of it last.
class ScriptSceneMemory final : public SceneMemory
{
public:
    explicit ScriptSceneMemory(WrenVM* madeIn) : vm(madeIn), account(HostOf(madeIn).vmLifetime()) {}

    bool grow(size_t bytes) override
    {
        if (account.resize(account.bytes() + bytes))
        {
            return true;
        }
        RaiseOutOfMemory(vm);
        return false;
    }

    void shrink(size_t bytes) override { (void)account.resize(account.bytes() - std::min(bytes, account.bytes())); }

private:
    // The VM the account counts in; only told about a refusal, which needs that VM alive.
    WrenVM* vm;
    HostMemoryAccount account;
};

void Scene_allocate(WrenVM* vm)
{
    if (SceneRecord* record = NewForeignRecord<SceneRecord>(vm, 0, 0))
    {
        record->scene = std::make_shared<Scene>();
        record->scene->memory = std::make_unique<ScriptSceneMemory>(vm);
    }
}

void Scene_finalize(void* data)
{
    static_cast<SceneRecord*>(data)->~SceneRecord();
}

std::shared_ptr<Scene>& receiverScene(WrenVM* vm)
{
    return ReceiverRecord<SceneRecord>(vm).scene;
}

void Scene_addNode(WrenVM* vm)
{
    const std::shared_ptr<Scene> scene = receiverScene(vm);
    if (!scene)
    {
        return;
    }
    const char* name = ReadString(vm, 1);
    const size_t nameBytes = name != nullptr ? std::strlen(name) : 0;
    if (!scene->growMemory(sizeof(SceneNode) + nameBytes + Scene::EntryOverheadBytes))
    {
        return;
    }
    SceneNode* node = scene->addNode(name != nullptr ? name : "");
    NewNodeObject(vm, 0, scene, node);
}

// A new Camera or Light object in slot 0 for `target` of `scene` (the record's `Field`), or null for none.
template <typename Record, typename Target, Target* Record::*Field>
void pushSceneObject(WrenVM* vm, const std::shared_ptr<Scene>& scene, Target* target)
{
    if (target == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    if (Record* record = NewForeignObject<Record>(vm, 0))
    {
        record->scene = scene;
        record->*Field = target;
    }
}

void Scene_addCamera(WrenVM* vm)
{
    const std::shared_ptr<Scene> scene = receiverScene(vm);
    if (!scene)
    {
        return;
    }
    if (!scene->growMemory(sizeof(Camera) + Scene::EntryOverheadBytes))
    {
        return;
    }
    auto camera = std::make_unique<Camera>();
    camera->id = static_cast<uint32_t>(scene->cameras.size() + 1);
    pushSceneObject<CameraRecord, Camera, &CameraRecord::camera>(vm, scene, scene->addCamera(std::move(camera)));
}

void Scene_addLight(WrenVM* vm)
{
    const std::shared_ptr<Scene> scene = receiverScene(vm);
    if (!scene)
    {
        return;
    }
    if (!scene->growMemory(sizeof(Light) + Scene::EntryOverheadBytes))
    {
        return;
    }
    auto light = std::make_unique<Light>();
    light->id = static_cast<uint32_t>(scene->lights.size() + 1);
    pushSceneObject<LightRecord, Light, &LightRecord::light>(vm, scene, scene->addLight(std::move(light)));
}

void Scene_getRoot(WrenVM* vm)
{
    const std::shared_ptr<Scene> scene = receiverScene(vm);
    if (!scene || !scene->root)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    NewNodeObject(vm, 0, scene, scene->root.get());
}

void Scene_attachNode(WrenVM* vm)
{
    const std::shared_ptr<Scene> scene = receiverScene(vm);
    NodeRecord* argument = ReadForeign<NodeRecord>(vm, 1);
    if (!scene || argument == nullptr || argument->node.get() == nullptr)
    {
        return;
    }
    HostMemoryAccount charge;
    std::unique_ptr<SceneNode> node = TakeDetachedNode(argument->node.get(), charge);
    if (!node)
    {
        return;
    }
    // The subtree's memory moves into this scene's count (refused with "Out of memory." when it cannot take it);
    // the account that held it while detached gives it back.
    const size_t bytes = Scene::SubtreeBytes(*node);
    if (!scene->growMemory(bytes))
    {
        KeepDetachedNode(std::move(node), std::move(charge));
        return;
    }
    if (scene->attachNode(std::move(node)) == nullptr)
    {
        scene->shrinkMemory(bytes);
        KeepDetachedNode(std::move(node), std::move(charge));
        return;
    }
    argument->scene = scene;
}

// The scene walk of draw(): each node with a mesh and a finite world matrix is queued with its material, and
// the Wren object that owns its mesh is kept until the draw list is cleared.
void Scene_draw(WrenVM* vm)
{
    const std::shared_ptr<Scene> scene = receiverScene(vm);
    if (!scene || !scene->root || wrenGetUserData(vm) == nullptr)
    {
        return;
    }
    WrenVm& host = HostOf(vm);
    // The node keeps its mesh alive; holding its keeper until the frame is applied covers a node that drops the
    // mesh (or is destroyed) later in the same draw(). A draw list that has no room ends the walk ("Out of
    // memory.", as for Graphics.drawMesh).
    bool refused = false;
    scene->forEachNodeWithWorldMatrix([&](SceneNode& node, const float world[16]) {
        if (refused || node.mesh == nullptr || !AllFinite(world, 16))
        {
            return;
        }
        if (!MakeDrawListRoom(vm))
        {
            refused = true;
            return;
        }
        host.graphicsDrawMesh(node.mesh, NoShader, world, node.hasMaterial ? &node.material : nullptr);
        host.retainQueuedKeeper(node.meshKeeper);
    });
}

void Scene_findCameraByTag(WrenVM* vm)
{
    const std::shared_ptr<Scene> scene = receiverScene(vm);
    const char* tag = ReadString(vm, 1);
    Camera* camera = scene ? scene->findCameraByTag(tag != nullptr ? tag : "") : nullptr;
    pushSceneObject<CameraRecord, Camera, &CameraRecord::camera>(vm, scene, camera);
}

void Scene_findLightByTag(WrenVM* vm)
{
    const std::shared_ptr<Scene> scene = receiverScene(vm);
    const char* tag = ReadString(vm, 1);
    Light* light = scene ? scene->findLightByTag(tag != nullptr ? tag : "") : nullptr;
    pushSceneObject<LightRecord, Light, &LightRecord::light>(vm, scene, light);
}

constexpr WrenMethodBinding s_methods[] = {
    WrenMethodBinding{"Scene", Instance, "addNode(_)", Guarded<Scene_addNode>},
    WrenMethodBinding{"Scene", Instance, "addCamera()", Guarded<Scene_addCamera>},
    WrenMethodBinding{"Scene", Instance, "addLight()", Guarded<Scene_addLight>},
    WrenMethodBinding{"Scene", Instance, "getRoot()", Guarded<Scene_getRoot>},
    WrenMethodBinding{"Scene", Instance, "attachNode(_)", Guarded<Scene_attachNode>},
    WrenMethodBinding{"Scene", Instance, "draw()", Guarded<Scene_draw>},
    WrenMethodBinding{"Scene", Instance, "findCameraByTag(_)", Guarded<Scene_findCameraByTag>},
    WrenMethodBinding{"Scene", Instance, "findLightByTag(_)", Guarded<Scene_findLightByTag>},
};

constexpr WrenClassBinding s_classes[] = {
    WrenClassBinding{"Scene", Guarded<Scene_allocate>, Scene_finalize},
};

} // namespace

const WrenBindingFamily SceneFamily{"scene", s_methods, s_classes};

} // namespace Orvel3D
