#include "Source/Library/Main/Windows/DxGraphicsD3D11Filter.h"

#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Lookup.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace VoDov {

using namespace Platform;

int32_t D3D11FilterWorkGraphs[2][D3D11FilterWorkSizes][D3D11FilterWorkSizes][2] = {};

namespace {

constexpr int GaussCode = 1, SsaoCode = 19;

// log2 of the size rounded up to a power of two (0 for 0 and 1).
int Log2Up(int size) {
    int k = 0;
    while (k < 31 && (int64_t(1) << k) < size) ++k;
    return k;
}

// A pass end: its float flag, or -1 when the handle names nothing.
int KindOf(int handle) {
    if (handle == -2) return 0;
    if (GraphHandleData* graph = GetGraphEntry(handle))
        return graph->image != nullptr && graph->image->format.floatChannels ? 1 : 0;
    if (ShadowMapHandleData* map = GetShadowMapEntry(handle)) {
        auto* objects = reinterpret_cast<const D3D11ShadowMapObjects*>(map->backEnd);
        return objects->floatFormat ? 1 : 0;
    }
    return -1;
}

// Draws every texture tile of the graph into the work graph at the tile's
// place relative to the graph.
int CopyTilesInto(GraphHandleData* graph, int work) {
    GraphHandleData* target = GetGraphEntry(work);
    if (graph->image == nullptr || target == nullptr || target->image == nullptr || target->image->tileCount < 1)
        return -1;
    D3D11TextureTile* out = GetD3D11Tile(&target->image->tiles[0]);
    if (out->targets == nullptr || out->targets[0] == nullptr) return -1;
    for (int i = 0; i < graph->image->tileCount; ++i) {
        GraphTextureTile& tile = graph->image->tiles[i];
        D3D11TextureTile* in = GetD3D11Tile(&tile);
        if (in->texture == nullptr || in->view == nullptr) continue;
        const RECT from = {0, 0, tile.usedWidth, tile.usedHeight};
        const RECT to = {tile.x - graph->imageX, tile.y - graph->imageY, tile.x - graph->imageX + tile.usedWidth,
                         tile.y - graph->imageY + tile.usedHeight};
        if (StretchRectD3D11(in->texture, in->view, &from, out->texture, out->targets[0], &to, 0, 0) != 0) return -1;
    }
    return 0;
}

}  // namespace

int GFilter_D3D11_Begin(GraphFilterOperation* op) {
    op->passCount = 1;
    op->workTargetFlag = 0;
    if (!op->blendFlag && op->code == GaussCode) {
        op->passCount = 2;
        op->workTargetFlag = 1;
    } else if (!op->blendFlag && op->code == SsaoCode) {
        op->passCount = 3;
        op->workTargetFlag = 1;
    }
    if (op->x1 != op->destX || op->y1 != op->destY) op->workTargetFlag = 1;
    return 0;
}

