// Texture glyph caches on a pretended hardware device: the layout, the graph
// with its edge half, and the graph lost with the device made again.
#include "GraphicsTestSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsHandle.h"

#include <gtest/gtest.h>

using namespace VoDov;

namespace {

// The base fixture comes up first and goes down last, with the library started in between. The
// device and the cache settings must be in place before a test makes a font, because the font's
// cache is laid out when it is created.
class FontTextures : public GraphicsTest::GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        SelectCharCodeFormat(CharFormatUtf8);
        Start();
        UseRecordingDevice(2, 4096, 1);
        SetFontTextureCacheUse(1);
        SetFontCacheCharCount(250);
    }
    void TearDown() override {
        SetFontCacheCharCount(0);
        GraphicsFixture::TearDown();
    }
};

TEST_F(FontTextures, LayoutGraphAndEdgeHalf) {
    struct Case {
        int kind, edge, textureBits;
    } cases[] = {{0, 0, 16}, {2, 0, 32}, {35, 2, 32}};
    for (const Case& c : cases) {
        const int font = CreateFontToHandle("DejaVu Sans", 16, 6, c.kind, 5, c.edge);
        ASSERT_NE(font, -1) << c.kind;
        FontHandleData* record = GetFontHandleRecord(font);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->inTexture, 1) << c.kind;
        // Bit 0 of the kind marks an edged font: 35 is odd, 0 and 2 are not.
        const int edged = c.kind & 1;
        int width = 0, height = 0;
        // An edged font keeps body and edge side by side in one image, so its layout gets half the
        // width: two halves of at most 2048 still fit the 4096 limit.
        const int cells = LayoutFontTexture(record->params.cellSize, 250, 0, edged ? 2048 : 4096, 4096, &width, &height);
        EXPECT_GE(cells, 250);
        EXPECT_EQ(record->capacity, cells);
        EXPECT_EQ(record->cacheWidth, width);
        EXPECT_EQ(record->cacheHeight, height);
        EXPECT_EQ(record->cacheRows, height / record->params.cellSize);
        EXPECT_EQ(record->textureBits, c.textureBits);
        EXPECT_EQ(record->cacheImage.Width, (edged ? 2 : 1) * width);
        EXPECT_EQ(record->cacheImage.Height, height);
        EXPECT_EQ(record->memCache, nullptr);
        EXPECT_EQ(record->graphPending, 0);
        EXPECT_EQ(IsGraphHandleValid(record->cacheGraph), 1);
        int graphWidth = 0, graphHeight = 0;
        GetGraphDimensions(record->cacheGraph, &graphWidth, &graphHeight);
        EXPECT_EQ(graphWidth, (edged ? 2 : 1) * width);
        EXPECT_EQ(record->textureWidth, static_cast<float>(graphWidth));
        EXPECT_EQ(record->edgeGraph != -1, edged == 1);
        if (edged) {
            // The edge graph spans a single half, while the cache graph spans both.
            GetGraphDimensions(record->edgeGraph, &graphWidth, &graphHeight);
            EXPECT_EQ(graphWidth, width);
        }
        // One entry exists past the last cell, and it owns no slot.
        EXPECT_EQ(record->glyphs[record->capacity].slot, -1);
        // Cells fill a column downwards before the next begins, so the entry numbered cacheRows is
        // the first in column 1.
        EXPECT_EQ(record->glyphs[record->cacheRows].column, 1);
        DeleteFontHandle(font);
    }
}

TEST_F(FontTextures, LostGraphIsMadeAgain) {
    const int font = CreateFontToHandle("DejaVu Sans", 16, 6, 0, 5);
    FontHandleData* record = GetFontHandleRecord(font);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->inTexture, 1);
    // A non-zero slot stands for glyphs already cached, so that the reset to 0 below can be seen.
    record->nextSlot = 9;
    DeleteGraphHandle(record->cacheGraph);  // as a lost device does
    // Deleting the graph raises this flag in the font's record, and the flag is what makes the
    // next call build a graph.
    EXPECT_EQ(record->graphPending, 1);
    ASSERT_EQ(CreateGlyphCacheGraph(record, nullptr), 0);
    EXPECT_EQ(record->graphPending, 0);
    EXPECT_EQ(IsGraphHandleValid(record->cacheGraph), 1);
    EXPECT_EQ(record->nextSlot, 0);  // the new graph is empty
    EXPECT_EQ(CreateGlyphCacheGraph(record, nullptr), 0);  // nothing pending: nothing done
}

// A cell larger than the device's textures leaves a texture without a slot:
// the cache goes to memory instead.
TEST_F(FontTextures, CellBeyondTheTextureGoesToMemory) {
    // Replaces the fixture's device before the font is made, now with a texture limit of 32.
    UseRecordingDevice(2, 32, 1);
    const int font = CreateFontToHandle("DejaVu Sans", 16, 6, 0, 5);
    FontHandleData* record = GetFontHandleRecord(font);
    ASSERT_NE(record, nullptr);
    // The test means something only while the cell really exceeds that limit.
    ASSERT_GT(record->params.cellSize, 32);
    EXPECT_EQ(record->inTexture, 0);
    EXPECT_EQ(record->cacheGraph, -1);
    EXPECT_EQ(record->capacity, 250);
    // In memory the cells form one column, so rows and capacity are equal.
    EXPECT_EQ(record->cacheRows, 250);
    EXPECT_NE(record->memCache, nullptr);
}

}  // namespace
