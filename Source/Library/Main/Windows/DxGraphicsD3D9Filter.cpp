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
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9UserShader.h"

#include <algorithm>
#include <cstring>

namespace VoDov {

using namespace Platform;

int32_t D3D9FilterWorkGraphs[2][2][D3D9FilterWorkSizes][D3D9FilterWorkSizes][2] = {};
D3D9FilterSavedState D3D9FilterSaved = {};

namespace {

constexpr int GaussCode = 1, HsbCode = 5, HsbPmaCode = 23, GradientMapCode = 9;

int Log2Up(int size) {
    int k = 0;
    while (k < 31 && (int64_t(1) << k) < size) ++k;
    return k;
}

bool ShadersOn() { return GraphicsSystem.shadersUsable != 0; }

// A pass end's kind: float flag and bits per channel; false when the handle
// names nothing.
bool KindOf(int handle, int* floatFlag, int* bits) {
    if (handle == -2) {
        *floatFlag = 0;
        *bits = GraphicsSystem.colourDepth;
        return true;
    }
    if (GraphHandleData* graph = GetGraphEntry(handle)) {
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

D3D9TileObjects* FirstTile(const GraphHandleData* graph) {
    if (graph == nullptr || graph->image == nullptr || graph->image->tileCount <= 0 ||
        graph->image->format.hardwareTexture == 0)
        return nullptr;
    return D3D9TileObjectsOf(&graph->image->tiles[0]);
}

// Draws every texture tile of the graph into the work graph at the tile's
// place relative to the graph: one textured quad per tile.
int CopyTilesInto(GraphHandleData* graph, int work) {
    GraphHandleData* target = GetGraphEntry(work);
    D3D9TileObjects* out = FirstTile(target);
    if (graph->image == nullptr || out == nullptr || out->Surfaces[0] == nullptr) return -1;
    G_D3D9_FlushVertices(0);
    for (int i = 0; i < graph->image->tileCount; ++i) {
        GraphTextureTile& tile = graph->image->tiles[i];
        D3D9TileObjects* in = D3D9TileObjectsOf(&tile);
        if (in == nullptr || in->Surfaces[0] == nullptr) continue;
        const RECT from = {0, 0, tile.usedWidth, tile.usedHeight};
        const RECT to = {tile.x - graph->imageX, tile.y - graph->imageY, tile.x - graph->imageX + tile.usedWidth,
                         tile.y - graph->imageY + tile.usedHeight};
        if (D3D9_StretchRect(in->Surfaces[0], &from, out->Surfaces[0], &to, D3DTEXF_NONE) != S_OK) return -1;
    }
    return 0;
}

}  // namespace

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
                G_D3D9_EndSceneIfOpen();
                D3D9_StretchRect(o->Multisample, nullptr, o->Surfaces[0], nullptr, D3DTEXF_NONE);
            }
        }
        op->passCount = (op->code == GaussCode || op->code == HsbCode || op->code == HsbPmaCode) ? 2 : 1;
        op->workTargetFlag = op->code == GaussCode ? 1 : 0;
    }
    // Every filter operation goes through work textures here.
    op->workTargetFlag = 1;
    if (!ShadersOn()) op->passCount = 1;
    G_D3D9_BeginSceneIfNeeded();
    GFilter_D3D9_PushDrawParam(&D3D9FilterSaved, op->outputBlendMode);
    return 0;
}

int GFilter_D3D9_End() { return GFilter_D3D9_PopDrawParam(&D3D9FilterSaved); }

