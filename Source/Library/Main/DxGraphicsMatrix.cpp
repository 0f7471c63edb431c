/*
 * Keeps the world, view, projection and viewport matrices of 3-D drawing and the values that
 * follow from them, and sends the matrices to the back end while hardware drawing is active. The
 * world, view, projection and viewport setters flush pending draws first, then store the double
 * matrix with its float copy and rebuild the combined matrices and frustum. The camera functions
 * build a matrix and pass it to those setters. Point conversions and the box test read the
 * combined results, so these must be current before either is used.
 */
#include "Source/Library/Main/DxGraphicsMatrix.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <initializer_list>
#include <cmath>

namespace VoDov {

GraphicsMatrixState GraphicsMatrices;
CameraState Camera;
int32_t MatrixDoublePrecision = 0;

namespace {

constexpr double HalfPi = 1.5707963267948966;
// 60 degrees in float precision.
constexpr double DefaultFieldOfView = 1.0471975803375244;
// tan 30 degrees.
constexpr float TanThirtyDegrees = 0.57735026f;

bool Hardware() { return GraphicsSystem.hardwareActive != 0; }

void FlushPending() { FlushPendingDraws(); }

Vector3D Sub(const Vector3D& a, const Vector3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3D Cross(const Vector3D& a, const Vector3D& b) {
    Vector3D out;
    CrossVector3D(&out, &a, &b);
    return out;
}

// Rebuilds the eight frustum corners and six planes from the clip rectangle. The corners go back
// through the inverse of the whole chain, world matrix included, so they lie in the space that
// points have before the world matrix is applied.
void BuildFrustum() {
    GraphicsMatrixState& g = GraphicsMatrices;
    const Platform::RECT& clip = GraphicsDrawState.clip;
    // An empty clip has no volume. With all planes zero, no finite point tests negative, so
    // IsBoxOutsideView answers 0.
    if (clip.left == clip.right || clip.top == clip.bottom) {
        for (Vector3D& corner : g.frustumCorners) corner = {0, 0, 0};
        for (PlaneD& plane : g.frustumPlanes) plane = {0, 0, 0, 0};
        return;
    }
    const double xs[2] = {static_cast<double>(clip.left), static_cast<double>(clip.right)};
    const double ys[2] = {static_cast<double>(clip.top), static_cast<double>(clip.bottom)};
    // Bit 0 of the index picks left or right, bit 1 top or bottom, bit 2 depth 0 or 1. Corner 5
    // (binary 101) is therefore right, top, far.
    for (int i = 0; i < 8; ++i) g.frustumCorners[i] = ScreenToWorldPosition(xs[i & 1], ys[(i >> 1) & 1], i >> 2);
    const Vector3D* p = g.frustumCorners;
    // The operand order of each cross product turns the normal towards the inside of the frustum.
    // Swapping two operands would reverse that plane's test in IsBoxOutsideView.
    const Vector3D normals[6] = {
        Cross(Sub(p[4], p[0]), Sub(p[2], p[0])),  // left
        Cross(Sub(p[3], p[1]), Sub(p[5], p[1])),  // right
        Cross(Sub(p[6], p[2]), Sub(p[3], p[2])),  // bottom
        Cross(Sub(p[1], p[0]), Sub(p[4], p[0])),  // top
        Cross(Sub(p[2], p[0]), Sub(p[1], p[0])),  // near
        Cross(Sub(p[5], p[4]), Sub(p[6], p[4])),  // far
    };
    const Vector3D* through[6] = {&p[0], &p[1], &p[2], &p[0], &p[0], &p[4]};
    for (int i = 0; i < 6; ++i) NormalizePlaneD(&g.frustumPlanes[i], through[i], &normals[i]);
}

// Recomputed by every matrix setter; the inverse waits until it is asked for.
void RecomputeDerived() {
    GraphicsMatrixState& g = GraphicsMatrices;
    g.derivedValid = 0;
    // The factors stand in the order in which a point passes through them: world, view,
    // projection, viewport.
    MultiplyMatrixD(&g.worldView, &g.world, &g.view);
    Matrix4x4D viewProjection;
    MultiplyMatrixD(&viewProjection, &g.view, &g.projection);
    MultiplyMatrixD(&g.viewProjectionViewport, &viewProjection, &g.viewport);
    MultiplyMatrixD(&g.toScreen, &g.world, &g.viewProjectionViewport);
    MatrixDoubleToFloat(&g.toScreenF, &g.toScreen);
    g.billboard = Matrix4x4D{};
    // The transpose of the view's 3 x 3 part undoes its rotation, so geometry multiplied by it
    // faces the camera. The translation is left out.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) g.billboard.m[r][c] = g.view.m[c][r];
    g.billboard.m[3][3] = 1;
    MatrixDoubleToFloat(&g.billboardF, &g.billboard);
    // This must come before BuildFrustum, which asks for the inverse unless the clip is empty and
    // would otherwise work with that of the previous matrices.
    g.inverseValid = 0;
    g.derivedValid = 1;
    BuildFrustum();
}

// Inverts toScreen at most once per change. When the inversion fails the flag stays 0, so the next
// call tries again.
bool EnsureInverse() {
    GraphicsMatrixState& g = GraphicsMatrices;
    if (g.inverseValid) return true;
    if (InverseMatrixD(&g.toScreenInverse, &g.toScreen) != 0) return false;
    g.inverseValid = 1;
    return true;
}

}  // namespace

// Puts the stored state back to its defaults without sending anything to the back end. The
// projection stays an identity matrix until UpdateProjectionMatrix builds one from the parameters
// set here.
void ResetGraphicsMatrices() {
    GraphicsMatrixState& g = GraphicsMatrices;
    // The screen viewport belongs to the clip rectangle and stays.
    const GraphicsMatrixState kept = g;
    g = GraphicsMatrixState{};
    g.screenViewport = kept.screenViewport;
    g.screenViewportInverse = kept.screenViewportInverse;
    g.screenViewportF = kept.screenViewportF;
    g.screenViewportInverseF = kept.screenViewportInverseF;
    for (Matrix4x4D* m : {&g.world, &g.view, &g.projection, &g.projectionSource, &g.viewport, &g.matrix2D})
        CreateIdentityMatrixD(m);
    for (Matrix4x4F* m : {&g.worldF, &g.viewF, &g.projectionF, &g.viewportF, &g.matrix2DF}) CreateIdentityMatrix(m);
    for (Matrix4x4F& m : g.textureTransform) CreateIdentityMatrix(&m);
    g.projectionType = 0;
    g.nearZ = 10.0;
    g.farZ = 10000.0;
    g.aspect = 1.0;
    g.fieldOfView = DefaultFieldOfView;
    g.orthoSize = 1.0;
    g.viewportScale = 1.0;
    RecomputeDerived();
}

// Switches the device to the 2-D projection, once: further calls do nothing until
// ApplyProjectionMatrix clears in2DMode. The stored 3-D projection and the matrices derived from
// it are untouched.
int Set2DDrawMatrix() {
    GraphicsMatrixState& g = GraphicsMatrices;
    if (!Hardware() || g.in2DMode) return 0;
    FlushPending();
    g.in2DMode = 1;
    g.allApplied = 0;
    g.projectionSent = 0;
    // The 3-D projection must go to the device again before a 3-D draw.
    g.projectionPending = 1;
    ApplyProjectionOnBackEnd(&g.matrix2DF);
    return 0;
}

// Rebuilds the projection from the current parameters: type 0 is perspective, 1 orthographic, and
// 2 applies the caller's own matrix again unchanged. The factor is height over width times the
// aspect, so 640 x 480 with aspect 1 gives 0.75.
void UpdateProjectionMatrix() {
    GraphicsMatrixState& g = GraphicsMatrices;
    double factor = 1.0;
    if (g.projectionType != 2) {
        double width = GraphicsDrawState.drawWidth > 0 ? GraphicsDrawState.drawWidth : 1;
        factor = static_cast<double>(GraphicsDrawState.drawHeight) / width * g.aspect;
    }
    if (g.projectionType == 0) BuildPerspectiveMatrixD(&g.projectionSource, g.fieldOfView, g.nearZ, g.farZ, factor);
    else if (g.projectionType == 1) BuildOrthoMatrixD(&g.projectionSource, g.orthoSize, g.nearZ, g.farZ, factor);
    ApplyProjectionMatrix(&g.projectionSource);
}

// Makes a matrix the current projection and leaves 2-D mode. It does not store it in
// projectionSource, so the next UpdateProjectionMatrix replaces a matrix that was passed here
// directly.
int ApplyProjectionMatrix(const Matrix4x4D* m) {
    GraphicsMatrixState& g = GraphicsMatrices;
    FlushPending();
    g.projection = *m;
    MatrixDoubleToFloat(&g.projectionF, &g.projection);
    RecomputeDerived();
    if (Hardware()) {
        FlushPending();
        g.in2DMode = 0;
        g.projectionSent = 1;
        g.projectionPending = 0;
        ApplyProjectionOnBackEnd(&g.projectionF);
    }
    return 0;
}

int SetProjectionMatrixD(const Matrix4x4D* m) {
    // Type 2 has to be set before the update, which would otherwise overwrite projectionSource. It
    // also means that later near, far and aspect changes are stored but do not alter the matrix.
    GraphicsMatrices.projectionType = 2;
    GraphicsMatrices.projectionSource = *m;
    UpdateProjectionMatrix();
    return 0;
}

int SetViewMatrixD(const Matrix4x4D* m) {
    GraphicsMatrixState& g = GraphicsMatrices;
    // Draws still waiting were issued under the old view, so they go out before it changes.
    FlushPending();
    g.view = *m;
    MatrixDoubleToFloat(&g.viewF, &g.view);
    RecomputeDerived();
    if (Hardware()) {
        SetViewMatrixOnBackEnd(&g.viewF);
        g.viewPending = 0;
    }
    return 0;
}

int SetViewMatrix(const Matrix4x4F* m) {
    Matrix4x4D d;
    MatrixFloatToDouble(&d, m);
    return SetViewMatrixD(&d);
}

int SetWorldMatrixD(const Matrix4x4D* m) {
    GraphicsMatrixState& g = GraphicsMatrices;
    FlushPending();
    g.world = *m;
    MatrixDoubleToFloat(&g.worldF, &g.world);
    RecomputeDerived();
    if (Hardware()) {
        SetWorldMatrixOnBackEnd(&g.worldF);
        g.worldPending = 0;
    }
    return 0;
}

int SetWorldMatrix(const Matrix4x4F* m) {
    Matrix4x4D d;
    MatrixFloatToDouble(&d, m);
    return SetWorldMatrixD(&d);
}

int SetViewportMatrixD(const Matrix4x4D* m) {
    GraphicsMatrixState& g = GraphicsMatrices;
    FlushPending();
    g.viewport = *m;
    MatrixDoubleToFloat(&g.viewportF, &g.viewport);
    RecomputeDerived();
    // The device projection carries the viewport.
    if (Hardware()) ApplyProjectionOnBackEnd(&g.projectionF);
    return 0;
}

// Changes the world matrix on the back end only. The stored world matrix, toScreen and the frustum
// keep their values, and worldPending marks that the device now differs from them.
int SetWorldMatrixDirect(const Matrix4x4F* m) {
    ApplyWorldMatrixOnBackEnd(m);
    GraphicsMatrices.worldPending = 1;
    GraphicsMatrices.allApplied = 0;
    return 0;
}

int SetTextureTransform(int use, const Matrix4x4F* m, int stage) {
    SetTextureTransformOnBackEnd(use, m, stage);
    GraphicsMatrices.textureTransformPending = 1;
    GraphicsMatrices.allApplied = 0;
    return 0;
}

int SetCameraFieldOfView(double fieldOfView) {
    GraphicsMatrices.projectionType = 0;
    GraphicsMatrices.fieldOfView = fieldOfView;
    UpdateProjectionMatrix();
    return 0;
}

int SetCameraOrthoSize(double size) {
    GraphicsMatrices.projectionType = 1;
    GraphicsMatrices.orthoSize = size;
    UpdateProjectionMatrix();
    return 0;
}

int SetCameraNearFar(double nearZ, double farZ) {
    GraphicsMatrices.nearZ = nearZ;
    GraphicsMatrices.farZ = farZ;
    UpdateProjectionMatrix();
    return 0;
}

int SetCameraAspect(double aspect) {
    GraphicsMatrices.aspect = aspect;
    UpdateProjectionMatrix();
    return 0;
}

int SetCameraLookAt(const Vector3F* position, const Vector3F* target, const Vector3F* up) {
    const Vector3D p = {position->x, position->y, position->z};
    const Vector3D t = {target->x, target->y, target->z};
    const Vector3D u = {up->x, up->y, up->z};
    return SetCameraLookAtD(&p, &t, &u);
}

// The target must differ from the position and the up vector must not be parallel to the line
// between them, or the cross products vanish and leave no up direction.
int SetCameraLookAtD(const Vector3D* position, const Vector3D* target, const Vector3D* up) {
    Camera.position = *position;
    Camera.target = *target;
    const Vector3D direction = Sub(*target, *position);
    const Vector3D side = Cross(direction, *up);
    // This second cross product leaves the part of the given up vector that is perpendicular to
    // the view direction, so the caller's vector need not be exact.
    const Vector3D upward = Cross(side, direction);
    NormalizeVector3D(&Camera.up, &upward);

    Matrix4x4D view;
    BuildLookAtMatrixD(&view, position, target, &Camera.up);
    SetViewMatrixD(&view);
    Camera.view = view;

    // The view is already set; the rest only recovers the horizontal, vertical and twist angles
    // from its matrix for the Camera record.
    const auto& m = view.m;
    double horizontal, vertical, x, y;
    if (std::fabs(m[0][2]) < 1e-8 && std::fabs(m[2][2]) < 1e-8) {
        // Looking straight up or down.
        horizontal = 0;
        x = -m[0][1];
        if (m[1][2] >= 0) {
            y = -m[2][1];
            vertical = -HalfPi;
        } else {
            y = m[2][1];
            vertical = HalfPi;
        }
    } else {
        // A negative m[1][1] means the camera is upside down. Both arguments are then negated,
        // which turns the horizontal angle by half a circle and lets the vertical angle pass 90
        // degrees.
        horizontal = m[1][1] >= 0 ? std::atan2(m[0][2], m[2][2]) : std::atan2(-m[0][2], -m[2][2]);
        const double s = std::sin(-horizontal);
        const double c = std::cos(-horizontal);
        const double t0 = c * m[2][0] - s * m[0][0];
        const double t1 = s * m[2][0] + c * m[0][0];
        const double w = c * m[2][2] - s * m[0][2];
        // In the upside-down case w is negative. With w = -0.8 and m[1][2] = -0.6 the vertical
        // angle is atan2(0.8, 0.6) + pi/2, about 2.498 radians or 143 degrees.
        if (m[1][1] >= 0) vertical = std::atan2(-m[1][2], w);
        else if (m[1][2] <= 0) vertical = std::atan2(-w, -m[1][2]) + HalfPi;
        else vertical = -std::atan2(-w, m[1][2]) - HalfPi;
        const double s2 = std::sin(-vertical);
        const double c2 = std::cos(-vertical);
        x = c2 * m[1][0] - t0 * s2;
        y = t1;
    }
    Camera.horizontal = horizontal;
    Camera.vertical = vertical;
    Camera.twist = std::atan2(x, y);
    return 0;
}

int SetCameraCentreD(double x, double y) {
    Camera.centreX = x;
    Camera.centreY = y;
    const double scale = GraphicsMatrices.viewportScale;
    Matrix4x4D viewport;
    BuildViewportMatrixD(&viewport, x, y, GraphicsDrawState.drawWidth * scale, GraphicsDrawState.drawHeight * scale);
    SetViewportMatrixD(&viewport);
    return 0;
}

// Depth 0 is the near plane and 1 the far plane. A matrix that cannot be inverted gives (-1, -1,
// -1), which a caller cannot tell from a real point with those coordinates.
Vector3D ScreenToWorldPosition(double x, double y, double z) {
    if (!EnsureInverse()) return {-1, -1, -1};
    Vector3D in = {x, y, z};
    Vector3D out;
    double w;
    TransformVector4Double(&out, &w, &in, 1.0, &GraphicsMatrices.toScreenInverse);
    return {out.x / w, out.y / w, out.z / w};
}

Vector3D WorldToScreenPosition(double x, double y, double z) {
    Vector3D in = {x, y, z};
    Vector3D out;
    double w;
    TransformVector4Double(&out, &w, &in, 1.0, &GraphicsMatrices.toScreen);
    return {out.x / w, out.y / w, out.z / w};
}

// Returns 1 only when all eight corners lie beyond one same plane. If some corners are only left
// (2) and others only right (1), the common bits are 0 and the box counts as possibly visible. The
// corners must be in the space before the world matrix, like the planes.
int IsBoxOutsideView(const Vector3F corners[8]) {
    static constexpr int planeBits[6] = {2, 1, 8, 4, 32, 16};
    int common = ~0;
    for (int i = 0; i < 8; ++i) {
        int bits = 0;
        for (int p = 0; p < 6; ++p) {
            const PlaneD& plane = GraphicsMatrices.frustumPlanes[p];
            double v = plane.a * corners[i].x + plane.b * corners[i].y + plane.c * corners[i].z + plane.d;
            if (v < 0) bits |= planeBits[p];
        }
        // One corner inside all six planes settles the answer.
        if (bits == 0) return 0;
        common &= bits;
    }
    return common != 0 ? 1 : 0;
}

void StoreShadowMapLightDirection(ShadowMapHandleData* entry, const Vector3F* direction) {
    Vector3D d = {direction->x, direction->y, direction->z};
    NormalizeVector3D(&d, &d);
    Vector3D s = Cross({0, 1, 0}, d);
    // A light along the y axis has no usable cross product with it, so the x axis steps in. For
    // (0, -1, 0) this gives s = (0, 0, -1) and u = (1, 0, 0).
    if (s.x * s.x + s.y * s.y + s.z * s.z <= 1e-7) s = Cross({1, 0, 0}, d);
    Vector3D u = Cross(d, s);
    NormalizeVector3D(&u, &u);
    NormalizeVector3D(&s, &s);
    Matrix4x4F rotation;
    CreateIdentityMatrix(&rotation);
    const Vector3D columns[3] = {s, u, d};
    // The axes fill the columns, so a row vector times this matrix yields its lengths along s, u
    // and d.
    for (int c = 0; c < 3; ++c) {
        rotation.m[0][c] = static_cast<float>(columns[c].x);
        rotation.m[1][c] = static_cast<float>(columns[c].y);
        rotation.m[2][c] = static_cast<float>(columns[c].z);
    }
    entry->lightRotation[0] = rotation;
    entry->lightRotation[1] = rotation;
    // The direction is kept as the caller gave it, not normalized.
    entry->lightDirection = *direction;
}

int SetShadowMapLightDirection(int shadowMap, const Vector3F* direction) {
    ShadowMapHandleData* entry = GetShadowMapEntry(shadowMap);
    if (entry == nullptr) return -1;
    StoreShadowMapLightDirection(entry, direction);
    // A shadow map that has its size follows the light at once.
    if (entry->width != -1) UpdateShadowMapMatrices(entry);
    return 0;
}

// No operation of this system begins a shadow-map draw.
int EndShadowMapDraw() { return -1; }

// Places the default camera for a draw size. The projection and viewport take their size from
// GraphicsDrawState, not from the arguments, so that must already hold the new size.
void ResetCameraForDrawSize(int width, int height) {
    GraphicsMatrices.aspect = 1.0;
    UpdateProjectionMatrix();
    Matrix4x4D identity;
    CreateIdentityMatrixD(&identity);
    SetWorldMatrixD(&identity);
    SetCameraCentreD(width / 2.0, height / 2.0);
    // At this distance a 60 degree view spans the full height at z = 0. Height 480 gives 240 /
    // 0.57735, about 415.7, with the near plane at about 41.6 and the far plane at about 20415.7.
    const float d = static_cast<float>(height / 2) / TanThirtyDegrees;
    const Vector3D position = {width / 2.0, height / 2.0, -static_cast<double>(d)};
    const Vector3D target = {width / 2.0, height / 2.0, 1.0 - static_cast<double>(d)};
    const Vector3D up = {0, 1, 0};
    SetCameraLookAtD(&position, &target, &up);
    GraphicsMatrices.projectionType = 0;
    GraphicsMatrices.fieldOfView = DefaultFieldOfView;
    GraphicsMatrices.nearZ = d * 0.1f;
    GraphicsMatrices.farZ = d + 20000.0f;
    UpdateProjectionMatrix();
}

}  // namespace VoDov
