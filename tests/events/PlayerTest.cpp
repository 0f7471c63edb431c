// The player: input steps, touches, arrivals and the decide key, the
// followers' trail, the seam wrap, halted characters, the system values
// that read the player, its save section, and one request end to end.
#include <cstdint>

#include "game/base/SaveBuffer.h"
#include "game/interpreter/SystemValues.h"
#include "tests/events/EventSupport.h"

namespace {

using Player = EventTest;

// Holds a direction for one frame, then runs frames until the player stands.
void Walk(int32_t d) {
    // Both direction fields are set because the four- and eight-direction settings of the tests
    // share this helper. One player update starts the step, then the key is released so that a
    // second step cannot follow.
    CurrentInput.Direction4 = CurrentInput.Direction8 = d;
    GamePlayer.Update(true, true);
    CurrentInput.Direction4 = CurrentInput.Direction8 = 0;
    // The wait ends when the step is done; 60 frames is only a cap, so a player that never comes
    // to rest fails the test's expectations instead of hanging it.
    for (int i = 0; i < 60 && GamePlayer.IsMoving(); ++i) {
        CurrentMap.Update();
        GamePlayer.Update(true, true);
    }
}

TEST_F(Player, ArrivingOnATouchEventStartsItOnce) {
    EventPage& p = AddEvent(1, 5, 4);
    p.triggerType = 3;
    p.graphicName.clear();  // the player walks onto events without a graphic
    Build();
    // A last argument of 1 gives MoveTo half tiles, 0 gives whole tiles. The event at tile (5, 4)
    // stands at half tile (10, 8), so two steps right from 8 arrive on it.
    GamePlayer.MoveTo(8, 8, 1);
    int started = 0;
    Walk(6);
    Walk(6);
    // The flag is read and cleared before each frame. The first pass counts the start raised on
    // arrival, and the later ones would count another if standing on the event raised it again.
    for (int i = 0; i < 30; ++i) {
        started += Ev(0).startFlag;
        Ev(0).startFlag = 0;
        Frames(1);
    }
    EXPECT_EQ(GamePlayer.x, 10);
    EXPECT_EQ(started, 1);
}

TEST_F(Player, ASolidTouchEventStartsWhenThePlayerPushesIt) {
    AddEvent(1, 6, 4).triggerType = 3;
    Build();
    // The event's tile 6 is half tile 12 and a body is two half tiles wide, so from 10 the player
    // already touches it and the step right is refused.
    GamePlayer.MoveTo(10, 8, 1);
    Walk(6);
    EXPECT_EQ(GamePlayer.x, 10) << "blocked by the event's body";
    EXPECT_EQ(Ev(0).startFlag, 1);
}

// The decide key examines the point in front, and across a counter.
TEST_F(Player, DecideKeyStartsTheEventAcrossACounter) {
    // SetUp runs again for each case, which drops the events, map and flags of the case before.
    for (bool counter : {true, false}) {
        SetUp();
        // Along row 4 stand the player at tile 2, the counter chip and event 2 at tile 3, and
        // event 1 at tile 4. Event 1 is two tiles away, so only the counter attribute 0x80 lets
        // the key reach it.
        map.layers[0][3][4] = 2;  // chip 34
        AddEvent(1, 4, 4);        // the shopkeeper behind the counter
        EventPage& onCounter = AddEvent(2, 3, 4);
        onCounter.graphicName.clear();
        onCounter.route.optionBits = 0x08;
        Build();
        if (counter) CurrentMap.chipAttributes[34] = 0x80;
        GamePlayer.MoveTo(2, 4, 0);
        GamePlayer.facing = 6;
        CurrentInput.ConfirmPressed = 1;
        GamePlayer.Update(true, false);
        EXPECT_EQ(Ev(0).startFlag, counter ? 1 : 0) << counter;
        EXPECT_EQ(Ev(1).startFlag, 0) << "a pass-through event without a graphic is stepped on, not examined";
    }
}

TEST_F(Player, DecideKeyNeedsItsPermission) {
    AddEvent(1, 3, 4);
    Build();
    GamePlayer.MoveTo(2, 4, 0);
    GamePlayer.facing = 6;
    CurrentInput.ConfirmPressed = 1;
    CurrentInput.ActConfirm = 0;
    GamePlayer.Update(true, false);
    EXPECT_EQ(Ev(0).startFlag, 0);
    // ConfirmPressed is not set again: the same press that was refused starts the event as soon as
    // ActConfirm allows it.
    CurrentInput.ActConfirm = 1;
    GamePlayer.Update(true, false);
    EXPECT_EQ(Ev(0).startFlag, 1);
}

// The examined point wraps on a looping map: facing right from the last
// half tile reaches an event at the map's left edge.
TEST_F(Player, TheExaminedPointWrapsAtTheSeam) {
    for (bool loop : {true, false}) {
        SetUp();
        AddEvent(1, 0, 4);
        Build(loop, false);
        // The map is 20 tiles, so half tiles run from 0 to 39. One to the right of 39 is 40, which
        // wraps to 0, the event's place, on the looping map and lies outside the other one.
        GamePlayer.MoveTo(39, 8, 1);
        GamePlayer.facing = 6;
        EXPECT_EQ(GamePlayer.CheckEventsInFront(kDecideTriggers), loop) << loop;
        EXPECT_EQ(Ev(0).startFlag, loop ? 1 : 0) << loop;
    }
}

// With the trail frozen every follower repeats the player's latest step and
// the trail itself is kept as it was.
TEST_F(Player, AFrozenTrailRepeatsTheLatestStep) {
    Build();
    GamePlayer.MoveTo(20, 14, 1);
    GamePlayer.PlaceFollowers();
    // Freezing comes after PlaceFollowers, which has put the followers on the player's place and
    // filled the trail with 100 zeros. Steps 6 and 2 then take everyone from (20, 14) to (21, 15),
    // and the zeros must still be there at the end.
    GamePlayer.trailFrozen = 1;
    Walk(6);
    Walk(2);
    for (const Game_Character& f : GamePlayer.followers) {
        EXPECT_EQ(f.x, 21);
        EXPECT_EQ(f.y, 15);
    }
    EXPECT_EQ(GamePlayer.frozenStep, 2);
    EXPECT_EQ(GamePlayer.moveHistory, std::vector<int32_t>(100, 0));
}

TEST_F(Player, DiagonalInputFallsBackToThePermittedAxis) {
    // The fixture sets four directions; with 8 the diagonal value 1, down and left, is accepted.
    // It must be set before the first Walk.
    SetSetting(2, 8);
    Build();
    struct Case {
        const char* what;
        uint8_t allowDown, allowLeft;
        int32_t dx, dy;
    } const cases[] = {
        {"both permitted", 1, 1, -1, 1},
        {"only down", 1, 0, 0, 1},
        {"only left", 0, 1, -1, 0},
        {"neither", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GamePlayer = Game_Player();
        GamePlayer.MoveTo(10, 7, 1);
        // The permissions are the Act fields, not the Allow ones, which stay at 1 from the
        // fixture. With just one of the two axes permitted the diagonal becomes a straight step
        // along it.
        CurrentInput.ActDown = c.allowDown;
        CurrentInput.ActLeft = c.allowLeft;
        Walk(1);
        EXPECT_EQ(GamePlayer.x, 10 + c.dx) << c.what;
        EXPECT_EQ(GamePlayer.y, 7 + c.dy) << c.what;
    }
}

TEST_F(Player, FollowersRepeatTheTrailBySpacing) {
    Build();
    // With a spacing of 2, follower i repeats the step made 2 * (i + 1) steps earlier: after step
    // k the first has taken steps[k - 2] and the second steps[k - 4]. The fifth would need ten
    // earlier steps, and only seven are walked, so it is still at 20.
    GameScreenState.followerValue = 2;
    GamePlayer.MoveTo(20, 14, 1);
    GamePlayer.PlaceFollowers();
    ASSERT_EQ(GamePlayer.moveHistory.size(), 100u);
    const int32_t steps[] = {6, 2, 4, 8, 6, 2, 6};
    for (size_t k = 0; k < std::size(steps); ++k) {
        Walk(steps[k]);
        // The trail keeps its length of 100 however many steps are added.
        EXPECT_EQ(GamePlayer.moveHistory.size(), 100u);
        if (k >= 2) {
            EXPECT_EQ(GamePlayer.followers[0].lastStepDirection, steps[k - 2]) << k;
        }
        if (k >= 4) {
            EXPECT_EQ(GamePlayer.followers[1].lastStepDirection, steps[k - 4]) << k;
        }
    }
    EXPECT_EQ(GamePlayer.followers[4].x, 20) << "follower 5 waits ten steps";
}

// The followers' height settings are the screen state's party list (system
// values 87-91): -1 as the player (system value 36), below -1 none.
TEST_F(Player, FollowerHeightsComeFromTheScreenState) {
    Build();
    GameScreenState.partyValue = 12;
    GameScreenState.partyMembers = {-1, 5, -2, 200, 0};
    GamePlayer.Update(false, true);
    // The -1 entry takes partyValue, 12, and -2 becomes 255. The other values, 0 included, pass
    // through as bytes.
    const uint8_t expected[] = {12, 5, 255, 200, 0};
    for (size_t i = 0; i < 5; ++i) {
        // The bytes are indexed next, so an empty heightByte has to stop the test here.
        ASSERT_FALSE(GamePlayer.followers[i].heightByte.empty());
        EXPECT_EQ(GamePlayer.followers[i].heightByte[0], expected[i]) << i;
    }
}

TEST_F(Player, FollowersStandButAnimateWhenTheyDoNotWalk) {
    Build();
    GameScreenState.followersVisible = 0;
    GamePlayer.MoveTo(20, 14, 1);
    GamePlayer.PlaceFollowers();
    GamePlayer.followers[0].steppingAnimation = 1;
    const int16_t before = GamePlayer.followers[0].pattern;
    bool changed = false;
    for (int i = 0; i < 6; ++i) {
        Walk(6);
        // The pattern is compared after every step and the result kept, because an animation that
        // cycles could be back at its first pattern by the end.
        changed = changed || GamePlayer.followers[0].pattern != before;
    }
    EXPECT_EQ(GamePlayer.x, 26);
    EXPECT_EQ(GamePlayer.followers[0].x, 20);
    EXPECT_TRUE(changed);
}

TEST_F(Player, SteppingAcrossTheSeamKeepsTheView) {
    GameScreenState.followerValue = 1;  // the follower one step behind
    Build(true, false);
    GamePlayer.MoveTo(37, 14, 1);
    GamePlayer.PlaceFollowers();
    // Positions count 64 units to a half tile and 4 to a pixel. This sets the view to 30 * 64 -
    // 320 * 4 = 640 units.
    CurrentMap.displayX = 30 * 32 * 2 - 320 * 4;
    int32_t previous = GamePlayer.ScreenX(true);
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 20; ++i) {
            // The key is down in the first of each 20 frames only, so every round makes one step:
            // 37 to 38, 39, 0 and 1.
            CurrentInput.Direction4 = i == 0 ? 6 : 0;
            CurrentMap.Update();
            GamePlayer.Update(true, true);
            const int32_t now = GamePlayer.ScreenX(true);
            // If the player's position wrapped without the view following, the screen position
            // would jump by about a map's width in one frame. The limit of 16 tells that jump from
            // normal movement.
            EXPECT_LE(std::abs(now - previous), 16) << "frame " << i << " of step " << k;
            previous = now;
        }
        if (k == 2) {
            EXPECT_EQ(GamePlayer.x, 0) << "half tile 39, one step right: 0";
            EXPECT_EQ(GamePlayer.realX, 0);
        }
    }
    EXPECT_EQ(GamePlayer.x, 1);
    // With a spacing of 1 the follower is one half tile behind, so it has crossed the seam itself
    // when the player is at 1.
    EXPECT_EQ(GamePlayer.followers[0].x, 0) << "the follower wraps too";
    EXPECT_EQ(GamePlayer.followers[0].realX, 0);
}

