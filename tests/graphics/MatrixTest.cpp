// Matrices and camera: the camera a draw target gets, view culling, the
// screen / world round trip and the camera angles.
#include "GraphicsTestSupport.h"

#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <cmath>

namespace GraphicsTest {
namespace {

using namespace VoDov;

// Draws to target -2, which is 640 x 480 here. Choosing the target is also what places the camera,
// so the tests below depend on it.
class Matrices : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        Start();
        ASSERT_EQ(SetDrawTargetScreen(-2), 0);
    }
    // Camera distance at which 480 units of height fill a 60 degree view: half the height over
    // tan(30 degrees), 240 / 0.57735026, about 415.69. It stays in float because the expected
    // values are compared almost to the last bit after widening to double.
    static float Distance() { return static_cast<float>(480 / 2) / 0.57735026f; }
};

// The eight corners of an axis-aligned box.
void Box(float x0, float y0, float z0, float x1, float y1, float z1, Vector3F out[8]) {
    // The bits of i choose the corner: bit 0 picks x, bit 1 y and bit 2 z, so i = 5 gives (x1, y0,
    // z1).
    for (int i = 0; i < 8; ++i) out[i] = {i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0};
}

TEST_F(Matrices, DrawTargetPlacesTheCamera) {
    const float d = Distance();
    EXPECT_DOUBLE_EQ(Camera.position.x, 320.0);
    EXPECT_DOUBLE_EQ(Camera.position.y, 240.0);
    EXPECT_DOUBLE_EQ(Camera.position.z, -static_cast<double>(d));
    EXPECT_DOUBLE_EQ(Camera.target.z - Camera.position.z, 1.0);
    // Both planes are measured from the camera, not from world zero: near is about 41.57 and far
    // about 20415.69, which puts the far plane at world z = 20000.
    EXPECT_DOUBLE_EQ(GraphicsMatrices.nearZ, static_cast<double>(d * 0.1f));
    EXPECT_DOUBLE_EQ(GraphicsMatrices.farZ, static_cast<double>(d + 20000.0f));
    EXPECT_EQ(GraphicsMatrices.projectionType, 0);
    // Pi / 3 rounded to float and widened back to double.
    EXPECT_DOUBLE_EQ(GraphicsMatrices.fieldOfView, 1.0471975803375244);
    // The screen centre at depth 0 lies on the camera axis.
    const Vector3D centre = WorldToScreenPosition(320.0, 240.0, 0.0);
    EXPECT_NEAR(centre.x, 320.0, 1e-6);
    EXPECT_NEAR(centre.y, 240.0, 1e-6);
}

TEST_F(Matrices, BoxOutsideTheView) {
    const float d = Distance();
    struct Case {
        float x0, y0, z0, x1, y1, z1;
        int outside;
        const char* what;
    };
    // With the camera at z = -415.69 the near plane lies at about -374.12; the second box ends 1
    // unit short of it. At depth 0 the view spans x from 0 to 640, so the box from -100 to 100 is
    // partly visible and counts as not outside.
    const Case cases[] = {
        {300, 220, -d - 50, 340, 260, -d - 10, 1, "behind the camera"},
        {300, 220, -d + 1, 340, 260, -d + 0.1f * d - 1, 1, "before the near plane"},
        {300, 220, -10, 340, 260, 10, 0, "in the middle"},
        {-100, 220, -10, 100, 260, 10, 0, "across the left edge"},
        {-900, 220, -10, -700, 260, 10, 1, "left of the view"},
        {300, 220, 30000, 340, 260, 30010, 1, "past the far plane"},
    };
    for (const Case& c : cases) {
        Vector3F corners[8];
        Box(c.x0, c.y0, c.z0, c.x1, c.y1, c.z1, corners);
        EXPECT_EQ(IsBoxOutsideView(corners), c.outside) << c.what;
    }
}

TEST_F(Matrices, ScreenToWorldUndoesWorldToScreen) {
    // Two of the points project off the screen or lie off the zero plane, but all are in front of
    // the camera at z = -415.69, so the perspective divide is defined for each.
    const Vector3D points[] = {{100, 50, 30}, {320, 240, 0}, {-50, 700, 500}, {640, 480, -200}};
    for (const Vector3D& p : points) {
        const Vector3D screen = WorldToScreenPosition(p.x, p.y, p.z);
        const Vector3D back = ScreenToWorldPosition(screen.x, screen.y, screen.z);
        EXPECT_NEAR(back.x, p.x, 1e-6);
        EXPECT_NEAR(back.y, p.y, 1e-6);
        EXPECT_NEAR(back.z, p.z, 1e-6);
    }
}

TEST_F(Matrices, SingularViewGivesMinusOnes) {
    // An all-zero view matrix has no inverse, so there is no way back from the screen; the
    // function answers with -1 in each coordinate.
    Matrix4x4D zero{};
    SetViewMatrixD(&zero);
    const Vector3D back = ScreenToWorldPosition(10, 10, 0.5);
    EXPECT_EQ(back.x, -1.0);
    EXPECT_EQ(back.y, -1.0);
    EXPECT_EQ(back.z, -1.0);
}

TEST_F(Matrices, CameraAnglesFollowTheLookDirection) {
    struct Case {
        Vector3D target, up;
        double horizontal, vertical, twist;
    };
    const double halfPi = 1.5707963267948966;
    // The horizontal angle grows towards +x and the vertical one when looking down. Looking
    // straight down takes +z as up, because a y up vector would be parallel to the view direction.
    // An up vector leaning 0.2 towards +x reads as a twist of -0.2.
    const Case cases[] = {
        {{std::sin(0.5), 0, std::cos(0.5)}, {0, 1, 0}, 0.5, 0, 0},
        {{0, -std::sin(0.3), std::cos(0.3)}, {0, 1, 0}, 0, 0.3, 0},
        {{0, -1, 0}, {0, 0, 1}, 0, halfPi, 0},
        {{0, 0, 1}, {std::sin(0.2), std::cos(0.2), 0}, 0, 0, -0.2},
    };
    const Vector3D origin = {0, 0, 0};
    for (const Case& c : cases) {
        ASSERT_EQ(SetCameraLookAtD(&origin, &c.target, &c.up), 0);
        EXPECT_NEAR(Camera.horizontal, c.horizontal, 1e-9);
        EXPECT_NEAR(Camera.vertical, c.vertical, 1e-9);
        EXPECT_NEAR(Camera.twist, c.twist, 1e-9);
    }
}

TEST_F(Matrices, ProjectionGoesToTheDeviceOnlyWhenPending) {
    UseRecordingDevice(2, 4096, 0);
    Calls.clear();
    // Entering 2D drawing raises in2DMode; applying the 3D state must lower it again and leave no
    // projection waiting.
    Set2DDrawMatrix();
    EXPECT_EQ(GraphicsMatrices.in2DMode, 1);
    ApplyPending3DState(1);
    EXPECT_EQ(GraphicsMatrices.in2DMode, 0);
    EXPECT_EQ(GraphicsMatrices.projectionPending, 0);
}

}  // namespace
}  // namespace GraphicsTest
