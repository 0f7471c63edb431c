// What reaches the screen under Direct3D 9: the present, scaled and centred
// in a maximised window with its border bands, the sub back buffer the
// screen is drawn into in full screen and its copy into the back buffer,
// and the front screen's refresh timer.
#pragma once

#include "Source/Platform/Base.h"

#include <cstdint>

namespace VoDov {

// Presents that still paint the window's border bands (0 to 3).
extern int32_t D3D9BorderCountdown;

int G_D3D9_PresentScreen();
// Flushes, copies the sub back buffer, presents; 0, or -1 on a failed copy
// or present.
int D3D9_PresentScaled();
// The source and destination rectangles of a window's present for the
// current settings.
void ComputeD3D9PresentRects(Platform::RECT* source, Platform::RECT* destination);
// The sub back buffer into the back buffer, stretched into the scaled screen
// rectangle: 0, or -1.
int D3D9_CopySubBackBuffer(const Platform::RECT* source);
// 0 (also when it exists), -1 without a device or on failure.
int G_D3D9_SetupSubBackBuffer();
int G_D3D9_PrepareSubBackBuffer();
// After the sub back buffer was used: the cached state goes to the device
// again, the sub back buffer is in place as draw target where the screen
// needs one, and the batch is drawn; -1 without a device.
int G_D3D9_ResetDrawState();
int G_D3D9_SetFrontScreenPresent(int target);
int D3D9_PresentTimer(int flag);

}  // namespace VoDov
