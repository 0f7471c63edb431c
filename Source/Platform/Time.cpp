// Minimal stand-in until the full time area lands.
#include "Source/Platform/Time.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace Platform {

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL FileTimeToLocalSystemTime(const FILETIME* fileTime, SYSTEMTIME* local) {
    if (fileTime == nullptr || local == nullptr) return FALSE;
    uint64_t ticks = (static_cast<uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    time_t seconds = static_cast<time_t>(ticks / 10000000ULL) - 11644473600LL;
    struct tm tm;
    if (localtime_r(&seconds, &tm) == nullptr) return FALSE;
    local->wYear = static_cast<WORD>(tm.tm_year + 1900);
    local->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    local->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    local->wDay = static_cast<WORD>(tm.tm_mday);
    local->wHour = static_cast<WORD>(tm.tm_hour);
    local->wMinute = static_cast<WORD>(tm.tm_min);
    local->wSecond = static_cast<WORD>(tm.tm_sec);
    local->wMilliseconds = static_cast<WORD>((ticks / 10000ULL) % 1000);
    return TRUE;
}

}  // namespace Platform
