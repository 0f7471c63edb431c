// The game's font settings that the font choice writes and the text
// renderer reads.
// Minimal stand-in until the full message-window area lands.
#pragma once

#include <cstdint>
#include <string>

struct GameFontCache {
    std::string DefaultFace;
    std::string DefaultFaceCopy;  // read by the font-slot code
    std::string SlotFaces[4];
    int32_t SlotCharSetKind[4] = {};
    int32_t TextCodePage = 0;
    int32_t PlainFontKind = 0;
    int32_t EdgedFontKind = 1;
    int32_t Antialias = 0;
    int32_t FontScale = 100;  // percent
};

extern GameFontCache GameFonts;
