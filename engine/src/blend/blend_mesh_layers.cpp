// The layer layout of meshes: arrays found in custom-data layers, in the attribute storage, or among the
// file's anonymous "DATA" blocks by exact size and a test of their content. Declared in blend_meshes.h.
#include "blend/blend_axes.h"
#include "blend/blend_meshes.h"

#include <cmath>
#include <cstring>

namespace Orvel3D
{

namespace
{

constexpr uint64_t MaxCount = 0x7FFFFFFFu;

uint64_t readPtr(BlendLoadContext& ctx, const ByteView& v, const FieldAt& f)
{
    return f.fits(v, static_cast<uint64_t>(ctx.id.ptrSize)) ? v.ptr(f.off, ctx.id.ptrSize) : 0;
}

uint64_t readCount(const ByteView& v, const FieldAt& f)
{
    const int32_t n = f.fits(v, 4) ? v.i32(f.off) : 0;
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

bool finiteWithin(float x, float limit)
{
    return std::isfinite(x) && std::fabs(x) <= limit;
}

bool positionsPass(const ByteView& d, uint64_t n)
{
    const uint64_t samples[5] = {0, n / 4, n / 2, (3 * n) / 4, n - 1};
    bool anyNonZero = false;
    for (uint64_t s : samples)
        for (uint64_t i = 0; i < 3; ++i)
        {
            const float x = d.f32(s * 12 + i * 4);
            if (!finiteWithin(x, 10000.0f))
                return false;
            anyNonZero = anyNonZero || std::fabs(x) > 1e-4f;
        }
    return anyNonZero;
}

bool cornersPass(const ByteView& d, uint64_t m, uint64_t totvert)
{
    for (uint64_t i = 0; i < std::min<uint64_t>(m, 10); ++i)
        if (d.u32(i * 4) >= totvert)
            return false;
    return m < 11 || (d.u32((m - 1) * 4) < totvert && d.u32((m / 2) * 4) < totvert);
}

bool uvsPass(const ByteView& d, uint64_t m)
{
    bool anyNonZero = false;
    for (uint64_t i = 0; i < std::min<uint64_t>(m, 10); ++i)
    {
        const float u = d.f32(i * 8);
        const float v = d.f32(i * 8 + 4);
        if (!finiteWithin(u, 100.0f) || !finiteWithin(v, 100.0f))
            return false;
        anyNonZero = anyNonZero || std::fabs(u) > 1e-4f || std::fabs(v) > 1e-4f;
    }
    return anyNonZero;
}

enum class Content
{
    Positions,
    Corners,
    Uvs
};

// The first unused block of exactly `length` bytes that passes the content test: the mesh block's own data
// list first, then every "DATA" block of the file (of that length, in file order). The chosen block is
// marked used.
std::optional<ByteView> byContent(BlendLoadContext& ctx, const MeshBlockJob& job, uint64_t length, Content kind,
                                  uint64_t count, uint64_t totvert)
{
    const auto test = [&](size_t bi) {
        const BlendBlock& b = ctx.blocks[bi];
        // Every candidate looked at is charged: each element of each mesh block may look at every block.
        if (!ctx.work.take(1) || b.len != length || !b.data || job.usedBlocks->count(bi))
            return false;
        const ByteView d = blockView(b);
        const bool pass = kind == Content::Positions ? positionsPass(d, count)
                          : kind == Content::Corners ? cornersPass(d, count, totvert)
                                                     : uvsPass(d, count);
        if (pass)
            job.usedBlocks->insert(bi);
        return pass;
    };
    if (length == 0)
        return std::nullopt;
    if (job.dataList)
        for (size_t bi : *job.dataList)
            if (test(bi))
                return blockView(ctx.blocks[bi]);
    const auto sameLength = job.dataBySize->find(length);
    if (sameLength != job.dataBySize->end())
        for (size_t bi : sameLength->second)
            if (test(bi))
                return blockView(ctx.blocks[bi]);
    return std::nullopt;
}

// Arrays of one element found in its attribute storage.
struct AttributeArrays
{
    std::optional<ByteView> positions;
    std::optional<ByteView> corners;
    std::optional<ByteView> uvs;
};

// Where the attribute storage and its records lie; looked up once per mesh block.
struct AttributeLayout
{
    uint32_t storageOff = 0;
    uint64_t storageSize = 0;
    FieldAt arrayF, countF, nameF, dataF;
    uint64_t attrSize = 0;
    bool usable = false;
};

AttributeLayout attributeLayout(BlendLoadContext& ctx, int32_t mesh)
{
    AttributeLayout l;
    const int32_t k = ctx.findField(mesh, "attribute_storage");
    const int32_t attribute = ctx.findStruct("Attribute");
    if (k < 0 || attribute < 0)
        return l;
    // The storage record's struct is whatever struct has the member's type.
    const uint16_t memberType = ctx.dna.structs[static_cast<size_t>(mesh)].fields[static_cast<size_t>(k)].type;
    int32_t storage = -1;
    for (size_t s = 0; s < ctx.dna.structs.size() && storage < 0; ++s)
        if (ctx.dna.structs[s].typeIndex == memberType)
            storage = static_cast<int32_t>(s);
    l.arrayF = FindField(ctx, storage, {"dna_attributes"});
    l.countF = FindField(ctx, storage, {"dna_attributes_num"});
    l.nameF = FindField(ctx, attribute, {"name"});
    l.dataF = FindField(ctx, attribute, {"data"});
    l.attrSize = ctx.sizeOf(attribute);
    l.storageOff = ctx.offsetOf(mesh, k);
    l.storageSize = ctx.sizeOf(storage);
    l.usable = l.arrayF.present && l.countF.present && l.attrSize != 0;
    return l;
}

AttributeArrays fromAttributeStorage(BlendLoadContext& ctx, const AttributeLayout& l, const ByteView& e, size_t from,
                                     uint64_t totvert, uint64_t totloop)
{
    AttributeArrays out;
    if (!l.usable)
        return out;
    const ByteView st = e.sub(l.storageOff, l.storageSize);
    const uint64_t count = readCount(st, l.countF);
    const auto records = ResolveExact(ctx, readPtr(ctx, st, l.arrayF), from);
    if (!records || count == 0)
        return out;
    for (uint64_t r = 0; r < count; ++r)
    {
        const ByteView rec = records->view.sub(r * l.attrSize, l.attrSize);
        if (rec.empty() || !ctx.work.take(1))
            break;
        const auto nameAt = ResolveExact(ctx, readPtr(ctx, rec, l.nameF), records->block);
        const std::string name = nameAt ? nameAt->view.text(0, 64) : std::string();
        const uint64_t data = readPtr(ctx, rec, l.dataF);
        if (name == "position" || name == ".position")
            out.positions = ResolveArray(ctx, data, records->block, totvert * 12, WrapperRule::Length24OrShort);
        else if (name == ".corner_vert" || name == "corner_vert")
            out.corners = ResolveArray(ctx, data, records->block, totloop * 4, WrapperRule::Length24);
        else if (name == "UVMap" || name == ".uv_map" || name == "uv_map")
            out.uvs = ResolveArray(ctx, data, records->block, totloop * 8, WrapperRule::Length24);
    }
    return out;
}

} // namespace

std::optional<Resolved> findCustomDataAttribute(BlendLoadContext& ctx, const ByteView& customData, size_t from,
                                                int32_t customDataStruct, int32_t customDataLayerStruct,
                                                std::string_view name, uint64_t& dataAddress)
{
    const FieldAt layersF = FindField(ctx, customDataStruct, {"layers"});
    const FieldAt totlayerF = FindField(ctx, customDataStruct, {"totlayer"});
    if (!layersF.present || !totlayerF.present)
        return std::nullopt;
    const uint64_t totlayer = readCount(customData, totlayerF);
    const auto layers = ResolveExact(ctx, readPtr(ctx, customData, layersF), from);
    const FieldAt typeF = FindField(ctx, customDataLayerStruct, {"type"});
    const FieldAt nameF = FindField(ctx, customDataLayerStruct, {"name"});
    const FieldAt dataF = FindField(ctx, customDataLayerStruct, {"data"});
    const uint64_t layerSize = ctx.sizeOf(customDataLayerStruct);
    if (!layers || totlayer == 0 || !typeF.present || !nameF.present || !dataF.present || layerSize == 0)
        return std::nullopt;
    for (uint64_t j = 0; j < totlayer; ++j)
    {
        const ByteView layer = layers->view.sub(j * layerSize, layerSize);
        if (layer.empty() || !ctx.work.take(1))
            return std::nullopt;
        if (layer.text(nameF.off, 64) != name)
            continue;
        dataAddress = readPtr(ctx, layer, dataF);
        if (auto hit = ResolveExact(ctx, dataAddress, layers->block))
            return hit;
    }
    return std::nullopt;
}

namespace
{

// The layer layout of one mesh block: its fields, looked up once, and the reading of its elements.
class LayerLayoutReader
{
public:
    LayerLayoutReader(BlendLoadContext& loadCtx, PhaseState& phaseState, const MeshBlockJob& meshJob)
        : ctx(loadCtx), state(phaseState), job(meshJob), attributes(attributeLayout(loadCtx, meshJob.meshStruct))
    {
        const int32_t mesh = job.meshStruct;
        cd = ctx.findStruct("CustomData");
        cdl = ctx.findStruct("CustomDataLayer");
        vdata = FindField(ctx, mesh, {"vdata"});
        ldata = FindField(ctx, mesh, {"ldata"});
        totvertF = FindField(ctx, mesh, {"totvert"});
        totpolyF = FindField(ctx, mesh, {"totpoly"});
        totloopF = FindField(ctx, mesh, {"totloop"});
        offsetsF = FindField(ctx, mesh, {"poly_offset_indices"});
        cdSize = ctx.sizeOf(cd);
    }

