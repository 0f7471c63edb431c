/*
 * Checks the float and double matrix, vector and plane functions with small inputs whose results
 * can be worked out by hand. Vectors are rows multiplied from the left, so translation sits in row
 * 3 and the left matrix of a product acts first. Functions write through their first pointer, and
 * those that can fail return -1. The default aspect size is state that outlasts a call, so the
 * test that sets it puts it back to zero at its end.
 */
#include "Source/Library/Main/DxMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VoDov;

namespace {

// The last column is 0, 0, 0, 1 and the translation is (5, -2, 7). The determinant is 2 * 12 + 1 *
// 1 = 25, far from singular.
Matrix4x4D SampleD() {
    return {{{2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 4, 0}, {5, -2, 7, 1}}};
}

// Works for both matrix types. A tolerance of 0 demands equal elements, and the message names the
// row and column that differ.
template <typename M>
void ExpectNear(const M& a, const M& b, double tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

// The determinant equals d0, so a test can set it directly.
Matrix4x4D Diagonal(double d0) {
    Matrix4x4D m{};
    m.m[0][0] = d0;
    m.m[1][1] = m.m[2][2] = m.m[3][3] = 1;
    return m;
}

}  // namespace

TEST(Matrix, MultiplyIsRowVectorOrderAndAliasSafe) {
    Matrix4x4F m{}, n{};
    CreateIdentityMatrix(&m);
    m.m[3][0] = 10;  // translate x by 10
    CreateIdentityMatrix(&n);
    n.m[0][0] = 2;  // then scale x by 2
    Matrix4x4F expected;
    MultiplyMatrix(&expected, &m, &n);
    EXPECT_FLOAT_EQ(expected.m[3][0], 20);
    Matrix4x4F out = m;
    // The output is also the left operand here and the right one below. A product written element
    // by element into the output would read values it had already replaced.
    MultiplyMatrix(&out, &out, &n);
    ExpectNear(out, expected, 0);
    out = n;
    MultiplyMatrix(&out, &m, &out);
    ExpectNear(out, expected, 0);

    const Vector3F v = {1, 2, 3};
    Vector3F r;
    TransformVector(&r, &v, &expected);
    EXPECT_FLOAT_EQ(r.x, 22);  // (1 + 10) * 2
    // Rotation leaves out the translation row, so x becomes 1 * 2 = 2 instead of 22.
    RotateVectorByMatrix(&r, &v, &expected);
    EXPECT_FLOAT_EQ(r.x, 2);
    EXPECT_FLOAT_EQ(r.z, 3);
}

TEST(Matrix, InverseRoundTrips) {
    const Matrix4x4D m = SampleD();
    Matrix4x4D inv, product, identity;
    ASSERT_EQ(InverseMatrixD(&inv, &m), 0);
    MultiplyMatrixD(&product, &m, &inv);
    CreateIdentityMatrixD(&identity);
    ExpectNear(product, identity, 1e-12);

    Matrix4x4F mf, invf, productf, identityf;
    MatrixDoubleToFloat(&mf, &m);
    ASSERT_EQ(InverseMatrix(&invf, &mf), 0);
    // The inverse stands on the left this time; the double case above has it on the right.
    MultiplyMatrix(&productf, &invf, &mf);
    CreateIdentityMatrix(&identityf);
    ExpectNear(productf, identityf, 1e-5);

    Matrix4x4D back;
    MatrixFloatToDouble(&back, &invf);
    ExpectNear(back, inv, 1e-5);
}

TEST(Matrix, InverseRefusesNearSingular) {
    Matrix4x4D out;
    CreateIdentityMatrixD(&out);
    out.m[1][2] = 42;  // marker: must stay unchanged
    const Matrix4x4D before = out;
    // The determinant decides: 5e-8 is refused and 1e-6 below is accepted, although both matrices
    // could be inverted in exact arithmetic.
    const Matrix4x4D tiny = Diagonal(5e-8);
    EXPECT_EQ(InverseMatrixD(&out, &tiny), -1);
    ExpectNear(out, before, 0);
    const Matrix4x4D small = Diagonal(1e-6);
    EXPECT_EQ(InverseMatrixD(&out, &small), 0);
    EXPECT_NEAR(out.m[0][0], 1e6, 1e-3);

    Matrix4x4F singular{};  // all zero
    Matrix4x4F outf;
    CreateIdentityMatrix(&outf);
    EXPECT_EQ(InverseMatrix(&outf, &singular), -1);
    EXPECT_EQ(outf.m[0][0], 1.0f);
}

TEST(Matrix, Transpose) {
    Matrix4x4F m;
    // Element (r, c) holds 4r + c, so each value tells where it came from: 11 started at row 2,
    // column 3. Source and target are the same matrix.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = static_cast<float>(i);
    TransposeMatrix(&m, &m);
    EXPECT_EQ(m.m[0][1], 4.0f);
    EXPECT_EQ(m.m[1][0], 1.0f);
    EXPECT_EQ(m.m[3][2], 11.0f);
}

TEST(Matrix, LookAt) {
    const Vector3D eye = {0, 0, -10}, target = {0, 0, 0}, up = {0, 1, 0};
    Matrix4x4D view;
    BuildLookAtMatrixD(&view, &eye, &target, &up);
    // The target lies 10 units straight ahead.
    Vector3D out;
    double w;
    // The 1 is the w of the input, which makes it a point, so the translation applies.
    TransformVector4Double(&out, &w, &target, 1, &view);
    EXPECT_NEAR(out.x, 0, 1e-12);
    EXPECT_NEAR(out.y, 0, 1e-12);
    EXPECT_NEAR(out.z, 10, 1e-12);
    EXPECT_EQ(w, 1);
    // A point to the right stays to the right (left-handed).
    const Vector3D right = {1, 0, 0};
    TransformVector4Double(&out, &w, &right, 1, &view);
    EXPECT_NEAR(out.x, 1, 1e-12);
}

TEST(Matrix, Perspective) {
    Matrix4x4D p;
    EXPECT_EQ(BuildPerspectiveMatrixD(&p, 0, 1, 100, 1), -1);
    // Near and far planes only 0.00001 apart are refused, as is the zero angle above.
    EXPECT_EQ(BuildPerspectiveMatrixD(&p, 1, 5, 5.00001, 1), -1);
    const double quarter = std::acos(-1.0) / 2;
    ASSERT_EQ(BuildPerspectiveMatrixD(&p, quarter, 1, 101, 0.5), 0);
    const double y = 1 / std::tan(quarter / 2);
    EXPECT_NEAR(p.m[1][1], y, 1e-12);
    EXPECT_NEAR(p.m[0][0], 0.5 * y, 1e-12);
    // Far / (far - near) is 101 / 100. With the -1.01 in row 3, z = 1 maps to depth 0 and z = 101
    // to (102.01 - 1.01) / 101 = 1.
    EXPECT_NEAR(p.m[2][2], 101.0 / 100, 1e-12);
    // Copies z into w, for the later division by distance.
    EXPECT_EQ(p.m[2][3], 1);
    EXPECT_NEAR(p.m[3][2], -101.0 / 100, 1e-12);
    EXPECT_EQ(p.m[3][3], 0);
}

TEST(Matrix, OrthoUsesDefaultAspect) {
    Matrix4x4D o;
    EXPECT_EQ(SetDefaultAspectSize(640, 480), 480);
    // An aspect of -1 selects the default, 480 / 640 = 0.75. A height of 480 then gives a width of
    // 640 and an x scale of 2 / 640.
    ASSERT_EQ(BuildOrthoMatrixD(&o, 480, 0, 10, -1), 0);
    EXPECT_NEAR(o.m[0][0], 2 / (480 / 0.75), 1e-15);
    EXPECT_NEAR(o.m[1][1], 2.0 / 480, 1e-15);
    EXPECT_NEAR(o.m[2][2], 0.1, 1e-15);
    EXPECT_EQ(o.m[3][3], 1);
    SetDefaultAspectSize(640, 0);
    ASSERT_EQ(BuildOrthoMatrixD(&o, 100, 0, 10, -1), 0);
    EXPECT_NEAR(o.m[0][0], 2 / (100 / 0.75), 1e-15);
    // A ratio other than 0.75 shows that the sizes really are used: 400 / 800 is 0.5, so the width
    // is 200.
    SetDefaultAspectSize(800, 400);
    ASSERT_EQ(BuildOrthoMatrixD(&o, 100, 0, 10, -1), 0);
    EXPECT_NEAR(o.m[0][0], 2 / (100 / 0.5), 1e-15);
    EXPECT_EQ(BuildOrthoMatrixD(&o, 100, 3, 3, 1), -1);
    SetDefaultAspectSize(0, 0);
}

TEST(Matrix, Viewport) {
    Matrix4x4D v;
    // The arguments are the centre and the full size. The corner (-1, 1) maps to x = 320 - 320 and
    // y = 240 - 240, since y is flipped; depth passes through.
    BuildViewportMatrixD(&v, 320, 240, 640, 480);
    const Vector3D topLeft = {-1, 1, 0.5};
    Vector3D out;
    double w;
    TransformVector4Double(&out, &w, &topLeft, 1, &v);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 0.5);
}

