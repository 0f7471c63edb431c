// The glyph cache fill on synthetic bitmaps: edge stamps in memory and
// texture caches, the level rules, clipping of oversized boxes, and the
// batching of a string's characters.
#include "GraphicsTestSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxFontCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace VoDov;

namespace {

class GlyphCache : public GraphicsTest::GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        SelectCharCodeFormat(CharFormatUtf8);
        Start();
        SetFontTextureCacheUse(1);
        SetFontCacheCharCount(0);
    }
    void TearDown() override {
        SetFontCacheCharCount(0);
        GraphicsFixture::TearDown();
    }
    FontHandleData* Make(int kind, int edge) {
        const int font = CreateFontToHandle("DejaVu Sans", 16, 6, kind, 5, edge);
        EXPECT_NE(font, -1);
        return GetFontHandleRecord(font);
    }
    static uint8_t MemByte(FontHandleData* f, const GlyphRecord& g, int x, int y) {
        return f->memCache[static_cast<size_t>(g.row * f->params.cellSize + y) * f->memPitch + x];
    }
};

TEST_F(GlyphCache, OnePixelEdgeInMemoryTakesFourNeighbours) {
    FontHandleData* f = Make(1, 1);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->inTexture, 0);
    GlyphRecord& g = f->glyphs[3];
    const uint8_t bits[4] = {0x80, 0, 0, 0};
    ASSERT_EQ(WriteGlyphToCache(f, &g, 'x', 0, 1, 0, bits, 1, 1, 4, 0, 0, 8, 1), 0);
    const uint8_t want[3][3] = {{0, 2, 0}, {2, 1, 2}, {0, 2, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(MemByte(f, g, x, y), want[y][x]) << x << "," << y;
    EXPECT_EQ(g.width, 3);
    EXPECT_EQ(g.advance, 10);
    EXPECT_EQ(f->direct['x'].glyph, &g);
}

TEST_F(GlyphCache, NibbleEdgeOfLevelNine) {
    FontHandleData* f = Make(19, 2);
    ASSERT_NE(f, nullptr);
    GlyphRecord& g = f->glyphs[0];
    const uint8_t level[4] = {9, 0, 0, 0};
    ASSERT_EQ(WriteGlyphToCache(f, &g, 'y', 0, 1, 6, level, 1, 1, 4, 0, 0, 8, 1), 0);
    EXPECT_EQ(MemByte(f, g, 2, 2) & 15, 8);
    int raised = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) raised += (MemByte(f, g, x, y) >> 4) >= 8;
    EXPECT_EQ(raised, 21);
    // A memory cache of this kind takes only 17-level sources.
    EXPECT_EQ(WriteGlyphToCache(f, &f->glyphs[1], 'z', 0, 1, 0, level, 1, 1, 4, 0, 0, 8, 1), -1);
    EXPECT_EQ(f->glyphs[1].valid, 0);
    EXPECT_EQ(f->direct['z'].present, 0);
}

TEST_F(GlyphCache, OversizedBoxStaysInItsCell) {
    FontHandleData* f = Make(2, 0);
    ASSERT_NE(f, nullptr);
    const int cell = f->params.cellSize;
    std::vector<uint8_t> big(400 * 400, 16);
    GlyphRecord& last = f->glyphs[f->capacity - 1];
    ASSERT_EQ(WriteGlyphToCache(f, &last, 'W', 0, 1, 6, big.data(), 400, 400, 400, -50, -50, 400, 1), 0);
    EXPECT_LE(last.width, cell);
    EXPECT_LE(last.height, cell);
    // The cell before it is untouched.
    GlyphRecord& before = f->glyphs[f->capacity - 2];
    for (int x = 0; x < cell; ++x) EXPECT_EQ(MemByte(f, before, x, cell - 1), 0);
}

