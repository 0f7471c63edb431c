#include "Source/Library/Main/DxThread.h"

#include "Source/Library/Main/Windows/DxWinAPI.h"

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VoDov {

namespace {

// The entry-point table is loaded once; the hot paths test that inline.
inline void TableReady() {
    if (!WinAPI.Loaded) EnsureWinAPITable();
}

// A thread's id never changes: ask the platform once per thread.
thread_local uint32_t callingThreadId = 0;

[[gnu::noinline]] uint32_t AskCallingThread() {
    callingThreadId = WinAPI.GetCurrentThreadIdFunc();
    return callingThreadId;
}

inline uint32_t CallingThread() {
    const uint32_t id = callingThreadId;
    return id != 0 ? id : AskCallingThread();
}

// Copies the zero-terminated path into the taker field, cut to its size - 1
// bytes; gives the copied length. Sixteen bytes at a time: a chunk is read
// only while it stays within the page of its first byte, so the read never
// touches a page the text does not reach; bytes read past the terminator are
// copied into the field behind the new terminator and mean nothing there.
#if defined(__SSE2__)
__attribute__((no_sanitize("address"))) size_t CopyTakerPath(char* to, const char* from, size_t capacity) {
    size_t i = 0;
    const size_t limit = capacity - 1;
    while (i + 16 <= capacity && (reinterpret_cast<uintptr_t>(from + i) & 4095) <= 4096 - 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), chunk);
        const unsigned zero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128())));
        if (zero != 0) {
            const size_t length = i + static_cast<size_t>(__builtin_ctz(zero));
            return length < limit ? length : limit;
        }
        i += 16;
    }
    if (i > limit) return limit;  // every chunk full: cut at the field's end
    while (i < limit && from[i] != 0) {
        to[i] = from[i];
        ++i;
    }
    return i;
}
#else
size_t CopyTakerPath(char* to, const char* from, size_t capacity) {
    const size_t length = strnlen(from, capacity - 1);
    std::memcpy(to, from, length);
    return length;
}
#endif

}  // namespace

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
    TableReady();
    const uint32_t thread = CallingThread();
    WinAPI.EnterCriticalSectionFunc(&lock->Section);
    const size_t length = sourcePath != nullptr ? CopyTakerPath(lock->TakerPath, sourcePath, sizeof lock->TakerPath) : 0;
    lock->TakerPath[length] = 0;
    lock->TakerLine = sourceLine;
    lock->TakerThread = thread;
    return 0;
}

int LeaveLock(TracedCriticalSection* lock) {
    TableReady();
    WinAPI.LeaveCriticalSectionFunc(&lock->Section);
    return 0;
}

// ---- library lock -----------------------------------------------------------

