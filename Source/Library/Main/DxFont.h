// Font handles, glyph caches and text drawing.
// Minimal stand-in until the font system lands: its start and end.
#pragma once

namespace VoDov {

int InitializeFontSystem();
int TerminateFontSystem();

}  // namespace VoDov
