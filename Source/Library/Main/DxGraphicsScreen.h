// Screen modes, the display list and screen refresh.
// Minimal stand-in until the graphics core lands.
#pragma once

#include <cstdint>

namespace Platform {
struct DisplayInfo;
struct HWND__;
}

namespace VoDov {

extern int32_t Emulate320x240;
extern int32_t ScreenModeChanging;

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
int ConvertDisplayToScreenPoint(int x, int y, int* screenX, int* screenY);

// ---- flip and present (minimal stand-in until the screen flip lands)
int PresentBackBuffer();
int PresentScreenCore();
// Timer 32767 of the library window: presents again every 32 ms while the
// front screen (-4) is the draw target.
void FrontScreenRefreshTimerProc(Platform::HWND__* window, uint32_t message, uintptr_t id, uint32_t time);
// Starts the timer for target -4; 0.
int StartFrontScreenRefreshTimer(int target);
int ClearTargetScreenWhole();
int ChangeDisplayMode();
void FreeDrawWorkBuffers();

}  // namespace VoDov
