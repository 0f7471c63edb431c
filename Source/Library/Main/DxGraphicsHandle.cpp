/*
 * Graphs are handles whose entries point to a reference-counted image, and this code creates, cuts
 * up, describes and deletes them. A creation copies the shared settings into a parameter record,
 * turns that into a format description, lays the image out over one or more textures (or one
 * software image when no hardware is active), then builds the draw pieces that map the graph onto
 * those textures. Sub-graphs share their parent's image and differ just in position and size, so
 * the image goes when its last holder does. Creation may also run in a loader job; the job passes
 * itself down as the loader context, which keeps lookups from waiting on the job's own handle.
 * Entry pointers must be looked up again after anything that can resize or delete an entry.
 */
#include "Source/Library/Main/DxGraphicsHandle.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsRestore.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <algorithm>
#include <cstring>

namespace VoDov {

namespace {

// The settings behind the creation words; words 9 and 15 hold the inverse of
// their settings, so they start at 1.
GraphCreateParams createSettings = [] {
    GraphCreateParams p{};
    p.managed = 1;
    p.depthBufferWanted = 1;
    return p;
}();
// Holds the inverse of the flag given to SetGraphicsFlagC. A nonzero value makes the divided-graph
// code transfer the picture without applying the colour key.
int32_t colourKeyOffSetting = 0;

// Looks at the bits of the number alone, so it says nothing about whether the graph still exists.
// The negative screen numbers such as -2 and -4 fail here.
bool IsGraphValue(int handle) {
    return handle >= 0 && ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) == HANDLEKIND_GRAPH;
}

// Finds the entry without waiting for loader jobs, which is what a job needs for the handle it is
// filling itself. Callers that need a finished graph go through GetGraphEntry instead.
GraphHandleData* LiveEntry(int handle) {
    if (!IsGraphValue(handle)) return nullptr;
    return reinterpret_cast<GraphHandleData*>(LookupHandle(handle));
}

// The pieces run on past the four inline ones when the entry was enlarged.
GraphDrawPiece* Pieces(GraphHandleData* entry) { return entry->pieces; }

// Splits nearly all paths here in two: textures made by the back end, or images kept in memory as
// soft images.
bool Hardware() { return GraphicsSystem.hardwareActive != 0; }

// Drops the entry's hold on its image; the last holder frees it.
void ReleaseGraphImage(GraphHandleData* entry) {
    GraphImageData* image = entry->image;
    if (image == nullptr) return;
    // The pointer is cleared before the count is lowered, so a second call for the same entry
    // returns early and cannot lower the count twice.
    entry->image = nullptr;
    if (--image->referenceCount > 0) return;
    // -1 means the image has no movie; CreateGraphImage sets that, since a zeroed field would read
    // as a handle.
    if (image->movie != -1) DeleteHandle(image->movie);
    if (image->format.softwareImage) FreeSoftImage(&image->softImage);
    else ReleaseImageTextureOnBackEnd(image);
    // The tile array and the back-end blocks lie in the same allocation as the image record, so
    // this one call frees them too. The textures must be released before it, because their data is
    // kept in those blocks.
    FREE_TAGGED(image);
}

// The greatest number of tiles a split may produce before the square rule.
int LayOutTiles(const GraphCreateParams* params, const GraphFormatDesc& desc, int width, int height,
                GraphTextureTile* tiles) {
    // Fills the tile list and returns the number of tiles, or -1 when the image cannot be laid
    // out. It works on the caller's array of GRAPH_MAX_TILES and allocates nothing, so a failure
    // leaves nothing to undo.
    int count = 0;
    if (params->singleTexture) {
        // A single texture takes the exact image size, with no rounding to a power of two and no
        // check against the largest texture size.
        tiles[0] = GraphTextureTile{nullptr, 0, 0, 0, 0, width, height};
        count = 1;
    } else {
        int32_t widths[GRAPH_MAX_SIDE_SIZES];
        int32_t heights[GRAPH_MAX_SIDE_SIZES];
        // Formats 1 to 7 are stored in blocks of 4 by 4 pixels, so their tile sides may not go
        // below 4.
        const int blockMin = desc.blockType >= 1 && desc.blockType <= 7 ? 1 : 0;
        const int across = SplitSideIntoTextureSizes(width, widths, params->maxTextureSize, blockMin);
        const int down = SplitSideIntoTextureSizes(height, heights, params->maxTextureSize, blockMin);
        if (across < 0 || down < 0 || across * down > GRAPH_MAX_TILES) return -1;
        // A draw target has to fit in one texture; it is refused rather than split.
        if (desc.drawable && across * down > 1) return -1;
        int y = 0;
        for (int r = 0; r < down; ++r) {
            int x = 0;
            for (int c = 0; c < across; ++c) {
                // Tiles are listed row by row, and x and y are running sums of the sizes before
                // them. The used size is left at 0 here and worked out at the end, once the square
                // rule has settled the tiles.
                tiles[count++] = GraphTextureTile{nullptr, x, y, 0, 0, widths[c], heights[r]};
                x += widths[c];
            }
            y += heights[r];
        }
    }
    if (GraphicsSystem.squareTexturesRequired) {
        // The count is taken before the loop because square pieces are appended to the same list,
        // and those must not be examined again.
        const int original = count;
        for (int i = 0; i < original; ++i) {
            GraphTextureTile& tile = tiles[i];
            if (tile.textureWidth == tile.textureHeight) continue;
            const bool taller = tile.textureHeight > tile.textureWidth;
            const int small = std::min(tile.textureWidth, tile.textureHeight);
            const int large = std::max(tile.textureWidth, tile.textureHeight);
            tile.textureWidth = tile.textureHeight = small;
            // A tile of 256 by 64 becomes 64 by 64, and 256 / 64 = 4 gives three further tiles at
            // x + 64, x + 128 and x + 192. A tall tile is cut the same way along y.
            for (int k = 1; k < large / small; ++k) {
                if (count == GRAPH_MAX_TILES) return -1;
                GraphTextureTile extra = tile;
                if (taller) extra.y += k * small;
                else extra.x += k * small;
                tiles[count++] = extra;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        // A texture can reach past the image's edge, so the used part is cut to what the image
        // covers. For an image 316 wide split into 256 and 64, the second tile starts at 256 and
        // uses 60 of its 64 pixels.
        tiles[i].usedWidth = std::max(0, std::min(tiles[i].textureWidth, width - tiles[i].x));
        tiles[i].usedHeight = std::max(0, std::min(tiles[i].textureHeight, height - tiles[i].y));
    }
    return count;
}

}  // namespace

// ---- tables -------------------------------------------------------------------

const ColorFormatRecord* GetTextureFormatRecord(int index) {
    // The table is built once, on the first call, and lives until the program ends, so callers may
    // keep the returned pointer and must not free it. Its order has to match the numbers
    // SelectTextureFormatIndex returns.
    static const struct Table {
        ColorFormatRecord records[49];
        Table() {
            for (ColorFormatRecord& record : records) FillBytes(&record, 0, sizeof record);
            // 0-5: palette formats, left to the back end.
            InitColorFormatRGB565(&records[6]);
            InitColorFormatXRGB8(&records[7]);
            InitColorFormat(&records[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0);
            InitColorFormatARGB8(&records[9]);
            InitColorFormat(&records[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0);
            InitColorFormatARGB8(&records[11]);
            for (int type = 1; type <= 11; ++type) {
                // Block type n sits at index 11 + n, the same sum SelectTextureFormatIndex uses.
                // The records borrow the 8-bit ARGB layout, then take their own type and colour
                // bits.
                ColorFormatRecord& record = records[11 + type];
                InitColorFormatARGB8(&record);
                record.Type = static_cast<uint8_t>(type);
                record.ColorBits = type == 1 ? 4 : 8;
            }
            // 23 is not used.
            InitColorFormat(&records[24], 0, 0, 0, 0, 0, 4, 16, 0);
            InitColorFormat(&records[25], 0, 0, 0, 0, 0, 4, 16, 1);
            InitColorFormat(&records[26], 0, 0, 0, 0, 0, 4, 32, 1);
            for (int channels = 1; channels <= 2; ++channels) {
                const int base = channels == 1 ? 27 : 31;
                InitColorFormat(&records[base], 0, 0, 0, 0, 0, channels, 8, 0);
                InitColorFormat(&records[base + 1], 0, 0, 0, 0, 0, channels, 16, 0);
                InitColorFormat(&records[base + 2], 0, 0, 0, 0, 0, channels, 16, 1);
                InitColorFormat(&records[base + 3], 0, 0, 0, 0, 0, channels, 32, 1);
            }
            // 35-48: the draw-target twins.
            records[35] = records[6];
            records[36] = records[7];
            records[37] = records[9];
            for (int i = 0; i < 3; ++i) records[38 + i] = records[24 + i];
            for (int i = 0; i < 8; ++i) records[41 + i] = records[27 + i];
        }
    } table;
    // Images held in memory carry format indices 51 to 54, which lie outside this table and give a
    // null pointer.
    if (index < 0 || index > 48) return nullptr;
    return &table.records[index];
}

// The tests run from the most specific to the most general: block type, then one or two channels,
// then palette depth, then float or wide channels, and last the plain 16 and 32-bit colours. A
// block type therefore wins over any other setting.
int SelectTextureFormatIndex(const GraphFormatDesc* desc) {
    const int bpc = desc->bitsPerChannel;
    const int depth = desc->bitDepth;
    const bool isFloat = desc->floatChannels != 0;
    const int drawableOffset = desc->drawable ? 14 : 0;
    if (desc->blockType >= 1 && desc->blockType <= 11) return 11 + desc->blockType;
    // bpc 0 lets the bit depth decide.
    auto below = [&](int bpcLimit, int depthLimit) { return bpc != 0 ? bpc < bpcLimit : depth < depthLimit; };
    if (desc->channelCount == 1) {
        if (!isFloat) return (below(16, 16) ? 27 : 28) + drawableOffset;
        return (below(32, 32) ? 29 : 30) + drawableOffset;
    }
    if (desc->channelCount == 2) {
        if (!isFloat) return (below(16, 32) ? 31 : 32) + drawableOffset;
        return (below(32, 64) ? 33 : 34) + drawableOffset;
    }
    const bool alpha = desc->alphaChannel != 0;
    const bool colourKey = desc->colourKeyAlpha != 0;
    // The palette formats go in pairs, 4-bit on the even index and 8-bit on the odd one: plain 0
    // and 1, alpha 2 and 3, colour key 4 and 5. Alpha wins when both flags are set.
    if (depth == 4) return alpha ? 2 : colourKey ? 4 : 0;
    if (depth == 8) return alpha ? 3 : colourKey ? 5 : 1;
    if (!desc->drawable) {
        if (isFloat) return below(32, 128) ? 25 : 26;
        if (bpc > 8) return 24;
        // The index is a sum: 32-bit with alpha gives 6 + 1 + 2 = 9, which is ARGB8, and 16-bit
        // with a colour key gives 6 + 0 + 4 = 10, five bits per colour with one alpha bit.
        return 6 + (depth != 16 ? 1 : 0) + (alpha ? 2 : colourKey ? 4 : 0);
    }
    if (isFloat) return below(32, 128) ? 39 : 40;
    if (bpc > 8) return 38;
    // Draw targets have one format for alpha and colour key alike, 32-bit ARGB, whatever the bit
    // depth asked for.
    if (alpha || colourKey) return 37;
    return depth == 16 ? 35 : 36;
}

// Splits one side of an image into texture sizes, writes them to out in order and returns how many
// there are, or -1 if the side cannot be covered. The out array must have room for
// GRAPH_MAX_SIDE_SIZES values. Without a power-of-two rule a side that fits is taken as it is;
// otherwise the sizes come from halving the maximum.
int SplitSideIntoTextureSizes(int side, int32_t* out, int maxSize, int blockMin) {
    int max = maxSize != 0 ? maxSize : GraphicsSystem.maxTextureSize;
    // With no maximum given and none known from the device, 256 is taken, so the halving below has
    // a positive start.
    if (max <= 0) max = 256;
    const int min = blockMin ? 4 : 1;
    // Sizes are worked out in 64 bits: a side or a maximum near the int
    // range's end would step past it when doubled or rounded up.
    if ((!GraphicsSystem.pow2TexturesRequired || GraphicsSystem.nonPow2Conditional) && side <= max) {
        // Block formats round up to whole blocks of 4: a side of 30 gives (30 + 3) / 4 * 4 = 32.
        const int64_t size = blockMin ? (int64_t{side} + 3) / 4 * 4 : side;
        // Whole blocks past the int range are a side no texture can have.
        if (!InIntRange(size)) return -1;
        out[0] = static_cast<int32_t>(size);
        return 1;
    }
    if (side <= min) {
        out[0] = min;
        return 1;
    }
    // Halving from the maximum finds the largest step that is not longer than the side, but not
    // below the smallest allowed size.
    int64_t e = max, rest = side;
    while (e > min && e > rest) e >>= 1;
    // Room for a doubled step means that one texture covers the side. With a maximum of 256, a
    // side of 60 stops at e = 32 and gets one texture of 64, while a side of exactly 64 keeps 64.
    if (2 * e <= max) {
        out[0] = static_cast<int32_t>(e == rest ? e : 2 * e);
        return 1;
    }
    int count = 0;
    // Each round takes the largest step that fits in what is left. A side of 300 with a maximum of
    // 256 gives 256, 32, 8 and 4, which add up to exactly 300.
    for (;;) {
        // More sizes than a side may have: the image is outside the model.
        if (count == GRAPH_MAX_SIDE_SIZES) return -1;
        out[count++] = static_cast<int32_t>(e);
        rest -= e;
        if (rest <= 0) break;
        // When the remainder would fill more than three quarters of another step, the last texture
        // is doubled instead of adding small ones. A side of 316 takes 256, then 32 with 28 left;
        // 28 is more than 24, so the 32 becomes 64 and the list ends as 256 and 64. A step already
        // at the maximum cannot be doubled.
        if (rest > 3 * e / 4 && e < max) {
            out[count - 1] = static_cast<int32_t>(2 * e);
            break;
        }
        while (rest < e && e > min) e >>= 1;
    }
    // Two equal sizes at the end become one of twice the size if that is allowed. This arises with
    // the smallest size of 4: a side of 262 gives 256, 4 and 4, which is turned into 256 and 8.
    if (count >= 2 && out[count - 1] == out[count - 2] && 2 * int64_t{out[count - 1]} <= max) {
        out[count - 2] *= 2;
        --count;
    }
    return count;
}

// Turns the creation words into the description that later steps read, so the rules about which
// settings exclude each other are applied here once. The description starts out empty, and its
// fields are bytes, so each value is narrowed on the way in.
void FillGraphFormatDesc(GraphFormatDesc* desc, const GraphCreateParams* params, int width, int height, int alpha,
                         int palette, int paletteBits, int blockType, int mipRequest) {
    *desc = GraphFormatDesc{};
    const bool hardware = Hardware();
    desc->hardwareTexture = hardware ? 1 : 0;
    desc->managed = static_cast<uint8_t>(params->managed);
    desc->cubeMap = static_cast<uint8_t>(params->cubeMap);
    desc->word10 = static_cast<uint8_t>(params->word10);
    desc->explicitFormat = static_cast<uint8_t>(params->explicitFormat);
    desc->blockType = static_cast<uint8_t>(blockType);

    int mips;
    // A request other than -1 comes from the picture itself and wins over the settings.
    if (mipRequest != -1) {
        mips = mipRequest;
    } else if (params->mipCount == -1) {
        // Counts the full chain down to 1 by 1, with each side stopping at 1. An image of 256 by
        // 64 needs 9 levels, because the longer side is halved eight times.
        mips = 1;
        for (int w = width, h = height; !(w <= 1 && h <= 1);) {
            ++mips;
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
    } else {
        mips = params->mipCount == 0 ? 1 : params->mipCount;
    }
    desc->mipCount = static_cast<uint8_t>(mips);

    // A draw target takes its alpha from drawableAlpha, not from the alpha argument, and drops the
    // colour key, blend and managed settings, which belong to loaded pictures.
    if (params->drawable == 1) {
        desc->drawable = 1;
        desc->alphaChannel = static_cast<uint8_t>(params->drawableAlpha);
        desc->mipCount = 1;
        desc->colourKeyAlpha = 0;
        desc->blendImage = 0;
        desc->managed = 0;
    } else {
        desc->drawable = 0;
        desc->alphaChannel = static_cast<uint8_t>(alpha);
        desc->colourKeyAlpha = static_cast<uint8_t>(params->colourKeyAlpha);
        desc->blendImage = static_cast<uint8_t>(params->blendImage);
    }

    if (hardware) {
        // An explicit depth comes first; failing that, alpha asks for 32 bits and anything else
        // follows the screen. The palette, blend and block rules can still replace or overrule
        // this value.
        desc->bitDepth =
            static_cast<uint8_t>(params->bitDepth != 0 ? params->bitDepth : alpha == 1 ? 32 : GetScreenColorBitDepth());
        desc->channelCount = static_cast<uint8_t>(params->channelCount);
        desc->bitsPerChannel = static_cast<uint8_t>(params->channelCount > 0 ? params->bitsPerChannel : 0);
        desc->floatChannels = static_cast<uint8_t>(params->floatChannels);
        desc->softwareImage = 0;
        // With a full alpha channel the extra colour-key bit has no purpose, so the two flags are
        // not left set together.
        if (desc->alphaChannel) desc->colourKeyAlpha = 0;
        // A blend image is forced to 32 bits with alpha and cannot be a draw target. It is tested
        // first so that the draw-target settings below are not applied to it.
        if (desc->blendImage) {
            desc->bitDepth = 32;
            desc->colourKeyAlpha = 0;
            desc->alphaChannel = 1;
            desc->drawable = 0;
        } else if (desc->drawable) {
            // Replaces the mip count of 1 set above with the draw target's own count, which is at
            // least 1.
            desc->mipCount = static_cast<uint8_t>(std::max(1, params->drawableMipCount));
            desc->channelCount = static_cast<uint8_t>(params->drawableChannelCount);
            desc->bitsPerChannel = static_cast<uint8_t>(params->bitsPerChannel);
            desc->floatChannels = static_cast<uint8_t>(params->drawableFloat);
            desc->multisampleCount = static_cast<uint8_t>(params->multisampleCount);
            desc->multisampleQuality = static_cast<uint8_t>(params->multisampleQuality);
        } else if (palette) {
            // On hardware a palette picture is marked by its bit depth alone: 4 or 8 is what leads
            // SelectTextureFormatIndex to the palette indices 0 to 5.
            desc->bitDepth = paletteBits == 4 ? 4 : 8;
        }
    } else {
        // Soft images have no blocks, channels, mip levels, cube faces or multisampling, so those
        // fields are cleared whatever the settings ask for.
        desc->blockType = 0;
        desc->bitDepth = static_cast<uint8_t>(params->bitDepth != 0 ? params->bitDepth : GetScreenColorBitDepth());
        desc->palette = static_cast<uint8_t>(palette);
        desc->channelCount = desc->bitsPerChannel = 0;
        desc->colourKeyAlpha = desc->floatChannels = 0;
        desc->softwareImage = 1;
        desc->managed = 0;
        desc->cubeMap = 0;
        // In memory any image except a blend image counts as drawable, whether or not the caller
        // asked for a draw target.
        desc->drawable = desc->blendImage == 0 ? 1 : 0;
        desc->mipCount = 0;
        desc->multisampleCount = desc->multisampleQuality = 0;
    }
}

// ---- parameter records ------------------------------------------------------------

void InitGraphCreateParams(GraphCreateParams* params) {
    *params = createSettings;
    // The transparent colour is read when the record is made, so changing it later affects new
    // records and not one already filled.
    params->transparentColour = static_cast<int32_t>(GraphicsDrawState.transparentColour);
    // Words the settings never change for a plain creation.
    params->floatChannels = 0;
    params->channelCount = 0;
    params->word10 = 0;
    params->keepOnDeleteAll = 0;
    params->singleTexture = 0;
}

// Starts from an empty record instead of the shared settings, so nothing the user has switched on
// or off can change such a graph.
void InitGraphParamsExplicit(GraphCreateParams* params, int bitDepth, int alpha, int colourKey) {
    *params = GraphCreateParams{};
    params->transparentColour = 0xFF00FF;
    params->bitDepth = bitDepth;
    params->colourKeyAlpha = colourKey;
    params->alphaChannel = alpha;
    params->managed = 1;
    params->mipCount = 1;
    params->word23 = 1;
    params->noSeparateAlphaFile = 1;
}

void InitScreenGraphParams(GraphCreateParams* params, int bitDepth, int alpha) {
    *params = GraphCreateParams{};
    params->transparentColour = 0xFF00FF;
    params->bitDepth = bitDepth;
    params->alphaChannel = alpha;
    params->drawable = 1;
    // Alpha is stored in both fields because FillGraphFormatDesc reads drawableAlpha for a draw
    // target, while the alphaChannel value is what creation passes as its alpha argument.
    params->drawableAlpha = alpha;
    params->mipCount = 1;
    params->word23 = 1;
    params->noSeparateAlphaFile = 1;
}

// Gathers the image, movie and creation defaults for a load. The creation part and the colour key
// switch follow the current settings, so call this after those have been set.
void InitModelGraphParams(GraphLoadParams* params) {
    InitLoadImageParams(&params->imageParams, 0);
    InitMovieOpenParams(&params->movieParams);
    InitGraphCreateParams(&params->createParams);
    params->colourKeyOff = colourKeyOffSetting;
    params->transparentEdgeFix = 0;
    params->transparentFromTopLeft = 0;
    params->noRestoreSource = 0;
}

// Puts back these two settings only; the palette and alpha file switches and the others keep their
// values.
void ResetGraphCreateSettings() {
    createSettings.bitDepth = 0;
    createSettings.colourKeyAlpha = 1;
}

int SetGraphicsFlagA(int flag) {
    // The stored word is the inverse of the flag, so turning the flag on writes 0.
    createSettings.noSeparateAlphaFile = flag ? 0 : 1;
    return 0;
}

int AllowPaletteGraphs(int flag) {
    createSettings.noPaletteGraphs = flag ? 0 : 1;
    return 0;
}

// Palette textures need all three: active hardware, a device that can use them, and a user who has
// not turned them off through AllowPaletteGraphs.
int UsesPaletteTextures() {
    return Hardware() && GraphicsSystem.paletteTexturesUsable != 0 && createSettings.noPaletteGraphs == 0 ? 1 : 0;
}

int SetGraphicsFlagC(int flag) {
    colourKeyOffSetting = flag ? 0 : 1;
    return 0;
}

int GetGraphColourKeyOffSetting() { return colourKeyOffSetting; }

// ---- creation -------------------------------------------------------------------

namespace {

// The parameter record and the integer arguments of a creation, packed for a
// loader job (with a null block only the size is measured).
size_t PackGraphCreation(uint8_t* block, const GraphCreateParams* params, int handle, int width, int height,
                         int ignored, int palette, int paletteBits) {
    // Runs twice for one job, first with a null block to learn the size and then to write. The
    // order of the values here must match the order in which MakeGraphAsyncJob takes them out.
    size_t offset = 0;
    PutLoaderParamBlock(block, &offset, params, sizeof *params);
    for (int value : {handle, width, height, ignored, palette, paletteBits}) PutLoaderParamInt(block, &offset, value);
    return offset;
}

void MakeGraphAsyncJob(ASyncLoadRecord* job) {
    size_t offset = 0;
    GraphCreateParams params;
    // The record is copied out of the block into a local variable instead of being used in place,
    // so its alignment inside the block does not matter.
    std::memcpy(&params, TakeLoaderParamBlock(job->Param, &offset), sizeof params);
    int values[6];
    for (int& value : values) value = TakeLoaderParamInt(job->Param, &offset);
    const auto [handle, width, height, ignored, palette, paletteBits] = values;
    // The job itself is the loader context, which marks the calls below as running inside a load.
    // Block type 0 and mip request -1 leave both choices to the creation parameters.
    const int result = CreateGraphImage(&params, handle, width, height, ignored, params.alphaChannel, palette,
                                        paletteBits, 0, -1, job);
    // The handle was given to the caller long before this point, so a failure is only reported
    // here and the handle is not deleted.
    FinishHandleASyncJob(HANDLEKIND_GRAPH, handle, result == 0 ? 0 : -1);
}

}  // namespace

// Makes a handle first and its image second, so each failure after that has to delete the handle
// again. A call that already runs inside a loader job builds the image directly, even if async is
// set, instead of queueing a second job.
int MakeGraphWithParams(const GraphCreateParams* params, int width, int height, int ignored, int palette,
                        int paletteBits, int async, void* loaderContext) {
    WaitUntilWindowActive();
    const int handle = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
    if (handle == -1) return -1;
    if (async && loaderContext == nullptr) {
        // The handle comes back at once; a loader job makes its image.
        const size_t bytes = PackGraphCreation(nullptr, params, handle, width, height, ignored, palette, paletteBits);
        ASyncLoadRecord* job = AllocASyncLoadData(bytes);
        if (job != nullptr) {
            PackGraphCreation(job->Param, params, handle, width, height, ignored, palette, paletteBits);
            job->Routine = MakeGraphAsyncJob;
        }
        // The order of the two tests matters: the job is queued only if it was allocated. Its
        // routine and parameters are complete by then, since it may start as soon as it is queued.
        if (job == nullptr || QueueHandleASyncJob(job, &handle, 1, 1) != 0) {
            DeleteGraphHandle(handle);
            return -1;
        }
        return handle;
    }
    if (CreateGraphImage(params, handle, width, height, ignored, params->alphaChannel, palette, paletteBits, 0, -1,
                         loaderContext) != 0) {
        DeleteGraphHandle(handle);
        return -1;
    }
    return handle;
}

int CreateGraphOfSize(int width, int height, int) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    return MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
}

int CreateDrawableGraph(int width, int height, int alpha) {
    // Draw targets with alpha need hardware; in software mode the request is refused before a
    // handle is made.
    if (alpha && !Hardware()) return -1;
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.drawableAlpha = alpha;
    return MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
}

// Gives an existing handle its image: description, tile layout, one allocation, textures or soft
// image, then draw pieces. The entry must not hold an image already, because its pointer is
// overwritten without a release. On failure the entry is left without an image, and deleting the
// handle is up to the caller.
int CreateGraphImage(const GraphCreateParams* params, int handle, int width, int height, int, int alpha, int palette,
                     int paletteBits, int blockType, int mipRequest, void* loaderContext) {
    GraphHandleData* entry = LiveEntry(handle);
    if (entry == nullptr) return -1;
    // An image needs at least one pixel; every later step divides by its size.
    if (width < 1 || height < 1) return -1;
    GraphFormatDesc desc;
    FillGraphFormatDesc(&desc, params, width, height, alpha, palette, paletteBits, blockType, mipRequest);

    const bool hardware = Hardware();
    GraphTextureTile tiles[GRAPH_MAX_TILES];
    int tileCount = 0;
    if (hardware) {
        // The layout is done before anything is allocated, since the number of tiles decides the
        // size of the allocation.
        tileCount = LayOutTiles(params, desc, width, height, tiles);
        if (tileCount < 0) return -1;
    }

    // One block holds the image record, then the tiles, then GRAPH_TILE_BACKEND_BYTES for each
    // tile. In software mode the tile count is 0 and the block is just the record.
    const size_t bytes = sizeof(GraphImageData) +
                         static_cast<size_t>(tileCount) * (sizeof(GraphTextureTile) + GRAPH_TILE_BACKEND_BYTES);
    auto* image = static_cast<GraphImageData*>(ALLOC_TAGGED_ZEROED(bytes));
    if (image == nullptr) {
        LogWideText(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return -1;
    }
    // Attached to the entry this early so that the failure paths below can hand the entry to
    // ReleaseGraphImage.
    entry->image = image;
    image->movie = -1;
    image->format = desc;
    image->transparentColour = static_cast<uint32_t>(params->transparentColour);
    image->singleTexture = params->singleTexture;
    entry->keepOnDeleteAll = params->keepOnDeleteAll;
    entry->keepUntilEnd = params->keepUntilEnd;
    entry->width = width;
    entry->height = height;
    entry->fWidth = static_cast<float>(width);
    entry->fHeight = static_cast<float>(height);
    entry->imageX = entry->imageY = 0;
    entry->fImageX = entry->fImageY = 0;
    image->width = width;
    image->height = height;
    // The one holder is the entry itself. Each sub-graph adds one, and ReleaseGraphImage takes one
    // off.
    image->referenceCount = 1;

    if (hardware) {
        image->formatIndex = SelectTextureFormatIndex(&desc);
        image->mipCount = desc.mipCount;
        image->tileCount = tileCount;
        // The tiles start right behind the record and the back-end blocks right behind the last
        // tile, matching the sum used for the allocation.
        image->tiles = reinterpret_cast<GraphTextureTile*>(image + 1);
        auto* backEndBlocks = reinterpret_cast<uint8_t*>(image->tiles + tileCount);
        for (int i = 0; i < tileCount; ++i) {
            image->tiles[i] = tiles[i];
            image->tiles[i].backEndData = backEndBlocks + static_cast<size_t>(i) * GRAPH_TILE_BACKEND_BYTES;
        }
        if (desc.drawable && params->depthBufferWanted) {
            image->depthBufferWanted = 1;
            // A depth of 24 bits is stored as 1, 32 bits as 2, and any other value as 0.
            image->depthFormat = params->depthBits == 24 ? 1 : params->depthBits == 32 ? 2 : 0;
        }
        // While the device is released (a full-screen game that lost its
        // window) the graph is made without textures: the rebuild makes them
        // for every graph and the restore fills them, so a load meanwhile
        // does not fail.
        if (!IsGraphicsDeviceReleased() && CreateImageTextureOnBackEnd(image, loaderContext) == -1) {
            // No textures were made: only the record goes.
            entry->image = nullptr;
            FREE_TAGGED(image);
            return -1;
        }
    } else if (desc.blendImage) {
        if (SetUpSoftImage(&image->softImage, width, height, -1, 0, 2, 0, 0, 0, nullptr) != 0) {
            LogWideText(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
            ReleaseGraphImage(entry);
            return -1;
        }
    } else {
        const bool wide = MemImgScreenColorType != 0;
        // Gives 51 to 54: two more for the wide screen format, one more for alpha. A wide image
        // with alpha gets 51 + 2 + 1 = 54.
        image->formatIndex = 51 + (wide ? 2 : 0) + (alpha ? 1 : 0);
        uint32_t transparent = 0xFFFF;
        // A palette image keeps the value 0xFFFF. For the others the 0xRRGGBB colour is packed in
        // the image's own pixel format, so that it can be compared with stored pixels directly.
        if (!palette) {
            const uint32_t colour = image->transparentColour;
            transparent = PackColorByFormat(GetMemImgColorFormat(MemImgScreenColorType, alpha, 0), (colour >> 16) & 255,
                                            (colour >> 8) & 255, colour & 255, 0);
        }
        if (SetUpSoftImage(&image->softImage, width, height, -1, transparent, MemImgScreenColorType, palette, alpha, 1,
                           nullptr) != 0) {
            LogWideText(u"メモリイメージの作成に失敗しました\n");
            ReleaseGraphImage(entry);
            return -1;
        }
    }
    if (BuildGraphDrawPieces(handle, 0, loaderContext) != 0) {
        // Building the pieces can resize the entry, and the old pointer may then be stale, so it
        // is looked up again before the image is released.
        entry = LiveEntry(handle);
        if (entry != nullptr) ReleaseGraphImage(entry);
        return -1;
    }
    return 0;
}

// Derives the creation settings from a loaded picture: cube map, palette, channels, alpha, block
// type and mip count. A separate alpha picture must have the same size as the colour picture,
// since the two are combined pixel by pixel.
int CreateGraphImageForBaseImage(const GraphCreateParams* params, int handle, const BASEIMAGE* colourImage,
                                 const BASEIMAGE* alphaImage, int ignored, void* loaderContext) {
    if (!GraphicsSystem.started) return -1;
    if (alphaImage != nullptr &&
        (alphaImage->Width != colourImage->Width || alphaImage->Height != colourImage->Height))
        return -1;
    // Only a direct call waits for the window; a loader job goes straight on.
    if (loaderContext == nullptr) WaitUntilWindowActive();
    // The caller's record stays as it was, so the same parameters can serve for several pictures.
    GraphCreateParams copy = *params;
    const ColorFormatRecord& format = colourImage->Format;
    copy.cubeMap = colourImage->ImageCount == 6 ? 1 : 0;

    int palette = 0;
    int paletteBits = 0;
    // One byte per pixel together with 8-bit colour masks marks a palette picture, the masks
    // describing the palette's colours. A separate alpha picture rules the palette out, and in
    // software mode so do alpha bits in the picture itself.
    if (format.BytesPerPixel == 1 && format.RedMask == 0xFF0000 && format.GreenMask == 0xFF00 &&
        format.BlueMask == 0xFF && alphaImage == nullptr && copy.noPaletteGraphs == 0 &&
        (Hardware() || format.AlphaBits == 0)) {
        // No device here offers 4-bit palettes.
        palette = 1;
        paletteBits = 8;
    }
    if (format.ChannelCount != 0 && format.ChannelBits != 0) {
        copy.bitsPerChannel = format.ChannelBits;
        // The channel layout goes to the draw-target fields or the plain ones, because
        // FillGraphFormatDesc reads a different set for each.
        if (copy.drawable) {
            copy.drawableChannelCount = format.ChannelCount;
            copy.drawableFloat = format.IsFloat;
        } else {
            copy.channelCount = format.ChannelCount;
            copy.floatChannels = format.IsFloat;
        }
    }
    const int alpha = format.AlphaBits != 0 || alphaImage != nullptr ? 1 : 0;
    // Mip levels stored in the picture decide the count; with none, -1 leaves it to the
    // parameters.
    const int mipRequest = colourImage->MipCount > 0 ? colourImage->MipCount : -1;
    return CreateGraphImage(&copy, handle, colourImage->Width, colourImage->Height, ignored, alpha, palette,
                            paletteBits, format.Type, mipRequest, loaderContext);
}

// Works out which parts of the image's tiles the graph covers and where each part lies inside the
// graph. In software mode it makes a view into the shared soft image instead. It needs the entry's
// position, size and image to be set, and can be run again after they change. It may resize the
// entry, so pointers a caller holds to it must be renewed.
int BuildGraphDrawPieces(int handle, int floatMode, void*) {
    GraphHandleData* entry = LiveEntry(handle);
    if (entry == nullptr || entry->image == nullptr) return -1;
    GraphImageData* image = entry->image;
    if (image->format.softwareImage) {
        // A view left from an earlier call is dropped first, which makes a rebuild possible.
        if (IsMemImgValid(&entry->softView)) FreeSoftImage(&entry->softView);
        entry->softView = MEMIMG{};
        MakeMemImgSubView(&entry->softView, &image->softImage, entry->imageX, entry->imageY, entry->width,
                          entry->height);
        return IsMemImgValid(&entry->softView) ? 0 : -1;
    }

    int marked[GRAPH_MAX_TILES];
    int count = 0;
    const int examined = std::min(image->tileCount, GRAPH_MAX_TILES);
    for (int i = 0; i < examined; ++i) {
        const GraphTextureTile& tile = image->tiles[i];
        bool overlaps;
        if (floatMode) {
            overlaps = tile.x < entry->fImageX + entry->fWidth && tile.x + tile.usedWidth > entry->fImageX &&
                       tile.y < entry->fImageY + entry->fHeight && tile.y + tile.usedHeight > entry->fImageY;
        } else {
            // Edges that merely touch do not count: a graph covering 0 to 256 does not take in a
            // tile that starts at 256. The used size is compared, so the padding of a texture is
            // left out.
            overlaps = tile.x < entry->imageX + entry->width && tile.x + tile.usedWidth > entry->imageX &&
                       tile.y < entry->imageY + entry->height && tile.y + tile.usedHeight > entry->imageY;
        }
        if (overlaps) marked[count++] = i;
    }
    if (count == 0) {
        LogWideText(u"テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    if (count > 4) {
        // Four pieces fit in the entry itself. A graph over six tiles needs room for two more
        // behind them.
        const int size = static_cast<int>(sizeof(GraphHandleData) + (count - 4) * sizeof(GraphDrawPiece));
        if (ResizeHandleEntry(handle, size) != 0) {
            LogWideText(u"画像描画情報格納用メモリの確保に失敗しました\n");
            return -1;
        }
        // The resize can move the entry, so the old pointer must not be used from here on. The
        // image is a separate allocation and its pointer stays good.
        entry = LiveEntry(handle);
    }

    GraphDrawPiece* pieces = Pieces(entry);
    const float graphW = entry->fWidth;
    const float graphH = entry->fHeight;
    for (int n = 0; n < count; ++n) {
        GraphTextureTile* tile = &image->tiles[marked[n]];
        GraphDrawPiece& piece = pieces[n];
        piece = GraphDrawPiece{};
        piece.tile = tile;
        if (floatMode) {
            const float tx = static_cast<float>(tile->x);
            const float ty = static_cast<float>(tile->y);
            // If the tile begins right of the graph's left edge, the piece is shifted within the
            // graph; if it begins to the left, the start within the texture is shifted instead. At
            // most one of the two is above 0.
            piece.fx = std::max(0.0f, tx - entry->fImageX);
            piece.fy = std::max(0.0f, ty - entry->fImageY);
            piece.fSourceX = std::max(0.0f, entry->fImageX - tx);
            piece.fSourceY = std::max(0.0f, entry->fImageY - ty);
            piece.fWidth = std::min(tx + tile->usedWidth, entry->fImageX + entry->fWidth) - std::max(tx, entry->fImageX);
            piece.fHeight =
                std::min(ty + tile->usedHeight, entry->fImageY + entry->fHeight) - std::max(ty, entry->fImageY);
            piece.x = HeldTrunc(piece.fx);
            piece.y = HeldTrunc(piece.fy);
            piece.sourceX = HeldTrunc(piece.fSourceX);
            piece.sourceY = HeldTrunc(piece.fSourceY);
            piece.width = HeldTrunc(piece.fWidth);
            piece.height = HeldTrunc(piece.fHeight);
            // Truncating would lose a partly covered last pixel, so a fraction above 0.01 adds
            // one, provided the tile still has a pixel there. A width of 10.5 becomes 11, while
            // 10.005 stays 10 and is taken as rounding noise.
            if (piece.fWidth - piece.width > 0.01f && piece.sourceX + piece.width < tile->usedWidth) ++piece.width;
            if (piece.fHeight - piece.height > 0.01f && piece.sourceY + piece.height < tile->usedHeight)
                ++piece.height;
        } else {
            // Take a graph at imageX 200, 100 wide, over tiles at 0 (256 used) and 256 (60 used).
            // The first piece has x 0, sourceX 200 and width 256 - 200 = 56; the second has x 56,
            // sourceX 0 and width 300 - 256 = 44. Together they cover the 100 pixels.
            piece.x = std::max(0, tile->x - entry->imageX);
            piece.y = std::max(0, tile->y - entry->imageY);
            piece.sourceX = std::max(0, entry->imageX - tile->x);
            piece.sourceY = std::max(0, entry->imageY - tile->y);
            piece.width = std::min(tile->x + tile->usedWidth, entry->imageX + entry->width) - std::max(tile->x, entry->imageX);
            piece.height =
                std::min(tile->y + tile->usedHeight, entry->imageY + entry->height) - std::max(tile->y, entry->imageY);
            piece.fx = static_cast<float>(piece.x);
            piece.fy = static_cast<float>(piece.y);
            piece.fSourceX = static_cast<float>(piece.sourceX);
            piece.fSourceY = static_cast<float>(piece.sourceY);
            piece.fWidth = static_cast<float>(piece.width);
            piece.fHeight = static_cast<float>(piece.height);
        }
        const float tw = static_cast<float>(tile->textureWidth);
        const float th = static_cast<float>(tile->textureHeight);
        for (int v = 0; v < 4; ++v) {
            // Bit 0 of the corner number selects the right side and bit 1 the bottom, so the order
            // is top left, top right, bottom left, bottom right.
            const float dx = (v & 1) ? piece.fWidth : 0.0f;
            const float dy = (v & 2) ? piece.fHeight : 0.0f;
            GraphDrawVertex& vertex = piece.vertices[v];
            vertex.x = piece.fx + dx;
            vertex.y = piece.fy + dy;
            // Texture coordinates are divided by the full texture size, not the used one. With 60
            // of 64 pixels used, the right edge lies at 60 / 64 = 0.9375.
            vertex.u = (piece.fSourceX + dx) / tw;
            vertex.v = (piece.fSourceY + dy) / th;
            // Tells on which side of the graph's diagonal, from bottom left to top right, the
            // corner lies; points on the line count as 1. For a graph of 100 by 50 in one piece,
            // the first three corners give 1 and the bottom right one gives 0, since 50 is more
            // than 50 - 100 * 50 / 100 = 0.
            piece.cornerFlags[v] = vertex.y <= graphH - vertex.x * graphH / graphW ? 1 : 0;
        }
    }
    // Written last, so a failure above leaves the old count in place.
    entry->pieceCount = count;
    return 0;
}

// Turns an empty handle into a part of the parent graph. The position must lie inside the parent,
// while a size that reaches too far is cut down. If the pieces cannot be built, the shared image
// stays attached to the entry, and deleting the handle gives it back.
int SetUpSubGraph(int handle, int floatMode, int x, float fx, int y, float fy, int width, float fwidth, int height,
                  float fheight, int parent, void* loaderContext) {
    GraphHandleData* source = GetGraphEntry(parent, loaderContext);
    // Looked up after the parent, because fetching the parent may wait for a loader job.
    GraphHandleData* entry = LiveEntry(handle);
    if (source == nullptr || entry == nullptr || source->image == nullptr) return -1;
    if (x < 0 || y < 0 || x >= source->width || y >= source->height) return -1;
    // A float position starts inside the parent or not at all: NaN lies
    // nowhere inside it.
    if (!(fx >= 0 && fy >= 0 && fx < source->fWidth && fy < source->fHeight)) return -1;
    width = std::min(width, source->width - x);
    height = std::min(height, source->height - y);
    // A float size is cut to what remains of the parent; NaN, no size at
    // all, takes what remains.
    const float restX = source->fWidth - fx, restY = source->fHeight - fy;
    fwidth = fwidth <= restX ? fwidth : restX;
    fheight = fheight <= restY ? fheight : restY;

    // The sub-graph shares its parent's image and restore source.
    entry->image = source->image;
    // Counts this entry as a holder, so the parent may be deleted first and the image still stays
    // for the sub-graph.
    ++entry->image->referenceCount;
    InheritGraphRestoreSource(handle, nullptr, 0, 0, 0, parent, loaderContext);
    entry->sourceX = source->sourceX + x;
    entry->sourceY = source->sourceY + y;
    entry->fSourceX = source->fSourceX + fx;
    entry->fSourceY = source->fSourceY + fy;
    // Positions are kept relative to the whole image, not the parent. A part at 16 of a part at 32
    // gets imageX 48, so nested sub-graphs need no chain of parents when they are drawn.
    entry->imageX = source->imageX + x;
    entry->imageY = source->imageY + y;
    entry->fImageX = source->fImageX + fx;
    entry->fImageY = source->fImageY + fy;
    entry->width = width;
    entry->height = height;
    entry->fWidth = fwidth;
    entry->fHeight = fheight;
    entry->keepOnDeleteAll = source->keepOnDeleteAll;
    entry->keepUntilEnd = source->keepUntilEnd;
    return BuildGraphDrawPieces(handle, floatMode, loaderContext);
}

// Fills a list of handles with the cells of a sheet. With reuse set, the handles have their images
// already and just receive new pixels; otherwise one whole graph is made and filled, and each
// handle becomes a sub-graph of it. The handles array must hold at least total handles.
int CreateDivGraphFromGraphImage(GraphLoadParams* params, int reuse, int wholeHandle, const BASEIMAGE* colourImage,
                                 const BASEIMAGE* alphaImage, int total, int across, int down, int floatMode,
                                 int cellWidth, float fCellWidth, int cellHeight, float fCellHeight, int stepX,
                                 float fStepX, int stepY, float fStepY, const int* handles, int, int mirror,
                                 void* loaderContext) {
    // Without a column nothing would ever fill the list.
    if (total < 1 || across < 1 || handles == nullptr) return -1;
    // A step of 0 means the cells lie side by side, so the step becomes the cell size.
    if (stepX == 0) stepX = cellWidth;
    if (stepY == 0) stepY = cellHeight;
    if (fStepX == 0) fStepX = fCellWidth;
    if (fStepY == 0) fStepY = fCellHeight;
    const int applyColourKey = params->colourKeyOff ? 0 : 1;
    const int width = colourImage->Width;
    const int height = colourImage->Height;

    if (reuse) {
        if (width < int64_t{stepX} * across || height < int64_t{stepY} * down) return -1;
        if (alphaImage != nullptr && (alphaImage->Width != width || alphaImage->Height != height)) return -1;
        if (params->transparentFromTopLeft && width > 0 && height > 0) {
            const auto* first = static_cast<const uint8_t*>(colourImage->Pixels);
            uint32_t value = 0;
            // The pixel's bytes are joined lowest first, whatever its width: the bytes 0x11, 0x22,
            // 0x33 give 0x332211, which is then split by the picture's own format.
            for (int i = 0; i < colourImage->Format.BytesPerPixel && i < 4; ++i) value |= uint32_t{first[i]} << (8 * i);
            int r, g, b, a;
            SplitColorByFormat(&colourImage->Format, value, &r, &g, &b, &a);
            params->createParams.transparentColour = r << 16 | g << 8 | b;
        }
        return TransferImageToDivGraphs(colourImage, alphaImage, total, across, stepX, fStepX, stepY, fStepY, handles,
                                        mirror, applyColourKey, loaderContext);
    }

    if (CreateGraphImageForBaseImage(&params->createParams, wholeHandle, colourImage, alphaImage, 0,
                                     loaderContext) != 0 ||
        TransferWholeBaseImageToGraph(colourImage, alphaImage, 0, 0, wholeHandle, applyColourKey, loaderContext) != 0)
        return -1;
    // Mirrored, the columns run from right to left. Positions in 64 bits:
    // steps and counts near the int limits would wrap a cell onto the image.
    // Mirror 1 (the image loader's mirrored image) runs the columns leftward.
    const bool mirrored = mirror == 1;
    // With 4 columns and a step of 32, the mirrored start is 96, and the columns then lie at 96,
    // 64, 32 and 0.
    const int64_t startX = mirrored ? int64_t{stepX} * (across - 1) : 0;
    const float fStartX = mirrored ? fStepX * static_cast<float>(across - 1) : 0.0f;
    const int direction = mirrored ? -1 : 1;
    int j = 0;
    // The total ends the loop, not the number of rows: 10 cells in 4 columns give rows of 4, 4 and
    // 2.
    for (int row = 0; j < total; ++row) {
        for (int column = 0; column < across && j < total; ++column, ++j) {
            const int64_t offset = int64_t{direction} * stepX * column;
            // A whole step has to fit in the picture, not just the cell, so with steps larger than
            // the cells the gap after the last cell must be there too.
            if (offset + startX + stepX > width || int64_t{stepY} * (row + 1) > height) {
                LogWideText(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。"
                            u" in CreateDivGraphFromGraphImage\n");
                return -1;
            }
            const float fx = static_cast<float>(direction * column) * fStepX + fStartX;
            const float fy = static_cast<float>(row) * fStepY;
            if (SetUpSubGraph(handles[j], floatMode, HeldInt(startX + offset), fx, HeldInt(int64_t{stepY} * row), fy,
                              cellWidth, fCellWidth, cellHeight, fCellHeight, wholeHandle, loaderContext) != 0) {
                LogWideText(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                // Nothing is undone here: the whole graph and the cells cut so far remain for the
                // caller to delete.
                return -1;
            }
        }
    }
    return 0;
}

int CreateSubGraphF(int floatMode, int x, float fx, int y, float fy, int width, float fwidth, int height,
                    float fheight, int parent, void* loaderContext) {
    const int handle = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
    if (handle == -1) return -1;
    if (SetUpSubGraph(handle, floatMode, x, fx, y, fy, width, fwidth, height, fheight, parent, loaderContext) != 0) {
        // Deleting the handle also drops the hold on the parent's image if the setup had got that
        // far.
        DeleteGraphHandle(handle);
        return -1;
    }
    return handle;
}

int CreateSubGraph(int x, int y, int width, int height, int parent) {
    // The integer and float values are passed as equals; float mode 0 means the pieces are worked
    // out from the integers.
    return CreateSubGraphF(0, x, static_cast<float>(x), y, static_cast<float>(y), width, static_cast<float>(width),
                           height, static_cast<float>(height), parent, nullptr);
}

// ---- deletion -------------------------------------------------------------------

// The handle manager's delete: the kind comes from the handle's bits, so
// callers free sounds, soft images and the other kinds with it too.
int DeleteGraphHandle(int handle) { return DestroyHandle(handle); }

// Run for a graph that is being deleted. First the draw state is turned away from the graph, and
// only then are its image and buffers freed, so that nothing still draws to a released texture.
int DeleteGraphCallback(HandleRecordHeader* header) {
    auto* entry = reinterpret_cast<GraphHandleData*>(header);
    const int handle = header->handle;
    DrawState& state = GraphicsDrawState;
    if (state.target == handle) SetDrawTargetScreen(-4);
    for (int slot = 1; slot < 8; ++slot)
        if (state.renderTargets[slot] == handle && Hardware()) ClearRenderTargetSlot(slot);
    if (state.depthTarget == handle && GraphicsSystem.started) {
        WaitUntilWindowActive();
        // The depth buffer goes back to that of the screen, -2, but only if the back end accepts
        // the screen for it.
        if (CheckDrawableGraphOnBackEnd(-2, nullptr) == 0) {
            state.depthTarget = -2;
            SetTargetDepthBufferOnBackEnd();
        }
    }
    if (IsMemImgValid(&entry->softView)) FreeSoftImage(&entry->softView);
    ReleaseGraphImage(entry);
    // The loop variable is a reference, so clearing it empties the slot in the entry itself.
    for (void*& buffer : entry->workBuffers) {
        if (buffer != nullptr) FREE_TAGGED(buffer);
        buffer = nullptr;
    }
    DropGraphRestoreSource(entry);
    // This is how the program learns that the graph is gone: the variable given to
    // RegisterGraphLostFlag turns from 0 to 1.
    if (entry->lostFlag != nullptr) *entry->lostFlag = 1;
    return 0;
}

// A nonzero result spares the graph. keepOnDeleteAll holds without exception, whereas keepUntilEnd
// stops counting once the system is ending.
int KeepGraphOnDeleteAll(HandleRecordHeader* header) {
    const auto* entry = reinterpret_cast<const GraphHandleData*>(header);
    return entry->keepOnDeleteAll || (entry->keepUntilEnd && !GraphicsSystem.ending) ? 1 : 0;
}

int DeleteAllGraphs() {
    DeleteHandlesOfType(HANDLEKIND_GRAPH, &KeepGraphOnDeleteAll);
    const int result = DeleteHandlesOfType(HANDLEKIND_SHADOWMAP, nullptr);
    // The pools are emptied last, after the graphs and shadow maps have given their textures back.
    ReleaseTexturePoolsOnBackEnd();
    return result;
}

// ---- queries --------------------------------------------------------------------

GraphHandleData* GetGraphEntry(int handle, void* loaderContext) {
    GraphHandleData* entry = LiveEntry(handle);
    if (entry == nullptr) return nullptr;
    // Without a loader context, a graph still in use by a job is waited for. A job must pass its
    // context, or it would wait for itself to finish.
    if (loaderContext == nullptr && entry->header.asyncUseCount != 0) {
        WaitHandleASyncDone(handle);
        // The graph may be deleted during the wait, so the handle is looked up afresh. If the
        // count is still not 0, the caller gets null rather than a half-made graph.
        entry = LiveEntry(handle);
        if (entry == nullptr || entry->header.asyncUseCount != 0) return nullptr;
    }
    return entry;
}

// This can wait for a load in progress. A graph whose load is finished or never was asynchronous
// is answered at once.
int IsGraphHandleValid(int handle) { return GetGraphEntry(handle) != nullptr ? 1 : 0; }

int GetGraphHandleCount() {
    const HandleTypeRecord& record = HandleKindTable[HANDLEKIND_GRAPH];
    return record.registered ? record.liveCount : 0;
}

int GetGraphDimensions(int handle, int* width, int* height) {
    int w, h;
    // -2 and -4 stand for the screen and have no entry, so they are handled before any lookup.
    if (handle == -2 || handle == -4) {
        int32_t sw, sh;
        GetMainScreenSize(&sw, &sh);
        w = sw;
        h = sh;
    } else if (const ShadowMapHandleData* shadowMap = GetShadowMapEntry(handle)) {
        w = shadowMap->width;
        h = shadowMap->height;
    } else if (const GraphHandleData* entry = GetGraphEntry(handle)) {
        w = entry->width;
        h = entry->height;
    } else {
        return -1;
    }
    // Either pointer may be null when only one size is wanted. On failure neither variable is
    // written.
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

// Reports the size of the texture rather than of the graph, and these can differ: a graph 60 wide
// may lie in a texture of 64. For a split image the first tile is reported, and without textures
// the graph's own size.
int GetGraphTexturePixelSize(int handle, int* width, int* height) {
    int w, h;
    if (const ShadowMapHandleData* shadowMap = GetShadowMapEntry(handle)) {
        w = shadowMap->width;
        h = shadowMap->height;
    } else if (const GraphHandleData* entry = GetGraphEntry(handle)) {
        const GraphImageData* image = entry->image;
        if (image != nullptr && !image->format.softwareImage && image->tileCount > 0) {
            w = image->tiles[0].textureWidth;
            h = image->tiles[0].textureHeight;
        } else {
            w = entry->width;
            h = entry->height;
        }
    } else {
        return -1;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

int RegisterGraphLostFlag(int handle, int* variable) {
    GraphHandleData* entry = GetGraphEntry(handle);
    if (entry == nullptr) return -1;
    // The address is kept in the entry and written when the graph is deleted, so the variable must
    // live at least that long or be replaced by a null pointer first.
    entry->lostFlag = variable;
    if (variable != nullptr) *variable = 0;
    return 0;
}

int SetGraphDeleteOnDeviceLost(int handle, int flag) {
    // Only sets a flag, so there is no need to wait for a running load.
    GraphHandleData* entry = LiveEntry(handle);
    if (entry == nullptr) return -1;
    entry->deleteOnDeviceLost = flag != 0 ? 1 : 0;
    return 0;
}

int IsGraphTextureFlagged(int handle) {
    const GraphHandleData* entry = GetGraphEntry(handle);
    if (entry == nullptr || entry->image == nullptr) return 0;
    const GraphFormatDesc& desc = entry->image->format;
    // The answer is 1 for graphs with multisampling on hardware; soft images have a count of 0 and
    // give 0.
    return desc.hardwareTexture && desc.multisampleCount != 0 ? 1 : 0;
}

// Builds just enough of a description to run the normal format choice, so the answer matches what
// such a graph would use. Alpha with 32 bits, not drawable, leads to index 9, ARGB8.
const ColorFormatRecord* GetTextureColorFormat(int alpha, int colourKey, int is32Bit, int drawable) {
    GraphFormatDesc desc{};
    // Switches: any value but 0 is on (a byte of a larger value may be 0).
    desc.alphaChannel = alpha != 0 ? 1 : 0;
    desc.colourKeyAlpha = colourKey != 0 ? 1 : 0;
    desc.bitDepth = is32Bit ? 32 : 16;
    desc.drawable = drawable != 0 ? 1 : 0;
    return GetTextureFormatRecord(SelectTextureFormatIndex(&desc));
}

int GetTransparentColor(int* red, int* green, int* blue) {
    if (GetScreenColorBitDepth() == 8) return -1;
    const uint32_t colour = GraphicsDrawState.transparentColour;
    // The colour is stored as 0xRRGGBB, so 0xFF00FF comes out as 255, 0, 255.
    if (red != nullptr) *red = static_cast<int>((colour >> 16) & 255);
    if (green != nullptr) *green = static_cast<int>((colour >> 8) & 255);
    if (blue != nullptr) *blue = static_cast<int>(colour & 255);
    return 0;
}

// Only software drawing has this limit: the current blend image must be at least as wide and as
// high as the graph being drawn. No valid blend image also gives -1.
int CheckBlendGraphSize(const GraphHandleData* entry) {
    if (Hardware()) return 0;
    const GraphHandleData* blend = GetGraphEntry(GraphicsDrawState.blendImage);
    if (blend == nullptr || blend->width < entry->width || blend->height < entry->height) return -1;
    return 0;
}

}  // namespace VoDov
