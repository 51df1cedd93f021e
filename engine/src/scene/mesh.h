// The CPU-side geometry that scripts and .blend instantiation build and the renderer uploads: a vertex list, an
// optional index list, a draw mode, a draw range, a default shader name and a version that rises with every
// change the renderer must see. A plain record: it does not test that indices fit the vertex list (its readers
// skip those that do not) and it never logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Orvel3D
{

// One vertex as the vertex buffers hold it: position, colour with alpha, texture coordinates (36 bytes).
struct VertexPC
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(VertexPC) == 36, "the vertex buffers use a stride of 36 bytes");

// The largest number of vertices any setter may grow a mesh to; a larger index is refused rather than
// allocating gigabytes on a script's word.
inline constexpr int32_t MaxMeshVertices = 16777216;

// An identity no other mesh of the process shares, ever: the renderer keys its GPU buffers by it, because an
// address can be reused by a later mesh with the same version. A copy or an assignment takes a fresh id, since
// the copy is a different mesh as far as the GPU is concerned.
class MeshId
{
public:
    MeshId() : value(next()) {}
    MeshId(const MeshId&) : value(next()) {}
    MeshId& operator=(const MeshId&)
    {
        value = next();
        return *this;
    }
    operator uint64_t() const { return value; }

private:
    static uint64_t next();
    uint64_t value;
};

// The axis-aligned box around a mesh's vertex positions in its own space. `isFinite` is false when a position
// is not a finite number (the box then says nothing); an empty mesh has a finite, inverted box.
struct MeshBounds
{
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {0.0f, 0.0f, 0.0f};
    bool isFinite = true;
};

class Mesh
{
public:
    // A new mesh: no vertices, version 1, draw mode 0 (triangles), no draw range, no index list.
    Mesh() = default;

    // A mesh that starts with `initialVertices` (taken over); the filling counts as a change, so the version is 2.
    explicit Mesh(std::vector<VertexPC> initialVertices);

    // Replaces the index list with `indices` (taken over; the caller's vector is left empty) and raises the
    // version. An empty list switches the mesh back to list order.
    void setVertexMap(std::vector<uint32_t>&& indices);

    // The field named `attribute` ("px", "py", "pz", "r", "g", "b", "a", "u", "v", exact and case-sensitive) of
    // vertex `index`; empty for an index outside the list or an unknown name.
    [[nodiscard]] std::optional<float> getVertexAttribute(int index, const std::string& attribute) const;

    // Stores `value` in the field named `attribute` of vertex `index` and raises the version. An index at or past
    // the end first grows the list with all-zero vertices to `index` + 1, even when the name then turns out
    // unknown (false, version unchanged). A negative index, or one at or beyond MaxMeshVertices, changes nothing
    // and gives false.
    bool setVertexAttribute(int index, const std::string& attribute, float value);

    // The box around the vertex positions, computed on first use and kept until the version, the vertex count
    // or the vertex storage changes. Like the renderer, it sees a change of `vertices` only through the version.
    [[nodiscard]] const MeshBounds& getBounds() const;

    std::vector<VertexPC> vertices;
    uint64_t version = 1;
    std::string shaderName;
    uint8_t drawMode = 0;
    int32_t rangeStart = -1;
    int32_t rangeCount = 0;
    std::vector<uint32_t> vertexMap;
    MeshId id;

    // Caches for the mesh's readers, not part of its content (a const mesh may update them). Whoever changes
    // `shaderName` after the mesh was drawn sets `resolvedShaderStamp` to 0.
    // The shader id `shaderName` resolved to, and the graphics state's name stamp it was resolved at.
    mutable uint32_t resolvedShader = 0;
    mutable uint64_t resolvedShaderStamp = 0;
    // Where the renderer last kept this mesh's GPU buffers (a hint it checks against `id`; 0 for none).
    mutable uint32_t gpuSlot = 0;

private:
    // What getBounds() last computed and the state it was computed for; a copy recomputes (other storage).
    mutable MeshBounds cachedBounds;
    mutable uint64_t boundsVersion = 0;
    mutable size_t boundsCount = 0;
    mutable const VertexPC* boundsStorage = nullptr;
};

// True when every entry of the mesh's index list is below its vertex count (an empty list always fits). Readers
// of the vertex sequence must not follow an index that does not fit; the mesh itself stores what it is given.
[[nodiscard]] bool VertexMapFitsVertices(const Mesh& mesh);

} // namespace Orvel3D
