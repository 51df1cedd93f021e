#include "blend_crafted_files.h"

#include "blend_content_writer.h"

#include <vector>

namespace BlendContentTest
{

namespace
{

// One mesh element per "ME" block, naming shared arrays.
void addMeshes(Scene& s, uint32_t meshes, uint32_t totvert, uint32_t totloop, uint32_t totpoly, uint64_t positions,
               uint64_t corners, uint64_t offsets)
{
    for (uint32_t m = 0; m < meshes; ++m)
    {
        Element mesh = s.make("Mesh").idName("MEMesh" + std::to_string(m));
        mesh.i32("totvert", static_cast<int32_t>(totvert)).i32("totloop", static_cast<int32_t>(totloop));
        mesh.i32("totpoly", static_cast<int32_t>(totpoly)).ptr("vert_positions", positions);
        mesh.ptr("corner_verts", corners).ptr("face_offsets", offsets);
        s.add("ME", mesh);
    }
}

} // namespace

std::string cornerFloodFile(uint32_t meshes, uint32_t corners)
{
    Scene s;
    const uint64_t positions = s.addData(floats({1.0f, 2.0f, 3.0f}));
    const uint64_t cornerArray = s.addData(u32s(std::vector<uint32_t>(corners, 0xFFFFFFFFu)));
    const uint64_t offsets = s.addData(u32s({0, corners}));
    addMeshes(s, meshes, 1, corners, 1, positions, cornerArray, offsets);
    return s.bytes();
}

std::string sharedPositionsFile(uint32_t meshes, uint32_t vertices)
{
    Scene s;
    const uint64_t positions = s.addData(floats(std::vector<float>(size_t{vertices} * 3, 1.0f)));
    addMeshes(s, meshes, vertices, 0, 0, positions, 0, 0);
    return s.bytes();
}

std::string overlappingSpansFile(uint32_t objects, uint32_t spans)
{
    Scene s;
    // Every span starts at `base` and holds four 16-byte elements: base + 8 lies inside all of them and on
    // the element grid of none. They come before any ID block, so every lookup ends up searching them.
    const uint64_t base = 0x7f1000000000ull;
    const uint32_t listBase = s.cat.structIndex("ListBase");
    for (uint32_t k = 0; k < spans; ++k)
        s.file.add("DATA", listBase, base, 4, std::string(64, '\0'));
    Element ob = s.object("OBCrafted");
    for (size_t at = 0; at + 8 <= ob.bytes.size(); at += 8)
        BlendTest::put(ob.bytes, at, base + 8);
    BlendTest::Block& block = s.file.add("OB", s.cat.structIndex("Object"), s.reserve(), objects, std::string());
    block.body.reserve(ob.bytes.size() * objects);
    for (uint32_t k = 0; k < objects; ++k)
        block.body += ob.bytes;
    return s.bytes();
}

} // namespace BlendContentTest
