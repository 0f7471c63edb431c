// Font handles: the cell and cache layout on given metrics, creation on the
// installed faces, the handle checks and the glyphs the rasteriser hands to
// the cache writer.
#include "FontTestSupport.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxFontCache.h"
#include "Source/Library/Main/DxFontData.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxFontWin.h"
#include "Source/Platform/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace FontHandleTest {

using namespace VoDov;

namespace {

// Checks fonts from the arithmetic up to finished glyphs. The layout tests call pure calculations
// with fixed numbers, and the kerning tests compare index orders with a reference. The handle
// tests share a fixture that starts the font system and records glyph writes; they create fonts,
// look into their records and compare them with what the platform reports for the same face.
// Rendering goes through one helper, which draws a character and returns the write that was
// recorded. Tests that change records, global settings or private fonts by hand depend on the
// order of their steps.
constexpr Platform::MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

TEST(FontLayout, CellFromPlatformMetrics) {
    // The edge counts on both sides, then the width goes up to a multiple of 8 and the height to
    // an even number: 13 + 2 * 2 = 17 gives 24, 17 + 4 = 21 gives 22. The cell is the larger of
    // the two. In the last row 8 + 2 = 10 gives 16 wide and 10 high.
    struct Case {
        int kind, edge, width, height, cell, cellHeight;
    } cases[] = {
        {1, 2, 13, 17, 24, 22},  // width 17 -> 24, height 21 -> 22
        {0, 2, 13, 17, 18, 18},  // no edge: the edge size is not added, the height wins
        {0, 0, 9, 30, 30, 30},   // a tall cell takes the height
        {35, 1, 8, 8, 16, 10},
    };
    for (const Case& c : cases) {
        int height = 0;
        EXPECT_EQ(FontCellSize(c.kind, c.edge, c.width, c.height, &height), c.cell) << c.kind << " " << c.width;
        EXPECT_EQ(height, c.cellHeight);
    }
    EXPECT_EQ(FontCellWidth(20, 1, 1), 32);  // italic: (2700 + 540) / 100
    EXPECT_EQ(FontCellWidth(20, 0, 1), 24);
    // The last argument divides the oversampled size out again: 160 at 8 is as wide as 20 at 1.
    EXPECT_EQ(FontCellWidth(160, 0, 8), 24);
}

TEST(FontLayout, TextureGrowsByDoubling) {
    int w = 0, h = 0;
    // 512 / 32 = 16 columns by 16 rows give 256 slots, the first doubling that holds 250; 512 x
    // 256 would hold 128.
    EXPECT_EQ(LayoutFontTexture(32, 250, 0, 8192, 8192, &w, &h), 256);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    // Without a count: until the texture covers 85 % of a 640 x 480 screen.
    EXPECT_EQ(LayoutFontTexture(16, 0, 640 * 480 * 85 / 100, 8192, 8192, &w, &h), 1024);
    // The area asked for is 261120. 512 x 256 is 131072 and too small, 512 x 512 is 262144 and
    // enough, which makes 32 * 32 = 1024 cells of 16.
    EXPECT_EQ(w * h, 512 * 512);
    // At most 2024 cells.
    EXPECT_EQ(LayoutFontTexture(8, 3000, 0, 8192, 8192, &w, &h), 2024);
    // A cell larger than any texture gives no slot.
    EXPECT_EQ(LayoutFontTexture(20008, 250, 0, 8192, 8192, &w, &h), 0);
    // Limits: the width stops, the height goes on.
    EXPECT_EQ(LayoutFontTexture(32, 250, 0, 256, 8192, &w, &h), 256);
    EXPECT_EQ(w, 256);
    // With the width held at 256 there are 8 columns, so 32 rows of 32 pixels are needed for 250
    // characters; a height of 512 would give 128 slots.
    EXPECT_EQ(h, 1024);
}

TEST(FontLayout, MemoryCacheSlots) {
    // Without a requested count the capacity depends on the cell size and falls as cells grow. A
    // requested count is taken as it is, up to the same 2024 that limits a texture.
    EXPECT_EQ(FontMemoryCacheCapacity(16, 0), 1280);
    EXPECT_EQ(FontMemoryCacheCapacity(200, 0), 20);
    EXPECT_EQ(FontMemoryCacheCapacity(16, 250), 250);
    EXPECT_EQ(FontMemoryCacheCapacity(16, 5000), 2024);
}

TEST(FontLayout, LeadingAdjustment) {
    // The result is what to add to the requested height for a second request, and 0 means that no
    // second request is needed or possible. A leading as large as the height or larger gives 0.
    EXPECT_EQ(AdjustedFontHeight(16, 16, 3), 3);  // the second request is 19
    EXPECT_EQ(AdjustedFontHeight(16, 16, 0), 0);
    EXPECT_EQ(AdjustedFontHeight(16, 16, 16), 0);  // equal: it would divide by zero
    EXPECT_EQ(AdjustedFontHeight(16, 16, 20), 0);
}

// The kerning order against the stable sort it stands for: sorted tables
// with runs of equal keys, unsorted ones, and the empty one.
TEST(FontLayout, KerningOrderIsTheStableSortOfTheReversedPairs) {
    std::vector<std::vector<Platform::KERNINGPAIR>> tables = {{}, {{1, 2, 5}}};
    std::vector<Platform::KERNINGPAIR> sorted, unsorted, equal;
    uint32_t state = 12345;
    // A fixed seed and wrapping unsigned arithmetic give the same tables on each run. The comma
    // operator updates the state first, then returns 15 of its upper bits.
    auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    for (int i = 0; i < 3000; ++i) {
        // The second key repeats in runs of three (0, 0, 0, 1, 1, 1 and so on) and starts again
        // every 40 pairs. The amount is the index and takes no part in the order.
        sorted.push_back({static_cast<Platform::WORD>(i / 40), static_cast<Platform::WORD>(i % 40 / 3), i});
        unsorted.push_back({static_cast<Platform::WORD>(next() % 20), static_cast<Platform::WORD>(next() % 7), i});
        equal.push_back({7, 7, i});
    }
    tables.push_back(sorted);
    tables.push_back(unsorted);
    tables.push_back(equal);
    // Keys with the top bit set must sort last, which a signed comparison would get wrong. The
    // expected order here is 1, 3, 2, 0: the two equal keys come out with the later index first.
    tables.push_back({{0xFFFF, 0xFFFF, 1}, {0, 0, 2}, {0xFFFF, 0xFFFF, 3}, {0, 1, 4}});
    for (const auto& pairs : tables) {
        const auto count = static_cast<Platform::DWORD>(pairs.size());
        // The filler is no valid index, so an entry that the function leaves unwritten shows up as
        // a difference.
        std::vector<Platform::DWORD> expected(count), got(count, 0xFFFFFFFFu);
        for (Platform::DWORD i = 0; i < count; ++i) expected[i] = count - 1 - i;
        // The first character is widened to 32 unsigned bits before the shift, since 0xFFFF << 16
        // does not fit a signed int.
        auto key = [&](Platform::DWORD i) { return uint32_t{pairs[i].wFirst} << 16 | pairs[i].wSecond; };
        std::stable_sort(expected.begin(), expected.end(), [&](auto a, auto b) { return key(a) < key(b); });
        OrderKerningPairs(pairs.data(), count, got.data());
        EXPECT_EQ(got, expected) << "table of " << count;
    }
}

// A kept order answers only for the very table it was found for: tables met
// again (amounts changed, as at another size), tables of the same length with
// one key changed, more tables than are kept, and tables too small or too
// large to keep each get what a fresh ordering gives.
TEST(FontLayout, AKeptKerningOrderIsTheOrderOfItsOwnTable) {
    uint32_t state = 777;
    auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    auto table = [&](size_t count, unsigned spread) {
        std::vector<Platform::KERNINGPAIR> pairs(count);
        for (auto& p : pairs)
            p = {static_cast<Platform::WORD>(next() % spread), static_cast<Platform::WORD>(next() % 9),
                 static_cast<int>(next())};
        return pairs;
    };
    std::vector<std::vector<Platform::KERNINGPAIR>> tables;
    // Six tables of different lengths, 500 to 685 pairs. At most 40 * 9 = 360 keys are possible,
    // so each table has equal keys and the tie order matters.
    for (int i = 0; i < 6; ++i) tables.push_back(table(500 + 37 * i, 40));
    // Same length as the first table and one different key in the middle: a kept order looked up
    // by length or by the ends alone would be wrongly reused.
    auto oneKeyChanged = tables[0];
    oneKeyChanged[250].wSecond = static_cast<Platform::WORD>(oneKeyChanged[250].wSecond + 1);
    auto amountsChanged = tables[1];
    // The keys stay as they were, so the order is the same whether it is reused or found again.
    for (auto& p : amountsChanged) p.iKernAmount = p.iKernAmount * 3 + 1;
    const std::vector<std::vector<Platform::KERNINGPAIR>> sequence = {
        tables[0], tables[1], tables[0], oneKeyChanged, amountsChanged, tables[2], tables[3], tables[4],
        tables[5], tables[0], tables[1], table(10, 3), table(10, 3), table(200000, 60000), tables[5], {}};
    for (size_t n = 0; n < sequence.size(); ++n) {
        const auto& pairs = sequence[n];
        const auto count = static_cast<Platform::DWORD>(pairs.size());
        std::vector<Platform::DWORD> expected(count), got(count, 0xFFFFFFFFu);
        // The plain ordering is the reference, itself checked against the stable sort in the test
        // above.
        OrderKerningPairs(pairs.data(), count, expected.data());
        OrderKerningPairsKept(pairs.data(), count, got.data());
        EXPECT_EQ(got, expected) << "table " << n << " of " << count;
    }
}

class FontHandles : public ::testing::Test {
protected:
    // The settings come before the start because starting the system already makes the default
    // font. Count 0 leaves the cache capacity to be worked out from the cell size, and the
    // recording must be on for Render to have something to return.
    void SetUp() override {
        SelectCharCodeFormat(CharFormatUtf8);
        SetFontCacheCharCount(0);
        SetFontTextureCacheUse(1);
        SetGlyphWriteRecording(1);
        ASSERT_EQ(InitializeFontSystem(), 0);
    }
    // The default name and size are set again here because SetUp does not touch them and some
    // tests change them; otherwise the next test would start with those values.
    void TearDown() override {
        SetGlyphWriteRecording(0);
        TerminateFontSystem();
        SetDefaultFontName("", -1);
        SetDefaultFontSize(-1);
    }
};

TEST_F(FontHandles, EmptyFaceIsTheGothicOfTheSystem) {
    const int font = CreateFontToHandle("", 16, 6, 0, 1);
    ASSERT_NE(font, -1);
    FontHandleData* record = GetFontHandleRecord(font);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::u16string(record->face), u"ＭＳ ゴシック");
    EXPECT_STREQ(record->faceNarrow, "ＭＳ ゴシック");
    EXPECT_EQ(record->params.codeFormat, 932);
    EXPECT_EQ(record->inTexture, 0);  // no hardware device here
    EXPECT_EQ(record->memBits, 1);
    EXPECT_EQ(record->capacity, FontMemoryCacheCapacity(record->params.cellSize, 0));
    EXPECT_EQ(record->cacheRows, record->capacity);
    // The glyph array has one entry past the last slot, marked with slot -1. Code that walks or
    // resizes the array has to keep this end entry.
    EXPECT_EQ(record->glyphs[record->capacity].slot, -1);
    EXPECT_EQ(record->glyphs[5].row, 5);
    // The pointer leads into the record itself, so a record copied byte by byte would still point
    // at the old one.
    EXPECT_EQ(record->platform, &record->platformState);
    EXPECT_EQ(record->platform->useTextOut, 0);
    EXPECT_EQ(record->params.cellSize % 8, 0);
}

