// The character record: graphic kinds, overlays, the save record, jumps and
// facing angles.
#include "MapSupport.h"

namespace {

class CharacterTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        // The base set-up replaces CurrentMap with a new Game_Map, so the 20 x 15 map has to go in
        // after it. SetupLoadedMap then works on the data just stored.
        CurrentMap.data = FilledMap(20, 15);
        CurrentMap.SetupLoadedMap();
    }
};

TEST_F(CharacterTest, ChipKindsFollowTheNameMarks) {
    // The mark counts at the start of the file name, after the folder, and only as a capital:
    // "t.png" stays 0. A "$" later in the name outweighs the leading T.
    const std::pair<const char*, int> cases[] = {
        {"a/T.png", 1}, {"TX.png", 2}, {"T.png$.png", -1}, {"$a.png", 0}, {"t.png", 0}};
    for (const auto& [name, kind] : cases) {
        Game_Character c;
        c.SetGraphic(name);
        EXPECT_EQ(c.chipKind, kind) << name;
    }
}

TEST_F(CharacterTest, EmptyOverlayShortensOnlyAtTheEnd) {
    Game_Character c;
    for (int slot = 1; slot <= 3; ++slot) c.SetOverlayGraphics("o.png", slot);
    c.SetOverlayGraphics("", 3);
    EXPECT_EQ(c.overlayGraphics.size(), 2u);
    // Slot 1 is entry 0 of the list. Emptying it must keep its place, or the overlay of slot 2
    // would move down into slot 1.
    c.SetOverlayGraphics("", 1);
    ASSERT_EQ(c.overlayGraphics.size(), 2u);
    EXPECT_EQ(c.overlayGraphics[0], "");
}

TEST_F(CharacterTest, SaveRecordRoundTripsAndFailsOneByteShort) {
    Game_Character c;
    c.id = 4;
    c.x = 6;
    c.y = 8;
    c.SetGraphic("Hero.png");
    c.numberList = {1, 2};
    c.stepSize = 2;
    c.SetOverlayGraphics("a.png", 1);
    c.pixelOffsetX = 3;
    SaveBuffer out;
    ASSERT_TRUE(c.WriteToSave(out));
    for (int16_t version : {int16_t{111}, int16_t{120}, int16_t{138}}) {
        // Older records end earlier: cut the bytes the version lacks.
        SaveBuffer in;
        // Each pass gets the whole record. The version number alone decides which fields are read,
        // so fields newer than it keep their defaults, such as a step size of 1.
        in.bytes = out.bytes;
        in.version = version;
        Game_Character r;
        ASSERT_TRUE(r.ReadFromSave(in)) << version;
        EXPECT_EQ(r.graphicName, "Hero.png");
        EXPECT_EQ(r.numberList, c.numberList);
        EXPECT_EQ(r.stepSize, version >= 120 ? 2 : 1);
        EXPECT_EQ(r.overlayGraphics.size(), version >= 138 ? 1u : 0u);
        if (version >= 138) {
            // The real position is rebuilt from the saved fields: 64 units per step of x and 4 per
            // pixel of offset, so 6 * 64 + 3 * 4 = 396.
            EXPECT_EQ(r.realX, 6 * 64 + 12);
        }
    }
    SaveBuffer shortBuffer;
    shortBuffer.bytes.assign(out.bytes.begin(), out.bytes.end() - 1);
    shortBuffer.version = 138;
    Game_Character r;
    EXPECT_FALSE(r.ReadFromSave(shortBuffer));
    EXPECT_TRUE(shortBuffer.overrun);
}

// The record as a save holds it, with the step size and the graphic and
// overlay name lengths open to change.
struct RecordBytes {
    std::vector<uint8_t> bytes;
    size_t nameAt = 0, stepAt = 0, overlayAt = 0;
};
// Both names must stay one letter long, since the offsets count two bytes of text for each: the
// letter and its NUL.
RecordBytes HeroRecord() {
    Game_Character c;
    c.id = 4;
    c.x = 6;
    c.y = 8;
    c.SetGraphic("H");
    c.SetOverlayGraphics("O", 1);
    SaveBuffer out;
    c.WriteToSave(out);
    RecordBytes r;
    r.bytes = out.bytes;
    // This is 21, the place of the two-byte length in front of the graphic name, not of the name
    // itself.
    r.nameAt = 4 * 4 + 1 + 4;
    // After the name: 4 int16, 2 bytes, two empty routes, 6 int16, 3 bytes,
    // the empty number list, 2 bytes, the colour pulse.
    SaveBuffer route;
    // The size of an empty route is measured by writing one, so the offsets below follow the route
    // format.
    WriteMoveRouteToSave(MoveRoute(), route);
    r.stepAt = r.nameAt + 2 + 2 + 8 + 2 + 2 * route.bytes.size() + 12 + 3 + 4 + 2 + 16;
    r.overlayAt = r.stepAt + 4 + 12 + 2;
    return r;
}

// Reads the lowest byte first. The bytes become unsigned before the shift, because a high byte
// moved up by 24 as a signed int could overflow.
int32_t Int32At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                uint32_t(b[at + 3]) << 24);
}

