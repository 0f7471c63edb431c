// Text drawn and measured on the software screen: line layout, spacing,
// spaces, the draw area's edge, the blend path through the work image, and
// the default font's settings.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxFontData.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace VoDov;

namespace {

class TextDraw : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        SelectCharCodeFormat(CharFormatUtf8);
        SetFontCacheCharCount(0);
        Start(320, 240, 32);
    }
    // Pixels of the main software screen that are not black.
    int Inked(int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += Graphics2Test::PixelAt(SoftwareScreens.main, x, y) != 0;
        return n;
    }
    void Clear() { ClearSoftImage(&SoftwareScreens.main, nullptr, 0); }
};

TEST_F(TextDraw, LinesAndLineSpacing) {
    const int font = CreateFontToHandle("IPAexGothic", 16, 6, 0, 1);
    FontHandleData* f = GetFontHandleRecord(font);
    ASSERT_NE(f, nullptr);
    const int lineHeight = f->params.cellHeight - f->params.leadingTrim;
    TextDrawCharInfo info[3];
    int size[2] = {0, 0}, lines = 0, count = 0;
    ASSERT_GE(LayoutTextWithFont(u"A\nB", -1, font, 0, size, &lines, info, 3, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(info[2].y - info[0].y, static_cast<float>(lineHeight));
    EXPECT_EQ(info[2].x, info[0].x);
    EXPECT_EQ(size[1], 2 * lineHeight);
    SetFontLineSpacingOfHandle(30, font);
    ASSERT_GE(LayoutTextWithFont(u"A\nB", -1, font, 0, size, &lines, info, 3, &count), 0);
    EXPECT_EQ(info[2].y - info[0].y, 30.0f);
    EXPECT_EQ(size[1], 30 + lineHeight);
    // Only line feeds: no width, one line more than feeds.
    EXPECT_EQ(LayoutTextWithFont(u"\n\n", -1, font, 0, size, &lines, nullptr, 0, &count), 0);
    EXPECT_EQ(lines, 3);
}

TEST_F(TextDraw, MeasuringLengthsSpacingAndFormats) {
    const int font = CreateFontToHandle("IPAexGothic", 16, 6, 2, 7);
    ASSERT_NE(font, -1);
    const int a = MeasureTextWidthWithFont("a", -1, font);
    const int b = MeasureTextWidthWithFont("b", -1, font);
    ASSERT_GT(a, 0);
    EXPECT_EQ(MeasureTextWidthWithFont("ab", 1, font), a);
    EXPECT_EQ(MeasureTextWidthWithFont("ab", -1, font), a + b);
    const int kana = MeasureTextWidthWithFont("あ", -1, font);
    EXPECT_EQ(MeasureTextWidthWithFont("あい", 3, font), kana);  // three UTF-8 bytes
    SetFontSpacingOfHandle(2, font);
    EXPECT_EQ(MeasureTextWidthWithFont("ab", -1, font), a + b + 4);
    SetFontSpacingOfHandle(0, font);
    // Shift-JIS text once the font reads its own code page again.
    SetFontCharCodeFormatOfHandle(932, font);
    EXPECT_EQ(MeasureTextWidthWithFont("\x82\xa0", -1, font), kana);
    SetFontCharCodeFormatOfHandle(-1, font);
    EXPECT_EQ(GetFontCharCodeFormatOfHandle(font), 65001);
    EXPECT_EQ(MeasureTextWidthWithFont("ab", -1, 12345), -1);
}

TEST_F(TextDraw, DrawsInkAndSpacesDrawNothing) {
    const int font = CreateFontToHandle("IPAexGothic", 16, 6, 0, 7);
    ASSERT_NE(font, -1);
    Clear();
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    EXPECT_EQ(DrawTextWithFontEx(10, 20, " \xe3\x80\x80 ", white, font, 0), 0);  // U+3000 among spaces
    EXPECT_EQ(Inked(0, 0, 320, 240), 0);
    EXPECT_EQ(DrawTextWithFontEx(10, 20, "A", white, font, 0), 0);
    const int ink = Inked(10, 15, 30, 40);
    EXPECT_GT(ink, 10);
    EXPECT_EQ(Inked(0, 0, 320, 240), ink);  // all of it near the origin
    // Text that starts right of the draw area draws nothing.
    Clear();
    EXPECT_EQ(DrawTextWithFontEx(320, 20, "A", white, font, 0), 0);
    EXPECT_EQ(Inked(0, 0, 320, 240), 0);
}

// A spacing anywhere in the int range: the measure is the pen's advance,
// held at the measure's far end, and text whose second glyph lies past the
// screen draws its first glyph alone, however far the others lie.
TEST_F(TextDraw, ASpacingAtTheRangesEndsKeepsFarGlyphsOffTheScreen) {
    const int font = CreateFontToHandle("IPAexGothic", 16, 6, 0, 7);
    ASSERT_NE(font, -1);
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    const int advance = MeasureTextWidthWithFont("A", -1, font);
    ASSERT_GT(advance, 0);
    Clear();
    ASSERT_EQ(DrawTextWithFontEx(10, 20, "A", white, font, 0), 0);
    std::vector<uint32_t> alone;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) alone.push_back(Graphics2Test::PixelAt(SoftwareScreens.main, x, y));
    constexpr double far = 1 << 28;  // the farthest a measure reaches
    for (int64_t spacing : {int64_t{-1}, int64_t{1} << 30, int64_t{INT32_MIN}, int64_t{INT32_MIN} + 1,
                            int64_t{INT32_MAX} - 3, int64_t{INT32_MAX}}) {
        SCOPED_TRACE(spacing);
        ASSERT_EQ(SetFontSpacingOfHandle(static_cast<int>(spacing), font), 0);
        const double pen = 5.0 * (advance + static_cast<double>(spacing));
        EXPECT_EQ(MeasureTextWidthWithFont("AAAAA", -1, font), static_cast<int>(std::clamp(pen, 0.0, far)));
        if (spacing == -1) continue;
        Clear();
        EXPECT_EQ(DrawTextWithFontEx(10, 20, "AAAAA", white, font, 0), 0);
        size_t i = 0, differ = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) differ += Graphics2Test::PixelAt(SoftwareScreens.main, x, y) != alone[i++];
        EXPECT_EQ(differ, 0u);
    }
    SetFontSpacingOfHandle(0, font);
}

