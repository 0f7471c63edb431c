// The tile passes as draw lists: which cell and layer each pass draws, the
// autotile frames, image tiles, the visible range, the size warnings and the
// cases where the map data would reach outside the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "Recorder.h"
#include "game/interpreter/SystemValues.h"
#include "game/screen/ScreenState.h"

namespace {

using MapDrawTest::FakeImage;
using MapDrawTest::World;
using Calls = std::vector<std::string>;

class TilePasses : public ::testing::Test {
protected:
    World world;
};

TEST_F(TilePasses, APriorityOneTileWaitsForItsRowAndHoldsBackTheLayerAbove) {
    world.Map(4, 3);
    world.BaseTiles();
    World::Cell(0, 1, 1) = 0;
    World::Cell(1, 1, 1) = 1;  // chip 33, priority 1
    World::Cell(2, 1, 1) = 2;  // chip 34, priority 0, but above the waiting layer
    CurrentMap.chipAttributes[33] = 0x100;
    TilesetGraphics tiles;
    MapVisibleRange.x0 = kRangeUnset;
    world.Take();
    tiles.DrawLayers(0, -1);
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 16 16 base#1 1"}));
    tiles.DrawLayers(1, 0);
    EXPECT_EQ(World::Draws(world.Take()), Calls{});
    tiles.DrawLayers(1, 1);
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 16 16 base#2 1", "at 16 16 base#3 1"}));
    tiles.DrawLayers(2, -1);
    EXPECT_EQ(World::Draws(world.Take()), Calls{});
}

// The progress grids' storage goes from one tileset to the next: a new
// tileset starts with nothing drawn whatever the last one left mid-frame,
// while a copy or a moved tileset keeps its own frame's progress.
TEST_F(TilePasses, ATilesetStartsFromItsOwnProgressWhateverTheOneBeforeLeft) {
    world.Map(4, 3);
    world.BaseTiles();
    World::Cell(0, 1, 1) = 0;
    World::Cell(1, 1, 1) = 1;  // chip 33, priority 1: held back by pass 0
    World::Cell(2, 1, 1) = 2;
    CurrentMap.chipAttributes[33] = 0x100;
    const Calls all{"at 16 16 base#1 1", "at 16 16 base#2 1", "at 16 16 base#3 1"};
    const Calls heldBack{"at 16 16 base#2 1", "at 16 16 base#3 1"};
    struct Case {
        const char* name;
        TilesetGraphics (*next)(TilesetGraphics& drawn);
        Calls row1;
    };
    const Case cases[] = {
        {"new", [](TilesetGraphics&) { return TilesetGraphics(); }, all},
        {"copy", [](TilesetGraphics& drawn) { return TilesetGraphics(drawn); }, heldBack},
        {"moved", [](TilesetGraphics& drawn) { return TilesetGraphics(std::move(drawn)); }, heldBack},
    };
    for (const Case& k : cases) {
        for (int round = 0; round < 2; ++round) {  // the second round takes storage the first gave back
            TilesetGraphics next;
            {
                auto drawn = std::make_unique<TilesetGraphics>();
                MapVisibleRange.x0 = kRangeUnset;
                world.Take();
                drawn->DrawLayers(0, -1);
                ASSERT_EQ(World::Draws(world.Take()), (Calls{"at 16 16 base#1 1"})) << k.name;
                next = k.next(*drawn);
            }
            world.Take();
            next.DrawLayers(1, 1);
            EXPECT_EQ(World::Draws(world.Take()), k.row1) << k.name << " round " << round;
        }
    }
}

TEST_F(TilePasses, TheLayersSwitchTheMaskScreenByTheirSettingWhileItIsInUse) {
    world.Map(2, 2);
    world.BaseTiles();
    struct Case {
        int32_t maskOn, setting;
        Calls masks;
    };
    const Case cases[] = {
        {0, 1, {}}, {1, 1, {"mask 1"}}, {1, 0, {"mask 0"}}, {1, -1, {"mask 0"}}, {1, 2, {}},
    };
    for (const Case& k : cases) {
        GameMaskScreen.maskScreenOn = k.maskOn;
        MapLayersMasked = k.setting;
        TilesetGraphics tiles;
        MapVisibleRange.x0 = kRangeUnset;
        world.Take();
        tiles.DrawLayers(0, -1);
        const Calls calls = world.Take();
        Calls masks;
        for (const std::string& call : calls)
            if (call.rfind("mask", 0) == 0) masks.push_back(call);
        EXPECT_EQ(masks, k.masks) << k.maskOn << " " << k.setting;
        // The switch comes before the layer's first draw.
        if (!k.masks.empty()) {
            EXPECT_EQ(calls.front(), k.masks.front());
        }
    }
}

TEST_F(TilePasses, PriorityTwoWaitsForTheLastPass) {
    world.Map(2, 2);
    world.BaseTiles();
    World::Cell(0, 0, 0) = 3;
    CurrentMap.chipAttributes[35] = 0x10;
    TilesetGraphics tiles;
    MapVisibleRange.x0 = kRangeUnset;
    world.Take();
    tiles.DrawLayers(0, -1);
    tiles.DrawLayers(1, 0);
    EXPECT_EQ(World::Draws(world.Take()), Calls{});
    tiles.DrawLayers(2, -1);
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 0 0 base#4 1"}));
}

TEST_F(TilePasses, AutotileFramesChangeEveryTwentyMapFrames) {
    world.Map(2, 2);
    world.BaseTiles();
    FakeImage("water", 48, 80, 6, 10);  // three frames of 16, five blocks
    CurrentMap.autotileImageNames[0] = "water";
    World::Cell(0, 0, 0) = 204444;
    TilesetGraphics tiles;
    EXPECT_EQ(tiles.autotileFrames[0], 3);
    struct Case {
        int32_t counter;
        Calls draws;
    };
    const Case cases[] = {
        {0, {"at 0 0 water#49 1", "at 8 0 water#50 1", "at 0 8 water#55 1", "at 8 8 water#56 1"}},
        {19, {"at 0 0 water#49 1", "at 8 0 water#50 1", "at 0 8 water#55 1", "at 8 8 water#56 1"}},
        {20, {"at 0 0 water#51 1", "at 8 0 water#52 1", "at 0 8 water#57 1", "at 8 8 water#58 1"}},
        {59, {"at 0 0 water#53 1", "at 8 0 water#54 1", "at 0 8 water#59 1", "at 8 8 water#60 1"}},
        {60, {"at 0 0 water#49 1", "at 8 0 water#50 1", "at 0 8 water#55 1", "at 8 8 water#56 1"}},
    };
    for (const Case& c : cases) {
        CurrentMap.frameCounter = c.counter;
        MapVisibleRange.x0 = kRangeUnset;
        world.Take();
        tiles.DrawLayers(0, -1);
        EXPECT_EQ(World::Draws(world.Take()), c.draws) << c.counter;
    }
}

TEST_F(TilePasses, ImageTilesDrawByIndexAndSkipTheEmptyValues) {
    world.Map(6, 1);
    world.BaseTiles();
    WriteSystemValue(&GameScreenState, 121, 1, true);  // image tiles
    GameScreenState.mapImageTiles.resize(3);
    GameScreenState.mapImageTiles[0] = {"i0", 2, 3, 1, 1, 0};
    GameScreenState.mapImageTiles[2] = {"i2", 0, 0, 2, 10, 0};
    FakeImage("i0", 16, 16, 1, 1);
    FakeImage("i2", 16, 64, 1, 2);  // two frames of 16 x 32
    World::Cell(0, 0, 0) = 104444;  // nothing
    World::Cell(0, 1, 0) = -33;     // image 0
    World::Cell(0, 2, 0) = 200000;  // image 2
    World::Cell(0, 3, 0) = -40;     // a negative index: nothing
    World::Cell(0, 4, 0) = 1;       // image 34: beyond the list
    World::Cell(0, 5, 0) = 100000;  // nothing
    TilesetGraphics tiles;
    EXPECT_EQ(GameScreenState.mapImageTiles[2].size, 16 * 10000 + 32);
    CurrentMap.frameCounter = 10;  // image 2 shows its second frame
    MapVisibleRange.x0 = kRangeUnset;
    world.Take();
    tiles.DrawLayers(0, -1);
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 18 3 i0#1 1", "at 32 0 i2#2 1"}));
    // At zoom 0 (a save can carry it) image tiles draw nothing, as tiles do.
    CurrentMap.zoom.currentZoom = 0;
    MapVisibleRange.x0 = kRangeUnset;
    tiles.DrawLayers(0, -1);
    EXPECT_EQ(World::Draws(world.Take()), Calls{});
}

TEST_F(TilePasses, TheSkipGridIsRebuiltOnlyForANewOriginTileOrChangedChips) {
    world.Map(4, 1);
    world.BaseTiles();
    WriteSystemValue(&GameScreenState, 121, 1, true);  // image tiles
    GameScreenState.mapImageTiles.resize(1);
    GameScreenState.mapImageTiles[0] = {"i0", 0, 0, 1, 1, 0};
    FakeImage("i0", 16, 16, 1, 1);
    TilesetGraphics tiles;
    auto frame = [&](int32_t originX) {
        tiles.originX = originX;
        MapVisibleRange.x0 = kRangeUnset;
        world.Take();
        tiles.DrawLayers(0, -1);
        return World::Draws(world.Take());
    };
    EXPECT_EQ(frame(0), Calls{});
    World::Cell(0, 2, 0) = -33;  // changed without telling: the grid still skips it
    EXPECT_EQ(frame(4), Calls{});
    TileImageRebuildFlag = 1;  // the chip commands raise this
    // Image tiles always wrap: map column 2 shows again as column 6.
    EXPECT_EQ(frame(4), (Calls{"at 28 0 i0#1 1", "at 92 0 i0#1 1"}));
    EXPECT_EQ(TileImageRebuildFlag, 0);
    World::Cell(0, 2, 0) = 100000;
    EXPECT_EQ(frame(4), Calls{});  // the grid only says where to look: cells are read afresh
    World::Cell(0, 1, 0) = -33;
    EXPECT_EQ(frame(16), (Calls{"at 0 0 i0#1 1", "at 64 0 i0#1 1"}));  // a new origin tile: rebuilt
}

TEST_F(TilePasses, TheCharacterPassDrawsImageTilesOfTheRowBelowTheRange) {
    // The character pass reaches one row past the visible range; its image
    // tiles are found through the skip grid like the others (that row's grid
    // line was never filled, and the walk along it did not end).
    world.Map(2, 2);
    world.BaseTiles();
    WriteSystemValue(&GameScreenState, 121, 1, true);  // image tiles
    CurrentMap.loopVertical = true;
    GameScreenState.mapImageTiles.resize(1);
    GameScreenState.mapImageTiles[0] = {"i0", 0, 0, 1, 1, 0};
    FakeImage("i0", 16, 16, 1, 1);
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t y = 0; y < 2; ++y) World::Cell(0, x, y) = -33;
    TilesetGraphics tiles;
    MapVisibleRange.x0 = kRangeUnset;
    tiles.DrawLayers(0, -1);
    world.Take();
    const int32_t last = MapVisibleRange.y1;
    tiles.DrawLayers(1, last);
    const Calls draws = World::Draws(world.Take());
    ASSERT_FALSE(draws.empty());
    for (const std::string& d : draws) EXPECT_NE(d.find(" " + std::to_string(last * 16) + " i0#1"), std::string::npos) << d;
}