    bool usable() const { return cd >= 0 && cdl >= 0 && vdata.present && totvertF.present && totpolyF.present; }
    // The mesh of element `e` (already in engine axes), or none.
    std::optional<BlendMeshData> read(const ByteView& e);

private:
    struct Counts
    {
        uint64_t totvert = 0, totloop = 0, totpoly = 0;
    };
    struct Arrays
    {
        std::optional<ByteView> positions, corners, uvs;
        bool fromStorage = false;
    };

    std::optional<ByteView> layer(const ByteView& e, const FieldAt& where, const char* name, uint64_t length);
    Arrays findPositions(const ByteView& e, const Counts& n);
    void findCornersAndUvs(const ByteView& e, const Counts& n, Arrays& a);
    void buildFaces(const ByteView& e, const Counts& n, const Arrays& a, FaceBuilder& faces);

    // The load's context and phase state and the caller's job, all of which outlive the reader.
    BlendLoadContext& ctx;
    PhaseState& state;
    const MeshBlockJob& job;
    const AttributeLayout attributes;
    int32_t cd = -1, cdl = -1;
    FieldAt vdata, ldata, totvertF, totpolyF, totloopF, offsetsF;
    uint64_t cdSize = 0;
};

std::optional<ByteView> LayerLayoutReader::layer(const ByteView& e, const FieldAt& where, const char* name,
                                                 uint64_t length)
{
    if (!where.present)
        return std::nullopt;
    uint64_t ignored = 0;
    const auto hit = findCustomDataAttribute(ctx, e.sub(where.off, cdSize), job.block, cd, cdl, name, ignored);
    return hit && hit->view.fits(0, length) ? std::optional<ByteView>(hit->view) : std::nullopt;
}

// Positions from the vertex layers, else from the attribute storage (which then gives the corners and
// texture coordinates too), else from a data block chosen by its content.
LayerLayoutReader::Arrays LayerLayoutReader::findPositions(const ByteView& e, const Counts& n)
{
    Arrays a;
    for (const char* name : {"position", ".position"})
        if (!a.positions)
            a.positions = layer(e, vdata, name, n.totvert * 12);
    if (!a.positions)
    {
        const AttributeArrays attrs = fromAttributeStorage(ctx, attributes, e, job.block, n.totvert, n.totloop);
        if (attrs.positions)
        {
            a.fromStorage = true;
            a.positions = attrs.positions;
            a.corners = attrs.corners;
            a.uvs = attrs.uvs;
        }
    }
    if (!a.positions)
        a.positions = byContent(ctx, job, n.totvert * 12, Content::Positions, n.totvert, n.totvert);
    return a;
}

// Corners and texture coordinates from the corner layers, else from data blocks chosen by their content.
void LayerLayoutReader::findCornersAndUvs(const ByteView& e, const Counts& n, Arrays& a)
{
    if (a.fromStorage || n.totloop == 0)
        return;
    if (ldata.present)
    {
        for (const char* name : {".corner_vert", "corner_vert"})
            if (!a.corners)
                a.corners = layer(e, ldata, name, n.totloop * 4);
        for (const char* name : {"UVMap", ".uv_map", "uv_map"})
            if (!a.uvs)
                a.uvs = layer(e, ldata, name, n.totloop * 8);
    }
    if (!a.corners)
        a.corners = byContent(ctx, job, n.totloop * 4, Content::Corners, n.totloop, n.totvert);
    if (!a.uvs)
        a.uvs = byContent(ctx, job, n.totloop * 8, Content::Uvs, n.totloop, n.totvert);
}

// Faces from the face offsets, else (outside the attribute storage) uniform faces of totloop / totpoly.
void LayerLayoutReader::buildFaces(const ByteView& e, const Counts& n, const Arrays& a, FaceBuilder& faces)
{
    const auto offsets =
        a.corners && n.totpoly ? ResolveExact(ctx, readPtr(ctx, e, offsetsF), job.block) : std::nullopt;
    if (offsets && (n.totloop != 0 || a.fromStorage))
        for (uint64_t f = 0; f < n.totpoly && !faces.overBudget; ++f)
        {
            if (!offsets->view.fits(f * 4, 8))
                break;
            const uint64_t start = offsets->view.u32(f * 4);
            const uint64_t end = offsets->view.u32(f * 4 + 4);
            const bool inRange = a.fromStorage || (start < n.totloop && end <= n.totloop);
            if (inRange && end >= start + 3)
                faces.face(start, end - start);
        }
    if (!a.fromStorage && a.corners && faces.indices.empty() && n.totloop != 0 && n.totpoly != 0 &&
        n.totloop / n.totpoly >= 3)
        for (uint64_t f = 0; f < n.totpoly && !faces.overBudget; ++f)
            faces.face((n.totloop / n.totpoly) * f, n.totloop / n.totpoly);
}

std::optional<BlendMeshData> LayerLayoutReader::read(const ByteView& e)
{
    Counts n;
    n.totloop = std::min(readCount(e, totloopF), MaxCount);
    n.totvert = std::min(readCount(e, totvertF), MaxCount);
    n.totpoly = std::min(readCount(e, totpolyF), MaxCount);
    if (n.totvert == 0)
        return std::nullopt;
    Arrays a = findPositions(e, n);
    if (!a.positions || !ChargeVertexCopy(ctx, state, n.totvert))
        return std::nullopt;
    std::vector<BlendVertex> source(static_cast<size_t>(n.totvert));
    for (uint64_t v = 0; v < n.totvert; ++v)
        for (uint64_t i = 0; i < 3; ++i)
            source[v].position[i] = a.positions->f32(v * 12 + i * 4);
    findCornersAndUvs(e, n, a);
    const OutputBudget& budget = state.budget;
    FaceBuilder faces(ctx.work, source, a.corners ? *a.corners : ByteView(), a.uvs ? *a.uvs : ByteView(),
                      a.uvs.has_value(), 0,
                      OutputBudget::MaxVertices - std::min(budget.vertices, OutputBudget::MaxVertices),
                      OutputBudget::MaxIndices - std::min(budget.indices, OutputBudget::MaxIndices));
    buildFaces(e, n, a, faces);
    if (faces.overBudget)
        return std::nullopt;
    BlendMeshData out;
    out.indices = std::move(faces.indices);
    out.vertices = a.uvs ? std::move(faces.emitted) : std::move(source);
    convertMeshToEngineCoordinates(out);
    return out;
}

} // namespace

void ReadLayerLayoutBlock(BlendLoadContext& ctx, PhaseState& state, const MeshBlockJob& job, const MeshSink& sink)
{
    LayerLayoutReader reader(ctx, state, job);
    if (!reader.usable())
        return;
    const uint64_t size = ctx.sizeOf(job.meshStruct);
    const BlendBlock& b = ctx.blocks[job.block];
    for (uint64_t j = 0; j < b.count; ++j)
    {
        const ByteView e = blockView(b).sub(j * size, size);
        if (e.empty())
            break;
        if (auto mesh = reader.read(e))
            sink(j, std::move(*mesh));
    }
}

} // namespace Orvel3D
