// The graphics core: start and end, the back-end choice and the global record
// of the graphics system that the other graphics parts read.
// Minimal stand-in until the full graphics core lands.
#pragma once

#include "Source/Platform/Base.h"
#include "Source/Library/Main/DxGraphicsScreen.h"

#include <cstdint>

namespace VoDov {

using GraphicsRestoreRoutine = void (*)();

struct GraphicsSystemState {
    int32_t started;  // 1 after StartGraphicsSystem, 0 after EndGraphicsSystem
    int32_t ending;
    GraphicsRestoreRoutine restoreRoutine;
    int32_t hardwareActive;
    int32_t softwareRequested;
    int32_t subtractCapable;
    int32_t halfPixelFree;
    int32_t flipInProgress;
    // Screen settings: 0 x 0 means 640 x 480, depth 0 means 16.
    int32_t screenWidth, screenHeight;
    int32_t mainScreenWidth, mainScreenHeight;
    int32_t colourDepth;
    int32_t refreshRate;
};

extern GraphicsSystemState GraphicsSystem;
extern int32_t HardwareRendererActive;
extern int32_t GraphicsApiType;

// Minimal stand-in: software screens, mask system and the DirectDraw 7 wait.
int StartGraphicsSystem();
int EndGraphicsSystem();
// Test hook of the stand-in: the next starts fail this many times.
extern int32_t GraphicsStartFailures;

// Declared with the draw state too; the software kernels take them from here.
int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds);
int GetDrawTargetScreen();

int IsHardwareRendering();
int SetUseHardwareRendering(int flag);
int CheckDeviceLostOnBackEnd();
int ResetGraphicsDevice();
int ReleaseDeviceObjectsOnBackEnd();
int TrimTexturePoolsOnBackEnd();
int HasGraphicsRestoreCallback();
int GetMaskScreenEnabled();
int SetMaskScreenEnabled(int flag);
void* GetDirectDraw7Object();

}  // namespace VoDov
