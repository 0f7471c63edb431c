// Font-data image bytes through font creation, then a line laid out with the
// result, which renders each of its glyphs into the cache.
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"

#include <cstddef>
#include <cstdint>

using namespace VoDov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        SelectCharCodeFormat(CharFormatUtf8);
        InitializeFontSystem();
        ReinitializeFonts(1);  // no default font left at exit
        // A glyph cache of up to 8 MiB: enough for cells of some 600 pixels,
        // where the setting's 256 MiB had most inputs zero-fill a cache of
        // tens of megabytes before a line of a few glyphs.
        SetFontCacheByteCap(int64_t{8} << 20);
        return true;
    }();
    (void)started;
    FontCreateParams params;
    GetFontCreateParams(&params);
    const int font = CreateFontFromFntf(&params, data, static_cast<int>(size), size > 0 ? data[0] % 3 : 0, -1, 0);
    if (font == -1) return 0;
    int box[2] = {0, 0}, lines = 0, count = 0;
    LayoutTextWithFont(u"AB\nab\U00020BB7 xyz", -1, font, 0, box, &lines, nullptr, 0, &count);
    // Narrow text is read in the font's code page, which the font data names
    // (UTF-32 included): zeros enough to end the text in units of any width.
    MeasureTextWidthWithFont("ABCabc\0\0\0\0\0", -1, font);
    DeleteFontHandle(font);
    return 0;
}
