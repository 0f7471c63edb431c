/*
 * Exercises the locks, worker threads and events with real threads. WaitFor polls until another
 * thread reaches a known state, and short sleeps then give a wrong wake-up time to show itself.
 * The library lock is shared by the whole process, so each test that takes it must release it as
 * often as it took it. Worker threads start suspended, and the tests drive them by resuming them
 * and watching atomic fields in a probe object.
 */
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace VoDov;

namespace {

// Polls about every millisecond for up to 10 seconds. The condition may run many times, so one
// with side effects must bear repeating. On a timeout the assertion leaves only this function: the
// test is marked failed, but its caller carries on.
void WaitFor(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

TEST(TracedCriticalSection, RecordsTakerAndCutsLongPaths) {
    TracedCriticalSection lock;
    lock.TakerLine = 0;
    InitLock(&lock);
    EXPECT_STREQ(lock.TakerPath, "");
    std::string path(600, 'p');
    // Index 510 is the last character that fits with a terminator in 512 bytes; the 'y' after it
    // must be dropped.
    path[510] = 'x';
    path[511] = 'y';
    EnterLock(&lock, path.c_str(), 123);
    // The nested entry also overwrites the record, so the line becomes 124 and two leaves are
    // needed before another thread can enter.
    EnterLock(&lock, path.c_str(), 124);  // re-entrant for its owner
    EXPECT_EQ(std::strlen(lock.TakerPath), 511u);
    EXPECT_EQ(lock.TakerPath[510], 'x');
    EXPECT_EQ(lock.TakerLine, 124);
    EXPECT_EQ(lock.TakerThread, GetCallingThreadId());
    LeaveLock(&lock);
    LeaveLock(&lock);
    // Leaving keeps the taker; another thread can now take it.
    EXPECT_EQ(lock.TakerLine, 124);
    uint32_t other = 0;
    // The join finishes before `other` is read, so a plain integer is enough here.
    std::thread([&] {
        EnterLock(&lock, "other.cpp", 7);
        other = GetCallingThreadId();
        LeaveLock(&lock);
    }).join();
    EXPECT_STREQ(lock.TakerPath, "other.cpp");
    EXPECT_EQ(lock.TakerThread, other);
    EXPECT_NE(other, GetCallingThreadId());
    DeleteLock(&lock);
}

// The taker path is copied in wide chunks: lengths around the chunk size and
// the field's end, each text ending right before an unreadable page, so that
// a read past the terminator into the next page would fault.
TEST(TracedCriticalSection, TakerPathLengthsAtChunkAndPageEdges) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two adjacent pages are mapped and the second is then made inaccessible, which turns a read
    // one byte too far into a crash.
    auto* area = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    TracedCriticalSection lock;
    InitLock(&lock);
    for (const size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 100, 495, 496, 510, 511, 512, 600}) {
        char* text = area + page - length - 1;  // the terminator is the page's last byte
        // The letters repeat every 26 characters, out of step with chunks of 16 or 32, so a chunk
        // copied to the wrong place is noticed.
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        text[length] = 0;
        // The filler wipes the previous round's text, so a missing terminator or an incomplete
        // copy can't pass on leftovers.
        std::memset(lock.TakerPath, '#', sizeof lock.TakerPath);
        EnterLock(&lock, text, 1);
        LeaveLock(&lock);
        // Lengths 511, 512 and 600 all keep 511 characters; shorter texts are kept whole.
        const size_t kept = length < 511 ? length : 511;
        EXPECT_EQ(std::strlen(lock.TakerPath), kept) << length;
        EXPECT_EQ(std::memcmp(lock.TakerPath, text, kept), 0) << length;
    }
    DeleteLock(&lock);
    munmap(area, 2 * page);
}

TEST(TracedCriticalSection, ExcludesOtherThreads) {
    TracedCriticalSection lock;
    InitLock(&lock);
    // Deliberately a plain integer: the lock alone protects it, and an increment lost between
    // threads would leave the total below 4 * 10000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterLock(&lock, __FILE__, __LINE__);
                ++counter;
                LeaveLock(&lock);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 40000);
    DeleteLock(&lock);
}

TEST(LibraryLock, OwnerReentersAndTheWaiterGetsItOnTheLastRelease) {
    LockLibrary();
    LockLibrary();
    LockLibrary();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        LockLibrary();
        acquired = true;
        UnlockLibrary();
    });
    // The waiter must be queued before the releases begin, or it might arrive after them and prove
    // nothing.
    WaitFor([] { return GetLibraryLockWaitingCount() == 1; });
    UnlockLibrary();
    UnlockLibrary();
    // Two of the three holds are gone. The pause gives a waiter that was woken too early time to
    // set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(acquired);
    UnlockLibrary();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(GetLibraryLockWaitingCount(), 0);
}

