// Chip settings, tileset change, map chip setting and autotile shapes.
#include <cstdint>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "game/interpreter/CommandMapChips.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/SystemValues.h"
#include "game/screen/ScreenState.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawing.h"
#include "game/screen/SystemState.h"

namespace MapChipsTest {
namespace {

constexpr int32_t kVar = 2000000;

class MapChips : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // System values live in the screen state's slots.
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        GameVariables->variableSets[0].assign(100, 0);
        GameVariables->stringVariables.assign(100, std::string());
        GameVariables->SetSystemValue(121, 0);  // plain tiles
        SetDataVersion(230);
        TileImageRebuildFlag = 0;
        CurrentMap.chipAttributes.assign(64, 0);
        CurrentMap.initialChipAttributes = CurrentMap.chipAttributes;
    }
    void TearDown() override {
        TileImageRebuildFlag = 0;
        GameVariables->SetSystemValue(121, 0);
        InterpreterTest::TearDown();
    }
    // A w x h map whose layer 1 holds v everywhere.
    void Fill(int32_t w, int32_t h, int32_t v) {
        CurrentMap.data.header.width = w;
        CurrentMap.data.header.height = h;
        for (TileLayer& l : CurrentMap.data.layers) l.assign(static_cast<size_t>(w), std::vector<int32_t>(static_cast<size_t>(h), 0));
        CurrentMap.data.layers[0].assign(static_cast<size_t>(w), std::vector<int32_t>(static_cast<size_t>(h), v));
    }
    int32_t At(int32_t x, int32_t y) { return CurrentMap.data.layers[0][static_cast<size_t>(x)][static_cast<size_t>(y)]; }
    void Run(std::vector<int32_t> args) {
        StartMain(CommandListBuilder().Add(std::move(args)).Build());
        RunFrame();
    }
    // The layer's rows as text, "." for unchanged cells of value v.
    std::string Rows(int32_t v) {
        std::string out;
        for (int32_t y = 0; y < CurrentMap.Height(); ++y) {
            for (int32_t x = 0; x < CurrentMap.Width(); ++x)
                out += (At(x, y) == v ? std::string(".") : std::to_string(At(x, y))) + (x + 1 < CurrentMap.Width() ? " " : "");
            out += "\n";
        }
        return out;
    }
};

TEST(AutotileShape, DigitsFromNeighbours) {
    struct Case {
        uint8_t flags[9];
        int32_t shape;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
        {{1, 1, 1, 1, 0, 1, 1, 1, 1}, 4444},
        {{0, 1, 0, 1, 1, 1, 0, 1, 0}, 3333},
        {{1, 1, 1, 1, 1, 0, 1, 0, 0}, 4120},
        {{0, 1, 0, 0, 1, 0, 0, 1, 0}, 1111},
        {{0, 0, 0, 1, 1, 1, 0, 0, 0}, 2222},
        {{1, 0, 1, 0, 1, 0, 1, 0, 1}, 0},
        {{0, 1, 1, 0, 1, 1, 0, 0, 0}, 1402},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeAutotileShape(c.flags), c.shape) << c.shape;
}

TEST_F(MapChips, FillAndReshape) {
    // Chip 0 is autotile 1: written all-joined, never re-shaped.
    Fill(3, 3, 5);
    Run({242, 1, 1, 1, 1, 1, 0});
    EXPECT_EQ(Rows(5), ". . .\n. 104444 .\n. . .\n");

    // One cell of autotile 3 amid autotile 3 of a stale shape: the centre
    // and the eight around it take their shapes, the rest stays.
    Fill(5, 5, 300000);
    Run({242, 1, 2, 2, 1, 1, 2});
    EXPECT_EQ(Rows(300000), ". . . . .\n. 304444 304444 304444 .\n. 304444 304444 304444 .\n"
                            ". 304444 304444 304444 .\n. . . . .\n");

    // A lone autotile in the corner: the cells beyond the edges join.
    Fill(3, 3, 0);
    Run({242, 1, 0, 0, 1, 1, 2});
    EXPECT_EQ(At(0, 0), 304120);

    // Clipped at the right and bottom edges; base chip 9 is tile value 1.
    Fill(5, 5, 0);
    Run({242, 1, 3, 3, 5, 5, 9});
    EXPECT_EQ(Rows(0), ". . . . .\n. . . . .\n. . . . .\n. . . 1 1\n. . . 1 1\n");

    // Width 0 fills nothing, yet re-shapes columns x - 1 and x.
    Fill(4, 4, 300000);
    Run({242, 1, 2, 1, 0, 2, 2});
    EXPECT_EQ(Rows(300000), ". 304444 304444 .\n. 304444 304444 .\n. 304444 304444 .\n. 304444 304444 .\n");
}

