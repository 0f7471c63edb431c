// Map drawing on the software renderer, compared with reviewed pictures:
// small maps at tile size 16 for each drawing rule, and the sample game's
// first map with its characters before any event has run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "Graphics2Support.h"
#include "Recorder.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMemImg.h"
#include "game/base/GameFiles.h"
#include "game/data/DatabaseFile.h"
#include "game/data/Tileset.h"
#include "game/base/SaveBuffer.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/map/Game_Player.h"
#include "tools/gamegen/CommandListBuilder.h"
#include "game/shell/GameScene.h"
#include "SampleWorld.h"
#include "tools/gamegen/GameGen.h"
#include "tools/gamegen/GameGenImages.h"

namespace {

using MapDrawTest::World;

// The closing slash lets callers append a file name directly.
std::string Folder(const std::string& name) { return std::string(VODOV_TEST_BINARY_DIR) + "/" + name + "/"; }

// fill gives the colour of a pixel as 0xRRGGBB, stored as three bytes in the order red, green,
// blue. ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper, not
// the calling test.
void WriteImage(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& fill) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = fill(x, y);
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
        }
    ASSERT_TRUE(gamegen::WritePngImage(path, w, h, rgb));
}

void ClearScreen() { VoDov::ClearSoftImage(&VoDov::SoftwareScreens.main, nullptr, 0); }

