// Window modes, styles and sizes: window mode or full screen, the style
// kinds, the scale rates between the game screen and the client area, resizing
// by the user, position, caption, icon and the mouse cursor.
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Display.h"

#include <algorithm>
#include <vector>

namespace VoDov {

using namespace Platform;

const WindowStyleRecord WindowStyleTable[12] = {
    {0x80CA0000u, 0x100, SW_SHOWNORMAL}, {0x80080000u, 0x100, SW_SHOWNORMAL}, {0x80080000u, 0, SW_SHOWNORMAL},
    {0x80CA0000u, 0x80, SW_SHOWNORMAL},  {0x80080000u, 0x80, SW_SHOWNORMAL},  {0x80C80000u, 0x100, SW_SHOWNORMAL},
    {0x80CA0000u, 0x100, SW_SHOWNORMAL}, {0x80CB0000u, 0x100, SW_SHOWNORMAL}, {0x81CB0000u, 0x100, SW_SHOWMAXIMIZED},
    {0x80CA0000u, 0x100, SW_SHOWNORMAL}, {0x80CB0000u, 0x100, SW_SHOWNORMAL}, {0x80C00000u, 0x100, SW_SHOWNORMAL},
};

namespace {

constexpr int MinimumClientSide = 16;
// The largest client side a rate may give: the frame around it and the
// window's corners must still be ints.
constexpr double MaximumClientSide = INT32_MAX / 4;

const DisplayInfo* ChosenDisplay() { return GetDisplayRecord(GetChosenDisplayIndex()); }

// The display that holds a window rectangle: the one that shows the largest
// part of it, else the nearest; the chosen display when the list is empty.
const DisplayInfo* DisplayHolding(const RECT& rect) {
    std::vector<RECT> bounds;
    const int count = GetDisplayListCount();
    for (int i = 0; i < count; ++i) bounds.push_back(GetDisplayRecord(i)->Bounds);
    const DisplayInfo* display = GetDisplayRecord(DisplayIndexOfRect(bounds, rect));
    return display != nullptr ? display : ChosenDisplay();
}

// The display that holds the main window (the chosen one without a window).
const DisplayInfo* DisplayOfWindow() {
    RECT rect = {0, 0, 0, 0};
    if (WinData.MainWindow == nullptr || !GetWindowRect(WinData.MainWindow, &rect)) return ChosenDisplay();
    return DisplayHolding(rect);
}

RECT BoundsOf(const DisplayInfo* display) { return display != nullptr ? display->Bounds : RECT{0, 0, 640, 480}; }
RECT WorkAreaOf(const DisplayInfo* display) { return display != nullptr ? display->WorkArea : RECT{0, 0, 640, 480}; }

DWORD WindowModeStyle() {
    return WindowStyleTable[WinData.Settings.StyleKind].Style | (WinData.Settings.VisibleStyleFlag ? WS_VISIBLE : 0) |
           (WinData.Settings.SizeChangeFlag ? WS_THICKFRAME : 0);
}

void StoredRates(double* x, double* y) {
    if (WinData.Settings.ScaleX <= 0) WinData.Settings.ScaleX = 1;
    if (WinData.Settings.ScaleY <= 0) WinData.Settings.ScaleY = 1;
    *x = WinData.Settings.ScaleX;
    *y = WinData.Settings.ScaleY;
}

bool MouseOutsideClient() {
    POINT point = {0, 0};
    GetCursorPos(&point);
    const RECT& c = WinData.ClientOnScreen;
    return point.x < c.left || point.y < c.top || point.x >= c.right || point.y >= c.bottom;
}

// Brings the display count to exactly 0 (shown) or -1 (hidden), so that
// repeated calls never pile up counts.
void SetCursorDisplay(bool show) {
    int count = ShowCursor(show ? TRUE : FALSE);
    if (show) {
        while (count < 0) count = ShowCursor(TRUE);
        while (count > 0) count = ShowCursor(FALSE);
    } else {
        while (count >= 0) count = ShowCursor(FALSE);
        while (count < -1) count = ShowCursor(TRUE);
    }
}

}  // namespace

void GetWindowBaseSize(int32_t* width, int32_t* height) {
    if (Emulate320x240) {
        *width = 640;
        *height = 480;
        return;
    }
    GetMainScreenSize(width, height);
}

void UpdateClientOnScreen() {
    if (WinData.MainWindow == nullptr) return;
    RECT client = {0, 0, 0, 0};
    GetClientRect(WinData.MainWindow, &client);
    POINT topLeft = {0, 0};
    ClientToScreen(WinData.MainWindow, &topLeft);
    WinData.ClientOnScreen = RECT{topLeft.x, topLeft.y, topLeft.x + client.right, topLeft.y + client.bottom};
}

void ApplyCursorRule() {
    bool show = WinData.Settings.CursorVisible == 1 || (WinData.Settings.WindowModeFlag && MouseOutsideClient());
    if (show) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        SetCursorDisplay(true);
    } else {
        SetCursor(nullptr);
        SetCursorDisplay(false);
    }
    WinData.CursorShown = show ? 1 : 0;
}

