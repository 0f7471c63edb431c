// Where the Direct3D 11 back end draws: the draw target and the render-target
// slots, the depth target that goes with them, the viewport and the 2-D
// projection, and whether the target has an alpha channel.
#pragma once

#include "Source/Platform/D3D11.h"

namespace VoDov {

struct GraphHandleData;
struct ShadowMapHandleData;
struct Matrix4x4F;

int G_D3D11_SetViewport();
int G_D3D11_ApplyProjection(const Matrix4x4F* matrix);
int G_D3D11_SetDrawTarget(int target, int oldSurface, int oldMip, GraphHandleData* graph, GraphHandleData* oldGraph,
                          ShadowMapHandleData* shadowMap, ShadowMapHandleData* oldShadowMap);
int G_D3D11_SetDrawTargetWithView(int target, int oldSurface, int oldMip, GraphHandleData* graph,
                                  GraphHandleData* oldGraph, ShadowMapHandleData* shadowMap,
                                  ShadowMapHandleData* oldShadowMap, Platform::ID3D11RenderTargetView* view,
                                  Platform::ID3D11DepthStencilView* depthView);
// Render target 0 = the draw target itself (shadow map, graph or screen),
// whatever the mask.
int G_D3D11_BindRealDrawTarget();
int G_D3D11_SetRenderTarget(int slot, int graph, int surface, int mip);
int G_D3D11_SetTargetDepthBufferWith(Platform::ID3D11DepthStencilView* view);
int G_D3D11_UpdateTargetAlphaState();

}  // namespace VoDov