TEST_F(TextDraw, FormattedTextDrawsWhatItFormats) {
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    Clear();
    ASSERT_EQ(DrawTextDefaultFont(10, 20, "x=12 ab", white, 0), 0);
    std::vector<uint32_t> expected;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) expected.push_back(Graphics2Test::PixelAt(SoftwareScreens.main, x, y));
    Clear();
    ASSERT_EQ(DrawFormattedText(10, 20, white, "x=%d %s", 12, "ab"), 0);
    size_t i = 0, differ = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) differ += Graphics2Test::PixelAt(SoftwareScreens.main, x, y) != expected[i++];
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(Inked(0, 0, 200, 60), 20);
    EXPECT_EQ(DrawFormattedText(10, 20, white, nullptr), -1);
}

TEST_F(TextDraw, AddModeGoesThroughTheWorkImage) {
    const int font = CreateFontToHandle("IPAexGothic", 16, 6, 2, 1);
    ASSERT_NE(font, -1);
    Clear();
    DrawFilledRect(0, 0, 320, 240, MakeScreenColorValue(0, 0, 100));
    SetDrawBlendState(2, 255);
    EXPECT_EQ(DrawTextWithFontEx(10, 20, "A", MakeScreenColorValue(200, 0, 0), font, 0), 0);
    SetDrawBlendState(0, 0);
    int added = 0;
    for (int y = 15; y < 40; ++y)
        for (int x = 10; x < 30; ++x) {
            const uint32_t p = Graphics2Test::PixelAt(SoftwareScreens.main, x, y);
            if ((p >> 16) > 0) {
                ++added;
                EXPECT_EQ(p & 0xFF, 100u);  // the ground stays under the added red
            }
        }
    EXPECT_GT(added, 10);
}

