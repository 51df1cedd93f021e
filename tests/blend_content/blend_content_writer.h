// Test helper on top of the blend test writer: a catalogue with Blender's names for the content structures
// (cameras, lights, materials, meshes in the field or legacy layout, actions, markers, custom properties)
// and a scene builder that hands out Blender-like addresses and fills elements field by field.
#pragma once

#include "blend_test_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BlendContentTest
{

enum class MeshLayout
{
    Field,      // vert_positions / corner_verts / face_offsets
    Legacy,     // MVert / MPoly / MLoop
    Attributes, // attribute storage with attribute-array wrappers, face offsets in poly_offset_indices
};

BlendTest::Catalogue contentCatalogue(MeshLayout layout = MeshLayout::Field);

// One element under construction: its bytes and typed writes by field name.
struct Element
{
    const BlendTest::Catalogue* cat = nullptr;
    std::string structName;
    std::string bytes;

    Element& f32(const std::string& field, float v, size_t index = 0);
    Element& i32(const std::string& field, int32_t v);
    Element& i16(const std::string& field, int16_t v);
    Element& i8(const std::string& field, int8_t v);
    Element& ptr(const std::string& field, uint64_t v);
    Element& text(const std::string& field, const std::string& v);
    // Writes into the embedded ID: its name (with the two-letter code) or a property pointer.
    Element& idName(const std::string& name);
    Element& idProps(uint64_t addr);
};

class Scene
{
public:
    explicit Scene(MeshLayout layout = MeshLayout::Field);

    Element make(const std::string& structName) const;
    // An object named `name` (with its "OB" code) whose world matrix is the identity, so that its own
    // location, rotation and scale fields apply.
    Element object(const std::string& name) const;
    // Adds one block holding `e` and returns its old address.
    uint64_t add(const std::string& code, const Element& e);
    // Adds a raw "DATA" block and returns its old address.
    uint64_t addData(const std::string& bytes);
    // Adds a "DATA" block of struct `structName` holding `e` (a struct array element, like Blender's).
    uint64_t addDataStruct(const Element& e);
    // A string property named `name` with `text`, or an integer property; returns its address.
    // `next` links the following property of the same list.
    Element stringProp(const std::string& name, const std::string& text);
    Element intProp(const std::string& name, int32_t value);
    // A group property whose member list starts at `first`.
    Element groupProp(const std::string& name, uint64_t first);
    // Adds `props` linked in order under a group property, as an ID's custom properties; returns the group's
    // address (for Element::idProps).
    uint64_t addPropertyGroup(std::vector<Element> props);
    // Reserves an address for an element added later with addAt().
    uint64_t reserve() { return m_next += 0x1000; }
    void addAt(const std::string& code, uint64_t addr, const Element& e);

    std::string bytes();

    BlendTest::Catalogue cat;
    BlendTest::File file;

private:
    uint64_t m_next = 0x7f2000000000ull;
};

// Little-endian bytes of floats, 32-bit integers or 64-bit pointers, for raw arrays.
std::string floats(const std::vector<float>& values);
std::string u32s(const std::vector<uint32_t>& values);
std::string u64s(const std::vector<uint64_t>& values);

} // namespace BlendContentTest
