// The ray casts as first written: every corner of every admitted mesh transformed into world space and every
// triangle tested, with no culling. Kept as the reference that the culled casts must match float for float.
#include "raycast_reference.h"

#include "scene/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace RaycastReference
{

using namespace Orvel3D;

namespace
{

// Lengths at or below this are left unscaled, so a zero direction stays zero; every det then comes
// out 0 and the ray hits nothing.
constexpr float NormaliseEpsilon = 1e-9f;
// Bounds two things: |det|, which is near zero when the ray runs parallel to the plane or the
// triangle has no area, and the smallest distance t accepted as a hit.
constexpr float ParallelEpsilon = 1e-6f;
// Used when maxDistance is zero, negative or NaN, because prepareRay only keeps a value that
// passes `> 0.0f`.
constexpr float DefaultMaxDistance = 1e6f;

void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normaliseInPlace(float v[3])
{
    const float length = std::sqrt(dot(v, v));
    if (length > NormaliseEpsilon)
    {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// After prepareRay the direction has unit length, unless it was near zero, so t along it is a
// world-space distance.
struct Ray
{
    float origin[3];
    float direction[3];
    float limit;
};

// Moller-Trumbore, both faces alike. Writes the hit distance and the unnormalised normal e1 x e2 on a hit.
bool intersectTriangle(const Ray& ray, const float p0[3], const float p1[3], const float p2[3], float* t,
                       float normal[3])
{
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float pv[3];
    cross(ray.direction, e2, pv);
    const float det = dot(e1, pv);
    // det = e1 . (d x e2). It is 0 when the ray lies in the triangle's plane direction, or when e1
    // and e2 are collinear (a point or line triangle).
    if (std::fabs(det) < ParallelEpsilon)
    {
        return false;
    }
    const float tv[3] = {ray.origin[0] - p0[0], ray.origin[1] - p0[1], ray.origin[2] - p0[2]};
    // u and v are the barycentric weights of p1 and p2. The hit is inside when u >= 0, v >= 0 and
    // u + v <= 1, edges and corners included.
    const float u = dot(tv, pv) / det;
    if (u < 0.0f || u > 1.0f)
    {
        return false;
    }
    float qv[3];
    cross(tv, e1, qv);
    const float v = dot(ray.direction, qv) / det;
    if (v < 0.0f || u + v > 1.0f)
    {
        return false;
    }
    *t = dot(e2, qv) / det;
    // Rejects hits at or behind the origin: a ray starting on the triangle's plane gets t = 0 and
    // no hit.
    if (*t <= ParallelEpsilon)
    {
        return false;
    }
    // The normal comes from the winding alone, so both faces report the same direction. For
    // example, corners (-1,-1,0), (1,-1,0), (0,1,0) give e1 = (2,0,0), e2 = (1,2,0) and e1 x e2 =
    // (0,0,4).
    cross(e1, e2, normal);
    return true;
}

// The vertex position under `world`, divided by w (taken as 1 when it is below 1e-9 in magnitude).
inline void transformCorner(const float world[16], const VertexPC& v, float out[3])
{
    const float x = world[0] * v.x + world[4] * v.y + world[8] * v.z + world[12];
    const float y = world[1] * v.x + world[5] * v.y + world[9] * v.z + world[13];
    const float z = world[2] * v.x + world[6] * v.y + world[10] * v.z + world[14];
    float w = world[3] * v.x + world[7] * v.y + world[11] * v.z + world[15];
    // When w is exactly 1 the coordinates are written as computed, the same values a division by 1
    // would give.
    if (w == 1.0f)
    {
        out[0] = x;
        out[1] = y;
        out[2] = z;
        return;
    }
    if (std::fabs(w) < NormaliseEpsilon)
    {
        w = 1.0f;
    }
    out[0] = x / w;
    out[1] = y / w;
    out[2] = z / w;
}

// The vertex index of element `element` of the mesh's vertex sequence.
uint32_t sequenceIndex(const Mesh& mesh, size_t element)
{
    return mesh.vertexMap.empty() ? static_cast<uint32_t>(element) : mesh.vertexMap[element];
}

// Tests every triangle of `node`'s mesh under the world matrix `world`; calls `onHit(t, normal)` for each hit.
// A triangle naming a vertex past the end of the list is skipped.
template <typename OnHit>
void castAgainstMesh(const Ray& ray, const Mesh& mesh, const float world[16], OnHit&& onHit)
{
    const size_t vertexCount = mesh.vertices.size();
    // Without a vertex map the vertex list is read in order as the sequence; with one, each map
    // element names a vertex.
    const size_t sequenceLength = mesh.vertexMap.empty() ? vertexCount : mesh.vertexMap.size();
    // Elements short of a whole triple are ignored: a sequence of 7 gives 2 triangles.
    const size_t triangles = sequenceLength / 3;
    for (size_t k = 0; k < triangles; ++k)
    {
        float corners[3][3];
        bool inRange = true;
        for (size_t c = 0; c < 3; ++c)
        {
            const uint32_t index = sequenceIndex(mesh, 3 * k + c);
            // One out-of-range corner drops the whole triangle. The break leaves the later corners
            // unwritten, and inRange keeps them from being read.
            if (index >= vertexCount)
            {
                inRange = false;
                break;
            }
            // Corners are transformed per triangle, so a vertex shared by several triangles is
            // transformed again for each one, each time with the same arithmetic.
            transformCorner(world, mesh.vertices[index], corners[c]);
        }
        float t = 0.0f;
        float normal[3];
        if (inRange && intersectTriangle(ray, corners[0], corners[1], corners[2], &t, normal))
        {
            onHit(t, normal);
        }
    }
}

bool prepareRay(const Scene* scene, const float origin[3], const float direction[3], float maxDistance, Ray& ray)
{
    if (!scene || !scene->root)
    {
        return false;
    }
    std::memcpy(ray.origin, origin, sizeof(ray.origin));
    std::memcpy(ray.direction, direction, sizeof(ray.direction));
    normaliseInPlace(ray.direction);
    // NaN and negative limits fail this comparison and fall back to the default, like 0.
    ray.limit = maxDistance > 0.0f ? maxDistance : DefaultMaxDistance;
    return true;
}

bool admits(const SceneNode& node, uint32_t layerMask)
{
    // A node without a mesh is never admitted. Mask 0 admits every mesh node; otherwise one shared
    // bit is enough, e.g. mask 2 admits layers 2 and 3 but not 1.
    return node.mesh && (layerMask == 0 || (layerMask & node.collisionLayers) != 0);
}

RaycastHit makeHit(const SceneNode& node, const Ray& ray, float t, float normal[3])
{
    RaycastHit hit;
    hit.nodeId = node.id;
    hit.nodeName = node.name;
    for (int i = 0; i < 3; ++i)
    {
        // The direction is unit length, so the point lies t world units from the origin.
        hit.point[i] = ray.origin[i] + t * ray.direction[i];
    }
    // Normalises the caller's array in place. It holds only the current triangle's e1 x e2, so no
    // later triangle is affected.
    normaliseInPlace(normal);
    std::memcpy(hit.normal, normal, sizeof(hit.normal));
    hit.distance = t;
    return hit;
}

} // namespace

std::optional<RaycastHit> Nearest(const Scene* scene, const float origin[3], const float direction[3],
                                           float maxDistance, uint32_t layerMask)
{
    Ray ray;
    if (!prepareRay(scene, origin, direction, maxDistance, ray))
    {
        return std::nullopt;
    }
    std::optional<RaycastHit> best;
    // The best distance starts at the limit and the test below is strict. A hit exactly at
    // maxDistance is therefore dropped, and among equal distances the first in walk order is kept.
    // A NaN t fails the comparison and is never kept.
    float bestDistance = ray.limit;
    scene->forEachNodeWithWorldMatrix([&](const SceneNode& node, const float world[16]) {
        if (!admits(node, layerMask))
        {
            return;
        }
        castAgainstMesh(ray, *node.mesh, world, [&](float t, float normal[3]) {
            if (t < bestDistance)
            {
                bestDistance = t;
                best = makeHit(node, ray, t, normal);
            }
        });
    });
    return best;
}

void All(const Scene* scene, const float origin[3], const float direction[3], float maxDistance,
                         uint32_t layerMask, std::vector<RaycastHit>& out)
{
    Ray ray;
    if (!prepareRay(scene, origin, direction, maxDistance, ray))
    {
        return;
    }
    std::vector<RaycastHit> hits;
    scene->forEachNodeWithWorldMatrix([&](const SceneNode& node, const float world[16]) {
        if (!admits(node, layerMask))
        {
            return;
        }
        castAgainstMesh(ray, *node.mesh, world, [&](float t, float normal[3]) {
            // Unlike Nearest, the limit is inclusive here: a hit exactly at maxDistance is listed.
            if (t <= ray.limit)
            {
                hits.push_back(makeHit(node, ray, t, normal));
            }
        });
    });
    // A stable sort keeps walk order among hits at equal distance, so both implementations list
    // ties the same way.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    // Appends: entries already in `out` stay in front and are not sorted with the new ones.
    out.insert(out.end(), std::make_move_iterator(hits.begin()), std::make_move_iterator(hits.end()));
}

} // namespace RaycastReference
