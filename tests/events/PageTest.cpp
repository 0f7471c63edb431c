// Event pages and their conditions, the erase fade, parallel pages and
// common events, and the triggers an event raises by itself.
#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/save/SaveManager.h"
#include "tests/events/EventSupport.h"

namespace {

EventCommand Cmd(std::vector<int32_t> args) { return EventCommand{std::move(args), 0, {}, {}, {}, {}, {}}; }

// Condition line i: used, comparison op, left and right operand.
void Line(EventPage& p, size_t i, int32_t op, int32_t left, int32_t right) {
    p.conditionOps[i] = static_cast<uint8_t>(op << 4 | 1);
    p.conditionLeft[i] = left;
    p.conditionRight[i] = right;
}

void SetVar(int32_t id, int32_t v) { GameVariables->SetVariable(id, v); }

using Pages = EventTest;

TEST_F(Pages, TheLastHoldingPageIsActive) {
    struct Case {
        const char* what;
        int32_t v1, v2, v3, page;
    } const cases[] = {
        {"all three hold", 1, 1, 1, 2},
        {"only the first holds", 1, 0, 0, 0},
        {"the middle one holds", 0, 1, 0, 1},
        {"none holds", 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SetUp();
        EventPage& first = AddEvent(1, 3, 3);
        first.pageBytes = {0, 0, 0};
        Event(0).pages.assign(3, first);
        for (size_t i = 0; i < 3; ++i) Line(Event(0).pages[i], 0, 2, 2000001 + static_cast<int32_t>(i), 1);
        SetVar(2000001, c.v1);
        SetVar(2000002, c.v2);
        SetVar(2000003, c.v3);
        Build();
        EXPECT_EQ(Ev(0).activePage, c.page) << c.what;
        EXPECT_EQ(Ev(0).HasGraphic(), c.page >= 0) << c.what;
    }
}

TEST_F(Pages, ConditionLines) {
    struct Case {
        const char* what;
        int32_t op, left, right;
        bool holds;
    } const cases[] = {
        {"and: 13 holds 5", 6, 13, 5, true},
        {"and: 9 lacks 5", 6, 9, 5, false},
        {"comparison 7 never holds", 7, 1, 1, false},
        {"comparison 15 never holds", 15, 1, 1, false},
        {"greater", 0, 2, 1, true},
        {"not equal", 5, 2, 2, false},
    };
    for (const Case& c : cases) {
        EventPage p;
        Line(p, 0, c.op, c.left, c.right);
        EXPECT_EQ(TestPageCondition(p, 1), c.holds) << c.what;
    }
    // A switched-off line ends the test: the failing line after it is not read.
    EventPage p;
    Line(p, 0, 2, 1, 1);
    p.conditionOps[1] = 0x20;
    Line(p, 2, 2, 1, 2);
    EXPECT_TRUE(TestPageCondition(p, 1));
    p.conditionOps[1] = 0x21;
    EXPECT_FALSE(TestPageCondition(p, 1));
}

TEST_F(Pages, SelfVariablesAreTheTestedEvents) {
    Build();
    EventPage p;
    Line(p, 0, 2, 1000072, 9);  // names event 7's self variable 2
    SetVar(1000000 + 10 * 4 + 2, 9);
    EXPECT_TRUE(TestPageCondition(p, 4)) << "event 4 reads its own self variable 2";
    SetVar(1000000 + 10 * 4 + 2, 0);
    SetVar(1000072, 9);
    EXPECT_FALSE(TestPageCondition(p, 4));
    EXPECT_TRUE(TestPageCondition(p, 7));
    // The right side is rewritten only in the this-event form.
    EventPage q;
    Line(q, 0, 2, 5, 1100072);
    SetVar(1000000 + 10 * 3 + 2, 5);
    EXPECT_TRUE(TestPageCondition(q, 3));
}

TEST_F(Pages, AnErasedEventStaysWithoutPage) {
    AddEvent(1, 3, 3);
    Build();
    Ev(0).eraseDuration = Ev(0).eraseCountdown = 2;
    Ev(0).eraseStartOpacity = 200;
    CurrentMap.Update();
    EXPECT_EQ(Ev(0).opacity, 100);
    Frames(3);
    EXPECT_EQ(Ev(0).erased, 1);
    EXPECT_EQ(Ev(0).activePage, -1);
    EXPECT_FALSE(Ev(0).HasGraphic());
    CurrentMap.RefreshEvents();
    Frames(2);
    EXPECT_EQ(Ev(0).activePage, -1);
}

TEST_F(Pages, ARefreshToAnotherPageEndsTheFadeUnerased) {
    EventPage& first = AddEvent(1, 3, 3);
    Event(0).pages.push_back(first);
    Line(Event(0).pages[1], 0, 2, 2000001, 1);
    Build();
    ASSERT_EQ(Ev(0).activePage, 0);
    Ev(0).eraseDuration = Ev(0).eraseCountdown = 5;
    CurrentMap.Update();
    SetVar(2000001, 1);
    CurrentMap.RefreshEvents();
    EXPECT_EQ(Ev(0).activePage, 1);
    EXPECT_EQ(Ev(0).eraseDuration, -1);
    Frames(8);
    EXPECT_EQ(Ev(0).erased, 0);
}

TEST_F(Pages, AFinishedParallelPageRestartsNextFrame) {
    EventPage& p = AddEvent(1, 3, 3);
    p.triggerType = 2;
    p.commands = {Cmd({121, 2000001, 7, 0, 0xC}), EventCommand{}};
    Build();
    ASSERT_TRUE(Ev(0).interpreter);
    CurrentMap.Update();
    EXPECT_EQ(GameVariables->GetVariable(2000001), 7);
    for (int frame = 0; frame < 3; ++frame) {
        SetVar(2000001, 0);
        CurrentMap.Update();
        EXPECT_EQ(GameVariables->GetVariable(2000001), 7) << frame;
    }
}

// Two events with walk and stepping animation both on: one moved by a pixel
// slide each frame, one standing beside it. A slide ends with the frame of
// the event's update: the event's own parallel page runs in that update, so
// its slide is gone by the next one and the event animates as a standing one;
// the main interpreter runs after the map, so its slide is still there at
// the event's next update, which walks it. The character query's "moving"
// (item 17) answers the same way, read right after each slide.
TEST_F(Pages, AnEventsOwnPageSlideEndsWithTheFrame) {
    enum class Slider { OwnPage, MainInterpreter, Nobody };
    struct Case {
        const char* what;
        Slider slider;
        std::vector<int32_t> alsoInPage;  // run by the page after its slide
        int changes;     // pattern changes of the slid event in 240 frames
        int32_t moving;  // item 17 of the slid event, read after the slide
    } const cases[] = {
        {"its own parallel page slides it", Slider::OwnPage, {}, 10, 0},
        // A save's content is held in a map of its own, whose list is not the
        // one the event belongs to.
        {"its own page slides it and saves into a new slot", Slider::OwnPage, {220, 0, 2000002}, 10, 0},
        {"its own page slides it and reads a slot's value first", Slider::OwnPage, {221, 2000003, 1, 2000004},
         10, 0},
        {"the main interpreter slides it", Slider::MainInterpreter, {}, 14, 1},
        {"nobody slides it", Slider::Nobody, {}, 10, 0},
    };
    const EventCommand slide = Cmd({290, 1 | (7 << 4), 0, 1, 0, 1, 0});
    const EventCommand readMoving = Cmd({124, 2000001, 1 << 12, 1, 17});
    for (const Case& c : cases) {
        SetUp();
        std::filesystem::remove_all("Save");
        ResetSaveManager();
        // A save's read takes the variable database's settings from the data.
        ASSERT_TRUE(gamegen::WriteFileBytes(
            folder + "BasicData/CDataBase.project",
            gamegen::BuildDatabaseProjectFile(Database(), 0xC2, gamegen::TextEncoding::Utf8)));
        EventPage& slid = AddEvent(1, 2, 3);
        slid.triggerType = 2;
        slid.commands = {c.slider == Slider::OwnPage ? slide : Cmd({0}), readMoving, EventCommand{}};
        if (!c.alsoInPage.empty()) slid.commands.insert(slid.commands.begin() + 1, Cmd(c.alsoInPage));
        if (c.slider == Slider::MainInterpreter) slid.commands = {Cmd({0}), EventCommand{}};
        AddEvent(2, 2, 8);  // standing
        Build();
        SetVar(2000004, 55);
        ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
        ASSERT_EQ(Ev(0).walkAnimation, 1);
        ASSERT_EQ(Ev(0).steppingAnimation, 1);
        Game_Interpreter& main = GameScreenState.systemInterpreter;
        int changes[2] = {0, 0};
        int16_t pattern[2] = {Ev(0).pattern, Ev(1).pattern};
        std::set<int32_t> read;  // item 17 from the second frame on
        for (int frame = 0; frame < 240; ++frame) {
            SetVar(2000001, -1);
            SetVar(2000002, frame + 2);  // a slot not saved into before
            GameSaveManager.Clear();     // no save's content held yet
            CurrentMap.Update();
            if (c.slider == Slider::MainInterpreter) {
                main.ownCommands = {slide, readMoving, EventCommand{}};
                main.StartOwnList(-1, -1);
            }
            main.Update();
            if (frame > 0) read.insert(GameVariables->GetVariable(2000001));
            for (size_t i = 0; i < 2; ++i) {
                changes[i] += Ev(i).pattern != pattern[i] ? 1 : 0;
                pattern[i] = Ev(i).pattern;
            }
        }
        EXPECT_EQ(changes[0], c.changes) << c.what;
        EXPECT_EQ(read, std::set<int32_t>{c.moving}) << c.what;
        EXPECT_EQ(changes[1], 10) << c.what << ": the standing event";
        EXPECT_EQ(Ev(0).x, c.slider == Slider::Nobody ? 4 : 4 + 2 * 240 / 32) << c.what;
        if (c.alsoInPage.empty()) continue;
        // What the page asked of the saves was done.
        if (c.alsoInPage[0] == 220) {
            EXPECT_TRUE(std::filesystem::exists("Save/SaveData241.sav")) << c.what;
        } else {
            EXPECT_EQ(GameVariables->GetVariable(2000003), 55) << c.what;
        }
    }
    std::filesystem::remove_all("Save");
    ResetSaveManager();
}

TEST_F(Pages, CommonEventsGainAndLoseTheirInterpreter) {
    CommonEventTable.assign(2, CommonEvent());
    CommonEventTable[0].startByte = 0x22;  // equal, parallel with a condition
    CommonEventTable[0].conditionVariable = 1600003;
    CommonEventTable[0].conditionValue = 5;
    CommonEventTable[1].startByte = 0x03;  // parallel always
    GameVariables->commonSelfNumbers.assign(2, std::vector<int32_t>(100, 0));
    ParallelCommonEvent a, b;
    a.index = 0;
    b.index = 1;
    TestCommonEventCondition(a);
    TestCommonEventCondition(b);
    EXPECT_FALSE(a.interpreter);
    EXPECT_TRUE(b.interpreter);
    GameVariables->commonSelfNumbers[0][3] = 5;  // the condition's own self variable 3
    TestCommonEventCondition(a);
    ASSERT_TRUE(a.interpreter);
    EXPECT_FALSE(a.interpreter->isMain);
    EXPECT_EQ(a.interpreter->commands, nullptr);
    GameVariables->commonSelfNumbers[0][3] = 4;
    TestCommonEventCondition(a);
    EXPECT_FALSE(a.interpreter);
    CommonEventTable[1].startByte = 0x01;
    TestCommonEventCondition(b);
    EXPECT_FALSE(b.interpreter);
    CommonEventTable.clear();
}

TEST_F(Pages, PageOptionsAndHalfTilePlacement) {
    EventPage& p = AddEvent(1, 3, 4);
    p.route.optionBits = 0x40 | 0x80 | 0x08 | 0x04;
    p.route.moveType = 2;
    p.direction = 8;
    AddEvent(2, 6, 6).route.optionBits = 0;
    Event(1).pages.clear();
    Build();
    EXPECT_EQ(Ev(0).x, 5);
    EXPECT_EQ(Ev(0).y, 7);
    EXPECT_EQ(Ev(0).realY, 7 * 64);
    EXPECT_EQ(Ev(0).passThrough, 1);
    EXPECT_EQ(Ev(0).directionFix, 1);
    EXPECT_EQ(Ev(0).moveType, 2);
    EXPECT_EQ(Ev(0).facing, 8);
    // Without pages: the whole-tile place and no page.
    EXPECT_EQ(Ev(1).x, 12);
    EXPECT_EQ(Ev(1).activePage, -1);
}

// Triggers the events raise themselves ------------------------------------------

TEST_F(Pages, RangeEventsStartWhileThePlayerIsInside) {
    EventPage& range = AddEvent(1, 5, 5);
    range.triggerType = 4;
    range.graphicName.clear();
    range.pageBytes = {0, 4, 4};
    Build();
    GamePlayer.MoveTo(6, 6, 0);
    int started = 0;
    for (int i = 0; i < 5; ++i) {
        Frames(1);
        started += Ev(0).startFlag;
        Ev(0).startFlag = 0;
    }
    EXPECT_EQ(started, 5) << "every frame while not running";
    GameScreenState.systemInterpreter.ownCommands = {EventCommand{}};
    GameScreenState.systemInterpreter.StartOwnList(-1, -1);
    Frames(2);
    EXPECT_EQ(Ev(0).startFlag, 0) << "not while the main interpreter runs";
    GameScreenState.systemInterpreter = Game_Interpreter();
    GamePlayer.MoveTo(12, 12, 0);
    Frames(2);
    EXPECT_EQ(Ev(0).startFlag, 0) << "outside the range";
}

TEST_F(Pages, ASolidTouchEventStartsWhenItMovesAgainstThePlayer) {
    EventPage& p = AddEvent(1, 6, 4);
    p.triggerType = 4;
    Build();
    GamePlayer.SetGraphic("hero.png");
    GamePlayer.MoveTo(4, 4, 0);
    for (int step = 0; step < 2; ++step) {
        Ev(0).MoveLeftTouching(true);  // to half tiles 11 and 10: not yet against the player
        Frames(20);
        EXPECT_EQ(Ev(0).startFlag, 0) << step;
    }
    Ev(0).MoveLeftTouching(true);  // to 9: blocked by the player's body
    EXPECT_EQ(Ev(0).x, 10);
    EXPECT_EQ(Ev(0).startFlag, 1);
}

TEST_F(Pages, AnApproachEventMovesAtRandomFromTwentyHalfTiles) {
    for (int32_t distance : {20, 19}) {
        for (uint32_t seed = 1; seed < 40; ++seed) {
            SetUp();
            EventPage& p = AddEvent(1, 10, 0);
            p.route.moveType = 3;
            p.route.frequency = 0;
            if (distance == 19) p.route.optionBits = 0x80;  // half a tile left: X 19
            Build();
            GamePlayer.MoveTo(0, 0, 0);
            ASSERT_EQ(Ev(0).x, distance);
            Random(2, seed);
            const uint32_t first = Random(0, 0);
            const uint32_t second = Random(0, 0);
            Random(2, seed);
            Frames(1);  // the stop counter reaches 1, past frequency 0
            static constexpr int32_t kDirs[4] = {2, 4, 6, 8};
            // Far away: one draw for the random direction; near: the choice first.
            const int32_t expected = distance == 20 ? kDirs[first & 3] : first % 6 <= 3 ? 4 : 0;
            if (distance == 19 && first % 6 > 3) continue;
            const int32_t moved = Ev(0).x < distance ? 4 : Ev(0).x > distance ? 6 : Ev(0).y > 0 ? 2 : 0;
            const int32_t want = expected == 8 ? 0 : expected;  // row 0: up is the edge
            EXPECT_EQ(moved, want) << distance << " seed " << seed << " second " << second;
        }
    }
}

}  // namespace