// ---- style and fitting ------------------------------------------------------------

namespace {

// Whether the window is where the last change of style or size placed it:
// there, or moved from there onto the work area by exactly what its size
// demands. A window manager that frames the window after it was placed (a
// window that left full screen gets the handle along its bottom edge only
// with its next size) moves it so to keep the larger frame on the display;
// that is not the player's move, and the player's own place stays kept.
bool StillWherePlaced(const RECT& current) {
    const POINT placed = WinData.PlacedAt;
    if (current.left == placed.x && current.top == placed.y) return true;
    const RECT work = WorkAreaOf(DisplayHolding(current));
    const int64_t width = int64_t{current.right} - current.left, height = int64_t{current.bottom} - current.top;
    const int64_t x = std::max<int64_t>(work.left, std::min<int64_t>(placed.x, work.right - width));
    const int64_t y = std::max<int64_t>(work.top, std::min<int64_t>(placed.y, work.bottom - height));
    return current.left == x && current.top == y;
}

}  // namespace

void ApplyWindowStyle(int recentre) {
    HWND window = WinData.MainWindow;
    if (window == nullptr) return;
    int32_t screenWidth = 0, screenHeight = 0;
    GetWindowBaseSize(&screenWidth, &screenHeight);
    if (WinData.Settings.WindowModeFlag) {
        LogWideText(u"ウインドウスタイルをウインドウモード用に変更します... ");
        DWORD style = WindowModeStyle();
        DWORD exStyle = WindowStyleTable[WinData.Settings.StyleKind].ExStyle;
        SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle);
        SetWindowLongPtrW(window, GWL_STYLE, style);
        int clientWidth, clientHeight;
        if (WinData.Settings.FreeSizeFlag) {
            RECT client;
            GetClientRect(window, &client);
            clientWidth = client.right;
            clientHeight = client.bottom;
        } else {
            double x, y;
            StoredRates(&x, &y);
            clientWidth = static_cast<int>(screenWidth * x);
            clientHeight = static_cast<int>(screenHeight * y);
        }
        RECT outer = {0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&outer, style, FALSE, exStyle);
        WinData.FrameWidths = RECT{-outer.left, -outer.top, outer.right - clientWidth, outer.bottom - clientHeight};
        int width = outer.right - outer.left;
        int height = outer.bottom - outer.top;
        RECT current;
        GetWindowRect(window, &current);
        // A window that an earlier change moved onto the work area, and that
        // no one has moved since, starts from where the player left it: a
        // smaller window then comes back as near to that place as the area
        // allows, and steps through sizes and back never creep it away.
        RECT from = current;
        if (WinData.PlayerPlaceKept && StillWherePlaced(current)) from = WinData.PlayerPlace;
        int x = from.left, y = from.top;
        // The work area is that of the display the window is on, not of the
        // one the game started on: the player may have moved it to another.
        const DisplayInfo* display = DisplayHolding(from);
        if (recentre) {
            RECT area = BoundsOf(display);
            RECT work = WorkAreaOf(display);
            // A panel along a whole edge: centre in the part it leaves free.
            bool spansWidth = work.left == area.left && work.right == area.right;
            bool spansHeight = work.top == area.top && work.bottom == area.bottom;
            if ((spansWidth && (work.top != area.top || work.bottom != area.bottom)) ||
                (spansHeight && (work.left != area.left || work.right != area.right)))
                area = work;
            x = area.left + ((area.right - area.left) - width) / 2;
            y = area.top + ((area.bottom - area.top) - height) / 2;
        }
        if (WinData.Settings.PositionSet) {
            x = WinData.Settings.PositionX, y = WinData.Settings.PositionY;
            display = DisplayHolding(HeldRect(x, y, int64_t{x} + width, int64_t{y} + height));
        }
        // The whole window, frame and title bar with the client area, is
        // moved onto the work area: a client area kept inside alone would
        // leave the title bar and its close button above the display, where
        // the player cannot reach them. Where the window is larger than the
        // area, its top-left edges stay inside.
        const RECT work = WorkAreaOf(display);
        const int wantedX = x, wantedY = y;
        x = std::max<int>(work.left, std::min<int>(x, work.right - width));
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
        // Only the player's own place is kept: a centred or set place is the
        // program's.
        WinData.PlayerPlaceKept = !recentre && !WinData.Settings.PositionSet && (x != wantedX || y != wantedY);
        WinData.PlayerPlace = from;
        WinData.PlacedAt = POINT{x, y};
        WinData.Fitting = 1;
        SetWindowPos(window, HWND_NOTOPMOST, x, y, width, height, SWP_FRAMECHANGED);
        WinData.Fitting = 0;
        UpdateClientOnScreen();
        SetMouseCursorVisible(-1);
        LogWideText(u"完了\n");
    } else {
        LogWideText(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
        SetWindowLongPtrW(window, GWL_EXSTYLE, WS_EX_TOPMOST);
        SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP);
        // Full screen is on the display chosen for the screen.
        RECT bounds = BoundsOf(ChosenDisplay());
        WinData.ClientOnScreen = RECT{0, 0, screenWidth, screenHeight};
        ShowWindow(window, SW_SHOW);
        WinData.Fitting = 1;
        SetWindowPos(window, HWND_TOPMOST, bounds.left, bounds.top, screenWidth, screenHeight, SWP_FRAMECHANGED);
        WinData.Fitting = 0;
    }
    ApplyDragFileAcceptance();
    PostMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 0);
}

