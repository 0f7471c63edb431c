// Loader jobs that keep their threads until released, so that a test can see
// a job of its own wait in the asynchronous-load pool. Queued first and more
// of them than there are loader threads, they take every thread that wakes
// (the oldest job goes first) and later jobs stay queued until Release.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Source/Library/Main/DxASyncLoad.h"

namespace HeldLoaderThreads {

inline std::atomic<int> Running{0};
inline std::atomic<int> Released{0};

inline void Hold(VoDov::ASyncLoadRecord*) {
    Running = 1;
    while (Released == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The pool must be started with its threads.
inline void HoldAll() {
    Running = Released = 0;
    for (int i = 0; i < VoDov::LoaderThreadCount + 4; ++i) {
        VoDov::ASyncLoadRecord* blocker = VoDov::AllocASyncLoadData(0);
        ASSERT_NE(blocker, nullptr);
        blocker->Routine = Hold;
        ASSERT_EQ(VoDov::QueueASyncLoadJob(blocker), 0);
    }
    while (Running == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Jobs queued in the same millisecond go later slot first: the next ones
    // must come later (a fixture's fake clock moves by the sleep too).
    VoDov::SleepThread(5);
}

inline void Release() { Released = 1; }

}  // namespace HeldLoaderThreads
