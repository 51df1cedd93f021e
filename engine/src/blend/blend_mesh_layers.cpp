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

void ReadLayerLayoutBlock(BlendLoadContext& ctx, PhaseState& state, const MeshBlockJob& job, const MeshSink& sink)
{
    const int32_t cd = ctx.findStruct("CustomData");
    const int32_t cdl = ctx.findStruct("CustomDataLayer");
    const int32_t mesh = job.meshStruct;
    const FieldAt vdata = FindField(ctx, mesh, {"vdata"});
    const FieldAt ldata = FindField(ctx, mesh, {"ldata"});
    const FieldAt totvertF = FindField(ctx, mesh, {"totvert"});
    const FieldAt totpolyF = FindField(ctx, mesh, {"totpoly"});
    const FieldAt totloopF = FindField(ctx, mesh, {"totloop"});
    const FieldAt offsetsF = FindField(ctx, mesh, {"poly_offset_indices"});
    if (cd < 0 || cdl < 0 || !vdata.present || !totvertF.present || !totpolyF.present)
        return;
    const uint64_t size = ctx.sizeOf(mesh);
    const uint64_t cdSize = ctx.sizeOf(cd);
    const BlendBlock& b = ctx.blocks[job.block];
    const OutputBudget& budget = state.budget;
    const AttributeLayout attributes = attributeLayout(ctx, mesh);
    for (uint64_t j = 0; j < b.count; ++j)
    {
        const ByteView e = blockView(b).sub(j * size, size);
        if (e.empty())
            break;
        const uint64_t totloop = std::min(readCount(e, totloopF), MaxCount);
        const uint64_t totvert = std::min(readCount(e, totvertF), MaxCount);
        const uint64_t totpoly = std::min(readCount(e, totpolyF), MaxCount);
        if (totvert == 0)
            continue;
        uint64_t ignored = 0;
        std::optional<ByteView> positions;
        std::optional<ByteView> corners;
        std::optional<ByteView> uvs;
        const auto layer = [&](const FieldAt& where, const char* name, uint64_t length) -> std::optional<ByteView> {
            if (!where.present)
                return std::nullopt;
            const auto hit = findCustomDataAttribute(ctx, e.sub(where.off, cdSize), job.block, cd, cdl, name, ignored);
            return hit && hit->view.fits(0, length) ? std::optional<ByteView>(hit->view) : std::nullopt;
        };
        for (const char* name : {"position", ".position"})
            if (!positions)
                positions = layer(vdata, name, totvert * 12);
        bool fromStorage = false;
        if (!positions)
        {
            const AttributeArrays attrs = fromAttributeStorage(ctx, attributes, e, job.block, totvert, totloop);
            if (attrs.positions)
            {
                fromStorage = true;
                positions = attrs.positions;
                corners = attrs.corners;
                uvs = attrs.uvs;
            }
        }
        if (!positions)
            positions = byContent(ctx, job, totvert * 12, Content::Positions, totvert, totvert);
        if (!positions || !ChargeVertexCopy(ctx, state, totvert))
            continue;
        std::vector<BlendVertex> source;
        source.resize(static_cast<size_t>(totvert));
        for (uint64_t v = 0; v < totvert; ++v)
            for (uint64_t i = 0; i < 3; ++i)
                source[v].position[i] = positions->f32(v * 12 + i * 4);
        if (!fromStorage && ldata.present && totloop != 0)
        {
            for (const char* name : {".corner_vert", "corner_vert"})
                if (!corners)
                    corners = layer(ldata, name, totloop * 4);
            for (const char* name : {"UVMap", ".uv_map", "uv_map"})
                if (!uvs)
                    uvs = layer(ldata, name, totloop * 8);
        }
        if (!fromStorage && totloop != 0 && !corners)
            corners = byContent(ctx, job, totloop * 4, Content::Corners, totloop, totvert);
        if (!fromStorage && totloop != 0 && !uvs)
            uvs = byContent(ctx, job, totloop * 8, Content::Uvs, totloop, totvert);

        BlendMeshData out;
        FaceBuilder faces(ctx.work, source, corners ? *corners : ByteView(), uvs ? *uvs : ByteView(), uvs.has_value(),
                          0, OutputBudget::MaxVertices - std::min(budget.vertices, OutputBudget::MaxVertices),
                          OutputBudget::MaxIndices - std::min(budget.indices, OutputBudget::MaxIndices));
        const auto offsets =
            corners && totpoly ? ResolveExact(ctx, readPtr(ctx, e, offsetsF), job.block) : std::nullopt;
        if (offsets && (totloop != 0 || fromStorage))
            for (uint64_t f = 0; f < totpoly && !faces.overBudget; ++f)
            {
                if (!offsets->view.fits(f * 4, 8))
                    break;
                const uint64_t start = offsets->view.u32(f * 4);
                const uint64_t end = offsets->view.u32(f * 4 + 4);
                const bool inRange = fromStorage || (start < totloop && end <= totloop);
                if (inRange && end >= start + 3)
                    faces.face(start, end - start);
            }
        if (!fromStorage && corners && faces.indices.empty() && totloop != 0 && totpoly != 0 && totloop / totpoly >= 3)
            for (uint64_t f = 0; f < totpoly && !faces.overBudget; ++f)
                faces.face((totloop / totpoly) * f, totloop / totpoly);
        if (faces.overBudget)
            continue;
        out.indices = std::move(faces.indices);
        out.vertices = uvs ? std::move(faces.emitted) : std::move(source);
        convertMeshToEngineCoordinates(out);
        sink(j, std::move(out));
    }
}

} // namespace Orvel3D
