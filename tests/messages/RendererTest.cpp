// The text renderer: layout metrics, the typewriter, codes, colours, icons,
// ruby and the sizes of fonts, drawn on the software screen.
#include "MessagesSupport.h"

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/screen/MessageText.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextContext.h"
#include "game/screen/TextResources.h"

#include <gtest/gtest.h>

namespace {

using MessagesTest::Block;
using Renderer = MessagesTest::Stage;

uint32_t Pixel(int x, int y) { return Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y); }

// The leftmost column with ink between rows top and bottom, -1 none.
int LeftmostInk(int top, int bottom) {
    // Columns are the outer loop, so the first pixel found is in the leftmost inked column,
    // whatever its row.
    for (int x = 0; x < 640; ++x)
        for (int y = top; y < bottom; ++y)
            if (Pixel(x, y) != 0) return x;
    return -1;
}

int CountColour(uint32_t colour, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += Pixel(x, y) == colour;
    return n;
}

// Runs the pass with false at angle 0 and scale 1. It records the line widths, line tops, pen and
// read position that the tests check, and it comes before DrawAll on the same context.
void Layout(TextContext& c, const std::string& text) {
    c.text = text;
    DrawMessageText(c, false, 0.0, 1.0, 1.0);
}

// The shown count is far above the length of the test texts, so the typewriter holds nothing back.
// Wait and key-wait blocks still stop the drawing.
void DrawAll(TextContext& c) {
    c.shown = 1000000.0;
    DrawMessageText(c, true, 0.0, 1.0, 1.0);
}

TEST_F(Renderer, EmptyTextKeepsEveryField) {
    TextContext c;
    // The pen and the key get values that no layout of an empty text would give, so a pass that
    // reset or rebuilt the context would show.
    c.penX = 77;
    c.layoutKey = "old";
    DrawMessageText(c, true, 0.0, 1.0, 1.0);
    DrawMessageText(c, false, 0.0, 1.0, 1.0);
    EXPECT_EQ(c.penX, 77);
    EXPECT_EQ(c.layoutKey, "old");
    EXPECT_TRUE(c.lineWidths.empty());
    EXPECT_EQ(Inked(0, 0, 640, 480), 0);
}

TEST_F(Renderer, TwoLinesRecordTheirWidthsAndTops) {
    TextContext c;
    Layout(c, "AB\nC");
    ASSERT_EQ(c.lineWidths.size(), 2u);
    ASSERT_EQ(c.lineTops.size(), 2u);
    EXPECT_GT(c.lineWidths[0], c.lineWidths[1]);
    EXPECT_GT(c.lineWidths[1], 0);
    // Size 22 on a 640-wide screen, line spacing 6 x 32 / 32.
    EXPECT_EQ(c.lineTops[0], 0);
    // This comes to 28: the text size 22 and the spacing of 6, with the doubling and halving
    // cancelling out.
    EXPECT_EQ(c.lineTops[1], (22 * 2 / 2 + 6) * 2 / 2);
    EXPECT_EQ(c.widestLine, c.lineWidths[0]);
    int32_t w = 0, h = 0;
    MeasureMessageText(c, w, h);
    EXPECT_EQ(w, c.lineWidths[0]);
    // The height runs to the bottom of the last line, without spacing below it.
    EXPECT_EQ(h, c.lineTops[1] + c.lineSizes[1]);
}

TEST_F(Renderer, ASpeedBlockLimitsTheFirstFramesReveal) {
    struct Case {
        size_t at;
        double speed;
    } cases[] = {{40, 240.0}, {2, 90.0}};
    // The block asks for speed 300, but the layout leaves a lower one that depends on how many
    // letters stand before it. At speed / 30 units a frame, 240 reveals eight units and 90 reveals
    // three.
    for (const Case& k : cases) {
        TextContext c;
        Layout(c, std::string(k.at, 'a') + Block(12, 300) + "b");
        EXPECT_EQ(c.speed, k.speed) << k.at;
    }
}