// Text drawn through the software screen lands where its layout puts each
// line and column, whatever its size: every row draws the same picture as
// its lines (or letters) drawn one at a time, on the straight road of plain
// glyphs and through the work image alike, also when the text is wider than
// the screen or its lines run the other way.
TEST_F(TextDraw, LongAndBackwardTextsDrawEachLineAtItsPlace) {
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    auto lines = [](int n, const char* line) {
        std::string text;
        for (int k = 0; k < n; ++k) text += (k > 0 ? "\n" : "") + std::string(line);
        return text;
    };
    const std::string eighty(80, 'I'), thirtySix(36, 'I');
    struct Row {
        const char* name;
        int kind, blend, lineSpacing;  // lineSpacing 0: the font's own
        std::function<int(int font, int lineHeight)> draw;
        std::function<void(int font, int lineHeight)> oneByOne;
    };
    auto columns = [&](int n, int x, int y) {
        return [=, &lines](int font, int) {
            return DrawTextWithFontEx(x, y, lines(n, "A").c_str(), white, font, 0, 1);
        };
    };
    auto columnsAlone = [&](int n, int x, int y, int step) {
        return [=](int font, int lineHeight) {
            for (int k = 0; k < n; ++k)
                DrawTextWithFontEx(x - k * (step != 0 ? step : lineHeight), y, "A", white, font, 0, 1);
        };
    };
    const Row rows[] = {
        {"24 columns from x 300, plain", 0, 0, 0, columns(24, 300, 100), columnsAlone(24, 300, 100, 0)},
        {"24 columns from x 300, plain, added", 0, 2, 0, columns(24, 300, 100), columnsAlone(24, 300, 100, 0)},
        {"24 columns from x 300, smooth", 2, 0, 0, columns(24, 300, 100), columnsAlone(24, 300, 100, 0)},
        {"3 columns at line spacing -20, plain", 0, 0, -20, columns(3, 100, 100), columnsAlone(3, 100, 100, -20)},
        {"3 columns at line spacing -20, added", 0, 2, -20, columns(3, 100, 100), columnsAlone(3, 100, 100, -20)},
        {"3 columns at line spacing 2^30, plain", 0, 0, 1 << 30, columns(3, 100, 100), columnsAlone(1, 100, 100, 0)},
        {"3 columns at line spacing 2^30, added", 0, 2, 1 << 30, columns(3, 100, 100), columnsAlone(1, 100, 100, 0)},
        {"3 lines at line spacing -20, added", 0, 2, -20,
         [&](int font, int) { return DrawTextWithFontEx(100, 100, lines(3, "AB").c_str(), white, font, 0); },
         [&](int font, int) {
             for (int k = 0; k < 3; ++k) DrawTextWithFontEx(100, 100 - 20 * k, "AB", white, font, 0);
         }},
        {"24 columns from x 300 scaled by 1", 0, 0, 0,
         [&](int font, int) { return DrawTextScaledF(300, 100, 1.0, 1.0, lines(24, "A").c_str(), white, font, 0, 1); },
         [&](int font, int lineHeight) {
             for (int k = 0; k < 24; ++k)
                 DrawTextScaledF(static_cast<float>(300 - k * lineHeight), 100, 1.0, 1.0, "A", white, font, 0, 1);
         }},
        {"80 letters scaled by 1.5", 0, 0, 0,
         [&](int font, int) { return DrawTextScaledF(0, 100, 1.5, 1.5, eighty.c_str(), white, font, 0, 0); },
         [&](int font, int) { DrawTextScaledF(0, 100, 1.5, 1.5, thirtySix.c_str(), white, font, 0, 0); }},
        {"80 letters turned by 0 at scale 1.5", 0, 0, 0,
         [&](int font, int) {
             return DrawTextRotated(0, 100, 1.5, 1.5, 0.0, 0.0, 0.0, white, font, 0, 0, eighty.c_str());
         },
         [&](int font, int) { DrawTextScaledF(0, 100, 1.5, 1.5, thirtySix.c_str(), white, font, 0, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int font = CreateFontToHandle("IPAexGothic", 16, 6, row.kind, 7);
        ASSERT_NE(font, -1);
        if (row.lineSpacing != 0) {
            ASSERT_EQ(SetFontLineSpacingOfHandle(row.lineSpacing, font), 0);
        }
        FontHandleData* f = GetFontHandleRecord(font);
        ASSERT_NE(f, nullptr);
        const int lineHeight = f->params.cellHeight - f->params.leadingTrim;
        SetDrawBlendState(row.blend, 255);
        Clear();
        row.oneByOne(font, lineHeight);
        std::vector<uint32_t> expected;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) expected.push_back(Graphics2Test::PixelAt(SoftwareScreens.main, x, y));
        Clear();
        EXPECT_EQ(row.draw(font, lineHeight), 0);
        int differ = 0;
        size_t i = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) differ += Graphics2Test::PixelAt(SoftwareScreens.main, x, y) != expected[i++];
        EXPECT_EQ(differ, 0);
        EXPECT_GT(Inked(0, 0, 320, 240), 20);
        SetDrawBlendState(0, 0);
        DeleteFontHandle(font);
    }
}

// A character spacing that runs the pen backwards puts each letter left of
// the one before, as a plain draw shows them: the blend road through the work
// image draws them at the same places, along a line or down a column.
TEST_F(TextDraw, BackwardSpacingDrawsEachLetterAtItsPlace) {
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    for (int vertical : {0, 1}) {
        for (int blend : {0, 2}) {
            SCOPED_TRACE(std::string(vertical ? "vertical" : "horizontal") + (blend ? ", added" : ", plain"));
            const int font = CreateFontToHandle("IPAexGothic", 16, 6, 0, 7);
            ASSERT_NE(font, -1);
            const int advance = MeasureTextWidthWithFont("A", -1, font, vertical);
            ASSERT_GT(advance, 0);
            SetDrawBlendState(blend, 255);
            // Each letter alone, at the place the spacing -20 puts it.
            Clear();
            for (int k = 0; k < 3; ++k) {
                const int along = k * (advance - 20);
                DrawTextWithFontEx(vertical ? 200 : 200 + along, vertical ? 150 + along : 100, "A", white, font, 0,
                                   vertical);
            }
            std::vector<uint32_t> expected;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) expected.push_back(Graphics2Test::PixelAt(SoftwareScreens.main, x, y));
            ASSERT_EQ(SetFontSpacingOfHandle(-20, font), 0);
            Clear();
            EXPECT_EQ(DrawTextWithFontEx(200, vertical ? 150 : 100, "AAA", white, font, 0, vertical), 0);
            SetDrawBlendState(0, 0);
            int differ = 0;
            size_t i = 0;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    differ += Graphics2Test::PixelAt(SoftwareScreens.main, x, y) != expected[i++];
            EXPECT_EQ(differ, 0);
            EXPECT_GT(Inked(0, 0, 320, 240), 40);
            DeleteFontHandle(font);
        }
    }
}

