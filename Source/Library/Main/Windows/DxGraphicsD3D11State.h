// The Direct3D 11 back end's own copy of the device state. Every setter
// compares with the copy and returns at once when nothing changes; otherwise
// it draws the batched vertices recorded under the old state, stores the new
// value, and either calls the device context, marks a state object dirty (it
// is built at the next draw) or writes a constant buffer's memory copy (sent
// before the next draw). The apply-all flag disables the comparisons so that
// G_D3D11_State_ReapplyAll puts the whole copy on a fresh context.
#pragma once

#include "Source/Platform/D3D11.h"

#include <cstdint>

namespace VoDov {

struct D3D11ConstantBuffer;
struct LightParams;

// The standard vertex formats (their strides and batch limits live with the batch).
enum D3D11VertexFormat : int {
    D3D11Vertex_NoTex2D,
    D3D11Vertex_2D,
    D3D11Vertex_BlendTex2D,
    D3D11Vertex_NoTex3D,
    D3D11Vertex_3D,
    D3D11Vertex_Lit3D,
    D3D11Vertex_Shader3D,
    D3D11Vertex_FormatCount
};

inline constexpr int D3D11SamplerSlots = 16;
inline constexpr int D3D11ShaderResourceSlots = 128;
inline constexpr int D3D11ConstantSlots = 14;
inline constexpr int D3D11SamplerCacheSize = 11664;
inline constexpr int D3D11RasterizerCacheSize = 64;
inline constexpr int D3D11DepthStencilCacheSize = 36;
inline constexpr int D3D11BlendCacheSize = 64;

struct D3D11DeviceStateData {
    // ---- Draw settings.
    Platform::ID3D11InputLayout* inputLayouts[D3D11Vertex_FormatCount];
    uint32_t lastDrawFlags;
    int32_t prepareNeeded;
    int32_t useAlphaBlend;
    int32_t alphaTest16;
    int32_t alphaTestMode, alphaTestParam;
    int32_t blendMode;
    int32_t shaderChoiceDirty, textureChanged;
    int32_t keepDestAlpha;
    int32_t ignoreColor;
    int32_t pixelOption15;
    int32_t pixelOption9;
    int32_t blendTextureKind, blendTextureParam, blendTextureParams1[2];
    int32_t blendTextureWidth, blendTextureHeight;
    float blendTextureInvWidth, blendTextureInvHeight;
    Platform::ID3D11Texture2D* texture;
    Platform::ID3D11ShaderResourceView* textureView;
    Platform::ID3D11Texture2D* blendTexture;
    Platform::ID3D11ShaderResourceView* blendTextureView;
    int32_t applyAll;

    // ---- Vertex batch.
    uint8_t* batchMapped;
    uint8_t* batchWrite;
    Platform::ID3D11Buffer* batchBuffer;
    int32_t batchCount;
    int32_t batchType;         // 0 two-dimensional, 1 three-dimensional
    int32_t batchTextureKind;  // 0 none, 1 texture, 2 texture and blend texture
    Platform::D3D11_PRIMITIVE_TOPOLOGY batchTopology;
    uint32_t vertexColor2D;
    int32_t skipDraw;
    Platform::ID3D11Buffer* commonVertexBuffer;
    int64_t commonVertexBufferSize;
    Platform::ID3D11Buffer* commonIndexBuffer;
    int64_t commonIndexBufferSize;

    // ---- Fixed-function values.
    int32_t fogEnable, fogMode;
    uint32_t fogColor;
    float fogStart, fogEnd, fogDensity;
    float ambientColor[4];
    int32_t highestLight;
    int32_t lightEnable[6];
    uint8_t lights[6][104];
    int32_t lighting, specularEnable;
    uint8_t material[68];  // diffuse, ambient, specular, emissive (four floats each), power
    float materialFollowing[4];  // the draw state's colour that follows the material
    int32_t useVertexDiffuse, useVertexSpecular;

    // ---- Samplers.
    int32_t drawMode;  // 0 nearest, 1 bilinear, 2 anisotropic, -1 set otherwise
    int32_t maxAnisotropy;
    int32_t samplersDirty;
    int32_t samplerDirty[D3D11SamplerSlots];
    Platform::D3D11_SAMPLER_DESC samplerDesc[D3D11SamplerSlots];
    Platform::ID3D11SamplerState* sampler[D3D11SamplerSlots];
    int32_t samplerOneOff[D3D11SamplerSlots];
    Platform::ID3D11SamplerState* samplerCache[D3D11SamplerCacheSize];

    Platform::D3D11_VIEWPORT viewport;

