// The library's default font settings, the installed-face test and the font
// system's start and end.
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

// No font handles exist yet.
int InitializeFontSystem();
int TerminateFontSystem();
// Makes the font handles' device objects again after a device rebuild.
int RecreateAllFontHandles();

// Font handles and text drawing: no font handles exist yet, so creation fails
// (-1), drawing draws nothing and a width measures 0.
int CreateFontToHandle(const char* face, int size, int thickness, int fontKind);
int DeleteFontHandle(int handle);
int MeasureTextWidthWithFont(const char* text, int byteLength, int handle);
int DrawTextWithFontEx(int x, int y, const char* text, uint32_t colour, int handle, uint32_t edgeColour, int flag);
int DrawTextDefaultFont(int x, int y, const char* text, uint32_t colour, uint32_t edgeColour);

}  // namespace VoDov
