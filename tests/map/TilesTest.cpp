/*
 * Checks how map cells are read: tile value to chip, then chip to passage, terrain tag and
 * counter. UseMap installs a map built in memory, after which a test edits chipAttributes and
 * terrainTags by chip number and asks CurrentMap. Two units are in play: layers and TileAt count
 * whole tiles, while the passage, tag and counter queries count half tiles, so x = 2 there is
 * column 1.
 */
#include <climits>

#include "tests/map/MapSupport.h"

namespace {

using Tiles = MapTest;

TEST_F(Tiles, TileValuesReadAsChips) {
    struct Case {
        int32_t value, chip;
    };
    // Values from 100000 up are autotiles, chip = value / 100000 - 1: 204444 gives 1, and 3299999
    // gives 31, the last one. Smaller values are base tiles placed after those 32 chips: 57 + 32 =
    // 89.
    for (const Case& c : {Case{103412, 0}, Case{204444, 1}, Case{57, 89}, Case{0, 32}, Case{3299999, 31}}) {
        UseMap(FilledMap(4, 4, c.value));
        EXPECT_EQ(CurrentMap.TileAt(0, 0, 0), c.chip) << c.value;
    }
    // The quarter digits of 103412 are 3, 4, 1, 2.
    const int32_t v = 103412 % 100000;
    EXPECT_EQ((v / 1000) % 10 * 1000 + (v / 100) % 10 * 100 + (v / 10) % 10 * 10 + v % 10, 3412);
}

TEST_F(Tiles, PositionsAlwaysWrap) {
    MapData map = FilledMap(10, 5);
    // Layers are indexed by column first, then row.
    map.layers[0][9][0] = 7;
    map.layers[0][0][4] = 8;
    UseMap(std::move(map));
    EXPECT_EQ(CurrentMap.TileAt(-1, 0, 0), 39);   // column 9 on a map that does not loop
    // 19 % 10 = 9 finds the column directly, but -1 % 10 is -1 in C++, so negative positions need
    // a correction before they can index a column.
    EXPECT_EQ(CurrentMap.TileAt(19, 0, 0), 39);
    EXPECT_EQ(CurrentMap.TileAt(0, -1, 0), 40);   // row 4
    EXPECT_EQ(CurrentMap.TileAt(20, 10, 0), 32);  // back at (0, 0)
}

TEST_F(Tiles, Passability) {
    struct Case {
        const char* what;
        int32_t attr2, attr1;  // attributes of the chips on layers 2 and 1 (0: empty chip)
        int32_t x, y, d, step;
        bool passable;
    };
    // Layer 2 holds chip 40, layer 1 chip 41 on every cell; chip 0 (empty)
    // when the attribute is -1.
    const Case cases[] = {
        {"pass-through lets the lower layer block", 0x204, 0x1, 2, 0, 2, 1, false},
        {"pass-through over a free layer", 0x204, 0x0, 2, 0, 2, 1, true},
        {"quarter 0x28 leaves feet in the lower quarters", 0x28, -1, 2, 0, 2, 1, true},
        {"quarter 0x28 blocks feet in the top-left quarter", 0x28, -1, 2, 1, 2, 1, false},
        {"quarter mode with step 2 blocks every body", 0x28, -1, 2, 0, 2, 2, false},
        {"0x4 blocks stepping right out at step 2", 0x4, -1, 2, 0, 6, 2, false},
        {"0x4 lets a body enter from the left", 0x4, -1, 2, 0, 4, 2, true},
        {"0x2 blocks that entry", 0x2, -1, 2, 0, 4, 2, false},
        {"impassable", 0xF, -1, 2, 0, 0, 1, false},
        {"free", 0x0, -1, 2, 0, 2, 1, true},
    };
    for (const Case& c : cases) {
        MapData map = FilledMap(4, 4, 100000);
        // Value 8 is chip 8 + 32 = 40, and 9 below is chip 41. 100000 is autotile chip 0, which
        // counts as empty.
        for (auto& column : map.layers[2]) std::fill(column.begin(), column.end(), 8);
        for (auto& column : map.layers[1]) std::fill(column.begin(), column.end(), c.attr1 < 0 ? 100000 : 9);
        UseMap(std::move(map));
        CurrentMap.chipAttributes[40] = c.attr2;
        // With -1 no cell holds chip 41, so its attribute would have no effect.
        if (c.attr1 >= 0) CurrentMap.chipAttributes[41] = c.attr1;
        EXPECT_EQ(CurrentMap.IsPassable(c.x, c.y, c.d, c.step), c.passable) << c.what;
    }
}

TEST_F(Tiles, MapEdges) {
    UseMap(FilledMap(5, 5));
    // Five tiles are half-tile columns 0 to 9, and a body covers x and x + 1. At 8 it just fits;
    // at 9 it would need column 10.
    EXPECT_TRUE(CurrentMap.IsPassable(8, 0, 2, 1));
    EXPECT_FALSE(CurrentMap.IsPassable(9, 0, 2, 1));  // its second column is outside
    EXPECT_FALSE(CurrentMap.IsPassable(-1, 0, 2, 1));
    EXPECT_FALSE(CurrentMap.IsTilePassable(10, 0));
    CurrentMap.loopHorizontal = true;
    // With looping on, column 10 is column 0 again, so the same body fits.
    EXPECT_TRUE(CurrentMap.IsPassable(9, 0, 2, 1));
    EXPECT_TRUE(CurrentMap.IsTilePassable(10, 0));
}

TEST_F(Tiles, TerrainTagTakesTheLargerFootOfTheTopLayer) {
    MapData map = FilledMap(4, 4, 10);  // chip 42 below
    map.layers[2][0][0] = 8;            // left foot: chip 40
    map.layers[2][1][0] = 9;            // right foot (half-tile x 2): chip 41
    UseMap(std::move(map));
    CurrentMap.terrainTags[40] = 3;
    CurrentMap.terrainTags[41] = 7;
    CurrentMap.terrainTags[42] = 9;
    // Half-tile 1 lies in tile 0 and half-tile 2 in tile 1, so the feet find tags 3 and 7. The 9
    // on the lower layer is larger but does not count while the top layer has a tag.
    EXPECT_EQ(CurrentMap.TerrainTag(1, 0), 7);
    EXPECT_EQ(CurrentMap.TerrainTag(4, 0), 9);  // lower layer when the top has none
    // Without a current map the answer is 0, even though the tiles and tags are still in place.
    CurrentMap.mapId = -1;
    EXPECT_EQ(CurrentMap.TerrainTag(1, 0), 0);
}

TEST_F(Tiles, CounterLooksAroundInHalfTileSteps) {
    MapData map = FilledMap(4, 4, 0);
    map.layers[1][2][0] = 5;  // chip 37 at half-tile columns 4-5
    UseMap(std::move(map));
    CurrentMap.chipAttributes[37] = 0x80;
    EXPECT_TRUE(CurrentMap.IsCounter(3, 0));  // its neighbour x + 1
    GameBasicData.settingBytes[8] = 1;        // whole-tile steps: only the cell itself
    EXPECT_FALSE(CurrentMap.IsCounter(3, 0));
    // Column 4 lies on the counter's own tile, so it is found without looking at neighbours.
    EXPECT_TRUE(CurrentMap.IsCounter(4, 0));
}

TEST_F(Tiles, DamagedValuesAndEmptyMapsAnswerSafely) {
    // One value below zero, the first past the autotile range that ends at 3299999, and the
    // largest an int32_t can hold.
    for (int32_t value : {-40, 3300000, INT_MAX}) {
        MapData map = FilledMap(3, 3, value);
        map.layers[1] = map.layers[2] = map.layers[0];
        UseMap(std::move(map), 32);  // the 32 autotile chips only
        // Filled with a counter flag, and the tags with 5, so that a lookup landing inside the
        // tables by mistake would show up as a counter or as tag 5.
        CurrentMap.chipAttributes.assign(32, 0x80);
        CurrentMap.terrainTags.assign(32, 5);
        const int32_t chip = CurrentMap.TileAt(0, 0, 0);
        EXPECT_EQ(chip, ChipOfTileValue(value));
        // A chip outside the tables has attribute 0 and tag 0; passage refuses it.
        EXPECT_FALSE(CurrentMap.IsCounter(0, 0)) << value;
        EXPECT_EQ(CurrentMap.TerrainTag(0, 0), 0) << value;
        EXPECT_FALSE(CurrentMap.IsPassable(0, 0, 2, 1)) << value;
        EXPECT_FALSE(CurrentMap.IsTilePassable(0, 0)) << value;
    }
    MapData empty = FilledMap(0, 0);
    UseMap(std::move(empty));
    // Looping makes positions wrap, and on a map of width 0 that would be a modulo by zero. The
    // queries must answer before they get that far.
    CurrentMap.loopHorizontal = CurrentMap.loopVertical = true;
    EXPECT_EQ(CurrentMap.TileAt(-1, 3, 0), 0);
    EXPECT_FALSE(CurrentMap.IsPassable(0, 0, 2, 1));
    EXPECT_FALSE(CurrentMap.IsTilePassable(0, 0));
    EXPECT_FALSE(CurrentMap.IsCounter(0, 0));
    EXPECT_EQ(CurrentMap.TerrainTag(0, 0), 0);
}

}  // namespace
