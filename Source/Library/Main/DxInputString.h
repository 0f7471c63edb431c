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

// Text-entry objects (handles of kind 9) as the event interpreter uses them.
// Minimal stand-in until the key-input part lands: no typing reaches them;
// a test finishes an entry with FinishKeyInput.
namespace VoDov {
// (maximum length, cancel allowed, single-byte only, numeric only, two flags)
int CreateKeyInput(int maxLength, int cancelValid, int singleByteOnly, int numberOnly, int flag5, int flag6);
int ActivateKeyInput(int handle);
int SetKeyInputText(int handle, const char* text);
// 0 while edited, 1 confirmed, 2 cancelled, -1 for an unknown handle.
int GetKeyInputStatus(int handle);
// Copies the text (at most bufferSize - 1 bytes and a NUL); -1 for an unknown handle.
int GetKeyInputText(char* buffer, int bufferSize, int handle);
int ReleaseKeyInput(int handle);
// Ends an entry as the player would: 1 confirmed with text, 2 cancelled.
int FinishKeyInput(int handle, int status, const char* text);
}  // namespace VoDov
