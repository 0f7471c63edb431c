#include "Source/Library/Main/DxGraphics.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsRestore.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxLive2DCubism4.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxDDraw7.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

namespace VoDov {

GraphicsSystemState GraphicsSystem;
int32_t GraphicsApiType = 0;
int32_t GraphicsDrawCallCount = 0;

namespace {

struct HandleKindRegistration {
    int kind;
    const char16_t* name;
    int maximum;
    int entrySize;
    HandleInitRoutine init;
    HandleDeleteRoutine remove;
};

// Registered at start in this order.
const HandleKindRegistration graphicsKinds[] = {
    {HANDLEKIND_GRAPH, u"Graph", GRAPH_HANDLE_MAXIMUM, sizeof(GraphHandleData), nullptr, &DeleteGraphCallback},
    {HANDLEKIND_SHADER, u"Shader", 4096, sizeof(ShaderHandleData), &InitShaderHandle, &DeleteShaderCallback},
    {HANDLEKIND_SHADER_CONSTANT_BUFFER, u"ShaderConstantBuffer", 32768, sizeof(ConstantBufferHandleData),
     &InitConstantBufferHandle, &DeleteConstantBufferCallback},
    {HANDLEKIND_VERTEX_BUFFER, u"VertexBuffer", 16384, sizeof(VertexBufferHandleData), &InitVertexBufferHandle,
     &DeleteVertexBufferCallback},
    {HANDLEKIND_INDEX_BUFFER, u"IndexBuffer", 16384, sizeof(VertexBufferHandleData), &InitVertexBufferHandle,
     &DeleteVertexBufferCallback},
    {HANDLEKIND_SHADOWMAP, u"ShadowMap", 8192, sizeof(ShadowMapHandleData), &InitShadowMapHandle,
     &DeleteShadowMapCallback},
};

void RestoreAllGraphsRoutine() { RestoreAllGraphs(); }

// What a device can do is learnt afresh by each start: a back end that failed
// half way, or the device of an earlier start, must not leave its values to
// the back end that comes up instead (the software renderer has none of them).
void ForgetDeviceCapabilities() {
    GraphicsSystemState& g = GraphicsSystem;
    g.subtractCapable = g.renderTargetCount = g.shadersUsable = g.halfPixelFree = 0;
    g.maxTextureWidth = g.maxTextureHeight = g.maxTextureSize = 0;
    g.pow2TexturesRequired = g.squareTexturesRequired = g.nonPow2Conditional = 0;
    g.separateAlphaBlend = g.maxPrimitiveCount = g.maxVertexIndex = 0;
    g.theoraTargetCapable = g.vertexColourBgra = g.graphSourceUsable = 0;
}

}  // namespace

int StartGraphicsSystem() {
    GraphicsSystemState& g = GraphicsSystem;
    if (g.started) return 0;
    if (g.screenWidth == 0 || g.screenHeight == 0) {
        g.screenWidth = g.mainScreenWidth = 640;
        g.screenHeight = g.mainScreenHeight = 480;
        SetDefaultAspectSize(640, 480);
    }
    if (g.colourDepth == 0) {
        g.colourDepth = 16;
        SetSoftScreenColorType(0);
    }
    // A kind still registered by an earlier start that failed stays as it is.
    for (const HandleKindRegistration& k : graphicsKinds)
        RegisterHandleType(k.kind, k.entrySize, k.maximum, k.init, k.remove, k.name);
    ResetGraphCreateSettings();
    // A routine registered before the start stays.
    if (g.restoreRoutine == nullptr) g.restoreRoutine = &RestoreAllGraphsRoutine;

    if (CreateGraphicsDevice() != 0) {
        EndGraphicsSystem();
        return -1;
    }
    g.started = 1;
    // The screens of a very large game take long to build and clear: a
    // close asked for meanwhile ends the start at the next of these steps.
    if (IsCloseRequestedDuringStart()) {
        EndGraphicsSystem();
        return -1;
    }
    ResetFilterShaderHandles();
    if (g.hardwareActive) {
        InitializeDeviceOnBackEnd();
    } else if (CreateSoftwareScreens() != 0) {
        // A screen too large for memory is no start: the caller's fallback
        // (a screen-mode change goes back to the mode it had) takes over.
        EndGraphicsSystem();
        return -1;
    }
    if (IsCloseRequestedDuringStart()) {
        EndGraphicsSystem();
        return -1;
    }
    ResetDrawState();
    StartMemImgSystem();
    InitializeFontSystem();
    StartMaskSystem();
    if (InitDeviceStateOnBackEnd() < 0) {
        EndGraphicsSystem();
        return -1;
    }
    for (int i = 0; i < 6; ++i) {
        if (IsCloseRequestedDuringStart()) {
            EndGraphicsSystem();
            return -1;
        }
        ClearTargetScreenWhole();
        g.flipInProgress = 1;
        PresentScreenCore();
        g.flipInProgress = 0;
    }
    return 0;
}

int EndGraphicsSystem() {
    GraphicsSystemState& g = GraphicsSystem;
    TerminateFontSystem();
    if (!g.started) return 0;
    g.ending = 1;
    EndMaskSystem();
    DeleteAllModelHandles();
    DeleteAllModelBaseHandles();
    DeleteAllLive2DModelHandles();
    DeleteHandlesOfType(HANDLEKIND_GRAPH, &KeepGraphOnDeleteAll);
    DeleteHandlesOfType(HANDLEKIND_SHADOWMAP, nullptr);
    ReleaseTexturePoolsOnBackEnd();
    DeleteHandlesOfType(HANDLEKIND_VERTEX_BUFFER, nullptr);
    DeleteHandlesOfType(HANDLEKIND_INDEX_BUFFER, nullptr);
    DeleteHandlesOfType(HANDLEKIND_SHADER_CONSTANT_BUFFER, nullptr);
    DeleteHandlesOfType(HANDLEKIND_SHADER, nullptr);
    ReleaseAllLights();
    if (DefaultLightHandle != -1) ReleaseLight(DefaultLightHandle);
    FreeSoftwareScreens();
    TerminateDeviceOnBackEnd();
    FreeDrawWorkBuffers();
    for (int kind : {HANDLEKIND_SHADOWMAP, HANDLEKIND_VERTEX_BUFFER, HANDLEKIND_INDEX_BUFFER, HANDLEKIND_SHADER,
                     HANDLEKIND_SHADER_CONSTANT_BUFFER, HANDLEKIND_GRAPH})
        UnregisterHandleType(kind);
    g.ending = 0;
    g.started = 0;
    return 0;
}

int CreateGraphicsDevice() {
    GraphicsSystemState& g = GraphicsSystem;
    if (!g.softwareRequested) {
        if (!g.direct3D11Forbidden) {
            GraphicsApiType = 2;
            ForgetDeviceCapabilities();
            if (G_D3D11_Initialize() >= 0) return 0;
        }
        GraphicsApiType = 1;
        ForgetDeviceCapabilities();
        if (G_D3D9_Initialize() >= 0) return 0;
    }
    GraphicsApiType = 0;
    ForgetDeviceCapabilities();
    // The vertical-blank wait is optional: without DirectDraw 7 the flip
    // simply does not wait.
    DDraw7_Open();
    if (IsWindowedMode() || ChangeDisplayMode() == 0) {
        DDraw7_InitVBlankWait();
        return 0;
    }
    DDraw7_Close();
    return -1;
}

int SelectGraphicsBackend(int type) {
    if (LibraryStarted || type < 0 || type > 3) return -1;
    switch (type) {
    case 0:
        // Never passed by the game: software first, then the type-1 choice
        // (which turns hardware on again), Direct3D 11 forbidden.
        GraphicsSystem.softwareRequested = 1;
        SetUseDirect3D9Ex(0);
        GraphicsSystem.direct3D11Forbidden = 1;
        break;
    case 1: SetUseDirect3D9Ex(0); break;
    case 2: SetUseDirect3D9Ex(1); break;
    case 3:
        GraphicsSystem.softwareRequested = 0;
        GraphicsSystem.direct3D11Forbidden = 0;
        break;
    }
    return 0;
}

int AllowDirect3D11(int flag) {
    if (LibraryStarted) return -1;
    GraphicsSystem.direct3D11Forbidden = flag ? 0 : 1;
    return 0;
}

int SetUseHardwareRendering(int flag) {
    if (LibraryStarted) return -1;
    GraphicsSystem.softwareRequested = flag ? 0 : 1;
    return 0;
}

int SetGraphicsBackendFlag(int flag) {
    if (LibraryStarted) return -1;
    GraphicsSystem.softwareRequested = flag ? 0 : 1;
    if (flag == 0) SelectGraphicsBackend(1);
    return 0;
}

int IsHardwareRendering() {
    if (!LibraryStarted) return GraphicsSystem.softwareRequested ? 0 : 1;
    return GraphicsSystem.hardwareActive;
}

int HasGraphicsRestoreCallback() { return GraphicsSystem.restoreRoutine != nullptr ? 1 : 0; }
// The ready flag stays up from the release to the rebuild's device set-up;
// a set-up that failed clears it, and then loads and draws fail.
int IsGraphicsDeviceReleased() {
    const GraphicsSystemState& g = GraphicsSystem;
    return g.hardwareActive && g.deviceReady && !HasGraphicsDeviceOnBackEnd() ? 1 : 0;
}
int SetGraphicsRestoreCallback(GraphicsRestoreRoutine routine) {
    GraphicsSystem.restoreRoutine = routine != nullptr ? routine : &RestoreAllGraphsRoutine;
    return 0;
}

int IsHalfPixelOffsetFree() { return GraphicsSystem.halfPixelFree; }

int GetShaderModelLevel() { return GetShaderModelLevelOnBackEnd(); }

void* GetDirectDraw7Object() { return DDraw7VBlankTimer.Object; }

int ResetGraphicsDevice() {
    RebuildGraphicsDevice(0, -1, -1, -1, -1);
    return 0;
}

int RebuildGraphicsDevice(int newMode, int width, int height, int depth, int rate) {
    // No loader may touch a texture while the device is made again.
    while (GetASyncLoadRecordCount() > 0) {
        RunQueuedMainThreadCalls();
        SleepThread(LogicalProcessorCount > 1 ? 0 : 2);
    }
    GraphicsSystemState& g = GraphicsSystem;
    if (g.hardwareActive) return RebuildDeviceOnBackEnd(newMode, width, height, depth, rate);

    DDraw7_Close();
    if (newMode == 1) {
        SetMainScreenSize(width, height);
        g.colourDepth = depth;
        g.refreshRate = rate;
    }
    Screen.scaleModeInUse = Screen.scaleModeRequested;
    if (DDraw7_Open() < 0) return -1;
    if (IsWindowedMode() || ChangeDisplayMode() == 0) {
        DDraw7_InitVBlankWait();
        return 0;
    }
    DDraw7_Close();
    return -1;
}

int RunGraphicsRestore() {
    const int async = IsAsyncLoadEnabled();
    SetAsyncLoadEnabled(0);
    if (GraphicsSystem.restoreRoutine != nullptr) GraphicsSystem.restoreRoutine();
    else RestoreAllGraphs();
    RecreateAllFontHandles();
    SetAsyncLoadEnabled(async);
    return 0;
}

int FlushPendingDraws() {
    FlushPendingVertices(0);
    FlushPendingModelIfAny();
    return 0;
}

}  // namespace VoDov
