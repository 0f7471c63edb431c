#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "game/data/BasicData.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/shell/GameScene.h"
#include "game/base/ShellState.h"
#include "tests/frame/Canvas.h"
#include "tests/frame/FrameGlobals.h"
#include "tools/gamegen/GameGen.h"

namespace {

class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        ResetFrameGlobals();
        GameScreenState.flashFramesLeft = GameScreenState.flashFramesTotal = 0;
        GameScreenState.toneCurrent[0] = GameScreenState.toneCurrent[1] = GameScreenState.toneCurrent[2] = 0;
        TheCanvas = &canvas;
        ShellGraphics = CanvasCalls();
        FrameTrace = &trace;
        ResetGameScene(scene);
        scene.drawMark = 1;
        scene.drawAccumulator = 1.0f;
    }
    void TearDown() override {
        FrameTrace = nullptr;
        ShellGraphics = DefaultShellGraphics();
        TheCanvas = nullptr;
    }
    void SetEditorVersion(int16_t v) { GameBasicData.numberSettings[15] = v; }
    // The update steps of the trace (up to the first drawing step).
    std::vector<std::string> UpdateSteps() const {
        auto end = std::find(trace.begin(), trace.end(), "FarViewLayer::Draw");
        return {trace.begin(), end};
    }

    Canvas canvas;
    GameScene scene;
    std::vector<std::string> trace;
};

TEST_F(FrameTest, UpdateOrderFollowsTheEditorVersion) {
    const std::vector<std::string> tail = {"ChoiceWindow::Update", "MessageWindow::Update", "UpdatePictures",
                                           "SoundManager::Update", "ScreenState::UpdateTone"};
    std::vector<std::string> newOrder = {"Game_Map::Update", "Game_Player::Update move", "ScrollLayers",
                                         "MainInterpreter", "ParallelCommonEvents", "Game_Player::Update input"};
    newOrder.insert(newOrder.end(), tail.begin(), tail.end());
    std::vector<std::string> oldOrder = {"Game_Map::Update", "MainInterpreter", "ParallelCommonEvents",
                                         "Game_Player::Update both"};
    oldOrder.insert(oldOrder.end(), tail.begin(), tail.end());
    oldOrder.push_back("ScrollLayers");

    SetEditorVersion(231);
    UpdateAndDrawFrame(scene);
    EXPECT_EQ(UpdateSteps(), newOrder);
    trace.clear();
    SetEditorVersion(230);
    UpdateAndDrawFrame(scene);
    EXPECT_EQ(UpdateSteps(), oldOrder);
}

TEST_F(FrameTest, DrawStepsComeInLayerOrder) {
    CurrentMap.data.header.height = 15;
    UpdateAndDrawFrame(scene);
    auto pos = [&](const std::string& s) { return std::find(trace.begin(), trace.end(), s) - trace.begin(); };
    const char* order[] = {"FarViewLayer::Draw", "DrawLayers 0 -1", "DrawPictureLayer -1", "Player",
                           "DrawLayers 2 -1",    "FogLayer::Draw",  "ApplyScreenFilter 1", "DrawPictureLayer 0",
                           "MessageWindow::Draw", "ChoiceWindow::Draw", "DrawPictureLayer 1", "DrawTransition",
                           "DrawTextInputFields", "ApplyScreenFilter 2"};
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(pos(order[i - 1]), pos(order[i])) << order[i];
    EXPECT_LT(pos("ApplyScreenFilter 2"), static_cast<long>(trace.size()));
    EXPECT_EQ(scene.flipPending, 1);
}

TEST_F(FrameTest, ALoadOrReloadDuringTheInterpretersEndsTheFrame) {
    for (int version : {230, 231}) {
        SetUp();
        SetEditorVersion(static_cast<int16_t>(version));
        GameLoadedFlag = true;
        GameSystemState.transitionCounter = 5;
        UpdateAndDrawFrame(scene);
        EXPECT_EQ(trace.back(), "ParallelCommonEvents") << version;
        EXPECT_EQ(scene.flipPending, 0);
        EXPECT_EQ(GameSystemState.transitionCounter, 5);
    }
}

