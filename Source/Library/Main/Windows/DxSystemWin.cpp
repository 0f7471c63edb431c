// Minimal stand-in until the full system area lands.
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include "Source/Platform/Time.h"

namespace VoDov {

int IsAsyncLoadEnabled() { return 0; }

int ConvertFileTimeToLocalDate(const Platform::FILETIME* fileTime, DateRecord* date) {
    Platform::SYSTEMTIME t{};
    Platform::FileTimeToLocalSystemTime(fileTime, &t);
    *date = DateRecord{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    return 0;
}

}  // namespace VoDov
