#include "Source/Library/Main/DxInputString.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

namespace {
struct KeyInputEntry {
    int handle = 0;
    int status = 0;
    std::string text;
};
std::vector<KeyInputEntry> KeyInputEntries;
int NextKeyInputHandle = (9 << 26) | 1;

KeyInputEntry* FindKeyInput(int handle) {
    for (KeyInputEntry& e : KeyInputEntries)
        if (e.handle == handle) return &e;
    return nullptr;
}
}  // namespace

int CreateKeyInput(int, int, int, int, int, int) {
    KeyInputEntries.push_back({NextKeyInputHandle++, 0, {}});
    return KeyInputEntries.back().handle;
}

int ActivateKeyInput(int handle) { return FindKeyInput(handle) ? 0 : -1; }

int SetKeyInputText(int handle, const char* text) {
    KeyInputEntry* e = FindKeyInput(handle);
    if (!e) return -1;
    e->text = text ? text : "";
    return 0;
}

int GetKeyInputStatus(int handle) {
    KeyInputEntry* e = FindKeyInput(handle);
    return e ? e->status : -1;
}

int GetKeyInputText(char* buffer, int bufferSize, int handle) {
    KeyInputEntry* e = FindKeyInput(handle);
    if (!e || bufferSize <= 0) return -1;
    size_t n = std::min(e->text.size(), static_cast<size_t>(bufferSize - 1));
    std::memcpy(buffer, e->text.data(), n);
    buffer[n] = '\0';
    return 0;
}

int ReleaseKeyInput(int handle) {
    for (size_t i = 0; i < KeyInputEntries.size(); ++i)
        if (KeyInputEntries[i].handle == handle) {
            KeyInputEntries.erase(KeyInputEntries.begin() + static_cast<std::ptrdiff_t>(i));
            return 0;
        }
    return -1;
}

int FinishKeyInput(int handle, int status, const char* text) {
    KeyInputEntry* e = FindKeyInput(handle);
    if (!e) return -1;
    e->status = status;
    if (text) e->text = text;
    return 0;
}
}  // namespace VoDov
