// Clocks, waits and system utilities.
// Minimal stand-in until the full system area lands.
#pragma once

#include <cstdint>

namespace Platform {
struct FILETIME;
}

namespace VoDov {

struct DateRecord {
    int32_t Year;
    int32_t Mon;
    int32_t Day;
    int32_t Hour;
    int32_t Min;
    int32_t Sec;
};

int IsAsyncLoadEnabled();
int ConvertFileTimeToLocalDate(const Platform::FILETIME* fileTime, DateRecord* date);

}  // namespace VoDov