// Stage for the small golden pictures. SetUp draws the source images, points the data folder at
// them and lays a 4 by 3 map of light green tiles. A test then changes a few cells or settings,
// draws in the game's order through Passes and compares the screen through Expect.
class SmallMaps : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // 64 by 48 pixels hold exactly the 4 by 3 tiles of 16 pixels laid below.
        Start(64, 48, 32);
        world = std::make_unique<World>();
        MapGraphics = DefaultMapGraphics();
        folder = Folder("mapdraw-images");
        // Emptied first, so that no image from an earlier run can end up in a picture.
        std::filesystem::remove_all(folder);
        DataFolderPath = folder;
        WriteImages();
        world->Map(4, 3);
        for (auto& column : CurrentMap.data.layers[0]) std::fill(column.begin(), column.end(), 1);
        CurrentMap.baseImageName = "tiles.png";
        CurrentMap.autotileImageNames[0] = "water.png";
        // 32 autotile chips plus the 16 tiles of tiles.png, which is 8 across and 2 down. Tests
        // set single entries by chip number, so the table must reach that far.
        CurrentMap.chipAttributes.assign(48, 0);
        ClearScreen();
    }
    void TearDown() override {
        // Cached images and the world go first, while the screen started in SetUp still stands.
        ClearGraphicCache();
        world.reset();
        ScreenFixture::TearDown();
    }
    void WriteImages() {
        // Base tiles with a darker rim each: 0 dark green, 1 light green,
        // 2 sand, 3 brick, 4 a bush on black (clear), 5 blue.
        WriteImage(folder + "tiles.png", 128, 32, [](int x, int y) -> uint32_t {
            // Tiles are numbered along the rows, eight to a row: pixel (40, 3) is in tile 2, the
            // sand.
            const int chip = (y / 16) * 8 + x / 16, u = x % 16, v = y % 16;
            const bool rim = u == 0 || v == 0;
            static const uint32_t kColours[8] = {0x206020, 0x60B040, 0xD0C080, 0xB04030, 0, 0x3050C0, 0x808080, 0x404040};
            if (chip == 4) {
                const int dx = u - 8, dy = v - 8;
                return dx * dx + dy * dy <= 36 ? 0x108030u : 0u;
            }
            const uint32_t c = kColours[chip % 8];
            // Halves the three channels in one shift; the mask removes the bit that slides from
            // one channel into the top of the next. 0x60B040 becomes 0x305820.
            return rim ? (c >> 1) & 0x7F7F7F : c;
        });
        // Two frames of five blocks; each block its own shade, frame 1 lighter.
        WriteImage(folder + "water.png", 32, 80, [](int x, int y) -> uint32_t {
            const int frame = x / 16, block = y / 16;
            // The brightest case, block 4 in frame 1, is 120 + 100 + 10 = 230, so the value stays
            // inside the blue byte it is merged into.
            const uint32_t blue = static_cast<uint32_t>(120 + block * 25 + frame * 10);
            return ((x + y) % 6 == 0 ? 0x90C0FFu : 0x102000u | (static_cast<uint32_t>(40 + frame * 60) << 8)) | blue;
        });
        // Six patterns across (three steps, then diagonals), four down, 16 x 24.
        WriteImage(folder + "hero.png", 96, 96, [](int x, int y) -> uint32_t {
            const int column = x / 16, row = y / 24, u = x % 16, v = y % 24;
            if (u < 3 || u > 12 || v < 2) return 0;
            // Head colour tells the row and body colour the column, so a wrong direction or step
            // shows in the picture. Red stays within its byte: 0xF0 down to 0xC0 for the head,
            // 0x20 up to 0xC0 for the body.
            if (v < 9) return 0xF0C8A0u - static_cast<uint32_t>(row * 0x100000);
            return 0x2040C0u + static_cast<uint32_t>(column * 0x200000);
        });
        // A cape over the body, same layout.
        WriteImage(folder + "cape.png", 96, 96, [](int x, int y) -> uint32_t {
            const int u = x % 16, v = y % 24;
            // Two strips that reach one pixel past the body on either side, at columns 2 and 13
            // against its 3 to 12. The overlay can thus be told from the body both on it and
            // beside it.
            return (u >= 2 && u <= 4 && v >= 9 && v < 22) || (u >= 11 && u <= 13 && v >= 9 && v < 22) ? 0xC02020u : 0u;
        });
        WriteImage(folder + "sky.png", 64, 48, [](int x, int y) -> uint32_t {
            if (x % 16 == 0 || y % 16 == 0) return 0xFFFFFFu;
            return 0x4080F0u + static_cast<uint32_t>((y * 2) << 16);
        });
        WriteImage(folder + "mist.png", 64, 48, [](int x, int y) -> uint32_t {
            const int dx = x % 32 - 16, dy = y % 24 - 12;
            // The mist fades to black between its patches, and black adds nothing when blended
            // additively.
            return dx * dx + 2 * dy * dy < 150 ? 0x605040u : 0u;
        });
    }
    // A character standing at half tile (x, y) showing hero.png.
    static Game_Character Hero(int32_t x, int32_t y) {
        Game_Character c;
        c.SetGraphic("hero.png");
        c.facing = 2;
        c.x = x, c.y = y;
        // Real positions have 32 units to a half tile, so 64 to a tile of 16 pixels, or 4 to a
        // pixel. They must agree with x and y for a character at rest.
        c.realX = x * 32, c.realY = y * 32;
        return c;
    }
    // The order is what the pictures test: characters cover what the first pass drew and can be
    // covered by the later ones. row goes to the second pass only and is the map row of the
    // characters' feet.
    void Passes(TilesetGraphics& tiles, const std::function<void()>& characters, int32_t row) {
        // Marked as unset so that a range worked out for an earlier picture, with another origin
        // or zoom, is not used again.
        MapVisibleRange.x0 = kRangeUnset;
        tiles.DrawLayers(0, -1);
        characters();
        tiles.DrawLayers(1, row);
        tiles.DrawLayers(2, -1);
    }
    void Expect(const std::string& name) { Graphics2Test::ExpectGolden(VoDov::SoftwareScreens.main, name); }

    std::unique_ptr<World> world;
    std::string folder;
};

TEST_F(SmallMaps, AnAutotileInFramesZeroAndOne) {
    World::Cell(0, 1, 1) = 204444;
    // The four quarter digits differ here, while the tile above has 4 in each, so one picture
    // shows mixed and uniform quarters.
    World::Cell(0, 2, 1) = 201234;
    TilesetGraphics tiles;
    for (int frame : {0, 1}) {
        // Counter 0 shows the first frame of the water and counter 20 the second.
        CurrentMap.frameCounter = frame * 20;
        ClearScreen();
        Passes(tiles, [] {}, 0);
        Expect("autotile_frame" + std::to_string(frame));
    }
}

