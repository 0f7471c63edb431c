// A 40-character Japanese line in an 8 x 8 supersampled 24-pixel font drawn
// with DrawTextWithFontEx into a 640 x 480 software screen, with the glyph
// cache warm and cold, against FreeType rendering the same glyphs at the same
// size and blending each bitmap into a plain 32-bit buffer at the same pen
// positions. Runs headless (dummy video driver).
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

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

}  // namespace
