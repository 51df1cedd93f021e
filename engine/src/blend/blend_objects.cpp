/*
 * Builds one scene node for each object element and then for each collection element, reading
 * names, custom properties, parents, mesh, camera or light data, transforms and action names from
 * the file's records. assignNodeIds gives every object and collection element a node id in one
 * shared space and records collection membership by walking each collection's link lists; the
 * lookUp methods find the record fields once. The builders read the maps and fields those steps
 * leave in Impl, so those steps must run before them, and the mesh, camera, light and action
 * tables in state and result must be filled too. Each finished node is charged to the node budget
 * and appended to result.nodes.
 */
#include "blend/blend_objects.h"

#include "blend/blend_properties.h"
#include "blend/blend_transforms.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <vector>

namespace Orvel3D
{

namespace
{

bool isObjectBlock(const BlendBlock& b)
{
    // Besides codes starting with "OB", a code with 'B' and 'O' in its third and fourth bytes also
    // counts.
    return CodeStartsWith(b, "OB") || (b.code[2] == 'B' && b.code[3] == 'O');
}

} // namespace

struct ObjectPhase::Impl
{
    BlendLoadContext& ctx;
    PhaseState& state;
    LoadBlendResult& result;
    // Replaced in the constructor by the file's pointer width, which every pointer read here uses.
    int32_t ptr = 8;

    // Object fields.
    FieldAt parent, data, type, loc, rot, quat, scale, obmat, objectAdt;
    // Collection structure.
    int32_t collection = -1;
    uint64_t collectionSize = 0;
    FieldAt collId, collParent, collGobject, collChildren;
    bool collIdIsPointer = false;
    bool objectIdIsPointer = false;
    bool hasIdName = false; // an ID without "name" gives nameless nodes, never text read at offset 0
    // Maps of step 1 and 2.
    std::map<uint64_t, uint32_t> nodeIds;
    // When an object belongs to several collections, the last one walked in block order wins.
    std::map<uint64_t, uint32_t> collectionOf;     // object address -> collection node id
    std::map<uint64_t, uint32_t> parentCollection; // collection address -> parent collection node id
    // ID blocks in file order; objectIdBody's last fallback picks the entry at an object's running
    // index.
    std::vector<size_t> idBlockIndices;
    // Address ranges [lo, hi] (hi inclusive) of the IDProperty blocks with a body, sorted by lo, each with
    // the largest hi up to it; built on the first property check. A pointer outside all of them cannot
    // resolve to a property, so the word-by-word scans of objects without properties skip the lookups.
    struct PropRange
    {
        uint64_t lo;
        uint64_t reach;
    };
    std::vector<PropRange> propRanges;
    bool propRangesBuilt = false;
    // Animation lookups.
    FieldAt idAdt, animAction, animSlot, nlaTracks, trackNext, trackStrips, stripNext, stripAction, stripSlot;
    uint64_t animSize = 0;
    // True only when the AnimData struct exists with a nonzero size.
    bool hasAnimData = false;
    // Requires the track and strip structs and the fields a walk cannot do without, and requires
    // the track-list pointer to lie inside an AnimData record.
    bool canWalkNla = false;

    Impl(BlendLoadContext& c, PhaseState& s, LoadBlendResult& r) : ctx(c), state(s), result(r), ptr(c.id.ptrSize) {}

    FILE* diag() const { return ctx.diag.get(); }
    // Every object field and the ID layout depend on both struct indexes; without them, object
    // nodes get no name, properties, parent or data.
    bool idKnown() const { return ctx.id.structObject >= 0 && ctx.id.structId >= 0; }
    bool isCollectionBlock(const BlendBlock& b) const
    {
        return CodeStartsWith(b, "GR") && b.sdnaIndex == static_cast<uint32_t>(collection);
    }
    uint64_t readPtr(const ByteView& v, const FieldAt& f) const
    {
        return f.fits(v, static_cast<uint64_t>(ptr)) ? v.ptr(f.off, ptr) : 0;
    }

