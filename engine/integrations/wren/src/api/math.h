// The Math bindings of the module "engine": the standard library's double-precision functions.
#pragma once

#include "wren/wren_api.h"

namespace Orvel3D
{

extern const WrenBindingFamily MathFamily;

} // namespace Orvel3D
