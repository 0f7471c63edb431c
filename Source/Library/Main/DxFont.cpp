// Minimal stand-in until the full fonts area lands.
#include "Source/Library/Main/DxFont.h"

#include <string>

#include "Source/Platform/Font.h"

namespace VoDov {

namespace {

struct DefaultFontSettings {
    std::string Face;
    int32_t CharSetKind = -1;
    int32_t Size = 16;
    int32_t Thickness = 6;
};
DefaultFontSettings DefaultFont;

}  // namespace

int32_t IsFontFaceAvailable(const char* face, int32_t) { return Platform::IsFontFaceAvailable(face); }

int32_t SetDefaultFontSize(int32_t size) {
    DefaultFont.Size = size == -1 ? 16 : size;
    return 0;
}

int32_t SetDefaultFontThickness(int32_t thickness) {
    DefaultFont.Thickness = thickness == -1 ? 6 : thickness;
    return 0;
}

int32_t SetDefaultFontName(const char* face, int32_t charSetKind) {
    DefaultFont.Face = face != nullptr ? face : "";
    DefaultFont.CharSetKind = charSetKind;
    return 0;
}

int InitializeFontSystem() { return 0; }
int TerminateFontSystem() { return 0; }
int RecreateAllFontHandles() { return 0; }

int CreateFontToHandle(const char*, int, int, int) { return -1; }
int DeleteFontHandle(int) { return -1; }
int MeasureTextWidthWithFont(const char*, int, int) { return 0; }
int DrawTextWithFontEx(int, int, const char*, uint32_t, int, uint32_t, int) { return -1; }
int DrawTextDefaultFont(int, int, const char*, uint32_t, uint32_t) { return -1; }

}  // namespace VoDov
