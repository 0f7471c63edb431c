// The screen: the flip, the software present into the window, the front-screen
// refresh timer, clearing, the screen settings, the display list and the
// choice of the full-screen display mode, screen-mode changes, the full-screen
// scaled rectangle and the conversions between client and screen positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Platform/Base.h"

namespace Platform {
struct DisplayInfo;
struct HWND__;
}

namespace VoDov {

struct ColorFormatRecord;

// Width, height, colour bits, refresh rate; all -1 for an invalid request.
struct DisplayModeInfo {
    int32_t Width;
    int32_t Height;
    int32_t ColorBits;
    int32_t RefreshRate;
};

// The screen settings this area keeps beside the graphics system's record.
struct ScreenSettings {
    int32_t scaleModeRequested;  // 0 stretch to the desktop, 1 integer multiple mode, 2 stretch to a mode
    int32_t scaleModeInUse;
    int32_t scaleFilter;
    DisplayModeInfo chosenMode;
    Platform::RECT scaledRect;
    int32_t noVSyncWait;  // stored inverted: 0 waits
    int32_t displayChosen;
    int32_t chosenDisplay;
    int32_t primaryDisplay;
    int32_t fullDisplayClearCount;
    int32_t displayModeChanged;
    int32_t gdiDrawing;
    // Where the monitor of the display in use starts; recorded by the back end.
    int32_t originX, originY;
};
extern ScreenSettings Screen;
// While set, every screen size becomes 320 x 240.
extern int32_t Emulate320x240;
extern int32_t ScreenModeChanging;

// ---- flip and present
int FlipScreen();
int RefreshScreen();
int PresentBackBuffer();
int PresentScreenCore();
// Timer 32767 of the library window: presents again every 32 ms while the
// front screen (-4) is the draw target.
void FrontScreenRefreshTimerProc(Platform::HWND__* window, uint32_t message, uintptr_t id, uint32_t time);
// Starts the timer for target -4; 0.
int StartFrontScreenRefreshTimer(int target);
int ClearTargetScreenArea(const Platform::RECT* rect);
int ClearTargetScreenWhole();

// ---- settings
// Before the library starts only; stores the inverted flag.
int SetWaitForVSync(int flag);
int GetWaitForVSync();
// 0, -1 refused, -2 fell back to 640 x 480.
int SetScreenMode(int32_t width, int32_t height, int32_t colourBits, int32_t refreshRate);
int SetLowResolutionEmulation(int flag);
int SetFullScreenScaleMode(int mode);
int SetFullScreenScaleFilter(int filter, int parameter);
int GetMainScreenSize(int32_t* width, int32_t* height);
int GetScreenModeSettings(int32_t* width, int32_t* height, int32_t* colourBits);
// The configured screen colour depth in bits; 0 reads as 16.
int GetScreenColorBitDepth();
int IsFullScreenMode();
int SetMainScreenSize(int32_t width, int32_t height);
int GetDisplayRefreshRate();
int SetGdiDrawingEnabled(int flag);
int IsGdiDrawingEnabled();
// Ids 0-4: the three 16-bit and two 32-bit screen layouts; null otherwise.
const ColorFormatRecord* GetScreenColorFormatById(int id);

// ---- displays
int EnumerateDisplays();
// Forgets the list so that the next use builds it again.
void ClearDisplayList();
int GetDisplayListCount();
// Null for an index outside the list.
const Platform::DisplayInfo* GetDisplayRecord(int index);
// Number of displays, -1 when they cannot be listed.
int GetDisplayModeCount();
int GetDisplayModeCountOf(int display);
int GetDisplayModeInfo(DisplayModeInfo* out, int modeIndex, int display);
// Below 0: the display under the mouse cursor.
int SelectDisplayIndex(int index);
// The chosen display, or the primary one when none is chosen or the choice
// lies past the current list.
int GetChosenDisplayIndex();

// ---- modes
int SelectDisplayModeForScreen();
int UpdateScaledScreenRect();
int ChangeScreenModeCore(int32_t width, int32_t height, int32_t colourBits, int32_t force, int32_t refreshRate);
int ChangeDisplayMode();
int ClientToScreenPos(int x, int y, int* outX, int* outY);
int ScreenToClientPos(int x, int y, int* outX, int* outY);
// The window layer's conversion of a full-screen display point to the game
// screen: the inverse of ScreenToClientPos, so that a point put on the
// display reads back as itself.
int ConvertDisplayToScreenPoint(int x, int y, int* screenX, int* screenY);

// ---- work buffers of the span tables
int ReserveDrawWorkBuffer(int index, size_t size);
void* GetDrawWorkBuffer(int index);
void FreeDrawWorkBuffers();

}  // namespace VoDov
