// A 40-character Japanese line in an 8 x 8 supersampled 24-pixel font drawn
// with DrawTextWithFontEx into a 640 x 480 software screen, with the glyph
// cache warm and cold, against FreeType rendering the same glyphs at the same
// size and blending each bitmap into a plain 32-bit buffer at the same pen
// positions. Runs headless (dummy video driver). Two more entries show what
// FreeType alone spends on the cold draw's glyphs at the oversampled size.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace VoDov;

namespace {

const char* const FaceFile = "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf";
// 40 characters.
const char Line[] = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじ";
const char16_t WideLine[] = u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじ";
constexpr int PixelSize = 24;

struct Setup {
    bool ok = false;
    Setup() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        StoreWindowModeFlag(1);
        SetUseHardwareRendering(0);
        SetWaitForVSync(0);
        SetRunWhileInactive(1);
        const std::string caption = "VoDovTextBench" + std::to_string(getpid());
        const std::u16string wide(caption.begin(), caption.end());
        SetWindowCaptionWide(wide.c_str());
        SelectCharCodeFormat(CharFormatUtf8);
        SetScreenMode(640, 480, 32, 0);
        ok = StartWindowSystem() == 0 && StartGraphicsSystem() == 0;
    }
    ~Setup() {
        EndGraphicsSystem();
        StopWindowSystem();
    }
};

Setup& Get() {
    static Setup setup;
    return setup;
}

int MakeFont() { return CreateFontToHandle("IPAexGothic", PixelSize, -1, FONTKIND_ANTIALIASING_8X8); }

void DrawTextWarmCache(benchmark::State& state) {
    if (!Get().ok) return state.SkipWithError("no graphics");
    const int font = MakeFont();
    if (font == -1) return state.SkipWithError("no IPAexGothic");
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    DrawTextWithFontEx(10, 200, Line, white, font, 0);
    for (auto _ : state) benchmark::DoNotOptimize(DrawTextWithFontEx(10, 200, Line, white, font, 0));
    DeleteFontHandle(font);
}
BENCHMARK(DrawTextWarmCache)->Unit(benchmark::kMicrosecond);

// A fresh font each iteration (made outside the timing): every glyph is
// rendered into an empty cache.
void DrawTextColdCache(benchmark::State& state) {
    if (!Get().ok) return state.SkipWithError("no graphics");
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    for (auto _ : state) {
        state.PauseTiming();
        const int font = MakeFont();
        state.ResumeTiming();
        benchmark::DoNotOptimize(DrawTextWithFontEx(10, 200, Line, white, font, 0));
        state.PauseTiming();
        DeleteFontHandle(font);
        state.ResumeTiming();
    }
}
BENCHMARK(DrawTextColdCache)->Unit(benchmark::kMicrosecond);

// FreeType: load and render each glyph, blend its coverage in white into a
// 640 x 480 32-bit buffer at the pen position, advance the pen.
void FreeTypeRenderAndBlend(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, FaceFile, 0, &face) != 0)
        return state.SkipWithError("no IPAexGothic");
    FT_Set_Pixel_Sizes(face, 0, PixelSize);
    std::vector<uint32_t> screen(640 * 480, 0);
    for (auto _ : state) {
        int penX = 10;
        const int baseline = 200 + static_cast<int>(face->size->metrics.ascender >> 6);
        for (const char16_t* c = WideLine; *c; ++c) {
            if (FT_Load_Char(face, *c, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const int y = baseline - slot->bitmap_top + static_cast<int>(row);
                if (y < 0 || y >= 480) continue;
                const uint8_t* coverage = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
                uint32_t* out = &screen[static_cast<size_t>(y) * 640];
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    const int x = penX + slot->bitmap_left + static_cast<int>(column);
                    const uint32_t a = coverage[column];
                    if (x < 0 || x >= 640 || a == 0) continue;
                    const uint32_t p = out[x];
                    uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                    r += (255 - r) * a / 255;
                    g += (255 - g) * a / 255;
                    b += (255 - b) * a / 255;
                    out[x] = r << 16 | g << 8 | b;
                }
            }
            penX += static_cast<int>(slot->advance.x >> 6);
        }
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(FreeTypeRenderAndBlend)->Unit(benchmark::kMicrosecond);

// The 26.6 size at which the font above renders its glyphs: eight times the
// pixel size, made taller by its leading so that the height without leading
// is the requested one, from the face's Windows ascent and descent.
FT_F26Dot6 OversampledCharSize(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (os2 == nullptr || hhea == nullptr || os2->usWinAscent + os2->usWinDescent == 0) return 0;
    const double em = face->units_per_EM, ascent = os2->usWinAscent, descent = os2->usWinDescent;
    const int height = PixelSize * 8;
    const double scale = height / (ascent + descent);
    const long cell = std::lround(ascent * scale) + std::lround(descent * scale);
    const long internal = cell - std::lround(em * scale);
    const double gap = hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender));
    const long leading = internal + std::max(0L, std::lround(gap * scale));
    int adjust = 0;
    if (leading > 0 && leading < cell) {
        const float ratio = static_cast<float>(leading) / static_cast<float>(cell);
        adjust = -(static_cast<int>(static_cast<float>(height) / (ratio - 1.0f)) + height);
    }
    return std::lround(em * (height + adjust) / (ascent + descent) * 64);
}

// FreeType's share of the cold draw: the line's distinct glyphs loaded at the
// oversampled size with 1-bit hinting and emboldened (the font asks weight
// 600 of a regular face), then, with `raster` set, rendered as 1-bit
// bitmaps. Nothing of ours runs: the cold draw cannot be faster than the
// rendering entry.
void FreeTypeOversampled(benchmark::State& state, bool raster) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, FaceFile, 0, &face) != 0)
        return state.SkipWithError("no IPAexGothic");
    const FT_F26Dot6 size = OversampledCharSize(face);
    if (size <= 0 || FT_Set_Char_Size(face, 0, size, 72, 72) != 0) return state.SkipWithError("no size");
    std::vector<FT_UInt> glyphs;
    for (const char16_t* c = WideLine; *c; ++c) {
        const FT_UInt glyph = FT_Get_Char_Index(face, *c);
        if (std::find(glyphs.begin(), glyphs.end(), glyph) == glyphs.end()) glyphs.push_back(glyph);
    }
    for (auto _ : state) {
        for (FT_UInt glyph : glyphs) {
            if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) continue;
            FT_GlyphSlot_Embolden(face->glyph);
            if (raster) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
        }
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    state.counters["glyphs"] = static_cast<double>(glyphs.size());
    state.counters["ppem"] = size / 64.0;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK_CAPTURE(FreeTypeOversampled, LoadHintEmbolden, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FreeTypeOversampled, Rendered1Bit, true)->Unit(benchmark::kMicrosecond);

}  // namespace