TEST_F(FrameTest, HoldPictureLeavesNothingToPresent) {
    GameSystemState.holdPicture = 1;
    UpdateAndDrawFrame(scene);
    EXPECT_EQ(scene.flipPending, 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "FarViewLayer::Draw"), 0);
}

TEST_F(FrameTest, CountdownsStopAtMinusTen) {
    FrameStep = 2;
    GameSystemState.transitionCounter = 5;
    GameSystemState.transitionFramesLeft = 40;
    const int expected[][2] = {{3, 1}, {1, -1}, {-1, -3}, {-3, -5}, {-5, -7}, {-7, -9}, {-9, -10}, {-10, -10}};
    for (const auto& e : expected) {
        UpdateAndDrawFrame(scene);
        EXPECT_EQ(GameSystemState.transitionCounter, e[0]);
        EXPECT_EQ(GameSystemState.transitionFramesLeft, e[1]);
    }
}

// Whatever the counter holds, a frame takes its step off without passing
// the ends of its range.
TEST_F(FrameTest, CountdownsNeverOverflow) {
    FrameStep = 2;
    struct Case {
        int32_t counter;
        int32_t want[2];
    } cases[] = {{INT32_MIN, {-10, -10}}, {INT32_MIN + 1, {-10, -10}}, {INT32_MAX, {INT32_MAX - 2, INT32_MAX - 4}}};
    for (const Case& c : cases) {
        GameSystemState.transitionCounter = c.counter;
        UpdateAndDrawFrame(scene);
        EXPECT_EQ(GameSystemState.transitionCounter, c.want[0]) << c.counter;
        EXPECT_EQ(GameSystemState.transitionFramesLeft, c.want[1]) << c.counter;
    }
}

TEST_F(FrameTest, FlashBlendsByCounterOverLength) {
    struct Case {
        int counter, length;
        uint32_t red;
    };
    // Half way through a red flash over black is half-bright red; a length of
    // 0 or less (a save can carry one) shows nothing. The frame's tone update
    // counts the flash down by one before it is drawn.
    for (const Case& c : {Case{6, 10, 127}, Case{11, 10, 255}, Case{5, 0, 0}, Case{5, -3, 0}, Case{0, 10, 0}}) {
        GameScreenState.flashFramesLeft = c.counter;
        GameScreenState.flashFramesTotal = c.length;
        GameScreenState.flashColor[0] = 300;  // clamped to 255
        UpdateAndDrawFrame(scene);
        const uint32_t p = canvas.At(320, 240);
        EXPECT_NEAR(static_cast<int>(p >> 16), static_cast<int>(c.red), 1) << c.counter << "/" << c.length;
        EXPECT_EQ(p & 0xFFFF, 0u);
        scene.drawAccumulator = 1.0f;
    }
}

TEST_F(FrameTest, FirstFrameAfterATitleReturnTransfersToTheStartMap) {
    // Map 3 of the system database names a map file in a scratch data folder.
    const std::string folder = std::string(VODOV_TEST_BINARY_DIR) + "/frame-map/";
    std::filesystem::create_directories(folder + "MapData");
    DataFolderPath = folder;
    SystemDatabase = Database();
    gamegen::AddDatabaseType(SystemDatabase, "maps", {{"file", 2}});
    for (int i = 0; i < 4; ++i) gamegen::AddDatabaseRow(SystemDatabase, 0, "", {}, {"MapData/m.mps"});
    MapData map;
    ASSERT_TRUE(gamegen::WriteFileBytes(folder + "MapData/m.mps",
                                        gamegen::BuildMapFile(map, gamegen::FileForm::Plain, gamegen::TextEncoding::Utf8)));
    CurrentMap.mapId = -1;
    GameSystemState.transferMapId = 3;
    GameSystemState.transferX = 4;
    GameSystemState.transferY = 6;
    UpdateAndDrawFrame(scene);
    EXPECT_EQ(CurrentMap.mapId, 3);
    EXPECT_EQ(GamePlayer.x, 4);
    EXPECT_EQ(GamePlayer.y, 6);
    EXPECT_EQ(scene.followerSprites.size(), 5u);
}