int GFilter_D3D11_GetWorkTexture(int floatFlag, int width, int height, int slot) {
    const int lw = Log2Up(width), lh = Log2Up(height);
    // Past the table (sizes above 131072) no work texture is made.
    if (lw >= D3D11FilterWorkSizes || lh >= D3D11FilterWorkSizes || slot < 0 || slot > 1) {
        const int shownWidth = int(std::min<int64_t>(int64_t(1) << lw, INT32_MAX));
        const int shownHeight = int(std::min<int64_t>(int64_t(1) << lh, INT32_MAX));
        LogFormatWide(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", shownWidth, shownHeight);
        return -1;
    }
    int32_t& cell = D3D11FilterWorkGraphs[floatFlag ? 1 : 0][lw][lh][slot];
    if (cell != 0 && cell != -1 && GetGraphEntry(cell) != nullptr) return cell;
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.drawableAlpha = 1;
    params.drawableFloat = floatFlag ? 1 : 0;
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

int GFilter_D3D11_PassTargets(GraphFilterOperation* op, int* passSource, int* passDestination) {
    const int source = op->source, destination = op->destination;
    const int sourceKind = KindOf(source), destinationKind = KindOf(destination);
    if (sourceKind < 0 || destinationKind < 0) return -1;
    GraphHandleData* sourceGraph = GetGraphEntry(source);
    GraphHandleData* destinationGraph = destination == -2 ? nullptr : GetGraphEntry(destination);
    const bool unusable = sourceGraph != nullptr && destination != -2 &&
                          (source == destination ||
                           (destinationGraph != nullptr &&
                            (destinationGraph->image == nullptr || !destinationGraph->image->format.drawable)));
    const bool toWork = op->workTargetFlag == 1 && (op->passIndex % 2) == (op->passCount % 2);
    const bool copyFirst = sourceGraph != nullptr && op->passIndex == 0 && sourceGraph->image != nullptr &&
                           !(sourceGraph->image->tileCount == 1 && sourceGraph->imageX == 0 &&
                             sourceGraph->imageY == 0);
    // The work size: the graph's own when its tiles are copied, else its texture's.
    int width = 0, height = 0;
    if (sourceGraph != nullptr) {
        width = sourceGraph->width;
        height = sourceGraph->height;
        if (!copyFirst && sourceGraph->image != nullptr && sourceGraph->image->tileCount > 0) {
            width = sourceGraph->image->tiles[0].textureWidth;
            height = sourceGraph->image->tiles[0].textureHeight;
        }
    } else if (ShadowMapHandleData* map = GetShadowMapEntry(source)) {
        width = map->width;
        height = map->height;
    }
    int target = destination, copySlot = 0;
    if (toWork) {
        target = GFilter_D3D11_GetWorkTexture(destinationKind, width, height, 0);
        copySlot = 1;
    } else if (unusable) {
        target = GFilter_D3D11_GetWorkTexture(destinationKind, width, height, 1);
    }
    if (target == -1) return -1;
    if (copyFirst) {
        const int copy = GFilter_D3D11_GetWorkTexture(sourceKind, sourceGraph->width, sourceGraph->height, copySlot);
        if (copy == -1 || CopyTilesInto(sourceGraph, copy) != 0) return -1;
        *passSource = copy;
    }
    *passDestination = target;
    return 0;
}

int GFilter_D3D11_Finish(GraphFilterOperation* op, int lastDestination, int lastResult) {
    if (lastResult < 0) return 0;
    const bool inPlaceThroughWork = op->source == op->destination && op->workTargetFlag;
    if (lastDestination == op->destination && !inPlaceThroughWork) return 0;
    const int divisor = op->divisor > 0 ? op->divisor : 1;
    const int w = (op->x2 - op->x1) / divisor, h = (op->y2 - op->y1) / divisor;
    return CopyScreenRectToGraph(lastDestination, 0, 0, op->destX, op->destY, op->destX + w, op->destY + h, op->destX,
                                 op->destY, op->destination);
}

int GFilter_D3D11_LoadShader(const char* name, int kind) {
    ArchiveRecord* archive = GetD3D11FilterArchive();
    if (archive == nullptr || name == nullptr) return -1;
    int32_t offset = 0, size = 0;
    if (GetArchivedFileLocation(archive, archive->codePage, name, &offset, &size) != 0 || size <= 0) return -1;
    const uint8_t* image = static_cast<const uint8_t*>(GetArchivedFileImage(archive));
    if (image == nullptr) return -1;
    return CreateShaderHandle(kind == 1 ? 1 : 0, image + offset, size, 0, 0, nullptr);
}

int GFilter_D3D11_ShaderInSlot(int32_t* slot, const char* name) {
    if (*slot != -1 && GetShaderEntry(*slot) != nullptr) return *slot;
    *slot = GFilter_D3D11_LoadShader(name, 1);
    if (*slot == -1) {
        char16_t wide[128] = {};
        for (size_t i = 0; name[i] != 0 && i + 1 < 128; ++i) wide[i] = char16_t(static_cast<unsigned char>(name[i]));
        LogFormatWide(u"フィルター用シェーダーの作成に失敗しました %s", wide);
        return -1;
    }
    SetHandleLostFlagAddress(*slot, slot);
    return *slot;
}

namespace {

struct PassImage {
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    int offsetX = 0, offsetY = 0;  // of the graph in its texture
    int width = 0, height = 0;     // of the graph
};

bool Resolve(int handle, bool depth, PassImage* out) {
    if (handle == -2) {
        GetD3D11ScreenTarget(&out->texture, &out->target);
        out->view = nullptr;
        return out->texture != nullptr;
    }
    if (GraphHandleData* graph = GetGraphEntry(handle)) {
        GraphImageData* image = graph->image;
        if (image == nullptr || image->tileCount < 1) return false;
        D3D11TextureTile* tile = GetD3D11Tile(&image->tiles[0]);
        out->texture = depth ? tile->depth : tile->texture;
        out->view = depth ? tile->depthView : tile->view;
        out->target = tile->targets != nullptr ? tile->targets[0] : nullptr;
        out->offsetX = graph->imageX - image->tiles[0].x;
        out->offsetY = graph->imageY - image->tiles[0].y;
        out->width = graph->width;
        out->height = graph->height;
        return out->texture != nullptr;
    }
    if (ShadowMapHandleData* map = GetShadowMapEntry(handle)) {
        auto* objects = reinterpret_cast<const D3D11ShadowMapObjects*>(map->backEnd);
        out->texture = objects->texture;
        out->view = objects->view;
        out->target = objects->target;
        out->width = map->width;
        out->height = map->height;
        return out->texture != nullptr;
    }
    return false;
}

}  // namespace

int GFilter_D3D11_DrawPass(int shader, GraphFilterOperation* op, int linear, int divisor, int second,
                           int secondDepth, const float* vertices, int third, int thirdWrap) {
    PassImage source, destination;
    if (!Resolve(op->source, false, &source) || source.view == nullptr) return -1;
    if (!Resolve(op->destination, false, &destination) || destination.target == nullptr) return -1;
    ShaderHandleData* entry = GetShaderEntry(shader);
    if (entry == nullptr) return -1;
    ID3D11PixelShader* pixelShader = nullptr;
    std::memcpy(&pixelShader, entry->backEnd, sizeof pixelShader);
    if (pixelShader == nullptr) return -1;
    if (divisor < 1) divisor = 1;
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    const RECT from = {op->x1 + source.offsetX, op->y1 + source.offsetY, op->x2 + source.offsetX,
                       op->y2 + source.offsetY};
    const RECT to = {op->destX, op->destY, op->destX + w / divisor, op->destY + h / divisor};
    PassImage secondImage, thirdImage;
    RECT secondRect = {};
    const int secondHandle = op->blendFlag ? op->blendGraph : second;
    const bool hasSecond =
        secondHandle != -1 && Resolve(secondHandle, secondDepth != 0 && !op->blendFlag, &secondImage);
    if (hasSecond) {
        if (op->blendFlag && op->blendPositionFlag) {
            const int x = op->blendX + secondImage.offsetX, y = op->blendY + secondImage.offsetY;
            secondRect = {x, y, op->blendEndFlag ? op->blendRight + secondImage.offsetX : x + w,
                          op->blendEndFlag ? op->blendBottom + secondImage.offsetY : y + h};
        } else {
            secondRect = {secondImage.offsetX, secondImage.offsetY, secondImage.offsetX + secondImage.width,
                          secondImage.offsetY + secondImage.height};
        }
    }
    const bool hasThird = third != -1 && Resolve(third, false, &thirdImage);
    return StretchRectD3D11(source.texture, source.view, &from, destination.texture, destination.target, &to,
                            linear, op->outputBlendMode == 1 ? 1 : 0, nullptr, pixelShader,
                            hasSecond ? secondImage.texture : nullptr, hasSecond ? secondImage.view : nullptr,
                            hasSecond ? &secondRect : nullptr, vertices, hasThird ? 1 : 0,
                            hasThird ? thirdImage.view : nullptr, thirdWrap);
}

// ---- The filter sides by code: each loads its shader into its slot of the
// filter table on first use and runs one pass with it.

namespace {

constexpr int SlotBase = 627;  // the Direct3D 11 half of the table
constexpr int BlendSlots = 47, MixSlots = 81;

const char* const blendNames[34] = {
    "BasBF_Normal.pso", nullptr, "BasBF_Multiple.pso", "BasBF_Difference.pso", "BasBF_Add.pso",
    "BasBF_Screen.pso", "BasBF_Overlay.pso", "BasBF_Dodge.pso", "BasBF_Burn.pso", "BasBF_Darken.pso",
    "BasBF_Lighten.pso", "BasBF_SoftLight.pso", "BasBF_HardLight.pso", "BasBF_Exclusion.pso",
    "BasBF_Normal_AlphaCh.pso", "BasBF_Add_AlphaCh.pso", "BasBF_Multiple_AOnly.pso", "BasBF_Normal_PMA.pso",
    nullptr, "BasBF_Multiple_PMA.pso", "BasBF_Difference_PMA.pso", "BasBF_Add_PMA.pso", "BasBF_Screen_PMA.pso",
    "BasBF_Overlay_PMA.pso", "BasBF_Dodge_PMA.pso", "BasBF_Burn_PMA.pso", "BasBF_Darken_PMA.pso",
    "BasBF_Lighten_PMA.pso", "BasBF_SoftLight_PMA.pso", "BasBF_HardLight_PMA.pso", "BasBF_Exclusion_PMA.pso",
    "BasBF_Normal_AlphaCh_PMA.pso", "BasBF_Add_AlphaCh_PMA.pso", "BasBF_Multiple_AOnly_PMA.pso"};

// Loads the slot's shader and draws the pass; -1 without a device, with an
// invalid handle or when the shader cannot be made.
int RunSide(GraphFilterOperation* op, int slot, const char* name, int divisor = 1) {
    if (GD3D11.Device == nullptr || name == nullptr) return -1;
    const int shader = GFilter_D3D11_ShaderInSlot(&GraphFilterShaders.shaders[SlotBase + slot], name);
    if (shader == -1) return -1;
    const int linear = op->blendFlag && op->frameSwitch ? 1 : 0;
    return GFilter_D3D11_DrawPass(shader, op, linear, divisor, -1, 0, nullptr, -1, 0);
}

}  // namespace

int GFilter_D3D11_Mono(GraphFilterOperation* op) { return RunSide(op, 22, "Mono.pso"); }
int GFilter_D3D11_Gauss(GraphFilterOperation* op, int taps) {
    const int k = taps <= 8 ? 0 : taps <= 16 ? 1 : 2;
    static const char* const names[3] = {"Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso"};
    return RunSide(op, k, names[k]);
}
int GFilter_D3D11_DownScale(GraphFilterOperation* op, int divisor) {
    const int k = divisor <= 2 ? 0 : divisor <= 4 ? 1 : 2;
    static const char* const names[3] = {"DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso"};
    return RunSide(op, 13 + k, names[k], 2 << k);
}
int GFilter_D3D11_BrightClip(GraphFilterOperation* op, int comparison, int fill, int premultiplied) {
    static const char* const names[8] = {"BrightClipLess.pso",        "BrightClipLess_PMA.pso",
                                         "BrightClipFillLess.pso",    "BrightClipFillLess_PMA.pso",
                                         "BrightClipGreater.pso",     "BrightClipGreater_PMA.pso",
                                         "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso"};
    const int k = (comparison ? 4 : 0) + (fill ? 2 : 0) + (premultiplied ? 1 : 0);
    return RunSide(op, 3 + k, names[k]);
}
int GFilter_D3D11_BrightScale(GraphFilterOperation* op, int premultiplied) {
    return RunSide(op, 11 + (premultiplied ? 1 : 0), premultiplied ? "BrightnessScale_PMA.pso" : "BrightnessScale.pso");
}
int GFilter_D3D11_Hsb(GraphFilterOperation* op, int mode, int premultiplied) {
    static const char* const names[4] = {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso",
                                         "Hsb_HSB_HLOCK_PMA.pso"};
    const int k = (mode == 1 ? 2 : 0) + (premultiplied ? 1 : 0);
    return RunSide(op, 16 + k, names[k]);
}
int GFilter_D3D11_Invert(GraphFilterOperation* op, int premultiplied) {
    return RunSide(op, 23 + (premultiplied ? 1 : 0), premultiplied ? "Invert_PMA.pso" : "Invert.pso");
}
int GFilter_D3D11_Level(GraphFilterOperation* op, int premultiplied) {
    return RunSide(op, 25 + (premultiplied ? 1 : 0), premultiplied ? "Level_PMA.pso" : "Level.pso");
}
int GFilter_D3D11_TwoColor(GraphFilterOperation* op, int premultiplied) {
    return RunSide(op, 27 + (premultiplied ? 1 : 0), premultiplied ? "TwoColor_PMA.pso" : "TwoColor.pso");
}
int GFilter_D3D11_GradientMap(GraphFilterOperation* op, int reverse, int premultiplied) {
    static const char* const names[4] = {"GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
                                         "GradientMapRev_PMA.pso"};
    const int k = (reverse ? 2 : 0) + (premultiplied ? 1 : 0);
    return RunSide(op, 29 + k, names[k]);
}
int GFilter_D3D11_Replacement(GraphFilterOperation* op, int premultiplied) {
    return RunSide(op, 33 + (premultiplied ? 1 : 0), premultiplied ? "Replacement_PMA.pso" : "Replacement.pso");
}
int GFilter_D3D11_PremultiplyAlpha(GraphFilterOperation* op) { return RunSide(op, 35, "PremultipliedAlpha.pso"); }
int GFilter_D3D11_StraightAlpha(GraphFilterOperation* op) { return RunSide(op, 36, "InterpolatedAlpha.pso"); }
int GFilter_D3D11_YuvToRgb(GraphFilterOperation* op) {
    static const char* const names[4] = {"Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
                                         "Y2uv1ToRgb_RRA.pso"};
    const int k = std::clamp(op->code - 13, 0, 3);
    return RunSide(op, 37 + k, names[k]);
}
int GFilter_D3D11_BlendBasic(GraphFilterOperation* op) {
    if (op->code < 0 || op->code >= 34) return -1;
    return RunSide(op, BlendSlots + op->code, blendNames[op->code]);
}
int GFilter_D3D11_BlendRgbaMix(GraphFilterOperation* op, int premultiplied) {
    return RunSide(op, MixSlots + (premultiplied ? 1 : 0), premultiplied ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso");
}

}  // namespace VoDov