namespace {

// A full-screen window is as large as the display mode chosen for the
// screen: that is the size the desktop gives it, and any other size asked
// for would be answered with that one again, each answer a size message that
// asks once more. Before a mode is chosen the game's screen stands in.
void FullScreenClientSize(int32_t* width, int32_t* height) {
    if (Screen.chosenMode.Width > 0 && Screen.chosenMode.Height > 0) {
        *width = Screen.chosenMode.Width;
        *height = Screen.chosenMode.Height;
        return;
    }
    GetMainScreenSize(width, height);
}

// The size fitting. `keepOnDisplay`: a window on the display whose new size
// would take it past the display's right or bottom edge is moved back onto
// the display, frame included.
void FitWindow(bool keepOnDisplay) {
    HWND window = WinData.MainWindow;
    if (window == nullptr || WinData.Fitting || WinData.Maximised || WinData.Minimised) return;
    int32_t width = 0, height = 0;
    double x = 1, y = 1;
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    if (WinData.Settings.WindowModeFlag) {
        GetWindowBaseSize(&width, &height);
        StoredRates(&x, &y);
    } else {
        SelectDisplayModeForScreen();
        FullScreenClientSize(&width, &height);
    }
    int clientWidth = static_cast<int>(width * x);
    int clientHeight = static_cast<int>(height * y);
    // A window the user resizes freely keeps the size dragged to: the rates
    // do not follow a free drag, so a fitting from them would undo every
    // such resize at once.
    if (WinData.Settings.WindowModeFlag && WinData.Settings.SizeChangeFlag && WinData.Settings.FreeSizeFlag &&
        !WinData.Creating) {
        RECT client;
        GetClientRect(window, &client);
        clientWidth = client.right;
        clientHeight = client.bottom;
    }
    RECT outer = {0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&outer, style, FALSE, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    RECT current;
    GetWindowRect(window, &current);
    int left = current.left, top = current.top;
    if (keepOnDisplay) {
        const RECT bounds = BoundsOf(DisplayHolding(current));
        if (left >= bounds.left && left < bounds.right && top >= bounds.top && top < bounds.bottom) {
            left = std::max<int>(bounds.left, std::min<int>(left, bounds.right - (outer.right - outer.left)));
            top = std::max<int>(bounds.top, std::min<int>(top, bounds.bottom - (outer.bottom - outer.top)));
        }
    }
    const int outerWidth = outer.right - outer.left, outerHeight = outer.bottom - outer.top;
    if (WinData.Settings.PositionSet) {
        // A set position so near the range's end that the window's far edge
        // would pass it is held there: the window keeps its size.
        left = HeldInt(std::min<int64_t>(WinData.Settings.PositionX, int64_t{INT32_MAX} - outerWidth));
        top = HeldInt(std::min<int64_t>(WinData.Settings.PositionY, int64_t{INT32_MAX} - outerHeight));
    }
    WinData.Fitting = 1;
    MoveWindow(window, left, top, outerWidth, outerHeight, TRUE);
    WinData.Fitting = 0;
    if (WinData.Settings.WindowModeFlag) UpdateClientOnScreen();
    if (WinData.Settings.WindowModeFlag && !WinData.Settings.VisibleStyleFlag) {
        WinData.Settings.VisibleStyleFlag = 1;
        ApplyWindowStyle(0);
    }
}

}  // namespace

void FitWindowSize() { FitWindow(false); }

void CorrectSizingClient(int* clientWidth, int* clientHeight, int dragLeftRight, int dragTopBottom, double* rate) {
    int32_t screenWidth = 0, screenHeight = 0;
    GetWindowBaseSize(&screenWidth, &screenHeight);
    // The display the window is on.
    RECT bounds = BoundsOf(DisplayOfWindow());
    // The window's frame, borders and title bar, stays on the display with
    // the client area: the client may take what the frame leaves.
    RECT frame = {0, 0, 0, 0};
    const DWORD style = WinData.MainWindow != nullptr
                            ? static_cast<DWORD>(GetWindowLongPtrW(WinData.MainWindow, GWL_STYLE))
                            : WindowModeStyle();
    const DWORD exStyle = WinData.MainWindow != nullptr
                              ? static_cast<DWORD>(GetWindowLongPtrW(WinData.MainWindow, GWL_EXSTYLE))
                              : static_cast<DWORD>(WindowStyleTable[WinData.Settings.StyleKind].ExStyle);
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int displayWidth = std::max<int>(MinimumClientSide, (bounds.right - bounds.left) - (frame.right - frame.left));
    const int displayHeight =
        std::max<int>(MinimumClientSide, (bounds.bottom - bounds.top) - (frame.bottom - frame.top));
    int width = std::min<int>(*clientWidth, displayWidth);
    int height = std::min<int>(*clientHeight, displayHeight);
    double x, y;
    StoredRates(&x, &y);
    if (WinData.Settings.FreeSizeFlag) {
        width = std::clamp(width, MinimumClientSide, std::max(MinimumClientSide, static_cast<int>(screenWidth * x)));
        height = std::clamp(height, MinimumClientSide, std::max(MinimumClientSide, static_cast<int>(screenHeight * y)));
        *clientWidth = width;
        *clientHeight = height;
        if (rate != nullptr) *rate = x;
        return;
    }
    bool fromWidth = dragLeftRight && !dragTopBottom;
    if (dragLeftRight && dragTopBottom)
        fromWidth = static_cast<double>(width) / screenWidth >= static_cast<double>(height) / screenHeight;
    // The side that follows from the other keeps the picture's shape, but it
    // may then pass the display (a height that fits the display can ask for
    // a width that does not): the window is then made from that side, so
    // that the corrected window, frame included, always fits.
    if (fromWidth && static_cast<int64_t>(width) * screenHeight / screenWidth > displayHeight)
        fromWidth = false, height = displayHeight;
    else if (!fromWidth && static_cast<int64_t>(height) * screenWidth / screenHeight > displayWidth)
        fromWidth = true, width = displayWidth;
    if (fromWidth)
        height = static_cast<int>(static_cast<int64_t>(width) * screenHeight / screenWidth);
    else
        width = static_cast<int>(static_cast<int64_t>(height) * screenWidth / screenHeight);
    if (width < MinimumClientSide || height < MinimumClientSide) {
        if (screenWidth <= screenHeight) {
            width = MinimumClientSide;
            height = MinimumClientSide * screenHeight / screenWidth;
            fromWidth = true;
        } else {
            height = MinimumClientSide;
            width = MinimumClientSide * screenWidth / screenHeight;
            fromWidth = false;
        }
    }
    double newRate = fromWidth ? static_cast<double>(width) / screenWidth : static_cast<double>(height) / screenHeight;
    WinData.Settings.ScaleX = WinData.Settings.ScaleY = newRate;
    *clientWidth = width;
    *clientHeight = height;
    if (rate != nullptr) *rate = newRate;
}

void HandleSizeMessage(uintptr_t wParam, intptr_t lParam) {
    HWND window = WinData.MainWindow;
    if (window == nullptr) return;
    // The end of a maximise gives back the window of before it, with the
    // rates the player had: its size is no size the player dragged to.
    const bool restoring = WinData.Maximised && wParam == SIZE_RESTORED;
    if (wParam != SIZE_MAXIMIZED) WinData.Maximised = 0;
    WinData.Minimised = wParam == SIZE_MINIMIZED ? 1 : 0;
    // Each size told while maximised is taken, not only the first: a window
    // manager sizes the window after the maximise was told (the first size
    // is the display's free area, the later one leaves out its title bar),
    // and the picture is placed in the client area the window has.
    if (wParam == SIZE_MAXIMIZED) {
        RECT client;
        GetClientRect(window, &client);
        WinData.MaximisedClient = client;
        GetWindowRect(window, &WinData.MaximisedWindow);
        WinData.Maximised = 1;
    }
    if (WinData.Settings.WindowModeFlag && wParam != SIZE_MINIMIZED) UpdateClientOnScreen();
    // The desktop resizes the window before telling; the correction that
    // Windows applies while dragging is applied here, after the fact. The
    // desktop may have let the dragged window pass the display's edges: the
    // corrected one is moved back onto the display, as a drag on Windows
    // never takes it off.
    const bool dragged = WinData.Settings.WindowModeFlag && WinData.Settings.SizeChangeFlag &&
                         wParam == SIZE_RESTORED && !restoring && !WinData.Fitting && !WinData.Creating;
    if (dragged) {
        int width = LoWord(static_cast<uintptr_t>(lParam));
        int height = HiWord(static_cast<uintptr_t>(lParam));
        CorrectSizingClient(&width, &height, 1, 1, nullptr);
    }
    FitWindow(dragged);
}

// WM_SIZING and WM_MOVING are not sent on this platform: the platform layer
// tells the end of a drag with WM_SIZE only, and the picture's shape during
// a drag comes from the size fitting that WM_SIZE runs (HandleSizeMessage).
// These two stay for a caller that sends the messages itself.
void HandleSizingMessage(uintptr_t edge, RECT* rect) {
    if (rect == nullptr || !WinData.Settings.WindowModeFlag || edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT) return;
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    RECT frame = {0, 0, 0, 0};
    if (WinData.MainWindow != nullptr)
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(WinData.MainWindow, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(WinData.MainWindow, GWL_EXSTYLE)));
    const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    int width = static_cast<int>(std::clamp<int64_t>(int64_t{rect->right} - rect->left - frameWidth, 0, INT32_MAX));
    int height = static_cast<int>(std::clamp<int64_t>(int64_t{rect->bottom} - rect->top - frameHeight, 0, INT32_MAX));
    CorrectSizingClient(&width, &height, left || right, top || bottom, nullptr);
    // The dragged edges move; for a side, the other dimension follows at
    // the bottom or the right. An edge past the int range is held at its
    // end: the rectangle may lie anywhere the type reaches.
    if (left)
        rect->left = HeldInt(int64_t{rect->right} - width - frameWidth);
    else
        rect->right = HeldInt(int64_t{rect->left} + width + frameWidth);
    if (top)
        rect->top = HeldInt(int64_t{rect->bottom} - height - frameHeight);
    else
        rect->bottom = HeldInt(int64_t{rect->top} + height + frameHeight);
}

