// Clocks, sleeps, local time, file-time conversion and the clipboard's text.
#pragma once

#include "Source/Platform/Base.h"

#include <string>

namespace Platform {

using MMRESULT = UINT;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};

// Milliseconds of the monotonic clock (wraps at 2^32).
DWORD timeGetTime();
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);

// The performance counter: the monotonic clock in 100 ns ticks.
inline constexpr LONGLONG PerformanceCounterFrequency = 10000000;
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// The performance counter's reading in microseconds (count / 10, the count
// taken as unsigned), read in one call for the library's microsecond clock.
int64_t QueryPerformanceMicroseconds();

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
void GetLocalTime(SYSTEMTIME* time);
// The current universal time (UTC).
void GetSystemTime(SYSTEMTIME* time);
// The same as a file time (the clock file write times are taken from).
void GetSystemTimeAsFileTime(FILETIME* time);
// Whether daylight-saving time is in force in the local time zone now.
bool IsLocalDaylightTime();
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// The clipboard's text as UTF-16, read in one step: false when the clipboard
// holds no text or cannot be reached. Texts longer than maxUnits are cut there
// (never inside a surrogate pair).
bool ReadClipboardText(std::u16string& text, size_t maxUnits);
// Replaces the clipboard's text; false when the clipboard cannot be reached.
// On X11 a text longer than the display server takes in one request is cut
// at the last whole character that fits, with a line on stderr.
bool WriteClipboardText(const WCHAR* text);
// The clipboard's UTF-8 as UTF-16 (exposed for tests): malformed sequences
// become U+FFFD; a zero byte ends the text; output stops at maxUnits.
void ClipboardUtf8ToUtf16(const char* text, size_t bytes, std::u16string& out, size_t maxUnits);

// Test seam: a clock that replaces the monotonic clock and the sleeps of this
// layer (timeGetTime, the performance counter, and Sleep of Thread.h). Null restores the real
// clock.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Monotonic time in 100 ns units.
    virtual int64_t Now100ns() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};
void SetClockSource(ClockSource* source);

// Sleeps until the monotonic clock reaches the deadline (100 ns units) in one
// timed sleep. False, without sleeping, while a test clock is in place: the
// caller then waits through Sleep.
bool SleepUntil100ns(int64_t deadline);

}  // namespace Platform