// A letter whose ink starts before its pen (the hook of a "j") shows that
// ink when the text goes through the work image, as a plain draw shows it,
// whatever the spacing.
TEST_F(TextDraw, InkBeforeTheFirstPenDrawsAsAPlainDraw) {
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    const int font = CreateFontToHandle("IPAexGothic", 16, 6, 0);
    ASSERT_NE(font, -1);
    for (int vertical : {0, 1}) {
        for (int spacing : {0, -3}) {
            SCOPED_TRACE(std::string(vertical ? "vertical" : "horizontal") + ", spacing " + std::to_string(spacing));
            ASSERT_EQ(SetFontSpacingOfHandle(spacing, font), 0);
            std::vector<uint32_t> shots[2];
            for (int blend : {0, 2}) {
                SetDrawBlendState(blend, 255);
                Clear();
                EXPECT_EQ(DrawTextWithFontEx(150, 100, "jAj", white, font, 0, vertical), 0);
                SetDrawBlendState(0, 0);
                for (int y = 0; y < 240; ++y)
                    for (int x = 0; x < 320; ++x)
                        shots[blend / 2].push_back(Graphics2Test::PixelAt(SoftwareScreens.main, x, y));
            }
            EXPECT_GT(Inked(0, 0, 320, 240), 40);
            int differ = 0;
            for (size_t i = 0; i < shots[0].size(); ++i) differ += shots[0][i] != shots[1][i];
            EXPECT_EQ(differ, 0);
        }
    }
    DeleteFontHandle(font);
}

