#include "blend/blend_transforms.h"

#include "blend/blend_axes.h"

#include <cmath>

namespace Orvel3D
{

namespace
{

bool matrixIsSet(const float m[16])
{
    return m[12] != 0.0f || m[13] != 0.0f || m[14] != 0.0f || m[0] != 1.0f || m[5] != 1.0f || m[10] != 1.0f;
}

// Location, Euler rotation and scale (Blender axes) from a world matrix in file order. Blender stores the
// matrix column by column: m[4c + r] is row r of column c, the translation is column 3, and the scale of
// each axis is the length of its column.
void fromMatrix(const float m[16], float loc[3], float rot[3], float scale[3])
{
    for (int c = 0; c < 3; ++c)
        scale[c] = std::sqrt(m[4 * c] * m[4 * c] + m[4 * c + 1] * m[4 * c + 1] + m[4 * c + 2] * m[4 * c + 2]);
    const auto at = [&](int r, int c) {
        const float length = scale[c] > 0.000001f ? scale[c] : 1.0f;
        return m[4 * c + r] / length;
    };
    DecomposeRotation(at(0, 0), at(0, 1), at(1, 0), at(1, 1), at(2, 0), at(2, 1), at(2, 2), rot);
    loc[0] = m[12];
    loc[1] = m[13];
    loc[2] = m[14];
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
