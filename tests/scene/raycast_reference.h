// The brute-force ray casts (every triangle of every admitted mesh, in world space), which the engine's culled
// casts must match exactly: the same hits, distances, points and normals to the float. Test and benchmark use only.
#pragma once

#include "scene/raycast.h"

#include <optional>
#include <vector>

namespace RaycastReference
{

// RaycastFromPoint without any culling.
std::optional<Orvel3D::RaycastHit> Nearest(const Orvel3D::Scene* scene, const float origin[3], const float direction[3],
                                           float maxDistance, uint32_t layerMask);

// RaycastFromPointAll without any culling.
void All(const Orvel3D::Scene* scene, const float origin[3], const float direction[3], float maxDistance,
         uint32_t layerMask, std::vector<Orvel3D::RaycastHit>& out);

} // namespace RaycastReference
