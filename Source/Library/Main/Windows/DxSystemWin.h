// Clocks, waits and system utilities of the library, and the start-up state
// that other parts read.
// Minimal stand-in until the full system area lands.
#pragma once

#include <cstdint>

namespace VoDov {

extern uint64_t PerformanceCounterFrequency;
extern int32_t HasPerformanceCounter;
int InitPerformanceCounter();
int32_t GetTickCountMs();
int64_t ReadRawPerformanceCounter();
int SetLastErrorText(int32_t code, const char16_t* text);
const char16_t* GetLastErrorText(int32_t* code);
void MT_Seed(uint32_t seed);

// Start-up state (library start-up and shut-down).
// Minimal stand-in until the library start-up lands.
extern int32_t WindowsVersionCode;
extern int32_t LogicalProcessorCount;
extern int32_t LibraryStarted;

}  // namespace VoDov