    // ---- Rasterizer, depth-stencil, blend objects.
    int32_t rasterizerDirty;
    Platform::D3D11_RASTERIZER_DESC rasterizerDesc;
    Platform::ID3D11RasterizerState* rasterizer;
    int32_t rasterizerOneOff;
    Platform::ID3D11RasterizerState* rasterizerCache[D3D11RasterizerCacheSize];
    int32_t depthStencilDirty;
    Platform::D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
    Platform::ID3D11DepthStencilState* depthStencil;
    int32_t depthStencilOneOff;
    Platform::ID3D11DepthStencilState* depthStencilCache[D3D11DepthStencilCacheSize];
    int32_t blendIndex;  // -1 the user description
    int32_t blendKeepDestAlpha;
    int32_t blendDirty;
    Platform::D3D11_BLEND_DESC userBlendDesc;
    Platform::ID3D11BlendState* blend;
    int32_t blendOneOff;
    Platform::ID3D11BlendState* blendCache[D3D11BlendCacheSize];

    // ---- Pipeline.
    Platform::ID3D11ShaderResourceView* psResources[D3D11ShaderResourceSlots];
    int32_t alphaTestEnable;
    int32_t alphaTestFunc;
    int32_t alphaTestRef;
    int32_t alphaCheck;
    Platform::D3D11_PRIMITIVE_TOPOLOGY topology;
    Platform::ID3D11Buffer* vsConstantBuffers[D3D11ConstantSlots];
    Platform::ID3D11Buffer* psConstantBuffers[D3D11ConstantSlots];
    int32_t vertexShader2D;
    Platform::ID3D11VertexShader* vertexShader;
    Platform::ID3D11GeometryShader* geometryShader;
    int32_t pixelShader2D;
    Platform::ID3D11PixelShader* pixelShader;
    Platform::ID3D11Buffer* indexBuffer;
    Platform::DXGI_FORMAT indexFormat;
    Platform::ID3D11InputLayout* inputLayout;
    Platform::ID3D11Buffer* vertexBuffer;
    uint32_t vertexStride;

    // ---- Render targets.
    Platform::ID3D11Texture2D* targetTexture[8];
    Platform::D3D11_TEXTURE2D_DESC targetDesc[8];
    Platform::ID3D11RenderTargetView* targetView[8];
    Platform::ID3D11Texture2D* depthTexture;
    Platform::D3D11_TEXTURE2D_DESC depthDesc;
    Platform::ID3D11DepthStencilView* depthView;

    int32_t textureTransformEnable;
    float textureTransform[4][4];

