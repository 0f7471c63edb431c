/*
 * Runs the program's main window from start to shutdown and turns its messages into library state.
 * StartWindowSystem resets the shared WinData, starts the loader and file parts, chooses a clock,
 * creates the window and starts the loader threads last; StopWindowSystem closes the window first
 * and then takes those parts down. Between the two, MainWindowProc offers a message to the game's
 * hook, then passes it to a small handler that queues characters, records mouse and touch input or
 * changes the activation state. Activation changes that arrive during message pumping wait in a
 * ring inside WinData, while others run at once. Flags in WinData such as Creating, MovePause,
 * ClosingPosted and Destroyed keep these paths from repeating or disturbing one another.
 */
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/DxIntRange.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxNetwork.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/System.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

namespace {
// The end of a MIDI play reported by the media control interface.
constexpr UINT MM_MCINOTIFY = 953;
}  // namespace

// Shared by the functions here without a lock. StartWindowSystem zeroes all of it except Settings,
// so a value that must be chosen before the start belongs in Settings.
WindowData WinData;

namespace {

constexpr char16_t DefaultClassName[] = u"D123987X";
constexpr char16_t DefaultCaption[] = u"VoDov";
constexpr int32_t WindowsVersion10 = 268;
constexpr UINT MessageInputHookA = WM_USER + 0x6F;
constexpr UINT MessageInputHookB = WM_USER + 0x70;
constexpr UINT MessageSocket = 1285;

// Copies at most units - 1 characters and then terminates: with units 4, "abcdef" becomes "abc".
// The terminator is written even when nothing is copied, so units must be at least 1.
void CopyWide(char16_t* destination, size_t units, const char16_t* source) {
    size_t i = 0;
    for (; i + 1 < units && source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
}

void SetQuitAndEndRequest() {
    WinData.QuitFlag = 1;
    RequestLibraryEnd();
}

// Run once when the user starts moving the window or opens its menus.
void PauseForMoveOrMenu() {
    // MovePause lets the pause happen once although several messages lead here, for example a
    // right press on the frame followed by the menu loop. Full screen has no such pause.
    if (!WinData.Settings.WindowModeFlag || WinData.MovePause) return;
    WinData.MovePause = 1;
    // A wParam of 0 means inactive. The pause takes effect at once, while the matching resume goes
    // through QueueWindowActivation and may wait.
    HandleWindowActivation(0, 0, 0, 1);
}

// Also called for WM_SETCURSOR, so it must cost nothing when no pause is open.
void ResumeAfterMoveOrMenu() {
    if (!WinData.MovePause) return;
    WinData.MovePause = 0;
    QueueWindowActivation(1, 0, 0, 1);
}

void HandlePaint() {
    if (!WinData.Settings.WindowModeFlag) return;
    WinData.InPaint = 1;
    WinData.PaintArrived = 1;
    // Before the start there is nothing to show; the window keeps its colour.
    // An exposure always covers the whole client area here.
    if (LibraryStarted && GetDrawTargetScreen() == -2) {
        // The vertical sync wait is switched off for this one refresh, so the window procedure is
        // not held up by it, and the game's own setting is put back afterwards.
        int wait = GetWaitForVSync();
        SetWaitForVSync(0);
        RefreshScreen();
        SetWaitForVSync(wait);
    }
    WinData.InPaint = 0;
}

// The editing keys as control codes of the character buffer.
uint32_t EditingKeyCode(uintptr_t key) {
    // A result of 0 means the key is not an editing key and HandleKeyDown ignores it. Apart from
    // 0x10, these codes are ones that HandleChar refuses, so they reach the buffer only through
    // key-down messages.
    switch (key) {
    case VK_DELETE: return 0x10;
    case VK_LEFT: return 0x1D;
    case VK_RIGHT: return 0x1C;
    case VK_UP: return 0x1E;
    case VK_DOWN: return 0x1F;
    case VK_HOME: return 0x1A;
    case VK_END: return 0x19;
    case VK_PRIOR: return 0x17;
    case VK_NEXT: return 0x15;
    default: return 0;
    }
}

void HandleKeyDown(uintptr_t key) {
    if (IsCharInputBufferFull()) return;
    // While the IME is busy, the arrows and similar keys belong to the composition and must not
    // also move the game's cursor.
    if (WindowsVersionCode >= WindowsVersion10 && ImeBusyFlag) return;
    uint32_t code = EditingKeyCode(key);
    if (code == 0) return;
    // Auto-repeat of an editing key is held to one code per 40 ms.
    int32_t now = GetTickCountMs();
    if (WindowsVersionCode >= WindowsVersion10 && code == WinData.LastQueuedCode &&
        now - WinData.LastQueuedTime <= 40)
        return;
    // The last code and its time are stored only when the buffer took the code, so a refused one
    // does not hold back the next attempt. HandleChar shares both fields.
    if (QueueInputCharacter(static_cast<char16_t>(code)) == 0) {
        WinData.LastQueuedCode = code;
        WinData.LastQueuedTime = now;
    }
}

void HandleChar(uintptr_t wParam) {
    uint32_t ch = static_cast<uint32_t>(wParam & 0xFFFF);
    if (WindowsVersionCode >= WindowsVersion10) {
        if (ImeBusyFlag) return;
        // With ImeInputFlag set, printable characters are dropped here, but control codes such as
        // backspace (8) still go on to the filter below.
        if (ImeInputFlag && ch >= 0x20) return;
    }
    // Line feed becomes carriage return before the filter, because 13 is on the accepted list and
    // 10 is not. Readers of the buffer then see a single code for a new line.
    if (ch == 10) ch = 13;
    bool accepted = ch >= 0x20;
    switch (ch) {
    // The control codes that may enter the buffer. Others below 0x20 are dropped, for example 2.
    case 1: case 3: case 8: case 9: case 13: case 16: case 22: case 24: case 27: accepted = true; break;
    default: break;
    }
    if (!accepted) return;
    // A desktop that repeats a held key faster than 25 times a second gets
    // one character per 40 ms. The millisecond clock runs on 31 bits.
    const int32_t now = GetTickCountMs();
    // The mask keeps the difference right when the clock wraps: from 0x7FFFFFF0 to 0x10 the masked
    // result is 32, so the repeat is still held back. A different character passes at once.
    if (WindowsVersionCode >= WindowsVersion10 && ch == WinData.LastQueuedCode &&
        ((now - WinData.LastQueuedTime) & 0x7FFFFFFF) < 40)
        return;
    if (QueueInputCharacter(static_cast<char16_t>(ch)) == 0) {
        WinData.LastQueuedCode = ch;
        WinData.LastQueuedTime = now;
    }
}

void HandleMouse(UINT message, intptr_t lParam) {
    // The halves are signed 16-bit values: a low word of 0xFFFF is -1, one pixel left of the
    // client area. Without the cast it would read as 65535.
    int clientX = static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam)));
    int clientY = static_cast<int16_t>(HiWord(static_cast<uintptr_t>(lParam)));
    int x = 0, y = 0;
    // The conversion wants screen coordinates, so the client origin kept in ClientOnScreen is
    // added first. The mouse position is therefore only as good as that rectangle.
    ConvertScreenToGamePoint(HeldInt(int64_t{clientX} + WinData.ClientOnScreen.left),
                             HeldInt(int64_t{clientY} + WinData.ClientOnScreen.top), &x, &y);
    int button = 0;
    bool press = false;
    switch (message) {
    case WM_LBUTTONDOWN: button = 1, press = true; break;
    case WM_LBUTTONUP: button = 1; break;
    case WM_RBUTTONDOWN: button = 2, press = true; break;
    case WM_RBUTTONUP: button = 2; break;
    case WM_MBUTTONDOWN: button = 4, press = true; break;
    case WM_MBUTTONUP: button = 4; break;
    default: break;
    }
    // Plain movement leaves button at 0 and records nothing. Presses go to both the log and the
    // event list, releases to the event list alone, where 0 marks a press and 1 a release.
    if (button != 0) {
        if (press) RecordMouseLogEntry(button, x, y);
        RecordMouseInputEvent(button, x, y, press ? 0 : 1, 0);
    }
    ApplyCursorRule();
}

