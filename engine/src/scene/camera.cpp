#include "scene/camera.h"

#include "scene/mat4.h"

#include <cmath>

namespace Orvel3D
{

void Camera::getViewMatrix(float out[16]) const
{
    const SceneNode* target = node.get();
    if (!target)
    {
        mat4Identity(out);
        return;
    }
    float world[16];
    target->getWorldMatrix(world);
    mat4Inverse(world, out);
}

void Camera::getProjectionMatrix(float aspect, float out[16]) const
{
    const float t = std::tan(fovY / 2.0f);
    const float n = nearZ;
    const float f = farZ;
    for (int i = 0; i < 16; ++i)
    {
        out[i] = 0.0f;
    }
    out[0] = 1.0f / (t * aspect);
    out[5] = -1.0f / t;
    out[10] = (n + f) / (n - f);
    out[11] = -1.0f;
    out[14] = 2.0f * n * f / (n - f);
}

bool Camera::worldToScreen(const float world[3], float aspect, int width, int height, float* x, float* y,
                           float* depth) const
{
    if (!node.get())
    {
        return false;
    }
    float view[16];
    getViewMatrix(view);
    const float in[4] = {world[0], world[1], world[2], 1.0f};
    float v[4];
    mat4MultiplyVec4(view, in, v);
    if (depth)
    {
        *depth = -v[2];
    }
    if (!(v[2] < 0.0f))
    {
        return false;
    }
    const float w = -v[2];
    if (std::fabs(w) < 1e-9f)
    {
        return false;
    }
    const float t = std::tan(fovY / 2.0f);
    // A zero field of view or aspect, or an empty viewport, has no screen to map onto.
    if (width <= 0 || height <= 0 || !(std::fabs(t * aspect) > 0.0f) || !(std::fabs(t) > 0.0f))
    {
        return false;
    }
    const float sx = ((v[0] / (t * aspect)) / w + 1.0f) * 0.5f * static_cast<float>(width);
    const float sy = ((-v[1] / t) / w + 1.0f) * 0.5f * static_cast<float>(height);
    if (!std::isfinite(sx) || !std::isfinite(sy))
    {
        return false;
    }
    if (x)
    {
        *x = sx;
    }
    if (y)
    {
        *y = sy;
    }
    return true;
}

void Camera::screenToWorld(float x, float y, float depth, float aspect, int width, int height, float out[3]) const
{
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 0.0f;
    if (!(depth > 0.0f) || !node.get() || width <= 0 || height <= 0)
    {
        return;
    }
    const float t = std::tan(fovY / 2.0f);
    // A zero field of view or aspect has no screen to map from.
    if (!(std::fabs(t * aspect) > 0.0f) || !(std::fabs(t) > 0.0f))
    {
        return;
    }
    // worldToScreen run backwards: the pixel gives the view-space direction, the depth its distance along -Z.
    const float ndcX = 2.0f * x / static_cast<float>(width) - 1.0f;
    const float ndcY = 2.0f * y / static_cast<float>(height) - 1.0f;
    const float viewPoint[4] = {ndcX * t * aspect * depth, -ndcY * t * depth, -depth, 1.0f};
    float view[16];
    float inverseView[16];
    getViewMatrix(view);
    mat4Inverse(view, inverseView);
    float result[4];
    mat4MultiplyVec4(inverseView, viewPoint, result);
    if (AllFinite(result, 3))
    {
        out[0] = result[0];
        out[1] = result[1];
        out[2] = result[2];
    }
}

} // namespace Orvel3D
