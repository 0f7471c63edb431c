// Displays: bounds, usable area, DPI and display modes of each monitor, and
// the frame that the window manager puts around a decorated window.
#pragma once

#include "Source/Platform/Base.h"

#include <string>
#include <vector>

namespace Platform {

struct DisplayMode {
    int32_t Width;
    int32_t Height;
    int32_t BitsPerPixel;
    int32_t RefreshRate;
};

struct DisplayInfo {
    RECT Bounds;    // desktop coordinates
    RECT WorkArea;  // the part that panels and docks leave free
    int32_t DpiX;
    int32_t DpiY;
    int32_t BitsPerPixel;  // bytes per pixel x 8 of the desktop
    std::vector<DisplayMode> Modes;
    int32_t RefreshRate = 0;  // of the desktop mode; 0 when unknown
    bool Primary = false;
    std::u16string Name = {};  // the display's device name
};

// Frame sizes added around the client area of a window with a caption (all 0
// when the window manager draws no decorations or none is known yet).
// A window manager frames a window that the user may resize differently from
// one that it may not: the first has a handle along its edges.
struct WindowFrameMetrics {
    LONG Left;
    LONG Top;
    LONG Right;
    LONG Bottom;
};

// Number of displays (0 when the video system cannot start).
int GetDisplayCount();
// False for an index outside the list.
bool GetDisplayInfo(int index, DisplayInfo* info);
// The display that holds the point, else the nearest one; 0 without displays.
int GetDisplayIndexOfPoint(LONG x, LONG y);
// The display that holds a window's rectangle: of the displays' bounds
// given, the one that shows the largest part of it; where none shows any,
// the one nearest to its centre. -1 for an empty list.
int DisplayIndexOfRect(const std::vector<RECT>& bounds, const RECT& rect);
// The same over the display list; 0 without displays.
int GetDisplayIndexOfRect(const RECT& rect);
// The frame of a window of the style: the one the window manager last named
// for a window of that kind (with or without the sizing frame); all 0 for a
// style without caption or border.
WindowFrameMetrics GetWindowFrameMetrics(DWORD style);
// Called by the window area when it learns the real frame of a decorated
// window of the style.
void NoteWindowFrameMetrics(DWORD style, const WindowFrameMetrics& frame);

// Inside the platform: a window that leaves full screen is placed by the
// desktop as it likes (a window manager by its own rule, a bare X server
// where the full-screen window was); this puts it back at the place and size
// the program gave it meanwhile.
struct HWND__;
void PlaceWindowAfterFullscreen(HWND__* window);

// Test seam: a fixed display list, and one frame for every decorated window,
// in place of the video system's. Null restores the real ones.
struct DisplayEnvironment {
    std::vector<DisplayInfo> Displays;
    WindowFrameMetrics Frame;
};
void SetDisplayEnvironment(const DisplayEnvironment* environment);

// ---- Display-mode changes of the program's window.
inline constexpr DWORD DM_BITSPERPEL = 0x00040000;
inline constexpr DWORD DM_PELSWIDTH = 0x00080000;
inline constexpr DWORD DM_PELSHEIGHT = 0x00100000;
inline constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;
inline constexpr DWORD CDS_FULLSCREEN = 0x00000004;
inline constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
inline constexpr LONG DISP_CHANGE_FAILED = -1;
inline constexpr LONG DISP_CHANGE_BADMODE = -2;

// The fields of the display-settings record that callers fill.
struct DEVMODEA {
    WORD dmSize;
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};

// Puts the program's window full screen in the display mode of the record
// (a mode of its display with that size, and that rate when given); null
// restores the desktop mode and leaves full screen. A mode the display does
// not offer is refused with DISP_CHANGE_BADMODE; no window, DISP_CHANGE_FAILED.
// With a test display list, a mode of the first display is accepted and
// nothing else changes.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

}  // namespace Platform

namespace Platform {

// The client size a window may take on the primary display: its usable area
// less the frame of a window the user may resize (no frame counted while the
// window manager has not told it). 0 without displays and for other indices.
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
int GetSystemMetrics(int index);

// The OpenGL device the Direct3D stand-ins would draw on: none (no OpenGL 4.5
// core context), a software rasteriser (its renderer string names one, such
// as Mesa's llvmpipe), or a graphics processor. The probe keeps the device
// open, so that a Direct3D device made next does not open it again, until
// EndGpuDeviceProbe. `renderer` (optional) receives the renderer string.
enum class GpuDeviceKind { None, SoftwareRasterizer, Hardware };
GpuDeviceKind ProbeGpuDevice(std::string* renderer);
void EndGpuDeviceProbe();
// The user's choice through VODOV_GPU: 0 (draw in software), 1 (draw through
// the OpenGL device whatever it is), or -1 (not set, or another value).
int GpuSetting();

}  // namespace Platform
