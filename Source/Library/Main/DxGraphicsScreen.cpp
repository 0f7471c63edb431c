/*
 * Shows the finished picture and keeps the settings that decide its size, depth, display and
 * place. PresentBackBuffer draws the on-screen log over the picture, and PresentScreenCore then
 * goes to Direct3D 11, Direct3D 9 or a GDI copy of the software screen. SetScreenMode stores a
 * mode before the start and later runs ChangeScreenModeCore, which restarts the graphics system
 * with fallbacks. For full screen, SelectDisplayModeForScreen sets the chosen mode and the scale
 * mode in use, from which UpdateScaledScreenRect derives the rectangle that presenting and the
 * position conversions share.
 */
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxIntRange.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxLive2DCubism4.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxDDraw7.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Present.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Window.h"

#include <cstring>
#include <vector>

namespace VoDov {

ScreenSettings Screen = {0, 0, 0, {-1, -1, -1, -1}, {0, 0, 0, 0}, 0, 0, -1, 0, 0, 0, 0, 0, 0};
// While it is set, SetScreenMode forces 320 x 240 and the software present doubles that picture in
// a window. ChangeScreenModeCore also sets it when a 320 x 240 screen does not start.
int32_t Emulate320x240 = 0;
// Stays 1 as long as ChangeScreenModeCore runs; a destructor there clears it on early returns too.
int32_t ScreenModeChanging = 0;

namespace {

constexpr uintptr_t FrontScreenTimerId = 32767;

bool displaysEnumerated = false;
// GetDisplayRecord hands out pointers into this list, so they are good only until
// ClearDisplayList.
std::vector<Platform::DisplayInfo> displays;

struct WorkBuffer {
    void* block;
    size_t size;
};
WorkBuffer workBuffers[3] = {};

bool LibraryUp() { return LibraryStarted != 0 || GraphicsSystem.started != 0; }

// Sizes not set yet read as 640 x 480, so the divisions by the screen size further down do not
// meet a 0.
int32_t ScreenWidth() { return GraphicsSystem.screenWidth > 0 ? GraphicsSystem.screenWidth : 640; }
int32_t ScreenHeight() { return GraphicsSystem.screenHeight > 0 ? GraphicsSystem.screenHeight : 480; }
int32_t ScreenDepth() { return GraphicsSystem.colourDepth != 0 ? GraphicsSystem.colourDepth : 16; }

// Keeps the log's indentation for the length of a routine.
struct LogIndent {
    LogIndent() { IncreaseLogIndent(); }
    ~LogIndent() { DecreaseLogIndent(); }
};

const Platform::DisplayInfo* DisplayInUse() {
    EnumerateDisplays();
    // With no display the chosen index is still 0, so the range test is what turns an empty list
    // into null.
    int index = GetChosenDisplayIndex();
    return index >= 0 && index < static_cast<int>(displays.size()) ? &displays[index] : nullptr;
}

int32_t Width(const Platform::RECT& r) { return r.right - r.left; }
int32_t Height(const Platform::RECT& r) { return r.bottom - r.top; }

// Paints the client area around the picture black: after the window was
// sized (a window manager sizes a maximised window after it was told) its
// surface may still hold an older picture there.
void ClearAroundPicture(Platform::HDC context, const Platform::RECT& client, const Platform::RECT& picture) {
    auto* black = reinterpret_cast<Platform::HBRUSH>(Platform::GetStockObject(Platform::BLACK_BRUSH));
    // The top and bottom bands take the full width, the side bands just the picture's height, so
    // none overlap. An 800 x 600 client with the picture at (80, 60)-(720, 540) gets two bands of
    // 800 x 60 and two of 80 x 480. A picture reaching past the client gives bands without a
    // positive size, which are skipped.
    const Platform::RECT bands[] = {{client.left, client.top, client.right, picture.top},
                                    {client.left, picture.bottom, client.right, client.bottom},
                                    {client.left, picture.top, picture.left, picture.bottom},
                                    {picture.right, picture.top, client.right, picture.bottom}};
    for (const Platform::RECT& band : bands)
        if (Width(band) > 0 && Height(band) > 0) Platform::FillRect(context, &band, black);
}

}  // namespace

// ---- flip and present -----------------------------------------------------------------------

int FlipScreen() { return PresentBackBuffer(); }

int RefreshScreen() { return PresentBackBuffer(); }

int PresentBackBuffer() {
    // Set while the log is drawn, so that a present started from inside DrawOnScreenLog returns at
    // once and does not recurse.
    static bool drawingLog = false;
    GraphicsSystem.flipInProgress = 1;
    // flipInProgress stays 1 here because the outer call is still under way and will clear it.
    if (drawingLog) return 0;
    if (!GraphicsSystem.started || IsLibraryEndRequested()) {
        GraphicsSystem.flipInProgress = 0;
        return -1;
    }
    // A masked draw still pending has to be finished first, or this picture would lack it.
    FinishPendingMaskedDraw();
    if (IsOnScreenLogShown()) {
        // The log is drawn over the whole screen at full brightness whatever the program has set.
        // Clip, blend and brightness are changed for it and put back from this copy.
        const DrawState saved = GraphicsDrawState;
        SetDrawClipRect(0, 0, ScreenWidth(), ScreenHeight());
        SetDrawBlendState(0, 0);
        SetDrawBrightRGB(255, 255, 255);
        drawingLog = true;
        DrawOnScreenLog();
        drawingLog = false;
        SetDrawClipRect(saved.clip.left, saved.clip.top, saved.clip.right, saved.clip.bottom);
        SetDrawBlendState(saved.blendMode, saved.blendParam);
        // drawBright holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000
        // goes back as 255, 128, 0.
        SetDrawBrightRGB((saved.drawBright >> 16) & 0xFF, (saved.drawBright >> 8) & 0xFF, saved.drawBright & 0xFF);
    }
    int result = PresentScreenCore();
    GraphicsSystem.flipInProgress = 0;
    return result;
}

// A hardware device is served by the back end for GraphicsApiType; the rest copies the software
// screen into the window. A missing software screen or device context also returns 0, so 0 does
// not prove that something was shown.
int PresentScreenCore() {
    EnsureWinAPITable();
    if (GraphicsSystem.hardwareActive) {
        if (GraphicsApiType == 2) return G_D3D11_PresentScreen();
        if (GraphicsApiType == 1) return G_D3D9_PresentScreen();
        return 0;
    }
    if (!SoftwareScreensReady()) return 0;
    const MEMIMG& screen = SoftwareScreens.main;
    const int32_t mainWidth = GraphicsSystem.mainScreenWidth > 0 ? GraphicsSystem.mainScreenWidth : 640;
    const int32_t mainHeight = GraphicsSystem.mainScreenHeight > 0 ? GraphicsSystem.mainScreenHeight : 480;
    const bool windowMode = IsWindowedMode() != 0;
    int32_t destWidth = ScreenWidth(), destHeight = ScreenHeight();
    if (windowMode) {
        double rateX = 1.0, rateY = 1.0;
        GetWindowScaleRate(&rateX, &rateY);
        // A window shows the main screen size times its scale rate: 640 x 480 at 1.5 makes 960 x
        // 720.
        destWidth = HeldTrunc(mainWidth * rateX);
        destHeight = HeldTrunc(mainHeight * rateY);
    }
    if (GetWaitForVSync()) DDraw7_WaitVBlank();

    // The software screen as a top-down picture with bit-field masks; its width
    // is the line pitch in pixels.
    struct {
        Platform::BITMAPINFOHEADER header;
        // BI_BITFIELDS expects the three masks right behind the header, so both must stay together
        // in this order.
        uint32_t masks[3];
    } info = {};
    const ColorFormatRecord* format = screen.Base->Format;
    const int bytes = format->BytesPerPixel;
    info.header.biSize = sizeof(Platform::BITMAPINFOHEADER);
    // A line in memory may be longer than the picture, so the width comes from the pitch: 2560
    // bytes at 4 bytes a pixel are 640. The picture's own width only limits what is copied.
    info.header.biWidth = screen.Base->Pitch / bytes;
    // A negative height marks the first line in memory as the top one; a positive one would turn
    // the picture upside down.
    info.header.biHeight = -screen.Height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<Platform::WORD>(bytes * 8);
    info.header.biCompression = Platform::BI_BITFIELDS;
    info.masks[0] = format->RedMask;
    info.masks[1] = format->GreenMask;
    info.masks[2] = format->BlueMask;
    const auto* bitmap = reinterpret_cast<const Platform::BITMAPINFO*>(&info);

    Platform::HWND window = GetOutputWindowHandle();
    Platform::HDC context = window != nullptr ? Platform::GetDC(window) : nullptr;
    if (context == nullptr) return 0;
    const int w = screen.Width, h = screen.Height;
    if (windowMode) {
        if (Emulate320x240) {
            Platform::StretchDIBits(context, 0, 0, 640, 480, 0, 0, 320, 240, screen.Pixels, bitmap,
                                    Platform::DIB_RGB_COLORS, Platform::SRCCOPY);
        } else if (destWidth == w && destHeight == h) {
            Platform::SetDIBitsToDevice(context, 0, 0, w, h, 0, 0, 0, h, screen.Pixels, bitmap,
                                        Platform::DIB_RGB_COLORS);
        } else {
            // Placed as the hardware back ends place it: centred in a
            // maximised window, whole.
            Platform::RECT r = {0, 0, 0, 0};
            GetWindowPictureRect(mainWidth, mainHeight, &r.left, &r.top, &r.right, &r.bottom);
            // A normal window held larger than the scaled picture (by the
            // window system's smallest window) shows it centred too.
            Platform::RECT client = {0, 0, 0, 0};
            Platform::GetClientRect(window, &client);
            // Only a picture at the origin that fits the client is moved; one that
            // GetWindowPictureRect already placed elsewhere keeps its place.
            if (r.left == 0 && r.top == 0 && Width(r) <= Width(client) && Height(r) <= Height(client)) {
                // Half of the spare room goes to each side: a 960 wide picture in a 1000 wide
                // client moves right by 20.
                const auto dx = (Width(client) - Width(r)) / 2, dy = (Height(client) - Height(r)) / 2;
                r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
            }
            ClearAroundPicture(context, client, r);
            Platform::StretchDIBits(context, r.left, r.top, Width(r), Height(r), 0, 0, w, h, screen.Pixels, bitmap,
                                    Platform::DIB_RGB_COLORS, Platform::SRCCOPY);
        }
    } else {
        // After a display change the whole display is painted black a few
        // times, the window first made to cover it.
        if (Screen.fullDisplayClearCount > 0) {
            // ChangeDisplayMode sets the count to 10, and each software present in full screen
            // uses one up.
            --Screen.fullDisplayClearCount;
            SetWindowClientSize(0, 0);
            Platform::RECT whole = {0, 0, Screen.chosenMode.Width, Screen.chosenMode.Height};
            Platform::FillRect(context, &whole,
                               reinterpret_cast<Platform::HBRUSH>(Platform::GetStockObject(Platform::BLACK_BRUSH)));
        }
        // Modes 0 and 2 fit the picture into the display with its shape kept, and the rectangle is
        // worked out anew for each present. Any other mode copies the picture unscaled to the top
        // left corner.
        if (Screen.scaleModeInUse == 0 || Screen.scaleModeInUse == 2) {
            UpdateScaledScreenRect();
            const Platform::RECT& r = Screen.scaledRect;
            Platform::StretchDIBits(context, r.left, r.top, Width(r), Height(r), 0, 0, w, h, screen.Pixels, bitmap,
                                    Platform::DIB_RGB_COLORS, Platform::SRCCOPY);
        } else {
            Platform::SetDIBitsToDevice(context, 0, 0, w, h, 0, 0, 0, h, screen.Pixels, bitmap,
                                        Platform::DIB_RGB_COLORS);
        }
    }
    // All branches above run down to here, so the context from GetDC is given back after each
    // present.
    Platform::ReleaseDC(window, context);
    return 0;
}

void FrontScreenRefreshTimerProc(Platform::HWND__* window, uint32_t, uintptr_t, uint32_t) {
    // The timer is ended first and set again below, so the next shot is armed only after this
    // present is done. Once the target is no longer -4 with surface 0, it is not set again and the
    // refresh stops by itself.
    Platform::KillTimer(window, FrontScreenTimerId);
    // Layered windows do not exist here, so only the target decides.
    if (GraphicsDrawState.target == -4 && GraphicsDrawState.surfaceIndex[0] == 0) {
        // An inactive window is not presented, yet the timer goes on so that the refresh resumes
        // when the window is active again.
        if (IsWindowActive()) RefreshScreen();
        Platform::SetTimer(window, FrontScreenTimerId, 32, &FrontScreenRefreshTimerProc);
    }
}

int StartFrontScreenRefreshTimer(int target) {
    // Windows replaces a timer with the same window and id, so calling this again does not add a
    // second one.
    if (target == -4)
        Platform::SetTimer(GetLibraryWindowHandle(), FrontScreenTimerId, 32, &FrontScreenRefreshTimerProc);
    return 0;
}

int ClearTargetScreenArea(const Platform::RECT* rect) {
    FinishPendingMaskedDraw();
    // A negative left or top stands for the whole target, just like a null rectangle.
    if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
    if (GraphicsSystem.hardwareActive) {
        ClearDrawTargetOnBackEnd(rect);
        return 0;
    }
    MEMIMG* image = GetSoftDrawTargetImage();
    if (image == nullptr || !IsMemImgValid(image)) return 0;
    const DrawState& s = GraphicsDrawState;
    uint32_t colour = 0;
    const ColorFormatRecord* f = image->Base->Format;
    auto pack = [](int value, uint32_t mask, int bits, int shift) {
        // Cuts an 8-bit value to the channel's width and moves it into place: red 255 in 5 bits at
        // shift 11 is 255 >> 3 = 31, then 31 << 11 = 0xF800. A channel must not be wider than 8
        // bits, or the first shift count turns negative.
        return bits == 0 ? 0u : ((static_cast<uint32_t>(value) >> (8 - bits)) << shift) & mask;
    };
    colour = pack(s.backgroundRed, f->RedMask, f->RedBits, f->RedShift) |
             pack(s.backgroundGreen, f->GreenMask, f->GreenBits, f->GreenShift) |
             pack(s.backgroundBlue, f->BlueMask, f->BlueBits, f->BlueShift);
    ClearSoftImage(image, rect, colour);
    return 0;
}

int ClearTargetScreenWhole() { return ClearTargetScreenArea(nullptr); }

// ---- settings -------------------------------------------------------------------------------

int SetWaitForVSync(int flag) {
    if (LibraryStarted) return -1;
    // Stored the other way round; GetWaitForVSync turns it back. After the library has started,
    // the setting can no longer be changed.
    Screen.noVSyncWait = !flag;
    return 0;
}

int GetWaitForVSync() { return Screen.noVSyncWait ? 0 : 1; }

// The screen size goes in as given, even 0, and ScreenWidth and ScreenHeight put in the defaults
// on reading. The main screen size and the aspect size get 640 and 480 right here.
int SetMainScreenSize(int32_t width, int32_t height) {
    GraphicsSystem.screenWidth = width;
    GraphicsSystem.screenHeight = height;
    GraphicsSystem.mainScreenWidth = width > 0 ? width : 640;
    GraphicsSystem.mainScreenHeight = height > 0 ? height : 480;
    return SetDefaultAspectSize(GraphicsSystem.mainScreenWidth, GraphicsSystem.mainScreenHeight);
}

// Before the start the mode is just stored. Afterwards the graphics system is restarted and the
// mode then in force is compared with the one asked for: 0 if it was reached, -2 if the screen
// changed to 640 x 480 instead, -1 for bad arguments and other outcomes.
int SetScreenMode(int32_t width, int32_t height, int32_t depth, int32_t rate) {
    if (Emulate320x240) {
        width = 320;
        height = 240;
    } else if (width <= 0 || height <= 0) {
        return -1;
    }
    if (depth == 0) depth = 16;
    if (depth != 8 && depth != 16 && depth != 32) return -1;
    if (!LibraryUp()) {
        SetMainScreenSize(width, height);
        GraphicsSystem.refreshRate = rate;
        GraphicsSystem.colourDepth = depth;
        SetSoftScreenColorType(depth == 32);
        return 0;
    }
    const int32_t oldWidth = ScreenWidth(), oldHeight = ScreenHeight(), oldDepth = ScreenDepth();
    const int32_t oldRate = GraphicsSystem.refreshRate;
    // The result is not used, because the core returns 0 after starting a fallback as well. The
    // state read below shows what really came up.
    ChangeScreenModeCore(width, height, depth, 0, rate);
    const int32_t newWidth = ScreenWidth(), newHeight = ScreenHeight(), newDepth = ScreenDepth();
    const int32_t newRate = GraphicsSystem.refreshRate;
    const bool fullScreen = IsFullScreenMode() != 0;
    // A window has to match in depth and rate too; in full screen the size alone decides.
    if (newWidth == width && newHeight == height && (fullScreen || (newDepth == depth && newRate == rate)))
        return 0;
    // Say 1024 x 768 is asked for from 800 x 600. If the old mode comes back, nothing changed and
    // the result is -1; if full screen comes up in 640 x 480, it is -2.
    const bool changed = newWidth != oldWidth || newHeight != oldHeight || newDepth != oldDepth || newRate != oldRate;
    if (changed && newWidth == 640 && newHeight == 480 && (fullScreen || (newDepth == 16 && newRate == 0)))
        return -2;
    return -1;
}

int SetLowResolutionEmulation(int flag) {
    if (LibraryStarted) return -1;
    Emulate320x240 = flag;
    if (flag == 1) {
        // The flag must be set before this call, so that SetScreenMode takes its emulation branch.
        SetScreenMode(320, 240, GraphicsSystem.colourDepth, GraphicsSystem.refreshRate);
        Screen.scaleFilter = 1;
    }
    return 0;
}

int SetFullScreenScaleMode(int mode) {
    if (LibraryStarted) return -1;
    // The request stays as it is, while the mode in use may be changed by
    // SelectDisplayModeForScreen when nothing fits the request.
    Screen.scaleModeRequested = mode;
    Screen.scaleModeInUse = mode;
    return 0;
}

// The second parameter is ignored. Unlike the scale mode, the filter may be set while the library
// runs.
int SetFullScreenScaleFilter(int filter, int) {
    Screen.scaleFilter = filter;
    return 0;
}

int GetMainScreenSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = ScreenWidth();
    if (height != nullptr) *height = ScreenHeight();
    return 0;
}

