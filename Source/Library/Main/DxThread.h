// Locks of the library.
// Minimal stand-in until the full thread area lands.
#pragma once

#include <cstdint>
#include <mutex>

namespace VoDov {

// A recursive lock that remembers its last taker.
struct TracedCriticalSection {
    std::recursive_mutex Section;
    char TakerPath[512];
    int32_t TakerLine;
    uint32_t TakerThread;
};

int32_t InitLock(TracedCriticalSection* lock);
int32_t DeleteLock(TracedCriticalSection* lock);
int32_t EnterLock(TracedCriticalSection* lock, const char* path, int32_t line);
int32_t LeaveLock(TracedCriticalSection* lock);

// The library lock, recursive for its owner.
void LockLibrary();
void UnlockLibrary();
uint32_t GetCallingThreadId();
void SleepThread(int milliseconds);

}  // namespace VoDov
