// Key-input objects, the character input buffer and the input method editor:
// what the window procedure and the message pump hand over or call.
//
// A key-input object is an editable line (or block) of text. The window
// procedure queues every typed character, and control codes for the editing
// keys, into the character input buffer; once per message-pump pass
// ProcessKeyInputEditing applies them to the one active object. Text is held
// as UTF-16; its limit counts bytes of the current narrow character format.
#pragma once

#include <cstdint>

namespace VoDov {

// The IME's open status and composition state (1 between the start and the
// end of a composition).
extern int32_t ImeInputFlag;
extern int32_t ImeBusyFlag;
// The IME state last applied to the window.
extern int32_t ImeEnabled;
// 1 while the active key-input object lets the IME compose (it is not
// single-byte only).
extern int32_t ImePermission;

// 0, or -1 when the buffer is full (1024 units).
int QueueInputCharacter(char16_t unit);
int IsCharInputBufferFull();
// Units read into destination (room for two): 0 empty, 1, or 2 for a pair
// (a high surrogate whose low half has not come yet is left). With remove 0
// the character stays.
int ReadInputChar(char16_t* destination, int remove);
// Pumps pending window messages, then empties the buffer and cancels a
// composition still open.
int ClearCharInputBuffer();
// Called when the main window becomes active: a composition held while it was
// away is handed back to the input method at the next editing pass.
void RequestImeRefreshOnActivation();
// Applies the buffered characters to the active object: 0, or -1 when the
// active handle is no longer valid.
int ProcessKeyInputEditing();
int ReleaseAllKeyInputs();
// Applies the IME permission and the use-IME setting to the window: text
// input runs only while an object is active or the setting is on.
void RefreshImeState(int force);
// The use-IME setting: the game switches it on for text entry.
int SetImeEnabled(int flag);
intptr_t HandleImeMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Draws the composition from (x, y), the key-input cursor, moved inside the
// draw clip as the key-input text's start is: -1 while the IME is off, 0
// otherwise (also when nothing is composed).
int DrawImeComposition(int x, int y, int candidatesPerPage, int drawCandidates);
// The composition as the IME last reported it (UTF-16) and its cursor, counted
// in characters (a surrogate pair is one).
const char16_t* GetImeCompositionText(int* cursor);

}  // namespace VoDov

namespace VoDov {

// Start and end of the character input buffer and the key-input state.
int StartCharInputBuffer();
int StopCharInputBuffer();

}  // namespace VoDov

// Text-entry objects (kind 9 handles: slot in bits 0-17, the check counter in
// bits 18-25, 9 in bits 26-30); up to 256 at once.
namespace VoDov {
inline constexpr int KeyInputSlots = 256;
// (maximum length in narrow bytes, cancel allowed, single-byte only, numbers
// only, double-byte only, multi-line). -1 for a maximum of 0 or less, one
// whose buffers could not be sized, or when every slot is in use.
int CreateKeyInput(int maxLength, int cancelValid, int singleByteOnly, int numberOnly, int doubleByteOnly,
                   int multiLine);
// Makes the object the one that typing edits (a negative handle: none).
int ActivateKeyInput(int handle);
// The active object's handle, -1 when none.
int GetActiveKeyInput();
// Replaces the text (narrow, current format) with at most the object's
// maximum of UTF-16 units, whole characters; a text longer in narrow bytes
// than the limit stays whole until the player types. The cursor goes to the
// end.
int SetKeyInputText(int handle, const char* text);
int SetKeyInputTextWide(int handle, const char16_t* text);
// 0 while edited, 1 confirmed, 2 cancelled, -1 for an unknown handle.
int GetKeyInputStatus(int handle);
// Copies the text in the current narrow format (at most bufferSize - 1 bytes,
// whole characters, and a NUL); -1 for an unknown handle.
int GetKeyInputText(char* buffer, int bufferSize, int handle);
// The UTF-16 text, the cursor and the selection (-1 when none), for drawing
// and for tests. -1 for an unknown handle.
int GetKeyInputTextWide(char16_t* buffer, int bufferUnits, int handle);
int GetKeyInputCursor(int handle, int* cursor, int* selectionStart, int* selectionEnd);
int ReleaseKeyInput(int handle);
// Draws the object's text from (x, y) within the draw clip, wrapping at its
// right edge, and the cursor when the object is active. -1 for an unknown or
// finished object or an empty clip.
int DrawKeyInputText(int x, int y, int handle, int drawCandidates);
// Seventeen colours (screen colour values); -1 keeps one. In order: text,
// cursor, composition back, composition cursor, clause line, target back and
// candidate selected text, two stored ones, text edge and candidate edge,
// candidate selected edge, candidate frame, candidate back, selected text,
// selected edge, selection back, composition text, composition edge.
int SetKeyInputColors(int64_t text, int64_t cursor, int64_t imeBack, int64_t imeCursor, int64_t clauseLine,
                      int64_t targetBack, int64_t stored1, int64_t textEdge, int64_t selectedCandidateEdge,
                      int64_t stored2, int64_t candidateFrame, int64_t candidateBack, int64_t selectedText,
                      int64_t selectedEdge, int64_t selectionBack, int64_t imeText, int64_t imeEdge);
// Test seam: ends an entry as the player would, 1 confirmed with text (null
// keeps the text), 2 cancelled.
int FinishKeyInput(int handle, int status, const char* text);
}  // namespace VoDov
