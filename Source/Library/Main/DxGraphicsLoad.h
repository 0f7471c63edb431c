// Loading graphs and texture transfer: image files, images in memory and
// base images into new graphs, divided graphs and reloads into existing ones,
// all through one request and one pipeline; fills of graphs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Platform/Base.h"

namespace Platform {
struct GdiObject;
}

namespace VoDov {

struct BASEIMAGE;
struct ColorFormatRecord;

// The load parameters from the graphics settings.
void InitGraphLoadParams(GraphLoadParams* params);

// ---- loaders (new handle, 0 for a reload, -1 on failure)
// With the asynchronous-load flag on (or `async` set), a loader job does the
// load: the handles come back at once and stay loading until it has run; a
// failed job deletes the graphs it made. The job works on its own copies of
// the caller's memory and base images.
int LoadGraphFromFile(const char* path, int flag);
int LoadGraphFromFileWithFlags(const char* path, int textureFlag, int mirror, int movieFlag);
int LoadGraphFromWidePath(const char16_t* path, int textureFlag, int mirror, int movieFlag);
int LoadBlendImageGraph(const char* path);
int GraphFromImageMemory(const void* data, size_t size, const void* alphaData, size_t alphaSize, int textureFlag,
                         int mirror);
int CreateGraphFromImageMemoryWithParams(const GraphLoadParams* params, int reuse, int handle, const void* data,
                                         size_t size, const void* alphaData, size_t alphaSize, int textureFlag,
                                         int mirror, int async = 0);
int GraphFromBaseImageWithAlpha(BASEIMAGE* colourImage, BASEIMAGE* alphaImage, int textureFlag, int mirror);
int GraphFromBaseImage(BASEIMAGE* image);
// A graph of a soft image handle's picture; -1 for an invalid handle.
int GraphFromSoftImageHandle(int softImage);
int CreateGraphFromBaseImagesWithParams(const GraphLoadParams* params, int reuse, int handle, BASEIMAGE* colourImage,
                                        BASEIMAGE* alphaImage, int textureFlag, int mirror, int async = 0,
                                        void* loaderContext = nullptr);
int ReloadGraphFromFile(const char* path, int handle, int mirror);
int ReloadGraphFromMemory(const void* data, size_t size, int handle, const void* alphaData, size_t alphaSize,
                          int textureFlag, int mirror);
// Cells of an image in memory, steps equal to the cell size: 0 / -1.
int CreateDivGraphsFromImageMemory(const void* data, size_t size, int count, int across, int down, int cellWidth,
                                   int cellHeight, int* handles, int textureFlag, int mirror, const void* alphaData,
                                   size_t alphaSize);
// The same with the caller's load parameters (the settings' when null) and
// float cell sizes for the float mode; with `reuse` the image goes into the
// live cells of `handles`, each keeping its handle: 0 / -1.
int LoadDivGraphWithParams(const GraphLoadParams* params, int reuse, const void* data, size_t size, int count,
                           int across, int down, int floatMode, int cellWidth, float fCellWidth, int cellHeight,
                           float fCellHeight, int* handles, int textureFlag, int mirror, const void* alphaData,
                           size_t alphaSize);
// A graph straight from base images, without a request (temporary graphs).
int CreateGraphFromBaseImages(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, int textureFlag,
                              void* loaderContext);

// ---- transfers
// The rectangle of the images into the graph at (x, y); the graph's source
// position becomes the rectangle's origin less (x, y).
int BlitBaseImagesToGraph(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, const Platform::RECT* rect,
                          int x, int y, int handle, int applyColourKey, void* loaderContext);
int TransferWholeBaseImageToGraph(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, int x, int y,
                                  int handle, int applyColourKey, void* loaderContext);
// A bitmap's pixels seen as an image of the given format; false when the
// format's pixel size is not the bitmap's or the rows do not fit its pitch.
bool ViewBitmapAsBaseImage(const ColorFormatRecord* format, Platform::GdiObject* bitmap, BASEIMAGE* out);
// Into an existing graph from a colour and an alpha image: with useBitmaps the
// two bitmaps (the alpha one may be null) are read as images of colourFormat,
// otherwise the base images are used. The part that starts at (x, y) goes to
// the graph at (0, 0), which takes (x, y) as its source position. 0 / -1.
int BitmapPairToGraph(const ColorFormatRecord* colourFormat, Platform::GdiObject* colourBitmap,
                      Platform::GdiObject* alphaBitmap, int useBitmaps, const BASEIMAGE* colourImage,
                      const BASEIMAGE* alphaImage, int x, int y, int handle, void* loaderContext = nullptr);
// The same for the rectangle of the images, placed at (x, y) of the graph.
int BitmapPairToGraphRaw(const ColorFormatRecord* colourFormat, Platform::GdiObject* colourBitmap,
                         Platform::GdiObject* alphaBitmap, int useBitmaps, const BASEIMAGE* colourImage,
                         const BASEIMAGE* alphaImage, const Platform::RECT* rect, int x, int y, int handle);
// An image into existing divided graphs: cell j sits at column j % across
// (mirrored: counted from the right) and row j / across, one step apart.
// Cells that share one graph image get the whole image in one transfer;
// otherwise each cell receives the rectangle of its own size at its place.
int TransferImageToDivGraphs(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, int total, int across,
                             int stepX, float fStepX, int stepY, float fStepY, const int* handles, int mirror,
                             int applyColourKey, void* loaderContext);
int TransferImageToGraphTextures(const Platform::RECT* rect, int x, int y, int handle, const BASEIMAGE* colourImage,
                                 const BASEIMAGE* alphaImage, int blendImageFlag, int applyColourKey,
                                 int imageCoordinates, void* loaderContext);
// The part of a transfer's source rectangle that lies on the image (a
// block-compressed image, types 1-7, counts its whole blocks), with the
// destination (x, y) moved as far as the left and top edges were: only the
// image's own pixels can be read, and every road copies that same part.
// False when nothing of the image lies inside. Worked out in 64 bits.
bool CutTransferSourceToImage(const BASEIMAGE* image, const Platform::RECT* rect, int* x, int* y,
                              Platform::RECT* cut);

// ---- transfer rectangles of the back ends
// Clips a transfer of width x height pixels placed at (x, y) of the graph's
// image against one texture tile or one draw piece: the texture rectangle is
// relative to the tile (plus the piece's source offset), the source rectangle
// relative to the transfer plus origin. blockAligned rounds all eight
// coordinates up to multiples of 4. -1 when they do not overlap.
int CalcTextureTransferRect(const GraphTextureTile* tile, const Platform::POINT* origin, int width, int height, int x,
                            int y, Platform::RECT* outTextureRect, Platform::RECT* outSourceRect, int blockAligned);
int CalcTileTransferRect(const GraphDrawPiece* piece, const Platform::POINT* origin, int width, int height, int x,
                         int y, Platform::RECT* outTextureRect, Platform::RECT* outSourceRect, int blockAligned);
// Both sides halved `level` times, each at least 1.
void CalcMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight);

// ---- shared utility graphs, made once; -1 when they cannot be made
// A 4 x 4 float image of fixed noise (red = green = blue, alpha 1).
int GetSSAONoiseGraph();
// An 8 x 8 white, opaque image.
int GetWhiteTextureGraph();

// ---- fills
int FillGraphWithColor(int handle, int r, int g, int b, int a, void* loaderContext = nullptr);
int FillGraphRectWithColor(int handle, int x, int y, int width, int height, int r, int g, int b, int a);

}  // namespace VoDov
