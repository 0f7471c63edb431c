// What reaches the screen under Direct3D 11: one output record per window
// with its swap chain, the sub back buffer the screen is drawn into when it
// cannot be drawn straight into the back buffer, the textured rectangle copy
// the whole back end uses, the present, and the device rebuild.
#pragma once

#include "Source/Platform/D3D11.h"

#include <cstdint>

namespace VoDov {

struct OutputWindowRecord {
    int32_t used;
    Platform::HWND__* window;
    int32_t mainWindow;
    int32_t fullScreen;
    Platform::IDXGISwapChain* swapChain;
    Platform::DXGI_SWAP_CHAIN_DESC swapChainDesc;
    Platform::IDXGIOutput* output;
    Platform::IDXGIOutput1* output1;
    Platform::ID3D11Texture2D* backBuffer;
    Platform::D3D11_TEXTURE2D_DESC backBufferDesc;
    Platform::ID3D11ShaderResourceView* backBufferView;
    Platform::ID3D11RenderTargetView* backBufferTarget;
};
inline constexpr int D3D11OutputWindowCount = 256;
extern OutputWindowRecord OutputWindows[D3D11OutputWindowCount];
extern int32_t OutputWindowsUsed;
extern int32_t MainOutputIndex;
extern int32_t D3D11MainFullscreenState;

struct D3D11SubBackBufferData {
    int32_t width, height;
    Platform::ID3D11Texture2D* multiSampled;
    Platform::ID3D11RenderTargetView* multiSampledTarget;
    Platform::ID3D11Texture2D* texture;
    Platform::ID3D11ShaderResourceView* view;
    Platform::ID3D11RenderTargetView* plainTarget;
    Platform::ID3D11RenderTargetView* drawTarget;  // the multisampled one when it exists
};
extern D3D11SubBackBufferData D3D11SubBackBuffer;

int AddOutputWindow(Platform::HWND__* window, int mainWindow);
int CreateSwapChain(int index);
int SetupOutputBuffers(int index);
int ReleaseOutputBuffers(int index);
int ResizeOutputBuffers(int index, int width, int height);
int RecreateOutputWindow(int index);
int ReleaseOutputWindow(int index);
int G_D3D11_SetFullscreenState(int wanted);
int G_D3D11_SetupSubBackBuffer();
int ReleaseSubBackBuffer();
int G_D3D11_PrepareSubBackBuffer();
int G_D3D11_PresentScreen();
int G_D3D11_SetFrontScreenPresent(int target);
int CheckMultiSampleParam(Platform::DXGI_FORMAT format, int* count, int* quality, int strict);
int G_D3D11_ReleaseDeviceObjects();
int G_D3D11_RebuildDevice(int modeFlag, int width, int height, int colourDepth, int refreshRate);

// The screen's drawing texture and view: the sub back buffer when it
// exists, else the main back buffer.
void GetD3D11ScreenTarget(Platform::ID3D11Texture2D** texture, Platform::ID3D11RenderTargetView** view);

// Rectangles are left, top, right, bottom; null means the whole texture.
// vertices: 4 records of 21 floats (x, y, 3 unused, 8 u, v pairs) or null.
int StretchRectD3D11(Platform::ID3D11Texture2D* source, Platform::ID3D11ShaderResourceView* sourceView,
                     const Platform::RECT* sourceRect, Platform::ID3D11Texture2D* destination,
                     Platform::ID3D11RenderTargetView* destinationView, const Platform::RECT* destinationRect,
                     int linear, int alphaBlend, Platform::ID3D11VertexShader* vertexShader = nullptr,
                     Platform::ID3D11PixelShader* pixelShader = nullptr, Platform::ID3D11Texture2D* second = nullptr,
                     Platform::ID3D11ShaderResourceView* secondView = nullptr,
                     const Platform::RECT* secondRect = nullptr, const float* vertices = nullptr, int third = 0,
                     Platform::ID3D11ShaderResourceView* thirdView = nullptr, int thirdWrap = 0);

// The present's rectangles for the current settings (exposed for tests):
// 0, or -1 when the destination is empty.
int ComputeD3D11PresentRects(int backWidth, int backHeight, Platform::RECT* source, Platform::RECT* destination);

// 1 after a resize failed: the present retries it before it draws.
extern int32_t D3D11ResizePending;

}  // namespace VoDov