TEST_F(MapChips, RefusedFills) {
    struct Case {
        std::vector<int32_t> args;
    };
    const Case cases[] = {
        {{242, 0, 0, 0, 1, 1, 9}},   // layer 0
        {{242, 4, 0, 0, 1, 1, 9}},   // layer 4
        {{242, 1, 4, 0, 1, 1, 9}},   // starts right of the map
        {{242, 1, -1, 0, 2, 2, 9}},  // starts left of it
        {{242, 1, 0, 4, 1, 1, 9}},
        {{242, 1, 0, 0, 1, 1, 40}},  // chip 64: past the chip settings
        {{242, 1, 0, 0, 1, 1, kVar + 1}},
    };
    for (const Case& c : cases) {
        SetUp();
        SetVar(1, -1);
        Fill(4, 4, 7);
        GameVariables->SetSystemValue(121, 1);
        Run(c.args);
        EXPECT_EQ(Rows(7), ". . . .\n. . . .\n. . . .\n. . . .\n") << c.args[1] << " " << c.args[2] << " " << c.args[6];
        EXPECT_EQ(TileImageRebuildFlag, 0);
    }
    // A chip from a variable: 20 counts as 36 for data made before version 230.
    SetUp();
    Fill(2, 2, 7);
    SetVar(1, 35);
    SetDataVersion(220);
    // The event itself switches the map to image tiles (system value 121).
    StartMain(CommandListBuilder().Add({121, 9000121, 1, 0, 0}).Add({242, 2, 0, 0, 1, 1, kVar + 1}).Build());
    RunFrame();
    EXPECT_EQ(ReadSystemValue(&GameScreenState, 121), 1);
    EXPECT_EQ(CurrentMap.data.layers[1][0][0], 19);
    EXPECT_EQ(TileImageRebuildFlag, 1);
}

TEST_F(MapChips, ChipSettingIndexes) {
    struct Case {
        int32_t arg1;
        int32_t var1;
        int32_t version;
        int32_t mode121;
        int32_t index;  // -1: nothing changes
    };
    const Case cases[] = {
        {8, 0, 230, 0, 32},       {8, 0, 230, 1, 33},       {kVar + 1, 20, 220, 0, 36},
        {kVar + 1, 20, 230, 0, 20}, {kVar + 1, -1, 230, 0, -1}, {kVar + 1, 64, 230, 0, -1},
        {3, 0, 230, 0, 3},
    };
    for (const Case& c : cases) {
        SetUp();
        SetDataVersion(c.version);
        SetVar(1, c.var1);
        GameVariables->SetSystemValue(121, c.mode121);
        Run({240, c.arg1, 0x55});
        std::vector<int32_t> expected(64, 0);
        if (c.index >= 0) expected[static_cast<size_t>(c.index)] = 0x55;
        EXPECT_EQ(CurrentMap.chipAttributes, expected) << c.arg1 << " " << c.var1;
        EXPECT_EQ(GameSystemState.passageRebuildRequest, 1);
    }
}

TEST_F(MapChips, TilesetChangeAndRestore) {
    Tileset other;
    other.imageNames[0] = "base.png";
    other.imageNames[5] = "water.png";
    other.chipFlags.assign(40, 0);
    other.chipFlags[33] = 0x10;
    other.chipTags.assign(40, 9);
    CurrentMap.tilesets = {Tileset(), other};

    // A number equal to the list's length changes nothing and raises nothing.
    Run({241, 2});
    EXPECT_EQ(CurrentMap.chipAttributes.size(), 64u);
    EXPECT_EQ(GameSystemState.passageRebuildRequest, 0);
    EXPECT_EQ(GameSystemState.spriteReloadRequest, 0);

    GameVariables->SetSystemValue(121, 1);
    SetVar(1, 1);
    StartMain(CommandListBuilder().Add({241, kVar + 1}).Add({240, 9, 0x77}).Build());
    RunFrame();
    EXPECT_EQ(CurrentMap.tileset, other);
    EXPECT_EQ(CurrentMap.baseImageName, "base.png");
    EXPECT_EQ(CurrentMap.autotileImageNames[4], "water.png");
    EXPECT_EQ(CurrentMap.terrainTags, other.chipTags);
    EXPECT_EQ(CurrentMap.chipAttributes[34], 0x77);
    EXPECT_EQ(GameSystemState.spriteReloadRequest, 1);
    EXPECT_EQ(GameSystemState.passageRebuildRequest, 1);
    EXPECT_EQ(TileImageRebuildFlag, 1);

    // The restore goes back to the tileset put in place by 241.
    Run({240, -1000000, 0});
    EXPECT_EQ(CurrentMap.chipAttributes, other.chipFlags);
}

}  // namespace

}  // namespace MapChipsTest
