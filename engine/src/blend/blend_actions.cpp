/*
 * Reads the action elements of a blend file into animation records. parseActionBlocks resolves the
 * struct and field layout once through actionLayout and stops when a needed part is missing. For
 * each action element of each matching block it then reads the name, curves, frame range and
 * markers, in that order. ActionReader holds the load context, phase state and layout for the
 * whole pass, and follows file pointers only through ResolveExact, passing the block an address
 * was read from as the lookup origin. Layered channel bags take precedence over the legacy curve
 * list, and settleFrameRange needs the curves read first because it may take the range from their
 * keys.
 */
#include "blend/blend_actions.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Orvel3D
{

namespace
{

// Struct indices and field positions of the action, curve, key and marker structs. A negative
// index counts as missing in layoutUsable, and the two flags say whether the optional marker list
// and the layered channel bags can be read at all.
struct ActionLayout
{
    int32_t action = -1, fcurve = -1, key = -1, marker = -1;
    uint64_t actionSize = 0, fcurveSize = 0, keySize = 0, markerSize = 0;
    FieldAt curves, id, idName, frameStart, frameEnd, flag, markers;
    FieldAt fcNext, fcPath, fcIndex, fcBezt, fcTotvert;
    FieldAt vec;
    bool hasMarkers = false;
    FieldAt mkNext, mkFrame, mkName;
    // Layered actions: action -> strip keyframe data[] -> channel bags[] -> curves[].
    FieldAt stripData, stripDataNum;
    FieldAt bagArray, bagNum;
    FieldAt bagCurves, bagCurvesNum, bagSlot;
    bool layered = false;
};

// Each struct and field is looked up by any of several alternative names, so files that spell them
// differently map to the same layout; sizes come from the load context.
ActionLayout actionLayout(BlendLoadContext& ctx)
{
    ActionLayout l;
    l.action = FindStruct(ctx, {"Action", "bAction"});
    l.fcurve = FindStruct(ctx, {"FCurve", "bFCurve"});
    l.key = FindStruct(ctx, {"BezTriple", "Keyframe"});
    l.marker = FindStruct(ctx, {"TimeMarker", "TimelineMarker", "bTimelineMarker"});
    const int32_t id = ctx.findStruct("ID");
    l.curves = FindField(ctx, l.action, {"curves"});
    l.id = FindField(ctx, l.action, {"id"});
    l.idName = FindField(ctx, id, {"name"});
    l.frameStart = FindField(ctx, l.action, {"frame_start"});
    l.frameEnd = FindField(ctx, l.action, {"frame_end"});
    l.flag = FindField(ctx, l.action, {"flag"});
    l.markers = FindField(ctx, l.action, {"markers", "pose_markers"});
    l.fcNext = FindField(ctx, l.fcurve, {"next"});
    l.fcPath = FindField(ctx, l.fcurve, {"rna_path", "data_path"});
    l.fcIndex = FindField(ctx, l.fcurve, {"array_index"});
    l.fcBezt = FindField(ctx, l.fcurve, {"bezt"});
    l.fcTotvert = FindField(ctx, l.fcurve, {"totvert"});
    l.vec = FindField(ctx, l.key, {"vec"});
    l.mkNext = FindField(ctx, l.marker, {"next"});
    l.mkFrame = FindField(ctx, l.marker, {"frame"});
    l.mkName = FindField(ctx, l.marker, {"name"});
    l.actionSize = ctx.sizeOf(l.action);
    l.fcurveSize = ctx.sizeOf(l.fcurve);
    l.keySize = ctx.sizeOf(l.key);
    l.markerSize = ctx.sizeOf(l.marker);
    // The marker list head is read as a pointer at markers.off, so eight bytes past that offset
    // must lie within one action element.
    l.hasMarkers = l.markers.present && l.mkNext.present && l.mkFrame.present && l.mkName.present &&
                   l.actionSize >= static_cast<uint64_t>(l.markers.off) + 8;
    const int32_t stripData = ctx.findStruct("ActionStripKeyframeData");
    const int32_t bag = FindStruct(ctx, {"ActionChannelbag", "ActionChannelBag"});
    l.stripData = FindField(ctx, l.action, {"strip_keyframe_data_array"});
    l.stripDataNum = FindField(ctx, l.action, {"strip_keyframe_data_array_num"});
    l.bagArray = FindField(ctx, stripData, {"channelbag_array", "channelbags_array"});
    l.bagNum = FindField(ctx, stripData, {"channelbag_array_num", "channelbags_array_num"});
    l.bagCurves = FindField(ctx, bag, {"fcurve_array"});
    l.bagCurvesNum = FindField(ctx, bag, {"fcurve_array_num"});
    l.bagSlot = FindField(ctx, bag, {"slot_handle"});
    // slot_handle is not required here: bags without it report slot 0.
    l.layered = l.stripData.present && l.stripDataNum.present && l.bagArray.present && l.bagNum.present &&
                l.bagCurves.present && l.bagCurvesNum.present;
    return l;
}

// Only what names and legacy curves need is checked; markers and layered bags are optional and
// gated by their own flags.
bool layoutUsable(const ActionLayout& l, int32_t idStruct)
{
    return l.action >= 0 && l.fcurve >= 0 && l.key >= 0 && idStruct >= 0 && l.curves.present && l.id.present &&
           l.idName.present && l.fcNext.present && l.fcPath.present && l.fcIndex.present && l.fcBezt.present &&
           l.fcTotvert.present && l.vec.present && l.actionSize != 0 && l.fcurveSize != 0;
}

class ActionReader
{
public:
    // Keeps references to the context, state and layout, so all three must outlive the reader.
    ActionReader(BlendLoadContext& loadCtx, PhaseState& phaseState, const ActionLayout& l)
        : ctx(loadCtx), state(phaseState), layout(l), ptrSize(loadCtx.id.ptrSize)
    {
    }

    // The curve addresses of the action's channel bags (every slot), in order, each once, with the slot
    // handle of the bag that holds them.
    std::vector<std::pair<uint64_t, int32_t>> layeredCurves(const ByteView& action, size_t from);
    // One curve at `addr`; false when it does not resolve.
    bool readCurve(uint64_t addr, size_t from, BlendFCurveData& out, uint64_t& next, size_t& block);
    // Appends the action's named markers by walking its marker list.
    void readMarkers(const ByteView& action, size_t from, BlendActionData& out);
    // The curves of the action element `action` (block `from`): its channel bags' curves when it has any,
    // else its legacy curve list.
    void readCurves(const ByteView& action, size_t from, BlendActionData& out);

private:
    // The `count` pointers of the pointer array at `addr`, bounded by its block.
    std::vector<std::pair<uint64_t, size_t>> pointerArray(uint64_t addr, uint64_t count, size_t from);

    BlendLoadContext& ctx;
    PhaseState& state;
    const ActionLayout& layout;
    int32_t ptrSize;
};

// Resolves the array exactly, then reads one pointer per entry while the entry fits in the
// resolved block and the work budget grants a unit. Null entries are skipped, so fewer than
// `count` pairs may come back, and each pair carries the array's block as the origin for resolving
// its pointee.
std::vector<std::pair<uint64_t, size_t>> ActionReader::pointerArray(uint64_t addr, uint64_t count, size_t from)
{
    std::vector<std::pair<uint64_t, size_t>> out;
    const auto hit = ResolveExact(ctx, addr, from);
    if (!hit)
        return out;
    const auto width = static_cast<uint64_t>(ptrSize);
    for (uint64_t i = 0; i < count && hit->view.fits(i * width, width) && ctx.work.take(1); ++i)
        if (const uint64_t p = hit->view.ptr(i * width, ptrSize))
            out.emplace_back(p, hit->block);
    return out;
}

std::vector<std::pair<uint64_t, int32_t>> ActionReader::layeredCurves(const ByteView& action, size_t from)
{
    std::vector<std::pair<uint64_t, int32_t>> curves;
    if (!layout.layered)
        return curves;
    VisitSet seen;
    // A count that does not fit, or is zero or negative, yields no entries.
    const auto count = [](const ByteView& v, const FieldAt& f) {
        const int32_t n = f.fits(v, 4) ? v.i32(f.off) : 0;
        return n > 0 ? static_cast<uint64_t>(n) : 0;
    };
    const uint64_t stripCount = count(action, layout.stripDataNum);
    const uint64_t stripArray = layout.stripData.fits(action, 8) ? action.ptr(layout.stripData.off, ptrSize) : 0;
    for (const auto& [stripAddr, stripFrom] : pointerArray(stripArray, stripCount, from))
    {
        const auto strip = ResolveExact(ctx, stripAddr, stripFrom);
        if (!strip)
            continue;
        const uint64_t bagArray =
            layout.bagArray.fits(strip->view, 8) ? strip->view.ptr(layout.bagArray.off, ptrSize) : 0;
        for (const auto& [bagAddr, bagFrom] : pointerArray(bagArray, count(strip->view, layout.bagNum), strip->block))
        {
            const auto bag = ResolveExact(ctx, bagAddr, bagFrom);
            if (!bag)
                continue;
            const uint64_t curveArray =
                layout.bagCurves.fits(bag->view, 8) ? bag->view.ptr(layout.bagCurves.off, ptrSize) : 0;
            // A bag without a readable slot handle tags its curves with slot 0.
            const int32_t slot = layout.bagSlot.fits(bag->view, 4) ? bag->view.i32(layout.bagSlot.off) : 0;
            for (const auto& [curve, curveFrom] :
                 pointerArray(curveArray, count(bag->view, layout.bagCurvesNum), bag->block))
            {
                (void)curveFrom;
                // A curve address reached through several bags is kept once, with the slot of the
                // first bag that lists it.
                if (seen.firstVisit(curve))
                    curves.emplace_back(curve, slot);
            }
        }
    }
    return curves;
}

// The curve struct must fit whole at the exact address. `block` is set to the curve's block so
// that a list walk resolves `next` from there. A curve whose path does not resolve keeps an empty
// path, and one without keys still counts as read.
bool ActionReader::readCurve(uint64_t addr, size_t from, BlendFCurveData& out, uint64_t& next, size_t& block)
{
    const auto hit = ResolveExact(ctx, addr, from);
    if (!hit || !hit->view.fits(0, layout.fcurveSize))
        return false;
    const ByteView fc = hit->view.sub(0, layout.fcurveSize);
    block = hit->block;
    next = fc.ptr(layout.fcNext.off, ptrSize);
    out.arrayIndex = fc.i32(layout.fcIndex.off, 0);
    if (const auto path = ResolveExact(ctx, fc.ptr(layout.fcPath.off, ptrSize), hit->block))
        out.rnaPath = TrimRight(path->view.text(0, 256));
    const int32_t totvert = fc.i32(layout.fcTotvert.off, 0);
    const auto keys = totvert > 0 && layout.keySize != 0
                          ? ResolveExact(ctx, fc.ptr(layout.fcBezt.off, ptrSize), hit->block)
                          : std::nullopt;
    if (!keys)
        return true;
    // Keys are bounded by the bytes that back them and by the load's budget.
    const uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(totvert), keys->view.size() / layout.keySize);
    // When the load's key budget refuses, the curve is still kept, only without keys.
    if (!OutputBudget::take(state.budget.keys, OutputBudget::MaxKeys, wanted, "keyframes", ctx.diag))
        return true;
    out.keys.reserve(static_cast<size_t>(wanted));
    for (uint64_t k = 0; k < wanted; ++k)
    {
        // The frame and the following float are read 12 and 16 bytes into `vec`, the first two
        // floats of its second group of three; a key that does not fit ends the list early.
        const uint64_t at = k * layout.keySize + layout.vec.off;
        if (!keys->view.fits(at + 12, 8))
            break;
        out.keys.push_back({keys->view.f32(at + 12), keys->view.f32(at + 16)});
    }
    return true;
}

void ActionReader::readMarkers(const ByteView& action, size_t from, BlendActionData& out)
{
    if (!layout.hasMarkers || layout.markerSize == 0)
        return;
    // Starts from the head pointer of the action's marker list. `seen` stops the walk on a
    // repeated address, and `at` follows the block of the previous marker as the lookup origin.
    uint64_t p = action.ptr(layout.markers.off, ptrSize);
    VisitSet seen;
    size_t at = from;
    while (p != 0 && seen.firstVisit(p))
    {
        const auto hit = ResolveExact(ctx, p, at);
        if (!hit || !hit->view.fits(0, layout.markerSize))
            return;
        const ByteView mk = hit->view.sub(0, layout.markerSize);
        BlendMarkerData marker;
        // The frame is stored as an integer and turned into a float; it is 0 when it does not fit.
        marker.frame = static_cast<float>(mk.fits(layout.mkFrame.off, 4) ? mk.i32(layout.mkFrame.off) : 0);
        if (layout.mkName.off < layout.markerSize)
        {
            // The name is first taken as an inline 64-byte string, which may reach past the marker
            // struct into the rest of its block. If that yields nothing, the same offset is
            // followed as a pointer to a string of up to 256 bytes.
            if (hit->view.fits(layout.mkName.off, 64))
                marker.name = TrimRight(hit->view.text(layout.mkName.off, 64));
            if (marker.name.empty())
                if (const auto text = ResolveExact(ctx, hit->view.ptr(layout.mkName.off, 8), hit->block))
                    marker.name = TrimRight(text->view.text(0, 256));
        }
        // Markers without a name are dropped, but the walk still goes on through their next
        // pointers.
        if (!marker.name.empty())
            out.markers.push_back(std::move(marker));
        p = mk.ptr(layout.mkNext.off, ptrSize);
        at = hit->block;
    }
}

void ActionReader::readCurves(const ByteView& action, size_t from, BlendActionData& out)
{
    // Each layered curve is resolved from the action's block and skipped when it fails. Once any
    // layered address exists, the legacy list is not read, even if every layered curve failed.
    const std::vector<std::pair<uint64_t, int32_t>> curves = layeredCurves(action, from);
    for (const auto& [addr, slot] : curves)
    {
        BlendFCurveData curve;
        curve.slotHandle = slot;
        uint64_t next = 0;
        size_t block = from;
        if (readCurve(addr, from, curve, next, block))
            out.fcurves.push_back(std::move(curve));
    }
    if (!curves.empty())
        return;
    VisitSet seen;
    // The legacy list is a chain of next pointers, each resolved from the block of the curve
    // before it. The walk stops at the first curve that does not resolve or at an address seen
    // before.
    uint64_t p = action.ptr(layout.curves.off, ptrSize);
    size_t at = from;
    while (p != 0 && seen.firstVisit(p))
    {
        BlendFCurveData curve;
        uint64_t next = 0;
        // `at` serves as both origin and output, so it advances to this curve's block.
        if (!readCurve(p, at, curve, next, at))
            break;
        out.fcurves.push_back(std::move(curve));
        p = next;
    }
}

// Blender's "Manual Frame Range" bit of the action flags: only then do frame_start and frame_end mean anything.
constexpr int32_t ManualFrameRange = 1 << 12;

// The range the authoring tool shows for the action: the stored one when the action sets it by hand (or the
// file cannot say), else first to last keyframe over all curves. Without keys the stored values stay.
void settleFrameRange(const ActionLayout& l, const ByteView& e, BlendActionData& action)
{
    // Without both fields, the range keeps the values the record was built with.
    if (l.frameStart.present && l.frameEnd.present)
    {
        action.frameStart = e.f32(l.frameStart.off, 0.0f);
        action.frameEnd = e.f32(l.frameEnd.off, 0.0f);
    }
    // A flag field that does not fit counts as manual.
    const bool isManual = !l.flag.fits(e, 4) || (e.i32(l.flag.off) & ManualFrameRange) != 0;
    // A manual range with start equal to end is still replaced from keys when there are any.
    // Example: manual flag, stored 1..1, keys at 5, 20 and 12 give 5..20.
    if (isManual && action.frameStart != action.frameEnd)
        return;
    bool hasKey = false;
    float first = 0.0f;
    float last = 0.0f;
    for (const BlendFCurveData& curve : action.fcurves)
        for (const BlendKeyframe& key : curve.keys)
        {
            // A key whose frame is not a number says nothing about the range.
            if (!std::isfinite(key.frame))
                continue;
            // The first finite key seeds both bounds, and later keys widen them.
            first = hasKey ? std::min(first, key.frame) : key.frame;
            last = hasKey ? std::max(last, key.frame) : key.frame;
            hasKey = true;
        }
    if (!hasKey)
        return;
    action.frameStart = first;
    action.frameEnd = last;
}

} // namespace

