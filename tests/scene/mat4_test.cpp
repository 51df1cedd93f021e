#include "scene/mat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace Orvel3D
{
namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

void expectMatrixNear(const float actual[16], const float expected[16], float tolerance)
{
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
    }
}

void transformDirection(const float m[16], const float d[3], float out[3])
{
    for (int r = 0; r < 3; ++r)
    {
        out[r] = m[r] * d[0] + m[4 + r] * d[1] + m[8 + r] * d[2];
    }
}

TEST(Mat4, TranslationOnlyPutsPositionInElements12To14)
{
    const float position[3] = {1.5f, -2.0f, 3.25f};
    const float rotation[3] = {0.0f, 0.0f, 0.0f};
    const float scale[3] = {1.0f, 1.0f, 1.0f};
    float m[16];
    mat4FromPositionRotationScale(position, rotation, scale, m);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5f, -2.0f, 3.25f, 1};
    expectMatrixNear(m, expected, 0.0f);
}

TEST(Mat4, ScaleGoesOnTheDiagonal)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float scale[3] = {2.0f, 3.0f, 4.0f};
    float m[16];
    mat4FromPositionRotationScale(zero, zero, scale, m);
    const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    expectMatrixNear(m, expected, 0.0f);
}

// Turning the local forward axis (0, 0, -1) by one rotation at a time shows the sign conventions.
TEST(Mat4, RotationsTurnForwardAsTheConventionsSay)
{
    struct Case
    {
        const char* what;
        float rotation[3];
        float expected[3];
    };
    const Case cases[] = {
        {"positive yaw turns forward to the left", {0.0f, Pi / 2, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {"positive pitch turns forward up", {Pi / 2, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {"roll leaves forward alone", {0.0f, 0.0f, Pi / 2}, {0.0f, 0.0f, -1.0f}},
    };
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float one[3] = {1.0f, 1.0f, 1.0f};
    const float forward[3] = {0.0f, 0.0f, -1.0f};
    for (const Case& c : cases)
    {
        float m[16];
        mat4FromPositionRotationScale(zero, c.rotation, one, m);
        float turned[3];
        transformDirection(m, forward, turned);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(turned[i], c.expected[i], 1e-6f) << c.what << ", component " << i;
        }
    }
}

// The closed form must equal T · Rz · Ry · Rx · S multiplied out, for angles on all three axes at once.
TEST(Mat4, ClosedFormEqualsProductInRollYawPitchOrder)
{
    const float p = 0.3f, y = -1.1f, r = 0.7f;
    const float position[3] = {4.0f, 5.0f, 6.0f};
    const float rotation[3] = {p, y, r};
    const float scale[3] = {2.0f, 0.5f, 3.0f};
    const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    const float rz[16] = {std::cos(r), std::sin(r), 0, 0, -std::sin(r), std::cos(r), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float ry[16] = {std::cos(y), 0, -std::sin(y), 0, 0, 1, 0, 0, std::sin(y), 0, std::cos(y), 0, 0, 0, 0, 1};
    const float rx[16] = {1, 0, 0, 0, 0, std::cos(p), std::sin(p), 0, 0, -std::sin(p), std::cos(p), 0, 0, 0, 0, 1};
    const float s[16] = {2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    float product[16];
    mat4Multiply(t, rz, product);
    mat4Multiply(product, ry, product);
    mat4Multiply(product, rx, product);
    mat4Multiply(product, s, product);
    float m[16];
    mat4FromPositionRotationScale(position, rotation, scale, m);
    expectMatrixNear(m, product, 1e-5f);
}

TEST(Mat4, InverseTimesMatrixIsIdentity)
{
    const float position[3] = {3.0f, -7.0f, 12.0f};
    const float rotation[3] = {0.4f, 2.1f, -0.9f};
    const float scales[2][3] = {{1.0f, 1.0f, 1.0f}, {2.0f, 0.25f, 5.0f}};
    float identity[16];
    mat4Identity(identity);
    for (const auto& scale : scales)
    {
        float m[16];
        float inverse[16];
        float product[16];
        mat4FromPositionRotationScale(position, rotation, scale, m);
        mat4Inverse(m, inverse);
        mat4Multiply(inverse, m, product);
        expectMatrixNear(product, identity, 1e-5f);
        mat4Multiply(m, inverse, product);
        expectMatrixNear(product, identity, 1e-5f);
    }
}

TEST(Mat4, InverseOfRigidTransformMatchesKnownAnswer)
{
    // A yaw of pi/2 and a translation (1, 2, 3): the inverse rotates back and moves by -R^T t.
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float rotation[3] = {0.0f, Pi / 2, 0.0f};
    const float one[3] = {1.0f, 1.0f, 1.0f};
    float m[16];
    float inverse[16];
    mat4FromPositionRotationScale(position, rotation, one, m);
    mat4Inverse(m, inverse);
    const float expected[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, -2, -1, 1};
    expectMatrixNear(inverse, expected, 1e-6f);
}

TEST(Mat4, NearlySingularInverseGivesIdentity)
{
    const float tiny[16] = {0.001f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 0.0001f, 0, 0, 0, 0, 1};
    const float zero[16] = {};
    float identity[16];
    mat4Identity(identity);
    float out[16];
    mat4Inverse(tiny, out);
    expectMatrixNear(out, identity, 0.0f);
    mat4Inverse(zero, out);
    expectMatrixNear(out, identity, 0.0f);
}

TEST(Mat4, InverseMayWriteOverItsInput)
{
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float rotation[3] = {0.1f, 0.2f, 0.3f};
    const float one[3] = {1.0f, 1.0f, 1.0f};
    float m[16];
    float separate[16];
    mat4FromPositionRotationScale(position, rotation, one, m);
    mat4Inverse(m, separate);
    mat4Inverse(m, m);
    expectMatrixNear(m, separate, 0.0f);
}

TEST(Mat4, LocalAxisIndicesAndOutOfRangeMeansForward)
{
    struct Case
    {
        int axis;
        float expected[3];
    };
    const Case cases[] = {
        {0, {0, 0, -1}}, {1, {0, 0, 1}}, {2, {-1, 0, 0}}, {3, {1, 0, 0}}, {4, {0, 1, 0}},
        {5, {0, -1, 0}}, {6, {0, 0, -1}}, {-1, {0, 0, -1}}, {1000000, {0, 0, -1}},
    };
    for (const Case& c : cases)
    {
        float v[3];
        GetLocalAxisVector(c.axis, v);
        EXPECT_EQ(v[0], c.expected[0]) << "axis " << c.axis;
        EXPECT_EQ(v[1], c.expected[1]) << "axis " << c.axis;
        EXPECT_EQ(v[2], c.expected[2]) << "axis " << c.axis;
    }
}

} // namespace
} // namespace Orvel3D
