// Glyph bitmaps through the GDI-shaped font calls against FreeType's own
// load and render of the same glyphs at the same size.
#include "Source/Platform/Font.h"
#include "Source/Platform/Gdi.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <vector>

namespace {

// Times turning one Japanese text into 8-bit grey glyph bitmaps in two ways, one iteration being
// the whole text. Both benchmarks walk the same zero-terminated string and build their font
// outside the timed loop, so only the per-glyph work counts. Height is a cell height, which the
// FreeType side has to convert to an em size to draw glyphs equally large.
const char* const FaceFile = "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf";
const char16_t Text[] = u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で";
constexpr int Height = 24;
// Each pair is fraction then whole part, so {0, 1} is 1.0 and the glyph is not transformed.
constexpr Platform::MAT2 Identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

void GetGlyphOutlineGray8(benchmark::State& state) {
    Platform::HFONT font = Platform::CreateFontW(Height, 0, 0, 0, 400, 0, 0, 0, Platform::SHIFTJIS_CHARSET, 0, 0, 3,
                                                 1, u"IPAexGothic");
    Platform::HDC dc = Platform::CreateCompatibleDC(nullptr);
    Platform::SelectObject(dc, font);
    std::vector<uint8_t> buffer(1 << 16);
    for (auto _ : state) {
        for (const char16_t* c = Text; *c; ++c) {
            Platform::GLYPHMETRICS gm{};
            // With no buffer the call only returns the bytes needed, which the second call takes
            // as its limit; a glyph therefore costs two calls.
            const Platform::DWORD size =
                Platform::GetGlyphOutlineW(dc, *c, Platform::GGO_GRAY8_BITMAP, &gm, 0, nullptr, &Identity);
            Platform::GetGlyphOutlineW(dc, *c, Platform::GGO_GRAY8_BITMAP, &gm, size, buffer.data(), &Identity);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    Platform::DeleteDC(dc);
    Platform::DeleteObject(font);
}
BENCHMARK(GetGlyphOutlineGray8);

// FreeType rendering each glyph once, as a caller of FreeType itself would.
void FreeTypeRender(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Face(library, FaceFile, 0, &face);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Scales the em so that ascent plus descent fills Height: with 1000 units per em and a sum of
    // 1200, 24 gives 20 pixels per em.
    const double ppem = face->units_per_EM * static_cast<double>(Height) / (os2->usWinAscent + os2->usWinDescent);
    // The size is in 64ths of a point, and at 72 dpi a point is a pixel, so 20 becomes 1280.
    FT_Set_Char_Size(face, 0, std::lround(ppem * 64), 72, 72);
    for (auto _ : state) {
        for (const char16_t* c = Text; *c; ++c) {
            FT_Load_Char(face, *c, FT_LOAD_TARGET_NORMAL);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(FreeTypeRender);

}  // namespace
