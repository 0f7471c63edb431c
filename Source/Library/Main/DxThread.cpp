// Minimal stand-in until the full thread area lands.
#include "Source/Library/Main/DxThread.h"

#include "Source/Platform/Thread.h"
#include "Source/Platform/Time.h"

namespace VoDov {

int InitLock(TracedCriticalSection* lock) {
    lock->takerPath[0] = 0;
    return 0;
}
int DeleteLock(TracedCriticalSection*) { return 0; }
int EnterLock(TracedCriticalSection* lock, const char*, int line) {
    lock->section.lock();
    lock->takerLine = line;
    return 0;
}
int LeaveLock(TracedCriticalSection* lock) {
    lock->section.unlock();
    return 0;
}
void SleepThread(int milliseconds) { Platform::Sleep(static_cast<Platform::DWORD>(milliseconds)); }

}  // namespace VoDov
