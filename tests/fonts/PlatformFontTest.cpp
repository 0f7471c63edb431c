// The GDI-shaped font calls over FreeType: metrics against the formulas
// applied to each face's own tables, glyph bitmaps against FreeType's render,
// kerning against the `kern` table, variation selectors, the face choice and
// the bitmap face's TextOut.
#include "FontTestSupport.h"

#include "Source/Platform/Font.h"
#include "Source/Platform/Gdi.h"

#include <gtest/gtest.h>

#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Platform;

namespace {

// A FIXED holds its fraction first and its whole part second, so {0, 1} is 1.0 and this is the
// unit matrix.
constexpr MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A positive height asks for the cell, ascent plus descent, and not for the em. The expected
// values below are therefore scaled by the cell. The caller owns the font and usually hands it to
// Selected.
HFONT Make(int height, const WCHAR* face, int weight = 400, DWORD charSet = DEFAULT_CHARSET) {
    return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, charSet, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// A memory context with a font selected, freed with the test.
struct Selected {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font;
    explicit Selected(HFONT f) : font(f) { SelectObject(dc, font); }
    // The context goes first, because a GDI font must not be deleted while a context still has it
    // selected.
    ~Selected() {
        DeleteDC(dc);
        DeleteObject(font);
    }
};

// One installed font seen from both sides: the wide name is what the font calls are asked for, the
// path and family are what FreeType opens. Both must lead to the same face, or the comparisons
// mean nothing.
struct Face {
    const char* name;
    const WCHAR* wide;
    const char* path;
    const char* family;  // within a collection
};

// The first two take the first face of their file, so they need no family. The collection holds
// several faces and is searched by name.
const Face faces[] = {
    {"DejaVu Sans", u"DejaVu Sans", fonttest::DejaVuSans, nullptr},
    {"IPAexGothic", u"IPAexGothic", fonttest::IpaexGothic, nullptr},
    {"Noto Sans CJK JP", u"Noto Sans CJK JP", fonttest::NotoSansCjk, "Noto Sans CJK JP"},
};

// Pixels per font unit at a cell height, as GDI takes it.
double ScaleOf(FT_Face face, int height) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // With a Windows ascent of 1900 and a descent of 500, a height of 24 gives 24 / 2400 = 0.01
    // pixels per unit.
    return static_cast<double>(height) / (os2->usWinAscent + os2->usWinDescent);
}

// Recomputes each metric from the face's OS/2, hhea and head tables and compares it with what the
// font call reports, at several heights so that rounding goes both ways.
TEST(PlatformFont, TextMetricsFollowTheTables) {
    for (const Face& f : faces) {
        FT_Face face = fonttest::OpenFace(f.path, f.family);
        ASSERT_NE(face, nullptr) << f.name;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
        for (int height : {12, 16, 19, 64}) {
            Selected s(Make(height, f.wide));
            ASSERT_NE(s.font, nullptr);
            TEXTMETRICW tm{};
            ASSERT_TRUE(GetTextMetricsW(s.dc, &tm));
            const double scale = ScaleOf(face, height);
            const double winSum = os2->usWinAscent + os2->usWinDescent;
            EXPECT_EQ(tm.tmAscent, std::lround(os2->usWinAscent * scale)) << f.name << " " << height;
            EXPECT_EQ(tm.tmDescent, std::lround(os2->usWinDescent * scale)) << f.name << " " << height;
            // The height is the sum of two rounded parts and can differ from the height asked for:
            // at 19, parts of 14.5 and 4.5 round to 15 and 5, giving 20.
            EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
            // Internal leading is what the cell has beyond the em, with the em rounded on its own.
            EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - std::lround(face->units_per_EM * scale)) << f.name;
            // The line gap counts only as far as the Windows cell has not already used it up. The
            // hhea descender is negative, so subtracting it adds. With a gap of 200, a Windows sum
            // of 2400, an ascender of 1900 and a descender of -400, this is 200 - (2400 - 2300) =
            // 100 units. A negative result becomes 0 below.
            const double gap = hhea->Line_Gap - (winSum - (hhea->Ascender - hhea->Descender));
            EXPECT_EQ(tm.tmExternalLeading, std::max(0L, std::lround(gap * scale))) << f.name;
            // Taken from the bounding box of the whole font, not from the widest advance.
            EXPECT_EQ(tm.tmMaxCharWidth, std::lround((head->xMax - head->xMin) * scale)) << f.name;
        }
        fonttest::CloseFace(face);
    }
}

