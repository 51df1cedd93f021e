// The image and material phases. Images become BlendTextureData (a path and/or the packed bytes);
// materials start from fixed defaults, take the Principled node's texture links and unlinked values from
// their shader node tree, and fall back to the material's own colour fields. Node tree walks are bounded
// (100 nodes, 50 sockets per node, 200 links) and never revisit a link.
#pragma once

#include "blend/blend_context.h"
#include "blend/blend_phase_state.h"
#include "blend/blend_records.h"

namespace Orvel3D
{

// Appends one texture per Image element with a path or packed data; fills `state.imageIndex`.
void ReadImages(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result);
// Appends one material per Material element; fills `state.materialIndex`. Run after ReadImages.
void ReadMaterials(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result);

} // namespace Orvel3D