TEST_F(Player, EventsWrapAtTheSeamAsymmetrically) {
    AddEvent(1, 0, 3);
    AddEvent(2, 5, 0);
    Build(true, true);
    // Event 1 steps from x 0 to -1, which wraps to 39 of 40 half columns. Event 2 steps from y 0
    // to -1, which becomes 29 of 30 half rows.
    Ev(0).MoveLeft(true);
    Ev(1).MoveUp(true);
    CurrentMap.Update();
    EXPECT_EQ(Ev(0).x, 39) << "a horizontal step wraps at the next update";
    EXPECT_EQ(Ev(1).y, -1) << "a vertical one only once it has arrived";
    for (int i = 0; i < 30 && Ev(1).y == -1; ++i) CurrentMap.Update();
    EXPECT_EQ(Ev(1).y, 29);
    // The drawn position has to wrap together with y. Left near row -1, it would no longer match
    // the event's place.
    EXPECT_EQ(Ev(1).realY, 29 * 64);
}

TEST_F(Player, HaltedCharactersStandWhileForcedRoutesRun) {
    EventPage& wander = AddEvent(1, 3, 3);
    wander.route.moveType = 2;
    wander.route.frequency = 0;
    AddEvent(2, 8, 8);
    Build();
    GamePlayer.MoveTo(10, 20, 1);
    GamePlayer.PlaceFollowers();
    CharactersHalted = true;
    Ev(1).route.commands = {gamegen::Step(2)};
    // With no repeat bit the one-step route ends after moving from half tile 16 to 17, and that is
    // what clears forcedRoute.
    Ev(1).route.extraSetting = 0;
    Ev(1).forcedRoute = 1;
    CurrentInput.Direction4 = 6;
    Frames(30);
    EXPECT_EQ(GamePlayer.x, 10);
    EXPECT_EQ(Ev(0).x, 6);
    EXPECT_EQ(Ev(0).y, 6);
    EXPECT_EQ(Ev(1).x, 17) << "the forced route still runs";
    EXPECT_EQ(Ev(1).forcedRoute, 0);
    CharactersHalted = false;
    // The direction key is still held, so a single frame without the halt is enough: x changes
    // when a step begins, not when it ends.
    Frames(1);
    EXPECT_NE(GamePlayer.x, 10);
}