// FreeType's own render of a glyph at the font's size.
struct Render {
    // Left and top place the bitmap relative to the glyph origin, with top counted upwards from
    // the baseline.
    int width, rows, left, top;
    std::vector<int> coverage;  // 0..255, row by row
};

// Renders at the em size that corresponds to the cell height, and returns copies, since the face's
// glyph slot is reused by the next load. Mono coverage is widened to 0 or 255 so that callers can
// treat both modes alike.
Render RenderWithFreeType(FT_Face face, int height, FT_UInt index, bool mono) {
    // FreeType takes the size in 1/64 points, and at 72 dpi a point is a pixel. An em of 1000
    // units at 0.01 pixels per unit is 10 pixels, passed as 640. The width of 0 means the same as
    // the height.
    FT_Set_Char_Size(face, 0, std::lround(face->units_per_EM * ScaleOf(face, height) * 64), 72, 72);
    // The load target selects the hinting, so it has to match the render mode for the outlines to
    // agree.
    FT_Load_Glyph(face, index, mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
    const FT_Bitmap& b = face->glyph->bitmap;
    Render r{static_cast<int>(b.width), static_cast<int>(b.rows), face->glyph->bitmap_left, face->glyph->bitmap_top,
             {}};
    for (unsigned y = 0; y < b.rows; ++y)
        for (unsigned x = 0; x < b.width; ++x) {
            const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
            // Mono rows hold eight pixels a byte, leftmost in the highest bit: x = 10 is in byte
            // 1, shifted down by 5.
            r.coverage.push_back(mono ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x]);
        }
    return r;
}

// A broken face whose ascent and descent are a sliver of its em: at a cell
// of 8 pixels its glyph 0 spans 6186 x 8905 pixels. Such a glyph is refused
// at once, not rendered into gigabytes.
TEST(PlatformFont, AGlyphFarPastItsCellIsRefused) {
    const std::string path = std::string(VODOV_TEST_SOURCE_DIR) + "/corpus/font_file/glyph_far_past_its_cell.ttf";
    HFONT font = CreateFontFromFileForTest(path.c_str(), 0, 8);
    ASSERT_NE(font, nullptr);
    Selected s(font);
    for (UINT format : {GGO_BITMAP, GGO_GRAY8_BITMAP}) {
        GLYPHMETRICS gm{};
        // With no buffer this only asks for the size, so the refusal has to come before any bitmap
        // is made.
        EXPECT_EQ(GetGlyphOutlineW(s.dc, 'A', format, &gm, 0, nullptr, &identity), GDI_ERROR) << format;
    }
}

