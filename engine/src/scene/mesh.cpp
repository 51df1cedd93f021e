#include "scene/mesh.h"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace Orvel3D
{

namespace
{

// The member named `attribute` (exact, case-sensitive), or null for a name outside the nine.
float VertexPC::*findVertexField(const std::string& attribute)
{
    struct Entry
    {
        const char* name;
        float VertexPC::*field;
    };
    static constexpr Entry entries[] = {
        {"px", &VertexPC::x}, {"py", &VertexPC::y}, {"pz", &VertexPC::z}, {"r", &VertexPC::r}, {"g", &VertexPC::g},
        {"b", &VertexPC::b},  {"a", &VertexPC::a},  {"u", &VertexPC::u},  {"v", &VertexPC::v},
    };
    for (const Entry& entry : entries)
    {
        if (attribute == entry.name)
        {
            return entry.field;
        }
    }
    return nullptr;
}

} // namespace

uint64_t MeshId::next()
{
    // The one process-wide counter of the scene layer; it only grows, and a 64-bit count cannot run out.
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

Mesh::Mesh(std::vector<VertexPC> initialVertices) : vertices(std::move(initialVertices)), version(2) {}

void Mesh::setVertexMap(std::vector<uint32_t>&& indices)
{
    vertexMap = std::move(indices);
    indices.clear();
    ++version;
}

std::optional<float> Mesh::getVertexAttribute(int index, const std::string& attribute) const
{
    if (index < 0 || static_cast<size_t>(index) >= vertices.size())
    {
        return std::nullopt;
    }
    float VertexPC::*field = findVertexField(attribute);
    if (!field)
    {
        return std::nullopt;
    }
    return vertices[static_cast<size_t>(index)].*field;
}

bool Mesh::setVertexAttribute(int index, const std::string& attribute, float value)
{
    if (index < 0 || index >= MaxMeshVertices)
    {
        return false;
    }
    const size_t slot = static_cast<size_t>(index);
    // Growth happens before the name is looked at: an unknown name still leaves the longer list.
    if (slot >= vertices.size())
    {
        vertices.resize(slot + 1);
    }
    float VertexPC::*field = findVertexField(attribute);
    if (!field)
    {
        return false;
    }
    vertices[slot].*field = value;
    ++version;
    return true;
}

bool VertexMapFitsVertices(const Mesh& mesh)
{
    const size_t count = mesh.vertices.size();
    return std::all_of(mesh.vertexMap.begin(), mesh.vertexMap.end(),
                       [count](uint32_t index) { return index < count; });
}

const MeshBounds& Mesh::getBounds() const
{
    if (boundsStorage == vertices.data() && boundsCount == vertices.size() && boundsVersion == version &&
        boundsStorage != nullptr)
    {
        return cachedBounds;
    }
    MeshBounds bounds;
    for (int i = 0; i < 3; ++i)
    {
        bounds.min[i] = INFINITY;
        bounds.max[i] = -INFINITY;
    }
    for (const VertexPC& v : vertices)
    {
        const float p[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i)
        {
            bounds.min[i] = std::min(bounds.min[i], p[i]);
            bounds.max[i] = std::max(bounds.max[i], p[i]);
        }
    }
    // std::min and std::max pass a NaN by, so the box is checked for non-numbers separately.
    for (const VertexPC& v : vertices)
    {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        {
            bounds.isFinite = false;
            break;
        }
    }
    cachedBounds = bounds;
    boundsStorage = vertices.data();
    boundsCount = vertices.size();
    boundsVersion = version;
    return cachedBounds;
}

} // namespace Orvel3D
