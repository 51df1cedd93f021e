// Axis and rotation conversion and object transforms: Blender's Z-up data in engine axes.
#include "blend/blend_axes.h"
#include "blend/blend_transforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

using namespace Orvel3D;

constexpr float kPi = 3.14159265f;
constexpr float kEps = 1e-5f;

void expectVec3(const float* got, float x, float y, float z, float eps = kEps)
{
    EXPECT_NEAR(got[0], x, eps);
    EXPECT_NEAR(got[1], y, eps);
    EXPECT_NEAR(got[2], z, eps);
}

TEST(BlendAxes, QuaternionToEuler)
{
    const float h = std::sqrt(0.5f);
    float out[3];
    const float identity[4] = {1, 0, 0, 0};
    quatToEulerXYZ(identity, out);
    expectVec3(out, 0, 0, 0);
    const float aboutX[4] = {h, h, 0, 0};
    quatToEulerXYZ(aboutX, out);
    expectVec3(out, kPi / 2, 0, 0);
}

TEST(BlendAxes, QuaternionAtGimbalLockGivesExactHalfPi)
{
    // 2 (w y - z x) at 1 or beyond (unnormalised too) gives Y = +-pi/2 exactly, never asin outside [-1, 1].
    const float cases[][4] = {{0.5f, 0, 1, 0}, {2, 0, 2, 0}, {2, 0, -2, 0}};
    const float expected[] = {1.5707964f, 1.5707964f, -1.5707964f};
    for (size_t i = 0; i < 3; ++i)
    {
        float out[3];
        quatToEulerXYZ(cases[i], out);
        EXPECT_EQ(out[1], expected[i]);
    }
}

TEST(BlendAxes, ObjectRotation)
{
    struct Case
    {
        float in[3];
        float out[3];
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{kPi / 2, 0, 0}, {kPi / 2, 0, 0}},
        // A quarter turn about Blender's up axis is a quarter turn about the engine's up axis.
        {{0, 0, kPi / 2}, {0, kPi / 2, 0}},
    };
    for (const Case& c : cases)
    {
        float rot[3] = {c.in[0], c.in[1], c.in[2]};
        convertBlenderToEngineRotation(rot);
        expectVec3(rot, c.out[0], c.out[1], c.out[2], 1e-4f);
    }
}

// Row-major 3x3 matrices: R = Rz(z) * Ry(y) * Rx(x), and the axis change C: (x, y, z) -> (x, z, -y).
using Mat3 = std::array<double, 9>;

Mat3 mul(const Mat3& a, const Mat3& b)
{
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                out[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return out;
}

Mat3 euler(const float r[3])
{
    const double cx = std::cos(r[0]), sx = std::sin(r[0]);
    const double cy = std::cos(r[1]), sy = std::sin(r[1]);
    const double cz = std::cos(r[2]), sz = std::sin(r[2]);
    const Mat3 rx = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    const Mat3 ry = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    const Mat3 rz = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    return mul(rz, mul(ry, rx));
}

constexpr Mat3 kAxisChange = {1, 0, 0, 0, 0, 1, 0, -1, 0};
constexpr Mat3 kAxisChangeT = {1, 0, 0, 0, 0, -1, 0, 1, 0};

double maxDifference(const Mat3& a, const Mat3& b)
{
    double d = 0;
    for (int i = 0; i < 9; ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

TEST(BlendAxes, ConvertedRotationHasTheConvertedMatrixAlsoAtGimbalLock)
{
    // Snapped Z rotations of +-90 degrees with a tilt are common in real scenes; they convert through the
    // gimbal-lock branch, with a pitch of +90 degrees for one sign and -90 degrees for the other.
    const float rotations[][3] = {
        {0.5f, 0, -kPi / 2}, {kPi / 2, 0, -kPi / 2},
        {1.2f, 0, -kPi / 2}, {-0.7f, 0, -kPi / 2},
        {0.5f, 0, kPi / 2},  {kPi / 2, 0, kPi / 2},
        {1.2f, 0, kPi / 2},  {-0.7f, 0, kPi / 2},
        {0, 0, -kPi / 2},    {0, 0, kPi / 2},
        {kPi, 0, -kPi / 2},  {0.3f, 0.2f, -1.1f},
        {2.0f, -0.4f, 0.9f}, {0, 0, 0},
    };
    for (const auto& r : rotations)
    {
        SCOPED_TRACE(testing::Message() << r[0] << ", " << r[1] << ", " << r[2]);
        float object[3] = {r[0], r[1], r[2]};
        convertBlenderToEngineRotation(object);
        EXPECT_LT(maxDifference(euler(object), mul(kAxisChange, mul(euler(r), kAxisChangeT))), 2e-3);
        float camera[3] = {r[0], r[1], r[2]};
        convertBlenderToEngineCameraRotation(camera);
        EXPECT_LT(maxDifference(euler(camera), mul(kAxisChange, euler(r))), 2e-3);
    }
}

TEST(BlendAxes, TiltedCameraTurnedRightLooksRightAndDown)
{
    // A Blender camera tilted 1.2 rad up from looking straight down, turned -90 degrees about Z, looks
    // along Blender's +X and somewhat down: in engine axes (0.93, -0.36, 0).
    float rot[3] = {1.2f, 0, -kPi / 2};
    convertBlenderToEngineCameraRotation(rot);
    const Mat3 m = euler(rot);
    EXPECT_NEAR(-m[2], std::sin(1.2), 1e-3);
    EXPECT_NEAR(-m[5], -std::cos(1.2), 1e-3);
    EXPECT_NEAR(-m[8], 0.0, 1e-3);
}

TEST(BlendAxes, CameraLookingAlongHorizonLooksAlongMinusZ)
{
    float rot[3] = {kPi / 2, 0, 0};
    convertBlenderToEngineCameraRotation(rot);
    expectVec3(rot, 0, 0, 0, 1e-4f);
}

TEST(BlendAxes, MeshPositionsAndWinding)
{
    BlendMeshData mesh;
    mesh.vertices.resize(1);
    mesh.vertices[0].position[0] = 1;
    mesh.vertices[0].position[1] = 2;
    mesh.vertices[0].position[2] = 3;
    mesh.indices = {0, 1, 2, 3, 4, 5, 6};
    convertMeshToEngineCoordinates(mesh);
    expectVec3(mesh.vertices[0].position, 1, 3, -2);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 2, 1, 3, 5, 4, 6}));
}

