// The variable operation plus command: kinds, operators, limit and targets.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/interpreter/CommandVariable.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawing.h"
#include "game/screen/Pictures.h"
#include "game/screen/SystemState.h"

namespace VariablePlusTest {
namespace {

using VariablePlus = InterpreterTest;

constexpr int32_t kVar = 2000000;

// 124 with target normal variable n and the option word.
std::vector<int32_t> PlusCmd(int32_t n, int32_t options, int32_t a3 = 0, int32_t a4 = 0) {
    return {124, kVar + n, options, a3, a4};
}

TEST_F(VariablePlus, CharacterPositionsWrapIntoTheMap) {
    struct Case {
        int32_t halfX;
        int32_t width;
        int32_t tileX;
        int32_t halfTileX;
    };
    const Case cases[] = {{7, 20, 3, 7}, {-1, 20, 19, 39}, {45, 20, 2, 5}, {7, 0, -1, -1}};
    for (const Case& c : cases) {
        SetUp();
        SetMapEvents(1, {{}});
        CurrentMap.data.header.width = c.width;
        GamePlayer.x = c.halfX;
        StartMain(CommandListBuilder()
                      .Add(PlusCmd(1, 0x1000, -2, 0))
                      .Add(PlusCmd(2, 0x1000, -2, 2))
                      .Add(PlusCmd(3, 0x1000, -2, 10))
                      .Build());
        RunFrame();
        EXPECT_EQ(Var(1), c.tileX) << c.halfX << " on " << c.width;
        EXPECT_EQ(Var(2), c.halfTileX) << c.halfX << " on " << c.width;
        EXPECT_EQ(Var(3), -2);
    }
}

TEST_F(VariablePlus, OperatorsUseSixtyFourBitsAndTheClamps) {
    struct Case {
        int32_t options;  // operator and limit bits; kind 3 item 15 (map width) gives v
        int32_t cur;
        int32_t width;
        int32_t expected;
    };
    const Case cases[] = {
        {0x3000, 5, 20, 20},
        {0x3100, 5, 20, 25},
        {0x3200, 5, 20, -15},
        {0x3300, 100000, 100000, 2000000000},
        {0x3301, 100000, 100000, 999999},
        {0x3400, 9, 0, 9},
        {0x3400, INT32_MIN, -1, 2000000000},
        {0x3500, -7, 4, -3},
        {0x3600, 5, 20, 20},
        {0x3700, 5, 20, 5},
        {0x3800, 5, INT32_MIN, 2000000000},
        {0x3900, 5, 20, 5},
        {0x5000, 5, 20, 5},
    };
    for (const Case& c : cases) {
        SetUp();
        CurrentMap.data.header.width = c.width;
        SetVar(1, c.cur);
        CurrentMap.refreshFlag = false;
        StartMain(CommandListBuilder().Add(PlusCmd(1, c.options, 15)).Build());
        RunFrame();
        EXPECT_EQ(Var(1), c.expected) << std::hex << c.options << std::dec << " cur " << c.cur;
    }
}

TEST_F(VariablePlus, IndirectTargetAndUntouchedKinds) {
    SetVar(1, 5);
    CurrentMap.data.header.height = 13;
    StartMain(CommandListBuilder().Add(PlusCmd(1, 0x3010, 16)).Build());
    RunFrame();
    EXPECT_EQ(Var(5), 13);
    EXPECT_EQ(Var(1), 5);

    SetUp();
    SetVar(1, 7);
    CurrentMap.refreshFlag = false;
    StartMain(CommandListBuilder().Add(PlusCmd(1, 0x5000, 0)).Build());
    RunFrame();
    EXPECT_EQ(Var(1), 7);
    EXPECT_FALSE(CurrentMap.refreshFlag);
}

// A shown picture's information by its number (read through a variable
// here); a number with no picture gives 0 for "shown" and -1 otherwise.
TEST_F(VariablePlus, PictureInformationOfAShownPicture) {
    for (int32_t n : {3, 7}) {
        PictureRecord r;
        r.number = n;
        r.pattern = n * 10;
        r.opacity = r.opacityFrom = 128;
        GamePictures.records.push_back(r);
    }
    GamePictures.RebuildPictureIndex();
    SetVar(20, 7);
    StartMain(CommandListBuilder()
                  .Add(PlusCmd(1, 0x4000, kVar + 20, 4))
                  .Add(PlusCmd(2, 0x4000, 3, 5))
                  .Add(PlusCmd(3, 0x4000, 3, 9))
                  .Add(PlusCmd(4, 0x4000, 5, 9))
                  .Add(PlusCmd(5, 0x4000, 5, 4))
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(1), 70);
    EXPECT_EQ(Var(2), 128);
    EXPECT_EQ(Var(3), 1);
    EXPECT_EQ(Var(4), 0);
    EXPECT_EQ(Var(5), -1);
    GamePictures.Clear(false);
}

TEST_F(VariablePlus, PicturesEventsAndMouse) {
    SetMapEvents(1, {{}, {}});
    CurrentMap.events[1].x = 6;
    CurrentMap.events[1].y = 8;
    CurrentInput.MouseLeft = 1;
    CurrentInput.MouseLeftPressed = 1;
    StartMain(CommandListBuilder()
                  .Add(PlusCmd(1, 0x4000, 3, 9))
                  .Add(PlusCmd(2, 0x4000, 3, 2))
                  .Add(PlusCmd(3, 0x2000 | (1 << 16), 3, 4))
                  .Add(PlusCmd(4, 0x2020 | (1 << 16), 6, 8))
                  .Add(PlusCmd(5, 0x2000 | (1 << 16), 9, 9))
                  .Add(PlusCmd(6, 0x3000, 7))
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(1), 0);
    EXPECT_EQ(Var(2), -1);
    EXPECT_EQ(Var(3), CurrentMap.events[1].id);
    EXPECT_EQ(Var(4), CurrentMap.events[1].id);
    EXPECT_EQ(Var(5), -1);
    EXPECT_EQ(Var(6), 2);

    // An event whose erase has started is never found, even while it fades.
    SetUp();
    SetMapEvents(1, {{}});
    CurrentMap.events[0].x = 2;
    CurrentMap.events[0].y = 2;
    CurrentMap.events[0].eraseDuration = 30;
    CurrentInput.MouseLeftPressed = 0;
    StartMain(CommandListBuilder().Add(PlusCmd(1, 0x2000 | (1 << 16), 1, 1)).Build());
    RunFrame();
    EXPECT_EQ(Var(1), -1);
    CurrentInput = GameInputState{};
}

TEST_F(VariablePlus, MemoryFiguresInMebibytes) {
    StartMain(CommandListBuilder().Add(PlusCmd(1, 0x3000, 22)).Add(PlusCmd(2, 0x3000, 23)).Build());
    RunFrame();
    // The kernel's own available figure, read around the command.
    auto available = [] {
        std::ifstream file("/proc/meminfo");
        for (std::string line; std::getline(file, line);)
            if (line.rfind("MemAvailable:", 0) == 0) return std::stoll(line.substr(13)) / 1024;
        return -1LL;
    };
    const long long before = available();
    EXPECT_GT(Var(1), 0);
    EXPECT_GT(Var(2), 0);
    // Other programs move the figure a little between the two reads.
    EXPECT_NEAR(Var(2), before, 256 + before / 20);
}

// A 4 x 3 map of 32-pixel tiles on a 320 x 240 screen, with two map events
// (0 on a page, 1 without one) and a moving player; Value() runs one command
// and reads what it stored.
class VariablePlusWorld : public InterpreterTest {
protected:
    VariablePlusWorld()
        : tileSize_(GameTileSize), width_(ScreenWidth), height_(ScreenHeight), magnification_(WindowMagnification) {}
    void SetUp() override {
        InterpreterTest::SetUp();
        GameTileSize = 32;
        ScreenWidth = 320;
        ScreenHeight = 240;
        WindowMagnification = 1;
        PositionErrorStopOption = 0;
        VariablePlusPositionWarned = false;
        if (GameBasicData.settingBytes.size() < 18) GameBasicData.settingBytes.resize(18);
        GameBasicData.settingBytes[7] = 3;  // walking patterns
        GameBasicData.settingBytes[9] = 0;  // blocked: the lower half of the tile
        SetDataVersion(230);
        SetMapEvents(1, {{}, {}});
        BuildMap();
        GamePictures.records.clear();
    }
    void TearDown() override {
        GamePictures.records.clear();
        CurrentTilesetGraphics = nullptr;
        TestPlayFlag = false;
        VariablePlusPositionWarned = false;
        PositionErrorStopOption = 0;
        CurrentInput = GameInputState{};
        GameTileSize = tileSize_;
        ScreenWidth = width_;
        ScreenHeight = height_;
        WindowMagnification = magnification_;
        InterpreterTest::TearDown();
    }

