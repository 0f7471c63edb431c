// Models: the two model handle kinds, the start and end of the model system,
// the pending model draw and its flush (which every change of draw state
// runs), the model vertex buffers across a device loss, the built-in model
// textures and the model matrix conversions. The records live in
// DxModelRecords.h.
#pragma once

#include <cstdint>

namespace VoDov {

struct Matrix4x4F;
struct Matrix4x4D;
struct Model;

// A compact transform: three rows for output x, y, z, each with the
// coefficients of input x, y, z and the translation; element (r, k) at 4r + k.
struct Matrix3x4F {
    float m[3][4];
};
struct Matrix3x4D {
    double m[3][4];
};

// 0; registers the kinds only when a hardware device is up.
int InitializeModelHandles();
int TerminateModelSystem();
int DeleteAllModelHandles();
int DeleteAllModelBaseHandles();

// The model whose draw is pending, null when none.
extern Model* PendingModelDraw;
// 0 with nothing pending; else the result of drawing the pending model.
int FlushPendingModelData();
// The one test the hot paths make before the flush.
inline void FlushPendingModelIfAny() {
    if (PendingModelDraw != nullptr) FlushPendingModelData();
}

int BuildModelVertexBuffers(int argument);
int DropModelVertexBuffers();

// 1 translucent, 0 opaque, -1 bad handle or number.
int GetModelMeshTranslucency(int modelHandle, int meshNumber);
int DetachModelAnimation(int modelHandle, int slot);
int ReleaseModelDerivedBlock(int modelHandle, int frame, int firstOption, int secondOption, int mesh);
int ReleaseModelChainedBlock(int modelHandle, int frame, int mesh);

// Built-in textures: made on first need and again after a device loss
// deleted them.
int CreateModelDefaultTextures();
int GetModelWhiteTexture();
int GetModelBlackTexture();
// -1 stepped ramp, -2 smooth ramp; -1 for any other argument.
int GetModelRampTexture(int which);
int CreateSmoothRampGraph();

// Matrix conversions.
Matrix3x4F* ConvertMatrix3x4DToMatrix3x4F(Matrix3x4F* out, const Matrix3x4D* in);
void ConvertMatrix3x4FToMatrix4x4F(Matrix4x4F* out, const Matrix3x4F* in);
// The input is a Matrix3x4F, or a Matrix3x4D under the graphics core's
// double-precision matrix setting.
void ConvertModelMatrixToMatrix4x4F(Matrix4x4F* out, const void* in);
Matrix3x4D* ConvertMatrix4x4DToMatrix3x4D(Matrix3x4D* out, const Matrix4x4D* in);
// First applied, then second; out must be neither input.
Matrix3x4D* MultiplyMatrix3x4D(Matrix3x4D* out, const Matrix3x4D* first, const Matrix3x4D* second);
// Rounded to nearest: half a step beyond the largest float and more gives the
// infinity of the same sign; NaN stays NaN.
float ConvertDoubleToFloat(double value);

}  // namespace VoDov
