// Minimal stand-in until the glyph cache fill lands.
#include "Source/Library/Main/DxFontCache.h"

#include <cstddef>

namespace VoDov {

namespace {
GlyphWrite last;
}  // namespace

int WriteGlyphToCache(FontHandleData* record, GlyphRecord* glyph, uint32_t code, uint32_t selector, int hasBitmap,
                      int sourceType, const uint8_t* bitmap, int width, int height, int pitch, int offsetX, int offsetY,
                      int advance, int updateNow) {
    last = GlyphWrite{record, glyph,   code,    selector, hasBitmap, sourceType, width, height,
                      pitch,  offsetX, offsetY, advance,  updateNow, {}};
    if (hasBitmap && bitmap != nullptr && width > 0 && height > 0 && pitch > 0)
        last.bitmap.assign(bitmap, bitmap + static_cast<size_t>(height) * static_cast<size_t>(pitch));
    return 0;
}

const GlyphWrite& LastGlyphWrite() { return last; }

}  // namespace VoDov
