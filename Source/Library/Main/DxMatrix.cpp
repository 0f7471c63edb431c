/*
 * Builds, combines and inverts 4x4 matrices, and normalizes, combines and transforms vectors, in
 * float and double variants. Shared templates and helpers do the arithmetic behind the matrix
 * products, inverses and double vector functions, while the float vector functions have their own
 * length handling. View, projection and viewport matrices are multiplied in that order for row
 * vectors, and the division by w is left to the caller. The one piece of shared state is the
 * default aspect size, which the two projection builders read when they are given a negative
 * aspect.
 */
#include "Source/Library/Main/DxMatrix.h"

#include "Source/Library/Main/DxMath.h"

#include <cmath>

namespace VoDov {

namespace {

// Both stay 0 until SetDefaultAspectSize is called, and a zero in either one selects the fallback
// ratio.
int32_t defaultAspectWidth = 0;
int32_t defaultAspectHeight = 0;

// Height over width, the inverse of the usual ratio: 640 x 480 gives 0.75, which is also the
// fallback.
double DefaultAspectRatio() {
    if (defaultAspectWidth == 0 || defaultAspectHeight == 0) return 0.75;
    return static_cast<double>(defaultAspectHeight) / defaultAspectWidth;
}

template <typename M>
void SetIdentity(M* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1 : 0;
}

template <typename M>
void Multiply(M* out, const M* a, const M* b) {
    // The product is collected in a local matrix because out may be one of the factors; writing
    // directly would overwrite elements that later sums still read.
    M t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] +
                        a->m[r][3] * b->m[3][c];
    *out = t;
}

// Inverse by cofactors (adjugate over determinant), in the matrix's own precision.
template <typename M, typename T>
int Inverse(M* out, const M* in) {
    // Reads the matrix as 16 consecutive values, element (r, c) being a[r * 4 + c]. All the
    // cofactors are held in inv until the determinant is accepted, so a refused matrix leaves out
    // untouched and out may be the same matrix as in.
    const T* a = &in->m[0][0];
    T inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Expands along the first row, reusing the cofactors already in the first column of the
    // adjugate. The limit tested below is absolute, so a uniform scale of 0.001, with determinant
    // 1e-9, is refused although it is not singular.
    const T det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Also refuses a NaN determinant.
    if (!(std::fabs(det) >= static_cast<T>(1e-7))) return -1;
    // Each cofactor divided by the determinant: a product with the rounded
    // reciprocal would miss the exact quotient (1e30 / 4e30 giving less than 0.25).
    T* o = &out->m[0][0];
    for (int i = 0; i < 16; ++i) o[i] = inv[i] / det;
    return 0;
}

// The length must not be zero: 0 / 0 would put NaN in every component.
void Normalize(Vector3D* v) {
    const double len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    v->x /= len;
    v->y /= len;
    v->z /= len;
}

Vector3D Cross(const Vector3D& a, const Vector3D& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const Vector3D& a, const Vector3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

int CreateIdentityMatrix(Matrix4x4F* out) {
    SetIdentity(out);
    return 0;
}

int CreateIdentityMatrixD(Matrix4x4D* out) {
    SetIdentity(out);
    return 0;
}

int MatrixDoubleToFloat(Matrix4x4F* out, const Matrix4x4D* in) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in->m[r][c]);
    return 0;
}

int MatrixFloatToDouble(Matrix4x4D* out, const Matrix4x4F* in) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = in->m[r][c];
    return 0;
}

// Applies a first and then b to a row vector, so the order of the factors matters.
int MultiplyMatrix(Matrix4x4F* out, const Matrix4x4F* a, const Matrix4x4F* b) {
    Multiply(out, a, b);
    return 0;
}

int MultiplyMatrixD(Matrix4x4D* out, const Matrix4x4D* a, const Matrix4x4D* b) {
    Multiply(out, a, b);
    return 0;
}

int TransposeMatrix(Matrix4x4F* out, const Matrix4x4F* in) {
    // Goes through a local copy so that out may be in; an in-place loop would overwrite elements
    // before they were moved.
    Matrix4x4F t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = in->m[c][r];
    *out = t;
    return 0;
}

int InverseMatrix(Matrix4x4F* out, const Matrix4x4F* in) { return Inverse<Matrix4x4F, float>(out, in); }