// For each character and format, asks for the size with a null buffer, then fetches the bits and
// compares box, origin and every pixel with FreeType's own render at the same scale.
TEST(PlatformFont, GlyphBitmapsInGdiLayout) {
    struct Format {
        UINT format;
        // The highest value a pixel can take in that format, so gray runs from 0 to 16 or from 0
        // to 64. A value of 1 also marks the packed one-bit layout in the checks below.
        int levels;
    } formats[] = {{GGO_BITMAP, 1}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}};
    const char32_t codes[] = {U'A', U'あ', U'𠮷'};
    const int height = 24;
    FT_Face face = fonttest::OpenFace(fonttest::NotoSansCjk, "Noto Sans CJK JP");
    ASSERT_NE(face, nullptr);
    Selected s(Make(height, u"Noto Sans CJK JP"));
    for (char32_t code : codes) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        ASSERT_NE(index, 0u) << static_cast<unsigned>(code);
        // Codes past U+FFFF go by glyph index, which the placement call gives.
        UINT asked = code;
        UINT indexFlag = 0;
        if (code > 0xFFFF) {
            // Splits the code into surrogates: U+20BB7 less 0x10000 is 0x10BB7, whose upper bits
            // 0x42 and lower ten bits 0x3B7 give D842 DFB7.
            const WCHAR pair[2] = {static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10)),
                                   static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF))};
            WCHAR glyphs[2]{};
            GCP_RESULTSW results{};
            results.lStructSize = sizeof(results);
            results.lpGlyphs = glyphs;
            // On the way in this is the room in the array, on the way out the number of glyphs:
            // the pair goes in as two units and comes back as one glyph.
            results.nGlyphs = 2;
            ASSERT_NE(GetCharacterPlacementW(s.dc, pair, 2, 0, &results, GCP_GLYPHSHAPE), 0u);
            EXPECT_EQ(results.nGlyphs, 1u);
            EXPECT_EQ(glyphs[0], index);
            asked = glyphs[0];
            indexFlag = GGO_GLYPH_INDEX;
        }
        for (const Format& f : formats) {
            GLYPHMETRICS gm{};
            const DWORD size = GetGlyphOutlineW(s.dc, asked, f.format | indexFlag, &gm, 0, nullptr, &identity);
            ASSERT_NE(size, GDI_ERROR);
            const Render r = RenderWithFreeType(face, height, index, f.levels == 1);
            // Rows are padded to four bytes. A width of 33 takes 8 bytes at one bit per pixel and
            // 36 bytes at one byte per pixel.
            const DWORD pitch = f.levels == 1 ? (r.width + 31) / 32 * 4 : (r.width + 3) / 4 * 4;
            EXPECT_EQ(size, pitch * r.rows) << static_cast<unsigned>(code) << " " << f.format;
            EXPECT_EQ(pitch % 4, 0u);
            EXPECT_EQ(gm.gmBlackBoxX, static_cast<UINT>(r.width));
            EXPECT_EQ(gm.gmBlackBoxY, static_cast<UINT>(r.rows));
            EXPECT_EQ(gm.gmptGlyphOrigin.x, r.left);
            // Both sides measure the top edge upwards from the baseline, so no sign changes.
            EXPECT_EQ(gm.gmptGlyphOrigin.y, r.top);
            std::vector<uint8_t> bits(size);
            ASSERT_EQ(GetGlyphOutlineW(s.dc, asked, f.format | indexFlag, &gm, size, bits.data(), &identity), size);
            int ink = 0;
            for (int y = 0; y < r.rows; ++y)
                for (int x = 0; x < r.width; ++x) {
                    const int c = r.coverage[static_cast<size_t>(y * r.width + x)];
                    const uint8_t* row = bits.data() + y * pitch;
                    if (f.levels == 1) {
                        EXPECT_EQ((row[x >> 3] >> (7 - (x & 7))) & 1, c != 0 ? 1 : 0);
                    } else {
                        EXPECT_LE(row[x], f.levels);
                        // Scales 0..255 to the format's levels, rounding to the nearest: with 64
                        // levels, coverage 128 gives (8192 + 127) / 255 = 32, and 255 gives 64.
                        EXPECT_EQ(row[x], (c * f.levels + 127) / 255);
                    }
                    ink += c != 0;
                }
            // Without this, two blank bitmaps would agree and pass.
            EXPECT_GT(ink, 0);
            // A too small buffer is refused.
            EXPECT_EQ(GetGlyphOutlineW(s.dc, asked, f.format | indexFlag, &gm, size - 1, bits.data(), &identity),
                      GDI_ERROR);
        }
    }
    // A space is blank: a one-pixel box, no bytes, the advance.
    GLYPHMETRICS gm{};
    EXPECT_EQ(GetGlyphOutlineW(s.dc, U' ', GGO_BITMAP, &gm, 0, nullptr, &identity), 0u);
    EXPECT_EQ(gm.gmBlackBoxX, 1u);
    EXPECT_GT(gm.gmCellIncX, 0);
    fonttest::CloseFace(face);
}

