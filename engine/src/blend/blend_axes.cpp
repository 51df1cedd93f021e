/*
 * Converts Blender rotations and meshes into engine axes. The two Euler converters expand the
 * angles into the entries of the rotation matrix after the axis change and hand them to
 * DecomposeRotation, which writes the engine angles back into the same array. The mesh converter
 * rewrites vertex positions and triangle index order in place.
 */
#include "blend/blend_axes.h"

#include <cmath>
#include <utility>

namespace Orvel3D
{

namespace
{

constexpr float HalfPi = 1.5707964f;

} // namespace

void DecomposeRotation(float m00, float m01, float m10, float m11, float m20, float m21, float m22, float rot[3])
{
    // Away from |M20| near 1, all three angles follow directly from the matrix entries.
    if (std::fabs(m20) < 0.9999f)
    {
        rot[0] = std::atan2(m21, m22);
        rot[1] = std::asin(-m20);
        rot[2] = std::atan2(m10, m00);
        return;
    }
    // Gimbal lock: with Z' = 0 and Y' = +pi/2 the top row holds M01 = sin X', with Y' = -pi/2 it holds
    // M01 = -sin X' (M11 = cos X' either way).
    rot[0] = m20 < 0.0f ? std::atan2(m01, m11) : std::atan2(-m01, m11);
    rot[1] = m20 < 0.0f ? HalfPi : -HalfPi;
    rot[2] = 0.0f;
}

void quatToEulerXYZ(const float q[4], float out[3])
{
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    out[0] = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    const float s = 2.0f * (w * y - z * x);
    // A non-normalised quaternion can push s past ±1, where asin would give NaN, so the pitch is
    // clamped to ±pi/2 there.
    out[1] = std::fabs(s) < 1.0f ? std::asin(s) : std::copysign(HalfPi, s);
    out[2] = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
}

void convertBlenderToEngineRotation(float rot[3])
{
    const float sx = std::sin(rot[0]), cx = std::cos(rot[0]);
    const float sy = std::sin(rot[1]), cy = std::cos(rot[1]);
    const float sz = std::sin(rot[2]), cz = std::cos(rot[2]);
    DecomposeRotation(cy * cz, cx * sy * cz + sx * sz, -sy, cx * cy, -cy * sz, sx * cz - cx * sy * sz,
                      sx * sy * sz + cx * cz, rot);
}

void convertBlenderToEngineCameraRotation(float rot[3])
{
    const float sx = std::sin(rot[0]), cx = std::cos(rot[0]);
    const float sy = std::sin(rot[1]), cy = std::cos(rot[1]);
    const float sz = std::sin(rot[2]), cz = std::cos(rot[2]);
    DecomposeRotation(cy * cz, sx * sy * cz - cx * sz, -sy, sx * cy, -cy * sz, -(sx * sy * sz + cx * cz),
                      sx * cz - cx * sy * sz, rot);
}

void convertMeshToEngineCoordinates(BlendMeshData& mesh)
{
    for (BlendVertex& v : mesh.vertices)
    {
        const float y = v.position[1];
        v.position[1] = v.position[2];
        v.position[2] = -y;
    }
    // Only complete triangles are reordered; leftover trailing indices stay as they are.
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
}

} // namespace Orvel3D
