// Small linear-algebra kit in the Direct3D convention: row vectors multiplied
// on the left (v' = v x M), translation in the fourth row, left-handed, depth 0..1.
#pragma once

#include <cstdint>

namespace VoDov {

// Element (r, c) is m[r][c]; rows 0-2 are the transformed axes, row 3 the
// translation, column 3 the projective part.
struct Matrix4x4F {
    float m[4][4];
};
struct Matrix4x4D {
    double m[4][4];
};
struct Vector3F {
    float x, y, z;
};
struct Vector3D {
    double x, y, z;
};
// a x + b y + c z + d = 0
struct PlaneD {
    double a, b, c, d;
};

int CreateIdentityMatrix(Matrix4x4F* out);
int CreateIdentityMatrixD(Matrix4x4D* out);
int MatrixDoubleToFloat(Matrix4x4F* out, const Matrix4x4D* in);
int MatrixFloatToDouble(Matrix4x4D* out, const Matrix4x4F* in);
// out = a x b; out may be a or b.
int MultiplyMatrix(Matrix4x4F* out, const Matrix4x4F* a, const Matrix4x4F* b);
int MultiplyMatrixD(Matrix4x4D* out, const Matrix4x4D* a, const Matrix4x4D* b);
int TransposeMatrix(Matrix4x4F* out, const Matrix4x4F* in);
// -1 (out unchanged) when |determinant| < 1e-7.
int InverseMatrix(Matrix4x4F* out, const Matrix4x4F* in);
int InverseMatrixD(Matrix4x4D* out, const Matrix4x4D* in);

int BuildLookAtMatrixD(Matrix4x4D* out, const Vector3D* eye, const Vector3D* target, const Vector3D* up);
// A negative aspect takes the default aspect ratio.
int BuildPerspectiveMatrixD(Matrix4x4D* out, double fov, double nearZ, double farZ, double aspect);
int BuildOrthoMatrixD(Matrix4x4D* out, double height, double nearZ, double farZ, double aspect);
int BuildViewportMatrixD(Matrix4x4D* out, double centerX, double centerY, double width, double height);
// Stores the size behind the default aspect ratio (height / width); returns height.
int SetDefaultAspectSize(int32_t width, int32_t height);

int NormalizePlaneD(PlaneD* out, const Vector3D* point, const Vector3D* normal);

Vector3F NormalizeVector3(Vector3F v);
float Vector3Length(Vector3F v);
float DotVector3(Vector3F a, Vector3F b);
int NormalizeVector3D(Vector3D* out, const Vector3D* v);
int CrossVector3D(Vector3D* out, const Vector3D* a, const Vector3D* b);
int SubtractVector3D(Vector3D* out, const Vector3D* a, const Vector3D* b);
int TransformVector4Double(Vector3D* outXyz, double* outW, const Vector3D* inXyz, double inW, const Matrix4x4D* m);
// (v, 1) x m without the division by w.
int TransformVector(Vector3F* out, const Vector3F* v, const Matrix4x4F* m);
// v x m without the translation row.
int RotateVectorByMatrix(Vector3F* out, const Vector3F* v, const Matrix4x4F* m);

}  // namespace VoDov