TEST_F(Renderer, CentredAndRightAlignedLinesMoveByTheirShortfall) {
    int left[3];
    int32_t shortfall = 0;
    for (int align = 0; align < 3; ++align) {
        ClearScreen();
        TextContext c;
        c.originX = 20;
        c.originY = 20;
        // Codes 19, 20 and 21 align left, centred and right, in the order of the left array.
        Layout(c, Block(19 + align) + "MMMM\nM");
        DrawAll(c);
        // The first line covers rows 20 to 41 and the second starts at row 20 + 28 = 48, so rows
        // 50 to 99 hold ink of the single M only.
        left[align] = LeftmostInk(50, 100);
        ASSERT_EQ(c.lineRawWidths.size(), 2u);
        // The M line's gap to the widest line. The text is the same in each round, so the value of
        // the last round serves for all three.
        shortfall = c.widestRawLine - c.lineRawWidths[1];
    }
    ASSERT_GT(shortfall, 0);
    ASSERT_GE(left[0], 20);
    EXPECT_EQ(left[1] - left[0], shortfall / 2);
    EXPECT_EQ(left[2] - left[0], shortfall);
}

TEST_F(Renderer, TextFarOffTheScreenDrawsNothingAndStaysDefined) {
    // A string picture at a position from a variable: the sanitizer build
    // fails on a pen position past the int range.
    struct Case {
        float origin;
        double angle, scale;
    } cases[] = {{-3e9f, 0.0, 1.0}, {3e9f, 0.0, 1.0}, {-3e9f, 0.5, 1.0}, {3e9f, 0.0, 2.0}, {-1e38f, 0.5, 2.0}};
    for (const Case& k : cases) {
        ClearScreen();
        TextContext c;
        c.originX = c.originY = k.origin;
        c.text = "WW";
        DrawMessageText(c, false, k.angle, k.scale, k.scale);
        c.shown = 1000000.0;
        DrawMessageText(c, true, k.angle, k.scale, k.scale);
        EXPECT_EQ(Inked(0, 0, 640, 480), 0) << k.origin << " " << k.angle;
    }
}

TEST_F(Renderer, FastForwardMovesTheShownCountUntilItsEnd) {
    TextContext c;
    Layout(c, Block(32) + "ABCDEF" + Block(11) + "GH");
    c.shown = 1.0;  // just the first block
    DrawMessageText(c, true, 0.0, 1.0, 1.0);
    // The count starts at 1 and gains the six letters A to F. G and H stand after the end block
    // and are not added.
    EXPECT_EQ(c.shown, 7.0);  // every character up to the end block
}

TEST_F(Renderer, AShortWaitStopsOnceForSixteenFrames) {
    TextContext c;
    c.originX = c.originY = 10;
    Layout(c, "A" + Block(14) + "B");
    // Far more than the text needs, so only the wait block can stop the drawing.
    c.shown = 100.0;
    DrawMessageText(c, true, 0.0, 1.0, 1.0);
    EXPECT_EQ(c.waitFrames, 16);
    // The letter takes one byte and a block without a value three, which makes 4. The B then
    // brings the position to 5.
    EXPECT_EQ(c.readPos, 4);  // stopped just after the block
    c.waitFrames = 0;         // the window has counted it down
    DrawMessageText(c, true, 0.0, 1.0, 1.0);
    EXPECT_EQ(c.waitFrames, 0);  // the same block does not wait again
    EXPECT_EQ(c.readPos, 5);
}

TEST_F(Renderer, ColoursPastThePaletteTakeItsLastAndAnEmptyPaletteIsBlack) {
    TextContext c;
    c.originX = c.originY = 10;
    // The stage's palette has three colours, so index 50 falls back to index 2, the green
    // 0x00FF00.
    Layout(c, Block(2, 50) + "WW");
    DrawAll(c);
    EXPECT_EQ(c.colour, 2);
    EXPECT_GT(CountColour(0x00FF00, 0, 0, 100, 60), 20);
    ClearScreen();
    SetPalette({});
    // A new context, so that no colours taken from the earlier palette can remain in it.
    TextContext d;
    d.originX = d.originY = 10;
    Layout(d, "WW");
    DrawAll(d);
    // Text drawn in black on the cleared screen leaves no pixel that Inked counts.
    EXPECT_EQ(Inked(0, 0, 100, 60), 0);
}

