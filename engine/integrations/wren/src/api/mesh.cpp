/*
 * Implements the foreign Mesh class for Wren scripts. Each binding reads its receiver's MeshRecord
 * from slot 0 and edits or reports the Mesh's vertices, index map, draw mode and draw range; most
 * edits raise mesh.version so that users of the mesh see a change. Bindings that can change
 * storage size are wrapped in WithMeshMemory, which afterwards settles the record's
 * HostMemoryAccount through SettleMeshMemory; a refused budget empties the mesh and raises "Out of
 * memory.". The index-taking setters first check growth with mayGrowTo. Draw-mode numbers are
 * positions in s_drawModeNames.
 */
#include "wren/api/mesh.h"

#include "log/logger.h"

#include <algorithm>
#include <array>

namespace Orvel3D
{

namespace
{

// The position in this array is the draw-mode number: ParseDrawMode returns the index of the
// matching name and DrawModeName indexes by it, so reordering it changes what stored modes mean.
constexpr std::array<const char*, 7> s_drawModeNames{"triangles", "trianglestrip", "trianglefan", "lines",
                                                     "linestrip", "lineloop",      "points"};

Mesh& receiverMesh(WrenVM* vm)
{
    return ReceiverRecord<MeshRecord>(vm).mesh;
}

// Whether growing to `vertexCount` vertices is allowed; warns naming `call` when it is not.
bool mayGrowTo(const Mesh& mesh, int64_t vertexCount, const char* call)
{
    // Growth within the current size always passes, so writes inside the mesh are never refused.
    // For example, a 2,000,000-vertex mesh accepts an end of 1,500,000, while an empty mesh
    // refuses 1,048,577 because the limit is 1 << 20 = 1,048,576.
    if (vertexCount <= static_cast<int64_t>(mesh.vertices.size()) || vertexCount <= MaxScriptGrownVertices)
    {
        return true;
    }
    ORVEL_WARN("{}: {} vertices is past the limit of {}; the mesh is unchanged", call, vertexCount,
               MaxScriptGrownVertices);
    return false;
}

void Mesh_allocate(WrenVM* vm)
{
    // A null record means no object was made, and nothing further is set.
    MeshRecord* record = NewForeignRecord<MeshRecord>(vm, 0, 0);
    if (record == nullptr)
    {
        return;
    }
    // The vertex list is optional; without a List the mesh starts empty and its version stays
    // unchanged.
    if (SlotIsList(vm, 1))
    {
        // The storage this takes is counted afterwards, because the class binding wraps allocate
        // in WithMeshMemory.
        record->mesh.vertices = WrenParseVertices(vm, 1);
        ++record->mesh.version;
    }
    // The constructor honours its draw mode like Graphics.newMesh, without a version step of its own.
    if (const char* mode = ReadString(vm, 2))
    {
        record->mesh.drawMode = ParseDrawMode(mode);
    }
}

void Mesh_finalize(void* data)
{
    static_cast<MeshRecord*>(data)->~MeshRecord();
}

void Mesh_setVertices(WrenVM* vm)
{
    // A non-List argument is a silent no-op that leaves the version as it was.
    if (!SlotIsList(vm, 1))
    {
        return;
    }
    Mesh& mesh = receiverMesh(vm);
    mesh.vertices = WrenParseVertices(vm, 1);
    ++mesh.version;
}

void Mesh_setVertices_range(WrenVM* vm)
{
    if (!SlotIsList(vm, 1))
    {
        return;
    }
    // A negative start clamps to 0, while a count of zero or less ends the call before anything is
    // parsed.
    const int32_t start = std::max(ReadInt32(vm, 2), 0);
    const int32_t count = ReadInt32(vm, 3);
    if (count <= 0)
    {
        return;
    }
    const std::vector<VertexPC> parsed = WrenParseVertices(vm, 1);
    if (parsed.empty())
    {
        return;
    }
    Mesh& mesh = receiverMesh(vm);
    // n is the smaller of count and the list length. For example, start 10, count 5 and a 3-vertex
    // list give n = 3 and end = 13; an 8-vertex mesh grows to 13, vertices 8..9 are default
    // VertexPC values and 10..12 are copied.
    const size_t n = std::min(static_cast<size_t>(count), parsed.size());
    // The end is computed in 64 bits, so a start near INT32_MAX plus n cannot overflow before
    // mayGrowTo sees it.
    const int64_t end = static_cast<int64_t>(start) + static_cast<int64_t>(n);
    if (!mayGrowTo(mesh, end, "Mesh.setVertices(vertices, start, count)"))
    {
        return;
    }
    // The mesh only ever grows here; a range inside it keeps its size.
    if (mesh.vertices.size() < static_cast<size_t>(end))
    {
        mesh.vertices.resize(static_cast<size_t>(end));
    }
    std::copy_n(parsed.begin(), n, mesh.vertices.begin() + start);
    ++mesh.version;
}

void Mesh_getVertexCount(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, static_cast<double>(receiverMesh(vm).vertices.size()));
}

// Slot 0 is the receiver, so the queued draw keeps this Mesh object alive. The draw uses no shader
// and a null model; QueueMeshDraw raises its own error, so its result is dropped.
void Mesh_draw(WrenVM* vm)
{
    (void)QueueMeshDraw(vm, 0, receiverMesh(vm), NoShader, nullptr);
}

void Mesh_getDrawMode(WrenVM* vm)
{
    wrenSetSlotString(vm, 0, DrawModeName(receiverMesh(vm).drawMode));
}

void Mesh_setDrawMode(WrenVM* vm)
{
    // A non-string argument leaves mode and version untouched. Unknown names still set mode 0
    // ("triangles") and raise the version.
    const char* mode = ReadString(vm, 1);
    if (mode == nullptr)
    {
        return;
    }
    Mesh& mesh = receiverMesh(vm);
    mesh.drawMode = ParseDrawMode(mode);
    ++mesh.version;
}

void Mesh_getDrawRange(WrenVM* vm)
{
    const Mesh& mesh = receiverMesh(vm);
    // A negative start or a count of zero or less means "no range" and reads back as null; the
    // pair -1/0 from clearDrawRange always does.
    if (mesh.rangeStart < 0 || mesh.rangeCount <= 0)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const double range[2] = {static_cast<double>(mesh.rangeStart), static_cast<double>(mesh.rangeCount)};
    WriteNumberList(vm, 0, range, 2);
}

void Mesh_setDrawRange(WrenVM* vm)
{
    Mesh& mesh = receiverMesh(vm);
    // The values are stored unchecked, so a range with a negative start reads back as null.
    mesh.rangeStart = ReadInt32(vm, 1);
    mesh.rangeCount = ReadInt32(vm, 2);
    ++mesh.version;
}

void Mesh_clearDrawRange(WrenVM* vm)
{
    Mesh& mesh = receiverMesh(vm);
    // These are the values getDrawRange treats as no range.
    mesh.rangeStart = -1;
    mesh.rangeCount = 0;
    ++mesh.version;
}

void Mesh_getVertexMap(WrenVM* vm)
{
    const Mesh& mesh = receiverMesh(vm);
    // An empty map reads as null, not as an empty List.
    if (mesh.vertexMap.empty())
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    // Converted to doubles for WriteNumberList; every uint32_t value fits exactly in a double.
    const std::vector<double> indices(mesh.vertexMap.begin(), mesh.vertexMap.end());
    WriteNumberList(vm, 0, indices.data(), static_cast<int>(indices.size()));
}

void Mesh_setVertexMap(WrenVM* vm)
{
    // Without a List the indices stay empty, so setVertexMap(null) hands the mesh an empty map.
    std::vector<uint32_t> indices;
    if (SlotIsList(vm, 1))
    {
        // Slot 2 is scratch space that receives each list element in turn.
        wrenEnsureSlots(vm, 3);
        const int count = wrenGetListCount(vm, 1);
        // More than 262,144 entries raise the error before any storage is reserved, and the mesh's
        // map stays as it was.
        if (count > MaxScriptMeshIndices)
        {
            RaiseOutOfMemory(vm);
            return;
        }
        indices.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            wrenGetListElement(vm, 1, i, 2);
            indices.push_back(ReadUint32(vm, 2));
        }
    }
    receiverMesh(vm).setVertexMap(std::move(indices));
}