TEST_F(TextDraw, DefaultFontSettings) {
    EXPECT_EQ(GetFontHandleSize(DEFAULT_FONT_HANDLE), 16);
    const int first = GetLibraryDefaultFont();
    SetDefaultFontSpacing(3);  // no rebuild for spacing
    EXPECT_EQ(GetLibraryDefaultFont(), first);
    EXPECT_EQ(GetFontSpacingOfHandle(DEFAULT_FONT_HANDLE), 3);
    SetDefaultFontSize(24);
    EXPECT_NE(GetLibraryDefaultFont(), first);
    EXPECT_EQ(GetFontHandleSize(DEFAULT_FONT_HANDLE), 24);
    const int second = GetLibraryDefaultFont();
    ResetFonts();
    EXPECT_EQ(IsFontHandleValid(second), 0);
    EXPECT_EQ(GetFontHandleSize(GetLibraryDefaultFont()), 24);
    SetDefaultFontSize(-1);
    EXPECT_EQ(GetFontHandleSize(DEFAULT_FONT_HANDLE), 16);
    SetDefaultFontSpacing(0);
}


// Run by the fonts2_fallback entry, whose face list is empty: the default font
// becomes the built-in 8 x 16 glyphs.
class Fallback : public TextDraw {
protected:
    void SetUp() override {
        if (std::getenv("VODOV_TEST_NO_FACES") == nullptr) GTEST_SKIP() << "needs an empty face list";
        TextDraw::SetUp();
    }
};

TEST_F(Fallback, AsciiDrawsEightPixelsApartAndHigherCodesDrawNothing) {
    ASSERT_GT(GetLibraryDefaultFont(), 0);
    EXPECT_EQ(IsFallbackFontInUse(), 1);
    EXPECT_EQ(MeasureTextWidthWithFont("AB", -1, DEFAULT_FONT_HANDLE), 16);
    Clear();
    const uint32_t red = MakeScreenColorValue(255, 0, 0);
    EXPECT_EQ(DrawTextDefaultFont(40, 20, "A", red, 0), 0);
    const int a = Inked(40, 20, 48, 36);
    EXPECT_GT(a, 10);
    EXPECT_EQ(Inked(0, 0, 320, 240), a);  // all of it in its 8 x 16 cell
    // The glyph takes the text colour; the magenta ground stays unseen.
    for (int y = 20; y < 36; ++y)
        for (int x = 40; x < 48; ++x) {
            const uint32_t p = Graphics2Test::PixelAt(SoftwareScreens.main, x, y) & 0xFFFFFF;
            EXPECT_TRUE(p == 0 || p == (red & 0xFFFFFF)) << x << "," << y << " " << std::hex << p;
        }
    // "AA" repeats the same cell 8 pixels on.
    Clear();
    EXPECT_EQ(DrawTextDefaultFont(40, 20, "AA", red, 0), 0);
    for (int y = 20; y < 36; ++y)
        for (int x = 40; x < 48; ++x)
            EXPECT_EQ(Graphics2Test::PixelAt(SoftwareScreens.main, x, y),
                      Graphics2Test::PixelAt(SoftwareScreens.main, x + 8, y));
    // Codes from 128 on have no glyph.
    Clear();
    EXPECT_EQ(DrawTextDefaultFont(40, 20, "\xc3\xa9\xe3\x81\x82", red, 0), 0);
    EXPECT_EQ(Inked(0, 0, 320, 240), 0);
    // Font resets keep the built-in glyphs.
    ResetFonts();
    EXPECT_EQ(IsFallbackFontInUse(), 1);
    EXPECT_EQ(DrawTextDefaultFont(40, 20, "A", red, 0), 0);
    EXPECT_EQ(Inked(40, 20, 48, 36), a);
}

}  // namespace

