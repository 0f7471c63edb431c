// Fonts from font-data images written by the fixture writer: versions,
// bit depths, packed and plain bitmaps, kerning, and damaged images.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "tests/system/HeldLoaderThreads.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxFontCache.h"
#include "Source/Library/Main/DxFontData.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace VoDov;

namespace {

// A font of two 6 x 8 glyphs: 'A' a filled box, 'B' its left column.
FntfBuild TwoGlyphs(int version, int format, bool packed) {
    FntfBuild build;
    build.version = version;
    build.format = format;
    build.face = u"Fixture";
    build.params.size = 10;
    build.params.cellHeight = 10;
    build.params.cellSize = 16;
    build.params.thickness = 4;
    build.params.codeFormat = 0xFFFF;
    const int bits = format == 0 ? 1 : format == 1 ? 4 : 8;
    for (uint32_t code : {uint32_t{'A'}, uint32_t{'B'}}) {
        FntfBuildGlyph g;
        g.code = code;
        g.width = 6;
        g.height = 8;
        g.advance = 7;
        g.offsetY = 1;
        g.pitch = static_cast<uint32_t>((6 * bits + 7) / 8);
        g.packed = packed;
        g.bitmap.assign(g.pitch * 8, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < (code == 'A' ? 6 : 1); ++x) {
                uint8_t* row = &g.bitmap[y * g.pitch];
                if (bits == 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                else if (bits == 4) row[x / 2] |= static_cast<uint8_t>((x % 2) ? 0x0F : 0xF0);
                else row[x] = 255;
            }
        build.glyphs.push_back(g);
    }
    build.kerning.push_back(KerningPair{'A', 'B', -2, 0});
    return build;
}

class FontData : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        SelectCharCodeFormat(CharFormatUtf8);
        Start(160, 120, 32);
    }
    int Make(const std::vector<uint8_t>& image) {
        FontCreateParams params;
        GetFontCreateParams(&params);
        return CreateFontFromFntf(&params, image.data(), static_cast<int>(image.size()), 0, -1, 0);
    }
    // The screen after drawing the text alone with the font.
    std::vector<uint32_t> Drawn(const char* text, int font) {
        ClearSoftImage(&SoftwareScreens.main, nullptr, 0);
        EXPECT_EQ(DrawTextWithFontEx(20, 30, text, MakeScreenColorValue(255, 255, 255), font, 0), 0);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) pixels.push_back(Graphics2Test::PixelAt(SoftwareScreens.main, x, y));
        return pixels;
    }
    static int Ink(const std::vector<uint32_t>& pixels) {
        int ink = 0;
        for (uint32_t p : pixels) ink += p != 0;
        return ink;
    }
};

TEST_F(FontData, VersionsDepthsAndPacking) {
    for (int version : {0, 1})
        for (int format : {0, 1, 2})
            for (bool packed : {false, true}) {
                const std::vector<uint8_t> image = BuildFntfImage(TwoGlyphs(version, format, packed));
                const int font = Make(image);
                ASSERT_NE(font, -1) << version << format << packed;
                FontHandleData* f = GetFontHandleRecord(font);
                EXPECT_EQ(f->kind, format == 0 ? 0 : format == 1 ? 18 : 34);
                EXPECT_EQ(f->params.kerningCount, version == 1 ? 1u : 0u);
                EXPECT_EQ(std::u16string(f->face), u"Fixture");
                // Kerning only in version 1.
                EXPECT_EQ(MeasureTextWidthWithFont("AB", -1, font), version == 1 ? 12 : 14);
                ClearSoftImage(&SoftwareScreens.main, nullptr, 0);
                ASSERT_EQ(DrawTextWithFontEx(20, 30, "A", MakeScreenColorValue(255, 255, 255), font, 0), 0);
                int ink = 0;
                for (int y = 0; y < 120; ++y)
                    for (int x = 0; x < 160; ++x) ink += Graphics2Test::PixelAt(SoftwareScreens.main, x, y) != 0;
                EXPECT_EQ(ink, 48) << version << format << packed;
                EXPECT_NE(Graphics2Test::PixelAt(SoftwareScreens.main, 20, 31), 0u);
                EXPECT_EQ(Graphics2Test::PixelAt(SoftwareScreens.main, 20, 30), 0u);
                DeleteFontHandle(font);
            }
}

