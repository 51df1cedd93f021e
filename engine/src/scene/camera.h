// A perspective camera that takes its transform from a scene node: view and projection matrices and the
// mappings between world points and screen pixels (origin top-left, y down). A camera whose node is gone, or
// whose numbers cannot project (zero field of view or aspect, equal near and far, an empty viewport), gives the
// "no result" answers rather than non-numbers. No drawing, no logging.
#pragma once

#include "scene/life_token.h"
#include "scene/scene_node.h"

#include <cstdint>
#include <string>

namespace Orvel3D
{

class Camera
{
public:
    // Writes the inverse of the node's world matrix; the identity when the camera has no (live) node.
    void getViewMatrix(float out[16]) const;

    // Writes the right-handed perspective for `aspect` with clip depth -1 (near) to 1 (far) and Y negated so that
    // screen y grows downward.
    void getProjectionMatrix(float aspect, float out[16]) const;

    // Maps the world point to pixels of a `width` x `height` viewport. Writes `depth` (distance in front of the
    // camera along its view axis) when the camera has a node, and `x`, `y` only on success. False when the camera
    // has no node, the point is not in front of it, or the camera or viewport cannot project.
    bool worldToScreen(const float world[3], float aspect, int width, int height, float* x, float* y,
                       float* depth) const;

    // Writes the world point on the view ray through pixel (`x`, `y`) whose `depth` is measured from the camera
    // along its view direction, the depth worldToScreen reports: the inverse of worldToScreen. Near and far
    // planes play no part. Writes (0, 0, 0) for a depth of 0 or less, a camera without a node, or a camera or
    // viewport that cannot project.
    void screenToWorld(float x, float y, float depth, float aspect, int width, int height, float out[3]) const;

    uint32_t id = 0;
    std::string tag;
    float fovY = 1.0472f;
    float nearZ = 0.1f;
    float farZ = 1000.0f;
    // The node that carries the camera's transform; reads as null once that node is destroyed.
    WeakRef<SceneNode> node;
};

} // namespace Orvel3D
