// The Raycast and RaycastHit bindings of the module "engine".
#include "wren/wren_api.h"

#include "scene/raycast.h"
#include "wren/api/node_object.h"
#include "wren/host_memory.h"

#include <cmath>

namespace Orvel3D
{

namespace
{

struct RaycastHitRecord
{
    static constexpr ForeignClass Class = ForeignClass::RaycastHit;
    RaycastHit hit;
    // Counts the hit's copy of the node's name in the VM's heap while the object lives.
    HostMemoryAccount memory;
};

// The default cast length when a script gives none.
constexpr float DefaultMaxDistance = 1e6f;

// A new RaycastHit object in `slot` for `hit` with the node name `name`, which counts in the VM's heap while the
// object lives. Null after raising "Out of memory." when the budget refuses the name (or the VM the object).
RaycastHitRecord* newHitObject(WrenVM* vm, int slot, const RaycastHit& hit, const std::string& name)
{
    RaycastHitRecord* record = NewForeignObject<RaycastHitRecord>(vm, slot);
    if (record == nullptr)
    {
        return nullptr;
    }
    record->hit = hit;
    record->memory = HostMemoryAccount(HostOf(vm).vmLifetime());
    if (!record->memory.resize(name.size()))
    {
        RaiseOutOfMemory(vm);
        return nullptr;
    }
    record->hit.nodeName = name;
    return record;
}

// An optional hit to a new RaycastHit object in slot 0, or null when there is none.
void pushRaycastHit(WrenVM* vm, const std::optional<RaycastHit>& hit)
{
    if (!hit)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    (void)newHitObject(vm, 0, *hit, hit->nodeName);
}

// The scene and ray of the fromPoint forms: scene in slot 1, origin in 2-4, direction in 5-7, and with
// `withMaxDistance` the distance in 8. False when an argument has the wrong type.
bool readPointCast(WrenVM* vm, bool withMaxDistance, Scene*& scene, float origin[3], float direction[3],
                   float& maxDistance)
{
    scene = ReadSceneArgument(vm, 1);
    if (scene == nullptr || !SlotsAreNumbers(vm, 2, withMaxDistance ? 7 : 6))
    {
        return false;
    }
    for (int i = 0; i < 3; ++i)
    {
        origin[i] = ReadFloat(vm, 2 + i);
        direction[i] = ReadFloat(vm, 5 + i);
    }
    maxDistance = withMaxDistance ? ReadFloat(vm, 8) : 0.0f;
    return true;
}

template <bool WithMaxDistance>
void castNearest(WrenVM* vm)
{
    Scene* scene = nullptr;
    float origin[3];
    float direction[3];
    float maxDistance = 0.0f;
    if (!readPointCast(vm, WithMaxDistance, scene, origin, direction, maxDistance))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    pushRaycastHit(vm, RaycastFromPoint(scene, origin, direction, maxDistance, 0));
}

// The hits are listed without the nodes' names and their list counts in the VM's heap while it grows, so a mesh
// with any number of triangles on the ray ends in "Out of memory." instead of an unbounded list.
template <bool WithMaxDistance>
void castAll(WrenVM* vm)
{
    Scene* scene = nullptr;
    float origin[3];
    float direction[3];
    float maxDistance = 0.0f;
    std::vector<RaycastNodeHit> hits;
    // Holds the list's bytes until the hits are objects of the VM.
    HostMemoryAccount listMemory(HostOf(vm).vmLifetime());
    if (readPointCast(vm, WithMaxDistance, scene, origin, direction, maxDistance))
    {
        if (!RaycastFromPointAllNodes(scene, origin, direction, maxDistance, 0, hits,
                                      [&](size_t bytes) { return listMemory.resize(bytes); }))
        {
            RaiseOutOfMemory(vm);
            return;
        }
    }
    const int element = wrenGetSlotCount(vm);
    wrenEnsureSlots(vm, element + 1);
    wrenSetSlotNewList(vm, 0);
    for (const RaycastNodeHit& found : hits)
    {
        if (newHitObject(vm, element, found.hit, found.node->name) == nullptr)
        {
            return;
        }
        wrenInsertInList(vm, 0, -1, element);
    }
}

void Raycast_fromCamera(WrenVM* vm)
{
    Scene* scene = ReadSceneArgument(vm, 1);
    Camera* camera = ReadCameraArgument(vm, 2);
    if (scene == nullptr || camera == nullptr || !SlotsAreNumbers(vm, 3, 4))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const int width = ReadInt32(vm, 5);
    const int height = ReadInt32(vm, 6);
    const float aspect = height < 1 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
    if (!CameraCanProject(*camera, aspect))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    float origin[3];
    float direction[3];
    RaycastFromCameraUnproject(camera, aspect, ReadFloat(vm, 3), ReadFloat(vm, 4), width, height, false, origin,
                               direction);
    pushRaycastHit(vm, RaycastFromPoint(scene, origin, direction, DefaultMaxDistance, 0));
}

// The shared body of the six axis casts: from the node along its local `axis` for the length in slot 3.
void Raycast_directionFromNode(WrenVM* vm, int axis)
{
    Scene* scene = ReadSceneArgument(vm, 1);
    SceneNode* node = ReadNodeArgument(vm, 2);
    if (scene == nullptr || node == nullptr || wrenGetSlotType(vm, 3) != WREN_TYPE_NUM)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const float length = ReadFloat(vm, 3);
    float origin[3];
    float direction[3];
    RaycastDirectionFromNode(node, axis, length, origin, direction);
    pushRaycastHit(vm, RaycastFromPoint(scene, origin, direction, length, 0));
}

template <int Axis>
void Raycast_axis(WrenVM* vm)
{
    Raycast_directionFromNode(vm, Axis);
}

void RaycastHit_allocate(WrenVM* vm)
{
    if (RaycastHitRecord* record = NewForeignRecord<RaycastHitRecord>(vm, 0, 0))
    {
        record->hit.normal[1] = 1.0f;
    }
}

void RaycastHit_finalize(void* data)
{
    static_cast<RaycastHitRecord*>(data)->~RaycastHitRecord();
}

const RaycastHit& receiverHit(WrenVM* vm)
{
    return ReceiverRecord<RaycastHitRecord>(vm).hit;
}

void RaycastHit_getNodeId(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, receiverHit(vm).nodeId);
}

void RaycastHit_getNodeName(WrenVM* vm)
{
    const std::string& name = receiverHit(vm).nodeName;
    wrenSetSlotBytes(vm, 0, name.data(), name.size());
}

void RaycastHit_getPoint(WrenVM* vm)
{
    WriteVector3(vm, 0, receiverHit(vm).point);
}

void RaycastHit_getNormal(WrenVM* vm)
{
    WriteVector3(vm, 0, receiverHit(vm).normal);
}

void RaycastHit_getDistance(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, receiverHit(vm).distance);
}

