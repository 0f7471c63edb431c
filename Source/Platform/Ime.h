// The desktop's input method as the library's IME code sees it. Text input
// (and with it the input method) runs only while enabled, so that an open
// input method never swallows the game's keys. A composition arrives as
// WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION and WM_IME_ENDCOMPOSITION to
// the window; committed text stays WM_CHAR.
#pragma once

#include <string>
#include <vector>

#include "Source/Platform/Window.h"

namespace Platform {

inline constexpr LPARAM GCS_COMPSTR = 0x0008;
inline constexpr LPARAM GCS_COMPATTR = 0x0010;
inline constexpr LPARAM GCS_COMPCLAUSE = 0x0020;
inline constexpr LPARAM GCS_CURSORPOS = 0x0080;
// Attribute of the clause being converted.
inline constexpr unsigned char ATTR_TARGET_CONVERTED = 1;

struct ImeComposition {
    std::u16string text;
    int cursor = 0;                 // in UTF-16 units
    std::string attributes;         // one per unit; ATTR_TARGET_CONVERTED for the selected part
    // The unit offsets at which the clauses start, the first 0. The desktop's
    // input method names only the part being converted: the text before it,
    // that part and the text after it are the clauses (one clause while
    // nothing is selected).
    std::vector<int> clauses;
    bool composing = false;
};

// Starts or stops text input for the program's windows.
void ImmEnableTextInput(BOOL enable);
BOOL ImmIsTextInputEnabled();
// The composition the last WM_IME_COMPOSITION announced (main thread).
const ImeComposition& ImmGetComposition();
// Places the desktop's candidate popup at the client rectangle.
void ImmSetCompositionRect(HWND window, const RECT& rect);
// Test seam: the rectangle last given to ImmSetCompositionRect.
RECT ImmGetCompositionRect();

// ImmNotifyIME's one action here: NI_COMPOSITIONSTR with CPS_CANCEL drops the
// composition (the window gets WM_IME_ENDCOMPOSITION when one was shown) and,
// while the desktop's input method still holds its text, resets it by
// restarting text input. TRUE when done.
inline constexpr DWORD NI_COMPOSITIONSTR = 0x0015;
inline constexpr DWORD CPS_CANCEL = 0x0004;
BOOL ImmNotifyIME(HWND window, DWORD action, DWORD index, DWORD value);
// ImmSetCompositionStringW's one use here: SCS_SETSTR makes `text` (UTF-16,
// `bytes` long, no terminator) the composition, cursor at its end, and tells
// the window as an input method would. The desktop's input method cannot be
// given the string back: its next text-editing event replaces it.
inline constexpr DWORD SCS_SETSTR = 0x0009;
BOOL ImmSetCompositionStringW(HWND window, DWORD index, const void* text, DWORD bytes, const void* reading,
                              DWORD readingBytes);

// The window's event translation hands each text-editing event here: text
// (UTF-8, may be empty), the cursor and the selected run in characters. An
// empty text after the window lost the focus keeps the composition: the
// desktop's input method drops its text when the focus leaves, where the
// window's own composition lasts until the window is back.
void TranslateTextEditing(HWND window, const char* utf8, int start, int length);
// The window's event translation tells of each focus change here.
void NoteWindowFocus(HWND window, bool focused);
// Committed text ends the composition shown, with or without the focus.
void EndTextComposition(HWND window);
// Test seam: the text-editing event an input method would send.
void PushSyntheticTextEditing(HWND window, const char* utf8, int start, int length);

}  // namespace Platform
