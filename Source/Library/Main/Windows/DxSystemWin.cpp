#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <time.h>

#include <string>

namespace VoDov {

// Minimal stand-in until the full system area lands.
uint64_t PerformanceCounterFrequency = 0;
int32_t HasPerformanceCounter = 0;
int32_t WindowsVersionCode = 268;
int32_t LogicalProcessorCount = 2;
int32_t LibraryStarted = 0;

namespace {
int32_t lastErrorCode = 0;
std::u16string lastErrorText;
}  // namespace

int InitPerformanceCounter() {
    PerformanceCounterFrequency = 10000000;
    HasPerformanceCounter = 1;
    return 0;
}

int32_t GetTickCountMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int32_t>((static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000) & 0x7FFFFFFF);
}

int64_t ReadRawPerformanceCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

int SetLastErrorText(int32_t code, const char16_t* text) {
    lastErrorCode = code;
    lastErrorText = text != nullptr ? text : u"";
    return 0;
}

const char16_t* GetLastErrorText(int32_t* code) {
    if (code != nullptr) *code = lastErrorCode;
    return lastErrorText.c_str();
}

void MT_Seed(uint32_t) {}

}  // namespace VoDov
