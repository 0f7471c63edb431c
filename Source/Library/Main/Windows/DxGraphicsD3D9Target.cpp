/*
 * Switches the Direct3D 9 device between draw targets, picks the matching depth surface, and sends
 * the viewport, projection and a few shader constants. A target change first sends batched
 * vertices and model work, closes the scene and drops the draw texture; it then copies the old
 * graph's multisampled picture into its texture and binds the new surface through the state cache.
 * The depth choice reads GraphicsDrawState, so that state must be up to date before it runs.
 * Changes of blending and texture mostly raise dirty flags in the shared D3D9Draw. The vertex grid
 * goes straight to the device as indexed strips.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

uint32_t D3D9DrawColor = 0xFFFFFFFF;
int32_t D3D9TargetHasAlpha = 0;
int32_t D3D9GridIndexCount = 0;

namespace {

// While the flag is up, setters carry on even for an unchanged value and leave out the flush that
// otherwise comes before a change.
bool ApplyAll() { return D3D9Draw.ApplyAll != 0; }

// Draws what is batched, completes model work and ends an open scene.
void FlushAndEndScene() {
    // The queued work belongs to the target still bound, and draw calls must lie between
    // BeginScene and EndScene, so both flushes come before the scene is closed.
    FlushPendingVertices(0);
    FlushPendingModelData();
    if (D3D9SceneOpen != 0) {
        D3D9_EndScene();
        D3D9SceneOpen = 0;
    }
}

// A graph that becomes a target is never still the texture of the next draw.
void DropDrawTexture() {
    D3D9DrawSettings& p = D3D9Draw;
    // With no texture selected there is nothing to flush or renew, unless everything is being
    // reapplied.
    if (p.Texture == nullptr && !ApplyAll()) return;
    if (!ApplyAll()) FlushPendingVertices(0);
    if (p.Texture != nullptr) p.BlendDirty = 1;
    p.TextureDirty = 1;
    p.Texture = nullptr;
    p.PrepareNeeded = 1;
}

// Gives null for a missing graph, an image without tiles or an image that is not a hardware
// texture, so callers need to test just the result. Further tiles of a divided image are not
// looked at.
D3D9TileObjects* FirstTile(const GraphHandleData* graph) {
    if (graph == nullptr || graph->image == nullptr || graph->image->tileCount <= 0 ||
        graph->image->format.hardwareTexture == 0)
        return nullptr;
    return D3D9TileObjectsOf(&graph->image->tiles[0]);
}

// An index outside 0 to 5 falls back to surface 0: both -1 and 6 give Surfaces[0].
IDirect3DSurface9* FaceSurface(D3D9TileObjects* o, int surface) {
    return o->Surfaces[surface >= 0 && surface < 6 ? surface : 0];
}

// Zero and negative values never reach the handle table; they give null, which callers treat as no
// graph.
GraphHandleData* GraphOf(int handle) { return handle > 0 ? GetGraphEntry(handle) : nullptr; }

}  // namespace

// The new target is chosen in a fixed order: the mask surface while the mask screen is on, then a
// shadow map, then the first tile of a graph, and the screen if none of these applies.
int G_D3D9_SetDrawTarget(int, int oldSurface, int, GraphHandleData* newGraph, GraphHandleData* oldGraph,
                         ShadowMapHandleData* newShadowMap, ShadowMapHandleData*) {
    if (D3D9.Device == nullptr) return -1;
    FlushAndEndScene();
    DropDrawTexture();
    // What was drawn into a multisampled graph goes into its texture.
    if (D3D9TileObjects* old = FirstTile(oldGraph); old != nullptr && old->Multisample != nullptr)
        D3D9_StretchRect(old->Multisample, nullptr, FaceSurface(old, oldSurface), nullptr, D3DTEXF_NONE);
    IDirect3DSurface9* target = nullptr;
    if (IsMaskScreenEnabled() != 0 && MaskDrawSurfaceD3D9 != nullptr) {
        target = MaskDrawSurfaceD3D9;
    } else if (newShadowMap != nullptr) {
        target = D3D9ShadowMapObjectsOf(newShadowMap)->Surface;
    } else if (D3D9TileObjects* o = FirstTile(newGraph)) {
        // A multisampled graph is drawn through its separate surface; its texture receives the
        // picture when the target is left, by the stretch above.
        target = o->Multisample != nullptr ? o->Multisample : FaceSurface(o, GraphicsDrawState.surfaceIndex[0]);
    } else {
        target = D3D9.SubBackBufferSurface != nullptr ? D3D9.SubBackBufferSurface : D3D9Info.BackBuffer;
    }
    G_D3D9_State_SetRenderTarget(target, 0);
    // This reads the target from GraphicsDrawState and not from the arguments here, so the state
    // must already name the new target.
    G_D3D9_SetTargetDepthBuffer();
    return 0;
}

// Binding a graph does not write renderTargets or surfaceIndex; just the clearing path at the end
// does.
int G_D3D9_SetRenderTarget(int slot, int handle, int surface, int) {
    if (slot < 1 || slot > 7 || !GraphicsSystem.shadersUsable || D3D9.Device == nullptr) return -1;
    FlushAndEndScene();
    DropDrawTexture();
    DrawState& d = GraphicsDrawState;
    // The old graph is found through the recorded handle, so its picture must be copied before
    // that entry is cleared below.
    if (D3D9TileObjects* old = FirstTile(GraphOf(d.renderTargets[slot])); old != nullptr && old->Multisample != nullptr)
        D3D9_StretchRect(old->Multisample, nullptr, FaceSurface(old, d.surfaceIndex[slot]), nullptr, D3DTEXF_NONE);
    if (GraphHandleData* graph = GraphOf(handle)) {
        D3D9TileObjects* o = FirstTile(graph);
        // A graph that cannot be drawn to leaves the slot's binding as it was, though the batch
        // has been sent and the draw texture dropped by now.
        if (o == nullptr || graph->image->format.drawable == 0) return -1;
        G_D3D9_State_SetRenderTarget(o->Multisample != nullptr ? o->Multisample : FaceSurface(o, surface), slot);
        return 0;
    }
    d.renderTargets[slot] = 0;
    d.surfaceIndex[slot] = 0;
    G_D3D9_State_SetRenderTarget(nullptr, slot);
    return 0;
}

// Direct3D 9 does not allow a depth surface smaller than the colour target, so the sizes decide
// which candidate is taken.
int G_D3D9_SetTargetDepthBuffer() {
    if (D3D9.Device == nullptr) return 0;
    const DrawState& d = GraphicsDrawState;
    IDirect3DSurface9* depth = nullptr;
    GraphHandleData* target = GraphOf(d.renderTargets[0]);
    GraphHandleData* depthGraph = GraphOf(d.depthTarget);
    D3D9TileObjects* depthTile = FirstTile(depthGraph);
    ShadowMapHandleData* map = d.renderTargets[0] > 0 ? GetShadowMapEntry(d.renderTargets[0], 1) : nullptr;
    if (map != nullptr) {
        depth = D3D9ShadowMapObjectsOf(map)->Depth;
    } else if (IsMaskScreenEnabled() != 0 && MaskDrawSurfaceD3D9 != nullptr) {
        depth = D3D9.ScreenDepthSurface;
    } else if (target != nullptr) {
        // The selected depth graph comes first, then the target's own depth surface, then the
        // screen's. A 512 x 512 depth graph serves a 512 x 256 target but not one of 640 x 480. If
        // the target has no depth of its own and is larger than the screen's depth surface, null
        // is bound and drawing goes on without a depth buffer.
        D3D9TileObjects* own = FirstTile(target);
        if (depthTile != nullptr && depthTile->Depth != nullptr && depthGraph->width >= target->width &&
            depthGraph->height >= target->height)
            depth = depthTile->Depth;
        else if (own != nullptr && own->Depth != nullptr)
            depth = own->Depth;
        else if (target->width > D3D9.ScreenDepthWidth || target->height > D3D9.ScreenDepthHeight)
            depth = nullptr;
        else
            depth = D3D9.ScreenDepthSurface;
    } else {
        const int w = d.drawWidth > 0 ? d.drawWidth : GraphicsSystem.screenWidth;
        const int h = d.drawHeight > 0 ? d.drawHeight : GraphicsSystem.screenHeight;
        if (depthTile != nullptr && depthTile->Depth != nullptr && depthGraph->width >= w && depthGraph->height >= h)
            depth = depthTile->Depth;
        else
            depth = D3D9.ScreenDepthSurface;
    }
    D3D9_SetDepthStencilSurface(depth);
    return 0;
}

// A null graph passes with 0; otherwise the graph must be drawable, have a hardware tile and own a
// depth surface.
int G_D3D9_CheckDrawableGraph(int, GraphHandleData* graph) {
    if (graph == nullptr) return 0;
    D3D9TileObjects* o = FirstTile(graph);
    return o != nullptr && graph->image->format.drawable != 0 && o->Depth != nullptr ? 0 : -1;
}

int G_D3D9_UpdateTargetAlphaState() {
    const DrawState& d = GraphicsDrawState;
    int alpha = 0;
    bool others = false;
    // One extra target in slots 1 to 7 is enough to make the result 0, whatever slot 0 holds.
    for (int k = 1; k < 8; ++k) others |= d.renderTargets[k] > 0;
    const int t = d.renderTargets[0];
    if (!others && t != -2 && t != -4 && t != -3 && t != -16) {
        GraphHandleData* graph = GraphOf(t);
        alpha = graph != nullptr && graph->image != nullptr && graph->image->format.hardwareTexture != 0 &&
                        graph->image->format.alphaChannel != 0
                    ? 1
                    : 0;
    }
    // The blend state is marked for renewal just when the answer flips, so repeated calls cost
    // nothing.
    if (alpha != D3D9TargetHasAlpha) {
        D3D9TargetHasAlpha = alpha;
        D3D9Draw.BlendDirty = 1;
        GraphicsDrawState.changed = 1;
    }
    return 0;
}

int G_D3D9_SetViewport(int left, int top, int right, int bottom) {
    if (D3D9.Device == nullptr || right == left || bottom == top) return -1;
    // The sizes as the unsigned fields take them (wrapped), as the state
    // cache's rectangle setter forms them: no difference of two ends can
    // step past the int range on the way.
    const D3DVIEWPORT9 viewport{DWORD(left), DWORD(top), DWORD(right) - DWORD(left), DWORD(bottom) - DWORD(top), 0.0f,
                                1.0f};
    G_D3D9_State_Viewport(&viewport);
    const RECT area{left, top, right, bottom};
    G_D3D9_State_SetScissorRect(&area);
    G_D3D9_UpdateProjectionConstants();
    GraphicsMatrices.projectionSent = 1;
    return 0;
}

// The argument is ignored; the matrix comes from GraphicsMatrices. In 2-D mode that is matrix2DF,
// otherwise the projection combined with the viewport matrix, and either is then multiplied with
// the inverse screen viewport.
int G_D3D9_ApplyProjection(const Matrix4x4F*) {
    GraphicsMatrixState& g = GraphicsMatrices;
    Matrix4x4F m, out;
    if (g.in2DMode) m = g.matrix2DF;
    else MultiplyMatrix(&m, &g.projectionF, &g.viewportF);
    MultiplyMatrix(&out, &m, &g.screenViewportInverseF);
    if (D3D9.Device == nullptr) return 0;
    D3DMATRIX d{};
    std::memcpy(&d, out.m, sizeof d);
    D3D9_SetTransform(D3DTS_PROJECTION, &d);
    // The fixed pipeline takes the matrix as it is, while the shader constants take rows and
    // columns swapped: out.m[3][0] lands in transposed[0][3].
    float transposed[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed[r][c] = out.m[c][r];
    G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 0, 0, 2, transposed, 4, 1);
    return 0;
}

int G_D3D9_UpdateProjectionConstants() { return G_D3D9_ApplyProjection(nullptr); }

int G_D3D9_UpdateBlendState() {
    const DrawState& d = GraphicsDrawState;
    // Only the low eight bits of the parameter count. Parameter 128 with brightness 0xFFFFFF gives
    // 0x80FFFFFF; in blend mode 0 the same brightness gives 0xFFFFFFFF.
    const uint32_t alpha = d.blendMode != 0 ? uint32_t(d.blendParam & 0xFF) : 255u;
    D3D9DrawColor = alpha << 24 | (d.drawBright & 0xFFFFFF);
    return 0;
}

int G_D3D9_RefreshShaderSelection() {
    G_D3D9_RefreshModelShaderIndex();
    return 0;
}

int G_D3D9_ResetShaderState() {
    G_D3D9_RefreshModelShaderIndex();
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

int G_D3D9_SetDialogMode(int flag) {
    if (D3D9.Device == nullptr) return 0;
    // The mode cannot change inside a scene; the next draw opens a new one.
    G_D3D9_EndSceneIfOpen();
    D3D9_SetDialogBoxMode(flag);
    return 0;
}

// The arguments are not used; the colour is read from addedColourF, which must be set before the
// call. Batched work goes out first so that it is still drawn with the old constant.
int G_D3D9_SetAddedDrawColor(int, int, int) {
    if (!ApplyAll()) {
        FlushPendingVertices(0);
        FlushPendingModelData();
    }
    const float* c = GraphicsDrawState.addedColourF;
    const float values[4] = {0.0f, c[0], c[1], c[2]};
    G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 3, 0, 22, values, 1, 1);
    return 0;
}

int G_D3D9_SetBlendImage(GraphHandleData* graph, int, int param1, int param2) {
    if (D3D9.Device == nullptr) return -1;
    if (FirstTile(graph) != nullptr) {
        const GraphTextureTile& tile = graph->image->tiles[0];
        G_D3D9_SetDrawBlendTexture(D3D9PlainTextureOf(&tile), tile.textureWidth, tile.textureHeight);
        const int params[2] = {param1, param2};
        G_D3D9_SetDrawBlendImageParam(GraphicsDrawState.blendImageKind, params);
        return 0;
    }
    // A missing graph, or one without a hardware tile, switches the blend image off.
    GraphicsDrawState.blendImage = -1;
    D3D9DrawSettings& p = D3D9Draw;
    if (!ApplyAll() && p.BlendTexture == nullptr) return 0;
    if (!ApplyAll()) FlushPendingVertices(0);
    p.TextureDirty = 1;
    p.PrepareNeeded = 1;
    if (p.BlendTexture != nullptr) p.BlendDirty = 1;
    p.BlendTexture = nullptr;
    return 0;
}

int G_D3D9_DrawVertexGrid(const void* vertices, int columns, int rows) {
    if (D3D9.Device == nullptr) return 0;
    // A row pair takes 2 x (W + 1) entries of the 1000-entry index buffer.
    // Indices are 16 bits: a grid of more vertices cannot be named.
    if (columns < 2 || rows < 2 || columns > 499 || int64_t(columns) * rows > 65536) return -1;
    FlushPendingVertices(0);
    FlushPendingModelData();
    // Each row pair becomes a strip, and repeated indices join the pairs. A 3 x 3 grid gives 3 0 4
    // 1 5 2, then 2 and 6 as joints, then 6 3 7 4 8 5: 14 indices and 12 triangles, 4 of them
    // without area.
    uint16_t indices[1000];
    int n = 0;
    D3D9GridIndexCount = 0;
    auto draw = [&] {
        G_D3D9_SelectVertexInput(2);
        D3D9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, UINT(columns * rows), UINT(n - 2), indices, D3DFMT_INDEX16,
                                    vertices, 28);
        ++GraphicsDrawCallCount;
        D3D9GridIndexCount += n;
    };
    for (int r = 0; r <= rows - 2; ++r) {
        const int v = r * columns;
        // A row pair needs up to 2 x columns entries and two joints. With 499 columns that is
        // 1000, so each pair is drawn by itself.
        if (n + 2 * (columns + 1) > 1000) {
            draw();
            n = 0;
        } else if (n != 0) {
            indices[n++] = uint16_t(v + columns);
        }
        for (int c = 0; c < columns; ++c) {
            indices[n++] = uint16_t(v + c + columns);
            indices[n++] = uint16_t(v + c);
        }
        // This joint and the one at the start of the next pair add two indices, an even number, so
        // the winding of the following triangles stays the same.
        if (r != rows - 2) {
            indices[n] = indices[n - 1];
            ++n;
        }
    }
    if (n != 0) draw();
    return 0;
}

}  // namespace VoDov
