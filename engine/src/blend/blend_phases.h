// The content phases of a blend load (images, materials, meshes, cameras, lights, node ids, actions,
// objects and collections), run in their fixed order on a fully built BlendLoadContext. None of them can
// fail the load: missing structures or fields leave defaults.
#pragma once

#include "blend/blend_context.h"
#include "blend/blend_records.h"

namespace Orvel3D
{

// Runs every content phase in order, filling `result`. Writes per-node lines to `ctx.diag` when open.
void RunContentPhases(BlendLoadContext& ctx, LoadBlendResult& result);

} // namespace Orvel3D