TEST_F(GlyphCache, TextureEdgeAndLevels) {
    UseRecordingDevice(2, 4096, 1);
    SetFontCacheCharCount(64);
    FontHandleData* edged = Make(1, 1);
    ASSERT_NE(edged, nullptr);
    ASSERT_EQ(edged->inTexture, 1);
    const uint8_t bits[4] = {0x80, 0, 0, 0};
    GlyphRecord& g = edged->glyphs[0];
    ASSERT_EQ(WriteGlyphToCache(edged, &g, 'x', 0, 1, 0, bits, 1, 1, 4, 0, 0, 8, 1), 0);
    int edges = 0, bodies = 0;
    const int cell = edged->params.cellSize;
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) {
            int r, gr, b, a;
            GetBaseImagePixelChannels(&edged->cacheImage, x, y, &r, &gr, &b, &a);
            bodies += a != 0;
            GetBaseImagePixelChannels(&edged->cacheImage, x + edged->cacheWidth, y, &r, &gr, &b, &a);
            edges += a != 0;
        }
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(edges, 8);
    EXPECT_EQ(edged->dirty, 1);
    EXPECT_EQ(FlushGlyphCacheTexture(edged), 0);
    EXPECT_EQ(edged->dirty, 0);

    FontHandleData* smooth = Make(34, 0);
    ASSERT_NE(smooth, nullptr);
    ASSERT_EQ(smooth->textureBits, 32);
    struct Case {
        uint8_t row;
        int alpha;
    } cases[] = {{0xF0, 127}, {0xFF, 255}, {0x00, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> block(8 * 4, 0);
        for (int y = 0; y < 8; ++y) block[y * 4] = c.row;
        GlyphRecord& s = smooth->glyphs[1];
        ASSERT_EQ(WriteGlyphToCache(smooth, &s, 'q', 0, 1, 2, block.data(), 8, 8, 4, 0, 0, 64, 1), 0);
        int r, gr, b, a;
        GetBaseImagePixelChannels(&smooth->cacheImage, s.column * smooth->params.cellSize + 1,
                                  s.row * smooth->params.cellSize + 1, &r, &gr, &b, &a);
        EXPECT_EQ(a, c.alpha) << int{c.row};
        EXPECT_EQ(r, 255);
        EXPECT_EQ(s.advance, 8);
    }
}

