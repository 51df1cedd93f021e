#include "scene/raycast.h"

#include "scene/mat4.h"
#include "scene/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvel3D
{

namespace
{

constexpr float NormaliseEpsilon = 1e-9f;
constexpr float ParallelEpsilon = 1e-6f;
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
    if (std::fabs(det) < ParallelEpsilon)
    {
        return false;
    }
    const float tv[3] = {ray.origin[0] - p0[0], ray.origin[1] - p0[1], ray.origin[2] - p0[2]};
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
    if (*t <= ParallelEpsilon)
    {
        return false;
    }
    cross(e1, e2, normal);
    return true;
}

// The vertex position under `world`, divided by w (taken as 1 when it is below 1e-9 in magnitude). Kept here
// rather than calling the shared helper so the innermost loop of a cast inlines.
inline void transformCorner(const float world[16], const VertexPC& v, float out[3])
{
    const float x = world[0] * v.x + world[4] * v.y + world[8] * v.z + world[12];
    const float y = world[1] * v.x + world[5] * v.y + world[9] * v.z + world[13];
    const float z = world[2] * v.x + world[6] * v.y + world[10] * v.z + world[14];
    float w = world[3] * v.x + world[7] * v.y + world[11] * v.z + world[15];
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
    const size_t sequenceLength = mesh.vertexMap.empty() ? vertexCount : mesh.vertexMap.size();
    const size_t triangles = sequenceLength / 3;
    for (size_t k = 0; k < triangles; ++k)
    {
        float corners[3][3];
        bool inRange = true;
        for (size_t c = 0; c < 3; ++c)
        {
            const uint32_t index = sequenceIndex(mesh, 3 * k + c);
            if (index >= vertexCount)
            {
                inRange = false;
                break;
            }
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

// How far the node box is widened, relative to the magnitudes involved. The world-space triangle test rounds in
// single precision (a relative error near 1e-7, more for rays that graze a triangle); culling must never drop a
// node whose triangles that test would report as hit, so the margin is kept far above it.
constexpr double CullMargin = 1e-3;

// Whether the ray may hit a triangle of `mesh` under the affine matrix `world` before `limit`: the ray is taken
// into the node's space in double precision and tested against the mesh's box, widened by CullMargin. True
// whenever the answer is unclear (a projective or nearly singular matrix, a box that is not finite), so that
// culling only skips meshes that testing every triangle would not hit either.
bool mayHitMesh(const Ray& ray, double limit, const Mesh& mesh, const float world[16])
{
    if (mesh.vertices.empty())
    {
        return false;
    }
    const MeshBounds& box = mesh.getBounds();
    if (!box.isFinite || world[3] != 0.0f || world[7] != 0.0f || world[11] != 0.0f || world[15] != 1.0f)
    {
        return true;
    }
    double a[3][3];
    double aNorm = 0.0;
    for (int r = 0; r < 3; ++r)
    {
        double rowSum = 0.0;
        for (int c = 0; c < 3; ++c)
        {
            a[r][c] = world[4 * c + r];
            rowSum += std::fabs(a[r][c]);
        }
        aNorm = std::max(aNorm, rowSum);
    }
    double inverse[3][3];
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            // The cofactor of element (c, r) gives element (r, c) of the adjugate.
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            inverse[r][c] = a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
        }
    }
    const double det = a[0][0] * inverse[0][0] + a[0][1] * inverse[1][0] + a[0][2] * inverse[2][0];
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-9 * aNorm * aNorm * aNorm))
    {
        return true;
    }
    double inverseNorm = 0.0;
    double origin[3];
    double direction[3];
    const double relative[3] = {static_cast<double>(ray.origin[0]) - world[12],
                                static_cast<double>(ray.origin[1]) - world[13],
                                static_cast<double>(ray.origin[2]) - world[14]};
    for (int r = 0; r < 3; ++r)
    {
        double rowSum = 0.0;
        origin[r] = 0.0;
        direction[r] = 0.0;
        for (int c = 0; c < 3; ++c)
        {
            inverse[r][c] /= det;
            rowSum += std::fabs(inverse[r][c]);
            origin[r] += inverse[r][c] * relative[c];
            direction[r] += inverse[r][c] * ray.direction[c];
        }
        inverseNorm = std::max(inverseNorm, rowSum);
    }
    double localSize = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        localSize = std::max({localSize, std::fabs(static_cast<double>(box.min[i])), std::fabs(static_cast<double>(box.max[i]))});
    }
    const double worldSize = std::max({std::fabs(world[12]), std::fabs(world[13]), std::fabs(world[14])}) +
                             aNorm * localSize;
    const double pad = CullMargin * (localSize + inverseNorm * worldSize) + 1e-30;
    // The ray parameter is the same in both spaces, because the map is affine.
    double enter = -INFINITY;
    double exit = INFINITY;
    for (int i = 0; i < 3; ++i)
    {
        const double low = box.min[i] - pad;
        const double high = box.max[i] + pad;
        if (direction[i] == 0.0)
        {
            if (origin[i] < low || origin[i] > high)
            {
                return false;
            }
            continue;
        }
        double t0 = (low - origin[i]) / direction[i];
        double t1 = (high - origin[i]) / direction[i];
        if (t0 > t1)
        {
            std::swap(t0, t1);
        }
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
    }
    return enter <= exit && exit >= 0.0 && enter <= limit * (1.0 + CullMargin) + CullMargin;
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
    ray.limit = maxDistance > 0.0f ? maxDistance : DefaultMaxDistance;
    return true;
}

