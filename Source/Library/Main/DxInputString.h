// Key-input objects, the character input buffer and the input method editor:
// what the window procedure and the message pump hand over or call.
// Minimal stand-in until the key-input part lands.
#pragma once

#include <cstdint>

namespace VoDov {

// The IME's open status and composition state (1 between the start and the
// end of a composition).
extern int32_t ImeInputFlag;
extern int32_t ImeBusyFlag;
// The IME state last applied to the window.
extern int32_t ImeEnabled;

// 0, or -1 when the buffer is full (1024 units).
int QueueInputCharacter(char16_t unit);
int IsCharInputBufferFull();
// Units read into destination (room for two): 0 empty, 1, or 2 for a pair.
int ReadInputChar(char16_t* destination, int remove);
int ProcessKeyInputEditing();
int ReleaseAllKeyInputs();
void RefreshImeState(int force);
intptr_t HandleImeMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace VoDov

namespace VoDov {

// Start and end of the character input buffer (the end empties it).
// Minimal stand-in until the key-input part lands.
int StartCharInputBuffer();
int StopCharInputBuffer();

}  // namespace VoDov