int InverseMatrixD(Matrix4x4D* out, const Matrix4x4D* in) { return Inverse<Matrix4x4D, double>(out, in); }

// The camera axes become the columns of the rotation part and the fourth row moves the eye to the
// origin. The eye must differ from the target and up must not be parallel to the view direction,
// or a zero-length axis would be normalized. With the eye at (0, 0, -5), the target at the origin
// and up (0, 1, 0), the axes are the unit axes and m[3][2] is 5, so the target lands at depth 5.
int BuildLookAtMatrixD(Matrix4x4D* out, const Vector3D* eye, const Vector3D* target, const Vector3D* up) {
    const Vector3D dir = {target->x - eye->x, target->y - eye->y, target->z - eye->z};
    Vector3D z = dir;
    Normalize(&z);
    // Up x direction gives the right-hand axis in a left-handed system; swapping the operands
    // would mirror the view. The second cross product then makes y perpendicular to both, so up
    // itself need not be perpendicular to the direction.
    Vector3D x = Cross(*up, dir);
    Normalize(&x);
    Vector3D y = Cross(dir, x);
    Normalize(&y);
    const Vector3D axes[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        out->m[0][c] = axes[c].x;
        out->m[1][c] = axes[c].y;
        out->m[2][c] = axes[c].z;
        out->m[3][c] = -Dot(axes[c], *eye);
    }
    out->m[0][3] = out->m[1][3] = out->m[2][3] = 0;
    out->m[3][3] = 1;
    return 0;
}

int BuildPerspectiveMatrixD(Matrix4x4D* out, double fov, double nearZ, double farZ, double aspect) {
    if (aspect < 0) aspect = DefaultAspectRatio();
    double s, c;
    ComputeSinCosDouble(fov / 2, &s, &c);
    // Refuses a depth range too thin to divide by and an angle whose half has almost no sine,
    // before out is touched.
    if (std::fabs(farZ - nearZ) < 0.0001 || std::fabs(s) < 0.0001) return -1;
    const double y = c / s;
    const double x = aspect * y;
    // With this q a point at nearZ gets z = 0 and one at farZ gets z = farZ. Since w is the view
    // depth, the later division yields 0 and 1.
    const double q = farZ / (farZ - nearZ);
    *out = Matrix4x4D{};
    out->m[0][0] = x;
    out->m[1][1] = y;
    out->m[2][2] = q;
    out->m[2][3] = 1;
    out->m[3][2] = -nearZ * q;
    return 0;
}

int BuildOrthoMatrixD(Matrix4x4D* out, double height, double nearZ, double farZ, double aspect) {
    if (aspect < 0) aspect = DefaultAspectRatio();
    if (std::fabs(nearZ - farZ) < 0.0001) return -1;
    *out = Matrix4x4D{};
    // height / aspect is the view width: a height of 480 with aspect 0.75 covers 640 units, which
    // map to -1..1.
    out->m[0][0] = 2 / (height / aspect);
    out->m[1][1] = 2 / height;
    out->m[2][2] = 1 / (farZ - nearZ);
    // Shifts depth so that nearZ maps to 0 and farZ to 1; w stays 1, so there is no perspective.
    out->m[3][2] = nearZ / (nearZ - farZ);
    out->m[3][3] = 1;
    return 0;
}

// Maps -1..1 to pixels around the centre, with y turned over because screen rows grow downward.
// For 640 x 480 centred at (320, 240), the point (-1, 1) lands at (0, 0).
int BuildViewportMatrixD(Matrix4x4D* out, double centerX, double centerY, double width, double height) {
    *out = Matrix4x4D{};
    out->m[0][0] = width * 0.5;
    out->m[1][1] = height * -0.5;
    out->m[2][2] = 1;
    out->m[3][3] = 1;
    out->m[3][0] = centerX;
    out->m[3][1] = centerY;
    return 0;
}

int SetDefaultAspectSize(int32_t width, int32_t height) {
    defaultAspectWidth = width;
    defaultAspectHeight = height;
    return height;
}