TEST(BlendTransforms, UnparentedObjectTakesMatrixParentedTakesFields)
{
    ObjectTransformInput in;
    in.hasLoc = true;
    in.loc[0] = 9;
    in.hasMatrix = true;
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    std::copy(m, m + 16, in.matrix);
    ObjectTransform t = ComputeObjectTransform(in);
    EXPECT_TRUE(t.hasObmat);
    expectVec3(t.position, 1, 3, -2);
    in.hasRealParent = true;
    t = ComputeObjectTransform(in);
    expectVec3(t.position, 9, 0, 0);
}

TEST(BlendTransforms, IdentityMatrixFallsBackToFieldsAndScaleSwapsAxes)
{
    ObjectTransformInput in;
    in.hasMatrix = true;
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(m, m + 16, in.matrix);
    in.hasLoc = true;
    in.loc[1] = 5;
    in.hasScale = true;
    in.scale[0] = 2;
    in.scale[1] = 3;
    in.scale[2] = 4;
    const ObjectTransform t = ComputeObjectTransform(in);
    EXPECT_FALSE(t.hasObmat);
    expectVec3(t.position, 0, 0, -5);
    expectVec3(t.scale, 2, 4, 3);
}

TEST(BlendTransforms, ScaledMatrixYieldsScaleAndUnscaledRotation)
{
    ObjectTransformInput in;
    in.hasMatrix = true;
    const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    std::copy(m, m + 16, in.matrix);
    const ObjectTransform t = ComputeObjectTransform(in);
    EXPECT_TRUE(t.hasObmat);
    expectVec3(t.scale, 2, 2, 2);
    expectVec3(t.rotation, 0, 0, 0);
}

TEST(BlendTransforms, WorldMatrixGivesTheSameTransformAsTheFieldsItWasMadeFrom)
{
    // Blender's world matrix is stored column by column: scale, rotate, then translate.
    struct Case
    {
        float rot[3];
        float scale[3];
        bool isCamera;
    };
    const Case cases[] = {
        {{0.3f, 0.2f, -1.1f}, {1, 2, 3}, false},   {{2.0f, -0.4f, 0.9f}, {0.5f, 1, 4}, false},
        {{0.5f, 0, -kPi / 2}, {1, 1, 2}, false},   {{1.2f, 0, -kPi / 2}, {1, 1, 1}, true},
        {{0.1f, kPi / 2, 0.4f}, {2, 3, 1}, false}, {{1.1f, 0.1f, 0.7f}, {3, 1, 2}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rot[0] << ", " << c.rot[1] << ", " << c.rot[2]);
        const Mat3 r = euler(c.rot);
        ObjectTransformInput fromMatrix;
        fromMatrix.isCamera = c.isCamera;
        fromMatrix.hasMatrix = true;
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                fromMatrix.matrix[4 * col + row] = static_cast<float>(r[row * 3 + col]) * c.scale[col];
        fromMatrix.matrix[12] = 4;
        fromMatrix.matrix[13] = 5;
        fromMatrix.matrix[14] = 6;
        fromMatrix.matrix[15] = 1;
        ObjectTransformInput fromFields;
        fromFields.isCamera = c.isCamera;
        fromFields.hasLoc = fromFields.hasRot = fromFields.hasScale = true;
        for (int i = 0; i < 3; ++i)
        {
            fromFields.loc[i] = 4.0f + static_cast<float>(i);
            fromFields.rot[i] = c.rot[i];
            fromFields.scale[i] = c.scale[i];
        }
        const ObjectTransform a = ComputeObjectTransform(fromMatrix);
        const ObjectTransform b = ComputeObjectTransform(fromFields);
        EXPECT_TRUE(a.hasObmat);
        expectVec3(a.position, b.position[0], b.position[1], b.position[2], 1e-5f);
        expectVec3(a.scale, b.scale[0], b.scale[1], b.scale[2], 1e-5f);
        // Angles may differ at gimbal lock; the orientations they give may not.
        EXPECT_LT(maxDifference(euler(a.rotation), euler(b.rotation)), 2e-3);
    }
}

TEST(BlendTransforms, QuaternionUsedWithoutEuler)
{
    ObjectTransformInput in;
    in.hasQuat = true;
    const float h = std::sqrt(0.5f);
    in.quat[0] = h;
    in.quat[1] = h;
    in.quat[2] = 0;
    in.quat[3] = 0;
    const ObjectTransform t = ComputeObjectTransform(in);
    expectVec3(t.rotation, kPi / 2, 0, 0, 1e-4f);
}

} // namespace
