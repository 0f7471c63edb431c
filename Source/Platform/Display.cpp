/*
 * Answers questions about monitors and window frames and takes the program's window in and out of
 * full screen, through SDL. A test environment, when set, answers in place of SDL. The shared
 * state sits behind displayMutex, which is not recursive, so each lock is released before another
 * function here that takes it is called. GetDisplayInfo feeds the lookups by point and rectangle
 * and the client size in GetSystemMetrics, which also needs a frame noted earlier. Both ways into
 * full screen end in PutSdlWindowFullscreen, both ways out in LeaveFullscreen.
 */
#include "Source/Platform/Display.h"
#include "Source/Platform/WindowSdl.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

namespace Platform {
namespace {

std::mutex displayMutex;
// Only the pointer is kept, so the caller's environment must stay alive until null or another one
// is set.
const DisplayEnvironment* testEnvironment = nullptr;
// The frames learned, of a window without the sizing frame and of one with it.
WindowFrameMetrics learnedFrames[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};

int FrameKind(DWORD style) { return (style & WS_THICKFRAME) != 0 ? 1 : 0; }

bool EnsureVideo() {
    // SDL counts the starts of a subsystem, so a running one is left alone rather than counted
    // again at every query.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Right and bottom are exclusive: a display at x 1920 that is 1280 wide gives left 1920 and right
// 3200.
RECT ToRect(const SDL_Rect& r) { return RECT{r.x, r.y, r.x + r.w, r.y + r.h}; }

}  // namespace

void SetDisplayEnvironment(const DisplayEnvironment* environment) {
    std::lock_guard<std::mutex> guard(displayMutex);
    testEnvironment = environment;
}

int GetDisplayCount() {
    {
        std::lock_guard<std::mutex> guard(displayMutex);
        if (testEnvironment != nullptr) return static_cast<int>(testEnvironment->Displays.size());
    }
    if (!EnsureVideo()) return 0;
    int count = SDL_GetNumVideoDisplays();
    return count < 0 ? 0 : count;
}

// Every failing return comes before the first write to info, so false leaves the caller's record
// as it was.
bool GetDisplayInfo(int index, DisplayInfo* info) {
    {
        std::lock_guard<std::mutex> guard(displayMutex);
        if (testEnvironment != nullptr) {
            if (index < 0 || index >= static_cast<int>(testEnvironment->Displays.size())) return false;
            *info = testEnvironment->Displays[index];
            return true;
        }
    }
    if (!EnsureVideo() || index < 0 || index >= SDL_GetNumVideoDisplays()) return false;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(index, &bounds) != 0) return false;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(index, &usable) != 0) usable = bounds;
    info->Bounds = ToRect(bounds);
    info->WorkArea = ToRect(usable);
    // X11 and Wayland report physical DPI, not the desktop's scaling setting
    // that Windows programs see; an unscaled desktop is 96.
    info->DpiX = 96;
    info->DpiY = 96;
    SDL_DisplayMode desktop;
    // Counts storage, not colour depth: a format with 24 colour bits kept in 4 bytes gives 32.
    info->BitsPerPixel = SDL_GetDesktopDisplayMode(index, &desktop) == 0
                             ? SDL_BYTESPERPIXEL(desktop.format) * 8
                             : 32;
    info->RefreshRate = SDL_GetDesktopDisplayMode(index, &desktop) == 0 ? desktop.refresh_rate : 0;
    info->Primary = index == 0;
    const char* name = SDL_GetDisplayName(index);
    info->Name.clear();
    // Device names are ASCII; anything else is shown as '?'.
    for (const char* c = name != nullptr ? name : "DISPLAY"; *c != 0 && info->Name.size() < 128; ++c)
        info->Name.push_back(static_cast<unsigned char>(*c) < 0x80 ? static_cast<char16_t>(*c) : u'?');
    info->Modes.clear();
    // A negative count, SDL's error answer, skips the loop and leaves the mode list empty without
    // failing the call.
    int modeCount = SDL_GetNumDisplayModes(index);
    for (int i = 0; i < modeCount; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(index, i, &mode) != 0) continue;
        info->Modes.push_back(DisplayMode{mode.w, mode.h, static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format) * 8),
                                          mode.refresh_rate});
    }
    return true;
}

