#include "scene/mat4.h"

#include <cmath>
#include <cstring>

namespace Orvel3D
{

void mat4Identity(float out[16])
{
    for (int i = 0; i < 16; ++i)
    {
        out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

void mat4Multiply(const float a[16], const float b[16], float out[16])
{
    float result[16];
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            result[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] +
                                a[12 + r] * b[4 * c + 3];
        }
    }
    std::memcpy(out, result, sizeof(result));
}

void mat4MultiplyVec4(const float m[16], const float v[4], float out[4])
{
    for (int r = 0; r < 4; ++r)
    {
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    }
}

void mat4TransformPoint(const float m[16], const float p[3], float out[3])
{
    const float in[4] = {p[0], p[1], p[2], 1.0f};
    float v[4];
    mat4MultiplyVec4(m, in, v);
    const float w = std::fabs(v[3]) < 1e-9f ? 1.0f : v[3];
    out[0] = v[0] / w;
    out[1] = v[1] / w;
    out[2] = v[2] / w;
}

void mat4FromPositionRotationScale(const float position[3], const float rotation[3], const float scale[3],
                                   float out[16])
{
    const float cx = std::cos(rotation[0]);
    const float sx = std::sin(rotation[0]);
    const float cy = std::cos(rotation[1]);
    const float sy = std::sin(rotation[1]);
    const float cz = std::cos(rotation[2]);
    const float sz = std::sin(rotation[2]);
    out[0] = cz * cy * scale[0];
    out[1] = sz * cy * scale[0];
    out[2] = -sy * scale[0];
    out[3] = 0.0f;
    out[4] = (cz * sy * sx - sz * cx) * scale[1];
    out[5] = (sz * sy * sx + cz * cx) * scale[1];
    out[6] = cy * sx * scale[1];
    out[7] = 0.0f;
    out[8] = (cz * sy * cx + sz * sx) * scale[2];
    out[9] = (sz * sy * cx - cz * sx) * scale[2];
    out[10] = cy * cx * scale[2];
    out[11] = 0.0f;
    out[12] = position[0];
    out[13] = position[1];
    out[14] = position[2];
    out[15] = 1.0f;
}

// The adjugate written out term by term (the classic cofactor expansion); a fixed formula, so it stays long.
void mat4Inverse(const float m[16], float out[16])
{
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A NaN determinant is deliberately not caught here: the comparison is false and the result is NaN.
    if (std::fabs(det) < 1e-9f)
    {
        mat4Identity(out);
        return;
    }
    for (int i = 0; i < 16; ++i)
    {
        out[i] = inv[i] / det;
    }
}

void GetLocalAxisVector(int axis, float out[3])
{
    static constexpr float axes[6][3] = {
        {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.0f},  {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
    };
    const int index = (axis >= 0 && axis < 6) ? axis : 0;
    out[0] = axes[index][0];
    out[1] = axes[index][1];
    out[2] = axes[index][2];
}

bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
        {
            return false;
        }
    }
    return true;
}

} // namespace Orvel3D
