// The matrices of 3-D drawing: world, view, projection and viewport kept in
// doubles with float copies for the device, the camera that builds the view,
// the matrices derived from them (screen / world conversion, view culling) and
// the switch between 2-D drawing in screen pixels and 3-D drawing.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxMatrix.h"

namespace VoDov {

struct ShadowMapHandleData;

struct GraphicsMatrixState {
    Matrix4x4D world, view, projection, projectionSource, viewport, matrix2D;
    Matrix4x4F worldF, viewF, projectionF, viewportF, matrix2DF;
    // Built from the clip rectangle by SetDrawClipRect.
    Matrix4x4D screenViewport, screenViewportInverse;
    Matrix4x4F screenViewportF, screenViewportInverseF;
    Matrix4x4F textureTransform[4];
    int32_t textureTransformUse;
    int32_t textureTransformStage;

    // Derived: world x view, view x projection x viewport, the to-screen
    // matrix world x view x projection x viewport and its inverse (on demand),
    // the billboard matrix.
    Matrix4x4D worldView, viewProjectionViewport, toScreen, toScreenInverse, billboard;
    Matrix4x4F toScreenF, billboardF;

    int32_t projectionType;  // 0 perspective, 1 orthographic, 2 caller's matrix
    double nearZ, farZ, aspect, fieldOfView, orthoSize;
    double viewportScale;

    // Pending and validity flags.
    int32_t worldPending, viewPending, projectionPending, textureTransformPending;
    int32_t allApplied;
    int32_t in2DMode;
    int32_t projectionSent;
    int32_t derivedValid;
    int32_t inverseValid;

    // The clip rectangle's corners at depth 0 and 1 in world space, and the
    // six planes through them: left, right, bottom, top, near, far.
    Vector3D frustumCorners[8];
    PlaneD frustumPlanes[6];
};

struct CameraState {
    Vector3D position, target, up;
    double vertical, horizontal, twist;
    Matrix4x4D view;
    double centreX, centreY;
};

extern GraphicsMatrixState GraphicsMatrices;
// The double-precision matrix setting: models keep their frame matrices in
// doubles while it is on. Nothing switches it on; it outlives the reset of
// the draw settings.
extern int32_t MatrixDoublePrecision;
extern CameraState Camera;

// Puts every matrix but the clip rectangle's screen viewport, and the
// projection parameters, at their defaults.
void ResetGraphicsMatrices();

int Set2DDrawMatrix();
void UpdateProjectionMatrix();
int ApplyProjectionMatrix(const Matrix4x4D* m);
int SetProjectionMatrixD(const Matrix4x4D* m);
int SetViewMatrix(const Matrix4x4F* m);
int SetViewMatrixD(const Matrix4x4D* m);
int SetWorldMatrix(const Matrix4x4F* m);
int SetWorldMatrixD(const Matrix4x4D* m);
int SetViewportMatrixD(const Matrix4x4D* m);
int SetWorldMatrixDirect(const Matrix4x4F* m);
int SetTextureTransform(int use, const Matrix4x4F* m, int stage);

// Projection parameters; each recomputes the projection.
int SetCameraFieldOfView(double fieldOfView);
int SetCameraOrthoSize(double size);
int SetCameraNearFar(double nearZ, double farZ);
int SetCameraAspect(double aspect);

int SetCameraLookAt(const Vector3F* position, const Vector3F* target, const Vector3F* up);
int SetCameraLookAtD(const Vector3D* position, const Vector3D* target, const Vector3D* up);
int SetCameraCentreD(double x, double y);

// (-1, -1, -1) when the to-screen matrix cannot be inverted.
Vector3D ScreenToWorldPosition(double x, double y, double z);
Vector3D WorldToScreenPosition(double x, double y, double z);
// 1 when the box given by its eight corners lies wholly outside the view.
int IsBoxOutsideView(const Vector3F corners[8]);

int SetShadowMapLightDirection(int shadowMap, const Vector3F* direction);
// The light rotation of a direction, into both copies of the shadow map's
// entry (also one whose handle is not live yet).
void StoreShadowMapLightDirection(ShadowMapHandleData* entry, const Vector3F* direction);
int EndShadowMapDraw();

// The draw target changed: camera and projection for the new size.
void ResetCameraForDrawSize(int width, int height);

}  // namespace VoDov
