// The Window bindings of the module "engine": the window facts of this frame and the requests the host carries out
// at the start of the next.
#pragma once

#include "wren/wren_api.h"

namespace Orvel3D
{

extern const WrenBindingFamily WindowFamily;

} // namespace Orvel3D
