// Minimal stand-in until the full system area lands.
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <chrono>

#include "Source/Platform/Time.h"

namespace VoDov {

static int32_t LastErrorCode;

int32_t GetTickCountMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() & 0x7FFFFFFF);
}

int32_t SetLastErrorText(int32_t code, const Platform::WCHAR*) {
    LastErrorCode = code;
    return 0;
}

int IsAsyncLoadEnabled() { return 0; }

int ConvertFileTimeToLocalDate(const Platform::FILETIME* fileTime, DateRecord* date) {
    Platform::SYSTEMTIME t{};
    Platform::FileTimeToLocalSystemTime(fileTime, &t);
    *date = DateRecord{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    return 0;
}

// Minimal stand-in until the full system area lands.
int32_t DoubleToInt(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace VoDov