TEST_F(FontHandles, LeadingTrimMakesTheBodyTheSize) {
    const int font = CreateFontToHandle("IPAexGothic", 16, 4, 0, 1);
    FontHandleData* record = GetFontHandleRecord(font);
    ASSERT_NE(record, nullptr);
    // Redo the two requests on the platform: the first at 16, the second
    // taller by the adjustment.
    Platform::HDC dc = Platform::CreateCompatibleDC(nullptr);
    // Both requests use the same face, weight and character set and differ in height alone, so a
    // difference in the metrics comes from the height.
    auto metrics = [&](int height) {
        Platform::HFONT f = Platform::CreateFontW(height, 0, 0, 0, 400, 0, 0, 0, Platform::SHIFTJIS_CHARSET, 0, 0, 3,
                                                  1, u"IPAexGothic");
        Platform::SelectObject(dc, f);
        Platform::TEXTMETRICW tm{};
        Platform::GetTextMetricsW(dc, &tm);
        Platform::DeleteObject(f);
        return tm;
    };
    const Platform::TEXTMETRICW first = metrics(16);
    const int adjust = AdjustedFontHeight(16, first.tmHeight, first.tmInternalLeading + first.tmExternalLeading);
    // Without leading there would be no second request, and the checks below would prove nothing
    // about the trim.
    ASSERT_GT(adjust, 0);
    const Platform::TEXTMETRICW second = metrics(16 + adjust);
    Platform::DeleteDC(dc);
    // The trim is the growth between the two requests. Cell height and baseline come from the
    // second one, each with one pixel more than the platform reports.
    EXPECT_EQ(record->params.leadingTrim, second.tmHeight - first.tmHeight);
    EXPECT_EQ(record->params.cellHeight, second.tmHeight + 1);
    EXPECT_EQ(record->params.baseline, second.tmAscent + 1);
}

