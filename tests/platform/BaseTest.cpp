#include "Source/Platform/Base.h"
#include "Source/Platform/Crt.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/Time.h"

#include <gtest/gtest.h>

#include <thread>

TEST(PlatformBase, WindowsSizes) {
    EXPECT_EQ(sizeof(Platform::WCHAR), 2u);
    EXPECT_EQ(sizeof(Platform::DWORD), 4u);
    EXPECT_EQ(sizeof(Platform::BOOL), 4u);
    EXPECT_EQ(reinterpret_cast<intptr_t>(Platform::INVALID_HANDLE_VALUE), -1);
}

TEST(PlatformBase, RuntimeGeneratorIsBitExactAndPerThread) {
    Platform::srand(1);
    const int32_t seed1[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t v : seed1) EXPECT_EQ(Platform::rand(), v);
    // Seed 0 steps from state 0: the first result is 2531011 >> 16.
    Platform::srand(0);
    EXPECT_EQ(Platform::rand(), 38);
    // Results stay in 0 .. 32767 however large the seed.
    Platform::srand(0xFFFFFFFFu);
    for (int i = 0; i < 1000; ++i) {
        int32_t r = Platform::rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 0x7FFF);
    }
    // A new thread starts at seed 1, untouched by this thread's state.
    int32_t first = -1;
    std::thread([&] { first = Platform::rand(); }).join();
    EXPECT_EQ(first, 41);
}

// The timed sleep behind the vertical-blank wait ends at its deadline, not
// before; while a test clock is in place it leaves the wait to that clock.
TEST(PlatformBase, TimedSleepEndsAtItsDeadlineAndGivesWayToATestClock) {
    Platform::LARGE_INTEGER now;
    ASSERT_TRUE(Platform::QueryPerformanceCounter(&now));
    const int64_t deadline = now.QuadPart + 30000;  // 3 ms
    EXPECT_TRUE(Platform::SleepUntil100ns(deadline));
    ASSERT_TRUE(Platform::QueryPerformanceCounter(&now));
    EXPECT_GE(now.QuadPart, deadline);

    struct FrozenClock final : Platform::ClockSource {
        int64_t Now100ns() override { return 5; }
        void Sleep(Platform::DWORD) override { ++sleeps; }
        int sleeps = 0;
    } clock;
    Platform::SetClockSource(&clock);
    const bool slept = Platform::SleepUntil100ns(int64_t{1} << 40);
    Platform::SetClockSource(nullptr);
    EXPECT_FALSE(slept);
    EXPECT_EQ(clock.sleeps, 0);
}