int GetScreenModeSettings(int32_t* width, int32_t* height, int32_t* colourBits) {
    GetMainScreenSize(width, height);
    if (colourBits != nullptr) *colourBits = ScreenDepth();
    return 0;
}

int GetScreenColorBitDepth() { return ScreenDepth(); }

int IsFullScreenMode() { return IsWindowedMode() ? 0 : 1; }

int GetDisplayRefreshRate() {
    Platform::HWND window = GetLibraryWindowHandle();
    if (window == nullptr) return -1;
    Platform::HDC context = Platform::GetDC(window);
    if (context == nullptr) return -1;
    int rate = Platform::GetDeviceCaps(context, Platform::VREFRESH);
    Platform::ReleaseDC(window, context);
    // Windows may report 0 or 1 for a default rate instead of a frequency, so values under 20
    // count as unknown.
    return rate < 20 ? -1 : rate;
}

int SetGdiDrawingEnabled(int flag) {
    Screen.gdiDrawing = flag;
    // Window drawing shows over a full-screen device picture only in the
    // device's dialog-box mode: switched off, and on again when asked for.
    SetDialogModeOnBackEnd(0);
    if (flag == 1) SetDialogModeOnBackEnd(1);
    return 0;
}

int IsGdiDrawingEnabled() { return Screen.gdiDrawing; }

