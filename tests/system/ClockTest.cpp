/*
 * Checks the clock and wait functions, mostly against a FakeClock whose time the test controls,
 * and in two tests against real time. A FakeClock becomes the clock source when constructed and
 * steps down when destroyed, so its scope marks how long time is faked. The fixture initialises
 * the counter and installs CountingPump, which leaves its counts and timestamps in file-level
 * variables for the tests to read. Tests change PerformanceCounterFrequency and
 * HasPerformanceCounter directly, and the fixture's second InitPerformanceCounter call keeps this
 * from reaching later tests.
 */
#include "FakeClock.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace VoDov;

namespace {

int pumpCalls = 0;
// A negative value lets the pump run without end; 0 or more makes it report the end from that call
// onwards.
int pumpEndAfter = -1;
// Borrowed from the stack of the running test. While it is null the pump counts its calls but
// records no times.
FakeClock* activeClock = nullptr;
// -1 means no call yet. It can't be mistaken for a reading, since the fake clock starts at
// 5,000,000,000 and only moves forward here.
int64_t firstPumpAt = -1;
int64_t lastPumpAt = -1;

int CountingPump() {
    ++pumpCalls;
    if (activeClock != nullptr) {
        // Peek reads without advancing the clock, so recording does not disturb the elapsed time
        // under test.
        if (firstPumpAt < 0) firstPumpAt = activeClock->Peek();
        lastPumpAt = activeClock->Peek();
    }
    // With pumpEndAfter at 3, calls 1 and 2 return 0 and the third returns -1.
    return pumpEndAfter >= 0 && pumpCalls >= pumpEndAfter ? -1 : 0;
}

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitPerformanceCounter();
        pumpCalls = 0;
        pumpEndAfter = -1;
        firstPumpAt = lastPumpAt = -1;
        SetWaitMessagePump(CountingPump);
    }
    void TearDown() override {
        SetWaitMessagePump(nullptr);
        activeClock = nullptr;
        InitPerformanceCounter();
    }
};

}  // namespace

TEST_F(ClockTest, CounterRunsAtTenMegahertz) {
    EXPECT_EQ(PerformanceCounterFrequency, 10000000u);
    EXPECT_EQ(HasPerformanceCounter, 1);
    // With a step of 0 a reading leaves the time alone, so results can be compared exactly:
    // 5,000,000,000 ticks are 500,000,000 microseconds and 500,000 milliseconds.
    FakeClock clock(0);
    int64_t raw = ReadRawPerformanceCounter();
    EXPECT_EQ(raw, clock.Peek());
    EXPECT_EQ(GetMicrosecondCount(), clock.Peek() / 10);
    EXPECT_EQ(GetTickCountMs(), static_cast<int32_t>((clock.Peek() / 10000) & 0x7FFFFFFF));
    // Past 2^64 / 10^6 ticks the microseconds take the 128-bit path.
    clock.Sleep(0xFFFFFFFFu);
    // The sleep brings the clock to about 4.3e13 ticks, and a million times that is about 4.3e19,
    // above the 64-bit limit of about 1.8e19. The assertion stops the test if the case no longer
    // gets that far.
    ASSERT_GT(static_cast<unsigned __int128>(clock.Peek()) * 1000000u, static_cast<unsigned __int128>(UINT64_MAX));
    EXPECT_EQ(GetMicrosecondCount(), clock.Peek() / 10);
}

