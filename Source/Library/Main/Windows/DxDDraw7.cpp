/*
 * Paces the caller to the display's vertical blank through a DirectDraw 7 object used for nothing
 * but its blocking wait. Opening creates the object, the init call then measures the refresh
 * period, and each later wait sleeps through most of that period before blocking for the blank
 * itself. All of them share one global record, whose null object means closed and turns waits into
 * immediate returns.
 */
#include "Source/Library/Main/Windows/DxDDraw7.h"

#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Com.h"
#include "Source/Platform/Thread.h"

namespace VoDov {

// Period and LastBlank are both in raw performance counter ticks, so they can be compared directly
// with converted milliseconds.
DDraw7VBlankTimerRecord DDraw7VBlankTimer = {nullptr, DDraw7PeriodUnknown, 0};

namespace {

// Has no null check, so callers test Object first.
void WaitForBlank() { DDraw7VBlankTimer.Object->WaitForVerticalBlank(Platform::DDWAITVB_BLOCKBEGIN, nullptr); }

uint64_t Counter() { return static_cast<uint64_t>(ReadRawPerformanceCounter()); }

}  // namespace

// Returns 0, or -1 with Object left null. Closing first lets a repeated open replace the old
// object without leaking it.
int DDraw7_Open() {
    EnsureWinAPITable();
    DDraw7_Close();
    LogWideText(u"DirectDraw オブジェクトの取得を行います....  ");
    void* object = nullptr;
    // In-process server and handler, local and remote server.
    constexpr DWORD context = 0x17;
    if (WinAPI.CoCreateInstanceFunc == nullptr ||
        WinAPI.CoCreateInstanceFunc(Platform::CLSID_DirectDraw7, nullptr, context, Platform::IID_IDirectDraw7,
                                    &object) != Platform::S_OK ||
        object == nullptr) {
        LogErrorTextWide(0x1020001, u"オブジェクトの取得に失敗しました\n");
        return -1;
    }
    DDraw7VBlankTimer.Object = static_cast<Platform::IDirectDraw7*>(object);
    LogWideText(u"成功\n");
    LogWideText(u"引き続き初期化処理... ");
    // An object made by CoCreateInstance must be initialised before use; on failure it is released
    // and nulled so that no later wait touches it.
    if (DDraw7VBlankTimer.Object->Initialize(nullptr) != Platform::S_OK) {
        LogErrorTextWide(0x1020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
        DDraw7VBlankTimer.Object->Release();
        DDraw7VBlankTimer.Object = nullptr;
        return -1;
    }
    LogWideText(u"初期化に成功しました\n");
    DDraw7VBlankTimer.Object->SetCooperativeLevel(GetLibraryWindowHandle(), Platform::DDSCL_NORMAL);
    return 0;
}

int DDraw7_Close() {
    if (DDraw7VBlankTimer.Object != nullptr) DDraw7VBlankTimer.Object->Release();
    DDraw7VBlankTimer.Object = nullptr;
    return 0;
}

// Accepts a period only after ten intervals in a row that each differ from the one before by under
// 1 ms, then stores their average. After 60 tries without such a run the period stays unknown.
void DDraw7_InitVBlankWait() {
    DDraw7VBlankTimer.Period = DDraw7PeriodUnknown;
    if (DDraw7VBlankTimer.Object != nullptr) {
        const uint64_t oneMs = static_cast<uint64_t>(MillisecondsToCounterTicks(1));
        WaitForBlank();
        uint64_t prev = Counter();
        uint64_t prevDelta = 0, sum = 0;
        int run = 0, tries = 0;
        while (run < 10 && tries < 60) {
            WaitForBlank();
            const uint64_t t = Counter();
            const uint64_t delta = t - prev;
            // prevDelta starts at 0, so at 60 Hz the first interval of about 16.7 ms fails the
            // test and merely seeds the next comparison.
            const uint64_t gap = delta > prevDelta ? delta - prevDelta : prevDelta - delta;
            if (gap < oneMs) {
                sum += delta;
                ++run;
            } else {
                sum = 0;
                run = 0;
            }
            ++tries;
            prev = t;
            prevDelta = delta;
            if (run >= 10) DDraw7VBlankTimer.Period = sum / static_cast<uint64_t>(run);
            Platform::Sleep(5);
        }
    }
    // Sets LastBlank to a fresh blank for the first paced wait.
    DDraw7_WaitVBlank();
}

void DDraw7_WaitVBlank() {
    if (DDraw7VBlankTimer.Object == nullptr) return;
    EnsureWinAPITable();
    // The last 3 ms are left to the blocking wait, as Sleep can overrun: a 16.7 ms period gives a
    // threshold of about 13.7 ms.
    const uint64_t early = static_cast<uint64_t>(MillisecondsToCounterTicks(3));
    // A period under 3 ms (no real display) waits at once rather than for an
    // unsigned wrap-around.
    const uint64_t threshold = DDraw7VBlankTimer.Period == DDraw7PeriodUnknown
                                   ? static_cast<uint64_t>(MillisecondsToCounterTicks(4))
                                   : (DDraw7VBlankTimer.Period > early ? DDraw7VBlankTimer.Period - early : 0);
    if (Counter() - DDraw7VBlankTimer.LastBlank >= threshold) {
        WaitForBlank();
        DDraw7VBlankTimer.LastBlank = Counter();
        Platform::Sleep(0);
        return;
    }
    Platform::Sleep(0);
    while (Counter() - DDraw7VBlankTimer.LastBlank < threshold) Platform::Sleep(1);
    WaitForBlank();
    DDraw7VBlankTimer.LastBlank = Counter();
}

}  // namespace VoDov