// With a device that offers palette textures the texture caches hold palette
// indexes: 16 entries for plain kinds, 256 for smooth ones.
TEST_F(GlyphCache, PaletteTextureCachesHoldLevelIndexes) {
    UseRecordingDevice(2, 4096, 1);
    GraphicsSystem.paletteTexturesUsable = 1;
    SetFontCacheCharCount(64);
    struct Palette {
        int kind, entries, alphaOfEntry1;
    };
    for (const Palette p : {Palette{0, 16, 17}, Palette{34, 256, 1}, Palette{1, 16, 17}, Palette{35, 256, 1}}) {
        SCOPED_TRACE(p.kind);
        FontHandleData* f = Make(p.kind, p.kind & 1);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->inTexture, 1);
        EXPECT_NE(f->cacheGraph, -1);
        EXPECT_EQ(f->cacheImage.Format.BytesPerPixel, 1);
        EXPECT_EQ(f->cacheImage.Format.HighestPaletteIndex, p.entries - 1);
        const ColorPaletteEntry& one = f->cacheImage.Format.Palette[1];
        EXPECT_EQ(one.Alpha, p.alphaOfEntry1);
        EXPECT_EQ(one.Red, 255);
        EXPECT_EQ(f->cacheImage.Format.Palette[p.entries - 1].Alpha, 255);
    }

    // One source pixel (type 2: one 8 x 8 block) and the index it becomes.
    struct Case {
        int kind, sourceType, level, index;
    } cases[] = {
        {0, 0, 1, 15},      // ink: the last entry
        {0, 6, 9, 8},       // 17 levels into 16 entries: L - 1
        {0, 6, 16, 15},
        {0, 7, 20, 4},      // 65 levels into 16: L / 4 - 1 ...
        {0, 7, 3, 0},       // ... 0 below 5
        {0, 8, 200, 12},    // 256 levels into 16: v / 16
        {34, 6, 9, 143},    // 17 levels into 256: 16 L - 1
        {34, 7, 20, 79},    // 65 levels into 256: 4 L - 1
        {34, 8, 200, 200},  // 256 levels as they are
        {34, 2, 32, 127},   // half a block of 64 bits, 65 levels in a 32-bit texture
        {1, 7, 20, 5},      // edged: 65 levels into 16 by L / 4
        {35, 7, 20, 79},
        {1, 0, 1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.sourceType << " level " << c.level);
        FontHandleData* f = Make(c.kind, c.kind & 1);
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> bitmap(8 * 8, 0);
        int width = 1, height = 1, pitch = 1;
        if (c.sourceType == 0) {
            bitmap[0] = 0x80;
        } else if (c.sourceType == 2) {
            width = height = pitch = 8;
            for (int y = 0; y < 8; ++y) bitmap[static_cast<size_t>(y) * 8] = 0xF0;  // 32 of 64 bits
        } else {
            bitmap[0] = static_cast<uint8_t>(c.level);
        }
        GlyphRecord& g = f->glyphs[2];
        ASSERT_EQ(WriteGlyphToCache(f, &g, 'p', 0, 1, c.sourceType, bitmap.data(), width, height, pitch, 0, 0, 8, 1), 0);
        const int cell = f->params.cellSize;
        const int inner = 1 + (c.kind & 1);  // the border, then the edge
        const int x = g.column * cell + inner, y = g.row * cell + inner;
        const auto* pixels = static_cast<const uint8_t*>(f->cacheImage.Pixels);
        EXPECT_EQ(int{pixels[static_cast<size_t>(y) * f->cacheImage.Pitch + x]}, c.index);
        EXPECT_EQ(int{pixels[static_cast<size_t>(y) * f->cacheImage.Pitch + x + 1]}, 0);  // beside it: empty
        if (c.kind & 1) {
            // The edge plane marks the neighbour to the right.
            EXPECT_NE(int{pixels[static_cast<size_t>(y) * f->cacheImage.Pitch + x + 1 + f->cacheWidth]}, 0);
        }
        EXPECT_EQ(FlushGlyphCacheTexture(f), 0);
    }
}

