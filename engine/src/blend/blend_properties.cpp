#include "blend/blend_properties.h"

#include "blend/blend_read.h"

namespace Orvel3D
{

namespace
{

constexpr int MaxDepth = 32;
constexpr uint8_t PropString = 0;
constexpr uint8_t PropInt = 1;
constexpr uint8_t PropArray = 5;
constexpr uint8_t PropGroup = 6;

// Offsets of the IDProperty fields used by the walk. The members of the property's data record are found
// by name too: their offsets moved between Blender versions (the integer value sits at 32 in current
// files); the historical offsets apply only when the catalogue lacks the data struct.
struct PropLayout
{
    uint64_t size = 0;
    uint32_t type = 0, name = 0, next = 0, data = 0;
    uint32_t pointer = 0, groupFirst = 8, val = 24;
};

struct Walk
{
    BlendLoadContext& ctx;
    const PropLayout& l;
    RawStrings& strings;
    RawInts& ints;
    VisitSet seen;

    void list(uint64_t first, size_t from, int depth);
};

void Walk::list(uint64_t a, size_t from, int depth)
{
    const int32_t ptrSize = ctx.id.ptrSize;
    while (a != 0 && depth < MaxDepth && seen.firstVisit(a))
    {
        const auto hit = ResolveAny(ctx, a, from);
        if (!hit || !hit->view.fits(0, l.size))
            return;
        const ByteView rec = hit->view.sub(0, l.size);
        const uint8_t kind = rec.u8(l.type, 0);
        std::string name = rec.text(l.name, 64);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (!name.empty())
        {
            const uint64_t child = rec.ptr(l.data + l.groupFirst, ptrSize);
            const uint64_t text = rec.ptr(l.data + l.pointer, ptrSize);
            if (kind == PropArray || kind == PropGroup)
                list(child != 0 ? child : text, hit->block, depth + 1);
            else if (kind == PropString && rec.fits(l.data + l.pointer, 8))
            {
                const auto at = ResolveAny(ctx, text, hit->block);
                std::string value = at ? at->view.text(0, at->view.size()) : std::string();
                // Many properties may name one large text: copies count against the load's work.
                if (!ctx.work.take(value.size() / 16))
                    return;
                strings[name] = std::move(value);
            }
            else if (kind == PropInt && rec.fits(l.data + l.val, 4))
                ints[name] = rec.i32(l.data + l.val);
        }
        a = rec.ptr(l.next, ptrSize);
    }
}

} // namespace

void collectIdPropertiesToMap(BlendLoadContext& ctx, uint64_t propsAddress, size_t from, RawStrings& rawStrings,
                              RawInts& rawInts)
{
    rawStrings.clear();
    rawInts.clear();
    const int32_t prop = ctx.id.structIdProp;
    if (propsAddress == 0 || prop < 0)
        return;
    const auto hit = ResolveAny(ctx, propsAddress, from);
    PropLayout l;
    l.size = ctx.sizeOf(prop);
    if (!hit || l.size == 0 || !hit->view.fits(0, l.size))
        return;
    const FieldAt type = FindField(ctx, prop, {"type"});
    const FieldAt data = FindField(ctx, prop, {"data"});
    const FieldAt next = FindField(ctx, prop, {"next", "*next"});
    const FieldAt name = FindField(ctx, prop, {"name", "name[64]"});
    if (!type.present || !data.present || !next.present || !name.present)
        return;
    l.type = type.off;
    l.data = data.off;
    l.next = next.off;
    l.name = name.off;
    const int32_t dataStruct = ctx.findStruct("IDPropertyData");
    if (dataStruct >= 0)
    {
        const FieldAt pointer = FindField(ctx, dataStruct, {"pointer"});
        const FieldAt group = FindField(ctx, dataStruct, {"group"});
        const FieldAt val = FindField(ctx, dataStruct, {"val"});
        l.pointer = pointer.present ? pointer.off : l.pointer;
        l.groupFirst = group.present ? group.off : l.groupFirst;
        l.val = val.present ? val.off : l.val;
    }
    const int32_t ptrSize = ctx.id.ptrSize;
    uint64_t start = 0;
    if (ctx.blocks[hit->block].sdnaIndex == static_cast<uint32_t>(prop))
    {
        const uint8_t kind = hit->view.u8(l.type, 0);
        if (kind == PropArray || kind == PropGroup)
        {
            start = hit->view.ptr(l.data + l.groupFirst, ptrSize);
            if (start == 0)
                start = hit->view.ptr(l.data + l.pointer, ptrSize);
        }
        else
            start = propsAddress;
    }
    else
        start = hit->view.ptr(0, ptrSize);
    Walk walk{ctx, l, rawStrings, rawInts, {}};
    walk.list(start, hit->block, 0);
}

namespace
{

std::string lookupString(const RawStrings& raw, const std::string& key, const std::string& prefixed)
{
    if (auto it = raw.find(key); it != raw.end() && !it->second.empty())
        return it->second;
    if (auto it = raw.find(prefixed); it != raw.end() && !it->second.empty())
        return it->second;
    for (const auto& [name, value] : raw)
        if (!value.empty() && name.size() >= key.size() && name.compare(name.size() - key.size(), key.size(), key) == 0)
            return value;
    return {};
}

bool lookupInt(const RawInts& raw, const std::string& key, uint32_t& out)
{
    auto it = raw.find(key);
    if (it == raw.end())
        it = raw.find("orvel3d_" + key);
    if (it == raw.end())
        return false;
    out = static_cast<uint32_t>(static_cast<uint64_t>(it->second) & 0xFFFFFFFFu);
    return true;
}

void fillString(const RawStrings& raw, std::string& value, const std::string& key)
{
    if (value.empty())
        value = lookupString(raw, key, "orvel3d_" + key);
}

} // namespace

void mapRawPropsToEngine(const RawStrings& rawStrings, const RawInts& rawInts, EngineProps& props,
                         std::string* gameConfigPath)
{
    fillString(rawStrings, props.className, "class_name");
    fillString(rawStrings, props.configPath, "config_path");
    fillString(rawStrings, props.scriptPath, "script_path");
    fillString(rawStrings, props.nodeId, "node_id");
    fillString(rawStrings, props.shaderName, "shader_name");
    uint32_t value = 0;
    if (props.tags == 0 && lookupInt(rawInts, "tags", value))
        props.tags = value;
    if (props.collisionLayers == 1 && lookupInt(rawInts, "collision_layers", value))
        props.collisionLayers = value;
    if (gameConfigPath)
        fillString(rawStrings, *gameConfigPath, "game_config_path");
    const auto enabled = rawInts.find("orvel3d_enabled");
    if (enabled != rawInts.end() && enabled->second == 0)
    {
        props.className.clear();
        props.configPath.clear();
        props.scriptPath.clear();
    }
}

} // namespace Orvel3D
