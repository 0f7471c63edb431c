// The Direct3D 11 back end's start-up and shut-down: the two system
// libraries, the DXGI factory and the device on the default adapter, the
// format tables, the capabilities it gives the graphics core, and every
// standing object the rest of the back end draws with.
#pragma once

#include "Source/Platform/D3D11.h"

#include <cstdint>

namespace VoDov {

struct GraphicsBackEndSide;
struct ColorFormatRecord;

inline constexpr int D3D11TextureFormatCount = 51;
// DXGI format per texture-format index of the graph images (0: not usable).
extern Platform::DXGI_FORMAT TextureFormatTable[D3D11TextureFormatCount];
// Rows 16, 24 and 32 bits: texture, shader-view and depth-view formats.
struct D3D11DepthFormatRow {
    Platform::DXGI_FORMAT texture, shaderView, depthView;
};
extern D3D11DepthFormatRow DepthFormatTable[3];
// The adapter's description and the API's name as the core shows them.
extern char16_t D3D11DeviceName[128];
extern char16_t GraphicsApiName[32];

int G_D3D11_Initialize();
int G_D3D11_SetupGraphics();
int G_D3D11_SetDefaultDeviceState();
int G_D3D11_InitDeviceState();
int G_D3D11_GetShaderModelLevel();
int G_D3D11_TerminateGraphics();
int G_D3D11_TerminateDevice();
int SetupD3D11Device();
int CreateDXGIFactoryByName();
int CreateD3D11Device();
int LoadD3D11Dll();
int LoadDxgiDll();
int FreeD3D11Dll();
int FreeDxgiDll();
int ReleaseD3D11Core();
int ReleaseDXGIFactory();
const ColorFormatRecord* GetD3D11FormatColorRecord(Platform::DXGI_FORMAT format);
int CreateSimpleTransferStates();
int ReleaseSimpleTransferStates();
// The DXGI name of a format ("DXGI_FORMAT_R8G8B8A8_UNORM"), or "" when unnamed.
const char16_t* GetDXGIFormatName(Platform::DXGI_FORMAT format);

// The fixed states of the simple transfer.
struct D3D11SimpleTransferStates {
    Platform::ID3D11BlendState* blend;
    Platform::ID3D11BlendState* alphaBlend;
    Platform::ID3D11SamplerState* point;
    Platform::ID3D11SamplerState* linear;
    Platform::ID3D11SamplerState* pointWrap;
    Platform::ID3D11RasterizerState* rasterizer;
    Platform::ID3D11DepthStencilState* depthStencil;
};
extern D3D11SimpleTransferStates D3D11Transfer;

// The side the dispatchers call with GraphicsApiType 2.
const GraphicsBackEndSide& GetD3D11BackEndSide();

}  // namespace VoDov
