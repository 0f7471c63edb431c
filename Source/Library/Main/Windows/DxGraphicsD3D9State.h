// The Direct3D 9 device-state cache: every device state the back end sends
// goes through these setters, which keep what was last sent and do nothing
// for an unchanged value (unless the apply-all flag of the draw settings is
// up). Several setters also keep the built-in shaders' constant registers in
// layer 0 of the shader-constant layers.
#pragma once

#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"

#include <cstdint>

namespace VoDov {

struct Matrix4x4F;

struct D3D9DeviceStateCache {
    int32_t CullMode;  // 0 none, 1 counter-clockwise, 2 clockwise
    int32_t DepthBias;
    int32_t SamplingMode;  // 0 nearest, 1 bilinear, 2 anisotropic, 3 per sampler
    float PixelConstantC5[4];
    int32_t FillMode;
    int32_t FogEnable;
    int32_t FogVertexMode;
    uint32_t FogColour;
    float FogStart, FogEnd, FogDensity;
    float Ambient[4];
    int32_t HighestEnabledLight;
    int32_t LightEnabled[256];
    Platform::D3DLIGHT9 Lights[256];
    int32_t Lighting;
    Platform::D3DMATERIAL9 Material;
    uint32_t MaterialExtensionCopy[4];
    int32_t UseVertexDiffuse;   // 255 after device creation
    int32_t UseVertexSpecular;
    int32_t MaxAnisotropyAll;   // -1 once one sampler got its own
    int32_t MaxAnisotropy[16];
    uint32_t MagFilter[16], MinFilter[16], MipFilter[16];
    int32_t Scissor[4];
    uint32_t Fvf;
    Platform::IDirect3DIndexBuffer9* IndexBuffer;
    int32_t UserVertexShader;
    int32_t UserPixelShader;
    Platform::IDirect3DPixelShader9* PixelShader;
    Platform::IDirect3DVertexDeclaration9* Declaration;
    Platform::IDirect3DVertexShader9* VertexShader;
    Platform::IDirect3DVertexBuffer9* Stream0;
    uint32_t Stream0Stride;
    int32_t ShadeMode;
    Platform::IDirect3DSurface9* RenderTargets[8];
    uint32_t AddressU[16], AddressV[16], AddressW[16];
    int32_t TextureTransformOn[16];
    Platform::D3DMATRIX TextureTransform[16];
    int32_t SpecularEnable;
    Platform::D3DVIEWPORT9 Viewport;
    int32_t ZEnable;
    int32_t ZFunc;
    int32_t ZWriteEnable;
};

extern D3D9DeviceStateCache D3D9State;

// What device creation clears: shaders, declaration, format code, stream and
// index buffer forgotten, both vertex-colour flags 255.
void G_D3D9_State_ClearDeviceObjects();

int G_D3D9_State_SetCullMode(int mode);
int G_D3D9_State_SetDepthBias(int bias);
int G_D3D9_State_SetFillMode(int mode);
int G_D3D9_State_SetShadeMode(int mode);
int G_D3D9_State_SetSpecularEnable(int flag);
int G_D3D9_State_SetZEnable(int flag);
int G_D3D9_State_SetZFunc(int function);
int G_D3D9_State_SetZWriteEnable(int flag);
int G_D3D9_State_SetLighting(int flag);
int G_D3D9_State_SetUseVertexDiffuseColor(int flag);
int G_D3D9_State_SetUseVertexSpecularColor(int flag);
int G_D3D9_State_SetAmbient(uint32_t colour);
int G_D3D9_State_SetFogEnable(int flag);
int G_D3D9_State_SetFogVertexMode(int mode);
int G_D3D9_State_SetFogColor(uint32_t colour);
int G_D3D9_State_SetFogDensity(float density);
int G_D3D9_State_SetFogStartEnd(float start, float end);
int G_D3D9_State_SetMaterial(const Platform::D3DMATERIAL9* material);
int G_D3D9_State_SetLightEnable(int index, int enable);
int G_D3D9_State_SetLightState(int index, const Platform::D3DLIGHT9* light);
int G_D3D9_State_SetSamplingMode(int mode);
int G_D3D9_State_SetSamplerFilter(int sampler, int type, int value);
int G_D3D9_State_SetMaxAnisotropy(int value, int sampler);
int G_D3D9_State_SetTextureAddress(int mode, int sampler);
int G_D3D9_State_SetTextureAddressU(int mode, int sampler);
int G_D3D9_State_SetTextureAddressV(int mode, int sampler);
int G_D3D9_State_SetTextureAddressW(int mode, int sampler);
int G_D3D9_State_SetTextureAddressUVW(int u, int v, int w, int sampler);
int G_D3D9_State_SetTextureTransform(int on, const Matrix4x4F* matrix, int stage);
int G_D3D9_State_ResetTexCoordIndex();
int G_D3D9_State_ViewMatrix(const Matrix4x4F* matrix);
int G_D3D9_State_SetWorldMatrix(const Matrix4x4F* matrix);
int G_D3D9_State_Viewport(const Platform::D3DVIEWPORT9* viewport);
int G_D3D9_State_SetViewportRect(int x1, int y1, int x2, int y2);
int G_D3D9_State_SetScissorRect(const Platform::RECT* rect);
int G_D3D9_State_SetRenderTarget(Platform::IDirect3DSurface9* surface, int index);
int G_D3D9_State_SetVertexShader(Platform::IDirect3DVertexShader9* shader, int user);
int G_D3D9_State_SetPixelShader(Platform::IDirect3DPixelShader9* shader, int user);
int G_D3D9_State_ResetVertexShader(int keepUserShader);
int G_D3D9_State_ResetPixelShader(int keepUserShader);
int G_D3D9_State_SetVertexDeclaration(int format, int skinning, int texcoords);
int G_D3D9_State_SetVertexDeclarationObject(Platform::IDirect3DVertexDeclaration9* declaration);
int G_D3D9_State_SetFVF(uint32_t code);
int G_D3D9_State_SetVertexBuffer(Platform::IDirect3DVertexBuffer9* buffer, uint32_t stride);
int G_D3D9_State_SetIndexBuffer(Platform::IDirect3DIndexBuffer9* buffer);
struct UserDrawSetting;
// Draws what is batched, hands the caller's blend and stage set-up to the
// texture-stage code and marks blend and textures for renewal.
int G_D3D9_State_SetUserDrawSetting(UserDrawSetting* setting, int keepPixelShader, int resolveHandles,
                                    int allowShaders);
// The shader of a "Shader" handle as a built-in one: -1 for a bad handle or
// a shader of the other kind.
int G_D3D9_SetVertexShaderByHandle(int handle);
int G_D3D9_SetPixelShaderByHandle(int handle);
int G_D3D9_State_SetBaseState();
int G_D3D9_State_ReapplyAll();
void G_D3D9_State_UpdateLightingConstants();
int G_D3D9_SetInitialDeviceState();

// The stage caches of the texture-stage and blend-state code that this cache
// writes: texture-coordinate index, result argument and result-to-temporary
// flag of each stage, its texture and six operation and argument values,
// and the number of stages in use.
struct D3D9StageCacheEntry {
    uint32_t TexCoordIndex;
    uint32_t ResultArg;
    int32_t ResultToTemp;
    Platform::IDirect3DBaseTexture9* Texture;
    int32_t AlphaArg1, AlphaArg2, AlphaOp;
    int32_t ColorArg1, ColorArg2, ColorOp;
};
extern D3D9StageCacheEntry D3D9StageCache[16];
extern int32_t D3D9StagesInUse;

}  // namespace VoDov
