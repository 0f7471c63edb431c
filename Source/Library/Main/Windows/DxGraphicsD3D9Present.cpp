/*
 * Brings the finished picture to the window. Pending draws are flushed and the scene closed, then
 * the sub back buffer, if there is one, is copied to the back buffer and the swap chain presents
 * it. The sub back buffer is an off-screen target set up in full screen; once it exists, drawing
 * goes there, and the copy scales it into place. In a maximised window with a fitted picture,
 * bands are painted around it with GDI after the present. The code shares the device objects in
 * `D3D9`, the state cache and the `Screen` settings, and switches render targets, so what it
 * changes for the copy must be put back in order.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Present.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxDDraw7.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Window.h"

namespace VoDov {

using namespace Platform;

// How many more presents repaint the bands around a maximised picture.
int32_t D3D9BorderCountdown = 0;

namespace {

// Each side falls back on its own, so the result is always positive. If the main screen reports
// 800x0 and `GraphicsSystem` has no height, the size is 800x480.
void ScreenSize(int32_t* w, int32_t* h) {
    *w = *h = 0;
    GetMainScreenSize(w, h);
    if (*w <= 0) *w = GraphicsSystem.screenWidth > 0 ? GraphicsSystem.screenWidth : 640;
    if (*h <= 0) *h = GraphicsSystem.screenHeight > 0 ? GraphicsSystem.screenHeight : 480;
}

// A maximised window whose picture keeps its aspect: the picture is centred
// and the rest painted as bands.
bool MaximisedAndFitted() { return WinData.Maximised != 0 && WinData.Settings.FreeSizeFlag == 0; }

bool EqualRects(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Batched vertices and model parts are still only in memory. They must reach the device before the
// scene ends or the render target changes, or they would be missing or land in the wrong target.
void FlushEverything() {
    FlushPendingVertices(0);
    FlushPendingModelIfAny();
}

// The bands of the maximised window's client area outside the picture, in
// the background colour when one was set (else black).
void PaintBorders(const RECT& d) {
    if (WinData.PaintArrived != 0) {
        WinData.PaintArrived = 0;
        // One paint message makes this present and the next two draw the bands: the count runs 3,
        // 2, 1 and the following call returns early.
        D3D9BorderCountdown = 3;
    } else if (D3D9BorderCountdown <= 0) {
        return;
    }
    --D3D9BorderCountdown;
    HWND window = GetOutputWindowHandle();
    RECT c{};
    GetClientRect(window, &c);
    if (EqualRects(c, d)) return;
    HDC context = GetDC(window);
    if (context == nullptr) return;
    const DrawState& s = GraphicsDrawState;
    // GDI wants red in the lowest byte: red 255, green 128, blue 0 gives 0x000080FF. If no brush
    // can be made, the black stock brush steps in. Only `made` is deleted at the end, since stock
    // objects are not ours to delete.
    HBRUSH made = nullptr;
    if (s.backgroundSet != 0)
        made = CreateSolidBrush(DWORD(s.backgroundRed & 0xFF) | DWORD(s.backgroundGreen & 0xFF) << 8 |
                                DWORD(s.backgroundBlue & 0xFF) << 16);
    HBRUSH brush = made != nullptr ? made : reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // Top and bottom bands span the full width, while left and right ones cover only the picture's
    // height, so no corner is painted twice. A 1440x1080 picture centred in a 1920x1080 client
    // area gets just two bands, x 0-240 and 1680-1920.
    if (c.top != d.top) {
        const RECT r{c.left, c.top, c.right, d.top};
        FillRect(context, &r, brush);
    }
    if (c.bottom != d.bottom) {
        const RECT r{c.left, d.bottom, c.right, c.bottom};
        FillRect(context, &r, brush);
    }
    if (c.left != d.left) {
        const RECT r{c.left, d.top, d.left, d.bottom};
        FillRect(context, &r, brush);
    }
    if (c.right != d.right) {
        const RECT r{d.right, d.top, c.right, d.bottom};
        FillRect(context, &r, brush);
    }
    if (made != nullptr) DeleteBrush(made);
    ReleaseDC(window, context);
}

}  // namespace

void ComputeD3D9PresentRects(RECT* source, RECT* destination) {
    int32_t w = 0, h = 0;
    ScreenSize(&w, &h);
    *source = {0, 0, w, h};
    if (!IsWindowedMode()) {
        *destination = *source;
        return;
    }
    GetWindowPictureRect(w, h, &destination->left, &destination->top, &destination->right, &destination->bottom);
    // This overrides the picture rectangle just fetched. The 320x240 source is shown at 640x480
    // times the window scale: a rate of 1.5 gives 960x720, with fractions cut off.
    if (Emulate320x240) {
        double sx = 1.0, sy = 1.0;
        GetWindowScaleRate(&sx, &sy);
        *source = {0, 0, 320, 240};
        *destination = {0, 0, LONG(sx * 640), LONG(sy * 480)};
    }
}

int G_D3D9_PresentScreen() {
    // The result is not needed: if no sub back buffer could be made, its surface stays null and
    // D3D9_PresentScaled shows the back buffer as it is.
    if (!IsWindowedMode() && Screen.scaleModeInUse != 1) G_D3D9_SetupSubBackBuffer();
    return D3D9_PresentScaled();
}

int D3D9_PresentScaled() {
    EnsureWinAPITable();
    RECT s{}, d{};
    ComputeD3D9PresentRects(&s, &d);
    // The order matters: the flush may still draw and so precedes the end of the scene, and the
    // scene has to be closed before Present.
    FlushEverything();
    G_D3D9_EndSceneIfOpen();
    if (D3D9.SubBackBufferSurface != nullptr) {
        // Modes 0 and 2 place the picture in `Screen.scaledRect`; mode 1 stretches it over the
        // whole back buffer without filtering. With other values nothing is copied, but the
        // present still takes place.
        const int mode = Screen.scaleModeInUse;
        if (mode == 0 || mode == 2) {
            if (D3D9_CopySubBackBuffer(&s) < 0) {
                LogWideText(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
                return -1;
            }
        } else if (mode == 1) {
            const HRESULT hr = D3D9_StretchRect(D3D9.SubBackBufferSurface, &s, D3D9Info.BackBuffer, nullptr,
                                                D3DTEXF_NONE);
            if (hr != S_OK) {
                LogFormatWide(u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x", unsigned(hr));
                return -1;
            }
        }
    }
    if (D3D9.SwapChain == nullptr) return 0;
    if (WinData.Minimised == 0) {
        if (IsWindowedMode()) {
            // In a window Present itself scales from source to destination rectangle. In full
            // screen the copy above has already placed the picture, so the whole back buffer is
            // shown.
            if (D3D9.SwapChain->Present(&s, &d, GetOutputWindowHandle(), nullptr, 0) != S_OK) return -1;
            if (MaximisedAndFitted()) PaintBorders(d);
        } else {
            if (D3D9.SwapChain->Present(nullptr, nullptr, GetOutputWindowHandle(), nullptr, 0) != S_OK) return -1;
        }
    }
    // A minimised window skips Present, which would otherwise pace the loop. Waiting for the
    // vertical blank keeps a program that runs while inactive from spinning.
    if (GetRunWhileInactive() && GetWaitForVSync() && WinData.Minimised != 0) DDraw7_WaitVBlank();
    return 0;
}

// Scales the sub back buffer into `Screen.scaledRect`. With a texture it draws a filtered quad;
// the fall-back surface cannot be sampled, so StretchRect does the work there.
int D3D9_CopySubBackBuffer(const RECT* source) {
    UpdateScaledScreenRect();
    const RECT r = Screen.scaledRect;
    const bool point = Screen.scaleFilter == 1;
    if (D3D9.SubBackBufferTexture == nullptr) {
        D3DTEXTUREFILTERTYPE filter = D3DTEXF_POINT;
        // Linear filtering is used only where the device reports it for StretchRect magnification;
        // otherwise the copy falls back to point sampling.
        if (!point && (D3D9Info.Caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) != 0) filter = D3DTEXF_LINEAR;
        const HRESULT hr = D3D9_StretchRect(D3D9.SubBackBufferSurface, source, D3D9Info.BackBuffer, &r, filter);
        if (hr != S_OK) {
            LogFormatWide(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", unsigned(hr));
            return -1;
        }
        return 0;
    }
    D3D9DeviceStateCache& c = D3D9State;
    // 1. What the copy changes.
    IDirect3DSurface9* targets[8];
    // These pointers are borrowed from the cache without a reference. The depth surface below
    // differs: the getter adds a reference, which is released after rebinding.
    for (int i = 0; i < 8; ++i) targets[i] = c.RenderTargets[i];
    const uint32_t mag = c.MagFilter[0], min = c.MinFilter[0];
    const int32_t zEnable = c.ZEnable;
    const D3DVIEWPORT9 viewport = c.Viewport;
    // 2. The screen's depth buffer has the screen's size, smaller than the
    // back buffer when the picture is scaled up: it goes unbound for the
    // copy, which does not test depth.
    IDirect3DSurface9* depth = nullptr;
    if (D3D9_GetDepthStencilSurface(&depth) != S_OK) depth = nullptr;
    if (depth != nullptr) D3D9_SetDepthStencilSurface(nullptr);
    G_D3D9_State_SetRenderTarget(D3D9Info.BackBuffer, 0);
    // Slot 0 must always hold a target, so it gets the back buffer; the other seven are emptied so
    // that the quad writes nowhere else.
    for (int i = 1; i < 8; ++i) G_D3D9_State_SetRenderTarget(nullptr, i);
    // D3D9_PresentScaled has closed the scene, and drawing the quad needs an open one.
    G_D3D9_BeginSceneIfNeeded();
    // 3.
    const DWORD filter = point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    D3D9_SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    D3D9_SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    // 4. The texture's colours as they are: no blending, no alpha test.
    G_D3D9_State_SetZEnable(0);
    G_D3D9_State_SetVertexShader(nullptr, 0);
    G_D3D9_State_SetPixelShader(nullptr, 0);
    G_D3D9_State_SetVertexBuffer(nullptr, 0);
    G_D3D9_State_SetIndexBuffer(nullptr);
    UserDrawSetting copy{};
    copy.AlphaTestEnable = 0;
    copy.AlphaRef = 0;
    copy.AlphaFunc = D3DCMP_ALWAYS;
    copy.BlendEnable = 0;
    copy.SeparateAlphaEnable = 0;
    copy.TextureFactor = -1;
    copy.SrcBlend = D3DBLEND_ONE;
    copy.DestBlend = D3DBLEND_ZERO;
    copy.BlendOp = D3DBLENDOP_ADD;
    copy.SrcBlendAlpha = D3DBLEND_ONE;
    copy.DestBlendAlpha = D3DBLEND_ZERO;
    copy.BlendOpAlpha = D3DBLENDOP_ADD;
    copy.StageCount = 2;
    // Stage 0 hands the texture's colour and alpha through, and stage 1 ends the chain. The
    // pointer is cast to the base texture type first, so the stored integer is the address of that
    // base.
    copy.Stages[0] = {reinterpret_cast<intptr_t>(static_cast<IDirect3DBaseTexture9*>(D3D9.SubBackBufferTexture)),
                      0,
                      0,
                      D3DTA_TEXTURE,
                      D3DTA_CURRENT,
                      D3DTOP_SELECTARG1,
                      D3DTA_TEXTURE,
                      D3DTA_CURRENT,
                      D3DTOP_SELECTARG1};
    copy.Stages[1] = {0, 1, 0, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT,
                      D3DTOP_DISABLE};
    G_D3D9_State_SetUserDrawSetting(&copy, 0, 0, 0);
    // 5.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 28);
    // Divides by the texture's size, not the screen's, since the texture may have been rounded up.
    // A 640x480 picture in a 1024x512 texture ends at u 0.625 and v 0.9375.
    const float w = float(D3D9.SubBackBufferWidth), h = float(D3D9.SubBackBufferHeight);
    const float uL = float(source->left) / w, uR = float(source->right) / w;
    const float vT = float(source->top) / h, vB = float(source->bottom) / h;
    // Direct3D 9 puts pixel centres on whole coordinates and texel centres on halves. The shift by
    // half a pixel lines them up; without it an unscaled copy would blur under linear filtering.
    // The corner order makes one strip of two triangles.
    const Vertex quad[4] = {
        {float(r.left) - 0.5f, float(r.top) - 0.5f, 0, 1, 0xFFFFFFFFu, uL, vT},
        {float(r.right) - 0.5f, float(r.top) - 0.5f, 0, 1, 0xFFFFFFFFu, uR, vT},
        {float(r.left) - 0.5f, float(r.bottom) - 0.5f, 0, 1, 0xFFFFFFFFu, uL, vB},
        {float(r.right) - 0.5f, float(r.bottom) - 0.5f, 0, 1, 0xFFFFFFFFu, uR, vB},
    };
    // The format code must describe the layout of `Vertex`; a field added or moved there needs a
    // matching code here.
    G_D3D9_State_SetFVF(0x144);
    D3D9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    G_D3D9_EndSceneIfOpen();
    // 6.
    for (int i = 0; i < 8; ++i) G_D3D9_State_SetRenderTarget(targets[i], i);
    if (depth != nullptr) {
        D3D9_SetDepthStencilSurface(depth);
        depth->Release();
    }
    D3D9_SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
    D3D9_SetSamplerState(0, D3DSAMP_MINFILTER, min);
    G_D3D9_State_SetZEnable(zEnable);
    const int32_t applyAll = D3D9Draw.ApplyAll;
    D3D9Draw.ApplyAll = 1;
    G_D3D9_State_Viewport(&viewport);
    D3D9Draw.ApplyAll = applyAll;
    return 0;
}

// Makes the sub back buffer on first use and binds it as the render target; later calls return at
// once, so every present may call it. A texture is tried first because the scaling quad can sample
// it.
int G_D3D9_SetupSubBackBuffer() {
    // 1.
    if (D3D9.SubBackBufferSurface != nullptr) return 0;
    if (D3D9.Device == nullptr) return -1;
    // 2.
    FlushEverything();
    // What was drawn so far belongs to the back buffer and is copied over below, so it has to be
    // finished first.
    if (D3D9SceneOpen != 0) {
        D3D9_EndScene();
        D3D9SceneOpen = 0;
    }
    // 3.
    D3D9.SubBackBufferTexture = nullptr;
    int32_t screenWidth = 0, screenHeight = 0;
    ScreenSize(&screenWidth, &screenHeight);
    int32_t width = screenWidth, height = screenHeight;
    // Each side is doubled from 1 until it covers the screen: 640 becomes 1024 and 480 becomes
    // 512, while 512 stays 512.
    if (GraphicsSystem.pow2TexturesRequired != 0) {
        for (width = 1; width < screenWidth; width <<= 1) {
        }
        for (height = 1; height < screenHeight; height <<= 1) {
        }
    }
    const D3DFORMAT format = D3D9Info.ScreenFormat;
    D3D9.SubBackBufferFormat = format;
    // 4.
    IDirect3DTexture9* texture = nullptr;
    if (D3D9_CreateTextureQueued(UINT(width), UINT(height), 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture,
                                 0) != S_OK ||
        texture == nullptr) {
        texture = nullptr;
        LogFormatWide(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                      int(format), width, height);
    } else {
        IDirect3DSurface9* surface = nullptr;
        // The surface carries its own reference, so texture and surface are both kept and need
        // separate releases. A failure here ends the set-up without trying the fall-back.
        if (D3D9_GetSurfaceLevelQueued(texture, 0, &surface, 0) != S_OK || surface == nullptr) {
            texture->Release();
            LogWideText(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
            return -1;
        }
        D3D9.SubBackBufferTexture = texture;
        D3D9.SubBackBufferSurface = surface;
        D3D9.SubBackBufferWidth = width;
        D3D9.SubBackBufferHeight = height;
    }
    // 5. The fall-back: a plain render target of the screen's size.
    if (D3D9.SubBackBufferSurface == nullptr) {
        IDirect3DSurface9* surface = nullptr;
        if (D3D9_CreateRenderTarget(UINT(screenWidth), UINT(screenHeight), format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                    &surface) != S_OK ||
            surface == nullptr) {
            LogWideText(u"サブバックバッファの作成に失敗しました\n");
            return -1;
        }
        D3D9.SubBackBufferSurface = surface;
        D3D9.SubBackBufferWidth = screenWidth;
        D3D9.SubBackBufferHeight = screenHeight;
    }
    // 6. It starts with what the back buffer shows, which turns black.
    D3D9_StretchRect(D3D9Info.BackBuffer, nullptr, D3D9.SubBackBufferSurface, nullptr, D3DTEXF_NONE);
    // Must follow the copy, or the picture would be lost. It also blackens the area outside
    // `Screen.scaledRect`, which the scaled copy does not draw over.
    D3D9_ColorFill(D3D9Info.BackBuffer, nullptr, 0);
    // 7.
    const int32_t applyAll = D3D9Draw.ApplyAll;
    D3D9Draw.ApplyAll = 1;
    G_D3D9_State_SetRenderTarget(D3D9.SubBackBufferSurface, 0);
    D3D9Draw.ApplyAll = applyAll;
    return 0;
}

// Unlike G_D3D9_PresentScreen, it does not look at the scale mode, so a sub back buffer can exist
// in mode 1 as well.
int G_D3D9_PrepareSubBackBuffer() {
    if (!IsWindowedMode()) G_D3D9_SetupSubBackBuffer();
    return 0;
}

// The sub back buffer comes after the reapplied state, so that in full screen a newly made one
// ends up as the bound render target.
int G_D3D9_ResetDrawState() {
    if (D3D9.Device == nullptr) return -1;
    G_D3D9_State_ReapplyAll();
    G_D3D9_PrepareSubBackBuffer();
    G_D3D9_FlushVertices(0);
    return 0;
}

int G_D3D9_SetFrontScreenPresent(int target) { return D3D9_PresentTimer(target == -4 ? 1 : 0); }

int D3D9_PresentTimer(int flag) {
    // Fires about 31 times a second. Calling it again with the same window and id replaces the
    // timer instead of adding one; a `flag` of 0 leaves a running timer alone.
    if (flag != 0) SetTimer(GetLibraryWindowHandle(), 0x7FFF, 32, &FrontScreenRefreshTimerProc);
    return 0;
}

}  // namespace VoDov
