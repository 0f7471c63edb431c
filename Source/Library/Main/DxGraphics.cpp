// Minimal stand-in until the full graphics core lands.
#include "Source/Library/Main/DxGraphics.h"

namespace VoDov {

namespace {
int SoftwareRequested = 0;
int ScreenColorBitDepth = 0;
}  // namespace

int IsHardwareRendering() { return SoftwareRequested ? 0 : 1; }

int SetUseHardwareRendering(int flag) {
    SoftwareRequested = !flag;
    return 0;
}

int GetScreenColorBitDepth() { return ScreenColorBitDepth == 0 ? 16 : ScreenColorBitDepth; }

int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds) {
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    auto clamp = [](Platform::LONG& v, Platform::LONG low, Platform::LONG high) {
        if (v > high) v = high;
        else if (v < low) v = low;
    };
    clamp(rect->bottom, bounds->top, bounds->bottom);
    clamp(rect->top, bounds->top, bounds->bottom);
    clamp(rect->right, bounds->left, bounds->right);
    clamp(rect->left, bounds->left, bounds->right);
    return 0;
}

}  // namespace VoDov
