// The model matrix conversions.
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace ModelTest {
namespace {

using namespace VoDov;

// The rotation part is the identity and the fourth column, which holds the translation, stays
// zero.
Matrix3x4F Identity3x4() {
    Matrix3x4F m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

TEST(ModelMatrix, IdentityAndTranslation) {
    Matrix3x4F in = Identity3x4();
    Matrix4x4F out;
    ConvertMatrix3x4FToMatrix4x4F(&out, &in);
    Matrix4x4F identity;
    CreateIdentityMatrix(&identity);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(out.m[i][j], identity.m[i][j]);
    // The translation sits in column 3 of the compact matrix and must arrive in row 3 of the full
    // one.
    in.m[0][3] = 5.0f;
    in.m[1][3] = -6.5f;
    in.m[2][3] = 7.25f;
    ConvertMatrix3x4FToMatrix4x4F(&out, &in);
    EXPECT_EQ(out.m[3][0], 5.0f);
    EXPECT_EQ(out.m[3][1], -6.5f);
    EXPECT_EQ(out.m[3][2], 7.25f);
    EXPECT_EQ(out.m[3][3], 1.0f);
    // Layout: M[i][j] = m[j][i].
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) in.m[r][k] = static_cast<float>(10 * r + k);
    ConvertMatrix3x4FToMatrix4x4F(&out, &in);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(out.m[i][j], in.m[j][i]);
        EXPECT_EQ(out.m[i][3], i == 3 ? 1.0f : 0.0f);
    }
}

// The compact form has no room for the fourth column, so it is lost on the way and filled in again
// as 0, 0, 0, 1. For example in.m[3][3] is about 1.83 and comes back as 1.
TEST(ModelMatrix, RoundTripDropsTheFourthColumn) {
    Matrix4x4D in;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) in.m[i][j] = 0.1 * (4 * i + j) + 1.0 / 3.0;
    Matrix3x4D compact;
    EXPECT_EQ(ConvertMatrix4x4DToMatrix3x4D(&compact, &in), &compact);
    Matrix3x4F single;
    EXPECT_EQ(ConvertMatrix3x4DToMatrix3x4F(&single, &compact), &single);
    Matrix4x4F out;
    ConvertMatrix3x4FToMatrix4x4F(&out, &single);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(out.m[i][j], static_cast<float>(in.m[i][j]));
        EXPECT_EQ(out.m[i][3], i == 3 ? 1.0f : 0.0f);
    }
}

// Narrowing keeps infinities and NaN, turns what is too large into an infinity of the same sign
// and rounds to nearest at the edge.
TEST(ModelMatrix, DoublesBeyondTheFloatRangeBecomeInfinities) {
    Matrix3x4D in{};
    in.m[0][0] = 1e300;
    in.m[0][1] = -1e300;
    in.m[0][2] = static_cast<double>(FLT_MAX);
    in.m[0][3] = std::numeric_limits<double>::quiet_NaN();
    // The excess of one part in ten million is more than half a float step at this size, which is
    // about 0.3 of that, so the result is minus infinity.
    in.m[1][0] = -static_cast<double>(FLT_MAX) * 1.0000001;
    in.m[1][1] = std::numeric_limits<double>::infinity();
    // Rounding to nearest at the edge: less than half a step above the
    // largest float is still that float; half a step (a tie) and more is not.
    in.m[1][3] = 0x1.fffffefp127;
    in.m[2][0] = -0x1.fffffefp127;
    // Exactly half a step above the largest float. The tie goes to the even neighbour, which is
    // out of range, hence infinity.
    in.m[2][1] = 0x1.ffffffp127;
    in.m[2][2] = -0x1.ffffffp127;
    // A quarter of a step above, so it rounds back down to the largest float.
    in.m[2][3] = 0x1.fffffe8p127;
    Matrix3x4F out;
    ConvertMatrix3x4DToMatrix3x4F(&out, &in);
    EXPECT_EQ(out.m[0][0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(out.m[0][1], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(out.m[0][2], FLT_MAX);
    // NaN is unequal to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(out.m[0][3]));
    EXPECT_EQ(out.m[1][0], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(out.m[1][1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(out.m[1][2], 0.0f);
    EXPECT_EQ(out.m[1][3], FLT_MAX);
    EXPECT_EQ(out.m[2][0], -FLT_MAX);
    EXPECT_EQ(out.m[2][1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(out.m[2][2], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(out.m[2][3], FLT_MAX);
}

// MatrixDoublePrecision tells the conversion whether the pointer leads to doubles or floats, so it
// must agree with the matrix passed in.
TEST(ModelMatrix, ModelMatrixFollowsThePrecisionSetting) {
    Matrix3x4D d{};
    d.m[0][0] = 2.0;
    d.m[1][3] = 1e40;
    d.m[2][3] = 0.1;
    d.m[0][1] = -0x1.fffffefp127;  // rounds to the largest float, not past it
    Matrix4x4F out;
    MatrixDoublePrecision = 1;
    ConvertModelMatrixToMatrix4x4F(&out, &d);
    // Put back before the checks: the setting is global, and the second half passes a float
    // matrix.
    MatrixDoublePrecision = 0;
    EXPECT_EQ(out.m[0][0], 2.0f);
    // 1e40 is beyond the largest float, about 3.4e38.
    EXPECT_EQ(out.m[3][1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(out.m[3][2], 0.1f);
    EXPECT_EQ(out.m[3][3], 1.0f);
    EXPECT_EQ(out.m[0][3], 0.0f);
    EXPECT_EQ(out.m[1][0], -FLT_MAX);
    Matrix3x4F f = Identity3x4();
    f.m[2][3] = 3.0f;
    ConvertModelMatrixToMatrix4x4F(&out, &f);
    EXPECT_EQ(out.m[3][2], 3.0f);
    EXPECT_EQ(out.m[1][1], 1.0f);
}

// The second argument is applied to a point first and the third after it. The other order would
// move before scaling and give x = 2 x 11 + 1 = 23 instead of 13.
TEST(ModelMatrix, MultiplyAppliesFirstThenSecond) {
    Matrix3x4D scale{}, move{};
    scale.m[0][0] = 2.0;
    scale.m[1][1] = 3.0;
    scale.m[2][2] = 4.0;
    scale.m[0][3] = 1.0;
    move.m[0][0] = move.m[1][1] = move.m[2][2] = 1.0;
    move.m[0][3] = 10.0;
    move.m[1][3] = 20.0;
    move.m[2][3] = 30.0;
    // Rotate 90 degrees about z after the move: (x, y) -> (-y, x).
    Matrix3x4D rotate{};
    rotate.m[0][1] = -1.0;
    rotate.m[1][0] = 1.0;
    rotate.m[2][2] = 1.0;
    Matrix3x4D a, b;
    EXPECT_EQ(MultiplyMatrix3x4D(&a, &scale, &move), &a);
    MultiplyMatrix3x4D(&b, &a, &rotate);
    // The point (1, 1, 1): scaled (3, 3, 4), moved (13, 23, 34), rotated (-23, 13, 34).
    const double p[3] = {1, 1, 1};
    double out[3];
    // The point is a column vector and column 3 adds the translation. All values are small whole
    // numbers, so the doubles can be compared exactly.
    for (int r = 0; r < 3; ++r) out[r] = b.m[r][0] * p[0] + b.m[r][1] * p[1] + b.m[r][2] * p[2] + b.m[r][3];
    EXPECT_EQ(out[0], -23.0);
    EXPECT_EQ(out[1], 13.0);
    EXPECT_EQ(out[2], 34.0);
}

}  // namespace
}  // namespace ModelTest