TEST_F(SmallMaps, APriorityOneTileBeforeThePlayer) {
    World::Cell(1, 1, 1) = 4;  // the bush, chip 36
    CurrentMap.chipAttributes[36] = 0x100;
    Game_Character hero = Hero(2, 2);
    hero.realY = 32;  // half way down from row 0: the feet in row 1
    TilesetGraphics tiles;
    Passes(tiles, [&] { CharacterSprite sprite(&hero); }, 1);
    Expect("priority_before_player");
}

TEST_F(SmallMaps, AHalfHiddenCharacterWithAnOverlay) {
    World::Cell(0, 1, 1) = 2;  // sand, chip 34, half-hiding
    CurrentMap.chipAttributes[34] = 0x40;
    Game_Character hero = Hero(2, 2);
    hero.overlayGraphics = {"cape.png"};
    // The overlay list is written directly here, so the change has to be flagged by hand as well.
    hero.overlaysChanged = 1;
    TilesetGraphics tiles;
    Passes(tiles, [&] { CharacterSprite sprite(&hero); }, 1);
    Expect("half_hidden_overlay");
}

TEST_F(SmallMaps, ZoomTwoHundred) {
    World::Cell(0, 0, 0) = 3;
    World::Cell(0, 1, 1) = 204444;
    CurrentMap.zoom.currentZoom = 200;
    CurrentMap.zoom.currentX = 16;
    CurrentMap.zoom.currentY = 12;
    Game_Character hero = Hero(2, 2);
    TilesetGraphics tiles;
    Passes(tiles, [&] { CharacterSprite sprite(&hero); }, 1);
    Expect("zoom_200");
}

TEST_F(SmallMaps, ALoopingSeam) {
    // Brick in the first column and blue in the last make the place where they meet easy to see.
    for (int32_t y = 0; y < 3; ++y) World::Cell(0, 0, y) = 3, World::Cell(0, 3, y) = 5;
    CurrentMap.loopHorizontal = CurrentMap.loopVertical = true;
    TilesetGraphics tiles;
    // In pixels. The map is 64 wide, so its right edge falls at screen column 64 - 40 = 24 and
    // column 0 follows there; the 8 rows above the map's top come from its bottom row.
    tiles.originX = 40;
    tiles.originY = -8;
    Passes(tiles, [] {}, 0);
    Expect("loop_seam");
}

TEST_F(SmallMaps, AFarViewAtDivisorTwo) {
    for (int32_t x = 0; x < 4; ++x) World::Cell(0, x, 0) = 100000;  // open sky above the map
    *FarViewSettings().text = "sky.png\n0\n0\n2";
    *FarViewSettings().textChanged = true;
    CurrentMap.displayX = 64;  // 16 pixels: the far view moves 8
    FarViewLayer far;
    // This first picture is wiped again below; only the one drawn after UpdateScroll is compared.
    far.Draw();
    far.UpdateScroll();
    ClearScreen();
    far.Draw();
    TilesetGraphics tiles;
    tiles.originX = CurrentMap.displayX / 4;
    Passes(tiles, [] {}, 0);
    Expect("farview_divisor2");
}

TEST_F(SmallMaps, AnAdditiveFog) {
    // The struct is const but holds pointers, so the writes below reach the live fog settings.
    const LayerSettings fog = FogSettings();
    *fog.text = "mist.png";
    *fog.textChanged = true;
    *fog.blend = 1;
    *fog.opacity = 160;
    TilesetGraphics tiles;
    Passes(tiles, [] {}, 0);
    FogLayer layer;
    layer.Draw();
    VoDov::SetDrawBlendState(0, 255);
    Expect("fog_additive");
}