// With the asynchronous flag a loader job builds the font: the handle comes
// back at once, and a damaged image shows only once its job has run.
TEST_F(FontData, AsynchronousCreationIsALoaderJob) {
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    HeldLoaderThreads::HoldAll();
    const int before = GetASyncLoadRecordCount();

    const std::vector<uint8_t> good = BuildFntfImage(TwoGlyphs(1, 0, false));
    std::vector<uint8_t> damaged = good;
    damaged[0] = 'X';
    FontCreateParams params;
    GetFontCreateParams(&params);
    const int font = CreateFontFromFntf(&params, good.data(), static_cast<int>(good.size()), 0, -1, 1);
    const int broken = CreateFontFromFntf(&params, damaged.data(), static_cast<int>(damaged.size()), 0, -1, 1);
    ASSERT_NE(font, -1);
    EXPECT_NE(broken, -1);
    EXPECT_EQ(GetASyncLoadRecordCount(), before + 2);  // both wait for a free thread
    HeldLoaderThreads::Release();
    FontHandleData* f = GetFontHandleRecord(font);  // waits for the job
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->header.asyncUseCount, 0);
    EXPECT_EQ(std::u16string(f->face), u"Fixture");
    EXPECT_EQ(MeasureTextWidthWithFont("AB", -1, font), 12);
    EXPECT_EQ(IsFontHandleValid(broken), 0);
    DeleteFontHandle(font);
    StopASyncLoadThreads();
    StopASyncLoad();
}


// Remaking every font (after the device was rebuilt) keeps each handle and
// what it draws: a font from font data is made again from its own data, a
// platform font from its face, each with its spacing and its picture glyphs.
TEST_F(FontData, RemadeFontsKeepTheirHandlesAndDrawAsBefore) {
    const int data = Make(BuildFntfImage(TwoGlyphs(1, 2, true)));
    ASSERT_NE(data, -1);
    ASSERT_EQ(SetFontSpacingOfHandle(3, data), 0);
    const int platform = CreateFontToHandle("IPAexGothic", 16, 6, 2);
    ASSERT_NE(platform, -1);
    ASSERT_EQ(SetFontSpacingOfHandle(2, platform), 0);
    // A picture as the glyph of 'C': a 5 x 4 white box.
    BASEIMAGE picture = {};
    ASSERT_EQ(CreateXRGB8BaseImage(5, 4, &picture), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) PutImagePixel(&picture, x, y, 255, 255, 255, 255);
    const int graph = GraphFromBaseImage(&picture);
    FreeImageBuffer(&picture);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(AddFontImageGlyph(data, "C", graph, 0, 2, 6), 0);
    const int defaultFont = GetLibraryDefaultFont();
    ASSERT_GT(defaultFont, 0);

    const std::vector<uint32_t> dataBefore = Drawn("ABCA", data), platformBefore = Drawn("Ag", platform),
                                defaultBefore = Drawn("Ag", DEFAULT_FONT_HANDLE);
    ASSERT_GT(Ink(dataBefore), 2 * 48);
    ASSERT_GT(Ink(platformBefore), 0);
    ASSERT_EQ(RecreateAllFontHandles(), 0);
    EXPECT_EQ(GetLibraryDefaultFont(), defaultFont);
    ASSERT_EQ(IsFontHandleValid(data), 1);
    ASSERT_EQ(IsFontHandleValid(platform), 1);
    EXPECT_EQ(GetFontSpacingOfHandle(data), 3);
    EXPECT_EQ(GetFontSpacingOfHandle(platform), 2);
    EXPECT_EQ(Drawn("ABCA", data), dataBefore);
    EXPECT_EQ(Drawn("Ag", platform), platformBefore);
    EXPECT_EQ(Drawn("Ag", DEFAULT_FONT_HANDLE), defaultBefore);
    // The default font is still the one it was, not one made anew.
    EXPECT_EQ(GetLibraryDefaultFont(), defaultFont);
    DeleteFontHandle(data);
    DeleteFontHandle(platform);
    DeleteGraphHandle(graph);
}

// The library's default-font value follows the handle: deleting the font
// clears it at once, and the next use makes a new default font.
TEST_F(FontData, TheDefaultFontValueFollowsItsHandle) {
    const std::vector<uint32_t> before = Drawn("Ag", DEFAULT_FONT_HANDLE);
    const int defaultFont = GetLibraryDefaultFont();
    ASSERT_GT(defaultFont, 0);
    ASSERT_EQ(DeleteFontHandle(defaultFont), 0);
    EXPECT_EQ(GetLibraryDefaultFont(), -1);
    EXPECT_EQ(Drawn("Ag", DEFAULT_FONT_HANDLE), before);
    EXPECT_GT(GetLibraryDefaultFont(), 0);
    EXPECT_NE(GetLibraryDefaultFont(), defaultFont);
}

// Run by the fonts2_fallback entry, whose face list is empty: the built-in
// fallback font is made by a loader job too when the flag is on. Its glyphs
// need the font at once, so the rebuild waits for that job; a watcher frees
// the loader threads once the job is seen waiting.
class FallbackWithLoaderJobs : public FontData {
protected:
    void SetUp() override {
        if (std::getenv("VODOV_TEST_NO_FACES") == nullptr) GTEST_SKIP() << "needs an empty face list";
        FontData::SetUp();
    }
};