namespace {

// One reviewed picture of the kinds, edge widths, blend modes, scale, angle
// and vertical text in IPAexGothic on the software screen.
TEST_F(TextDraw, GoldenKindsEdgesBlendsAndTurns) {
    Clear();
    DrawFilledRect(0, 120, 320, 240, MakeScreenColorValue(40, 60, 120));
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    const uint32_t red = MakeScreenColorValue(220, 40, 40);
    const uint32_t blue = MakeScreenColorValue(40, 80, 255);
    struct KindCase {
        int kind, edge, x, y;
    };
    const KindCase kinds[] = {{0, -1, 4, 2}, {1, 1, 4, 22}, {34, -1, 84, 2}, {35, 2, 84, 22}};
    for (const KindCase& k : kinds) {
        const int font = CreateFontToHandle("IPAexGothic", 16, 6, k.kind, -1, k.edge);
        ASSERT_NE(font, -1);
        EXPECT_EQ(DrawTextWithFontEx(k.x, k.y, "Ag字", white, font, red), 0);
        DeleteFontHandle(font);
    }
    // Edge widths 1 to 5.
    for (int edge = 1; edge <= 5; ++edge) {
        const int font = CreateFontToHandle("IPAexGothic", 14, 6, 35, -1, edge);
        ASSERT_NE(font, -1);
        EXPECT_EQ(DrawTextWithFontEx(4 + (edge - 1) * 62, 46, "E字", white, font, blue), 0);
        DeleteFontHandle(font);
    }
    const int font = CreateFontToHandle("IPAexGothic", 16, 6, 34);
    ASSERT_NE(font, -1);
    // Blend modes 0 to 2 over the blue ground.
    for (int mode = 0; mode <= 2; ++mode) {
        SetDrawBlendState(mode, 160);
        EXPECT_EQ(DrawTextWithFontEx(4 + mode * 70, 130, "Blend", red, font, 0), 0);
    }
    SetDrawBlendState(0, 0);
    EXPECT_EQ(DrawTextScaledF(4.0f, 160.0f, 2.0, 1.5, "Sc字", white, font, 0, 0), 0);
    EXPECT_EQ(DrawTextRotated(200, 150, 1.0, 1.0, 0.0, 0.0, 0.5, white, font, 0, 0, "Turn"), 0);
    EXPECT_EQ(DrawTextWithFontEx(290, 70, "縦書き", white, font, 0, 1), 0);
    // Vertical software text runs down one column, its glyphs turned.
    EXPECT_GT(Inked(284, 70, 312, 118), 60);
    EXPECT_EQ(Inked(230, 76, 284, 118), 0);
    DeleteFontHandle(font);
    Graphics2Test::ExpectGolden(SoftwareScreens.main, "text_kinds_edges_blends_turns");
}

}  // namespace
