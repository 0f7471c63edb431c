// The graphics core: screen settings, the display list, screen refresh and
// the back-end operations that the window and the message pump call.
// Minimal stand-in until the graphics core lands.
#pragma once

#include "Source/Platform/Base.h"

#include <cstdint>

namespace Platform {
struct DisplayInfo;
}

namespace VoDov {

// Before the library starts: 1 unless software drawing was requested.
int IsHardwareRendering();
int SetUseHardwareRendering(int flag);
// Raises right to left and bottom to top when inverted, then cuts the
// rectangle to the bounds in place.
int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds);

extern int32_t Emulate320x240;
extern int32_t ScreenModeChanging;
extern int32_t HardwareRendererActive;
extern int32_t GraphicsApiType;

// Before the library has started only stores the values (0 keeps 640 x 480 x 16).
int SetScreenMode(int32_t width, int32_t height, int32_t colourBits, int32_t refreshRate);
int GetMainScreenSize(int32_t* width, int32_t* height);
int GetScreenModeSettings(int32_t* width, int32_t* height, int32_t* colourBits);
// The configured screen colour depth in bits; 0 reads as 16.
int GetScreenColorBitDepth();
int SelectDisplayModeForScreen();
int ChangeScreenModeCore(int32_t width, int32_t height, int32_t colourBits, int32_t flag, int32_t refreshRate);

// The display list: built once from the platform's displays.
int EnumerateDisplays();
int GetDisplayListCount();
// Null for an index outside the list.
const Platform::DisplayInfo* GetDisplayRecord(int index);
// -1 the primary display.
int SelectDisplayIndex(int index);
int GetChosenDisplayIndex();
// Forgets the list so that the next use builds it again.
void ClearDisplayList();

int RefreshScreen();
int GetWaitForVSync();
int SetWaitForVSync(int flag);
int CheckDeviceLostOnBackEnd();
int ResetGraphicsDevice();
int ReleaseDeviceObjectsOnBackEnd();
int TrimTexturePoolsOnBackEnd();
int HasGraphicsRestoreCallback();
int GetDrawTargetScreen();
int GetMaskScreenEnabled();
int SetMaskScreenEnabled(int flag);
int ConvertDisplayToScreenPoint(int x, int y, int* screenX, int* screenY);
void* GetDirectDraw7Object();

}  // namespace VoDov

namespace VoDov {

// Start, end and the calls of the library start-up, the game's start-up and
// its frame loop. Minimal stand-in until the graphics core lands.
// 0, or a negative value that fails the library start.
int StartGraphicsSystem();
int EndGraphicsSystem();
// None restores the library's default reload routine.
int SetGraphicsRestoreCallback(void (*routine)());
// -2 the back screen, -4 the front screen, or a drawable graph; 0 or -1.
int SetDrawTargetScreen(int screen);
int FlipScreen();
int DeleteAllGraphs(int keepLoaded);
int DeleteMaskLayer();
int ClearTargetScreenWhole();
// 0 none, 1 alpha; parameter 0 to 255.
int SetDrawBlendState(int mode, int parameter);
int SetDrawBrightRGB(int red, int green, int blue);
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int filled);
uint32_t GetColourValue(int red, int green, int blue);
// Settings made before the start; each only stored.
int SetGraphicsFlagA(int flag);
int AllowDirect3D11(int flag);
int AllowPaletteGraphs(int flag);
int SelectGraphicsBackend(int type);
int SetFullScreenScaleFilter(int filter, int parameter);
// Display modes of all displays (enumerates them on first use).
int GetDisplayModeCount();

}  // namespace VoDov
