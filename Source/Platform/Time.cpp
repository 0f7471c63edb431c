#include "Source/Platform/Time.h"
#include "Source/Platform/Utf.h"

#include "Source/Platform/Thread.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace Platform {

static std::atomic<ClockSource*> clockSource{nullptr};

void SetClockSource(ClockSource* source) { clockSource.store(source, std::memory_order_release); }

namespace {

// The kernel's clock reader mapped into the process (the vDSO), called
// without the C library's wrapper in front of it; the C library's call until
// it is found and where it is not there.
using ClockReader = int (*)(clockid_t, timespec*);
ClockReader kernelClock = clock_gettime;
const bool kernelClockFound = [] {
    if (void* vdso = dlopen("linux-vdso.so.1", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {
        if (void* reader = dlsym(vdso, "__vdso_clock_gettime")) kernelClock = reinterpret_cast<ClockReader>(reader);
        dlclose(vdso);
    }
    return kernelClock != clock_gettime;
}();

}  // namespace

static int64_t MonotonicNow100ns() {
    if (ClockSource* source = clockSource.load(std::memory_order_acquire)) return source->Now100ns();
    timespec now;
    kernelClock(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

DWORD timeGetTime() { return static_cast<DWORD>(MonotonicNow100ns() / 10000); }

MMRESULT timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) return FALSE;
    count->QuadPart = MonotonicNow100ns();
    return TRUE;
}

int64_t QueryPerformanceMicroseconds() {
    if (ClockSource* source = clockSource.load(std::memory_order_acquire))
        return static_cast<int64_t>(static_cast<uint64_t>(source->Now100ns()) / 10u);
    // The same as the count's tenth: whole microseconds of the nanoseconds.
    timespec now;
    kernelClock(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 +
           static_cast<int64_t>(static_cast<uint64_t>(now.tv_nsec) / 1000u);
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) return FALSE;
    frequency->QuadPart = PerformanceCounterFrequency;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    if (ClockSource* source = clockSource.load(std::memory_order_acquire)) {
        source->Sleep(milliseconds);
        return;
    }
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

bool SleepUntil100ns(int64_t deadline) {
    if (clockSource.load(std::memory_order_acquire) != nullptr) return false;
    const timespec until{static_cast<time_t>(deadline / 10000000), static_cast<long>(deadline % 10000000) * 100};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return true;
}

// ---- calendar -------------------------------------------------------------

// Seconds between 1601-01-01 and 1970-01-01.
static constexpr int64_t FileTimeEpochSeconds = 11644473600LL;

static int64_t FileTimeValue(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

static FILETIME MakeFileTime(int64_t value) {
    return FILETIME{static_cast<DWORD>(static_cast<uint64_t>(value)), static_cast<DWORD>(static_cast<uint64_t>(value) >> 32)};
}

static void FillSystemTime(const tm& fields, int milliseconds, SYSTEMTIME* time) {
    time->wYear = static_cast<WORD>(fields.tm_year + 1900);
    time->wMonth = static_cast<WORD>(fields.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    time->wDay = static_cast<WORD>(fields.tm_mday);
    time->wHour = static_cast<WORD>(fields.tm_hour);
    time->wMinute = static_cast<WORD>(fields.tm_min);
    time->wSecond = static_cast<WORD>(fields.tm_sec);
    time->wMilliseconds = static_cast<WORD>(milliseconds);
}

void GetLocalTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm fields;
    localtime_r(&now.tv_sec, &fields);
    FillSystemTime(fields, static_cast<int>(now.tv_nsec / 1000000), time);
}

void GetSystemTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm fields;
    gmtime_r(&now.tv_sec, &fields);
    FillSystemTime(fields, static_cast<int>(now.tv_nsec / 1000000), time);
}

void GetSystemTimeAsFileTime(FILETIME* time) {
    if (time == nullptr) return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds between 1601-01-01 and 1970-01-01.
    const uint64_t ticks = (static_cast<uint64_t>(now.tv_sec) + 11644473600ULL) * 10000000ULL +
                           static_cast<uint64_t>(now.tv_nsec) / 100;
    time->dwLowDateTime = static_cast<DWORD>(ticks);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

bool IsLocalDaylightTime() {
    time_t now = time(nullptr);
    tm fields;
    localtime_r(&now, &fields);
    return fields.tm_isdst > 0;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    if (fileTime == nullptr || localFileTime == nullptr) return FALSE;
    int64_t value = FileTimeValue(*fileTime);
    if (value < 0) return FALSE;
    // The offset in force at that moment (daylight saving included).
    time_t seconds = static_cast<time_t>(value / 10000000 - FileTimeEpochSeconds);
    tm fields;
    if (localtime_r(&seconds, &fields) == nullptr) return FALSE;
    *localFileTime = MakeFileTime(value + static_cast<int64_t>(fields.tm_gmtoff) * 10000000);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (fileTime == nullptr || systemTime == nullptr) return FALSE;
    int64_t value = FileTimeValue(*fileTime);
    if (value < 0) return FALSE;
    time_t seconds = static_cast<time_t>(value / 10000000 - FileTimeEpochSeconds);
    tm fields;
    if (gmtime_r(&seconds, &fields) == nullptr || fields.tm_year + 1900 > 30827) return FALSE;
    FillSystemTime(fields, static_cast<int>(value % 10000000 / 10000), systemTime);
    return TRUE;
}

// ---- clipboard ------------------------------------------------------------

// The clipboard belongs to SDL's video subsystem; it is brought up on demand
// (the window normally has done so already).
static bool ClipboardReady() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void ClipboardUtf8ToUtf16(const char* text, size_t bytes, std::u16string& out, size_t maxUnits) {
    Utf8ToUtf16(text, bytes, out, maxUnits);
}

bool ReadClipboardText(std::u16string& text, size_t maxUnits) {
    text.clear();
    if (!ClipboardReady() || !SDL_HasClipboardText()) return false;
    char* utf8 = SDL_GetClipboardText();
    if (utf8 == nullptr) return false;
    ClipboardUtf8ToUtf16(utf8, std::strlen(utf8), text, maxUnits);
    SDL_free(utf8);
    return true;
}

bool WriteClipboardText(const WCHAR* text) {
    if (text == nullptr || !ClipboardReady()) return false;
    return SDL_SetClipboardText(Utf16ToUtf8(text).c_str()) == 0;
}

}  // namespace Platform