constexpr WrenMethodBinding s_methods[] = {
    WrenMethodBinding{"Raycast", Static, "fromPoint(_,_,_,_,_,_,_)", Guarded<castNearest<false>>},
    WrenMethodBinding{"Raycast", Static, "fromPointMaxDist(_,_,_,_,_,_,_,_)", Guarded<castNearest<true>>},
    WrenMethodBinding{"Raycast", Static, "fromPointAll(_,_,_,_,_,_,_)", Guarded<castAll<false>>},
    WrenMethodBinding{"Raycast", Static, "fromPointAllMaxDist(_,_,_,_,_,_,_,_)", Guarded<castAll<true>>},
    WrenMethodBinding{"Raycast", Static, "fromCamera(_,_,_,_,_,_)", Guarded<Raycast_fromCamera>},
    WrenMethodBinding{"Raycast", Static, "forward(_,_,_)", Guarded<Raycast_axis<0>>},
    WrenMethodBinding{"Raycast", Static, "backward(_,_,_)", Guarded<Raycast_axis<1>>},
    WrenMethodBinding{"Raycast", Static, "left(_,_,_)", Guarded<Raycast_axis<2>>},
    WrenMethodBinding{"Raycast", Static, "right(_,_,_)", Guarded<Raycast_axis<3>>},
    WrenMethodBinding{"Raycast", Static, "up(_,_,_)", Guarded<Raycast_axis<4>>},
    WrenMethodBinding{"Raycast", Static, "down(_,_,_)", Guarded<Raycast_axis<5>>},
    WrenMethodBinding{"RaycastHit", Instance, "getNodeId()", Guarded<RaycastHit_getNodeId>},
    WrenMethodBinding{"RaycastHit", Instance, "getNodeName()", Guarded<RaycastHit_getNodeName>},
    WrenMethodBinding{"RaycastHit", Instance, "getPoint()", Guarded<RaycastHit_getPoint>},
    WrenMethodBinding{"RaycastHit", Instance, "getNormal()", Guarded<RaycastHit_getNormal>},
    WrenMethodBinding{"RaycastHit", Instance, "getDistance()", Guarded<RaycastHit_getDistance>},
};

constexpr WrenClassBinding s_classes[] = {
    WrenClassBinding{"RaycastHit", Guarded<RaycastHit_allocate>, RaycastHit_finalize},
};

} // namespace

const WrenBindingFamily RaycastFamily{"raycast", s_methods, s_classes};

} // namespace Orvel3D
