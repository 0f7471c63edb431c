// Graph handles and their shared images. A graph (handle kind 1) is a
// rectangle inside a reference-counted image record that holds either the
// back end's texture tiles or one software image. Sub-graphs and division
// cells share their parent's image; the last graph that lets go frees it.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMovie.h"

namespace VoDov {

struct BASEIMAGE;
struct ColorFormatRecord;
struct GraphRestoreSource;

inline constexpr int GRAPH_HANDLE_MAXIMUM = 262144;
// A side splits into at most this many texture sizes, an image into at most
// this many tiles; larger images are refused.
inline constexpr int GRAPH_MAX_SIDE_SIZES = 32;
inline constexpr int GRAPH_MAX_TILES = 256;

// The format description of a graph image: 19 one-byte fields.
struct GraphFormatDesc {
    uint8_t hardwareTexture;
    uint8_t cubeMap;
    uint8_t alphaChannel;
    uint8_t drawable;
    uint8_t softwareImage;
    uint8_t managed;
    uint8_t word10;
    uint8_t explicitFormat;
    uint8_t blockType;
    uint8_t mipCount;
    uint8_t colourKeyAlpha;
    uint8_t floatChannels;
    uint8_t bitDepth;
    uint8_t channelCount;
    uint8_t bitsPerChannel;
    uint8_t blendImage;
    uint8_t palette;
    uint8_t multisampleCount;
    uint8_t multisampleQuality;
};

// The 29 creation words.
struct GraphCreateParams {
    int32_t transparentColour;     // 0: 0x00RRGGBB
    int32_t bitDepth;              // 1: 0 = the screen's
    int32_t floatChannels;         // 2
    int32_t channelCount;          // 3
    int32_t bitsPerChannel;        // 4
    int32_t colourKeyAlpha;        // 5
    int32_t alphaChannel;          // 6
    int32_t cubeMap;               // 7
    int32_t blendImage;            // 8
    int32_t managed;               // 9
    int32_t word10;                // 10
    int32_t explicitFormat;        // 11
    int32_t drawable;              // 12
    int32_t drawableAlpha;         // 13
    int32_t drawableFloat;         // 14
    int32_t depthBufferWanted;     // 15
    int32_t drawableMipCount;      // 16
    int32_t drawableChannelCount;  // 17
    int32_t depthBits;             // 18
    int32_t multisampleCount;      // 19
    int32_t multisampleQuality;    // 20
    int32_t mipCount;              // 21: -1 full chain, 0 counts as 1
    int32_t maxTextureSize;        // 22: 0 the device's
    int32_t word23;                // 23
    int32_t noSeparateAlphaFile;   // 24
    int32_t noPaletteGraphs;       // 25
    int32_t keepOnDeleteAll;       // 26
    int32_t keepUntilEnd;          // 27
    int32_t singleTexture;         // 28
};

// The parameter block every file or memory loader fills.
struct GraphLoadParams {
    ImageLoadParams imageParams;
    MovieOpenParams movieParams;
    GraphCreateParams createParams;
    int32_t colourKeyOff;            // transfers keep the transparent colour as it is
    int32_t transparentEdgeFix;
    int32_t transparentFromTopLeft;  // the transparent colour is the top-left pixel's
    int32_t noRestoreSource;
};

struct GraphTextureTile {
    void* backEndData;
    int32_t x, y;
    int32_t usedWidth, usedHeight;
    int32_t textureWidth, textureHeight;
};

struct GraphDrawVertex {
    float x, y, u, v;
};

struct GraphDrawPiece {
    int32_t x, y;
    float fx, fy;
    int32_t sourceX, sourceY;
    float fSourceX, fSourceY;
    int32_t width, height;
    float fWidth, fHeight;
    GraphDrawVertex vertices[4];  // top-left, top-right, bottom-left, bottom-right
    uint8_t cornerFlags[4];       // 1 on or above the graph's anti-diagonal
    GraphTextureTile* tile;
};

// Size of each tile's back-end block (the back ends' own layout).
inline constexpr int GRAPH_TILE_BACKEND_BYTES = 80;

struct GraphImageData {
    int32_t referenceCount;
    int32_t formatIndex;
    GraphFormatDesc format;
    uint32_t transparentColour;
    int32_t width, height;
    int32_t depthBufferWanted;
    int32_t depthFormat;  // 0 16-bit, 1 24-bit, 2 32-bit
    int32_t restored;
    int32_t singleTexture;
    int32_t movie;  // -1 none
    // Hardware: the tiles, each followed in the same block by its back-end data.
    int32_t mipCount;
    int32_t tileCount;
    GraphTextureTile* tiles;
    // Software.
    MEMIMG softImage;
};

struct GraphHandleData {
    HandleRecordHeader header;
    int* lostFlag;
    GraphRestoreSource* restoreSource;
    int32_t sourceX, sourceY;
    float fSourceX, fSourceY;
    GraphImageData* image;
    int32_t imageX, imageY;
    float fImageX, fImageY;
    int32_t width, height;
    float fWidth, fHeight;
    void* workBuffers[2];
    int32_t keepOnDeleteAll;
    int32_t keepUntilEnd;
    int32_t deleteOnDeviceLost;
    // Hardware: the draw pieces; four fit here, more enlarge the entry.
    // Software: the view of the graph's rectangle in the image's software image.
    int32_t pieceCount;
    MEMIMG softView;
    GraphDrawPiece pieces[4];
};

// ---- tables

// The colour-format record of a texture format index 0-48; null above.
const ColorFormatRecord* GetTextureFormatRecord(int index);
int SelectTextureFormatIndex(const GraphFormatDesc* desc);
// The texture sizes one side splits into; returns their count, or -1 when the
// side would need more than GRAPH_MAX_SIDE_SIZES of them.
int SplitSideIntoTextureSizes(int side, int32_t* out, int maxSize, int blockMin);
void FillGraphFormatDesc(GraphFormatDesc* desc, const GraphCreateParams* params, int width, int height, int alpha,
                         int palette, int paletteBits, int blockType, int mipRequest);

// ---- parameter records

// The creation words from the graphics settings.
void InitGraphCreateParams(GraphCreateParams* params);
void InitGraphParamsExplicit(GraphCreateParams* params, int bitDepth, int alpha, int colourKey);
void InitScreenGraphParams(GraphCreateParams* params, int bitDepth, int alpha);
void InitModelGraphParams(GraphLoadParams* params);
// Resets the settings behind the creation words (graphics start).
void ResetGraphCreateSettings();
int SetGraphicsFlagA(int flag);
int AllowPaletteGraphs(int flag);
// Whether textures such as the glyph caches are to be made as 8-bit palette
// textures: the device offers them and palette graphs are allowed.
int UsesPaletteTextures();
int SetGraphicsFlagC(int flag);
// The colour-key-off load word of the settings (SetGraphicsFlagC).
int GetGraphColourKeyOffSetting();

// ---- creation

// With `async` and no loader context a loader job makes the image: the
// handle comes back at once and stays loading until the job has run.
int MakeGraphWithParams(const GraphCreateParams* params, int width, int height, int ignored, int palette,
                        int paletteBits, int async, void* loaderContext);
int CreateGraphOfSize(int width, int height, int flag);
int CreateDrawableGraph(int width, int height, int alpha);
int CreateGraphImage(const GraphCreateParams* params, int handle, int width, int height, int ignored, int alpha,
                     int palette, int paletteBits, int blockType, int mipRequest, void* loaderContext);
int CreateGraphImageForBaseImage(const GraphCreateParams* params, int handle, const BASEIMAGE* colourImage,
                                 const BASEIMAGE* alphaImage, int ignored, void* loaderContext);
int BuildGraphDrawPieces(int handle, int floatMode, void* loaderContext);
int CreateSubGraph(int x, int y, int width, int height, int parent);
int CreateSubGraphF(int floatMode, int x, float fx, int y, float fy, int width, float fwidth, int height,
                    float fheight, int parent, void* loaderContext);
// Cells of an image: with reuse 0 the whole image goes into wholeHandle and
// each handle of the list becomes a sub-graph of it; with reuse 1 the cells
// are transferred into the listed graphs. Steps of 0 take the cell size.
int CreateDivGraphFromGraphImage(GraphLoadParams* params, int reuse, int wholeHandle, const BASEIMAGE* colourImage,
                                 const BASEIMAGE* alphaImage, int total, int across, int down, int floatMode,
                                 int cellWidth, float fCellWidth, int cellHeight, float fCellHeight, int stepX,
                                 float fStepX, int stepY, float fStepY, const int* handles, int textureFlag,
                                 int mirror, void* loaderContext);
int SetUpSubGraph(int handle, int floatMode, int x, float fx, int y, float fy, int width, float fwidth, int height,
                  float fheight, int parent, void* loaderContext);

// ---- deletion

int DeleteGraphHandle(int handle);
int DeleteGraphCallback(HandleRecordHeader* entry);
int DeleteAllGraphs();
int KeepGraphOnDeleteAll(HandleRecordHeader* entry);

// ---- queries

GraphHandleData* GetGraphEntry(int handle, void* loaderContext = nullptr);
int IsGraphHandleValid(int handle);
int GetGraphHandleCount();
int GetGraphDimensions(int handle, int* width, int* height);
int GetGraphTexturePixelSize(int handle, int* width, int* height);
int RegisterGraphLostFlag(int handle, int* variable);
int SetGraphDeleteOnDeviceLost(int handle, int flag);
int IsGraphTextureFlagged(int handle);
const ColorFormatRecord* GetTextureColorFormat(int alpha, int colourKey, int is32Bit, int drawable);
int GetTransparentColor(int* red, int* green, int* blue);
int CheckBlendGraphSize(const GraphHandleData* entry);

}  // namespace VoDov
