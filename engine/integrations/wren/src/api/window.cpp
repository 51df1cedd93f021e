// The Window bindings: the facts the host refreshed for this frame, and requests that overwrite each other until
// the host carries each kind out once at the start of the next frame. Sizes go through the checked integer
// conversion; the scale mode's text is turned into the mode here and back into text here.
#include "wren/wren_api.h"

#include "wren/wren_slots.h"

#include <array>

namespace Orvel3D
{

namespace
{

// The scale mode named in `slot`; stretch when it holds no String or an unknown name.
ScaleMode scaleModeArgument(WrenVM* vm, int slot)
{
    const char* mode = ReadString(vm, slot);
    return mode != nullptr ? ParseScaleMode(mode) : ScaleMode::Stretch;
}

void Window_getWidth(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, HostOf(vm).windowWidth);
}

void Window_getHeight(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, HostOf(vm).windowHeight);
}

void Window_getTitle(WrenVM* vm)
{
    wrenSetSlotString(vm, 0, HostOf(vm).windowTitle.c_str());
}

void Window_getFullscreen(WrenVM* vm)
{
    wrenSetSlotBool(vm, 0, HostOf(vm).windowFullscreen);
}

void Window_setFullscreen(WrenVM* vm)
{
    WrenVm& host = HostOf(vm);
    host.fullscreenRequested = true;
    host.requestedFullscreen = SlotIsBool(vm, 1) && wrenGetSlotBool(vm, 1);
}

void Window_setSize(WrenVM* vm)
{
    WrenVm& host = HostOf(vm);
    host.sizeRequested = true;
    host.requestedWidth = ReadInt32(vm, 1);
    host.requestedHeight = ReadInt32(vm, 2);
}

void Window_getDesignWidth(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, HostOf(vm).designWidth);
}

void Window_getDesignHeight(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, HostOf(vm).designHeight);
}

void Window_getScaleMode(WrenVM* vm)
{
    wrenSetSlotString(vm, 0, ScaleModeName(HostOf(vm).scaleMode));
}

void Window_setDesignSize(WrenVM* vm)
{
    WrenVm& host = HostOf(vm);
    host.designRequested = true;
    host.requestedDesignWidth = ReadInt32(vm, 1);
    host.requestedDesignHeight = ReadInt32(vm, 2);
    host.requestedScaleMode = scaleModeArgument(vm, 3);
}

void Window_setScaleMode(WrenVM* vm)
{
    WrenVm& host = HostOf(vm);
    host.designRequested = true;
    host.requestedDesignWidth = host.designWidth;
    host.requestedDesignHeight = host.designHeight;
    host.requestedScaleMode = scaleModeArgument(vm, 1);
}

constexpr std::array s_methods{
    WrenMethodBinding{"Window", Static, "getWidth()", Guarded<Window_getWidth>},
    WrenMethodBinding{"Window", Static, "getHeight()", Guarded<Window_getHeight>},
    WrenMethodBinding{"Window", Static, "getTitle()", Guarded<Window_getTitle>},
    WrenMethodBinding{"Window", Static, "getFullscreen()", Guarded<Window_getFullscreen>},
    WrenMethodBinding{"Window", Static, "setFullscreen(_)", Guarded<Window_setFullscreen>},
    WrenMethodBinding{"Window", Static, "setSize(_,_)", Guarded<Window_setSize>},
    WrenMethodBinding{"Window", Static, "getDesignWidth()", Guarded<Window_getDesignWidth>},
    WrenMethodBinding{"Window", Static, "getDesignHeight()", Guarded<Window_getDesignHeight>},
    WrenMethodBinding{"Window", Static, "getScaleMode()", Guarded<Window_getScaleMode>},
    WrenMethodBinding{"Window", Static, "setDesignSize(_,_,_)", Guarded<Window_setDesignSize>},
    WrenMethodBinding{"Window", Static, "setScaleMode(_)", Guarded<Window_setScaleMode>},
};

} // namespace

const WrenBindingFamily WindowFamily{"window", s_methods, {}};

} // namespace Orvel3D