bool admits(const SceneNode& node, uint32_t layerMask)
{
    return node.mesh && (layerMask == 0 || (layerMask & node.collisionLayers) != 0);
}

// The hit at `t`, without the node's name (the callers copy it once, for the hits they keep).
RaycastHit makeHit(const SceneNode& node, const Ray& ray, float t, float normal[3])
{
    RaycastHit hit;
    hit.nodeId = node.id;
    for (int i = 0; i < 3; ++i)
    {
        hit.point[i] = ray.origin[i] + t * ray.direction[i];
    }
    normaliseInPlace(normal);
    std::memcpy(hit.normal, normal, sizeof(hit.normal));
    hit.distance = t;
    return hit;
}

} // namespace

std::optional<RaycastHit> RaycastFromPoint(const Scene* scene, const float origin[3], const float direction[3],
                                           float maxDistance, uint32_t layerMask)
{
    Ray ray;
    if (!prepareRay(scene, origin, direction, maxDistance, ray))
    {
        return std::nullopt;
    }
    std::optional<RaycastHit> best;
    const SceneNode* bestNode = nullptr;
    float bestDistance = ray.limit;
    scene->forEachNodeWithWorldMatrix([&](const SceneNode& node, const float world[16]) {
        if (!admits(node, layerMask))
        {
            return;
        }
        if (!mayHitMesh(ray, bestDistance, *node.mesh, world))
        {
            return;
        }
        castAgainstMesh(ray, *node.mesh, world, [&](float t, float normal[3]) {
            if (t < bestDistance)
            {
                bestDistance = t;
                best = makeHit(node, ray, t, normal);
                bestNode = &node;
            }
        });
    });
    // The name is copied once, for the hit that is kept.
    if (best)
    {
        best->nodeName = bestNode->name;
    }
    return best;
}

bool RaycastFromPointAllNodes(const Scene* scene, const float origin[3], const float direction[3], float maxDistance,
                              uint32_t layerMask, std::vector<RaycastNodeHit>& out,
                              const std::function<bool(size_t bytes)>& mayHold)
{
    // Storage the list had before was not asked for: give it up.
    std::vector<RaycastNodeHit>().swap(out);
    Ray ray;
    if (!prepareRay(scene, origin, direction, maxDistance, ray))
    {
        return true;
    }
    // A mesh may put any number of triangles on the ray; each growth of the list is asked for first, counting
    // the sort's buffer of the same size.
    bool refused = false;
    scene->forEachNodeWithWorldMatrix([&](const SceneNode& node, const float world[16]) {
        if (refused || !admits(node, layerMask) || !mayHitMesh(ray, ray.limit, *node.mesh, world))
        {
            return;
        }
        castAgainstMesh(ray, *node.mesh, world, [&](float t, float normal[3]) {
            if (refused || !(t <= ray.limit))
            {
                return;
            }
            if (out.size() == out.capacity())
            {
                const size_t grown = std::max<size_t>(16, out.capacity() * 2);
                if (!mayHold(2 * grown * sizeof(RaycastNodeHit)))
                {
                    refused = true;
                    return;
                }
                out.reserve(grown);
            }
            RaycastNodeHit& added = out.emplace_back();
            added.node = &node;
            added.hit = makeHit(node, ray, t, normal);
        });
    });
    if (refused)
    {
        std::vector<RaycastNodeHit>().swap(out);
        return false;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RaycastNodeHit& a, const RaycastNodeHit& b) { return a.hit.distance < b.hit.distance; });
    return true;
}

