// The main window: its start and end, the window procedure and activation
// handling, the message pump with the end request, and the window's modes,
// styles, sizes, caption, icon and cursor.
#pragma once

#include <cstdint>

namespace Platform {
struct HWND__;
}

namespace VoDov {

using WindowHandle = Platform::HWND__*;
// Called first for every message; its result is returned when it marks the
// message handled with SetHookMessageHandled(1).
using WindowProcHook = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- window and window procedure ---------------------------------------------

// 0, or -1 (another instance runs, the window cannot be created, the loader
// threads cannot start).
int StartWindowSystem();
int StopWindowSystem();
intptr_t MainWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// 0, or -1 when the program is being closed.
int HandleWindowActivation(uintptr_t wParam, intptr_t lParam, int fromActivateApp, int fromPause);
int QueueWindowActivation(uintptr_t wParam, intptr_t lParam, int fromActivateApp, int fromPause);
int SetUserWindowProcHook(WindowProcHook hook);
int SetHookMessageHandled(int flag);
void SetDefaultWindowClassName();
WindowHandle GetLibraryWindowHandle();
WindowHandle GetOutputWindowHandle();
// The closing state: 0 running, 1 shut-down in progress, 4 closed by the user.
int GetWindowClosingState();
int SetWindowClosingState(int state);

// ---- message pump and end request ----------------------------------------------

// One pass under the library lock: 0, or -1 when the program should end.
int ProcessWindowMessages();
int PumpMessages();
void WaitUntilWindowActive();
// The same, skipped while the window layer handles its own messages (its
// activation changes and paints among them): the draws, loads and graphics
// settings made there never wait for the window they are handling.
void WaitUntilWindowActiveOutsideWindowWork();
int ShouldWaitForActivation();
int RequestLibraryEnd();
int IsLibraryEndRequested();
int ClearLibraryEndRequest();
int GetClosingPostedFlag();
// 1 when a close was asked for (the window's close, a termination signal)
// while the library starts: the window is gone, or the request waits among
// the events not handled yet (and no hook may keep the window). The start
// ends at its next step. 0 outside the start.
int IsCloseRequestedDuringStart();
int SetWindowOptionPointer(WindowHandle dialog);
// The input state that ended the wait, or 0 when the program should end.
int WaitForAnyKey();

// ---- window modes, styles and sizes ------------------------------------------------

int ChangeWindowMode(int flag);
int StoreWindowModeFlag(int flag);
// 0 to 11; -1 above.
int SetWindowStyleKind(int kind);
int SetWindowScaleRate(double x, double y);
// Sets the main window's client size, keeping its top-left corner; a side of
// 0 or less takes the window's own size on that axis: in window mode the
// screen times the scale rate, in full screen the display mode in use.
int SetWindowClientSize(int width, int height);
double GetWindowScaleRate(double* x, double* y);
// Where a picture of width x height goes in the client area of a window:
// scaled by the window's rates from the top-left corner; a maximised window
// of kept aspect centres it, and an edge within a pixel of the client's edge
// meets that edge, so that the rounding of the rate leaves no dark line.
void GetWindowPictureRect(int width, int height, int* left, int* top, int* right, int* bottom);
int SetWindowSizeChangeMode(int enable, int keepAspect);
int SetWindowPosition(int x, int y);
int GetMainWindowPosition(int* x, int* y);
// Narrow text in the current format; -1 when no conversion buffer can be had.
int SetWindowCaption(const char* text);
int SetWindowCaptionWide(const char16_t* text);
int SetWindowIconResource(int id);
// 1 show, 0 hide, -1 keep the setting and apply it again.
int SetMouseCursorVisible(int flag);
int GetMouseCursorVisible();
int SetRunWhileInactive(int flag);
int GetRunWhileInactive();
int IsWindowActive();
int IsWindowedMode();
int GetCursorClientPosition(int* x, int* y);
int ConvertScreenToGamePoint(int x, int y, int* gameX, int* gameY);
// The point of the window's client area that shows a point of the game
// screen (window scale, a centred picture, full-screen scaling).
int ConvertGameToClientPoint(int x, int y, int* clientX, int* clientY);
// The spare width and height of the client area around a game picture of
// the given drawn size that a maximised window of fixed size centres; 0 when
// the picture is not centred.
int GetCentredPictureSpare(int width, int height, int* spareX, int* spareY);
int IsMouseInClientArea();
// Left, top, right, bottom of the client area on screen.
int GetClientRectBelowToolBar(int32_t* rect);
int MeasureToolBarHeight();
int SetDesktopComposition(int flag);
int ApplyDragFileAcceptance();
int UpdateFullScreenMenu();
// Any out may be null: size, position, work area and DPI of the chosen display.
int GetDisplayWorkArea(int* width, int* height, int* x, int* y, int* workLeft, int* workTop, int* workRight,
                       int* workBottom, int* dpiX, int* dpiY);
// Any out may be null: the largest client area a window-mode window of the
// main window's style can have with its whole frame, title bar and borders,
// on the work area of the display that holds the main window (the one
// showing the largest part of it; the chosen display without a window):
// where a larger window of the game would have to fit. 0 on a side the frame
// alone fills.
int GetWindowDisplayClientArea(int* width, int* height);
// Display index -1: the chosen one. -1 for an index beyond the list.
int QueryMonitorDpi(int* dpiX, int* dpiY, int displayIndex);

// The correction of a user resize in window mode: the client size the window
// takes when the user drags it to clientWidth x clientHeight (the dragged edges
// given as left, top, right, bottom flags; both of a pair for a corner). With
// aspect keeping the new common scale rate goes to *rate. Exposed for tests.
void CorrectSizingClient(int* clientWidth, int* clientHeight, int dragLeftRight, int dragTopBottom, double* rate);

}  // namespace VoDov
