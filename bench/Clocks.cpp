// The library's clocks against the standard library's monotonic clock, and
// the table-driven sine against the runtime's sine and cosine.
//
// The C library's mutex skips its atomic instructions while the process has a
// single thread; the player always runs several (sound output, the feed
// thread). With BENCH_SECOND_THREAD=1 in the environment a second thread
// waits idle for the whole run, so that the locks compare as they work there.
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
[[maybe_unused]] const bool secondThread = [] {
    const char* setting = std::getenv("BENCH_SECOND_THREAD");
    if (setting == nullptr || std::strcmp(setting, "1") != 0) return false;
    std::thread([] {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    return true;
}();
}  // namespace

static void Reference_SteadyClockNow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(Reference_SteadyClockNow);

static void GetMicrosecondCountRead(benchmark::State& state) {
    VoDov::InitPerformanceCounter();
    for (auto _ : state) benchmark::DoNotOptimize(VoDov::GetMicrosecondCount());
}
BENCHMARK(GetMicrosecondCountRead);

static void GetTickCountMsRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(VoDov::GetTickCountMs());
}
BENCHMARK(GetTickCountMsRead);

static void Reference_SinCos(benchmark::State& state) {
    float angle = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::sin(angle));
        benchmark::DoNotOptimize(std::cos(angle));
        angle += 0.37f;
        if (angle > 9.0f) angle -= 18.0f;
    }
}
BENCHMARK(Reference_SinCos);

static void LookupSinCosTable(benchmark::State& state) {
    VoDov::InitBaseFunctions();
    float angle = 0.1f;
    float s, c;
    for (auto _ : state) {
        VoDov::LookupSinCos(angle, &s, &c);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
        angle += 0.37f;
        if (angle > 9.0f) angle -= 18.0f;
    }
}
BENCHMARK(LookupSinCosTable);

static void Reference_StdMutexLockUnlock(benchmark::State& state) {
    std::recursive_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(Reference_StdMutexLockUnlock);

static void TracedLockEnterLeave(benchmark::State& state) {
    VoDov::TracedCriticalSection lock;
    VoDov::InitLock(&lock);
    for (auto _ : state) {
        VoDov::EnterLock(&lock, __FILE__, __LINE__);
        VoDov::LeaveLock(&lock);
    }
    VoDov::DeleteLock(&lock);
}
BENCHMARK(TracedLockEnterLeave);

static void LibraryLockEnterLeave(benchmark::State& state) {
    for (auto _ : state) {
        VoDov::LockLibrary();
        VoDov::UnlockLibrary();
    }
}
BENCHMARK(LibraryLockEnterLeave);
