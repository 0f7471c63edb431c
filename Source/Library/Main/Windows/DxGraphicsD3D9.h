// The Direct3D 9 back end: its start-up, device creation and shut-down, the
// device's formats and capabilities, the vertex declarations, and the side
// the graphics core's dispatchers call with GraphicsApiType 1.
#pragma once

#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"

#include <cstdint>

namespace VoDov {

struct GraphicsBackEndSide;
struct ColorFormatRecord;

// What the created device can do and the formats chosen for it.
struct D3D9DeviceInfo {
    char DriverName[512];
    char DriverDescription[512];
    Platform::D3DCAPS9 Caps;
    Platform::IDirect3DSurface9* BackBuffer;
    D3DFORMAT ScreenFormat;
    uint32_t TextureStageCount;
    int32_t TempRegisterSupported;
    int32_t BlendOpSupported;
    int32_t HardwareVertexProcessing;
    uint32_t AdapterVertexShaderVersion;
    int32_t VertexShader20, PixelShader20, VertexShader30, PixelShader30;
    int32_t UseBackBufferLock;
    D3DFORMAT TextureFormats[51];  // by the library's texture-format index; 0 none usable
    D3DFORMAT DepthFormats[3];     // for 16, 24 and 32 bits
};
extern D3D9DeviceInfo D3D9Info;

// Added to the left and right x of the circle and oval spans.
extern float SpanStartOffset;
extern float SpanEndOffset;
// Whether a scene is open (the state cache's flag).
extern int32_t D3D9SceneOpen;
// The lock test's third-pass times in nanoseconds (-1: not measured).
extern int64_t D3D9LockTestTimes[2];
// The side of the square the lock test copied.
extern int32_t D3D9LockTestSide;

// ---- Start-up and shut-down.
int G_D3D9_Initialize();
int G_D3D9_SetupGraphics();
int D3D9_LoadDll();
int D3D9_FreeDll();
int OpenDirect3D9();
// 0, -1, or -2 when the Ex device failed and Direct3D 9 is to be opened again
// without Ex.
int CreateD3D9DeviceWithMode();
// Finds the highest accepted sample count not above the one asked for (a
// count below 0 is taken as 0, one above 16, the largest type, as 16); 0, or
// -1 with the stop flag set.
int CheckMultiSampleD3D9(D3DFORMAT format, int* samples, int* quality, int stop);
int CheckMultiSampleD3D9Queued(D3DFORMAT format, int* samples, int* quality, int stop, int queue);
// Before the library starts: hardware on, Direct3D 11 forbidden, the Ex
// interface allowed when flag is 1. -1 after the start.
int SetUseDirect3D9Ex(int flag);
int G_D3D9_InitDeviceState();
int DrawOffsetCalibration();

// ---- Device formats and capabilities.
// The adapter the device is made on: the chosen display's, else the first.
unsigned D3D9ChosenAdapter();
int G_D3D9_InitializeDevice();
int G_D3D9_RestoreDeviceState();
const ColorFormatRecord* G_D3D9_GetColorDataOfFormat(D3DFORMAT format);

// ---- Vertex declarations and termination.
inline constexpr int D3D9VertexTypeCount = 10;
inline constexpr int D3D9UserDeclarationCount = 2;
inline constexpr int D3D9ModelDeclarationCount = 54;
extern Platform::IDirect3DVertexDeclaration9* VertexDeclarationTable[D3D9VertexTypeCount];
extern Platform::IDirect3DVertexDeclaration9* UserVertexDeclarationTable[D3D9UserDeclarationCount];
extern Platform::IDirect3DVertexDeclaration9* ModelVertexDeclarationTable[D3D9ModelDeclarationCount];
// The elements of model entry `index` (closed by D3DDECL_END); the count
// before the end; -1, nothing written, for an index outside the table.
int BuildModelVertexElements(int index, Platform::D3DVERTEXELEMENT9* elements);
int BuildVertexTypeElements(int type, Platform::D3DVERTEXELEMENT9* elements);
int G_D3D9_CreateVertexDeclarations();
int G_D3D9_ReleaseVertexDeclarations();
int G_D3D9_TerminateGraphics();
int G_D3D9_TerminateDevice();

// ---- Steps of the start-up and the draws that live in other sources: the
// screen depth buffer and the brightness volume (DxGraphicsD3D9Texture), the
// sub back buffer (DxGraphicsD3D9Present) and the user draw's textures
// (DxGraphicsD3D9Stage).
int G_D3D9_CreateZBuffer();
int G_D3D9_CreateMaxBrightnessVolume();
int G_D3D9_ReleaseMaxBrightnessVolume();
int G_D3D9_SetupSubBackBuffer();
struct UserDrawSetting;
int G_D3D9_ApplyDrawTextures(UserDrawSetting* setting, int keepPixelShader, int resolveHandles, int allowShaders);
// The vertex batch's flush (DxGraphicsD3D9Batch.h); D3D9FlushCount counts
// its calls.
int G_D3D9_FlushVertices(int queue);
extern int32_t D3D9FlushCount;
// The draw preparation and the batch's set-up (DxGraphicsD3D9Batch.h).
void G_D3D9_PrepareDraw(uint32_t flags);
void G_D3D9_PrefillVertexBatches();
void G_D3D9_ResetVertexBatch();
void G_D3D9_BeginVertexBatch();

// The side the dispatchers call with GraphicsApiType 1.
const GraphicsBackEndSide& GetD3D9BackEndSide();

}  // namespace VoDov
