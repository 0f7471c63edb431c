// The desktop's input method as the library's IME code sees it. Text input
// (and with it the input method) runs only while enabled, so that an open
// input method never swallows the game's keys. A composition arrives as
// WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION and WM_IME_ENDCOMPOSITION to
// the window; committed text stays WM_CHAR.
#pragma once

#include <string>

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
    bool composing = false;
};

// Starts or stops text input for the program's windows.
void ImmEnableTextInput(BOOL enable);
BOOL ImmIsTextInputEnabled();
// The composition the last WM_IME_COMPOSITION announced (main thread).
const ImeComposition& ImmGetComposition();
// Places the desktop's candidate popup at the client rectangle.
void ImmSetCompositionRect(HWND window, const RECT& rect);

// The window's event translation hands each text-editing event here: text
// (UTF-8, may be empty), the cursor and the selected run in characters.
void TranslateTextEditing(HWND window, const char* utf8, int start, int length);
// Test seam: the text-editing event an input method would send.
void PushSyntheticTextEditing(HWND window, const char* utf8, int start, int length);

}  // namespace Platform
