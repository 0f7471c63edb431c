// The Direct3D 9 shader store and the built-in shaders: the packed texts
// unpacked once, the 2-D and mask shaders created by name, the model-shader
// tables filled on demand, and the indices the model drawing picks from.
#pragma once

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"

#include <cstdint>

namespace VoDov {

struct D3D9ShaderStore {
    int32_t Ready;
    ArchiveRecord ArchiveA, ArchiveC;
    uint8_t* BlockA;
    uint8_t* MixBlock;
    uint8_t* BlockC;
    const uint8_t* MixCode[512];
    uint16_t MixSize[512];
    int16_t SixLights[4096];
    int16_t ThreeLights[64];
    int16_t ThreeLightKinds[27];
    // How often the packed texts were turned into bytes (once per process).
    int32_t TextsDecoded;
};

struct D3D9ShaderTables {
    Platform::IDirect3DVertexShader9* Base2DVertex;
    Platform::IDirect3DPixelShader9* NoTexture[14];
    Platform::IDirect3DPixelShader9* Blend[224];
    Platform::IDirect3DPixelShader9* MaskBlend;
    Platform::IDirect3DPixelShader9* MaskChannel[4];
    Platform::IDirect3DPixelShader9* MaskChannelReverse[4];
    Platform::IDirect3DVertexShader9* ModelVertex[3840];
    Platform::IDirect3DVertexShader9* ModelVertexNoLight[12];
    Platform::IDirect3DVertexShader9* ModelVertexShadowPass[3];
    Platform::IDirect3DVertexShader9* ModelVertexShadowPassSkinned[12];
    Platform::IDirect3DVertexShader9* ModelVertexAlternative[48];
    Platform::IDirect3DPixelShader9* ModelPixelSpecial[9];
    Platform::IDirect3DPixelShader9* ModelPixel[7680];
    Platform::IDirect3DPixelShader9* ModelPixelNoLight[4];
    Platform::IDirect3DPixelShader9* ModelPixelToon[1600];
    Platform::IDirect3DPixelShader9* ModelPixelToonNoLight[5];
    Platform::IDirect3DPixelShader9* ModelPixelShadowPass[12];
    Platform::IDirect3DPixelShader9* ModelPixelShadowPassSingle;
    Platform::IDirect3DPixelShader9* ModelPixelShadowPassOther;
    Platform::IDirect3DPixelShader9* ModelPixelAlternative[6720];
    Platform::IDirect3DPixelShader9* ModelPixelAlternativeToon[32256];
};

// The code tables parallel to the model tables: nothing in this system fills
// them (they stay null).
struct D3D9ModelShaderCode {
    const DWORD* Vertex[3840];
    const DWORD* VertexNoLight[12];
    const DWORD* VertexShadowPass[3];
    const DWORD* VertexShadowPassSkinned[12];
    const DWORD* VertexAlternative[48];
    const DWORD* PixelSpecial[9];
    const DWORD* Pixel[7680];
    const DWORD* PixelNoLight[4];
    const DWORD* PixelToon[1600];
    const DWORD* PixelToonNoLight[5];
    const DWORD* PixelShadowPass[12];
    const DWORD* PixelShadowPassSingle;
    const DWORD* PixelShadowPassOther;
    const DWORD* PixelAlternative[6720];
    const DWORD* PixelAlternativeToon[32256];
};

struct ModelShaderIndex {
    int32_t Vertex, Pixel, AlternativeVertex, AlternativePixel;
    int32_t MoreThanThreeLights;
};

extern D3D9ShaderStore D3D9Shaders;
extern D3D9ShaderTables D3D9ShaderObjects;
extern D3D9ModelShaderCode D3D9ModelCode;
extern ModelShaderIndex D3D9ModelShaderIndex;

int G_D3D9_UnpackShaderStore();
int G_D3D9_ReleaseShaderStore();
int G_D3D9_InitShaders();
int G_D3D9_TerminateShaders();
int G_D3D9_SetupModelShader(int vertex, int alternativeVertex, int pixel, int alternativePixel);
int G_D3D9_RefreshModelShaderIndex();

}  // namespace VoDov
