// The Camera bindings of the module "engine": tag, node, view and projection matrices, planes and field of view,
// and the projections between world and screen.
#include "wren/api/node_object.h"

#include "scene/mat4.h"

#include <cmath>

namespace Orvel3D
{

namespace
{

// Every binding below reads the camera through the receiver's record and treats a null camera as
// an object with nothing behind it, giving a default or doing nothing.
Camera* receiverCamera(WrenVM* vm)
{
    return ReceiverRecord<CameraRecord>(vm).camera;
}

void Camera_getTag(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    wrenSetSlotString(vm, 0, camera != nullptr ? camera->tag.c_str() : "");
}

void Camera_setTag(WrenVM* vm)
{
    const CameraRecord& record = ReceiverRecord<CameraRecord>(vm);
    WriteTag(vm, record, record.camera);
}

void Camera_getViewMatrix(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    // Without a camera, or when any of the 16 entries is not finite, slot 0 is left holding the
    // receiver, the same no-result answer as the projection matrix.
    if (camera == nullptr)
    {
        return;
    }
    float view[16];
    camera->getViewMatrix(view);
    if (AllFinite(view, 16))
    {
        WriteFloatList(vm, 0, view, 16);
    }
}

// A camera that cannot project (field of view 0, near equal to far, aspect 0) gives the no-result answer, the
// receiver, so no infinity or NaN reaches a script's matrices and from there the renderer.
void Camera_getProjectionMatrix(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    // The Number in slot 1 is passed straight to getProjectionMatrix; any other type, or no
    // camera, gives the receiver back.
    if (camera == nullptr || !SlotIsNumber(vm, 1))
    {
        return;
    }
    float projection[16];
    camera->getProjectionMatrix(ReadFloat(vm, 1), projection);
    if (AllFinite(projection, 16))
    {
        WriteFloatList(vm, 0, projection, 16);
    }
}

void Camera_node(WrenVM* vm)
{
    const CameraRecord& record = ReceiverRecord<CameraRecord>(vm);
    // With no camera, WriteAttachedNode is given a null node along with the record's scene.
    WriteAttachedNode(vm, record.scene, record.camera != nullptr ? record.camera->node.get() : nullptr);
}

void Camera_setNode(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    SceneNode* node = nullptr;
    // The camera's node changes only when ReadNodeForSetNode accepts the argument; otherwise the
    // old node stays.
    if (camera != nullptr && ReadNodeForSetNode(vm, node))
    {
        camera->node = node;
    }
}

// One getter per float member of Camera, picked by the table below (fovY, nearZ, farZ); without a
// camera it gives 0.
template <float Camera::*Field>
void Camera_getNumber(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    wrenSetSlotDouble(vm, 0, camera != nullptr ? camera->*Field : 0.0);
}

// The matching setter; a non-Number argument or a missing camera leaves the field as it was.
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
    // Slots 1 to 3 are the world point and slots 4 and 5 feed ReadViewport; if any of the five is
    // not a Number, or there is no camera, the result is null.
    if (camera == nullptr || !SlotsAreNumbers(vm, 1, 5))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const float world[3] = {ReadFloat(vm, 1), ReadFloat(vm, 2), ReadFloat(vm, 3)};
    WriteScreenPoint(vm, *camera, world, ReadViewport(vm, 4, 5));
}

void Camera_screenToWorld(WrenVM* vm)
{
    Camera* camera = receiverCamera(vm);
    if (camera == nullptr || !SlotsAreNumbers(vm, 1, 5))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const Viewport viewport = ReadViewport(vm, 4, 5);
    float world[3] = {0.0f, 0.0f, 0.0f};
    // Arguments that are all Numbers never give null: a camera that cannot project at the
    // viewport's aspect gives the zero vector [0, 0, 0] instead.
    if (!CameraCanProject(*camera, viewport.aspect))
    {
        WriteVector3(vm, 0, world);
        return;
    }
    camera->screenToWorld(ReadFloat(vm, 1), ReadFloat(vm, 2), ReadFloat(vm, 3), viewport.aspect, viewport.width,
                          viewport.height, world);
    // A non-finite result, such as a NaN from a degenerate matrix, is also reported as the zero
    // vector, so scripts never receive infinity or NaN.
    if (!AllFinite(world, 3))
    {
        world[0] = world[1] = world[2] = 0.0f;
    }
    WriteVector3(vm, 0, world);
}

// Script signatures mapped to the functions above; the field-of-view and plane pairs are instances
// of the two member templates.
constexpr WrenMethodBinding s_methods[] = {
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
};

// Camera objects hold a CameraRecord, made and finalized through the shared record templates.
constexpr WrenClassBinding s_classes[] = {
    WrenClassBinding{"Camera", Guarded<AllocateRecord<CameraRecord>>, FinalizeRecord<CameraRecord>},
};

} // namespace

const WrenBindingFamily CameraFamily{"camera", s_methods, s_classes};

} // namespace Orvel3D
