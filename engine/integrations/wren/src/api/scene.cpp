#include "wren/api/scene.h"

#include "log/logger.h"
#include "scene/mat4.h"
#include "scene/mesh.h"
#include "scene/number_cast.h"
#include "scene/raycast.h"
#include "wren/api/animation.h"
#include "wren/api/mesh.h"

#include <cmath>
#include <unordered_map>

namespace Orvel3D
{

namespace
{

// Nodes taken out of their scenes with Node.detach(), each with its subtree, until Scene.attachNode takes one
// back or no Node object refers into it any more.
std::unordered_map<const SceneNode*, std::unique_ptr<SceneNode>> s_detachedNodes;

// Pins the Wren object that owns a node's mesh: a registered handle, given up when the node drops the mesh.
class WrenObjectPin final : public MeshKeeper
{
public:
    WrenObjectPin(WrenVm& owner, WrenVM* madeIn, WrenHandle* pinned) : host(&owner), vm(madeIn), handle(pinned)
    {
        host->registerAnimationHandleToRelease(handle);
    }
    WrenObjectPin(const WrenObjectPin&) = delete;
    WrenObjectPin& operator=(const WrenObjectPin&) = delete;
    ~WrenObjectPin() override { host->releaseRegisteredHandleLater(vm, handle); }

    WrenVm* host;
    WrenVM* vm;
    WrenHandle* handle;
};

int scratchSlots(WrenVM* vm, int count)
{
    const int first = wrenGetSlotCount(vm);
    wrenEnsureSlots(vm, first + count);
    return first;
}

void pushMat4ToList(WrenVM* vm, const float m[16])
{
    double values[16];
    for (int i = 0; i < 16; ++i)
    {
        values[i] = m[i];
    }
    WriteNumberList(vm, 0, values, 16);
}

bool allFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
        {
            return false;
        }
    }
    return true;
}

// Viewport numbers as the camera methods take them: truncated sizes and their aspect (1 below a height of 1).
struct Viewport
{
    int width;
    int height;
    float aspect;
};

Viewport readViewport(WrenVM* vm, int widthSlot, int heightSlot)
{
    const int width = ReadInt32(vm, widthSlot);
    const int height = ReadInt32(vm, heightSlot);
    const float aspect = height < 1 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
    return Viewport{width, height, aspect};
}

void pushScreenPoint(WrenVM* vm, const Camera& camera, const float world[3], const Viewport& viewport)
{
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
    if (!CameraCanProject(camera, viewport.aspect) || !camera.worldToScreen(world, viewport.aspect, viewport.width, viewport.height, &x, &y, &depth))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const float point[3] = {x, y, depth};
    WriteVector3(vm, 0, point);
}

SceneNode* topOf(SceneNode* node)
{
    while (node->parent != nullptr)
    {
        node = node->parent;
    }
    return node;
}

// Frees the detached subtree that holds `inside` when no Node object refers to any of its nodes any more.
void releaseDetachedIfUnreferenced(SceneNode* inside)
{
    if (inside == nullptr || inside->scene != nullptr)
    {
        return;
    }
    SceneNode* top = topOf(inside);
    const auto entry = s_detachedNodes.find(top);
    if (entry == s_detachedNodes.end())
    {
        return;
    }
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
    std::unique_ptr<SceneNode> owned = std::move(entry->second);
    s_detachedNodes.erase(entry);
}

// --- Scene ---

