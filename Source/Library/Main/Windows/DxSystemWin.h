// Clocks, the last-error store and the start-up state other parts read.
// Minimal stand-in until the full system area lands.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

// Milliseconds masked to 31 bits; compare differences only.
int32_t GetTickCountMs();
// Records the last library error code (and its text).
int32_t SetLastErrorText(int32_t code, const Platform::WCHAR* text);
// The stored text; the code into `code` when given.
const char16_t* GetLastErrorText(int32_t* code);

extern uint64_t PerformanceCounterFrequency;
extern int32_t HasPerformanceCounter;
int InitPerformanceCounter();
int64_t ReadRawPerformanceCounter();
void MT_Seed(uint32_t seed);

// Start-up state (library start-up and shut-down).
// Minimal stand-in until the library start-up lands.
extern int32_t WindowsVersionCode;
extern int32_t LogicalProcessorCount;
extern int32_t LibraryStarted;

}  // namespace VoDov