void AddWheel(int32_t* total, uintptr_t wParam) {
    // The high word is signed: 0xFF88 is -120, a turn the other way.
    int32_t delta = static_cast<int16_t>(HiWord(wParam));
    // Turning back discards what has piled up, so the new direction shows at once: a total of 240
    // and a delta of -120 give -120, not 120. A delta of 120 would give 360.
    if ((delta < 0 && *total > 0) || (delta > 0 && *total < 0))
        *total = delta;
    else
        *total += delta;
}

void HandleTouch(uintptr_t wParam, intptr_t lParam) {
    UINT count = LoWord(wParam);
    if (count == 0) return;
    TOUCHINPUT local[16];
    TOUCHINPUT* inputs = local;
    // Up to 16 contacts fit on the stack. A larger message needs a heap block so that the whole
    // set can be fetched, though the record below still keeps at most 16 points.
    if (count > 16) {
        inputs = static_cast<TOUCHINPUT*>(ALLOC_TAGGED(sizeof(TOUCHINPUT) * count));
        if (inputs == nullptr) return;
    }
    auto handle = reinterpret_cast<HTOUCHINPUT>(lParam);
    if (GetTouchInputInfo(handle, count, inputs, sizeof(TOUCHINPUT))) {
        TouchInputRecord record = {};
        // Touch times are in milliseconds; the record's own time is in microseconds, while the
        // points keep milliseconds.
        record.Time = static_cast<int64_t>(inputs[0].dwTime) * 1000;
        for (UINT i = 0; i < count && record.PointCount < 16; ++i) {
            // A lifted contact is left out, so the record lists the fingers still down. When the
            // last one lifts, a record with PointCount 0 is sent, which tells the receiver that
            // none remain.
            if ((inputs[i].dwFlags & TOUCHEVENTF_UP) != 0) continue;
            TouchPoint& point = record.Points[record.PointCount++];
            point.Device = static_cast<int32_t>(reinterpret_cast<intptr_t>(inputs[i].hSource));
            point.Id = static_cast<int32_t>(inputs[i].dwID);
            // Touch positions are hundredths of a pixel on the screen. An x of 64050 with the
            // client area starting at 100 gives 640 - 100 = 540.
            point.X = HeldInt(int64_t{inputs[i].x / 100} - WinData.ClientOnScreen.left);
            point.Y = HeldInt(int64_t{inputs[i].y / 100} - WinData.ClientOnScreen.top);
            point.Time = static_cast<int32_t>(inputs[i].dwTime);
        }
        RecordTouchInput(&record);
        CloseTouchInputHandle(handle);
    }
    if (inputs != local) FREE_TAGGED(inputs);
}