// Effect command 290, kind 0, on the player: a tone of -100 on every channel
// draws the character black, fades over its four frames back to its own
// colours, and travels with the character's save record.
TEST_F(SmallMaps, ACharactersColourToneShowsFadesAndIsSaved) {
    GamePlayer = Game_Player();
    Game_Character& player = GamePlayer;
    // Assigning through the base reference replaces only the Game_Character part of GamePlayer.
    player = Hero(2, 2);
    auto body = [&](Game_Character& c) {
        ClearScreen();
        // Constructing the sprite is what draws it; nothing else is called before the pixel is
        // read.
        CharacterSprite sprite(&c);
        return Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, 23, 26);
    };
    auto record = [](const Game_Character& c) {
        SaveBuffer save;
        c.WriteToSave(save);
        return save.bytes;
    };
    auto load = [](Game_Character& c, const std::vector<uint8_t>& bytes) {
        SaveBuffer save;
        save.bytes = bytes;
        // The record does not carry its own version, so the reader has to be told before it
        // starts.
        save.version = kSaveFormatVersion;
        EXPECT_TRUE(c.ReadFromSave(save));
        // Reading must stop exactly at the end; a difference would mean that writer and reader
        // disagree about the layout, and whatever follows in a save would be misread.
        EXPECT_EQ(save.position, bytes.size());
    };
    const uint32_t plain = body(player);
    ASSERT_NE(plain, 0u);
    const std::vector<uint8_t> untoned = record(player);

    Game_Interpreter events;
    events.ownCommands = CommandListBuilder().Add({290, 1 | (0 << 4), 4, -2, 0, -100, -100, -100}).Build();
    events.StartOwnList(-1, -1);
    // One update runs the command. The player itself has not been updated yet, so the tone is
    // still at full strength in the next check.
    events.Update();
    EXPECT_EQ(body(player), 0u);

    // Saved while it runs, it runs on in the loaded character; a record
    // without it loads with no tone.
    Game_Character loaded = Hero(0, 0);
    // The character starts at (0, 0), yet body looks at the same pixel as before: the position
    // comes out of the record together with the tone.
    load(loaded, record(player));
    EXPECT_EQ(body(loaded), 0u);
    EXPECT_TRUE(loaded.numberList.empty());
    load(loaded, untoned);
    EXPECT_EQ(body(loaded), plain);

    // Half way through, every channel at half its strength; then gone.
    player.Update();
    // Two of the four frames have now passed.
    player.Update();
    const uint32_t half = body(player);
    for (int shift : {0, 8, 16}) {
        const int own = static_cast<int>(plain >> shift & 0xFF), now = static_cast<int>(half >> shift & 0xFF);
        // For example, a channel of 192 is expected at 192 * 127 / 255 = 95, and one step either
        // way is allowed for rounding.
        EXPECT_NEAR(now, own * 127 / 255, 1) << shift;
    }
    player.Update();
    player.Update();
    EXPECT_EQ(body(player), plain);
    // A finished tone leaves no trace: the record is byte for byte the one taken before the
    // command.
    EXPECT_EQ(record(player), untoned);
    GamePlayer = Game_Player();
}

// Stage for the full sample game. The scene is a member and not a local, so TearDown can hand it
// to ForgetSampleWorld even when an ASSERT has left the test early; it is still null if loading
// failed.
class SampleMap : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(640, 480, 32);
        ClearScreen();
    }
    void TearDown() override {
        ForgetSampleWorld(scene);
        ScreenFixture::TearDown();
    }
    std::unique_ptr<GameScene> scene;
};

TEST_F(SampleMap, TheFirstMapWithItsCharactersBeforeAnyEvent) {
    const std::string game = Folder("mapdraw-sample");
    std::filesystem::remove_all(game);
    ASSERT_TRUE(LoadSampleWorld(game, gamegen::SampleGame()));
    scene = std::make_unique<GameScene>();
    scene->drawOrder.rowHeight = DrawOrderRowHeight(GameTileSize);
    scene->ExecuteMapTransfer();
    // Confirms that the transfer reached the first map before a picture of it is compared.
    ASSERT_EQ(CurrentMap.mapId, 0);
    // The villager, the sign, the way to the forest and the voice in the bush
    // (which shows no graphic).
    ASSERT_EQ(CurrentMap.events.size(), 4u);
    // Emptied right before drawing, so that a message found afterwards comes from the drawing and
    // not from loading.
    LastErrorText.clear();
    ClearScreen();
    DrawScene(*scene);
    EXPECT_EQ(LastErrorText, "");
    Graphics2Test::ExpectGolden(VoDov::SoftwareScreens.main, "sample_map");
}

}  // namespace
