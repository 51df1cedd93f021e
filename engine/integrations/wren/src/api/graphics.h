// The Graphics bindings of the module "engine": shaders, meshes, queued draws and the camera matrices.
#pragma once

#include "wren/wren_api.h"

namespace Orvel3D
{

extern const WrenBindingFamily GraphicsFamily;

} // namespace Orvel3D