void Mesh_getVertex(WrenVM* vm)
{
    const Mesh& mesh = receiverMesh(vm);
    const int32_t index = ReadInt32(vm, 1);
    // An index outside 0..size-1 returns null.
    if (index < 0 || static_cast<size_t>(index) >= mesh.vertices.size())
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const VertexPC& v = mesh.vertices[static_cast<size_t>(index)];
    // The seven numbers are position then colour: x, y, z, r, g, b, a.
    const double values[7] = {v.x, v.y, v.z, v.r, v.g, v.b, v.a};
    WriteNumberList(vm, 0, values, 7);
}

void Mesh_setVertex(WrenVM* vm)
{
    VertexPC vertex;
    // The vertex is read first, so an unreadable vertex leaves the mesh unchanged.
    if (!ReadVertexFromSlot(vm, 2, vertex))
    {
        return;
    }
    const int32_t index = ReadInt32(vm, 1);
    Mesh& mesh = receiverMesh(vm);
    // A negative index is refused silently, without the growth warning. index + 1 is formed in 64
    // bits so INT32_MAX cannot wrap.
    if (index < 0 || !mayGrowTo(mesh, static_cast<int64_t>(index) + 1, "Mesh.setVertex(index, vertex)"))
    {
        return;
    }
    // Writing past the end grows the mesh. For example, setVertex(5, v) on a 2-vertex mesh gives 6
    // vertices, and 2..4 are default VertexPC values.
    if (static_cast<size_t>(index) >= mesh.vertices.size())
    {
        mesh.vertices.resize(static_cast<size_t>(index) + 1);
    }
    mesh.vertices[static_cast<size_t>(index)] = vertex;
    ++mesh.version;
}