// An outline or shadow colour reaches the last entry of a full palette:
// \cE[9999] and \cS[9999] draw in colour 9999, not its neighbour.
TEST_F(Renderer, EdgeAndShadowColoursReachTheLastOfTenThousand) {
    // Entries 9998 and 9999 differ from each other and from the white of the rest, so being off by
    // one shows as the wrong colour. The blocks carry the colour number plus one: 10000 selects
    // entry 9999.
    std::vector<uint32_t> palette(10000, 0xFFFFFF);
    palette[9998] = 0xFF0000;
    palette[9999] = 0x0000FF;
    SetPalette(palette);
    struct Case {
        std::string codes;
        uint32_t drawn, absent;
    } cases[] = {
        {Block(35, 2) + Block(33, 9999 + 1), 0x0000FF, 0xFF0000},
        {Block(35, 2) + Block(33, 9998 + 1), 0xFF0000, 0x0000FF},
        {Block(40) + Block(36, 9999 + 1), 0x0000FF, 0xFF0000},
        {Block(40) + Block(36, 9998 + 1), 0xFF0000, 0x0000FF},
    };
    for (const Case& k : cases) {
        ClearScreen();
        TextContext c;
        c.originX = c.originY = 10;
        Layout(c, k.codes + "WW");
        DrawAll(c);
        EXPECT_GT(CountColour(k.drawn, 0, 0, 120, 80), 5) << std::hex << k.drawn;
        // The neighbouring entry's colour must not appear at all, not even in a few pixels.
        EXPECT_EQ(CountColour(k.absent, 0, 0, 120, 80), 0) << std::hex << k.drawn;
    }
}

TEST_F(Renderer, IconsDrawAtThePenAndBadNumbersDrawNothing) {
    // The pictures have to exist before LoadIconList runs. No picture is written for number 2, so
    // that case is a valid number without an icon.
    MessagesTest::WriteImage("BasicData/icon001.png", 8, 6, 0xFF0000);
    MessagesTest::WriteImage("BasicData/icon9999.png", 8, 6, 0xFF0000);
    LoadIconList();
    struct Case {
        int32_t number;
        bool drawn;
    } cases[] = {{1, true}, {2, false}, {9999, true}, {10000, false}, {262143, false}};
    for (const Case& k : cases) {
        ClearScreen();
        TextContext c;
        c.originX = 30;
        c.originY = 40;
        Layout(c, Block(22, k.number));
        DrawAll(c);
        // A drawn icon moves the pen by its width of 8, and its 8 x 6 pixels make the 48 counted
        // below. A number that draws nothing leaves the pen where it was.
        EXPECT_EQ(c.penX, k.drawn ? 8 : 0) << k.number;
        EXPECT_EQ(CountColour(0xFF0000, 0, 0, 640, 480), k.drawn ? 48 : 0) << k.number;
        if (k.drawn) {
            EXPECT_EQ(Pixel(30, 40), 0xFF0000u);  // the icon alone makes the line
        }
    }
}

TEST_F(Renderer, RubyIsDrawnInColourThirteenOverItsBase) {
    // Fourteen entries make 13 the last index. Only that entry is blue, so blue pixels can come
    // from the ruby alone.
    std::vector<uint32_t> palette(14, 0xFFFFFF);
    palette[13] = 0x0000FF;
    SetPalette(palette);
    GameScreenState.textValue2 = 10;
    struct Case {
        const char* base;
        const char* ruby;
    } cases[] = {{"A", "abcdefgh"}, {"MMMM", "b"}};
    // The first case has a ruby longer than its base, the second one shorter. In both, the pen may
    // advance only by the base and the X after it.
    for (const Case& k : cases) {
        ClearScreen();
        TextContext plain;
        Layout(plain, k.base);
        TextContext c;
        c.originX = 50;
        c.originY = 100;
        Layout(c, Block(9) + k.base + "," + k.ruby + "]X");
        DrawAll(c);
        const int32_t baseWidth = plain.penX;
        TextContext x;
        Layout(x, "X");
        EXPECT_EQ(c.penX, baseWidth + x.penX) << k.ruby;  // the ruby does not move the pen
        EXPECT_GT(CountColour(0x0000FF, 0, 60, 640, 110), 5) << k.ruby;
        // The base line starts at row 100, so the ruby may reach at most ten rows into it.
        EXPECT_EQ(CountColour(0x0000FF, 0, 110, 640, 480), 0) << k.ruby;
    }
}

