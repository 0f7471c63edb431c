// Inside the platform layer only: the SDL window behind a window handle, for
// the areas that draw on a window or change its display mode.
#pragma once

#include "Source/Platform/Display.h"
#include "Source/Platform/Window.h"

#include <cstdint>

struct SDL_Window;
struct SDL_Rect;

namespace Platform {

// Null for a handle that is not a live window of this program.
SDL_Window* SdlWindowOf(HWND window);
// The first live window of this program, or null.
HWND FirstLiveWindow();
// Moves the pointer to the screen point, as SetCursorPos does; false when it
// could not be moved.
bool WarpCursorToScreenPoint(int32_t x, int32_t y);
// Whether windows may be made for GL with the running video driver (not the
// dummy one).
bool VideoDriverHasGl();
// The GL attributes of the shared context: a window made for GL takes them
// too, since a surface whose configuration differs from the context's cannot
// be made current with it (a window made before the device opened could
// never be presented to).
void SetGpuGlWindowAttributes();
// On a window whose picture a GL swap chain owns, a Gdi fill is kept for the
// chain's next present (never drawn through an SDL renderer): true when kept.
bool KeepGpuWindowFill(HWND window, const RECT& rect);
// The same for a Direct3D 9 swap chain's window, with the brush's colour
// (0x00BBGGRR).
bool KeepD3D9WindowFill(HWND window, const RECT& rect, DWORD colour);
// Puts the window full screen on its display at the desktop's mode, or back;
// false when the display refuses. With a test display list nothing changes
// and the request is granted.
bool SetWindowDesktopFullscreen(HWND window, bool fullscreen);
// Puts an SDL window full screen on its display: at the desktop's mode, or
// (desktop false) at the display mode of width x height that was chosen for
// it. The window is first moved over the display and given the mode's size,
// since without a window manager the full-screen state alone changes
// neither; false when SDL refuses.
bool PutSdlWindowFullscreen(SDL_Window* window, bool desktop, int width, int height);
// Moves an SDL window so that its client area's top-left lands at (x, y).
// SDL takes the frame sizes it last read from the window's property off the
// place asked for; `frame` is the frame the program knows the window to
// have, whose sizes are taken off instead (null: SDL's own are trusted). A
// property that names no sane frame (any client may set it) is never taken
// off: the window goes where asked.
void MoveSdlWindow(SDL_Window* window, int x, int y, const WindowFrameMetrics* frame);
// Whether frame sizes can be a window manager's: each side from 0 to a bound
// far above any title bar or border.
bool IsSaneFrame(LONG left, LONG top, LONG right, LONG bottom);
// Bits 32, 64 and 128 for mouse buttons six to eight held, kept from the
// pumped button events (SDL's own mouse state stops at five).
extern uint32_t ExtraMouseButtons;
// The part of a window that the displays show, in the window's pixels (the
// whole window when no display can be asked), and whether the window is wider
// or taller than all displays together: such a window is drawn and sent only
// where it is shown, never through a buffer of its own size.
SDL_Rect ShownPart(SDL_Window* window);
bool LargerThanTheDisplays(SDL_Window* window);
// Frees what the drawing area keeps for the window; called before it goes.
void ReleaseWindowPresenter(SDL_Window* window);

}  // namespace Platform