TEST_F(Player, SystemValueAndStringsReadThePlayer) {
    Build();
    GamePlayer.MoveTo(10, 10, 1);
    EXPECT_EQ(ReadSystemValue(&GameScreenState, 35), 0);
    CurrentInput.Direction4 = 6;
    // A single update starts the step without finishing it, so value 35 is read in the middle of
    // it. The 30 updates below complete it and bring the value back to 0.
    GamePlayer.Update(true, true);
    CurrentInput.Direction4 = 0;
    EXPECT_EQ(ReadSystemValue(&GameScreenState, 35), 1) << "halfway through the step";
    EXPECT_EQ(GamePlayer.betweenGrid, 1);
    for (int i = 0; i < 30; ++i) GamePlayer.Update(true, true);
    EXPECT_EQ(ReadSystemValue(&GameScreenState, 35), 0);

    // The control bytes 1, 2, 1 between the two names are stored as a slash, and reading the
    // string back gives the slash too.
    WriteSystemString(10, "Chara\x01\x02\x01Hero.png");
    EXPECT_EQ(GamePlayer.graphicName, "Chara/Hero.png");
    EXPECT_EQ(ReadSystemString(10), "Chara/Hero.png");
    WriteSystemString(15, "Fifth.png");
    EXPECT_EQ(GamePlayer.followers[4].graphicName, "Fifth.png");
    EXPECT_EQ(ReadSystemString(15), "Fifth.png");
}

