/*
 * Holds the current 2D and 3D draw settings in GraphicsDrawState and passes changes on to the
 * hardware back end or the software renderer. Setters that affect queued drawing compare with the
 * stored value, flush what is queued under the old setting, store the new one and then forward it.
 * Changing the draw target also rebuilds the clip rectangle, viewport matrices and camera, so
 * those must be set after the target; RestoreDrawSettings and ResetDrawState follow that order.
 * Matrix changes are only marked as pending, and ApplyPending3DState sends them to the device.
 */
#include "Source/Library/Main/DxGraphicsState.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <initializer_list>
#include <iterator>
#include <algorithm>

namespace VoDov {

DrawState GraphicsDrawState;
uint32_t MaterialExtension[4] = {};
int32_t ShadowMapIsDrawTarget = 0;

namespace {

bool Hardware() { return GraphicsSystem.hardwareActive != 0; }

int ClampByte(int value) { return std::clamp(value, 0, 255); }

// The targets that stand for a screen and have no graph entry behind them; SetDrawTargetScreen
// gives them the main screen size.
bool IsScreenTarget(int target) { return target == -16 || target == -4 || target == -3 || target == -2; }

// Hands the brightness to whoever draws.
void ApplyBrightness() {
    if (Hardware()) UpdateBlendStateOnBackEnd();
    else SetMemImgDrawBright(GraphicsDrawState.drawBright);
}

// The size of a draw target; false for a value that names none.
bool DrawTargetSize(int target, int* width, int* height) {
    const DrawState& s = GraphicsDrawState;
    if (target == -4 || target == -2) {
        int32_t w, h;
        GetMainScreenSize(&w, &h);
        *width = w;
        *height = h;
        return true;
    }
    if (target == -6) {
        *width = s.drawWidth;
        *height = s.drawHeight;
        return true;
    }
    if (const GraphHandleData* graph = GetGraphEntry(target)) {
        int w = graph->width;
        int h = graph->height;
        // A target set to a smaller mip level is measured at that level, and a side never falls
        // below 1: a 256x64 graph is 32x8 at level 3 and 2x1 at level 7.
        for (int level = 0; level < s.mipLevel[0]; ++level) {
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
        *width = w;
        *height = h;
        return true;
    }
    if (const ShadowMapHandleData* shadowMap = GetShadowMapEntry(target)) {
        *width = shadowMap->width;
        *height = shadowMap->height;
        return true;
    }
    return false;
}

// Leaves mode 3 at 255 in force after the fill, so the caller has to set the mode it wants next.
// The state calls are skipped when that mode is already set.
void SetWhiteFillAndInvert(const Platform::RECT* rect) {
    DrawState& s = GraphicsDrawState;
    if (s.blendMode != 3 || s.blendParam != 255) {
        if (s.blendMode != 3) s.changed = 1;
        s.blendMode = 3;
        s.blendParam = 255;
        SetMemImgBlendMode(3, 255);
        if (Hardware()) UpdateBlendStateOnBackEnd();
    }
    DrawFillBoxOnBackEnd(rect->left, rect->top, rect->right, rect->bottom, MakeScreenColorValue(255, 255, 255));
}

// One half of the subtract emulation: a white fill in mode 3 at 255 inverts
// the target on a device without subtractive blending; then mode `next`
// with the caller's parameter.
void InvertTargetThenBlend(const Platform::RECT* rect, int next) {
    DrawState& s = GraphicsDrawState;
    // Both values are saved first, because the fill overwrites the parameter with 255 and needs
    // full brightness to be really white. With a parameter of 128 the fill runs at 255 and the
    // next mode gets 128 again.
    const int param = s.blendParam;
    const uint32_t bright = s.drawBright;
    if (bright != 0xFFFFFF) {
        s.drawBright = 0xFFFFFF;
        ApplyBrightness();
    }
    SetWhiteFillAndInvert(rect);
    if (s.drawBright != bright) {
        s.drawBright = bright;
        ApplyBrightness();
    }
    SetDrawBlendState(next, param);
}

}  // namespace

// Sets the blend mode and its parameter for both renderers. The software renderer's copy is
// updated even while the hardware draws.
int SetDrawBlendState(int mode, int param) {
    WaitUntilWindowActiveOutsideWindowWork();
    DrawState& s = GraphicsDrawState;
    // Clamped before the comparison, so that 300 counts as unchanged when 255 is already stored
    // and causes no needless flush.
    param = ClampByte(param);
    if (mode == s.blendMode && param == s.blendParam) return 0;
    // Queued draws were made for the old blending and have to go out before the fields change.
    FlushPendingDraws();
    if (mode != s.blendMode) s.changed = 1;
    s.blendMode = mode;
    s.blendParam = param;
    SetMemImgBlendMode(mode, param);
    if (Hardware()) UpdateBlendStateOnBackEnd();
    return 0;
}

int GetDrawBlendState(int* mode, int* param) {
    if (mode != nullptr) *mode = GraphicsDrawState.blendMode;
    if (param != nullptr) *param = GraphicsDrawState.blendParam;
    return 0;
}

int SetDrawBrightRGB(int red, int green, int blue) {
    DrawState& s = GraphicsDrawState;
    // Packed as 0xRRGGBB after clamping each part: (300, 128, 0) becomes 0xFF8000.
    const uint32_t bright = static_cast<uint32_t>(ClampByte(red) << 16 | ClampByte(green) << 8 | ClampByte(blue));
    if (bright == s.drawBright) return 0;
    FlushPendingDraws();
    s.drawBright = bright;
    s.changed = 1;
    ApplyBrightness();
    return 0;
}

// The colour is added, not multiplied, and is not clamped, so negative parts are kept. The float
// copy is scaled by 255: -51 becomes -0.2.
int SetAddedDrawColor(int red, int green, int blue) {
    DrawState& s = GraphicsDrawState;
    if (s.addedColour[0] == red && s.addedColour[1] == green && s.addedColour[2] == blue) return 0;
    FlushPendingDraws();
    const int values[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        s.addedColour[i] = values[i];
        s.addedColourF[i] = static_cast<float>(values[i]) / 255.0f;
    }
    s.changed = 1;
    if (Hardware()) SetAddedDrawColorOnBackEnd(red, green, blue);
    return 0;
}

int GetAddedDrawColor(int* red, int* green, int* blue) {
    if (red != nullptr) *red = GraphicsDrawState.addedColour[0];
    if (green != nullptr) *green = GraphicsDrawState.addedColour[1];
    if (blue != nullptr) *blue = GraphicsDrawState.addedColour[2];
    return 0;
}

// The reference is clamped to 0..255 before the comparison, as in SetDrawBlendState. The alpha
// test travels to the device together with the blend state.
int SetAlphaTestMode(int mode, int reference) {
    WaitUntilWindowActiveOutsideWindowWork();
    DrawState& s = GraphicsDrawState;
    reference = ClampByte(reference);
    if (mode == s.alphaTestMode && reference == s.alphaTestRef) return 0;
    FlushPendingDraws();
    s.alphaTestMode = mode;
    s.alphaTestRef = reference;
    s.changed = 1;
    if (Hardware()) UpdateBlendStateOnBackEnd();
    return 0;
}

int SetDrawSamplingMode(int mode) {
    DrawState& s = GraphicsDrawState;
    if (mode == s.samplingMode) return 0;
    FlushPendingDraws();
    s.samplingMode = mode;
    s.changed = 1;
    if (Hardware()) SetSamplingModeOnBackEnd(mode);
    return 0;
}

// Clips a rectangle in place. An inverted one is first collapsed to zero width or height at its
// left or top edge, not swapped as in SetDrawClipRect; one wholly outside ends up empty on the
// border, so 700..800 within 0..640 becomes 640..640.
int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds) {
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    auto clamp = [](Platform::LONG& v, Platform::LONG low, Platform::LONG high) {
        if (v > high) v = high;
        else if (v < low) v = low;
    };
    clamp(rect->bottom, bounds->top, bounds->bottom);
    clamp(rect->top, bounds->top, bounds->bottom);
    clamp(rect->right, bounds->left, bounds->right);
    clamp(rect->left, bounds->left, bounds->right);
    return 0;
}

// Sets the drawing area and centres the 3D viewport on it. Edges may come in either order and are
// cut to the target: on 640x480, (700, 500, -10, 100) gives left 0, top 100, right 640, bottom
// 480.
int SetDrawClipRect(int left, int top, int right, int bottom) {
    DrawState& s = GraphicsDrawState;
    FlushPendingDraws();
    FinishPendingMaskedDraw();
    // The request is kept as the caller gave it, before swapping and clamping, and even when the
    // target has no size and the call returns -1.
    s.requestedClip = {left, top, right, bottom};
    int width, height;
    if (!DrawTargetSize(s.target, &width, &height)) return -1;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    s.clip = {std::clamp(left, 0, width), std::clamp(top, 0, height), std::clamp(right, 0, width),
              std::clamp(bottom, 0, height)};
    s.clipF[0] = static_cast<float>(s.clip.left);
    s.clipF[1] = static_cast<float>(s.clip.top);
    s.clipF[2] = static_cast<float>(s.clip.right);
    s.clipF[3] = static_cast<float>(s.clip.bottom);
    SetMemImgClipRect(&s.clip);
    // An empty area counts as success, but the viewport is left as it was, since a zero size would
    // give a matrix that cannot be inverted.
    if (s.clip.left == s.clip.right || s.clip.top == s.clip.bottom) {
        s.clipEmpty = 1;
        return 0;
    }
    s.clipEmpty = 0;

    GraphicsMatrixState& g = GraphicsMatrices;
    // The viewport is built from the centre and size of the clipped area: 0..640 by 100..480 gives
    // centre (320, 290) and size 640x380. The inverse and the float copies are derived from it and
    // must be renewed with it.
    BuildViewportMatrixD(&g.screenViewport, (s.clip.left + s.clip.right) / 2.0, (s.clip.top + s.clip.bottom) / 2.0,
                         s.clip.right - s.clip.left, s.clip.bottom - s.clip.top);
    InverseMatrixD(&g.screenViewportInverse, &g.screenViewport);
    MatrixDoubleToFloat(&g.screenViewportF, &g.screenViewport);
    MatrixDoubleToFloat(&g.screenViewportInverseF, &g.screenViewportInverse);
    // The viewport and the projection belong together, so the projection is marked as not yet
    // sent.
    g.in2DMode = 0;
    g.projectionPending = 1;
    g.projectionSent = 0;
    if (Hardware()) SetViewportOnBackEnd(s.clip.left, s.clip.top, s.clip.right, s.clip.bottom);
    return 0;
}

int GetDrawClipRect(Platform::RECT* rect) {
    *rect = GraphicsDrawState.clip;
    return 0;
}

// Switches drawing to a screen or to a drawable graph. The target is checked before the state is
// touched, so a refused one leaves the old target in place. On success the clip covers the whole
// target and the camera is reset for its size, which discards earlier settings of both.
int SetDrawTargetScreen(int target) {
    WaitUntilWindowActiveOutsideWindowWork();
    if (!GraphicsSystem.started) return -1;
    FlushPendingModelIfAny();
    DrawState& s = GraphicsDrawState;
    GraphHandleData* graph = nullptr;
    if (!IsScreenTarget(target)) {
        graph = GetGraphEntry(target);
        if (graph == nullptr || graph->image == nullptr || !graph->image->format.drawable) return -1;
        // The software renderer cannot draw into an image with an alpha plane.
        if (!Hardware() && graph->image->softImage.Base != nullptr && graph->image->softImage.Base->UseAlpha) return -1;
    }

    const int oldTarget = s.target;
    // Leaving the target -4 shows what was drawn there, and this has to happen while it is still
    // the current target.
    if (oldTarget == -4) {
        if (Hardware()) PrepareSubBackBufferOnBackEnd(1);
        PresentBackBuffer();
    }
    // The mask is switched off while target and buffers change, and its former setting comes back
    // once the new clip and camera are in place.
    const int masking = IsMaskScreenEnabled();
    SetMaskScreenEnabled(0);

    int width, height;
    if (graph != nullptr) {
        width = graph->width;
        height = graph->height;
    } else {
        int32_t w, h;
        GetMainScreenSize(&w, &h);
        width = w;
        height = h;
    }
    // An existing mask screen has to match the size of the new target.
    if (MaskScreen.exists) CreateMaskScreenBuffers(1, width, height);

    // Read before they are cleared below, because the back end needs the surface and mip level of
    // the target it is leaving.
    const int oldSurface = s.surfaceIndex[0];
    const int oldMip = s.mipLevel[0];
    s.target = target;
    s.renderTargets[0] = target;
    s.surfaceIndex[0] = 0;
    s.mipLevel[0] = 0;
    s.drawWidth = width;
    s.drawHeight = height;
    UpdateTargetAlphaStateOnBackEnd();
    // The software renderer finds its destination from the target (GetSoftDrawDestination).
    if (Hardware()) SetDrawTargetOnBackEnd(target, oldSurface, oldMip, graph, GetGraphEntry(oldTarget), nullptr, nullptr);

    // Must come after the target and mip level are stored, as SetDrawClipRect measures the target
    // from them.
    SetDrawClipRect(0, 0, width, height);
    ResetCameraForDrawSize(width, height);

    SetMaskScreenEnabled(masking);
    SetFrontScreenPresentOnBackEnd(target);
    return 0;
}

int GetDrawTargetScreen() { return GraphicsDrawState.target; }

void ClearRenderTargetSlot(int slot) {
    // Slots 1 to 7 only: slot 0 is the draw target, and any other number
    // names no slot of the table.
    if (slot < 1 || slot >= static_cast<int>(std::size(GraphicsDrawState.renderTargets))) return;
    DrawState& s = GraphicsDrawState;
    // -1 marks an empty slot, the same value ResetDrawState gives slots 1 to 7.
    s.renderTargets[slot] = -1;
    s.surfaceIndex[slot] = s.mipLevel[slot] = 0;
    UpdateTargetAlphaStateOnBackEnd();
    SetRenderTargetOnBackEnd(slot, -1, 0, 0);
}

// Binds a graph to one of several render targets. Slot 0 is the draw target itself: with surface
// and mip 0 it takes the full path of SetDrawTargetScreen, otherwise its size, clip and camera are
// renewed here. The other slots exist only with the hardware renderer.
int SetRenderTargetSlot(int slot, int graph, int surface, int mip) {
    if (slot < 0 || slot >= GraphicsSystem.renderTargetCount) return -1;
    if (slot == 0 && surface == 0 && mip == 0) return SetDrawTargetScreen(graph);
    if (!Hardware()) return -1;
    FlushPendingModelIfAny();
    DrawState& s = GraphicsDrawState;
    s.renderTargets[slot] = graph;
    s.surfaceIndex[slot] = surface;
    s.mipLevel[slot] = mip;
    if (slot == 0) {
        s.target = graph;
        int width = 0, height = 0;
        if (const GraphHandleData* entry = GetGraphEntry(graph)) {
            width = entry->width;
            height = entry->height;
        }
        // No texture has more levels than halvings that leave an int side
        // above 0: past them the size stays 0.
        for (int level = 0; level < mip && (width > 0 || height > 0); ++level) {
            width /= 2;
            height /= 2;
        }
        // The sides are halved without a lower limit above and raised to 1 only here: 256x128 at
        // mip 2 gives 64x32, and 256x64 at mip 7 gives 2x1.
        s.drawWidth = std::max(1, width);
        s.drawHeight = std::max(1, height);
    }
    UpdateTargetAlphaStateOnBackEnd();
    if (SetRenderTargetOnBackEnd(slot, graph, surface, mip) == -1) return -1;
    if (slot == 0) {
        // DrawTargetSize applies the stored mip level as well, so the clip fits the chosen level
        // and not the full graph.
        SetDrawClipRect(0, 0, s.drawWidth, s.drawHeight);
        ResetCameraForDrawSize(s.drawWidth, s.drawHeight);
    }
    return 0;
}

// Each part is cut to its low eight bits rather than clamped, so 256 becomes 0 and not 255. On an
// 8 bit screen the call changes nothing and still returns 0.
int SetTransparentColor(int red, int green, int blue) {
    if (GetScreenColorBitDepth() == 8) return 0;
    GraphicsDrawState.transparentColour =
        static_cast<uint32_t>((red & 255) << 16 | (green & 255) << 8 | (blue & 255));
    // One colour for graphs and for the image loads that key it out.
    SetImageLoadTransColorValue(GraphicsDrawState.transparentColour);
    return 0;
}

int SetFogEnabled(int flag) {
    DrawState& s = GraphicsDrawState;
    if (flag == s.fogEnabled) return 0;
    FlushPendingDraws();
    s.fogEnabled = flag;
    s.changed = 1;
    if (Hardware()) SetFogEnabledOnBackEnd(flag);
    return 0;
}

// The flag is stored inverted, and RefreshActiveLightList reads it in that form when it sends the
// switch again. There is no comparison with the old value, so the back end is told on every call.
int SetLightingEnabled(int flag) {
    FlushPendingModelIfAny();
    GraphicsDrawState.lightingDisabled = flag ? 0 : 1;
    SetLightingOnBackEnd(flag);
    GraphicsDrawState.changed = 1;
    return 0;
}

// Makes no back end call of its own; the changed mark is what announces the new setting.
int SetDepthTestEnabled(int flag) {
    DrawState& s = GraphicsDrawState;
    if (flag == s.depthTest) return 0;
    FlushPendingDraws();
    s.depthTest = flag;
    s.changed = 1;
    return 0;
}

// A handle of 0 or below clears the selection, with 0 meaning none. A handle that is invalid or of
// the other kind is refused and the earlier selection stays.
static int SelectUserShader(int handle, int kind, int32_t* selection) {
    if (handle <= 0) {
        *selection = 0;
        return 0;
    }
    // Waits for a shader that is still loading, so the kind is compared only after the loader job
    // has finished with the entry.
    const ShaderHandleData* shader = GetShaderEntry(handle);
    if (shader == nullptr || shader->kind != kind) return -1;
    *selection = handle;
    return 0;
}

int SelectUserVertexShader(int handle) { return SelectUserShader(handle, 0, &GraphicsDrawState.userVertexShader); }

int SelectUserPixelShader(int handle) { return SelectUserShader(handle, 1, &GraphicsDrawState.userPixelShader); }

// An empty stage is stored as 0, although the caller clears it with -1. Both graphs and shadow
// maps can be used as textures, so the handle is tried as each.
int SetShaderTextureStage(int stage, int handle) {
    if (stage < 0 || stage > 15) return -1;
    if (handle == -1) {
        GraphicsDrawState.textureStages[stage] = 0;
        return 0;
    }
    if (GetGraphEntry(handle) == nullptr && GetShadowMapEntry(handle) == nullptr) return -1;
    GraphicsDrawState.textureStages[stage] = handle;
    return 0;
}

// Sets the image that is mixed into drawing. Any graph value of 0 or below removes it, stored as
// -1; a positive handle must name a graph, or nothing changes.
int SetBlendImageGraph(int graph, int kind, int param1, int param2) {
    if (kind < 0 || kind > 2) return -1;
    GraphHandleData* entry = nullptr;
    if (graph > 0) {
        entry = GetGraphEntry(graph);
        if (entry == nullptr) return -1;
    }
    WaitUntilWindowActiveOutsideWindowWork();
    DrawState& s = GraphicsDrawState;
    s.blendImage = entry != nullptr ? graph : -1;
    s.blendImageKind = kind;
    param1 = ClampByte(param1);
    param2 = ClampByte(param2);
    // Kind 0 uses one parameter and kind 1 two; kind 2 leaves the stored ones as they were.
    if (kind == 0) {
        s.blendImageParams[0] = param1;
    } else if (kind == 1) {
        s.blendImageParams[0] = param1;
        s.blendImageParams[1] = param2;
        if (!Hardware()) SetMemImgBlendImageParams(param1, param2);
    }
    // The software renderer reads the blend image's software image through the state.
    if (Hardware()) SetBlendImageOnBackEnd(entry, kind, param1, param2);
    return 0;
}

// Only reads: the snapshot is a plain copy that RestoreDrawSettings can apply later. It holds the
// target as a handle, so the graph has to exist still at that time.
int SaveDrawSettings(DrawSettingsSnapshot* snapshot) {
    const DrawState& s = GraphicsDrawState;
    const GraphicsMatrixState& g = GraphicsMatrices;
    snapshot->hardware = IsHardwareRendering();
    snapshot->zero = 0;
    snapshot->backgroundRed = s.backgroundRed;
    snapshot->backgroundGreen = s.backgroundGreen;
    snapshot->backgroundBlue = s.backgroundBlue;
    snapshot->backgroundAlpha = s.backgroundAlpha;
    snapshot->blendMode = s.blendMode;
    snapshot->blendParam = s.blendParam;
    snapshot->samplingMode = s.samplingMode;
    snapshot->waitForVSync = GetWaitForVSync();
    snapshot->target = s.target;
    snapshot->view = g.view;
    snapshot->projection = g.projection;
    snapshot->viewport = g.viewport;
    snapshot->world = g.world;
    snapshot->projectionType = g.projectionType;
    snapshot->fieldOfView = g.fieldOfView;
    snapshot->orthoSize = g.orthoSize;
    snapshot->nearZ = g.nearZ;
    snapshot->farZ = g.farZ;
    snapshot->aspect = g.aspect;
    snapshot->projectionSource = g.projectionSource;
    snapshot->clip = s.clip;
    return 0;
}

// Puts the settings back mostly through the normal setters, so the renderers are told as well. The
// order matters: the target comes first because it resets clip and camera, then the clip because
// it rebuilds the screen viewport, and then the matrices and camera values.
int RestoreDrawSettings(const DrawSettingsSnapshot* snapshot) {
    DrawState& s = GraphicsDrawState;
    GraphicsMatrixState& g = GraphicsMatrices;
    s.backgroundRed = snapshot->backgroundRed;
    s.backgroundGreen = snapshot->backgroundGreen;
    s.backgroundBlue = snapshot->backgroundBlue;
    s.backgroundAlpha = snapshot->backgroundAlpha;
    s.backgroundSet = 1;
    SetDrawBlendState(snapshot->blendMode, snapshot->blendParam);
    if (snapshot->samplingMode != s.samplingMode) {
        s.samplingMode = snapshot->samplingMode;
        s.changed = 1;
        if (Hardware()) SetSamplingModeOnBackEnd(s.samplingMode);
    }
    // Vertical sync and the choice of renderer are restored only while the library is not started;
    // a running one keeps its own.
    if (!LibraryStarted) SetWaitForVSync(snapshot->waitForVSync);
    SetDrawTargetScreen(snapshot->target);
    if (!LibraryStarted) GraphicsSystem.softwareRequested = snapshot->hardware ? 0 : 1;
    SetDrawClipRect(snapshot->clip.left, snapshot->clip.top, snapshot->clip.right, snapshot->clip.bottom);
    SetWorldMatrixD(&snapshot->world);
    SetViewMatrixD(&snapshot->view);
    // Types 0 and 1 are rebuilt from their single value, the field of view or the orthographic
    // size. Any other type means a matrix given by the caller, which is copied back as the source
    // before the projection is computed from it.
    if (snapshot->projectionType == 0) {
        SetCameraFieldOfView(snapshot->fieldOfView);
    } else if (snapshot->projectionType == 1) {
        SetCameraOrthoSize(snapshot->orthoSize);
    } else {
        g.projectionType = 2;
        g.projectionSource = snapshot->projectionSource;
        UpdateProjectionMatrix();
    }
    SetCameraNearFar(snapshot->nearZ, snapshot->farZ);
    SetCameraAspect(snapshot->aspect);
    SetViewportMatrixD(&snapshot->viewport);
    return 0;
}

// Call this before the draw to be subtracted and EndSubtractBlendEmulation after it, with the same
// rectangle. The first call inverts the target and leaves mode 5, the second inverts it again and
// leaves mode 3, both with the parameter that was in force.
int BeginSubtractBlendEmulation(const Platform::RECT* rect) {
    InvertTargetThenBlend(rect, 5);
    return 0;
}

int EndSubtractBlendEmulation(const Platform::RECT* rect) {
    InvertTargetThenBlend(rect, 3);
    return 0;
}

// Returns draw state, camera, clip, default light, matrices and material to their starting values.
// The pending model is flushed first, while the old settings still hold.
void ResetDrawState() {
    FlushPendingModelIfAny();
    DrawState& s = GraphicsDrawState;
    const Platform::RECT requested = s.requestedClip;
    // From here the fields hold DrawState's initial values, so the comparisons further down test
    // those and not the settings in force before the call.
    s = DrawState{};
    Camera = CameraState{};
    s.requestedClip = requested;
    // The image loader keeps its own copy of the transparent colour, which has to follow the reset
    // one.
    SetImageLoadTransColorValue(s.transparentColour);

    // Only stages left at 0 get address mode 3; a nonzero initial value is kept.
    for (int i = 0; i < 16; ++i) {
        if (s.addressModeU[i] == 0) s.addressModeU[i] = 3;
        if (s.addressModeV[i] == 0) s.addressModeV[i] = 3;
        if (s.addressModeW[i] == 0) s.addressModeW[i] = 3;
    }
    s.blendImage = -1;
    s.blendMode = 0;
    s.samplingMode = 0;
    s.alphaTestMode = -1;
    s.fogDensity = 0.2f;
    for (int slot = 1; slot < 8; ++slot) s.renderTargets[slot] = -1;
    s.depthTarget = -2;
    s.changed = 1;
    SetMemImgBlendMode(0, 0);

    if (s.drawBright != 0xFFFFFF) {
        s.drawBright = 0xFFFFFF;
        ApplyBrightness();
    }
    if (s.addedColour[0] != 0 || s.addedColour[1] != 0 || s.addedColour[2] != 0) {
        for (int i = 0; i < 3; ++i) {
            s.addedColour[i] = 0;
            s.addedColourF[i] = 0;
        }
        if (Hardware()) SetAddedDrawColorOnBackEnd(0, 0, 0);
    }
    if (s.fogMode != 3) {
        FlushPendingDraws();
        s.fogMode = 3;
        if (Hardware()) SetFogModeOnBackEnd(3);
    }
    if (s.fogColour != 0xFFFFFFFF) {
        FlushPendingDraws();
        s.fogColour = 0xFFFFFFFF;
        if (Hardware()) SetFogColorOnBackEnd(0xFFFFFFFF);
    }
    if (s.fogStart != 0.0f || s.fogEnd != 1500.0f) {
        FlushPendingDraws();
        s.fogStart = 0.0f;
        s.fogEnd = 1500.0f;
        if (Hardware()) SetFogStartEndOnBackEnd(0.0f, 1500.0f);
    }

    MaskScreen.useRequested = 1;
    MaskScreen.inEffect = 0;

    // With -2 as the old target, SetDrawTargetScreen does not take this as leaving -4, and so the
    // reset does not present the back buffer.
    s.target = -2;
    SetDrawTargetScreen(-4);
    SetDrawClipRect(0, 0, s.drawWidth, s.drawHeight);

    // The old default light is released before a new one is made, so repeated resets do not fill
    // the light table. If no light can be made, the handle is -1, which means none.
    if (DefaultLightHandle != -1) ReleaseLight(DefaultLightHandle);
    DefaultLightHandle = NewDirectionalLight(1.0f, -1.0f, 1.0f);

    ResetGraphicsMatrices();

    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const float specular[4] = {0.8f, 0.8f, 0.8f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        s.materialDiffuse[i] = diffuse[i];
        s.materialAmbient[i] = 0.0f;
        s.materialSpecular[i] = specular[i];
        s.materialEmissive[i] = 0.0f;
    }
    s.materialPower = 20.0f;
    s.materialChanged = 1;
    GraphicsMatrices.viewportScale = 1.0;
    s.changed = 1;
}

// Sends the matrices marked as pending to the device and clears each mark, so unchanged ones cost
// nothing. With keepWorld the world matrix is left alone and stays pending for a later call. The
// software renderer needs none of this and returns at once.
int ApplyPending3DState(int keepWorld) {
    GraphicsMatrixState& g = GraphicsMatrices;
    if (g.allApplied || !Hardware()) return 0;
    bool worldSent = false;
    if (!keepWorld && g.worldPending) {
        ApplyWorldMatrixOnBackEnd(&g.worldF);
        g.worldPending = 0;
        worldSent = true;
    }
    if (g.viewPending) {
        ApplyViewMatrixOnBackEnd(&g.viewF);
        g.viewPending = 0;
    }
    if (g.projectionPending) {
        // Queued draws still rely on the old projection and must go out before it is replaced.
        FlushPendingDraws();
        g.in2DMode = 0;
        g.projectionSent = 1;
        g.projectionPending = 0;
        ApplyProjectionOnBackEnd(&g.projectionF);
    }
    if (g.textureTransformPending) {
        SetTextureTransformOnBackEnd(g.textureTransformUse, &g.textureTransform[0], -1);
        g.textureTransformPending = 0;
    }
    // The shortcut at the top is enabled only by a call that sent the world matrix itself. After a
    // call with keepWorld, the next one therefore looks at the marks again and can still send the
    // world matrix.
    g.allApplied = worldSent ? 1 : 0;
    return 0;
}

}  // namespace VoDov
