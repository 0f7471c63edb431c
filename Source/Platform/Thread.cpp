/*
 * Provides critical sections, events and threads on top of pthreads and condition variables.
 * Events and threads are kernel objects behind handles and share one way of waiting, which
 * WaitForSingleObject reaches through a virtual call. What is known of a thread lives in a state
 * shared by its handle object and the running thread, so either may go away first. CreateThread
 * passes that state to ThreadEntry and returns once the new thread has reported its id;
 * ThreadEntry then holds back a suspended start, runs the routine and announces the end.
 */
#include "Source/Platform/Thread.h"

#include <pthread.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace Platform {

const char* const ProcessSingleThreaded = &__libc_single_threaded;

// ---- critical sections ----------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque), "critical section storage");

// The mutex lives inside the section's own bytes; the assertion above guarantees that it fits. An
// initialised section must therefore stay where it is, since a copied pthread mutex is not usable.
static pthread_mutex_t* MutexOf(CRITICAL_SECTION* section) {
    return reinterpret_cast<pthread_mutex_t*>(section->opaque);
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // The owner may enter again without blocking itself, and must leave as many times as it
    // entered.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(MutexOf(section), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// The section must not be held by anyone at this point, and needs initialising again before
// further use.
void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(MutexOf(section)); }
void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(MutexOf(section)); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(MutexOf(section)); }

// ---- waitable objects -----------------------------------------------------

namespace {

struct Waitable : KernelObject {
    virtual DWORD Wait(DWORD milliseconds) = 0;
};

// Waits on `condition` until `ready()` holds or the time runs out.
template <class Ready>
DWORD WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
                Ready ready) {
    // INFINITE needs its own branch: taken as a number of milliseconds it would run out after
    // about 49.7 days.
    if (milliseconds == INFINITE) {
        condition.wait(lock, ready);
        return WAIT_OBJECT_0;
    }
    // The condition is checked before blocking and after each wake-up, so spurious wake-ups do not
    // end the wait, and a time of 0 merely tests the state.
    return condition.wait_for(lock, std::chrono::milliseconds(milliseconds), ready) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

struct EventObject final : Waitable {
    std::mutex mutex;
    std::condition_variable condition;
    bool manualReset = false;
    bool signalled = false;

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex);
        DWORD result = WaitUntil(condition, lock, milliseconds, [this] { return signalled; });
        // Done under the lock the wait returned with, so one signal releases one waiter. A wait
        // that timed out leaves the flag alone.
        if (result == WAIT_OBJECT_0 && !manualReset) signalled = false;
        return result;
    }
};

// The mutex guards the fields that change while the thread exists; routine and parameter are set
// before it starts and only read afterwards. One condition announces three things, the id, a
// resume and the end, so it is signalled with notify_all: waking a single waiter could pick one
// that waits for something else.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable condition;
    DWORD suspendCount = 0;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
    DWORD id = 0;
    LPTHREAD_START_ROUTINE routine = nullptr;
    void* parameter = nullptr;
};

// Waiting does not use up the end of a thread: once it has ended, each later wait succeeds at
// once.
struct ThreadObject final : Waitable {
    std::shared_ptr<ThreadState> state;

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(state->mutex);
        return WaitUntil(state->condition, lock, milliseconds, [this] { return state->ended; });
    }
};

// The running thread's own reference to its state. It stays empty in threads that CreateThread did
// not start, such as the main thread.
thread_local std::shared_ptr<ThreadState> currentThreadState;

// A marker, not an address: it must be compared against before a handle is cast to an object.
HANDLE const CurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// The state behind a thread handle; the pseudo handle names the calling
// thread, which has a state only when this layer created it.
ThreadState* StateOf(HANDLE thread) {
    if (thread == CurrentThreadPseudoHandle) return currentThreadState.get();
    if (thread == nullptr || thread == INVALID_HANDLE_VALUE) return nullptr;
    // Handles are made from KernelObject pointers and must be turned back into that same type
    // first. The dynamic cast then tells threads from other objects, so an event's handle gives
    // null.
    auto* object = dynamic_cast<ThreadObject*>(static_cast<KernelObject*>(thread));
    return object ? object->state.get() : nullptr;
}

// Blocks while the calling thread's suspend count is above 0.
void WaitWhileSuspended(ThreadState& state, std::unique_lock<std::mutex>& lock) {
    // The lock is released while blocked, which is what lets ResumeThread lower the count.
    state.condition.wait(lock, [&state] { return state.suspendCount == 0; });
}

void* ThreadEntry(void* argument) {
    auto* holder = static_cast<std::shared_ptr<ThreadState>*>(argument);
    // The holder on the heap belongs to this thread once it runs; its reference is moved out
    // before it is deleted.
    currentThreadState = std::move(*holder);
    delete holder;
    ThreadState& state = *currentThreadState;
    {
        std::unique_lock lock(state.mutex);
        // The id must be published before the suspension wait. CreateThread waits for it, so in
        // the opposite order a suspended start would block the creator before it had a handle to
        // resume.
        state.id = GetCurrentThreadId();
        state.condition.notify_all();
        WaitWhileSuspended(state, lock);
    }
    // Runs without the lock, so the routine can suspend itself and others can query the thread
    // meanwhile.
    DWORD code = state.routine(state.parameter);
    {
        std::lock_guard lock(state.mutex);
        // Stored under the same lock as the ended flag, so whoever sees the end also sees the
        // final code.
        state.exitCode = code;
        state.ended = true;
    }
    state.condition.notify_all();
    // Dropped only after the notification, because this may be the last reference to the state
    // that holds the condition.
    currentThreadState.reset();
    return nullptr;
}

}  // namespace

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name) {
    // Named events are refused instead of being created unnamed, which would leave two users of a
    // name with unrelated events.
    if (name != nullptr) return nullptr;
    auto* event = new (std::nothrow) EventObject;
    if (event == nullptr) return nullptr;
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return static_cast<KernelObject*>(event);
}

HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const WCHAR* name) {
    return name != nullptr ? nullptr : CreateEventA(security, manualReset, initialState, nullptr);
}

static EventObject* EventOf(HANDLE event) {
    if (event == nullptr || event == INVALID_HANDLE_VALUE || event == CurrentThreadPseudoHandle) return nullptr;
    return dynamic_cast<EventObject*>(static_cast<KernelObject*>(event));
}

BOOL SetEvent(HANDLE handle) {
    EventObject* event = EventOf(handle);
    if (event == nullptr) return FALSE;
    {
        std::lock_guard lock(event->mutex);
        // The flag is not a counter: two calls before a wait release one waiter of an auto-reset
        // event. With nobody waiting, it stays set for the next wait.
        event->signalled = true;
    }
    // manualReset is fixed at creation, so it can be read outside the lock. An auto-reset signal
    // can satisfy only one waiter, so waking one is enough.
    if (event->manualReset) {
        event->condition.notify_all();
    } else {
        event->condition.notify_one();
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    EventObject* event = EventOf(handle);
    if (event == nullptr) return FALSE;
    std::lock_guard lock(event->mutex);
    event->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    if (object == nullptr || object == INVALID_HANDLE_VALUE || object == CurrentThreadPseudoHandle) return WAIT_FAILED;
    auto* waitable = dynamic_cast<Waitable*>(static_cast<KernelObject*>(object));
    // A handle to a kernel object that cannot be waited on fails here instead of blocking.
    return waitable ? waitable->Wait(milliseconds) : WAIT_FAILED;
}

// ---- threads --------------------------------------------------------------

HANDLE CreateThread(void*, size_t stackSize, LPTHREAD_START_ROUTINE routine, void* parameter, DWORD creationFlags,
                    DWORD* threadId) {
    if (routine == nullptr) return nullptr;
    auto state = std::make_shared<ThreadState>();
    state->routine = routine;
    state->parameter = parameter;
    // A count of 1 holds the thread in ThreadEntry, before its routine, until one ResumeThread.
    state->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    auto* object = new ThreadObject;
    object->state = state;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nobody joins these threads; their end is observed through the shared state instead.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Small requests are raised to 64 KiB, so 4096 becomes 65536; 0 keeps the default size.
    if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize < 65536 ? 65536 : stackSize);
    // The entry function receives a single pointer, so the thread's counted reference travels in a
    // heap object.
    auto* holder = new std::shared_ptr<ThreadState>(state);
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, ThreadEntry, holder) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        // The thread never ran, so the holder still belongs to this function.
        delete holder;
        delete object;
        return nullptr;
    }
    // The id is the kernel's thread id, which the new thread reports itself.
    {
        std::unique_lock wait(state->mutex);
        // 0 stands for "not reported yet", which works because kernel thread ids are positive.
        state->condition.wait(wait, [&state] { return state->id != 0; });
    }
    if (threadId != nullptr) *threadId = state->id;
    return static_cast<KernelObject*>(object);
}

DWORD GetCurrentThreadId() {
    // The kernel's id of the thread, asked once per thread: locks ask often.
    thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

HANDLE GetCurrentThread() { return CurrentThreadPseudoHandle; }

DWORD SuspendThread(HANDLE thread) {
    ThreadState* state = StateOf(thread);
    // Covers another thread's handle as well as a caller that has no state of its own.
    if (state == nullptr || state != currentThreadState.get()) return 0xFFFFFFFFu;
    std::unique_lock lock(state->mutex);
    // The first suspension returns 0 and then blocks; the return value reaches the caller only
    // after the thread has been resumed.
    DWORD previous = state->suspendCount++;
    WaitWhileSuspended(*state, lock);
    return previous;
}

DWORD ResumeThread(HANDLE thread) {
    ThreadState* state = StateOf(thread);
    if (state == nullptr) return 0xFFFFFFFFu;
    DWORD previous;
    {
        std::lock_guard lock(state->mutex);
        previous = state->suspendCount;
        if (previous > 0) --state->suspendCount;
    }
    // Only the step from 1 to 0 frees the thread: at a count of 2 this returns 2 and the thread
    // stays blocked with 1. A count of 0 is left at 0.
    if (previous == 1) state->condition.notify_all();
    return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    ThreadState* state = StateOf(thread);
    // A calling thread without a state gets success here but nothing is recorded, and
    // GetThreadPriority reports the normal priority for it.
    if (state == nullptr) return thread == CurrentThreadPseudoHandle ? TRUE : FALSE;
    std::lock_guard lock(state->mutex);
    state->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    ThreadState* state = StateOf(thread);
    if (state == nullptr) return thread == CurrentThreadPseudoHandle ? THREAD_PRIORITY_NORMAL : THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard lock(state->mutex);
    return state->priority;
}

// Gives STILL_ACTIVE, 259, until the thread has ended. A routine may itself return 259, so use
// WaitForSingleObject to learn whether it has ended.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    ThreadState* state = StateOf(thread);
    if (state == nullptr || exitCode == nullptr) return FALSE;
    std::lock_guard lock(state->mutex);
    *exitCode = state->exitCode;
    return TRUE;
}

}  // namespace Platform
