// Minimal stand-in until the full system area lands.
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <chrono>
#include <string>

namespace VoDov {

static int32_t LastErrorCode;
static std::u16string LastErrorText;

uint64_t PerformanceCounterFrequency = 0;
int32_t HasPerformanceCounter = 0;

int32_t GetTickCountMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() & 0x7FFFFFFF);
}

int32_t SetLastErrorText(int32_t code, const Platform::WCHAR* text) {
    LastErrorCode = code;
    LastErrorText = text != nullptr ? text : u"";
    return 0;
}

const char16_t* GetLastErrorText(int32_t* code) {
    if (code != nullptr) *code = LastErrorCode;
    return LastErrorText.c_str();
}

int InitPerformanceCounter() {
    PerformanceCounterFrequency = 10000000;
    HasPerformanceCounter = 1;
    return 0;
}

int64_t ReadRawPerformanceCounter() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

void MT_Seed(uint32_t) {}

// Minimal stand-in until the library start-up lands: Windows 10, as the
// platform reports, and two logical processors.
int32_t WindowsVersionCode = 268;
int32_t LogicalProcessorCount = 2;
int32_t LibraryStarted = 0;

}  // namespace VoDov
