// The thin operations the graphics core asks of the Direct3D 11 back end
// beside drawing: fog and lights, matrices, buffer and shader handles,
// shadow maps and their constants, and the reset of the draw state.
#pragma once

#include <cstdint>

namespace VoDov {

struct LightParams;
struct Matrix4x4F;
struct ShaderHandleData;
struct ShadowMapHandleData;
struct VertexBufferHandleData;
struct ConstantBufferHandleData;

int G_D3D11_UpdateBufferData(VertexBufferHandleData* buffer, int first, const void* data, int count);
int G_D3D11_ReleaseVertexBuffer(VertexBufferHandleData* buffer);
int G_D3D11_SetLightEnable(int slot, int on);
int G_D3D11_SetLightState(int slot, const LightParams* light);
int G_D3D11_SetFogColor(uint32_t colour);
int G_D3D11_SetFogEnabled(int on);
int G_D3D11_SetFogMode(int mode);
int G_D3D11_SyncFogEnable();
int G_D3D11_SetFogStartEnd(float start, float end);
int G_D3D11_SetTextureTransform(int use, const Matrix4x4F* matrix);
int G_D3D11_SetViewMatrix(const Matrix4x4F* matrix);
int G_D3D11_SetWorldMatrix(const Matrix4x4F* matrix);
int G_D3D11_ReleaseConstantBuffer(ConstantBufferHandleData* buffer);
// kind 0 vertex, 1 pixel, 2 geometry; the code is copied into the handle.
int G_D3D11_CreateShader(int handle, int kind, const void* code, int size, int freeCode, void* async);
int G_D3D11_ReleaseShader(ShaderHandleData* shader);
// The handle's shader-code size, as the creation kept it.
int GetD3D11ShaderCodeSize(const ShaderHandleData* shader);
int CreateShadowMapD3D11(ShadowMapHandleData* shadowMap, void* async);
int G_D3D11_SetShadowMapParams();
int G_D3D11_SetShadowMapMatrices();
int G_D3D11_ReleaseShadowMap(ShadowMapHandleData* shadowMap);
int G_D3D11_ResetShaderState();
int G_D3D11_ResetDrawState();

}  // namespace VoDov