    void walkCollectionLinks(uint64_t head, size_t bi, const char* linkStruct, const char* payload,
                             uint32_t collectionId, std::map<uint64_t, uint32_t>& owner);
    void findIdBlocks();
    std::optional<ByteView> objectIdBody(const ByteView& e, size_t bi, uint64_t j, uint32_t nodeId,
                                         uint32_t objectIndex, size_t& bodyBlock);
    uint64_t propertyCheck(uint64_t p, size_t from);
    bool mayBeProperty(uint64_t p);
    void readProperties(const std::optional<ByteView>& body, const ByteView& element, size_t from, bool scanElement,
                        uint32_t nodeId, EngineProps& props, RawStrings& strings, RawInts& ints,
                        std::string* gameConfig, const char* kind, const std::string& name);
    void writeFirstObjectBlockLine(size_t bi);
    void buildObjectNode(const BlockElement& el, uint32_t nodeId, uint32_t objectIndex);
    uint16_t readObjectData(const ByteView& e, BlendNodeData& node);
    void applyTransform(const ByteView& e, uint16_t objectType, BlendNodeData& node);
    std::optional<ByteView> collectionIdBody(const BlockElement& el, uint32_t nodeId, size_t& bodyBlock);
    void buildCollectionNode(const BlockElement& el, uint32_t nodeId);
    void collectActionNames(uint64_t adt, size_t from, BlendNodeData& node);
    void walkNlaTracks(uint64_t firstTrack, size_t from, BlendNodeData& node);
    // Adds the action at `action` used with slot `slot` to the node, unless it is listed already.
    void addAction(uint64_t action, int32_t slot, BlendNodeData& node);
    void publish(const BlendNodeData& node, const EngineProps& props);
};

ObjectPhase::ObjectPhase(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result)
    : m(std::make_unique<Impl>(ctx, state, result))
{
}

ObjectPhase::~ObjectPhase() = default;

// A field the catalogue lacks is absent: it is never read at offset 0.
void ObjectPhase::lookUpObjectFields()
{
    if (!m->idKnown())
        return;
    BlendLoadContext& ctx = m->ctx;
    const int32_t ob = ctx.id.structObject;
    m->parent = FindField(ctx, ob, {"parent"});
    m->data = FindField(ctx, ob, {"data"});
    m->type = FindField(ctx, ob, {"type"});
    m->loc = FindField(ctx, ob, {"loc"});
    m->rot = FindField(ctx, ob, {"rot"});
    m->quat = FindField(ctx, ob, {"quat"});
    // The scale field is accepted under either name.
    m->scale = FindField(ctx, ob, {"scale", "size"});
    m->obmat = FindField(ctx, ob, {"obmat"});
    m->objectAdt = FindField(ctx, ob, {"adt"});
    m->objectIdIsPointer = ctx.id.objectIdIsPointer;
    m->hasIdName = ctx.findField(ctx.id.structId, "name") >= 0;
}

// Follows a collection's list of `linkStruct` links starting at `head` and records, for the ID each link's
// `payload` field points at, that it belongs to `collectionId`. Cycles and unresolvable links end the walk.
void ObjectPhase::Impl::walkCollectionLinks(uint64_t head, size_t bi, const char* linkStruct, const char* payload,
                                            uint32_t collectionId, std::map<uint64_t, uint32_t>& owner)
{
    const int32_t link = ctx.findStruct(linkStruct);
    const uint64_t linkSize = ctx.sizeOf(link);
    const FieldAt next = FindField(ctx, link, {"next"});
    const FieldAt target = FindField(ctx, link, {payload});
    // A link struct without size, "next" or payload field ends the walk before any read.
    if (linkSize == 0 || !next.present || !target.present)
        return;
    VisitSet seen;
    size_t from = bi;
    // VisitSet stops at the first repeated address, so a looping list is read once.
    for (uint64_t p = head; p != 0 && seen.firstVisit(p);)
    {
        const auto hit = ResolveExact(ctx, p, from);
        if (!hit || !hit->view.fits(0, linkSize))
            return;
        // A link with a null payload is passed over, but the walk goes on.
        if (const uint64_t id = readPtr(hit->view, target))
            owner[id] = collectionId;
        p = readPtr(hit->view, next);
        // The next link is resolved starting from the block of this one.
        from = hit->block;
    }
}

void ObjectPhase::assignNodeIds()
{
    BlendLoadContext& ctx = m->ctx;
    uint32_t next = 1;
    // Ids are records too: a block claiming millions of one-byte elements must not fill the map.
    const auto assign = [&](const BlockElement& el) {
        if (!OutputBudget::take(m->state.budget.records, OutputBudget::MaxRecords, 1, "node ids", ctx.diag))
            return false;
        m->nodeIds[el.addr] = next++;
        return true;
    };
    // Objects take the first ids and collections follow, in block order.
    ForEachElementOf(ctx, isObjectBlock, assign);
    // The collection struct is accepted under either name; without it, no collection gets an id.
    m->collection = FindStruct(ctx, {"Collection", "Group"});
    if (m->collection < 0)
        return;
    m->collectionSize = ctx.sizeOf(m->collection);
    m->collId = FindField(ctx, m->collection, {"id"});
    m->collParent = FindField(ctx, m->collection, {"parent"});
    m->collGobject = FindField(ctx, m->collection, {"gobject"});
    m->collChildren = FindField(ctx, m->collection, {"children"});
    const int32_t idField = ctx.findField(m->collection, "id");
    if (idField >= 0)
    {
        const DnaField& f = ctx.dna.structs[static_cast<size_t>(m->collection)].fields[static_cast<size_t>(idField)];
        // The "id" field counts as a pointer when its name or its type says so; collectionIdBody
        // then follows it instead of reading it in place.
        m->collIdIsPointer =
            parseFieldName(fieldName(ctx.dna, f.name, "")).isPointer || isPointerType(typeName(ctx.dna, f.type, ""));
    }
    const auto isCollection = [this](const BlendBlock& b) { return m->isCollectionBlock(b); };
    ForEachElementOf(ctx, isCollection, assign);
    // Membership needs both the list field and a sized link struct.
    if (!m->collGobject.present || ctx.sizeOf(ctx.findStruct("CollectionObject")) == 0)
        return;
    ForEachElementOf(ctx, isCollection, [&](const BlockElement& el) {
        const auto id = m->nodeIds.find(el.addr);
        if (id == m->nodeIds.end())
            return true;
        // An object listed in a collection gets that collection as its parent when it has no
        // object parent.
        m->walkCollectionLinks(m->readPtr(el.view, m->collGobject), el.block, "CollectionObject", "ob", id->second,
                               m->collectionOf);
        // Current files keep a collection's nesting in its parent's list of children, not in a parent field.
        if (!m->collParent.present && m->collChildren.present)
            m->walkCollectionLinks(m->readPtr(el.view, m->collChildren), el.block, "CollectionChild", "collection",
                                   id->second, m->parentCollection);
        return true;
    });
}

void ObjectPhase::lookUpAnimation()
{
    BlendLoadContext& ctx = m->ctx;
    if (!m->idKnown())
        return;
    m->idAdt = FindField(ctx, ctx.id.structId, {"adt"});
    const int32_t anim = FindStruct(ctx, {"AnimData", "bAnimData"});
    const int32_t track = FindStruct(ctx, {"NlaTrack", "bNlaTrack"});
    const int32_t strip = FindStruct(ctx, {"NlaStrip", "bNlaStrip"});
    m->animSize = ctx.sizeOf(anim);
    m->animAction = FindField(ctx, anim, {"action"});
    m->animSlot = FindField(ctx, anim, {"slot_handle"});
    m->nlaTracks = FindField(ctx, anim, {"nla_tracks"});
    m->trackNext = FindField(ctx, track, {"next"});
    m->trackStrips = FindField(ctx, track, {"strips"});
    m->stripNext = FindField(ctx, strip, {"next"});
    // Current files name the strip's action "act".
    m->stripAction = FindField(ctx, strip, {"action", "act"});
    m->stripSlot = FindField(ctx, strip, {"action_slot_handle"});
    // A zero size means the records cannot be located, so no actions are read.
    m->hasAnimData = anim >= 0 && m->animSize != 0;
    // Example: with 8-byte pointers and an AnimData record of 40 bytes, a track-list offset of 32
    // passes and 33 does not.
    m->canWalkNla = m->hasAnimData && track >= 0 && strip >= 0 && m->nlaTracks.present &&
                    m->nlaTracks.off + static_cast<uint64_t>(m->ptr) <= m->animSize && m->stripNext.present &&
                    m->stripAction.present && m->trackStrips.present;
}

void ObjectPhase::Impl::findIdBlocks()
{
    const IdLayout& id = ctx.id;
    for (size_t bi = 0; bi < ctx.blocks.size(); ++bi)
    {
        const BlendBlock& b = ctx.blocks[bi];
        // Blocks of the ID struct whose elements can hold a whole ID body count directly.
        if (hasElements(b) && b.sdnaIndex == static_cast<uint32_t>(id.structId) && elementSize(b) >= id.idSize)
            idBlockIndices.push_back(bi);
    }
    uint32_t candidates = 0;
    uint32_t matched = 0;
    // Only when no such block exists, and only when the property pointer lies inside the ID body,
    // is every block scanned by content.
    if (idBlockIndices.empty() && id.structIdProp >= 0 && id.idPropsOff + static_cast<uint64_t>(ptr) <= id.idSize)
        for (size_t bi = 0; bi < ctx.blocks.size(); ++bi)
        {
            const BlendBlock& b = ctx.blocks[bi];
            // Every candidate block is read at the property offset, and kept only when that
            // pointer resolves to a property block.
            const uint64_t p = blockView(b).ptr(id.idPropsOff, ptr);
            if (!b.data || p == 0)
                continue;
            ++candidates;
            if (propertyCheck(p, bi) != 0)
            {
                ++matched;
                idBlockIndices.push_back(bi);
            }
        }
    if (!diag())
        return;
    std::fprintf(diag(),
                 "[blend_load] idBlockIndices.size()=%zu (structId match + content scan at off %u); contentScan: %u "
                 "blocks with ptr@245!=0, %u matched IDProperty\n",
                 idBlockIndices.size(), id.idPropsOff, candidates, matched);
    // At most ten blocks are listed, followed by a count of the rest.
    for (size_t k = 0; k < idBlockIndices.size() && k < 10; ++k)
    {
        const BlendBlock& b = ctx.blocks[idBlockIndices[k]];
        std::fprintf(diag(), "  idBlock[%zu] bi=%zu code=%s lenBody=%u sdnaIndex=%u\n", k, idBlockIndices[k],
                     printable(std::string_view(b.code, 4)).c_str(), static_cast<unsigned>(b.len), b.sdnaIndex);
    }
    if (idBlockIndices.size() > 10)
        std::fprintf(diag(), "  ... and %zu more\n", idBlockIndices.size() - 10);
}

bool ObjectPhase::Impl::mayBeProperty(uint64_t p)
{
    // The ranges are built on the first call only, so later calls cost one binary search.
    if (!propRangesBuilt)
    {
        propRangesBuilt = true;
        const auto prop = static_cast<uint32_t>(ctx.id.structIdProp);
        // Each range ends at its last body byte, capped so that lo plus length never wraps past
        // the top address.
        for (const BlendBlock& b : ctx.blocks)
            if (b.sdnaIndex == prop && b.data && b.len != 0)
                propRanges.push_back({b.oldAddr, b.oldAddr + std::min(b.len - 1, UINT64_MAX - b.oldAddr)});
        std::sort(propRanges.begin(), propRanges.end(),
                  [](const PropRange& a, const PropRange& b) { return a.lo < b.lo; });
        // Each reach becomes the largest hi so far. Example: ranges [0x100, 0x1FF] and [0x150,
        // 0x160] both reach 0x1FF, so p = 0x180 finds a covering range even though the latest lo
        // lies inside the shorter one.
        for (size_t i = 1; i < propRanges.size(); ++i)
            propRanges[i].reach = std::max(propRanges[i].reach, propRanges[i - 1].reach);
    }
    // Charged like the lookup it stands in for, so that scans stay within the load's work.
    if (!ctx.work.take(1))
        return false;
    // Finds the last range whose lo is at or below p; its reach says whether any range up to it
    // covers p.
    const auto after = std::upper_bound(propRanges.begin(), propRanges.end(), p,
                                        [](uint64_t v, const PropRange& r) { return v < r.lo; });
    return after != propRanges.begin() && std::prev(after)->reach >= p;
}

uint64_t ObjectPhase::Impl::propertyCheck(uint64_t p, size_t from)
{
    const int32_t prop = ctx.id.structIdProp;
    // Without a property struct, every pointer passes unchanged; a null pointer always comes back
    // as 0.
    if (prop < 0 || p == 0)
        return p;
    // Both lookups below resolve only to a block whose body covers p.
    if (!mayBeProperty(p))
        return 0;
    const auto isProp = [&](const std::optional<AddrHit>& hit) {
        return hit && hit->block < ctx.blocks.size() && ctx.blocks[hit->block].sdnaIndex == static_cast<uint32_t>(prop);
    };
    // The exact lookup runs first, and the lookup that takes any position inside a block runs only
    // when it fails.
    if (isProp(ctx.addrMap.find(p, from, ctx.work)) || isProp(ctx.addrMap.findContaining(p, from, ctx.work)))
        return p;
    return 0;
}

// The ID body of an object element: a fixed sequence of four fallbacks (pointer, next block, embedded, by
// index), each with its own diagnostics line, kept in one function so the order reads top to bottom. An
// embedded ID (the usual case) is taken in place: the first pointer of an embedded ID is its list link, not
// a pointer to the ID.
std::optional<ByteView> ObjectPhase::Impl::objectIdBody(const ByteView& e, size_t bi, uint64_t j, uint32_t nodeId,
                                                        uint32_t objectIndex, size_t& bodyBlock)
{
    const IdLayout& id = ctx.id;
    const BlendBlock& b = ctx.blocks[bi];
    bodyBlock = bi;
    // The pointer fallback applies only when the layout says the object's ID is a pointer, and
    // only when that pointer lies inside the element.
    if (objectIdIsPointer && e.fits(id.idOffsetInObject, static_cast<uint64_t>(ptr)))
    {
        const uint64_t p = e.ptr(id.idOffsetInObject, ptr);
        if (diag())
            std::fprintf(diag(), "[blend_load] OB nodeId=%u: idAddr=0x%llx (bi=%zu i=%u)\n", nodeId,
                         static_cast<unsigned long long>(p), bi, static_cast<unsigned>(j));
        if (p != 0)
        {
            const auto hit = ctx.addrMap.findContaining(p, bi, ctx.work);
            // The block found must hold a whole ID body from the offset the pointer reaches.
            if (hit && ctx.blocks[hit->block].len >= static_cast<uint64_t>(hit->offset) + id.idSize)
            {
                if (diag())
                    std::fprintf(diag(), "[blend_load] OB nodeId=%u: ID from pointer 0x%llx -> block %zu off %u\n",
                                 nodeId, static_cast<unsigned long long>(p), hit->block, hit->offset);
                bodyBlock = hit->block;
                return blockView(ctx.blocks[hit->block]).sub(hit->offset, id.idSize);
            }
            if (diag())
                std::fprintf(diag(),
                             "[blend_load] OB nodeId=%u: ID pointer 0x%llx not resolved (block not found or too "
                             "small)\n",
                             nodeId, static_cast<unsigned long long>(p));
        }
    }
    if (bi + 1 < ctx.blocks.size())
    {
        const BlendBlock& nb = ctx.blocks[bi + 1];
        // The next block counts only when it holds ID-struct elements large enough for an ID body.
        if (nb.data && nb.sdnaIndex == static_cast<uint32_t>(id.structId) && nb.len >= id.idSize && nb.count != 0 &&
            elementSize(nb) >= id.idSize)
        {
            if (diag())
                std::fprintf(diag(), "[blend_load] OB nodeId=%u: ID from next block bi=%zu (pointer was 0)\n", nodeId,
                             bi + 1);
            bodyBlock = bi + 1;
            // Element j of the next block is used, or its first element when j lies past its
            // count.
            return elementView(nb, j < nb.count ? j : 0).sub(0, id.idSize);
        }
    }
    // The element's own bytes are measured from the block start, so the ID body must fit inside
    // the block there.
    const uint64_t elementStart = j * elementSize(b);
    if (blockView(b).fits(elementStart + id.idOffsetInObject, id.idSize))
    {
        if (diag())
            std::fprintf(diag(), "[blend_load] OB nodeId=%u: ID embedded at obj+%u (pointer was 0 or unresolved)\n",
                         nodeId, id.idOffsetInObject);
        return blockView(b).sub(elementStart + id.idOffsetInObject, id.idSize);
    }
    if (objectIndex < idBlockIndices.size())
    {
        const size_t ib = idBlockIndices[objectIndex];
        const BlendBlock& idb = ctx.blocks[ib];
        // The indexed block must itself be an "OB" block with element j, or this fallback gives
        // nothing.
        if (CodeStartsWith(idb, "OB") && elementSize(idb) >= id.idSize && j < idb.count)
        {
            if (diag())
                std::fprintf(diag(),
                             "[blend_load] OB nodeId=%u: ID from block bi=%zu (objectIndex=%u, pointer was 0)\n",
                             nodeId, ib, objectIndex);
            bodyBlock = ib;
            return elementView(idb, j).sub(0, id.idSize);
        }
    }
    if (diag())
        std::fprintf(diag(), "OB nodeId=%u: no ID body (skip name/props)\n", nodeId);
    return std::nullopt;
}

void ObjectPhase::Impl::readProperties(const std::optional<ByteView>& body, const ByteView& element, size_t from,
                                       bool scanElement, uint32_t nodeId, EngineProps& props, RawStrings& strings,
                                       RawInts& ints, std::string* gameConfig, const char* kind,
                                       const std::string& name)
{
    const IdLayout& id = ctx.id;
    const auto width = static_cast<uint64_t>(ptr);
    uint64_t p1 = 0;
    uint64_t p2 = 0;
    // Each offset is read only when its pointer fits inside the ID body; a second offset of 0
    // counts as absent.
    if (body && id.idPropsIdx != -1 && id.idPropsOff + width <= id.idSize)
        p1 = propertyCheck(body->ptr(id.idPropsOff, ptr), from);
    if (body && id.idPropsIdx2 != -1 && id.idPropsOff2 != 0 && id.idPropsOff2 + width <= id.idSize)
        p2 = propertyCheck(body->ptr(id.idPropsOff2, ptr), from);
    // When neither offset gives a property, the first nonzero word of the body that resolves to a
    // property block is used instead.
    if (id.structIdProp >= 0 && p1 == 0 && p2 == 0)
    {
        const auto scan = [&](const ByteView& v, uint64_t limit) {
            // Words are read at every pointer-width step, and each one costs a range check in
            // mayBeProperty.
            for (uint64_t off = 0; off + width <= limit && v.fits(off, width); off += width)
                if (const uint64_t p = v.ptr(off, ptr); p != 0 && propertyCheck(p, from) != 0)
                    return std::make_pair(p, off);
            return std::make_pair(uint64_t{0}, uint64_t{0});
        };
        if (body)
            p1 = scan(*body, id.idSize).first;
        // Only objects scan the whole element as well; collections pass scanElement false.
        if (p1 == 0 && scanElement && width <= element.size())
        {
            const auto found = scan(element, element.size());
            p1 = found.first;
            if (p1 != 0 && diag())
                std::fprintf(diag(), "[blend_load] OB nodeId=%u: propsPtr from object body scan at off %u -> 0x%llx\n",
                             nodeId, static_cast<unsigned>(found.second), static_cast<unsigned long long>(p1));
        }
    }
    if (diag() && scanElement)
        std::fprintf(diag(), "[blend_load] OB nodeId=%u name=\"%s\" propsPtr=0x%llx propsPtr2=0x%llx\n", nodeId,
                     printable(name).c_str(), static_cast<unsigned long long>(p1), static_cast<unsigned long long>(p2));
    // The raw name-value pairs of the first group are mapped to engine properties, and gameConfig
    // is filled only when a pointer is passed.
    if (p1 != 0 && id.structIdProp >= 0)
    {
        collectIdPropertiesToMap(ctx, p1, from, strings, ints);
        mapRawPropsToEngine(strings, ints, props, gameConfig);
        if (diag())
            std::fprintf(diag(), "  [blend_load] idProps: rawStrings=%zu rawInts=%zu -> className=%s nodeId=%s\n",
                         strings.size(), ints.size(), printable(props.className).c_str(),
                         printable(props.nodeId).c_str());
    }
    // The second group is read only when the first gave no class name.
    if (p2 != 0 && id.structIdProp >= 0 && props.className.empty())
    {
        RawStrings more;
        RawInts moreInts;
        collectIdPropertiesToMap(ctx, p2, from, more, moreInts);
        mapRawPropsToEngine(more, moreInts, props, gameConfig);
        // The node keeps what both groups hold; the first group wins a name clash, as it does for values.
        for (auto& [k, v] : more)
            strings.emplace(k, v);
        for (auto& [k, v] : moreInts)
            ints.emplace(k, v);
    }
    if (diag())
        std::fprintf(diag(), "%s name=%s propsPtr=0x%llx propsPtr2=0x%llx -> nodeId=%s className=%s\n", kind,
                     printable(name).c_str(), static_cast<unsigned long long>(p1), static_cast<unsigned long long>(p2),
                     printable(props.nodeId).c_str(), printable(props.className).c_str());
}

void ObjectPhase::Impl::addAction(uint64_t action, int32_t slot, BlendNodeData& node)
{
    const auto name = result.actionNames.find(action);
    // An action is added only when it is non-null, known in result.actionNames and not already on
    // the node under the same name.
    if (action == 0 || name == result.actionNames.end() ||
        std::find(node.actionNames.begin(), node.actionNames.end(), name->second) != node.actionNames.end())
        return;
    node.actionNames.push_back(name->second);
    // actionSlots stays parallel to actionNames: entry i is the slot used with action i.
    node.actionSlots.push_back(slot);
}

// The active action first (the usual case, without any NLA track), then the actions of the NLA strips.
void ObjectPhase::Impl::collectActionNames(uint64_t adt, size_t from, BlendNodeData& node)
{
    const auto width = static_cast<uint64_t>(ptr);
    const auto anim = ResolveExact(ctx, adt, from);
    if (!anim)
        return;
    const ByteView& view = anim->view;
    // A missing slot field gives slot 0.
    if (animAction.fits(view, width))
        addAction(view.ptr(animAction.off, ptr), animSlot.fits(view, 4) ? view.i32(animSlot.off) : 0, node);
    // The walk starts from the AnimData record's own block.
    if (canWalkNla && nlaTracks.fits(view, width))
        walkNlaTracks(view.ptr(nlaTracks.off, ptr), anim->block, node);
}

void ObjectPhase::Impl::walkNlaTracks(uint64_t t, size_t at, BlendNodeData& node)
{
    const auto width = static_cast<uint64_t>(ptr);
    // Both sets last for the whole walk, so a strip reachable from two tracks is read once and
    // adds its action only through the first.
    VisitSet tracks;
    VisitSet strips;
    while (t != 0 && tracks.firstVisit(t))
    {
        const auto track = ResolveExact(ctx, t, at);
        if (!track || !track->view.fits(trackStrips.off, width))
            return;
        uint64_t s = track->view.ptr(trackStrips.off, ptr);
        size_t sat = track->block;
        while (s != 0 && strips.firstVisit(s))
        {
            const auto strip = ResolveExact(ctx, s, sat);
            // A strip that does not resolve ends this track's strips, while the next track is
            // still walked.
            if (!strip || !strip->view.fits(stripAction.off, width))
                break;
            const int32_t slot = stripSlot.fits(strip->view, 4) ? strip->view.i32(stripSlot.off) : 0;
            addAction(strip->view.ptr(stripAction.off, ptr), slot, node);
            if (!strip->view.fits(stripNext.off, width))
                break;
            s = strip->view.ptr(stripNext.off, ptr);
            sat = strip->block;
        }
        // A track without a readable "next" ends the walk after its strips.
        if (!trackNext.present || !track->view.fits(trackNext.off, width))
            return;
        t = track->view.ptr(trackNext.off, ptr);
        at = track->block;
    }
}

void ObjectPhase::Impl::publish(const BlendNodeData& node, const EngineProps& props)
{
    // Nodes without a class name add nothing beyond the node itself; a class name repeated by
    // several nodes is listed each time, and the last node's paths win.
    if (!props.className.empty())
    {
        result.classNames.push_back(props.className);
        if (!props.configPath.empty())
            result.configs[props.className] = props.configPath;
        if (!props.scriptPath.empty())
            result.scripts[props.className] = props.scriptPath;
    }
    result.nodes.push_back(node);
}

namespace
{

void copyProps(const EngineProps& props, BlendNodeData& node)
{
    node.nodeId = props.nodeId;
    node.tags = props.tags;
    node.collisionLayers = props.collisionLayers;
    node.className = props.className;
    node.shaderName = props.shaderName;
}

// The ID name as stored (type code kept), at most 258 bytes and never past the ID body.
std::string readNodeName(const ByteView& body, const IdLayout& id)
{
    if (id.idSize <= id.nameOffset)
        return {};
    // Trailing padding is trimmed from the stored text.
    return TrimRight(body.text(id.nameOffset, std::min<uint64_t>(id.idSize - id.nameOffset, 258)));
}

} // namespace

void ObjectPhase::buildObjectNodes()
{
    Impl& im = *m;
    BlendLoadContext& ctx = im.ctx;
    // The ID block list is needed only by objectIdBody, which runs only with a known ID layout.
    if (im.idKnown())
        im.findIdBlocks();
    // Counts only elements that got a node id and a node budget, which is the index the by-index
    // fallback uses.
    uint32_t objectIndex = 0;
    bool first = true;
    ForEachElementOf(ctx, isObjectBlock, [&](const BlockElement& el) {
        // The diagnostics line describes the first object element walked, even one without a node
        // id.
        if (first && im.diag())
            im.writeFirstObjectBlockLine(el.block);
        first = false;
        const auto id = im.nodeIds.find(el.addr);
        if (id == im.nodeIds.end())
            return true;
        // A spent node budget stops the walk, and no later object gets a node.
        if (!OutputBudget::take(im.state.budget.nodes, OutputBudget::MaxNodes, 1, "nodes", ctx.diag))
            return false;
        im.buildObjectNode(el, id->second, objectIndex++);
        return true;
    });
}

void ObjectPhase::Impl::writeFirstObjectBlockLine(size_t bi)
{
    const BlendBlock& b = ctx.blocks[bi];
    const bool inRange = b.sdnaIndex < ctx.dna.structs.size();
    std::fprintf(diag(), "[first OB block bi=%zu] sdnaIndex=%u structObject=%d useObjectLayout=%d blockStruct=%s\n", bi,
                 b.sdnaIndex, idKnown() ? ctx.id.structObject : -1, idKnown() ? 1 : 0,
                 inRange ? printable(structName(ctx.dna, static_cast<int32_t>(b.sdnaIndex))).c_str() : "?");
}

// One fixed sequence of reads per object element, in the order the values depend on each other: the ID
// body (name and properties), the parent, the type and data, the transform, the actions.
void ObjectPhase::Impl::buildObjectNode(const BlockElement& el, uint32_t nodeId, uint32_t objectIndex)
{
    const bool known = idKnown();
    const ByteView& e = el.view;
    BlendNodeData node;
    node.id = nodeId;
    EngineProps props;
    RawStrings strings;
    RawInts ints;
    size_t bodyBlock = el.block;
    std::optional<ByteView> body;
    // Without a known ID layout, the node has no ID body, name, properties, parent, data or
    // actions, but a transform and a published node all the same.
    if (known)
        body = objectIdBody(e, el.block, el.index, node.id, objectIndex, bodyBlock);
    if (known && body && hasIdName)
        node.name = readNodeName(*body, ctx.id);
    if (known)
        readProperties(body, e, bodyBlock, true, node.id, props, strings, ints, nullptr, "OB", node.name);
    // Parent: another object; an object never parents itself.
    const uint64_t parentAddr = known ? readPtr(e, parent) : 0;
    // An object parent marks a real parent; collection membership sets only the parent id, and the
    // transform is computed without a parent.
    const auto parentIt = parentAddr != 0 && parentAddr != el.addr ? nodeIds.find(parentAddr) : nodeIds.end();
    if (parentIt != nodeIds.end())
    {
        node.parentId = parentIt->second;
        node.hasRealParent = true;
    }
    else if (const auto coll = collectionOf.find(el.addr); coll != collectionOf.end())
        node.parentId = coll->second;
    // Runs after the parent step and before the transform, since the camera type changes how the
    // transform is computed.
    const uint16_t objectType = known ? readObjectData(e, node) : 0;
    applyTransform(e, objectType, node);
    // Animation data is a field of the object in current files; older layouts keep it in the ID.
    const auto width = static_cast<uint64_t>(ptr);
    if (known && body && hasAnimData)
    {
        uint64_t adt = 0;
        // The object's own field is preferred; the ID field is read only when the object has none
        // inside the element.
        if (objectAdt.fits(e, width))
            adt = e.ptr(objectAdt.off, ptr);
        else if (idAdt.present && idAdt.off + width <= ctx.id.idSize)
            adt = body->ptr(idAdt.off, ptr);
        collectActionNames(adt, el.block, node);
    }
    copyProps(props, node);
    publish(node, props);
}

// The object type (kept values only) and the mesh, camera or light its data names; returns the type, 11
// for a camera and 10 for a light when the type field is missing.
uint16_t ObjectPhase::Impl::readObjectData(const ByteView& e, BlendNodeData& node)
{
    uint16_t objectType = 0;
    if (type.fits(e, 2))
    {
        const uint16_t t = e.u16(type.off);
        // Any other stored type is reduced to 0, which lets a camera or light data pointer set the
        // type below.
        const bool kept = t == 1 || t == 2 || t == 3 || t == 4 || t == 5 || t == 10 || t == 11 || t == 25;
        objectType = kept ? t : 0;
    }
    const uint64_t dataAddr = readPtr(e, data);
    if (dataAddr == 0)
        return objectType;
    // The same data address is looked up in the mesh, camera and light tables independently.
    if (const auto mesh = state.meshIndex.find(dataAddr); mesh != state.meshIndex.end())
        node.meshIndex = static_cast<int32_t>(mesh->second);
    if (const auto cam = state.cameras.find(dataAddr); cam != state.cameras.end())
    {
        node.camera = cam->second;
        node.isCamera = true;
        // A stored type is kept; only type 0 becomes 11 here, and a later light match does not
        // replace it.
        objectType = objectType == 0 ? 11 : objectType;
    }
    if (const auto light = state.lights.find(dataAddr); light != state.lights.end())
    {
        node.light = light->second;
        node.isLight = true;
        objectType = objectType == 0 ? 10 : objectType;
    }
    return objectType;
}

// Position, rotation and scale in engine axes, with the diagnostics line; an all-zero scale becomes 1.
void ObjectPhase::Impl::applyTransform(const ByteView& e, uint16_t objectType, BlendNodeData& node)
{
    ObjectTransformInput in;
    const auto readFloats = [&](const FieldAt& f, float* out, int n) {
        if (!f.fits(e, static_cast<uint64_t>(n) * 4))
            return false;
        for (int i = 0; i < n; ++i)
            out[i] = e.f32(f.off + static_cast<uint64_t>(i) * 4);
        return true;
    };
    // Each part is read only when all of its floats fit inside the element; ComputeObjectTransform
    // receives a flag for each.
    in.hasLoc = readFloats(loc, in.loc, 3);
    in.hasRot = readFloats(rot, in.rot, 3);
    in.hasQuat = readFloats(quat, in.quat, 4);
    // A scale field at offset 0 counts as absent.
    in.hasScale = scale.off != 0 && readFloats(scale, in.scale, 3);
    in.hasMatrix = readFloats(obmat, in.matrix, 16);
    // Only an object parent counts; a collection parent leaves this false.
    in.hasRealParent = node.hasRealParent;
    in.isCamera = objectType == 11;
    const ObjectTransform tf = ComputeObjectTransform(in);
    std::memcpy(node.position, tf.position, sizeof(node.position));
    std::memcpy(node.rotation, tf.rotation, sizeof(node.rotation));
    std::memcpy(node.scale, tf.scale, sizeof(node.scale));
    if (diag())
        std::fprintf(diag(),
                     "[blend_load] OB '%s' (nodeId=%u parentId=%u hasRealParent=%d isCamera=%d): "
                     "pos=(%.3f,%.3f,%.3f) rot=(%.3f,%.3f,%.3f) scale=(%.3f,%.3f,%.3f) hasObmat=%d "
                     "obmat_trans=(%.3f,%.3f,%.3f)\n",
                     printable(node.name).c_str(), node.id, node.parentId, node.hasRealParent ? 1 : 0,
                     objectType == 11 ? 1 : 0, double(tf.position[0]), double(tf.position[1]), double(tf.position[2]),
                     double(tf.rotation[0]), double(tf.rotation[1]), double(tf.rotation[2]), double(tf.scale[0]),
                     double(tf.scale[1]), double(tf.scale[2]), tf.hasObmat ? 1 : 0, double(tf.matrixTranslation[0]),
                     double(tf.matrixTranslation[1]), double(tf.matrixTranslation[2]));
    // Applied after the diagnostics line, which therefore shows the computed scale.
    if (node.scale[0] == 0.0f && node.scale[1] == 0.0f && node.scale[2] == 0.0f)
        node.scale[0] = node.scale[1] = node.scale[2] = 1.0f;
}

void ObjectPhase::buildCollectionNodes()
{
    Impl& im = *m;
    // Without the collection struct or its size, no collection nodes are built, even when
    // collections have ids.
    if (im.collection < 0 || im.collectionSize == 0)
        return;
    ForEachElementOf(
        im.ctx, [&im](const BlendBlock& b) { return im.isCollectionBlock(b); },
        [&im](const BlockElement& el) {
            const auto id = im.nodeIds.find(el.addr);
            if (id == im.nodeIds.end())
                return true;
            if (!OutputBudget::take(im.state.budget.nodes, OutputBudget::MaxNodes, 1, "nodes", im.ctx.diag))
                return false;
            im.buildCollectionNode(el, id->second);
            return true;
        });
}

// The ID body of a collection element: where its ID pointer points, else embedded at its "id" field.
std::optional<ByteView> ObjectPhase::Impl::collectionIdBody(const BlockElement& el, uint32_t nodeId, size_t& bodyBlock)
{
    const IdLayout& id = ctx.id;
    const ByteView& e = el.view;
    bodyBlock = el.block;
    // The pointer is read only when the "id" field is a pointer; otherwise the ID sits inside the
    // element.
    const uint64_t p = collIdIsPointer ? readPtr(e, collId) : 0;
    if (p != 0)
    {
        const auto hit = ctx.addrMap.findContaining(p, el.block, ctx.work);
        // The block found must hold a whole ID body from the offset the pointer reaches, or the
        // embedded reading is tried.
        if (hit && ctx.blocks[hit->block].len >= static_cast<uint64_t>(hit->offset) + id.idSize)
        {
            if (diag())
                std::fprintf(diag(), "[blend_load] GR nodeId=%u: ID from pointer 0x%llx -> block %zu off %u\n", nodeId,
                             static_cast<unsigned long long>(p), hit->block, hit->offset);
            bodyBlock = hit->block;
            return blockView(ctx.blocks[hit->block]).sub(hit->offset, id.idSize);
        }
    }
    if (collId.present && e.fits(collId.off, id.idSize))
    {
        if (diag())
            std::fprintf(diag(), "[blend_load] GR nodeId=%u: ID embedded at coll+%u\n", nodeId, collId.off);
        return e.sub(collId.off, id.idSize);
    }
    if (diag())
        std::fprintf(diag(), "[blend_load] GR nodeId=%u: no ID body\n", nodeId);
    return std::nullopt;
}

void ObjectPhase::Impl::buildCollectionNode(const BlockElement& el, uint32_t nodeId)
{
    const ByteView& e = el.view;
    BlendNodeData node;
    node.id = nodeId;
    size_t bodyBlock = el.block;
    const std::optional<ByteView> body = collectionIdBody(el, node.id, bodyBlock);
    if (body && idKnown() && hasIdName)
        node.name = readNodeName(*body, ctx.id);
    // The parent field, when present, decides alone; a parent that names the collection itself or
    // has no node id gives parent 0.
    if (collParent.present)
    {
        const auto width = static_cast<uint64_t>(ptr);
        const uint64_t parentAddr = collParent.fits(e, width) ? e.ptr(collParent.off, ptr) : 0;
        const auto it = parentAddr != 0 && parentAddr != el.addr ? nodeIds.find(parentAddr) : nodeIds.end();
        node.parentId = it != nodeIds.end() ? it->second : 0;
    }
    else if (const auto it = parentCollection.find(el.addr); it != parentCollection.end())
        node.parentId = it->second != node.id ? it->second : 0;
    EngineProps props;
    RawStrings strings;
    RawInts ints;
    // Only a top-level collection may fill the game configuration path, and only the first one to
    // find one, because the path must still be empty.
    std::string* gameConfig = node.parentId == 0 && result.gameConfigPath.empty() ? &result.gameConfigPath : nullptr;
    if (idKnown())
        readProperties(body, e, bodyBlock, false, node.id, props, strings, ints, gameConfig, "GR", node.name);
    copyProps(props, node);
    // Collection nodes keep all raw property pairs from both groups; object nodes keep only the
    // mapped engine properties.
    node.customStrings = strings;
    node.customInts = ints;
    publish(node, props);
}

} // namespace Orvel3D
