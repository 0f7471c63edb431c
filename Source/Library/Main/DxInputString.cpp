#include "Source/Library/Main/DxInputString.h"

namespace VoDov {

// Minimal stand-in until the key-input part lands: the character ring only.
int32_t ImeInputFlag = 0;
int32_t ImeBusyFlag = 0;
int32_t ImeEnabled = 0;

namespace {
constexpr int RingSize = 1025;
char16_t ring[RingSize];
int writeIndex = 0;
int readIndex = 0;
}  // namespace

int IsCharInputBufferFull() { return (writeIndex + 1) % RingSize == readIndex ? 1 : 0; }

int QueueInputCharacter(char16_t unit) {
    if (IsCharInputBufferFull()) return -1;
    ring[writeIndex] = unit;
    writeIndex = (writeIndex + 1) % RingSize;
    return 0;
}

int ReadInputChar(char16_t* destination, int remove) {
    if (readIndex == writeIndex) return 0;
    char16_t first = ring[readIndex];
    int count = 1;
    if (first >= 0xD800 && first <= 0xDBFF) {
        if ((readIndex + 1) % RingSize == writeIndex) return 0;
        count = 2;
        destination[1] = ring[(readIndex + 1) % RingSize];
    }
    destination[0] = first;
    if (remove) readIndex = (readIndex + count) % RingSize;
    return count;
}

int ProcessKeyInputEditing() { return 0; }
int ReleaseAllKeyInputs() { return 0; }
void RefreshImeState(int) {}
intptr_t HandleImeMessage(void*, uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace VoDov

namespace VoDov {

// Minimal stand-in until the key-input part lands: the ring starts empty and
// the end empties it.
int StartCharInputBuffer() {
    readIndex = writeIndex = 0;
    return 0;
}

int StopCharInputBuffer() {
    readIndex = writeIndex = 0;
    return 0;
}

}  // namespace VoDov