namespace {

constexpr int MaxLockWaiters = 4096;
// The lock word: the owner's thread id (0 when free), with this bit set while
// threads are queued. Kernel thread ids stay far below it.
constexpr uint32_t WaitersBit = 0x80000000u;

struct LockWaiter {
    uint32_t ThreadId;
    Platform::HANDLE Event;
};

// An uncontended take is one compare-and-swap of the word from 0 to the
// caller's id, and an uncontended last release one compare-and-swap back to
// 0. Once a thread queues, the waiters bit sends every newcomer and the last
// release through the guard, where the queue keeps arrival order.
struct LibraryLockState {
    int32_t SetUp;
    int32_t Depth;  // changed only by the owner
    std::atomic<uint32_t> Word;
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

// Under the guard, with the lock free: the caller becomes its owner, and the
// waiters bit stays while others are queued.
void TakeLibraryLock(uint32_t thread) {
    libraryLock.Word.store(thread | (libraryLock.WaitingCount > 0 ? WaitersBit : 0), std::memory_order_relaxed);
    libraryLock.Depth = 1;
    LeaveLock(&libraryLock.Guard);
}

[[gnu::noinline, gnu::cold]] void PrepareLibraryLock() {
    TableReady();
    if (!libraryLock.SetUp) SetUpLibraryLock();
}

// The lock is held by another thread, or threads are queued.
[[gnu::noinline]] void WaitForLibraryLock(uint32_t thread) {
    LibraryLockState& s = libraryLock;
    uint32_t word = 0;
    for (;;) {
        EnterLock(&s.Guard, __FILE__, __LINE__);
        word = s.Word.load(std::memory_order_acquire);
        if ((word & ~WaitersBit) == 0) {
            if (s.WaitingCount == 0) {
                // Free with nobody queued: a taker on the fast path may still
                // win it first, then the caller queues.
                if (s.Word.compare_exchange_strong(word, thread, std::memory_order_acquire,
                                                   std::memory_order_relaxed)) {
                    s.Depth = 1;
                    LeaveLock(&s.Guard);
                    return;
                }
            } else if (s.Queue[0].ThreadId == thread) {
                // The caller is next in line: take it out of the queue, keeping
                // every event with its slot's move.
                std::atomic_thread_fence(std::memory_order_acquire);
                Platform::HANDLE event = s.Queue[0].Event;
                for (int i = 1; i < s.WaitingCount; ++i) s.Queue[i - 1] = s.Queue[i];
                s.Queue[s.WaitingCount - 1] = LockWaiter{0, event};
                --s.WaitingCount;
                return TakeLibraryLock(thread);
            }
        }

        // Queue behind the others.
        if (s.WaitingCount == MaxLockWaiters) {
            LeaveLock(&s.Guard);
            WinAPI.SleepFunc(1);
            continue;
        }
        // Mark the word, so the owner's last release comes through the guard
        // and wakes the queue; when the owner let go meanwhile, decide again.
        word = s.Word.load(std::memory_order_relaxed);
        bool marked = true;
        while ((word & WaitersBit) == 0) {
            if (word == 0) {
                marked = false;
                break;
            }
            if (s.Word.compare_exchange_weak(word, word | WaitersBit, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
                break;
        }
        if (!marked) {
            LeaveLock(&s.Guard);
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

// Threads are queued: free the word but keep the bit, so that only the first
// of them (or nobody on the fast path) takes it next.
[[gnu::noinline]] void ReleaseLibraryLockToQueue() {
    LibraryLockState& s = libraryLock;
    EnterLock(&s.Guard, __FILE__, __LINE__);
    s.Word.store(WaitersBit, std::memory_order_release);
    const bool wake = s.WaitingCount > 0;
    Platform::HANDLE first = s.Queue[0].Event;
    LeaveLock(&s.Guard);
    if (wake) {
        WinAPI.SetEventFunc(first);
        WinAPI.SleepFunc(0);
    }
}

}  // namespace

// The uncontended take and release stay free of calls, so that they need no
// frame of their own. While the process has a single thread nobody else can
// look at the word, so it is read and written without atomic instructions;
// the start of a second thread orders those writes before anything it does.
void LockLibrary() {
    if (!WinAPI.Loaded || !libraryLock.SetUp) [[unlikely]]
        PrepareLibraryLock();
    const uint32_t thread = CallingThread();
    LibraryLockState& s = libraryLock;
    uint32_t word = s.Word.load(std::memory_order_relaxed);
    if ((word & ~WaitersBit) == thread) {
        ++s.Depth;
        return;
    }
    if (*Platform::ProcessSingleThreaded != 0 && word == 0) {
        s.Word.store(thread, std::memory_order_relaxed);
        s.Depth = 1;
        return;
    }
    word = 0;
    if (s.Word.compare_exchange_strong(word, thread, std::memory_order_acquire, std::memory_order_relaxed))
        [[likely]] {
        s.Depth = 1;
        return;
    }
    WaitForLibraryLock(thread);
}

void UnlockLibrary() {
    if (!WinAPI.Loaded) [[unlikely]]
        EnsureWinAPITable();
    LibraryLockState& s = libraryLock;
    if (--s.Depth > 0) return;
    uint32_t word = s.Word.load(std::memory_order_relaxed);
    if (*Platform::ProcessSingleThreaded != 0 && (word & WaitersBit) == 0) {
        s.Word.store(0, std::memory_order_relaxed);
        return;
    }
    if ((word & WaitersBit) == 0 &&
        s.Word.compare_exchange_strong(word, 0, std::memory_order_release, std::memory_order_relaxed)) [[likely]]
        return;
    ReleaseLibraryLockToQueue();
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
    return CallingThread();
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
