// Minimal stand-in until the full thread area lands.
#include "Source/Library/Main/DxThread.h"

namespace VoDov {

int32_t InitLock(TracedCriticalSection* lock) {
    lock->TakerPath[0] = '\0';
    return 0;
}

int32_t DeleteLock(TracedCriticalSection*) { return 0; }

int32_t EnterLock(TracedCriticalSection* lock, const char* path, int32_t line) {
    lock->Section.lock();
    size_t i = 0;
    for (; path != nullptr && path[i] != '\0' && i < sizeof(lock->TakerPath) - 1; ++i) lock->TakerPath[i] = path[i];
    lock->TakerPath[i] = '\0';
    lock->TakerLine = line;
    return 0;
}

int32_t LeaveLock(TracedCriticalSection* lock) {
    lock->Section.unlock();
    return 0;
}

}  // namespace VoDov
