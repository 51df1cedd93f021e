// The Engine bindings of the module "engine": the engine's identity and screenshot requests.
#pragma once

#include "wren/wren_api.h"

namespace Orvel3D
{

extern const WrenBindingFamily EngineFamily;

} // namespace Orvel3D