// Shapes one base character followed by each of two variation selectors, and expects the glyph
// that FreeType finds for the same sequence in the font's cmap.
TEST(PlatformFont, VariationSelectorsPickTheirGlyphs) {
    FT_Face face = fonttest::OpenFace(fonttest::NotoSansCjk, "Noto Sans CJK JP");
    ASSERT_NE(face, nullptr);
    Selected s(Make(16, u"Noto Sans CJK JP"));
    std::vector<WORD> chosen;
    for (char32_t selector : {U'\U000E0100', U'\U000E0101'}) {
        // The base is one unit and the selector a surrogate pair: U+E0100 becomes DB40 DD00, and
        // U+E0101 differs only in its last unit, DD01.
        const WCHAR text[3] = {0x845B, static_cast<WCHAR>(0xD800 + ((selector - 0x10000) >> 10)),
                               static_cast<WCHAR>(0xDC00 + ((selector - 0x10000) & 0x3FF))};
        // Room for one more than the two items allowed in the call, because ScriptItemize adds a
        // closing item after the last.
        SCRIPT_ITEM items[3]{};
        int itemCount = 0;
        ASSERT_EQ(ScriptItemize(text, 3, 2, nullptr, nullptr, items, &itemCount), S_OK);
        // The selector must stay in one item with its base, or shaping would never see them
        // together.
        EXPECT_EQ(itemCount, 1);
        WORD glyphs[4]{}, clusters[4]{};
        SCRIPT_VISATTR attributes[4]{};
        // A script cache has to start as null.
        SCRIPT_CACHE cache = nullptr;
        int glyphCount = 0;
        ASSERT_EQ(ScriptShape(s.dc, &cache, text, 3, 4, &items[0].a, glyphs, clusters, attributes, &glyphCount), S_OK);
        // The selector is absorbed into its base and leaves no glyph of its own.
        EXPECT_EQ(glyphCount, 1);
        EXPECT_EQ(glyphs[0], FT_Face_GetCharVariantIndex(face, 0x845B, selector));
        chosen.push_back(glyphs[0]);
    }
    // The two sequences must lead to different glyphs, otherwise this font could not show that the
    // selector matters. FreeType answers 0 for an unknown sequence, which the next check rules
    // out.
    EXPECT_NE(chosen[0], chosen[1]);
    EXPECT_NE(chosen[0], 0);
    // Shaping needs room for its glyphs and a font.
    const WCHAR plain[2] = {u'A', u'B'};
    WORD one[1];
    int count = 0;
    // Two characters need two glyphs, but there is room for one.
    EXPECT_EQ(ScriptShape(s.dc, nullptr, plain, 2, 1, nullptr, one, nullptr, nullptr, &count), E_OUTOFMEMORY);
    HDC bare = CreateCompatibleDC(nullptr);
    // The room is still too small here, yet the missing font is what gets reported.
    EXPECT_EQ(ScriptShape(bare, nullptr, plain, 2, 1, nullptr, one, nullptr, nullptr, &count), E_PENDING);
    DeleteDC(bare);
    fonttest::CloseFace(face);
}

TEST(PlatformFont, KerningPairsAreTheKernTable) {
    FT_Face face = fonttest::OpenFace(fonttest::DejaVuSans);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(FT_HAS_KERNING(face));  // FreeType reads the `kern` table only, as GDI does
    const int height = 32;
    Selected s(Make(height, u"DejaVu Sans"));
    // A null buffer returns the number of pairs, which sizes the array for the second call.
    const DWORD count = GetKerningPairsW(s.dc, 0, nullptr);
    // Keeps the loop below from passing on an empty list.
    ASSERT_GT(count, 100u);
    std::vector<KERNINGPAIR> pairs(count);
    ASSERT_EQ(GetKerningPairsW(s.dc, count, pairs.data()), count);
    const double scale = ScaleOf(face, height);
    for (const KERNINGPAIR& p : pairs) {
        FT_Vector v{};
        // Pairs are given as characters while FreeType kerns glyphs, so both are mapped first. The
        // value is fetched in font units and scaled here, which leaves one rounding: -150 units at
        // 0.01 is -1.5 and rounds away from zero to -2.
        FT_Get_Kerning(face, FT_Get_Char_Index(face, p.wFirst), FT_Get_Char_Index(face, p.wSecond),
                       FT_KERNING_UNSCALED, &v);
        ASSERT_EQ(p.iKernAmount, std::lround(v.x * scale)) << p.wFirst << " " << p.wSecond;
    }
    bool av = false;
    // A and V are a classic kerned pair, and a negative amount draws them together.
    for (const KERNINGPAIR& p : pairs) av = av || (p.wFirst == u'A' && p.wSecond == u'V' && p.iKernAmount < 0);
    EXPECT_TRUE(av);
    // A short buffer takes only what fits.
    EXPECT_EQ(GetKerningPairsW(s.dc, 3, pairs.data()), 3u);
    fonttest::CloseFace(face);
}