TEST_F(CharacterTest, AnyStoredStepSizeLoadsAndMovesSafely) {
    RecordBytes r = HeroRecord();
    // A new character has step size 1, so finding 1 here shows that the computed offset hits the
    // field before the loop overwrites it.
    ASSERT_EQ(Int32At(r.bytes, r.stepAt), 1);
    for (int32_t step : {0, 1, 2, 3, -1, -7, INT32_MAX, INT32_MIN}) {
        std::vector<uint8_t> b = r.bytes;
        // Shifting the unsigned form gives the stored bytes of negative sizes too: -7 is
        // 0xFFFFFFF9 and becomes F9 FF FF FF.
        for (int i = 0; i < 4; ++i) b[r.stepAt + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(step) >> (8 * i));
        SaveBuffer in;
        in.bytes = b;
        Game_Character c;
        ASSERT_TRUE(c.ReadFromSave(in)) << step;
        EXPECT_FALSE(in.overrun);
        EXPECT_EQ(in.position, b.size());
        // The size is kept as stored, not clamped on loading, so the movement code itself has to
        // cope with the extremes.
        EXPECT_EQ(c.stepSize, step);
        // Every kind of step with that size keeps the character in 32 bits.
        for (int32_t d : {1, 2, 3, 4, 6, 7, 8, 9}) c.MoveInDirection(d, true);
        c.Jump(1, -1);
        c.MoveTowardPlayer();
        // No position is checked afterwards; the moves and frames only have to run through.
        for (int frame = 0; frame < 5; ++frame) c.Update();
    }
}

TEST_F(CharacterTest, ANameLengthOfZeroIsAnEmptyName) {
    const RecordBytes r = HeroRecord();
    const struct {
        const char* what;
        size_t at;
        int16_t length;
        bool ok;
    } cases[] = {{"graphic name 0", r.nameAt, 0, true},
                 {"overlay name 0", r.overlayAt, 0, true},
                 {"graphic name -1", r.nameAt, -1, false},
                 {"overlay name -1", r.overlayAt, -1, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> b = r.bytes;
        // The name "H" or "O" and its NUL go; the length says how many bytes follow.
        ASSERT_EQ(b[c.at] | b[c.at + 1] << 8, 2) << c.what;
        // Removes the two text bytes behind the length field, so that a length of 0 matches what
        // follows it.
        b.erase(b.begin() + static_cast<ptrdiff_t>(c.at) + 2, b.begin() + static_cast<ptrdiff_t>(c.at) + 4);
        b[c.at] = static_cast<uint8_t>(c.length);
        b[c.at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(c.length) >> 8);
        SaveBuffer in;
        in.bytes = b;
        Game_Character back;
        EXPECT_EQ(back.ReadFromSave(in), c.ok) << c.what;
        // A negative length must fail through the overrun flag as well as the return value.
        EXPECT_EQ(in.overrun, !c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(in.position, b.size()) << c.what;
        EXPECT_EQ(back.id, 4);
        EXPECT_EQ(back.graphicName, c.at == r.nameAt ? "" : "H") << c.what;
        // An overlay list whose only name is empty loads as an empty list, just as clearing the
        // last slot shortens it.
        EXPECT_EQ(back.overlayGraphics.empty(), c.at == r.overlayAt) << c.what;
    }
}

TEST_F(CharacterTest, JumpInPlaceLastsTwelveFramesAndLands) {
    Game_Character c;
    c.MoveTo(3, 3, 0);
    c.Jump(0, 0);
    EXPECT_EQ(c.jumpCounter, 12);
    for (int i = 0; i < 12; ++i) c.Update();
    EXPECT_EQ(c.jumpCounter, 0);
    // MoveTo takes whole tiles while x counts half tiles of 64 units, so tile 3 lies at 6 * 64 =
    // 384, and a jump in place must end there.
    EXPECT_EQ(c.realX, 6 * 64);
}

TEST_F(CharacterTest, SpeedsPastTheRangeMoveAsTheNearestSpeed) {
    // Without the basic data's speed table a speed is a power of two; a speed
    // from an event lies anywhere in the int range.
    GameBasicData.numberSettings.clear();
    const int32_t cases[][2] = {{-23325, 0}, {-1, 0}, {40, 6}};
    for (const auto& k : cases) {
        // Both characters make the same walk, one with the odd speed and one with the limit it
        // should be held to: 0 below the range, 6 above it.
        Game_Character odd, near;
        odd.moveSpeed = k[0];
        near.moveSpeed = k[1];
        for (Game_Character* c : {&odd, &near}) {
            c->MoveTo(3, 3, 0);
            c->x = 4;  // one tile to walk
            c->Update();
        }
        EXPECT_EQ(odd.realX, near.realX) << k[0];
        // Without this check the comparison would also pass if neither character had moved.
        EXPECT_NE(odd.realX, 6 * 64) << k[0];
    }
}

TEST_F(CharacterTest, FaceAngleNeedsEightDirections) {
    // Each row is dx, dy and the expected facing, numbered as on a numeric keypad. y grows
    // downward, so (1, -1) is up and right, 9.
    const int cases[][3] = {{1, 0, 6}, {0, 1, 2}, {1, -1, 9}};
    for (const auto& k : cases) {
        Game_Character c;
        c.eightDirections = 1;
        c.FaceAngle(k[0], k[1]);
        EXPECT_EQ(c.facing, k[2]) << k[0] << "," << k[1];
        c.eightDirections = 0;
        // No row expects 4, so any turn made with eight directions switched off would show.
        c.facing = 4;
        c.FaceAngle(k[0], k[1]);
        EXPECT_EQ(c.facing, 4);
    }
}

}  // namespace
