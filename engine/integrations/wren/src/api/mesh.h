// The record of a `Mesh` object of the module "engine" (an owned Mesh), the draw-mode names scripts use, and the
// growth limit of the vertex setters. Shared by the Mesh and Graphics bindings.
#pragma once

#include "scene/mesh.h"
#include "wren/host_memory.h"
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

// The longest index list Mesh.setVertexMap takes. The renderer draws a mesh's whole index list, so its length is
// the work of one draw: 262,144 indices (87,381 triangles) are more than a script-built mesh of a small game
// needs, while a longer list of a few large triangles makes one draw take seconds on a software renderer.
inline constexpr int MaxScriptMeshIndices = 1 << 18;

struct MeshRecord
{
    static constexpr ForeignClass Class = ForeignClass::Mesh;
    uint32_t tag = MeshTag;
    Mesh mesh;
    // The mesh's vertex and index storage, counted in the VM's heap (see SettleMeshMemory).
    HostMemoryAccount memory;
};

// Brings the count of `record`'s mesh storage in the VM's heap up to date after a change. When the VM's memory
// budget refuses the growth, the mesh is emptied (its storage freed, its version raised), the running script
// gets the runtime error "Out of memory." and false is returned.
bool SettleMeshMemory(WrenVM* vm, MeshRecord& record);

// Every binding that changes a mesh goes through this wrapper, which settles the receiver's memory afterwards.
template <WrenForeignMethodFn Method>
void WithMeshMemory(WrenVM* vm)
{
    Method(vm);
    if (MeshRecord* record = ReadForeign<MeshRecord>(vm, 0))
    {
        (void)SettleMeshMemory(vm, *record);
    }
}

// Makes room for one more command in the frame's draw list. The list's storage counts in the VM's heap; past
// MaxDrawCommands, or when the memory budget refuses its growth, nothing changes, the running script gets the
// runtime error "Out of memory." and the result is false.
bool MakeDrawListRoom(WrenVM* vm);

// Queues a draw of `mesh`, owned by the Mesh object in `meshSlot`, and keeps that object alive until the draw list
// is cleared (the Mesh.draw and Graphics.drawMesh bindings). The list's storage counts in the VM's heap; a draw
// past MaxDrawCommands, or one whose storage the memory budget refuses, queues nothing and gives the running
// script the runtime error "Out of memory.". Returns whether the draw was queued.
bool QueueMeshDraw(WrenVM* vm, int meshSlot, const Mesh& mesh, uint32_t shader, const float* model);

// The draw mode of a script name ("triangles" 0 ... "points" 6, exact and case-sensitive); any other text gives 0.
uint8_t ParseDrawMode(const std::string& name);

// The script name of draw mode `mode`; "triangles" for a value outside 0..6.
const char* DrawModeName(uint8_t mode);

} // namespace Orvel3D
