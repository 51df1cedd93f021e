/*
 * Builds test file contents in memory. contentCatalogue extends a base struct catalogue, with the
 * Mesh struct shaped by a MeshLayout. An Element holds one struct's byte image, and its setters
 * write named fields at offsets looked up in that catalogue. Scene owns the catalogue and a
 * BlendTest::File, appends Elements or raw bytes as blocks at addresses from reserve(), and
 * bytes() serialises a copy of the file with the DNA and end blocks added. The free helpers pack
 * numeric vectors into raw byte strings for addData.
 */
#include "blend_content_writer.h"

#include <cstring>

namespace BlendContentTest
{

using BlendTest::Catalogue;

// Field names keep their pointer stars and array bounds ("*adt", "name[1024]") because that is how
// the catalogue stores them. Structs embedded by value, such as RenderData in Scene and CustomData
// in Mesh, are added before the struct that embeds them. Pointer fields like Material's *nodetree
// name structs that are added later.
Catalogue contentCatalogue(MeshLayout layout)
{
    Catalogue cat = BlendTest::blenderLikeCatalogue();
    cat.addStruct("Camera", {{"ID", "id"},
                             {"AnimData", "*adt"},
                             {"char", "type"},
                             {"char", "dtx"},
                             {"short", "flag"},
                             {"float", "clipsta"},
                             {"float", "clipend"},
                             {"float", "lens"},
                             {"float", "ortho_scale"},
                             {"float", "sensor_x"},
                             {"float", "sensor_y"},
                             {"char", "sensor_fit"},
                             {"char", "_pad1[3]"}});
    cat.addStruct("RenderData", {{"int", "xsch"}, {"int", "ysch"}, {"float", "xasp"}, {"float", "yasp"}});
    cat.addStruct("Scene", {{"ID", "id"}, {"RenderData", "r"}});
    cat.addStruct("Lamp", {{"ID", "id"},
                           {"AnimData", "*adt"},
                           {"short", "type"},
                           {"short", "flag"},
                           {"float", "r"},
                           {"float", "g"},
                           {"float", "b"},
                           {"float", "energy_new"},
                           {"float", "radius"},
                           {"float", "spotsize"},
                           {"float", "spotblend"},
                           {"float", "area_size"},
                           {"float", "area_sizey"},
                           {"float", "energy"}});
    cat.addStruct("Image", {{"ID", "id"}, {"char", "name[1024]"}, {"PackedFile", "*packedfile"}});
    cat.addStruct("PackedFile", {{"int", "size"}, {"int", "seek"}, {"void", "*data"}});
    cat.addStruct("Material", {{"ID", "id"},
                               {"float", "r"},
                               {"float", "g"},
                               {"float", "b"},
                               {"float", "a"},
                               {"float", "metallic"},
                               {"float", "roughness"},
                               {"float", "spec"},
                               {"int", "_pad0"},
                               {"bNodeTree", "*nodetree"}});
    cat.addStruct("BezTriple", {{"float", "vec[3][3]"}, {"float", "alfa"}});
    cat.addStruct("FCurve", {{"FCurve", "*next"},
                             {"FCurve", "*prev"},
                             {"BezTriple", "*bezt"},
                             {"int", "totvert"},
                             {"int", "array_index"},
                             {"char", "*rna_path"}});
    cat.addStruct("TimeMarker",
                  {{"TimeMarker", "*next"}, {"TimeMarker", "*prev"}, {"int", "frame"}, {"char", "name[64]"}});
    cat.addStruct("ActionChannelBag",
                  {{"int", "slot_handle"}, {"int", "fcurve_array_num"}, {"FCurve", "**fcurve_array"}});
    cat.addStruct("ActionStripKeyframeData",
                  {{"ActionChannelBag", "**channelbag_array"}, {"int", "channelbag_array_num"}, {"int", "_pad0"}});
    cat.addStruct("bAction", {{"ID", "id"},
                              {"ListBase", "curves"},
                              {"ListBase", "markers"},
                              {"float", "frame_start"},
                              {"float", "frame_end"},
                              {"ActionStripKeyframeData", "**strip_keyframe_data_array"},
                              {"int", "strip_keyframe_data_array_num"},
                              {"int", "flag"}});
    cat.addStruct("CollectionChild",
                  {{"CollectionChild", "*next"}, {"CollectionChild", "*prev"}, {"Collection", "*collection"}});
    cat.addStruct("bNodeTree", {{"ID", "id"}, {"ListBase", "nodes"}, {"ListBase", "links"}});
    cat.addStruct("bNode", {{"bNode", "*next"},
                            {"bNode", "*prev"},
                            {"ListBase", "inputs"},
                            {"char", "name[64]"},
                            {"char", "idname[64]"},
                            {"ID", "*id"}});
    cat.addStruct(
        "bNodeSocket",
        {{"bNodeSocket", "*next"}, {"bNodeSocket", "*prev"}, {"char", "name[64]"}, {"void", "*default_value"}});
    cat.addStruct("bNodeLink", {{"bNodeLink", "*next"},
                                {"bNodeLink", "*prev"},
                                {"bNode", "*fromnode"},
                                {"bNode", "*tonode"},
                                {"bNodeSocket", "*fromsock"},
                                {"bNodeSocket", "*tosock"}});
    cat.addStruct("bNodeSocketValueRGBA", {{"float", "value[4]"}});
    cat.addStruct("bNodeSocketValueFloat",
                  {{"int", "subtype"}, {"float", "value"}, {"float", "min"}, {"float", "max"}});
    cat.addStruct("AnimData",
                  {{"bAction", "*action"}, {"int", "slot_handle"}, {"int", "_pad0"}, {"ListBase", "nla_tracks"}});
    cat.addStruct("NlaTrack", {{"NlaTrack", "*next"}, {"NlaTrack", "*prev"}, {"ListBase", "strips"}});
    cat.addStruct("NlaStrip", {{"NlaStrip", "*next"},
                               {"NlaStrip", "*prev"},
                               {"ListBase", "strips"},
                               {"bAction", "*act"},
                               {"int", "action_slot_handle"},
                               {"int", "_pad0"}});
    cat.addStruct("CustomDataLayer", {{"int", "type"}, {"char", "name[64]"}, {"int", "_pad0"}, {"void", "*data"}});
    cat.addStruct("CustomData", {{"CustomDataLayer", "*layers"}, {"int", "totlayer"}});
    // Field gives flat position, corner and face-offset arrays plus ldata. Attributes adds
    // attribute storage with vdata and ldata. Every other layout falls to the MVert/MPoly/MLoop
    // arrays below.
    if (layout == MeshLayout::Field)
        cat.addStruct("Mesh", {{"ID", "id"},
                               {"Material", "**mat"},
                               {"int", "totvert"},
                               {"int", "totpoly"},
                               {"int", "totloop"},
                               {"int", "_pad0"},
                               {"float", "*vert_positions"},
                               {"int", "*corner_verts"},
                               {"int", "*face_offsets"},
                               {"CustomData", "ldata"}});
    else if (layout == MeshLayout::Attributes)
    {
        cat.addStruct("AttributeArray",
                      {{"void", "*data"}, {"void", "*sharing_info"}, {"int", "size"}, {"int", "_pad0"}});
        cat.addStruct("Attribute", {{"char", "*name"},
                                    {"short", "data_type"},
                                    {"char", "domain"},
                                    {"char", "storage_type"},
                                    {"int", "_pad0"},
                                    {"void", "*data"}});
        cat.addStruct("AttributeStorage",
                      {{"Attribute", "*dna_attributes"}, {"int", "dna_attributes_num"}, {"int", "_pad0"}});
        cat.addStruct("Mesh", {{"ID", "id"},
                               {"Material", "**mat"},
                               {"int", "totvert"},
                               {"int", "totpoly"},
                               {"int", "totloop"},
                               {"int", "_pad0"},
                               {"int", "*poly_offset_indices"},
                               {"AttributeStorage", "attribute_storage"},
                               {"CustomData", "vdata"},
                               {"CustomData", "ldata"}});
    }
    else
    {
        // Only this branch defines MVert, MPoly and MLoop, so these structs exist only in
        // catalogues built for the remaining layouts.
        cat.addStruct("MVert", {{"float", "co[3]"}, {"char", "flag"}});
        cat.addStruct("MPoly", {{"int", "loopstart"}, {"int", "totloop"}});
        cat.addStruct("MLoop", {{"int", "v"}, {"int", "e"}});
        cat.addStruct("Mesh", {{"ID", "id"},
                               {"Material", "**mat"},
                               {"MVert", "*mvert"},
                               {"MPoly", "*mpoly"},
                               {"MLoop", "*mloop"},
                               {"int", "totvert"},
                               {"int", "totpoly"},
                               {"int", "totloop"}});
    }
    return cat;
}

namespace
{

// The catalogue spelling of a field ("*next", "name[64]") from the plain name.
std::string spelled(const Catalogue& cat, const std::string& structName, const std::string& field)
{
    // Each stored name has its leading stars stripped and is cut at the first '[', so
    // "**fcurve_array" becomes "fcurve_array" and "vec[3][3]" becomes "vec". The first field whose
    // bare name matches wins. With no match the plain name is returned unchanged and passed on to
    // offsetOf as given.
    const uint32_t s = cat.structIndex(structName);
    for (const auto& [type, name] : cat.structs[s].fields)
    {
        std::string n = cat.names[name];
        std::string bare = n;
        while (!bare.empty() && bare[0] == '*')
            bare.erase(0, 1);
        bare = bare.substr(0, bare.find('['));
        if (bare == field)
            return n;
    }
    return field;
}

// The index counts elements of T, not of the field's declared type. For example, f32("obmat",
// 1.0f, 5) writes 4 bytes at obmat's offset plus 20.
template <typename T> void write(Element& e, const std::string& field, T v, size_t index = 0)
{
    const size_t off = e.cat->offsetOf(e.structName, spelled(*e.cat, e.structName, field)) + index * sizeof(T);
    BlendTest::put(e.bytes, off, v);
}

} // namespace

// Only f32 takes an index, so the integer and pointer setters always write element 0 of their
// field.
Element& Element::f32(const std::string& field, float v, size_t index)
{
    write(*this, field, v, index);
    return *this;
}

Element& Element::i32(const std::string& field, int32_t v)
{
    write(*this, field, v);
    return *this;
}

Element& Element::i16(const std::string& field, int16_t v)
{
    write(*this, field, v);
    return *this;
}

Element& Element::i8(const std::string& field, int8_t v)
{
    write(*this, field, v);
    return *this;
}

// Writes the address as an 8-byte value, so the catalogue's pointer fields are treated as 64-bit
// here.
Element& Element::ptr(const std::string& field, uint64_t v)
{
    write(*this, field, v);
    return *this;
}

// putText is given only the field's start offset; how the text fits the field's declared length is
// left to putText.
Element& Element::text(const std::string& field, const std::string& v)
{
    BlendTest::putText(bytes, cat->offsetOf(structName, spelled(*cat, structName, field)), v);
    return *this;
}

// The offset is the struct's embedded id member plus the name offset inside ID. This assumes the
// struct has an "id" field, and the ID name is passed already spelled as "name[258]".
Element& Element::idName(const std::string& name)
{
    BlendTest::putText(bytes, cat->offsetOf(structName, "id") + cat->offsetOf("ID", "name[258]"), name);
    return *this;
}

// Stores the property-group address in the ID's *properties pointer, located the same way as
// idName.
Element& Element::idProps(uint64_t addr)
{
    BlendTest::put(bytes, cat->offsetOf(structName, "id") + cat->offsetOf("ID", "*properties"), addr);
    return *this;
}

// Each Element made by this Scene keeps a pointer to this catalogue, so Elements must not be used
// after their Scene is destroyed.
Scene::Scene(MeshLayout layout) : cat(contentCatalogue(layout)) {}

// The Element starts with the byte image BlendTest::element builds for this struct.
Element Scene::make(const std::string& structName) const
{
    return Element{&cat, structName, BlendTest::element(cat, structName)};
}

// Entries 0, 5, 10 and 15 are the diagonal of a flattened 4x4 matrix (i*4+i for i = 0..3), so
// obmat's diagonal is set to 1.
Element Scene::object(const std::string& name) const
{
    Element e = make("Object").idName(name);
    for (size_t i : {0, 5, 10, 15})
        e.f32("obmat", 1.0f, i);
    return e;
}

// Reserving first lets callers use the returned address in other blocks' pointer fields.
uint64_t Scene::add(const std::string& code, const Element& e)
{
    const uint64_t addr = reserve();
    addAt(code, addr, e);
    return addr;
}

// Each block records the struct's catalogue index and a count of 1, and is stored at the
// caller-chosen address.
void Scene::addAt(const std::string& code, uint64_t addr, const Element& e)
{
    file.add(code, cat.structIndex(e.structName), addr, 1, e.bytes);
}

// Raw byte blocks use struct index 0 and code "DATA"; the bytes are stored as given, with no
// terminator added.
uint64_t Scene::addData(const std::string& bytes)
{
    const uint64_t addr = reserve();
    file.add("DATA", 0, addr, 1, bytes);
    return addr;
}

// All item addresses are reserved before any item is written, so item i can get item i+1's address
// in its "next" field. The last item's next is left as the caller built it. With three props at
// a0, a1 and a2, a0.next = a1 and a1.next = a2, then a root group named "root" is written at a
// fresh address pointing to a0. An empty vector gives a root whose first-child address is 0. props
// is taken by value, so the caller's Elements keep their own next fields.
uint64_t Scene::addPropertyGroup(std::vector<Element> props)
{
    std::vector<uint64_t> addrs;
    for (size_t i = 0; i < props.size(); ++i)
        addrs.push_back(reserve());
    for (size_t i = 0; i < props.size(); ++i)
    {
        if (i + 1 < props.size())
            props[i].ptr("next", addrs[i + 1]);
        addAt("DATA", addrs[i], props[i]);
    }
    const uint64_t root = reserve();
    addAt("DATA", root, groupProp("root", addrs.empty() ? 0 : addrs[0]));
    return root;
}

uint64_t Scene::addDataStruct(const Element& e)
{
    return add("DATA", e);
}

// The text gets one NUL appended and is stored as its own DATA block before the property exists.
// Its address goes at the very start of the property's data field, with type 0.
Element Scene::stringProp(const std::string& name, const std::string& text)
{
    const uint64_t textAddr = addData(text + std::string(1, '\0'));
    Element e = make("IDProperty");
    e.i8("type", 0).text("name", name);
    BlendTest::put(e.bytes, cat.offsetOf("IDProperty", "data"), textAddr);
    return e;
}

// Type 1; the integer sits at the val member inside the property's data union.
Element Scene::intProp(const std::string& name, int32_t value)
{
    Element e = make("IDProperty");
    e.i8("type", 1).text("name", name);
    BlendTest::put(e.bytes, cat.offsetOf("IDProperty", "data") + cat.offsetOf("IDPropertyData", "val"), value);
    return e;
}

// Type 6; data.group holds the address of the first child property, which addPropertyGroup links
// onward through next.
Element Scene::groupProp(const std::string& name, uint64_t first)
{
    Element e = make("IDProperty");
    e.i8("type", 6).text("name", name);
    BlendTest::put(e.bytes, cat.offsetOf("IDProperty", "data") + cat.offsetOf("IDPropertyData", "group"), first);
    return e;
}

// Serialises a copy, so the DNA and end blocks never enter the Scene's own file. More blocks can
// be added afterwards, and a later call reflects them.
std::string Scene::bytes()
{
    BlendTest::File out = file;
    out.addDna(cat);
    out.addEnd();
    return out.bytes();
}

// Copies the floats' in-memory bytes, 4 per value, in host byte order; an empty vector yields an
// empty string.
std::string floats(const std::vector<float>& values)
{
    std::string s(values.size() * 4, '\0');
    std::memcpy(s.data(), values.data(), s.size());
    return s;
}

// Same as floats with 8 bytes per value, as used for arrays of pointers.
std::string u64s(const std::vector<uint64_t>& values)
{
    std::string s(values.size() * 8, '\0');
    std::memcpy(s.data(), values.data(), s.size());
    return s;
}

// 4 bytes per value in host byte order.
std::string u32s(const std::vector<uint32_t>& values)
{
    std::string s(values.size() * 4, '\0');
    std::memcpy(s.data(), values.data(), s.size());
    return s;
}

} // namespace BlendContentTest