TEST_F(TilePasses, TheVisibleRangeWidensWithZoomAndStaysCapped) {
    ScreenWidth = 640;
    ScreenHeight = 480;
    world.Map(4, 4);
    world.BaseTiles();
    struct Case {
        int32_t zoom, x, y;
        TileVisibleRange range;
    };
    const Case cases[] = {
        {100, 0, 0, {-1, -1, 43, 33, 1, 2}},
        {50, 0, 0, {-2, -2, 86, 66, 2, 2}},      // m = 2, k = 6
        {10, 0, 0, {135, 85, 284, 234, -135, 2}},  // re-centred, 150 at most
        {200, 8000, 0, {249, -1, 273, 18, -249, 2}},
    };
    TilesetGraphics tiles;
    for (const Case& c : cases) {
        CurrentMap.zoom.currentZoom = c.zoom;
        CurrentMap.zoom.currentX = c.x;
        CurrentMap.zoom.currentY = c.y;
        MapVisibleRange.x0 = kRangeUnset;
        tiles.DrawLayers(0, -1);
        const TileVisibleRange& r = MapVisibleRange;
        EXPECT_EQ((std::vector<int32_t>{r.x0, r.y0, r.x1, r.y1, r.gx, r.gy}),
                  (std::vector<int32_t>{c.range.x0, c.range.y0, c.range.x1, c.range.y1, c.range.gx, c.range.gy}))
            << c.zoom;
    }
}

