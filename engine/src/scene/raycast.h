// Ray casts against the triangles of the meshes in a scene: the nearest hit, all hits by distance, the ray
// through a camera pixel and the ray along a node's local axis. They only read the scene; there is no spatial
// index, but a mesh whose box (in its node's space) the ray misses is skipped without testing its triangles.
// Every mesh is tested as a list of independent triangles whatever its draw mode; a triangle that names a vertex
// outside its mesh is skipped.
#pragma once

#include "scene/camera.h"
#include "scene/scene.h"
#include "scene/scene_node.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Orvel3D
{

struct RaycastHit
{
    uint32_t nodeId = 0;
    std::string nodeName;
    float point[3] = {0.0f, 0.0f, 0.0f};
    // Unit normal of the hit triangle in its winding order, not turned toward the ray.
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float distance = 0.0f;
};

// The hit nearest to `origin` along `direction` (normalised here), closer than `maxDistance` (1e6 when it is 0 or
// less, or not a number), on nodes whose collision layers share a bit with `layerMask` (0 admits every node).
// Empty for a null scene, a scene without a root, or no hit.
[[nodiscard]] std::optional<RaycastHit> RaycastFromPoint(const Scene* scene, const float origin[3],
                                                         const float direction[3], float maxDistance,
                                                         uint32_t layerMask);

// Appends every hit up to and including `maxDistance` to `out`, nearest first, behind what `out` already holds.
// Arguments as for RaycastFromPoint.
void RaycastFromPointAll(const Scene* scene, const float origin[3], const float direction[3], float maxDistance,
                         uint32_t layerMask, std::vector<RaycastHit>& out);

// One hit of RaycastFromPointAllNodes: the hit without a copy of the node's name, and the node that was hit
// (valid while the scene's tree is unchanged).
struct RaycastNodeHit
{
    const SceneNode* node = nullptr;
    RaycastHit hit;
};

// Every hit as RaycastFromPointAll finds them, into `out` (emptied first, its storage given up), each with its node
// instead of a copy of the node's name. `mayHold(bytes)` is asked before the cast's storage grows to `bytes` (the hits
// and the room to sort them); when it answers false the cast stops, `out` is left empty and the result is false.
[[nodiscard]] bool RaycastFromPointAllNodes(const Scene* scene, const float origin[3], const float direction[3],
                                            float maxDistance, uint32_t layerMask, std::vector<RaycastNodeHit>& out,
                                            const std::function<bool(size_t bytes)>& mayHold);

// Writes the world ray through the point (`x`, `y`) of `camera`: pixels of a `width` x `height` viewport, or
// normalised device coordinates when `ndc` is set or the viewport is empty. The origin lies on the plane of
// normalised depth 0. A null camera, one without a node, or one whose numbers give no finite ray, writes origin
// (0, 0, 0) and direction (0, 0, -1).
void RaycastFromCameraUnproject(const Camera* camera, float aspect, float x, float y, int width, int height,
                                bool ndc, float outOrigin[3], float outDirection[3]);

// Writes the ray from the node's world position along its local `axis` (see GetLocalAxisVector), turned by its
// world matrix and scaled to `length` (a negative length reverses it). A null node writes nothing.
void RaycastDirectionFromNode(const SceneNode* node, int axis, float length, float outOrigin[3],
                              float outDirection[3]);

} // namespace Orvel3D
