// A fake monotonic clock: reads advance it by a fixed step, sleeps by their length.
#pragma once

#include "Source/Platform/Time.h"

#include <atomic>

class FakeClock : public Platform::ClockSource {
public:
    explicit FakeClock(int64_t stepPerRead100ns) : step_(stepPerRead100ns) { Platform::SetClockSource(this); }
    ~FakeClock() override { Platform::SetClockSource(nullptr); }

    int64_t Now100ns() override { return now_.fetch_add(step_); }
    void Sleep(Platform::DWORD milliseconds) override {
        now_.fetch_add(static_cast<int64_t>(milliseconds) * 10000);
        ++sleeps_;
    }
    int64_t Peek() const { return now_.load(); }
    int Sleeps() const { return sleeps_.load(); }

private:
    std::atomic<int64_t> now_{5'000'000'000};
    int64_t step_;
    std::atomic<int> sleeps_{0};
};
