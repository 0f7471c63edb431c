// Reading the draw target back. The software renderer hands out views of its
// software images; the hardware back ends lock their surfaces.
#include "Source/Library/Main/DxGraphicsReadBack.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemImg.h"

namespace VoDov {

using Platform::RECT;

namespace {

// One record serves the whole module: LockDrawTargetPixels sets it on success,
// UnlockDrawTargetPixels clears it and IsDrawTargetLocked reports it. It is a flag and not a
// count, so one unlock clears it however many locks came before.
struct ReadBackLock {
    int32_t locked;
    int32_t hardware;  // the back end holds the lock
};
ReadBackLock Lock = {0, 0};

// A graph is judged by its own image, and one without an image counts as software; only a null
// graph, meaning the screen, falls back to the system-wide mode.
bool UsesHardware(const GraphHandleData* graph) {
    if (graph != nullptr) return graph->image != nullptr && !graph->image->format.softwareImage;
    return GraphicsSystem.hardwareActive != 0;
}

// The software image of a target: a graph's view, else the main software screen.
MEMIMG* SoftImageOf(GraphHandleData* graph) {
    if (graph != nullptr) return IsMemImgValid(&graph->softView) ? &graph->softView : nullptr;
    return SoftwareScreensReady() && IsMemImgValid(&SoftwareScreens.main) ? &SoftwareScreens.main : nullptr;
}

// A base image that views the rectangle of a software image; owns nothing.
void ViewOfSoftImage(const MEMIMG* image, const RECT& rect, BASEIMAGE* out) {
    const ColorFormatRecord* format = image->Base->Format;
    *out = BASEIMAGE{};
    out->Format = *format;
    out->Width = rect.right - rect.left;
    out->Height = rect.bottom - rect.top;
    out->Pitch = image->Base->Pitch;
    // The pitch stays that of the whole image, so stepping by it moves down one row inside the
    // rectangle. With left 10, top 2, 4 bytes per pixel and a pitch of 2560, the view starts 40 +
    // 5120 = 5160 bytes in.
    out->Pixels = image->Pixels + static_cast<ptrdiff_t>(rect.left) * format->BytesPerPixel +
                  static_cast<ptrdiff_t>(rect.top) * image->Base->Pitch;
    out->MipCount = 1;
    out->ImageCount = 0;
}

}  // namespace

// A source that names no live graph means the main screen. The rectangle excludes x2 and y2 and is
// not clipped: if it leaves the source or does not fit the destination, the call returns -1 before
// any pixel is copied.
int CopyScreenRectToGraph(int source, int surface, int mip, int x1, int y1, int x2, int y2, int destX, int destY,
                          int destHandle) {
    GraphHandleData* dest = GetGraphEntry(destHandle);
    if (dest == nullptr) return -1;
    GraphHandleData* sourceGraph = GetGraphEntry(source);
    int sourceWidth = 0, sourceHeight = 0;
    if (sourceGraph != nullptr) {
        sourceWidth = sourceGraph->width;
        sourceHeight = sourceGraph->height;
    } else {
        GetMainScreenSize(&sourceWidth, &sourceHeight);
    }
    if (x1 < 0 || x1 >= x2 || y1 < 0 || y1 >= y2) return -1;
    if (sourceWidth < x2 || sourceHeight < y2) return -1;
    if (!HasRoom(destX, int64_t{x2} - x1, dest->width) || !HasRoom(destY, int64_t{y2} - y1, dest->height)) return -1;

    // The destination alone picks the path; a software destination needs a source that has a valid
    // software image too.
    if (!UsesHardware(dest)) {
        MEMIMG* from = SoftImageOf(sourceGraph);
        if (from == nullptr || !IsMemImgValid(&dest->softView)) return -1;
        if (from->Width < x2 || from->Height < y2) return -1;
        const RECT rect{x1, y1, x2, y2};
        return CopyMemImgRect(&dest->softView, from, &rect, destX, destY) < 0 ? -1 : 0;
    }
    return CopyRectToGraphOnBackEnd(dest, sourceGraph, source, surface, mip, sourceWidth, sourceHeight, x1, y1, x2, y2,
                                    destX, destY);
}

// The graph must match the rectangle's size exactly. The subtraction is done in 64 bits because
// the corners are still unchecked here and could overflow an int.
int CaptureScreenToGraph(int x1, int y1, int x2, int y2, int handle) {
    GraphHandleData* graph = GetGraphEntry(handle);
    if (graph == nullptr || graph->width != int64_t{x2} - x1 || graph->height != int64_t{y2} - y1) return -1;
    return CopyScreenRectToGraph(GraphicsDrawState.target, GraphicsDrawState.surfaceIndex[0],
                                 GraphicsDrawState.mipLevel[0], x1, y1, x2, y2, 0, 0, handle);
}

int LockDrawTargetPixels(const RECT* rect, BASEIMAGE* outImage, int target, int surface, int mip, int flagA,
                         int flagB) {
    if (rect == nullptr || outImage == nullptr) return -1;
    // With -1 the current draw target is used, and the caller's surface and mip are replaced along
    // with it. The target may still be negative afterwards, which selects the main screen below.
    if (target == -1) {
        target = GraphicsDrawState.target;
        surface = GraphicsDrawState.surfaceIndex[0];
        mip = GraphicsDrawState.mipLevel[0];
    }
    if (surface < 0) surface = 0;
    if (mip < 0) mip = 0;

    GraphHandleData* graph = target >= 0 ? GetGraphEntry(target) : nullptr;
    if (target >= 0 && graph == nullptr) return -1;
    int width = 0, height = 0;
    // The rectangle is checked against the size of the chosen mip level, not the graph's full
    // size.
    if (graph != nullptr) CalcMipLevelSize(graph->width, graph->height, mip, &width, &height);
    else GetMainScreenSize(&width, &height);
    if (rect->left < 0 || rect->left >= rect->right || rect->right > width) return -1;
    if (rect->top < 0 || rect->top >= rect->bottom || rect->bottom > height) return -1;

    if (UsesHardware(graph)) {
        if (LockBackBufferOnBackEnd(rect, outImage, target, graph, surface, mip, flagA, flagB) < 0) return -1;
        // Recorded only once the back end has succeeded, so a failed attempt leaves the record as
        // it was.
        Lock = {1, 1};
        return 0;
    }
    const MEMIMG* image = SoftImageOf(graph);
    // The software image may be smaller than the screen size while a mode
    // change is pending; never hand out a view past its pixels.
    if (image == nullptr || rect->right > image->Width || rect->bottom > image->Height) return -1;
    // The caller gets a window onto the live pixels, not a copy, so it must not free them.
    ViewOfSoftImage(image, *rect, outImage);
    Lock = {1, 0};
    return 0;
}

int UnlockDrawTargetPixels() {
    // A software view holds nothing to release, so only a hardware lock reaches the back end.
    // Calling this with nothing locked still returns 0.
    if (Lock.locked && Lock.hardware) UnlockBackBufferOnBackEnd();
    Lock = {0, 0};
    return 0;
}

int IsDrawTargetLocked() { return Lock.locked; }

int CopyDrawScreenToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY) {
    if (image == nullptr || image->Pixels == nullptr) return -1;
    if (x1 >= x2 || y1 >= y2) return -1;
    if (!HasRoom(destX, int64_t{x2} - x1, image->Width) || !HasRoom(destY, int64_t{y2} - y1, image->Height)) return -1;
    const RECT rect{x1, y1, x2, y2};
    BASEIMAGE view{};
    if (LockDrawTargetPixels(&rect, &view, -1, -1, -1, 1, 0) < 0) return -1;
    // The view already begins at (x1, y1), so the blit reads from 0, 0. Its result is kept until
    // after the unlock, so a failed blit does not leave the target locked.
    const int result = BlitBaseImageRect(0, 0, view.Width, view.Height, destX, destY, &view, image);
    UnlockDrawTargetPixels();
    return result < 0 ? -1 : 0;
}

int ReadDrawScreenImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image) {
    return CopyDrawScreenToBaseImage(x1, y1, x2, y2, image, 0, 0);
}

// Returns the pixel's raw value in the target's own format, or -1 outside the draw area. A 32-bit
// pixel with its top bit set comes back as a negative int.
int GetDrawScreenPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= GraphicsDrawState.drawWidth || y >= GraphicsDrawState.drawHeight) return -1;
    GraphHandleData* graph = GraphicsDrawState.target >= 0 ? GetGraphEntry(GraphicsDrawState.target) : nullptr;
    if (UsesHardware(graph)) return static_cast<int>(GetPixelOnBackEnd(x, y));
    const MEMIMG* image = GetSoftDrawTargetImage();
    if (image == nullptr || x >= image->Width || y >= image->Height) return -1;
    const uint8_t* row = image->Pixels + static_cast<ptrdiff_t>(y) * image->Base->Pitch;
    switch (image->Base->Format->BytesPerPixel) {
        case 2: return *reinterpret_cast<const uint16_t*>(row + 2 * x);
        case 4: return static_cast<int>(*reinterpret_cast<const uint32_t*>(row + 4 * x));
        default: return -1;
    }
}

}  // namespace VoDov
