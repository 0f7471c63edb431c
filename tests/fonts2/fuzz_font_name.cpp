// Font face names as game data names them (the basic data's fonts, event
// texts that set a slot's face): any bytes in the data's code page, through
// the face look-up, font creation and a measured line. Byte 0 picks the code
// page and the kind, byte 1 the size, byte 2 the character set, byte 3 the
// thickness and edge; the rest is the name.
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/Windows/DxFontWin.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>

using namespace VoDov;

namespace {

// The tests' own face list (unless the caller named one), so that a run sees
// the same faces everywhere; the first font call builds its cache.
bool StartFonts() {
    static const bool started = [] {
        setenv("FONTCONFIG_FILE", FUZZ_FONTS_CONF, 0);
        InitializeFontSystem();
        ReinitializeFonts(1);  // no default font left at exit
        IsFontFaceAvailable("DejaVu Sans", -1);
        return true;
    }();
    return started;
}

}  // namespace

// Before the first input, where no input time limit runs yet.
extern "C" int LLVMFuzzerInitialize(int*, char***) { return StartFonts() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartFonts();
    if (size < 4) return 0;
    static constexpr CharCodeFormat kFormats[] = {CharFormatUtf8, CharFormatShiftJis, CharFormatUtf8, CharFormatGbk};
    static constexpr int kKinds[] = {0, 1, 2, 34, 35, 0x12, 0x13, -1};
    SelectCharCodeFormat(kFormats[data[0] & 3]);
    const int kind = kKinds[(data[0] >> 2) & 7];
    const int fontSize = data[1] % 72 - 1;
    const int charSet = static_cast<int>(data[2] % 12) - 1;
    const int thickness = data[3] % 11 - 1;
    const int edge = (data[3] >> 4) % 5 - 1;
    // A name ends at its first zero byte, as a text of the data does.
    const std::string face(reinterpret_cast<const char*>(data + 4), size - 4);
    IsFontFaceAvailable(face.c_str(), charSet);
    const int font = CreateFontToHandle(face.c_str(), fontSize, thickness, kind, charSet, edge, (data[0] >> 5) & 1);
    if (font != -1) {
        MeasureTextWidthWithFont("Ag\xE3\x81\x82", -1, font);
        DeleteFontHandle(font);
    }
    return 0;
}