TEST(Vectors, FloatHelpers) {
    // A vector this short counts as having no direction: the result is -1 in each component, not
    // zero, and Vector3Length below gives 0 for it.
    const Vector3F tiny = NormalizeVector3({0.0001f, 0, 0});
    EXPECT_EQ(tiny.x, -1);
    EXPECT_EQ(tiny.y, -1);
    EXPECT_EQ(tiny.z, -1);
    const Vector3F n = NormalizeVector3({3, 0, 4});
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    EXPECT_FLOAT_EQ(Vector3Length({3, 0, 4}), 5);
    EXPECT_EQ(Vector3Length({0.0001f, 0, 0}), 0);
    EXPECT_FLOAT_EQ(DotVector3({1, 2, 3}, {4, 5, 6}), 32);
}

TEST(Vectors, DoubleHelpersAndPlane) {
    const Vector3D a = {1, 0, 0}, b = {0, 1, 0};
    Vector3D r;
    CrossVector3D(&r, &a, &b);
    EXPECT_EQ(r.z, 1);
    SubtractVector3D(&r, &a, &b);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, -1);
    const Vector3D v = {0, 0, 2};
    NormalizeVector3D(&r, &v);
    EXPECT_EQ(r.z, 1);

    PlaneD plane;
    const Vector3D point = {0, 5, 0}, normal = {0, 2, 0};
    // The normal is scaled to length 1 first, then d is minus its dot product with the point: -(1
    // * 5) = -5. A zero normal gives -1 values instead.
    NormalizePlaneD(&plane, &point, &normal);
    EXPECT_EQ(plane.b, 1);
    EXPECT_EQ(plane.d, -5);
    const Vector3D zero = {0, 0, 0};
    NormalizePlaneD(&plane, &point, &zero);
    EXPECT_EQ(plane.a, -1);
    EXPECT_EQ(plane.d, -1);
}