void Scene_allocate(WrenVM* vm)
{
    if (SceneRecord* record = NewForeignRecord<SceneRecord>(vm, 0, 0))
    {
        record->scene = std::make_shared<Scene>();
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
    const auto entry = s_detachedNodes.find(argument->node.get());
    if (entry == s_detachedNodes.end())
    {
        return;
    }
    std::unique_ptr<SceneNode> node = std::move(entry->second);
    s_detachedNodes.erase(entry);
    SceneNode* raw = node.get();
    if (scene->attachNode(std::move(node)) == nullptr)
    {
        s_detachedNodes.emplace(raw, std::move(node));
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
    const int pinSlot = scratchSlots(vm, 2);
    scene->forEachNodeWithWorldMatrix([&](SceneNode& node, const float world[16]) {
        if (node.mesh == nullptr || !allFinite(world, 16))
        {
            return;
        }
        host.graphicsDrawMesh(node.mesh, nullptr, world, node.hasMaterial ? &node.material : nullptr);
        if (const auto* pin = dynamic_cast<const WrenObjectPin*>(node.meshKeeper.get()); pin && pin->vm == vm)
        {
            wrenSetSlotHandle(vm, pinSlot, pin->handle);
            host.retainQueuedMesh(pinSlot, pinSlot + 1);
        }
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

// --- Node ---

void Node_allocate(WrenVM* vm)
{
    NewForeignRecord<NodeRecord>(vm, 0, 0);
}

void Node_finalize(void* data)
{
    auto* record = static_cast<NodeRecord*>(data);
    if (record->nodesMap != nullptr && record->nodesMapVm != nullptr)
    {
        auto* context = static_cast<ScriptContext*>(wrenGetUserData(record->nodesMapVm));
        if (context != nullptr)
        {
            static_cast<WrenVm*>(context)->releaseRegisteredHandleLater(record->nodesMapVm, record->nodesMap);
        }
    }
    SceneNode* node = record->node.get();
    SetNodeRecordTarget(*record, nullptr);
    releaseDetachedIfUnreferenced(node);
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
    if (SceneNode* node = receiverNode(vm))
    {
        WriteVector3(vm, 0, node->*Target);
    }
}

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
        pushMat4ToList(vm, world);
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
    RaycastDirectionFromNode(node, axis, 1.0f, origin, direction);
    const float length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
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
    Camera* camera = ReadCameraArgument(vm, 1);
    if (node == nullptr || camera == nullptr || !SlotsAreNumbers(vm, 2, 2))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    float world[3];
    node->getWorldPosition(world);
    pushScreenPoint(vm, *camera, world, readViewport(vm, 2, 3));
}

// Moves the argument's node (which must have a parent) to the end of the receiver's children. A node under
// itself or under one of its own descendants would make a cycle: refused with a warning. A childless node can
// only close a cycle by being the receiver, so it costs no walk.
void Node_addChild(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    SceneNode* child = ReadNodeArgument(vm, 1);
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
    SceneNode* formerParent = child->parent;
    std::unique_ptr<SceneNode> taken = formerParent->removeChild(child);
    if (!taken)
    {
        return;
    }
    if (node->addChild(std::move(taken)) == nullptr)
    {
        formerParent->addChild(std::move(taken));
        return;
    }
    // The child may have left a detached subtree that nothing refers to any more.
    releaseDetachedIfUnreferenced(formerParent);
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
    const std::shared_ptr<Scene> scene = record.scene;
    NewNodeObject(vm, 0, scene, node->parent);
}

void Node_getName(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    wrenSetSlotString(vm, 0, node != nullptr ? node->name.c_str() : "");
}

void Node_setName(WrenVM* vm)
{
    SceneNode* node = receiverNode(vm);
    if (const char* name = ReadString(vm, 1); node != nullptr && name != nullptr)
    {
        node->name = name;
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
    const int keySlot = scratchSlots(vm, 2);
    const int valueSlot = keySlot + 1;
    wrenSetSlotNewMap(vm, 0);
    for (const std::string& name : names)
    {
        WrenAnimationStateData* state = NewForeignObject<WrenAnimationStateData>(vm, valueSlot);
        if (state == nullptr)
        {
            return;
        }
        state->blendPath = blendPath;
        state->prefix = prefix;
        state->clipName = name;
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
    std::unique_ptr<SceneNode> taken = record.scene->detachNode(node);
    if (!taken)
    {
        return;
    }
    s_detachedNodes.emplace(node, std::move(taken));
    record.scene.reset();
}

// --- Camera and Light ---

template <typename Record>
void allocateRecord(WrenVM* vm)
{
    NewForeignRecord<Record>(vm, 0, 0);
}

template <typename Record>
void finalizeRecord(void* data)
{
    static_cast<Record*>(data)->~Record();
}

Camera* receiverCamera(WrenVM* vm)
{
    return ReceiverRecord<CameraRecord>(vm).camera;
}

Light* receiverLight(WrenVM* vm)
{
    return ReceiverRecord<LightRecord>(vm).light;
}

template <typename Target>
void writeTag(WrenVM* vm, Target* target)
{
    if (const char* tag = ReadString(vm, 1); target != nullptr && tag != nullptr)
    {
        target->tag = tag;
    }
}

// The node of a camera or light as a new Node object with the receiver's scene reference, or null.
void pushAttachedNode(WrenVM* vm, const std::shared_ptr<Scene>& scene, SceneNode* node)
{
    if (node == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const std::shared_ptr<Scene> kept = scene;
    NewNodeObject(vm, 0, kept, node);
}

// The node argument of setNode: a Node object gives its node (none when it has none), any other foreign object
// none; false for a value that is no foreign object, which changes nothing.
bool readNodeForSetNode(WrenVM* vm, SceneNode*& node)
{
    if (wrenGetSlotType(vm, 1) != WREN_TYPE_FOREIGN)
    {
        return false;
    }
    node = ReadNodeArgument(vm, 1);
    return true;
}

void Camera_getTag(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    wrenSetSlotString(vm, 0, camera != nullptr ? camera->tag.c_str() : "");
}

void Camera_setTag(WrenVM* vm)
{
    writeTag(vm, receiverCamera(vm));
}

void Camera_getViewMatrix(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    if (camera == nullptr)
    {
        return;
    }
    float view[16];
    camera->getViewMatrix(view);
    if (allFinite(view, 16))
    {
        pushMat4ToList(vm, view);
    }
}

// A camera that cannot project (field of view 0, near equal to far, aspect 0) gives the no-result answer, the
// receiver, so no infinity or NaN reaches a script's matrices and from there the renderer.
void Camera_getProjectionMatrix(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    if (camera == nullptr || !SlotIsNumber(vm, 1))
    {
        return;
    }
    float projection[16];
    camera->getProjectionMatrix(ReadFloat(vm, 1), projection);
    if (allFinite(projection, 16))
    {
        pushMat4ToList(vm, projection);
    }
}

void Camera_node(WrenVM* vm)
{
    const CameraRecord& record = ReceiverRecord<CameraRecord>(vm);
    pushAttachedNode(vm, record.scene, record.camera != nullptr ? record.camera->node.get() : nullptr);
}

void Camera_setNode(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    SceneNode* node = nullptr;
    if (camera != nullptr && readNodeForSetNode(vm, node))
    {
        camera->node = node;
    }
}

template <float Camera::*Field>
void Camera_getNumber(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    wrenSetSlotDouble(vm, 0, camera != nullptr ? camera->*Field : 0.0);
}

template <float Camera::*Field>
void Camera_setNumber(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    if (camera != nullptr && SlotIsNumber(vm, 1))
    {
        camera->*Field = ReadFloat(vm, 1);
    }
}

void Camera_worldToScreen(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    if (camera == nullptr || !SlotsAreNumbers(vm, 1, 5))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const float world[3] = {ReadFloat(vm, 1), ReadFloat(vm, 2), ReadFloat(vm, 3)};
    pushScreenPoint(vm, *camera, world, readViewport(vm, 4, 5));
}

void Camera_screenToWorld(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    if (camera == nullptr || !SlotsAreNumbers(vm, 1, 5))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const Viewport viewport = readViewport(vm, 4, 5);
    float world[3] = {0.0f, 0.0f, 0.0f};
    if (!CameraCanProject(*camera, viewport.aspect))
    {
        WriteVector3(vm, 0, world);
        return;
    }
    camera->screenToWorld(ReadFloat(vm, 1), ReadFloat(vm, 2), ReadFloat(vm, 3), viewport.aspect, viewport.width,
                          viewport.height, world);
    if (!allFinite(world, 3))
    {
        world[0] = world[1] = world[2] = 0.0f;
    }
    WriteVector3(vm, 0, world);
}

void Light_getTag(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    wrenSetSlotString(vm, 0, light != nullptr ? light->tag.c_str() : "");
}

void Light_setTag(WrenVM* vm)
{
    writeTag(vm, receiverLight(vm));
}

void Light_node(WrenVM* vm)
{
    const LightRecord& record = ReceiverRecord<LightRecord>(vm);
    pushAttachedNode(vm, record.scene, record.light != nullptr ? record.light->node.get() : nullptr);
}

void Light_setNode(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    SceneNode* node = nullptr;
    if (light != nullptr && readNodeForSetNode(vm, node))
    {
        light->node = node;
    }
}

void Light_getType(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    wrenSetSlotDouble(vm, 0, light != nullptr ? light->type : 0);
}

// The number truncated to an integer, low 8 bits: 260 stores 4, -1 stores 255.
void Light_setType(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    if (light != nullptr && SlotIsNumber(vm, 1))
    {
        const auto truncated = static_cast<uint64_t>(SaturateToInt<int64_t>(ReadNumber(vm, 1)));
        light->type = static_cast<uint8_t>(truncated & 0xFFu);
    }
}

template <float Light::*Field>
void Light_getNumber(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    wrenSetSlotDouble(vm, 0, light != nullptr ? light->*Field : 0.0);
}

template <float Light::*Field>
void Light_setNumber(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    if (light != nullptr && SlotIsNumber(vm, 1))
    {
        light->*Field = ReadFloat(vm, 1);
    }
}

template <int Channel>
void Light_getColor(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    wrenSetSlotDouble(vm, 0, light != nullptr ? light->color[Channel] : 0.0);
}

void Light_setColor(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    if (light != nullptr && SlotsAreNumbers(vm, 1, 3))
    {
        for (int i = 0; i < 3; ++i)
        {
            light->color[i] = ReadFloat(vm, 1 + i);
        }
    }
}

void Light_setAreaSize(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    if (light != nullptr && SlotsAreNumbers(vm, 1, 2))
    {
        light->areaWidth = ReadFloat(vm, 1);
        light->areaHeight = ReadFloat(vm, 2);
    }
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

    WrenMethodBinding{"Camera", Instance, "getTag()", Guarded<Camera_getTag>},
    WrenMethodBinding{"Camera", Instance, "setTag(_)", Guarded<Camera_setTag>},
    WrenMethodBinding{"Camera", Instance, "getViewMatrix()", Guarded<Camera_getViewMatrix>},
    WrenMethodBinding{"Camera", Instance, "getProjectionMatrix(_)", Guarded<Camera_getProjectionMatrix>},
    WrenMethodBinding{"Camera", Instance, "node", Guarded<Camera_node>},
    WrenMethodBinding{"Camera", Instance, "setNode(_)", Guarded<Camera_setNode>},
    WrenMethodBinding{"Camera", Instance, "getFovYRadians()", Guarded<Camera_getNumber<&Camera::fovY>>},
    WrenMethodBinding{"Camera", Instance, "setFovYRadians(_)", Guarded<Camera_setNumber<&Camera::fovY>>},
    WrenMethodBinding{"Camera", Instance, "getNearPlane()", Guarded<Camera_getNumber<&Camera::nearZ>>},
    WrenMethodBinding{"Camera", Instance, "setNearPlane(_)", Guarded<Camera_setNumber<&Camera::nearZ>>},
    WrenMethodBinding{"Camera", Instance, "getFarPlane()", Guarded<Camera_getNumber<&Camera::farZ>>},
    WrenMethodBinding{"Camera", Instance, "setFarPlane(_)", Guarded<Camera_setNumber<&Camera::farZ>>},
    WrenMethodBinding{"Camera", Instance, "worldToScreen(_,_,_,_,_)", Guarded<Camera_worldToScreen>},
    WrenMethodBinding{"Camera", Instance, "screenToWorld(_,_,_,_,_)", Guarded<Camera_screenToWorld>},

    WrenMethodBinding{"Light", Instance, "getTag()", Guarded<Light_getTag>},
    WrenMethodBinding{"Light", Instance, "setTag(_)", Guarded<Light_setTag>},
    WrenMethodBinding{"Light", Instance, "node", Guarded<Light_node>},
    WrenMethodBinding{"Light", Instance, "setNode(_)", Guarded<Light_setNode>},
    WrenMethodBinding{"Light", Instance, "type", Guarded<Light_getType>},
    WrenMethodBinding{"Light", Instance, "type=(_)", Guarded<Light_setType>},
    WrenMethodBinding{"Light", Instance, "r", Guarded<Light_getColor<0>>},
    WrenMethodBinding{"Light", Instance, "g", Guarded<Light_getColor<1>>},
    WrenMethodBinding{"Light", Instance, "b", Guarded<Light_getColor<2>>},
    WrenMethodBinding{"Light", Instance, "setColor(_,_,_)", Guarded<Light_setColor>},
    WrenMethodBinding{"Light", Instance, "energy", Guarded<Light_getNumber<&Light::energy>>},
    WrenMethodBinding{"Light", Instance, "energy=(_)", Guarded<Light_setNumber<&Light::energy>>},
    WrenMethodBinding{"Light", Instance, "radius", Guarded<Light_getNumber<&Light::radius>>},
    WrenMethodBinding{"Light", Instance, "radius=(_)", Guarded<Light_setNumber<&Light::radius>>},
    WrenMethodBinding{"Light", Instance, "spotAngle", Guarded<Light_getNumber<&Light::spotAngle>>},
    WrenMethodBinding{"Light", Instance, "spotAngle=(_)", Guarded<Light_setNumber<&Light::spotAngle>>},
    WrenMethodBinding{"Light", Instance, "spotBlend", Guarded<Light_getNumber<&Light::spotBlend>>},
    WrenMethodBinding{"Light", Instance, "spotBlend=(_)", Guarded<Light_setNumber<&Light::spotBlend>>},
    WrenMethodBinding{"Light", Instance, "areaWidth", Guarded<Light_getNumber<&Light::areaWidth>>},
    WrenMethodBinding{"Light", Instance, "areaHeight", Guarded<Light_getNumber<&Light::areaHeight>>},
    WrenMethodBinding{"Light", Instance, "setAreaSize(_,_)", Guarded<Light_setAreaSize>},
};

constexpr WrenClassBinding s_classes[] = {
    WrenClassBinding{"Scene", Guarded<Scene_allocate>, Scene_finalize},
    WrenClassBinding{"Node", Guarded<Node_allocate>, Node_finalize},
    WrenClassBinding{"Camera", Guarded<allocateRecord<CameraRecord>>, finalizeRecord<CameraRecord>},
    WrenClassBinding{"Light", Guarded<allocateRecord<LightRecord>>, finalizeRecord<LightRecord>},
};

} // namespace

void SetNodeRecordTarget(NodeRecord& record, SceneNode* node)
{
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
    if (wrenGetUserData(vm) == nullptr)
    {
        return;
    }
    WrenVm& host = HostOf(vm);
    if (record.nodesMap != nullptr)
    {
        host.releaseRegisteredHandleLater(record.nodesMapVm, record.nodesMap);
    }
    record.nodesMap = wrenGetSlotHandle(vm, mapSlot);
    record.nodesMapVm = vm;
    host.registerAnimationHandleToRelease(record.nodesMap);
}

void SetNodeMesh(WrenVM* vm, SceneNode& node, Mesh* mesh, int ownerSlot)
{
    node.mesh = mesh;
    if (mesh == nullptr || wrenGetUserData(vm) == nullptr)
    {
        node.mesh = nullptr;
        node.meshKeeper.reset();
        return;
    }
    node.meshKeeper = std::make_shared<WrenObjectPin>(HostOf(vm), vm, wrenGetSlotHandle(vm, ownerSlot));
}

bool CameraCanProject(const Camera& camera, float aspect)
{
    float projection[16];
    camera.getProjectionMatrix(aspect, projection);
    return allFinite(projection, 16);
}

Scene* ReadSceneArgument(WrenVM* vm, int slot)
{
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

const WrenBindingFamily SceneFamily{"scene", s_methods, s_classes};

} // namespace Orvel3D