TEST_F(FontHandles, CharacterSetMinusOneChecksTheFace) {
    const int known = CreateFontToHandle("IPAexGothic", 16, 6, 0, -1);
    const int unknown = CreateFontToHandle("No Such Face 4711", 16, 6, 0, -1);
    ASSERT_NE(known, -1);
    ASSERT_NE(unknown, -1);  // an unknown face still makes a font
    EXPECT_EQ(GetFontHandleRecord(known)->params.charSetIndex, GetCharSetKind());
    // With -1 the character set follows from whether the face is found: a known face takes the set
    // of the system, an unknown one falls to 0.
    EXPECT_EQ(GetFontHandleRecord(unknown)->params.charSetIndex, 0);
    EXPECT_EQ(GetFontHandleRecord(known)->params.codeFormat, 65001);
}

TEST_F(FontHandles, HandleChecksAndLifetime) {
    const int font = CreateFontToHandle("DejaVu Sans", 12, 6, 0, 5);
    ASSERT_NE(font, -1);
    EXPECT_EQ(IsFontHandleValid(font), 1);
    // A live value cannot be taken again; a freed one can.
    EXPECT_EQ(CreateFontToHandle("DejaVu Sans", 12, 6, 0, 5, -1, 0, font), -1);
    // Starts at 7 so that the 0 stored on registration can be seen. The address is kept until the
    // font is deleted, which writes 1 to it, so the variable has to live at least as long as the
    // font.
    int32_t lost = 7;
    ASSERT_EQ(SetFontLostFlag(font, &lost), 0);
    EXPECT_EQ(lost, 0);
    ASSERT_EQ(DeleteFontHandle(font), 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(IsFontHandleValid(font), 0);
    EXPECT_EQ(GetFontHandleRecord(font), nullptr);
    EXPECT_EQ(SetFontLostFlag(font, &lost), -1);
    EXPECT_EQ(DeleteFontHandle(font), -1);
    // The last argument asks for a particular handle value; once the font is deleted the same
    // value is given out again.
    EXPECT_EQ(CreateFontToHandle("DejaVu Sans", 12, 6, 0, 5, -1, 0, font), font);
    // Stale counters, other kinds and negative values are refused.
    const int stale = font ^ (1 << HANDLE_CHECK_SHIFT);
    const int otherKind = (font & ~(HANDLE_KIND_MASK << HANDLE_KIND_SHIFT)) | (HANDLEKIND_GRAPH << HANDLE_KIND_SHIFT);
    for (int bad : {stale, otherKind, -1, -3}) EXPECT_EQ(IsFontHandleValid(bad), 0) << bad;
}

TEST_F(FontHandles, FortyFontsAtMost) {
    std::vector<int> fonts;
    // The default font, made when the font system starts, is one of them.
    ASSERT_NE(GetLibraryDefaultFont(), -1);
    // 39 fonts and the default one fill the 40 places. The next creation has to fail, and deleting
    // a single font has to make room for one again.
    for (int i = 0; i < 39; ++i) {
        fonts.push_back(CreateFontToHandle("DejaVu Sans", 10 + i % 3, 6, 0, 5));
        ASSERT_NE(fonts.back(), -1) << i;
    }
    EXPECT_EQ(CreateFontToHandle("DejaVu Sans", 10, 6, 0, 5), -1);
    DeleteFontHandle(fonts[7]);
    EXPECT_NE(CreateFontToHandle("DejaVu Sans", 10, 6, 0, 5), -1);
}

TEST_F(FontHandles, DefaultFontByMinusTwo) {
    SetDefaultFontName("IPAexGothic", -1);
    FontHandleData* first = GetFontHandleRecord(DEFAULT_FONT_HANDLE);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first->face), u"IPAexGothic");
    EXPECT_EQ(first->params.size, 16);
    // Taken as a number before the size changes: the next lookup replaces the default font, and
    // the record behind first must not be read after that.
    const int handle = first->header.handle;
    EXPECT_EQ(GetFontHandleRecord(DEFAULT_FONT_HANDLE)->header.handle, handle);  // made once
    SetDefaultFontSize(20);
    FontHandleData* second = GetFontHandleRecord(DEFAULT_FONT_HANDLE);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->params.size, 20);
    EXPECT_EQ(IsFontHandleValid(handle), 0);  // the old one is gone
}