// Oversampled bitmaps (4 x 4 and 8 x 8 bits a pixel): each pixel counts every
// set bit of its block, also in the part blocks at the right and bottom edges.
TEST_F(GlyphCache, OversampledPixelsCountEveryBitOfTheirBlock) {
    UseRecordingDevice(2, 4096, 1);
    GraphicsSystem.paletteTexturesUsable = 1;
    SetFontCacheCharCount(64);
    FontHandleData* f = Make(34, 0);
    ASSERT_NE(f, nullptr);
    constexpr int width = 21, height = 19, pitch = 4;
    std::vector<uint8_t> bitmap(static_cast<size_t>(pitch) * height);
    uint32_t seed = 99;
    for (uint8_t& b : bitmap) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const auto bit = [&](int x, int y) { return (bitmap[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1; };
    for (const int type : {1, 2}) {
        SCOPED_TRACE(type);
        const int w = type == 1 ? 4 : 8;
        GlyphRecord& g = f->glyphs[type];
        ASSERT_EQ(WriteGlyphToCache(f, &g, 'a' + type, 0, 1, type, bitmap.data(), width, height, pitch, 0, 0, 8, 1), 0);
        const auto* pixels = static_cast<const uint8_t*>(f->cacheImage.Pixels);
        for (int oy = 0; oy * w < height; ++oy)
            for (int ox = 0; ox * w < width; ++ox) {
                int count = 0;
                for (int y = oy * w; y < std::min(oy * w + w, height); ++y)
                    for (int x = ox * w; x < std::min(ox * w + w, width); ++x) count += bit(x, y);
                const int level = type == 1 ? 4 * count : count;  // 65 levels
                const int x = g.column * f->params.cellSize + 1 + ox, y = g.row * f->params.cellSize + 1 + oy;
                EXPECT_EQ(int{pixels[static_cast<size_t>(y) * f->cacheImage.Pitch + x]}, level == 0 ? 0 : 4 * level - 1)
                    << ox << "," << oy;
            }
    }
}

// Wide and tall oversampled glyphs: cells of whole bytes are counted a word
// at a time, so each case crosses words, leaves whole bytes past the last
// word and a partial cell, and starts its first block some rows above the
// bitmap. The padding past the width holds set bits that must not count.
TEST_F(GlyphCache, WideOversampledGlyphsCountEveryBitOfTheirBlock) {
    UseRecordingDevice(2, 4096, 1);
    GraphicsSystem.paletteTexturesUsable = 1;
    SetFontCacheCharCount(64);
    struct Case {
        int kind, type, width, height, originY;
    };
    const Case cases[] = {
        {34, 2, 64, 16, 0},  {34, 2, 177, 172, 3}, {34, 2, 200, 23, 5}, {34, 2, 130, 9, 7},
        {34, 2, 71, 40, 1},  {50, 3, 200, 40, 7},  {50, 3, 384, 33, 0}, {50, 3, 271, 70, 15},
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.width << " x " << c.height << ", "
                                        << c.originY);
        const int font = CreateFontToHandle("DejaVu Sans", 48, 6, c.kind, 5, 0);
        FontHandleData* f = GetFontHandleRecord(font);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->inTexture, 0);
        const int w = c.type == 2 ? 8 : 16;
        ASSERT_LE((c.width + w - 1) / w, f->params.cellSize - 2);
        ASSERT_LE((c.height + c.originY + w - 1) / w, f->params.cellSize - 2);
        const int pitch = (c.width + 7) / 8 + 5;
        std::vector<uint8_t> bitmap(static_cast<size_t>(pitch) * c.height);
        for (uint8_t& b : bitmap) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        const auto bit = [&](int x, int y) {
            return (bitmap[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1;
        };
        GlyphRecord& g = f->glyphs[1];
        ASSERT_EQ(WriteGlyphToCache(f, &g, 'a', 0, 1, c.type, bitmap.data(), c.width, c.height, pitch, 0, c.originY,
                                    8, 1),
                  0);
        const auto* pixels = static_cast<const uint8_t*>(f->cacheImage.Pixels);
        for (int oy = 0; oy * w - c.originY < c.height; ++oy)
            for (int ox = 0; ox * w < c.width; ++ox) {
                int count = 0;
                for (int y = std::max(0, oy * w - c.originY); y < std::min(oy * w - c.originY + w, c.height); ++y)
                    for (int x = ox * w; x < std::min(ox * w + w, c.width); ++x) count += bit(x, y);
                // 65 levels for 8 x 8 cells, 256 for 16 x 16 (a full cell reads 255).
                const int expected = c.type == 2 ? (count == 0 ? 0 : 4 * count - 1) : std::min(count, 255);
                const int x = g.column * f->params.cellSize + 1 + ox, y = g.row * f->params.cellSize + 1 + oy;
                ASSERT_EQ(int{pixels[static_cast<size_t>(y) * f->cacheImage.Pitch + x]}, expected) << ox << "," << oy;
            }
        DeleteFontHandle(font);
    }
}

TEST_F(GlyphCache, BatchesAndUpperList) {
    SetFontCacheCharCount(20);
    const int font = CreateFontToHandle("DejaVu Sans", 16, 6, 0, 5);
    FontHandleData* f = GetFontHandleRecord(font);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->capacity, 20);
    int count = 0;
    // A repeated character enters the batch once.
    ASSERT_EQ(CacheGlyphsOfString(f, u"AAB", -1, nullptr, nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(f->nextSlot, 2);
    // A selector makes a character of its own in the upper list.
    ASSERT_EQ(CacheGlyphsOfString(f, u"A\U000E0100", -1, nullptr, nullptr, &count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(f->upperCount, 1);
    EXPECT_EQ(f->upper[0]->code, uint32_t{'A'});
    EXPECT_EQ(f->upper[0]->selector, 0xE0100u);
    EXPECT_NE(f->direct['A'].glyph, f->upper[0]);
    // The batch stops at the capacity.
    ASSERT_EQ(CacheGlyphsOfString(f, u"abcdefghijklmnopqrstuvwxyz", -1, nullptr, nullptr, &count), 0);
    EXPECT_EQ(count, 26);
    EXPECT_EQ(f->nextSlot, (3 + 20) % 20);
    // A high surrogate at the end of the counted length stands alone.
    int bytes = 0;
    const char16_t pair[] = {0xD842, 0xDFB7, 0};
    EXPECT_EQ(DecodeWideChar(pair, CharFormatUtf16Le, &bytes, 1), 0xD842u);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(DecodeWideChar(pair, CharFormatUtf16Le, &bytes, 2), 0x20BB7u);
    EXPECT_EQ(bytes, 4);
}

TEST_F(GlyphCache, FullUpperListDropsTheOldest) {
    SetFontCacheCharCount(FONT_CACHE_MAX);
    const int font = CreateFontToHandle("DejaVu Sans", 16, 6, 0, 5);
    FontHandleData* f = GetFontHandleRecord(font);
    ASSERT_NE(f, nullptr);
    const uint8_t bits[4] = {0x80, 0, 0, 0};
    for (int i = 0; i <= FONT_UPPER_MAX; ++i)
        ASSERT_EQ(WriteGlyphToCache(f, &f->glyphs[i % f->capacity], 0x10000 + i, 0, 1, 0, bits, 1, 1, 4, 0, 0, 8, 1), 0);
    EXPECT_LE(f->upperCount, FONT_UPPER_MAX);
    bool firstThere = false, lastThere = false;
    for (int i = 0; i < f->upperCount; ++i) {
        firstThere = firstThere || f->upper[i]->code == 0x10000;
        lastThere = lastThere || f->upper[i]->code == 0x10000 + FONT_UPPER_MAX;
    }
    EXPECT_FALSE(firstThere);
    EXPECT_TRUE(lastThere);
}

}  // namespace

namespace {

// The texture path on the recording back-end side: per glyph the edge plane
// first in the edge colour, then the body in the text colour, each from the
// glyph's own rectangle of the cache, at the pen position.
TEST_F(GlyphCache, TexturePathDrawsEdgeBeforeBodyInTheirColours) {
    side_.DrawGraphOnBackEnd = [](int x, int y, float, float, GraphHandleData*, GraphHandleData*, int transparent,
                                  int) {
        const DrawState& s = GraphicsDrawState;
        GraphicsTest::Calls.push_back(GraphicsTest::Call{
            "DrawGraph", {double(x), double(y), double(transparent)}, s.blendMode, s.blendParam, s.drawBright});
        return 0;
    };
    side_.HasGraphicsDeviceOnBackEnd = [] { return 1; };
    UseRecordingDevice(2, 4096, 1);
    SetFontCacheCharCount(64);
    FontHandleData* f = Make(1, 1);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->inTexture, 1);
    GraphicsTest::Calls.clear();
    ASSERT_EQ(DrawTextWithFontEx(10, 20, "ab", MakeScreenColorValue(255, 0, 0), f->header.handle,
                                 MakeScreenColorValue(0, 0, 255)),
              0);
    std::vector<GraphicsTest::Call> draws;
    for (const GraphicsTest::Call& call : GraphicsTest::Calls)
        if (call.name == "DrawGraph") draws.push_back(call);
    ASSERT_EQ(draws.size(), 4u);
    for (size_t i = 0; i < draws.size(); i += 2) {
        EXPECT_EQ(draws[i].drawBright & 0xFFFFFF, 0x0000FFu) << "edge first, in the edge colour";
        EXPECT_EQ(draws[i + 1].drawBright & 0xFFFFFF, 0xFF0000u) << "then the body in the text colour";
        EXPECT_EQ(draws[i].args[0], draws[i + 1].args[0]);
        EXPECT_EQ(draws[i].args[1], draws[i + 1].args[1]);
        EXPECT_EQ(draws[i].args[2], 1.0) << "drawn transparent";
    }
    EXPECT_GT(draws[2].args[0], draws[0].args[0]) << "the second glyph lies right of the first";
    EXPECT_NEAR(draws[0].args[0], 10.0, 4.0);
}

}  // namespace