void GFilter_D3D9_PushDrawParam(D3D9FilterSavedState* saved, int blendMode) {
    const int count = std::clamp<int>(int(D3D9Info.Caps.NumSimultaneousRTs), 1, 8);
    for (int i = 0; i < 8; ++i) {
        saved->renderTargets[i] = i < count ? D3D9State.RenderTargets[i] : nullptr;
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
    saved->lightingOn = d.lightingDisabled ? 0 : 1;
    SetDepthTestEnabled(0);
    SetDrawBlendState(blendMode == 0 ? 14 : blendMode, 255);
    SetDrawSamplingMode(1);
    SetAlphaTestMode(8, 0);
    SetFogEnabled(0);
    SetLightingEnabled(0);
    saved->depthStencil = nullptr;
    if (D3D9.Device != nullptr && D3D9_GetDepthStencilSurface(&saved->depthStencil) == S_OK) {
        D3D9_SetDepthStencilSurface(nullptr);
    } else {
        saved->depthStencil = nullptr;
    }
}

int GFilter_D3D9_PopDrawParam(D3D9FilterSavedState* saved) {
    if (D3D9.Device != nullptr) {
        if (saved->depthStencil != nullptr) {
            D3D9_SetDepthStencilSurface(saved->depthStencil);
            D3D9_ReleaseQueued(saved->depthStencil, 0);
        }
        saved->depthStencil = nullptr;
        for (int i = 0; i < 8; ++i)
            if (saved->renderTargets[i] != nullptr) G_D3D9_State_SetRenderTarget(saved->renderTargets[i], i);
        const RECT& c = GraphicsDrawState.clip;
        const int32_t was = D3D9Draw.ApplyAll;
        D3D9Draw.ApplyAll = 1;
        G_D3D9_State_SetViewportRect(c.left, c.top, c.right, c.bottom);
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

int GFilter_D3D9_GetWorkTexture(int floatFlag, int bitsPerChannel, int width, int height, int slot) {
    const int lw = Log2Up(width), lh = Log2Up(height);
    // Past the table (sizes above 131072) no work texture is made.
    if (lw >= D3D9FilterWorkSizes || lh >= D3D9FilterWorkSizes || slot < 0 || slot > 1) {
        const int shownWidth = int(std::min<int64_t>(int64_t(1) << lw, INT32_MAX));
        const int shownHeight = int(std::min<int64_t>(int64_t(1) << lh, INT32_MAX));
        LogFormatWide(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", shownWidth, shownHeight);
        return -1;
    }
    const int wide = floatFlag && bitsPerChannel >= 32 ? 1 : 0;
    int32_t& cell = D3D9FilterWorkGraphs[floatFlag ? 1 : 0][wide][lw][lh][slot];
    if (cell != 0 && cell != -1 && GetGraphEntry(cell) != nullptr) return cell;
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.drawableAlpha = 1;
    params.drawableFloat = floatFlag ? 1 : 0;
    if (floatFlag) {
        params.drawableChannelCount = 4;
        params.bitsPerChannel = wide ? 32 : 16;
    }
    const int handle = MakeGraphWithParams(&params, 1 << lw, 1 << lh, 0, 0, 0, 0, nullptr);
    if (handle < 0) {
        cell = -1;
        LogFormatWide(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << lw, 1 << lh);
        return -1;
    }
    cell = handle;
    SetHandleLostFlagAddress(handle, &cell);
    return handle;
}

int GFilter_D3D9_PassTargets(GraphFilterOperation* op, int* passSource, int* passDestination) {
    const int source = op->source, destination = op->destination;
    int sourceFloat = 0, sourceBits = 0, destinationFloat = 0, destinationBits = 0;
    if (!KindOf(source, &sourceFloat, &sourceBits) || !KindOf(destination, &destinationFloat, &destinationBits))
        return -1;
    if (!ShadersOn()) {
        *passDestination = destination;
        return 0;
    }
    GraphHandleData* sourceGraph = GetGraphEntry(source);
    GraphHandleData* destinationGraph = destination == -2 ? nullptr : GetGraphEntry(destination);
    const bool unusable =
        sourceGraph != nullptr && destination != -2 &&
        ((source == destination && op->workTargetFlag != 0) ||
         (destinationGraph != nullptr && (destinationGraph->image == nullptr || !destinationGraph->image->format.drawable)));
    const bool toWork = op->workTargetFlag == 1 && (op->passIndex % 2) == (op->passCount % 2);
    const bool copyFirst = FilterSourceNeedsCopy(sourceGraph, op->passIndex);
    int width = 0, height = 0;
    FilterPassWorkSize(sourceGraph, source, copyFirst, &width, &height);
    int target = destination, copySlot = 0;
    if (toWork) {
        target = GFilter_D3D9_GetWorkTexture(destinationFloat, destinationBits, width, height, 0);
        copySlot = 1;
    } else if (unusable) {
        target = GFilter_D3D9_GetWorkTexture(destinationFloat, destinationBits, width, height, 1);
    }
    if (target == -1) return -1;
    if (copyFirst) {
        const int copy =
            GFilter_D3D9_GetWorkTexture(sourceFloat, sourceBits, sourceGraph->width, sourceGraph->height, copySlot);
        if (copy == -1 || CopyTilesInto(sourceGraph, copy) != 0) return -1;
        *passSource = copy;
    }
    *passDestination = target;
    return 0;
}

int GFilter_D3D9_Finish(GraphFilterOperation* op, int lastDestination, int lastResult) {
    if (lastResult < 0 || !ShadersOn()) return 0;
    const bool inPlaceThroughWork = op->source == op->destination && op->workTargetFlag;
    if (lastDestination == op->destination && !inPlaceThroughWork) return 0;
    const int divisor = op->divisor > 0 ? op->divisor : 1;
    const int w = (op->x2 - op->x1) / divisor, h = (op->y2 - op->y1) / divisor;
    return CopyScreenRectToGraph(lastDestination, 0, 0, op->destX, op->destY, op->destX + w, op->destY + h, op->destX,
                                 op->destY, op->destination);
}

int GFilter_D3D9_LoadShader(const char* name, int kind) {
    D3D9ShaderStore& s = D3D9Shaders;
    if (s.Ready != 1 || name == nullptr) return -1;
    ArchiveRecord* archive = &s.ArchiveC;
    int32_t offset = 0, size = 0;
    if (GetArchivedFileLocation(archive, archive->codePage, name, &offset, &size) != 0 || size <= 0) return -1;
    const uint8_t* image = static_cast<const uint8_t*>(GetArchivedFileImage(archive));
    if (image == nullptr) return -1;
    return CreateShaderHandle(kind == 1 ? 1 : 0, image + offset, size, 0, 0, nullptr);
}

int GFilter_D3D9_ShaderInSlot(int32_t* slot, const char* name) {
    if (*slot != -1 && GetShaderEntry(*slot) != nullptr) return *slot;
    *slot = GFilter_D3D9_LoadShader(name, 1);
    if (*slot == -1) {
        char16_t wide[128] = {};
        for (size_t i = 0; name[i] != 0 && i + 1 < 128; ++i) wide[i] = char16_t(static_cast<unsigned char>(name[i]));
        LogFormatWide(u"フィルター用シェーダーの作成に失敗しました %s", wide);
        return -1;
    }
    SetHandleLostFlagAddress(*slot, slot);
    return *slot;
}

}  // namespace VoDov

// ---- The pass draw and the sides by shader name.

namespace VoDov {

namespace {

struct PassImage {
    IDirect3DBaseTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* multisample = nullptr;
    int offsetX = 0, offsetY = 0;  // of the graph in its texture
    int width = 0, height = 0;     // of the graph
    int textureWidth = 1, textureHeight = 1;
};

bool Resolve(int handle, PassImage* out) {
    if (handle == -2) {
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
constexpr int ShaderNameCount = int(sizeof ShaderNames / sizeof ShaderNames[0]);

}  // namespace

int GFilter_D3D9_DrawPass(GraphFilterOperation* op, int divisor, const float* vertices) {
    if (D3D9.Device == nullptr) return -1;
    PassImage source, destination, blend;
    if (!Resolve(op->source, &source)) return -1;
    if (!Resolve(op->destination, &destination)) return -1;
    IDirect3DSurface9* target = destination.multisample != nullptr ? destination.multisample : destination.surface;
    if (target == nullptr) return -1;
    if (divisor < 1) divisor = 1;
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    const bool hasBlend = op->blendFlag && Resolve(op->blendGraph, &blend);
    G_D3D9_FlushVertices(0);
    FlushPendingModelData();
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_State_SetRenderTarget(target, 0);
    const int32_t was = D3D9Draw.ApplyAll;
    D3D9Draw.ApplyAll = 1;
    G_D3D9_State_SetViewportRect(0, 0, destination.textureWidth, destination.textureHeight);
    D3D9Draw.ApplyAll = was;
    UserDrawSetting s{};
    s.AlphaTestEnable = 0;
    s.AlphaRef = 0;
    s.AlphaFunc = D3DCMP_ALWAYS;
    s.BlendEnable = 0;
    s.SeparateAlphaEnable = 0;
    s.TextureFactor = -1;
    s.SrcBlend = s.DestBlend = s.BlendOp = -1;
    s.SrcBlendAlpha = s.DestBlendAlpha = s.BlendOpAlpha = -1;
    s.StageCount = 2;
    s.Stages[0] = {reinterpret_cast<intptr_t>(source.texture), 0, 0, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                   D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1};
    s.Stages[1] = {reinterpret_cast<intptr_t>(hasBlend ? blend.texture : nullptr), 1, 0, D3DTA_CURRENT,
                   D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_DISABLE};
    G_D3D9_State_SetUserDrawSetting(&s, 0, 0, 0);
    G_D3D9_State_SetVertexShader(nullptr, 0);
    G_D3D9_State_SetVertexBuffer(nullptr, 0);
    G_D3D9_State_SetIndexBuffer(nullptr);
    const int shader = GraphicsDrawState.userPixelShader;
    if (shader > 0 && G_D3D9_SetPixelShaderByHandle(shader) != 0) return -1;
    if (vertices != nullptr) {
        G_D3D9_State_SetFVF(0x844);
        D3D9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, 84);
    } else {
        struct Vertex {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
            float u0, v0, u1, v1;
        };
        const float sw = float(source.textureWidth), sh = float(source.textureHeight);
        const float left = float(op->x1 + source.offsetX) / sw, right = float(op->x2 + source.offsetX) / sw;
        const float top = float(op->y1 + source.offsetY) / sh, bottom = float(op->y2 + source.offsetY) / sh;
        float bl = 0, bt = 0, br = 1, bb = 1;
        if (hasBlend) {
            const float bw = float(blend.textureWidth), bh = float(blend.textureHeight);
            if (op->blendPositionFlag) {
                const int x = op->blendX + blend.offsetX, y = op->blendY + blend.offsetY;
                bl = float(x) / bw;
                bt = float(y) / bh;
                br = float(op->blendEndFlag ? op->blendRight + blend.offsetX : x + w) / bw;
                bb = float(op->blendEndFlag ? op->blendBottom + blend.offsetY : y + h) / bh;
            } else {
                bl = float(blend.offsetX) / bw;
                bt = float(blend.offsetY) / bh;
                br = float(blend.offsetX + blend.width) / bw;
                bb = float(blend.offsetY + blend.height) / bh;
            }
        }
        const float x0 = float(op->destX) - 0.5f, y0 = float(op->destY) - 0.5f;
        const float x1 = float(op->destX + w / divisor) - 0.5f, y1 = float(op->destY + h / divisor) - 0.5f;
        const Vertex quad[4] = {{x0, y0, 0, 1, 0, 0, left, top, bl, bt},
                                {x1, y0, 0, 1, 0, 0, right, top, br, bt},
                                {x0, y1, 0, 1, 0, 0, left, bottom, bl, bb},
                                {x1, y1, 0, 1, 0, 0, right, bottom, br, bb}};
        G_D3D9_State_SetFVF(0x2C4);
        D3D9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    }
    ++GraphicsDrawCallCount;
    if (destination.multisample != nullptr) {
        G_D3D9_EndSceneIfOpen();
        D3D9_StretchRect(destination.multisample, nullptr, destination.surface, nullptr, D3DTEXF_NONE);
    }
    G_D3D9_State_ResetPixelShader(0);
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.TextureDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

int GFilter_D3D9_NamedPass(GraphFilterOperation* op, const char* name, int divisor) {
    if (D3D9.Device == nullptr || name == nullptr) return -1;
    int index = 0;
    while (index < ShaderNameCount && std::strcmp(ShaderNames[index], name) != 0) ++index;
    if (index == ShaderNameCount) return -1;
    const int shader = GFilter_D3D9_ShaderInSlot(&GraphFilterShaders.shaders[index], name);
    if (shader == -1) return -1;
    const int saved = GraphicsDrawState.userPixelShader;
    GraphicsDrawState.userPixelShader = shader;
    const int result = GFilter_D3D9_DrawPass(op, divisor, nullptr);
    GraphicsDrawState.userPixelShader = saved;
    return result;
}

}  // namespace VoDov
