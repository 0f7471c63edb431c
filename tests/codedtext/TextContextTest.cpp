// The text context: construction, copies, line metrics and the palette.
#include <gtest/gtest.h>

#include <memory>

#include "Source/Library/Main/DxBaseImage.h"
#include "game/screen/TextContext.h"

namespace {

// Exercises a text context on its own: its starting values, palette lookups, line bookkeeping and
// copying. Each test builds its own contexts, so the tests share no state and may run in any
// order. Lines are recorded by setting the line number and pen, then calling EndLine, which fills
// the per-line vectors and the widest values.
TEST(TextContextTest, ConstructionValues) {
    TextContext c;
    EXPECT_TRUE(c.workText.empty() && c.text.empty() && c.layoutKey.empty());
    EXPECT_EQ(c.fontSize, 24);
    EXPECT_EQ(c.speed, 240.0);
    EXPECT_EQ(c.edgeColour, -1);
    EXPECT_EQ(c.shadowColour, -1);
    EXPECT_EQ(c.pixelFactor, 1);
    EXPECT_TRUE(c.paletteDirty);
    EXPECT_FALSE(c.showAll || c.choiceMode || c.keyWaitPending || c.autoClose);
    EXPECT_TRUE(c.lineWidths.empty() && c.palette.empty());
    EXPECT_EQ(c.pointSampling, 0);
}

// Indexes from 0 to size - 1 give the stored entry. With two entries, -1 and 2 both fall outside
// and give black, as does index 0 of an empty palette.
TEST(TextContextTest, PaletteOutsideItsEntriesIsBlack) {
    TextContext c;
    const uint32_t black = VoDov::MakeScreenColorValue(0, 0, 0);
    EXPECT_EQ(c.GetPaletteColor(0), black);
    c.palette = {0x112233, 0x445566};
    EXPECT_EQ(c.GetPaletteColor(1), 0x445566u);
    EXPECT_EQ(c.GetPaletteColor(-1), black);
    EXPECT_EQ(c.GetPaletteColor(2), black);
}

TEST(TextContextTest, EndLineKeepsTheWidestPenAndTakesTheLastTopAndSize) {
    TextContext c;
    c.pixelFactor = 4;
    c.line = 1;
    c.penX = 100;
    c.penY = 40;
    c.EndLine(24);
    c.penX = 60;
    c.penY = 42;
    // Ending the same line again keeps width 50, since 60 * 2 / 4 = 30 is narrower, but replaces
    // the top with 42 * 2 / 4 = 21.
    c.EndLine(30);
    ASSERT_EQ(c.lineWidths.size(), 2u);
    EXPECT_EQ(c.lineWidths, (std::vector<int32_t>{0, 50}));
    EXPECT_EQ(c.lineRawWidths, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(c.lineTops, (std::vector<int32_t>{0, 21}));
    EXPECT_EQ(c.lineSizes, (std::vector<int32_t>{0, 30}));
    EXPECT_EQ(c.widestLine, 50);
    EXPECT_EQ(c.widestRawLine, 100);
    // A zero factor (a context never sized by the renderer) divides by one.
    c.pixelFactor = 0;
    c.penX = 300;
    c.EndLine(1);
    EXPECT_EQ(c.lineWidths[1], 600);
}

TEST(TextContextTest, CopiesOwnTheirTextsAndVectors) {
    auto source = std::make_unique<TextContext>();
    source->text = std::string(100, 't');
    source->workText = "work";
    source->palette = {1, 2, 3};
    source->lineWidths = {5};
    source->originX = 3.5f;
    source->fontSlot = 2;
    source->shownBefore = 7.0;
    TextContext copy(*source);
    TextContext assigned;
    CopyTextContextFields(assigned, *source);
    // The source is destroyed before the checks, so a copy that still pointed into its strings or
    // vectors would read freed memory.
    source.reset();
    for (const TextContext* c : {&copy, &assigned}) {
        EXPECT_EQ(c->text, std::string(100, 't'));
        EXPECT_EQ(c->workText, "work");
        EXPECT_EQ(c->palette, (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_EQ(c->lineWidths, (std::vector<int32_t>{5}));
        EXPECT_EQ(c->originX, 3.5f);
        EXPECT_EQ(c->fontSlot, 2);
        EXPECT_EQ(c->shownBefore, 7.0);
    }
    // Copying a context onto itself must leave its text intact.
    CopyTextContextFields(assigned, assigned);
    EXPECT_EQ(assigned.text, std::string(100, 't'));
    assigned = copy;
    EXPECT_EQ(assigned.palette, copy.palette);
}

}  // namespace