TEST_F(FallbackWithLoaderJobs, TheBuiltInFontIsALoaderJob) {
    ASSERT_EQ(IsFallbackFontInUse(), 1);
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    HeldLoaderThreads::HoldAll();
    const int before = GetASyncLoadRecordCount();
    std::atomic<bool> sawJob{false};
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!sawJob && std::chrono::steady_clock::now() < deadline) {
            if (GetASyncLoadRecordCount() > before) sawJob = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        HeldLoaderThreads::Release();
    });
    SetAsyncLoadEnabled(1);
    ResetFonts();
    SetAsyncLoadEnabled(0);
    watcher.join();
    EXPECT_TRUE(sawJob);
    EXPECT_EQ(IsFallbackFontInUse(), 1);
    EXPECT_EQ(MeasureTextWidthWithFont("AB", -1, DEFAULT_FONT_HANDLE), 16);
    StopASyncLoadThreads();
    StopASyncLoad();
}

// The built-in font draws its glyphs with graphs: when they are gone (every
// graph deleted) the next use builds it again, and remaking every font keeps
// it and its glyphs.
class FallbackGlyphs : public FallbackWithLoaderJobs {};

TEST_F(FallbackGlyphs, TheBuiltInFontComesBackWithItsGlyphs) {
    ASSERT_EQ(IsFallbackFontInUse(), 1);
    const std::vector<uint32_t> before = Drawn("Ag", DEFAULT_FONT_HANDLE);
    ASSERT_GT(Ink(before), 0);
    ASSERT_EQ(DeleteAllGraphs(), 0);
    EXPECT_EQ(Drawn("Ag", DEFAULT_FONT_HANDLE), before);
    EXPECT_EQ(IsFallbackFontInUse(), 1);

    const int defaultFont = GetLibraryDefaultFont();
    ASSERT_EQ(RecreateAllFontHandles(), 0);
    EXPECT_EQ(GetLibraryDefaultFont(), defaultFont);
    EXPECT_EQ(Drawn("Ag", DEFAULT_FONT_HANDLE), before);
    EXPECT_EQ(GetLibraryDefaultFont(), defaultFont);
}

TEST_F(FontData, DamagedImagesFail) {
    const std::vector<uint8_t> good = BuildFntfImage(TwoGlyphs(1, 0, false));
    ASSERT_NE(Make(good), -1);
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] = 'X';
    EXPECT_EQ(Make(wrongMagic), -1);
    std::vector<uint8_t> version2 = good;
    version2[4] = 2;
    EXPECT_EQ(Make(version2), -1);
    std::vector<uint8_t> cut(good.begin(), good.end() - 4);  // the last bitmap runs out
    EXPECT_EQ(Make(cut), -1);
    std::vector<uint8_t> manyGlyphs = good;
    manyGlyphs[16] = 0xFF;  // more glyph records than the head holds
    EXPECT_EQ(Make(manyGlyphs), -1);
    std::vector<uint8_t> packedCut = BuildFntfImage(TwoGlyphs(1, 2, true));
    packedCut.resize(packedCut.size() - 3);
    EXPECT_EQ(Make(packedCut), -1);
    EXPECT_EQ(Make(std::vector<uint8_t>(10, 0)), -1);
}

// Narrow text is the program's: a font-data image that names a code page of
// wider units for it is read in the program's own code page instead, so that
// a text ending in one zero byte is never read past its end.
TEST_F(FontData, ACodePageOfWideUnitsNamedByTheImageLeavesNarrowTextToTheProgram) {
    const struct {
        uint16_t named;
        int format;  // what the handle's narrow text is read in
    } cases[] = {{0xFFFF, CharFormatUtf8}, {CharFormatShiftJis, CharFormatShiftJis}, {CharFormatUtf8, CharFormatUtf8},
                 {CharFormatUtf16Le, CharFormatUtf8}, {CharFormatUtf32Le, CharFormatUtf8},
                 {CharFormatUtf32Be, CharFormatUtf8}, {12345, CharFormatUtf8}};
    for (const auto& c : cases) {
        FntfBuild build = TwoGlyphs(1, 0, false);
        build.params.codeFormat = c.named;
        const int font = Make(BuildFntfImage(build));
        ASSERT_NE(font, -1) << c.named;
        EXPECT_EQ(GetFontCharCodeFormatOfHandle(font), c.format) << c.named;
        // Exactly as long as it is: three bytes, the last its end.
        const char* text = "AB";
        EXPECT_EQ(MeasureTextWidthWithFont(text, -1, font), 12) << c.named;
        DeleteFontHandle(font);
    }
}

}  // namespace