TEST_F(TilePasses, AZoomPointFarRightStillDrawsItsColumns) {
    // Zoom 200 at x 8000: the first visible column is 249, and the columns
    // from there on land in the progress grid.
    ScreenWidth = 640;
    ScreenHeight = 480;
    world.Map(300, 4);
    world.BaseTiles();
    for (auto& column : CurrentMap.data.layers[0]) std::fill(column.begin(), column.end(), 0);
    CurrentMap.zoom.currentZoom = 200;
    CurrentMap.zoom.currentX = 8000;
    TilesetGraphics tiles;
    MapVisibleRange.x0 = kRangeUnset;
    world.Take();
    tiles.DrawLayers(0, -1);
    const Calls draws = World::Draws(world.Take());
    EXPECT_EQ(draws.size(), size_t{(273 - 249) * 4});
    // Column 249 at x 3984 zooms to 3984 + (3984 - 8000) = -32.
    EXPECT_EQ(draws.front(), "stretch -32 0 0 32 base#1 1");
}

TEST_F(TilePasses, BaseImageAndAutotileSizesAreChecked) {
    GameTileSize = 32;
    GameBasicData.settingBytes[0] = 32;
    world.Map(1, 1);
    struct Case {
        int w;
        std::string warning;
    };
    const Case cases[] = {
        {256, ""},
        {255, "基本タイルセットの横サイズが256ピクセルになっていません！ => 横255ピクセル\n"
              "このままでは強制終了の可能性があります。\n"
              "「タイルセット設定」で適切なタイル用ファイルを選択してください"},
    };
    for (const Case& c : cases) {
        const std::string name = "base" + std::to_string(c.w);
        FakeImage(name, c.w, 64, 8, 2);
        CurrentMap.baseImageName = name;
        LastErrorText.clear();
        TilesetGraphics tiles;
        EXPECT_EQ(LastErrorText, c.warning) << c.w;
    }
    FakeImage("thin", 16, 160, 1, 10);
    CurrentMap.autotileImageNames[0] = "thin";
    LastErrorText.clear();
    TilesetGraphics tiles;
    EXPECT_EQ(LastErrorText, "オートタイル「thin」が既定値より小さいサイズです！ => 横16 x 縦160ピクセル(既定 32 x 160)\n"
                             "このままでは強制終了の可能性があります。\n"
                             "「タイルセット設定」で適切なタイル用ファイルを選択してください");
    EXPECT_EQ(tiles.autotileFrames[0], 0);
}

