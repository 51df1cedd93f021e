#include "blend/blend_phases.h"

namespace Orvel3D
{

// The phases that read objects, collections, meshes, materials, images, cameras, lights and actions come
// with issue #7; until then a load yields the container, catalogue and address map only.
void RunContentPhases(BlendLoadContext& ctx, LoadBlendResult& result)
{
    (void)ctx;
    (void)result;
}

} // namespace Orvel3D
