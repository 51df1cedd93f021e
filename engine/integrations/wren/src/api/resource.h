// The Resource bindings of the module "engine" that this family answers: loadSound, cached per VM by path.
#pragma once

#include "wren/wren_api.h"

namespace Orvel3D
{

extern const WrenBindingFamily ResourceFamily;

} // namespace Orvel3D
