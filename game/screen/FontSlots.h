// The game's five font slots (faces chosen by scripts) and the cache of font
// handles made from them.
// Minimal stand-in until the full fonts area lands.
#pragma once

#include <string>

struct FontSlotState {
    bool faceSet[5] = {};
    std::string faces[5];
};

extern FontSlotState FontSlots;
// Times the font-handle cache was cleared (a new thickness or face).
extern int FontCacheClearCount;

// Sets the face of slot 0-4; other slots are ignored.
void SetFontSlotFace(int slot, const std::string& face);
// Deletes every cached font handle.
void ClearFontHandleCache();