// Refreshing the default font tells success by 0, whichever font it ends
// with; its handle is read apart.
TEST_F(FontHandles, RefreshingTheDefaultFontGivesZero) {
    const std::string file = fonttest::MakeRenamedDejaVu("Big Box Xyz", true);
    ASSERT_FALSE(file.empty());
    const std::u16string wide(file.begin(), file.end());
    ASSERT_EQ(Platform::AddFontResourceExW(wide.c_str(), Platform::FR_PRIVATE, nullptr), 1);
    // The rows run in this order on the same global settings. The last one expects size 16
    // although the row before it set 24, because the built-in font does not follow the requested
    // size.
    const struct {
        const char* row;
        void (*change)();
        int size;
        int fallback;
    } rows[] = {
        {"unchanged settings", [] {}, 16, 0},
        {"a new size", [] { SetDefaultFontSize(24); }, 24, 0},
        // No platform font can be made of this face: the built-in one.
        {"fallback", [] { SetDefaultFontName("Big Box Xyz", -1); }, 16, 1},
    };
    for (const auto& r : rows) {
        r.change();
        EXPECT_EQ(RefreshDefaultFont(), 0) << r.row;
        const int font = GetLibraryDefaultFont();
        EXPECT_EQ(IsFontHandleValid(font), 1) << r.row;
        EXPECT_EQ(GetFontHandleSize(font), r.size) << r.row;
        EXPECT_EQ(IsFallbackFontInUse(), r.fallback) << r.row;
        // A second refresh with nothing changed must succeed too, also while the built-in font is
        // in use.
        EXPECT_EQ(RefreshDefaultFont(), 0) << r.row;  // once more
    }
    EXPECT_NE(Platform::RemoveFontResourceExW(wide.c_str(), Platform::FR_PRIVATE, nullptr), 0);
    // Ended by hand to see the refusal; TearDown ends the system a second time, so ending it twice
    // has to be harmless.
    TerminateFontSystem();
    EXPECT_EQ(RefreshDefaultFont(), -1);  // no font system, no default font
}