TEST_F(ClockTest, MicrosecondsFollowTheCounterEntryHoweverItIsRead) {
    // The real clock: the counter's tenth, between a reading before and after,
    // and the C library's monotonic clock the same way.
    auto steadyMicro = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    for (int i = 0; i < 1000; ++i) {
        Platform::LARGE_INTEGER before{0}, after{0};
        const int64_t steadyBefore = steadyMicro();
        Platform::QueryPerformanceCounter(&before);
        const int64_t micro = GetMicrosecondCount();
        Platform::QueryPerformanceCounter(&after);
        const int64_t steadyAfter = steadyMicro();
        ASSERT_GE(micro, before.QuadPart / 10);
        ASSERT_LE(micro, after.QuadPart / 10);
        // These two bounds need the counter and steady_clock to count from the same starting
        // point, not merely at the same rate.
        ASSERT_GE(before.QuadPart / 10, steadyBefore);
        ASSERT_LE(after.QuadPart / 10, steadyAfter);
    }
    // A replaced counter entry in the table is what the clock reads.
    struct Case {
        int64_t count;
        uint64_t frequency;
        int64_t micro;
    };
    // Fractions are dropped: 1234567 ticks at 10 MHz are 123456.7 microseconds and give 123456,
    // and 9 ticks give 0. In the last case the count times a million exceeds 64 bits, so the
    // expected value is worked out in 128 bits.
    const Case cases[] = {{1234567, 10000000u, 123456},
                          {9, 10000000u, 0},
                          {3000, 1000u, 3000000},
                          {int64_t{1} << 50, 3579545u, static_cast<int64_t>((static_cast<unsigned __int128>(1) << 50) *
                                                                            1000000u / 3579545u)}};
    // The table is shared by the whole process, so the entry must be put back before the fake
    // clock is used below.
    const auto saved = WinAPI.QueryPerformanceCounterFunc;
    for (const Case& c : cases) {
        // Being static, the count can be used by the lambda without a capture, which lets the
        // lambda serve as a plain function pointer. It is assigned separately because a static
        // initialiser would run for the first case only.
        static int64_t count;
        count = c.count;
        WinAPI.QueryPerformanceCounterFunc = [](Platform::LARGE_INTEGER* out) {
            out->QuadPart = count;
            return Platform::BOOL{1};
        };
        PerformanceCounterFrequency = c.frequency;
        EXPECT_EQ(GetMicrosecondCount(), c.micro) << c.count << " at " << c.frequency;
    }
    WinAPI.QueryPerformanceCounterFunc = saved;
    // The platform's own entry at another frequency converts its readings.
    FakeClock clock(0);
    // The same 5,000,000,000 ticks now count as whole microseconds, ten times the result at 10
    // MHz.
    PerformanceCounterFrequency = 1000000u;
    EXPECT_EQ(GetMicrosecondCount(), clock.Peek());
    PerformanceCounterFrequency = 10000000u;
    EXPECT_EQ(GetMicrosecondCount(), clock.Peek() / 10);
}

TEST_F(ClockTest, TickCountIsMaskedTo31Bits) {
    FakeClock clock(0);
    // The clock already stands at 500,000 ms, so sleeping the difference brings it to 0x80000005
    // ms; dropping the top bit leaves 5.
    clock.Sleep(static_cast<Platform::DWORD>(0x80000005u - clock.Peek() / 10000));
    EXPECT_EQ(GetTickCountMs(), 5);
}

TEST_F(ClockTest, Conversions) {
    struct Case {
        uint64_t ticks;
        int64_t micro;
        int64_t nano;
    };
    // 15 ticks show that microseconds are cut off while nanoseconds stay exact. For 2^60 ticks the
    // nanoseconds exceed 64 bits and the expected value wraps: 100 * 2^60 modulo 2^64 is 2^62.
    const Case cases[] = {
        {0, 0, 0},
        {10, 1, 1000},
        {15, 1, 1500},
        {uint64_t{1} << 32, (int64_t{1} << 32) / 10, (int64_t{1} << 32) * 100},
        {uint64_t{1} << 40, (int64_t{1} << 40) / 10, (int64_t{1} << 40) * 100},
        {uint64_t{1} << 60, (int64_t{1} << 60) / 10, static_cast<int64_t>(static_cast<uint64_t>(
                                                             static_cast<unsigned __int128>(uint64_t{1} << 60) * 100))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CounterTicksToMicroseconds(c.ticks), c.micro) << c.ticks;
        EXPECT_EQ(CounterTicksToNanoseconds(c.ticks), c.nano) << c.ticks;
    }
    EXPECT_EQ(MillisecondsToCounterTicks(1), 10000);
    EXPECT_EQ(MillisecondsToCounterTicks(16), 160000);
    // Above 2^64 the product takes the 128-bit path.
    EXPECT_EQ(MillisecondsToCounterTicks(int64_t{1} << 45), (int64_t{1} << 45) * 10000);
}

