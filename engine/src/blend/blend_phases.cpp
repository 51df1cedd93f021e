#include "blend/blend_phases.h"

#include "blend/blend_actions.h"
#include "blend/blend_cameras_lights.h"
#include "blend/blend_materials.h"
#include "blend/blend_meshes.h"
#include "blend/blend_objects.h"
#include "blend/blend_phase_state.h"

namespace Orvel3D
{

// The order is fixed: materials need the image map, meshes the material map, objects the mesh, camera,
// light and action maps, and collection nodes come after every object node.
void RunContentPhases(BlendLoadContext& ctx, LoadBlendResult& result)
{
    PhaseState state;
    ObjectPhase objects(ctx, state, result);
    objects.lookUpObjectFields();
    ReadImages(ctx, state, result);
    ReadMaterials(ctx, state, result);
    ReadMeshes(ctx, state, result);
    ReadCameras(ctx, state);
    ReadLights(ctx, state);
    objects.assignNodeIds();
    parseActionBlocks(ctx, state, result);
    objects.lookUpAnimation();
    objects.buildObjectNodes();
    objects.buildCollectionNodes();
}

} // namespace Orvel3D