// The table is filled on the first call and stays, so the pointers returned are good for the whole
// run. An id outside 0 to 4 gives null.
const ColorFormatRecord* GetScreenColorFormatById(int id) {
    static ColorFormatRecord formats[5];
    static bool built = false;
    if (!built) {
        // By their masks, id 0 is 5-6-5 bits, 1 is 5-5-5 with the lowest bit unused and 2 is 5-5-5
        // with the highest bit unused. Ids 3 and 4 have 32 bits, with red and blue in the lowest
        // byte respectively.
        InitColorFormat(&formats[0], 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
        InitColorFormat(&formats[1], 16, 0xF800, 0x07C0, 0x003E, 0, 0, 0, 0);
        InitColorFormat(&formats[2], 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0);
        InitColorFormat(&formats[3], 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, 0, 0, 0);
        InitColorFormat(&formats[4], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0);
        built = true;
    }
    return id >= 0 && id < 5 ? &formats[id] : nullptr;
}

// ---- displays -------------------------------------------------------------------------------

int EnumerateDisplays() {
    // The list is read once and then reused; after ClearDisplayList the next query reads the
    // displays again.
    if (displaysEnumerated) return 0;
    LogWideText(u"ディスプレイ情報のセットアップ開始\n");
    IncreaseLogIndent();
    const int count = Platform::GetDisplayCount();
    LogFormatWide(u"モニターの数：%d  ディスプレイデバイスの数：%d", count, count);
    displays.clear();
    Screen.primaryDisplay = 0;
    for (int i = 0; i < count; ++i) {
        Platform::DisplayInfo info;
        // A display that cannot be read is left out, so an index into displays need not equal the
        // platform's i.
        if (!Platform::GetDisplayInfo(i, &info)) continue;
        // Modes of fewer than 16 bits are not entered, nor repeats.
        std::vector<Platform::DisplayMode> modes;
        for (const Platform::DisplayMode& m : info.Modes) {
            if (m.BitsPerPixel <= 15) continue;
            bool repeat = false;
            for (const Platform::DisplayMode& k : modes)
                repeat = repeat || (k.Width == m.Width && k.Height == m.Height && k.BitsPerPixel == m.BitsPerPixel &&
                                    k.RefreshRate == m.RefreshRate);
            if (!repeat) modes.push_back(m);
        }
        info.Modes = std::move(modes);
        // The size before push_back is the index this record is about to get. If display 0 could
        // not be read and display 1 is the primary one, primaryDisplay becomes 0.
        if (info.Primary) Screen.primaryDisplay = static_cast<int32_t>(displays.size());
        LogFormatWide(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", static_cast<int>(displays.size()),
                      info.Name.c_str(), Width(info.Bounds), Height(info.Bounds), info.BitsPerPixel,
                      info.RefreshRate);
        // Has to come after the logging, since info has given its contents away by then.
        displays.push_back(std::move(info));
    }
    displaysEnumerated = true;
    DecreaseLogIndent();
    LogWideText(u"ディスプレイ情報のセットアップ完了\n");
    return 0;
}

void ClearDisplayList() {
    displays.clear();
    // Screen.chosenDisplay is kept; GetChosenDisplayIndex checks it against the new list.
    displaysEnumerated = false;
}

int GetDisplayListCount() {
    EnumerateDisplays();
    return static_cast<int>(displays.size());
}

const Platform::DisplayInfo* GetDisplayRecord(int index) {
    EnumerateDisplays();
    if (index < 0 || index >= static_cast<int>(displays.size())) return nullptr;
    return &displays[index];
}

int GetDisplayModeCount() {
    if (EnumerateDisplays() != 0) return -1;
    return static_cast<int>(displays.size());
}

int GetDisplayModeCountOf(int display) {
    const Platform::DisplayInfo* record = GetDisplayRecord(display);
    return record != nullptr ? static_cast<int>(record->Modes.size()) : -1;
}

int GetDisplayModeInfo(DisplayModeInfo* out, int modeIndex, int display) {
    if (out == nullptr) return -1;
    *out = {-1, -1, -1, -1};
    // out already holds -1 in each field, so a caller that overlooks the failure does not read old
    // values.
    const Platform::DisplayInfo* record = GetDisplayRecord(display);
    if (record == nullptr || modeIndex < 0 || modeIndex >= static_cast<int>(record->Modes.size())) return -1;
    const Platform::DisplayMode& m = record->Modes[modeIndex];
    *out = {m.Width, m.Height, m.BitsPerPixel, m.RefreshRate};
    return 0;
}

int SelectDisplayIndex(int index) {
    EnumerateDisplays();
    const int count = static_cast<int>(displays.size());
    // A negative index asks for the display under the cursor. If the cursor is on none, the call
    // fails and the earlier choice stays.
    if (index < 0) {
        Platform::POINT cursor = {0, 0};
        Platform::GetCursorPos(&cursor);
        index = -1;
        for (int i = 0; i < count && index < 0; ++i) {
            const Platform::RECT& b = displays[i].Bounds;
            // Right and bottom edges belong to the next display: with two 1920 wide ones side by
            // side, x = 1920 is on the second.
            if (cursor.x >= b.left && cursor.x < b.right && cursor.y >= b.top && cursor.y < b.bottom) index = i;
        }
        if (index < 0) return -1;
    } else if (index >= count) {
        return -1;
    }
    Screen.displayChosen = 1;
    Screen.chosenDisplay = index;
    return 0;
}

int GetChosenDisplayIndex() {
    EnumerateDisplays();
    // A choice made against an earlier, longer list falls back to the primary
    // display rather than reading past the records.
    if (Screen.displayChosen && Screen.chosenDisplay >= 0 && Screen.chosenDisplay < static_cast<int>(displays.size()))
        return Screen.chosenDisplay;
    // An empty list gives 0, so callers must still check the index, as DisplayInUse does.
    return Screen.primaryDisplay < static_cast<int>(displays.size()) ? Screen.primaryDisplay : 0;
}

// ---- modes ----------------------------------------------------------------------------------

int SelectDisplayModeForScreen() {
    // Request 1 looks for a mode that is a whole multiple of the screen, 0 takes the display's
    // present size and 2 the largest mode. A request that finds nothing falls from 1 to 0 and from
    // 0 to 2, and scaleModeInUse records where it ended.
    const int32_t screenW = ScreenWidth(), screenH = ScreenHeight(), depth = ScreenDepth();
    const Platform::DisplayInfo* display = DisplayInUse();
    DisplayModeInfo& chosen = Screen.chosenMode;
    int mode = Screen.scaleModeRequested;
    Screen.scaleModeInUse = mode;
    if (mode == 1) {
        // Three candidates, each stricter than the one before: any depth, the right depth, the
        // right depth and rate. Each keeps the smallest multiple.
        struct Match {
            int r = 0;
            const Platform::DisplayMode* m = nullptr;
        } any, withDepth, withRate;
        if (display != nullptr) {
            for (const Platform::DisplayMode& m : display->Modes) {
                // For a 640 x 480 screen 1280 x 960 is a multiple, while 1920 x 1080 drops out
                // because 1080 is not divisible by 480.
                if (m.Width % screenW != 0 || m.Height % screenH != 0) continue;
                const int r = m.Width / screenW;
                // Both sides need the same factor, or the picture would be distorted: 1280 x 480
                // gives 2 and 1.
                if (r <= 0 || m.Height / screenH != r) continue;
                if (any.m == nullptr || r < any.r) any = {r, &m};
                if (m.BitsPerPixel != depth) continue;
                if (withDepth.m == nullptr || r < withDepth.r) withDepth = {r, &m};
                // A refresh rate of 0 means that none was asked for, so each rate will do.
                if (GraphicsSystem.refreshRate != 0 && m.RefreshRate != GraphicsSystem.refreshRate) continue;
                if (withRate.m == nullptr || r < withRate.r) withRate = {r, &m};
                // A factor of 1 in the right depth and rate cannot be beaten.
                if (r == 1) break;
            }
        }
        const Match* pick = withRate.m != nullptr ? &withRate : (withDepth.m != nullptr ? &withDepth : &any);
        if (pick->m != nullptr) {
            chosen = {pick->m->Width, pick->m->Height, pick->m->BitsPerPixel, pick->m->RefreshRate};
            // Unscaled output stays only for an exact match. Otherwise the picture is stretched to
            // the mode and, the factor being whole and equal on both sides, fills it without bars.
            Screen.scaleModeInUse = (pick == &withRate && pick->r == 1) ? 1 : 2;
            return 0;
        }
        mode = 0;
        Screen.scaleModeInUse = 0;
    }
    if (mode == 0) {
        // The present size will do only if the screen fits into it, so the picture is not reduced
        // in this mode.
        if (display != nullptr && Width(display->Bounds) >= screenW && Height(display->Bounds) >= screenH) {
            chosen = {Width(display->Bounds), Height(display->Bounds), display->BitsPerPixel, display->RefreshRate};
            return 0;
        }
        mode = 2;
        Screen.scaleModeInUse = 2;
    }
    // Mode 2: the largest mode, or the largest of the screen's depth when that
    // is as large.
    const Platform::DisplayMode* largest = nullptr;
    const Platform::DisplayMode* largestDepth = nullptr;
    if (display != nullptr) {
        auto area = [](const Platform::DisplayMode* m) { return static_cast<int64_t>(m->Width) * m->Height; };
        for (const Platform::DisplayMode& m : display->Modes) {
            if (largest == nullptr || area(&m) > area(largest)) largest = &m;
            if (m.BitsPerPixel == depth && (largestDepth == nullptr || area(&m) > area(largestDepth)))
                largestDepth = &m;
        }
        if (largestDepth != nullptr && area(largestDepth) >= area(largest)) largest = largestDepth;
    }
    // -1 in all fields means that no mode was found; ChangeDisplayMode then refuses it by its
    // colour bits.
    chosen = largest != nullptr ? DisplayModeInfo{largest->Width, largest->Height, largest->BitsPerPixel,
                                                  largest->RefreshRate}
                                : DisplayModeInfo{-1, -1, -1, -1};
    return 0;
}

// Finds the largest centred rectangle of the screen's shape inside the display area. Modes other
// than 0 and 2 do not use it and leave it as it was.
int UpdateScaledScreenRect() {
    const int mode = Screen.scaleModeInUse;
    if (mode != 0 && mode != 2) return 0;
    int64_t areaW, areaH;
    if (mode == 2) {
        areaW = Screen.chosenMode.Width;
        areaH = Screen.chosenMode.Height;
    } else {
        const Platform::DisplayInfo* display = DisplayInUse();
        if (display == nullptr) return -1;
        areaW = Width(display->Bounds);
        areaH = Height(display->Bounds);
    }
    const int64_t screenW = ScreenWidth(), screenH = ScreenHeight();
    // The full height is tried first. A 640 x 480 screen on 1920 x 1080 gives w = 1080 * 640 / 480
    // = 1440 and the rectangle (240, 0)-(1680, 1080). On 1280 x 1024 w would be 1365, so the full
    // width is taken: h = 1280 * 480 / 640 = 960, with 32 lines left above and below.
    int64_t w = areaH * screenW / screenH, h = areaH;
    if (w >= areaW) {
        w = areaW;
        h = areaW * screenH / screenW;
    }
    Platform::RECT& r = Screen.scaledRect;
    r.left = static_cast<int32_t>((areaW - w) / 2);
    r.top = static_cast<int32_t>((areaH - h) / 2);
    r.right = static_cast<int32_t>(r.left + w);
    r.bottom = static_cast<int32_t>(r.top + h);
    return 0;
}

// Takes off the origin and the bars, then scales. With 640 x 480 on 1920 x 1080 and the origin at
// 0, x = 960 becomes (960 - 240) * 640 / 1440 = 320. Positions on the bars come out negative or
// past the screen's edge.
int ClientToScreenPos(int x, int y, int* outX, int* outY) {
    int64_t rx, ry;
    if (Screen.scaleModeInUse == 0 || Screen.scaleModeInUse == 2) {
        if (UpdateScaledScreenRect() != 0) return -1;
        const Platform::RECT& r = Screen.scaledRect;
        if (Width(r) == 0 || Height(r) == 0) return -1;
        rx = (static_cast<int64_t>(x) - Screen.originX - r.left) * ScreenWidth() / Width(r);
        ry = (static_cast<int64_t>(y) - Screen.originY - r.top) * ScreenHeight() / Height(r);
    } else {
        rx = static_cast<int64_t>(x) - Screen.originX;
        ry = static_cast<int64_t>(y) - Screen.originY;
    }
    if (outX != nullptr) *outX = HeldInt(rx);
    if (outY != nullptr) *outY = HeldInt(ry);
    return 0;
}

// The way back for the same sizes: x = 320 becomes 320 * 1440 / 640 + 240 = 960.
int ScreenToClientPos(int x, int y, int* outX, int* outY) {
    int64_t rx = x, ry = y;
    if (Screen.scaleModeInUse == 0 || Screen.scaleModeInUse == 2) {
        if (UpdateScaledScreenRect() != 0) return -1;
        const Platform::RECT& r = Screen.scaledRect;
        rx = static_cast<int64_t>(x) * Width(r) / ScreenWidth() + r.left;
        ry = static_cast<int64_t>(y) * Height(r) / ScreenHeight() + r.top;
    }
    if (outX != nullptr) *outX = HeldInt(rx);
    if (outY != nullptr) *outY = HeldInt(ry);
    return 0;
}

int ConvertDisplayToScreenPoint(int x, int y, int* screenX, int* screenY) {
    if (Screen.scaleModeInUse != 0 && Screen.scaleModeInUse != 2) return ClientToScreenPos(x, y, screenX, screenY);
    if (UpdateScaledScreenRect() != 0) return -1;
    const Platform::RECT& r = Screen.scaledRect;
    const int64_t w = Width(r), h = Height(r);
    if (w == 0 || h == 0) return -1;
    // A display pixel reads as the game pixel that ScreenToClientPos places
    // on it: the last one whose first display pixel is at or before it. The
    // plain truncation of ClientToScreenPos reads the first display pixel of
    // a game pixel as the one before whenever the scale is not whole, so a
    // pointer the game puts would come back a pixel short.
    const auto owner = [](int64_t offset, int64_t screenSize, int64_t scaledSize) {
        // At 1440 display pixels for 640, game pixel 1 starts at display pixel 2. Offset 2 gives n
        // = 3 * 640 - 1 = 1919 and 1919 / 1440 = 1, where the plain conversion has 1280 / 1440 =
        // 0.
        const int64_t n = (offset + 1) * screenSize - 1;
        // Division rounds towards 0, so a negative n needs its own form to round down: offset -1
        // gives n = -1 and the result -1. Otherwise the bar's pixel next to the picture would read
        // as game pixel 0.
        return n >= 0 ? n / scaledSize : -((-n + scaledSize - 1) / scaledSize);
    };
    const int64_t rx = owner(static_cast<int64_t>(x) - Screen.originX - r.left, ScreenWidth(), w);
    const int64_t ry = owner(static_cast<int64_t>(y) - Screen.originY - r.top, ScreenHeight(), h);
    if (screenX != nullptr) *screenX = HeldInt(rx);
    if (screenY != nullptr) *screenY = HeldInt(ry);
    return 0;
}

// Ends the graphics system and starts it again in the new mode. For a size, depth or rate, -1
// keeps the present value. A started fallback also returns 0, so callers must read the resulting
// mode themselves.
int ChangeScreenModeCore(int32_t width, int32_t height, int32_t depth, int32_t force, int32_t rate) {
    ScreenModeChanging = 1;
    struct Clear {
        ~Clear() { ScreenModeChanging = 0; }
    } clearFlag;
    const int32_t oldWidth = GraphicsSystem.screenWidth, oldHeight = GraphicsSystem.screenHeight;
    const int32_t oldDepth = GraphicsSystem.colourDepth, oldRate = GraphicsSystem.refreshRate;
    if (width == -1) width = oldWidth;
    if (height == -1) height = oldHeight;
    if (depth == -1) depth = oldDepth;
    if (rate == -1) rate = oldRate;
    if (force == 0 && width == oldWidth && height == oldHeight && depth == oldDepth && rate == oldRate) return 0;
    LogWideText(u"画面モード変更処理を開始します\n");
    LogIndent indent;
    // The restart makes the fonts anew: the default font's settings go over it.
    struct {
        char16_t face[256];
        int size, thickness, kind, charSet, edge, italic, spacing;
    } font = {};
    // Read before EndGraphicsSystem, while the default font still exists.
    const int defaultFont = GraphicsSystem.started ? GetLibraryDefaultFont() : -1;
    const bool fontKept = defaultFont != -1 &&
                          GetFontStateOfHandle(font.face, &font.size, &font.thickness, defaultFont, &font.kind,
                                               &font.charSet, &font.edge, &font.italic) == 0;
    if (fontKept) font.spacing = GetFontSpacingOfHandle(defaultFont);
    if (!LibraryUp()) return 0;
    if (GraphicsSystem.started) {
        // Pending model drawing is flushed while the models still exist, and the models go while
        // the graphics system still runs.
        FlushPendingModelIfAny();
        DeleteAllModelHandles();
        DeleteAllLive2DModelHandles();
        EndGraphicsSystem();
    }
    auto apply = [](int32_t w, int32_t h, int32_t d, int32_t r) {
        SetMainScreenSize(w, h);
        GraphicsSystem.refreshRate = r;
        GraphicsSystem.colourDepth = d;
        SetSoftScreenColorType(d == 32);
    };
    apply(width, height, depth, rate);
    // An earlier start may have left a fallback in use; the new one begins from the request again.
    Screen.scaleModeInUse = Screen.scaleModeRequested;
    if (fontKept) {
        SetDefaultFontState(font.face, font.size, font.thickness, font.kind, font.charSet, font.edge, font.italic);
        SetDefaultFontSpacing(font.spacing);
    }
    if (StartGraphicsSystem() != 0) {
        bool started = false;
        // A 320 x 240 screen that does not start is tried once more as 640 x 480 with emulation
        // on.
        if (width == 320 && height == 240) {
            SetMainScreenSize(640, 480);
            Emulate320x240 = 1;
            started = StartGraphicsSystem() == 0;
        }
        // The mode before the change comes first, then 640 x 480 in 16 and in 32 bits without a
        // set rate. The loop ends with the first one that starts.
        const int32_t fallbacks[3][4] = {{oldWidth, oldHeight, oldDepth, oldRate}, {640, 480, 16, 0}, {640, 480, 32, 0}};
        for (int i = 0; i < 3 && !started; ++i) {
            apply(fallbacks[i][0], fallbacks[i][1], fallbacks[i][2], fallbacks[i][3]);
            started = StartGraphicsSystem() == 0;
        }
        if (!started) {
            LogWideText(u"予期せぬ画面モード変更不能現象が起きました2\n");
            return -1;
        }
    }
    if (IsWindowedMode() && WinData.MainWindow != nullptr) ApplyWindowStyle(0);
    LogWideText(u"画面モード変更処理は正常に終了しました\n");
    PumpMessages();
    // The draw target goes back on slot 0; the other slots start empty.
    DrawState& s = GraphicsDrawState;
    SetRenderTargetSlot(0, s.renderTargets[0], s.surfaceIndex[0], s.mipLevel[0]);
    if (GraphicsSystem.hardwareActive)
        for (int slot = 1; slot < GraphicsSystem.renderTargetCount; ++slot) ClearRenderTargetSlot(slot);
    ApplyDragFileAcceptance();
    return 0;
}

int ChangeDisplayMode() {
    LogFormatWide(u"画面モードの変更処理を開始します %u x %u  %u bit ", static_cast<unsigned>(ScreenWidth()),
                  static_cast<unsigned>(ScreenHeight()), static_cast<unsigned>(ScreenDepth()));
    LogIndent indent;
    SelectDisplayModeForScreen();
    if (Screen.chosenMode.ColorBits != 16 && Screen.chosenMode.ColorBits != 32) {
        LogWideText(u"失敗しました\n");
        LogErrorTextWide(0x1020003, u"ＶｏＤｏｖライブラリが対応していない画面カラーモードが指定されました\n");
        return -1;
    }
    LogWideText(u"画面解像度を変更します... ");
    Platform::DEVMODEA mode = {};
    mode.dmSize = 156;
    mode.dmFields = Platform::DM_BITSPERPEL | Platform::DM_PELSWIDTH | Platform::DM_PELSHEIGHT;
    mode.dmBitsPerPel = static_cast<uint32_t>(ScreenDepth());
    mode.dmPelsWidth = static_cast<uint32_t>(Screen.chosenMode.Width);
    mode.dmPelsHeight = static_cast<uint32_t>(Screen.chosenMode.Height);
    if (GraphicsSystem.refreshRate != 0) {
        mode.dmFields |= Platform::DM_DISPLAYFREQUENCY;
        mode.dmDisplayFrequency = static_cast<uint32_t>(GraphicsSystem.refreshRate);
    }
    if (Platform::ChangeDisplaySettingsA(&mode, Platform::CDS_FULLSCREEN) != Platform::DISP_CHANGE_SUCCESSFUL) {
        // The refresh rate is the first thing given up. It is cleared in GraphicsSystem too, so
        // later reads do not show a rate that was refused.
        mode.dmFields &= ~Platform::DM_DISPLAYFREQUENCY;
        mode.dmDisplayFrequency = 0;
        GraphicsSystem.refreshRate = 0;
        if (Platform::ChangeDisplaySettingsA(&mode, 0) != Platform::DISP_CHANGE_SUCCESSFUL) {
            bool done = false;
            // 32 bits in place of the depth asked for is tried only for the software screen, whose
            // GDI copy converts the colours.
            if (GraphicsSystem.softwareRequested || !GraphicsSystem.hardwareActive) {
                mode.dmBitsPerPel = 32;
                done = Platform::ChangeDisplaySettingsA(&mode, 0) == Platform::DISP_CHANGE_SUCCESSFUL;
            }
            if (!done) {
                LogErrorTextWide(0x1020004, u"画面モードの変更に失敗しました\n");
                return -1;
            }
        }
    }
    Screen.displayModeChanged = 1;
    LogWideText(u"成功しました\n");
    Screen.fullDisplayClearCount = 10;
    return 0;
}

// ---- work buffers ---------------------------------------------------------------------------

int ReserveDrawWorkBuffer(int index, size_t size) {
    if (index < 0 || index > 2) return -1;
    WorkBuffer& b = workBuffers[index];
    if (b.block != nullptr && b.size >= size) return 0;
    // The block may move, so pointers fetched earlier from GetDrawWorkBuffer are no longer good
    // once it grows. The result goes into a separate variable because a failed resize must not
    // lose the old block.
    void* grown = REALLOC_TAGGED(b.block, size);
    if (grown == nullptr) return -1;
    b.block = grown;
    b.size = size;
    return 0;
}

// Null for a bad index and for a buffer not reserved yet.
void* GetDrawWorkBuffer(int index) { return index >= 0 && index <= 2 ? workBuffers[index].block : nullptr; }

void FreeDrawWorkBuffers() {
    for (WorkBuffer& b : workBuffers) {
        if (b.block != nullptr) FREE_TAGGED(b.block);
        // Pointer and size go back to zero together, so a later reserve allocates afresh.
        b = {};
    }
}

}  // namespace VoDov