    // ---- The seven standard constant buffers.
    D3D11ConstantBuffer* commonConstants;       // 768 bytes: vertex and pixel slot 0
    D3D11ConstantBuffer* transformConstants;    // 256: vertex slot 1
    D3D11ConstantBuffer* textureConstants;      // 288: vertex slot 2
    D3D11ConstantBuffer* modelConstants;        // 2592: vertex slot 3
    D3D11ConstantBuffer* pixelConstants;        // 80: pixel slot 1
    D3D11ConstantBuffer* shadowConstants;       // 96: pixel slot 2
    D3D11ConstantBuffer* pixelModelConstants;   // 1280: pixel slot 3
};
extern D3D11DeviceStateData D3D11DeviceState;

// Zeroes the whole record (start-up and tests); no device object is released.
void ResetD3D11DeviceState();

// ---- State kept for the state objects.
int G_D3D11_State_SetBlendMode(int blendIndex, int keepDestAlpha);
int G_D3D11_State_SetCullMode(int cullCode);
int G_D3D11_State_SetFillMode(int fillMode);
int G_D3D11_State_SetDepthBias(int bias);
int G_D3D11_State_SetDepthEnable(int flag);
int G_D3D11_State_SetDepthWriteEnable(int flag);
int G_D3D11_State_SetDepthFunc(int function);
int G_D3D11_State_SetSampleFilter(int filter, int sampler);
int G_D3D11_State_SetTextureAddressU(int mode, int sampler);
int G_D3D11_State_SetTextureAddressV(int mode, int sampler);
int G_D3D11_State_SetTextureAddressW(int mode, int sampler);
int G_D3D11_State_SetTextureAddress(int mode, int sampler);
int G_D3D11_State_SetTextureAddressUVW(int modeU, int modeV, int modeW, int sampler);
int G_D3D11_State_SetMaxAnisotropy(int anisotropy, int sampler);
int G_D3D11_State_SetDrawMode(int mode);
int G_D3D11_State_ApplyBaseState();

// ---- Values sent at once.
int G_D3D11_State_SetPrimitiveTopology(Platform::D3D11_PRIMITIVE_TOPOLOGY topology);
int G_D3D11_State_SetInputLayout(Platform::ID3D11InputLayout* layout);
int G_D3D11_State_SetVertexBuffer(Platform::ID3D11Buffer* buffer, uint32_t stride);
int G_D3D11_State_SetIndexBuffer(Platform::ID3D11Buffer* buffer, Platform::DXGI_FORMAT format);
int G_D3D11_State_SetVertexShader(Platform::ID3D11VertexShader* shader, int is2D);
int G_D3D11_State_SetPixelShader(Platform::ID3D11PixelShader* shader, int is2D);
int G_D3D11_State_SetGeometryShader(Platform::ID3D11GeometryShader* shader);
int G_D3D11_State_ResetGeometryShader();
int G_D3D11_State_ResetVertexShader(int keep2D);
// A shader handle's device shader (kind 0 vertex, 1 pixel, 2 geometry), with
// the 2-D flag 0; -1 for a bad handle or another kind. The handle's back-end
// area begins with the device shader's pointer.
int G_D3D11_SetVertexShaderByHandle(int handle);
int G_D3D11_SetPixelShaderByHandle(int handle);
int G_D3D11_SetGeometryShaderByHandle(int handle);
int G_D3D11_State_SetVSConstantBuffers(int first, int count, Platform::ID3D11Buffer* const* buffers);
int G_D3D11_State_SetPSConstantBuffers(int first, int count, Platform::ID3D11Buffer* const* buffers);
int G_D3D11_State_SetPSConstantBufferRecords(int first, int count, D3D11ConstantBuffer* const* records);
int G_D3D11_State_SetPSShaderResources(int first, int count, Platform::ID3D11ShaderResourceView* const* views);
int G_D3D11_State_SetViewport(const Platform::D3D11_VIEWPORT* viewport);
int G_D3D11_State_SetViewportRect(float x1, float y1, float x2, float y2);
int G_D3D11_State_SetRenderTarget(Platform::ID3D11Texture2D* texture, Platform::ID3D11RenderTargetView* view,
                                  int index);
int G_D3D11_State_SetDepthTarget(Platform::ID3D11Texture2D* texture, Platform::ID3D11DepthStencilView* view);
int G_D3D11_State_ApplyRenderTargets();

// ---- Constant-buffer values.
int G_D3D11_State_SetViewportMatrix(const float matrix[4][4]);
int G_D3D11_State_SetProjectionMatrix(const float matrix[4][4]);
int G_D3D11_State_SetViewMatrix(const float matrix[4][4]);
int G_D3D11_State_SetWorldMatrix(const float matrix[4][4]);
int G_D3D11_State_SetModelParam(float value);
int G_D3D11_State_SetUseVertexDiffuseColor(int flag);
int G_D3D11_State_SetUseVertexSpecularColor(int flag);
int G_D3D11_State_SetSpecularEnable(int flag);
int G_D3D11_State_SetTextureTransform(int enable, const float matrix[4][4]);
int G_D3D11_State_SetBlendFactorColor(const float color[4]);
int G_D3D11_State_SetMulAlphaColor(int flag);
int G_D3D11_State_SetAlphaTestRef(int reference);
int G_D3D11_State_SetAlphaTestFunc(int function);
int G_D3D11_State_SetFogEnable(int flag);
int G_D3D11_State_SetFogColor(uint32_t color);
int G_D3D11_State_SetFogStartEnd(float start, float end);
int G_D3D11_State_SetFogDensity(float density);
int G_D3D11_State_SetLighting(int flag);
int G_D3D11_State_SetLightEnable(int index, int flag);
int G_D3D11_State_SetLightState(int index, const LightParams* light);
// material: 68 bytes (four colours and the power), then the four-float colour after it.
int G_D3D11_State_SetMaterial(const void* material);

// ---- Draw settings for the 2-D shader choice.
int BindD3D11Texture(Platform::ID3D11Texture2D* texture, Platform::ID3D11ShaderResourceView* view);
int G_D3D11_State_SetBlendTexture(Platform::ID3D11Texture2D* texture, Platform::ID3D11ShaderResourceView* view,
                                  int width, int height);
int G_D3D11_State_SetBlendTextureParam(int kind, int param1, int param2);
int G_D3D11_State_SetBlendModeSetting(int blendMode, int alphaTest16, int useAlphaBlend);
int G_D3D11_State_SetAlphaTestMode(int mode, int param);
int G_D3D11_State_SetKeepDestAlpha(int flag);
int G_D3D11_State_SetIgnoreColor(int flag);
int G_D3D11_State_SetPixelOption15(int flag);
int G_D3D11_State_SetPixelOption9(int flag);
int G_D3D11_State_ReapplyAll();

// The 2-D shader choice of the draw preparation: pixel shader, blend row,
// alpha test and blend-factor constants for the bound textures.
int G_D3D11_Choose2DShader();

}  // namespace VoDov
