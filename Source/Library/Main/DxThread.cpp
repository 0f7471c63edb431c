// Minimal stand-in until the full thread area lands.
#include "Source/Library/Main/DxThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace VoDov {

int32_t InitLock(TracedCriticalSection* lock) {
    lock->TakerPath[0] = '\0';
    return 0;
}

int32_t DeleteLock(TracedCriticalSection*) { return 0; }

int32_t EnterLock(TracedCriticalSection* lock, const char* path, int32_t line) {
    lock->Section.lock();
    const size_t n = path != nullptr ? strnlen(path, sizeof(lock->TakerPath) - 1) : 0;
    std::memcpy(lock->TakerPath, path, n);
    lock->TakerPath[n] = '\0';
    lock->TakerLine = line;
    return 0;
}

int32_t LeaveLock(TracedCriticalSection* lock) {
    lock->Section.unlock();
    return 0;
}

static std::recursive_mutex libraryLock;

void LockLibrary() { libraryLock.lock(); }
void UnlockLibrary() { libraryLock.unlock(); }
uint32_t GetCallingThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
void SleepThread(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace VoDov
