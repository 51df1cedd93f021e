// The action phase: every action's name, frame range, animation curves with their keys and timeline
// markers, into the result's `actions` and `actionNames`. An action's curves are those of its layered
// channel bags (every slot, each curve marked with its bag's slot) when it has any, else those of its
// legacy curve list, never one curve twice.
#pragma once

#include "blend/blend_context.h"
#include "blend/blend_phase_state.h"
#include "blend/blend_records.h"

namespace Orvel3D
{

// Reads every "AC" block into `result.actions` and `result.actionNames`.
void parseActionBlocks(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result);

} // namespace Orvel3D