// A pixel slide of the player moves the view once the player is past the
// screen's follow line, clamped to the map; nothing else moves it.
TEST_F(Player, PixelSlidesOfThePlayerMoveTheView) {
    // The fixture's 20-tile map is 640 pixels wide and leaves the view no room. With 40 tiles
    // displayX can go from 0 to 2560.
    map = FilledMap(40, 30);
    Build();
    struct Case {
        const char* what;
        int32_t tileX, displayX, dx;
        bool lock, player;
        int32_t expected;
    } const cases[] = {
        {"right of the line", 10, 0, 20, false, true, 80},
        {"left of the line", 5, 0, 20, false, true, 0},
        {"scroll lock", 10, 0, 20, true, true, 0},
        {"a follower", 10, 0, 20, false, false, 0},
        {"clamped at the right edge", 30, 2540, 20, false, true, 2560},
        {"leftward, left of the line", 12, 400, -20, false, true, 320},
        {"leftward, clamped at 0", 4, 40, -20, false, true, 0},
    };
    for (const Case& c : cases) {
        GamePlayer = Game_Player();
        GameScreenState.scrollValue = c.lock ? 1 : 0;
        CurrentMap.displayX = c.displayX;
        Game_Character& who = c.player ? static_cast<Game_Character&>(GamePlayer) : GamePlayer.followers[0];
        who.MoveTo(c.tileX, 10, 0);
        // displayX counts 4 units to a pixel, so a slide of 20 moves it by 80: 0 becomes 80, and
        // 400 becomes 320 leftward. At the limits 2540 + 80 is cut to 2560 and 40 - 80 to 0.
        who.SlideByPixels(c.dx, 0);
        EXPECT_EQ(CurrentMap.displayX, c.expected) << c.what;
    }
}

