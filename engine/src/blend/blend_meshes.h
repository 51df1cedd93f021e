// The mesh phase: every Mesh element becomes at most one triangle mesh in engine axes, read from the
// legacy layout (MVert/MPoly/MLoop), the field layout (vert_positions/corner_verts/face_offsets) or the
// layer layout (custom-data layers, the attribute storage, or anonymous data blocks chosen by content);
// then each mesh takes its first material slot. Every array is bounded by the bytes that back it and the
// output by the load's budget; an unreadable element yields no mesh.
#pragma once

#include "blend/blend_context.h"
#include "blend/blend_phase_state.h"
#include "blend/blend_records.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <set>
#include <vector>

namespace Orvel3D
{

// Appends the meshes of every mesh block to `result.meshes`, fills `state.meshIndex`, then assigns
// materials from `state.materialIndex`.
void ReadMeshes(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result);

// Charges the copy of `count` source vertices to the load's work budget; false (copy nothing) when the
// output budget has no room for that many vertices or the work budget is spent.
bool ChargeVertexCopy(BlendLoadContext& ctx, const PhaseState& state, uint64_t count);

// Triangulates faces over a corner array and emits vertices; shared by every mesh layout. Corner values
// and texture coordinates are read only where the arrays hold them; triangles naming a vertex at or past
// `totvert` are left out; every triangle tried is charged to the load's work budget, and building stops
// (with `overBudget` set) when that budget is spent or the output would exceed its room.
class FaceBuilder
{
public:
    FaceBuilder(WorkBudget& work, const std::vector<BlendVertex>& source, ByteView corners, ByteView uvs, bool hasUv,
                uint32_t emitBase, uint64_t vertexRoom, uint64_t indexRoom);

    // Fan-triangulates the face of `count` corners starting at corner `start`.
    void face(uint64_t start, uint64_t count);

    std::vector<BlendVertex> emitted; // vertices emitted for texture coordinates
    std::vector<uint32_t> indices;
    bool overBudget = false;

private:
    // The triangle of corners `cornerAt` (inside the corner array) whose vertex indexes are `v`.
    void triangle(const std::array<uint64_t, 3>& cornerAt, const std::array<uint32_t, 3>& v);

    WorkBudget& work; // the load's, which outlives every builder
    const std::vector<BlendVertex>& source;
    ByteView corners;
    ByteView uvs;
    bool hasUv;
    uint32_t emitBase;
    uint64_t vertexRoom;
    uint64_t indexRoom;
};

// What one mesh-block reader needs besides the context. The pointers name the mesh phase's own state,
// which outlives every reader it runs.
struct MeshBlockJob
{
    size_t block = 0;
    int32_t meshStruct = -1;
    const std::vector<size_t>* dataList = nullptr; // the "DATA" blocks after this mesh block
    std::set<size_t>* usedBlocks = nullptr;        // blocks already chosen by content, for the whole load
    // Every "DATA" block of the file by body length, in file order.
    const std::map<uint64_t, std::vector<size_t>>* dataBySize = nullptr;
};

// Receives each element of a mesh block that produced a mesh (already in engine axes), in element order.
using MeshSink = std::function<void(uint64_t element, BlendMeshData&& mesh)>;

// Reads one mesh block in the layer layout (custom-data layers, the attribute storage, or data blocks
// chosen by their size and content).
void ReadLayerLayoutBlock(BlendLoadContext& ctx, PhaseState& state, const MeshBlockJob& job, const MeshSink& sink);

// Looks up the layer called `name` in the CustomData record at `customData` (inside block `from`);
// returns its array, resolved exactly, or none. `dataAddress` receives the old address of the array of the
// last layer whose name matched.
std::optional<Resolved> findCustomDataAttribute(BlendLoadContext& ctx, const ByteView& customData, size_t from,
                                                int32_t customDataStruct, int32_t customDataLayerStruct,
                                                std::string_view name, uint64_t& dataAddress);

// When a resolved block counts as a wrapper (three pointers, the first naming the array) rather than the
// array itself. A block of the catalogue's attribute-array struct is always a wrapper, whatever its length.
enum class WrapperRule
{
    Length24Short,   // 24 bytes long and shorter than the array (field layout)
    Length24OrShort, // 24 bytes long, or shorter than the array (attribute positions)
    Length24,        // 24 bytes long (attribute corners and texture coordinates)
};

// An array of `length` bytes that `ptr` names (resolved exactly, own ID of block `from` first): the
// resolved position itself, or where a wrapper's first pointer points. None when the bytes are not there.
std::optional<ByteView> ResolveArray(BlendLoadContext& ctx, uint64_t ptr, size_t from, uint64_t length,
                                     WrapperRule rule = WrapperRule::Length24Short);

} // namespace Orvel3D
