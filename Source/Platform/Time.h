// Clocks and calendar times of the platform layer.
// Minimal stand-in until the full time area lands.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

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

// Sleeps at least the given time; 0 only yields the processor.
void Sleep(DWORD milliseconds);

// A file time as the local calendar time.
BOOL FileTimeToLocalSystemTime(const FILETIME* fileTime, SYSTEMTIME* local);

}  // namespace Platform
