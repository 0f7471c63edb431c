// Clocks, waits and system utilities of the library: the 31-bit millisecond
// clock, the microsecond clock and the raw performance counter, the wait that
// keeps messages flowing, the table-driven sine, the last-error record, the
// asynchronous-load switch, clipboard text, dates, the current folder, Base64
// of the library's embedded data and the Mersenne Twister seeding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The start-up state (started flag, version code, processor count) that the
// window, input and graphics parts read beside the clocks.
#include "Source/Library/Main/DxSystem.h"

namespace Platform {
struct FILETIME;
}

namespace VoDov {

// Performance-counter ticks per second, and whether the clocks use the
// counter (1) or the multimedia timer (0). Both are set by the start-up;
// the window start's timer test may clear the flag.
extern uint64_t PerformanceCounterFrequency;
extern int32_t HasPerformanceCounter;
// Reads the counter's frequency and sets the flag; 0.
int InitPerformanceCounter();

// Milliseconds masked to 31 bits; -1 without the multimedia timer. Compare
// differences only.
int32_t GetTickCountMs();
int64_t GetMicrosecondCount();
int64_t ReadRawPerformanceCounter();
int64_t MillisecondsToCounterTicks(int64_t milliseconds);
int64_t CounterTicksToMicroseconds(uint64_t ticks);
int64_t CounterTicksToNanoseconds(uint64_t ticks);

// Sleeps in 1 ms steps while pumping messages until 4 ms before the end, then
// spins; returns early once the pump reports that the program is ending. 0.
// Main thread only.
int WaitMilliseconds(int32_t milliseconds);
// Test seam: the pump that WaitMilliseconds calls (null restores PumpMessages).
void SetWaitMessagePump(int (*pump)());

void LookupSinCos(float angle, float* sine, float* cosine);
size_t GetWideTextLength(const char16_t* text);

// Stores the code and a copy of the text (empty without one); 0.
int SetLastErrorText(int32_t code, const char16_t* text);
// The stored text; the code into `code` when given.
const char16_t* GetLastErrorText(int32_t* code);

int IsAsyncLoadEnabled();
int SetAsyncLoadEnabled(int32_t flag);

// Clipboard text never grows beyond this many UTF-16 units here.
inline constexpr size_t ClipboardTextMaxUnits = 1 << 20;
// Reads the clipboard's Unicode text into `text` in one step: 0, or -1 when
// the clipboard holds no text or cannot be opened.
int GetClipboardTextWide(std::u16string* text);
// 0 whether or not the clipboard could be opened.
int SetClipboardTextWide(const char16_t* text);

struct DateRecord {
    int32_t Year;
    int32_t Mon;
    int32_t Day;
    int32_t Hour;
    int32_t Min;
    int32_t Sec;
};
int ReadLocalDateTime(DateRecord* date);
int ConvertFileTimeToLocalDate(const Platform::FILETIME* fileTime, DateRecord* date);

// The current folder in the library's wide format into a buffer of
// bufferBytes; returns the buffer.
char16_t* GetCurrentDirectoryText(char16_t* buffer, size_t bufferBytes);
// path in the library's wide format; 0, or -1 when the platform refuses.
int SetCurrentDirectoryText(const char16_t* path);

int32_t DoubleToInt(double value);

// The first 6 characters carry the decoded length; without a buffer only the
// length is returned. Reading stops at the text's end.
int DecodeBase64(const char* text, void* buffer);

struct MersenneTwisterState {
    uint32_t State[625];
    int32_t Index;
    int32_t Ready;
    uint32_t Output[624];
    int32_t OutputPosition;
};
extern MersenneTwisterState MTState;
void MT_Seed(uint32_t seed);

}  // namespace VoDov
