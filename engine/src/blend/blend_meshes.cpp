#include "blend/blend_meshes.h"

#include "blend/blend_axes.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace Orvel3D
{

FaceBuilder::FaceBuilder(WorkBudget& work, const std::vector<BlendVertex>& source, ByteView corners, ByteView uvs,
                         bool hasUv, uint32_t emitBase, uint64_t vertexRoom, uint64_t indexRoom)
    : m_work(work), m_source(source), m_corners(corners), m_uvs(uvs), m_hasUv(hasUv), m_emitBase(emitBase),
      m_vertexRoom(vertexRoom), m_indexRoom(indexRoom)
{
    // Faces over distinct corners give fewer triangles than corners: a hint, capped, never a promise.
    const uint64_t expected = std::min<uint64_t>(m_corners.size() / 4, uint64_t{1} << 20) * 3;
    indices.reserve(static_cast<size_t>(std::min(expected, m_indexRoom)));
    if (m_hasUv)
        emitted.reserve(static_cast<size_t>(std::min(expected, m_vertexRoom)));
}

void FaceBuilder::face(uint64_t start, uint64_t count)
{
    // A face reaching past the corner array stops at its end, so that a corrupt count costs nothing.
    const uint64_t available = m_corners.size() / 4;
    if (start >= available)
        return;
    count = std::min(count, available - start);
    for (uint64_t k = 1; k + 1 < count && !overBudget; ++k)
    {
        // Triangles that name no valid vertex cost time too, in every mesh of the load together.
        if (!m_work.take(1))
        {
            overBudget = true;
            return;
        }
        triangle(start, start + k, start + k + 1);
    }
}

void FaceBuilder::triangle(uint64_t c0, uint64_t c1, uint64_t c2)
{
    const uint64_t corners[3] = {c0, c1, c2};
    uint32_t v[3];
    for (int i = 0; i < 3; ++i)
    {
        // A corner past the corner array is never read: the triangle is left out.
        if (corners[i] > (~0ull >> 3) || !m_corners.fits(corners[i] * 4, 4))
            return;
        v[i] = m_corners.u32(corners[i] * 4);
        if (v[i] >= m_source.size())
            return;
    }
    if (indices.size() + 3 > m_indexRoom || (m_hasUv && emitted.size() + 3 > m_vertexRoom))
    {
        overBudget = true;
        return;
    }
    for (int i = 0; i < 3; ++i)
    {
        if (!m_hasUv)
        {
            indices.push_back(v[i]);
            continue;
        }
        BlendVertex vert = m_source[v[i]];
        const uint64_t at = corners[i] * 8;
        vert.uv[0] = m_uvs.f32(at, 0.0f);
        vert.uv[1] = m_uvs.fits(at, 8) ? 1.0f - m_uvs.f32(at + 4) : 0.0f;
        indices.push_back(m_emitBase + static_cast<uint32_t>(emitted.size()));
        emitted.push_back(vert);
    }
}

std::optional<ByteView> ResolveArray(BlendLoadContext& ctx, uint64_t ptr, size_t from, uint64_t length,
                                     WrapperRule rule)
{
    const auto hit = ResolveExact(ctx, ptr, from);
    if (!hit)
        return std::nullopt;
    const BlendBlock& b = ctx.blocks[hit->block];
    const int32_t wrapperStruct = ctx.findStruct("AttributeArray");
    bool isWrapper = wrapperStruct > 0 && b.sdnaIndex == static_cast<uint32_t>(wrapperStruct);
    switch (rule)
    {
    case WrapperRule::Length24Short:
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
        if (!hit->view.fits(0, length))
            return std::nullopt;
        return hit->view;
    }
    const FieldAt data = FindField(ctx, wrapperStruct, {"data"});
    const auto arr = ResolveExact(ctx, hit->view.ptr(data.off, ctx.id.ptrSize), hit->block);
    if (!arr || !arr->view.fits(0, length))
        return std::nullopt;
    return arr->view;
}

namespace
{

constexpr uint64_t kMaxCount = 0x7FFFFFFFu;

bool isMeshBlock(const BlendBlock& b, int32_t meshStruct)
{
    return CodeStartsWith(b, "ME") && b.data && b.count >= 1 && b.sdnaIndex == static_cast<uint32_t>(meshStruct);
}

uint64_t readPtr(BlendLoadContext& ctx, const ByteView& v, const FieldAt& f)
{
    return f.fits(v, static_cast<uint64_t>(ctx.id.ptrSize)) ? v.ptr(f.off, ctx.id.ptrSize) : 0;
}

uint32_t readCount(const ByteView& v, const FieldAt& f)
{
    const int32_t n = f.fits(v, 4) ? v.i32(f.off) : 0;
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Vertices at the origin with the default colour, for `count` positions of `positions` (three floats each).
std::vector<BlendVertex> makeVertices(const ByteView& positions, uint64_t count, uint64_t stride, uint64_t at)
{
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
    return used < cap ? cap - used : 0;
}

class MeshPhase
{
public:
    MeshPhase(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result)
        : m_ctx(ctx), m_state(state), m_result(result)
    {
    }
    void run();

private:
    bool useLegacy(size_t bi);
    void readLegacy(size_t bi);
    void readFieldLayout(size_t bi);
    void assignMaterials();
    // Converts and appends `mesh` for element `j` of block `bi` when the budget allows.
    void append(size_t bi, uint64_t j, BlendMeshData&& mesh);
    bool chargeVertexCopy(uint64_t count) { return ChargeVertexCopy(m_ctx, m_state, count); }

    BlendLoadContext& m_ctx;
    PhaseState& m_state;
    LoadBlendResult& m_result;
    int32_t m_mesh = -1;
    uint64_t m_size = 0;
    std::map<size_t, std::vector<size_t>> m_dataLists;
    std::map<uint64_t, std::vector<size_t>> m_dataBySize;
    std::set<size_t> m_used;
};

} // namespace

bool ChargeVertexCopy(BlendLoadContext& ctx, const PhaseState& state, uint64_t count)
{
    // Many elements may share one large array: a copy that the output could not keep is never made, and
    // every copy is charged before it is made.
    return count <= room(state.budget.vertices, OutputBudget::kVertices) &&
           ctx.work.take(count * WorkBudget::VertexCopy);
}

namespace
{

void MeshPhase::append(size_t bi, uint64_t j, BlendMeshData&& mesh)
{
    OutputBudget& budget = m_state.budget;
    const uint64_t nv = mesh.vertices.size();
    const uint64_t ni = mesh.indices.size();
    if (!OutputBudget::take(budget.vertices, OutputBudget::kVertices, nv, "mesh vertices", m_ctx.diag))
        return;
    if (!OutputBudget::take(budget.indices, OutputBudget::kIndices, ni, "mesh indices", m_ctx.diag))
    {
        budget.vertices -= nv;
        return;
    }
    m_state.meshIndex[m_ctx.blocks[bi].oldAddr + j * m_size] = static_cast<uint32_t>(m_result.meshes.size());
    m_result.meshes.push_back(std::move(mesh));
}

void MeshPhase::run()
{
    m_mesh = m_ctx.findStruct("Mesh");
    if (m_mesh < 0)
        return;
    m_size = m_ctx.sizeOf(m_mesh);
    if (m_size == 0)
        return;
    std::vector<size_t>* current = nullptr;
    for (size_t bi = 0; bi < m_ctx.blocks.size(); ++bi)
    {
        const BlendBlock& b = m_ctx.blocks[bi];
        const bool isData = std::memcmp(b.code, "DATA", 4) == 0;
        if (isData && b.data)
            m_dataBySize[b.len].push_back(bi);
        if (isMeshBlock(b, m_mesh))
            current = &m_dataLists[bi];
        else if (current && isData)
            current->push_back(bi);
    }
    for (const auto& [bi, list] : m_dataLists)
    {
        if (useLegacy(bi))
        {
            readLegacy(bi);
            continue;
        }
        const bool fieldLayout = m_ctx.findField(m_mesh, "vert_positions") >= 0 &&
                                 m_ctx.findField(m_mesh, "corner_verts") >= 0 &&
                                 m_ctx.findField(m_mesh, "totvert") >= 0 && m_ctx.findField(m_mesh, "totpoly") >= 0;
        if (fieldLayout)
        {
            readFieldLayout(bi);
            continue;
        }
        const size_t block = bi;
        const MeshBlockJob job{block, m_mesh, &list, &m_used, &m_dataBySize};
        ReadLayerLayoutBlock(m_ctx, m_state, job,
                             [&](uint64_t j, BlendMeshData&& mesh) { append(block, j, std::move(mesh)); });
    }
    assignMaterials();
}

// The legacy reader takes the block when the catalogue knows the legacy records and one element before
// any unreadable one points at legacy vertex or loop arrays.
bool MeshPhase::useLegacy(size_t bi)
{
    const int32_t mvert = m_ctx.findStruct("MVert");
    const int32_t mpoly = m_ctx.findStruct("MPoly");
    const int32_t mloop = m_ctx.findStruct("MLoop");
    if (mvert < 0 || mpoly < 0 || mloop < 0)
        return false;
    const FieldAt vertPtr = FindField(m_ctx, m_mesh, {"mvert", "verts"});
    const FieldAt loopPtr = FindField(m_ctx, m_mesh, {"mloop", "loop"});
    if (!vertPtr.present || !FindField(m_ctx, m_mesh, {"totvert"}).present ||
        !FindField(m_ctx, m_mesh, {"mpoly", "poly"}).present || !FindField(m_ctx, m_mesh, {"totpoly"}).present ||
        !loopPtr.present)
        return false;
    const BlendBlock& b = m_ctx.blocks[bi];
    for (uint64_t j = 0; j < b.count; ++j)
    {
        const ByteView e = blockView(b).sub(j * m_size, m_size);
        if (e.empty())
            return false;
        // Current files keep stale legacy pointers that name no block: only a pointer that resolves counts.
        if (ResolveExact(m_ctx, readPtr(m_ctx, e, vertPtr), bi) || ResolveExact(m_ctx, readPtr(m_ctx, e, loopPtr), bi))
            return true;
    }
    return false;
}

void MeshPhase::readLegacy(size_t bi)
{
    const int32_t mvert = m_ctx.findStruct("MVert");
    const int32_t mpoly = m_ctx.findStruct("MPoly");
    const int32_t mloop = m_ctx.findStruct("MLoop");
    const FieldAt co = FindField(m_ctx, mvert, {"co"});
    const FieldAt loopstart = FindField(m_ctx, mpoly, {"loopstart"});
    const FieldAt polyLoops = FindField(m_ctx, mpoly, {"totloop"});
    const FieldAt loopV = FindField(m_ctx, mloop, {"v"});
    if (!co.present || !loopstart.present || !polyLoops.present || !loopV.present)
        return;
    const uint64_t vertSize = m_ctx.sizeOf(mvert);
    const uint64_t polySize = m_ctx.sizeOf(mpoly);
    const uint64_t loopSize = m_ctx.sizeOf(mloop);
    if (vertSize == 0 || polySize == 0 || loopSize == 0)
        return;
    const FieldAt vertPtr = FindField(m_ctx, m_mesh, {"mvert", "verts"});
    const FieldAt totvertF = FindField(m_ctx, m_mesh, {"totvert"});
    const FieldAt polyPtr = FindField(m_ctx, m_mesh, {"mpoly", "poly"});
    const FieldAt totpolyF = FindField(m_ctx, m_mesh, {"totpoly"});
    const FieldAt loopPtr = FindField(m_ctx, m_mesh, {"mloop", "loop"});
    const BlendBlock& b = m_ctx.blocks[bi];
    for (uint64_t j = 0; j < b.count; ++j)
    {
        const ByteView e = blockView(b).sub(j * m_size, m_size);
        if (e.empty())
            break;
        const auto verts = ResolveExact(m_ctx, readPtr(m_ctx, e, vertPtr), bi);
        const auto loops = ResolveExact(m_ctx, readPtr(m_ctx, e, loopPtr), bi);
        // Vertex counts are bounded by the bytes that back them.
        const uint64_t totvert = verts ? std::min<uint64_t>(readCount(e, totvertF), verts->view.size() / vertSize) : 0;
        if (!verts || !loops || totvert == 0 || !chargeVertexCopy(totvert))
            continue;
        BlendMeshData mesh;
        mesh.vertices = makeVertices(verts->view, totvert, vertSize, co.off);
        const uint64_t polyAddr = readPtr(m_ctx, e, polyPtr);
        const uint64_t totpoly = readCount(e, totpolyF);
        if (totpoly != 0 && polyAddr != 0)
        {
            const auto polys = ResolveExact(m_ctx, polyAddr, bi);
            if (!polys)
                continue;
            // Corner c is loop record c; the builder reads its "v" through a strided view.
            const ByteView loopView = loops->view;
            std::vector<uint8_t> cornerBytes;
            const uint64_t loopCount = loopView.size() / loopSize;
            if (!m_ctx.work.take(loopCount))
                continue;
            cornerBytes.resize(static_cast<size_t>(loopCount * 4));
            for (uint64_t c = 0; c < loopCount; ++c)
            {
                const uint32_t v = loopView.u32(c * loopSize + loopV.off, 0xFFFFFFFFu);
                std::memcpy(cornerBytes.data() + c * 4, &v, 4);
            }
            FaceBuilder faces(m_ctx.work, mesh.vertices, ByteView(cornerBytes.data(), cornerBytes.size()), ByteView(),
                              false, 0, 0, room(m_state.budget.indices, OutputBudget::kIndices));
            for (uint64_t p = 0; p < totpoly && !faces.overBudget; ++p)
            {
                const uint64_t at = p * polySize;
                if (!polys->view.fits(at + polyLoops.off, 4) || !polys->view.fits(at + loopstart.off, 4))
                    break;
                const int32_t n = polys->view.i32(at + polyLoops.off);
                const int32_t s = polys->view.i32(at + loopstart.off);
                if (n >= 3 && s >= 0)
                    faces.face(static_cast<uint64_t>(s), static_cast<uint64_t>(n));
            }
            if (faces.overBudget)
                continue;
            mesh.indices = std::move(faces.indices);
        }
        convertMeshToEngineCoordinates(mesh);
        append(bi, j, std::move(mesh));
    }
}

void MeshPhase::readFieldLayout(size_t bi)
{
    const FieldAt positionsF = FindField(m_ctx, m_mesh, {"vert_positions"});
    const FieldAt cornersF = FindField(m_ctx, m_mesh, {"corner_verts"});
    const FieldAt offsetsF = FindField(m_ctx, m_mesh, {"face_offsets"});
    const FieldAt totvertF = FindField(m_ctx, m_mesh, {"totvert"});
    const FieldAt totpolyF = FindField(m_ctx, m_mesh, {"totpoly"});
    const FieldAt totloopF = FindField(m_ctx, m_mesh, {"totloop"});
    const FieldAt ldata = FindField(m_ctx, m_mesh, {"ldata"});
    const int32_t cd = m_ctx.findStruct("CustomData");
    const int32_t cdl = m_ctx.findStruct("CustomDataLayer");
    const BlendBlock& b = m_ctx.blocks[bi];
    for (uint64_t j = 0; j < b.count; ++j)
    {
        const ByteView e = blockView(b).sub(j * m_size, m_size);
        if (e.empty())
            break;
        const uint64_t totloop = std::min<uint64_t>(readCount(e, totloopF), kMaxCount);
        const uint64_t totvert = std::min<uint64_t>(readCount(e, totvertF), kMaxCount);
        if (totvert == 0)
            continue;
        const auto positions = ResolveArray(m_ctx, readPtr(m_ctx, e, positionsF), bi, totvert * 12);
        if (!positions || !chargeVertexCopy(totvert))
            continue;
        BlendMeshData mesh;
        mesh.vertices = makeVertices(*positions, totvert, 12, 0);
        const uint64_t totpoly = std::min<uint64_t>(readCount(e, totpolyF), kMaxCount);
        const uint64_t cornerPtr = readPtr(m_ctx, e, cornersF);
        const auto corners = cornerPtr && totpoly ? ResolveArray(m_ctx, cornerPtr, bi, totloop * 4) : std::nullopt;
        if (corners && totloop != 0)
        {
            std::optional<Resolved> uv;
            if (ldata.present && cd >= 0 && cdl >= 0)
            {
                const ByteView cdView = e.sub(ldata.off, m_ctx.sizeOf(cd));
                uint64_t addr = 0;
                for (const char* name : {"UVMap", ".uv_map", "uv_map"})
                    if (!uv)
                        uv = findCustomDataAttribute(m_ctx, cdView, bi, cd, cdl, name, addr);
            }
            FaceBuilder faces(m_ctx.work, mesh.vertices, *corners, uv ? uv->view : ByteView(), uv.has_value(),
                              static_cast<uint32_t>(totvert),
                              room(m_state.budget.vertices + totvert, OutputBudget::kVertices),
                              room(m_state.budget.indices, OutputBudget::kIndices));
            const auto offsets =
                offsetsF.present ? ResolveArray(m_ctx, readPtr(m_ctx, e, offsetsF), bi, totpoly * 4 + 4) : std::nullopt;
            if (offsets)
                for (uint64_t f = 0; f < totpoly && !faces.overBudget; ++f)
                {
                    const uint64_t start = offsets->u32(f * 4);
                    const uint64_t end = offsets->u32(f * 4 + 4);
                    if (start < totloop && end <= totloop && end >= start + 3)
                        faces.face(start, end - start);
                }
            const uint64_t n = totloop / totpoly;
            if (faces.indices.empty() && n >= 3)
                for (uint64_t f = 0; f < totpoly && !faces.overBudget; ++f)
                    faces.face(n * f, n);
            if (faces.overBudget)
                continue;
            mesh.indices = std::move(faces.indices);
            mesh.vertices.insert(mesh.vertices.end(), faces.emitted.begin(), faces.emitted.end());
        }
        convertMeshToEngineCoordinates(mesh);
        append(bi, j, std::move(mesh));
    }
}

// Only the first material slot counts. The slot array is read at the position its pointer resolves to
// (own ID first), not at the start of whatever block holds it.
void MeshPhase::assignMaterials()
{
    const FieldAt mat = FindField(m_ctx, m_mesh, {"mat"});
    if (m_state.materialIndex.empty() || !mat.present || m_state.meshIndex.empty())
        return;
    for (const auto& [bi, list] : m_dataLists)
    {
        const BlendBlock& b = m_ctx.blocks[bi];
        for (uint64_t j = 0; j < b.count; ++j)
        {
            const ByteView e = blockView(b).sub(j * m_size, m_size);
            if (e.empty())
                break;
            const auto mesh = m_state.meshIndex.find(b.oldAddr + j * m_size);
            if (mesh == m_state.meshIndex.end() || mesh->second >= m_result.meshes.size())
                continue;
            const auto slots = ResolveExact(m_ctx, readPtr(m_ctx, e, mat), bi);
            if (!slots || !slots->view.fits(0, 8))
                continue;
            const auto index = m_state.materialIndex.find(slots->view.ptr(0, m_ctx.id.ptrSize));
            if (index == m_state.materialIndex.end() || index->second >= m_result.materials.size())
                continue;
            BlendMeshData& out = m_result.meshes[mesh->second];
            out.materialIndex = static_cast<int32_t>(index->second);
            for (BlendVertex& v : out.vertices)
                std::memcpy(v.color, m_result.materials[index->second].baseColor, sizeof(v.color));
        }
    }
}

} // namespace

void ReadMeshes(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result)
{
    MeshPhase(ctx, state, result).run();
}

} // namespace Orvel3D
