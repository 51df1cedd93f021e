#include "scene/raycast.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace Orvel3D
{
namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

struct CameraFixture : ::testing::Test
{
    CameraFixture()
    {
        eye = scene.addNode("eye");
        camera = scene.addCamera(std::make_unique<Camera>());
        camera->fovY = Pi / 2;
        camera->nearZ = 1.0f;
        camera->farZ = 3.0f;
        camera->node = eye;
    }

    Scene scene;
    SceneNode* eye = nullptr;
    Camera* camera = nullptr;
};

TEST_F(CameraFixture, ProjectionMatrixHasKnownElements)
{
    float p[16];
    camera->getProjectionMatrix(2.0f, p);
    const float expected[16] = {0.5f, 0, 0, 0, 0, -1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(p[i], expected[i], 1e-6f) << "element " << i;
    }
}

TEST_F(CameraFixture, WorldToScreenMapsKnownPoints)
{
    struct Case
    {
        float world[3];
        float x;
        float y;
        float depth;
    };
    // fovY 90 degrees gives tan = 1: a point at view distance d and height h lands at (h / d + 1) / 2 of the height,
    // counted downward from the top.
    const Case cases[] = {
        {{0, 0, -10}, 400, 300, 10},
        {{0, 1, -10}, 400, 270, 10},
        {{2, 0, -10}, 480, 300, 10},
        {{0, -5, -5}, 400, 600, 5},
        {{0, 0, -1000}, 400, 300, 1000},
    };
    for (const Case& c : cases)
    {
        float x = -1, y = -1, depth = -1;
        ASSERT_TRUE(camera->worldToScreen(c.world, 1.0f, 800, 600, &x, &y, &depth));
        EXPECT_NEAR(x, c.x, 1e-3f);
        EXPECT_NEAR(y, c.y, 1e-3f);
        EXPECT_NEAR(depth, c.depth, 1e-4f);
    }
}

TEST_F(CameraFixture, WorldToScreenFollowsTheCameraNode)
{
    eye->position[2] = 5.0f;
    eye->rotation[1] = Pi / 2; // looking along -X
    const float ahead[3] = {-5, 0, 5};
    float x = 0, y = 0, depth = 0;
    ASSERT_TRUE(camera->worldToScreen(ahead, 1.0f, 800, 600, &x, &y, &depth));
    EXPECT_NEAR(x, 400, 1e-3f);
    EXPECT_NEAR(y, 300, 1e-3f);
    EXPECT_NEAR(depth, 5, 1e-5f);
}

TEST_F(CameraFixture, WorldToScreenRejectsPointsBehindAndLeavesOutputs)
{
    const float behind[3] = {0, 0, 10};
    float x = 123, y = 456, depth = 0;
    EXPECT_FALSE(camera->worldToScreen(behind, 1.0f, 800, 600, &x, &y, &depth));
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 456);
    EXPECT_NEAR(depth, -10, 1e-5f);
    const float onPlane[3] = {1, 0, 0};
    EXPECT_FALSE(camera->worldToScreen(onPlane, 1.0f, 800, 600, &x, &y, &depth));
}

