#include "Source/Library/Main/DxGraphicsLoad.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"

#include <algorithm>

namespace VoDov {

// Minimal stand-in until the graph loads land.

int BlitBaseImagesToGraph(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, const Platform::RECT* rect,
                          int x, int y, int handle, int applyColourKey, void* loaderContext) {
    GraphHandleData* entry = GetGraphEntry(handle, loaderContext);
    if (entry == nullptr || entry->image == nullptr) return -1;
    entry->sourceX = rect->left - x;
    entry->sourceY = rect->top - y;
    if (!entry->image->format.softwareImage) {
        return TransferImageToTextureOnBackEnd(rect, x, y, handle, colourImage, alphaImage, 0, applyColourKey, 0,
                                               loaderContext);
    }
    // Only what lies inside both the images and the graph is copied.
    const int left = std::max<int>(rect->left, 0);
    const int top = std::max<int>(rect->top, 0);
    const int right = std::min<int>(rect->right, colourImage->Width);
    const int bottom = std::min<int>(rect->bottom, colourImage->Height);
    const int destX = x + (left - rect->left);
    const int destY = y + (top - rect->top);
    const int width = std::min(right - left, entry->softView.Width - destX);
    const int height = std::min(bottom - top, entry->softView.Height - destY);
    if (width <= 0 || height <= 0 || destX < 0 || destY < 0) return 0;
    return CopyImageToSoftImage(colourImage, alphaImage, &entry->softView, left, top, width, height, destX, destY,
                                applyColourKey) < 0
               ? -1
               : 0;
}

int TransferWholeBaseImageToGraph(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, int x, int y,
                                  int handle, int applyColourKey, void* loaderContext) {
    const Platform::RECT rect = {x, y, x + colourImage->Width, y + colourImage->Height};
    return BlitBaseImagesToGraph(colourImage, alphaImage, &rect, 0, 0, handle, applyColourKey, loaderContext);
}

}  // namespace VoDov
