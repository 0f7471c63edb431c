/*
 * Writes a rectangle of the draw target or of a graph to an image file. The narrow-path forms
 * convert the path and call the UTF-16 forms, which check the rectangle, lock the pixels as a base
 * image, run the writer for the type and unlock. A whole graph with a hardware texture saved as
 * DDS goes a longer way: its surfaces and mip levels are locked in turn, copied into memory and
 * written together as one file.
 */
#include "Source/Library/Main/DxGraphicsSave.h"

#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"

namespace VoDov {

namespace {

// Callers pass these numbers as type, so they are part of the interface and must keep their
// values.
enum : int { TypeBmp = 0, TypeJpeg = 1, TypePng = 2, TypeDds = 3 };

// The right and bottom edges lie outside the rectangle, so x2 may equal width: on 640 x 480, (0,
// 0)-(640, 480) passes, while the empty (10, 10)-(10, 20) fails.
bool RectInside(int x1, int y1, int x2, int y2, int width, int height) {
    return x1 >= 0 && x1 < x2 && x2 <= width && y1 >= 0 && y1 < y2 && y2 <= height;
}

// The writer's result; an unknown type writes nothing and succeeds.
int WriteView(const char16_t* path, BASEIMAGE* view, int type, int quality, int sampling, int level) {
    switch (type) {
    case TypeBmp: return WriteBmpFromBaseImage(path, view);
    case TypeJpeg: return WriteJpegFromBaseImage(path, view, quality, sampling);
    case TypePng: return WritePngFromBaseImage(path, view, level);
    case TypeDds: return WriteDdsFromBaseImage(path, view, 0, 1);
    default: return 0;
    }
}

// Locks the rectangle of a target, writes it and unlocks. A failed write is
// passed on: reporting it as saved would leave the caller believing in a file
// that the writer has removed.
int LockAndWrite(const Platform::RECT& rect, int target, const char16_t* path, int type, int quality, int sampling,
                 int level) {
    BASEIMAGE view;
    // A graph is read at surface 0, mip 0; for the draw target, -1 leaves both to render target 0.
    // A failed lock has nothing to undo.
    if (LockDrawTargetPixels(&rect, &view, target, target == -1 ? -1 : 0, target == -1 ? -1 : 0, 1, 0) != 0)
        return -1;
    // The view points into the locked pixels, so the write must be over before the unlock, which
    // follows a failed write too.
    const int result = WriteView(path, &view, type, quality, sampling, level);
    UnlockDrawTargetPixels();
    return result != 0 ? -1 : 0;
}

// The size of the current draw target: a graph's, else the screen's.
void DrawScreenSize(int* width, int* height) {
    const int target = GetDrawTargetScreen();
    if (target >= 0 && GetGraphDimensions(target, width, height) == 0) return;
    GetMainScreenSize(width, height);
}

}  // namespace

int WriteDrawScreenRectToFile(int x1, int y1, int x2, int y2, const char16_t* path, int type, int quality,
                              int sampling, int level) {
    if (path == nullptr) return -1;
    int width = 0, height = 0;
    DrawScreenSize(&width, &height);
    if (!RectInside(x1, y1, x2, y2, width, height)) return -1;
    return LockAndWrite(Platform::RECT{x1, y1, x2, y2}, -1, path, type, quality, sampling, level);
}

int WriteGraphRectToFile(int graph, int x1, int y1, int x2, int y2, const char16_t* path, int type, int quality,
                         int sampling, int level) {
    if (path == nullptr) return -1;
    GraphHandleData* entry = GetGraphEntry(graph);
    if (entry == nullptr) return -1;
    const int width = entry->width, height = entry->height;
    GraphImageData* image = entry->image;
    const bool whole = x1 == 0 && y1 == 0 && x2 == width && y2 == height;
    // Needs the complete graph as the rectangle. A smaller rectangle, another type or a graph
    // without a hardware texture goes the plain way at the end, which stores surface 0, mip 0
    // alone.
    if (whole && type == TypeDds && image != nullptr && image->format.hardwareTexture != 0) {
        const int surfaces = image->format.cubeMap != 0 ? 6 : 1;
        const int levels = image->mipCount > 0 ? image->mipCount : 1;
        const int count = surfaces * levels;
        auto* images = static_cast<BASEIMAGE*>(ALLOC_TAGGED_ZEROED(sizeof(BASEIMAGE) * count));
        if (images == nullptr) {
            LogFormatWide(u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE "
                          u"構造体配列を保存するためのメモリの確保に失敗しました\n");
            return -1;
        }
        // made counts the images that own pixels and is also the next free index. Any failure ends
        // both loops, so level m of surface s sits at s * levels + m: a cube map with 3 levels
        // fills 18 images, surface by surface.
        int made = 0, result = 0;
        for (int s = 0; s < surfaces && result == 0; ++s) {
            for (int m = 0; m < levels && result == 0; ++m) {
                // Each level halves the size but stops at 1: level 7 of a 256 x 64 graph is 2 x 1,
                // where 64 >> 7 alone would give 0.
                const int w = width >> m > 0 ? width >> m : 1, h = height >> m > 0 ? height >> m : 1;
                const Platform::RECT rect{0, 0, w, h};
                BASEIMAGE view;
                if (LockDrawTargetPixels(&rect, &view, graph, s, m, 1, 0) != 0) {
                    result = -1;
                    break;
                }
                // The view ends with the unlock, while the writer needs all images at once, so the
                // pixels are copied out.
                BASEIMAGE& copy = images[made];
                copy = view;
                copy.MipCount = 0;
                copy.ImageCount = 0;
                // Rows are packed, 400 bytes for 100 pixels of 4 bytes. The view's pitch may be
                // wider, so the copy below goes row by row with both pitches.
                copy.Pitch = w * view.Format.BytesPerPixel;
                copy.Pixels = ALLOC_TAGGED(static_cast<size_t>(copy.Pitch) * h);
                if (copy.Pixels == nullptr) {
                    LogFormatWide(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
                    // The level is still locked here. made has not been raised, so the cleanup
                    // leaves this image out.
                    UnlockDrawTargetPixels();
                    result = -1;
                    break;
                }
                for (int y = 0; y < h; ++y)
                    std::memcpy(static_cast<uint8_t*>(copy.Pixels) + static_cast<ptrdiff_t>(y) * copy.Pitch,
                                static_cast<const uint8_t*>(view.Pixels) + static_cast<ptrdiff_t>(y) * view.Pitch,
                                static_cast<size_t>(copy.Pitch));
                UnlockDrawTargetPixels();
                ++made;
            }
        }
        if (result == 0) result = WriteDdsFromBaseImage(path, images, surfaces == 6 ? 1 : 0, levels) != 0 ? -1 : 0;
        for (int i = 0; i < made; ++i) FREE_TAGGED(images[i].Pixels);
        FREE_TAGGED(images);
        return result;
    }
    if (!RectInside(x1, y1, x2, y2, width, height)) return -1;
    return LockAndWrite(Platform::RECT{x1, y1, x2, y2}, graph, path, type, quality, sampling, level);
}

int SaveDrawScreenRectToFile(int x1, int y1, int x2, int y2, const char* path, int type, int quality, int sampling,
                             int level) {
    WidePath wide(path);
    if (wide.get() == nullptr) return -1;
    return WriteDrawScreenRectToFile(x1, y1, x2, y2, wide.get(), type, quality, sampling, level);
}

int SaveDrawScreenRectAsJpeg(int x1, int y1, int x2, int y2, const char* path, int quality, int sampling) {
    return SaveDrawScreenRectToFile(x1, y1, x2, y2, path, TypeJpeg, quality, sampling, -1);
}

int SaveDrawScreenRectAsPng(int x1, int y1, int x2, int y2, const char* path, int level) {
    // 80 and 1 only fill the JPEG parameters, which WriteView does not read for a PNG.
    return SaveDrawScreenRectToFile(x1, y1, x2, y2, path, TypePng, 80, 1, level);
}

int SaveGraphRectToFile(int graph, int x1, int y1, int x2, int y2, const char* path, int type, int quality,
                        int sampling, int level) {
    WidePath wide(path);
    if (wide.get() == nullptr) return -1;
    return WriteGraphRectToFile(graph, x1, y1, x2, y2, wide.get(), type, quality, sampling, level);
}

int SaveGraphRectAsPng(int graph, int x1, int y1, int x2, int y2, const char* path, int level) {
    return SaveGraphRectToFile(graph, x1, y1, x2, y2, path, TypePng, 80, 1, level);
}

}  // namespace VoDov