// In a process that has run no second thread the lock is taken and released
// without atomic instructions; a thread started while it is held still waits
// for the owner's last release, and the lock works on once threads exist.
// The child is a fresh run of this program, where no thread has started yet.
TEST(LibraryLockDeathTest, TakenAloneItStillHoldsOffTheFirstThreadStartedAfter) {
    // This style runs the program anew for the child. A plain fork would copy the memory of a
    // process in which earlier tests may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each exit code names the check that failed, and only 0 passes. _Exit leaves without running
    // destructors, so an early exit does not trip over a thread that is still joinable.
    EXPECT_EXIT(
        {
            if (*Platform::ProcessSingleThreaded == 0) std::_Exit(2);
            LockLibrary();
            LockLibrary();
            UnlockLibrary();
            std::atomic<int> stage{0};
            std::thread waiter([&] {
                // Stage 1 is set before the lock is requested, so it doesn't show that the thread
                // is waiting; the test also checks the waiting count.
                stage = 1;
                LockLibrary();
                stage = 2;
                UnlockLibrary();
            });
            if (*Platform::ProcessSingleThreaded != 0) std::_Exit(3);
            WaitFor([&] { return stage.load() == 1 && GetLibraryLockWaitingCount() == 1; });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (stage.load() != 1) std::_Exit(4);
            UnlockLibrary();
            waiter.join();
            if (stage.load() != 2 || GetLibraryLockWaitingCount() != 0) std::_Exit(5);
            LockLibrary();
            UnlockLibrary();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LibraryLock, WaitersGetItInArrivalOrder) {
    std::mutex orderMutex;
    std::vector<int> order;
    LockLibrary();
    std::vector<std::thread> threads;
    for (int id = 1; id <= 3; ++id) {
        // The id is captured by value because the loop variable changes while the threads run.
        threads.emplace_back([&, id] {
            LockLibrary();
            {
                // The vector has its own mutex, so a fault in the library lock shows as a wrong
                // order and not as a data race on the vector.
                std::lock_guard guard(orderMutex);
                order.push_back(id);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            UnlockLibrary();
        });
        // The next thread starts only once this one is queued, which fixes the arrival order as 1,
        // 2, 3.
        WaitFor([id] { return GetLibraryLockWaitingCount() == id; });
    }
    UnlockLibrary();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(LibraryLock, ANewcomerQueuesBehindWaitersAfterARelease) {
    std::mutex orderMutex;
    std::vector<int> order;
    auto record = [&](int id) {
        std::lock_guard guard(orderMutex);
        order.push_back(id);
    };
    LockLibrary();
    std::thread first([&] {
        LockLibrary();
        record(1);
        UnlockLibrary();
    });
    WaitFor([] { return GetLibraryLockWaitingCount() == 1; });
    // The owner gives the lock back and at once asks for it again: the
    // woken waiter is first in line, so the owner now queues behind it.
    UnlockLibrary();
    LockLibrary();
    record(2);
    UnlockLibrary();
    first.join();
    // A lock that let its former owner straight back in would give 2, 1.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

namespace {

// The worker writes these fields while the test polls them, hence the atomics.
struct WorkerProbe {
    std::atomic<int> runs{0};
    std::atomic<uint32_t> thread{0};
};

void ProbeRoutine(WorkerThread* record, void* argument) {
    auto* probe = static_cast<WorkerProbe*>(argument);
    EXPECT_EQ(record->Argument, argument);
    // Stored before the run count goes up, so a test that sees runs at 1 can rely on the thread
    // id.
    probe->thread = GetCallingThreadId();
    ++probe->runs;
}

}  // namespace

TEST(WorkerThread, RunsOnlyOnceResumed) {
    WorkerProbe probe;
    WorkerThread record{};
    EXPECT_EQ(IsWorkerThreadCreated(&record), 0);
    ASSERT_EQ(CreateWorkerThread(&record, ProbeRoutine, &probe), 0);
    EXPECT_EQ(IsWorkerThreadCreated(&record), 1);
    EXPECT_NE(record.ThreadId, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(probe.runs, 0);
    // The first resume that finds the thread suspended reports 1.
    WaitFor([&] { return ResumeWorkerThread(&record) == 1; });
    WaitFor([&] { return probe.runs == 1; });
    EXPECT_EQ(probe.thread, record.ThreadId);
    // The thread must have ended before its exit code is read: runs reaching 1 only shows that the
    // routine got that far.
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(record.Thread, 5000), Platform::WAIT_OBJECT_0);
    // Starts at 1 so that a call which leaves the value untouched can't pass for exit code 0.
    Platform::DWORD code = 1;
    EXPECT_TRUE(WinAPI.GetExitCodeThreadFunc(record.Thread, &code));
    EXPECT_EQ(code, 0u);
    // Resuming a thread that is not suspended reports 0.
    EXPECT_EQ(ResumeWorkerThread(&record), 0);
    CloseWorkerThread(&record);
    EXPECT_EQ(IsWorkerThreadCreated(&record), 0);
}

namespace {

struct SelfSuspendProbe {
    std::atomic<int> stage{0};
};

// Stage 1 says that the worker is about to suspend itself, and stage 2 that it has been resumed
// since.
void SelfSuspendRoutine(WorkerThread*, void* argument) {
    auto* probe = static_cast<SelfSuspendProbe*>(argument);
    probe->stage = 1;
    SuspendCurrentThread();
    probe->stage = 2;
}

}  // namespace

TEST(WorkerThread, ASelfSuspendedWorkerRunsWhenResumed) {
    SelfSuspendProbe probe;
    WorkerThread record{};
    ASSERT_EQ(CreateWorkerThread(&record, SelfSuspendRoutine, &probe), 0);
    WaitFor([&] { return ResumeWorkerThread(&record) == 1; });
    WaitFor([&] { return probe.stage == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.stage, 1);
    // The worker sets stage 1 just before it suspends. A resume that lands in between finds
    // nothing suspended and has no effect, so it is repeated until one reports 1.
    WaitFor([&] { return ResumeWorkerThread(&record) == 1; });
    WaitFor([&] { return probe.stage == 2; });
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(record.Thread, 5000), Platform::WAIT_OBJECT_0);
    CloseWorkerThread(&record);
}

TEST(WorkerThread, PriorityLevels) {
    SelfSuspendProbe probe;
    WorkerThread record{};
    ASSERT_EQ(CreateWorkerThread(&record, SelfSuspendRoutine, &probe), 0);
    // Levels 0 to 3 map to these thread priorities; the last step goes from 0 straight to 2,
    // passing over 1.
    const int expected[] = {-2, -1, 0, 2};
    for (int level = 0; level < 4; ++level) {
        SetWorkerThreadPriority(&record, level);
        EXPECT_EQ(WinAPI.GetThreadPriorityFunc(record.Thread), expected[level]) << level;
    }
    // Levels outside 0 to 3 are ignored, so the priority stays at the 2 set by the last valid
    // level.
    SetWorkerThreadPriority(&record, 4);
    SetWorkerThreadPriority(&record, -1);
    EXPECT_EQ(WinAPI.GetThreadPriorityFunc(record.Thread), 2);
    // The worker is taken through both suspensions to its end, so that the wait below can succeed
    // before the record is closed.
    WaitFor([&] { return ResumeWorkerThread(&record) == 1; });
    WaitFor([&] { return probe.stage == 1; });
    WaitFor([&] { return ResumeWorkerThread(&record) == 1; });
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(record.Thread, 5000), Platform::WAIT_OBJECT_0);
    CloseWorkerThread(&record);
}

TEST(PlatformEvent, ManualAndAutoReset) {
    EnsureWinAPITable();
    // The second argument selects manual reset and the third the initial state: this event starts
    // unset and stays set once signalled, while the next starts set and is cleared by the wait
    // that it satisfies.
    Platform::HANDLE manual = WinAPI.CreateEventAFunc(nullptr, 1, 0, nullptr);
    Platform::HANDLE automatic = WinAPI.CreateEventAFunc(nullptr, 0, 1, nullptr);
    // A timeout of 0 only tests the state and returns at once.
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(manual, 0), Platform::WAIT_TIMEOUT);
    WinAPI.SetEventFunc(manual);
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(manual, 0), Platform::WAIT_OBJECT_0);
    // The second success shows that a wait does not consume a manual-reset event.
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(manual, 0), Platform::WAIT_OBJECT_0);
    WinAPI.ResetEventFunc(manual);
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(manual, 1), Platform::WAIT_TIMEOUT);
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(automatic, 0), Platform::WAIT_OBJECT_0);
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(automatic, 0), Platform::WAIT_TIMEOUT);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        WinAPI.SetEventFunc(automatic);
    });
    EXPECT_EQ(WinAPI.WaitForSingleObjectFunc(automatic, Platform::INFINITE), Platform::WAIT_OBJECT_0);
    setter.join();
    EXPECT_TRUE(WinAPI.CloseHandleFunc(manual));
    EXPECT_TRUE(WinAPI.CloseHandleFunc(automatic));
    // Suspending another thread is not supported.
    EXPECT_EQ(WinAPI.SuspendThreadFunc(nullptr), 0xFFFFFFFFu);
}

TEST(LibraryLock, TearDownAndSetUpAgain) {
    TearDownLibraryLock();
    TearDownLibraryLock();  // nothing when not set up
    EXPECT_EQ(GetLibraryLockWaitingCount(), 0);
    // Locking works right after a tear-down with no explicit set-up call, so the lock sets itself
    // up again on use.
    LockLibrary();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        LockLibrary();
        acquired = true;
        UnlockLibrary();
    });
    WaitFor([] { return GetLibraryLockWaitingCount() == 1; });
    EXPECT_FALSE(acquired);
    UnlockLibrary();
    waiter.join();
    EXPECT_TRUE(acquired);
}