// Save section ---------------------------------------------------------------------

SaveBuffer Written(const Game_Player& p, int16_t version) {
    SaveBuffer out;
    out.version = version;
    p.WriteToSave(out);
    // The bytes go into a fresh buffer so that reading begins at the start, not where writing
    // ended. The version goes with them, since the reader chooses the layout by it.
    SaveBuffer in;
    in.bytes = out.bytes;
    in.version = version;
    return in;
}

// A character record as a save of version 137 holds it: without the overlay,
// smoothing and pixel-offset tail (15 bytes when there are no overlays).
std::vector<uint8_t> Record137(const Game_Character& c) {
    SaveBuffer one;
    // Section137 passes a Game_Player here as a Game_Character, and the call has to write the bare
    // character record. If WriteToSave became virtual, the record would hold the player's whole
    // section and the cut below would hit the wrong bytes.
    c.WriteToSave(one);
    one.bytes.resize(one.bytes.size() - 15);
    return one.bytes;
}

SaveBuffer Section137(const Game_Player& p) {
    SaveBuffer s;
    s.version = 137;
    s.bytes = Record137(p);
    // Records are put into bytes directly, which leaves position behind. It is moved to the end
    // before each run of Write calls so that they append and do not overwrite.
    s.position = s.bytes.size();
    // The count is fixed, so the player passed in must have exactly five followers.
    s.WriteInt32(5);
    for (const Game_Character& f : p.followers) {
        const std::vector<uint8_t> r = Record137(f);
        s.bytes.insert(s.bytes.end(), r.begin(), r.end());
    }
    s.position = s.bytes.size();
    s.WriteByte(p.trailFrozen);
    s.WriteByte(p.movedThisFrame);
    s.WriteInt32(static_cast<int32_t>(p.moveHistory.size()));
    for (int32_t d : p.moveHistory) s.WriteInt32(d);
    // The reader starts at position, so the finished section is rewound.
    s.position = 0;
    return s;
}

