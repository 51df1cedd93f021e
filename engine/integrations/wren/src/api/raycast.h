// The Raycast and RaycastHit bindings of the module "engine".
#pragma once

#include "wren/wren_api.h"

namespace Orvel3D
{

extern const WrenBindingFamily RaycastFamily;

} // namespace Orvel3D