    // Layer 0: chip 32 everywhere, autotile 2 (quarter digits 1234) at (1, 0)
    // and chip 34 (top quarters blocked) at (1, 2); layer 1: chip 37 at (2, 1),
    // autotile 17 on layer 1 at (0, 0); layer 2: chip 52 (impassable counter)
    // at (3, 2) and chip 60, which has no attribute entry, at (0, 2).
    static void BuildMap() {
        MapData& d = CurrentMap.data;
        d.header.width = 4;
        d.header.height = 3;
        for (TileLayer& layer : d.layers) layer.assign(4, std::vector<int32_t>(3, 100000));
        for (auto& column : d.layers[0]) std::fill(column.begin(), column.end(), 0);
        d.layers[0][1][0] = 301234;
        d.layers[0][1][2] = 2;
        d.layers[1][2][1] = 5;
        d.layers[1][0][0] = 1800000;
        d.layers[2][3][2] = 20;
        d.layers[2][0][2] = 28;
        CurrentMap.chipAttributes.assign(53, 0);
        CurrentMap.chipAttributes[2] = 0x100;
        CurrentMap.chipAttributes[34] = 0x2C;
        CurrentMap.chipAttributes[37] = 0x250;
        CurrentMap.chipAttributes[52] = 0x8F;
        CurrentMap.terrainTags.assign(61, 0);
        CurrentMap.terrainTags[2] = 1;
        CurrentMap.terrainTags[37] = 6;
        CurrentMap.terrainTags[52] = 9;
    }

