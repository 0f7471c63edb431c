// The window data block shared by the window, pump and mode sources.
#pragma once

#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Window.h"

#include <cstdint>

namespace VoDov {

// Settings that the setters store before the start and that survive it.
struct WindowSettings {
    int32_t WindowModeFlag;
    int32_t StyleKind;
    double ScaleX;
    double ScaleY;
    int32_t ScaleSet;
    int32_t SizeChangeFlag;
    int32_t FreeSizeFlag;
    int32_t PositionX;
    int32_t PositionY;
    int32_t PositionSet;
    char16_t Caption[256];
    int32_t CaptionSet;
    int32_t IconId;
    int32_t RunWhileInactive;
    WindowProcHook Hook;
    int32_t VisibleStyleFlag;
    int32_t CursorVisible;
    int32_t CursorVisibleSet;
    int32_t CompositionOff;
};

struct WindowActivationCall {
    uintptr_t WParam;
    intptr_t LParam;
    int32_t FromActivateApp;
    int32_t FromPause;
};

inline constexpr int WindowActivationQueueSize = 512;

struct WindowData {
    WindowSettings Settings;

    void* Instance;
    Platform::HWND MainWindow;
    uint32_t MainThreadId;
    char16_t ClassName[256];
    int32_t Creating;
    int32_t Active;
    int32_t Minimised;
    int32_t Destroyed;
    int32_t ClosingState;
    int32_t ClosingPosted;
    int32_t ActivationInProgress;
    int32_t MovePause;
    WindowActivationCall ActivationQueue[WindowActivationQueueSize];
    int32_t ActivationHead;
    int32_t ActivationCount;
    int32_t HookHandled;
    uint32_t LastSysChar;
    uint32_t TimerPeriod;

    // Queued editing-key codes: the last one and its time.
    uint32_t LastQueuedCode;
    int32_t LastQueuedTime;

    // Geometry.
    int32_t Maximised;
    Platform::RECT MaximisedClient;
    Platform::RECT MaximisedWindow;
    Platform::RECT ClientOnScreen;
    Platform::RECT FrameWidths;
    int32_t ModeChanging;
    int32_t Fitting;
    int32_t CursorShown;  // the effective state last applied
    // Where the player left a window that a style or scale change moved to
    // keep it on the work area (its rectangle then), and the top-left it was
    // moved to: while the window stays there, later changes start again from
    // the player's place.
    int32_t PlayerPlaceKept;
    Platform::RECT PlayerPlace;
    Platform::POINT PlacedAt;

    // Paints and the pump.
    int32_t InPaint;
    int32_t PaintArrived;
    int32_t PaintPending;
    int32_t PaintTime;
    int32_t QuitFlag;
    int32_t InPump;
    int32_t EditingGuard;
    Platform::HWND DialogWindow;
};

extern WindowData WinData;

struct WindowStyleRecord {
    uint32_t Style;
    uint32_t ExStyle;
    int32_t Show;
};
extern const WindowStyleRecord WindowStyleTable[12];

// The game screen size used for the window (640 x 480 while the 320 x 240
// emulation is on).
void GetWindowBaseSize(int32_t* width, int32_t* height);
// Applies the style of the current mode to the window.
void ApplyWindowStyle(int recentre);
// Resizes the window to the wanted client size.
void FitWindowSize();
// The cursor rule of the window procedure.
void ApplyCursorRule();
// Records the client area on screen from the window.
void UpdateClientOnScreen();
// The mode code's share of WM_SIZE.
void HandleSizeMessage(uintptr_t wParam, intptr_t lParam);
// WM_SIZING: corrects the window rectangle being dragged by the edge given.
void HandleSizingMessage(uintptr_t edge, Platform::RECT* rect);
// WM_MOVING: a full-screen window stays where it is.
void HandleMovingMessage(Platform::RECT* rect);

}  // namespace VoDov
