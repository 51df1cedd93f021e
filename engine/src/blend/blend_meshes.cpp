/*
 * Turns the Mesh elements of a loaded file into triangle meshes, trying the legacy record layout
 * first, then the field layout, and handing any other mesh block to the layer-layout reader. Each
 * layout reads its vertex positions into source vertices and gathers corner indexes, then passes
 * both to a FaceBuilder that fan-triangulates faces and, when texture coordinates exist, emits one
 * vertex per corner. Every finished mesh passes through append, which charges the shared output
 * budget and records the element's old address in state.meshIndex. Materials are assigned in a
 * last pass, and only to meshes recorded that way.
 */
#include "blend/blend_meshes.h"

#include "blend/blend_axes.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace Orvel3D
{

// Keeps references to the load's work budget and to the source vertices, so both must outlive the
// builder; the capacities reserved here only speed up appends and never limit the output.
FaceBuilder::FaceBuilder(WorkBudget& loadWork, const std::vector<BlendVertex>& sourceVertices, ByteView cornerArray,
                         ByteView uvArray, bool withUv, uint32_t firstEmitted, uint64_t vertexLimit,
                         uint64_t indexLimit)
    : work(loadWork), source(sourceVertices), corners(cornerArray), uvs(uvArray), hasUv(withUv), emitBase(firstEmitted),
      vertexRoom(vertexLimit), indexRoom(indexLimit)
{
    // Faces over distinct corners give fewer triangles than corners: a hint, capped, never a promise.
    const uint64_t expected = std::min<uint64_t>(corners.size() / 4, uint64_t{1} << 20) * 3;
    // Example: a corner array of 4000 bytes holds 1000 corners, so 3000 indexes are reserved
    // unless indexRoom is smaller.
    indices.reserve(static_cast<size_t>(std::min(expected, indexRoom)));
    // Emitted vertices exist only with texture coordinates, so nothing is reserved for them
    // otherwise.
    if (hasUv)
        emitted.reserve(static_cast<size_t>(std::min(expected, vertexRoom)));
}

void FaceBuilder::face(uint64_t start, uint64_t count)
{
    // A face reaching past the corner array stops at its end, so that a corrupt count costs nothing. Every
    // corner left then lies inside the array, and each is read once: a fan shares the first corner and the
    // corner between two neighbouring triangles.
    const uint64_t available = corners.size() / 4;
    if (start >= available)
        return;
    // Example: with 10 corners available, start 8 and count 5 shrink to count 2, and that face is
    // then skipped below.
    count = std::min(count, available - start);
    if (count < 3)
        return;
    const uint32_t first = corners.u32(start * 4);
    uint32_t previous = corners.u32((start + 1) * 4);
    // A face of n corners gives n - 2 triangles: for 5 corners, k = 1, 2, 3 yields (0,1,2),
    // (0,2,3), (0,3,4) relative to start.
    for (uint64_t k = 1; k + 1 < count && !overBudget; ++k)
    {
        // Triangles that name no valid vertex cost time too, in every mesh of the load together.
        if (!work.take(WorkBudget::TriangleAttempt))
        {
            // Once set, overBudget also stops the loops of every later face call, because they
            // test it.
            overBudget = true;
            return;
        }
        const uint32_t next = corners.u32((start + k + 1) * 4);
        triangle({start, start + k, start + k + 1}, {first, previous, next});
        // The last corner of this triangle becomes the middle corner of the next one, so each
        // corner is read from the array once.
        previous = next;
    }
}

void FaceBuilder::triangle(const std::array<uint64_t, 3>& cornerAt, const std::array<uint32_t, 3>& v)
{
    // A corner naming no vertex leaves the triangle out.
    if (v[0] >= source.size() || v[1] >= source.size() || v[2] >= source.size())
        return;
    // Room is checked before anything is appended, so indices and emitted never take a partial
    // triangle.
    if (indices.size() + 3 > indexRoom || (hasUv && emitted.size() + 3 > vertexRoom))
    {
        overBudget = true;
        return;
    }
    if (!hasUv)
    {
        // Without texture coordinates, the indexes name source vertices directly and emitted stays
        // empty.
        indices.insert(indices.end(), v.begin(), v.end());
        return;
    }
    for (size_t i = 0; i < 3; ++i)
    {
        // Each corner gets its own new vertex, numbered after the emitBase vertices that the mesh
        // already holds, so that corners sharing a position can carry different texture
        // coordinates.
        indices.push_back(emitBase + static_cast<uint32_t>(emitted.size()));
        BlendVertex& vert = emitted.emplace_back(source[v[i]]);
        // Texture coordinates are stored per corner as two 4-byte floats, so corner c starts at
        // byte c * 8.
        const uint64_t at = cornerAt[i] * 8;
        if (uvs.fits(at, 8))
        {
            vert.uv[0] = uvs.f32(at);
            // V is flipped, so a stored 0.25 becomes 0.75.
            vert.uv[1] = 1.0f - uvs.f32(at + 4);
        }
        else
        {
            // When fewer than 8 bytes remain, at most u is read, with a fallback of 0, and v is
            // set to 0.
            vert.uv[0] = uvs.f32(at, 0.0f);
            vert.uv[1] = 0.0f;
        }
    }
}

std::optional<ByteView> ResolveArray(BlendLoadContext& ctx, uint64_t ptr, size_t from, uint64_t length,
                                     WrapperRule rule)
{
    // A pointer that names no position resolves to nothing, and the array is then absent.
    const auto hit = ResolveExact(ctx, ptr, from);
    if (!hit)
        return std::nullopt;
    const BlendBlock& b = ctx.blocks[hit->block];
    const int32_t wrapperStruct = ctx.findStruct("AttributeArray");
    // A block of the attribute-array struct counts as a wrapper under every rule, when the
    // catalogue has that struct.
    bool isWrapper = wrapperStruct > 0 && b.sdnaIndex == static_cast<uint32_t>(wrapperStruct);
    switch (rule)
    {
    case WrapperRule::Length24Short:
        // Example: a 24-byte block for a 36-byte array is a wrapper, but for a 12-byte array it is
        // the array itself.
        isWrapper = isWrapper || (b.len == 24 && b.len < length);
        break;
    case WrapperRule::Length24OrShort:
        isWrapper = isWrapper || b.len == 24 || b.len < length;
        break;
    case WrapperRule::Length24:
        isWrapper = isWrapper || b.len == 24;
        break;
    }
    if (!isWrapper)
    {
        // A direct array must hold all `length` bytes, or nothing is returned.
        if (!hit->view.fits(0, length))
            return std::nullopt;
        return hit->view;
    }
    const FieldAt data = FindField(ctx, wrapperStruct, {"data"});
    // The wrapper's "data" pointer is resolved with the wrapper's own block as its starting point.
    const auto arr = ResolveExact(ctx, hit->view.ptr(data.off, ctx.id.ptrSize), hit->block);
    if (!arr || !arr->view.fits(0, length))
        return std::nullopt;
    return arr->view;
}

namespace
{

// Caps element counts so that products such as totvert * 12 and totpoly * 4 + 4 stay far inside 64
// bits.
constexpr uint64_t MaxCount = 0x7FFFFFFFu;

bool isMeshBlock(const BlendBlock& b, int32_t meshStruct)
{
    // Only "ME" blocks of the Mesh struct that hold data and at least one element start a mesh
    // block.
    return CodeStartsWith(b, "ME") && b.data && b.count >= 1 && b.sdnaIndex == static_cast<uint32_t>(meshStruct);
}

uint64_t readPtr(BlendLoadContext& ctx, const ByteView& v, const FieldAt& f)
{
    // Returns 0 for a missing field or one that lies past the element, and 0 reads as a null
    // pointer everywhere in this phase.
    return f.fits(v, static_cast<uint64_t>(ctx.id.ptrSize)) ? v.ptr(f.off, ctx.id.ptrSize) : 0;
}

uint32_t readCount(const ByteView& v, const FieldAt& f)
{
    const int32_t n = f.fits(v, 4) ? v.i32(f.off) : 0;
    // Returns 0 for a missing field or a negative count, so later loops simply run zero times.
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Vertices at the origin with the default colour, for `count` positions of `positions` (three floats each).
std::vector<BlendVertex> makeVertices(const ByteView& positions, uint64_t count, uint64_t stride, uint64_t at)
{
    // Elements start with their default values, and stopping at the first position that does not
    // fit leaves the remaining vertices at those defaults.
    std::vector<BlendVertex> out(count);
    for (uint64_t v = 0; v < count; ++v)
    {
        const uint64_t off = at + v * stride;
        if (!positions.fits(off, 12))
            break;
        for (int i = 0; i < 3; ++i)
            out[v].position[i] = positions.f32(off + static_cast<uint64_t>(i) * 4);
    }
    return out;
}

// Room left in the load's budget.
uint64_t room(uint64_t used, uint64_t cap)
{
    // Saturates at 0, so a counter already past its cap leaves no room and never wraps.
    return used < cap ? cap - used : 0;
}

// Holds the per-load state of the mesh phase; run fills its maps first, and every reader depends
// on them.
class MeshPhase
{
public:
    MeshPhase(BlendLoadContext& loadCtx, PhaseState& phaseState, LoadBlendResult& out)
        : ctx(loadCtx), state(phaseState), result(out)
    {
    }
    void run();

private:
    struct LegacyLayout;
    struct FieldLayout;
    bool useLegacy(size_t bi);
    LegacyLayout legacyLayout();
    void readLegacy(size_t bi);
    bool legacyFaces(const LegacyLayout& l, const ByteView& polys, const ByteView& loops, uint64_t totpoly,
                     BlendMeshData& mesh);
    void readFieldLayout(size_t bi);
    bool fieldLayoutFaces(const FieldLayout& l, const ByteView& e, size_t bi, const ByteView& corners, uint64_t totloop,
                          uint64_t totpoly, BlendMeshData& mesh);
    void assignMaterials();
    // Converts and appends `mesh` for element `j` of block `bi` when the budget allows.
    void append(size_t bi, uint64_t j, BlendMeshData&& mesh);
    bool chargeVertexCopy(uint64_t count) { return ChargeVertexCopy(ctx, state, count); }

    BlendLoadContext& ctx;
    PhaseState& state;
    LoadBlendResult& result;
    // Stays -1 until run finds the Mesh struct, and no reader runs before that.
    int32_t meshStruct = -1;
    // The byte size of one Mesh element; element j of a block starts at j * meshSize, both in the
    // block body and at its old address.
    uint64_t meshSize = 0;
    // For each mesh block index, the "DATA" blocks that follow it up to the next mesh block; other
    // kinds of block in between neither end the list nor join it.
    std::map<size_t, std::vector<size_t>> dataLists;
    // Every "DATA" block that has data, keyed by body length, for the layer layout's choice by
    // size and content.
    std::map<uint64_t, std::vector<size_t>> dataBySize;
    // Blocks already chosen by content, shared by every layer-layout block of the load, so that no
    // data block serves two meshes.
    std::set<size_t> used;
};

} // namespace

bool ChargeVertexCopy(BlendLoadContext& ctx, const PhaseState& state, uint64_t count)
{
    // Many elements may share one large array: a copy that the output could not keep is never made, and
    // every copy is charged before it is made.
    return count <= room(state.budget.vertices, OutputBudget::MaxVertices) &&
           ctx.work.take(count * WorkBudget::VertexCopy);
}

namespace
{

void MeshPhase::append(size_t bi, uint64_t j, BlendMeshData&& mesh)
{
    OutputBudget& budget = state.budget;
    const uint64_t nv = mesh.vertices.size();
    const uint64_t ni = mesh.indices.size();
    // The vertex count is charged first; when the index count then fails, the vertex charge is
    // given back, so a dropped mesh leaves the output budget unchanged.
    if (!OutputBudget::take(budget.vertices, OutputBudget::MaxVertices, nv, "mesh vertices", ctx.diag))
        return;
    if (!OutputBudget::take(budget.indices, OutputBudget::MaxIndices, ni, "mesh indices", ctx.diag))
    {
        budget.vertices -= nv;
        return;
    }
    // Keyed by the element's old address, the same value an object's data pointer holds, so
    // readObjectData and assignMaterials can find this mesh.
    state.meshIndex[ctx.blocks[bi].oldAddr + j * meshSize] = static_cast<uint32_t>(result.meshes.size());
    result.meshes.push_back(std::move(mesh));
}

void MeshPhase::run()
{
    meshStruct = ctx.findStruct("Mesh");
    // Without a Mesh struct or its size, no element can be located, and the phase produces
    // nothing.
    if (meshStruct < 0)
        return;
    meshSize = ctx.sizeOf(meshStruct);
    if (meshSize == 0)
        return;
    // Points into dataLists, whose entries keep their addresses while others are inserted, so
    // later "DATA" blocks append to the latest mesh block.
    std::vector<size_t>* current = nullptr;
    for (size_t bi = 0; bi < ctx.blocks.size(); ++bi)
    {
        const BlendBlock& b = ctx.blocks[bi];
        const bool isData = std::memcmp(b.code, "DATA", 4) == 0;
        if (isData && b.data)
            dataBySize[b.len].push_back(bi);
        if (isMeshBlock(b, meshStruct))
            current = &dataLists[bi];
        else if (current && isData)
            current->push_back(bi);
    }
    // Each mesh block is read by one layout only, chosen in this order: legacy, then field layout,
    // then layer layout.
    for (const auto& [bi, list] : dataLists)
    {
        if (useLegacy(bi))
        {
            readLegacy(bi);
            continue;
        }
        // The field-layout test depends only on the Mesh struct, so it gives the same answer for
        // every block.
        const bool fieldLayout = ctx.findField(meshStruct, "vert_positions") >= 0 &&
                                 ctx.findField(meshStruct, "corner_verts") >= 0 &&
                                 ctx.findField(meshStruct, "totvert") >= 0 && ctx.findField(meshStruct, "totpoly") >= 0;
        if (fieldLayout)
        {
            readFieldLayout(bi);
            continue;
        }
        const size_t block = bi;
        // The job holds pointers to this phase's list and maps, which live as long as the call.
        const MeshBlockJob job{block, meshStruct, &list, &used, &dataBySize};
        ReadLayerLayoutBlock(ctx, state, job,
                             [&](uint64_t j, BlendMeshData&& mesh) { append(block, j, std::move(mesh)); });
    }
    // Runs after every mesh exists, so that meshIndex is complete.
    assignMaterials();
}

// The legacy reader takes the block when the catalogue knows the legacy records and one element before
// any unreadable one points at legacy vertex or loop arrays.
bool MeshPhase::useLegacy(size_t bi)
{
    const int32_t mvert = ctx.findStruct("MVert");
    const int32_t mpoly = ctx.findStruct("MPoly");
    const int32_t mloop = ctx.findStruct("MLoop");
    if (mvert < 0 || mpoly < 0 || mloop < 0)
        return false;
    const FieldAt vertPtr = FindField(ctx, meshStruct, {"mvert", "verts"});
    const FieldAt loopPtr = FindField(ctx, meshStruct, {"mloop", "loop"});
    if (!vertPtr.present || !FindField(ctx, meshStruct, {"totvert"}).present ||
        !FindField(ctx, meshStruct, {"mpoly", "poly"}).present || !FindField(ctx, meshStruct, {"totpoly"}).present ||
        !loopPtr.present)
        return false;
    const BlendBlock& b = ctx.blocks[bi];
    for (uint64_t j = 0; j < b.count; ++j)
    {
        // An element that does not fit whole in the block ends the search with false.
        const ByteView e = blockView(b).sub(j * meshSize, meshSize);
        if (e.empty())
            return false;
        // Current files keep stale legacy pointers that name no block: only a pointer that resolves counts.
        if (ResolveExact(ctx, readPtr(ctx, e, vertPtr), bi) || ResolveExact(ctx, readPtr(ctx, e, loopPtr), bi))
            return true;
    }
    return false;
}

// The legacy records' fields, looked up once per mesh block; `usable` is false when one is missing.
struct MeshPhase::LegacyLayout
{
    // All record fields and all three record sizes are required; the Mesh pointer and count fields
    // were already tested in useLegacy.
    bool usable = false;
    FieldAt co, loopstart, polyLoops, loopV;
    uint64_t vertSize = 0, polySize = 0, loopSize = 0;
    FieldAt vertPtr, totvert, polyPtr, totpoly, loopPtr;
};

MeshPhase::LegacyLayout MeshPhase::legacyLayout()
{
    LegacyLayout l;
    const int32_t mvert = ctx.findStruct("MVert");
    const int32_t mpoly = ctx.findStruct("MPoly");
    const int32_t mloop = ctx.findStruct("MLoop");
    l.co = FindField(ctx, mvert, {"co"});
    l.loopstart = FindField(ctx, mpoly, {"loopstart"});
    l.polyLoops = FindField(ctx, mpoly, {"totloop"});
    l.loopV = FindField(ctx, mloop, {"v"});
    l.vertSize = ctx.sizeOf(mvert);
    l.polySize = ctx.sizeOf(mpoly);
    l.loopSize = ctx.sizeOf(mloop);
    l.vertPtr = FindField(ctx, meshStruct, {"mvert", "verts"});
    l.totvert = FindField(ctx, meshStruct, {"totvert"});
    l.polyPtr = FindField(ctx, meshStruct, {"mpoly", "poly"});
    l.totpoly = FindField(ctx, meshStruct, {"totpoly"});
    l.loopPtr = FindField(ctx, meshStruct, {"mloop", "loop"});
    l.usable = l.co.present && l.loopstart.present && l.polyLoops.present && l.loopV.present && l.vertSize != 0 &&
               l.polySize != 0 && l.loopSize != 0;
    return l;
}

void MeshPhase::readLegacy(size_t bi)
{
    const LegacyLayout l = legacyLayout();
    if (!l.usable)
        return;
    const BlendBlock& b = ctx.blocks[bi];
    for (uint64_t j = 0; j < b.count; ++j)
    {
        const ByteView e = blockView(b).sub(j * meshSize, meshSize);
        if (e.empty())
            break;
        const auto verts = ResolveExact(ctx, readPtr(ctx, e, l.vertPtr), bi);
        const auto loops = ResolveExact(ctx, readPtr(ctx, e, l.loopPtr), bi);
        // Vertex counts are bounded by the bytes that back them.
        const uint64_t totvert =
            verts ? std::min<uint64_t>(readCount(e, l.totvert), verts->view.size() / l.vertSize) : 0;
        // Elements without vertices, without a loop array or with no budget are skipped, and the
        // vertex copy is charged only when a mesh is actually built.
        if (!verts || !loops || totvert == 0 || !chargeVertexCopy(totvert))
            continue;
        BlendMeshData mesh;
        // Vertex records are vertSize bytes apart, and each position sits at the "co" offset
        // inside its record.
        mesh.vertices = makeVertices(verts->view, totvert, l.vertSize, l.co.off);
        const uint64_t polyAddr = readPtr(ctx, e, l.polyPtr);
        const uint64_t totpoly = readCount(e, l.totpoly);
        // With no face count or face pointer, the mesh is kept with vertices only.
        if (totpoly != 0 && polyAddr != 0)
        {
            const auto polys = ResolveExact(ctx, polyAddr, bi);
            // A face pointer that does not resolve, or faces that run out of budget, drop the
            // whole element.
            if (!polys || !legacyFaces(l, polys->view, loops->view, totpoly, mesh))
                continue;
        }
        convertMeshToEngineCoordinates(mesh);
        append(bi, j, std::move(mesh));
    }
}

bool MeshPhase::legacyFaces(const LegacyLayout& l, const ByteView& polys, const ByteView& loops, uint64_t totpoly,
                            BlendMeshData& mesh)
{
    // Corner c is loop record c; its "v" values are gathered into a plain corner array for the builder.
    const uint64_t loopCount = loops.size() / l.loopSize;
    // Gathering the corners costs one unit of work each, charged before the copy.
    if (!ctx.work.take(loopCount))
        return false;
    std::vector<uint8_t> cornerBytes(static_cast<size_t>(loopCount * 4));
    for (uint64_t c = 0; c < loopCount; ++c)
    {
        // An unreadable "v" becomes 0xFFFFFFFF, which never names a vertex, because vertex counts
        // come from positive 32-bit counts, so triangle leaves its triangles out.
        const uint32_t v = loops.u32(c * l.loopSize + l.loopV.off, 0xFFFFFFFFu);
        std::memcpy(cornerBytes.data() + c * 4, &v, 4);
    }
    // No texture coordinates here, so the vertex room is 0 and unused, and only the index budget
    // limits output.
    FaceBuilder faces(ctx.work, mesh.vertices, ByteView(cornerBytes.data(), cornerBytes.size()), ByteView(), false, 0,
                      0, room(state.budget.indices, OutputBudget::MaxIndices));
    for (uint64_t p = 0; p < totpoly && !faces.overBudget; ++p)
    {
        const uint64_t at = p * l.polySize;
        // The first face record that does not fit ends the reading; the faces read before it are
        // kept.
        if (!polys.fits(at + l.polyLoops.off, 4) || !polys.fits(at + l.loopstart.off, 4))
            break;
        const int32_t n = polys.i32(at + l.polyLoops.off);
        const int32_t s = polys.i32(at + l.loopstart.off);
        // Faces with fewer than 3 corners or a negative start are skipped.
        if (n >= 3 && s >= 0)
            faces.face(static_cast<uint64_t>(s), static_cast<uint64_t>(n));
    }
    if (faces.overBudget)
        return false;
    mesh.indices = std::move(faces.indices);
    return true;
}

// The field layout's fields, looked up once per mesh block.
struct MeshPhase::FieldLayout
{
    FieldAt positions, corners, offsets, totvert, totpoly, totloop, ldata;
    int32_t cd = -1, cdl = -1;
};

void MeshPhase::readFieldLayout(size_t bi)
{
    FieldLayout l;
    l.positions = FindField(ctx, meshStruct, {"vert_positions"});
    l.corners = FindField(ctx, meshStruct, {"corner_verts"});
    l.offsets = FindField(ctx, meshStruct, {"face_offsets"});
    l.totvert = FindField(ctx, meshStruct, {"totvert"});
    l.totpoly = FindField(ctx, meshStruct, {"totpoly"});
    l.totloop = FindField(ctx, meshStruct, {"totloop"});
    l.ldata = FindField(ctx, meshStruct, {"ldata"});
    l.cd = ctx.findStruct("CustomData");
    l.cdl = ctx.findStruct("CustomDataLayer");
    const BlendBlock& b = ctx.blocks[bi];
    for (uint64_t j = 0; j < b.count; ++j)
    {
        const ByteView e = blockView(b).sub(j * meshSize, meshSize);
        if (e.empty())
            break;
        // The corner count only sizes the corner array; faces are bounded again by the bytes
        // actually resolved.
        const uint64_t totloop = std::min<uint64_t>(readCount(e, l.totloop), MaxCount);
        const uint64_t totvert = std::min<uint64_t>(readCount(e, l.totvert), MaxCount);
        if (totvert == 0)
            continue;
        // Positions are tightly packed 12-byte triples, so the array must hold totvert * 12 bytes.
        const auto positions = ResolveArray(ctx, readPtr(ctx, e, l.positions), bi, totvert * 12);
        if (!positions || !chargeVertexCopy(totvert))
            continue;
        BlendMeshData mesh;
        mesh.vertices = makeVertices(*positions, totvert, 12, 0);
        const uint64_t totpoly = std::min<uint64_t>(readCount(e, l.totpoly), MaxCount);
        const uint64_t cornerPtr = readPtr(ctx, e, l.corners);
        // Corners are looked up only when there are faces, which keeps totpoly nonzero for the
        // division in fieldLayoutFaces.
        const auto corners = cornerPtr && totpoly ? ResolveArray(ctx, cornerPtr, bi, totloop * 4) : std::nullopt;
        // A mesh without a corner array or with no corners is kept with vertices only; a mesh
        // whose faces run out of budget is dropped.
        if (corners && totloop != 0 && !fieldLayoutFaces(l, e, bi, *corners, totloop, totpoly, mesh))
            continue;
        convertMeshToEngineCoordinates(mesh);
        append(bi, j, std::move(mesh));
    }
}

// Faces from the face offsets, else uniform faces of totloop / totpoly corners; texture coordinates from
// the corner layers, with emitted vertices appended after the element's own. False when the mesh must be
// dropped (the budget ran out).
bool MeshPhase::fieldLayoutFaces(const FieldLayout& l, const ByteView& e, size_t bi, const ByteView& corners,
                                 uint64_t totloop, uint64_t totpoly, BlendMeshData& mesh)
{
    // The element's own vertex count, which is also the number of the first emitted vertex.
    const uint64_t totvert = mesh.vertices.size();
    std::optional<Resolved> uv;
    if (l.ldata.present && l.cd >= 0 && l.cdl >= 0)
    {
        const ByteView cdView = e.sub(l.ldata.off, ctx.sizeOf(l.cd));
        uint64_t addr = 0;
        // The names are tried in order, and the first layer found supplies the texture
        // coordinates.
        for (const char* name : {"UVMap", ".uv_map", "uv_map"})
            if (!uv)
                uv = findCustomDataAttribute(ctx, cdView, bi, l.cd, l.cdl, name, addr);
    }
    // The vertex room adds back the element's own vertices, because they are charged to the output
    // budget only at append, while the cap covers them together with the emitted ones.
    FaceBuilder faces(ctx.work, mesh.vertices, corners, uv ? uv->view : ByteView(), uv.has_value(),
                      static_cast<uint32_t>(totvert), room(state.budget.vertices + totvert, OutputBudget::MaxVertices),
                      room(state.budget.indices, OutputBudget::MaxIndices));
    // Offsets hold totpoly + 1 entries, and face f spans corners offsets[f] up to offsets[f + 1].
    const auto offsets =
        l.offsets.present ? ResolveArray(ctx, readPtr(ctx, e, l.offsets), bi, totpoly * 4 + 4) : std::nullopt;
    if (offsets)
        for (uint64_t f = 0; f < totpoly && !faces.overBudget; ++f)
        {
            const uint64_t start = offsets->u32(f * 4);
            const uint64_t end = offsets->u32(f * 4 + 4);
            // Example: offsets 0, 4, 7 give a face of 4 corners and one of 3; any span outside
            // totloop or shorter than 3 corners is skipped.
            if (start < totloop && end <= totloop && end >= start + 3)
                faces.face(start, end - start);
        }
    // The uniform fallback runs when no offsets gave a triangle: 24 corners over 6 faces give
    // quads at corners 0, 4, 8, 12, 16, 20.
    const uint64_t n = totloop / totpoly;
    if (faces.indices.empty() && n >= 3)
        for (uint64_t f = 0; f < totpoly && !faces.overBudget; ++f)
            faces.face(n * f, n);
    if (faces.overBudget)
        return false;
    mesh.indices = std::move(faces.indices);
    // With texture coordinates, the indexes name only emitted vertices, but the element's own
    // vertices stay in front of them.
    mesh.vertices.insert(mesh.vertices.end(), faces.emitted.begin(), faces.emitted.end());
    return true;
}

// Only the first material slot counts. The slot array is read at the position its pointer resolves to
// (own ID first), not at the start of whatever block holds it.
void MeshPhase::assignMaterials()
{
    const FieldAt mat = FindField(ctx, meshStruct, {"mat"});
    // Without materials, without a "mat" field or without any mesh, there is nothing to link.
    if (state.materialIndex.empty() || !mat.present || state.meshIndex.empty())
        return;
    for (const auto& [bi, list] : dataLists)
    {
        const BlendBlock& b = ctx.blocks[bi];
        for (uint64_t j = 0; j < b.count; ++j)
        {
            const ByteView e = blockView(b).sub(j * meshSize, meshSize);
            if (e.empty())
                break;
            // Only elements that produced a mesh are in meshIndex; the index is also checked
            // against the result's size.
            const auto mesh = state.meshIndex.find(b.oldAddr + j * meshSize);
            if (mesh == state.meshIndex.end() || mesh->second >= result.meshes.size())
                continue;
            const auto slots = ResolveExact(ctx, readPtr(ctx, e, mat), bi);
            // Eight bytes are required even when pointers are 4 bytes wide.
            if (!slots || !slots->view.fits(0, 8))
                continue;
            // The first pointer of the slot array is the material's old address, which
            // materialIndex maps to its position in result.materials.
            const auto index = state.materialIndex.find(slots->view.ptr(0, ctx.id.ptrSize));
            if (index == state.materialIndex.end() || index->second >= result.materials.size())
                continue;
            BlendMeshData& out = result.meshes[mesh->second];
            out.materialIndex = static_cast<int32_t>(index->second);
            // Every vertex, emitted ones included, takes the material's base colour in place of
            // its default colour.
            for (BlendVertex& v : out.vertices)
                std::memcpy(v.color, result.materials[index->second].baseColor, sizeof(v.color));
        }
    }
}

} // namespace

void ReadMeshes(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result)
{
    // The phase object lives only for this call; everything it produces stays in state and result.
    MeshPhase(ctx, state, result).run();
}

} // namespace Orvel3D
