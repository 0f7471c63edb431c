// Minimal stand-in until the full graph loading area lands.
#include "Source/Library/Main/DxGraphicsLoad.h"

#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxMemImg.h"

namespace VoDov {

namespace {

bool lockFlag = false;

// The software image behind a target: a graph's view, else the screen's.
const MEMIMG* SoftImageOf(int target) {
    if (target >= 0) {
        GraphHandleData* entry = GetGraphEntry(target);
        return entry != nullptr && entry->softView.Base != nullptr ? &entry->softView : nullptr;
    }
    const MEMIMG* screen = GetSoftDrawTargetImage();
    return screen != nullptr && screen->Base != nullptr ? screen : nullptr;
}

bool Inside(const Platform::RECT& r, int width, int height) {
    return r.left >= 0 && r.left < r.right && r.right <= width && r.top >= 0 && r.top < r.bottom &&
           r.bottom <= height;
}

}  // namespace

int LockDrawTargetPixels(const Platform::RECT* rect, BASEIMAGE* outImage, int target, int surface, int mip, int flagA,
                         int flagB) {
    if (rect == nullptr || outImage == nullptr || lockFlag) return -1;
    if (target == -1) target = GetDrawTargetScreen();
    if (surface < 0) surface = 0;
    if (mip < 0) mip = 0;
    if (GraphicsSystem.hardwareActive != 0) {
        GraphHandleData* entry = target >= 0 ? GetGraphEntry(target) : nullptr;
        if (target >= 0 && entry == nullptr) return -1;
        if (LockBackBufferOnBackEnd(rect, outImage, target, entry, surface, mip, flagA, flagB) != 0) return -1;
        lockFlag = true;
        return 0;
    }
    const MEMIMG* image = SoftImageOf(target);
    if (image == nullptr || !Inside(*rect, image->Width, image->Height)) return -1;
    const MemImgBase* base = image->Base;
    std::memset(outImage, 0, sizeof(*outImage));
    outImage->Format = *base->Format;
    outImage->Width = rect->right - rect->left;
    outImage->Height = rect->bottom - rect->top;
    outImage->Pitch = base->Pitch;
    outImage->Pixels = image->Pixels + static_cast<ptrdiff_t>(rect->left) * base->Format->BytesPerPixel +
                       static_cast<ptrdiff_t>(rect->top) * base->Pitch;
    lockFlag = true;
    return 0;
}

int UnlockDrawTargetPixels() {
    if (lockFlag && GraphicsSystem.hardwareActive != 0) UnlockBackBufferOnBackEnd();
    lockFlag = false;
    return 0;
}

int CaptureScreenToGraph(int x1, int y1, int x2, int y2, int graph) {
    GraphHandleData* dest = GetGraphEntry(graph);
    if (dest == nullptr || dest->width != x2 - x1 || dest->height != y2 - y1) return -1;
    if (GraphicsSystem.hardwareActive != 0) {
        const int source = GetDrawTargetScreen();
        GraphHandleData* sourceEntry = source >= 0 ? GetGraphEntry(source) : nullptr;
        int32_t width = GraphicsSystem.screenWidth, height = GraphicsSystem.screenHeight;
        if (sourceEntry != nullptr) width = sourceEntry->width, height = sourceEntry->height;
        return CopyRectToGraphOnBackEnd(dest, sourceEntry, source, 0, 0, width, height, x1, y1, x2, y2, 0, 0);
    }
    const MEMIMG* from = SoftImageOf(GetDrawTargetScreen());
    const MEMIMG* to = &dest->softView;
    if (from == nullptr || to->Base == nullptr) return -1;
    const Platform::RECT rect{x1, y1, x2, y2};
    if (!Inside(rect, from->Width, from->Height)) return -1;
    const ColorFormatRecord& a = *from->Base->Format;
    const ColorFormatRecord& b = *to->Base->Format;
    if (a.BytesPerPixel != b.BytesPerPixel || a.RedMask != b.RedMask || a.GreenMask != b.GreenMask ||
        a.BlueMask != b.BlueMask)
        return -1;
    const size_t rowBytes = static_cast<size_t>(x2 - x1) * a.BytesPerPixel;
    for (int y = y1; y < y2; ++y)
        std::memcpy(to->Pixels + static_cast<ptrdiff_t>(y - y1) * to->Base->Pitch,
                    from->Pixels + static_cast<ptrdiff_t>(y) * from->Base->Pitch +
                        static_cast<ptrdiff_t>(x1) * a.BytesPerPixel,
                    rowBytes);
    return 0;
}

}  // namespace VoDov
