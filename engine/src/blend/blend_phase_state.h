// What the content phases of one load hand each other: the address maps of images, materials, meshes,
// cameras and lights (keyed by the old address of the element that produced the record) and the output
// budget. Lives for one load inside RunContentPhases and is never kept.
#pragma once

#include "blend/blend_read.h"
#include "blend/blend_records.h"

#include <cstdint>
#include <map>

namespace Orvel3D
{

struct PhaseState
{
    std::map<uint64_t, uint32_t> imageIndex;    // Image element -> index in `textures`
    std::map<uint64_t, uint32_t> materialIndex; // Material element -> index in `materials`
    std::map<uint64_t, uint32_t> meshIndex;     // Mesh element -> index in `meshes`
    std::map<uint64_t, BlendCameraData> cameras;
    std::map<uint64_t, BlendLightData> lights;
    OutputBudget budget;
};

} // namespace Orvel3D