TEST_F(FontHandles, HugeBoundingBoxIsRefusedNotAllocated) {
    const std::string file = fonttest::MakeRenamedDejaVu("Big Box Xyz", true);
    ASSERT_FALSE(file.empty());
    const std::u16string wide(file.begin(), file.end());
    ASSERT_EQ(Platform::AddFontResourceExW(wide.c_str(), Platform::FR_PRIVATE, nullptr), 1);
    // Its 20000-pixel cell would ask gigabytes of a memory cache.
    EXPECT_EQ(CreateFontToHandle("Big Box Xyz", 16, 6, 0, 5), -1);
    EXPECT_EQ(CreateFontToHandle("Big Box Xyz", 16, 6, 1, 5, 2), -1);
    EXPECT_NE(Platform::RemoveFontResourceExW(wide.c_str(), Platform::FR_PRIVATE, nullptr), 0);
    // The two refusals must not use up the system: an ordinary font can still be made afterwards.
    EXPECT_NE(CreateFontToHandle("DejaVu Sans", 16, 6, 0, 5), -1);
}

TEST_F(FontHandles, RecreationKeepsValuesAndSettings) {
    const int font = CreateFontToHandle("DejaVu Sans", 14, 6, 1, 5, 2);
    ASSERT_NE(font, -1);
    // Written straight into the record, so the value survives only if recreation carries it over;
    // the edge size 2 comes from the creation call.
    GetFontHandleRecord(font)->spacing = 3;
    const int cell = GetFontHandleRecord(font)->params.cellSize;
    ASSERT_EQ(RecreateAllFontHandles(), 0);
    // Looked up again by handle. The handle stays the same through recreation, while the test does
    // not count on an earlier record pointer.
    FontHandleData* record = GetFontHandleRecord(font);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->spacing, 3);
    EXPECT_EQ(record->edgeSize, 2);
    EXPECT_EQ(record->params.cellSize, cell);
}