// A ruby's base characters count two shown units at most, as plain text
// does; the ruby text itself counts nothing from version 230 on, and before
// it counts byte for byte. The "A" after the ruby appears when the reveal
// reaches its units, not one unit before.
TEST_F(Renderer, ARubyBaseCountsItsCharactersAsPlainText) {
    struct Case {
        int16_t version;
        std::string text;
        int32_t units;  // shown units up to and including the "A"
    } const cases[] = {
        {230, Block(9) + "\xE6\xBC\xA2\xE5\xAD\x97,\xE3\x81\x8B\xE3\x81\xAA]A", 3},
        {229, Block(9) + "\xE6\xBC\xA2\xE5\xAD\x97,\xE3\x81\x8B\xE3\x81\xAA]A", 20},
        {230, Block(9) + "ab,c]A", 1},
        {229, Block(9) + "ab,c]A", 9},
    };
    TextContext a;
    Layout(a, "A");
    // The width of a lone A, used below to find the columns of the A that ends each text.
    const int32_t widthA = a.penX;
    for (const Case& k : cases) {
        GameBasicData.numberSettings[15] = k.version;
        TextContext c;
        c.originX = 50;
        c.originY = 100;
        Layout(c, k.text);
        // Shown units are the bytes read less those in codeBytes, the bytes that the typewriter
        // does not count.
        EXPECT_EQ(c.readPos - c.codeBytes, k.units) << k.version << " " << k.text;
        const int32_t right = c.originX + c.penX;
        // Draws one unit short of the A and then exactly at it: for the first case 2 and 3.
        for (int32_t shown : {k.units - 1, k.units}) {
            ClearScreen();
            c.shown = shown;
            DrawMessageText(c, true, 0.0, 1.0, 1.0);
            // The A is the last thing drawn, so it ends at the pen. The box covers its columns
            // except the first, and 40 rows from the line's top.
            const int ink = Inked(right - widthA + 1, c.originY, right, c.originY + 40);
            if (shown < k.units) EXPECT_EQ(ink, 0) << k.version << " " << k.text << " at " << shown;
            else EXPECT_GT(ink, 0) << k.version << " " << k.text << " at " << shown;
        }
    }
}

TEST_F(Renderer, OldDataMovesNoPenDownForALeadingLineFeed) {
    struct Case {
        int16_t version;
        // With version 202 the line after the leading line feed stays at the top. With 306 it
        // moves down by 22, the text size without the spacing of 6 that
        // TwoLinesRecordTheirWidthsAndTops sees after a line with text.
        int32_t top;
    } cases[] = {{202, 0}, {306, 22}};
    for (const Case& k : cases) {
        GameBasicData.numberSettings[15] = k.version;
        TextContext c;
        Layout(c, "\nA");
        ASSERT_EQ(c.lineTops.size(), 2u);
        EXPECT_EQ(c.lineTops[1], k.top) << k.version;
    }
}

TEST_F(Renderer, FontPixelsFollowMagnificationAndResolution) {
    GameScreenState.defaultTextSize = 24;
    struct Case {
        // Both results grow with the magnification and shrink with the resolution. Size 24 at
        // magnification 2 gives 24 * 2 = 48 pixels and factor 4, and at resolution 200 it gives 24
        // * 100 / 200 = 12 pixels and factor 1.
        int32_t magnification, resolution, fontPixels, pixelFactor;
    } cases[] = {{2, 100, 48, 4}, {1, 200, 12, 1}, {1, 100, 24, 2}};
    for (const Case& k : cases) {
        WindowMagnification = k.magnification;
        TextResolution = k.resolution;
        // Drops the fonts of the case before, so that only this layout can supply the size looked
        // up below.
        ClearFontHandleCache();
        TextContext c;
        Layout(c, "A");
        EXPECT_EQ(c.pixelFactor, k.pixelFactor);
        EXPECT_GT(GameTextResources.FontAt(0, 0, 0, k.fontPixels), 0) << k.fontPixels;
    }
    WindowMagnification = 1;
    TextResolution = 100;
}

