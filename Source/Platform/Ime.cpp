/*
 * Keeps one input-method composition for the program and tells a window when it starts, changes
 * and ends. Text comes in from SDL through TranslateTextEditing or from the program through
 * ImmSetCompositionStringW; both fill the shared record before they send WM_IME_COMPOSITION, so
 * that the window can read it back with ImmGetComposition. A separate flag remembers whether the
 * desktop still holds the text, which decides if a cancel has to restart text input. The state
 * sits in plain variables without a lock.
 */
#include "Source/Platform/Ime.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "Source/Platform/Utf.h"
#include "Source/Platform/WindowSdl.h"

namespace Platform {
namespace {
ImeComposition composition;
bool textInputOn = false;
// The window that lost the focus, until it has it again (compared only).
HWND windowAway = nullptr;
// Whether the desktop's input method still holds the composition's text (not
// after it dropped it as the focus left, nor for a text the program set).
bool desktopHoldsText = false;
RECT compositionRect{};

// The UTF-16 offset of character `characters` of the text.
int UnitsOf(const std::u16string& text, int characters) {
    // A surrogate pair is one character but two units: for the units 'a', D83D, DE00, 'b', two
    // characters end at offset 3. Counts past the end stop at the text's size.
    int units = 0;
    for (int c = 0; c < characters && units < static_cast<int>(text.size()); ++c)
        units += (text[static_cast<size_t>(units)] >= 0xD800 && text[static_cast<size_t>(units)] <= 0xDBFF &&
                  units + 1 < static_cast<int>(text.size()))
                     ? 2
                     : 1;
    return units;
}
}  // namespace

void ImmEnableTextInput(BOOL enable) {
    // Without SDL's video there is no text input to switch, so the wish is only noted for
    // ImmIsTextInputEnabled.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        textInputOn = enable != FALSE;
        return;
    }
    // Long compositions arrive whole rather than cut at the event's size.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (enable)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
    textInputOn = enable != FALSE;
}

BOOL ImmIsTextInputEnabled() {
    // The video start turns text input on by itself: ask SDL once it runs.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return SDL_IsTextInputActive() ? TRUE : FALSE;
    return textInputOn ? TRUE : FALSE;
}

const ImeComposition& ImmGetComposition() { return composition; }

void ImmSetCompositionRect(HWND, const RECT& rect) {
    compositionRect = rect;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    // SDL takes a width and height: left 10 and right 110 become x 10, w 100.
    SDL_Rect r{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    SDL_SetTextInputRect(&r);
}

RECT ImmGetCompositionRect() { return compositionRect; }

void NoteWindowFocus(HWND window, bool focused) {
    // One window is remembered: a second one losing the focus replaces it, and another window's
    // gain leaves it alone.
    if (!focused) windowAway = window;
    else if (windowAway == window) windowAway = nullptr;
}

void EndTextComposition(HWND window) {
    if (window == nullptr || !composition.composing) return;
    desktopHoldsText = false;
    // Reset before the message goes out, so a window that asks for the composition on receiving it
    // finds none.
    composition = ImeComposition{};
    SendMessageW(window, WM_IME_ENDCOMPOSITION, 0, 0);
}

BOOL ImmNotifyIME(HWND window, DWORD action, DWORD index, DWORD) {
    if (action != NI_COMPOSITIONSTR || index != CPS_CANCEL || !IsWindow(window)) return FALSE;
    // Read first, because EndTextComposition clears the flag.
    const bool restart = desktopHoldsText;
    EndTextComposition(window);
    // Restarting text input makes the desktop's input method drop its text;
    // when it holds none, a restart would only announce an empty text later.
    if (restart && SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_IsTextInputActive()) {
        SDL_StopTextInput();
        SDL_StartTextInput();
    }
    return TRUE;
}

BOOL ImmSetCompositionStringW(HWND window, DWORD index, const void* text, DWORD bytes, const void*, DWORD) {
    if (index != SCS_SETSTR || !IsWindow(window) || (text == nullptr && bytes != 0)) return FALSE;
    // An odd last byte is dropped by the division.
    std::u16string units(bytes / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), text, units.size() * 2);
    desktopHoldsText = false;
    if (units.empty()) {
        EndTextComposition(window);
        return TRUE;
    }
    if (!composition.composing) {
        composition.composing = true;
        SendMessageW(window, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    composition.text = std::move(units);
    composition.cursor = static_cast<int>(composition.text.size());
    composition.attributes.assign(composition.text.size(), '\0');
    composition.clauses = {0};
    SendMessageW(window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE | GCS_CURSORPOS);
    return TRUE;
}

void TranslateTextEditing(HWND window, const char* utf8, int start, int length) {
    if (window == nullptr) return;
    std::u16string text = Utf8ToUtf16(utf8 != nullptr ? utf8 : "");
    if (text.empty()) {
        // While the window is away its composition stays, and only the flag below records that the
        // desktop let go of the text.
        if (window != windowAway) EndTextComposition(window);
        desktopHoldsText = false;
        return;
    }
    desktopHoldsText = true;
    if (!composition.composing) {
        composition.composing = true;
        SendMessageW(window, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    composition.text = std::move(text);
    const int from = UnitsOf(composition.text, std::max(start, 0));
    const int to = UnitsOf(composition.text, std::max(start, 0) + std::max(length, 0));
    composition.cursor = from;
    composition.attributes.assign(composition.text.size(), '\0');
    for (int i = from; i < to; ++i) composition.attributes[static_cast<size_t>(i)] = static_cast<char>(ATTR_TARGET_CONVERTED);
    composition.clauses = {0};
    // The selected run splits the text into clauses. Four units with start 1 and length 2 give
    // from 1, to 3 and clauses 0, 1, 3; with start 0 the first push is skipped, giving 0, 2. No
    // clause is empty.
    if (to > from) {
        if (from > 0) composition.clauses.push_back(from);
        if (to < static_cast<int>(composition.text.size())) composition.clauses.push_back(to);
    }
    SendMessageW(window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE | GCS_CURSORPOS);
}

void PushSyntheticTextEditing(HWND window, const char* utf8, int start, int length) {
    SDL_Window* sdl = SdlWindowOf(window);
    if (sdl == nullptr) return;
    SDL_Event event = {};
    const size_t bytes = std::strlen(utf8);
    // The terminator must fit too, so a text exactly as long as the array already takes the
    // extended event.
    if (bytes < sizeof event.edit.text) {
        event.type = SDL_TEXTEDITING;
        event.edit.windowID = SDL_GetWindowID(sdl);
        std::memcpy(event.edit.text, utf8, bytes + 1);
        event.edit.start = start;
        event.edit.length = length;
    } else {
        event.type = SDL_TEXTEDITING_EXT;
        event.editExt.windowID = SDL_GetWindowID(sdl);
        // The extended event carries a pointer that its receiver releases with SDL_free, hence a
        // copy from SDL's own allocator.
        event.editExt.text = SDL_strdup(utf8);
        event.editExt.start = start;
        event.editExt.length = length;
    }
    SDL_PushEvent(&event);
}

}  // namespace Platform