TEST_F(Player, SectionRoundTrips) {
    Build();
    GamePlayer.MoveTo(3, 4, 0);
    GamePlayer.PlaceFollowers();
    // This entry exists only because PlaceFollowers has filled the trail.
    GamePlayer.moveHistory[0] = 6;
    GamePlayer.slideHistoryX = {3, 4};
    GamePlayer.slideHistoryY = {-1, 0};
    GamePlayer.trailFrozen = 1;
    GamePlayer.followers[2].SetGraphic("f.png");
    for (int16_t version : {137, 138}) {
        SaveBuffer save = version == 137 ? Section137(GamePlayer) : Written(GamePlayer, version);
        Game_Player back;
        ASSERT_TRUE(back.ReadFromSave(save)) << version;
        EXPECT_FALSE(save.overrun);
        EXPECT_EQ(back.x, 6);
        EXPECT_EQ(back.followers[2].graphicName, "f.png");
        EXPECT_EQ(back.trailFrozen, 1);
        EXPECT_EQ(back.moveHistory, GamePlayer.moveHistory);
        if (version == 138) {
            EXPECT_EQ(back.slideHistoryX, GamePlayer.slideHistoryX);
            // Remaining of 0 in both branches shows that the reader consumes each layout exactly,
            // with no byte skipped or left over.
            EXPECT_EQ(back.slideHistoryY, GamePlayer.slideHistoryY);
            EXPECT_EQ(save.Remaining(), 0u);
        } else {
            EXPECT_TRUE(back.slideHistoryX.empty()) << "137 holds no slide histories";
            EXPECT_EQ(save.Remaining(), 0u);
        }
    }
}

