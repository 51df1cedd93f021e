// The Audio bindings of the module "engine": the listener, global settings and new sources from mounted files.
#pragma once

#include "wren/wren_api.h"

namespace Orvel3D
{

extern const WrenBindingFamily AudioFamily;

} // namespace Orvel3D