void HandleDisplayChange(uintptr_t wParam) {
    // A depth change matters only to a window sharing the desktop. ModeChanging excludes changes
    // that come while the library is switching the mode itself.
    if (!WinData.Settings.WindowModeFlag || WinData.ModeChanging) return;
    int depth = static_cast<int>(wParam);
    if (depth == GetScreenColorBitDepth()) return;
    if (!HasGraphicsRestoreCallback() || depth == 24 || depth == 8) {
        LogWideText(u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
        // ClosingPosted is shared with the activation code and StopWindowSystem, so that they do
        // not post a second WM_CLOSE.
        if (!WinData.ClosingPosted) {
            WinData.ClosingPosted = 1;
            PostMessageW(WinData.MainWindow, WM_CLOSE, 0, 0);
        }
        return;
    }
    ResumeAllMovies();
}

}  // namespace

// ---- start and end ------------------------------------------------------------

void SetDefaultWindowClassName() {
    // A name already present is kept. The name also serves the double-start test, so two programs
    // with the same caption set count as the same one.
    if (WinData.ClassName[0] != 0) return;
    CopyWide(WinData.ClassName, 256, WinData.Settings.CaptionSet ? WinData.Settings.Caption : DefaultClassName);
}

// Returns 0 when the window and the loader threads are up, or -1 with the end of the library
// requested. The calling thread becomes the main thread.
int StartWindowSystem() {
    // Choices made before the start live in Settings and must survive the clearing of everything
    // else, hence the copy out and back.
    WindowSettings settings = WinData.Settings;
    std::memset(static_cast<void*>(&WinData), 0, sizeof WinData);
    WinData.Settings = settings;

    WinData.Instance = nullptr;
    WinData.MainThreadId = GetCallingThreadId();
    StartASyncLoad(WinData.MainThreadId);
    StartFileSystem();
    SetDefaultWindowClassName();

    // Memory figures of the machine, looked up by name as on systems that
    // may lack the call.
    if (WindowsVersionCode >= 262) {
        using MemoryStatusFunc = Platform::BOOL (*)(Platform::MEMORYSTATUSEX*);
        Platform::HMODULE kernel = Platform::LoadLibraryA("Kernel32.dll");
        MemoryStatusFunc status = kernel != nullptr ? reinterpret_cast<MemoryStatusFunc>(
                                                          Platform::GetProcAddress(kernel, "GlobalMemoryStatusEx"))
                                                    : nullptr;
        Platform::MEMORYSTATUSEX memory{};
        // GlobalMemoryStatusEx requires the structure size to be filled in before the call and
        // fails without it.
        memory.dwLength = sizeof memory;
        if (status != nullptr && status(&memory))
            LogFormatWide(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(memory.ullTotalPhys) / 1048576.0,
                          static_cast<double>(memory.ullAvailPhys) / 1048576.0);
    }

    // The clocks: use whichever of the millisecond timer and the counter
    // moves more often.
    InitPerformanceCounter();
    EnsureWinAPITable();
    // These values stand when timeGetDevCaps is not available, giving a period of 1 ms.
    Platform::TIMECAPS caps = {1, 1000};
    if (WinAPI.timeGetDevCapsFunc != nullptr) WinAPI.timeGetDevCapsFunc(&caps, sizeof caps);
    // The period is kept because timeEndPeriod must later be given the same value. It is requested
    // before the measurement, so the timer is judged at its finest step.
    WinData.TimerPeriod = caps.wPeriodMin;
    if (WinAPI.timeBeginPeriodFunc != nullptr) WinAPI.timeBeginPeriodFunc(WinData.TimerPeriod);
    if (HasPerformanceCounter) {
        LogWideText(u"タイマーの精度を検査します\n");
        int timerChanges = 0, counterChanges = 0;
        int32_t start = GetTickCountMs();
        int32_t lastTick = start;
        int64_t lastCount = ReadRawPerformanceCounter();
        // Ends after one second or as soon as either clock has changed 60 times. If the counter
        // moves on each read and the timer once per millisecond, the counter gets to 60 first.
        while (GetTickCountMs() - start < 1000 && timerChanges < 60 && counterChanges < 60) {
            int32_t tick = GetTickCountMs();
            int64_t count = ReadRawPerformanceCounter();
            if (tick != lastTick) ++timerChanges, lastTick = tick;
            if (count != lastCount) ++counterChanges, lastCount = count;
        }
        LogFormatWide(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timerChanges,
                      counterChanges);
        // A tie keeps the performance counter; only a timer that changed more often turns it off.
        if (timerChanges > counterChanges) {
            LogFormatWide(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(WinData.TimerPeriod));
            HasPerformanceCounter = 0;
        } else {
            LogFormatWide(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                          static_cast<double>(PerformanceCounterFrequency) / 1000.0);
        }
    }
    MT_Seed(static_cast<uint32_t>(GetTickCountMs()));

    // Stays off while the window lives. StopWindowSystem turns it on again, and so do the two
    // early failure exits below.
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_SENDCHANGE);

    LogWideText(u"ソフトの二重起動検査... ");
    // The test looks for a window of the same class, so it must come before this program creates
    // its own, which it would otherwise find.
    if (FindWindowW(WinData.ClassName, nullptr) != nullptr) {
        LogErrorTextWide(0x1010002, u"二重起動されています、ソフトを終了します\n");
        SetQuitAndEndRequest();
        SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_SENDCHANGE);
        return -1;
    }
    LogWideText(u"二重起動はされていませんでした\n");

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    // A lambda without captures converts to the plain function pointer the class needs, and it
    // bridges the platform's message types to the integer types of MainWindowProc.
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return MainWindowProc(window, message, wParam, lParam);
    };
    windowClass.hInstance = WinData.Instance;
    int iconId = WinData.Settings.IconId != 0 ? WinData.Settings.IconId : 32512;
    windowClass.hIcon = LoadIconW(WinData.Instance, MakeIntResourceW(iconId));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = WinData.ClassName;
    LogWideText(u"ウインドウクラスを登録します... ");
    if (RegisterClassExW(&windowClass) == 0)
        SetQuitAndEndRequest();
    else
        LogWideText(u"登録に成功しました\n");

    if (!WinData.Settings.CaptionSet) CopyWide(WinData.Settings.Caption, 256, DefaultCaption);
    // Unless the game chose otherwise, the cursor is shown in a window and hidden in full screen.
    if (!WinData.Settings.CursorVisibleSet) WinData.Settings.CursorVisible = WinData.Settings.WindowModeFlag;

    const DisplayInfo* display = GetDisplayRecord(GetChosenDisplayIndex());
    RECT bounds = display != nullptr ? display->Bounds : RECT{0, 0, 640, 480};
    // A scale set by the game wins over the display's DPI.
    if (!WinData.Settings.ScaleSet && display != nullptr && (display->DpiX != 96 || display->DpiY != 96)) {
        // 96 DPI is scale 1, so a display at 144 DPI gives 1.5.
        SetWindowScaleRate(display->DpiX / 96.0, display->DpiY / 96.0);
    }
    int32_t screenWidth = 0, screenHeight = 0;
    GetWindowBaseSize(&screenWidth, &screenHeight);
    // Creating the window can send activation messages before the rest is ready. While this flag
    // is set they are not queued, and HandleWindowActivation merely notes the state.
    WinData.Creating = 1;
    if (WinData.Settings.WindowModeFlag) {
        LogWideText(u"ウインドウモード起動用のウインドウを作成します\n");
        const WindowStyleRecord& kind = WindowStyleTable[WinData.Settings.StyleKind];
        DWORD style = kind.Style | (WinData.Settings.VisibleStyleFlag ? WS_VISIBLE : 0) |
                      (WinData.Settings.SizeChangeFlag ? WS_THICKFRAME : 0);
        double scaleX = 1.0, scaleY = 1.0;
        GetWindowScaleRate(&scaleX, &scaleY);
        int clientWidth = HeldTrunc(screenWidth * scaleX);
        int clientHeight = HeldTrunc(screenHeight * scaleY);
        RECT outer = {0, 0, clientWidth, clientHeight};
        // Grows the client rectangle by the frame. For a 640x480 client with 8 pixel borders and a
        // 31 pixel top, outer becomes {-8, -31, 648, 488}, so FrameWidths is {8, 31, 8, 8} and the
        // window measures 656x519.
        AdjustWindowRectEx(&outer, style, FALSE, kind.ExStyle);
        WinData.FrameWidths = RECT{-outer.left, -outer.top, outer.right - clientWidth, outer.bottom - clientHeight};
        int width = outer.right - outer.left;
        int height = outer.bottom - outer.top;
        // Centres the whole window, frame included, on the chosen display: 656 wide on a display
        // of 1920 starts 632 from its left edge. A position set by the game replaces this.
        int x = bounds.left + ((bounds.right - bounds.left) - width) / 2;
        int y = bounds.top + ((bounds.bottom - bounds.top) - height) / 2;
        if (WinData.Settings.PositionSet) x = WinData.Settings.PositionX, y = WinData.Settings.PositionY;
        WinData.MainWindow = CreateWindowExW(kind.ExStyle, WinData.ClassName, WinData.Settings.Caption, style, x, y,
                                             width, height, nullptr, nullptr, WinData.Instance, nullptr);
    } else {
        LogWideText(u"フルスクリーンモード用のウインドウを作成します\n");
        WinData.MainWindow =
            CreateWindowExW(WS_EX_TOPMOST, WinData.ClassName, WinData.Settings.Caption, WS_POPUP, bounds.left,
                            bounds.top, screenWidth, screenHeight, nullptr, nullptr, WinData.Instance, nullptr);
    }
    if (WinData.MainWindow == nullptr) {
        SetQuitAndEndRequest();
        // The window system's reason is the caller's to show
        // (Platform::LastWindowCreationError); the game's box gives it, on
        // stderr where no box can be shown.
        LogErrorTextWide(0x1010003, u"ウインドウの作成に失敗しました\n");
        WinData.Creating = 0;
        UnregisterClassW(WinData.ClassName, WinData.Instance);
        SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_SENDCHANGE);
        return -1;
    }
    LogWideText(u"ウインドウの作成に成功しました\n");

    LogWideText(u"ウインドウを表示します\n");
    ShowWindow(WinData.MainWindow, WindowStyleTable[WinData.Settings.StyleKind].Show);
    UpdateWindow(WinData.MainWindow);
    // Without this registration Windows does not send WM_TOUCH to the window.
    RegisterTouchWindow(WinData.MainWindow, 0);

    WinData.ClosingPosted = 0;
    WinData.Destroyed = 0;
    // The window counts as active from here, so a later activation message that says the same
    // changes nothing.
    WinData.Active = 1;

    if (!WinData.Settings.WindowModeFlag) {
        LogWideText(u"カーソルを不可視にしました\n");
        SetCursor(nullptr);
    }
    // Text input stays on for the window here: without it no typed
    // characters arrive at all, and the composition is the desktop's own.
    LogWideText(u"ＩＭＥを無効にしました\n");
    // Mouse and touch conversion depend on this rectangle; afterwards WM_MOVE keeps it current.
    if (WinData.Settings.WindowModeFlag) UpdateClientOnScreen();

    SetMouseCursorVisible(WinData.Settings.CursorVisible);
    WinData.ClosingState = 0;

    SetWindowPos(WinData.MainWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    FitWindowSize();
    WinData.Creating = 0;
    // The chosen position has been used for this creation and must not be taken for a new request
    // later.
    WinData.Settings.PositionSet = 0;
    ApplyDragFileAcceptance();

    // On failure the window already exists and is left open. MainWindow is set, so
    // StopWindowSystem can still take everything down.
    if (StartASyncLoadThreads(LogicalProcessorCount) < 0) {
        LogErrorTextWide(0x1010004, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        SetQuitAndEndRequest();
        return -1;
    }
    return 0;
}

int StopWindowSystem() {
    // MainWindow is cleared at the end, so a second call, or one after a failed creation, returns
    // here.
    if (WinData.MainWindow == nullptr) return 0;
    LogWideText(u"ウィンドウ関連の終了処理... ");
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_SENDCHANGE);
    SetMouseCursorVisible(1);
    if (!WinData.ClosingPosted) {
        WinData.ClosingPosted = 1;
        PostMessageW(WinData.MainWindow, WM_CLOSE, 0, 0);
    }
    // WM_DESTROY sets Destroyed, which ends the wait. A nonzero result from PumpMessages ends it
    // too, so the window may still exist afterwards.
    while (!WinData.Destroyed && PumpMessages() == 0) {
    }
    // A window that a hook kept open goes now.
    if (IsWindow(WinData.MainWindow)) DestroyWindow(WinData.MainWindow);
    // Windows refuses to unregister a class that still has a window, so this follows the
    // destruction.
    UnregisterClassW(WinData.ClassName, WinData.Instance);
    ReleaseAllKeyInputs();
    // The loader threads stop before the file system does, so that none is left reading through
    // it.
    StopASyncLoadThreads();
    StopFileSystem();
    StopASyncLoad();
    if (WinAPI.timeEndPeriodFunc != nullptr) WinAPI.timeEndPeriodFunc(WinData.TimerPeriod);
    WinData.MainWindow = nullptr;
    // The step's line ends here, as the other parts' ending lines do.
    LogWideText(u"完了\n");
    return 0;
}