// A section holds as many follower records as its count says: fewer than
// five load as a shorter party that the frame code walks as it is; records
// beyond five are read over (a party has at most five followers).
TEST_F(Player, AnyFollowerCountLoads) {
    Build();
    GamePlayer.PlaceFollowers();
    // Distinct x values from 100 to 104 show later which record each loaded follower came from.
    for (size_t i = 0; i < GamePlayer.followers.size(); ++i) GamePlayer.followers[i].x = 100 + static_cast<int32_t>(i);
    SaveBuffer probe;
    // The qualified call writes the character part alone, and its length is the offset of the
    // four-byte follower count that comes next in the section.
    GamePlayer.Game_Character::WriteToSave(probe);
    const size_t countAt = probe.bytes.size();
    SaveBuffer five = Written(GamePlayer, 138);
    std::vector<size_t> recordAt;  // where each follower record starts
    size_t at = countAt + 4;
    for (const Game_Character& f : GamePlayer.followers) {
        recordAt.push_back(at);
        SaveBuffer one;
        f.WriteToSave(one);
        at += one.bytes.size();
    }
    // A sixth offset marks the end of the last record, so recordAt[kept] is also valid when all
    // five are kept.
    recordAt.push_back(at);
    for (int32_t count : {0, 1, 4, 5, 7}) {
        // Every count edits its own copy of the five-follower section, made before GamePlayer is
        // replaced in this loop.
        SaveBuffer save = five;
        std::vector<uint8_t>& b = save.bytes;
        // The count is patched in place, low byte first.
        for (int i = 0; i < 4; ++i) b[countAt + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
        const size_t kept = static_cast<size_t>(std::min(count, 5));
        // The records of the first `count` followers, the last one repeated
        // beyond five.
        std::vector<uint8_t> records(b.begin() + static_cast<ptrdiff_t>(recordAt[0]),
                                     b.begin() + static_cast<ptrdiff_t>(recordAt[kept]));
        // For a count of 7 this runs twice, giving the five real records and two copies of the
        // fifth. For 5 or fewer it does nothing.
        for (int32_t extra = 5; extra < count; ++extra)
            records.insert(records.end(), b.begin() + static_cast<ptrdiff_t>(recordAt[4]),
                           b.begin() + static_cast<ptrdiff_t>(recordAt[5]));
        // The new records were copied out beforehand, because erasing moves the bytes they came
        // from. What follows the records in the section keeps its content and just shifts.
        b.erase(b.begin() + static_cast<ptrdiff_t>(recordAt[0]), b.begin() + static_cast<ptrdiff_t>(recordAt[5]));
        b.insert(b.begin() + static_cast<ptrdiff_t>(recordAt[0]), records.begin(), records.end());
        Game_Player back;
        ASSERT_TRUE(back.ReadFromSave(save)) << count;
        EXPECT_EQ(save.Remaining(), 0u) << count;
        ASSERT_EQ(back.followers.size(), kept) << count;
        for (size_t i = 0; i < kept; ++i) EXPECT_EQ(back.followers[i].x, 100 + static_cast<int32_t>(i)) << count;

        // The frame code walks the followers there are, and a save writes them.
        GamePlayer = back;
        GamePlayer.PlaceFollowers();
        CurrentInput.Direction4 = 6;
        for (int frame = 0; frame < 40; ++frame) GamePlayer.Update(true, true);
        // A section that came with 7 records is written again with the 5 that were kept, so the
        // second read has to give kept and not count.
        SaveBuffer again = Written(GamePlayer, 138);
        Game_Player reread;
        ASSERT_TRUE(reread.ReadFromSave(again)) << count;
        EXPECT_EQ(reread.followers.size(), kept) << count;
        CurrentInput.Direction4 = 0;
    }
}

TEST_F(Player, DamagedSectionsAreRefusedBeforeAnythingIsResized) {
    Build();
    GamePlayer.PlaceFollowers();
    SaveBuffer good = Written(GamePlayer, 138);
    SaveBuffer probe;
    GamePlayer.Game_Character::WriteToSave(probe);
    const size_t countAt = probe.bytes.size();
    size_t historyAt = countAt + 4;
    for (const Game_Character& f : GamePlayer.followers) {
        SaveBuffer one;
        f.WriteToSave(one);
        historyAt += one.bytes.size();
    }
    // Two single bytes, trailFrozen and movedThisFrame, lie between the last follower record and
    // the length of the trail.
    historyAt += 2;
    auto put = [](std::vector<uint8_t>& b, size_t at, int32_t v) {
        // The value is made unsigned before shifting, so -1 is written as four bytes of 0xFF.
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    };
    struct Case {
        const char* what;
        size_t at;
        int32_t value;
    } const cases[] = {
        {"minus one follower", countAt, -1},
        {"more followers than bytes", countAt, 1 << 30},
        {"a history of 2^30", historyAt, 1 << 30},
        {"a negative history", historyAt, -2},
    };
    for (const Case& c : cases) {
        SaveBuffer bad = good;
        put(bad.bytes, c.at, c.value);
        Game_Player back;
        // Three entries are a length that neither a new player nor the section would give, so a
        // trail touched before the refusal shows up. A length of 2^30 taken at its word would ask
        // for 4 GiB.
        back.moveHistory = {1, 2, 3};
        EXPECT_FALSE(back.ReadFromSave(bad)) << c.what;
        // An impossible count is reported like a buffer that is too short: the read returns false
        // and overrun is set.
        EXPECT_TRUE(bad.overrun) << c.what;
        EXPECT_EQ(back.moveHistory.size(), 3u) << c.what;
        EXPECT_EQ(back.followers.size(), 5u) << c.what;
    }
    // The cuts are 1, 6 and 11 bytes off the end, so even one missing byte has to make the load
    // fail.
    for (size_t cut = 1; cut < 12; cut += 5) {
        SaveBuffer shortSave = good;
        shortSave.bytes.resize(shortSave.bytes.size() - cut);
        Game_Player back;
        EXPECT_FALSE(back.ReadFromSave(shortSave)) << cut;
        EXPECT_TRUE(shortSave.overrun) << cut;
    }
}

}  // namespace
