#include "Source/Library/Main/Windows/DxSystemWin.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Time.h"

#include <bit>

namespace VoDov {

// ---- clocks -----------------------------------------------------------------

uint64_t PerformanceCounterFrequency = 0;
int32_t HasPerformanceCounter = 0;

int InitPerformanceCounter() {
    EnsureWinAPITable();
    Platform::LARGE_INTEGER frequency{0};
    if (WinAPI.QueryPerformanceFrequencyFunc == nullptr || !WinAPI.QueryPerformanceFrequencyFunc(&frequency)) {
        frequency.QuadPart = 0;
    }
    PerformanceCounterFrequency = static_cast<uint64_t>(frequency.QuadPart);
    HasPerformanceCounter = PerformanceCounterFrequency != 0 ? 1 : 0;
    return 0;
}

// Ticks per second of what ReadRawPerformanceCounter returns: without the
// counter the raw value counts milliseconds, so conversions use 1000.
static uint64_t RawCounterFrequency() { return HasPerformanceCounter ? PerformanceCounterFrequency : 1000; }

// a x b / divisor with the library's 128-bit arithmetic (low 64 bits of the
// quotient); a product that fits in 64 bits takes the plain division.
static uint64_t MultiplyDivide(uint64_t a, uint64_t b, uint64_t divisor) {
    uint32_t product[4];
    Multiply128(&a, &b, product);
    if (product[2] == 0 && product[3] == 0) return (static_cast<uint64_t>(product[1]) << 32 | product[0]) / divisor;
    uint64_t quotient = 0;
    Divide128(product, &divisor, &quotient);
    return quotient;
}

static bool HasMultimediaTimer() {
    if (WinAPI.timeGetTimeFunc == nullptr) {
        WinAPI.Loaded = 0;
        LoadWinAPITable();
    }
    return WinAPI.timeGetTimeFunc != nullptr;
}

int32_t GetTickCountMs() {
    EnsureWinAPITable();
    if (!HasMultimediaTimer()) return -1;
    return static_cast<int32_t>(WinAPI.timeGetTimeFunc() & 0x7FFFFFFFu);
}

int64_t ReadRawPerformanceCounter() {
    EnsureWinAPITable();
    if (HasPerformanceCounter) {
        Platform::LARGE_INTEGER count{0};
        WinAPI.QueryPerformanceCounterFunc(&count);
        return count.QuadPart;
    }
    return WinAPI.timeGetTimeFunc != nullptr ? static_cast<int64_t>(WinAPI.timeGetTimeFunc()) : 0;
}

// The microsecond clock through the table's entry points (out of line, so
// that the common path below is a few tests and one jump).
[[gnu::noinline]] static int64_t MicrosecondsThroughTable() {
    if (!WinAPI.Loaded) EnsureWinAPITable();
    if (HasPerformanceCounter) {
        Platform::LARGE_INTEGER count{0};
        WinAPI.QueryPerformanceCounterFunc(&count);
        // The usual counter ticks every 100 ns: one division by a constant.
        if (PerformanceCounterFrequency == 10000000u) return static_cast<int64_t>(static_cast<uint64_t>(count.QuadPart) / 10u);
        return static_cast<int64_t>(
            MultiplyDivide(static_cast<uint64_t>(count.QuadPart), 1000000u, PerformanceCounterFrequency));
    }
    if (WinAPI.timeGetTimeFunc == nullptr) return -1;
    return static_cast<int64_t>(WinAPI.timeGetTimeFunc()) * 1000;
}

int64_t GetMicrosecondCount() {
    // The platform's own counter at its 100 ns: the platform reads it in
    // microseconds in one call, without the table's call and the division
    // here. A replaced table entry or another frequency goes through the table.
    if (WinAPI.QueryPerformanceCounterFunc == &Platform::QueryPerformanceCounter && HasPerformanceCounter &&
        PerformanceCounterFrequency == 10000000u) [[likely]]
        return Platform::QueryPerformanceMicroseconds();
    return MicrosecondsThroughTable();
}

int64_t MillisecondsToCounterTicks(int64_t milliseconds) {
    return static_cast<int64_t>(MultiplyDivide(RawCounterFrequency(), static_cast<uint64_t>(milliseconds), 1000u));
}

int64_t CounterTicksToMicroseconds(uint64_t ticks) {
    uint64_t frequency = RawCounterFrequency();
    if (ticks < (uint64_t{1} << 40)) return static_cast<int64_t>(ticks * 1000000u / frequency);
    return static_cast<int64_t>(MultiplyDivide(ticks, 1000000u, frequency));
}

int64_t CounterTicksToNanoseconds(uint64_t ticks) {
    uint64_t frequency = RawCounterFrequency();
    if (ticks < (uint64_t{1} << 32)) return static_cast<int64_t>(ticks * 1000000000u / frequency);
    return static_cast<int64_t>(MultiplyDivide(ticks, 1000000000u, frequency));
}

// ---- waits ------------------------------------------------------------------

static int (*waitMessagePump)() = nullptr;

void SetWaitMessagePump(int (*pump)()) { waitMessagePump = pump; }

int WaitMilliseconds(int32_t milliseconds) {
    int64_t start = ReadRawPerformanceCounter();
    if (milliseconds > 4) {
        int64_t sleepEnd = start + MillisecondsToCounterTicks(milliseconds - 4);
        while (ReadRawPerformanceCounter() < sleepEnd) {
            int result = waitMessagePump != nullptr ? waitMessagePump() : PumpMessages();
            if (result != 0) return 0;
            WinAPI.SleepFunc(1);
        }
    }
    int64_t end = start + MillisecondsToCounterTicks(milliseconds < 0 ? 0 : milliseconds);
    while (ReadRawPerformanceCounter() < end) {
    }
    return 0;
}

// ---- sine, text length, last error, switches -----------------------------------

void LookupSinCos(float angle, float* sine, float* cosine) {
    if (angle > 10.0f || angle < -10.0f) {
        double s, c;
        ComputeSinCosDouble(angle, &s, &c);
        *sine = static_cast<float>(s);
        *cosine = static_cast<float>(c);
        return;
    }
    // Adding 1.5 x 2^23 leaves the rounded integer in the low mantissa bits;
    // its low 16 bits index the table modulo 65536, negative angles included.
    float scaled = angle * 10430.378f;
    float shifted = scaled + 12582912.0f;
    uint32_t index = std::bit_cast<uint32_t>(shifted) & 0xFFFFu;
    *sine = SineTable[index];
    *cosine = SineTable[(index + 0x4000u) & 0xFFFFu];
}

size_t GetWideTextLength(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

static int32_t lastErrorCode = 0;
static char16_t lastErrorText[4096];

int SetLastErrorText(int32_t code, const char16_t* text) {
    lastErrorCode = code;
    size_t length = 0;
    if (text != nullptr) {
        while (length < sizeof lastErrorText / sizeof lastErrorText[0] - 1 && text[length] != 0) {
            lastErrorText[length] = text[length];
            ++length;
        }
    }
    lastErrorText[length] = 0;
    return 0;
}

const char16_t* GetLastErrorText(int32_t* code) {
    if (code != nullptr) *code = lastErrorCode;
    return lastErrorText;
}

static int32_t asyncLoadFlag = 0;

int IsAsyncLoadEnabled() { return asyncLoadFlag != 0 ? 1 : 0; }

int SetAsyncLoadEnabled(int32_t flag) {
    asyncLoadFlag = flag;
    return 0;
}

// ---- clipboard --------------------------------------------------------------

int GetClipboardTextWide(std::u16string* text) {
    if (text == nullptr) return -1;
    return Platform::ReadClipboardText(*text, ClipboardTextMaxUnits) ? 0 : -1;
}

int SetClipboardTextWide(const char16_t* text) {
    if (text != nullptr) Platform::WriteClipboardText(text);
    return 0;
}

// ---- dates ------------------------------------------------------------------

static void FillDate(const Platform::SYSTEMTIME& time, DateRecord* date) {
    date->Year = time.wYear;
    date->Mon = time.wMonth;
    date->Day = time.wDay;
    date->Hour = time.wHour;
    date->Min = time.wMinute;
    date->Sec = time.wSecond;
}

int ReadLocalDateTime(DateRecord* date) {
    EnsureWinAPITable();
    Platform::SYSTEMTIME time{};
    WinAPI.GetLocalTimeFunc(&time);
    FillDate(time, date);
    return 0;
}

int ConvertFileTimeToLocalDate(const Platform::FILETIME* fileTime, DateRecord* date) {
    EnsureWinAPITable();
    Platform::FILETIME local{};
    Platform::SYSTEMTIME time{};
    // A time no date can hold gives a zeroed date, whichever step refuses
    // it, not the date of whatever the failed step left behind.
    if (!WinAPI.FileTimeToLocalFileTimeFunc(fileTime, &local) || !WinAPI.FileTimeToSystemTimeFunc(&local, &time))
        time = Platform::SYSTEMTIME{};
    FillDate(time, date);
    return 0;
}

// ---- current folder -------------------------------------------------------------

char16_t* GetCurrentDirectoryText(char16_t* buffer, size_t bufferBytes) {
    char16_t path[1024];
    DWORD length = GetCurrentDirectoryCompat(1024, path);
    if (length == 0 || length >= 1024) path[0] = 0;
    ConvertString(path, -1, CharFormatUtf16Le, buffer, bufferBytes, GetWideCharCodeFormat());
    return buffer;
}

int SetCurrentDirectoryText(const char16_t* path) {
    char16_t converted[1024];
    ConvertString(path, -1, GetWideCharCodeFormat(), converted, sizeof converted, CharFormatUtf16Le);
    return SetCurrentDirectoryCompat(converted) ? 0 : -1;
}

// NaN and values outside int32 give the lowest integer, as the processor's
// truncating conversion does; a plain cast is undefined there.
int32_t DoubleToInt(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// ---- Base64 -------------------------------------------------------------------

namespace {

// Reads characters one by one and never past the terminating zero; anything
// outside the alphabet (and the missing rest of a short text) counts as 0.
struct Base64Reader {
    const char* text;

    uint32_t Next() {
        char c = *text;
        if (c == 0) return 0;
        ++text;
        if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
        if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 26);
        if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 52);
        if (c == '+') return 62;
        if (c == '/') return 63;
        return 0;
    }
};

}  // namespace

int DecodeBase64(const char* text, void* buffer) {
    Base64Reader reader{text};
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) bits = (bits << 6) | reader.Next();
    bits = (bits << 2) | (reader.Next() >> 4);
    // 32 bits, most significant first: the little-endian length bytes.
    uint32_t length = static_cast<uint32_t>(bits >> 24 & 0xFF) | static_cast<uint32_t>(bits >> 16 & 0xFF) << 8 |
                      static_cast<uint32_t>(bits >> 8 & 0xFF) << 16 | static_cast<uint32_t>(bits & 0xFF) << 24;
    if (buffer == nullptr) return static_cast<int>(length);

    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t group = 0; group < length / 3; ++group) {
        uint32_t v = reader.Next() << 18;
        v |= reader.Next() << 12;
        v |= reader.Next() << 6;
        v |= reader.Next();
        *out++ = static_cast<uint8_t>(v >> 16);
        *out++ = static_cast<uint8_t>(v >> 8);
        *out++ = static_cast<uint8_t>(v);
    }
    uint32_t rest = length % 3;
    if (rest != 0) {
        uint32_t v = reader.Next() << 18;
        v |= reader.Next() << 12;
        if (rest == 2) v |= reader.Next() << 6;
        *out++ = static_cast<uint8_t>(v >> 16);
        if (rest == 2) *out++ = static_cast<uint8_t>(v >> 8);
    }
    return static_cast<int>(length);
}

// ---- Mersenne Twister seeding -------------------------------------------------

MersenneTwisterState MTState;

void MT_Seed(uint32_t seed) {
    constexpr int N = 624;
    constexpr int M = 397;
    uint32_t* mt = MTState.State;
    uint32_t x = seed;
    for (int i = 0; i < N; ++i) {
        mt[i] = (x & 0xFFFF0000u) | ((x * 69069u + 1u) >> 16);
        x = (x * 69069u + 1u) * 69069u + 1u;
    }
    MTState.Index = 0;
    MTState.Ready = 1;

    // All 624 words at once; the last word pairs with the new word 0, which
    // the copy at position 624 holds by then.
    for (int i = 0; i < N; ++i) {
        uint32_t y = (mt[i] & 0x80000000u) | (mt[i + 1] & 0x7FFFFFFFu);
        uint32_t partner = i < N - M ? mt[i + M] : mt[i + M - N];
        mt[i] = partner ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
        if (i == 0) mt[N] = mt[0];
    }

    for (int i = 0; i < N; ++i) {
        uint32_t y = mt[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        MTState.Output[i] = y;
    }
    MTState.OutputPosition = 0;
}

}  // namespace VoDov
