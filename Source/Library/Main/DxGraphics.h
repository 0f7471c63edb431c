// The graphics core: the graphics layer's start and end, the choice of the back
// end (GraphicsApiType: 0 software renderer, 1 Direct3D 9, 2 Direct3D 11), the
// settings made before the library starts, and the global record of the
// graphics system that the other graphics parts read.
#pragma once

#include "Source/Platform/Base.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <cstdint>

namespace VoDov {

using GraphicsRestoreRoutine = void (*)();

struct GraphicsSystemState {
    int32_t started;  // 1 after StartGraphicsSystem, 0 after EndGraphicsSystem
    int32_t ending;   // 1 while EndGraphicsSystem runs
    GraphicsRestoreRoutine restoreRoutine;
    int32_t hardwareActive;     // a Direct3D device was created
    int32_t softwareRequested;  // the inverted hardware setting
    int32_t direct3D11Forbidden;
    int32_t subtractCapable;
    int32_t renderTargetCount;  // at most 8
    int32_t shadersUsable;
    int32_t halfPixelFree;
    int32_t maxTextureWidth, maxTextureHeight, maxTextureSize;
    int32_t pow2TexturesRequired, squareTexturesRequired, nonPow2Conditional;
    int32_t separateAlphaBlend;
    int32_t maxPrimitiveCount, maxVertexIndex;
    int32_t theoraTargetCapable;
    int32_t vsyncChangeableAfterStart;  // nothing sets it
    int32_t flipInProgress;
    int32_t deviceReady;  // the back end's device is up and may be drawn on
    int32_t screenMultiSampleCount, screenMultiSampleQuality;
    int32_t vertexColourBgra;  // 1: vertex colours are B, G, R, A in memory
    int32_t graphSourceUsable;
    int32_t paletteTexturesUsable;  // the device offers 8-bit palette textures (no device here does)

    // Screen settings: 0 x 0 means 640 x 480, depth 0 means 16.
    int32_t screenWidth, screenHeight;
    int32_t mainScreenWidth, mainScreenHeight;
    int32_t colourDepth;
    int32_t refreshRate;
};

extern GraphicsSystemState GraphicsSystem;
extern int32_t GraphicsApiType;
// Draw calls the back end has made (for the frame statistics).
extern int32_t GraphicsDrawCallCount;

int StartGraphicsSystem();
int EndGraphicsSystem();
int CreateGraphicsDevice();

// Settings accepted only before the library starts (-1 afterwards).
int SelectGraphicsBackend(int type);
int AllowDirect3D11(int flag);
int SetUseHardwareRendering(int flag);
int SetGraphicsBackendFlag(int flag);

// Before the library has started: 1 unless software drawing was requested;
// afterwards whether a Direct3D device is in use.
int IsHardwareRendering();
int HasGraphicsRestoreCallback();
// 1 while a hardware back end's device is released and not yet made again
// (the loss of a full-screen window): graphs and fonts made meanwhile get
// their textures and pixels at the rebuild's restore.
int IsGraphicsDeviceReleased();
// None restores the library's default reload routine.
int SetGraphicsRestoreCallback(GraphicsRestoreRoutine routine);
int IsHalfPixelOffsetFree();
int GetShaderModelLevel();
void* GetDirectDraw7Object();

// The device rebuild after a loss: RebuildGraphicsDevice(0, -1, -1, -1, -1),
// its result ignored.
int ResetGraphicsDevice();
// newMode 1 takes the given screen size, colour depth and refresh rate, 0
// keeps the current ones. Queued asynchronous loads finish first. 0 / -1.
int RebuildGraphicsDevice(int newMode, int width, int height, int depth, int rate);
// Runs the restore routine with asynchronous loading off, then re-makes the fonts.
int RunGraphicsRestore();
int FlushPendingDraws();

}  // namespace VoDov
