// The character record: graphic kinds, overlays, the save record, jumps and
// facing angles.
#include "MapSupport.h"

namespace {

class CharacterTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        CurrentMap.data = FilledMap(20, 15);
        CurrentMap.SetupLoadedMap();
    }
};

TEST_F(CharacterTest, ChipKindsFollowTheNameMarks) {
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
        in.bytes = out.bytes;
        in.version = version;
        Game_Character r;
        ASSERT_TRUE(r.ReadFromSave(in)) << version;
        EXPECT_EQ(r.graphicName, "Hero.png");
        EXPECT_EQ(r.numberList, c.numberList);
        EXPECT_EQ(r.stepSize, version >= 120 ? 2 : 1);
        EXPECT_EQ(r.overlayGraphics.size(), version >= 138 ? 1u : 0u);
        if (version >= 138) {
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

TEST_F(CharacterTest, JumpInPlaceLastsTwelveFramesAndLands) {
    Game_Character c;
    c.MoveTo(3, 3, 0);
    c.Jump(0, 0);
    EXPECT_EQ(c.jumpCounter, 12);
    for (int i = 0; i < 12; ++i) c.Update();
    EXPECT_EQ(c.jumpCounter, 0);
    EXPECT_EQ(c.realX, 6 * 64);
}

TEST_F(CharacterTest, SpeedsPastTheRangeMoveAsTheNearestSpeed) {
    // Without the basic data's speed table a speed is a power of two; a speed
    // from an event lies anywhere in the int range.
    GameBasicData.numberSettings.clear();
    const int32_t cases[][2] = {{-23325, 0}, {-1, 0}, {40, 6}};
    for (const auto& k : cases) {
        Game_Character odd, near;
        odd.moveSpeed = k[0];
        near.moveSpeed = k[1];
        for (Game_Character* c : {&odd, &near}) {
            c->MoveTo(3, 3, 0);
            c->x = 4;  // one tile to walk
            c->Update();
        }
        EXPECT_EQ(odd.realX, near.realX) << k[0];
        EXPECT_NE(odd.realX, 6 * 64) << k[0];
    }
}

TEST_F(CharacterTest, FaceAngleNeedsEightDirections) {
    const int cases[][3] = {{1, 0, 6}, {0, 1, 2}, {1, -1, 9}};
    for (const auto& k : cases) {
        Game_Character c;
        c.eightDirections = 1;
        c.FaceAngle(k[0], k[1]);
        EXPECT_EQ(c.facing, k[2]) << k[0] << "," << k[1];
        c.eightDirections = 0;
        c.facing = 4;
        c.FaceAngle(k[0], k[1]);
        EXPECT_EQ(c.facing, 4);
    }
}

}  // namespace