// Reads the range block, checks that its parts agree with each other, then counts the same
// characters through FreeType's cmap walk.
TEST(PlatformFont, UnicodeRangesFromTheCmap) {
    FT_Face face = fonttest::OpenFace(fonttest::DejaVuSans);
    ASSERT_NE(face, nullptr);
    Selected s(Make(16, u"DejaVu Sans"));
    const DWORD size = GetFontUnicodeRanges(s.dc, nullptr);
    ASSERT_GT(size, 16u);
    std::vector<uint8_t> block(size);
    auto* set = reinterpret_cast<GLYPHSET*>(block.data());
    ASSERT_EQ(GetFontUnicodeRanges(s.dc, set), size);
    EXPECT_EQ(set->cbThis, size);
    // The block is a 16-byte head followed by 4 bytes per range, a first character and a count:
    // three ranges take 28 bytes.
    EXPECT_EQ(size, 16 + 4 * set->cRanges);
    DWORD total = 0;
    bool hasA = false, hasHiragana = false;
    for (DWORD i = 0; i < set->cRanges; ++i) {
        const WCRANGE& r = set->ranges[i];
        total += r.cGlyphs;
        // A range covers wcLow up to, but not including, wcLow + cGlyphs.
        hasA = hasA || (u'A' >= r.wcLow && u'A' < r.wcLow + r.cGlyphs);
        hasHiragana = hasHiragana || (0x3042 >= r.wcLow && 0x3042 < r.wcLow + r.cGlyphs);
        if (i > 0) {
            // Ranges ascend without overlapping. One that starts at 0x20 with 95 characters ends
            // at 0x7E, so the next may start at 0x7F at the earliest.
            EXPECT_GT(r.wcLow, set->ranges[i - 1].wcLow + set->ranges[i - 1].cGlyphs - 1);
        }
    }
    EXPECT_EQ(total, set->cGlyphsSupported);
    DWORD expected = 0;
    FT_UInt glyph = 0;
    // The walk goes up in code order and sets the glyph to 0 at its end. It stops at 0x10000
    // because a range's start is a single 16-bit unit, and surrogate codes are not counted.
    for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0 && c < 0x10000; c = FT_Get_Next_Char(face, c, &glyph))
        expected += (c < 0xD800 || c >= 0xE000);
    EXPECT_EQ(total, expected);
    EXPECT_TRUE(hasA);
    EXPECT_FALSE(hasHiragana);
    fonttest::CloseFace(face);
}

