/*
 * Brings the library's parts up in a fixed order and takes them down again. StartLibrary runs the
 * sequence under the library lock; each step may rely on those before it, and a failed step or a
 * close request ends the start with -1. StopLibrary does the work of the shut-down without the
 * lock: ShutDownLibrary wraps it in the lock, while the fatal-error functions call it directly and
 * then end the process. LibraryStarted ties the two sides together, since it decides whether there
 * is anything to start or stop.
 */
#include "Source/Library/Main/DxSystem.h"

#include "Source/Library/Main/DxArchive_Lookup.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxLive2DCubism4.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxNetwork.h"
#include "Source/Library/Main/DxPrintf.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Com.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/System.h"
#include "Source/Platform/Time.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

namespace VoDov {

int32_t LibraryStarted = 0;
int32_t LibraryStarting = 0;
int32_t ComStarted = 0;
// 1 until LogSystemInformation reads the real number.
int32_t LogicalProcessorCount = 1;
int32_t WindowsVersionCode = 268;

namespace {

constexpr char16_t LibraryVersion[] = u"3.23b";
// The current folder at start-up, put back at the end.
char16_t startFolder[3072 / sizeof(char16_t)];
// Tells FatalError whether StartLibrary has ever taken the lock, and so whether there is one to
// tear down.
bool libraryLockUsed = false;

// Full screen only: looks for a display mode of the configured size and
// depth; a 640 x 480 x 16 setting without one moves to 32 bits.
void CheckFullScreenMode() {
    // Set for software rendering only: the second pass then accepts a 32-bit mode while the
    // setting stays at 16. With hardware rendering the setting itself is changed, which is why
    // each pass reads size and depth anew.
    bool allow32 = false;
    for (int pass = 0; pass < 2; ++pass) {
        int32_t width = 0, height = 0;
        int32_t bits = GetScreenColorBitDepth();
        GetMainScreenSize(&width, &height);
        LogFormatWide(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
        EnumerateDisplays();
        int chosen = GetChosenDisplayIndex();
        const Platform::DisplayInfo* display = GetDisplayRecord(chosen < 0 ? 0 : chosen);
        if (display != nullptr) {
            for (const Platform::DisplayMode& mode : display->Modes) {
                if (mode.Width == width && mode.Height == height &&
                    (mode.BitsPerPixel == bits || (allow32 && mode.BitsPerPixel == 32)))
                    return;
            }
        }
        LogWideText(u"対応している画面モードなし\n");
        // Gives up without an error: the start goes on even when no listed mode matches.
        if (pass == 1 || width != 640 || height != 480 || bits != 16) return;
        if (IsHardwareRendering() == 0) {
            allow32 = true;
        } else {
            SetScreenMode(640, 480, 32, -1);
        }
    }
}

// The desktop's bits per pixel (planes are always 1 here); 32 without a display.
int DesktopBitsPerPixel() {
    // The display list must be filled before a record is asked for.
    EnumerateDisplays();
    const Platform::DisplayInfo* display = GetDisplayRecord(0);
    return display != nullptr ? display->BitsPerPixel : 32;
}

// Common exit for failed steps: takes back the log indent and the starting flag set by
// StartLibrarySequence, and returns -1 for the caller to pass on.
int FailStart() {
    StopLibrary();
    DecreaseLogIndent();
    LogWideText(u"ＶｏＤｏｖライブラリの初期化処理失敗\n");
    LibraryStarting = 0;
    return -1;
}

// A close asked for while the library starts ends the start at its next
// step, as a failed step does, with a code of its own for the caller: what
// is left of the start (screens of a very large game) would take long, and
// the program is ending.
int EndStartOnClose() {
    LogErrorTextWide(0x1010005, u"初期化の途中で終了が要求されました\n");
    return FailStart();
}

int StartLibrarySequence() {
    if (LibraryStarted) return 0;
    LogWideText(u"ＶｏＤｏｖライブラリの初期化処理開始\n");
    IncreaseLogIndent();
    EnsureWinAPITable();

    LibraryStarting = 1;
    // A quit flag or end request left from an earlier run in this process would otherwise end this
    // one too early.
    WinData.QuitFlag = 0;
    ClearLibraryEndRequest();

    StartCharCodeModule();
    InitBaseFunctions();
    PickDefaultCharFormat();

    StartArchiveModule();
    InstallStreamFunctionsChar(nullptr);
    // Read once the archive module has started; StopLibrary likewise puts the folder back before
    // it stops that module.
    GetCurrentDirectoryViaRoutines(startFolder, sizeof startFolder);
    StartLogFile();

    if (WinData.Settings.WindowModeFlag == 0) CheckFullScreenMode();

    // The desktop's depth counts only in window mode, where the window shares it; a configured
    // depth of 24 is refused in both modes.
    if ((DesktopBitsPerPixel() == 24 && WinData.Settings.WindowModeFlag == 1) || GetScreenColorBitDepth() == 24) {
        LogWideText(u"ＶｏＤｏｖライブラリは２４ビットカラーモードに対応していません\n");
        DecreaseLogIndent();
        LogFormatErrorWide(0x1010001, u"ＶｏＤｏｖライブラリの初期化処理失敗");
        LibraryStarting = 0;
        return -1;
    }

    InitPerformanceCounter();
    LogSystemInformation();
    SetGraphicsRestoreCallback(nullptr);
    StartComSupport();

    if (StartWindowSystem() == -1) return FailStart();
    // Asked again between the longer steps, so that a close during the start takes effect without
    // waiting for the rest.
    if (IsCloseRequestedDuringStart()) return EndStartOnClose();
    if (StartInputSystem() == -1) return FailStart();
    InitializeSoundConverters();
    StartSoundSystem();
    StartBaseImageSystem();
    StartSoftImageSystem();
    InitializeMovieHandles();
    if (IsCloseRequestedDuringStart()) return EndStartOnClose();
    // A close request can itself make the graphics start fail, so it is checked first and logged
    // as a close rather than as a failure.
    if (StartGraphicsSystem() < 0) return IsCloseRequestedDuringStart() ? EndStartOnClose() : FailStart();
    if (IsCloseRequestedDuringStart()) return EndStartOnClose();
    StartCharInputBuffer();

    // Set before the remaining steps and not at the end: StopLibrary does nothing while this is 0,
    // and a failure of InitializeModelHandles below needs the full shut-down.
    LibraryStarted = 1;
    if (WinData.Settings.WindowModeFlag == 0) BringWindowToForeground(WinData.MainWindow, 1);
    InitOnScreenLog();
    SetDrawTargetScreen(-2);
    SetDrawTargetScreen(-4);
    if (InitializeModelHandles() < 0) return FailStart();
    InitializeLive2DHandles();

    LibraryStarting = 0;
    DecreaseLogIndent();
    LogWideText(u"ＶｏＤｏｖライブラリの初期化処理終了\n");
    return 0;
}

}  // namespace

int StartLibrary() {
    // Set before the lock is taken, so that a fatal error during the start already knows of it.
    libraryLockUsed = true;
    LockLibrary();
    int result = StartLibrarySequence();
    UnlockLibrary();
    return result;
}

int ShutDownLibrary() {
    if (!LibraryStarted) return 0;
    LockLibrary();
    StopLibrary();
    UnlockLibrary();
    // The lock must be released before it is torn down.
    TearDownLibraryLock();
    return 0;
}

int StopLibrary() {
    // Makes a repeated call harmless, for instance a fatal error after a normal end.
    if (!LibraryStarted) return 0;
    EnsureWinAPITable();
    SetWindowClosingState(1);
    DeleteAllSoftImages();
    EndOnScreenLog();
    ShutdownNetworkLayer();
    ShutdownLive2D();
    StopCurrentMusic();
    TerminateModelSystem();
    EndGraphicsSystem();
    EndBaseImageSystem();
    EndSoftImageSystem();
    TerminateMovieHandles();
    ShutDownInputSystem();
    StopCharInputBuffer();
    StopSoundSystem();
    TerminateSoundConverters();
    // Kept for the search below, which runs after the window system has been stopped.
    Platform::HWND mainWindow = WinData.MainWindow;
    StopWindowSystem();
    StopComSupport();
    LibraryStarted = 0;

    // Handles the messages still waiting until the pump reports an end, a quit arrives or the
    // window is destroyed.
    while (PumpMessages() == 0 && !WinData.QuitFlag && !WinData.Destroyed) {
    }
    Platform::UnregisterClassW(WinData.ClassName, WinData.Instance);
    for (;;) {
        Platform::HWND found = Platform::FindWindowW(WinData.ClassName, nullptr);
        // Another running program may own a window of the same class name; only this library's own
        // window is destroyed. The search repeats, with a pause of 100 ms, until that window is
        // gone.
        if (found == nullptr || found != mainWindow) break;
        Platform::DestroyWindow(found);
        SleepThread(100);
    }

    SetCurrentDirectoryViaRoutines(startFolder);
    StopArchiveModule();
    // Runs while the log file is open and the memory system is still up; both are closed right
    // after.
    DumpAllocations();
    EndLogFile();
    ShutdownMemorySystem();
    ReleaseWinAPITable();
    return 0;
}

void FatalError(const char16_t* text) {
    // Logged first, because StopLibrary closes the log file.
    LogWideText(text);
    LogWideText(u"\n");
    StopLibrary();
    if (libraryLockUsed) TearDownLibraryLock();
    // Ends the process without running atexit handlers or static destructors.
    std::_Exit(-1);
}

int FatalErrorUtf16(const char16_t* text) {
    if (GetWideCharCodeFormat() == CharFormatUtf16Le) FatalError(text);
    size_t length = GetWideTextLength(text);
    char16_t stackBuffer[512];
    char16_t* buffer = stackBuffer;
    size_t bytes = sizeof stackBuffer;
    // The 16 are spare units: 496 units still use the stack buffer, while 497 need an allocation
    // of 497 * 2 + 32 = 1026 bytes. It is not freed, since FatalError does not return.
    if (length + 16 > 512) {
        bytes = length * 2 + 32;
        buffer = static_cast<char16_t*>(ALLOC_TAGGED(bytes));
        if (buffer == nullptr) return -1;
    }
    ConvertString(text, -1, CharFormatUtf16Le, buffer, bytes, GetWideCharCodeFormat());
    FatalError(buffer);
}

void FatalErrorFormatted(const char16_t* format, ...) {
    char16_t text[1024];
    va_list arguments;
    va_start(arguments, format);
    FormatWideTextV(text, 1024, format, arguments);
    va_end(arguments);
    FatalErrorUtf16(text);
    // Only a failed conversion buffer comes back; the end is not optional.
    FatalError(text);
}

int LogSystemInformation() {
    EnsureWinAPITable();
    LogWideText(u"システムの情報を出力します\n");
    IncreaseLogIndent();
    LogFormatWide(u"ＶｏＤｏｖライブラリ Ver%s", LibraryVersion);

    Platform::SYSTEM_INFO info{};
    Platform::GetSystemInfo(&info);
    LogicalProcessorCount = static_cast<int32_t>(info.dwNumberOfProcessors);
    LogFormatWide(u"論理プロセッサの数 : %d", LogicalProcessorCount);

    // The running system is reported in the version numbering the window
    // and input parts compare against; the log shows the kernel's own text.
    LogWideText(u"ＯＳ  ");
    WindowsVersionCode = 268;
    std::string os = Platform::GetOsDescription();
    // Each byte becomes one UTF-16 unit, which is right for ASCII text only.
    std::u16string osText(os.begin(), os.end());
    if (osText.size() > 255) osText.resize(255);
    LogFormatWide(u"%s", osText.c_str());

    // The preset minimum of 1 ms stays in force when timeGetDevCaps is not available. The next
    // call then asks for the finest timer period.
    Platform::TIMECAPS caps = {1, 1000};
    if (WinAPI.timeGetDevCapsFunc != nullptr) WinAPI.timeGetDevCapsFunc(&caps, sizeof caps);
    if (WinAPI.timeBeginPeriodFunc != nullptr) WinAPI.timeBeginPeriodFunc(caps.wPeriodMin);
    DecreaseLogIndent();
    return 0;
}

int StartComSupport() {
    if (ComStarted) return -1;
    LogWideText(u"ＣＯＭの初期化... ");
    Platform::HRESULT result = Platform::CoInitializeEx(nullptr, Platform::COINIT_APARTMENTTHREADED);
    // Only negative codes are failures. S_FALSE, for a thread where COM is already initialised,
    // counts as success and also needs its CoUninitialize.
    if (result < 0) {
        LogWideText(u"失敗\n");
        return result;
    }
    LogWideText(u"成功\n");
    ComStarted = 1;
    return 0;
}

int StopComSupport() {
    // After a refused start ComStarted is still 0, so CoUninitialize is called only to match a
    // successful initialisation.
    if (!ComStarted) return -1;
    Platform::CoUninitialize();
    LogWideText(u"ＣＯＭを終了... 完了\n");
    ComStarted = 0;
    return 0;
}

void BringWindowToForeground(Platform::HWND__* window, int topMost) {
    // No input attachment or foreground lock exists here: the window manager
    // raises a window that asks.
    Platform::SetForegroundWindow(window);
    // The topmost place goes to the main window, whichever window was passed. SWP_NOMOVE and
    // SWP_NOSIZE make the four zeros count for nothing, so position and size stay.
    if (topMost == 1 && WinData.MainWindow != nullptr)
        Platform::SetWindowPos(WinData.MainWindow, Platform::HWND_TOPMOST, 0, 0, 0, 0,
                               Platform::SWP_NOMOVE | Platform::SWP_NOSIZE);
}

}  // namespace VoDov
