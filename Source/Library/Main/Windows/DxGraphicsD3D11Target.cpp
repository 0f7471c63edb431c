/*
 * Chooses the render target and depth buffer that draws go to (a shadow map, a graph, a given view
 * or the screen) and sends the matching viewport and projection. A change of target first flushes
 * queued draws, then empties the texture slots, then resolves the old multi-sampled graph; after
 * that the new colour target is bound and the depth buffer picked to suit it. The choices rest on
 * GraphicsDrawState, whose target handles, surface and mip are read here, and the matrices come
 * from GraphicsMatrices.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Target.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Mask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"

namespace VoDov {

using namespace Platform;

namespace {

D3D11DeviceStateData& S = D3D11DeviceState;

// Queued vertices and model data have to go out while the old target is still bound, or they would
// land on the new one.
void Flush() {
    FlushD3D11Vertices(-1, nullptr);
    FlushPendingModelData();
}

// Clears the draw texture and every shader resource slot before the target changes.
void UnbindTextures() {
    // Direct3D 11 does not allow a texture to be a shader input and a render target at once, and
    // the new target may still be bound for reading. The flags make the next draw prepare its
    // texture and shader again.
    if (S.texture != nullptr || S.applyAll != 0) {
        BindD3D11Texture(nullptr, nullptr);
        S.textureChanged = S.prepareNeeded = S.shaderChoiceDirty = 1;
    }
    ID3D11ShaderResourceView* none[D3D11ShaderResourceSlots] = {};
    G_D3D11_State_SetPSShaderResources(0, D3D11ShaderResourceSlots, none);
}

// An image that records no mip levels still has its base level, so it counts as 1 and the view
// index below stays valid.
int Mips(const GraphImageData* image) { return image->mipCount < 1 ? 1 : image->mipCount; }

// The render-target view of a graph's first tile for a surface and mip, or null.
ID3D11RenderTargetView* GraphView(GraphHandleData* graph, int surface, int mip, ID3D11Texture2D** texture) {
    GraphImageData* image = graph != nullptr ? graph->image : nullptr;
    if (image == nullptr || image->tileCount < 1 || !image->format.drawable) return nullptr;
    D3D11TextureTile* tile = GetD3D11Tile(&image->tiles[0]);
    const int faces = image->format.cubeMap ? 6 : 1;
    // Views are ordered by surface, then mip: in a cube map with 3 mips, surface 2 at mip 1 is
    // view 2 x 3 + 1 = 7 of 18. Using 64 bits keeps a huge surface number from wrapping into
    // range.
    const int64_t at = int64_t(surface) * Mips(image) + mip;
    if (tile->targets == nullptr || at < 0 || at >= int64_t(Mips(image)) * faces) return nullptr;
    *texture = tile->multiSampled != nullptr ? tile->multiSampled : tile->texture;
    return tile->targets[at];
}

void ResolveGraph(GraphHandleData* graph, int surface, int mip) {
    GraphImageData* image = graph != nullptr ? graph->image : nullptr;
    if (image == nullptr || image->tileCount < 1) return;
    D3D11TextureTile* tile = GetD3D11Tile(&image->tiles[0]);
    // Without a multi-sampled texture the draws went straight to the tile's own texture, so there
    // is nothing to resolve.
    if (tile->multiSampled == nullptr) return;
    // The subresource in 64 bits: a surface or mip the image does not have
    // names none.
    // The view list's index (surface x mip count + mip) in 64 bits: one past
    // the list names no subresource.
    const int64_t at = int64_t(surface) * Mips(image) + mip;
    if (at < 0 || at >= int64_t(Mips(image)) * (image->format.cubeMap ? 6 : 1)) return;
    ResolveTileTexture(tile, int(at), TextureFormatTable[image->formatIndex]);
}

}  // namespace

int G_D3D11_SetViewport() {
    if (GD3D11.Context == nullptr) return -1;
    const RECT& clip = GraphicsDrawState.clip;
    if (clip.right == clip.left || clip.bottom == clip.top) return -1;
    // A clip of (100, 50) to (740, 530) becomes a 640 x 480 viewport at (100, 50), with depth 0 to
    // 1.
    const D3D11_VIEWPORT viewport = {float(clip.left), float(clip.top), float(clip.right - clip.left),
                                     float(clip.bottom - clip.top), 0.0f, 1.0f};
    G_D3D11_State_SetViewport(&viewport);
    GraphicsMatrixState& g = GraphicsMatrices;
    G_D3D11_ApplyProjection(g.in2DMode ? &g.matrix2DF : &g.projectionF);
    // Screen pixels to the viewport's clip space for 2-D vertices.
    G_D3D11_State_SetViewportMatrix(g.screenViewportInverseF.m);
    return 0;
}

int G_D3D11_ApplyProjection(const Matrix4x4F*) {
    if (GD3D11.Context == nullptr) return -1;
    GraphicsMatrixState& g = GraphicsMatrices;
    Matrix4x4F m, out;
    // In 3-D the projection is first taken through the viewport matrix, so both modes arrive in
    // screen pixels, which screenViewportInverseF then maps to clip space.
    if (g.in2DMode) m = g.matrix2DF;
    else MultiplyMatrix(&m, &g.projectionF, &g.viewportF);
    MultiplyMatrix(&out, &m, &g.screenViewportInverseF);
    G_D3D11_State_SetProjectionMatrix(out.m);
    return 0;
}

int G_D3D11_SetDrawTarget(int target, int oldSurface, int oldMip, GraphHandleData* graph, GraphHandleData* oldGraph,
                          ShadowMapHandleData* shadowMap, ShadowMapHandleData* oldShadowMap) {
    return G_D3D11_SetDrawTargetWithView(target, oldSurface, oldMip, graph, oldGraph, shadowMap, oldShadowMap,
                                         nullptr, nullptr);
}

// The first of these that is not null wins: shadow map, graph, view; with none, the screen is
// used. Returns -1 only when there is no device context.
int G_D3D11_SetDrawTargetWithView(int, int oldSurface, int oldMip, GraphHandleData* graph, GraphHandleData* oldGraph,
                                  ShadowMapHandleData* shadowMap, ShadowMapHandleData*, ID3D11RenderTargetView* view,
                                  ID3D11DepthStencilView* depthView) {
    if (GD3D11.Context == nullptr) return -1;
    Flush();
    UnbindTextures();
    // This must follow the flush, or the last queued draws would be missing from the resolved
    // texture. The old surface and mip come as arguments because the draw state is read below for
    // the new ones.
    ResolveGraph(oldGraph, oldSurface, oldMip);
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    if (shadowMap != nullptr) {
        auto* objects = reinterpret_cast<D3D11ShadowMapObjects*>(shadowMap->backEnd);
        texture = objects->texture;
        target = objects->target;
    } else if (graph != nullptr) {
        target = GraphView(graph, GraphicsDrawState.surfaceIndex[0], GraphicsDrawState.mipLevel[0], &texture);
    } else if (view != nullptr) {
        ID3D11Resource* resource = nullptr;
        D3D11View_GetResource(view, &resource);
        texture = static_cast<ID3D11Texture2D*>(resource);
        // GetResource adds a reference. It can be given back at once, because the view itself
        // keeps its resource alive.
        if (resource != nullptr) resource->Release();
        target = view;
    } else {
        GetD3D11ScreenTarget(&texture, &target);
    }
    G_D3D11_State_SetRenderTarget(texture, target, 0);
    // While masking is on the draws land on the mask screen instead.
    BindD3D11MaskScreenIfOn();
    G_D3D11_SetTargetDepthBufferWith(depthView);
    DropD3D11MultisampledDepthUnderMask();
    return 0;
}

// Binds slot 0 again from the draw state, without the mask screen that
// G_D3D11_SetDrawTargetWithView may put in its place. It does not flush, resolve or choose a depth
// buffer.
int G_D3D11_BindRealDrawTarget() {
    if (GD3D11.Context == nullptr) return -1;
    const DrawState& d = GraphicsDrawState;
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    if (ShadowMapHandleData* map = d.renderTargets[0] > 0 ? GetShadowMapEntry(d.renderTargets[0]) : nullptr) {
        auto* objects = reinterpret_cast<D3D11ShadowMapObjects*>(map->backEnd);
        texture = objects->texture;
        target = objects->target;
    } else if (GraphHandleData* graph = d.target >= 0 ? GetGraphEntry(d.target) : nullptr) {
        target = GraphView(graph, d.surfaceIndex[0], d.mipLevel[0], &texture);
    } else {
        GetD3D11ScreenTarget(&texture, &target);
    }
    UnbindTextures();
    return G_D3D11_State_SetRenderTarget(texture, target, 0);
}

int G_D3D11_SetRenderTarget(int slot, int handle, int surface, int mip) {
    if (GD3D11.Context == nullptr || !GraphicsSystem.shadersUsable || slot < 0 || slot > 7) return -1;
    Flush();
    UnbindTextures();
    DrawState& d = GraphicsDrawState;
    // The old graph is resolved with its recorded surface and mip, before the code below can reset
    // them.
    if (GraphHandleData* old = d.renderTargets[slot] > 0 ? GetGraphEntry(d.renderTargets[slot]) : nullptr)
        ResolveGraph(old, d.surfaceIndex[slot], d.mipLevel[slot]);
    if (GraphHandleData* graph = handle > 0 ? GetGraphEntry(handle) : nullptr) {
        ID3D11Texture2D* texture = nullptr;
        ID3D11RenderTargetView* view = GraphView(graph, surface, mip, &texture);
        if (view == nullptr) return -1;
        G_D3D11_State_SetRenderTarget(texture, view, slot);
        if (slot == 0) G_D3D11_SetTargetDepthBufferWith(nullptr);
        return 0;
    }
    d.renderTargets[slot] = slot == 0 ? d.renderTargets[0] : 0;
    d.surfaceIndex[slot] = d.mipLevel[slot] = 0;
    G_D3D11_State_SetRenderTarget(nullptr, nullptr, slot);
    return 0;
}

// A shadow map brings its own depth buffer and comes before everything else, then a given view,
// then the depth graph, the target's own depth or the screen's, as sizes allow. The handles are
// read from the draw state.
int G_D3D11_SetTargetDepthBufferWith(ID3D11DepthStencilView* view) {
    if (GD3D11.Context == nullptr) return -1;
    const DrawState& d = GraphicsDrawState;
    auto screen = [] {
        return G_D3D11_State_SetDepthTarget(D3D11ScreenDepthBuffer.texture, D3D11ScreenDepthBuffer.view);
    };
    if (ShadowMapHandleData* map = d.renderTargets[0] > 0 ? GetShadowMapEntry(d.renderTargets[0]) : nullptr) {
        auto* objects = reinterpret_cast<D3D11ShadowMapObjects*>(map->backEnd);
        return G_D3D11_State_SetDepthTarget(objects->depth, objects->depthView);
    }
    if (view != nullptr) {
        ID3D11Resource* resource = nullptr;
        D3D11View_GetResource(view, &resource);
        if (resource != nullptr) resource->Release();
        return G_D3D11_State_SetDepthTarget(static_cast<ID3D11Texture2D*>(resource), view);
    }
    GraphHandleData* target = d.renderTargets[0] > 0 ? GetGraphEntry(d.renderTargets[0]) : nullptr;
    GraphHandleData* depth = d.depthTarget > 0 ? GetGraphEntry(d.depthTarget) : nullptr;
    // The target's mip also selects the depth view, so that the depth level shrinks along with the
    // colour level.
    const int mip = d.mipLevel[0];
    auto own = [mip](GraphHandleData* graph) -> D3D11TextureTile* {
        GraphImageData* image = graph->image;
        if (image == nullptr || image->tileCount < 1) return nullptr;
        D3D11TextureTile* tile = GetD3D11Tile(&image->tiles[0]);
        return tile->depth != nullptr && tile->depthViews != nullptr && mip < Mips(image) ? tile : nullptr;
    };
    if (target == nullptr) {
        // When no graph is the target, a depth graph is used only if its size equals the draw size
        // exactly; otherwise the screen's depth buffer serves.
        if (depth == nullptr || depth->width != d.drawWidth || depth->height != d.drawHeight) return screen();
        D3D11TextureTile* tile = own(depth);
        return tile != nullptr ? G_D3D11_State_SetDepthTarget(tile->depth, tile->depthViews[mip]) : screen();
    }
    // A depth graph must cover the target in both directions. For a 640 x 480 target, a 512 x 512
    // one is too narrow, so the target's own depth is tried instead.
    if (depth == nullptr || depth->width < target->width || depth->height < target->height) {
        if (D3D11TextureTile* tile = own(target)) return G_D3D11_State_SetDepthTarget(tile->depth, tile->depthViews[mip]);
        // The screen's depth buffer stands in only at an identical size; failing that, the target
        // is drawn without depth.
        if (target->width == D3D11ScreenDepthBuffer.width && target->height == D3D11ScreenDepthBuffer.height)
            return screen();
        return G_D3D11_State_SetDepthTarget(nullptr, nullptr);
    }
    D3D11TextureTile* tile = own(depth);
    return tile != nullptr ? G_D3D11_State_SetDepthTarget(tile->depth, tile->depthViews[mip]) : screen();
}

int G_D3D11_UpdateTargetAlphaState() {
    const DrawState& d = GraphicsDrawState;
    int alpha = 0;
    bool othersEmpty = true;
    for (int k = 1; k < 8; ++k) othersEmpty &= d.renderTargets[k] <= 0;
    const int t = d.renderTargets[0];
    // Alpha counts only when slot 0 holds the sole target and it is a hardware-texture graph with
    // an alpha channel; for the screen or several targets the answer is 0.
    if (othersEmpty && t > 0) {
        GraphHandleData* graph = GetGraphEntry(t);
        alpha = graph != nullptr && graph->image != nullptr && graph->image->format.hardwareTexture &&
                        graph->image->format.alphaChannel
                    ? 1
                    : 0;
    }
    // The shader is chosen again only when the answer changes, so repeated calls with the same
    // target cost no new preparation.
    if (alpha != D3D11TargetHasAlpha) {
        D3D11TargetHasAlpha = alpha;
        S.shaderChoiceDirty = 1;
        S.prepareNeeded = 1;
    }
    return 0;
}

}  // namespace VoDov