void Mesh_getVertexAttribute(WrenVM* vm)
{
    const char* attribute = ReadString(vm, 2);
    // Any nullopt result returns null, including the case of a non-string attribute name, which
    // skips the lookup.
    const std::optional<float> value =
        attribute != nullptr ? receiverMesh(vm).getVertexAttribute(ReadInt32(vm, 1), attribute) : std::nullopt;
    if (value)
    {
        wrenSetSlotDouble(vm, 0, static_cast<double>(*value));
    }
    else
    {
        wrenSetSlotNull(vm, 0);
    }
}

void Mesh_setVertexAttribute(WrenVM* vm)
{
    const char* attribute = ReadString(vm, 2);
    if (attribute == nullptr)
    {
        return;
    }
    const int32_t index = ReadInt32(vm, 1);
    Mesh& mesh = receiverMesh(vm);
    // The version is not raised in this binding, and the setter's result is dropped.
    if (!mayGrowTo(mesh, static_cast<int64_t>(index) + 1, "Mesh.setVertexAttribute(index, attribute, value)"))
    {
        return;
    }
    (void)mesh.setVertexAttribute(index, attribute, ToFloat(ReadNumber(vm, 3)));
}

void Mesh_flush(WrenVM* vm)
{
    // Only the version changes, which marks the mesh as changed without editing it.
    ++receiverMesh(vm).version;
}

