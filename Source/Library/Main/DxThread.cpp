#include "Source/Library/Main/DxThread.h"

#include "Source/Library/Main/Windows/DxWinAPI.h"

#include <cstring>

namespace VoDov {

// ---- traced critical sections -----------------------------------------------

int InitLock(TracedCriticalSection* lock) {
    EnsureWinAPITable();
    WinAPI.InitializeCriticalSectionFunc(&lock->Section);
    lock->TakerPath[0] = 0;
    return 0;
}

int DeleteLock(TracedCriticalSection* lock) {
    EnsureWinAPITable();
    WinAPI.DeleteCriticalSectionFunc(&lock->Section);
    return 0;
}

int EnterLock(TracedCriticalSection* lock, const char* sourcePath, int sourceLine) {
    EnsureWinAPITable();
    uint32_t thread = WinAPI.GetCurrentThreadIdFunc();
    WinAPI.EnterCriticalSectionFunc(&lock->Section);
    size_t length = sourcePath != nullptr ? strnlen(sourcePath, sizeof lock->TakerPath - 1) : 0;
    if (length != 0) std::memcpy(lock->TakerPath, sourcePath, length);
    lock->TakerPath[length] = 0;
    lock->TakerLine = sourceLine;
    lock->TakerThread = thread;
    return 0;
}

int LeaveLock(TracedCriticalSection* lock) {
    EnsureWinAPITable();
    WinAPI.LeaveCriticalSectionFunc(&lock->Section);
    return 0;
}

// ---- library lock -----------------------------------------------------------

namespace {

constexpr int MaxLockWaiters = 4096;
constexpr uint32_t NoOwner = 0xFFFFFFFFu;

struct LockWaiter {
    uint32_t ThreadId;
    Platform::HANDLE Event;
};

struct LibraryLockState {
    int32_t SetUp;
    int32_t Depth;
    int32_t Held;
    uint32_t Owner;
    LockWaiter Queue[MaxLockWaiters];
    int32_t WaitingCount;
    TracedCriticalSection Guard;
};

LibraryLockState libraryLock;

void SetUpLibraryLock() {
    libraryLock.SetUp = 1;
    for (LockWaiter& waiter : libraryLock.Queue) {
        waiter.ThreadId = 0;
        waiter.Event = WinAPI.CreateEventAFunc(nullptr, Platform::TRUE, Platform::FALSE, nullptr);
    }
    InitLock(&libraryLock.Guard);
}

void TakeLibraryLock(uint32_t thread) {
    ++libraryLock.Depth;
    libraryLock.Held = 1;
    libraryLock.Owner = thread;
    LeaveLock(&libraryLock.Guard);
}

}  // namespace

void LockLibrary() {
    EnsureWinAPITable();
    if (!libraryLock.SetUp) SetUpLibraryLock();
    uint32_t thread = WinAPI.GetCurrentThreadIdFunc();

    for (;;) {
        EnterLock(&libraryLock.Guard, __FILE__, __LINE__);
        LibraryLockState& s = libraryLock;
        if (s.Held) {
            if (s.Owner == thread) return TakeLibraryLock(thread);
        } else if (s.WaitingCount == 0) {
            return TakeLibraryLock(thread);
        } else if (s.Queue[0].ThreadId == thread) {
            // The caller is next in line: take it out of the queue, keeping
            // every event with its slot's move.
            Platform::HANDLE event = s.Queue[0].Event;
            for (int i = 1; i < s.WaitingCount; ++i) s.Queue[i - 1] = s.Queue[i];
            s.Queue[s.WaitingCount - 1] = LockWaiter{0, event};
            --s.WaitingCount;
            return TakeLibraryLock(thread);
        }

        // Queue behind the others.
        if (s.WaitingCount == MaxLockWaiters) {
            LeaveLock(&s.Guard);
            WinAPI.SleepFunc(1);
            continue;
        }
        LockWaiter& entry = s.Queue[s.WaitingCount++];
        entry.ThreadId = thread;
        Platform::HANDLE event = entry.Event;
        LeaveLock(&s.Guard);
        WinAPI.WaitForSingleObjectFunc(event, Platform::INFINITE);
        WinAPI.ResetEventFunc(event);
    }
}

void UnlockLibrary() {
    EnsureWinAPITable();
    EnterLock(&libraryLock.Guard, __FILE__, __LINE__);
    bool wake = false;
    if (libraryLock.Depth == 1) {
        libraryLock.Held = 0;
        libraryLock.Owner = NoOwner;
        wake = libraryLock.WaitingCount > 0;
    }
    --libraryLock.Depth;
    Platform::HANDLE first = libraryLock.Queue[0].Event;
    LeaveLock(&libraryLock.Guard);
    if (wake) {
        WinAPI.SetEventFunc(first);
        WinAPI.SleepFunc(0);
    }
}

void TearDownLibraryLock() {
    if (!libraryLock.SetUp) return;
    EnsureWinAPITable();
    libraryLock.SetUp = 0;
    for (LockWaiter& waiter : libraryLock.Queue) {
        if (waiter.Event != nullptr) WinAPI.CloseHandleFunc(waiter.Event);
        waiter.Event = nullptr;
    }
    DeleteLock(&libraryLock.Guard);
}

int GetLibraryLockWaitingCount() {
    if (!libraryLock.SetUp) return 0;
    EnterLock(&libraryLock.Guard, __FILE__, __LINE__);
    int count = libraryLock.WaitingCount;
    LeaveLock(&libraryLock.Guard);
    return count;
}

// ---- worker threads ---------------------------------------------------------

static DWORD WorkerThreadEntry(void* parameter) {
    auto* record = static_cast<WorkerThread*>(parameter);
    EnsureWinAPITable();
    WinAPI.SuspendThreadFunc(WinAPI.GetCurrentThreadFunc());
    record->Routine(record, record->Argument);
    return 0;
}

int CreateWorkerThread(WorkerThread* record, WorkerThreadRoutine routine, void* argument) {
    EnsureWinAPITable();
    record->Routine = routine;
    record->Argument = argument;
    DWORD id = 0;
    record->Thread = WinAPI.CreateThreadFunc(nullptr, 0, WorkerThreadEntry, record, 0, &id);
    record->ThreadId = id;
    return record->Thread != nullptr ? 0 : -1;
}

int ResumeWorkerThread(WorkerThread* record) {
    EnsureWinAPITable();
    return WinAPI.ResumeThreadFunc(record->Thread) != 0 ? 1 : 0;
}

void SetWorkerThreadPriority(WorkerThread* record, int level) {
    static constexpr int priorities[] = {Platform::THREAD_PRIORITY_LOWEST, Platform::THREAD_PRIORITY_BELOW_NORMAL,
                                         Platform::THREAD_PRIORITY_NORMAL, Platform::THREAD_PRIORITY_HIGHEST};
    if (level < 0 || level > 3) return;
    EnsureWinAPITable();
    WinAPI.SetThreadPriorityFunc(record->Thread, priorities[level]);
}

void CloseWorkerThread(WorkerThread* record) {
    EnsureWinAPITable();
    if (record->Thread != nullptr) WinAPI.CloseHandleFunc(record->Thread);
    record->Thread = nullptr;
}

int IsWorkerThreadCreated(const WorkerThread* record) { return record->Thread != nullptr ? 1 : 0; }

uint32_t GetCallingThreadId() {
    EnsureWinAPITable();
    return WinAPI.GetCurrentThreadIdFunc();
}

void SleepThread(int milliseconds) {
    EnsureWinAPITable();
    WinAPI.SleepFunc(static_cast<DWORD>(milliseconds));
}

void SuspendCurrentThread() {
    EnsureWinAPITable();
    WinAPI.SuspendThreadFunc(WinAPI.GetCurrentThreadFunc());
}

}  // namespace VoDov
