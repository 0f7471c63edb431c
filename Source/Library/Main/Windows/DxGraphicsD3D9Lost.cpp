#include "Source/Library/Main/Windows/DxGraphicsD3D9Lost.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsRestore.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Pool.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

namespace VoDov {

void G_D3D9_CheckDeviceLost() {
    if (D3D9.Device == nullptr) return;
    if (D3D9SceneOpen != 0) {
        D3D9_EndScene();
        D3D9SceneOpen = 0;
    }
    if (D3D9_TestCooperativeLevel() != 0) ResetGraphicsDevice();
}

int G_D3D9_ReleaseDeviceObjects() {
    ReleaseMaskScreen();
    G_D3D9_ReleaseAllDeviceObjects();
    // What the caches still point at goes with the device: nothing of it may
    // be sent to the next one.
    D3D9Draw.Texture = nullptr;
    D3D9Draw.BlendTexture = nullptr;
    D3D9Draw.TextureDirty = D3D9Draw.BlendDirty = D3D9Draw.PrepareNeeded = 1;
    for (auto*& target : D3D9State.RenderTargets) target = nullptr;
    G_D3D9_State_ClearDeviceObjects();
    return G_D3D9_TerminateGraphics();
}

int G_D3D9_RecreateDevice(int mode, int width, int height, int depth, int rate) {
    // A side of 0 or less is no screen: the device and the screen size stay
    // as they are, rather than a default back buffer beside a size the
    // library keeps as given.
    if (mode == 1 && (width <= 0 || height <= 0)) return -1;
    // 1.
    ReleaseDeviceObjectsOnBackEnd();
    // 2.
    if (mode == 1) {
        SetMainScreenSize(width, height);
        GraphicsSystem.refreshRate = rate;
        GraphicsSystem.colourDepth = depth;
        SetSoftScreenColorType(depth == 32 ? 1 : 0);
    } else {
        ShutDownInputSystem();
        StartInputSystem();
    }
    // 3.
    Screen.scaleModeInUse = Screen.scaleModeRequested;
    // 4. Without a device nothing below may run: the graphs keep their
    // handles without textures until a later rebuild succeeds. The caller
    // learns of it by -1, as from the other renderers' rebuilds: the
    // hardware flag stays up, so no other sign would tell it.
    G_D3D9_SetupGraphics();
    if (D3D9.Device == nullptr || GraphicsSystem.deviceReady == 0) return -1;
    // 5., 6.
    G_D3D9_RecreateDeviceObjects();
    RecreateMaskScreen();
    // 7. The next steps move the matrices and the draw area.
    const Matrix4x4D view = GraphicsMatrices.view;
    const Matrix4x4D projection = GraphicsMatrices.projection;
    const Matrix4x4D viewport = GraphicsMatrices.viewport;
    const Platform::RECT area = GraphicsDrawState.clip;
    // 8.
    DrawState& s = GraphicsDrawState;
    SetRenderTargetSlot(0, s.renderTargets[0], s.surfaceIndex[0], 0);
    // 9.-14.
    G_D3D9_RestoreDeviceState();
    DeleteDeviceLostGraphs();
    RunGraphicsRestore();
    G_D3D9_State_ReapplyAll();
    BuildModelVertexBuffers(0);
    RequestFullLightRefresh();
    // 15.
    if (mode == 0) {
        SetDrawClipRect(area.left, area.top, area.right, area.bottom);
        const Matrix4x4D world = GraphicsMatrices.world;
        SetWorldMatrixD(&world);
        SetViewMatrixD(&view);
        SetProjectionMatrixD(&projection);
        SetViewportMatrixD(&viewport);
    }
    // 16.
    for (int slot = 1; slot < GraphicsSystem.renderTargetCount && slot < 8; ++slot)
        SetRenderTargetSlot(slot, s.renderTargets[slot], s.surfaceIndex[slot], 0);
    return 0;
}

}  // namespace VoDov