TEST_F(FrameTest, TransferPlacesTheCamera) {
    struct Case {
        int width, height, halfX, halfY;
        bool loops;
        int offsetX, offsetY;  // the scroll-centre offsets, system values 131 and 132
        int displayX, displayY;
    };
    const Case cases[] = {
        // A map smaller than the screen: upper bound first, then 0.
        {10, 8, 10, 10, false, 0, 0, 0, 0},
        // Middle of a large map: centred on the player.
        {100, 100, 100, 100, false, 0, 0, (202 * 32) - 1280, (202 * 32) - 960},
        // Bottom right edge: held at the map's end.
        {40, 30, 79, 59, false, 0, 0, 4 * (40 * 32 - 640), 4 * (30 * 32 - 480)},
        // Near the top left of a looping map: no clamp.
        {40, 30, 0, 0, true, 0, 0, 64 - 1280, 64 - 960},
        // Off-centre framing: the view lies 64 pixels further left and 32
        // further down, so the player stands right of and above the centre.
        {100, 100, 100, 100, false, 64, -32, 202 * 32 - 2 * (640 + 128), 202 * 32 - 2 * (480 - 64)},
        {40, 30, 0, 0, true, 64, -32, 64 - 2 * (640 + 128), 64 - 2 * (480 - 64)},
        // The offset moves the view, the map's edges still hold it.
        {40, 30, 79, 59, false, -64, 32, 4 * (40 * 32 - 640), 4 * (30 * 32 - 480)},
        {100, 100, 2, 2, false, 64, 32, 0, 0},
    };
    for (const Case& c : cases) {
        CurrentMap.data.header.width = c.width;
        CurrentMap.data.header.height = c.height;
        CurrentMap.loopHorizontal = CurrentMap.loopVertical = c.loops;
        WriteSystemValue(&GameScreenState, 131, c.offsetX, true);
        WriteSystemValue(&GameScreenState, 132, c.offsetY, true);
        GameSystemState.transferMapId = CurrentMap.mapId;
        GameSystemState.transferX = c.halfX;
        GameSystemState.transferY = c.halfY;
        scene.ExecuteMapTransfer();
        EXPECT_EQ(CurrentMap.displayX, c.displayX) << c.width << " " << c.offsetX;
        EXPECT_EQ(CurrentMap.displayY, c.displayY) << c.width << " " << c.offsetY;
        EXPECT_EQ(GameSystemState.pendingTransfer, 0);
    }
    WriteSystemValue(&GameScreenState, 131, 0, true);
    WriteSystemValue(&GameScreenState, 132, 0, true);
}

TEST_F(FrameTest, GraphicsRestoreRebuildsPassagesOnTheNextFrameOnce) {
    // The draw priorities follow the chip attributes only when rebuilt; in
    // image-tile mode the image list is loaded again with them.
    WriteSystemValue(&GameScreenState, 121, 1, true);  // image tiles
    CurrentMap.chipAttributes = {0x10};
    GameScreenState.mapImageTiles.assign(2, ImageTileEntry());
    RestoreGameGraphics();
    UpdateAndDrawFrame(scene);
    ASSERT_EQ(scene.tileset.priorities.size(), 1u);
    EXPECT_EQ(scene.tileset.priorities[0], 2);
    EXPECT_EQ(scene.tileset.imageFirstHandles.size(), 2u);
    CurrentMap.chipAttributes = {0x100};
    GameScreenState.mapImageTiles.assign(3, ImageTileEntry());
    UpdateAndDrawFrame(scene);
    EXPECT_EQ(scene.tileset.priorities[0], 2);  // no second rebuild
    EXPECT_EQ(scene.tileset.imageFirstHandles.size(), 2u);
    ReloadAllGraphics();
    UpdateAndDrawFrame(scene);
    EXPECT_EQ(scene.tileset.priorities[0], 1);
    EXPECT_EQ(scene.tileset.imageFirstHandles.size(), 3u);
    GameScreenState.mapImageTiles.clear();
}

}  // namespace
