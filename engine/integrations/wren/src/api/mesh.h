// The record of a `Mesh` object of the module "engine" (an owned Mesh), the draw-mode names scripts use, and the
// growth limit of the vertex setters. Shared by the Mesh and Graphics bindings.
#pragma once

#include "scene/mesh.h"
#include "wren/wren_api.h"
#include "wren/wren_slots.h"

#include <cstdint>
#include <string>

namespace Orvel3D
{

inline constexpr uint32_t MeshTag = 0x4D455348; // 'MESH'

// The largest vertex count that the index-taking setters (setVertex, the ranged setVertices,
// setVertexAttribute) grow a mesh to. A List of vertices may be longer: the script already holds it in memory,
// while a single index could otherwise ask for gigabytes.
inline constexpr int32_t MaxScriptGrownVertices = 1 << 20;

struct MeshRecord
{
    static constexpr ForeignClass Class = ForeignClass::Mesh;
    uint32_t tag = MeshTag;
    Mesh mesh;
};

// The draw mode of a script name ("triangles" 0 ... "points" 6, exact and case-sensitive); any other text gives 0.
uint8_t ParseDrawMode(const std::string& name);

// The script name of draw mode `mode`; "triangles" for a value outside 0..6.
const char* DrawModeName(uint8_t mode);

} // namespace Orvel3D
