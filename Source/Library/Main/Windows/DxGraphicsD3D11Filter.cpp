/*
 * Runs image filters and blends on Direct3D 11 as pixel shader passes over a rectangle of a source
 * graph. The begin step decides the number of passes and whether output goes through a work graph,
 * the target step picks what one pass reads and writes, and a function per filter or blend then
 * fills the shared constant buffer and draws. Drawing ends in GFilter_D3D11_DrawPass, which
 * uploads the constants and calls StretchRectD3D11. The operation record, shader table and single
 * constant buffer are shared state, so constants must be written just before the draw that uses
 * them. Failures come back as -1.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Filter.h"

#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxBaseImage.h"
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
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace VoDov {

using namespace Platform;

// Work graph handles, indexed by float flag, width class, height class and slot. The two slots let
// a pass write one work graph while it reads another of the same size and format.
int32_t D3D11FilterWorkGraphs[2][D3D11FilterWorkSizes][D3D11FilterWorkSizes][2] = {};

namespace {

// The two filter codes that need more than one pass.
constexpr int GaussCode = 1, SsaoCode = 19;

// A pass end: its float flag, or -1 when the handle names nothing.
int KindOf(int handle) {
    // -2 stands for the screen, which Resolve maps to the screen target; it counts as a non-float
    // end.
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
    // Only the work graph's first tile is drawn into, so it needs at least that one, and line by
    // line below its render target has to exist too.
    if (graph->image == nullptr || target == nullptr || target->image == nullptr || target->image->tileCount < 1)
        return -1;
    D3D11TextureTile* out = GetD3D11Tile(&target->image->tiles[0]);
    if (out->targets == nullptr || out->targets[0] == nullptr) return -1;
    for (int i = 0; i < graph->image->tileCount; ++i) {
        GraphTextureTile& tile = graph->image->tiles[i];
        D3D11TextureTile* in = GetD3D11Tile(&tile);
        // A tile without a texture or view is skipped and the copy still counts as done; that part
        // of the work graph keeps its old pixels.
        if (in->texture == nullptr || in->view == nullptr) continue;
        const RECT from = {0, 0, tile.usedWidth, tile.usedHeight};
        // Subtracting the graph's own origin makes the work graph start at the graph's top left
        // corner. With imageX 100, a tile at x 256 lands at 156 in the work graph.
        const RECT to = {tile.x - graph->imageX, tile.y - graph->imageY, tile.x - graph->imageX + tile.usedWidth,
                         tile.y - graph->imageY + tile.usedHeight};
        if (StretchRectD3D11(in->texture, in->view, &from, out->texture, out->targets[0], &to, 0, 0) != 0) return -1;
    }
    return 0;
}

}  // namespace

// The default is a single pass straight into the destination. The codes are compared only when
// blendFlag is clear, because blends number their modes in the same field: code 1 of a blend is an
// entry of the blend shader table, not the Gauss filter.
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
    // Output that lands at another position than the source rectangle also goes through a work
    // graph, whatever the code.
    if (op->x1 != op->destX || op->y1 != op->destY) op->workTargetFlag = 1;
    return 0;
}

// Rounds the requested size to a size class and returns the graph in that class's cell. The result
// is -1 when no class fits, and the same size, format and slot lead to the same cell, so a later
// request may overwrite what an earlier one left there.
int GFilter_D3D11_GetWorkTexture(int floatFlag, int width, int height, int slot) {
    int lw = 0, lh = 0;
    if (!FilterWorkSizeClass(width, height, D3D11FilterWorkSizes, slot, &lw, &lh)) return -1;
    return FilterWorkGraphInCell(&D3D11FilterWorkGraphs[floatFlag ? 1 : 0][lw][lh][slot], lw, lh, floatFlag, 0);
}

// Chooses the graphs for one pass. passDestination is written on success, but passSource is
// written only when the pass has to read a copy; otherwise it keeps the value the caller put
// there.
int GFilter_D3D11_PassTargets(GraphFilterOperation* op, int* passSource, int* passDestination) {
    const int source = op->source, destination = op->destination;
    const int sourceKind = KindOf(source), destinationKind = KindOf(destination);
    if (sourceKind < 0 || destinationKind < 0) return -1;
    const FilterPassPlan plan = PlanFilterPass(op, true);
    GraphHandleData* sourceGraph = plan.sourceGraph;
    const int width = plan.width, height = plan.height;
    // The target and the copy must not share a slot, or the pass would read the graph it writes.
    // Through a work graph the target takes slot 0 and the copy slot 1; with an unusable
    // destination the target takes slot 1 and the copy stays in slot 0.
    int target = destination, copySlot = 0;
    if (plan.toWork) {
        target = GFilter_D3D11_GetWorkTexture(destinationKind, width, height, 0);
        copySlot = 1;
    } else if (plan.unusable) {
        target = GFilter_D3D11_GetWorkTexture(destinationKind, width, height, 1);
    }
    if (target == -1) return -1;
    if (plan.copyFirst) {
        // The copy has the source's float kind and the full size of the source graph, so the
        // operation's source rectangle is valid in it without any change.
        const int copy = GFilter_D3D11_GetWorkTexture(sourceKind, sourceGraph->width, sourceGraph->height, copySlot);
        if (copy == -1 || CopyTilesInto(sourceGraph, copy) != 0) return -1;
        *passSource = copy;
    }
    *passDestination = target;
    return 0;
}

int GFilter_D3D11_Finish(GraphFilterOperation* op, int lastDestination, int lastResult) {
    return FinishFilterThroughWork(op, lastDestination, lastResult);
}

int GFilter_D3D11_LoadShader(const char* name, int kind) {
    return FilterShaderFromArchive(GetD3D11FilterArchive(), name, kind);
}

// The slot handling is shared code; this back end contributes only the loader that reads its own
// archive.
int GFilter_D3D11_ShaderInSlot(int32_t* slot, const char* name) {
    return FilterShaderInSlot(slot, name, GFilter_D3D11_LoadShader);
}

namespace {

// What a pass needs to know of one image. The pointers are borrowed and nothing here releases
// them. The offsets stay 0 for the screen and for shadow maps.
struct PassImage {
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    int offsetX = 0, offsetY = 0;  // of the graph in its texture
    int width = 0, height = 0;     // of the graph
};

// Turns a handle into its texture, trying the screen, then graphs, then shadow maps. For a graph
// only the first tile is used. True promises a texture and nothing more: the view and the target
// may still be null, so callers that need them check for themselves.
bool Resolve(int handle, bool depth, PassImage* out) {
    if (handle == -2) {
        GetD3D11ScreenTarget(&out->texture, &out->target);
        // The screen has no shader view, so it can be the destination of a pass but not its
        // source. Its width and height stay 0.
        out->view = nullptr;
        return out->texture != nullptr;
    }
    if (GraphHandleData* graph = GetGraphEntry(handle)) {
        GraphImageData* image = graph->image;
        if (image == nullptr || image->tileCount < 1) return false;
        D3D11TextureTile* tile = GetD3D11Tile(&image->tiles[0]);
        // The depth flag swaps the texture and view for the tile's depth pair, while the target
        // stays the colour one.
        out->texture = depth ? tile->depth : tile->texture;
        out->view = depth ? tile->depthView : tile->view;
        out->target = tile->targets != nullptr ? tile->targets[0] : nullptr;
        // Converts graph coordinates to texture coordinates. A graph that starts at imageX 40
        // within a tile at x 0 gets an offset of 40, so its column 10 is texel 50.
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
    // The source has to be readable and the destination writable; either one failing ends the pass
    // before any state is changed.
    if (!Resolve(op->source, false, &source) || source.view == nullptr) return -1;
    if (!Resolve(op->destination, false, &destination) || destination.target == nullptr) return -1;
    ShaderHandleData* entry = GetShaderEntry(shader);
    if (entry == nullptr) return -1;
    ID3D11PixelShader* pixelShader = nullptr;
    // The back end data of a shader handle starts with the pixel shader pointer; copying the bytes
    // reads it without casting the storage to another type.
    std::memcpy(&pixelShader, entry->backEnd, sizeof pixelShader);
    if (pixelShader == nullptr) return -1;
    // Keeps the divisions below away from zero and from negative sizes.
    if (divisor < 1) divisor = 1;
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    const RECT from = {op->x1 + source.offsetX, op->y1 + source.offsetY, op->x2 + source.offsetX,
                       op->y2 + source.offsetY};
    // The output shrinks by the divisor in whole pixels: 100 wide with divisor 4 gives 25, and 103
    // would give 25 as well, squeezing the remainder in. The down scale filter trims its rectangle
    // first so that no remainder exists.
    const RECT to = {op->destX, op->destY, op->destX + w / divisor, op->destY + h / divisor};
    PassImage secondImage, thirdImage;
    RECT secondRect = {};
    // For a blend the record's own blend graph is the second image and the argument is ignored;
    // the depth choice is dropped along with it.
    const int secondHandle = op->blendFlag ? op->blendGraph : second;
    const bool hasSecond =
        secondHandle != -1 && Resolve(secondHandle, secondDepth != 0 && !op->blendFlag, &secondImage);
    // A second image that cannot be resolved does not fail the pass, which then runs without one.
    // Filters that depend on it must check the handle beforehand.
    if (hasSecond) {
        if (op->blendFlag && op->blendPositionFlag) {
            const int x = op->blendX + secondImage.offsetX, y = op->blendY + secondImage.offsetY;
            // Without an end flag the blend rectangle takes the source rectangle's size: blendX 10
            // with a width of 64 covers columns 10 to 73. With the flag the right and bottom edges
            // come from the record and the graph is stretched to fit.
            secondRect = {x, y, op->blendEndFlag ? op->blendRight + secondImage.offsetX : x + w,
                          op->blendEndFlag ? op->blendBottom + secondImage.offsetY : y + h};
        } else {
            // Without a position the whole second image is used, whatever the size of the source
            // rectangle.
            secondRect = {secondImage.offsetX, secondImage.offsetY, secondImage.offsetX + secondImage.width,
                          secondImage.offsetY + secondImage.height};
        }
    }
    const bool hasThird = third != -1 && Resolve(third, false, &thirdImage);
    // The filter constants go to the shader as pixel constant buffer 3.
    D3D11ConstantBuffer* constants = D3D11DeviceState.pixelModelConstants;
    if (constants != nullptr) {
        // The upload depends on the changed mark that BeginConstants sets, so constants written
        // without that call could stay behind on the processor side.
        UploadConstantBufferIfChanged(constants);
        G_D3D11_State_SetPSConstantBufferRecords(3, 1, &constants);
    }
    // Only output blend mode 1 is passed on; other values draw with the flag at 0.
    return StretchRectD3D11(source.texture, source.view, &from, destination.texture, destination.target, &to,
                            linear, op->outputBlendMode == 1 ? 1 : 0, nullptr, pixelShader,
                            hasSecond ? secondImage.texture : nullptr, hasSecond ? secondImage.view : nullptr,
                            hasSecond ? &secondRect : nullptr, vertices, hasThird ? 1 : 0,
                            hasThird ? thirdImage.view : nullptr, thirdWrap);
}

// ---- The filter sides by code: each loads its shader into its slot of the
// filter table on first use, writes its constants into the filter constant
// buffer and runs one pass with it.

namespace {

// Added to the slot numbers below and to the literal ones in the filter functions, which are all
// relative to this half.
constexpr int SlotBase = 627;  // the Direct3D 11 half of the table
// The ranges touch: 34 blend codes from 47 end at 80, the two generic mixes take 81 and 82, and
// the named mixes start at 83 and must stay below 115. Adding a blend mode means moving everything
// after it.
constexpr int BlendSlots = 47, MixSlots = 81, MixNamedSlots = 83, MixStoreSlots = 115;
// SSAO takes three slots, 43 to 45, one for each pass, which is why the float scale sits at 46.
constexpr int SsaoSlots = 43, FloatScaleSlot = 46, BicubicSlot = 41, LanczosSlot = 42;

// The BT.601 luma weights. They add up to 1, so white keeps its full brightness, and alpha has no
// weight.
constexpr float Luma[4] = {0.299f, 0.587f, 0.114f, 0.0f};

// The filter constant buffer's floats, cleared; null without the buffer.
float* BeginConstants() {
    D3D11ConstantBuffer* buffer = D3D11DeviceState.pixelModelConstants;
    if (buffer == nullptr || buffer->data == nullptr) return nullptr;
    // Every filter starts from zeros, so vectors it leaves unset do not carry values over from the
    // filter that ran before.
    std::memset(buffer->data, 0, size_t(buffer->size));
    // Marks the buffer for the upload in GFilter_D3D11_DrawPass.
    buffer->changed = 1;
    return static_cast<float*>(buffer->data);
}

// Writes one four-float shader vector; vector 3, for example, is floats 12 to 15.
void Put4(float* f, int vector, float x, float y, float z, float w) {
    f[vector * 4 + 0] = x;
    f[vector * 4 + 1] = y;
    f[vector * 4 + 2] = z;
    f[vector * 4 + 3] = w;
}

// Where a pass image's pixels lie: its place in its texture and the
// texture's size.
struct Area {
    int x = 0, y = 0, width = 0, height = 0, textureWidth = 1, textureHeight = 1;
};
// Fills the area from the handle's colour texture. For the screen the width and height are 0,
// since Resolve does not set them.
bool AreaOf(int handle, Area* area) {
    PassImage image;
    if (!Resolve(handle, false, &image)) return false;
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(image.texture, &desc);
    area->x = image.offsetX;
    area->y = image.offsetY;
    area->width = image.width;
    area->height = image.height;
    // At least 1, because the filters divide by the texture size to get texture coordinates.
    area->textureWidth = std::max<int>(1, int(desc.Width));
    area->textureHeight = std::max<int>(1, int(desc.Height));
    return true;
}

// The first and last column and row of the record's source rectangle in the
// pass source's texture, into vector v.
void PutSourceBounds(float* f, int vector, const GraphFilterOperation* op, const Area& source) {
    // The right and bottom edges of the rectangle are exclusive, hence the minus one. A rectangle
    // from 0 to 64 in a graph at offset 16 gives the bounds 16 and 79.
    Put4(f, vector, float(op->x1 + source.x), float(op->y1 + source.y), float(op->x2 - 1 + source.x),
         float(op->y2 - 1 + source.y));
}

// The defaults describe a plain pass: same size, no linear sampling, no further images and no
// vertices of the caller's own.
struct PassOptions {
    int linear = 0;
    int divisor = 1;
    int second = -1;
    int secondDepth = 0;
    const float* vertices = nullptr;
    int third = -1;
    int thirdWrap = 0;
};

int Draw(GraphFilterOperation* op, int shader, const PassOptions& o) {
    return GFilter_D3D11_DrawPass(shader, op, o.linear, o.divisor, o.second, o.secondDepth, o.vertices, o.third,
                                  o.thirdWrap);
}

// Loads the slot's shader and draws the pass; -1 without a device, with an
// invalid handle or when the shader cannot be made.
int RunSide(GraphFilterOperation* op, int slot, const char* name, const PassOptions& o = PassOptions()) {
    // Stops before the slot is touched, so a missing device or name leaves the shader table as it
    // was.
    if (GD3D11.Device == nullptr || name == nullptr) return -1;
    const int shader = GFilter_D3D11_ShaderInSlot(&GraphFilterShaders.shaders[SlotBase + slot], name);
    if (shader == -1) return -1;
    return Draw(op, shader, o);
}

// Each filter asks this before it calls BeginConstants, which needs the constant buffer.
bool HasDevice() { return GD3D11.Device != nullptr && D3D11DeviceState.pixelModelConstants != nullptr; }

}  // namespace

int GFilter_D3D11_Mono(GraphFilterOperation* op, float cb, float cr) {
    if (!HasDevice()) return -1;
    float* f = BeginConstants();
    Put4(f, 0, Luma[0], Luma[1], Luma[2], Luma[3]);
    // Turns the chroma pair into an RGB offset with the BT.601 factors. cb 0 and cr 0.1 give about
    // +0.140 red, -0.071 green and 0 blue; with both at 0 there is no tint.
    Put4(f, 1, cr * 1.402f, -cb * 0.34414f - cr * 0.71414f, cb * 1.772f, 0.0f);
    return RunSide(op, 22, "Mono.pso");
}

int GFilter_D3D11_Gauss(GraphFilterOperation* op, int taps, const float* weights) {
    if (!HasDevice()) return -1;
    // Any tap count other than 16 or 32 falls back to the 8 pixel shader.
    const int k = taps == 16 ? 1 : taps == 32 ? 2 : 0;
    static const char* const names[3] = {"Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso"};
    Area source;
    if (!AreaOf(op->source, &source)) return -1;
    const FilterRectKeeper kept(op);
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    // The second pass reads what the first one wrote, and that lies at the destination position
    // rather than at the original source rectangle.
    if (op->passIndex == 1) MoveFilterRectToDestination(op);
    float* f = BeginConstants();
    // Without weights the vectors stay at the zeros left by BeginConstants.
    for (int i = 0; i < 16 && weights != nullptr; ++i) f[i] = weights[i];
    for (int j = 0; j < 16; ++j) {
        const bool across = op->passIndex == 0;
        // Pass 0 steps along x and the other pass along y, with texel offsets divided by the
        // texture size: an offset of 1 in a 512 wide texture becomes 1/512. The sixteen pairs fill
        // floats 16 to 47, vectors 4 to 11, so the source bounds follow at vector 12.
        f[16 + 2 * j] = across ? FilterGaussOffsets[j] / float(source.textureWidth) : 0.0f;
        f[17 + 2 * j] = across ? 0.0f : FilterGaussOffsets[j] / float(source.textureHeight);
    }
    PutSourceBounds(f, 12, op, source);
    PassOptions o;
    o.linear = 1;
    int result = RunSide(op, k, names[k], o);
    // Below the first pass's rectangle the target repeats the source's last
    // row, so that nothing undefined lies under the second pass.
    if (result == 0 && op->passIndex == 0) {
        PassImage from, to;
        Area target;
        // Nothing is filled when the rectangle already reaches the bottom of the target texture.
        // The fill does not influence the result of the pass.
        if (Resolve(op->source, false, &from) && Resolve(op->destination, false, &to) && to.target != nullptr &&
            AreaOf(op->destination, &target) && op->destY + h < target.textureHeight) {
            // A single source row, stretched downwards. With destY 0, a height of 100 and a 128
            // high target, row 99 is repeated over rows 100 to 127.
            const RECT row = {op->x1 + from.offsetX, op->y2 - 1 + from.offsetY, op->x2 + from.offsetX,
                              op->y2 + from.offsetY};
            const RECT fill = {op->destX, op->destY + h, op->destX + w, target.textureHeight};
            StretchRectD3D11(from.texture, from.view, &row, to.texture, to.target, &fill, 0, 0);
        }
    }
    return result;
}

int GFilter_D3D11_DownScale(GraphFilterOperation* op, int divisor) {
    if (!HasDevice()) return -1;
    // Only 2, 4 and 8 exist, and other divisors are raised to the next of them or capped at 8: 3
    // becomes 4 and 16 becomes 8.
    const int k = divisor <= 2 ? 0 : divisor <= 4 ? 1 : 2;
    const int d = 2 << k;
    Area source;
    if (!AreaOf(op->source, &source)) return -1;
    float* f = BeginConstants();
    // Sample points (texel offsets), two to a vector.
    float points[32];
    // The points come in texels as x and y pairs, and the array has room for sixteen of them. They
    // are scaled to texture coordinates before they go to the shader.
    const int n = FilterDownScaleSamples(d, points);
    for (int i = 0; i < n; ++i) {
        f[i * 2] = points[i * 2] / float(source.textureWidth);
        f[i * 2 + 1] = points[i * 2 + 1] / float(source.textureHeight);
    }
    // Whole blocks only: the rectangle maps onto the output at exactly d:1.
    const FilterRectKeeper kept(op);
    // With a block of 4, a width of 103 is cut to 100 and gives exactly 25 output pixels.
    TrimFilterRectToBlocks(op, d);
    PassOptions o;
    o.linear = 1;
    o.divisor = d;
    // A rectangle smaller than one block has nothing left after the trim; that counts as success
    // with nothing drawn.
    return op->x2 > op->x1 && op->y2 > op->y1 ? RunSide(op, 13 + k, FilterDownScaleShaderName(d), o) : 0;
}

int GFilter_D3D11_BrightClip(GraphFilterOperation* op, int comparison, float threshold, int fill,
                             const float* fillColour, int premultiplied) {
    if (!HasDevice()) return -1;
    const bool filling = fill == 1 && fillColour != nullptr;
    // Eight shaders in slots 3 to 10: comparison 5 picks the upper four, filling adds 2 and
    // premultiplied alpha adds 1. Comparison 5 with a fill and straight alpha gives 6, slot 9.
    const int k = (comparison == 5 ? 4 : 0) + (filling ? 2 : 0) + (premultiplied ? 1 : 0);
    float* f = BeginConstants();
    Put4(f, 0, threshold, threshold, threshold, threshold);
    Put4(f, 1, Luma[0], Luma[1], Luma[2], Luma[3]);
    if (filling) Put4(f, 2, fillColour[0], fillColour[1], fillColour[2], fillColour[3]);
    // Without a fill the matching pixels keep the destination's: a work
    // target is given the destination's pixels first.
    if (!filling && op->destEntry != nullptr && GetGraphEntry(op->destination) != op->destEntry) {
        PassImage to;
        GraphHandleData* entry = op->destEntry;
        if (entry->image != nullptr && entry->image->tileCount > 0 && Resolve(op->destination, false, &to) &&
            to.target != nullptr) {
            D3D11TextureTile* tile = GetD3D11Tile(&entry->image->tiles[0]);
            // The offsets are worked out by hand here because Resolve needs a handle, and the
            // record's destination handle names the work graph at this point.
            const int ox = entry->imageX - entry->image->tiles[0].x, oy = entry->imageY - entry->image->tiles[0].y;
            const int w = op->x2 - op->x1, h = op->y2 - op->y1;
            const RECT area = {op->destX + ox, op->destY + oy, op->destX + ox + w, op->destY + oy + h};
            const RECT at = {op->destX + to.offsetX, op->destY + to.offsetY, op->destX + to.offsetX + w,
                             op->destY + to.offsetY + h};
            if (tile->texture != nullptr && tile->view != nullptr)
                StretchRectD3D11(tile->texture, tile->view, &area, to.texture, to.target, &at, 0, 0);
        }
    }
    return RunSide(op, 3 + k, FilterBrightClipShaderName(comparison, filling, premultiplied));
}

int GFilter_D3D11_BrightScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied) {
    if (!HasDevice()) return -1;
    float* f = BeginConstants();
    // The span in 64 bits: a minimum and maximum at the range's two ends must not wrap.
    const int64_t span = std::max<int64_t>(1, int64_t{maximum} - minimum);
    // Sends the minimum and the stretch factor. For 50 to 200 that is about 0.196 and 255 / 150 =
    // 1.7; a maximum at or below the minimum counts as a span of 1, factor 255.
    Put4(f, 0, float(minimum) / 255.0f, 255.0f / float(span), 0.0f, 0.0f);
    return RunSide(op, 11 + (premultiplied ? 1 : 0), premultiplied ? "BrightnessScale_PMA.pso" : "BrightnessScale.pso");
}

int GFilter_D3D11_Hsb(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness,
                      int premultiplied) {
    if (!HasDevice()) return -1;
    static const char* const names[4] = {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso",
                                         "Hsb_HSB_HLOCK_PMA.pso"};
    // Hue modes other than 1 rotate the hue, as mode 0 does.
    const int k = (mode == 1 ? 2 : 0) + (premultiplied ? 1 : 0);
    float* f = BeginConstants();
    // Only positive saturation is multiplied by five: 0.5 is sent as 2.5, while -0.5 goes out
    // unchanged.
    Put4(f, 0, hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f);
    Put4(f, 1, 0.5f, 0.5f, 0.5f, 0.5f);
    Put4(f, 2, 1.0f, 1.0f, 1.0f, 1.0f);
    return RunSide(op, 16 + k, names[k]);
}

int GFilter_D3D11_Invert(GraphFilterOperation* op, int premultiplied) {
    if (!HasDevice()) return -1;
    // The shader gets no values from here, but the call still clears what the previous filter left
    // in the buffer.
    BeginConstants();
    return RunSide(op, 23 + (premultiplied ? 1 : 0), premultiplied ? "Invert_PMA.pso" : "Invert.pso");
}

int GFilter_D3D11_Level(GraphFilterOperation* op, float inMinimum, float inMaximum, float outMinimum,
                        float outMaximum, int premultiplied) {
    if (!HasDevice()) return -1;
    float* f = BeginConstants();
    // An empty input range sends the largest finite factor rather than an
    // infinite or negative one; the shader then steps at the minimum.
    const float range = inMaximum - inMinimum;
    // For an input range of 0.25 to 0.75 the factor is 1 / 0.5 = 2.
    Put4(f, 0, inMinimum, range > 0.0f ? 1.0f / range : std::numeric_limits<float>::max(), outMinimum, outMaximum);
    PassOptions o;
    o.linear = 1;
    o.second = GraphFilterShaders.levelLookupGraph;
    // The lookup graph has to exist already. Without this check the pass would quietly run with no
    // second image.
    if (GetGraphEntry(o.second) == nullptr) return -1;
    return RunSide(op, 25 + (premultiplied ? 1 : 0), premultiplied ? "Level_PMA.pso" : "Level.pso", o);
}

int GFilter_D3D11_TwoColor(GraphFilterOperation* op, float threshold, const float* low, const float* high,
                           int premultiplied) {
    if (!HasDevice() || low == nullptr || high == nullptr) return -1;
    float* f = BeginConstants();
    // The threshold arrives on the 0 to 255 scale and shares the vector with the luma weights: 128
    // is sent as about 0.502. The bright clip filter, by contrast, sends its threshold unscaled.
    Put4(f, 0, Luma[0], Luma[1], Luma[2], threshold / 255.0f);
    Put4(f, 1, low[0], low[1], low[2], low[3]);
    Put4(f, 2, high[0], high[1], high[2], high[3]);
    return RunSide(op, 27 + (premultiplied ? 1 : 0), premultiplied ? "TwoColor_PMA.pso" : "TwoColor.pso");
}

int GFilter_D3D11_GradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied) {
    if (!HasDevice()) return -1;
    static const char* const names[4] = {"GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
                                         "GradientMapRev_PMA.pso"};
    Area map;
    // The handle must name a graph; AreaOf alone would also accept the screen or a shadow map.
    if (GetGraphEntry(gradientGraph) == nullptr || !AreaOf(gradientGraph, &map)) return -1;
    const int k = (reverse ? 2 : 0) + (premultiplied ? 1 : 0);
    float* f = BeginConstants();
    Put4(f, 0, Luma[0], Luma[1], Luma[2], Luma[3]);
    // The gradient graph may sit inside a larger texture, so its width and its origin there are
    // sent in texels.
    Put4(f, 1, float(map.width), float(map.x), float(map.y), 0.0f);
    PassOptions o;
    o.second = gradientGraph;
    return RunSide(op, 29 + k, names[k], o);
}

int GFilter_D3D11_Replacement(GraphFilterOperation* op, uint32_t target, uint32_t replacement, int premultiplied) {
    if (!HasDevice()) return -1;
    float* f = BeginConstants();
    // Splits a packed colour into red, green, blue and alpha from 0 to 1, with alpha in the top
    // byte: 0x80FF0000 becomes 1, 0, 0 and about 0.502.
    auto put = [&](int vector, uint32_t bgra) {
        Put4(f, vector, float((bgra >> 16) & 255) / 255.0f, float((bgra >> 8) & 255) / 255.0f,
             float(bgra & 255) / 255.0f, float(bgra >> 24) / 255.0f);
    };
    put(0, target);
    put(1, replacement);
    return RunSide(op, 33 + (premultiplied ? 1 : 0), premultiplied ? "Replacement_PMA.pso" : "Replacement.pso");
}

int GFilter_D3D11_PremultiplyAlpha(GraphFilterOperation* op) {
    if (!HasDevice()) return -1;
    BeginConstants();
    return RunSide(op, 35, "PremultipliedAlpha.pso");
}

int GFilter_D3D11_StraightAlpha(GraphFilterOperation* op) {
    if (!HasDevice()) return -1;
    BeginConstants();
    return RunSide(op, 36, "InterpolatedAlpha.pso");
}

namespace {

// Where a graph's texture keeps the channels of the conversion: a one- or
// two-channel texture (the movie players' plane graphs) holds its bytes in
// red and green, a colour texture Y and U in blue and V in green.
bool TwoChannelTexture(const GraphHandleData* graph, bool* oneChannel) {
    *oneChannel = false;
    // A graph without an image or texture is reported as a colour texture. Only the first tile is
    // examined.
    if (graph == nullptr || graph->image == nullptr || graph->image->tileCount < 1) return false;
    ID3D11Texture2D* texture = GetD3D11Tile(&graph->image->tiles[0])->texture;
    if (texture == nullptr) return false;
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(texture, &desc);
    *oneChannel = desc.Format == DXGI_FORMAT_R8_UNORM;
    // True for one channel as well as two; the caller tells them apart by the output flag.
    return desc.Format == DXGI_FORMAT_R8_UNORM || desc.Format == DXGI_FORMAT_R8G8_UNORM;
}

}  // namespace

int GFilter_D3D11_YuvToRgb(GraphFilterOperation* op, int uvGraph) {
    if (!HasDevice()) return -1;
    // Codes 15 and 16 read alpha from the right half of the source, and codes 14 and 16 read U and
    // V from a second graph. If that graph's handle is not valid, the variant without it is used.
    const bool rra = op->code == 15 || op->code == 16;
    const bool withUv = (op->code == 14 || op->code == 16) && GetGraphEntry(uvGraph) != nullptr;
    const int k = (rra ? 2 : 0) + (withUv ? 1 : 0);
    Area source, uv;
    if (!AreaOf(op->source, &source)) return -1;
    // The source graph's own size (the pass may read a copy of it).
    int ws = source.width, hs = source.height;
    if (op->sourceEntry != nullptr) {
        ws = op->sourceEntry->width;
        hs = op->sourceEntry->height;
    }
    // The alpha half must be the right half of the whole graph.
    if (rra && (op->x1 != 0 || op->y1 != 0 || op->x2 != ws / 2 || op->y2 != hs)) return -1;
    float* f = BeginConstants();
    // The share of the texture's width that the graph fills. A 640 wide graph in a 1024 wide
    // texture gives 0.625, and half of that, 0.3125, is the distance in texture coordinates from a
    // colour pixel to its alpha pixel.
    const float yRange = float(source.width) / float(source.textureWidth);
    if (withUv && AreaOf(uvGraph, &uv)) {
        const float uvRange = float(uv.width) / float(uv.textureWidth);
        const float uvHeightRange = float(uv.height) / float(uv.textureHeight);
        const float yHeightRange = float(source.height) / float(source.textureHeight);
        // The first two values convert a texture coordinate of the Y graph into one of the UV
        // graph, since the two may fill their textures to different extents. Equal shares, such as
        // 640 of 1024 and 320 of 512, give a factor of 1.
        Put4(f, 0, uvRange / yRange, uvHeightRange / yHeightRange, yRange * 0.5f, uvRange * 0.5f);
        // The block one UV pixel covers, as the processor chooses it.
        int bw = 0, bh = 0;
        FilterUvBlock(uv.width, uv.height, ws, hs, &bw, &bh);
        Put4(f, 2, float(uv.x), float(uv.y), float(bw), float(bh));
        Put4(f, 3, float(ws / 2), float(uv.width / 2), 0.0f, 0.0f);
    } else {
        if (rra) Put4(f, 0, 0.0f, 0.0f, yRange * 0.5f, 0.0f);
        Put4(f, 3, float(ws / 2), 0.0f, 0.0f, 0.0f);
    }
    // The channels of Y (in the source graph as the caller gave it: a work
    // copy keeps them where they were) and of U and V.
    bool one = false;
    // These are the last two floats of vector 3, so they must be written after the Put4 calls
    // above, which set them to 0.
    f[14] = TwoChannelTexture(op->sourceEntry, &one) ? 0.0f : 2.0f;
    // Only a two-channel UV texture selects 1; a one-channel or colour texture, or no UV graph,
    // gives 9.
    f[15] = withUv && TwoChannelTexture(GetGraphEntry(uvGraph), &one) && !one ? 1.0f : 9.0f;
    Put4(f, 1, float(op->x1 + source.x), float(op->y1 + source.y), float(op->x2 - op->x1), float(op->y2 - op->y1));
    PassOptions o;
    o.second = withUv ? uvGraph : -1;
    return RunSide(op, 37 + k, FilterYuvShaderName(op, withUv), o);
}

namespace {

// Bicubic and Lanczos-3: four caller vertices over (0, 0)-(w, h) of the
// target, the source rectangle spread over them.
int Resample(GraphFilterOperation* op, int width, int height, bool lanczos) {
    // An empty target size is refused before any vertex is built.
    if (!HasDevice() || width <= 0 || height <= 0) return -1;
    Area source;
    if (!AreaOf(op->source, &source)) return -1;
    const float W = float(source.textureWidth), H = float(source.textureHeight);
    float* f = BeginConstants();
    Put4(f, 0, W, H, (lanczos ? 1.0f : 2.0f) / W, 0.0f);
    PutSourceBounds(f, 1, op, source);
    // These are the outer edges of the rectangle as fractions of the whole texture, so x2 is used
    // without the minus one of the pixel bounds: columns 0 to 256 of a 512 wide texture span 0 to
    // 0.5.
    const float u0 = float(op->x1 + source.x) / W, u1 = float(op->x2 + source.x) / W;
    const float v0 = float(op->y1 + source.y) / H, v1 = float(op->y2 + source.y) / H;
    float vertices[4 * 21] = {};
    PutResampleVertices(vertices, width, height, 0.0f, u0, u1, v0, v1, W, H, lanczos);
    PassOptions o;
    // Only the pointer is stored; the array stays alive until RunSide has drawn with it.
    o.vertices = vertices;
    return lanczos ? RunSide(op, LanczosSlot, "Lanczos3.pso", o) : RunSide(op, BicubicSlot, "Bicubic.pso", o);
}

}  // namespace

int GFilter_D3D11_Bicubic(GraphFilterOperation* op, int width, int height) {
    return Resample(op, width, height, false);
}

int GFilter_D3D11_Lanczos3(GraphFilterOperation* op, int width, int height) {
    return Resample(op, width, height, true);
}

namespace {

// The SSAO sample kernel: 64 points of the hemisphere z > 0, from 0.1 to
// 0.97 long, denser near the centre.
constexpr float SsaoKernel[64][4] = {
    {-0.079099f, 0.057714f, 0.020306f, 1.0f}, {-0.026312f, 0.096703f, 0.000505f, 1.0f},
    {0.071966f, -0.070681f, 0.001288f, 1.0f}, {-0.053523f, -0.057718f, 0.064833f, 1.0f},
    {-0.171859f, 0.014423f, 0.079868f, 1.0f}, {-0.190859f, 0.003211f, 0.018486f, 1.0f},
    {-0.029203f, -0.189313f, 0.029967f, 1.0f}, {-0.042867f, 0.185626f, 0.047595f, 1.0f},
    {0.080945f, -0.074354f, 0.166174f, 1.0f}, {0.139935f, -0.056166f, 0.135142f, 1.0f},
    {0.091032f, -0.049809f, 0.178090f, 1.0f}, {0.161822f, 0.109388f, 0.077478f, 1.0f},
    {0.035667f, 0.012075f, 0.211197f, 1.0f}, {-0.217496f, -0.006898f, 0.027263f, 1.0f},
    {0.087407f, 0.137475f, 0.154423f, 1.0f}, {0.079952f, 0.067689f, 0.204771f, 1.0f},
    {-0.120859f, -0.064080f, 0.192232f, 1.0f}, {-0.235887f, -0.018925f, 0.051790f, 1.0f},
    {-0.186232f, -0.126807f, 0.105863f, 1.0f}, {0.193887f, -0.118030f, 0.118396f, 1.0f},
    {-0.185821f, -0.172355f, 0.071958f, 1.0f}, {-0.178506f, -0.010066f, 0.204057f, 1.0f},
    {-0.073135f, 0.037109f, 0.267221f, 1.0f}, {0.147813f, 0.012021f, 0.247028f, 1.0f},
    {-0.193557f, -0.181687f, 0.133414f, 1.0f}, {0.089195f, -0.290756f, 0.037853f, 1.0f},
    {-0.190529f, -0.220923f, 0.122026f, 1.0f}, {-0.307584f, -0.105264f, 0.028643f, 1.0f},
    {0.313043f, 0.095393f, 0.079915f, 1.0f}, {-0.244805f, -0.150801f, 0.195631f, 1.0f},
    {-0.161080f, -0.076562f, 0.311618f, 1.0f}, {-0.325119f, -0.128609f, 0.123211f, 1.0f},
    {0.265910f, -0.273758f, 0.029085f, 1.0f}, {0.386027f, 0.024187f, 0.081005f, 1.0f},
    {-0.332876f, -0.185748f, 0.145401f, 1.0f}, {0.238260f, 0.028556f, 0.346127f, 1.0f},
    {0.329431f, 0.248235f, 0.137327f, 1.0f}, {0.052558f, -0.430381f, 0.115510f, 1.0f},
    {-0.185567f, -0.383211f, 0.181986f, 1.0f}, {0.213261f, 0.417723f, 0.090990f, 1.0f},
    {0.449845f, -0.039505f, 0.197457f, 1.0f}, {0.066216f, -0.502155f, 0.043226f, 1.0f},
    {0.372396f, -0.329925f, 0.165125f, 1.0f}, {-0.248756f, -0.311748f, 0.364732f, 1.0f},
    {-0.499323f, -0.168051f, 0.181066f, 1.0f}, {0.472335f, -0.168439f, 0.279503f, 1.0f},
    {0.104886f, 0.508768f, 0.282887f, 1.0f}, {-0.403675f, -0.032657f, 0.455190f, 1.0f},
    {0.108313f, -0.333743f, 0.520155f, 1.0f}, {0.119667f, 0.613582f, 0.162750f, 1.0f},
    {0.132614f, -0.553157f, 0.344282f, 1.0f}, {0.466667f, 0.013222f, 0.500194f, 1.0f},
    {0.272219f, 0.013434f, 0.648995f, 1.0f}, {0.408148f, -0.100918f, 0.589381f, 1.0f},
    {-0.574921f, -0.116294f, 0.458383f, 1.0f}, {-0.318384f, -0.602111f, 0.348891f, 1.0f},
    {0.714800f, 0.070728f, 0.320339f, 1.0f}, {-0.691875f, -0.410404f, 0.076684f, 1.0f},
    {0.623359f, -0.512888f, 0.193352f, 1.0f}, {0.269916f, 0.766287f, 0.258062f, 1.0f},
    {-0.284362f, 0.093811f, 0.822365f, 1.0f}, {-0.488577f, -0.729508f, 0.189944f, 1.0f},
    {-0.495042f, 0.658801f, 0.413134f, 1.0f}, {0.000224f, -0.814758f, 0.480167f, 1.0f},
};

}  // namespace

int GFilter_D3D11_SSAO(GraphFilterOperation* op, int scene, const float* params, int colour, float last) {
    if (!HasDevice() || params == nullptr) return -1;
    GraphHandleData* sceneGraph = GetGraphEntry(scene);
    if (sceneGraph == nullptr) return -1;
    Area source;
    if (!AreaOf(op->source, &source)) return -1;
    static const char* const names[3] = {"SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso"};
    // Pass 0 computes the occlusion, pass 1 blurs it and pass 2 mixes it with the scene. An index
    // outside that range is pulled to the nearest pass.
    const int pass = std::clamp(op->passIndex, 0, 2);
    // Later passes read the previous result where it was written.
    const GraphFilterOperation saved = *op;
    if (pass > 0) {
        const int w = op->x2 - op->x1, h = op->y2 - op->y1;
        op->x1 = op->destX;
        op->y1 = op->destY;
        op->x2 = op->destX + w;
        op->y2 = op->destY + h;
    }
    float* f = BeginConstants();
    PassOptions o;
    if (pass == 0) {
        for (int i = 0; i < 4; ++i) f[i] = params[i];
        f[4] = float(GraphicsMatrices.nearZ);
        f[5] = float(GraphicsMatrices.farZ);
        f[6] = float(source.textureWidth);
        f[7] = float(source.textureHeight);
        Matrix4x4D inverse = {};
        InverseMatrixD(&inverse, &GraphicsMatrices.projection);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                // Both matrices are written transposed, each column becoming one shader vector:
                // the projection in vectors 2 to 5 and its inverse in vectors 6 to 9.
                f[8 + r * 4 + k] = float(GraphicsMatrices.projection.m[k][r]);
                f[24 + r * 4 + k] = float(inverse.m[k][r]);
            }
        // The kernel follows from vector 10 to 73, so this pass writes up to float 295 and the
        // constant buffer must hold at least 296 floats.
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 4; ++k) f[40 + i * 4 + k] = SsaoKernel[i][k];
        // The second image is the scene's depth rather than its colour. The noise graph is the
        // third and is sampled with wrapping; if it cannot be resolved, the pass still draws
        // without it.
        o.second = scene;
        o.secondDepth = 1;
        o.third = GetSSAONoiseGraph();
        o.thirdWrap = 1;
    } else if (pass == 1) {
        f[0] = 0.1f;
        f[4] = float(source.textureWidth);
        f[5] = float(source.textureHeight);
        o.second = scene;
        o.secondDepth = 1;
    } else {
        int r = 0, g = 0, b = 0;
        SplitScreenColorValue(static_cast<uint32_t>(colour), &r, &g, &b);
        Put4(f, 0, float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 0.0f);
        f[4] = last;
        // The mix reads the scene's colour, so secondDepth stays at 0 here, unlike in the two
        // earlier passes.
        o.second = scene;
    }
    const int result = RunSide(op, SsaoSlots + pass, names[pass], o);
    // The rectangle is put back whether or not the pass succeeded, because the record belongs to
    // the caller.
    op->x1 = saved.x1;
    op->y1 = saved.y1;
    op->x2 = saved.x2;
    op->y2 = saved.y2;
    return result;
}

int GFilter_D3D11_FloatColorScale(GraphFilterOperation* op, const float* constants) {
    if (!HasDevice() || constants == nullptr) return -1;
    float* f = BeginConstants();
    // Reads exactly eight floats, so the caller has to supply two full vectors.
    for (int i = 0; i < 8; ++i) f[i] = constants[i];
    return RunSide(op, FloatScaleSlot, "FloatColorScale.pso");
}

int GFilter_D3D11_BlendBasic(GraphFilterOperation* op) {
    // Blend codes run from 0 to 33, and a code without a shader name is refused here, before it
    // can pick a slot.
    if (!HasDevice() || op->code < 0 || op->code >= 34 || FilterBlendShaderNames[op->code] == nullptr) return -1;
    float* f = BeginConstants();
    Put4(f, 0, op->blendRatio, op->blendRatio, op->blendRatio, op->blendRatio);
    PassOptions o;
    o.linear = op->frameSwitch ? 1 : 0;
    return RunSide(op, BlendSlots + op->code, FilterBlendShaderNames[op->code], o);
}

namespace {

// A channel mix's own shader: from the channel-mix store, or by name from the
// filter archive.
int MakeMixShader(const ChannelMixShader& mix) {
    // Generic mixes do not come here, as the caller handles them first. A stored mix without code
    // yields -1.
    if (mix.kind == ChannelMixShader::Named) return GFilter_D3D11_LoadShader(mix.name, 1);
    const D3D11ShaderCode& code = D3D11ShaderCodes.channelMix[mix.index];
    return code.code != nullptr && code.size > 0 ? CreateShaderHandle(1, code.code, code.size, 0, 0, nullptr) : -1;
}

}  // namespace

int GFilter_D3D11_BlendRgbaMix(GraphFilterOperation* op, int red, int green, int blue, int alpha,
                               int premultiplied) {
    if (!HasDevice()) return -1;
    const int p = premultiplied ? 1 : 0;
    PassOptions o;
    o.linear = 1;
    float* f = BeginConstants();
    // The added half places each selector midway between two whole numbers, 3 as 3.5, so a small
    // rounding error in the shader cannot turn it into its neighbour.
    Put4(f, 0, float(red) + 0.5f, float(green) + 0.5f, float(blue) + 0.5f, float(alpha) + 0.5f);
    const ChannelMixShader mix = ChooseChannelMixShader(red, green, blue, alpha, premultiplied);
    // Every other selector set (and selectors outside the eight channels)
    // takes the generic shader, which reads them from the constants.
    if (mix.kind == ChannelMixShader::Generic)
        return RunSide(op, MixSlots + p, p ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso", o);
    // The slot depends on where the shader comes from: store index 5 is slot 120, entry 747 of the
    // whole table.
    const int slot = mix.kind == ChannelMixShader::Store ? MixStoreSlots + mix.index : MixNamedSlots + mix.index;
    const int shader = ChannelMixShaderInSlot(&GraphFilterShaders.shaders[SlotBase + slot], mix, MakeMixShader);
    if (shader == -1) return -1;
    // Some selector sets reuse a shader written for the opposite roles, so the two graphs change
    // places for the draw. GFilter_D3D11_DrawPass takes both handles from the record when
    // blendFlag is set.
    if (mix.swap) std::swap(op->source, op->blendGraph);
    const int result = Draw(op, shader, o);
    // Undone whatever the draw returned; the failure exit above comes before the first swap and
    // needs no undoing.
    if (mix.swap) std::swap(op->source, op->blendGraph);
    return result;
}

}  // namespace VoDov
