#include "Source/Platform/Time.h"
#include "Source/Platform/Utf.h"

#include "Source/Platform/Debug.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/WindowSdl.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// For the window's display connection. Last of the headers: it brings the X
// headers, whose macros (None, Bool, Status, ...) no other header may meet.
#include <SDL_syswm.h>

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

namespace {

// Used when the X server cannot be asked: what every server takes, the
// largest request without big requests (65,535 units of 4 bytes) less the
// header of a property change.
constexpr size_t FallbackX11ClipboardBytes = size_t{65535} * 4 - 28;

// A hidden window through which the display connection is asked when the
// program has no window of its own: made once and kept, since each window
// made and dropped costs the server a round of requests and the process
// memory that the display library keeps. SDL destroys it with the video
// system (it is made again on the next one); the program's end releases it.
// It is marked, so that a window SDL made later at the same address is never
// taken for it.
std::mutex questionWindowMutex;
SDL_Window* questionWindow = nullptr;
Uint32 questionWindowId = 0;
constexpr const char* QuestionWindowMark = "VoDov.question";
int questionWindowMark = 0;

bool QuestionWindowLives() {
    return questionWindow != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0 &&
           SDL_GetWindowFromID(questionWindowId) == questionWindow &&
           SDL_GetWindowData(questionWindow, QuestionWindowMark) == &questionWindowMark;
}

void ReleaseQuestionWindow() {
    std::lock_guard<std::mutex> guard(questionWindowMutex);
    if (QuestionWindowLives()) SDL_DestroyWindow(questionWindow);
    questionWindow = nullptr;
    questionWindowId = 0;
}

SDL_Window* QuestionWindow() {
    std::lock_guard<std::mutex> guard(questionWindowMutex);
    if (QuestionWindowLives()) return questionWindow;
    questionWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    questionWindowId = questionWindow != nullptr ? SDL_GetWindowID(questionWindow) : 0;
    if (questionWindow == nullptr) return nullptr;
    SDL_SetWindowData(questionWindow, QuestionWindowMark, &questionWindowMark);
    [[maybe_unused]] static const bool releasedAtExit = std::atexit(ReleaseQuestionWindow) == 0;
    return questionWindow;
}

// The largest text that the clipboard takes in one piece on X11, in bytes; 0
// where the clipboard has no such bound. SDL's X11 clipboard puts the whole
// text into one property change, and a request larger than the server takes
// brings an error on which Xlib ends the process. The bound is the largest
// request (4-byte units, big requests counted) of the connection SDL writes
// through, less the header of a property change. That connection is asked
// through a window of this program, which lives on it (a hidden one kept for
// the question when there is none): a connection of our own, to whatever
// DISPLAY names now, may reach another server or none at all.
size_t ClipboardByteLimit() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return 0;
    SDL_Window* window = SdlWindowOf(FirstLiveWindow());
    if (window == nullptr) window = QuestionWindow();
    size_t limit = FallbackX11ClipboardBytes;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    void* x11 = nullptr;
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr &&
        // SDL has Xlib loaded already: it is looked up, not linked.
        (x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) != nullptr) {
        using RequestSize = long (*)(Display*);
        auto extended = reinterpret_cast<RequestSize>(dlsym(x11, "XExtendedMaxRequestSize"));
        auto plain = reinterpret_cast<RequestSize>(dlsym(x11, "XMaxRequestSize"));
        if (extended != nullptr && plain != nullptr) {
            long units = extended(info.info.x11.display);
            if (units <= 0) units = plain(info.info.x11.display);
            // A property change with big requests: 28 bytes of header.
            constexpr size_t header = 28;
            if (units > 0 && static_cast<size_t>(units) * 4 > header + 4)
                limit = static_cast<size_t>(units) * 4 - header;
        }
    }
    if (x11 != nullptr) dlclose(x11);
    return limit;
}

// Cuts UTF-8 text to at most limit bytes, at the start of a character.
void CutUtf8ToLimit(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

}  // namespace

bool WriteClipboardText(const WCHAR* text) {
    if (text == nullptr || !ClipboardReady()) return false;
    std::string utf8 = Utf16ToUtf8(text);
    const size_t limit = ClipboardByteLimit();
    if (limit != 0 && utf8.size() > limit) {
        const size_t whole = utf8.size();
        CutUtf8ToLimit(utf8, limit);
        const std::string line = "Clipboard text cut from " + std::to_string(whole) + " to " +
                                 std::to_string(utf8.size()) + " bytes: the display server takes no more at once\n";
        WriteErrorOutput(std::u16string(line.begin(), line.end()).c_str());
    }
    return SDL_SetClipboardText(utf8.c_str()) == 0;
}

}  // namespace Platform
