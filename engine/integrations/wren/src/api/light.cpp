// The Light bindings of the module "engine": tag, node, type, colour, energy, radius, spot and area sizes.
#include "wren/api/node_object.h"

#include "scene/number_cast.h"

namespace Orvel3D
{

namespace
{

Light* receiverLight(WrenVM* vm)
{
    // The light of the LightRecord behind the receiver in slot 0; it can be null, which is why
    // every binding below checks it before use.
    return ReceiverRecord<LightRecord>(vm).light;
}

void Light_getTag(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    // No light gives the empty tag rather than null.
    wrenSetSlotString(vm, 0, light != nullptr ? light->tag.c_str() : "");
}

void Light_setTag(WrenVM* vm)
{
    const LightRecord& record = ReceiverRecord<LightRecord>(vm);
    WriteTag(vm, record, record.light);
}

void Light_node(WrenVM* vm)
{
    const LightRecord& record = ReceiverRecord<LightRecord>(vm);
    // With no light, null is passed as the node, and WriteAttachedNode decides what slot 0
    // receives.
    WriteAttachedNode(vm, record.scene, record.light != nullptr ? record.light->node.get() : nullptr);
}

void Light_setNode(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    SceneNode* node = nullptr;
    // light->node changes only when ReadNodeForSetNode returns true; the value it left in node is
    // then assigned.
    if (light != nullptr && ReadNodeForSetNode(vm, node))
    {
        light->node = node;
    }
}

void Light_getType(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    // The 8-bit type is widened to a Number; no light reads as 0.
    wrenSetSlotDouble(vm, 0, light != nullptr ? light->type : 0);
}

// The number truncated to an integer, low 8 bits: 260 stores 4, -1 stores 255.
void Light_setType(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    if (light != nullptr && SlotIsNumber(vm, 1))
    {
        // Going through uint64_t keeps the mask well defined for negatives: -1 becomes all one
        // bits and & 0xFF leaves 255. A non-Number argument leaves the type unchanged.
        const auto truncated = static_cast<uint64_t>(SaturateToInt<int64_t>(ReadNumber(vm, 1)));
        light->type = static_cast<uint8_t>(truncated & 0xFFu);
    }
}

// One getter per float member, chosen at compile time by the binding table; no light reads 0.0.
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
    // A non-Number argument or no light leaves the field unchanged; ReadFloat narrows the double
    // to float.
    if (light != nullptr && SlotIsNumber(vm, 1))
    {
        light->*Field = ReadFloat(vm, 1);
    }
}

// Instantiated with 0, 1 and 2 for r, g and b.
template <int Channel>
void Light_getColor(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    wrenSetSlotDouble(vm, 0, light != nullptr ? light->color[Channel] : 0.0);
}

void Light_setColor(WrenVM* vm)
{
    Light* light = receiverLight(vm);
    // All three slots must be Numbers or no channel changes, so a bad argument never leaves a
    // half-set colour.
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
    // Width and height are set together or not at all.
    if (light != nullptr && SlotsAreNumbers(vm, 1, 2))
    {
        light->areaWidth = ReadFloat(vm, 1);
        light->areaHeight = ReadFloat(vm, 2);
    }
}

// Names without parentheses bind Wren getters and names like "x=(_)" setters; areaWidth and
// areaHeight have getters only and are set together through setAreaSize.
constexpr WrenMethodBinding s_methods[] = {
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

// Light objects are foreign objects holding a LightRecord; the allocator is wrapped in Guarded and
// the finalizer is bound as it is.
constexpr WrenClassBinding s_classes[] = {
    WrenClassBinding{"Light", Guarded<AllocateRecord<LightRecord>>, FinalizeRecord<LightRecord>},
};

} // namespace

// The family "light" brings both the methods and the one foreign class Light.
const WrenBindingFamily LightFamily{"light", s_methods, s_classes};

} // namespace Orvel3D
