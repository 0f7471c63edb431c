// The shader store of the Direct3D 11 back end: the packed stores unpacked
// once into (pointer, size) entries, the light-combination index tables, the
// standing shader objects and input layouts made at start-up, and the 3-D
// and model shaders made on first use.
#pragma once

#include "Source/Platform/D3D11.h"

#include <cstdint>

namespace VoDov {

struct D3D11ShaderCode {
    const uint8_t* code;  // null for an empty entry
    int32_t size;
};

inline constexpr int D3D11StandardShaderEntries = 258;
inline constexpr int D3D11ChannelMixShaderEntries = 512;
inline constexpr int D3D11ThreeDShaderEntries = 2822;
inline constexpr int D3D11ModelShaderEntries = 2476;

// Where each group of the 3-D store begins.
enum D3D11ThreeDGroup : int {
    D3D11_3D_PerPixelVS = 0,        // 8: fog + 4 x shadow
    D3D11_3D_PerPixelPS = 8,        // 2352
    D3D11_3D_ShadowMapVS = 2360,    // 2
    D3D11_3D_UnlitVS = 2362,        // 4: fog
    D3D11_3D_VertexLitVS = 2366,    // 160
    D3D11_3D_ShadowMapPS = 2526,    // 2: alpha check
    D3D11_3D_UnlitPS = 2528,        // 14: [variant][alpha check]
    D3D11_3D_VertexLitPS = 2542,    // 280
};

struct D3D11ShaderStoreData {
    int32_t unpacked, unpacked3D, unpackedModel;
    D3D11ShaderCode standard[D3D11StandardShaderEntries];
    D3D11ShaderCode channelMix[D3D11ChannelMixShaderEntries];
    D3D11ShaderCode threeD[D3D11ThreeDShaderEntries];
    D3D11ShaderCode model[D3D11ModelShaderEntries];
    // The light-combination tables (-1: no entry) and the types of each number.
    int16_t sixLightIndex[4096];
    int8_t sixLightTypes[84][6];
    int16_t threeLightIndex[64];
    int8_t threeLightTypes[20][3];
    int16_t reducedLightIndex[27];
    int8_t reducedLightTypes[10][3];
};
extern D3D11ShaderStoreData D3D11ShaderCodes;

// The standing shader objects (null until created).
struct D3D11StandardShaderObjects {
    Platform::ID3D11PixelShader* noTexture[14];   // [variant][alpha check]
    Platform::ID3D11PixelShader* textured[224];   // 4 blocks of [variant][2][2][alpha check]
    Platform::ID3D11PixelShader* mask;
    Platform::ID3D11PixelShader* inverseMask;
    Platform::ID3D11PixelShader* maskVariants[4];
    Platform::ID3D11PixelShader* inverseMaskVariants[4];
    Platform::ID3D11VertexShader* transferVS;
    Platform::ID3D11VertexShader* transfer8VS;
    Platform::ID3D11PixelShader* transferPS;
    Platform::ID3D11InputLayout* transferLayout;
    Platform::ID3D11InputLayout* transfer8Layout;
    // One object per code entry of the 3-D and model stores.
    Platform::IUnknownLike* threeD[D3D11ThreeDShaderEntries];
    Platform::IUnknownLike* model[D3D11ModelShaderEntries];
    Platform::ID3D11InputLayout* modelLayouts[2][3];
};
extern D3D11StandardShaderObjects D3D11Shaders;
// One per standard vertex format; null until created.
extern Platform::ID3D11VertexShader* D3D11StandardVertexShaders[7];

// The shader choice reads this while the core draws into a shadow map.
extern int32_t D3D11DrawingShadowMap;
// 1 while the draw target is a graph with an alpha channel (kept by the
// target-alpha update of the back-end operations).
extern int32_t D3D11TargetHasAlpha;

int UnpackShaderCode();
int ReleaseShaderStore();
// The filter shaders' archive image, or null while it is not open.
struct ArchiveRecord* GetD3D11FilterArchive();
int Unpack3DShaderCode();
int UnpackModelShaderCode();
// Frees the unpacked 3-D and model stores too (end of graphics).
int FreeAllShaderStores();
int CreateStandardShaders();
int ReleaseStandardShaders();
int CreateVertexShaderArray(const D3D11ShaderCode* codes, Platform::ID3D11VertexShader** objects, int count);
int CreatePixelShaderArray(const D3D11ShaderCode* codes, Platform::ID3D11PixelShader** objects, int count);
int ModelShaderFlagTest(int a, int b);
int BuildStandardInputLayouts();
int ReleaseStandardInputLayouts();
int Graphics_D3D11_InputLayout_Model_Create(int meshKind, int skinningKind);
int ReleaseModelInputLayouts();

// The 3-D choice as numbers: the entries of the vertex and pixel shader the
// current state selects (-1 when the store cannot be had).
struct D3D11ThreeDChoice {
    int32_t vertexEntry, pixelEntry;
    int32_t perPixel;
};
D3D11ThreeDChoice ChooseD3D11ThreeDShaders();
// Selects, creates and binds the shaders of a standard 3-D draw: 1, or 0 on failure.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();

// Test seam: the store's text by name is read through GetD3D11ShaderStoreText;
// this replaces the standard store's text (null restores it).
void SetD3D11StandardStoreTextForTest(const char* text);

}  // namespace VoDov
