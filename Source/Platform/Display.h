// Displays: bounds, usable area, DPI and display modes of each monitor, and
// the frame that the window manager puts around a decorated window.
#pragma once

#include "Source/Platform/Base.h"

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
};

// Frame sizes added around the client area of a window with a caption (all 0
// when the window manager draws no decorations or none is known yet).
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
WindowFrameMetrics GetWindowFrameMetrics();
// Called by the window area when it learns the real frame of a decorated window.
void NoteWindowFrameMetrics(const WindowFrameMetrics& frame);

// Test seam: a fixed display list and frame in place of the video system's.
// Null restores the real ones.
struct DisplayEnvironment {
    std::vector<DisplayInfo> Displays;
    WindowFrameMetrics Frame;
};
void SetDisplayEnvironment(const DisplayEnvironment* environment);

}  // namespace Platform