TEST_F(TilePasses, DataOutsideTheTablesDrawsNothingAndCrashesNothing) {
    world.Map(4, 1);
    world.BaseTiles();
    CurrentMap.chipAttributes.clear();  // no priority table at all: priority 0
    FakeImage("thin", 8, 80, 1, 10);     // narrower than a tile: no frame
    FakeImage("water", 32, 80, 4, 10);
    CurrentMap.autotileImageNames[0] = "thin";
    CurrentMap.autotileImageNames[1] = "water";
    World::Cell(0, 0, 0) = 1;       // base chip 1 without priority entry
    World::Cell(0, 1, 0) = 204444;  // autotile 1: no frame to show
    World::Cell(0, 2, 0) = 305950;  // digits 5 and 9 reach no block
    World::Cell(0, 3, 0) = 3300000; // chip 32: beyond the autotiles
    TilesetGraphics tiles;
    MapVisibleRange.x0 = kRangeUnset;
    world.Take();
    tiles.DrawLayers(0, -1);
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 0 0 base#2 1", "at 40 8 water#6 1"}));
}

TEST_F(TilePasses, AMapWithoutAreaDrawsNothing) {
    world.BaseTiles();
    for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
        CurrentMap.data.header.width = w;
        CurrentMap.data.header.height = h;
        TilesetGraphics tiles;
        MapVisibleRange.x0 = kRangeUnset;
        world.Take();
        for (int32_t pass = 0; pass < 3; ++pass) tiles.DrawLayers(pass, 0);
        EXPECT_EQ(World::Draws(world.Take()), Calls{});
    }
}

