// One request end to end, in the frame order of newer games: the decide key
// raises an event's start flag, the main interpreter runs its page, the
// message window holds the expanded text while the player cannot walk, and
// the page ends once the window closes. Also the sample game's villager on
// its generated map.
#include <cstdint>

#include "game/data/CommonEvent.h"
#include "tests/events/EventSupport.h"
#include "tools/gamegen/GameGenNameEntry.h"

namespace {

class Road : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        CommonEventTable.clear();
        GameScreenState.systemInterpreter.Clear(true);
    }
    // One frame as the frame loop runs it from editor version 231 on.
    static void Frame() {
        EventStepCounter = 0;
        CurrentMap.Update();
        GamePlayer.Update(false, true);
        GameScreenState.systemInterpreter.Update();
        CurrentMap.UpdateParallelInterpreters();
        GamePlayer.Update(true, false);
        GameChoiceWindow.Update();
        GameMessageWindow.Update();
    }
    // The sample game's village as the current map, with the sample's
    // settings and system database.
    static void LoadSampleVillage() {
        gamegen::GameDescription game = gamegen::SampleGame();
        GameBasicData = game.basic;
        SystemDatabase = game.systemDatabase;
        CurrentMap.tilesets = game.tilesets;
        CurrentMap.data = game.maps.at(0).second;
        CurrentMap.mapId = 0;
        CurrentMap.SetupLoadedMap();
    }
};

TEST_F(Road, DecideKeyToMessageAndBack) {
    EventPage& p = AddEvent(3, 6, 5);
    p.commands = {gamegen::ShowMessage("Gold: \\v[1]"), EventCommand{}};
    GameVariables->SetVariable(2000001, 42);
    Build();
    GamePlayer.MoveTo(5, 5, 0);
    GamePlayer.facing = 6;
    Frame();
    CurrentInput.ConfirmPressed = 1;
    Frame();
    CurrentInput.ConfirmPressed = 0;
    EXPECT_EQ(Ev(0).startFlag, 1);
    EXPECT_EQ(GameSystemState.messages.pendingMessage, "");

    Frame();
    Game_Interpreter& main = GameScreenState.systemInterpreter;
    EXPECT_EQ(Ev(0).startFlag, 0);
    EXPECT_EQ(main.eventId, 3);
    EXPECT_EQ(main.mapId, CurrentMap.mapId);
    EXPECT_EQ(GameSystemState.messages.pendingMessage, "Gold: 42");
    EXPECT_EQ(GameSystemState.messages.messageOwner, &main);
    EXPECT_TRUE(main.waitingForMessage);
    EXPECT_EQ(Ev(0).facing, 4) << "the event turned toward the player";

    CurrentInput.Direction4 = 2;
    Frame();
    Frame();
    CurrentInput.Direction4 = 0;
    EXPECT_EQ(GamePlayer.y, 10) << "no walking while the page runs";
    EXPECT_NE(main.commands, nullptr);

    GameMessageWindow.Reset();  // the player closes the message
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(main.commands, nullptr) << "the page ended";
    CurrentInput.Direction4 = 2;
    Frame();
    EXPECT_EQ(GamePlayer.y, 11) << "the player walks again";
}

// With system value 50 up, the move-route command runs the new route twice
// at once: a step, and the next step while the first is under way.
TEST_F(Road, RouteCommandRunsTwiceUnderSystemValue50) {
    for (int32_t value : {0, 1}) {
        SetUp();
        AddEvent(0, 3, 3);
        Build();
        GameScreenState.moveRouteValue = value;
        MoveRoute route;
        route.extraSetting = 0;
        route.commands = {gamegen::Step(2), gamegen::Step(2), gamegen::Step(2)};
        Game_Interpreter& main = GameScreenState.systemInterpreter;
        main.ownCommands = {gamegen::MoveRouteCommand(0, route), EventCommand{}};
        main.StartOwnList(-1, -1);
        main.Update();
        EXPECT_EQ(Ev(0).x, 6 + 1 + value) << value;
        EXPECT_EQ(Ev(0).routeIndex, 1 + value) << value;
    }
}