int GetDisplayIndexOfPoint(LONG x, LONG y) {
    int count = GetDisplayCount();
    int best = 0;
    int64_t bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        DisplayInfo info;
        if (!GetDisplayInfo(i, &info)) continue;
        const RECT& b = info.Bounds;
        // Zero inside the display. The edge at right is already outside, hence the + 1: for bounds
        // 0 to 1920, x 1919 gives 0 and x 1920 gives 1.
        int64_t dx = x < b.left ? b.left - x : (x >= b.right ? x - b.right + 1 : 0);
        int64_t dy = y < b.top ? b.top - y : (y >= b.bottom ? y - b.bottom + 1 : 0);
        int64_t distance = dx * dx + dy * dy;
        // The strict comparison lets the lower index win between equally near displays.
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

int DisplayIndexOfRect(const std::vector<RECT>& bounds, const RECT& rect) {
    int best = -1;
    int64_t bestShare = 0;
    for (size_t i = 0; i < bounds.size(); ++i) {
        const RECT& b = bounds[i];
        // A window from x 1800 to 2200, 100 high, over displays 0 to 1920 and 1920 to 3840 shows
        // 12000 and 28000 pixels, so the second is chosen. A negative width or height means no
        // overlap and must not reach the product, where two negatives would look like a share.
        const int64_t width = std::min<int64_t>(rect.right, b.right) - std::max<int64_t>(rect.left, b.left);
        const int64_t height = std::min<int64_t>(rect.bottom, b.bottom) - std::max<int64_t>(rect.top, b.top);
        const int64_t share = width > 0 && height > 0 ? width * height : 0;
        if (share > bestShare) {
            bestShare = share;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0) return best;
    // Off every display: the nearest to the window's middle (a display
    // without an area is passed over).
    const int64_t x = (int64_t{rect.left} + rect.right) / 2, y = (int64_t{rect.top} + rect.bottom) / 2;
    double bestDistance = -1;
    for (size_t i = 0; i < bounds.size(); ++i) {
        const RECT& b = bounds[i];
        if (b.right <= b.left || b.bottom <= b.top) continue;
        const int64_t dx = x < b.left ? b.left - x : (x >= b.right ? x - b.right + 1 : 0);
        const int64_t dy = y < b.top ? b.top - y : (y >= b.bottom ? y - b.bottom + 1 : 0);
        // Squared as double because a distance between 32-bit coordinates can come near 2^32,
        // whose square does not fit int64_t.
        const double distance = double(dx) * double(dx) + double(dy) * double(dy);
        if (best < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    // Displays that all lack an area still give index 0; only an empty list gives -1.
    return best < 0 && !bounds.empty() ? 0 : best;
}

int GetDisplayIndexOfRect(const RECT& rect) {
    std::vector<RECT> bounds;
    const int count = GetDisplayCount();
    for (int i = 0; i < count; ++i) {
        DisplayInfo info;
        // An index that cannot be read keeps its place in the list, showing
        // nothing.
        bounds.push_back(GetDisplayInfo(i, &info) ? info.Bounds : RECT{0, 0, 0, 0});
    }
    const int index = DisplayIndexOfRect(bounds, rect);
    return index < 0 ? 0 : index;
}

WindowFrameMetrics GetWindowFrameMetrics(DWORD style) {
    if ((style & (WS_CAPTION | WS_THICKFRAME)) == 0) return WindowFrameMetrics{0, 0, 0, 0};
    std::lock_guard<std::mutex> guard(displayMutex);
    return testEnvironment != nullptr ? testEnvironment->Frame : learnedFrames[FrameKind(style)];
}

void NoteWindowFrameMetrics(DWORD style, const WindowFrameMetrics& frame) {
    if ((style & (WS_CAPTION | WS_THICKFRAME)) == 0) return;
    std::lock_guard<std::mutex> guard(displayMutex);
    // The last frame noted for a kind replaces the one before. It is stored even under a test
    // environment, and shows once that is removed.
    learnedFrames[FrameKind(style)] = frame;
}

}  // namespace Platform

// ---- Display-mode changes.
namespace Platform {

namespace {

bool LeaveFullscreen(HWND handle, SDL_Window* window) {
    // Must be read before the switch clears it. SDL's desktop full-screen flag includes this bit,
    // so both kinds are caught, and a window that was not full screen is not placed anew.
    const bool wasFullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_SetWindowFullscreen(window, 0) != 0) return false;
    if (wasFullscreen) PlaceWindowAfterFullscreen(handle);
    return true;
}

// The size is compared whatever dmFields says, and dmBitsPerPel is not looked at. A rate counts
// only when flagged and not 0: 1920x1080 at 60 is refused if that size is listed only at 75, but
// accepted without a rate.
bool OffersMode(const DisplayInfo& display, const DEVMODEA& mode) {
    for (const DisplayMode& m : display.Modes) {
        if (static_cast<DWORD>(m.Width) != mode.dmPelsWidth || static_cast<DWORD>(m.Height) != mode.dmPelsHeight)
            continue;
        if ((mode.dmFields & DM_DISPLAYFREQUENCY) != 0 && mode.dmDisplayFrequency != 0 &&
            static_cast<DWORD>(m.RefreshRate) != mode.dmDisplayFrequency)
            continue;
        return true;
    }
    return false;
}

}  // namespace

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
    {
        // The block ends this lock before GetDisplayInfo below takes the same mutex, which would
        // otherwise deadlock.
        std::lock_guard<std::mutex> guard(displayMutex);
        if (testEnvironment != nullptr) {
            if (mode == nullptr) return DISP_CHANGE_SUCCESSFUL;
            if (testEnvironment->Displays.empty() || !OffersMode(testEnvironment->Displays[0], *mode))
                return DISP_CHANGE_BADMODE;
            return DISP_CHANGE_SUCCESSFUL;
        }
    }
    HWND handle = FirstLiveWindow();
    SDL_Window* window = SdlWindowOf(handle);
    if (window == nullptr) return DISP_CHANGE_FAILED;
    if (mode == nullptr) return LeaveFullscreen(handle, window) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
    int index = SDL_GetWindowDisplayIndex(window);
    DisplayInfo display;
    if (index < 0 || !GetDisplayInfo(index, &display) || !OffersMode(display, *mode)) return DISP_CHANGE_BADMODE;
    // Fields left at 0 make SDL fall back to the desktop's format and refresh rate.
    SDL_DisplayMode wanted = {};
    wanted.w = static_cast<int>(mode->dmPelsWidth);
    wanted.h = static_cast<int>(mode->dmPelsHeight);
    if ((mode->dmFields & DM_DISPLAYFREQUENCY) != 0) wanted.refresh_rate = static_cast<int>(mode->dmDisplayFrequency);
    SDL_DisplayMode closest;
    // SDL may answer with a larger mode than the one asked for, so the size is checked again.
    if (SDL_GetClosestDisplayMode(index, &wanted, &closest) == nullptr || closest.w != wanted.w ||
        closest.h != wanted.h)
        return DISP_CHANGE_BADMODE;
    // Set before the switch, since real full screen uses the mode stored in the window.
    if (SDL_SetWindowDisplayMode(window, &closest) != 0) return DISP_CHANGE_FAILED;
    return PutSdlWindowFullscreen(window, false, closest.w, closest.h) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
}

}  // namespace Platform

namespace Platform {

int GetSystemMetrics(int index) {
    if (index != SM_CXFULLSCREEN && index != SM_CYFULLSCREEN) return 0;
    const int count = GetDisplayCount();
    DisplayInfo display;
    bool found = false;
    for (int i = 0; i < count && !found; ++i) found = GetDisplayInfo(i, &display) && display.Primary;
    // Without a primary display the first is read again, because the loop may have left another
    // display's data in the record.
    if (!found && !(count > 0 && GetDisplayInfo(0, &display))) return 0;
    // The frame of an ordinary window, one the user may resize.
    const WindowFrameMetrics frame = GetWindowFrameMetrics(WS_CAPTION | WS_THICKFRAME);
    const RECT& area = display.WorkArea;
    // A work area 1920 wide with side frames of 4 each leaves 1912; a frame wider than the area
    // ends as 0 below.
    const LONG size = index == SM_CXFULLSCREEN ? (area.right - area.left) - frame.Left - frame.Right
                                               : (area.bottom - area.top) - frame.Top - frame.Bottom;
    return size > 0 ? static_cast<int>(size) : 0;
}

}  // namespace Platform

namespace Platform {

bool SetWindowDesktopFullscreen(HWND window, bool fullscreen) {
    {
        std::lock_guard<std::mutex> guard(displayMutex);
        // Under a test environment no window is touched, and success only means that the list has
        // a display.
        if (testEnvironment != nullptr) return !testEnvironment->Displays.empty();
    }
    SDL_Window* sdl = SdlWindowOf(window);
    if (sdl == nullptr) return false;
    if (fullscreen) return PutSdlWindowFullscreen(sdl, true, 0, 0);
    return LeaveFullscreen(window, sdl);
}

// A window not yet full screen is first moved to its display's origin and sized, then switched. If
// the bounds cannot be read, that step is skipped and the switch is still tried, so the result
// tells of the switch alone.
bool PutSdlWindowFullscreen(SDL_Window* window, bool desktop, int width, int height) {
    if (window == nullptr) return false;
    const int index = SDL_GetWindowDisplayIndex(window);
    SDL_Rect bounds;
    if (index >= 0 && SDL_GetDisplayBounds(index, &bounds) == 0 &&
        (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0) {
        MoveSdlWindow(window, bounds.x, bounds.y, nullptr);
        // Desktop mode ignores the size passed in, and a width or height of 0 or less falls back
        // to the display's own.
        SDL_SetWindowSize(window, desktop || width <= 0 ? bounds.w : width, desktop || height <= 0 ? bounds.h : height);
    }
    return SDL_SetWindowFullscreen(window, desktop ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN) == 0;
}

}  // namespace Platform