// What the rasteriser handed to the cache writer for one character.
GlyphWrite Render(int font, uint32_t code, uint32_t selector = 0) {
    FontHandleData* record = GetFontHandleRecord(font);
    GlyphWrite none{};
    none.code = 0xFFFFFFFF;
    if (record == nullptr || BeginGdiGlyphBatch(record) != 0) return none;
    const int result = RenderGlyphGdi(record, &record->glyphs[0], code, selector, 1);
    EndGdiGlyphBatch(record);
    return result == 0 ? LastGlyphWrite() : none;
}

TEST_F(FontHandles, RenderedGlyphsByKind) {
    struct Case {
        int kind, type, factor;
        // Kinds 18, 34 and 50 draw one-bit glyphs at 4, 8 and 16 times the size, so size 12
        // becomes 48, 96 and 192 on the platform; the type tells the cache writer which form it
        // gets.
        Platform::UINT format;
    } cases[] = {
        {0, 0, 1, Platform::GGO_BITMAP},         {2, 6, 1, Platform::GGO_GRAY4_BITMAP},
        {18, 1, 4, Platform::GGO_BITMAP},        {34, 2, 8, Platform::GGO_BITMAP},
        {50, 3, 16, Platform::GGO_BITMAP},
    };
    for (const Case& c : cases) {
        const int font = CreateFontToHandle("Noto Sans CJK JP", 12, 4, c.kind, 1);
        ASSERT_NE(font, -1) << c.kind;
        FontHandleData* record = GetFontHandleRecord(font);
        Platform::HDC dc = Platform::CreateCompatibleDC(nullptr);
        // Uses the platform font that the record itself holds, so the expected metrics belong to
        // the very font being drawn.
        Platform::SelectObject(dc, record->platform->font);
        Platform::TEXTMETRICW tm{};
        Platform::GetTextMetricsW(dc, &tm);
        EXPECT_GE(tm.tmHeight, 12 * c.factor);  // made at the oversampled size
        for (uint32_t code : {uint32_t{U'A'}, uint32_t{U'あ'}, uint32_t{0x20BB7}}) {
            const GlyphWrite w = Render(font, code);
            ASSERT_EQ(w.code, code) << c.kind;
            Platform::UINT asked = code;
            Platform::UINT format = c.format;
            // A 16-bit character cannot carry a code above 0xFFFF, so U+20BB7 is asked for by its
            // glyph index, which FreeType finds in the same face.
            if (code > 0xFFFF) {
                FT_Face face = fonttest::OpenFace(fonttest::NotoSansCjk, "Noto Sans CJK JP");
                asked = FT_Get_Char_Index(face, code);
                fonttest::CloseFace(face);
                format |= Platform::GGO_GLYPH_INDEX;
            }
            Platform::GLYPHMETRICS gm{};
            // With no buffer the call returns the number of bytes needed and fills in the metrics.
            // The matrix holds fixed-point numbers, fraction first, so {0, 1} is 1.0 and the
            // outline is not transformed.
            const Platform::DWORD size = Platform::GetGlyphOutlineW(dc, asked, format, &gm, 0, nullptr, &identity);
            ASSERT_NE(size, Platform::GDI_ERROR);
            // One-bit rows pack eight pixels to a byte, grey rows take a byte per pixel, and both
            // are padded to four bytes. A glyph 13 pixels wide has 2 bytes and pitch 4 in one bit,
            // 13 bytes and pitch 16 in grey.
            const int rowBytes = c.format == Platform::GGO_BITMAP ? (static_cast<int>(gm.gmBlackBoxX) + 7) / 8
                                                                  : static_cast<int>(gm.gmBlackBoxX);
            const int pitch = (rowBytes + 3) / 4 * 4;
            EXPECT_EQ(w.sourceType, c.type);
            EXPECT_EQ(w.hasBitmap, 1);
            EXPECT_EQ(w.width, static_cast<int>(gm.gmBlackBoxX)) << c.kind << " " << code;
            EXPECT_EQ(w.pitch, pitch);
            EXPECT_EQ(w.height, static_cast<int>(size) / pitch);
            EXPECT_EQ(w.offsetX, gm.gmptGlyphOrigin.x);
            // The platform measures the glyph's top upwards from the baseline, the cache downwards
            // from the top of the line: with ascent 40 and origin 35 the glyph starts 5 rows down.
            EXPECT_EQ(w.offsetY, tm.tmAscent - gm.gmptGlyphOrigin.y);
            EXPECT_EQ(w.advance, gm.gmCellIncX);
            EXPECT_EQ(w.updateNow, 1);
            std::vector<uint8_t> bits(size);
            Platform::GetGlyphOutlineW(dc, asked, format, &gm, size, bits.data(), &identity);
            EXPECT_EQ(w.bitmap, bits);
        }
        // Spaces take metrics only.
        for (uint32_t space : {0x20u, 0x3000u}) {
            const GlyphWrite w = Render(font, space);
            ASSERT_EQ(w.code, space);
            EXPECT_EQ(w.hasBitmap, 0);
            Platform::GLYPHMETRICS gm{};
            Platform::GetGlyphOutlineW(dc, space, c.format, &gm, 0, nullptr, &identity);
            EXPECT_EQ(w.advance, gm.gmCellIncX);
            EXPECT_GT(w.advance, 0);
        }
        // The device context goes first, because the font selected into it belongs to the handle
        // and is deleted with it.
        Platform::DeleteDC(dc);
        DeleteFontHandle(font);
    }
}

