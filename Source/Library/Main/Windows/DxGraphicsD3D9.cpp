/*
 * Starts and ends the Direct3D 9 back end and fills the function table through which it is called.
 * G_D3D9_Initialize runs the set-up, which loads the DLL, opens the interface, makes the device
 * and its depth buffer and then tries the shaders; a failed step undoes what came before. The
 * extended (Ex) interface is preferred, and a failed Ex device sets D3D9.NoEx so that the next
 * round takes the plain one. Most steps share the D3D9 and D3D9Info records, so order matters:
 * objects go before their device, the device before the interface, and the interface before the
 * DLL.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxModelD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Draw.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Lost.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Mask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Present.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Pool.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Transfer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9UserShader.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/Windows/DxDDraw7.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Module.h"

#include <algorithm>

namespace VoDov {

using namespace Platform;

// DrawOffsetCalibration puts both offsets back to -0.5 and then changes just this one when its
// test circle comes out a pixel off. Values set by hand are lost at the next
// G_D3D9_InitDeviceState.
float SpanStartOffset = -0.5f;
float SpanEndOffset = -0.5f;
// Goes back to 0 wherever the device is released here, because a new device starts outside any
// scene and a leftover 1 would describe the old one.
int32_t D3D9SceneOpen = 0;

namespace {

// Takes the pointer by reference and nulls it, so the failure path and the termination can both
// run over the same field without a second Release. A null pointer passes through.
template <class T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// A width or height not set yet (0 or less) counts as 640 x 480, so the device parameters don't
// get an empty size.
int ScreenWidth() { return GraphicsSystem.screenWidth > 0 ? GraphicsSystem.screenWidth : 640; }
int ScreenHeight() { return GraphicsSystem.screenHeight > 0 ? GraphicsSystem.screenHeight : 480; }

// Starts from a table of do-nothing functions, so an entry not assigned below can still be called.
// Entries whose signature differs from the Direct3D 9 function get a small lambda that drops or
// converts arguments; it captures nothing, so it converts to a plain function pointer.
GraphicsBackEndSide MakeD3D9Side() {
    GraphicsBackEndSide side = MakeDoNothingBackEndSide();
    // Constant buffers are a Direct3D 11 object.
    side.ReleaseConstantBufferOnBackEnd = ReturnsMinusOneFor(side.ReleaseConstantBufferOnBackEnd);
    side.InitDeviceStateOnBackEnd = &G_D3D9_InitDeviceState;
    side.TerminateDeviceOnBackEnd = &G_D3D9_TerminateDevice;
    side.HasGraphicsDeviceOnBackEnd = &D3D9_HasDevice;
    side.SetDialogModeOnBackEnd = &G_D3D9_SetDialogMode;
    // The mask screen.
    side.StashMaskScreenOnBackEnd = &G_D3D9_StashMaskScreen;
    side.CreateMaskScreenOnBackEnd = &G_D3D9_CreateMaskScreen;
    side.FinishMaskScreenResizeOnBackEnd = &G_D3D9_FinishMaskScreenResize;
    side.ComposeMaskedDrawOnBackEnd = &G_D3D9_ComposeMaskedDraw;
    side.PrepareMaskedDrawOnBackEnd = &G_D3D9_PrepareMaskedDraw;
    side.FillMaskScreenOnBackEnd = &G_D3D9_FillMaskScreen;
    side.ReleaseMaskScreenOnBackEnd = &G_D3D9_ReleaseMaskScreen;
    side.SelectMaskScreenTargetOnBackEnd = &G_D3D9_SelectMaskScreenTarget;
    side.UpdateMaskImageOnBackEnd = &G_D3D9_UpdateMaskImage;
    side.FlushPendingVertices = &G_D3D9_FlushVertices;
    side.InitializeDeviceOnBackEnd = &G_D3D9_SetInitialDeviceState;
    // The loader context is cut down to a flag here: non-null gives 1, null gives 0. The pointer
    // itself goes no further, and the transfer, fill and shader entries below do the same.
    side.CreateImageTextureOnBackEnd = [](GraphImageData* image, void* loaderContext) {
        return G_D3D9_CreateImageTexture(image, loaderContext != nullptr ? 1 : 0);
    };
    side.ReleaseImageTextureOnBackEnd = &G_D3D9_ReleaseImageTexture;
    side.TransferImageToTextureOnBackEnd = [](const RECT* sourceRect, int destX, int destY, int graph,
                                              const BASEIMAGE* colour, const BASEIMAGE* alpha, int option,
                                              int colourKey, int mode, void* loaderContext) {
        return G_D3D9_TransferImageToTexture(sourceRect, destX, destY, graph, colour, alpha, option, colourKey, mode,
                                             loaderContext != nullptr ? 1 : 0);
    };
    side.SelectTransferFormatOnBackEnd = &G_D3D9_SelectTransferFormat;
    side.LockBackBufferOnBackEnd = &G_D3D9_LockBackBuffer;
    side.UnlockBackBufferOnBackEnd = &G_D3D9_UnlockBackBuffer;
    side.GetPixelOnBackEnd = &G_D3D9_GetPixel;
    side.CopyRectToGraphOnBackEnd = [](GraphHandleData* dest, GraphHandleData* source, int sourceValue, int surface,
                                       int mip, int sourceWidth, int sourceHeight, int x1, int y1, int x2, int y2,
                                       int destX, int destY) {
        return G_D3D9_CopyRectToGraph(dest, source, sourceValue, surface, mip, sourceWidth, sourceHeight, x1, y1, x2,
                                      y2, destX, destY);
    };
    side.FillGraphOnBackEnd = [](GraphHandleData* graph, int red, int green, int blue, int alpha, void* loaderContext) {
        return G_D3D9_FillGraph(graph, red, green, blue, alpha, loaderContext != nullptr ? 1 : 0);
    };
    side.ReleaseTexturePoolsOnBackEnd = &G_D3D9_ReleaseTexturePools;
    // Both pools are trimmed, but the caller sees just the result for the surfaces; the one for
    // the textures is dropped.
    side.TrimTexturePoolsOnBackEnd = [] {
        G_D3D9_TrimPoolTextures();
        return G_D3D9_TrimPoolSurfaces();
    };
    side.ClearDrawTargetOnBackEnd = &G_D3D9_ClearDrawTarget;
    side.UpdateIndexBufferOnBackEnd = &G_D3D9_UpdateIndexBuffer;
    side.UpdateVertexBufferOnBackEnd = &G_D3D9_UpdateVertexBuffer;
    side.SetDrawTargetOnBackEnd = &G_D3D9_SetDrawTarget;
    side.SetRenderTargetOnBackEnd = &G_D3D9_SetRenderTarget;
    side.SetTargetDepthBufferOnBackEnd = &G_D3D9_SetTargetDepthBuffer;
    side.CheckDrawableGraphOnBackEnd = &G_D3D9_CheckDrawableGraph;
    side.UpdateTargetAlphaStateOnBackEnd = &G_D3D9_UpdateTargetAlphaState;
    side.SetViewportOnBackEnd = &G_D3D9_SetViewport;
    side.ApplyProjectionOnBackEnd = &G_D3D9_ApplyProjection;
    // Folds the result into the table's convention: a negative value becomes -1, anything else 0.
    // The apply entry below shares this function, so setting and applying the view matrix are the
    // same act.
    side.SetViewMatrixOnBackEnd = [](const Matrix4x4F* m) { return G_D3D9_State_ViewMatrix(m) < 0 ? -1 : 0; };
    side.ApplyViewMatrixOnBackEnd = side.SetViewMatrixOnBackEnd;
    side.SetWorldMatrixOnBackEnd = &G_D3D9_State_SetWorldMatrix;
    side.ApplyWorldMatrixOnBackEnd = &G_D3D9_State_SetWorldMatrix;
    side.SetTextureTransformOnBackEnd = &G_D3D9_State_SetTextureTransform;
    side.SetAddedDrawColorOnBackEnd = &G_D3D9_SetAddedDrawColor;
    side.UpdateBlendStateOnBackEnd = &G_D3D9_UpdateBlendState;
    side.SetBlendImageOnBackEnd = &G_D3D9_SetBlendImage;
    side.SetSamplingModeOnBackEnd = &G_D3D9_State_SetSamplingMode;
    side.SetFogColorOnBackEnd = &G_D3D9_State_SetFogColor;
    side.SetFogEnabledOnBackEnd = &G_D3D9_State_SetFogEnable;
    side.SetFogModeOnBackEnd = &G_D3D9_State_SetFogVertexMode;
    side.SetLightingOnBackEnd = &G_D3D9_State_SetLighting;
    // Compares the wanted fog switch with the one recorded for the device and calls the setter
    // just when they differ; if they agree it returns 0 without touching the device.
    side.ApplyFogEnabledState = [] {
        const int fog = GraphicsDrawState.fogEnabled;
        return D3D9State.FogEnable != fog ? G_D3D9_State_SetFogEnable(fog) : 0;
    };
    side.SetFogStartEndOnBackEnd = &G_D3D9_State_SetFogStartEnd;
    side.SetLightEnableOnBackEnd = &G_D3D9_State_SetLightEnable;
    side.SetLightStateOnBackEnd = [](int slot, const LightParams* light) {
        // The light parameters are the device's light record as they are.
        return G_D3D9_State_SetLightState(slot, reinterpret_cast<const D3DLIGHT9*>(light));
    };
    side.ReleaseVertexBufferOnBackEnd = &G_D3D9_ReleaseVertexBuffer;
    side.ReleaseShadowMapOnBackEnd = &G_D3D9_ReleaseShadowMap;
    side.ReleaseShaderOnBackEnd = &G_D3D9_ReleaseShader;
    side.RefreshShaderSelectionOnBackEnd = &G_D3D9_RefreshShaderSelection;
    // The table passes two arguments that the Direct3D 9 reset has no use for, so they are
    // dropped.
    side.ResetShaderStateOnBackEnd = [](int, int) { return G_D3D9_ResetShaderState(); };
    // Draws.
    side.DrawGraphOnBackEnd = &G_D3D9_DrawGraph;
    side.DrawGraphStretchedOnBackEnd = &G_D3D9_DrawGraphStretched;
    side.DrawGraphRotatedOnBackEnd = &G_D3D9_DrawRotaGraph;
    // The last argument of the table's signature is left unnamed and not passed on; the others
    // keep their order.
    side.DrawGraphRotatedFastOnBackEnd = [](int x, int y, float fx, float fy, float scale, float angle,
                                            GraphHandleData* graph, GraphHandleData* blend, int transparent,
                                            int turnX, int turnY, int) {
        return G_D3D9_DrawRotaGraphFast(x, y, fx, fy, scale, angle, graph, blend, transparent, turnX, turnY);
    };
    side.DrawGraphQuadOnBackEnd = &G_D3D9_DrawGraphQuad;
    side.DrawGraphQuadFOnBackEnd = &G_D3D9_DrawQuadrangle;
    side.DrawGraphPolygonOnBackEnd = &G_D3D9_DrawPrimitiveImage;
    side.DrawVertexList2DOnBackEnd = &G_D3D9_DrawVertexList2D;
    side.DrawFillBoxOnBackEnd = &G_D3D9_DrawFillBox;
    side.DrawBoxOutlineOnBackEnd = &G_D3D9_DrawBoxOutline;
    side.DrawLineOnBackEnd = &G_D3D9_DrawLine;
    side.DrawTriangleOnBackEnd = &G_D3D9_DrawTriangle;
    side.DrawCircleOnBackEnd = &G_D3D_DrawCircle;
    side.DrawThickCircleOnBackEnd = &G_D3D9_DrawCircleThickness;
    side.DrawOvalOnBackEnd = &G_D3D9_DrawOval;
    side.DrawThickOvalOnBackEnd = &G_D3D9_DrawThickOval;
    // Presentation, device loss and re-creation.
    side.PrepareSubBackBufferOnBackEnd = [](int) { return G_D3D9_PrepareSubBackBuffer(); };
    side.ResetDrawStateOnBackEnd = &G_D3D9_ResetDrawState;
    side.SetFrontScreenPresentOnBackEnd = &G_D3D9_SetFrontScreenPresent;
    side.CheckDeviceLostOnBackEnd = &G_D3D9_CheckDeviceLost;
    side.ReleaseDeviceObjectsOnBackEnd = &G_D3D9_ReleaseDeviceObjects;
    side.RebuildDeviceOnBackEnd = &G_D3D9_RecreateDevice;
    // User shaders, shadow maps and movie frames.
    side.CreateShaderOnBackEnd = [](int handle, int kind, const void* code, int size, int freeCode,
                                    void* loaderContext) {
        return G_D3D9_CreateShader(handle, kind, code, size, freeCode, loaderContext != nullptr ? 1 : 0);
    };
    side.GetShaderModelLevelOnBackEnd = &G_D3D9_GetShaderModelLevel;
    side.SetShadowMapParamsOnBackEnd = &G_D3D9_SetShadowMapParams;
    side.SetShadowMapMatricesOnBackEnd = &G_D3D9_SetShadowMapMatrices;
    side.CopyMovieFrameToGraphOnBackEnd = &G_D3D9_CopyMovieFrameToGraph;
    return side;
}

}  // namespace

// A negative display number is raised to 0 before the cast, since -1 as unsigned would ask for
// adapter 4294967295. With no display chosen the default adapter 0 is used.
unsigned D3D9ChosenAdapter() { return Screen.displayChosen ? unsigned(std::max(0, Screen.chosenDisplay)) : 0; }

// ---- Start-up.
int G_D3D9_Initialize() {
    // The set-up has just two results, 0 and -1, and has already cleaned up after itself on -1.
    // The shader constants and the model functions are therefore set up only over a working
    // device.
    if (G_D3D9_SetupGraphics() == -1) return -1;
    G_D3D9_ShaderConst_Initialize(&D3D9ShaderConstants);
    G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, 1);
    GraphicsSystem.hardwareActive = 1;
    InstallD3D9ModelSide();
    return 0;
}

// Runs the start-up steps in the order they depend on each other, with deviceReady at 0 until the
// last one is done. Failures of the DLLs, the interface, the device or the depth buffer end the
// start; a shader set-up that doesn't return 1 does not, and merely leaves out the steps that go
// with it.
int G_D3D9_SetupGraphics() {
    GraphicsSystem.deviceReady = 0;
    // Can be called after any step, so it must cope with parts that were not made yet:
    // ReleaseAndClear skips null pointers and the unbinding of the depth buffer asks for a device
    // first. The DLL goes after the device and interface, because their Release code lives in it.
    auto fail = [] {
        // The device holds what is bound to it: the depth buffer and the
        // stages' textures go unbound first.
        if (D3D9.Device != nullptr) D3D9_SetDepthStencilSurface(nullptr);
        G_D3D9_UnbindStageTextures();
        ReleaseAndClear(D3D9.ScreenDepthSurface);
        G_D3D9_ReleaseMaxBrightnessVolume();
        // The back buffer taken by the device set-up goes before its device.
        ReleaseAndClear(D3D9Info.BackBuffer);
        D3D9_ReleaseDevice();
        D3D9SceneOpen = 0;
        D3D9_ReleaseObject();
        D3D9_FreeDll();
        DDraw7_Close();
        return -1;
    };
    if (D3D9_LoadDll() != 0) return fail();
    if (DDraw7_Open() != 0) return fail();
    // Each pass opens the interface afresh, since OpenDirect3D9 starts by releasing the old one. A
    // result of -2 means the Ex device could not be made; by then NoEx is 1, so the second pass
    // asks for Direct3DCreate9 instead. Any other non-zero result is final.
    for (;;) {
        if (OpenDirect3D9() != 0) return fail();
        const int made = G_D3D9_InitializeDevice();
        if (made == -2) continue;  // NoEx is set now: the plain interface comes next
        if (made != 0) return fail();
        break;
    }
    if (G_D3D9_CreateZBuffer() != 0) return fail();
    // Vertex declarations, the brightness volume and the sub back buffer are made only if the
    // shaders came up, and the sub back buffer in full screen only. Without shaders the start
    // still counts as a success.
    if (G_D3D9_InitShaders() == 1) {
        G_D3D9_CreateVertexDeclarations();
        G_D3D9_CreateMaxBrightnessVolume();
        if (!IsWindowedMode()) G_D3D9_SetupSubBackBuffer();
    }
    GraphicsSystem.deviceReady = 1;
    return 0;
}

// The DLL is loaded at run time and its entry points are looked up by name in OpenDirect3D9, so
// this has to come first.
int D3D9_LoadDll() {
    D3D9.D3D9Module = LoadLibraryA("d3d9.dll");
    if (D3D9.D3D9Module == nullptr) {
        LogWideText(u"d3d9.dll の読み込みに失敗しました\n");
        return -1;
    }
    return 0;
}

int D3D9_FreeDll() {
    if (D3D9.D3D9Module != nullptr) {
        LogWideText(u"d3d9.dll の解放 1\n");
        FreeLibrary(D3D9.D3D9Module);
        D3D9.D3D9Module = nullptr;
    }
    return 0;
}

// Fills D3D9.Direct3D, and D3D9.Direct3DEx too when the Ex interface is allowed and available. The
// release at the top matters for the retry: the test for a null Direct3D further down is what
// tells that no Ex object was obtained, so a leftover pointer would keep the plain interface from
// being made.
int OpenDirect3D9() {
    D3D9_ReleaseObject();
    if (D3D9.NoEx == 0) {
        LogWideText(u"IDirect3D9Ex オブジェクトを取得します.... ");
        auto createEx = reinterpret_cast<decltype(&Direct3DCreate9Ex)>(GetProcAddress(D3D9.D3D9Module, "Direct3DCreate9Ex"));
        IDirect3D9Ex* object = nullptr;
        // A d3d9.dll without the Ex entry point gives a null createEx, which is no error: the code
        // falls through to the plain interface.
        if (createEx != nullptr && createEx(D3D_SDK_VERSION, &object) == S_OK && object != nullptr) {
            // Both fields name one object with a single reference, so it must be released once,
            // not once for each field.
            D3D9.Direct3D = object;
            D3D9.Direct3DEx = object;
        }
    }
    if (D3D9.Direct3D == nullptr) {
        LogWideText(u"IDirect3D9 オブジェクトを取得します.... ");
        auto create = reinterpret_cast<decltype(&Direct3DCreate9)>(GetProcAddress(D3D9.D3D9Module, "Direct3DCreate9"));
        if (create == nullptr) {
            LogWideText(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
            return -1;
        }
        D3D9.Direct3D = create(D3D_SDK_VERSION);
        if (D3D9.Direct3D == nullptr) {
            LogWideText(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
            return -1;
        }
    }
    LogWideText(u"成功\n");
    return 0;
}

// Builds the presentation parameters for a window or full screen, makes the device and shows the
// first cleared frames. Returns 0 on success, -1 when no device can be had, and -2 when only the
// Ex attempt failed and the caller should open the plain interface and try again.
int CreateD3D9DeviceWithMode() {
    EnsureWinAPITable();
    D3DPRESENT_PARAMETERS pp{};
    D3DDISPLAYMODEEX modeEx{};
    const bool windowed = IsWindowedMode() != 0;
    pp.BackBufferWidth = UINT(ScreenWidth());
    pp.BackBufferHeight = UINT(ScreenHeight());
    if (windowed) {
        D3DDISPLAYMODE mode{};
        D3D9.Direct3D->GetAdapterDisplayMode(0, &mode);
        // In a window the back buffer takes the desktop's format, and the library's colour depth
        // follows it: X8R8G8B8 gives 32, the 5-6-5 and 5-5-5 formats 16. For another format the
        // depth and the soft screen's colour type stay as they were.
        pp.BackBufferFormat = mode.Format;
        if (mode.Format == D3DFMT_X8R8G8B8) {
            GraphicsSystem.colourDepth = 32;
            SetSoftScreenColorType(1);
        } else if (mode.Format == D3DFMT_R5G6B5 || mode.Format == D3DFMT_X1R5G5B5 || mode.Format == D3DFMT_A1R5G5B5) {
            GraphicsSystem.colourDepth = 16;
            SetSoftScreenColorType(0);
        }
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.Windowed = TRUE;
        SetDesktopComposition(1);
    } else {
        // Must run before chosenMode is read. The mode's size replaces the screen size put in
        // above, because a full-screen back buffer has to match a real display mode.
        SelectDisplayModeForScreen();
        const DisplayModeInfo& m = Screen.chosenMode;
        if (m.ColorBits != 16 && m.ColorBits != 32) {
            LogWideText(u"非対応のバックバッファービット深度が指定されました\n");
            return -1;
        }
        pp.BackBufferWidth = UINT(m.Width);
        pp.BackBufferHeight = UINT(m.Height);
        // For 16 bits, 5-6-5 is taken if adapter 0 lists at least one mode in it, otherwise 5-5-5.
        if (m.ColorBits == 16)
            pp.BackBufferFormat = D3D9.Direct3D->GetAdapterModeCount(0, D3DFMT_R5G6B5) != 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
        else
            pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = FALSE;
        pp.FullScreen_RefreshRateInHz = UINT(m.RefreshRate);
        // The Ex call wants the mode a second time in this record, and it must agree with the
        // size, format and refresh rate in the presentation parameters. Change the two together.
        modeEx.Size = sizeof(D3DDISPLAYMODEEX);
        modeEx.Width = UINT(m.Width);
        modeEx.Height = UINT(m.Height);
        modeEx.RefreshRate = UINT(m.RefreshRate);
        modeEx.Format = pp.BackBufferFormat;
        modeEx.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
        LogFormatWide(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", unsigned(m.Width),
                      unsigned(m.Height), m.RefreshRate);
        SetDesktopComposition(0);
        // The desktop window manager's switch does not exist here: nothing to log.
    }
    // The copy swap effect used in a window allows exactly one back buffer, so a larger count
    // would make the creation fail there.
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.MultiSampleQuality = 0;
    pp.hDeviceWindow = GetOutputWindowHandle();
    pp.EnableAutoDepthStencil = FALSE;
    pp.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    // Lets the processor lock the back buffer. Direct3D 9 allows this only without multisampling,
    // which is why the sample type above is NONE.
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.PresentationInterval = GetWaitForVSync() ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    const UINT adapter = D3D9ChosenAdapter();
    HWND__* focus = GetLibraryWindowHandle();
    D3DCAPS9 caps{};
    D3D9_GetAdapterCaps(adapter, D3DDEVTYPE_HAL, &caps);
    // The low 16 bits of a shader version hold major and minor: 0xFFFE0200 gives 0x200, version
    // 2.0, and passes, while 0xFFFE0101 gives 0x101 and fails. Both shader kinds must reach 2.0,
    // or the device is made with software vertex processing.
    D3D9Info.HardwareVertexProcessing =
        (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;
    D3D9Info.AdapterVertexShaderVersion = caps.VertexShaderVersion;
    const DWORD behaviour =
        D3D9Info.HardwareVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // CreateDeviceEx demands a null mode for a windowed device and a filled one for full screen.
    D3DDISPLAYMODEEX* fullMode = windowed ? nullptr : &modeEx;

    if (D3D9.Direct3DEx != nullptr) {
        LogWideText(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
        IDirect3DDevice9Ex* device = nullptr;
        // Device creation may write into the parameters it is given, so each attempt gets its own
        // copy and the second starts from the values built above.
        D3DPRESENT_PARAMETERS first = pp;
        if (D3D9.Direct3DEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, behaviour, &first, fullMode, &device) == S_OK) {
            LogWideText(u"ハードウエア頂点演算を使用します\n");
        } else {
            // Cleared before the software attempt, so that the field describes the device really
            // made and not what the capabilities promised.
            D3D9Info.HardwareVertexProcessing = 0;
            D3DPRESENT_PARAMETERS second = pp;
            if (D3D9.Direct3DEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                                &second, fullMode, &device) != S_OK) {
                // Stays set after this call, which is what makes the next OpenDirect3D9 skip the
                // Ex interface.
                D3D9.NoEx = 1;
                LogWideText(u"Direct3DDevice9Ex の作成に失敗しました\n");
                return -2;
            }
            LogWideText(u"ソフトウエア頂点演算を使用します\n");
        }
        D3D9.Device = device;
        // One device under two names, with one reference between them. The plain branch below sets
        // just Device.
        D3D9.DeviceEx = device;
        // Lets one frame at most wait in the driver's queue, which shortens the delay between
        // drawing and display.
        device->SetMaximumFrameLatency(1);
    } else {
        LogWideText(u"IDirect3DDevice9 オブジェクトを取得します.... ");
        IDirect3DDevice9* device = nullptr;
        D3DPRESENT_PARAMETERS first = pp;
        if (D3D9.Direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, behaviour, &first, &device) == S_OK) {
            LogWideText(u"ハードウエア頂点演算を使用します\n");
        } else {
            D3D9Info.HardwareVertexProcessing = 0;
            D3DPRESENT_PARAMETERS second = pp;
            if (D3D9.Direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                            &second, &device) != S_OK) {
                LogWideText(u"Direct3DDevice9 の作成に失敗しました\n");
                return -1;
            }
            LogWideText(u"ソフトウエア頂点演算を使用します\n");
        }
        D3D9.Device = device;
    }

    // The first frames: the background colour in a window (or an unscaled
    // full screen), black otherwise.
    DWORD colour = 0;
    if (windowed || Screen.scaleModeInUse == 1) {
        const DrawState& s = GraphicsDrawState;
        // Packs the background as ARGB: alpha 255, red 16, green 32, blue 48 give 0xFF102030. The
        // masks keep a value above 255 from spilling into the neighbouring channel.
        colour = DWORD(s.backgroundAlpha & 0xFF) << 24 | DWORD(s.backgroundRed & 0xFF) << 16 |
                 DWORD(s.backgroundGreen & 0xFF) << 8 | DWORD(s.backgroundBlue & 0xFF);
    }
    D3D9_SetRenderState(D3DRS_ZENABLE, TRUE);
    for (int i = 0; i < 3; ++i) {
        // Clears the colour alone: the device was made without an automatic depth buffer, and
        // G_D3D9_SetupGraphics adds one only later.
        D3D9_Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        D3D9.Device->Present(nullptr, nullptr, GetOutputWindowHandle(), nullptr);
    }
    // Clears once more without presenting, because the back buffer's contents are undefined after
    // a Present with the discard swap effect.
    D3D9_Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    // GetSwapChain hands out a counted reference, which has to be given up before the device can
    // go away.
    D3D9.Device->GetSwapChain(0, &D3D9.SwapChain);
    return 0;
}

// Lowers the wanted sample count until the colour format and then the 16-bit depth format accept
// it, and holds the quality within the levels reported. If the colour format takes 4 and the depth
// format 2, a request for 8 ends at 2. A count of 0 is a success and means no multisampling, with
// quality 0. With stop set, the first refused count gives -1 instead of a lower one.
int CheckMultiSampleD3D9(D3DFORMAT format, int* samples, int* quality, int stop) {
    // A count below 0 would be lowered until it wrapped: it means none.
    if (*samples < 0) *samples = 0;
    // No sample type lies above 16: a larger count is held there, so that
    // the search asks about types that exist instead of lowering a count of
    // two billion one by one.
    if (*samples > 16) *samples = 16;
    const BOOL windowed = IsWindowedMode() ? TRUE : FALSE;
    // Works on *samples directly, so the second search goes on from the count the first one
    // reached and can't raise it again. The search ends with true at a count of 0.
    auto search = [&](D3DFORMAT f, DWORD* levels) {
        while (*samples > 0 && D3D9.Direct3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, f, windowed,
                                                                         D3DMULTISAMPLE_TYPE(*samples), levels) != S_OK) {
            if (stop) return false;
            --*samples;
        }
        return true;
    };
    DWORD a = 0, b = 0;
    if (!search(format, &a)) {
        *quality = 0;
        return -1;
    }
    if (*samples == 0) {
        *quality = 0;
        return 0;
    }
    if (!search(D3DFMT_D16, &b)) {
        *quality = 0;
        return -1;
    }
    if (*samples == 0) {
        *quality = 0;
        return 0;
    }
    // Levels are counted from 1 but qualities from 0: with 8 and 4 levels the limit is 3, so a
    // quality of 5 becomes 3. The lower bound is applied last, so even a limit of -1 ends as
    // quality 0.
    const int limit = int(std::min(a, b)) - 1;
    if (*quality > limit) *quality = limit;
    if (*quality < 0) *quality = 0;
    return 0;
}

// With queue equal to 1 the check is sent to the main thread; any other value runs it right here.
// The record lies on this stack and points at the caller's counts, so the request has to be
// finished before this returns.
int CheckMultiSampleD3D9Queued(D3DFORMAT format, int* samples, int* quality, int stop, int queue) {
    if (queue != 1) return CheckMultiSampleD3D9(format, samples, quality, stop);
    struct Record : MainThreadCallRecord {
        D3DFORMAT Format;
        int *Samples, *Quality;
        int Stop;
    } record{};
    record.Routine = [](MainThreadRequest* r) {
        auto* x = static_cast<Record*>(r);
        return CheckMultiSampleD3D9(x->Format, x->Samples, x->Quality, x->Stop);
    };
    record.Format = format;
    record.Samples = samples;
    record.Quality = quality;
    record.Stop = stop;
    return RequestMainThreadCall(&record);
}

// Has to be called before the library starts and gives -1 afterwards. A non-zero flag allows the
// Ex interface and 0 rules it out; the two back-end choices above it are made either way, so 0
// still changes which back end is asked for.
int SetUseDirect3D9Ex(int flag) {
    if (LibraryStarted) return -1;
    SetGraphicsBackendFlag(1);
    AllowDirect3D11(0);
    D3D9.NoEx = flag != 0 ? 0 : 1;
    return 0;
}

// The calibration comes last because it draws and reads pixels through the ordinary drawing
// functions, which need the settings and device states in place.
int G_D3D9_InitDeviceState() {
    G_D3D9_ResetDrawSettings();
    G_D3D9_State_ReapplyAll();
    DrawOffsetCalibration();
    return 0;
}

int DrawOffsetCalibration() {
    SpanStartOffset = SpanEndOffset = -0.5f;
    const DrawState& s = GraphicsDrawState;
    // The circle has its centre at x 16 and radius 10, so its row 16 should run from 6 to 26:
    // pixel 5 must still be black and pixel 26 lit. Both are read before the rectangle paints the
    // background over the trial, which leaves a clean spot for the next one.
    auto right = [&] {
        DrawCircleShape(16, 16, 10, MakeScreenColorValue(255, 255, 255), 1);
        // The pixel read gives opaque colours: black is 0 in the colour channels.
        const int left = GetDrawScreenPixel(5, 16) & 0xFFFFFF;
        const int far = GetDrawScreenPixel(26, 16) & 0xFFFFFF;
        DrawRectangle(5, 5, 28, 28, MakeScreenColorValue(s.backgroundRed, s.backgroundGreen, s.backgroundBlue), 1);
        return left == 0 && far != 0;
    };
    if (right()) return 0;
    SpanStartOffset = -0.1f;
    if (right()) return 0;
    SpanStartOffset = 0.0f;
    return 0;
}

// ---- Termination.
int G_D3D9_TerminateGraphics() {
    EnsureWinAPITable();
    // The models' device buffers go before the device that made them.
    DropModelVertexBuffers();
    G_D3D9_ReleaseVertexDeclarations();
    G_D3D9_TerminateShaders();
    // Passing null and 0 to ChangeDisplaySettingsA returns the display to the mode stored in the
    // registry. The flag makes sure this happens only after the library changed the mode, and
    // once.
    if (Screen.displayModeChanged) {
        Screen.displayModeChanged = 0;
        ChangeDisplaySettingsA(nullptr, 0);
    }
    // The device holds what is bound to it: the depth buffer goes unbound.
    if (D3D9.Device != nullptr) D3D9_SetDepthStencilSurface(nullptr);
    // ... and so are the stages' textures.
    G_D3D9_UnbindStageTextures();
    // The textures the draw settings name go with their images: a device
    // made afterwards must not be handed them.
    G_D3D9_ResetDrawSettings();
    ReleaseAndClear(D3D9.ScreenDepthSurface);
    // A render target holds its texture and so the device: the sub back
    // buffer and the other slots go unbound first.
    if (D3D9.Device != nullptr && D3D9Info.BackBuffer != nullptr) {
        // Slot 0 can't be set to null in Direct3D 9, so the back buffer takes the place of
        // whatever was bound there; the other slots can simply be emptied.
        D3D9_SetRenderTarget(0, D3D9Info.BackBuffer);
        for (DWORD slot = 1; slot < 8; ++slot) D3D9_SetRenderTarget(slot, nullptr);
    }
    // The recorded targets are dropped without a Release, so this array must not be treated as an
    // owner. Left filled, it would name surfaces of a device that is gone.
    for (auto*& target : D3D9State.RenderTargets) target = nullptr;
    ReleaseAndClear(D3D9.SubBackBufferSurface);
    ReleaseAndClear(D3D9.SubBackBufferTexture);
    ReleaseAndClear(D3D9Info.BackBuffer);
    G_D3D9_ReleaseMaxBrightnessVolume();
    G_D3D9_ReleaseTexturePools();
    D3D9_ReleaseDevice();
    D3D9SceneOpen = 0;
    D3D9_ReleaseObject();
    DDraw7_Close();
    // Comes after the device and interface are released, since their code sits in this DLL.
    D3D9_FreeDll();
    // The display list goes with each display's mode array.
    ClearDisplayList();
    return 0;
}

// The full shutdown: G_D3D9_TerminateGraphics takes down the device and DLLs, then the shader
// store goes and both status flags fall. A caller of the inner function alone keeps the flags as
// they were.
int G_D3D9_TerminateDevice() {
    G_D3D9_TerminateGraphics();
    G_D3D9_ReleaseShaderStore();
    GraphicsSystem.deviceReady = 0;
    GraphicsSystem.hardwareActive = 0;
    return 0;
}

// The table is built at the first call and shared from then on, so the reference stays valid and
// later calls cost nothing.
const GraphicsBackEndSide& GetD3D9BackEndSide() {
    static const GraphicsBackEndSide side = MakeD3D9Side();
    return side;
}

}  // namespace VoDov
