// The graphics core: screen settings, the display list, screen refresh and
// the back-end operations that the window and the message pump call.
// Minimal stand-in until the graphics core lands.
#pragma once

#include "Source/Platform/Base.h"
#include "Source/Library/Main/DxGraphicsScreen.h"

#include <cstdint>

namespace VoDov {

// Before the library starts: 1 unless software drawing was requested.
int IsHardwareRendering();
int SetUseHardwareRendering(int flag);
// Raises right to left and bottom to top when inverted, then cuts the
// rectangle to the bounds in place.
int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds);

extern int32_t HardwareRendererActive;
extern int32_t GraphicsApiType;

int CheckDeviceLostOnBackEnd();
int ResetGraphicsDevice();
int ReleaseDeviceObjectsOnBackEnd();
int TrimTexturePoolsOnBackEnd();
int HasGraphicsRestoreCallback();
int GetDrawTargetScreen();
int GetMaskScreenEnabled();
int SetMaskScreenEnabled(int flag);
void* GetDirectDraw7Object();

}  // namespace VoDov
