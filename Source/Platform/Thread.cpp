// Minimal stand-in until the full thread area lands.
#include "Source/Platform/Thread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Platform {
namespace {

struct EventObject final : KernelObject {
    std::mutex mutex;
    std::condition_variable cv;
    bool manual = true;
    bool signalled = false;
};

struct ThreadObject final : KernelObject {
    std::thread thread;
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    ~ThreadObject() override {
        // A thread that has finished is joined; one still running goes on alone.
        if (!thread.joinable()) return;
        if (exitCode != STILL_ACTIVE) thread.join();
        else thread.detach();
    }
};

std::atomic<DWORD> nextThreadId{1};

}  // namespace

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const WCHAR*) {
    auto* e = new EventObject;
    e->manual = manualReset != 0;
    e->signalled = initialState != 0;
    return e;
}

BOOL SetEvent(HANDLE event) {
    auto* e = dynamic_cast<EventObject*>(static_cast<KernelObject*>(event));
    if (e == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(e->mutex);
    e->signalled = true;
    e->cv.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto* e = dynamic_cast<EventObject*>(static_cast<KernelObject*>(event));
    if (e == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(e->mutex);
    e->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    auto* e = dynamic_cast<EventObject*>(static_cast<KernelObject*>(object));
    if (e == nullptr) return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(e->mutex);
    auto ready = [e] { return e->signalled; };
    if (milliseconds == INFINITE) {
        e->cv.wait(lock, ready);
    } else if (!e->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    if (!e->manual) e->signalled = false;
    return WAIT_OBJECT_0;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE routine, void* parameter, DWORD, DWORD* threadId) {
    auto* t = new ThreadObject;
    try {
        t->thread = std::thread([t, routine, parameter] { t->exitCode = routine(parameter); });
    } catch (...) {
        delete t;
        return nullptr;
    }
    if (threadId != nullptr) *threadId = nextThreadId++;
    return t;
}

BOOL SetThreadPriority(HANDLE thread, int) {
    return dynamic_cast<ThreadObject*>(static_cast<KernelObject*>(thread)) != nullptr ? TRUE : FALSE;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    auto* t = dynamic_cast<ThreadObject*>(static_cast<KernelObject*>(thread));
    if (t == nullptr || exitCode == nullptr) return FALSE;
    *exitCode = t->exitCode;
    return TRUE;
}

}  // namespace Platform
