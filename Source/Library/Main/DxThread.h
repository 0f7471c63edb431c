// The library lock, the traced critical sections behind every other library
// lock, and worker threads that wait suspended until their creator resumes them.
#pragma once

#include "Source/Platform/Thread.h"

#include <cstdint>

namespace VoDov {

// A critical section that remembers who took it last, so a hung lock tells
// where it was taken.
struct TracedCriticalSection {
    Platform::CRITICAL_SECTION Section;
    char TakerPath[512];
    int32_t TakerLine;
    uint32_t TakerThread;
};

// All return 0. EnterLock records the caller's source path (cut to 511 bytes),
// line and thread after taking the lock; the section is re-entrant for its owner.
int InitLock(TracedCriticalSection* lock);
int DeleteLock(TracedCriticalSection* lock);
int EnterLock(TracedCriticalSection* lock, const char* sourcePath, int sourceLine);
int LeaveLock(TracedCriticalSection* lock);

// The library lock: recursive for its owner; other threads get it in the
// order in which they arrived.
void LockLibrary();
void UnlockLibrary();
// Releases the lock's events and guard (library shut-down and fatal exit);
// nothing when it was never set up.
void TearDownLibraryLock();
// Threads queued for the library lock.
int GetLibraryLockWaitingCount();

struct WorkerThread;
using WorkerThreadRoutine = void (*)(WorkerThread* record, void* argument);

struct WorkerThread {
    WorkerThreadRoutine Routine;
    void* Argument;
    Platform::HANDLE Thread;  // null when no thread exists
    uint32_t ThreadId;
};

// Starts a thread that suspends itself at once and runs the routine once
// resumed. 0, or -1 when the platform refuses the thread.
int CreateWorkerThread(WorkerThread* record, WorkerThreadRoutine routine, void* argument);
// 1 when the thread was suspended (or the platform failed), 0 when it was not.
int ResumeWorkerThread(WorkerThread* record);
// Level 0 lowest, 1 below normal, 2 normal, 3 highest; other levels do nothing.
void SetWorkerThreadPriority(WorkerThread* record, int level);
void CloseWorkerThread(WorkerThread* record);
int IsWorkerThreadCreated(const WorkerThread* record);

uint32_t GetCallingThreadId();
void SleepThread(int milliseconds);
// Suspends the calling worker thread until another thread resumes it.
void SuspendCurrentThread();

}  // namespace VoDov
