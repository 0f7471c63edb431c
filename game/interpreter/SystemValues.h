// System values (variable IDs 9000000 + n) and system strings (9900000 + n):
// the engine state that scripts can read and the settings they can change.
#pragma once

#include <cstdint>
#include <string>

struct ScreenState;
struct Game_Map;

// Consent to read the clipboard (system string 57): the question is asked at
// most once per play, and a "no" holds for the rest of it.
struct ClipboardConsentState {
    bool questionPending = true;
    bool refused = false;
};
extern ClipboardConsentState ClipboardConsent;

// Set by the shell: loads every graphic of the game again after a switch
// between window and full screen (system value 138).
extern void (*ReloadAllGraphicsHook)();

// A read of index 0-143 (-1 for other indices and unused entries). Slots that
// live in the screen state read 0 without one. live: the slots belong to the
// running game; a save's slots answer the pointer (74) and the language
// (141) with what the save holds, which its load would apply.
int32_t ReadSystemValue(ScreenState* slots, int32_t index, bool live = true);
// A write of index 0-141; read-only entries and other indices are ignored.
// live: the slots belong to the running game, which the setting then acts
// on (sound channels, frame skip, language, pointer, window, map view ...);
// a save's slots only store what their screen state holds.
void WriteSystemValue(ScreenState* slots, int32_t index, int32_t value, bool live);

// A read of index 1-67 (the empty text for others). The texts a screen state
// carries (far view, fog, music now playing, font-slot faces, key names) come
// from slots; the others are the running program's.
std::string ReadSystemString(const ScreenState* slots, int32_t index);
// A write of index 10-67; others are ignored. A save's slots (live false)
// take only the texts their screen state carries; the running game's
// settings and characters are left alone.
void WriteSystemString(ScreenState* slots, int32_t index, const std::string& text, bool live);
// The running game's strings.
std::string ReadSystemString(int32_t index);
void WriteSystemString(int32_t index, const std::string& text);

// The pixels a write of system value 104 (axis 0) or 105 (axis 1) holds the
// view of map to, from the first to the last, whether or not the axis loops
// (loops as the map's own flag says).
struct MapViewRange {
    int64_t first, last;
};
MapViewRange MapViewScrollRange(const Game_Map& map, int axis, bool loops);

// Back to the state at program start: the stored texts and the clipboard
// consent are forgotten.
void ResetSystemStrings();
