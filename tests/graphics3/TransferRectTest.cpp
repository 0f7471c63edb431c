// The back ends' transfer rectangles and mip sizes.
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"

#include <gtest/gtest.h>

using namespace VoDov;
using Platform::RECT;

namespace {

// Compares all four edges, as RECT is a plain structure without a comparison of its own.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(TransferRect, TileClipsTheTransfer) {
    GraphTextureTile tile{};
    // The tile covers 256 to 320 across and 0 to 32 down in the whole graph. The first transfer
    // overlaps it from 256 to 300, giving 44 columns in the tile, read from 10 + 256 = 266 in the
    // source. With aligned set, each edge is rounded up to a multiple of 4 by itself: 3 becomes 4
    // in the tile and 10 becomes 12 in the source.
    tile.x = 256, tile.y = 0, tile.usedWidth = 64, tile.usedHeight = 32;
    const Platform::POINT origin{10, 20};
    struct Case {
        int width, height, x, y, aligned, result;
        RECT texture, source;
    } cases[] = {
        // 300 x 40 at (0, 0): the tile's whole used area, from 256 of the transfer.
        {300, 40, 0, 0, 0, 0, {0, 0, 44, 32}, {266, 20, 310, 52}},
        // Starting inside the tile.
        {8, 8, 260, 5, 0, 0, {4, 5, 12, 13}, {10, 20, 18, 28}},
        {8, 8, 259, 5, 1, 0, {4, 8, 12, 16}, {12, 20, 20, 28}},
        // So far along the source that its right edge has no whole block in
        // the int range: it stops at the last one.
        {2147483636, 40, -2147483316, 0, 1, 0, {0, 0, 64, 32}, {2147483584, 20, 2147483644, 52}},
        // Beside the tile: nothing.
        {8, 8, 248, 0, 0, -1, {}, {}},
        {8, 8, 320, 0, 0, -1, {}, {}},
        {8, 8, 260, 32, 0, -1, {}, {}},
    };
    for (const Case& c : cases) {
        RECT texture{}, source{};
        ASSERT_EQ(CalcTextureTransferRect(&tile, &origin, c.width, c.height, c.x, c.y, &texture, &source, c.aligned),
                  c.result)
            << c.x << "," << c.y;
        // Without an overlap there are no rectangles to compare.
        if (c.result != 0) continue;
        EXPECT_TRUE(Same(texture, c.texture)) << c.x << ": " << texture.left << "," << texture.top << ","
                                              << texture.right << "," << texture.bottom;
        EXPECT_TRUE(Same(source, c.source)) << c.x << ": " << source.left << "," << source.top << "," << source.right
                                            << "," << source.bottom;
    }
}

TEST(TransferRect, PieceAddsItsSourceOffset) {
    GraphDrawPiece piece{};
    piece.x = 16, piece.y = 16, piece.width = 16, piece.height = 16, piece.sourceX = 100, piece.sourceY = 50;
    const Platform::POINT origin{0, 0};
    RECT texture{}, source{};
    // The transfer covers 10 to 30 by 12 to 32, so it meets the piece in 14 x 16 pixels from (16,
    // 16). In the texture these start at (100, 50), and in the source at (16 - 10, 16 - 12) = (6,
    // 4).
    ASSERT_EQ(CalcTileTransferRect(&piece, &origin, 20, 20, 10, 12, &texture, &source, 0), 0);
    EXPECT_TRUE(Same(texture, RECT{100, 50, 114, 66}));
    EXPECT_TRUE(Same(source, RECT{6, 4, 20, 20}));
    // A width of 6 ends at 16, where the piece begins, so nothing overlaps.
    EXPECT_EQ(CalcTileTransferRect(&piece, &origin, 6, 20, 10, 12, &texture, &source, 0), -1);
}

TEST(TransferRect, MipLevelSizesStopAtOne) {
    // Each level halves the size, rounding down but never below 1: 64 halved seven times gives 1,
    // and 5 x 3 gives 2 x 1. Level 40 exceeds the bits of a 32-bit int, so a plain shift would not
    // do there.
    struct Case {
        int width, height, level, outWidth, outHeight;
    } cases[] = {{256, 64, 0, 256, 64}, {256, 64, 3, 32, 8}, {256, 64, 7, 2, 1}, {256, 64, 40, 1, 1}, {5, 3, 1, 2, 1}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        CalcMipLevelSize(c.width, c.height, c.level, &w, &h);
        EXPECT_EQ(w, c.outWidth) << c.level;
        EXPECT_EQ(h, c.outHeight) << c.level;
    }
}

}  // namespace