TEST_F(TilePasses, ALoopingMapWrapsAtItsSeam) {
    world.Map(2, 1);
    world.BaseTiles();
    World::Cell(0, 0, 0) = 0;
    World::Cell(0, 1, 0) = 1;
    CurrentMap.loopHorizontal = true;
    TilesetGraphics tiles;
    tiles.originX = 24;  // half of column 1 and then column 0 again
    MapVisibleRange.x0 = kRangeUnset;
    world.Take();
    tiles.DrawLayers(0, -1);
    const Calls draws = World::Draws(world.Take());
    ASSERT_GE(draws.size(), 3u);
    EXPECT_EQ(draws[0], "at -24 0 base#1 1");  // column -1 is map column 0
    EXPECT_EQ(draws[1], "at -8 0 base#2 1");
    EXPECT_EQ(draws[2], "at 8 0 base#1 1");
}

using TilePassesDeathTest = TilePasses;

TEST_F(TilePassesDeathTest, ANegativeTileEndsTheProgramWithCodeOne) {
    world.Map(1, 1);
    world.BaseTiles();
    World::Cell(1, 0, 0) = -5;
    TilesetGraphics tiles;
    MapVisibleRange.x0 = kRangeUnset;
    EXPECT_EXIT(tiles.DrawLayers(0, -1), testing::ExitedWithCode(1), "タイルID -5 .*レイヤー2 X:0 Y:0");
}

TEST_F(TilePasses, TileInfoReadsTheCellWithTheMapsWrap) {
    world.Map(2, 2);
    world.BaseTiles();
    FakeImage("water", 48, 80, 6, 10);
    CurrentMap.autotileImageNames[0] = "water";
    World::Cell(0, 1, 0) = 201234;
    TilesetGraphics tiles;
    tiles.animationStep = 4;
    struct Case {
        int32_t kind, chip, x, y, layer, flag, result;
    };
    const Case cases[] = {
        {0, 0, 2, 0, 0, 0, 1234 + 1111},
        {0, 0, 3, 1, 0, 1, 5},   // bottom-right digit 4, counted from 1
        {0, 0, -2, 4, 0, 1, 2},  // wraps to half tile (2, 0): digit 1
        {1, 0, 2, 0, 0, 0, 2},   // step 4 of three frames
        {2, 0, 2, 0, 0, 0, 3},
        {3, 0, 3, 0, 0, 0, -1},
        {3, 0, 3, 0, 0, 1, (2 * 2 + 0) * 6 + 2 * 1 + 1 + 1},
        {4, 0, 2, 0, 0, 0, 60},
        {5, 77, 2, 0, 0, 0, 77},
        {9, 0, 2, 0, 0, 0, 9},
        {2, 0, 2, 0, 3, 0, -1},  // no such layer
        {2, 0, 0, 0, 0, 0, 0},   // the empty autotile has no frames
        {3, 0, 0, 0, 0, 1, -1},
        {1, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tiles.GetTileInfo(c.kind, c.chip, c.x, c.y, c.layer, c.flag), c.result)
            << c.kind << " " << c.x << " " << c.y << " " << c.flag;
}

}  // namespace