// Metrics and a glyph's bits, to tell which face a font was made from.
std::vector<uint8_t> Fingerprint(HFONT font) {
    // Takes over the font, which is deleted on return, so a caller must be finished with the
    // handle before passing it in.
    Selected s(font);
    TEXTMETRICW tm{};
    GetTextMetricsW(s.dc, &tm);
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineW(s.dc, U'あ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
    // A face that refuses the glyph contributes no bits and is then told apart by its metrics
    // alone.
    std::vector<uint8_t> out(size == GDI_ERROR ? 0 : size);
    if (!out.empty()) GetGlyphOutlineW(s.dc, U'あ', GGO_GRAY8_BITMAP, &gm, size, out.data(), &identity);
    const auto* m = reinterpret_cast<const uint8_t*>(&tm);
    out.insert(out.end(), m, m + sizeof(tm));
    return out;
}

// Makes a font by the name a program would ask for and another by the name of the installed face
// expected to serve it. Equal fingerprints show that both came from the same face.
TEST(PlatformFont, FaceChoice) {
    struct Case {
        const WCHAR* asked;
        const WCHAR* made;  // the face that serves it
    } cases[] = {
        {u"ＭＳ ゴシック", u"IPAGothic"},
        {u"MS UI Gothic", u"IPAPGothic"},
        {u"ＭＳ 明朝", u"IPAMincho"},
        {u"メイリオ", u"IPAexGothic"},
        {u"Meiryo", u"IPAexGothic"},
        {u"Malgun Gothic", u"Noto Sans CJK KR"},
        {u"微軟正黑體", u"Noto Sans CJK TC"},
        {u"SimSun", u"Noto Sans CJK SC"},
        {u"ipaexゴシック", u"IPAexGothic"},  // the Japanese name, letter case aside
        {u"@IPAexGothic", u"IPAexGothic"},   // a vertical face is made as its face
    };
    for (const Case& c : cases) {
        const std::u16string name(c.asked);
        HFONT asked = Make(20, c.asked);
        ASSERT_NE(asked, nullptr);
        LOGFONTW logFont{};
        // Has to come before the fingerprint, which frees the font.
        ASSERT_EQ(GetObjectW(asked, sizeof(logFont), &logFont), static_cast<int>(sizeof(logFont)));
        EXPECT_EQ(std::u16string(logFont.lfFaceName), std::u16string(c.asked));  // the name asked for
        EXPECT_EQ(Fingerprint(asked), Fingerprint(Make(20, c.made))) << static_cast<int>(name[0]);
    }
    // Names no face has still make a font, by the set's language.
    for (DWORD set : {DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET}) {
        HFONT unknown = Make(16, u"No Such Face 4711", 400, set);
        ASSERT_NE(unknown, nullptr);
        DeleteObject(unknown);
    }
    HFONT japanese = Make(16, u"No Such Face 4711", 400, SHIFTJIS_CHARSET);
    Selected s(japanese);
    GLYPHMETRICS gm{};
    EXPECT_GT(GetGlyphOutlineW(s.dc, U'あ', GGO_BITMAP, &gm, 0, nullptr, &identity), 0u);
    // Heights beyond any text are refused.
    EXPECT_EQ(Make(100000, u"DejaVu Sans"), nullptr);
}

// Requests' face choices are kept for a bounded number of names; a name
// whose choice has gone since is chosen afresh, the same face as at first.
TEST(PlatformFont, ChoicesPastTheKeptNamesServeTheSameFaces) {
    // Names served in different ways: an installed face, two replaced ones, and one that nothing
    // matches.
    const WCHAR* const asked[] = {u"DejaVu Sans", u"ＭＳ ゴシック", u"Meiryo", u"No Such Face 4711"};
    std::vector<std::vector<uint8_t>> first;
    for (const WCHAR* name : asked) {
        HFONT font = Make(20, name);
        ASSERT_NE(font, nullptr);
        first.push_back(Fingerprint(font));  // which frees it
    }
    // Each round asks for a new name: 0 gives "Other Face Aa", 27 gives "Bb" and 199 gives "Rh".
    // The count has to exceed the number of names kept, or the first choices would still be held
    // and the loop below would not see them made afresh.
    for (int i = 0; i < 200; ++i) {
        const std::u16string other = u"Other Face " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                     std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
        HFONT font = Make(20, other.c_str());
        ASSERT_NE(font, nullptr);
        DeleteObject(font);
    }
    for (size_t i = 0; i < std::size(asked); ++i) {
        HFONT font = Make(20, asked[i]);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(Fingerprint(font), first[i]) << i;
    }
}

TEST(PlatformFont, BoldIsSynthesisedWhereMissing) {
    // IPAexGothic has one weight: 600 and above embolden it.
    Selected regular(Make(32, u"IPAexGothic", 400));
    Selected bold(Make(32, u"IPAexGothic", 700));
    // Adds up the gray values of one glyph, so thicker strokes give a larger sum.
    auto ink = [](HDC dc) {
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineW(dc, U'あ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
        std::vector<uint8_t> bits(size);
        GetGlyphOutlineW(dc, U'あ', GGO_GRAY8_BITMAP, &gm, size, bits.data(), &identity);
        long sum = 0;
        for (uint8_t b : bits) sum += b;
        return sum;
    };
    // Asks for more than a tenth extra ink, so a slight difference in rendering does not pass as
    // bold: a regular sum of 5000 needs a bold one above 5500.
    EXPECT_GT(ink(bold.dc), ink(regular.dc) * 11 / 10);
}

TEST(PlatformFont, BitmapFaceDrawsWithTextOut) {
    Selected s(Make(13, u"Fixed"));
    ASSERT_NE(s.font, nullptr);
    GLYPHMETRICS gm{};
    // A bitmap face has no outlines to give, while its metrics and TextOut still work, as the rest
    // of the test shows.
    EXPECT_EQ(GetGlyphOutlineW(s.dc, U'A', GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(s.dc, &tm));
    EXPECT_GT(tm.tmHeight, 0);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(s.dc, u"AB", 2, &extent));
    EXPECT_GT(extent.cx, 0);
    EXPECT_EQ(extent.cy, tm.tmHeight);

    // BITMAPINFO itself declares a single colour, so the 256 entries of an 8-bit palette need a
    // larger buffer behind it.
    std::vector<uint8_t> infoBytes(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
    // The negative height makes the section top-down, so the first byte is the upper left pixel.
    // Rows of 8 pixels need no padding, hence 64 bytes in all.
    info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, -8, 1, 8, BI_RGB, 64, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(s.dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    SelectObject(s.dc, dib);
    SetTextColor(s.dc, 0xFFFFFF);
    SetBkColor(s.dc, 0);
    SetBkMode(s.dc, OPAQUE);
    // 7 is neither the ink value nor the background value, so a pixel that the opaque text left
    // untouched fails the check below.
    std::memset(bits, 7, 64);
    // Wider than the 8 x 8 section: clipped, never written past it.
    ASSERT_TRUE(TextOutW(s.dc, 0, 0, u"MW", 2));
    int ink = 0, background = 0;
    for (int i = 0; i < 64; ++i) {
        const uint8_t v = static_cast<uint8_t*>(bits)[i];
        EXPECT_TRUE(v == 255 || v == 0) << i;
        ink += v == 255;
        background += v == 0;
    }
    // Both values must occur: a section filled with one of them would satisfy the loop.
    EXPECT_GT(ink, 0);
    EXPECT_GT(background, 0);
    DeleteObject(dib);
}

// An 8-bit section of the given side selected into the context; its bits.
uint8_t* SelectSection(HDC dc, int side, HBITMAP* dib) {
    std::vector<uint8_t> infoBytes(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
    // The size of side * side holds only without row padding, so the side must be a multiple of 4,
    // as 24 and 424 are.
    info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), side, -side, 1, 8, BI_RGB,
                                       static_cast<DWORD>(side * side), 0, 0, 0, 0};
    void* bits = nullptr;
    *dib = CreateDIBSection(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (*dib == nullptr) return nullptr;
    SelectObject(dc, *dib);
    // Every section starts with the same value, so pixels that transparent text leaves alone
    // compare equal between two sections.
    std::memset(bits, 7, static_cast<size_t>(side) * side);
    return static_cast<uint8_t*>(bits);
}

// Text placed partly or wholly off a small section draws there exactly what
// the same text draws over that window of a section large enough for all of it.
TEST(PlatformFont, TextOffTheSectionDrawsItsSeenPartOnly) {
    Selected s(Make(40, u"DejaVu Sans"));
    ASSERT_NE(s.font, nullptr);
    SetTextColor(s.dc, 0xFFFFFF);
    SetBkColor(s.dc, 0);
    // The margin keeps shifted text on the large section: the farthest place, -150, lands at 50
    // there. The large side comes to 424.
    constexpr int Small = 24, Margin = 200, Large = Small + 2 * Margin;
    const struct {
        // The places cross different edges. The last one leaves just a corner: x = 23 is the final
        // column, and a 40-pixel cell at y = -39 reaches only row 0.
        int x, y;
    } places[] = {{0, 0}, {-5, -7}, {10, 3}, {-30, 0}, {0, -20}, {20, 20}, {-150, -150}, {23, -39}};
    // Opaque text also tests how the background box is clipped, transparent text only the glyph
    // pixels.
    for (int mode : {OPAQUE, TRANSPARENT})
        for (const auto& at : places) {
            SetBkMode(s.dc, mode);
            HBITMAP small = nullptr, large = nullptr;
            uint8_t* seen = SelectSection(s.dc, Small, &small);
            ASSERT_NE(seen, nullptr);
            ASSERT_TRUE(TextOutW(s.dc, at.x, at.y, u"Ag\u3042W", 4));
            const std::vector<uint8_t> got(seen, seen + Small * Small);
            uint8_t* whole = SelectSection(s.dc, Large, &large);
            ASSERT_NE(whole, nullptr);
            ASSERT_TRUE(TextOutW(s.dc, at.x + Margin, at.y + Margin, u"Ag\u3042W", 4));
            // Pixel (x, y) of the small section matches (x + 200, y + 200) of the large one, so
            // (0, 0) is compared with index 200 * 424 + 200 = 85000. Counting the mismatches gives
            // one message per place instead of one per pixel.
            int differ = 0;
            for (int y = 0; y < Small; ++y)
                for (int x = 0; x < Small; ++x)
                    differ += got[y * Small + x] != whole[(y + Margin) * Large + x + Margin];
            EXPECT_EQ(differ, 0) << mode << " " << at.x << "," << at.y;
            DeleteObject(small);
            DeleteObject(large);
        }
}

}  // namespace
