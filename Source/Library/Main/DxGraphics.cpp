#include "Source/Library/Main/DxGraphics.h"

namespace VoDov {

// Minimal stand-in until the graphics core lands: settings are stored and
// the back-end operations do nothing because no back end exists yet.
int32_t HardwareRendererActive = 0;
int32_t GraphicsApiType = 0;

namespace {
int softwareRequested = 0;
int32_t maskScreenEnabled = 0;
}  // namespace

int IsHardwareRendering() { return softwareRequested ? 0 : 1; }

int SetUseHardwareRendering(int flag) {
    softwareRequested = !flag;
    return 0;
}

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

int CheckDeviceLostOnBackEnd() { return 0; }
int ResetGraphicsDevice() { return 0; }
int ReleaseDeviceObjectsOnBackEnd() { return 0; }
int TrimTexturePoolsOnBackEnd() { return 0; }
int HasGraphicsRestoreCallback() { return 0; }
int GetDrawTargetScreen() { return -2; }
int GetMaskScreenEnabled() { return maskScreenEnabled; }
int SetMaskScreenEnabled(int flag) {
    maskScreenEnabled = flag;
    return 0;
}
void* GetDirectDraw7Object() { return nullptr; }

}  // namespace VoDov
