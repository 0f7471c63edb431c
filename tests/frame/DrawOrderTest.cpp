/*
 * Checks the order in which characters and rows of upper tiles are drawn. Build sorts a frame's
 * characters into lists by layer and row, and Next then hands out one code at a time: a
 * character's own code, a tile row as kDrawTileRowBase minus the row, and kDrawEnd when nothing is
 * left. Walk gathers these codes for comparison, and Layout supplies a 480-pixel-high screen
 * without setting a zoom.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "game/shell/FrameUpdate.h"

namespace {

// Walks the whole order for a row offset; stops a runaway walk.
std::vector<int32_t> Walk(CharacterDrawOrder& order, int32_t c) {
    std::vector<int32_t> codes;
    // The end code is kept in the result, so a walk cut off by this limit shows up as a list whose
    // last code is not kDrawEnd.
    for (int i = 0; i < 100000; ++i) {
        int32_t code = order.Next(c);
        codes.push_back(code);
        if (code == kDrawEnd) break;
    }
    return codes;
}

DrawOrderLayout Layout(int32_t tile, int32_t mapHeight) {
    DrawOrderLayout l;
    l.tileSize = tile;
    l.rowHeight = DrawOrderRowHeight(tile);
    l.screenHeight = 480;
    l.mapHeight = mapHeight;
    return l;
}

TEST(DrawOrderTest, RowHeightsOfTheTileSizes) {
    const int32_t cases[][2] = {{16, 2}, {32, 4}, {40, 5}, {48, 4}, {24, 0}, {0, 0}, {-32, 0}};
    for (const auto& c : cases) EXPECT_EQ(DrawOrderRowHeight(c[0]), c[1]) << c[0];
}

TEST(DrawOrderTest, ListsInterleaveCharactersWithUpperTileRows) {
    struct Case {
        int32_t tile;
        int32_t tileRowCodes;  // how many rows the ring holds for a 15-row map on 480 pixels
    };
    for (const Case& c : {Case{16, 18}, Case{32, 18}, Case{40, 16}, Case{48, 16}}) {
        SCOPED_TRACE(c.tile);
        const int32_t t = c.tile;
        // Given in the reverse of layer order on purpose: the layer in the second field, not the
        // place in this list, must decide what comes first.
        std::vector<DrawOrderCharacter> characters = {
            {2, 2, 2 * t, 0, false},  // above characters
            {0, 0, 3 * t, 0, false},  // below characters
            {1, 1, 5 * t, 0, false},  // normal
        };
        for (int32_t f = -15; f <= -11; ++f) characters.push_back({f, 1, 5 * t, 0, true});
        characters.push_back({kDrawPlayer, 1, 5 * t, 0, true});
        CharacterDrawOrder order;
        order.Build(Layout(t, 15), characters);

        std::vector<int32_t> expected = {0, -1014};  // row -1 wraps to the map's last row
        for (int32_t l = 0; l < c.tileRowCodes - 1; ++l) {
            // A character at Z 5 * t comes after tile row 3 and before row 4. Those sharing a row
            // keep the order they were given in.
            if (l == 4) expected.insert(expected.end(), {1, -15, -14, -13, -12, -11, kDrawPlayer});
            // Only the row above the map wraps here: with 18 codes l runs to 16, past the map's
            // last row 14, and the code simply goes on to -1016.
            expected.push_back(kDrawTileRowBase - l);
        }
        expected.insert(expected.end(), {2, kDrawEnd});
        EXPECT_EQ(Walk(order, 0), expected);
        EXPECT_EQ(order.Next(0), kDrawEnd);  // stays ended
    }
}

TEST(DrawOrderTest, HeightTestLeavesOutEventsBelowTheScreenButNotThePlayer) {
    const int32_t far = 40 * 32;  // 40 rows down, beyond 15 + 2 visible rows
    CharacterDrawOrder order;
    // All three stand at Z 1280 on a 480-pixel screen. Code 8 is 960 high, so its top is at 320
    // and still visible, while 7 has no height to bring it into view.
    order.Build(Layout(32, 60), {{7, 1, far, 0, false}, {kDrawPlayer, 1, far, 0, true}, {8, 1, far, 32 * 30, false}});
    std::vector<int32_t> codes = Walk(order, 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 7), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kDrawPlayer), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 8), 1);  // a tall chip still reaches the screen
    // Negative screen Z: the player counts as row 0, an event is dropped.
    order.Build(Layout(32, 20), {{3, 1, -40, 0, false}, {kDrawPlayer, 1, -40, 0, true}});
    codes = Walk(order, 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 3), 0);
    EXPECT_EQ(codes[0], kDrawPlayer);
}

TEST(DrawOrderTest, ZoomShiftsRowsByTheTopRow) {
    DrawOrderLayout l = Layout(32, 15);
    l.zoomOn = true;
    l.zoomPercent = 50;
    CharacterDrawOrder order;
    order.Build(l, {{kDrawPlayer, 1, 0, 0, true}});
    // Eight rows of 4 pixels make one 32-pixel tile. The player at Z 0 therefore moves one tile
    // down the order, behind tile row -2, which wraps to 13 and gives -1013.
    EXPECT_EQ(order.rowOffset, 8);
    std::vector<int32_t> codes = Walk(order, 0);
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ((std::vector<int32_t>{codes[0], codes[1], codes[2], codes[3]}),
              (std::vector<int32_t>{-1013, kDrawPlayer, -1014, -1000}));
}

TEST(DrawOrderTest, RowOffsetLoopsOrWrapsIntoTheMap) {
    struct Case {
        int32_t displayY, mapHeight;
        bool loops;
        int32_t expected;
    };
    // The map is 20 * 32 = 640 pixels high in the first two lines. Without looping the result
    // stays within 0 to 639; with looping, whole map heights come off until a full screen fits, so
    // 600 becomes -40. A map of 320 needs three steps: 500 - 960 = -460.
    const Case cases[] = {
        {600, 20, false, 600}, {-40, 20, false, 600},  {700, 20, false, 60},
        {600, 20, true, -40},  {100, 20, true, 100},   {1290, 20, true, 10},
        {500, 0, false, 0},    {500, -3, true, 0},     {500, 10, true, -460},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawOrderRowOffset(c.displayY, c.mapHeight, 32, 480, c.loops), c.expected)
            << c.displayY << " " << c.mapHeight << " " << c.loops;
}

TEST(DrawOrderTest, NegativeOffsetsAndEmptyMapsEndTheWalk) {
    CharacterDrawOrder order;
    order.Build(Layout(32, 20), {{kDrawPlayer, 1, 64, 0, true}});
    std::vector<int32_t> codes = Walk(order, -40);
    ASSERT_EQ(codes.back(), kDrawEnd);
    for (int32_t code : codes) {
        if (code <= kDrawTileRowBase) {
            // Base minus code gives back the row, so a negative offset may not lead to rows far
            // outside the 20-row map.
            EXPECT_LT(kDrawTileRowBase - code, 21);
        }
    }

    // A map file can say height 0: no division by it, no endless raising.
    order.Build(Layout(32, 0), {{kDrawPlayer, 1, 64, 0, true}});
    codes = Walk(order, 0);
    ASSERT_EQ(codes.back(), kDrawEnd);
    EXPECT_LT(codes.size(), 100u);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kDrawPlayer), 1);

    // A tile size without a row height places nothing.
    DrawOrderLayout odd = Layout(24, 15);
    order.Build(odd, {{kDrawPlayer, 1, 64, 0, true}});
    EXPECT_EQ(order.Next(0), kDrawEnd);
}

TEST(DrawOrderTest, RowsKeepTheirStorageBetweenFrames) {
    CharacterDrawOrder order;
    order.Build(Layout(32, 15), {{kDrawPlayer, 1, 64, 0, true}});
    // Z 64 at a row height of 4 falls in row 16 of layer 1. The same address after a second Build
    // shows the list was emptied without giving up its memory, and the size of 1 shows the first
    // frame's entry is gone.
    const int32_t* before = order.lists[1][16].data();
    order.Build(Layout(32, 15), {{kDrawPlayer, 1, 64, 0, true}});
    EXPECT_EQ(order.lists[1][16].data(), before);
    EXPECT_EQ(order.lists[1][16].size(), 1u);
}

}  // namespace
