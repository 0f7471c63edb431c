/*
 * Queues typed UTF-16 units in a ring and applies them to the active one of a fixed table of text
 * fields, then draws a field together with the open input-method composition. QueueInputCharacter
 * fills the ring and ProcessKeyInputEditing drains it through ApplyCode, which inserts, deletes,
 * moves the cursor or ends the field. Callers hold integer handles that Find resolves, so a
 * released field's handle gives -1. HandleImeMessage copies the composition into shared state that
 * DrawImeComposition reads. RefreshImeState derives the input-method state from useImeSetting,
 * ImePermission and activeHandle, and must run after they change; ProcessKeyInputEditing also does
 * this on each call.
 */
#include "Source/Library/Main/DxInputString.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Ime.h"

namespace VoDov {

int32_t ImeInputFlag = 0;
// 1 from the start of a composition to its end; RefreshImeState also clears it when the input
// method is turned off.
int32_t ImeBusyFlag = 0;
// Result of RefreshImeState, which alone writes it here; change ImePermission or useImeSetting and
// refresh instead of setting it directly.
int32_t ImeEnabled = 0;
// Follows the field last created or activated: 1 unless that field takes single-byte characters
// only.
int32_t ImePermission = 0;

namespace {

// ---- character input buffer ------------------------------------------------

constexpr int RingSize = 1025;
// Equal indices mean empty, so one place stays unused and the ring holds 1024 units, not 1025.
char16_t ring[RingSize];
int writeIndex = 0;
int readIndex = 0;

// ---- key-input objects -----------------------------------------------------

struct KeyInputObject {
    int used = 0;
    // Creation number, 0 to 254, repeated in the handle so that a handle to an earlier user of
    // this slot can be told apart.
    int check = 0;
    int finished = 0;
    // Set together with finished, so finished alone means the text was confirmed.
    int cancelled = 0;
    // Limits the text twice: in UTF-16 units and in bytes of the narrow format.
    int maximum = 0;
    // -1 when there is no selection, else the unit index where it began. The start is greater than
    // the end when the player selected leftwards, so users take the minimum and maximum.
    int selectionStart = -1;
    int selectionEnd = -1;
    // Unit index of the first character drawn. Edits that shorten the text must keep it within the
    // text, as LayOut starts reading there.
    int firstShown = 0;
    // Unit index from 0 to the text's size; the character at this index is the one after the
    // cursor.
    int cursor = 0;
    std::u16string text;
    int cancelAllowed = 0;
    int singleByteOnly = 0;
    int numbersOnly = 0;
    int doubleByteOnly = 0;
    int multiLine = 0;
};

KeyInputObject objects[KeyInputSlots];
int creationCounter = 0;
// -1 when no field takes input. Confirming, cancelling or releasing the active field resets it.
int activeHandle = -1;

constexpr int KindShift = 26;
constexpr int CheckShift = 18;

// Bits 0 to 17 hold the slot, bits 18 to 25 the check number, and the 9 from 0x900 lands at bit 26
// as the kind. Slot 0 with check 3 gives 0x903 << 18 = 0x240C0000.
int MakeHandle(int slot, int check) { return slot | ((check | 0x900) << CheckShift); }

// Takes the handle apart as MakeHandle built it. A negative handle, another kind, a slot out of
// range, a free slot or a different check number all give nullptr, which the callers turn into -1.
KeyInputObject* Find(int handle) {
    if (handle < 0 || ((handle >> KindShift) & 0x1F) != 9) return nullptr;
    const int slot = handle & 0x3FFFF;
    if (slot >= KeyInputSlots) return nullptr;
    KeyInputObject& o = objects[slot];
    if (!o.used || (o.check << CheckShift) != (handle & (0xFF << CheckShift))) return nullptr;
    return &o;
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// 2 for a complete surrogate pair, else 1, also for a lone surrogate or at the end of the text, so
// a loop that steps by it moves on every time.
int UnitsAt(const std::u16string& t, int pos) {
    return pos + 1 < static_cast<int>(t.size()) && IsHigh(t[static_cast<size_t>(pos)]) &&
                   IsLow(t[static_cast<size_t>(pos) + 1])
               ? 2
               : 1;
}

// The mirror of UnitsAt for stepping back: the size of the character that ends just before pos.
int UnitsBefore(const std::u16string& t, int pos) {
    return pos >= 2 && IsLow(t[static_cast<size_t>(pos) - 1]) && IsHigh(t[static_cast<size_t>(pos) - 2]) ? 2 : 1;
}

// A surrogate without its other half is no character: it stands for U+FFFD,
// as a malformed sequence of the narrow text does when it comes in.
uint32_t CodeOfUnit(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit; }

// Expects units from UnitsAt or UnitsBefore. For the pair D83D DE00: 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600.
uint32_t CodeAt(const std::u16string& t, int pos, int units) {
    const char16_t first = t[static_cast<size_t>(pos)];
    if (units == 1) return CodeOfUnit(first);
    return 0x10000 + ((static_cast<uint32_t>(first) - 0xD800) << 10) + (t[static_cast<size_t>(pos) + 1] - 0xDC00);
}

// Bytes of one character in the narrow format; a character the format cannot
// hold becomes a one-byte substitute there.
int NarrowBytes(uint32_t code) {
    const CharCodeFormat narrow = GetCharCodeFormat();
    const uint32_t recoded = RecodeCharacter(code, CharFormatUtf16Le, narrow);
    if (recoded == 0) return 1;
    // No destination is passed, as only the size is wanted here.
    const int32_t bytes = StoreCharCodeAt(recoded, narrow, nullptr, 16);
    return bytes > 0 ? bytes : 1;
}

// Measures the whole text afresh, character by character, in the narrow format in force at the
// time of the call.
int TextBytes(const std::u16string& t) {
    int total = 0;
    for (int pos = 0; pos < static_cast<int>(t.size());) {
        const int n = UnitsAt(t, pos);
        total += NarrowBytes(CodeAt(t, pos, n));
        pos += n;
    }
    return total;
}

// Index just after the previous line break, or 0. In "ab\ncd", position 4 gives 3. A position on a
// line break still belongs to the line that the break ends.
int LineStart(const std::u16string& t, int pos) {
    while (pos > 0 && t[static_cast<size_t>(pos) - 1] != u'\n') --pos;
    return pos;
}

// Index of the line break itself, or the text's size on the last line. In "ab\ncd", position 0
// gives 2.
int LineEnd(const std::u16string& t, int pos) {
    while (pos < static_cast<int>(t.size()) && t[static_cast<size_t>(pos)] != u'\n') ++pos;
    return pos;
}

// Left and right Shift by DirectInput code. The ring carries no modifiers, so this is the key
// state when a code is applied, not when it was queued.
bool ShiftDown() { return IsKeyDown(0x2A) != 0 || IsKeyDown(0x36) != 0; }
bool CtrlDown() { return IsKeyDown(0x1D) != 0 || IsKeyDown(0x9D) != 0; }

// A start equal to the end counts as no selection, although the start is kept as the anchor for
// further Shift moves.
bool HasSelection(const KeyInputObject& o) { return o.selectionStart != -1 && o.selectionStart != o.selectionEnd; }

void ClearSelection(KeyInputObject& o) { o.selectionStart = o.selectionEnd = -1; }

// With Shift the selection runs from where it began (or the old cursor) to
// the new cursor; without, there is none.
void ApplyShift(KeyInputObject& o, int oldCursor) {
    if (ShiftDown()) {
        // Only the first Shift move sets the anchor; later ones move just the end, so the
        // selection can shrink and turn round.
        if (o.selectionStart == -1) o.selectionStart = oldCursor;
        o.selectionEnd = o.cursor;
    } else {
        ClearSelection(o);
    }
}

// Call only when HasSelection is true: with a start of -1 the erase would get an invalid position.
// The cursor goes to the lower end, whichever way the selection was made.
void DeleteSelection(KeyInputObject& o) {
    const int lo = std::min(o.selectionStart, o.selectionEnd);
    const int hi = std::max(o.selectionStart, o.selectionEnd);
    o.text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    o.cursor = lo;
    ClearSelection(o);
    // The erased part may have held the first shown character, so the scroll position is pulled
    // back into the text.
    o.firstShown = std::min(o.firstShown, static_cast<int>(o.text.size()));
}

void CopySelection(const KeyInputObject& o) {
    const int lo = std::min(o.selectionStart, o.selectionEnd);
    const int hi = std::max(o.selectionStart, o.selectionEnd);
    const std::u16string part = o.text.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    SetClipboardTextWide(part.c_str());
}

void Insert(KeyInputObject& o, const char16_t* units, int n) {
    // The selection goes before the filters below, which look at the cursor and the text. With all
    // of "3.5" selected, typing a point is accepted because the old point is already gone.
    if (HasSelection(o)) DeleteSelection(o);
    else ClearSelection(o);
    // Takes digits anywhere, a minus only with the cursor at the start, and a point only while the
    // text has none. A line feed from Enter is refused as well.
    if (o.numbersOnly) {
        const char16_t c = units[0];
        const bool accepted = n == 1 && ((c >= u'0' && c <= u'9') || (c == u'-' && o.cursor == 0) ||
                                         (c == u'.' && o.text.find(u'.') == std::u16string::npos));
        if (!accepted) return;
    }
    const uint32_t code = n == 2 ? 0x10000 + ((static_cast<uint32_t>(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00)
                                 : CodeOfUnit(units[0]);
    // The narrow size decides both width filters: one byte passes singleByteOnly, more than one
    // passes doubleByteOnly.
    const int b = NarrowBytes(code);
    if (o.singleByteOnly && b != 1) return;
    if (o.doubleByteOnly && b == 1) return;
    // A character that could never fit is dropped, not made room for.
    if (b > o.maximum || n > o.maximum) return;
    // Makes room by dropping whole characters from the end of the text, not by refusing the new
    // one. With a maximum of 4, "abcd" and the cursor at 1, typing x drops d and gives "axbc". The
    // check above guarantees that the new character fits an empty text, so the loop ends.
    int t = TextBytes(o.text);
    while (!o.text.empty() && (t + b > o.maximum || static_cast<int>(o.text.size()) + n > o.maximum)) {
        const int end = static_cast<int>(o.text.size());
        const int last = UnitsBefore(o.text, end);
        // The byte total is reduced by each dropped character, which saves measuring the whole
        // text again. It must be read before the erase below.
        t -= NarrowBytes(CodeAt(o.text, end - last, last));
        const bool atEnd = o.cursor == end;
        o.text.erase(static_cast<size_t>(end - last));
        // The cursor must not stay beyond the shortened text, or the insert below would throw.
        // With the cursor at the end of a full "abcd", typing x leaves "abcx".
        if (atEnd || o.cursor > static_cast<int>(o.text.size())) o.cursor = static_cast<int>(o.text.size());
    }
    o.text.insert(static_cast<size_t>(o.cursor), units, static_cast<size_t>(n));
    o.cursor += n;
}

// Puts the clipboard into the ring instead of the text, so that pasted characters pass the same
// filters and limits as typed ones. They queue behind characters already waiting. When the
// clipboard gives no text, nothing happens.
void QueuePaste(const KeyInputObject& o) {
    std::u16string clip;
    if (GetClipboardTextWide(&clip) != 0) return;
    for (size_t i = 0; i < clip.size(); ++i) {
        char16_t c = clip[i];
        if (c == u'\r' || c == u'\n') {
            // In a single-line field an Enter would finish the input, so line breaks are left out
            // of the paste.
            if (!o.multiLine) continue;
            // A line break of CR LF is one Enter.
            if (c == u'\n' && i > 0 && clip[i - 1] == u'\r') continue;
            // Sent as the Enter code, which ApplyCode turns into a line feed. "a\r\nb" is queued
            // as a, Enter, b.
            c = u'\r';
        }
        // A full ring ends the paste here, so what arrives is the clipboard's beginning without
        // gaps.
        if (QueueInputCharacter(c) != 0) return;
    }
}

// Cursor moves over the lines for Up (-1) and Down (+1).
void MoveVertically(KeyInputObject& o, int direction) {
    const int old = o.cursor;
    const int start = LineStart(o.text, o.cursor);
    // The column is a count of units from the line's start, not a pixel position.
    const int column = o.cursor - start;
    if (direction < 0) {
        // At the very start nothing changes, and a selection stays even without Shift.
        if (o.cursor == 0) return;
        // On the first line the cursor stays where it is; ApplyShift still runs, so a selection is
        // dropped when Shift is up.
        if (start == 0) {
            ApplyShift(o, old);
            return;
        }
        const int previous = LineStart(o.text, start - 1);
        // A shorter line above stops the cursor at its end, start - 1 being its line break. In
        // "ab\ncdef" with the cursor at 6, the column is 3 and the result is min(0 + 3, 2) = 2.
        o.cursor = column == 0 ? previous : std::min(previous + column, start - 1);
        o.firstShown = std::min(o.firstShown, o.cursor);
    } else {
        if (o.cursor == static_cast<int>(o.text.size())) return;
        const int end = LineEnd(o.text, o.cursor);
        if (end == static_cast<int>(o.text.size())) {
            ApplyShift(o, old);
            return;
        }
        const int next = end + 1;
        // The same limit downwards: in "abcdef\nxy" with the cursor at 5, the next line starts at
        // 7 and the result is min(7 + 5, 9) = 9.
        o.cursor = std::min(next + column, LineEnd(o.text, next));
    }
    ApplyShift(o, old);
}

// Applies one character taken from the ring. Editing keys arrive as control codes in the same
// stream as text, which keeps typing and cursor moves in order. Finishing or cancelling also
// clears activeHandle, and the loop in ProcessKeyInputEditing then stops.
void ApplyCode(KeyInputObject& o, const char16_t* units, int n) {
    const int length = static_cast<int>(o.text.size());
    const int old = o.cursor;
    // A surrogate pair is given a value that no case uses, so that it goes to Insert and its first
    // unit is not taken for a control code.
    switch (n == 1 ? units[0] : 0xFFFF) {
        case 3:
            if (HasSelection(o)) CopySelection(o);
            return;
        case 8:
            if (HasSelection(o)) {
                DeleteSelection(o);
            } else if (o.cursor > 0) {
                const int u = UnitsBefore(o.text, o.cursor);
                // Must be read before the erase, which removes the character it looks at.
                const bool lineFeed = o.text[static_cast<size_t>(o.cursor) - 1] == u'\n';
                o.text.erase(static_cast<size_t>(o.cursor - u), static_cast<size_t>(u));
                o.cursor -= u;
                ClearSelection(o);
                // Removing a line break joins two lines. If the first shown character now lies in
                // the joined line, showing restarts at that line's beginning so that its front
                // part is not hidden.
                if (lineFeed && o.firstShown >= o.cursor && o.firstShown > 0)
                    o.firstShown = LineStart(o.text, o.cursor);
                o.firstShown = std::min(o.firstShown, static_cast<int>(o.text.size()));
            }
            return;
        case 9: return;
        case 13:
            if (o.multiLine) {
                const char16_t lf = u'\n';
                Insert(o, &lf, 1);
            } else {
                // The text stays in the slot for GetKeyInputText until the field is released.
                o.finished = 1;
                activeHandle = -1;
            }
            return;
        case 16:
            if (!HasSelection(o)) {
                // Deletes the character after the cursor, both halves of a pair; the cursor does
                // not move.
                if (o.cursor < length) o.text.erase(static_cast<size_t>(o.cursor), UnitsAt(o.text, o.cursor));
                // Drops an anchor left by an empty selection, since its index may no longer suit
                // the changed text.
                ClearSelection(o);
            } else {
                // With Shift held this is a cut: the text must be copied before the selection is
                // deleted.
                if (ShiftDown()) CopySelection(o);
                DeleteSelection(o);
            }
            return;
        case 22: QueuePaste(o); return;
        case 24:
            if (HasSelection(o)) {
                CopySelection(o);
                DeleteSelection(o);
            }
            return;
        case 25:
            // Without Ctrl the cursor goes to the end of its line, with Ctrl to the end of the
            // whole text. Code 26 does the same towards the start.
            if (!CtrlDown()) o.cursor = LineEnd(o.text, o.cursor);
            else o.cursor = length;
            ApplyShift(o, old);
            return;
        case 26:
            if (!CtrlDown()) o.cursor = LineStart(o.text, o.cursor);
            else o.cursor = 0;
            ApplyShift(o, old);
            return;
        case 27:
            // Ignored unless the field was created with cancelling allowed. The typed text is not
            // restored; only the status tells that the player cancelled.
            if (o.cancelAllowed) {
                o.cancelled = 1;
                o.finished = 1;
                activeHandle = -1;
            }
            return;
        case 28:
            // At the end of the text it returns before ApplyShift, so an existing selection stays.
            // Code 29 does the same at the start.
            if (o.cursor >= length) return;
            o.cursor += UnitsAt(o.text, o.cursor);
            ApplyShift(o, old);
            return;
        case 29: {
            if (o.cursor == 0) return;
            o.cursor -= UnitsBefore(o.text, o.cursor);
            // After the step the cursor's index is that of the character just passed. A line break
            // there means the cursor went up a line, so the view is moved back to that line's
            // start if needed.
            const bool lineFeed = o.text[static_cast<size_t>(o.cursor)] == u'\n';
            ApplyShift(o, old);
            if (lineFeed && o.firstShown >= o.cursor) o.firstShown = LineStart(o.text, o.cursor);
            return;
        }
        case 30: MoveVertically(o, -1); return;
        case 31: MoveVertically(o, +1); return;
        default: Insert(o, units, n); return;
    }
}

// Copies at most the object's maximum of units, whole characters (a pair is
// never split). A starting text longer in narrow bytes than the limit is kept
// whole: it is what the game (or the player earlier) stored, and a player who
// confirms it unchanged must get it back as it was shown. The limit holds
// again as soon as a character is typed, which cuts the end of the text to
// make room. The text and its measure need no buffer of the limit's size, so
// a long start overruns nothing.
void StoreWide(KeyInputObject& o, const char16_t* text) {
    // A null text leaves the field empty.
    o.text.clear();
    for (size_t i = 0; text != nullptr && text[i] != 0;) {
        // Looking one unit ahead stays inside the string: the current unit is not the terminator,
        // so the next is at worst the terminator.
        const size_t n = IsHigh(text[i]) && IsLow(text[i + 1]) ? 2 : 1;
        if (o.text.size() + n > static_cast<size_t>(o.maximum)) break;
        o.text.append(text + i, n);
        i += n;
    }
    o.cursor = static_cast<int>(o.text.size());
    ClearSelection(o);
    o.firstShown = std::min(o.firstShown, o.cursor);
}

// Clearing used is what makes old handles fail in Find. ImePermission is left alone, so the
// callers adjust it and refresh.
void ReleaseSlot(KeyInputObject& o, int handle) {
    if (handle == activeHandle) activeHandle = -1;
    const int check = o.check;
    o = KeyInputObject{};
    o.check = check;
}

bool AnyObject() {
    for (const KeyInputObject& o : objects)
        if (o.used) return true;
    return false;
}

// ---- colours and drawing ---------------------------------------------------

struct KeyInputColors {
    uint32_t text, textEdge, cursor, selectedText, selectedEdge, selectionBack;
    uint32_t imeText, imeEdge, imeBack, imeCursor, clauseLine, targetText, targetBack;
    uint32_t candidateText, candidateEdge, candidateSelectedText, candidateSelectedEdge, candidateFrame,
        candidateBack;
    uint32_t stored1, stored2;
    // 0 draws the composition's character edges in the background colour; SetKeyInputColors sets
    // it once an edge colour is given.
    int32_t imeUseEdge;
};

KeyInputColors colors;
// Lets drawing and colour changes fill in the defaults themselves when StartCharInputBuffer has
// not run yet.
bool colorsSet = false;
// -1 selects the default font.
int keyInputFont = -1;

// ---- input method ------------------------------------------------------------

int32_t useImeSetting = 0;
// Copies of the input method's state, refreshed by WM_IME_COMPOSITION, so drawing does not ask the
// platform each time.
std::u16string compositionText;
// One byte for each unit of the composition text, looked up by unit index.
std::string compositionAttributes;
// Unit offsets where the composition's clauses start.
std::vector<int> compositionClauses;
// Counted in characters, unlike the field's cursor, which counts units.
int compositionCursor = 0;
constexpr size_t CompositionUnits = 1024;
constexpr size_t ClauseCount = 1024;

void ClearComposition() {
    compositionText.clear();
    compositionAttributes.clear();
    compositionClauses.clear();
}

// Set by RequestImeRefreshOnActivation and served by the next ProcessKeyInputEditing.
int32_t imeRefreshRequested = 0;
constexpr size_t SavedCompositionUnits = 511;

// After the window is back: the composition is taken, cancelled, and set
// again, so that the input method starts afresh from the same text. (Where
// the desktop's input method still holds text, the cancel restarts its text
// input, which closes and opens it.)
void RunImeRefreshStep() {
    imeRefreshRequested = 0;
    WindowHandle window = GetLibraryWindowHandle();
    if (window == nullptr) return;
    // The text has to be copied out before the cancel below, which discards it.
    const std::u16string saved = Platform::ImmGetComposition().text.substr(0, SavedCompositionUnits);
    Platform::ImmNotifyIME(window, Platform::NI_COMPOSITIONSTR, Platform::CPS_CANCEL, 0);
    if (!saved.empty())
        Platform::ImmSetCompositionStringW(window, Platform::SCS_SETSTR, saved.data(),
                                           static_cast<Platform::DWORD>(saved.size() * 2), nullptr, 0);
}

uint32_t Rgb(int r, int g, int b) { return MakeScreenColorValue(r, g, b); }

// Overwrites every colour, including ones the game has set; SetKeyInputColors therefore saves them
// around its own call.
void SetDefaultColors() {
    colors.text = Rgb(255, 255, 255);
    colors.textEdge = Rgb(0, 0, 0);
    colors.cursor = Rgb(255, 255, 255);
    colors.selectedText = Rgb(255, 255, 255);
    colors.selectedEdge = Rgb(0, 0, 0);
    colors.selectionBack = Rgb(128, 128, 128);
    colors.imeText = Rgb(0, 0, 0);
    colors.imeEdge = Rgb(0, 0, 0);
    colors.imeUseEdge = 0;
    colors.imeBack = Rgb(255, 255, 0);
    colors.imeCursor = Rgb(0, 255, 255);
    colors.clauseLine = Rgb(255, 255, 255);
    colors.targetText = Rgb(0, 0, 0);
    colors.targetBack = Rgb(255, 0, 0);
    colors.candidateText = Rgb(255, 255, 255);
    colors.candidateEdge = Rgb(0, 0, 0);
    colors.candidateSelectedText = Rgb(255, 0, 0);
    colors.candidateSelectedEdge = Rgb(0, 0, 0);
    colors.candidateFrame = Rgb(255, 255, 0);
    colors.candidateBack = Rgb(0, 0, 0);
    colors.stored1 = Rgb(255, 255, 20);
    colors.stored2 = Rgb(0, 0, 0);
    colorsSet = true;
}

struct Layout {
    // The start point is also the left edge of each following line, so wrapped text stays aligned
    // with the first line.
    int x0, y0;
    Platform::RECT clip;
    int font, size, lineHeight;
};

// The start point of a layout inside the clip: a point right of its right
// edge goes down a line for each clip width it is past. Worked out in one
// step, and a point below the clip is kept at its bottom (nothing shows
// there either), so that far-off values neither loop long nor overflow.
void MoveInsideClip(int* x, int* y, const Platform::RECT& clip, int lineHeight) {
    int64_t px = std::max(*x, static_cast<int>(clip.left));
    int64_t py = std::max(*y, static_cast<int>(clip.top));
    if (px > clip.right) {
        const int64_t width = static_cast<int64_t>(clip.right) - clip.left;
        // Rounded up, so the result always lies inside the clip. With a clip from 0 to 640, x =
        // 1300 and a line height of 20: (660 + 639) / 640 = 2 lines, giving x = 20 and y + 40. The
        // width must not be zero, so the callers refuse an empty clip first.
        const int64_t lines = (px - clip.right + width - 1) / width;
        px -= lines * width;
        py += lines * lineHeight;
    }
    *x = static_cast<int>(px);
    *y = static_cast<int>(std::min<int64_t>(py, clip.bottom));
}

// Walks the characters from `from` to `to`; draws them when asked (with the
// selection). Reports the position after the last character.
void LayOut(const KeyInputObject& o, const Layout& l, int from, int to, bool draw, int* outX, int* outY) {
    // Measuring and drawing share this one walk, so the cursor position worked out without drawing
    // matches the characters drawn later. The reported position is not wrapped: it can lie right
    // at the clip's edge, which the caller handles.
    int x = l.x0, y = l.y0;
    // With no selection both bounds are -1, and no position satisfies the test in the loop.
    const int lo = HasSelection(o) ? std::min(o.selectionStart, o.selectionEnd) : -1;
    const int hi = HasSelection(o) ? std::max(o.selectionStart, o.selectionEnd) : -1;
    for (int pos = from; pos < to;) {
        const int n = UnitsAt(o.text, pos);
        const char16_t* unit = o.text.data() + pos;
        if (*unit == u'\n') {
            x = l.x0;
            y += l.lineHeight;
            pos += n;
            continue;
        }
        // A negative result from measuring counts as no width, so x never moves backwards.
        const int width = std::max(0, MeasureTextWidthCore(unit, n, -1, l.font, 0));
        // The wrap comes before the character is placed. With the start at 80, the clip's right
        // edge at 100 and characters 8 wide, they go to 80 and 88; the third would end at 104 and
        // opens the next line.
        if (x + width > l.clip.right) {
            x = l.x0;
            y += l.lineHeight;
        }
        if (draw) {
            if (pos >= lo && pos < hi) {
                DrawRectangle(x, y, x + width, y + l.size, colors.selectionBack, 1);
                DrawTextWithFontCore(x, y, unit, n, colors.selectedText, l.font, colors.selectedEdge, 0);
            } else {
                DrawTextWithFontCore(x, y, unit, n, colors.text, l.font, colors.textEdge, 0);
            }
        }
        x += width;
        pos += n;
    }
    *outX = x;
    *outY = y;
}

}  // namespace

int IsCharInputBufferFull() { return (writeIndex + 1) % RingSize == readIndex ? 1 : 0; }

// Returns -1 and drops the unit when the ring is full. A surrogate pair takes two calls, high half
// first.
int QueueInputCharacter(char16_t unit) {
    if (IsCharInputBufferFull()) return -1;
    ring[writeIndex] = unit;
    writeIndex = (writeIndex + 1) % RingSize;
    return 0;
}

// Gives the number of units taken, 0 when nothing is ready; the destination needs room for two.
// With remove at 0 the character stays in the ring for the next call.
int ReadInputChar(char16_t* destination, int remove) {
    if (readIndex == writeIndex) return 0;
    char16_t first = ring[readIndex];
    int count = 1;
    if (IsHigh(first)) {
        // The second half of the pair has not arrived yet: nothing is taken, so the pair is read
        // whole later.
        if ((readIndex + 1) % RingSize == writeIndex) return 0;
        count = 2;
        destination[1] = ring[(readIndex + 1) % RingSize];
    }
    destination[0] = first;
    if (remove) readIndex = (readIndex + count) % RingSize;
    return count;
}

int ClearCharInputBuffer() {
    // Characters already on their way through the message queue are dropped too.
    PumpMessages();
    // Emptied after the pump, because the pump may itself queue characters.
    readIndex = writeIndex = 0;
    // So is a composition still open: it would otherwise be committed into
    // the next input.
    WindowHandle window = GetLibraryWindowHandle();
    if (window != nullptr && ImeEnabled && Platform::ImmIsTextInputEnabled()) {
        ClearComposition();
        Platform::ImmNotifyIME(window, Platform::NI_COMPOSITIONSTR, Platform::CPS_CANCEL, 0);
    }
    return 0;
}

void RequestImeRefreshOnActivation() {
    // The composition held while the window was away is given back to the
    // input method when the window is active again.
    if (ImeEnabled && Platform::ImmGetComposition().composing) imeRefreshRequested = 1;
}

int ProcessKeyInputEditing() {
    // The refresh comes first, since RefreshImeState below may turn text input off and drop the
    // composition.
    if (imeRefreshRequested) RunImeRefreshStep();
    RefreshImeState(0);
    // Without an active field the ring is not drained; its characters stay for other readers of
    // ReadInputChar.
    if (activeHandle < 0) return 0;
    KeyInputObject* o = Find(activeHandle);
    if (o == nullptr) return -1;
    // Two units, since one read may deliver a surrogate pair. Reading stops once the field is
    // finished, and later characters stay in the ring until ActivateKeyInput or another clear
    // empties it.
    char16_t units[2];
    int n;
    while (!o->finished && (n = ReadInputChar(units, 1)) > 0) ApplyCode(*o, units, n);
    return 0;
}

// Ends editing in every field at once; the input-method state is refreshed a single time after all
// slots are free.
int ReleaseAllKeyInputs() {
    for (int slot = 0; slot < KeyInputSlots; ++slot)
        if (objects[slot].used) ReleaseSlot(objects[slot], MakeHandle(slot, objects[slot].check));
    activeHandle = -1;
    ImePermission = 0;
    RefreshImeState(0);
    return 0;
}

void RefreshImeState(int force) {
    // Two separate questions: whether the input method is wanted, and whether text input must be
    // on at all. A single-byte field needs the second without the first.
    const int32_t wanted = useImeSetting != 0 || ImePermission != 0 ? 1 : 0;
    const bool typing = useImeSetting != 0 || activeHandle >= 0;
    // Compared with the platform's own state, so calling this on every pass costs nothing while
    // nothing changes. A forced call sets it regardless.
    if (force || (Platform::ImmIsTextInputEnabled() != 0) != typing) Platform::ImmEnableTextInput(typing ? 1 : 0);
    if (wanted == ImeEnabled && !force) return;
    ImeEnabled = wanted;
    if (!wanted) {
        // A composition must not outlive the input method, or its text would still be drawn later.
        ClearComposition();
        ImeBusyFlag = 0;
    }
}

int SetImeEnabled(int flag) {
    // A nonzero flag keeps the input method and text input on even when no field is active.
    useImeSetting = flag;
    RefreshImeState(0);
    return 0;
}

intptr_t HandleImeMessage(void*, uint32_t message, uintptr_t, intptr_t lParam) {
    switch (message) {
        case Platform::WM_IME_STARTCOMPOSITION:
            compositionCursor = 0;
            ImeBusyFlag = 1;
            return 0;
        case Platform::WM_IME_ENDCOMPOSITION:
            ClearComposition();
            ImeBusyFlag = 0;
            return 0;
        case Platform::WM_IME_COMPOSITION: {
            const Platform::ImeComposition& c = Platform::ImmGetComposition();
            // The lParam bits tell which parts changed; the others keep their earlier values. The
            // text comes first because the cursor below is counted in it.
            if ((lParam & Platform::GCS_COMPSTR) != 0) compositionText = c.text.substr(0, CompositionUnits);
            if ((lParam & Platform::GCS_COMPATTR) != 0) compositionAttributes = c.attributes.substr(0, CompositionUnits);
            if ((lParam & Platform::GCS_COMPCLAUSE) != 0) {
                compositionClauses = c.clauses;
                if (compositionClauses.size() > ClauseCount) compositionClauses.resize(ClauseCount);
            }
            if ((lParam & Platform::GCS_CURSORPOS) != 0) {
                // Counted in characters: a pair before the cursor is one.
                const int units = std::clamp(c.cursor, 0, static_cast<int>(compositionText.size()));
                compositionCursor = 0;
                // Steps over whole characters up to the unit offset: a pair followed by one
                // letter, with the cursor at 3 units, gives 2.
                for (int pos = 0; pos < units; pos += UnitsAt(compositionText, pos)) ++compositionCursor;
            }
            return 0;
        }
        default: return 0;
    }
}

// The pointer leads into the live composition text and is good only until the next change to it. A
// null cursor is allowed.
const char16_t* GetImeCompositionText(int* cursor) {
    if (cursor != nullptr) *cursor = compositionCursor;
    return compositionText.c_str();
}

// Draws in two passes: characters with their backgrounds first, then the clause lines, which need
// the places found in the first pass. Returns 0 when there is no composition and -1 when the input
// method is off or the font or clip cannot be used.
int DrawImeComposition(int x, int y, int, int) {
    if (!ImeEnabled) return -1;
    if (compositionText.empty()) return 0;
    if (!colorsSet) SetDefaultColors();
    const int font = keyInputFont == -1 ? DEFAULT_FONT_HANDLE : keyInputFont;
    const int size = GetFontHandleSize(font);
    if (size <= 0) return -1;
    // A tenth of the font size is the unit for spacing and line thickness: size 20 gives 2 and a
    // line height of 26.
    const int t = size / 10;
    const int lineHeight = size + t * 3;
    Platform::RECT clip{};
    if (GetDrawClipRect(&clip) != 0 || clip.left >= clip.right) return -1;
    MoveInsideClip(&x, &y, clip, lineHeight);
    // A position without an attribute counts as not being converted, so missing attributes just
    // give the ordinary colours.
    auto isTarget = [](size_t pos) {
        return pos < compositionAttributes.size() &&
               static_cast<unsigned char>(compositionAttributes[pos]) == Platform::ATTR_TARGET_CONVERTED;
    };

    // Backgrounds and characters, each character's place kept for the lines.
    struct Placed {
        size_t pos;
        int x, y, width;
    };
    std::vector<Placed> placed;
    const int startX = x;
    for (size_t pos = 0; pos < compositionText.size();) {
        const int n = UnitsAt(compositionText, static_cast<int>(pos));
        const char16_t* unit = compositionText.data() + pos;
        if (*unit == u'\n') {
            x = startX;
            y += lineHeight;
            pos += static_cast<size_t>(n);
            continue;
        }
        const bool target = isTarget(pos);
        const int width = std::max(0, MeasureTextWidthCore(unit, n, -1, font, 0));
        if (x + width > clip.right) {
            // A new line begins at the start x; a character with no room
            // there either begins it at the clip's left edge, where it shows
            // whole instead of cut at the edge, one character a line.
            x = startX + width > clip.right ? static_cast<int>(clip.left) : startX;
            y += lineHeight;
        }
        DrawRectangle(x, y, x + width, y + size, target ? colors.targetBack : colors.imeBack, 1);
        // Where no edge colour applies, the edge takes the background's colour and so does not
        // show.
        const uint32_t edge = target ? colors.targetBack : colors.imeUseEdge ? colors.imeEdge : colors.imeBack;
        DrawTextWithFontCore(x, y, unit, n, target ? colors.targetText : colors.imeText, font, edge, 0);
        placed.push_back({pos, x, y, width});
        x += width;
        pos += static_cast<size_t>(n);
    }

    // A line under each clause wider than the mark, twice as thick under the
    // one being converted; a clause that wraps is underlined on each line.
    const int lineMark = std::max(1, size / 20) * 4;
    // Without clause offsets the whole text is treated as one clause starting at 0.
    static const std::vector<int> wholeText{0};
    const std::vector<int>& starts = compositionClauses.empty() ? wholeText : compositionClauses;
    for (size_t c = 0; c < starts.size(); ++c) {
        // Negative offsets are raised to 0 first, as the unsigned conversion would turn them into
        // huge positions.
        const size_t from = static_cast<size_t>(std::max(starts[c], 0));
        const size_t to = c + 1 < starts.size() ? static_cast<size_t>(std::max(starts[c + 1], 0)) : compositionText.size();
        int width = 0;
        for (const Placed& p : placed)
            if (p.pos >= from && p.pos < to) width += p.width;
        // The mark is 4 at font size 20 and 8 at size 40; a clause no wider than that gets no
        // line.
        if (width <= lineMark) continue;
        // At size 20 the line starts 22 below the character's top and ends at 24, or at 26 for the
        // clause being converted: 2 or 4 thick.
        const int bottom = ((isTarget(from) ? 1 : 0) + 2) * t + size;
        const Placed* first = nullptr;
        const Placed* last = nullptr;
        // Draws one line under the run from first to last, which must lie on the same row; does
        // nothing when no character has been met.
        auto underline = [&] {
            if (first != nullptr) DrawRectangle(first->x, first->y + t + size, last->x + last->width, first->y + bottom,
                                                colors.clauseLine, 1);
        };
        for (const Placed& p : placed) {
            if (p.pos < from || p.pos >= to) continue;
            // A change of row closes the run, and a new one begins with this character. The call
            // after the loop draws the last run.
            if (first != nullptr && p.y != first->y) {
                underline();
                first = nullptr;
            }
            if (first == nullptr) first = &p;
            last = &p;
        }
        underline();
    }
    return 0;
}

int StartCharInputBuffer() {
    LogWideText(u"文字コードバッファの初期化を行います... ");
    // Frees every slot, so handles from before this call no longer resolve. The choice made with
    // SetImeEnabled is not reset.
    for (KeyInputObject& o : objects) o = KeyInputObject{};
    creationCounter = 0;
    activeHandle = -1;
    keyInputFont = -1;
    readIndex = writeIndex = 0;
    ImePermission = 0;
    ImeBusyFlag = 0;
    imeRefreshRequested = 0;
    ClearComposition();
    SetDefaultColors();
    // Forced, so that the platform's text input matches the reset state whatever it was before.
    RefreshImeState(1);
    LogWideText(u"完了しました\n");
    return 0;
}

int StopCharInputBuffer() { return 0; }

// Takes the first free slot and returns its handle, or -1 for a bad length or a full table. The
// new field is empty and not yet active: it receives characters only after ActivateKeyInput.
int CreateKeyInput(int maxLength, int cancelValid, int singleByteOnly, int numberOnly, int doubleByteOnly,
                   int multiLine) {
    // The buffers (text, terminator and a narrow copy) take maximum x 4 + 4
    // bytes, which must stay within 32 bits.
    if (maxLength <= 0 || maxLength > (INT32_MAX - 4) / 4) return -1;
    int slot = 0;
    while (slot < KeyInputSlots && objects[slot].used) ++slot;
    if (slot == KeyInputSlots) return -1;
    KeyInputObject& o = objects[slot];
    o = KeyInputObject{};
    o.used = 1;
    o.maximum = maxLength;
    o.cancelAllowed = cancelValid;
    o.singleByteOnly = singleByteOnly;
    o.numbersOnly = numberOnly;
    o.doubleByteOnly = doubleByteOnly;
    o.multiLine = multiLine;
    o.check = creationCounter;
    // Runs from 0 to 254 and starts over, which keeps it within the eight check bits of the
    // handle.
    creationCounter = creationCounter >= 254 ? 0 : creationCounter + 1;
    ImePermission = singleByteOnly == 0 ? 1 : 0;
    RefreshImeState(0);
    // The ring is shared, so this also drops characters still waiting for a field that is active
    // now.
    ClearCharInputBuffer();
    return MakeHandle(slot, o.check);
}

// A negative handle only ends the current input. Activating a finished field opens it again with
// its text kept.
int ActivateKeyInput(int handle) {
    KeyInputObject* target = nullptr;
    if (handle >= 0) {
        target = Find(handle);
        if (target == nullptr) return -1;
        // Returning here keeps the characters already queued for this field, which the clear below
        // would drop.
        if (handle == activeHandle && !target->finished) return 0;
    }
    if (activeHandle >= 0) {
        KeyInputObject* current = Find(activeHandle);
        if (current == nullptr) return -1;
        ClearSelection(*current);
    }
    if (target == nullptr) {
        activeHandle = -1;
        ImePermission = 0;
    } else {
        // Characters typed for the previous field must not land in the new one.
        ClearCharInputBuffer();
        activeHandle = handle;
        target->finished = 0;
        target->cancelled = 0;
        ImePermission = target->singleByteOnly == 0 ? 1 : 0;
    }
    RefreshImeState(0);
    return 0;
}

int GetActiveKeyInput() { return activeHandle; }

int SetKeyInputText(int handle, const char* text) {
    KeyInputObject* o = Find(handle);
    if (o == nullptr) return -1;
    const char* source = text != nullptr ? text : "";
    const CharCodeFormat narrow = GetCharCodeFormat();
    // The first call has no destination and serves to find the size; the second converts. The
    // extra unit in the buffer keeps a zero at the end, where StoreWide stops.
    const size_t bytes = ConvertString(source, -1, narrow, nullptr, 0, CharFormatUtf16Le);
    std::u16string wide(bytes / 2 + 1, u'\0');
    ConvertString(source, -1, narrow, wide.data(), wide.size() * 2, CharFormatUtf16Le);
    StoreWide(*o, wide.c_str());
    return 0;
}

int SetKeyInputTextWide(int handle, const char16_t* text) {
    KeyInputObject* o = Find(handle);
    if (o == nullptr) return -1;
    StoreWide(*o, text);
    return 0;
}

int GetKeyInputStatus(int handle) {
    KeyInputObject* o = Find(handle);
    if (o == nullptr) return -1;
    // 2 cancelled, 1 confirmed, 0 still editing. Cancelled is tested first because cancelling sets
    // finished as well.
    return o->cancelled ? 2 : o->finished ? 1 : 0;
}

// The size is in bytes and includes the terminator, which is written even when nothing else fits.
int GetKeyInputText(char* buffer, int bufferSize, int handle) {
    KeyInputObject* o = Find(handle);
    if (o == nullptr || buffer == nullptr || bufferSize <= 0) return -1;
    // Whole characters only: the text is cut before the first that does not fit.
    const CharCodeFormat narrow = GetCharCodeFormat();
    size_t used = 0;
    for (int pos = 0; pos < static_cast<int>(o->text.size());) {
        const int n = UnitsAt(o->text, pos);
        uint32_t code = RecodeCharacter(CodeAt(o->text, pos, n), CharFormatUtf16Le, narrow);
        // A character the narrow format lacks becomes one byte, the same size NarrowBytes counted
        // for it against the limit.
        if (code == 0) code = '?';
        char piece[16];
        const int32_t b = StoreCharCodeAt(code, narrow, piece, sizeof piece);
        if (b <= 0) break;
        // The 1 reserves the terminator. With 4 bytes and characters of 1, 2 and 2 bytes, the
        // first two fill 3 and the third is left out.
        if (used + static_cast<size_t>(b) + 1 > static_cast<size_t>(bufferSize)) break;
        std::memcpy(buffer + used, piece, static_cast<size_t>(b));
        used += static_cast<size_t>(b);
        pos += n;
    }
    buffer[used] = '\0';
    return 0;
}

int GetKeyInputTextWide(char16_t* buffer, int bufferUnits, int handle) {
    KeyInputObject* o = Find(handle);
    if (o == nullptr || buffer == nullptr || bufferUnits <= 0) return -1;
    // The size includes the terminator: a buffer of 5 units receives at most 4 of the text.
    const size_t n = std::min(o->text.size(), static_cast<size_t>(bufferUnits - 1));
    std::copy_n(o->text.data(), n, buffer);
    buffer[n] = 0;
    return 0;
}

// Positions are in UTF-16 units. Each pointer may be null; both selection values are -1 without a
// selection, and the start may be the greater one.
int GetKeyInputCursor(int handle, int* cursor, int* selectionStart, int* selectionEnd) {
    KeyInputObject* o = Find(handle);
    if (o == nullptr) return -1;
    if (cursor != nullptr) *cursor = o->cursor;
    if (selectionStart != nullptr) *selectionStart = o->selectionStart;
    if (selectionEnd != nullptr) *selectionEnd = o->selectionEnd;
    return 0;
}

int ReleaseKeyInput(int handle) {
    KeyInputObject* o = Find(handle);
    if (o == nullptr) return -1;
    ReleaseSlot(*o, handle);
    // With the last field gone the input method is no longer permitted; while others remain, the
    // permission stays as it was.
    if (!AnyObject()) {
        ImePermission = 0;
        RefreshImeState(0);
    }
    return 0;
}

// Scrolls the field so that its cursor shows, then draws cursor, text and composition in that
// order. Drawing changes firstShown, which the next call starts from. A finished field is not
// drawn and gives -1.
int DrawKeyInputText(int x, int y, int handle, int drawCandidates) {
    KeyInputObject* found = Find(handle);
    if (found == nullptr || found->finished) return -1;
    KeyInputObject& o = *found;
    if (!colorsSet) SetDefaultColors();
    Layout l{};
    l.font = keyInputFont == -1 ? DEFAULT_FONT_HANDLE : keyInputFont;
    l.size = GetFontHandleSize(l.font);
    if (l.size <= 0) return -1;
    l.lineHeight = l.size + (l.size / 10) * 3;
    // An empty clip must be refused before MoveInsideClip, which divides by the clip's width.
    if (GetDrawClipRect(&l.clip) != 0 || l.clip.left >= l.clip.right || l.clip.top >= l.clip.bottom) return -1;
    l.x0 = x;
    l.y0 = y;
    MoveInsideClip(&l.x0, &l.y0, l.clip, l.lineHeight);
    // At least 1, even when the start lies so low that no full line fits. With 80 left and a line
    // height of 26 it is 3.
    const int visibleLines = std::max(1, (static_cast<int>(l.clip.bottom) - l.y0) / l.lineHeight);

    // A cursor that has no room for its whole width before the clip's right
    // edge continues at the start of the next line, where the next character
    // will go; that is the line it is seen on.
    auto cursorLine = [&l](int cx, int cy) { return cx + 2 > l.clip.right ? cy + l.lineHeight : cy; };

    // Scroll so that the cursor's line is visible.
    int endX, endY;
    // Measures the whole text from its beginning, to learn whether scrolling is needed at all.
    LayOut(o, l, 0, static_cast<int>(o.text.size()), false, &endX, &endY);
    if (endY < l.clip.bottom - l.lineHeight) {
        o.firstShown = 0;
    } else if (o.cursor < o.firstShown) {
        o.firstShown = o.cursor;
    } else {
        for (;;) {
            // Measured again for each new first character, because the wrapping changes with it.
            // The loop ends at the cursor at the latest.
            int cx, cy;
            LayOut(o, l, o.firstShown, o.cursor, false, &cx, &cy);
            const int line = cursorLine(cx, cy);
            // With several lines the cursor's full line must fit above the clip's bottom; with one
            // line the cursor must be on that very line.
            const bool hidden = visibleLines > 1 ? line > l.clip.bottom - l.lineHeight : line != l.y0;
            if (!hidden || o.firstShown >= o.cursor) break;
            o.firstShown += UnitsAt(o.text, o.firstShown);
        }
    }

    int cursorX, cursorY;
    LayOut(o, l, o.firstShown, o.cursor, false, &cursorX, &cursorY);
    if (handle == activeHandle) {
        DrawRectangle(cursorX, cursorY, cursorX + 2, cursorY + l.size, colors.cursor, 1);
        // The part of the 2 wide cursor beyond the clip's edge is drawn on the next line: with the
        // edge at 640, a cursor at 639 leaves 1 there, one at 640 leaves 2.
        const int past = std::min(2, cursorX + 2 - static_cast<int>(l.clip.right));
        if (past > 0)
            DrawRectangle(l.x0, cursorY + l.lineHeight, l.x0 + past, cursorY + l.lineHeight + l.size, colors.cursor, 1);
    }
    LayOut(o, l, o.firstShown, static_cast<int>(o.text.size()), true, &endX, &endY);
    if (handle == activeHandle) {
        // The composition shows where its text will go once committed: when
        // its first character has no room before the clip's right edge, at
        // the start of the next line (as the cursor does without one).
        int firstWidth = 2;
        if (!compositionText.empty() && compositionText[0] != u'\n')
            firstWidth = std::max(0, MeasureTextWidthCore(compositionText.data(), UnitsAt(compositionText, 0), -1,
                                                          l.font, 0));
        int imeX = cursorX, imeY = cursorY;
        if (cursorX + firstWidth > l.clip.right) {
            imeX = l.x0;
            imeY = cursorY + l.lineHeight;
        }
        DrawImeComposition(imeX, imeY, 5, drawCandidates);
        // No candidate list comes with the composition: the desktop's input
        // method shows its own, which opens under the composition, wherever
        // the window shows the game's picture.
        if (auto window = GetLibraryWindowHandle()) {
            Platform::RECT r{};
            ConvertGameToClientPoint(imeX, imeY, &r.left, &r.top);
            ConvertGameToClientPoint(imeX + 2, imeY + l.size, &r.right, &r.bottom);
            Platform::ImmSetCompositionRect(window, r);
        }
    }
    return 0;
}

// Values are 64 bits wide so that -1 can mean "not given" while each 32-bit colour stays usable.
// For most colours -1 keeps the current one, but candidateBack, selectedText, selectedEdge and
// selectionBack go back to their defaults.
int SetKeyInputColors(int64_t text, int64_t cursor, int64_t imeBack, int64_t imeCursor, int64_t clauseLine,
                      int64_t targetBack, int64_t stored1, int64_t textEdge, int64_t selectedCandidateEdge,
                      int64_t stored2, int64_t candidateFrame, int64_t candidateBack, int64_t selectedText,
                      int64_t selectedEdge, int64_t selectionBack, int64_t imeText, int64_t imeEdge) {
    if (!colorsSet) SetDefaultColors();
    // The defaults are read by letting SetDefaultColors overwrite the live colours for a moment;
    // the saved copy must be put back before anything else uses them.
    const KeyInputColors defaults = [] {
        KeyInputColors saved = colors;
        SetDefaultColors();
        KeyInputColors d = colors;
        colors = saved;
        return d;
    }();
    auto set = [](uint32_t& slot, int64_t value) {
        if (value != -1) slot = static_cast<uint32_t>(value);
    };
    auto setOrDefault = [](uint32_t& slot, int64_t value, uint32_t fallback) {
        slot = value != -1 ? static_cast<uint32_t>(value) : fallback;
    };
    set(colors.text, text);
    set(colors.candidateText, text);
    set(colors.cursor, cursor);
    set(colors.imeBack, imeBack);
    set(colors.imeCursor, imeCursor);
    set(colors.clauseLine, clauseLine);
    set(colors.targetBack, targetBack);
    set(colors.candidateSelectedText, targetBack);
    set(colors.stored1, stored1);
    set(colors.textEdge, textEdge);
    set(colors.candidateEdge, textEdge);
    set(colors.candidateSelectedEdge, selectedCandidateEdge);
    set(colors.stored2, stored2);
    // Without a frame colour of its own, the frame follows the composition's background if that is
    // given.
    if (candidateFrame != -1) colors.candidateFrame = static_cast<uint32_t>(candidateFrame);
    else if (imeBack != -1) colors.candidateFrame = static_cast<uint32_t>(imeBack);
    setOrDefault(colors.candidateBack, candidateBack, defaults.candidateBack);
    setOrDefault(colors.selectedText, selectedText, defaults.selectedText);
    setOrDefault(colors.selectedEdge, selectedEdge, defaults.selectedEdge);
    setOrDefault(colors.selectionBack, selectionBack, defaults.selectionBack);
    set(colors.imeText, imeText);
    if (imeEdge != -1) {
        colors.imeEdge = static_cast<uint32_t>(imeEdge);
        // Stays on until the defaults are set again, as StartCharInputBuffer does.
        colors.imeUseEdge = 1;
    }
    return 0;
}

// Sets the state from outside, with the status values of GetKeyInputStatus: 0 editing, 1
// confirmed, 2 cancelled. Status 0 reopens the field without making it active. A null text keeps
// the present one.
int FinishKeyInput(int handle, int status, const char* text) {
    KeyInputObject* o = Find(handle);
    if (o == nullptr) return -1;
    if (text != nullptr) SetKeyInputText(handle, text);
    o->finished = status != 0 ? 1 : 0;
    o->cancelled = status == 2 ? 1 : 0;
    // Only the input ends; the handle stays valid, so the text can still be read until
    // ReleaseKeyInput.
    if (o->finished && handle == activeHandle) activeHandle = -1;
    return 0;
}

}  // namespace VoDov
