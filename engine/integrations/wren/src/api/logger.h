// The Logger bindings of the module "engine": log lines at the script's own module and line, and dumps of any
// value.
#pragma once

#include "wren/wren_api.h"

namespace Orvel3D
{

extern const WrenBindingFamily LoggerFamily;

} // namespace Orvel3D
