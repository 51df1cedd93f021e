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
    const float ndcX = 2.0f * x / static_cast<float>(width) - 1.0f;
    const float ndcY = 2.0f * y / static_cast<float>(height) - 1.0f;
    float view[16];
    float projection[16];
    float inverseView[16];
    float inverseProjection[16];
    getViewMatrix(view);
    getProjectionMatrix(aspect, projection);
    // A projection with non-number elements (zero field of view or aspect, equal planes) cannot be unprojected.
    if (!AllFinite(projection, 16))
    {
        return;
    }
    mat4Inverse(view, inverseView);
    mat4Inverse(projection, inverseProjection);

    float p[2][4];
    for (int i = 0; i < 2; ++i)
    {
        const float ndc[4] = {ndcX, ndcY, static_cast<float>(i), 1.0f};
        mat4MultiplyVec4(inverseProjection, ndc, p[i]);
        if (std::fabs(p[i][3]) > 1e-9f)
        {
            p[i][0] /= p[i][3];
            p[i][1] /= p[i][3];
            p[i][2] /= p[i][3];
        }
    }
    float d[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length > 1e-9f)
    {
        d[0] /= length;
        d[1] /= length;
        d[2] /= length;
    }
    const float viewPoint[4] = {p[0][0] + depth * d[0], p[0][1] + depth * d[1], p[0][2] + depth * d[2], 1.0f};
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
