#include "blend/blend_transforms.h"

#include "blend/blend_axes.h"

#include <cmath>

namespace Orvel3D
{

namespace
{

constexpr float kHalfPi = 1.5707964f;

bool matrixIsSet(const float m[16])
{
    return m[12] != 0.0f || m[13] != 0.0f || m[14] != 0.0f || m[0] != 1.0f || m[5] != 1.0f || m[10] != 1.0f;
}

// Location, Euler rotation and scale (Blender axes) from a world matrix in file order.
void fromMatrix(const float m[16], float loc[3], float rot[3], float scale[3])
{
    const float sx = std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
    const float sy = std::sqrt(m[1] * m[1] + m[5] * m[5] + m[9] * m[9]);
    const float sz = std::sqrt(m[2] * m[2] + m[6] * m[6] + m[10] * m[10]);
    const float dx = sx > 0.000001f ? sx : 1.0f;
    const float dy = sy > 0.000001f ? sy : 1.0f;
    const float dz = sz > 0.000001f ? sz : 1.0f;
    const float r = m[8] / dx;
    if (std::fabs(r) < 0.9999f)
    {
        rot[1] = std::asin(-r);
        rot[0] = std::atan2(m[9] / dy, m[10] / dz);
        rot[2] = std::atan2(m[4] / dx, m[0] / dx);
    }
    else
    {
        rot[1] = r < 0.0f ? kHalfPi : -kHalfPi;
        rot[0] = std::atan2(-m[6] / dz, m[5] / dy);
        rot[2] = 0.0f;
    }
    loc[0] = m[12];
    loc[1] = m[13];
    loc[2] = m[14];
    scale[0] = sx;
    scale[1] = sy;
    scale[2] = sz;
}

} // namespace

ObjectTransform ComputeObjectTransform(const ObjectTransformInput& in)
{
    ObjectTransform out;
    float loc[3] = {0.0f, 0.0f, 0.0f};
    float rot[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (in.hasMatrix)
    {
        out.hasObmat = matrixIsSet(in.matrix);
        for (int i = 0; i < 3; ++i)
            out.matrixTranslation[i] = in.matrix[12 + i];
    }
    if (in.hasRealParent || !out.hasObmat)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (in.hasLoc)
                loc[i] = in.loc[i];
            if (in.hasScale)
                scale[i] = in.scale[i];
        }
        if (in.hasRot)
            for (int i = 0; i < 3; ++i)
                rot[i] = in.rot[i];
        else if (in.hasQuat)
            quatToEulerXYZ(in.quat, rot);
    }
    else
    {
        fromMatrix(in.matrix, loc, rot, scale);
    }
    if (in.isCamera)
        convertBlenderToEngineCameraRotation(rot);
    else
        convertBlenderToEngineRotation(rot);
    out.position[0] = loc[0];
    out.position[1] = loc[2];
    out.position[2] = -loc[1];
    for (int i = 0; i < 3; ++i)
        out.rotation[i] = rot[i];
    out.scale[0] = scale[0];
    out.scale[1] = scale[2];
    out.scale[2] = scale[1];
    return out;
}

} // namespace Orvel3D