void HandleMovingMessage(RECT* rect) {
    if (rect == nullptr || WinData.Settings.WindowModeFlag || WinData.MainWindow == nullptr) return;
    GetWindowRect(WinData.MainWindow, rect);
}

// ---- mode and settings ------------------------------------------------------------------

int StoreWindowModeFlag(int flag) {
    WinData.Settings.WindowModeFlag = flag;
    LogWideText(flag == 1 ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
    return 0;
}

int ChangeWindowMode(int flag) {
    LogWideText(u"ChangeWindowMode実行 \n");
    if (flag == WinData.Settings.WindowModeFlag) return 0;
    WinData.Settings.VisibleStyleFlag = 1;
    StoreWindowModeFlag(flag);
    if (WinData.MainWindow == nullptr) return 0;
    WinData.ModeChanging = 1;
    ApplyWindowStyle(1);
    int result = ChangeScreenModeCore(-1, -1, -1, -1, -1);
    WinData.ModeChanging = 0;
    return result;
}

int SetWindowStyleKind(int kind) {
    // A negative kind is refused as one above 11 is: it names no row of the
    // style table.
    if (kind < 0 || kind > 11) return -1;
    WinData.Settings.StyleKind = kind;
    if (WinData.MainWindow == nullptr) return 0;
    if (WinData.Settings.WindowModeFlag) ApplyWindowStyle(0);
    SetWindowPos(WinData.MainWindow, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    UpdateWindow(WinData.MainWindow);
    return 0;
}

int SetWindowScaleRate(double x, double y) {
    if (y <= 0) y = x;
    if (x <= 0) x = 1;
    if (y <= 0) y = 1;
    // A rate whose window could not be measured in ints is refused; the
    // window keeps its size.
    int32_t width = 0, height = 0;
    GetWindowBaseSize(&width, &height);
    if (!(width * x <= MaximumClientSide) || !(height * y <= MaximumClientSide)) return -1;
    if (WinData.Settings.ScaleSet && x == WinData.Settings.ScaleX && y == WinData.Settings.ScaleY) return 0;
    WinData.Settings.ScaleSet = 1;
    WinData.Settings.ScaleX = x;
    WinData.Settings.ScaleY = y;
    if (WinData.MainWindow != nullptr && WinData.Settings.WindowModeFlag) ApplyWindowStyle(0);
    return 0;
}

int SetWindowClientSize(int width, int height) {
    HWND window = WinData.MainWindow;
    if (window == nullptr) return -1;
    int32_t ownWidth = 0, ownHeight = 0;
    if (WinData.Settings.WindowModeFlag) {
        GetWindowBaseSize(&ownWidth, &ownHeight);
        double x, y;
        StoredRates(&x, &y);
        ownWidth = static_cast<int32_t>(ownWidth * x);
        ownHeight = static_cast<int32_t>(ownHeight * y);
    } else {
        FullScreenClientSize(&ownWidth, &ownHeight);
    }
    const int clientWidth = width > 0 ? width : ownWidth, clientHeight = height > 0 ? height : ownHeight;
    // A client no rate could give is refused, and the window stays as it
    // was: its frame and far corners must still be ints.
    if (clientWidth > MaximumClientSide || clientHeight > MaximumClientSide) return -1;
    RECT outer = {0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    RECT current;
    GetWindowRect(window, &current);
    // The size handler would fit the window back to its own size.
    WinData.Fitting = 1;
    MoveWindow(window, current.left, current.top, outer.right - outer.left, outer.bottom - outer.top, TRUE);
    WinData.Fitting = 0;
    if (WinData.Settings.WindowModeFlag) UpdateClientOnScreen();
    return 0;
}

double GetWindowScaleRate(double* x, double* y) {
    double rateX, rateY;
    StoredRates(&rateX, &rateY);
    if (!WinData.Settings.WindowModeFlag) {
        rateX = rateY = 1;
    } else if (WinData.Maximised && !WinData.Settings.FreeSizeFlag) {
        int32_t width = 0, height = 0;
        GetWindowBaseSize(&width, &height);
        const RECT& c = WinData.MaximisedClient;
        rateX = rateY = std::min(static_cast<double>(c.right - c.left - 1) / width,
                                 static_cast<double>(c.bottom - c.top - 1) / height);
    }
    if (x != nullptr) *x = rateX;
    if (y != nullptr) *y = rateY;
    return rateX;
}

void GetWindowPictureRect(int width, int height, int* left, int* top, int* right, int* bottom) {
    double rateX = 1.0, rateY = 1.0;
    GetWindowScaleRate(&rateX, &rateY);
    // A size near the int range's end at a rate above 1 passes it: held.
    const int scaledWidth = HeldTrunc(width * rateX), scaledHeight = HeldTrunc(height * rateY);
    RECT picture = {0, 0, scaledWidth, scaledHeight};
    if (WinData.Settings.WindowModeFlag && WinData.Maximised && !WinData.Settings.FreeSizeFlag) {
        const RECT& area = WinData.MaximisedClient;
        picture.left = HeldInt((int64_t{area.right} - scaledWidth - area.left) / 2);
        picture.top = HeldInt((int64_t{area.bottom} - scaledHeight - area.top) / 2);
        picture.right = HeldInt(int64_t{picture.left} + scaledWidth);
        picture.bottom = HeldInt(int64_t{picture.top} + scaledHeight);
        auto meet = [](LONG& edge, LONG to) {
            const int64_t apart = int64_t{edge} - to;
            if (apart >= -1 && apart <= 1) edge = to;
        };
        meet(picture.left, area.left);
        meet(picture.top, area.top);
        meet(picture.right, area.right);
        meet(picture.bottom, area.bottom);
    }
    if (left != nullptr) *left = picture.left;
    if (top != nullptr) *top = picture.top;
    if (right != nullptr) *right = picture.right;
    if (bottom != nullptr) *bottom = picture.bottom;
}

int SetWindowSizeChangeMode(int enable, int keepAspect) {
    WinData.Settings.SizeChangeFlag = enable != 0 ? 1 : 0;
    WinData.Settings.FreeSizeFlag = keepAspect != 1 ? 1 : 0;
    if (WinData.MainWindow != nullptr && WinData.Settings.WindowModeFlag) ApplyWindowStyle(0);
    return 0;
}

int SetWindowPosition(int x, int y) {
    WinData.Settings.PositionX = x;
    WinData.Settings.PositionY = y;
    WinData.Settings.PositionSet = 1;
    FitWindowSize();
    // Outside the start the set position applies once.
    if (WinData.MainWindow != nullptr && !WinData.Creating) WinData.Settings.PositionSet = 0;
    return 0;
}

int GetMainWindowPosition(int* x, int* y) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(WinData.MainWindow, &rect);
    if (x != nullptr) *x = rect.left;
    if (y != nullptr) *y = rect.top;
    return 0;
}

int SetWindowCaptionWide(const char16_t* text) {
    if (text == nullptr) text = u"";
    size_t i = 0;
    for (; i < 255 && text[i] != 0; ++i) WinData.Settings.Caption[i] = text[i];
    WinData.Settings.Caption[i] = 0;
    WinData.Settings.CaptionSet = 1;
    if (WinData.MainWindow != nullptr) SetWindowTextW(WinData.MainWindow, WinData.Settings.Caption);
    return 0;
}

int SetWindowCaption(const char* text) {
    if (text == nullptr) text = "";
    CharCodeFormat from = GetCharCodeFormat();
    CharCodeFormat to = GetWideCharCodeFormat();
    size_t length = 0;
    int32_t unit = CharFormatUnitSize(from);
    if (unit <= 0) unit = 1;
    for (;;) {
        bool zero = true;
        for (int32_t b = 0; b < unit; ++b) zero = zero && text[length * unit + b] == 0;
        if (zero) break;
        ++length;
    }
    char16_t local[512];
    char16_t* buffer = local;
    size_t units = length + 16;
    if (units > 512) {
        buffer = static_cast<char16_t*>(ALLOC_TAGGED(units * sizeof(char16_t)));
        if (buffer == nullptr) return -1;
    } else {
        units = 512;
    }
    ConvertString(text, -1, from, buffer, units * sizeof(char16_t), to);
    SetWindowCaptionWide(buffer);
    if (buffer != local) FREE_TAGGED(buffer);
    return 0;
}

int SetWindowIconResource(int id) {
    WinData.Settings.IconId = id;
    if (WinData.MainWindow != nullptr) {
        HICON icon = LoadIconW(WinData.Instance, MakeIntResourceW(id != 0 ? id : 32512));
        SetClassLongPtrW(WinData.MainWindow, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    }
    return 0;
}

int SetMouseCursorVisible(int flag) {
    bool settingChanged = false;
    if (flag != -1) {
        settingChanged = flag != WinData.Settings.CursorVisible;
        WinData.Settings.CursorVisible = flag;
        WinData.Settings.CursorVisibleSet = 1;
    }
    if (WinData.MainWindow == nullptr) return 0;
    bool show = WinData.Settings.CursorVisible == 1 || (WinData.Settings.WindowModeFlag && MouseOutsideClient());
    if (flag != -1 && !settingChanged && (show ? 1 : 0) == WinData.CursorShown) return 0;
    SetCursorDisplay(show);
    WinData.CursorShown = show ? 1 : 0;
    PostMessageW(WinData.MainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(WinData.MainWindow), 0);
    return 0;
}

int GetMouseCursorVisible() { return WinData.Settings.CursorVisible; }

int SetRunWhileInactive(int flag) {
    WinData.Settings.RunWhileInactive = flag;
    return 0;
}

int GetRunWhileInactive() { return WinData.Settings.RunWhileInactive; }
int IsWindowActive() { return WinData.Active; }
int IsWindowedMode() { return WinData.Settings.WindowModeFlag; }

int GetCursorClientPosition(int* x, int* y) {
    POINT point = {0, 0};
    GetCursorPos(&point);
    return ConvertScreenToGamePoint(point.x, point.y, x, y);
}

namespace {
// Where the scaled game picture starts in the client area of a window: a
// maximised window of fixed size centres it.
void WindowPictureOrigin(double rateX, double rateY, double* x, double* y) {
    *x = *y = 0;
    if (!WinData.Maximised || WinData.Settings.FreeSizeFlag) return;
    int32_t width = 0, height = 0;
    GetWindowBaseSize(&width, &height);
    const RECT& c = WinData.ClientOnScreen;
    *x = ((c.right - c.left) - width * rateX) / 2;
    *y = ((c.bottom - c.top) - height * rateY) / 2;
}
}  // namespace

int ConvertScreenToGamePoint(int x, int y, int* gameX, int* gameY) {
    int resultX = x, resultY = y;
    if (WinData.Settings.WindowModeFlag) {
        double rateX, rateY, originX, originY;
        GetWindowScaleRate(&rateX, &rateY);
        WindowPictureOrigin(rateX, rateY, &originX, &originY);
        resultX = HeldTrunc((static_cast<double>(x) - WinData.ClientOnScreen.left - originX) / rateX);
        resultY = HeldTrunc((static_cast<double>(y) - WinData.ClientOnScreen.top - originY) / rateY);
    } else {
        int screenX = 0, screenY = 0;
        if (ConvertDisplayToScreenPoint(x, y, &screenX, &screenY) >= 0) resultX = screenX, resultY = screenY;
    }
    if (gameX != nullptr) *gameX = resultX;
    if (gameY != nullptr) *gameY = resultY;
    return 0;
}

int ConvertGameToClientPoint(int x, int y, int* clientX, int* clientY) {
    int resultX = x, resultY = y;
    if (WinData.Settings.WindowModeFlag) {
        double rateX, rateY, originX, originY;
        GetWindowScaleRate(&rateX, &rateY);
        WindowPictureOrigin(rateX, rateY, &originX, &originY);
        resultX = HeldTrunc(x * rateX + originX);
        resultY = HeldTrunc(y * rateY + originY);
    } else if (ScreenToClientPos(x, y, &resultX, &resultY) != 0) {
        resultX = x;
        resultY = y;
    }
    if (clientX != nullptr) *clientX = resultX;
    if (clientY != nullptr) *clientY = resultY;
    return 0;
}

int GetCentredPictureSpare(int width, int height, int* spareX, int* spareY) {
    int x = 0, y = 0;
    if (WinData.Settings.WindowModeFlag && WinData.Maximised && !WinData.Settings.FreeSizeFlag) {
        const RECT& c = WinData.ClientOnScreen;
        x = HeldInt(std::max<int64_t>(int64_t{c.right} - c.left - width, 0));
        y = HeldInt(std::max<int64_t>(int64_t{c.bottom} - c.top - height, 0));
    }
    if (spareX != nullptr) *spareX = x;
    if (spareY != nullptr) *spareY = y;
    return 0;
}

int IsMouseInClientArea() { return MouseOutsideClient() ? 0 : 1; }

int GetClientRectBelowToolBar(int32_t* rect) {
    rect[0] = WinData.ClientOnScreen.left;
    rect[1] = WinData.ClientOnScreen.top;
    rect[2] = WinData.ClientOnScreen.right;
    rect[3] = WinData.ClientOnScreen.bottom;
    return 0;
}

int MeasureToolBarHeight() { return 0; }

// No desktop composition switch exists here; the state is only recorded.
int SetDesktopComposition(int flag) {
    WinData.Settings.CompositionOff = flag ? 0 : 1;
    return 0;
}

// Dropped files are never accepted, so there is nothing to switch.
int ApplyDragFileAcceptance() { return 0; }

int UpdateFullScreenMenu() {
    if (WinData.Settings.WindowModeFlag || WinData.MainWindow == nullptr) return 0;
    POINT point = {0, 0};
    GetCursorPos(&point);
    if (GraphicsSystem.hardwareActive && point.y > 60) SetMouseCursorVisible(-1);
    return 0;
}

int GetDisplayWorkArea(int* width, int* height, int* x, int* y, int* workLeft, int* workTop, int* workRight,
                       int* workBottom, int* dpiX, int* dpiY) {
    const DisplayInfo* display = ChosenDisplay();
    DisplayInfo fallback = {{0, 0, 640, 480}, {0, 0, 640, 480}, 96, 96, 32, {}};
    if (display == nullptr) display = &fallback;
    const RECT& b = display->Bounds;
    const RECT& w = display->WorkArea;
    if (width != nullptr) *width = b.right - b.left;
    if (height != nullptr) *height = b.bottom - b.top;
    if (x != nullptr) *x = b.left;
    if (y != nullptr) *y = b.top;
    if (workLeft != nullptr) *workLeft = w.left;
    if (workTop != nullptr) *workTop = w.top;
    if (workRight != nullptr) *workRight = w.right;
    if (workBottom != nullptr) *workBottom = w.bottom;
    if (dpiX != nullptr) *dpiX = display->DpiX;
    if (dpiY != nullptr) *dpiY = display->DpiY;
    return 0;
}

int GetWindowDisplayClientArea(int* width, int* height) {
    const RECT work = WorkAreaOf(DisplayOfWindow());
    // The frame the window has in window mode, also while it is full screen
    // or maximised: the size asked for is that of a normal window.
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, WindowModeStyle(), FALSE, WindowStyleTable[WinData.Settings.StyleKind].ExStyle);
    const auto side = [](int64_t area, int64_t frameSide) {
        return static_cast<int>(std::clamp<int64_t>(area - frameSide, 0, INT32_MAX));
    };
    if (width != nullptr) *width = side(int64_t{work.right} - work.left, int64_t{frame.right} - frame.left);
    if (height != nullptr) *height = side(int64_t{work.bottom} - work.top, int64_t{frame.bottom} - frame.top);
    return 0;
}

int QueryMonitorDpi(int* dpiX, int* dpiY, int displayIndex) {
    const DisplayInfo* display = GetDisplayRecord(displayIndex < 0 ? GetChosenDisplayIndex() : displayIndex);
    if (display == nullptr) return -1;
    if (dpiX != nullptr) *dpiX = display->DpiX;
    if (dpiY != nullptr) *dpiY = display->DpiY;
    return 0;
}

}  // namespace VoDov
