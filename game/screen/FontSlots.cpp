// Minimal stand-in until the full fonts area lands.
#include "game/screen/FontSlots.h"

FontSlotState FontSlots;
int FontCacheClearCount = 0;

void SetFontSlotFace(int slot, const std::string& face) {
    if (slot < 0 || slot > 4) return;
    FontSlots.faceSet[slot] = true;
    FontSlots.faces[slot] = face;
    ClearFontHandleCache();
}

void ClearFontHandleCache() { ++FontCacheClearCount; }
