// The Direct3D 9 back end's operations on draw and render targets, the depth
// buffer that goes with a target, viewport and projection, the colour of the
// 2-D vertices, the blend image, fog and lights, and the vertex grid of the
// free-quadrangle draw.
#pragma once

#include <cstdint>

namespace Platform {
struct D3DMATRIX;
}

namespace VoDov {

struct GraphHandleData;
struct ShadowMapHandleData;
struct LightParams;
struct Matrix4x4F;

// The colour of the 2-D vertices: blend parameter (255 in blend mode 0) and
// draw brightness.
extern uint32_t D3D9DrawColor;
// 1 while the draw target is a single graph with an alpha channel.
extern int32_t D3D9TargetHasAlpha;

int G_D3D9_SetDrawTarget(int newTarget, int oldSurface, int oldMip, GraphHandleData* newGraph,
                         GraphHandleData* oldGraph, ShadowMapHandleData* newShadowMap, ShadowMapHandleData* oldShadowMap);
// Slots 1-7 only; any other slot gives -1.
int G_D3D9_SetRenderTarget(int slot, int graph, int surface, int mip);
int G_D3D9_SetTargetDepthBuffer();
int G_D3D9_CheckDrawableGraph(int handle, GraphHandleData* graph);
int G_D3D9_UpdateTargetAlphaState();
int G_D3D9_SetViewport(int left, int top, int right, int bottom);
int G_D3D9_ApplyProjection(const Matrix4x4F* matrix);
int G_D3D9_UpdateProjectionConstants();
int G_D3D9_UpdateBlendState();
int G_D3D9_SetAddedDrawColor(int red, int green, int blue);
int G_D3D9_SetBlendImage(GraphHandleData* graph, int kind, int param1, int param2);
// The model shader choice renewed from the state cache; 0.
int G_D3D9_RefreshShaderSelection();
// The same, then the next draw renews its blend state and preparation; 0.
int G_D3D9_ResetShaderState();
// Switches the device's dialog-box mode, ending an open scene first; 0.
int G_D3D9_SetDialogMode(int flag);
// W x H vertices of 28 bytes as one strip of indexed rows; -1 below 2
// columns or rows, above 499 columns (a row pair fills the index buffer) or
// above 65536 vertices (16-bit indices).
int G_D3D9_DrawVertexGrid(const void* vertices, int columns, int rows);
// The indices the grid draw sends, for the tests: count of the last call.
extern int32_t D3D9GridIndexCount;

}  // namespace VoDov
