// The camera and light phases: every Camera and Light element becomes a record kept by the element's old
// address, which the object phase copies onto the nodes whose data names it. Values pass through as
// stored; missing or short fields take fixed defaults.
#pragma once

#include "blend/blend_context.h"
#include "blend/blend_phase_state.h"

namespace Orvel3D
{

// Fills `state.cameras` from every "CA" block.
void ReadCameras(BlendLoadContext& ctx, PhaseState& state);
// Fills `state.lights` from every "LA" block.
void ReadLights(BlendLoadContext& ctx, PhaseState& state);

} // namespace Orvel3D
