/*
 * Runs image filters and two-image blends on Direct3D 9 as pixel-shader passes over one textured
 * quad. GFilter_D3D9_Begin fixes the pass count, puts the caller's draw state aside in the shared
 * D3D9FilterSaved and sets neutral state; GFilter_D3D9_End brings the old state back. Between them
 * GFilter_D3D9_PassTargets chooses the textures a pass reads and writes, and a filter function
 * fills shader constants and goes through RunSide or Draw to GFilter_D3D9_DrawPass, which issues
 * the quad. GFilter_D3D9_Finish passes the last result to the shared finishing code. Work textures
 * and shader handles sit in global tables, so later operations can use them again.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Filter.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Lookup.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9UserShader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace VoDov {

using namespace Platform;

// Indexed by float or not, 32 bits per channel or not, width class, height class and slot. The two
// slots let a pass read one work texture while it writes another of the same size and format.
int32_t D3D9FilterWorkGraphs[2][2][D3D9FilterWorkSizes][D3D9FilterWorkSizes][2] = {};
// Holds one level of saved state. A second GFilter_D3D9_Begin before GFilter_D3D9_End would store
// the filter's own settings over the caller's, so operations must not be nested.
D3D9FilterSavedState D3D9FilterSaved = {};

namespace {

// These are values of op->code that Begin treats specially. They apply only while blendFlag is
// clear, because for a blend the same field indexes the table of blend shaders instead.
constexpr int GaussCode = 1, HsbCode = 5, HsbPmaCode = 23, GradientMapCode = 9, SsaoCode = 19, FloatScaleCode = 20;

// The operation under way splits hue, saturation and brightness into two
// passes: the first half's numbers go through a float work texture.
bool hsbSplit = false;

bool ShadersOn() { return GraphicsSystem.shadersUsable != 0; }

// A pass end's kind: float flag and bits per channel; false when the handle
// names nothing.
bool KindOf(int handle, int* floatFlag, int* bits) {
    // Handle -2 is the back buffer, as in Resolve; it counts as an integer format with the
    // screen's colour depth.
    if (handle == -2) {
        *floatFlag = 0;
        *bits = GraphicsSystem.colourDepth;
        return true;
    }
    if (GraphHandleData* graph = GetGraphEntry(handle)) {
        // An integer image reports 8 bits whatever its real depth. That does no harm to the choice
        // of work texture, since GFilter_D3D9_GetWorkTexture looks at the bits only for float
        // formats.
        const bool isFloat = graph->image != nullptr && graph->image->format.floatChannels != 0;
        *floatFlag = isFloat ? 1 : 0;
        *bits = isFloat ? (graph->image->format.bitsPerChannel >= 32 ? 32 : 16) : 8;
        return true;
    }
    if (ShadowMapHandleData* map = GetShadowMapEntry(handle)) {
        (void)map;
        *floatFlag = 1;
        *bits = 16;
        return true;
    }
    return false;
}

// Gives the Direct3D objects of tile 0, or null when the graph has no image, no tiles or no
// hardware texture. Callers that draw through it see tile 0 alone; CopyTilesInto is the one that
// walks over all pieces of a graph.
D3D9TileObjects* FirstTile(const GraphHandleData* graph) {
    if (graph == nullptr || graph->image == nullptr || graph->image->tileCount <= 0 ||
        graph->image->format.hardwareTexture == 0)
        return nullptr;
    return D3D9TileObjectsOf(&graph->image->tiles[0]);
}

// Copies every texture tile of the graph into the work graph at the tile's
// place relative to the graph: one textured quad per piece of the graph (a
// sub-image's tiles reach beyond it), written as it is (no blending, point
// sampling, the image's alpha kept).
int CopyTilesInto(GraphHandleData* graph, int work) {
    GraphHandleData* target = GetGraphEntry(work);
    D3D9TileObjects* out = FirstTile(target);
    if (graph->image == nullptr || out == nullptr || out->Surfaces[0] == nullptr) return -1;
    // Vertices still queued were meant for the render target in force until now, so they go out
    // before it is switched.
    G_D3D9_FlushVertices(0);
    G_D3D9_State_SetRenderTarget(out->Surfaces[0], 0);
    DrawState& d = GraphicsDrawState;
    // The three settings are put back after the loop, also when a piece fails, because the loop
    // ends through its condition and not through a return.
    const int blendMode = d.blendMode, blendParam = d.blendParam, sampling = d.samplingMode;
    SetDrawBlendState(14, 255);
    SetDrawSamplingMode(0);
    struct Corner {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    int result = 0;
    for (int p = 0; p < graph->pieceCount && result == 0; ++p) {
        const GraphDrawPiece& piece = graph->pieces[p];
        if (piece.tile == nullptr) continue;
        // Corners in graph pixels with their texture coordinates.
        const GraphDrawVertex* q = piece.vertices;
        // Corners 0 and 3 are opposite ones and give the whole rectangle. Direct3D 9 has pixel
        // centres at whole coordinates, so the half-pixel shift lays texels exactly on pixels: a
        // piece from 0 to 64 is drawn from -0.5 to 63.5.
        const float x0 = q[0].x - 0.5f, y0 = q[0].y - 0.5f, x1 = q[3].x - 0.5f, y1 = q[3].y - 0.5f;
        Corner quad[4] = {{x0, y0, 0, 1, 0xFFFFFFFF, q[0].u, q[0].v},
                          {x1, y0, 0, 1, 0xFFFFFFFF, q[1].u, q[0].v},
                          {x0, y1, 0, 1, 0xFFFFFFFF, q[0].u, q[2].v},
                          {x1, y1, 0, 1, 0xFFFFFFFF, q[1].u, q[2].v}};
        result = G_D3D9_DrawUserVertexList(quad, 4, D3DPT_TRIANGLESTRIP, graph, 0x1, 0, 0, 0, 0, p, 0);
    }
    SetDrawSamplingMode(sampling);
    SetDrawBlendState(blendMode, blendParam);
    return result;
}

}  // namespace

// Settles how many passes the operation takes, then opens the scene and saves the draw state. A
// blend or a hue filter in mode 1 takes one pass, Gauss and the other hue modes take two, and the
// remaining codes take one. Each call needs a matching GFilter_D3D9_End.
int GFilter_D3D9_Begin(GraphFilterOperation* op, const GraphFilterParams* params) {
    op->passCount = -1;
    op->workTargetFlag = 0;
    if (op->blendFlag) {
        op->passCount = 1;
    } else if ((op->code == HsbCode || op->code == HsbPmaCode) && params != nullptr && params->hsbMode == 1) {
        op->passCount = 1;
    } else {
        if (op->code == GradientMapCode && params != nullptr && params->gradientGraph > 0 &&
            params->gradientGraph == GraphicsDrawState.target) {
            // The map being drawn to: what was drawn reaches its texture first.
            D3D9TileObjects* o = FirstTile(GetGraphEntry(params->gradientGraph));
            if (o != nullptr && o->Multisample != nullptr) {
                // The scene is closed for the surface copy; G_D3D9_BeginSceneIfNeeded further down
                // opens it again before the passes.
                G_D3D9_EndSceneIfOpen();
                D3D9_StretchRect(o->Multisample, nullptr, o->Surfaces[0], nullptr, D3DTEXF_NONE);
            }
        }
        op->passCount = (op->code == GaussCode || op->code == HsbCode || op->code == HsbPmaCode) ? 2 : 1;
        op->workTargetFlag = op->code == GaussCode ? 1 : 0;
    }
    // Every filter operation goes through work textures here, except the
    // codes without a side on this back end: nothing is drawn for them, and
    // a work texture copied back would overwrite the destination.
    op->workTargetFlag = 1;
    if (!op->blendFlag && (op->code == SsaoCode || op->code == FloatScaleCode)) {
        op->passCount = 1;
        op->workTargetFlag = 0;
    }
    // Without shaders PassTargets returns the destination itself, so there is no intermediate
    // result for a second pass to read.
    if (!ShadersOn()) op->passCount = 1;
    // Must come after the pass count is final, so that it is set only when both hue passes really
    // run. PassTargets reads it to choose the float work texture for the first one.
    hsbSplit = !op->blendFlag && (op->code == HsbCode || op->code == HsbPmaCode) && op->passCount == 2;
    G_D3D9_BeginSceneIfNeeded();
    GFilter_D3D9_PushDrawParam(&D3D9FilterSaved, op->outputBlendMode);
    return 0;
}

// Besides the draw state this gives back the depth surface reference taken at the start, so it is
// needed even when a pass has failed.
int GFilter_D3D9_End() { return GFilter_D3D9_PopDrawParam(&D3D9FilterSaved); }

// Saves render targets, draw settings and the depth surface, then sets plain state for the passes:
// no depth test, fog, lighting or depth surface, and only render target 0 attached.
void GFilter_D3D9_PushDrawParam(D3D9FilterSavedState* saved, int blendMode) {
    // Kept between 1 and 8, the size of the saved array, so target 0 is saved even if the device
    // reports no count. Entries past the count become null, which PopDrawParam reads as nothing to
    // restore.
    const int count = std::clamp<int>(int(D3D9Info.Caps.NumSimultaneousRTs), 1, 8);
    for (int i = 0; i < 8; ++i) {
        saved->renderTargets[i] = i < count ? D3D9State.RenderTargets[i] : nullptr;
        // Extra targets are detached so that a pass writes to one surface only. Target 0 stays,
        // because Direct3D 9 does not accept a null there; DrawPass replaces it.
        if (i >= 1 && i < count && saved->renderTargets[i] != nullptr) G_D3D9_State_SetRenderTarget(nullptr, i);
    }
    DrawState& d = GraphicsDrawState;
    saved->depthTest = d.depthTest;
    saved->blendMode = d.blendMode;
    saved->blendParam = d.blendParam;
    saved->samplingMode = d.samplingMode;
    saved->alphaTestMode = d.alphaTestMode;
    saved->alphaTestParam = d.alphaTestRef;
    saved->fogEnabled = d.fogEnabled;
    // The draw state keeps a disabled flag while SetLightingEnabled takes an enabled one, so the
    // value is turned round here and PopDrawParam can pass it on directly.
    saved->lightingOn = d.lightingDisabled ? 0 : 1;
    SetDepthTestEnabled(0);
    // An output blend mode of 0 is replaced by 14, the mode CopyTilesInto also uses to write
    // pixels as they are.
    SetDrawBlendState(blendMode == 0 ? 14 : blendMode, 255);
    // Mode 1 is what passes with the linear option run under; Draw switches to mode 0 for the
    // others.
    SetDrawSamplingMode(1);
    SetAlphaTestMode(8, 0);
    SetFogEnabled(0);
    SetLightingEnabled(0);
    saved->depthStencil = nullptr;
    // The getter adds a reference, which PopDrawParam releases. The surface is detached because
    // Direct3D 9 wants a depth surface at least as large as the render target and with the same
    // multisampling, which a work texture need not match.
    if (D3D9.Device != nullptr && D3D9_GetDepthStencilSurface(&saved->depthStencil) == S_OK) {
        D3D9_SetDepthStencilSurface(nullptr);
    } else {
        // With no depth surface bound the getter fails; null then tells PopDrawParam to leave the
        // binding alone.
        saved->depthStencil = nullptr;
    }
}

// Undoes GFilter_D3D9_PushDrawParam. The device part is skipped without a device, but the draw
// settings are restored in either case, so the caller's state does not keep the filter's values.
int GFilter_D3D9_PopDrawParam(D3D9FilterSavedState* saved) {
    if (D3D9.Device != nullptr) {
        if (saved->depthStencil != nullptr) {
            D3D9_SetDepthStencilSurface(saved->depthStencil);
            // Balances the reference from D3D9_GetDepthStencilSurface; the pointer is then cleared
            // so that a second call cannot release it again.
            D3D9_ReleaseQueued(saved->depthStencil, 0);
        }
        saved->depthStencil = nullptr;
        for (int i = 0; i < 8; ++i)
            if (saved->renderTargets[i] != nullptr) G_D3D9_State_SetRenderTarget(saved->renderTargets[i], i);
        // Setting a render target makes Direct3D 9 reset the viewport to the whole surface, so the
        // clip rectangle has to be applied after the targets are back, not before.
        const RECT& c = GraphicsDrawState.clip;
        const int32_t was = D3D9Draw.ApplyAll;
        D3D9Draw.ApplyAll = 1;
        G_D3D9_State_SetViewportRect(c.left, c.top, c.right, c.bottom);
        // Goes back to the value found rather than to 0, so a caller that had raised the flag
        // keeps it raised.
        D3D9Draw.ApplyAll = was;
    }
    SetLightingEnabled(saved->lightingOn);
    SetFogEnabled(saved->fogEnabled);
    SetAlphaTestMode(saved->alphaTestMode, saved->alphaTestParam);
    SetDrawSamplingMode(saved->samplingMode);
    SetDrawBlendState(saved->blendMode, saved->blendParam);
    SetDepthTestEnabled(saved->depthTest);
    return 0;
}

// Returns the work graph for a format, size and slot, or -1 when the size fits no class. The
// cell's address is handed on, so the graph can be kept there for later calls. A 32-bit request
// counts only together with float: (1, 32) uses the wide cells, while (0, 32) lands in the same
// cells as (0, 8).
int GFilter_D3D9_GetWorkTexture(int floatFlag, int bitsPerChannel, int width, int height, int slot) {
    int lw = 0, lh = 0;
    if (!FilterWorkSizeClass(width, height, D3D9FilterWorkSizes, slot, &lw, &lh)) return -1;
    const int wide = floatFlag && bitsPerChannel >= 32 ? 1 : 0;
    return FilterWorkGraphInCell(&D3D9FilterWorkGraphs[floatFlag ? 1 : 0][wide][lw][lh][slot], lw, lh, floatFlag,
                                 wide ? 32 : 16);
}

// Chooses where the pass reads and writes. On success passDestination is set, but passSource is
// written only when the source had to be copied first, so the caller must have put the normal
// source there beforehand. Returns -1 when an end is unknown or a work texture cannot be had.
int GFilter_D3D9_PassTargets(GraphFilterOperation* op, int* passSource, int* passDestination) {
    const int source = op->source, destination = op->destination;
    int sourceFloat = 0, sourceBits = 0, destinationFloat = 0, destinationBits = 0;
    if (!KindOf(source, &sourceFloat, &sourceBits) || !KindOf(destination, &destinationFloat, &destinationBits))
        return -1;
    if (!ShadersOn()) {
        *passDestination = destination;
        return 0;
    }
    // In place only a two-pass run needs the work texture.
    const FilterPassPlan plan = PlanFilterPass(op, op->workTargetFlag != 0);
    GraphHandleData* sourceGraph = plan.sourceGraph;
    const bool toWork = plan.toWork;
    const int width = plan.width, height = plan.height;
    // The copy of the source and the target must not share a texture. A target in slot 0 therefore
    // moves the copy to slot 1; a target in slot 1, or the destination itself, leaves slot 0 for
    // the copy.
    int target = destination, copySlot = 0;
    if (toWork && hsbSplit && op->passIndex == 0) {
        // The first hue pass stores intermediate numbers, not a finished picture. Sixteen-bit
        // float is used whatever the destination's format, as 8-bit channels would round them
        // before the second pass reads them.
        target = GFilter_D3D9_GetWorkTexture(1, 16, width, height, 0);
        copySlot = 1;
    } else if (toWork) {
        target = GFilter_D3D9_GetWorkTexture(destinationFloat, destinationBits, width, height, 0);
        copySlot = 1;
    } else if (plan.unusable) {
        // Here the pass does not go through the regular work target, yet the destination cannot be
        // drawn to directly. Slot 1 is taken since copySlot is still 0.
        target = GFilter_D3D9_GetWorkTexture(destinationFloat, destinationBits, width, height, 1);
    }
    if (target == -1) return -1;
    if (plan.copyFirst) {
        // The copy has the size of the whole source graph and not of the pass rectangle, so the
        // rectangle's coordinates stay valid in it.
        const int copy =
            GFilter_D3D9_GetWorkTexture(sourceFloat, sourceBits, sourceGraph->width, sourceGraph->height, copySlot);
        if (copy == -1 || CopyTilesInto(sourceGraph, copy) != 0) return -1;
        *passSource = copy;
    }
    *passDestination = target;
    return 0;
}

// Without shaders PassTargets handed out the real destination, so no result waits in a work
// texture and there is nothing to finish.
int GFilter_D3D9_Finish(GraphFilterOperation* op, int lastDestination, int lastResult) {
    if (!ShadersOn()) return 0;
    return FinishFilterThroughWork(op, lastDestination, lastResult);
}

// Gives -1 until the shader store is ready. The signature is the one FilterShaderInSlot expects of
// its loader.
int GFilter_D3D9_LoadShader(const char* name, int kind) {
    D3D9ShaderStore& s = D3D9Shaders;
    return s.Ready == 1 ? FilterShaderFromArchive(&s.ArchiveC, name, kind) : -1;
}

int GFilter_D3D9_ShaderInSlot(int32_t* slot, const char* name) {
    return FilterShaderInSlot(slot, name, GFilter_D3D9_LoadShader);
}

}  // namespace VoDov

// ---- The pass draw and the sides by shader name.

namespace VoDov {

namespace {

// One common form for the things a handle can name, so that the pass code need not care which it
// got. For the back buffer the texture stays null and only the surface is set; multisample is null
// unless the graph has such a surface.
struct PassImage {
    IDirect3DBaseTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* multisample = nullptr;
    int offsetX = 0, offsetY = 0;  // of the graph in its texture
    int width = 0, height = 0;     // of the graph
    // Start at 1 because coordinates are divided by them.
    int textureWidth = 1, textureHeight = 1;
};

// Fills out for a back buffer, graph or shadow map handle and returns false when there is nothing
// to use. Fields may already be partly written in that case, so out must not be read after a
// failure.
bool Resolve(int handle, PassImage* out) {
    if (handle == -2) {
        // The sub back buffer goes first when there is one; the real back buffer is the fallback.
        out->surface = D3D9.SubBackBufferSurface != nullptr ? D3D9.SubBackBufferSurface : D3D9Info.BackBuffer;
        out->width = out->textureWidth = GraphicsSystem.screenWidth;
        out->height = out->textureHeight = GraphicsSystem.screenHeight;
        return out->surface != nullptr;
    }
    if (GraphHandleData* graph = GetGraphEntry(handle)) {
        D3D9TileObjects* o = FirstTile(graph);
        if (o == nullptr) return false;
        const GraphTextureTile& tile = graph->image->tiles[0];
        out->texture = o->Texture;
        out->surface = o->Surfaces[0];
        out->multisample = o->Multisample;
        // A graph may be a part of a larger image. One cut from column 40 of an image whose first
        // tile starts at column 0 gets offsetX 40, and the passes add this to graph coordinates to
        // reach texels.
        out->offsetX = graph->imageX - tile.x;
        out->offsetY = graph->imageY - tile.y;
        out->width = graph->width;
        out->height = graph->height;
        out->textureWidth = std::max(1, int(tile.textureWidth));
        out->textureHeight = std::max(1, int(tile.textureHeight));
        return out->texture != nullptr;
    }
    if (ShadowMapHandleData* map = GetShadowMapEntry(handle)) {
        D3D9ShadowMapObjects* o = D3D9ShadowMapObjectsOf(map);
        out->texture = o->Texture;
        out->surface = o->Surface;
        out->width = out->textureWidth = std::max(1, int(map->width));
        out->height = out->textureHeight = std::max(1, int(map->height));
        return out->texture != nullptr;
    }
    return false;
}

// The Direct3D 9 filter shaders' names; a name's place is its slot in the
// Direct3D 9 half of the filter table.
const char* const ShaderNames[] = {
    "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",
    "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso",
    "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso", "BrightnessScale.pso", "BrightnessScale_PMA.pso", "Hsb_RGB_TO_HSB.pso",
    "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso",
    "Hsb_HSB_HLOCK_PMA.pso", "Invert.pso", "Invert_PMA.pso", "Level.pso", "Level_PMA.pso", "TwoColor.pso",
    "TwoColor_PMA.pso", "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso",
    "Replacement.pso", "Replacement_PMA.pso", "PremultipliedAlpha.pso", "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso",
    "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso",
    // Basic blends by code.
    "BasBF_Normal.pso", "BasBF_Multiple.pso", "BasBF_Difference.pso", "BasBF_Add.pso", "BasBF_Screen.pso",
    "BasBF_Overlay.pso", "BasBF_Dodge.pso", "BasBF_Burn.pso", "BasBF_Darken.pso", "BasBF_Lighten.pso",
    "BasBF_SoftLight.pso", "BasBF_HardLight.pso", "BasBF_Exclusion.pso", "BasBF_Normal_AlphaCh.pso",
    "BasBF_Add_AlphaCh.pso", "BasBF_Multiple_AOnly.pso", "BasBF_Normal_PMA.pso", "BasBF_Multiple_PMA.pso",
    "BasBF_Difference_PMA.pso", "BasBF_Add_PMA.pso", "BasBF_Screen_PMA.pso", "BasBF_Overlay_PMA.pso",
    "BasBF_Dodge_PMA.pso", "BasBF_Burn_PMA.pso", "BasBF_Darken_PMA.pso", "BasBF_Lighten_PMA.pso",
    "BasBF_SoftLight_PMA.pso", "BasBF_HardLight_PMA.pso", "BasBF_Exclusion_PMA.pso", "BasBF_Normal_AlphaCh_PMA.pso",
    "BasBF_Add_AlphaCh_PMA.pso", "BasBF_Multiple_AOnly_PMA.pso", "RGBAMix_Base.pso", "RGBAMix_Base_PMA.pso"};
// Counted from the list, so a name added to it also moves the channel-mix slots that follow. The
// order of the list is the slot order that SlotOf returns.
constexpr int ShaderNameCount = int(sizeof ShaderNames / sizeof ShaderNames[0]);

}  // namespace

// Draws one pass from op->source to op->destination, either as a quad built from the operation's
// rectangles or from four caller vertices. The pixel shader and its constants must be set already,
// which Draw does. Texture stages are changed and left changed; Draw saves and restores them
// around the call.
int GFilter_D3D9_DrawPass(GraphFilterOperation* op, int divisor, const float* vertices) {
    if (D3D9.Device == nullptr) return -1;
    PassImage source, destination, blend;
    if (!Resolve(op->source, &source)) return -1;
    if (!Resolve(op->destination, &destination)) return -1;
    // A multisampled destination is drawn through its multisample surface and resolved into the
    // texture after the quad.
    IDirect3DSurface9* target = destination.multisample != nullptr ? destination.multisample : destination.surface;
    if (target == nullptr) return -1;
    if (divisor < 1) divisor = 1;
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    // A blend names its second image in the operation; a filter with a lookup or gradient image
    // has had it put on stage 1 by Draw.
    const int secondHandle = op->blendFlag ? op->blendGraph : GraphicsDrawState.textureStages[1];
    const bool hasBlend = (op->blendFlag || GetGraphEntry(secondHandle) != nullptr) && Resolve(secondHandle, &blend);
    // Queued 2-D vertices and model data belong to the old target and must be sent before the
    // target changes.
    G_D3D9_FlushVertices(0);
    FlushPendingModelData();
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_State_SetRenderTarget(target, 0);
    const int32_t was = D3D9Draw.ApplyAll;
    D3D9Draw.ApplyAll = 1;
    // The viewport covers the whole target texture, so the caller's clip rectangle does not cut
    // the quad. PopDrawParam sets the clip rectangle again at the end.
    G_D3D9_State_SetViewportRect(0, 0, destination.textureWidth, destination.textureHeight);
    D3D9Draw.ApplyAll = was;
    // The source on stage 0, a blend image on stage 1 (a side's second
    // image is there already); the side keeps the stages to put them back.
    DrawState& d = GraphicsDrawState;
    d.textureStages[0] = op->source;
    // Without a usable blend image the stage is set to 0, so that whatever the caller had there is
    // not sampled.
    if (op->blendFlag) d.textureStages[1] = hasBlend ? secondHandle : 0;
    // The preparation takes culling, depth, fog, fill and lighting from the
    // draw state, so that nothing a 3-D draw left on the device reaches the
    // pass; the quad is pre-transformed, so no vertex shader runs.
    if (G_D3D9_PrepareUserShaderDraw(0, -1, 1, 1) != 0) return -1;
    if (vertices != nullptr) {
        // The stride of 84 bytes is 21 floats, the step Resample uses when it fills its vertices.
        // Format, stride and that layout have to change together.
        G_D3D9_State_SetFVF(0x844);
        D3D9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, 84);
    } else {
        struct Vertex {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
            float u0, v0, u1, v1;
        };
        const float sw = float(source.textureWidth), sh = float(source.textureHeight);
        // Graph pixels become texture coordinates through the offset and the texture size. With x1
        // = 0, x2 = 64, offsetX = 32 and a texture 128 wide, the quad runs from 0.25 to 0.75.
        const float left = float(op->x1 + source.offsetX) / sw, right = float(op->x2 + source.offsetX) / sw;
        const float top = float(op->y1 + source.offsetY) / sh, bottom = float(op->y2 + source.offsetY) / sh;
        float bl = 0, bt = 0, br = 1, bb = 1;
        if (hasBlend) {
            const float bw = float(blend.textureWidth), bh = float(blend.textureHeight);
            // With a position the blend image is laid over the quad from that point: blendX = 10
            // and a width of 64 read columns 10 to 74 at one to one. If an end is given too, that
            // rectangle is stretched over the quad instead.
            if (op->blendFlag && op->blendPositionFlag) {
                const int x = op->blendX + blend.offsetX, y = op->blendY + blend.offsetY;
                bl = float(x) / bw;
                bt = float(y) / bh;
                br = float(op->blendEndFlag ? op->blendRight + blend.offsetX : x + w) / bw;
                bb = float(op->blendEndFlag ? op->blendBottom + blend.offsetY : y + h) / bh;
            } else {
                // Without a position the whole second image is stretched over the quad, whatever
                // its size. Second images of filters such as the gradient map take this way too.
                bl = float(blend.offsetX) / bw;
                bt = float(blend.offsetY) / bh;
                br = float(blend.offsetX + blend.width) / bw;
                bb = float(blend.offsetY + blend.height) / bh;
            }
        }
        const float x0 = float(op->destX) - 0.5f, y0 = float(op->destY) - 0.5f;
        // The rectangle shrinks by the divisor in whole pixels: 64 wide with divisor 4 at destX 0
        // gives a quad from -0.5 to 15.5. The half pixel lines texels up with Direct3D 9 pixel
        // centres.
        const float x1 = float(op->destX + w / divisor) - 0.5f, y1 = float(op->destY + h / divisor) - 0.5f;
        const Vertex quad[4] = {{x0, y0, 0, 1, 0, 0, left, top, bl, bt},
                                {x1, y0, 0, 1, 0, 0, right, top, br, bt},
                                {x0, y1, 0, 1, 0, 0, left, bottom, bl, bb},
                                {x1, y1, 0, 1, 0, 0, right, bottom, br, bb}};
        // The format code has to describe Vertex field by field: position with rhw, two colours
        // and two coordinate pairs.
        G_D3D9_State_SetFVF(0x2C4);
        D3D9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    }
    ++GraphicsDrawCallCount;
    if (destination.multisample != nullptr) {
        // The resolve follows each pass at once, because a later pass or copy reads the texture
        // and not the multisample surface.
        G_D3D9_EndSceneIfOpen();
        D3D9_StretchRect(destination.multisample, nullptr, destination.surface, nullptr, D3DTEXF_NONE);
    }
    // The pass has set shader, blending and textures outside the normal draw path, so these are
    // marked as changed and the next ordinary draw sets them up afresh.
    G_D3D9_State_ResetPixelShader(0);
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.TextureDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

// Keeps the user's shaders and the first count texture stages, with count held between 0 and 2.
// The count has to cover each stage the pass changes: 1 for a single image, 2 as soon as stage 1
// is written, because RestoreShaders puts back no more than that.
void GFilter_D3D9_SaveShaders(D3D9FilterShaderSelection* saved, int count) {
    const DrawState& d = GraphicsDrawState;
    saved->vertexShader = d.userVertexShader;
    saved->pixelShader = d.userPixelShader;
    saved->count = std::clamp(count, 0, 2);
    for (int i = 0; i < 2; ++i) saved->stages[i] = i < saved->count ? d.textureStages[i] : 0;
}

void GFilter_D3D9_RestoreShaders(const D3D9FilterShaderSelection* saved) {
    DrawState& d = GraphicsDrawState;
    d.userVertexShader = saved->vertexShader;
    d.userPixelShader = saved->pixelShader;
    for (int i = 0; i < saved->count && i < 2; ++i) d.textureStages[i] = saved->stages[i];
}

// ---- The filter sides by code: each loads its shader into its slot of the
// Direct3D 9 half of the filter table on first use, writes its constants
// into layer 1 of the pixel registers and runs one pass with it.

namespace {

// Slots after the named shaders: the channel mixes built by name, then the
// 512 source-only mixes of the store.
constexpr int MixNamedSlots = ShaderNameCount, MixStoreSlots = ShaderNameCount + 32;
// Stops the build if a longer name list would push the 512 store slots past the end of the table.
// The 32 slots before them are set aside for mixes loaded by name.
static_assert(MixStoreSlots + 512 <= 627, "the Direct3D 9 half of the filter table");

// The usual BT.601 brightness weights. They add up to 1, so white stays white, and alpha has no
// part.
constexpr float Luma[4] = {0.299f, 0.587f, 0.114f, 0.0f};

// The registers a side writes from c0.
struct Registers {
    // Room for 32 registers of four floats, zeroed at the start so that registers skipped by a
    // filter are sent as zeros.
    float f[4 * 32] = {};
    int count = 0;
    // The register number must be below 32 and is not tested; the Gauss filter goes up to 21.
    void Put(int r, float x, float y, float z, float w) {
        f[r * 4 + 0] = x;
        f[r * 4 + 1] = y;
        f[r * 4 + 2] = z;
        f[r * 4 + 3] = w;
        // The count is the highest register plus one, not the number of calls. Writing registers
        // 0, 3 and 1 gives 4, and register 2 goes up as zeros.
        count = std::max(count, r + 1);
    }
};

// What differs between passes. linear keeps the sampling mode set by PushDrawParam, divisor
// shrinks the output quad, second is a graph for stage 1 with -1 for none, and null vertices let
// DrawPass build the quad itself.
struct PassOptions {
    int linear = 0;
    int divisor = 1;
    int second = -1;
    const float* vertices = nullptr;
};

bool HasDevice() { return D3D9.Device != nullptr; }

// A name that is not in the list gives -1, and RunSide then fails without trying to load it. A new
// shader therefore has to be entered in ShaderNames first.
int SlotOf(const char* name) {
    for (int i = 0; i < ShaderNameCount; ++i)
        if (std::strcmp(ShaderNames[i], name) == 0) return i;
    return -1;
}

// Steps 2 and 4-8 of every side with a shader already made.
int Draw(GraphFilterOperation* op, int shader, const Registers& r, const PassOptions& o) {
    // This is not undone here; the caller's sampling mode comes back in PopDrawParam.
    if (!o.linear) SetDrawSamplingMode(0);
    D3D9FilterShaderSelection saved;
    // Stage 1 is saved whenever it will be written: by the second image below, or by DrawPass for
    // a blend.
    GFilter_D3D9_SaveShaders(&saved, o.second != -1 || op->blendFlag ? 2 : 1);
    ShaderConstantLayers& layers = D3D9ShaderConstants;
    const uint32_t mask = layers.UseMask;
    G_D3D9_ShaderConst_SetUseMask(&layers, 3);
    if (r.count > 0) G_D3D9_ShaderConst_Set(&layers, 3, 1, 0, r.f, r.count, 1);
    GraphicsDrawState.userPixelShader = shader;
    if (o.second != -1) GraphicsDrawState.textureStages[1] = o.second;
    const int result = GFilter_D3D9_DrawPass(op, o.divisor, o.vertices);
    // The cleanup runs whatever DrawPass returned. Shaders, constants and use mask are back before
    // the result is passed on, so a failed pass leaves no filter state behind for later draws.
    GFilter_D3D9_RestoreShaders(&saved);
    if (r.count > 0) G_D3D9_ShaderConst_Reset(&layers, 3, 1, 0, r.count);
    G_D3D9_ShaderConst_SetUseMask(&layers, mask);
    return result;
}

// Loads the named shader into its slot and draws the pass.
int RunSide(GraphFilterOperation* op, const char* name, const Registers& r, const PassOptions& o = PassOptions()) {
    // A null name can come from the functions that choose a shader name, and is treated as
    // failure. Up to the call of Draw no draw state has been touched, so the early returns need no
    // cleanup.
    if (!HasDevice() || name == nullptr) return -1;
    const int slot = SlotOf(name);
    if (slot < 0) return -1;
    const int shader = GFilter_D3D9_ShaderInSlot(&GraphFilterShaders.shaders[slot], name);
    if (shader == -1) return -1;
    return Draw(op, shader, r, o);
}

// The first and last column and row of the record's source rectangle in the
// pass source's texture.
void PutSourceBounds(Registers& r, int reg, const GraphFilterOperation* op, const PassImage& source) {
    // The far ends are inclusive. Columns 0 to 64 with offsetX 32 give 32 and 95, the last texel
    // that belongs to the rectangle.
    r.Put(reg, float(op->x1 + source.offsetX), float(op->y1 + source.offsetY), float(op->x2 - 1 + source.offsetX),
          float(op->y2 - 1 + source.offsetY));
}

const char* Pma(int premultiplied, const char* plain, const char* pma) { return premultiplied ? pma : plain; }

}  // namespace

// Register 0 turns a pixel into grey, and register 1 holds the red, green and blue shifts that the
// BT.601 conversion gives for cb and cr. With both at 0 the shifts vanish and the result is plain
// grey.
int GFilter_D3D9_Mono(GraphFilterOperation* op, float cb, float cr) {
    if (!HasDevice()) return -1;
    Registers r;
    r.Put(0, Luma[0], Luma[1], Luma[2], Luma[3]);
    r.Put(1, cr * 1.402f, -cb * 0.34414f - cr * 0.71414f, cb * 1.772f, 0.0f);
    return RunSide(op, "Mono.pso", r);
}

// One direction of a two-pass blur: pass 0 spreads along x, pass 1 along y. A tap count other than
// 16 or 32 takes the 8-tap shader. weights holds 16 floats, four per register; null sends zeros.
int GFilter_D3D9_Gauss(GraphFilterOperation* op, int taps, const float* weights) {
    if (!HasDevice()) return -1;
    const char* name = taps == 16 ? "Gauss_16Pixel_PS.pso" : taps == 32 ? "Gauss_32Pixel_PS.pso" : "Gauss_08Pixel_PS.pso";
    PassImage source;
    if (!Resolve(op->source, &source)) return -1;
    const FilterRectKeeper kept(op);
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    // The second pass reads what the first one wrote, and that lies at the destination position,
    // so the source rectangle has to move there before the bounds are put in the registers.
    if (op->passIndex == 1) MoveFilterRectToDestination(op);
    Registers r;
    const float W = float(source.textureWidth), H = float(source.textureHeight);
    r.Put(0, W, H, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        r.Put(1 + i, weights != nullptr ? weights[i * 4] : 0.0f, weights != nullptr ? weights[i * 4 + 1] : 0.0f,
              weights != nullptr ? weights[i * 4 + 2] : 0.0f, weights != nullptr ? weights[i * 4 + 3] : 0.0f);
    for (int j = 0; j < 16; ++j) {
        // Offsets are in texels and are divided by the texture size to become coordinates; an
        // offset of 1 in a texture 256 wide is 1/256. The other axis stays 0.
        if (op->passIndex == 0) r.Put(5 + j, FilterGaussOffsets[j] / W, 0.0f, 0.0f, 0.0f);
        else r.Put(5 + j, 0.0f, FilterGaussOffsets[j] / H, 0.0f, 0.0f);
    }
    PutSourceBounds(r, 21, op, source);
    PassOptions o;
    o.linear = 1;
    int result = RunSide(op, name, r, o);
    // Below the first pass's rectangle the target repeats a row, so that
    // nothing undefined lies under the second pass. A surface cannot be
    // copied onto itself: the row comes from the pass's source.
    if (result == 0 && op->passIndex == 0) {
        PassImage to;
        // Needs two different surfaces and some rows left below the result. A failed copy does not
        // change the pass's result.
        if (Resolve(op->destination, &to) && to.surface != nullptr && source.surface != nullptr &&
            source.surface != to.surface && op->destY + h < to.textureHeight) {
            G_D3D9_EndSceneIfOpen();
            const RECT row = {op->x1 + source.offsetX, op->y2 - 1 + source.offsetY, op->x2 + source.offsetX,
                              op->y2 + source.offsetY};
            // Stretches a single source row down to the bottom of the texture. With destY = 0, a
            // height of 48, no offset and a texture 64 high, rows 48 to 63 are filled.
            const RECT fill = {op->destX + to.offsetX, op->destY + h + to.offsetY, op->destX + w + to.offsetX,
                               to.textureHeight};
            if (fill.top < fill.bottom) D3D9_StretchRect(source.surface, &row, to.surface, &fill, D3DTEXF_NONE);
        }
    }
    return result;
}

// Supports factors 2, 4 and 8 and takes the next larger one for values between: 3 becomes 4, and
// anything above 4 becomes 8.
int GFilter_D3D9_DownScale(GraphFilterOperation* op, int divisor) {
    if (!HasDevice()) return -1;
    const int k = divisor <= 2 ? 0 : divisor <= 4 ? 1 : 2;
    const int d = 2 << k;
    PassImage source;
    if (!Resolve(op->source, &source)) return -1;
    Registers r;
    // One register per sample (texel offsets from the sampling point).
    float points[32];
    // The points come as x, y pairs, so the array has room for 16 samples.
    const int n = FilterDownScaleSamples(d, points);
    for (int i = 0; i < n; ++i)
        r.Put(i, points[i * 2] / float(source.textureWidth), points[i * 2 + 1] / float(source.textureHeight), 0.0f,
              0.0f);
    // Whole blocks only: the rectangle maps onto the output at exactly d:1.
    const FilterRectKeeper kept(op);
    TrimFilterRectToBlocks(op, d);
    PassOptions o;
    o.linear = 1;
    o.divisor = d;
    // A source smaller than one block leaves an empty rectangle after trimming. That counts as
    // success with nothing drawn, not as an error.
    return op->x2 > op->x1 && op->y2 > op->y1 ? RunSide(op, FilterDownScaleShaderName(d), r, o) : 0;
}

int GFilter_D3D9_BrightClip(GraphFilterOperation* op, int comparison, float threshold, int fill,
                            const float* fillColour, int premultiplied) {
    if (!HasDevice()) return -1;
    // A fill needs both the flag and a colour; with a null colour the filter behaves as if no fill
    // was asked for.
    const bool filling = fill == 1 && fillColour != nullptr;
    Registers r;
    // The threshold goes to the shader as given, so the caller has to scale it. TwoColor, by
    // contrast, divides its threshold by 255 itself.
    r.Put(0, threshold, threshold, threshold, threshold);
    r.Put(1, Luma[0], Luma[1], Luma[2], Luma[3]);
    if (filling) r.Put(2, fillColour[0], fillColour[1], fillColour[2], fillColour[3]);
    // Without a fill the matching pixels keep the destination's: a work
    // target is given the destination's pixels first.
    if (!filling && op->destEntry != nullptr && GetGraphEntry(op->destination) != op->destEntry) {
        GraphHandleData* entry = op->destEntry;
        D3D9TileObjects* from = FirstTile(entry);
        PassImage to;
        if (from != nullptr && from->Surfaces[0] != nullptr && Resolve(op->destination, &to) &&
            to.surface != nullptr && from->Surfaces[0] != to.surface) {
            // The real destination and the work target can sit at different places in their
            // textures, so the area to copy uses the entry's offset and the place to copy to uses
            // the target's own.
            const int ox = entry->imageX - entry->image->tiles[0].x, oy = entry->imageY - entry->image->tiles[0].y;
            const int w = op->x2 - op->x1, h = op->y2 - op->y1;
            const RECT area = {op->destX + ox, op->destY + oy, op->destX + ox + w, op->destY + oy + h};
            const RECT at = {op->destX + to.offsetX, op->destY + to.offsetY, op->destX + to.offsetX + w,
                             op->destY + to.offsetY + h};
            // Drawing still queued for the destination must reach its surface first, or the copy
            // would take old pixels.
            G_D3D9_FlushVertices(0);
            G_D3D9_EndSceneIfOpen();
            D3D9_StretchRect(from->Surfaces[0], &area, to.surface, &at, D3DTEXF_NONE);
        }
    }
    return RunSide(op, FilterBrightClipShaderName(comparison, filling, premultiplied), r);
}

// Sends the lower end and the stretch factor. A range of 50 to 200 gives about 0.196 and 255 / 150
// = 1.7. Equal or reversed ends count as a span of 1, which avoids a division by zero.
int GFilter_D3D9_BrightScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied) {
    if (!HasDevice()) return -1;
    Registers r;
    // The span worked out wide: the ends' difference can pass the int range.
    r.Put(0, float(minimum) / 255.0f, 255.0f / float(std::max<int64_t>(1, int64_t{maximum} - minimum)), 0.0f, 0.0f);
    return RunSide(op, Pma(premultiplied, "BrightnessScale.pso", "BrightnessScale_PMA.pso"), r);
}

int GFilter_D3D9_Hsb(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness,
                     int premultiplied) {
    if (!HasDevice()) return -1;
    // Hue modes other than 1 rotate the hue in two passes, as mode 0 does.
    const char* name = mode == 1 ? Pma(premultiplied, "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso")
                       : op->passIndex == 0 ? Pma(premultiplied, "Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso")
                                            : Pma(premultiplied, "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso");
    Registers r;
    // A positive saturation is multiplied by five while zero and negative values pass unchanged:
    // 0.5 is sent as 2.5, but -0.5 stays -0.5.
    r.Put(0, hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f);
    r.Put(1, 0.5f, 0.5f, 0.5f, 0.5f);
    r.Put(2, 1.0f, 1.0f, 1.0f, 1.0f);
    if (mode == 1 || op->passIndex == 0) return RunSide(op, name, r);
    // The second half reads the first one's numbers where they were written.
    const GraphFilterOperation saved = *op;
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    op->x1 = op->destX;
    op->y1 = op->destY;
    op->x2 = op->destX + w;
    op->y2 = op->destY + h;
    const int result = RunSide(op, name, r);
    // Only the rectangle is put back, since it is all that was changed here; copying the whole
    // record would also undo changes made elsewhere during the pass.
    op->x1 = saved.x1;
    op->y1 = saved.y1;
    op->x2 = saved.x2;
    op->y2 = saved.y2;
    return result;
}

int GFilter_D3D9_Invert(GraphFilterOperation* op, int premultiplied) {
    if (!HasDevice()) return -1;
    // The shader takes no constants. With a register count of 0, Draw skips both the upload and
    // the reset.
    return RunSide(op, Pma(premultiplied, "Invert.pso", "Invert_PMA.pso"), Registers());
}

// Maps an input range to an output range with a lookup graph as second image. An input range of
// 0.25 to 0.75 sends the factor 2.
int GFilter_D3D9_Level(GraphFilterOperation* op, float inMinimum, float inMaximum, float outMinimum, float outMaximum,
                       int premultiplied) {
    if (!HasDevice()) return -1;
    Registers r;
    // An empty input range sends the largest finite factor rather than an
    // infinite or negative one; the shader then steps at the minimum.
    const float range = inMaximum - inMinimum;
    r.Put(0, inMinimum, range > 0.0f ? 1.0f / range : std::numeric_limits<float>::max(), outMinimum, outMaximum);
    PassOptions o;
    o.linear = 1;
    o.second = GraphFilterShaders.levelLookupGraph;
    // The lookup graph is shared through GraphFilterShaders and must exist before this call; it is
    // not made here.
    if (GetGraphEntry(o.second) == nullptr) return -1;
    return RunSide(op, Pma(premultiplied, "Level.pso", "Level_PMA.pso"), r, o);
}

int GFilter_D3D9_TwoColor(GraphFilterOperation* op, float threshold, const float* low, const float* high,
                          int premultiplied) {
    if (!HasDevice() || low == nullptr || high == nullptr) return -1;
    Registers r;
    // The threshold is given in 0 to 255 and travels in the fourth component beside the brightness
    // weights: 128 becomes about 0.502.
    r.Put(0, Luma[0], Luma[1], Luma[2], threshold / 255.0f);
    r.Put(1, low[0], low[1], low[2], low[3]);
    r.Put(2, high[0], high[1], high[2], high[3]);
    return RunSide(op, Pma(premultiplied, "TwoColor.pso", "TwoColor_PMA.pso"), r);
}

int GFilter_D3D9_GradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied) {
    if (!HasDevice()) return -1;
    static const char* const names[4] = {"GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
                                         "GradientMapRev_PMA.pso"};
    PassImage map;
    // The gradient must be a real graph. The graph test comes first because Resolve alone would
    // also accept the back buffer and shadow maps.
    if (GetGraphEntry(gradientGraph) == nullptr || !Resolve(gradientGraph, &map)) return -1;
    Registers r;
    r.Put(0, Luma[0], Luma[1], Luma[2], Luma[3]);
    // Width and offset go along in pixels, so a gradient that is a part of a larger image is read
    // at its own place.
    r.Put(1, float(map.width), float(map.offsetX), float(map.offsetY), 0.0f);
    PassOptions o;
    o.second = gradientGraph;
    // Reverse adds 2 and premultiplied adds 1 to the index, which ties the order of the names
    // array to this sum.
    return RunSide(op, names[(reverse ? 2 : 0) + (premultiplied ? 1 : 0)], r, o);
}

int GFilter_D3D9_Replacement(GraphFilterOperation* op, uint32_t target, uint32_t replacement, int premultiplied) {
    if (!HasDevice()) return -1;
    Registers r;
    // Splits a packed colour with alpha in the top byte and blue in the lowest: 0xFF804020 becomes
    // about 0.502, 0.251, 0.125 and 1.
    auto put = [&](int reg, uint32_t bgra) {
        r.Put(reg, float((bgra >> 16) & 255) / 255.0f, float((bgra >> 8) & 255) / 255.0f, float(bgra & 255) / 255.0f,
              float(bgra >> 24) / 255.0f);
    };
    put(0, target);
    put(1, replacement);
    return RunSide(op, Pma(premultiplied, "Replacement.pso", "Replacement_PMA.pso"), r);
}

int GFilter_D3D9_PremultiplyAlpha(GraphFilterOperation* op) {
    if (!HasDevice()) return -1;
    return RunSide(op, "PremultipliedAlpha.pso", Registers());
}

int GFilter_D3D9_StraightAlpha(GraphFilterOperation* op) {
    if (!HasDevice()) return -1;
    return RunSide(op, "InterpolatedAlpha.pso", Registers());
}

int GFilter_D3D9_YuvToRgb(GraphFilterOperation* op, int uvGraph) {
    if (!HasDevice()) return -1;
    // Codes 15 and 16 take alpha from the right half of the source; codes 14 and 16 use a separate
    // UV graph when it exists.
    const bool rra = op->code == 15 || op->code == 16;
    const bool withUv = (op->code == 14 || op->code == 16) && GetGraphEntry(uvGraph) != nullptr;
    PassImage source, uv;
    if (!Resolve(op->source, &source)) return -1;
    // The source graph's own size (the pass may read a copy of it).
    int ws = source.width, hs = source.height;
    if (op->sourceEntry != nullptr) {
        ws = op->sourceEntry->width;
        hs = op->sourceEntry->height;
    }
    // The alpha half must be the right half of the whole graph.
    if (rra && (op->x1 != 0 || op->y1 != 0 || op->x2 != ws / 2 || op->y2 != hs)) return -1;
    Registers r;
    // The share of the texture's width that the graph covers: 200 pixels in a texture 256 wide
    // give 0.78125.
    const float yRange = float(source.width) / float(source.textureWidth);
    if (withUv && Resolve(uvGraph, &uv)) {
        const float uvRange = float(uv.width) / float(uv.textureWidth);
        const float uvHeightRange = float(uv.height) / float(uv.textureHeight);
        const float yHeightRange = float(source.height) / float(source.textureHeight);
        // The first two numbers carry a coordinate in the Y texture over to the UV texture, whose
        // padding may differ. The last two are half the used width of each texture, the step from
        // the left half to the right one.
        r.Put(0, uvRange / yRange, uvHeightRange / yHeightRange, yRange * 0.5f, uvRange * 0.5f);
        // The block one UV pixel covers, as the processor chooses it.
        int bw = 0, bh = 0;
        FilterUvBlock(uv.width, uv.height, ws, hs, &bw, &bh);
        r.Put(2, float(uv.offsetX), float(uv.offsetY), float(bw), float(bh));
        r.Put(3, float(ws / 2), float(uv.width / 2), 0.0f, 0.0f);
    } else {
        r.Put(0, 0.0f, 0.0f, rra ? yRange * 0.5f : 0.0f, 0.0f);
        r.Put(3, float(ws / 2), 0.0f, 0.0f, 0.0f);
    }
    // Y in blue, U in blue and V in green: this back end keeps one- and
    // two-channel graphs in colour textures, their bytes placed that way.
    r.f[14] = 2.0f;
    // Elements 14 and 15 are the last two components of register 3. They have to be written after
    // Put(3, ...), which would set them back to 0.
    r.f[15] = 9.0f;
    r.Put(1, float(op->x1 + source.offsetX), float(op->y1 + source.offsetY), float(op->x2 - op->x1),
          float(op->y2 - op->y1));
    PassOptions o;
    o.second = withUv ? uvGraph : -1;
    return RunSide(op, FilterYuvShaderName(op, withUv), r, o);
}

namespace {

// Bicubic and Lanczos-3: four caller vertices over (0, 0)-(w, h) of the
// target, the source rectangle spread over them.
int Resample(GraphFilterOperation* op, int width, int height, bool lanczos) {
    // An empty target size is refused, since there would be no area to spread the source over.
    if (!HasDevice() || width <= 0 || height <= 0) return -1;
    PassImage source;
    if (!Resolve(op->source, &source)) return -1;
    const float W = float(source.textureWidth), H = float(source.textureHeight);
    Registers r;
    r.Put(0, W, H, 0.0f, 0.0f);
    r.Put(1, (lanczos ? 1.0f : 2.0f) / W, 0.0f, 0.0f, 0.0f);
    PutSourceBounds(r, 2, op, source);
    const float u0 = float(op->x1 + source.offsetX) / W, u1 = float(op->x2 + source.offsetX) / W;
    const float v0 = float(op->y1 + source.offsetY) / H, v1 = float(op->y2 + source.offsetY) / H;
    // Four vertices of 21 floats: four for the position, one for the colour and sixteen for
    // texture coordinates.
    float vertices[4 * 21] = {};
    PutResampleVertices(vertices, width, height, -0.5f, u0, u1, v0, v1, W, H, lanczos);
    const uint32_t white = 0xFFFFFFFFu;
    // The colour is a bit pattern and not a number, so its bytes are copied into the fifth float
    // of each vertex; an assignment would convert the value to a float and change the bits.
    for (int corner = 0; corner < 4; ++corner) std::memcpy(&vertices[corner * 21 + 4], &white, sizeof white);
    PassOptions o;
    o.vertices = vertices;
    return RunSide(op, lanczos ? "Lanczos3.pso" : "Bicubic.pso", r, o);
}

}  // namespace

int GFilter_D3D9_Bicubic(GraphFilterOperation* op, int width, int height) {
    return Resample(op, width, height, false);
}

int GFilter_D3D9_Lanczos3(GraphFilterOperation* op, int width, int height) {
    return Resample(op, width, height, true);
}

namespace {

// A channel mix's own shader: from the Direct3D 9 channel-mix store, or by
// name from the filter archive.
int MakeMixShader(const ChannelMixShader& mix) {
    if (mix.kind == ChannelMixShader::Named) return GFilter_D3D9_LoadShader(mix.name, 1);
    const D3D9ShaderStore& s = D3D9Shaders;
    // Needs the store ready and code with a size above 0 at this index. Otherwise -1 goes back
    // through the slot function and GFilter_D3D9_BlendRgbaMix returns it.
    return s.Ready == 1 && s.MixCode[mix.index] != nullptr && s.MixSize[mix.index] > 0
               ? CreateShaderHandle(1, s.MixCode[mix.index], s.MixSize[mix.index], 0, 0, nullptr)
               : -1;
}

}  // namespace

// op->code is used directly as an index, so it is checked against the 34 entries first; a null
// entry means there is no shader for that code.
int GFilter_D3D9_BlendBasic(GraphFilterOperation* op) {
    if (!HasDevice() || op->code < 0 || op->code >= 34 || FilterBlendShaderNames[op->code] == nullptr) return -1;
    Registers r;
    // The ratio is repeated in all four components, so the shader can scale a whole colour with
    // one register.
    r.Put(0, op->blendRatio, op->blendRatio, op->blendRatio, op->blendRatio);
    r.Put(1, 1.0f, 1.0f, 1.0f, 1.0f);
    PassOptions o;
    o.linear = 1;
    return RunSide(op, FilterBlendShaderNames[op->code], r, o);
}

int GFilter_D3D9_BlendRgbaMix(GraphFilterOperation* op, int red, int green, int blue, int alpha, int premultiplied) {
    if (!HasDevice()) return -1;
    const int p = premultiplied ? 1 : 0;
    const ChannelMixShader mix = ChooseChannelMixShader(red, green, blue, alpha, premultiplied);
    // The selectors as the pass reads them: with the images traded, each
    // names the other image's channel.
    const int flip = mix.swap ? 4 : 0;
    Registers r;
    r.Put(0, op->blendRatio, op->blendRatio, op->blendRatio, op->blendRatio);
    // The added half puts each selector midway between two whole numbers, so a small rounding
    // error cannot turn it into its neighbour: 3 is sent as 3.5.
    r.Put(1, float(red ^ flip) + 0.5f, float(green ^ flip) + 0.5f, float(blue ^ flip) + 0.5f,
          float(alpha ^ flip) + 0.5f);
    // Every other selector set (and selectors outside the eight channels)
    // takes the generic shader, which reads them from the registers.
    if (mix.kind == ChannelMixShader::Generic) return RunSide(op, p ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso", r);
    // Store mixes and named mixes have separate slot ranges, so equal indexes of the two kinds do
    // not share a cached shader.
    const int slot = mix.kind == ChannelMixShader::Store ? MixStoreSlots + mix.index : MixNamedSlots + mix.index;
    const int shader = ChannelMixShaderInSlot(&GraphFilterShaders.shaders[slot], mix, MakeMixShader);
    if (shader == -1) return -1;
    // DrawPass takes its two images from these fields, so trading them serves a mix whose shader
    // exists only for the opposite order. They are traded back whatever the result, because the
    // caller goes on using the record.
    if (mix.swap) std::swap(op->source, op->blendGraph);
    const int result = Draw(op, shader, r, PassOptions());
    if (mix.swap) std::swap(op->source, op->blendGraph);
    return result;
}

}  // namespace VoDov