TEST_F(FontHandles, SelectorPairsAndSubstitutes) {
    const int font = CreateFontToHandle("Noto Sans CJK JP", 24, 4, 2, 1);
    ASSERT_NE(font, -1);
    const GlyphWrite first = Render(font, 0x845B, 0xE0100);
    const GlyphWrite second = Render(font, 0x845B, 0xE0101);
    ASSERT_EQ(first.selector, 0xE0100u);
    ASSERT_EQ(second.selector, 0xE0101u);
    EXPECT_EQ(first.sourceType, 6);  // a memory cache keeps 17 levels
    // The same character under two variation selectors must give different shapes; equal bitmaps
    // would mean that the selector was dropped on the way.
    EXPECT_NE(first.bitmap, second.bitmap);

    // With a substitute font, characters outside the ranges are left to it.
    const int latin = CreateFontToHandle("DejaVu Sans", 16, 4, 0, 5);
    FontHandleData* record = GetFontHandleRecord(latin);
    // Set by hand without adding a substitute. The renderer then refuses a character the face does
    // not cover, which Render reports as 0xFFFFFFFF, while covered characters are still drawn.
    // Back at 0, the same character is drawn from this font.
    record->substituteCount = 1;
    EXPECT_EQ(Render(latin, U'あ').code, 0xFFFFFFFFu);
    EXPECT_EQ(Render(latin, U'A').code, uint32_t{U'A'});
    record->substituteCount = 0;
    EXPECT_EQ(Render(latin, U'あ').code, uint32_t{U'あ'});  // its own missing-glyph box
}