void RaycastFromPointAll(const Scene* scene, const float origin[3], const float direction[3], float maxDistance,
                         uint32_t layerMask, std::vector<RaycastHit>& out)
{
    std::vector<RaycastNodeHit> hits;
    (void)RaycastFromPointAllNodes(scene, origin, direction, maxDistance, layerMask, hits, [](size_t) { return true; });
    out.reserve(out.size() + hits.size());
    for (RaycastNodeHit& found : hits)
    {
        found.hit.nodeName = found.node->name;
        out.push_back(std::move(found.hit));
    }
}

void RaycastFromCameraUnproject(const Camera* camera, float aspect, float x, float y, int width, int height,
                                bool ndc, float outOrigin[3], float outDirection[3])
{
    static constexpr float fallbackOrigin[3] = {0.0f, 0.0f, 0.0f};
    static constexpr float fallbackDirection[3] = {0.0f, 0.0f, -1.0f};
    std::memcpy(outOrigin, fallbackOrigin, sizeof(fallbackOrigin));
    std::memcpy(outDirection, fallbackDirection, sizeof(fallbackDirection));
    if (!camera || !camera->node.get())
    {
        return;
    }
    if (!ndc && width > 0 && height > 0)
    {
        x = 2.0f * x / static_cast<float>(width) - 1.0f;
        y = 2.0f * y / static_cast<float>(height) - 1.0f;
    }
    float view[16];
    float projection[16];
    float inverseView[16];
    float inverseProjection[16];
    camera->getViewMatrix(view);
    camera->getProjectionMatrix(aspect, projection);
    mat4Inverse(view, inverseView);
    mat4Inverse(projection, inverseProjection);

    float nearView[3];
    float farView[3];
    const float nearNdc[3] = {x, y, 0.0f};
    const float farNdc[3] = {x, y, 1.0f};
    mat4TransformPoint(inverseProjection, nearNdc, nearView);
    mat4TransformPoint(inverseProjection, farNdc, farView);
    float origin[3];
    float farPoint[3];
    mat4TransformPoint(inverseView, nearView, origin);
    mat4TransformPoint(inverseView, farView, farPoint);
    float direction[3] = {farPoint[0] - origin[0], farPoint[1] - origin[1], farPoint[2] - origin[2]};
    normaliseInPlace(direction);
    // A camera that cannot project (zero field of view or aspect, equal planes) keeps the fallback ray.
    for (int i = 0; i < 3; ++i)
    {
        if (!std::isfinite(origin[i]) || !std::isfinite(direction[i]))
        {
            return;
        }
    }
    std::memcpy(outOrigin, origin, sizeof(origin));
    std::memcpy(outDirection, direction, sizeof(direction));
}

void RaycastDirectionFromNode(const SceneNode* node, int axis, float length, float outOrigin[3],
                              float outDirection[3])
{
    if (!node)
    {
        return;
    }
    float world[16];
    node->getWorldMatrix(world);
    float local[3];
    GetLocalAxisVector(axis, local);
    float direction[3];
    for (int r = 0; r < 3; ++r)
    {
        direction[r] = world[r] * local[0] + world[4 + r] * local[1] + world[8 + r] * local[2];
    }
    normaliseInPlace(direction);
    for (int i = 0; i < 3; ++i)
    {
        outOrigin[i] = world[12 + i];
        outDirection[i] = direction[i] * length;
    }
}

} // namespace Orvel3D