    int32_t Value(int32_t options, int32_t a3, int32_t a4 = 0) {
        SetVar(1, 0);
        StartMain(CommandListBuilder().Add(PlusCmd(1, options, a3, a4)).Build(), 4);
        Main().Update();
        return Var(1);
    }

private:
    int32_t tileSize_, width_, height_, magnification_;
};

TEST_F(VariablePlusWorld, EveryCharacterItem) {
    CurrentMap.displayX = 400;  // 100 pixels
    Game_Player& p = GamePlayer;
    p.x = 5, p.y = 4;
    p.realX = 302, p.realY = 260;  // on its way right, one pixel below its half tile
    p.pixelOffsetX = 2, p.pixelOffsetY = 1;
    p.lift = 5;
    p.facing = 6;
    p.heightByte = {7};  // the party's page byte
    p.chipKind = 2, p.pattern = 1, p.moving = 1;
    p.spriteColumns = 12, p.spriteCell = 14;
    // Event 0's page is set up again with its page bytes and trigger.
    Game_Event& e0 = CurrentMap.events[0];
    e0.pages[0].pageBytes = {5, 3, 4};
    e0.pages[0].triggerType = 3;
    e0.activePage = -1;
    e0.Refresh();
    ASSERT_EQ(e0.activePage, 0);
    e0.lift = 2;  // drawn 2 pixels higher: screen Y 62
    e0.x = 0, e0.y = 2, e0.realX = 0, e0.realY = 128;
    e0.chipKind = 1, e0.pattern = 2, e0.movingTwoFramesAgo = 1;
    e0.spriteColumns = 1, e0.spriteCell = 38;
    // Event 1's page asks for 0 > 0: it has none.
    Game_Event& e1 = CurrentMap.events[1];
    e1.pages[0].conditionOps[0] = 0x01;
    e1.Refresh();
    ASSERT_EQ(e1.activePage, -1);
    e1.x = 2, e1.realX = 100;  // moving, but without a page
    e1.pattern = 2;

    struct Case {
        int32_t who, item, expected;
    };
    const Case cases[] = {
        {-2, 0, 2},   {-2, 1, 2},  {-2, 2, 5},   {-2, 3, 4},  {-2, 4, 5},   {-2, 5, 6},   {-2, 6, -8},
        {-2, 7, 92},  {-2, 8, 7},  {-2, 9, 9},   {-2, 10, -2}, {-2, 11, 1}, {-2, 12, 0},  {-2, 13, 0},
        {-2, 14, 0},  {-2, 15, 0}, {-2, 16, 4},  {-2, 17, 1}, {-2, 18, 12}, {-2, 19, 4},  {-2, 20, 14},
        {-2, 21, 2},  {-2, 22, 1}, {-2, 23, 0},  {0, 4, 2},    {0, 6, -84}, {0, 7, 62},   {0, 8, 5},    {0, 9, 0},
        {0, 11, 0},   {0, 12, 1},  {0, 13, 3},   {0, 14, 3},  {0, 15, 4},   {0, 16, 3},   {0, 17, 0},
        {0, 18, 1},   {0, 19, 1},  {0, 20, 38},  {0, 21, 0},  {1, 12, 0},   {1, 13, -1},  {1, 16, 0},
        {1, 17, 0},   {1, 18, 0},  {1, 19, 0},   {1, 20, 0},  {-3, 10, -3}, {-3, 17, 0},  {7, 0, -1},
        {7, 16, -1},  {7, 22, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(0x1000, c.who, c.item), c.expected) << "character " << c.who << " item " << c.item;
    // The moving test of the player asked its own way: it was moving.
    EXPECT_EQ(p.moving, 1);
}

// The animation column by chip kind, and the moving test of the player
// (steps and slides of three frames) and of the others (this frame's).
TEST_F(VariablePlusWorld, AnimationColumnAndMovingByCharacter) {
    struct Case {
        const char* what;
        int32_t who;
        void (*set)(Game_Character&);
        int32_t item, expected;
    };
    const Case cases[] = {
        {"one image", -2, [](Game_Character& c) { c.chipKind = -1, c.moving = 1; }, 16, 0},
        {"kind 0", -2, [](Game_Character& c) { c.chipKind = 0; }, 16, 2},
        {"kind 1 standing", -2, [](Game_Character& c) { c.chipKind = 1; }, 16, 0},
        {"kind 1 moved", -2, [](Game_Character& c) { c.chipKind = 1, c.movingOneFrameAgo = 1; }, 16, 3},
        {"kind 2 standing", -2, [](Game_Character& c) { c.chipKind = 2; }, 16, 2},
        {"kind 2 moved", -2, [](Game_Character& c) { c.chipKind = 2, c.movingTwoFramesAgo = 1; }, 16, 5},
        {"player still", -2, [](Game_Character&) {}, 17, 0},
        {"player stepped", -2, [](Game_Character& c) { c.movingTwoFramesAgo = 1; }, 17, 1},
        {"player slid before", -2, [](Game_Character& c) { c.slideDoneY2 = -3; }, 17, 1},
        {"follower slid before", -3, [](Game_Character& c) { c.slideDoneX2 = 3; }, 17, 0},
        {"follower slid", -3, [](Game_Character& c) { c.slideDoneY1 = 2; }, 17, 1},
        {"follower stepped before", -3, [](Game_Character& c) { c.movingOneFrameAgo = 1; }, 17, 0},
        {"event walking", 0, [](Game_Character& c) { c.realX = 8; }, 17, 1},
        {"event slid", 0, [](Game_Character& c) { c.slideDoneX1 = 1; }, 17, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        Game_Character& who = c.who == -2   ? static_cast<Game_Character&>(GamePlayer)
                              : c.who == -3 ? GamePlayer.followers[0]
                                            : CurrentMap.events[static_cast<size_t>(c.who)];
        who.pattern = 2;
        c.set(who);
        EXPECT_EQ(Value(0x1000, c.who, c.item), c.expected) << c.what;
    }
}

TEST_F(VariablePlusWorld, EveryMapPositionItem) {
    Game_Event& e0 = CurrentMap.events[0];
    e0.x = 6, e0.y = 0;
    e0.graphicName = "e.png";
    e0.passThrough = 0;
    TilesetGraphics tiles;
    tiles.autotileFrames[1] = 3;
    tiles.animationStep = 4;
    CurrentTilesetGraphics = &tiles;
    constexpr int32_t kHalf = 0x20;
    struct Case {
        int32_t item, flags, x, y, expected;
        int32_t version = 230, blockMode = 0;
    };
    const Case cases[] = {
        {0, 0, 2, 1, 6},            // the tag of the row of the feet
        {0, kHalf, 4, 1, 6},        // the same in half tiles
        {0, kHalf, 4, 1, 0, 202},   // old data: the tile at the position itself
        {1, 0, 3, 0, 0},
        {1, 0, 2, 0, -1},
        {2, 0, 0, 0, 0},
        {2, 0, 3, 2, 1},
        {2, 0, 1, 2, 0},
        {2, 0, 1, 2, 1, 230, 1},    // with the upper half: its top quarters block
        {2, 0, 0, 0, 1, 230, 2},
        {2, kHalf, 2, 4, 1},
        {2, kHalf, 2, 5, 0},
        {3, 0, 3, 0, 1},            // event 0 stands there
        {2, 0, 3, 0, 0},
        {3, 0, 0, 0, 0},
        {4, 0, 2, 1, 37},
        {4, 0, 1, 0, 2},
        {4, 0, 2, 1, 21, 229},
        {5, 0, 2, 1, 32},
        {6, 0, 2, 1, 37},
        {7, 0, 2, 1, 0},
        {5, 0, 2, 1, 16, 229},
        {4, 0, 1, 0, 2, 229},
        {6, 0, 0, 0, -1, 229},      // old data has no autotiles 16-31
        {6, 0, 0, 0, 17},
        {16, 0, 0, 0, -1, 229},
        {8, 0, 2, 1, 0},
        {9, 0, 2, 1, 6},
        {9, kHalf, 4, 2, 6},
        {10, 0, 3, 2, 9},
        {10, 0, 3, 1, 0},
        {10, kHalf, 6, 3, 0},
        {11, 0, 1, 0, 2345},
        {11, kHalf, 2, 1, 4},
        {12, 0, 1, 0, 2},
        {13, 0, 1, 0, 3},
        {14, 0, 1, 0, -1},
        {14, kHalf, 2, 1, 45},
        {15, 0, 1, 0, 60},
        {16, 0, 1, 0, 2},
        {11, 0, 2, 1, -1},          // no autotile there
        {17, 0, 2, 1, 0},
        {18, 0, 2, 1, 13},
        {19, 0, 2, 1, 0},
        {19, 0, 3, 2, 16},
        {17, 0, 1, 0, 2},
        {19, 0, 0, 2, -1},          // chip 60 has no attribute entry
        {17, 0, 4, 0, -1},          // off the map
        {17, kHalf, 7, 5, 0},
        {17, kHalf, 8, 0, -1},
        {20, 0, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SetDataVersion(c.version);
        GameBasicData.settingBytes[9] = static_cast<uint8_t>(c.blockMode);
        EXPECT_EQ(Value(0x2000 | c.flags | (c.item << 16), c.x, c.y), c.expected)
            << "item " << c.item << " at " << c.x << "," << c.y << (c.flags ? " half" : "") << " version "
            << c.version;
    }
    // Without the tileset drawing there is no autotile information.
    CurrentTilesetGraphics = nullptr;
    EXPECT_EQ(Value(0x2000 | (11 << 16), 1, 0), -1);
}

// Test play warns once per run about a position off the map; old data only
// spends the allowance, and the stop file keeps it quiet.
TEST_F(VariablePlusWorld, AnOffMapPositionIsWarnedAboutOnce) {
    struct Case {
        bool testPlay;
        int32_t version, stopOption;
        size_t warnings;
    };
    const Case cases[] = {{true, 230, 0, 1}, {false, 230, 0, 0}, {true, 229, 0, 0}, {true, 230, 1, 0}};
    for (const Case& c : cases) {
        SetUp();
        TestPlayFlag = c.testPlay;
        PositionErrorStopOption = c.stopOption;
        SetDataVersion(c.version);
        EXPECT_EQ(Value(0x2000 | (5 << 16), 1, 0), 2) << "on the map: no warning";
        EXPECT_EQ(Value(0x2020 | (2 << 16), 8, -1), 1) << "the command goes on with the position";
        SetDataVersion(230);
        Value(0x2000 | (5 << 16), 9, 9);
        const std::vector<std::string> shown = ErrorEntries();
        ASSERT_EQ(shown.size(), c.warnings) << c.testPlay << " " << c.version;
        if (c.warnings == 1) {
            EXPECT_EQ(shown[0].substr(0, shown[0].find('|')),
                      "【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)");
            EXPECT_NE(shown[0].find("|指定した位置 X 8 Y -1  （マップ限界 X 7  Y 5）|"), std::string::npos) << shown[0];
        }
    }
}

TEST_F(VariablePlusWorld, EverySystemItem) {
    CurrentMap.data.header.tilesetNumber = 2;
    GameBasicData.settingBytes[17] = 104;  // character set 4
    CurrentInput.MouseLeft = CurrentInput.MouseLeftPressed = 1;
    CurrentInput.MouseRight = 1;
    CurrentInput.Wheel = -2;
    CurrentInput.MouseMoveX = 3, CurrentInput.MouseMoveY = -4;
    CurrentInput.MouseX = 200, CurrentInput.MouseY = 90;
    struct Case {
        int32_t item, expected;
    };
    const Case cases[] = {{0, 1},  {1, -1}, {2, -1}, {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 2},  {8, 1},
                          {9, 0},  {10, -2}, {11, 3}, {12, -4}, {13, -1}, {14, 4}, {15, 4}, {16, 3}, {17, -1},
                          {18, 4}, {19, 0},  {20, 200}, {21, 90}, {24, 4}, {25, 2}, {26, 2}, {27, 0}};
    for (const Case& c : cases) EXPECT_EQ(Value(0x3000, c.item), c.expected) << "item " << c.item;
    // A transfer on its way names its destination.
    GameSystemState.pendingTransfer = 1;
    GameSystemState.transferMapId = 9;
    EXPECT_EQ(Value(0x3000, 0), 9);
}

// The event under the mouse: its tile across, the lower half of it down (the
// whole tile half a tile off the grid), the lowest ID, the view wrapped.
TEST_F(VariablePlusWorld, TheEventUnderTheMouse) {
    SetMapEvents(1, {{}, {}, {}});
    BuildMap();
    CurrentMap.events[0].id = 5, CurrentMap.events[0].x = 2, CurrentMap.events[0].y = 2;  // pixels 32-64, 32-64
    CurrentMap.events[1].id = 3, CurrentMap.events[1].x = 4, CurrentMap.events[1].y = 3;  // pixels 64-96, 48-80
    CurrentMap.events[2].id = 2, CurrentMap.events[2].x = 2, CurrentMap.events[2].y = 2;
    struct Case {
        int32_t mouseX, mouseY, displayX, expected;
    };
    const Case cases[] = {
        {40, 50, 0, 2},  {40, 40, 0, -1}, {63, 63, 0, 2},  {64, 50, 0, 3},  {70, 79, 0, 3},
        {70, 48, 0, 3},  {70, 47, 0, -1}, {8, 50, 32 * 4, 2}, {40, 50, 128 * 4, 2}, {-88, 50, 0, 2}, {100, 50, 0, -1},
    };
    for (const Case& c : cases) {
        CurrentInput.MouseX = c.mouseX, CurrentInput.MouseY = c.mouseY;
        CurrentMap.displayX = c.displayX;
        EXPECT_EQ(Value(0x3000, 13), c.expected) << c.mouseX << "," << c.mouseY << " view " << c.displayX;
    }
}

TEST_F(VariablePlusWorld, PictureInformation) {
    PictureRecord picture;
    picture.number = 3;
    picture.x = 40, picture.y = 50;
    picture.pattern = 2;
    picture.opacity = 200;
    picture.angle = 450;
    picture.zoomX = 150, picture.zoomY = 120;
    picture.cellWidth = 64, picture.cellHeight = 48;
    GamePictures.records.push_back(picture);
    SetVar(10, 3);
    struct Case {
        int32_t number, info, expected;
    };
    const Case cases[] = {
        {kVar + 10, 0, 40}, {kVar + 10, 1, 50}, {3, 2, 64},    {3, 3, 48},   {3, 4, 2},  {3, 5, 200},
        {3, 6, 450},        {3, 7, 150},        {3, 9, 1},     {3, 10, -1},  {3, 11, 150}, {3, 12, 120},
        {3, 13, -1},        {4, 9, 0},          {4, 0, -1},    {2, 5, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(0x4000, c.number, c.info), c.expected) << "picture " << c.number << " information " << c.info;
    GamePictures.records[0].erasing = true;  // faded out
    EXPECT_EQ(Value(0x4000, 3, 9), 0);
}

}  // namespace

}  // namespace VariablePlusTest