void parseActionBlocks(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result)
{
    const ActionLayout l = actionLayout(ctx);
    const int32_t idStruct = ctx.findStruct("ID");
    if (!layoutUsable(l, idStruct))
        return;
    // The name read below spans 66 bytes from id.off + idName.off, and the ID struct size must
    // reach that far.
    if (ctx.sizeOf(idStruct) < static_cast<uint64_t>(l.id.off) + l.idName.off + 66)
        return;
    ActionReader reader(ctx, state, l);
    for (size_t bi = 0; bi < ctx.blocks.size(); ++bi)
    {
        const BlendBlock& b = ctx.blocks[bi];
        // Only blocks with an "AC" code, data, at least one element and the action struct's SDNA
        // index are read as actions.
        if (!CodeStartsWith(b, "AC") || !b.data || b.count == 0 || b.sdnaIndex != static_cast<uint32_t>(l.action))
            continue;
        for (uint64_t j = 0; j < b.count; ++j)
        {
            // Element j is the j-th action-sized slice of the block; the loop stops at the first
            // empty slice.
            const ByteView e = blockView(b).sub(j * l.actionSize, l.actionSize);
            if (e.empty())
                break;
            // Elements with an empty name are skipped entirely and are not entered in actionNames
            // either.
            const std::string full = TrimRight(e.text(static_cast<uint64_t>(l.id.off) + l.idName.off, 66));
            if (full.empty())
                continue;
            BlendActionData action;
            // The first two characters of the stored name are dropped; a name shorter than two
            // characters becomes empty.
            action.name = full.size() >= 2 ? full.substr(2) : std::string();
            // actionNames maps each named element's old address to its name, including actions
            // that are not kept below.
            result.actionNames[b.oldAddr + j * l.actionSize] = action.name;
            // Curves come first because settleFrameRange may take the range from their keys.
            reader.readCurves(e, bi, action);
            settleFrameRange(l, e, action);
            reader.readMarkers(e, bi, action);
            // An action is kept only when it has curves, a non-empty range or markers; a later
            // action of the same name replaces an earlier one.
            if (!action.fcurves.empty() || action.frameStart < action.frameEnd || !action.markers.empty())
                result.actions[action.name] = std::move(action);
        }
    }
}

} // namespace Orvel3D
