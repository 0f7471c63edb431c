// The message pump: every waiting message of the main thread goes to the
// window procedure, then the library's per-pass upkeep runs. While the window
// is inactive and run-while-inactive is off, a pass does not return.
#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxNetwork.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindowData.h"

namespace VoDov {

using namespace Platform;

namespace {

int32_t endRequest = 0;

bool IsInactive() {
    return (!WinData.Active || WinData.Minimised) && !WinData.Settings.RunWhileInactive;
}

void SoundUpkeep() {
    // Without a sound thread (one processor, or none could be made) the pump
    // keeps the streams and players going.
    if (!IsSoundThreadRunning()) {
        ProcessStreamSounds();
        ProcessSoftSoundPlayers();
        ProcessSoundBufferCycles();
    }
    DeleteEndedSounds();
}

}  // namespace

int RequestLibraryEnd() {
    endRequest = 1;
    return 0;
}

int IsLibraryEndRequested() { return endRequest; }

int ClearLibraryEndRequest() {
    endRequest = 0;
    return 0;
}

int GetClosingPostedFlag() { return WinData.ClosingPosted; }

int IsCloseRequestedDuringStart() {
    if (!LibraryStarting) return 0;
    // A close not handled yet destroys the window once it is, unless the
    // caller's hook takes it (and may keep the window).
    return WinData.Destroyed || (WinData.Settings.Hook == nullptr && IsCloseRequestWaiting()) ? 1 : 0;
}

int SetWindowOptionPointer(WindowHandle dialog) {
    WinData.DialogWindow = dialog;
    return 0;
}

int ProcessWindowMessages() {
    LockLibrary();
    int result = PumpMessages();
    UnlockLibrary();
    return result;
}

int PumpMessages() {
    if (WinData.EditingGuard) return 0;
    EnsureWinAPITable();
    WinData.InPump = 1;
    if (WinData.MainWindow == nullptr) {
        WinData.InPump = 0;
        return WinData.QuitFlag ? -1 : 0;
    }
    bool mainThread = GetCallingThreadId() == WinData.MainThreadId;

    bool first = true;
    bool dispatched = false;
    int iterations = 0;
    for (;;) {
        bool waiting = !WinData.ClosingPosted && WinData.ActivationCount == 0 && IsInactive();
        if (!waiting && (WinData.QuitFlag || (!first && !dispatched))) break;
        first = false;
        dispatched = false;

        if (IsInactive()) {
            SleepThread(1);
            if (WinData.PaintPending && GetTickCountMs() - WinData.PaintTime > 64) {
                RefreshScreen();
                WinData.PaintTime = GetTickCountMs();
                WinData.PaintPending = 0;
            }
        }

        bool endNow = false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            dispatched = true;
            if (WinData.DialogWindow != nullptr && IsDialogMessageW(WinData.DialogWindow, &message)) continue;
            if (message.message == WM_ACTIVATEAPP && WinData.Settings.WindowModeFlag)
                WinData.Active = LoWord(message.wParam) != 0 ? 1 : 0;
            if (WinData.QuitFlag) {
                endNow = true;
                break;
            }
            if (message.message == WM_QUIT) {
                WinData.QuitFlag = 1;
                RequestLibraryEnd();
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (endNow) break;

        if (IsInactive()) {
            UpdateMemoryClock();
            PollNetwork(0);
            SoundUpkeep();
            TrimTexturePoolsOnBackEnd();
            RunQueuedMainThreadCalls();
            SleepThread(24);
        }
        if (WinData.QuitFlag || !mainThread) break;
        ++iterations;
        if (WinData.ClosingState != 0 && iterations >= 10) break;
    }

    if (mainThread) UpdateFullScreenMenu();

    // Activation changes that came in during the pass, in arrival order; the
    // queue is emptied either way so that it never holds the pump.
    while (WinData.ActivationCount > 0) {
        WindowActivationCall call = WinData.ActivationQueue[WinData.ActivationHead];
        WinData.ActivationHead = (WinData.ActivationHead + 1) % WindowActivationQueueSize;
        --WinData.ActivationCount;
        if (!WinData.ClosingPosted)
            HandleWindowActivation(call.WParam, call.LParam, call.FromActivateApp, call.FromPause);
    }

    SoundUpkeep();
    TrimTexturePoolsOnBackEnd();
    if (!WinData.QuitFlag) RunQueuedMainThreadCalls();
    ProcessMusicHandles();
    RefreshKeyboardStateOnce(0);
    UpdatePadVibration();
    PollNetwork(0);
    UpdateMemoryClock();
    ReopenWasapiIfNeeded();

    WinData.EditingGuard = 1;
    ProcessKeyInputEditing();
    WinData.EditingGuard = 0;

    WinData.InPump = 0;
    return WinData.QuitFlag ? -1 : 0;
}

int ShouldWaitForActivation() {
    return !ScreenModeChanging && !WinData.InPaint && (!WinData.Active || WinData.Minimised) &&
                   !WinData.Settings.RunWhileInactive
               ? 1
               : 0;
}

void WaitUntilWindowActive() {
    if (!ShouldWaitForActivation() || WinData.QuitFlag || WinData.MainWindow == nullptr) return;
    while (PumpMessages() == 0) {
        if (WinData.Active && !WinData.Minimised) break;
    }
}

// Activation changes and paints are handled inside the pump (an activation
// that arrives there is queued to its end), so the pump's own mark covers both.
void WaitUntilWindowActiveOutsideWindowWork() {
    if (WinData.InPump) return;
    WaitUntilWindowActive();
}

int WaitForAnyKey() {
    for (;;) {
        if (ProcessWindowMessages() != 0) return 0;
        if (IsAnyInputDown(7) == 0) break;
        SleepThread(1);
    }
    for (;;) {
        int input = IsAnyInputDown(7);
        if (input != 0) return input;
        SleepThread(1);
        if (ProcessWindowMessages() != 0) return 0;
    }
}

}  // namespace VoDov
