// The library's default font settings, the installed-face test, and the
// font system's start and end.
// Minimal stand-in until the full fonts area lands.
#pragma once

#include <cstdint>

namespace VoDov {

// 1 when an installed font family has this face name (current narrow format;
// characterSet -1 for any), else 0.
int32_t IsFontFaceAvailable(const char* face, int32_t characterSet);
// -1 means 16.
int32_t SetDefaultFontSize(int32_t size);
// -1 means 6.
int32_t SetDefaultFontThickness(int32_t thickness);
// The default font's face (narrow text) and character-set kind (-1 default).
int32_t SetDefaultFontName(const char* face, int32_t charSetKind);
// Called by the graphics start and end.
int InitializeFontSystem();
int TerminateFontSystem();

}  // namespace VoDov