// The sample game's villager on its own map: a repeating route of a step up,
// a wait, a step down and a wait, run whenever it stood long enough for its
// frequency (3: more than 180 frames).
TEST_F(Road, SampleVillagerWalksItsRoute) {
    LoadSampleVillage();
    ASSERT_GE(CurrentMap.events.size(), 1u);
    GamePlayer.MoveTo(2, 5, 0);
    Game_Event& villager = CurrentMap.events[0];
    ASSERT_EQ(villager.name, "村人");
    const int32_t x0 = villager.x, y0 = villager.y;
    std::vector<int32_t> ys;
    for (int frame = 1; frame <= 300; ++frame) {
        Frame();
        ys.push_back(villager.y);
    }
    EXPECT_EQ(villager.x, x0);
    EXPECT_EQ(ys[179], y0) << "frame 180: still standing";
    EXPECT_EQ(ys[180], y0 - villager.stepSize) << "frame 181: the step up";
    EXPECT_EQ(villager.y, y0 - villager.stepSize);
    EXPECT_FALSE(villager.IsMoving());
    EXPECT_EQ(villager.routeIndex, 1) << "the wait comes next";

    // The arrow keys walk the player over the map.
    const int32_t px = GamePlayer.x;
    CurrentInput.Direction4 = CurrentInput.Direction8 = 6;  // the sample walks in eight directions
    Frame();
    CurrentInput.Direction4 = CurrentInput.Direction8 = 0;
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(GamePlayer.x, px + GamePlayer.stepSize);

    // The decide key in front of the villager starts its page.
    GamePlayer.MoveTo(villager.x / 2, villager.y / 2 + 1, 0);
    GamePlayer.facing = 8;
    CurrentInput.ConfirmPressed = 1;
    GamePlayer.Update(true, false);
    EXPECT_EQ(villager.startFlag, 1);
}

// The sample's sign post stands a tile high, as does the hero: walked into
// from any side, it stops the hero a whole tile away (positions in half
// tiles), never half a tile inside it.
TEST_F(Road, SampleSignPostStopsTheHeroAWholeTileAway) {
    LoadSampleVillage();
    const Game_Event* sign = nullptr;
    for (const Game_Event& e : CurrentMap.events)
        if (e.name == "看板") sign = &e;
    ASSERT_NE(sign, nullptr);
    const int32_t sx = sign->x, sy = sign->y;
    struct Case {
        const char* from;
        int32_t startX, startY;  // tiles
        uint8_t direction;
        int32_t stopX, stopY;  // half tiles from the sign
    } cases[] = {
        {"below", sx / 2, sy / 2 + 3, 8, 0, 2},
        {"above", sx / 2, sy / 2 - 1, 2, 0, -2},  // right below the village wall
        {"left", sx / 2 - 3, sy / 2, 6, -2, 0},
        {"right", sx / 2 + 3, sy / 2, 4, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        GamePlayer = Game_Player();  // with the sample's character settings
        GamePlayer.MoveTo(c.startX, c.startY, 0);
        CurrentInput.Direction4 = CurrentInput.Direction8 = c.direction;
        for (int i = 0; i < 120; ++i) Frame();
        CurrentInput.Direction4 = CurrentInput.Direction8 = 0;
        for (int i = 0; i < 30; ++i) Frame();
        EXPECT_EQ(GamePlayer.x - sx, c.stopX);
        EXPECT_EQ(GamePlayer.y - sy, c.stopY);
    }
}

// The village's top rows are a stone wall (row 2) under the far view (rows 0
// and 1): holding Up from the start, or from any column of the village, the
// hero stops on row 3, below the wall.
TEST_F(Road, SampleWallAndSkyStopTheHero) {
    LoadSampleVillage();
    const int32_t columns[] = {-1, 0, 7, 13};  // -1: the start position
    for (int32_t column : columns) {
        SCOPED_TRACE(column);
        GamePlayer = Game_Player();
        if (column < 0) GamePlayer.MoveTo(10, 7, 0);
        else GamePlayer.MoveTo(column, 5, 0);
        const int32_t x0 = GamePlayer.x;
        CurrentInput.Direction4 = CurrentInput.Direction8 = 8;
        for (int i = 0; i < 240; ++i) Frame();
        CurrentInput.Direction4 = CurrentInput.Direction8 = 0;
        for (int i = 0; i < 30; ++i) Frame();
        EXPECT_EQ(GamePlayer.x, x0);
        EXPECT_EQ(GamePlayer.y / 2, 3) << "half-tile y " << GamePlayer.y;
    }
}

// The voice in the village's bush: the player walks into the bush, and the
// decide key there starts the name entry.
TEST_F(Road, SampleVoiceInTheBushAnswersTheDecideKey) {
    LoadSampleVillage();
    Game_Event* voice = CurrentMap.EventById(gamegen::kNameEntryEventId);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->graphicName.empty() && voice->graphicNumber == -1) << "the bush is the map's own";
    GamePlayer.MoveTo(voice->x / 2, voice->y / 2 + 1, 0);
    CurrentInput.Direction4 = CurrentInput.Direction8 = 8;
    for (int i = 0; i < 60 && GamePlayer.y != voice->y; ++i) Frame();
    CurrentInput.Direction4 = CurrentInput.Direction8 = 0;
    ASSERT_EQ(GamePlayer.y, voice->y) << "the bush lets the player in";
    for (int i = 0; i < 30; ++i) Frame();
    CurrentInput.ConfirmPressed = 1;
    GamePlayer.Update(true, false);
    CurrentInput.ConfirmPressed = 0;
    EXPECT_EQ(voice->startFlag, 1);
}

}  // namespace