TEST_F(Renderer, BrokenBlocksAreLaidOutAsPlainItems) {
    const std::string cases[] = {
        "A\x01",                         // cut after the mark
        "A\x01\x06",                     // cut after the length
        "A\x01\x06\x02\x05\x05\x05\x01",  // digits below 14
        "A\x01\x09\x02\x10\x10",          // length past the end
        std::string("A\x01\x05\x22\x0E\x0E\x0E", 7),  // icon code with a wrong length
        std::string("A\x01\x02\x1C", 4),                 // a code without a shape, its digits past the end
    };
    for (const std::string& text : cases) {
        TextContext c;
        c.originX = c.originY = 10;
        Layout(c, text);
        DrawAll(c);
        EXPECT_EQ(c.colour, 0);
        // The read position must land exactly on the end of the text: a broken block neither stops
        // the reading early nor carries it past the last byte.
        EXPECT_EQ(c.readPos, static_cast<int32_t>(text.size()));
        // The units shown are the bytes read less codeBytes, so a negative value would count more
        // units than there are bytes.
        EXPECT_GE(c.codeBytes, 0);
    }
}

TEST_F(Renderer, DecodedValuesAreClampedToTheirRanges) {
    // This icon exists so that a number wrongly pulled back to 9999 would show: it would move the
    // pen by 4 pixels. A number too large has to draw nothing, while the edge size of 4000 is
    // brought down to 9.
    MessagesTest::WriteImage("BasicData/icon9999.png", 4, 4, 0xFF0000);
    LoadIconList();
    TextContext c;
    // The leading digit is not reduced: 63 + 14 gives more than four digits.
    std::string icon = "\x01\x05\x16";
    icon += static_cast<char>(63 + 14);
    icon += static_cast<char>(63 + 14);
    icon += static_cast<char>(63 + 14);
    Layout(c, icon + Block(35, 4000));
    EXPECT_EQ(c.edgeSize, 9);
    EXPECT_EQ(c.penX, 0);  // no icon: not the last one, 9999
}

TEST_F(Renderer, RubySizePassesTheSizeRule) {
    // A ruby size far beyond any usable font. It has to end as a font of 128 pixels, and no list
    // in the handle table may grow past 500 entries.
    GameScreenState.textValue2 = 100000;
    TextContext c;
    c.originX = c.originY = 200;
    Layout(c, Block(9) + "A,b]");
    DrawAll(c);
    for (const std::vector<int32_t>& list : GameTextResources.fontHandleTable) EXPECT_LE(list.size(), 500u);
    EXPECT_GT(GameTextResources.FontAt(0, 0, 0, 128), 0);
}

TEST_F(Renderer, SoftwareDrawingSkipsTheFontCheck) {
    ASSERT_EQ(SoftModeFlag, 0);
    TextContext c;
    c.originX = c.originY = 10;
    Layout(c, "WW");
    DrawAll(c);
    EXPECT_GT(Inked(0, 0, 100, 60), 20);
    // SetUp empties the error text, so anything in it here would come from this layout and
    // drawing.
    EXPECT_EQ(LastErrorText, "");
}

TEST_F(Renderer, AKeyWaitHoldsTheRestUntilCleared) {
    TextContext c;
    c.originX = c.originY = 10;
    Layout(c, "A" + Block(15) + "B");
    DrawAll(c);
    EXPECT_TRUE(c.keyWaitPending);
    EXPECT_EQ(c.keyWaitPos, 4);
    // Only the A is on the screen at this point. After the flag is cleared, the second drawing
    // passes the same block and adds the B, so the ink must grow.
    const int ink = Inked(0, 0, 640, 480);
    c.keyWaitPending = false;
    // Without this the first drawing would still be on the screen, and the second count would not
    // stand for one drawing alone.
    ClearScreen();
    DrawAll(c);
    EXPECT_FALSE(c.keyWaitPending);
    EXPECT_GT(Inked(0, 0, 640, 480), ink);
}

TEST_F(Renderer, AContextGivesTheDefaultFontTheGamesKindAndThickness) {
    // Nothing is laid out with this context: making it is the step under test. It has to come
    // before the default font is refreshed, since the font's state is read back from the handle
    // after that.
    TextContext c;
    ASSERT_EQ(VoDov::RefreshDefaultFont(), 0);
    const int font = VoDov::GetLibraryDefaultFont();
    ASSERT_NE(font, -1);
    int32_t size = 0, thickness = 0, kind = 0, charSet = 0, edge = 0, italic = 0;
    char16_t face[256] = {};
    ASSERT_EQ(VoDov::GetFontStateOfHandle(face, &size, &thickness, font, &kind, &charSet, &edge, &italic), 0);
    EXPECT_EQ(kind, 34);
    EXPECT_EQ(thickness, 5);
}

}  // namespace