TEST_F(FontHandles, BitmapFaceRendersThroughItsDib) {
    const int font = CreateFontToHandle("Fixed", 13, 4, 2, 5);
    ASSERT_NE(font, -1);
    FontHandleData* record = GetFontHandleRecord(font);
    EXPECT_EQ(record->platform->useTextOut, 1);
    // Kind 2 was asked for, but a face drawn as text into a DIB comes back as kind 0. Its glyph
    // writes use the pitch of the DIB and source type 5.
    EXPECT_EQ(record->kind, 0);  // drawn text has no levels
    ASSERT_NE(record->platform->dib, nullptr);
    EXPECT_EQ(record->platform->dibPitch % 4, 0u);
    const GlyphWrite w = Render(font, U'A');
    ASSERT_EQ(w.code, uint32_t{U'A'});
    EXPECT_EQ(w.sourceType, 5);
    EXPECT_EQ(w.pitch, static_cast<int>(record->platform->dibPitch));
    EXPECT_GT(w.width, 0);
    EXPECT_LE(w.width, record->params.cellSize);
    int ink = 0;
    for (uint8_t v : w.bitmap) ink += v != 0;
    EXPECT_GT(ink, 0);
    // The extent handed on never reaches past the DIB.
    const int cell = record->params.cellSize;
    // Shrinks the cell behind the renderer's back. Width and height are then cut to 3, but the
    // advance keeps its real value so that the spacing of text does not change. The old size is
    // put back before the font is taken down.
    record->params.cellSize = 3;
    const GlyphWrite clipped = Render(font, U'W');
    EXPECT_LE(clipped.width, 3);
    EXPECT_LE(clipped.height, 3);
    EXPECT_GT(clipped.advance, 3);
    record->params.cellSize = static_cast<uint16_t>(cell);
}

}  // namespace

namespace {

// With asynchronous loading on, a font is built by a loader job; every use
// waits for it, and a job that fails leaves no handle.
TEST_F(FontHandles, AsynchronousCreation) {
    // The loading system starts first, then its two threads, and only then is loading switched on,
    // so that a creation finds threads to run its job. The end of the test goes the other way
    // round.
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    SetAsyncLoadEnabled(1);
    const int font = CreateFontToHandle("IPAexGothic", 18, 6, 0, 1);
    ASSERT_NE(font, -1);
    FontHandleData* record = GetFontHandleRecord(font);  // waits for the job
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->header.asyncUseCount, 0);
    EXPECT_EQ(record->header.reserved, 0);
    EXPECT_EQ(std::u16string(record->face), u"IPAexGothic");
    EXPECT_NE(record->memCache, nullptr);

    const std::string file = fonttest::MakeRenamedDejaVu("Big Box Qrs", true);
    const std::u16string wide(file.begin(), file.end());
    ASSERT_EQ(Platform::AddFontResourceExW(wide.c_str(), Platform::FR_PRIVATE, nullptr), 1);
    const int failing = CreateFontToHandle("Big Box Qrs", 16, 6, 0, 5);
    ASSERT_NE(failing, -1);  // the job has not run yet
    // This check waits for the job, whose failure removes the handle, so the lookup below finds
    // nothing.
    EXPECT_EQ(IsFontHandleValid(failing), 0);
    EXPECT_EQ(LookupHandle(failing), nullptr);
    // Comes after the wait on purpose: with the face gone before the job ran, the request would be
    // for an unknown face, which still makes a font, and the job would not fail.
    Platform::RemoveFontResourceExW(wide.c_str(), Platform::FR_PRIVATE, nullptr);
    SetAsyncLoadEnabled(0);
    StopASyncLoadThreads();
    StopASyncLoad();
}

// A texture cache that cannot be made falls back to memory with its message.
TEST_F(FontHandles, TextureCacheFallsBackToMemory) {
    // Claims a device that was never started, so that the texture cache is tried and cannot be
    // made. The flag is held just around the creation, and the texture setting it needs comes from
    // SetUp.
    GraphicsSystem.hardwareActive = 1;
    SetFontCacheCharCount(250);
    const int font = CreateFontToHandle("DejaVu Sans", 16, 6, 2, 5);
    GraphicsSystem.hardwareActive = 0;
    ASSERT_NE(font, -1);
    FontHandleData* record = GetFontHandleRecord(font);
    EXPECT_EQ(record->inTexture, 0);
    EXPECT_EQ(record->cacheGraph, -1);
    // The requested count holds for the memory cache as well, and kind 2 is kept there with 8 bits
    // per pixel.
    EXPECT_EQ(record->capacity, 250);
    EXPECT_EQ(record->memBits, 8);
    EXPECT_NE(record->memCache, nullptr);
    EXPECT_EQ(record->cacheImage.Pixels, nullptr);
}

}  // namespace

}  // namespace FontHandleTest
