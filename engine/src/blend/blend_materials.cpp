#include "blend/blend_materials.h"

#include <map>
#include <string>

namespace Orvel3D
{

namespace
{

constexpr int MaxTreeNodes = 100;
constexpr int MaxNodeSockets = 50;
constexpr int MaxTreeLinks = 200;

FieldAt idNameField(BlendLoadContext& ctx)
{
    return FindField(ctx, ctx.findStruct("ID"), {"name"});
}

struct NodeInfo
{
    uint64_t image = 0;
    bool isImageTexture = false;
    size_t block = 0; // where the node lies, for own-ID lookups of its sockets
    ByteView view;
};

struct SocketInfo
{
    uint64_t node = 0;
    std::string name;
};

// Field offsets of the node tree structures, looked up once per phase.
struct NodeLayout
{
    bool usable = false;
    FieldAt treeNodes, treeLinks;
    FieldAt nodeNext, nodeName, nodeInputs, nodeId, nodeIdname;
    FieldAt sockNext, sockName, sockValue;
    bool hasLinks = false;
    FieldAt linkNext, linkFrom, linkTo, linkToSock;
    int32_t rgba = -1, flt = -1;
};

NodeLayout nodeLayout(BlendLoadContext& ctx, const FieldAt& matTree)
{
    NodeLayout l;
    const int32_t tree = ctx.findStruct("bNodeTree");
    const int32_t node = ctx.findStruct("bNode");
    const int32_t sock = ctx.findStruct("bNodeSocket");
    const int32_t link = ctx.findStruct("bNodeLink");
    l.usable = tree >= 0 && node >= 0 && sock >= 0 && matTree.present;
    l.treeNodes = FindField(ctx, tree, {"nodes"});
    l.treeLinks = FindField(ctx, tree, {"links"});
    l.nodeNext = FindField(ctx, node, {"next"});
    l.nodeName = FindField(ctx, node, {"name"});
    l.nodeInputs = FindField(ctx, node, {"inputs"});
    l.nodeId = FindField(ctx, node, {"id"});
    l.nodeIdname = FindField(ctx, node, {"idname"});
    l.sockNext = FindField(ctx, sock, {"next"});
    l.sockName = FindField(ctx, sock, {"name"});
    l.sockValue = FindField(ctx, sock, {"default_value"});
    l.hasLinks = link >= 0 && l.treeLinks.present;
    l.linkNext = FindField(ctx, link, {"next"});
    l.linkFrom = FindField(ctx, link, {"fromnode"});
    l.linkTo = FindField(ctx, link, {"tonode"});
    l.linkToSock = FindField(ctx, link, {"tosock"});
    l.rgba = ctx.findStruct("bNodeSocketValueRGBA");
    l.flt = ctx.findStruct("bNodeSocketValueFloat");
    l.usable = l.usable && l.treeNodes.present && l.nodeNext.present;
    return l;
}

uint64_t readPtr(BlendLoadContext& ctx, const ByteView& v, const FieldAt& f)
{
    return f.fits(v, static_cast<uint64_t>(ctx.id.ptrSize)) ? v.ptr(f.off, ctx.id.ptrSize) : 0;
}

std::string readName(const ByteView& v, const FieldAt& f, uint64_t maxLen)
{
    return f.present ? TrimRight(v.text(f.off, maxLen)) : std::string();
}

// Walks the input sockets of one node (at most MaxNodeSockets, never revisiting one), calling `fn` with each
// socket's old address, view and block.
template <typename Fn> void forEachSocket(BlendLoadContext& ctx, const NodeLayout& l, const NodeInfo& node, Fn fn)
{
    uint64_t p = readPtr(ctx, node.view, l.nodeInputs);
    VisitSet seen;
    for (int n = 0; p != 0 && n < MaxNodeSockets && seen.firstVisit(p); ++n)
    {
        const auto sock = ResolveExact(ctx, p, node.block);
        if (!sock)
            break;
        fn(p, *sock);
        p = readPtr(ctx, sock->view, l.sockNext);
    }
}

// A value block that a socket's "default_value" names: the struct `s`, 16 bytes, in a "DATA" block.
std::optional<ByteView> valueBlock(BlendLoadContext& ctx, uint64_t addr, size_t from, int32_t s)
{
    if (s < 0)
        return std::nullopt;
    const auto hit = ResolveExact(ctx, addr, from);
    if (!hit || !hit->view.fits(0, 16))
        return std::nullopt;
    const BlendBlock& b = ctx.blocks[hit->block];
    if (b.sdnaIndex != static_cast<uint32_t>(s) || std::string(b.code, 4) != std::string("DATA", 4))
        return std::nullopt;
    return hit->view;
}

// The nodes of one tree and their input sockets, at most MaxTreeNodes nodes, each once.
struct TreeNodes
{
    std::map<uint64_t, NodeInfo> nodes;
    std::map<uint64_t, SocketInfo> sockets;
    uint64_t principled = 0; // the Principled node, 0 when the tree has none
};

TreeNodes readTreeNodes(BlendLoadContext& ctx, const NodeLayout& l, const Resolved& tree)
{
    TreeNodes out;
    uint64_t p = readPtr(ctx, tree.view, l.treeNodes);
    VisitSet seenNodes;
    for (int n = 0; p != 0 && n < MaxTreeNodes && seenNodes.firstVisit(p); ++n)
    {
        const auto hit = ResolveExact(ctx, p, tree.block);
        if (!hit)
            break;
        NodeInfo info;
        info.block = hit->block;
        info.view = hit->view;
        const std::string name = readName(hit->view, l.nodeName, 64);
        const std::string idname = readName(hit->view, l.nodeIdname, 64);
        info.isImageTexture = idname == "ShaderNodeTexImage" || name.find("Image Texture") != std::string::npos;
        if (info.isImageTexture)
            info.image = readPtr(ctx, hit->view, l.nodeId);
        if (name.find("Principled") != std::string::npos)
            out.principled = p;
        forEachSocket(ctx, l, info, [&](uint64_t addr, const Resolved& sock) {
            out.sockets[addr] = SocketInfo{p, readName(sock.view, l.sockName, 64)};
        });
        out.nodes[p] = info;
        p = readPtr(ctx, hit->view, l.nodeNext);
    }
    return out;
}

// Image textures linked into the Principled node's inputs; returns true when one feeds its base colour.
bool readTextureLinks(BlendLoadContext& ctx, const NodeLayout& l, const PhaseState& state, const Resolved& tree,
                      const TreeNodes& t, BlendMaterialData& mat)
{
    bool baseFromTree = false;
    uint64_t q = readPtr(ctx, tree.view, l.treeLinks);
    VisitSet seenLinks;
    for (int n = 0; q != 0 && n < MaxTreeLinks && seenLinks.firstVisit(q); ++n)
    {
        const auto link = ResolveExact(ctx, q, tree.block);
        if (!link)
            break;
        const auto from = t.nodes.find(readPtr(ctx, link->view, l.linkFrom));
        const auto sock = t.sockets.find(readPtr(ctx, link->view, l.linkToSock));
        q = readPtr(ctx, link->view, l.linkNext);
        if (readPtr(ctx, link->view, l.linkTo) != t.principled || from == t.nodes.end() ||
            !from->second.isImageTexture || from->second.image == 0 || sock == t.sockets.end())
            continue;
        const auto tex = state.imageIndex.find(from->second.image);
        if (tex == state.imageIndex.end())
            continue;
        const auto index = static_cast<int32_t>(tex->second);
        const std::string& target = sock->second.name;
        if (target == "Base Color")
        {
            mat.baseColorTexture = index;
            baseFromTree = true;
        }
        else if (target == "Metallic")
            mat.metallicTexture = index;
        else if (target == "Roughness")
            mat.roughnessTexture = index;
        else if (target == "Normal")
            mat.normalTexture = index;
    }
    return baseFromTree;
}

// The Principled node's own input values; returns true when it gave the base colour.
bool readPrincipledValues(BlendLoadContext& ctx, const NodeLayout& l, const NodeInfo& principled,
                          BlendMaterialData& mat)
{
    bool baseFromTree = false;
    forEachSocket(ctx, l, principled, [&](uint64_t, const Resolved& sock) {
        const uint64_t value = readPtr(ctx, sock.view, l.sockValue);
        if (value == 0)
            return;
        const std::string name = readName(sock.view, l.sockName, 64);
        if (name == "Base Color")
        {
            const auto rgba = valueBlock(ctx, value, sock.block, l.rgba);
            baseFromTree = rgba.has_value();
            if (rgba)
                for (int i = 0; i < 4; ++i)
                    mat.baseColor[i] = rgba->f32(static_cast<uint64_t>(i) * 4);
            return;
        }
        float* target = name == "Metallic"                                     ? &mat.metallic
                        : name == "Roughness"                                  ? &mat.roughness
                        : name == "Alpha"                                      ? &mat.alpha
                        : (name == "Specular IOR Level" || name == "Specular") ? &mat.specular
                                                                               : nullptr;
        if (!target)
            return;
        if (const auto f = valueBlock(ctx, value, sock.block, l.flt))
            *target = f->f32(4);
    });
    return baseFromTree;
}

// Steps 4 to 7 of one material's node tree; returns true when the tree supplied the base colour.
bool readNodeTree(BlendLoadContext& ctx, const NodeLayout& l, const PhaseState& state, const Resolved& tree,
                  BlendMaterialData& mat)
{
    TreeNodes t = readTreeNodes(ctx, l, tree);
    bool baseFromTree = false;
    if (l.hasLinks && t.principled != 0)
        baseFromTree = readTextureLinks(ctx, l, state, tree, t, mat);
    if (t.principled != 0 && mat.baseColorTexture == -1)
        baseFromTree = readPrincipledValues(ctx, l, t.nodes[t.principled], mat);
    return baseFromTree;
}

// The material's own values, used when its node tree gives no base colour.
struct MaterialFields
{
    FieldAt diffuse, r, g, b, a, metallic, roughness, specular;
};

MaterialFields materialFields(BlendLoadContext& ctx, int32_t material)
{
    MaterialFields f;
    f.diffuse = FindField(ctx, material, {"diffuse_color"});
    // Current files have no "diffuse_color": the material's viewport colour is the four floats r, g, b, a.
    f.r = FindField(ctx, material, {"r"});
    f.g = FindField(ctx, material, {"g"});
    f.b = FindField(ctx, material, {"b"});
    f.a = FindField(ctx, material, {"a"});
    f.metallic = FindField(ctx, material, {"metallic"});
    f.roughness = FindField(ctx, material, {"roughness"});
    f.specular = FindField(ctx, material, {"specular_intensity", "spec"});
    return f;
}

void readMaterialValues(const ByteView& e, const MaterialFields& f, BlendMaterialData& mat)
{
    if (f.diffuse.fits(e, 16))
        for (int i = 0; i < 4; ++i)
            mat.baseColor[i] = e.f32(f.diffuse.off + static_cast<uint64_t>(i) * 4);
    else if (!f.diffuse.present && f.r.fits(e, 4) && f.g.fits(e, 4) && f.b.fits(e, 4))
    {
        mat.baseColor[0] = e.f32(f.r.off);
        mat.baseColor[1] = e.f32(f.g.off);
        mat.baseColor[2] = e.f32(f.b.off);
        mat.baseColor[3] = f.a.fits(e, 4) ? e.f32(f.a.off) : 1.0f;
    }
    if (f.metallic.fits(e, 4))
        mat.metallic = e.f32(f.metallic.off);
    if (f.roughness.fits(e, 4))
        mat.roughness = e.f32(f.roughness.off);
    if (f.specular.fits(e, 4))
        mat.specular = e.f32(f.specular.off);
}

} // namespace

void ReadImages(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result)
{
    const int32_t image = ctx.findStruct("Image");
    if (image < 0)
        return;
    const int32_t packedFile = ctx.findStruct("PackedFile");
    const FieldAt idName = idNameField(ctx);
    const FieldAt path = FindField(ctx, image, {"name"});
    const FieldAt packed = FindField(ctx, image, {"packedfile"});
    const FieldAt pfSize = FindField(ctx, packedFile, {"size"});
    const FieldAt pfData = FindField(ctx, packedFile, {"data"});
    const auto ptrSize = static_cast<uint64_t>(ctx.id.ptrSize);
    ForEachElement(ctx, "IM", [&](const BlockElement& el) {
        const ByteView& e = el.view;
        BlendTextureData tex;
        if (idName.fits(e, 66))
            tex.name = ReadIdNameWithoutCode(e, idName.off);
        if (path.fits(e, 1024))
        {
            tex.path = TrimRight(e.text(path.off, 1024));
            if (tex.path.size() >= 2 && tex.path.compare(0, 2, "//") == 0)
                tex.path.erase(0, 2);
        }
        const auto pf =
            packed.fits(e, ptrSize) ? ResolveExact(ctx, e.ptr(packed.off, ctx.id.ptrSize), el.block) : std::nullopt;
        if (pf && pfSize.fits(pf->view, 4) && pfData.fits(pf->view, ptrSize))
        {
            const int32_t size = pf->view.i32(pfSize.off);
            const auto data =
                size >= 1 ? ResolveExact(ctx, pf->view.ptr(pfData.off, ctx.id.ptrSize), pf->block) : std::nullopt;
            if (data && data->view.fits(0, static_cast<uint64_t>(size)) &&
                OutputBudget::take(state.budget.packedBytes, OutputBudget::MaxPackedBytes, static_cast<uint64_t>(size),
                                   "packed image bytes", ctx.diag))
            {
                tex.packed = true;
                tex.packedBytes.assign(data->view.data(), data->view.data() + size);
            }
        }
        if (tex.path.empty() && !tex.packed)
            return true;
        if (!OutputBudget::take(state.budget.records, OutputBudget::MaxRecords, 1, "images", ctx.diag))
            return false;
        state.imageIndex[el.addr] = static_cast<uint32_t>(result.textures.size());
        result.textures.push_back(std::move(tex));
        return true;
    });
}

void ReadMaterials(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result)
{
    const int32_t material = ctx.findStruct("Material");
    if (material < 0)
        return;
    const FieldAt idName = idNameField(ctx);
    const MaterialFields fields = materialFields(ctx, material);
    const FieldAt treeField = FindField(ctx, material, {"nodetree"});
    const NodeLayout layout = nodeLayout(ctx, treeField);
    ForEachElement(ctx, "MA", [&](const BlockElement& el) {
        if (!OutputBudget::take(state.budget.records, OutputBudget::MaxRecords, 1, "materials", ctx.diag))
            return false;
        const ByteView& e = el.view;
        BlendMaterialData mat;
        if (idName.fits(e, 66))
            mat.name = ReadIdNameWithoutCode(e, idName.off);
        bool baseFromTree = false;
        if (layout.usable)
            if (const auto tree = ResolveExact(ctx, readPtr(ctx, e, treeField), el.block))
                baseFromTree = readNodeTree(ctx, layout, state, *tree, mat);
        if (!baseFromTree)
            readMaterialValues(e, fields, mat);
        state.materialIndex[el.addr] = static_cast<uint32_t>(result.materials.size());
        result.materials.push_back(std::move(mat));
        return true;
    });
}

} // namespace Orvel3D