// ---- window procedure -----------------------------------------------------------

intptr_t MainWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    EnsureWinAPITable();
    if (WinData.Settings.Hook != nullptr) {
        // Cleared before the hook runs, so its result counts only if the hook called
        // SetHookMessageHandled this time. A message sent to this window from inside the hook
        // comes back through here and clears the flag, so the hook should set it last.
        WinData.HookHandled = 0;
        intptr_t result = WinData.Settings.Hook(window, message, wParam, lParam);
        if (WinData.HookHandled) return result;
    }

    switch (message) {
    case WM_DESTROY:
        LogWideText(u"ウインドウが破棄されようとしています\n");
        WinData.Destroyed = 1;
        PostQuitMessage(0);
        SetQuitAndEndRequest();
        LogWideText(u"ソフトを終了する準備が整いました\n");
        break;
    case WM_MOVE:
        // lParam holds the client area's corner on the screen as signed halves: on a monitor left
        // of the main one, 0xFF38 means -200. The size comes from the window, as the message does
        // not carry it.
        if (WinData.Settings.WindowModeFlag && !WinData.ModeChanging) {
            RECT client = {0, 0, 0, 0};
            GetClientRect(WinData.MainWindow, &client);
            LONG x = static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam)));
            LONG y = static_cast<int16_t>(HiWord(static_cast<uintptr_t>(lParam)));
            WinData.ClientOnScreen = RECT{x, y, x + client.right, y + client.bottom};
        }
        if (GetDrawTargetScreen() == -4) {
            int mask = IsMaskScreenEnabled();
            SetMaskScreenEnabled(0);
            SetMaskScreenEnabled(mask);
        }
        break;
    case WM_SIZE: HandleSizeMessage(wParam, lParam); break;
    case WM_SIZING: HandleSizingMessage(wParam, reinterpret_cast<RECT*>(lParam)); break;
    case WM_MOVING: HandleMovingMessage(reinterpret_cast<RECT*>(lParam)); break;
    case WM_ACTIVATE: QueueWindowActivation(wParam, lParam, 0, 0); break;
    // The message also goes on to DefWindowProcW, which marks the area as painted; otherwise
    // Windows would keep sending WM_PAINT.
    case WM_PAINT: HandlePaint(); break;
    case WM_CLOSE:
        LogWideText(u"ウインドウを閉じようとしています\n");
        // WM_DESTROY is handled inside this call, before ClosingState is touched. A state already
        // set is kept, and returning 0 stops the default handling from destroying the window
        // again.
        DestroyWindow(WinData.MainWindow);
        if (WinData.ClosingState == 0) WinData.ClosingState = 4;
        return 0;
    case WM_ACTIVATEAPP:
        // Only the loss of focus is taken from here, since WM_ACTIVATE reports both directions. If
        // both report the same loss, HandleWindowActivation drops the second.
        if (wParam == 0) QueueWindowActivation(0, lParam, 1, 0);
        break;
    case WM_SETCURSOR:
        ResumeAfterMoveOrMenu();
        ApplyCursorRule();
        break;
    case WM_DISPLAYCHANGE: HandleDisplayChange(wParam); break;
    case MM_MCINOTIFY: ProcessMidiNotify(); break;
    case WM_NCHITTEST:
        // Covers the top 8 rows of the screen in full screen. The high word is unsigned here, so a
        // y of -1 reads as 65535 and does not count.
        if (GraphicsSystem.hardwareActive && !WinData.Settings.WindowModeFlag &&
            HiWord(static_cast<uintptr_t>(lParam)) < 8)
            return 5;
        break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE: PauseForMoveOrMenu(); break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE: ResumeAfterMoveOrMenu(); break;
    case WM_KEYDOWN: HandleKeyDown(wParam); break;
    case WM_CHAR: HandleChar(wParam); break;
    // Returning 0 keeps Alt key combinations from the default handling, which would look for a
    // menu and beep.
    case WM_SYSCHAR: WinData.LastSysChar = static_cast<uint32_t>(wParam); return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST: return HandleImeMessage(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they must be masked off:
        // dragging the title bar can send 0xF012, which is SC_MOVE (0xF010).
        switch (wParam & 0xFFF0) {
        case SC_MOVE: PauseForMoveOrMenu(); break;
        case SC_MONITORPOWER:
        // Returning without the default handling keeps the monitor on and the screen saver away.
        case SC_SCREENSAVE: return 1;
        default: break;
        }
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: HandleMouse(message, lParam); break;
    case WM_MOUSEWHEEL: AddWheel(&MouseWheelTotal, wParam); break;
    case WM_MOUSEHWHEEL: AddWheel(&MouseHWheelTotal, wParam); break;
    case WM_DEVICECHANGE:
        if (wParam == DBT_DEVNODES_CHANGED) LogJoypadStart();
        break;
    case WM_TOUCH: HandleTouch(wParam, lParam); break;
    case MessageInputHookA: InputHookFlagA = wParam == 1 ? 1 : 0; break;
    case MessageInputHookB: InputHookFlagB = wParam == 1 ? 1 : 0; break;
    case MessageSocket:
        return HandleSocketMessage(window, message, wParam, static_cast<uint32_t>(lParam));
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---- activation -------------------------------------------------------------------

int QueueWindowActivation(uintptr_t wParam, intptr_t lParam, int fromActivateApp, int fromPause) {
    // During message pumping the change is only stored, so devices are not reset in the middle of
    // dispatch. With the ring full it is not lost but handled at once.
    if (WinData.InPump && !WinData.Creating && WinData.ActivationCount < WindowActivationQueueSize) {
        // The ring wraps: with the head on the last slot and one entry waiting, the new entry goes
        // to slot 0.
        int tail = (WinData.ActivationHead + WinData.ActivationCount) % WindowActivationQueueSize;
        WinData.ActivationQueue[tail] = WindowActivationCall{wParam, lParam, fromActivateApp, fromPause};
        ++WinData.ActivationCount;
        return 0;
    }
    HandleWindowActivation(wParam, lParam, fromActivateApp, fromPause);
    return 0;
}

int HandleWindowActivation(uintptr_t wParam, intptr_t, int, int) {
    // The destructor clears the flag on each way out, including the early returns.
    struct Guard {
        Guard() { WinData.ActivationInProgress = 1; }
        ~Guard() { WinData.ActivationInProgress = 0; }
    } guard;

    if (WinData.Creating) {
        WinData.Active = LoWord(wParam) != 0 ? 1 : 0;
        return 0;
    }
    // The high word tells whether the window is minimized, so an activated but minimized window
    // (0x00010001) counts as inactive.
    int32_t active = LoWord(wParam) != 0 && HiWord(wParam) == 0 ? 1 : 0;
    if (active == WinData.Active) return 0;
    // Stored before the work below, because minimizing the window can bring further deactivation
    // messages, which then find nothing to change.
    WinData.Active = active;
    bool windowMode = WinData.Settings.WindowModeFlag != 0;

    if (active) {
        RefreshImeState(0);
        RequestImeRefreshOnActivation();
        if (windowMode) CheckDeviceLostOnBackEnd();
        if (!windowMode && LibraryStarted) {
            // Direct3D 11 only puts its swap chain back into full screen.
            if (GraphicsApiType == 2 && GraphicsSystem.hardwareActive)
                G_D3D11_SetFullscreenState(1);
            else
                ResetGraphicsDevice();
            ResumeAllMovies();
            PauseAllSounds(0);
            PauseSoftSoundPlayers(0);
        } else if (!WinData.Settings.RunWhileInactive) {
            // With RunWhileInactive set, a window's movies and sounds were not paused on
            // deactivation, so there is nothing to resume.
            ResumeAllMovies();
            PauseAllSounds(0);
            PauseSoftSoundPlayers(0);
        }
        ReacquireInputDevices();
    } else if (!windowMode && GetDirectDraw7Object() != nullptr) {
        // Full screen with a DirectDraw 7 object: the device objects are released on leaving, so
        // the game needs a restore function to rebuild its graphics. Without one the program
        // closes and -1 is returned. Playback pauses here whatever RunWhileInactive says.
        ReleaseDeviceObjectsOnBackEnd();
        ShowWindow(WinData.MainWindow, SW_MINIMIZE);
        SetDesktopComposition(1);
        if (!HasGraphicsRestoreCallback()) {
            LogWideText(u"復元関数が登録されていないため終了します\n");
            if (!WinData.ClosingPosted) {
                WinData.ClosingPosted = 1;
                PostMessageW(WinData.MainWindow, WM_CLOSE, 0, 0);
            }
            return -1;
        }
        PauseAllMovies();
        PauseAllSounds(1);
        PauseSoftSoundPlayers(1);
    } else {
        if (!windowMode) {
            // Leaving full screen gives the desktop back its own mode.
            if (GraphicsApiType == 2 && GraphicsSystem.hardwareActive)
                G_D3D11_SetFullscreenState(0);
            else
                ReleaseDeviceObjectsOnBackEnd();
            ShowWindow(WinData.MainWindow, SW_MINIMIZE);
        }
        if (!WinData.Settings.RunWhileInactive) {
            PauseAllMovies();
            PauseAllSounds(1);
            PauseSoftSoundPlayers(1);
        }
        ReacquireInputDevices();
    }
    ApplyPadVibrationIfStarted();
    return 0;
}

int SetUserWindowProcHook(WindowProcHook hook) {
    // Kept in Settings, so a hook set before StartWindowSystem survives the clearing and sees
    // messages from the window's creation on.
    WinData.Settings.Hook = hook;
    return 0;
}

int SetHookMessageHandled(int flag) {
    WinData.HookHandled = flag;
    return 0;
}

WindowHandle GetLibraryWindowHandle() { return WinData.MainWindow; }
WindowHandle GetOutputWindowHandle() { return WinData.MainWindow; }
int GetWindowClosingState() { return WinData.ClosingState; }
int SetWindowClosingState(int state) {
    WinData.ClosingState = state;
    return 0;
}

}  // namespace VoDov