TEST_F(CameraFixture, ScreenToWorldMeasuresDepthFromTheCameraAlongItsViewDirection)
{
    float out[3];
    camera->screenToWorld(400, 300, 2.0f, 1.0f, 800, 600, out);
    EXPECT_NEAR(out[0], 0, 1e-6f);
    EXPECT_NEAR(out[1], 0, 1e-6f);
    EXPECT_NEAR(out[2], -2.0f, 1e-6f);
    // The pixel's ray runs off the axis, but the depth still counts along the view direction, not along the ray.
    camera->screenToWorld(800, 0, 2.0f, 1.0f, 800, 600, out);
    EXPECT_NEAR(out[0], 2.0f, 1e-5f);
    EXPECT_NEAR(out[1], 2.0f, 1e-5f);
    EXPECT_NEAR(out[2], -2.0f, 1e-5f);

    camera->screenToWorld(400, 300, 0.0f, 1.0f, 800, 600, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
}

// Each mapping undoes the other, whatever the near plane (which neither uses) and wherever the camera stands.
TEST_F(CameraFixture, ScreenToWorldInvertsWorldToScreen)
{
    const float points[][3] = {{2, 1, 0}, {0, 0, -10}, {-3, 4, -0.5f}, {100, -50, -400}, {0.01f, 0, -0.01f}};
    const float nearPlanes[] = {0.01f, 0.1f, 2.0f, 50.0f};
    eye->position[0] = 1.0f;
    eye->position[1] = 2.0f;
    eye->position[2] = 6.0f;
    eye->rotation[0] = -0.3f;
    eye->rotation[1] = 0.4f;
    camera->fovY = 1.0f;
    camera->farZ = 1000.0f;
    const float aspect = 1280.0f / 720.0f;
    for (float nearZ : nearPlanes)
    {
        camera->nearZ = nearZ;
        for (const auto& p : points)
        {
            SCOPED_TRACE(::testing::Message() << "near " << nearZ << " point " << p[0] << ", " << p[1] << ", " << p[2]);
            float x = 0, y = 0, depth = 0;
            ASSERT_TRUE(camera->worldToScreen(p, aspect, 1280, 720, &x, &y, &depth));
            float back[3];
            camera->screenToWorld(x, y, depth, aspect, 1280, 720, back);
            const float tolerance = 1e-4f * (1.0f + std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]));
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back[i], p[i], tolerance) << i;
            float again[3] = {0, 0, 0};
            ASSERT_TRUE(camera->worldToScreen(back, aspect, 1280, 720, &again[0], &again[1], &again[2]));
            EXPECT_NEAR(again[0], x, 1e-2f);
            EXPECT_NEAR(again[1], y, 1e-2f);
            EXPECT_NEAR(again[2], depth, tolerance);
        }
    }
}

TEST(Camera, WithoutNodeHasIdentityViewAndNoScreenMapping)
{
    Camera camera;
    float view[16];
    camera.getViewMatrix(view);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(view[i], (i % 5 == 0) ? 1.0f : 0.0f);
    }
    const float world[3] = {0, 0, -10};
    float x = 0, y = 0, depth = 0;
    EXPECT_FALSE(camera.worldToScreen(world, 1.0f, 800, 600, &x, &y, &depth));
    float out[3] = {9, 9, 9};
    camera.screenToWorld(400, 300, 5, 1.0f, 800, 600, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
}

// Cameras that cannot project give the documented "no result" instead of non-numbers.
TEST_F(CameraFixture, DegenerateCamerasGiveNoResultInsteadOfNaN)
{
    struct Case
    {
        const char* what;
        float fovY;
        float nearZ;
        float farZ;
        float aspect;
        int width;
        int height;
        bool screenMaps;
    };
    const Case cases[] = {
        {"zero field of view", 0.0f, 1.0f, 3.0f, 1.0f, 800, 600, false},
        {"zero aspect", Pi / 2, 1.0f, 3.0f, 0.0f, 800, 600, false},
        {"near equals far", Pi / 2, 2.0f, 2.0f, 1.0f, 800, 600, true},
        {"zero near and far", Pi / 2, 0.0f, 0.0f, 1.0f, 800, 600, true},
        {"zero-size viewport", Pi / 2, 1.0f, 3.0f, 1.0f, 0, 0, false},
        {"not-a-number aspect", Pi / 2, 1.0f, 3.0f, std::nanf(""), 800, 600, false},
    };
    for (const Case& c : cases)
    {
        camera->fovY = c.fovY;
        camera->nearZ = c.nearZ;
        camera->farZ = c.farZ;
        const float world[3] = {0, 0, -10};
        float x = 0, y = 0, depth = 0;
        const bool mapped = camera->worldToScreen(world, c.aspect, c.width, c.height, &x, &y, &depth);
        EXPECT_EQ(mapped, c.screenMaps) << c.what;
        if (mapped)
        {
            EXPECT_TRUE(std::isfinite(x) && std::isfinite(y)) << c.what;
        }

        // The inverse mapping works exactly where worldToScreen does: the centre pixel at depth 5 is (0, 0, -5).
        float out[3] = {9, 9, 9};
        camera->screenToWorld(400, 300, 5, c.aspect, c.width, c.height, out);
        EXPECT_EQ(out[0], 0.0f) << c.what;
        EXPECT_EQ(out[1], 0.0f) << c.what;
        EXPECT_EQ(out[2], c.screenMaps ? -5.0f : 0.0f) << c.what;

        float origin[3];
        float direction[3];
        RaycastFromCameraUnproject(camera, c.aspect, 400, 300, c.width, c.height, false, origin, direction);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(std::isfinite(origin[i]) && std::isfinite(direction[i])) << c.what;
        }
    }
}

} // namespace
} // namespace Orvel3D
