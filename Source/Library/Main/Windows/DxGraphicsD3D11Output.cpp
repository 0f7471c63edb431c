/*
 * Keeps a swap chain and its back buffer views for each output window, and carries the finished
 * picture to the main one. Drawing goes straight into the back buffer until a sub back buffer of
 * the game's own screen size exists; from then on it goes there, and presenting resolves, scales
 * and copies it across with StretchRectD3D11. That copy sets the device directly and restores it
 * from D3D11DeviceState, which is therefore the record to trust for what is bound. Resizing or
 * releasing follows a fixed order: unbind, release the views and buffer, change the chain, fetch
 * them again, rebind. A device rebuild releases the device side of the handles first, restarts the
 * graphics and then fills the same handles again.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsRestore.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Core.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Window.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

// The index into this table is what AddOutputWindow returns and the other functions take. Records
// stay at their place, because ReleaseRecordObjects works out the index from a record's address.
OutputWindowRecord OutputWindows[D3D11OutputWindowCount] = {};
// Kept equal to the number of records whose used flag is set; the search for a free record relies
// on it.
int32_t OutputWindowsUsed = 0;
int32_t MainOutputIndex = 0;
// 1 while the main chain is in full screen. It is compared before a switch, so that asking for the
// current state does nothing.
int32_t D3D11MainFullscreenState = 0;
// A non-null texture is the sign that the sub back buffer is in use; the drawing target and the
// presentation both follow it.
D3D11SubBackBufferData D3D11SubBackBuffer = {};
// Raised when a resize fails, so that the next present tries again, and lowered by a resize that
// succeeds.
int32_t D3D11ResizePending = 0;

namespace {

constexpr UINT SrvTexture2D = 4;
// Shared by the chain, the sub back buffer and the resolve between its two textures, which needs
// the same format on both sides.
constexpr DXGI_FORMAT RGBA8 = DXGI_FORMAT_R8G8B8A8_UNORM;

// Each side falls back by itself while it is not positive: a stored 800 by 0 counts as 800 by 480.
int ScreenW() { return GraphicsSystem.screenWidth > 0 ? GraphicsSystem.screenWidth : 640; }
int ScreenH() { return GraphicsSystem.screenHeight > 0 ? GraphicsSystem.screenHeight : 480; }

// Called before targets or device states change, so that vertices still waiting are drawn with the
// states they were queued under.
void FlushPending() { FlushD3D11Vertices(-1, nullptr); }

// Takes the pointer by reference and clears it, so a second call for the same member does nothing.
// The functor decides between a counted release and a plain one.
template <class T, class R>
void ReleaseWith(T*& object, R release) {
    if (object != nullptr) release(object);
    object = nullptr;
}

// The slot the record's back buffer is bound to as a render target, or -1.
int UnbindBackBuffer(const OutputWindowRecord& r) {
    // Unused target slots hold null too, so without this test a record without a back buffer would
    // match the first empty slot.
    if (r.backBuffer == nullptr) return -1;
    // Direct3D 11 has eight render target slots. The search stops at the first match, and the slot
    // goes back to the caller, who can bind the new buffer there.
    for (int slot = 0; slot < 8; ++slot) {
        if (D3D11DeviceState.targetTexture[slot] == r.backBuffer) {
            G_D3D11_State_SetRenderTarget(nullptr, nullptr, slot);
            return slot;
        }
    }
    return -1;
}

// The record has to be an element of OutputWindows, not a copy, since its index comes from pointer
// subtraction. The buffer and views go before the chain they belong to. The window, the flags and
// the descriptions stay, which lets RecreateOutputWindow build on the same record.
void ReleaseRecordObjects(OutputWindowRecord& r) {
    ReleaseOutputBuffers(int(&r - OutputWindows));
    // Outputs and swap chains have no counted kind, so they are released directly rather than
    // through a counting function.
    ReleaseWith(r.output1, [](IDXGIOutput1* o) { o->Release(); });
    ReleaseWith(r.output, [](IDXGIOutput* o) { o->Release(); });
    ReleaseWith(r.swapChain, [](IDXGISwapChain* o) { o->Release(); });
}

}  // namespace

// Gives the texture and view that screen drawing should use now: the sub back buffer's if there is
// one, its multi-sampled texture first, else the main window's back buffer. No reference is added,
// so the caller must not release them, and must ask again after a resize. Both may be null when
// the main window has no back buffer.
void GetD3D11ScreenTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
    if (D3D11SubBackBuffer.texture != nullptr) {
        *texture = D3D11SubBackBuffer.multiSampled != nullptr ? D3D11SubBackBuffer.multiSampled
                                                              : D3D11SubBackBuffer.texture;
        *view = D3D11SubBackBuffer.drawTarget;
        return;
    }
    const OutputWindowRecord& r = OutputWindows[MainOutputIndex];
    *texture = r.backBuffer;
    *view = r.backBufferTarget;
}

// ---- Multisampling.
int CheckMultiSampleParam(DXGI_FORMAT format, int* count, int* quality, int strict) {
    if (*count < 1) *count = 1;  // a count below 1 would count down past 1 for ever
    // No device takes more than 32 samples: a larger count is held there
    // rather than counted down one by one from the int range's end.
    if (*count > 32) *count = 32;
    // One sample needs no question to the device and has quality 0 as its single choice.
    if (*count == 1) {
        *quality = 0;
        return 0;
    }
    UINT levels = 0, depthLevels = 0;
    // Steps down to the largest count the colour format takes. Asked for 8 on a device that takes
    // 4 and 2, it tries 8, 7, 6 and 5 and stays at 4. Reaching 1 ends the loop without a query.
    while (*count != 1) {
        // Direct3D can return S_OK and still report 0 quality levels, which means the count is not
        // supported, so both are tested.
        if (GD3D11.Device->CheckMultisampleQualityLevels(format, UINT(*count), &levels) == S_OK && levels != 0) break;
        // A strict caller wants the count it asked for or an error: the first refusal ends the
        // search with count unchanged.
        if (strict) {
            *quality = 0;
            return -1;
        }
        --*count;
    }
    // A depth buffer bound beside the colour target needs the same sample count, so the count goes
    // down further until the depth format takes it too.
    while (*count != 1) {
        if (GD3D11.Device->CheckMultisampleQualityLevels(DXGI_FORMAT_D16_UNORM, UINT(*count), &depthLevels) == S_OK &&
            depthLevels != 0)
            break;
        --*count;
    }
    if (*count == 1) {
        *quality = 0;
        return 0;
    }
    // The second loop may have lowered the count since levels was read, and the number of levels
    // depends on the count.
    GD3D11.Device->CheckMultisampleQualityLevels(format, UINT(*count), &levels);
    // Valid qualities run from 0 to the number of levels less 1, and must suit both formats. With
    // 17 colour and 9 depth levels the highest is 8, so an asked 12 becomes 8.
    const int most = int(levels < depthLevels ? levels : depthLevels) - 1;
    if (*quality > most) *quality = most < 0 ? 0 : most;
    return 0;
}

// ---- Output records.
int SetupOutputBuffers(int index) {
    // Fetches the chain's buffer and makes both views on it. The record has to hold no buffer or
    // views at this point, as the pointers are overwritten. After a failure, what was made before
    // it stays in the record for ReleaseOutputBuffers.
    if (index < 0 || index >= D3D11OutputWindowCount) return -1;
    OutputWindowRecord& r = OutputWindows[index];
    // The null test comes first, so a record without a chain ends in the same failure path without
    // a DXGI call.
    if (r.swapChain == nullptr || DXGISwapChain_GetBuffer(r.swapChain, 0, &r.backBuffer) != S_OK) {
        r.backBuffer = nullptr;
        LogWideText(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
        return -1;
    }
    // This is the buffer's real size; presenting compares it with the window's client area and
    // cuts the picture to it.
    D3D11Texture2D_GetDesc(r.backBuffer, &r.backBufferDesc);
    // Needed as a source: when a sub back buffer is set up, the picture so far is read through
    // this view. The null description takes over the texture's own format.
    if (D3D11_CreateShaderResourceView(r.backBuffer, nullptr, &r.backBufferView) != S_OK) {
        r.backBufferView = nullptr;
        LogWideText(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
        return -1;
    }
    if (D3D11_CreateRenderTargetView(r.backBuffer, nullptr, &r.backBufferTarget) != S_OK) {
        r.backBufferTarget = nullptr;
        LogWideText(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
        return -1;
    }
    return 0;
}

// Drops the views and the buffer but leaves the chain, which is the state ResizeBuffers requires.
// It goes through the counted releases, to match the counted creations, and may be called on a
// record already emptied.
int ReleaseOutputBuffers(int index) {
    if (index < 0 || index >= D3D11OutputWindowCount) return -1;
    OutputWindowRecord& r = OutputWindows[index];
    ReleaseWith(r.backBufferTarget, [](ID3D11RenderTargetView* o) { D3D11_ReleaseRenderTargetView(o); });
    ReleaseWith(r.backBufferView, [](ID3D11ShaderResourceView* o) { D3D11_ReleaseShaderResourceView(o); });
    ReleaseWith(r.backBuffer, [](ID3D11Texture2D* o) { D3D11_ReleaseTexture2D(o); });
    return 0;
}

// Makes the chain for the window already stored in the record, and fetches the output it is on.
// The back buffer is left to SetupOutputBuffers, so callers run the two in that order.
int CreateSwapChain(int index) {
    if (index < 0 || index >= D3D11OutputWindowCount || GD3D11.Factory == nullptr) return -1;
    OutputWindowRecord& r = OutputWindows[index];
    // A record that still has its chain keeps it: a second made over it
    // would leave the first, its output and its window association behind.
    // The record's own callers release it before they make a new one.
    if (r.swapChain != nullptr) return -1;
    // An unset refresh rate of 0 becomes 60, passed to DXGI as the fraction 60/1.
    const UINT rate = GraphicsSystem.refreshRate != 0 ? UINT(GraphicsSystem.refreshRate) : 60;
    UINT width = UINT(ScreenW()), height = UINT(ScreenH());
    const bool windowed = IsWindowedMode() != 0;
    if (windowed) {
        LogFormatWide(u"[ウインドウモード %dx%d]", int(width), int(height));
    } else {
        // The mode is selected before its size is read. A full-screen chain takes the display
        // mode's size, which may differ from the game's screen; the sub back buffer then bridges
        // the two.
        SelectDisplayModeForScreen();
        width = UINT(Screen.chosenMode.Width);
        height = UINT(Screen.chosenMode.Height);
        // The chain is created in full screen directly, without G_D3D11_SetFullscreenState, so the
        // flag is set here to keep later comparisons right.
        D3D11MainFullscreenState = 1;
        LogFormatWide(u"[フルスクリーンモード %dx%d]", int(width), int(height));
    }
    r.fullScreen = windowed ? 0 : 1;
    int count = 1, quality = 0;
    if (GraphicsSystem.screenMultiSampleCount > 1) {
        count = GraphicsSystem.screenMultiSampleCount;
        quality = GraphicsSystem.screenMultiSampleQuality;
        CheckMultiSampleParam(RGBA8, &count, &quality, 0);
    }
    // The settled values replace the wished ones: if 8 samples were asked for and 4 are possible,
    // 4 is stored, and the sub back buffer starts from that.
    GraphicsSystem.screenMultiSampleCount = count;
    GraphicsSystem.screenMultiSampleQuality = quality;
    HRESULT result = E_FAIL;
    const bool second = GD3D11.Factory2 != nullptr;
    if (second) {
        // This description has no place for the window, the refresh rate or the windowed flag;
        // they travel as an argument and in the full-screen description.
        DXGI_SWAP_CHAIN_DESC1 d = {};
        d.Width = width;
        d.Height = height;
        d.Format = RGBA8;
        d.SampleDesc = {UINT(count), UINT(quality)};
        d.BufferUsage = 0x30;
        d.BufferCount = 2;
        d.Scaling = 0;  // stretch
        d.SwapEffect = 0;
        d.Flags = 2;
        DXGI_SWAP_CHAIN_FULLSCREEN_DESC f = {};
        f.RefreshRate = {rate, 1};
        f.Windowed = windowed ? TRUE : FALSE;
        LogWideText(u"IDXGISwapChain2 を作成します.... ");
        result = DXGIFactory2_CreateSwapChainForHwnd(GD3D11.Device, r.window, &d, &f, nullptr, &r.swapChain);
    } else {
        // The older call takes the window, the rate and the windowed flag in this one description.
        // The values match the other path, so the rest of the code need not know which path made
        // the chain.
        DXGI_SWAP_CHAIN_DESC d = {};
        d.BufferDesc.Width = width;
        d.BufferDesc.Height = height;
        d.BufferDesc.RefreshRate = {rate, 1};
        d.BufferDesc.Format = RGBA8;
        d.SampleDesc = {UINT(count), UINT(quality)};
        d.BufferUsage = 0x30;
        d.BufferCount = 2;
        d.OutputWindow = r.window;
        d.Windowed = windowed ? TRUE : FALSE;
        d.SwapEffect = 0;
        d.Flags = 2;
        LogWideText(u"IDXGISwapChain を作成します.... ");
        result = DXGIFactory_CreateSwapChain(GD3D11.Device, &d, &r.swapChain);
    }
    if (result == S_OK && r.swapChain != nullptr) {
        // The association belongs to the window, so it is set once for each chain made.
        DXGIFactory_MakeWindowAssociation(r.window, 3);
        LogWideText(u"成功\n");
        LogFormatWide(second ? u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x"
                             : u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x",
                      unsigned(result));
        // Read back from DXGI rather than copied from the request. Presenting takes the size from
        // here when it has to make lost buffers again.
        CallGetDesc(r.swapChain, &r.swapChainDesc);
        LogWideText(u"IDXGIOutput を取得します.... ");
        result = DXGISwapChain_GetContainingOutput(r.swapChain, &r.output);
        if (result == S_OK) {
            // The newer interface is optional: without it output1 is null and creation still
            // succeeds.
            if (r.output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&r.output1)) != S_OK)
                r.output1 = nullptr;
            LogWideText(u"成功\n");
            return 0;
        }
        r.output = nullptr;
    }
    r.swapChain = result == S_OK ? r.swapChain : nullptr;
    LogFormatWide(u"失敗 エラーコード：0x%08x", unsigned(result));
    ReleaseRecordObjects(r);
    return -1;
}

// Adding a window that already has a record returns that record's index and makes nothing, so a
// window gets one chain at most. Otherwise a free record is filled, and -1 means the table is full
// or creation failed.
int AddOutputWindow(HWND__* window, int mainWindow) {
    for (int i = 0; i < D3D11OutputWindowCount; ++i)
        if (OutputWindows[i].used && OutputWindows[i].window == window) return i;
    if (OutputWindowsUsed >= D3D11OutputWindowCount) return -1;
    // The test above guarantees an unused record, which is why this search needs no bound of its
    // own.
    int index = 0;
    while (OutputWindows[index].used) ++index;
    OutputWindowRecord& r = OutputWindows[index];
    // CreateSwapChain refuses a record that still has a chain, so the free record starts out
    // empty.
    r = {};
    r.window = window;
    r.mainWindow = mainWindow;
    // The second step needs the first one's chain, and the short circuit skips it when there is
    // none.
    if (CreateSwapChain(index) != 0 || SetupOutputBuffers(index) != 0) {
        ReleaseRecordObjects(r);
        r = {};
        return -1;
    }
    // Marked as used only once everything exists, so the failure path above has neither the flag
    // nor the count to undo.
    r.used = 1;
    ++OutputWindowsUsed;
    return index;
}

int ResizeOutputBuffers(int index, int width, int height) {
    // An empty size, such as a minimised window may report, is turned down before anything is
    // released, so the present buffers survive it.
    if (width == 0 || height == 0 || index < 0 || index >= D3D11OutputWindowCount) return -1;
    OutputWindowRecord& r = OutputWindows[index];
    // Remembers where the old buffer was bound. Unbinding also drops the device's own reference,
    // which would otherwise make ResizeBuffers fail.
    const int slot = UnbindBackBuffer(r);
    ReleaseOutputBuffers(index);
    if (r.swapChain == nullptr ||
        DXGISwapChain_ResizeBuffers(r.swapChain, 2, UINT(width), UINT(height), RGBA8, 0) != S_OK) {
        LogWideText(u"バックバッファのサイズ変更に失敗しました\n");
        // The back buffer is gone at this point, so presenting has to know that another attempt is
        // due.
        D3D11ResizePending = 1;
        return -1;
    }
    if (SetupOutputBuffers(index) != 0) {
        D3D11ResizePending = 1;
        return -1;
    }
    D3D11ResizePending = 0;
    // The texture and view are new objects, so the slot is bound again with the new pointers. It
    // is -1 when the buffer was not bound, as when drawing goes to the sub back buffer.
    if (slot >= 0) G_D3D11_State_SetRenderTarget(r.backBuffer, r.backBufferTarget, slot);
    return 0;
}

// Replaces the chain itself where a resize would not do, for instance after a change of display
// mode. The record keeps its index, window and used flag.
int RecreateOutputWindow(int index) {
    if (index < 0 || index >= D3D11OutputWindowCount) return -1;
    OutputWindowRecord& r = OutputWindows[index];
    const int slot = UnbindBackBuffer(r);
    // DXGI does not allow a chain to be released while in full screen, so it is switched to
    // windowed first.
    if (r.fullScreen && r.swapChain != nullptr) DXGISwapChain_SetFullscreenState(r.swapChain, 0, nullptr);
    ReleaseRecordObjects(r);
    // The release above has cleared the chain pointer, without which CreateSwapChain would refuse
    // the record.
    if (CreateSwapChain(index) != 0 || SetupOutputBuffers(index) != 0) {
        ReleaseRecordObjects(r);
        return -1;
    }
    if (slot >= 0) G_D3D11_State_SetRenderTarget(r.backBuffer, r.backBufferTarget, slot);
    return 0;
}

// Gives the record back for reuse, so a later window can receive the same index. Unused records
// return -1, which keeps the count from dropping twice.
int ReleaseOutputWindow(int index) {
    if (index < 0 || index >= D3D11OutputWindowCount || !OutputWindows[index].used) return -1;
    OutputWindowRecord& r = OutputWindows[index];
    // The slot returned is of no interest here, since no new buffer takes the old one's place.
    UnbindBackBuffer(r);
    ReleaseRecordObjects(r);
    r = {};
    --OutputWindowsUsed;
    return 0;
}

int G_D3D11_SetFullscreenState(int wanted) {
    IDXGISwapChain* chain = OutputWindows[MainOutputIndex].swapChain;
    // Both sides are reduced to true or false, so a wanted value of 2 equals a stored 1. No chain
    // and no change both count as success.
    if (chain == nullptr || (wanted != 0) == (D3D11MainFullscreenState != 0)) return 0;
    // The output is named only when entering full screen; DXGI wants null for the way back.
    DXGISwapChain_SetFullscreenState(chain, wanted, wanted ? OutputWindows[MainOutputIndex].output : nullptr);
    D3D11MainFullscreenState = wanted != 0 ? 1 : 0;
    return 0;
}

// ---- Sub back buffer.
int ReleaseSubBackBuffer() {
    // Once the texture is null again, GetD3D11ScreenTarget falls back to the main window's back
    // buffer.
    D3D11SubBackBufferData& b = D3D11SubBackBuffer;
    // Views still bound have to leave their slots before they are released. The test for null
    // matters, because an unset drawTarget or plainTarget would otherwise match the empty slots.
    for (int slot = 0; slot < 8; ++slot)
        if (D3D11DeviceState.targetView[slot] != nullptr &&
            (D3D11DeviceState.targetView[slot] == b.drawTarget || D3D11DeviceState.targetView[slot] == b.plainTarget))
            G_D3D11_State_SetRenderTarget(nullptr, nullptr, slot);
    ReleaseWith(b.view, [](ID3D11ShaderResourceView* o) { D3D11_ReleaseShaderResourceView(o); });
    if (b.drawTarget != b.plainTarget && b.drawTarget != b.multiSampledTarget) b.drawTarget = nullptr;
    // drawTarget is a second name for one of the two target views and owns nothing. It is cleared
    // rather than released, or that view would be released twice.
    b.drawTarget = nullptr;
    ReleaseWith(b.multiSampledTarget, [](ID3D11RenderTargetView* o) { D3D11_ReleaseRenderTargetView(o); });
    ReleaseWith(b.plainTarget, [](ID3D11RenderTargetView* o) { D3D11_ReleaseRenderTargetView(o); });
    ReleaseWith(b.multiSampled, [](ID3D11Texture2D* o) { D3D11_ReleaseTexture2D(o); });
    ReleaseWith(b.texture, [](ID3D11Texture2D* o) { D3D11_ReleaseTexture2D(o); });
    return 0;
}

int G_D3D11_SetupSubBackBuffer() {
    D3D11SubBackBufferData& b = D3D11SubBackBuffer;
    // An existing sub back buffer is kept as it is, so this can be called before each present at
    // no cost.
    if (b.texture != nullptr) return 0;
    if (GD3D11.Device == nullptr) return -1;
    // What is still waiting was meant for the back buffer and has to land there before its picture
    // is copied over below.
    FlushPending();
    // The size is the game's screen, not the window's: the game keeps drawing at its own
    // resolution, and the scaling is left to presenting.
    b.width = ScreenW();
    b.height = ScreenH();
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = UINT(b.width);
    d.Height = UINT(b.height);
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = RGBA8;
    d.Usage = D3D11_USAGE_DEFAULT;
    // The texture is drawn into by the game and then read by the presenting copy, so it needs both
    // uses.
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    auto fail = [&](const char16_t* message) {
        LogFormatWide(message, int(RGBA8), b.width, b.height);
        return -1;
    };
    if (GraphicsSystem.screenMultiSampleCount >= 2) {
        // Works on copies, so the check here cannot alter the global settings.
        int count = GraphicsSystem.screenMultiSampleCount, quality = GraphicsSystem.screenMultiSampleQuality;
        CheckMultiSampleParam(RGBA8, &count, &quality, 0);
        d.SampleDesc = {UINT(count), UINT(quality)};
        // The check may have brought the count down to 1. Then no multi-sampled texture is made,
        // and drawing goes straight into the plain one.
        if (count > 1 && D3D11_CreateTexture2D(&d, nullptr, &b.multiSampled) != S_OK) {
            b.multiSampled = nullptr;
            return fail(u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ");
        }
    }
    // The plain texture is made in either case: the copy reads an ordinary 2D texture, so a
    // multi-sampled picture is resolved into this one first.
    d.SampleDesc = {1, 0};
    if (D3D11_CreateTexture2D(&d, nullptr, &b.texture) != S_OK) {
        b.texture = nullptr;
        return fail(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ");
    }
    D3D11_RENDER_TARGET_VIEW_DESC rtv = {RGBA8, D3D11_RTV_DIMENSION_TEXTURE2D, 0, 0, 1};
    if (b.multiSampled != nullptr) {
        rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
        if (D3D11_CreateRenderTargetView(b.multiSampled, &rtv, &b.multiSampledTarget) != S_OK) {
            b.multiSampledTarget = nullptr;
            return fail(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ");
        }
        // With multisampling, drawing goes to this view, while the plain target below belongs to
        // the texture that receives the resolve.
        b.drawTarget = b.multiSampledTarget;
    }
    rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (D3D11_CreateRenderTargetView(b.texture, &rtv, &b.plainTarget) != S_OK) {
        b.plainTarget = nullptr;
        return fail(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ");
    }
    // Without multisampling the plain view is the drawing target itself.
    if (b.drawTarget == nullptr) b.drawTarget = b.plainTarget;
    const D3D11_SHADER_RESOURCE_VIEW_DESC srv = {RGBA8, SrvTexture2D, 0, 1};
    if (D3D11_CreateShaderResourceView(b.texture, &srv, &b.view) != S_OK) {
        b.view = nullptr;
        return fail(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ");
    }
    // What was drawn so far moves into the sub back buffer.
    OutputWindowRecord& main = OutputWindows[MainOutputIndex];
    if (main.backBuffer != nullptr) {
        // The part common to both sizes, used as source and destination alike, so that nothing is
        // scaled. A back buffer of 800 by 600 and a screen of 640 by 480 give 640 by 480.
        const RECT part = {0, 0, LONG(std::min<UINT>(main.backBufferDesc.Width, UINT(b.width))),
                           LONG(std::min<UINT>(main.backBufferDesc.Height, UINT(b.height)))};
        StretchRectD3D11(main.backBuffer, main.backBufferView, &part, b.multiSampled != nullptr ? b.multiSampled : b.texture,
                         b.drawTarget, &part, 0, 0);
        const float black[4] = {0, 0, 0, 0};
        // The picture now lives in the sub back buffer, so the old copy is wiped and cannot show
        // beside the scaled one.
        D3D11_ClearRenderTargetView(main.backBufferTarget, black);
    }
    D3D11DeviceState.applyAll = 1;
    // Bound through the state setter and not directly, so that the state record agrees with the
    // device and the next draws go to the sub back buffer.
    G_D3D11_State_SetRenderTarget(b.multiSampled != nullptr ? b.multiSampled : b.texture, b.drawTarget, 0);
    D3D11DeviceState.applyAll = 0;
    return 0;
}

int G_D3D11_PrepareSubBackBuffer() {
    // A windowed game does without the sub back buffer until presenting finds that the client area
    // and the back buffer differ in size.
    if (!IsWindowedMode()) G_D3D11_SetupSubBackBuffer();
    return 0;
}

// ---- The textured rectangle copy.
int StretchRectD3D11(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
                     ID3D11Texture2D* destination, ID3D11RenderTargetView* destinationView,
                     const RECT* destinationRect, int linear, int alphaBlend, ID3D11VertexShader* vertexShader,
                     ID3D11PixelShader* pixelShader, ID3D11Texture2D* second, ID3D11ShaderResourceView* secondView,
                     const RECT* secondRect, const float* vertices, int third, ID3D11ShaderResourceView* thirdView,
                     int thirdWrap) {
    // Draws the source as a rectangle of two triangles over the destination. The device calls
    // below bypass this record on purpose: it keeps what was bound before, and the last part of
    // the function puts that back. A state changed here therefore has to be restored there.
    D3D11DeviceStateData& S = D3D11DeviceState;
    FlushPending();
    D3D11_TEXTURE2D_DESC sd = {}, dd = {}, td = {};
    D3D11Texture2D_GetDesc(source, &sd);
    D3D11Texture2D_GetDesc(destination, &dd);
    // td stays zero without a second texture, and its size is then not divided by.
    if (second != nullptr) D3D11Texture2D_GetDesc(second, &td);
    const float dw = float(dd.Width), dh = float(dd.Height);
    // Turns a pixel column into clip space, where the left edge is -1 and the right edge 1: with a
    // width of 640, column 320 gives 0.
    auto clipX = [&](float x) { return x / dw * 2.0f - 1.0f; };
    // Clip space points upward while pixel rows count downward, hence the sign: with a height of
    // 480, row 0 gives 1 and row 480 gives -1.
    auto clipY = [&](float y) { return -(y / dh * 2.0f - 1.0f); };
    // Sized for the larger of the two vertex forms, four corners of 18 floats; the small form
    // fills the first 24 floats.
    float buffer[4 * 18] = {};
    // Six floats of 4 bytes: the position, the place in the source and the place in the second
    // texture, two floats each.
    UINT stride = 24;
    if (vertices == nullptr) {
        // A missing rectangle stands for the whole texture, for the destination, the source and
        // the second texture alike.
        const RECT whole = {0, 0, LONG(dd.Width), LONG(dd.Height)};
        const RECT& d = destinationRect != nullptr ? *destinationRect : whole;
        const RECT sourceWhole = {0, 0, LONG(sd.Width), LONG(sd.Height)};
        const RECT& s = sourceRect != nullptr ? *sourceRect : sourceWhole;
        const RECT secondWhole = {0, 0, LONG(td.Width), LONG(td.Height)};
        const RECT& t = secondRect != nullptr ? *secondRect : secondWhole;
        const float xs[2] = {float(d.left), float(d.right)}, ys[2] = {float(d.top), float(d.bottom)};
        // Texture coordinates are fractions of the texture: columns 0 to 320 of a texture 640 wide
        // give 0.0 to 0.5.
        const float us[2] = {float(s.left) / float(sd.Width), float(s.right) / float(sd.Width)};
        const float vs[2] = {float(s.top) / float(sd.Height), float(s.bottom) / float(sd.Height)};
        for (int corner = 0; corner < 4; ++corner) {
            const int x = corner & 1, y = corner >> 1;  // left-top, right-top, left-bottom, right-bottom
            float* v = &buffer[corner * 6];
            v[0] = clipX(xs[x]);
            v[1] = clipY(ys[y]);
            v[2] = us[x];
            v[3] = vs[y];
            if (second != nullptr) {
                v[4] = float(x ? t.right : t.left) / float(td.Width);
                v[5] = float(y ? t.bottom : t.top) / float(td.Height);
            }
        }
    } else {
        // 18 floats of 4 bytes: the position and sixteen more floats, which the layout for the
        // caller's own vertices reads.
        stride = 72;
        for (int corner = 0; corner < 4; ++corner) {
            // The caller's corners are 21 floats apart. Floats 0 and 1 are the position in pixels,
            // 2 to 4 are skipped, and 5 to 20 are copied unchanged.
            const float* in = vertices + corner * 21;
            float* v = &buffer[corner * 18];
            v[0] = clipX(in[0]);
            v[1] = clipY(in[1]);
            std::memcpy(&v[2], &in[5], 16 * sizeof(float));
        }
    }
    // Makes sure of room for four vertices, 96 bytes in the small form or 288 in the large one,
    // before the buffer is mapped.
    if (G_D3D11_EnsureCommonVertexBuffer(int64_t(stride) * 4) != 0) return -1;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Discarding gives fresh memory, so the copy need not wait for a draw that still reads the
    // earlier contents.
    if (D3D11_Map(S.commonVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return -1;
    std::memcpy(mapped.pData, buffer, size_t(stride) * 4);
    D3D11_Unmap(S.commonVertexBuffer, 0);

    const D3D11SimpleTransferStates& t = D3D11Transfer;
    // The target changes before the source is bound. When presenting, the source has just been the
    // render target, and Direct3D would leave its slot null if it were still bound for output.
    D3D11_OMSetRenderTargets(1, &destinationView, nullptr);
    ID3D11ShaderResourceView* views[3] = {sourceView, secondView, thirdView};
    // A wanted third texture makes it three slots even when there is no second, whose slot is then
    // null. The samplers and the restore at the end use the same count.
    const UINT viewCount = third ? 3 : second != nullptr ? 2 : 1;
    D3D11_PSSetShaderResources(0, viewCount, views);
    // Covers the whole destination, which is what the clip-space conversion above assumes.
    const D3D11_VIEWPORT viewport = {0, 0, dw, dh, 0, 1};
    D3D11_RSSetViewports(1, &viewport);
    ID3D11SamplerState* filter = linear ? t.linear : t.point;
    // The third texture can repeat beyond its edges while the first two keep the chosen filter.
    ID3D11SamplerState* samplers[3] = {filter, filter, thirdWrap ? t.pointWrap : filter};
    D3D11_PSSetSamplers(0, viewCount, samplers);
    D3D11_RSSetState(t.rasterizer);
    D3D11_OMSetDepthStencilState(t.depthStencil, 0);
    const float factor[4] = {0, 0, 0, 0};
    D3D11_OMSetBlendState(alphaBlend ? t.alphaBlend : t.blend, factor, 0xFFFFFFFF);
    D3D11_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // The layout follows the vertex form, not the shader: a caller's own vertex shader has to
    // accept the form that its vertices argument selects.
    D3D11_IASetInputLayout(vertices != nullptr ? D3D11Shaders.transfer8Layout : D3D11Shaders.transferLayout);
    const UINT offset = 0;
    D3D11_IASetVertexBuffers(0, 1, &S.commonVertexBuffer, &stride, &offset);
    D3D11_PSSetShader(pixelShader != nullptr ? pixelShader : D3D11Shaders.transferPS, nullptr, 0);
    D3D11_VSSetShader(vertexShader != nullptr  ? vertexShader
                      : vertices != nullptr    ? D3D11Shaders.transfer8VS
                                               : D3D11Shaders.transferVS,
                      nullptr, 0);
    // Four vertices in a strip make the two triangles, in the corner order filled in above.
    D3D11_Draw(4, 0);
    ++GraphicsDrawCallCount;

    // Everything goes back as the state record has it.
    D3D11_IASetVertexBuffers(0, 1, &S.vertexBuffer, &S.vertexStride, &offset);
    D3D11_VSSetShader(S.vertexShader, nullptr, 0);
    D3D11_PSSetShader(S.pixelShader, nullptr, 0);
    D3D11_IASetInputLayout(S.inputLayout);
    D3D11_IASetPrimitiveTopology(S.topology);
    D3D11_OMSetBlendState(S.blend, factor, 0xFFFFFFFF);
    D3D11_OMSetDepthStencilState(S.depthStencil, 0);
    D3D11_RSSetState(S.rasterizer);
    // Only the slots changed above need restoring, so the count is the one used for binding them.
    D3D11_PSSetSamplers(0, viewCount, S.sampler);
    // Counts up to the highest slot in use, gaps included: targets in slots 0 and 2 give 3, with
    // null kept in slot 1.
    int targets = 0;
    for (int i = 0; i < 8; ++i)
        if (S.targetView[i] != nullptr) targets = i + 1;
    // Restored before the shader resources, in the same order as at the start, so that a texture
    // just used as the destination is off the output before it may be bound for reading.
    D3D11_OMSetRenderTargets(UINT(targets), S.targetView, S.depthView);
    D3D11_RSSetViewports(1, &S.viewport);
    D3D11_PSSetShaderResources(0, viewCount, S.psResources);
    return 0;
}

// ---- Present.
int ComputeD3D11PresentRects(int backWidth, int backHeight, RECT* source, RECT* destination) {
    // Chooses the part of the screen to show and its place in the back buffer, then cuts both at
    // the buffer's far edges. On -1 there is nothing to copy and the rectangles are not to be
    // used.
    const int sw = ScreenW(), sh = ScreenH();
    *source = {0, 0, sw, sh};
    if (!IsWindowedMode()) {
        // In mode 1 the picture keeps its size at the top left; in the other modes the scaled
        // rectangle is worked out anew before it is read.
        if (Screen.scaleModeInUse == 1) {
            *destination = {0, 0, sw, sh};
        } else {
            UpdateScaledScreenRect();
            *destination = Screen.scaledRect;
        }
    } else if (Emulate320x240) {
        // The small picture is shown at double size before the window's own scale: with rates of
        // 1.5 the 320 by 240 source fills 960 by 720.
        double rx = 1.0, ry = 1.0;
        GetWindowScaleRate(&rx, &ry);
        *source = {0, 0, 320, 240};
        *destination = {0, 0, LONG(640 * rx), LONG(480 * ry)};
    } else {
        // Placed as the other back ends place it: centred in a maximised
        // window, whole.
        GetWindowPictureRect(sw, sh, &destination->left, &destination->top, &destination->right,
                             &destination->bottom);
        // Taken before the rectangle moves, so that the tool bar shifts the picture without
        // stretching it.
        const LONG height = destination->bottom - destination->top;
        const bool userSized = WinData.Settings.SizeChangeFlag != 0 || WinData.Settings.FreeSizeFlag != 0;
        const int toolBar = MeasureToolBarHeight();
        if (toolBar > 0) {
            // A window of fixed size has its picture set against the bottom of the client area: a
            // client height of 520 and a picture of 480 give a top of 40. A window the user can
            // size has it directly below the tool bar.
            if (!userSized) {
                destination->bottom = WinData.ClientOnScreen.bottom - WinData.ClientOnScreen.top;
                destination->top = destination->bottom - height;
            } else {
                destination->top = toolBar;
                destination->bottom = toolBar + height;
            }
        }
    }
    if (destination->right - destination->left <= 0 || destination->bottom - destination->top <= 0) return -1;
    // A back buffer that ends at or before the destination's near edge
    // leaves nothing to show (a back size near the int range's low end must
    // not wrap the excess below).
    if (backWidth <= destination->left || backHeight <= destination->top) return -1;
    // Source and destination shrink in proportion, so the scale stays. A destination of 0 to 800
    // in a buffer 640 wide has 160 too many; with a source 400 wide, 160 * 400 / 800 = 80 columns
    // go, and 320 columns fill 640.
    if (destination->right > backWidth) {
        // The product of excess and source width can exceed 32 bits, hence the wider type.
        const int64_t excess = int64_t{destination->right} - backWidth;
        const int64_t sourceWidth = int64_t{source->right} - source->left;
        source->right -= LONG(excess * sourceWidth / (int64_t{destination->right} - destination->left));
        destination->right = backWidth;
    }
    // The same cut for the height, against the bottom edge.
    if (destination->bottom > backHeight) {
        const int64_t excess = int64_t{destination->bottom} - backHeight;
        const int64_t sourceHeight = int64_t{source->bottom} - source->top;
        source->bottom -= LONG(excess * sourceHeight / (int64_t{destination->bottom} - destination->top));
        destination->bottom = backHeight;
    }
    return 0;
}

// Brings the window's buffers to the right size, copies the sub back buffer if there is one, and
// presents. A result of 0 also covers a window that is gone; -1 means no device, no usable back
// buffer or a failed Present.
int G_D3D11_PresentScreen() {
    EnsureWinAPITable();
    if (GD3D11.Device == nullptr) return -1;
    // A scaled full-screen picture cannot be drawn straight into the back buffer, whose size is
    // the display mode's.
    if (!IsWindowedMode() && Screen.scaleModeInUse != 1) G_D3D11_SetupSubBackBuffer();
    FlushPending();
    OutputWindowRecord& main = OutputWindows[MainOutputIndex];
    // A missing or destroyed window leaves nothing to show, which is not treated as an error.
    if (main.window == nullptr || !IsWindow(main.window)) return 0;
    const RECT& client = WinData.ClientOnScreen;
    const LONG cw = client.right - client.left, ch = client.bottom - client.top;
    // In full screen the chain keeps the display mode's size it was made
    // with: the window's area there is the game's screen, and buffers of that
    // size would show only a corner of the scaled picture, enlarged.
    if (IsWindowedMode() && cw > 0 && ch > 0 &&
        (main.backBuffer == nullptr || LONG(main.backBufferDesc.Width) != cw || LONG(main.backBufferDesc.Height) != ch)) {
        // Comes before the resize, because it copies the current picture out of the back buffer
        // that the resize throws away.
        G_D3D11_SetupSubBackBuffer();
        ResizeOutputBuffers(MainOutputIndex, int(cw), int(ch));
    } else if (main.backBuffer == nullptr && D3D11ResizePending) {
        // Retries after a failed resize when the client area gives no size to use, as in full
        // screen; the chain's own description supplies it.
        ResizeOutputBuffers(MainOutputIndex, int(main.swapChainDesc.BufferDesc.Width),
                            int(main.swapChainDesc.BufferDesc.Height));
    }
    // A failed resize leaves no back buffer to draw into: try again next time.
    if (main.backBuffer == nullptr || main.backBufferTarget == nullptr) return -1;
    D3D11SubBackBufferData& sub = D3D11SubBackBuffer;
    if (sub.texture != nullptr) {
        RECT source = {}, destination = {};
        const int bw = int(main.backBufferDesc.Width), bh = int(main.backBufferDesc.Height);
        // When nothing would be visible the copy is skipped, but the back buffer is still
        // presented.
        const bool drawn = ComputeD3D11PresentRects(bw, bh, &source, &destination) == 0;
        // With unequal sizes the picture may leave borders, which get the game's background
        // colour: a component of 255 becomes 1.0.
        if (bw != sub.width || bh != sub.height) {
            const DrawState& s = GraphicsDrawState;
            const float colour[4] = {float(s.backgroundRed) / 255.0f, float(s.backgroundGreen) / 255.0f,
                                     float(s.backgroundBlue) / 255.0f, 1.0f};
            D3D11_ClearRenderTargetView(main.backBufferTarget, colour);
        }
        // Has to precede the copy, which reads the plain texture and would otherwise show the last
        // resolved frame.
        if (sub.multiSampled != nullptr) D3D11_ResolveSubresource(sub.texture, 0, sub.multiSampled, 0, RGBA8);
        if (drawn)
            StretchRectD3D11(sub.texture, sub.view, &source, main.backBuffer, main.backBufferTarget, &destination,
                             Screen.scaleFilter != 1 ? 1 : 0, 0);
    }
    const bool vsync = GetWaitForVSync() != 0;
    // A failed Present leaves before the draw state is reset.
    if (DXGISwapChain_Present(main.swapChain, vsync ? 1 : 0, 0) != S_OK) return -1;
    // A program that runs on behind other windows with vertical sync on gets a further wait for
    // the blank, provided the output is known.
    if (GetRunWhileInactive() && vsync && !IsWindowActive() && main.output != nullptr)
        DXGIOutput_WaitForVBlank(main.output);
    ResetDrawStateOnBackEnd();
    return 0;
}

int G_D3D11_SetFrontScreenPresent(int target) { return StartFrontScreenRefreshTimer(target); }

// ---- Rebuild.
int G_D3D11_ReleaseDeviceObjects() {
    // Releases the device side of the handles while the handles themselves stay valid, so a
    // rebuild can fill them again under the same numbers. It has to run while the old device still
    // exists.
    for (int kind : {HANDLEKIND_GRAPH, HANDLEKIND_SHADOWMAP, HANDLEKIND_VERTEX_BUFFER, HANDLEKIND_INDEX_BUFFER,
                     HANDLEKIND_SHADER}) {
        HandleTypeRecord& type = HandleKindTable[kind];
        if (!type.registered || type.slots == nullptr) continue;
        // Both ends are inclusive, and the extra tests keep the index inside the table whatever
        // the recorded range says.
        for (int i = type.lowestUsed; i <= type.highestUsed && i >= 0 && i < type.maximum; ++i) {
            HandleRecordHeader* entry = type.slots[i];
            if (entry == nullptr) continue;
            // A loader may still be filling the handle, so its work is waited for before its
            // objects go.
            WaitHandleASyncDone(entry->handle);
            if (kind == HANDLEKIND_GRAPH) {
                auto* graph = reinterpret_cast<GraphHandleData*>(entry);
                if (graph->image != nullptr) {
                    ReleaseImageTextureOnBackEnd(graph->image);
                    // A movie's decoder must make its device surfaces again.
                    if (graph->image->movie != -1) MarkMovieSurfacesLost(graph->image->movie);
                }
            } else if (kind == HANDLEKIND_SHADOWMAP) {
                ReleaseShadowMapOnBackEnd(reinterpret_cast<ShadowMapHandleData*>(entry));
            } else if (kind == HANDLEKIND_SHADER) {
                auto* shader = reinterpret_cast<ShaderHandleData*>(entry);
                void* object = nullptr;
                // The shader object's pointer sits at the start of a block of raw bytes; copying
                // it out avoids reading the block as another type.
                std::memcpy(&object, shader->backEnd, sizeof object);
                if (object != nullptr) {
                    // The kind decides the type the pointer is cast to and the counter that is
                    // lowered: 0 is a vertex shader, 1 a pixel shader, and other values a geometry
                    // shader.
                    if (shader->kind == 0)
                        D3D11_ReleaseVertexShader(static_cast<ID3D11VertexShader*>(object));
                    else if (shader->kind == 1)
                        D3D11_ReleasePixelShader(static_cast<ID3D11PixelShader*>(object));
                    else
                        D3D11_ReleaseGeometryShader(static_cast<ID3D11GeometryShader*>(object));
                    // Clears just the pointer's bytes, so a second pass finds null and releases
                    // nothing.
                    std::memset(shader->backEnd, 0, sizeof object);
                }
            } else {
                // The two remaining kinds, vertex and index buffers, share this release.
                ReleaseVertexBufferOnBackEnd(reinterpret_cast<VertexBufferHandleData*>(entry));
            }
        }
    }
    // The state record may still name objects released above. Left in place, they could be
    // compared with new objects or bound again by the restore in StretchRectD3D11.
    D3D11DeviceStateData& S = D3D11DeviceState;
    for (auto*& v : S.psResources) v = nullptr;
    S.inputLayout = nullptr;
    S.vertexShader = nullptr;
    S.pixelShader = nullptr;
    S.indexBuffer = nullptr;
    S.vertexBuffer = nullptr;
    for (auto*& t : S.targetTexture) t = nullptr;
    for (auto*& v : S.targetView) v = nullptr;
    S.depthTexture = nullptr;
    S.depthView = nullptr;
    return 0;
}

int G_D3D11_RebuildDevice(int modeFlag, int width, int height, int colourDepth, int refreshRate) {
    // A side of 0 or less is no screen: the device and the screen size stay
    // as they are, rather than a default back buffer the size the library
    // reports would not match.
    if (modeFlag == 1 && (width <= 0 || height <= 0)) return -1;
    // Runs before the old device is terminated, since the handles' objects belong to it.
    ReleaseDeviceObjectsOnBackEnd();
    if (modeFlag == 1) {
        // The size, depth and rate are stored before the start-up, because creating the chain
        // reads them.
        SetMainScreenSize(width, height);
        GraphicsSystem.colourDepth = colourDepth;
        GraphicsSystem.refreshRate = refreshRate;
    } else {
        // Without a new screen mode the input system is restarted instead, and the screen values
        // stay as they were.
        ShutDownInputSystem();
        StartInputSystem();
    }
    // A requested scale mode takes effect here, ahead of the choice between a new chain and a
    // resize further down.
    Screen.scaleModeInUse = Screen.scaleModeRequested;
    // The release of the device objects and the start-up run as a pair.
    // A device that cannot be made is the caller's to know: -1, as from the
    // other renderers' rebuilds, rather than a 0 that would call it rebuilt.
    G_D3D11_TerminateGraphics();
    // The old device is already gone here, so after this failure nothing can be drawn until
    // another rebuild succeeds.
    if (G_D3D11_SetupGraphics() != 0) return -1;
    G_D3D11_SetDefaultDeviceState();
    // The new device's constants start empty: the matrices the core holds go
    // to it again (the projection follows with the clip rectangle below), or
    // 3-D draws would collapse until the game set them anew.
    G_D3D11_SetWorldMatrix(&GraphicsMatrices.worldF);
    G_D3D11_SetViewMatrix(&GraphicsMatrices.viewF);
    // Needs the new device, and the handle records that the release at the top left in place.
    G_D3D11_RecreateHandleObjects();
    // The new device has none of what the models drew with: the graphs
    // marked to be made anew on a loss (the models' built-in textures) go,
    // the models' buffers are made again, and every enabled light is sent
    // again at the next light refresh.
    DeleteDeviceLostGraphs();
    BuildModelVertexBuffers(0);
    RequestFullLightRefresh();
    RecreateMaskScreen();
    // An unscaled full screen or a change of mode needs a chain for the newly chosen display mode,
    // so it is made from scratch. Otherwise the chain stays and its buffers take the screen's
    // size.
    if ((!IsWindowedMode() && Screen.scaleModeInUse == 1) || WinData.ModeChanging)
        RecreateOutputWindow(MainOutputIndex);
    else
        ResizeOutputBuffers(MainOutputIndex, ScreenW(), ScreenH());
    // The old clip rectangle may not fit a new screen size, so it is opened to the whole screen.
    SetDrawClipRect(0, 0, ScreenW(), ScreenH());
    return 0;
}

}  // namespace VoDov