int NormalizePlaneD(PlaneD* out, const Vector3D* point, const Vector3D* normal) {
    const double squared = Dot(*normal, *normal);
    // A normal shorter than about 3.2e-5 has no usable direction: the plane becomes all -1 and the
    // result is still 0, so callers cannot tell by the return value.
    if (squared < 1e-9) {
        *out = {-1, -1, -1, -1};
        return 0;
    }
    const double len = std::sqrt(squared);
    // d is taken from the unit normal so that the given point satisfies the plane equation: point
    // (0, 2, 0) with normal (0, 4, 0) gives (0, 1, 0, -2).
    const Vector3D n = {normal->x / len, normal->y / len, normal->z / len};
    *out = {n.x, n.y, n.z, -Dot(*point, n)};
    return 0;
}

namespace {

// A finite vector whose float square overflows (a component of 1e20 or more)
// still has a length the float range holds: that length is worked in double.
bool SquareOverflows(float squared, const Vector3F& v) {
    // The components are tested as well, because a vector that really holds an infinity has no
    // finite length to recover.
    return std::isinf(squared) && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
double WideLength(const Vector3F& v) {
    return std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z);
}

}  // namespace

// Vectors shorter than about 3.2e-4 return (-1, -1, -1), not a unit vector and not zero. For
// (3e20, 4e20, 0) the float square overflows, so the length 5e20 is worked out in double and the
// result is (0.6, 0.8, 0).
Vector3F NormalizeVector3(Vector3F v) {
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (squared < 1e-7f) return {-1, -1, -1};
    if (SquareOverflows(squared, v)) {
        const double len = WideLength(v);
        return {static_cast<float>(v.x / len), static_cast<float>(v.y / len), static_cast<float>(v.z / len)};
    }
    const float len = SqrtFloat(squared);
    return {v.x / len, v.y / len, v.z / len};
}

float Vector3Length(Vector3F v) {
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // Uses the same limit as NormalizeVector3, so a length of 0 here means that function would
    // return its (-1, -1, -1) marker.
    if (squared < 1e-7f) return 0;
    if (SquareOverflows(squared, v)) return static_cast<float>(WideLength(v));
    return SqrtFloat(squared);
}

float DotVector3(Vector3F a, Vector3F b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Unlike NormalizeVector3 this has no check for short vectors; v must have a non-zero length.
int NormalizeVector3D(Vector3D* out, const Vector3D* v) {
    *out = *v;
    Normalize(out);
    return 0;
}

int CrossVector3D(Vector3D* out, const Vector3D* a, const Vector3D* b) {
    *out = Cross(*a, *b);
    return 0;
}

int SubtractVector3D(Vector3D* out, const Vector3D* a, const Vector3D* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z};
    return 0;
}

int TransformVector4Double(Vector3D* outXyz, double* outW, const Vector3D* inXyz, double inW, const Matrix4x4D* m) {
    // Input is copied and all four sums are finished before anything is stored, so outXyz may
    // point at inXyz.
    const double v[4] = {inXyz->x, inXyz->y, inXyz->z, inW};
    double r[4];
    for (int c = 0; c < 4; ++c) r[c] = v[0] * m->m[0][c] + v[1] * m->m[1][c] + v[2] * m->m[2][c] + v[3] * m->m[3][c];
    *outXyz = {r[0], r[1], r[2]};
    *outW = r[3];
    return 0;
}

int TransformVector(Vector3F* out, const Vector3F* v, const Matrix4x4F* m) {
    // The copy lets out and v be the same vector; otherwise the new x would enter the sums for y
    // and z.
    const Vector3F in = *v;
    out->x = in.x * m->m[0][0] + in.y * m->m[1][0] + in.z * m->m[2][0] + m->m[3][0];
    out->y = in.x * m->m[0][1] + in.y * m->m[1][1] + in.z * m->m[2][1] + m->m[3][1];
    out->z = in.x * m->m[0][2] + in.y * m->m[1][2] + in.z * m->m[2][2] + m->m[3][2];
    return 0;
}

// For directions, which must not move with the translation. Normals keep their angle to a surface
// just for rotations and uniform scales.
int RotateVectorByMatrix(Vector3F* out, const Vector3F* v, const Matrix4x4F* m) {
    const Vector3F in = *v;
    out->x = in.x * m->m[0][0] + in.y * m->m[1][0] + in.z * m->m[2][0];
    out->y = in.x * m->m[0][1] + in.y * m->m[1][1] + in.z * m->m[2][1];
    out->z = in.x * m->m[0][2] + in.y * m->m[1][2] + in.z * m->m[2][2];
    return 0;
}

}  // namespace VoDov