TEST_F(ClockTest, WithoutTheCounterTheMultimediaTimerServes) {
    FakeClock clock(0);
    HasPerformanceCounter = 0;
    // The division binds before the mask, so the millisecond count is what gets cut to 32 bits.
    EXPECT_EQ(ReadRawPerformanceCounter(), clock.Peek() / 10000 & 0xFFFFFFFF);
    EXPECT_EQ(GetMicrosecondCount(), (clock.Peek() / 10000 & 0xFFFFFFFF) * 1000);
    // Raw readings then count milliseconds, and the conversions agree.
    EXPECT_EQ(MillisecondsToCounterTicks(20), 20);
    EXPECT_EQ(CounterTicksToMicroseconds(20), 20000);
}

TEST_F(ClockTest, WaitPumpsWhileSleepingOnTheFakeClock) {
    FakeClock clock(10);  // every reading moves 1 microsecond on
    activeClock = &clock;
    int64_t before = clock.Peek();
    EXPECT_EQ(WaitMilliseconds(20), 0);
    int64_t elapsed = clock.Peek() - before;
    EXPECT_GE(elapsed, 20 * 10000);
    EXPECT_LT(elapsed, 21 * 10000);
    // Sleeping (and pumping) in 1 ms steps until 4 ms before the end.
    EXPECT_EQ(pumpCalls, 16);
    EXPECT_EQ(clock.Sleeps(), 16);
    // Both bounds show that each step pumps before it sleeps: pumping afterwards would put the
    // first call past 1 ms and the last past 16 ms.
    EXPECT_LT(firstPumpAt - before, 10000);
    EXPECT_LT(lastPumpAt - before, 16 * 10000);
}

TEST_F(ClockTest, ShortWaitsNeverPump) {
    FakeClock clock(10);
    // These lengths lie within the final 4 ms, which is passed by reading the clock alone. A wait
    // of 5 ms is the shortest whole length with one sleeping step.
    for (int ms : {0, 1, 4}) {
        int64_t before = clock.Peek();
        WaitMilliseconds(ms);
        EXPECT_GE(clock.Peek() - before, ms * 10000);
    }
    EXPECT_EQ(pumpCalls, 0);
    EXPECT_EQ(clock.Sleeps(), 0);
    WaitMilliseconds(5);
    EXPECT_EQ(pumpCalls, 1);
}

TEST_F(ClockTest, WaitEndsEarlyWhenThePumpReportsTheEnd) {
    FakeClock clock(10);
    pumpEndAfter = 3;
    int64_t before = clock.Peek();
    // The return value is 0 even when the pump cuts the wait short, so callers can't tell the two
    // cases apart by it.
    EXPECT_EQ(WaitMilliseconds(100), 0);
    EXPECT_EQ(pumpCalls, 3);
    EXPECT_LT(clock.Peek() - before, 5 * 10000);
}

TEST_F(ClockTest, WaitOnTheRealClockEndsWithinTwoMilliseconds) {
    // The lower bound holds always; the upper one on a machine that gives the
    // thread its time slice, so a busy machine gets tries spread over a few
    // seconds (a burst of other work on every core can last a second).
    double best = 1e9;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto start = std::chrono::steady_clock::now();
        WaitMilliseconds(20);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Every attempt must last the full 20 ms, while the upper bound is asked only of the best
        // one.
        EXPECT_GE(ms, 20.0);
        if (ms < best) best = ms;
        if (best <= 22.0) break;
    }
    EXPECT_LE(best, 22.0);
    EXPECT_GT(pumpCalls, 0);
}
