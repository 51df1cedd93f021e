// The Input bindings of the module "engine": the host's input snapshot of this frame, read-only.
#pragma once

#include "wren/wren_api.h"

namespace Orvel3D
{

extern const WrenBindingFamily InputFamily;

} // namespace Orvel3D
