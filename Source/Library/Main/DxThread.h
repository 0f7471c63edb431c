// Library lock, critical sections and threads.
// Minimal stand-in until the full thread area lands.
#pragma once

#include <cstdint>
#include <mutex>

namespace VoDov {

struct TracedCriticalSection {
    std::recursive_mutex section;
    char takerPath[512];
    int takerLine;
    uint32_t takerThread;
};

int InitLock(TracedCriticalSection* lock);
int DeleteLock(TracedCriticalSection* lock);
int EnterLock(TracedCriticalSection* lock, const char* sourcePath, int line);
int LeaveLock(TracedCriticalSection* lock);
void SleepThread(int milliseconds);

}  // namespace VoDov
