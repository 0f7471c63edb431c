// Character sprites as draw lists: the pattern of direction and step, tile
// graphics, half-hiding ground with an overlay, the zoom, and when a sprite
// loads its images again.
#include <gtest/gtest.h>

#include "Recorder.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Player.h"

namespace {

using MapDrawTest::FakeImage;
using MapDrawTest::World;
using Calls = std::vector<std::string>;

class Sprites : public ::testing::Test {
protected:
    void SetUp() override {
        world.Map(4, 3);
        world.BaseTiles();
    }
    // A character standing at half tile (2, 2): feet at screen (24, 32).
    static Game_Character Standing(const std::string& name, int16_t facing, bool diagonal) {
        Game_Character c;
        c.SetGraphic(name);
        c.facing = facing;
        c.eightDirections = diagonal ? 1 : 0;
        c.x = c.y = 2;
        c.realX = c.realY = 64;
        return c;
    }
    Calls Drawn(Game_Character& c) {
        world.Take();
        CharacterSprite sprite(&c);
        return World::Draws(world.Take());
    }

    World world;
};

TEST_F(Sprites, PatternsFollowDirectionStepAndLayout) {
    FakeImage("heroT.png", 64, 64, 4, 4);  // mode 1, no diagonals: 4 columns
    FakeImage("hero.png", 96, 64, 6, 4);   // mode 0 with diagonals: 6 columns
    struct Case {
        std::string name;
        int16_t facing;
        bool diagonal, moving;
        std::string draw;
    };
    const Case cases[] = {
        {"heroT.png", 4, false, false, "at 16 16 heroT.png#5 1"},  // standing pattern of row 1
        {"heroT.png", 4, false, true, "at 16 16 heroT.png#7 1"},   // step 1 while walking
        {"hero.png", 9, true, false, "at 16 16 hero.png#23 1"},    // row 3, right half: 18 + 3 + 1 + 1
        {"hero.png", 2, true, false, "at 16 16 hero.png#2 1"},
    };
    for (const Case& k : cases) {
        Game_Character c = Standing(k.name, k.facing, k.diagonal);
        c.moving = k.moving ? 1 : 0;
        EXPECT_EQ(Drawn(c), Calls{k.draw}) << k.name << " " << k.facing;
    }
}

TEST_F(Sprites, ATileGraphicShowsTheBaseTilesetAtTileSize) {
    Game_Character c = Standing("", 2, true);
    c.graphicNumber = 5;
    EXPECT_EQ(Drawn(c), (Calls{"at 16 16 base#6 1"}));
}

TEST_F(Sprites, HalfHidingDrawsTheLowerRowsFainterWithTheOverlay) {
    FakeImage("heroT.png", 64, 64, 4, 4);
    FakeImage("overT.png", 64, 64, 4, 4);
    World::Cell(0, 1, 1) = 1;  // chip 33 under both feet
    CurrentMap.chipAttributes[33] = 0x40;
    Game_Character c = Standing("heroT.png", 4, false);
    c.overlayGraphics = {"overT.png"};
    c.overlaysChanged = 1;
    world.Take();
    CharacterSprite sprite(&c);
    EXPECT_EQ(world.Take(), (Calls{"blend 1 85", "region 16 24 0 24 16 8 heroT.png#0 1",
                                   "region 16 24 0 24 16 8 overT.png#0 1", "blend 0 255",
                                   "region 16 16 0 16 16 8 heroT.png#0 1", "region 16 16 0 16 16 8 overT.png#0 1"}));
    EXPECT_TRUE(sprite.halfHidden);
    // A jumping character is not hidden.
    c.jumpCounter = 3;
    sprite.Update();
    EXPECT_FALSE(sprite.halfHidden);
}

TEST_F(Sprites, TheCharacterLearnsItsPatternSize) {
    FakeImage("hero.png", 96, 64, 6, 4);
    Game_Character c = Standing("hero.png", 2, true);
    CharacterSprite sprite(&c);
    EXPECT_EQ(c.patternWidth, 16);
    EXPECT_EQ(c.patternHeight, 16);
}

// What the map-information command reads of the sprite stays on the
// character: the patterns per row and the pattern drawn.
TEST_F(Sprites, TheCharacterLearnsItsColumnsAndTheCellDrawn) {
    FakeImage("hero.png", 96, 64, 6, 4);
    struct Case {
        int32_t graphicNumber;
        int16_t facing;
        int32_t columns, cell;
    } const cases[] = {{-1, 9, 6, 23}, {-1, 2, 6, 2}, {5, 2, 1, 6}};
    for (const Case& k : cases) {
        Game_Character c = Standing(k.graphicNumber < 0 ? "hero.png" : "", k.facing, true);
        c.graphicNumber = k.graphicNumber;
        EXPECT_EQ(c.spriteColumns, 0);
        CharacterSprite sprite(&c);
        EXPECT_EQ(c.spriteColumns, k.columns) << k.graphicNumber << " " << k.facing;
        EXPECT_EQ(c.spriteCell, k.cell) << k.graphicNumber << " " << k.facing;
    }
}

TEST_F(Sprites, TheScreenStatesVerticalOffsetMovesEveryCharacterAfterClipping) {
    FakeImage("hero.png", 96, 64, 6, 4);
    Game_Character c = Standing("hero.png", 2, true);
    GameScreenState.characterValue = -10;
    EXPECT_EQ(Drawn(c), (Calls{"at 16 6 hero.png#2 1"}));
    // The clipping test is made before the offset: a character just inside
    // the bottom edge is still drawn when the offset pushes it out.
    GameScreenState.characterValue = 100;
    EXPECT_EQ(Drawn(c), (Calls{"at 16 116 hero.png#2 1"}));
}

TEST_F(Sprites, TheMaskFlagSwitchesTheMaskScreenOnlyWhileItIsInUse) {
    FakeImage("hero.png", 96, 64, 6, 4);
    struct Case {
        int32_t maskOn;
        uint8_t flag;
        Calls masks;
    };
    const Case cases[] = {
        {0, 1, {}},
        {1, 1, {"mask 1"}},
        {1, 0, {"mask 0"}},
    };
    for (const Case& k : cases) {
        GameMaskScreen.maskScreenOn = k.maskOn;
        Game_Character c = Standing("hero.png", 2, true);
        c.maskFlag = k.flag;
        world.Take();
        CharacterSprite sprite(&c);
        Calls masks;
        for (const std::string& call : world.Take())
            if (call.rfind("mask", 0) == 0) masks.push_back(call);
        EXPECT_EQ(masks, k.masks) << k.maskOn << " " << int{k.flag};
    }
}

TEST_F(Sprites, ZoomMovesAndScalesAroundTheZoomPoint) {
    ScreenWidth = 640;
    ScreenHeight = 480;
    FakeImage("hero.png", 96, 64, 6, 4);
    Game_Character c = Standing("hero.png", 2, true);
    c.realX = 368;  // screen X 100
    CurrentMap.zoom.currentZoom = 200;
    EXPECT_EQ(Drawn(c), (Calls{"stretch 184 32 216 64 hero.png#2 1"}));
}

TEST_F(Sprites, AnOverlayOfAnotherSizeIsDroppedWithAWarning) {
    FakeImage("heroT.png", 64, 64, 4, 4);
    FakeImage("smallT.png", 32, 64, 4, 4);
    Game_Character c = Standing("heroT.png", 4, false);
    c.overlayGraphics = {"smallT.png"};
    c.overlaysChanged = 1;
    EXPECT_EQ(Drawn(c), (Calls{"at 16 16 heroT.png#5 1"}));
    EXPECT_EQ(c.overlayGraphics[0], "");
    EXPECT_EQ(c.overlaysChanged, 0);
    EXPECT_EQ(LastErrorText.substr(0, LastErrorText.find('\n')),
              "重ねキャラチップのサイズがベースと異なります！ > 横32 縦64 (ベース 64 x 64)");
}

TEST_F(Sprites, OverlaysKeepTheirOwnGridAfterTheChipChanges) {
    FakeImage("heroT.png", 64, 64, 4, 4);
    FakeImage("overT.png", 64, 64, 4, 4);
    FakeImage("heroTX.png", 96, 64, 6, 4);  // mode 2: 6 columns without diagonals
    Game_Character c = Standing("heroT.png", 8, false);
    c.overlayGraphics = {"overT.png"};
    c.overlaysChanged = 1;
    CharacterSprite sprite(&c);
    c.SetGraphic("heroTX.png");
    world.Take();
    sprite.Update();
    // Pattern 20 lies beyond the overlay's 16 cells: only the chip draws.
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 16 16 heroTX.png#20 1"}));
}

TEST_F(Sprites, ASpriteLoadsAgainOnlyWhenItsGraphicChangesOrAllAreAsked) {
    FakeImage("heroT.png", 64, 64, 4, 4);
    FakeImage("hero.png", 96, 64, 6, 4);
    Game_Character c = Standing("heroT.png", 4, false);
    CharacterSprite sprite(&c);
    // Hide the file from the cache: a load from now on fails.
    GameGraphicCache.index.erase("heroT.png");
    world.Take();
    sprite.Update();
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 16 16 heroT.png#5 1"}));
    GameSystemState.spriteReloadRequest = 1;
    sprite.Update();
    EXPECT_EQ(World::Draws(world.Take()), Calls{});
    EXPECT_EQ(sprite.loadFailed, 1);
    GameSystemState.spriteReloadRequest = 0;
    c.SetGraphic("hero.png");
    c.eightDirections = 1;
    sprite.Update();
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 16 16 hero.png#8 1"}));
}

// A character's fade moves from its start to its target while frames
// remain and rests at the target once they ran out.
TEST_F(Sprites, AFadeRestsAtItsTarget) {
    FakeImage("hero.png", 96, 64, 6, 4);
    const std::string at = "at 16 16 hero.png#2 1";
    struct Case {
        int32_t start, target, duration, remaining;
        Calls drawn;
    } cases[] = {
        {0, 0, 0, 0, {"blend 0 255", at}},         // no fade
        {0, -255, 30, 0, {}},                      // faded out: nothing drawn
        {0, -100, 30, 0, {"blend 1 155", at}},     // faded part of the way
        {0, -100, 30, 15, {"blend 1 205", at}},    // half of the frames left
        {0, -100, 0, 0, {"blend 1 155", at}},      // no frames: at once
        {-255, 0, 10, 10, {}},                     // a fade-in before its first frame
        {-255, 0, 10, 0, {"blend 0 255", at}},     // and after its last
    };
    for (const Case& k : cases) {
        Game_Character c = Standing("hero.png", 2, true);
        c.fadeStart = k.start;
        c.fadeTarget = k.target;
        c.fadeDuration = k.duration;
        c.fadeRemaining = k.remaining;
        world.Take();
        CharacterSprite sprite(&c);
        EXPECT_EQ(world.Take(), k.drawn) << k.start << " -> " << k.target << ", " << k.remaining << " of "
                                         << k.duration;
    }
}

// Writing a character's graphic, even under the name it has, makes every
// sprite load its graphic again: a graphic that changed under its name shows.
TEST_F(Sprites, AGraphicWrittenUnderItsOwnNameLoadsAgain) {
    FakeImage("hero.png", 96, 64, 6, 4);
    GamePlayer = Game_Player();
    GamePlayer.SetGraphic("hero.png");
    GamePlayer.facing = 2;
    GamePlayer.eightDirections = 1;
    GamePlayer.x = GamePlayer.y = 2;
    GamePlayer.realX = GamePlayer.realY = 64;
    world.Take();
    CharacterSprite sprite(&GamePlayer);
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 16 16 hero.png#2 1"}));
    // The image under that name is now one of twice the cell size.
    FakeImage("hero.png", 192, 128, 6, 4);
    sprite.Update();
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 16 16 hero.png#2 1"}));  // still the graphs it loaded
    Game_Variables store(&GameScreenState);
    store.SetStringVariable(9180009, "hero.png");
    sprite.Update();
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"at 8 0 hero.png#2 1"}));
    GamePlayer = Game_Player();
}

TEST_F(Sprites, OpacityBlendTypesAndTheColourFlash) {
    FakeImage("hero.png", 96, 64, 6, 4);
    Game_Character c = Standing("hero.png", 2, true);
    c.opacity = 200;
    c.blendMode = 1;
    world.Take();
    CharacterSprite sprite(&c);
    EXPECT_EQ(world.Take(), (Calls{"blend 2 200", "at 16 16 hero.png#2 1"}));
    // Half of a red flash (red + 100 stored as 200): +127 red, then an
    // additive pass of that red.
    c.blendMode = 0;
    c.opacity = 255;
    c.flashColour = 200 << 16 | 100 << 8 | 100;
    c.flashDuration = 10;
    c.flashRemaining = 5;
    sprite.Update();
    EXPECT_EQ(world.Take(), (Calls{"blend 0 255", "bright 255 255 255", "at 16 16 hero.png#2 1", "bright 127 0 0",
                                   "blend 2 255", "at 16 16 hero.png#2 1", "bright 255 255 255"}));
    c.flashRemaining = 0;
    c.opacity = 0;
    sprite.Update();
    EXPECT_EQ(world.Take(), Calls{});
}

}  // namespace