// The entries wrapped in WithMeshMemory are the bindings whose bodies can change vertex or index
// storage; the rest only read or touch scalar fields.
constexpr std::array s_methods{
    WrenMethodBinding{"Mesh", Instance, "setVertices(_)", Guarded<WithMeshMemory<Mesh_setVertices>>},
    WrenMethodBinding{"Mesh", Instance, "setVertices(_,_,_)", Guarded<WithMeshMemory<Mesh_setVertices_range>>},
    WrenMethodBinding{"Mesh", Instance, "getVertexCount()", Guarded<Mesh_getVertexCount>},
    WrenMethodBinding{"Mesh", Instance, "draw()", Guarded<Mesh_draw>},
    WrenMethodBinding{"Mesh", Instance, "getDrawMode()", Guarded<Mesh_getDrawMode>},
    WrenMethodBinding{"Mesh", Instance, "setDrawMode(_)", Guarded<Mesh_setDrawMode>},
    WrenMethodBinding{"Mesh", Instance, "getDrawRange()", Guarded<Mesh_getDrawRange>},
    WrenMethodBinding{"Mesh", Instance, "setDrawRange(_,_)", Guarded<Mesh_setDrawRange>},
    WrenMethodBinding{"Mesh", Instance, "clearDrawRange()", Guarded<Mesh_clearDrawRange>},
    WrenMethodBinding{"Mesh", Instance, "getVertexMap()", Guarded<Mesh_getVertexMap>},
    WrenMethodBinding{"Mesh", Instance, "setVertexMap(_)", Guarded<WithMeshMemory<Mesh_setVertexMap>>},
    WrenMethodBinding{"Mesh", Instance, "getVertex(_)", Guarded<Mesh_getVertex>},
    WrenMethodBinding{"Mesh", Instance, "setVertex(_,_)", Guarded<WithMeshMemory<Mesh_setVertex>>},
    WrenMethodBinding{"Mesh", Instance, "getVertexAttribute(_,_)", Guarded<Mesh_getVertexAttribute>},
    WrenMethodBinding{"Mesh", Instance, "setVertexAttribute(_,_,_)", Guarded<WithMeshMemory<Mesh_setVertexAttribute>>},
    WrenMethodBinding{"Mesh", Instance, "flush()", Guarded<Mesh_flush>},
};
// The constructor is wrapped too, so vertices given at construction are counted.
constexpr std::array s_classes{
    WrenClassBinding{"Mesh", Guarded<WithMeshMemory<Mesh_allocate>>, Mesh_finalize},
};

} // namespace

bool SettleMeshMemory(WrenVM* vm, MeshRecord& record)
{
    // The account is opened on the first settle and tied to the VM's lifetime.
    if (!record.memory.isOpen())
    {
        record.memory = HostMemoryAccount(HostOf(vm).vmLifetime());
    }
    Mesh& mesh = record.mesh;
    // Capacity is counted, not size, because reserved storage is held memory. For example, a
    // vertex capacity of 100 and an index capacity of 300 give 100 * sizeof(VertexPC) + 1200
    // bytes.
    const auto bytes = [&mesh] {
        return mesh.vertices.capacity() * sizeof(VertexPC) + mesh.vertexMap.capacity() * sizeof(uint32_t);
    };
    if (record.memory.resize(bytes()))
    {
        return true;
    }
    // Assigning empty vectors gives the storage back; the version step tells users of the mesh
    // that it changed.
    mesh.vertices = {};
    mesh.vertexMap = {};
    ++mesh.version;
    (void)record.memory.resize(bytes());
    RaiseOutOfMemory(vm);
    return false;
}

uint8_t ParseDrawMode(const std::string& name)
{
    // The comparison is exact and case-sensitive, and the first match wins.
    for (size_t mode = 0; mode < s_drawModeNames.size(); ++mode)
    {
        if (name == s_drawModeNames[mode])
        {
            return static_cast<uint8_t>(mode);
        }
    }
    // Unknown names give 0 without a warning, so a misspelt mode draws as "triangles".
    return 0;
}

const char* DrawModeName(uint8_t mode)
{
    return mode < s_drawModeNames.size() ? s_drawModeNames[mode] : s_drawModeNames[0];
}

// The family is registered under the name "mesh".
const WrenBindingFamily MeshFamily{"mesh", s_methods, s_classes};

} // namespace Orvel3D
