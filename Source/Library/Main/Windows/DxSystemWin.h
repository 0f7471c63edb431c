// Clocks and the last-error store.
// Minimal stand-in until the full system area lands.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace Platform {
struct FILETIME;
}

namespace VoDov {

// Milliseconds masked to 31 bits; compare differences only.
int32_t GetTickCountMs();
// Records the last library error code (and its text).
int32_t SetLastErrorText(int32_t code, const Platform::WCHAR* text);

int IsAsyncLoadEnabled();

struct DateRecord {
    int32_t Year;
    int32_t Mon;
    int32_t Day;
    int32_t Hour;
    int32_t Min;
    int32_t Sec;
};
int ConvertFileTimeToLocalDate(const Platform::FILETIME* fileTime, DateRecord* date);

// Truncation toward zero; NaN and values outside the 32-bit range give
// -2147483648, as the processor's truncating conversion does.
// Minimal stand-in until the full system area lands.
int32_t DoubleToInt(double value);

}  // namespace VoDov
