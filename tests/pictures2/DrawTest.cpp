// Picture drawing on the 640 x 480 software screen: fades, culling, the
// unrotated path, edges during a move, colour passes, the screen tone on the
// lower layers, window frames, shapes and gradients, and movies of every
// container the program plays.
#include "PicturesSupport.h"

#include "Graphics2Support.h"
#include "MovieFixtures.h"
#include "Source/Library/Main/DxGraphicsMovie.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <cstdlib>

namespace {

using PicturesTest::CoordinateColour;
using PicturesTest::WriteCoordinateImage;

class Draw : public PicturesTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        MessagesTest::WriteImage("Picture/white.png", 10, 10, 0xFFFFFF);
        MessagesTest::WriteImage("Picture/grey.png", 10, 10, 0x808080);
        WriteCoordinateImage("Picture/coords.png", 32, 32);
        WriteCoordinateImage("Picture/skin.png", 48, 48);
        GameBasicData.numberSettings.resize(21);
        GameBasicData.numberSettings[15] = 306;
        picture.number = 1;
    }
    void ShowAt(const std::string& name, int32_t x, int32_t y, int32_t frames = 0, int32_t angle = 0,
                int32_t colour = kPictureNeutralColour) {
        ShowPicture(picture, 1, 1, x, y, 1, 255, 0, frames, 100, 100, angle, 0, colour, 0, 0, 0, name);
        ProcessPictureQueue(picture);
    }
    void Redraw() {
        ClearScreen();
        DrawPicture(picture, true);
    }
    static int Red(uint32_t c) { return static_cast<int>(c >> 16 & 255); }
    static int Green(uint32_t c) { return static_cast<int>(c >> 8 & 255); }
    PictureRecord picture;
};

TEST_F(Draw, AnEraseFadesFromItsOpacityToNothing) {
    ShowAt("Picture/white.png", 0, 0);
    ErasePicture(picture, 30, 0, kPictureKeepColour);
    for (int i = 0; i < 15; ++i) ProcessPictureQueue(picture);
    Redraw();
    EXPECT_NEAR(Green(Pixel(5, 5)), 127, 2);
    EXPECT_EQ(picture.drawnBox[0], 0.0);  // no movement while it fades
}

TEST_F(Draw, OnlyPicturesOffTheScreenAreCulled) {
    struct Case {
        int32_t x, y;
        int probeX, probeY;
        bool lit;
    } cases[] = {{-5, -5, 0, 0, true}, {-5, -5, 5, 5, false}, {-11, 0, 0, 0, false}, {635, 475, 639, 479, true}};
    for (const Case& c : cases) {
        ShowAt("Picture/white.png", c.x, c.y);
        Redraw();
        EXPECT_EQ(Pixel(c.probeX, c.probeY) != 0, c.lit) << c.x << "," << c.y;
    }
    ShowAt("Picture/white.png", 0, -20);
    Redraw();
    EXPECT_EQ(picture.drawnBox[3], -10.0);
}

TEST_F(Draw, WholeTurnsDrawUnrotated) {
    ShowAt("Picture/coords.png", 10, 10, 0, 3600);
    Redraw();
    EXPECT_EQ(Pixel(10, 10), CoordinateColour(0, 0));
    EXPECT_EQ(Pixel(41, 41), CoordinateColour(31, 31));
    ShowAt("Picture/coords.png", 10, 10, 0, 1800);  // half a turn about the centre
    Redraw();
    EXPECT_EQ(Pixel(41, 41) >> 8 & 0xFFFF, CoordinateColour(1, 1) >> 8 & 0xFFFF);
    EXPECT_EQ(Pixel(11, 11) >> 8 & 0xFFFF, CoordinateColour(31, 31) >> 8 & 0xFFFF);
}

TEST_F(Draw, LeftEdgesFollowTheMoveInWholePixels) {
    ShowAt("Picture/white.png", 0, 0);
    MovePicture(picture, 100, 0, kPictureKeep, kPictureKeep, 15, 10, kPictureKeep, kPictureKeep, kPictureKeep,
                kPictureKeepColour, 0, 0);
    std::vector<double> edges;
    for (int i = 0; i <= 10; ++i) {
        DrawPicture(picture, false);
        edges.push_back(picture.drawnBox[0]);
        ProcessPictureQueue(picture);
    }
    EXPECT_EQ(edges, (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    picture.x = picture.xFrom = -0.5;
    DrawPicture(picture, false);
    EXPECT_EQ(picture.drawnBox[0], 0.0);
}

TEST_F(Draw, NegativeColoursDarkenAndPositiveOnesAddASecondPass) {
    ShowAt("Picture/white.png", 0, 0, 0, 0, 0 * 65536 + 100 * 256 + 100);
    Redraw();
    EXPECT_LE(Red(Pixel(5, 5)), 2);
    EXPECT_EQ(Green(Pixel(5, 5)), 255);
    ShowAt("Picture/grey.png", 0, 0, 0, 0, 200 * 65536 + 100 * 256 + 100);
    Redraw();
    EXPECT_EQ(Red(Pixel(5, 5)), 255);
    EXPECT_NEAR(Green(Pixel(5, 5)), 128, 1);
}

TEST_F(Draw, ColoursAndTonesAtTheEndsOfTheIntRangeClampToFullOrNothing) {
    // A save or a variable can hold any colour: the sanitizer build fails on
    // an overflow of the colour sums, and the channels clamp as they should.
    GameScreenState.toneCurrent[1] = INT16_MIN;
    picture.number = -5;
    ShowAt("Picture/white.png", 0, 0);
    picture.colourR = picture.colourRFrom = INT32_MAX;
    picture.colourG = picture.colourGFrom = INT32_MIN;
    picture.colourB = picture.colourBFrom = INT32_MIN;
    Redraw();  // green: the darkest tone on the darkest colour, defined whatever it shows
    EXPECT_EQ(Red(Pixel(5, 5)), 255);
    EXPECT_EQ(Pixel(5, 5) & 255, 0u);
    // A tone change whose remaining frames pass its total lies far outside
    // the channel range part way.
    picture.tone = 0xFFFFFF;
    picture.toneFrom = 0;
    picture.toneRemaining = INT32_MAX;
    picture.toneTotal = 1;
    Redraw();
}

TEST_F(Draw, ADarkToneDarkensTheLowerLayersOfNewerData) {
    GameScreenState.toneCurrent[0] = GameScreenState.toneCurrent[1] = GameScreenState.toneCurrent[2] = -100;
    struct Case {
        int32_t number, version, green;
    } cases[] = {{-5, 306, 155}, {-5, 305, 255}, {5, 306, 255}};
    for (const Case& c : cases) {
        GameBasicData.numberSettings[15] = static_cast<int16_t>(c.version);
        picture.number = c.number;
        ShowAt("Picture/white.png", 0, 0);
        Redraw();
        EXPECT_NEAR(Green(Pixel(5, 5)), c.green, 1) << c.number << " " << c.version;
    }
}

TEST_F(Draw, AWindowThreeCellsWideShowsItsSkinUnstretched) {
    ShowPicture(picture, 48, 48, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4,
                "Picture/skin.png");
    Redraw();
    for (int y = 0; y < 48; y += 5)
        for (int x = 0; x < 48; x += 5) ASSERT_EQ(Pixel(x, y), CoordinateColour(x, y)) << x << "," << y;
}

TEST_F(Draw, ATiledWindowRepeatsItsEdgeAndCentreCells) {
    // Skin cells are 16 x 16. A frame 80 wide holds the top edge cell three
    // times exactly; one 72 wide starts the repeat 12 pixels into the cell,
    // so that the cut tiles at both ends match.
    struct Case {
        int32_t width, height;
        int x, y;         // a screen pixel
        int skinX, skinY;  // the skin pixel it shows
    } cases[] = {
        {80, 48, 16 + 3, 5, 16 + 3, 5},        // first top-edge tile
        {80, 48, 32 + 3, 5, 16 + 3, 5},        // second top-edge tile, not stretched
        {80, 48, 48 + 15, 5, 16 + 15, 5},      // third
        {72, 48, 16, 5, 16 + 12, 5},           // offset (56 mod 32) / 2
        {72, 48, 16 + 4, 5, 16, 5},            // the next tile starts whole
        {72, 72, 16, 16, 16 + 12, 16 + 12},    // centre cell, both axes
        {72, 72, 2, 16 + 4, 2, 16},            // left edge cell repeats down
        {72, 72, 72 - 16 + 1, 72 - 16 + 2, 32 + 1, 32 + 2},  // corner cell 9 unscaled
    };
    for (const Case& c : cases) {
        ShowPicture(picture, c.width, c.height, 0, 0, 1, 255, 0x200, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0,
                    4, "Picture/skin.png");
        ASSERT_TRUE(picture.tileWindow);
        Redraw();
        EXPECT_EQ(Pixel(c.x, c.y), CoordinateColour(c.skinX, c.skinY))
            << c.width << "x" << c.height << " at " << c.x << "," << c.y;
    }
    // The same frame without tiling stretches the edge over the span.
    ShowPicture(picture, 80, 48, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4,
                "Picture/skin.png");
    Redraw();
    EXPECT_NE(Pixel(32 + 3, 5), CoordinateColour(16 + 3, 5));
}

TEST_F(Draw, AHugeTiledWindowDrawsOnlyWhatTheScreenShows) {
    ShowPicture(picture, 2000000000, 2000000000, -1000000000, -1000000000, 1, 255, 0x200, 0, 100, 100, 0, 0,
                kPictureNeutralColour, 0, 0, 4, "Picture/skin.png");
    const auto start = std::chrono::steady_clock::now();
    Redraw();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The centre cell covers the screen, repeated whole.
    const uint32_t a = Pixel(100, 100), b = Pixel(116, 100), c = Pixel(100, 116);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, 0u);
}

TEST_F(Draw, MapLinkedPicturesWrapOnLoopingMaps) {
    // A 20 x 15 map of 32-pixel tiles is 640 x 480 pixels, as the screen.
    CurrentMap.data.header.width = 20;
    CurrentMap.data.header.height = 15;
    struct Case {
        bool loopX, loopY;
        int32_t x, y, scrollX;  // picture position, later map scroll in quarter pixels
        double left, top;       // drawn box
        int32_t wrapX, wrapY;
    } cases[] = {
        {true, false, -100, 10, 0, 540, 10, 640, 0},        // left of the screen: one map to the right
        {true, false, 1300, 10, 0, 20, 10, -1280, 0},       // two maps to the right: wrapped twice
        {true, false, 100, 10, 4 * 200, 540, 10, 640, 0},   // scrolled past it
        {false, false, -100, 10, 0, -100, 10, 0, 0},        // no loop, no wrap
        {false, true, 10, -50, 0, 10, 430, 0, 480},         // vertical loop
        {true, true, 650, 500, 0, 10, 20, -640, -480},
    };
    for (const Case& c : cases) {
        CurrentMap.loopHorizontal = c.loopX;
        CurrentMap.loopVertical = c.loopY;
        CurrentMap.displayX = 0;
        ShowPicture(picture, 1, 1, c.x, c.y, 1, 255, 0x100, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                    "Picture/white.png");
        ProcessPictureQueue(picture);
        CurrentMap.displayX = c.scrollX;  // the map scrolls after the show
        Redraw();
        EXPECT_EQ(picture.drawnBox[0], c.left) << c.x << "," << c.y;
        EXPECT_EQ(picture.drawnBox[2], c.top) << c.x << "," << c.y;
        EXPECT_EQ(picture.mapWrapX, c.wrapX) << c.x << "," << c.y;
        EXPECT_EQ(picture.mapWrapY, c.wrapY) << c.x << "," << c.y;
        // The position query answers where the picture was drawn.
        EXPECT_EQ(GetPictureInfo(picture, 0), static_cast<int32_t>(c.left)) << c.x << "," << c.y;
        EXPECT_EQ(GetPictureInfo(picture, 1), static_cast<int32_t>(c.top)) << c.x << "," << c.y;
        if (c.left >= 0 && c.left < 630 && c.top >= 0 && c.top < 470) {
            EXPECT_EQ(Pixel(static_cast<int>(c.left) + 5, static_cast<int>(c.top) + 5), 0xFFFFFFu) << c.x;
        }
    }
    // A map narrower than the screen wraps at its centred edge: a 10-tile
    // map leaves (640 - 320) / 2 = 160 pixels each side.
    CurrentMap.data.header.width = 10;
    CurrentMap.loopHorizontal = true;
    CurrentMap.loopVertical = false;
    CurrentMap.displayX = 0;
    ShowPicture(picture, 1, 1, -150, 10, 1, 255, 0x100, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                "Picture/white.png");
    ProcessPictureQueue(picture);
    Redraw();
    EXPECT_EQ(picture.drawnBox[0], -150.0);
    ShowPicture(picture, 1, 1, -170, 10, 1, 255, 0x100, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                "Picture/white.png");
    ProcessPictureQueue(picture);
    Redraw();
    EXPECT_EQ(picture.drawnBox[0], 150.0);
    EXPECT_EQ(picture.mapWrapX, 320);
}

TEST_F(Draw, ShapesAndGradients) {
    ShowPicture(picture, 100, 20, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4,
                "<GRADX-999-000>");
    Redraw();
    EXPECT_EQ(Pixel(0, 10), 0xFFFFFFu);  // 9 x 29 = 261, limited to 255
    EXPECT_LE(Red(Pixel(99, 10)), 3);
    EXPECT_EQ(Pixel(100, 10), 0u);
    ShowPicture(picture, 40, 40, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4, "<SQUARE>FRAME");
    Redraw();
    EXPECT_NE(Pixel(0, 20), 0u);
    EXPECT_EQ(Pixel(20, 20), 0u);  // outline only
    ShowPicture(picture, 40, 40, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4, "<SQUARE>");
    Redraw();
    EXPECT_NE(Pixel(20, 20), 0u);
    // A gradient as wide as variables allow draws only what the screen shows.
    ShowPicture(picture, 2000000000, 20, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4,
                "<GRADX-999-000>");
    const auto start = std::chrono::steady_clock::now();
    Redraw();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Pixel(0, 10), 0xFFFFFFu);
}

TEST_F(Draw, FreeFormStringTiledWindowAndShapesMatchTheirGolden) {
    // One screen holding each kind of picture the pixel checks above cannot
    // describe by formula.
    std::vector<PictureRecord> shown(9);
    for (size_t i = 0; i < shown.size(); ++i) shown[i].number = static_cast<int32_t>(i + 1);
    const int32_t red = 100 * 65536 + 30 * 256 + 30;
    ShowPictureEx(shown[0], 1, 1, 20, 20, 150, 40, 10, 140, 170, 120, 1, 255, 0, 0, kPictureKeep, kPictureKeep,
                  kPictureKeep, 0, kPictureNeutralColour, 0, 0, 5, "Picture/coords.png");
    ShowStringPicture(shown[1], 220, 30, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "Pictures 48");
    ShowPicture(shown[2], 120, 88, 20, 200, 1, 255, 0x200, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4,
                "Picture/skin.png");
    ShowPicture(shown[3], 60, 40, 200, 200, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4,
                "<SQUARE>FRAME");
    ShowPicture(shown[4], 50, 50, 300, 200, 1, 255, 0, 0, 100, 100, 0, 0, red, 0, 0, 4, "<CIRCLE>");
    ShowPicture(shown[5], 50, 40, 380, 200, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4,
                "<TRI-UP>");
    ShowPicture(shown[6], 80, 30, 460, 200, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4,
                "<LINE>");
    ShowPicture(shown[7], 100, 60, 200, 300, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 4,
                "<GRADY-900-009>");
    ShowPicture(shown[8], 64, 64, 360, 300, 1, 255, 0, 0, 100, 100, 300, 1, kPictureNeutralColour, 0, 0, 0,
                "Picture/coords.png");
    for (int frame = 0; frame < 60; ++frame)
        for (PictureRecord& p : shown) ProcessPictureQueue(p);
    ClearScreen();
    for (PictureRecord& p : shown) DrawPicture(p, true);
    Graphics2Test::ExpectGolden(VoDov::SoftwareScreens.main, "kinds_of_pictures");
}

TEST_F(Draw, APointSampledPictureHandsTheFrameItsSamplingBack) {
    // The frame draws the picture layers in the basic data's sampling mode;
    // a picture drawn with point sampling leaves that mode behind it.
    if (GameBasicData.settingBytes.size() < 19) GameBasicData.settingBytes.resize(19);
    for (int8_t usual : {0, 1}) {
        GameBasicData.settingBytes[18] = usual;
        ShowAt("Picture/white.png", 0, 0);
        picture.pointSampling = 1;
        VoDov::SetDrawSamplingMode(usual);
        Redraw();
        EXPECT_EQ(VoDov::GraphicsDrawState.samplingMode, usual);
    }
}

TEST_F(Draw, ExtremePositionsCornersAndVolumesStayDefined) {
    // Values from variables at their limits: the sanitizer build fails on
    // any overflow here.
    ShowAt("Picture/white.png", INT32_MIN, INT32_MIN);
    Redraw();
    ShowPicture(picture, 1, 1, INT32_MIN, INT32_MIN, 1, 255, 0, 0, INT32_MAX, INT32_MAX, 0, 4, kPictureNeutralColour,
                0, 0, 0, "Picture/white.png");
    Redraw();
    EXPECT_EQ(Pixel(5, 5), 0u);
    ShowPictureEx(picture, 1, 1, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX,
                  INT32_MAX, 1, 255, 0, 0, kPictureKeep, kPictureKeep, kPictureKeep, 0, kPictureNeutralColour, 0, 0,
                  5, "Picture/white.png");
    Redraw();
    GameScreenState.bgmMasterVolume = 100;
    StartPictureEffect(picture, 20, INT32_MAX, 0, 0, 0);
    StartPictureEffect(picture, 20, INT32_MIN, 0, 0, 0);
    EXPECT_EQ(picture.movieVolume, INT32_MIN);
}

// Movies of every container the program plays show as pictures: loaded
// from their paths, where the platform opens each container, they run
// through their frames. Each frame shows its index as blocks at the top left.
TEST_F(Draw, AMovieOfEveryContainerShowsItsFrames) {
    MovieFix::MovieRecipe recipe;
    recipe.frames = 16;
    recipe.fpsNumerator = 25;
    recipe.keyInterval = 4;
    const auto shownIndex = [&] {
        int index = 0;
        for (int bit = 0; bit < MovieFix::IndexBits(recipe); ++bit) {
            const int green = Green(Pixel(bit * MovieFix::kBlock + MovieFix::kBlock / 2, MovieFix::kBlock / 2));
            if (green > 160)
                index |= 1 << bit;
            else if (green > 60)
                return -1;
        }
        return index;
    };
    // The highest index drawn while the clock moves on a frame at a time,
    // stopping at half the frames (the decoding threads get a moment each
    // step).
    const auto highestShown = [&](const std::function<void()>& draw) {
        int highest = -1;
        for (int step = 0; step < 200 && highest < recipe.frames / 2; ++step) {
            clock_.now_ += 400000;  // 40 ms
            draw();
            highest = std::max(highest, shownIndex());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return highest;
    };
    const std::string folder = MessagesTest::DataFolderOfTests() + "Movie";
    std::filesystem::create_directories(folder);
    // What the library's start-up does besides the graphics: the colour
    // tables the platform's frames are converted with, and the movies.
    const bool tables = VoDov::StartBaseImageSystem() == 0;
    const bool started = VoDov::InitializeMovieHandles() == 0;
    UseGraphMoviePictureCalls();
    int made = 0;
    for (const std::string& name : MovieFix::ContainerMovieNames()) {
        if (MovieFix::MakeContainerMovie(folder, name, recipe).empty()) continue;  // no encoder for it here
        ++made;
        ShowAt("Movie/" + name, 0, 0);
        EXPECT_EQ(TakeError(), "") << name;
        ASSERT_FALSE(picture.removed) << name;
        EXPECT_EQ(picture.cellWidth, 64) << name;
        EXPECT_GE(highestShown([&] {
            ProcessPictureQueue(picture);
            Redraw();
        }),
                  recipe.frames / 2)
            << name;
        // A reload into new graphs opens the movie from its path again.
        ReloadAllPictures(1);
        EXPECT_EQ(TakeError(), "") << name;
        const std::vector<std::string>& names = GamePictureGraphicCache.names;
        const auto entry = std::find(names.begin(), names.end(), "Movie/" + name);
        ASSERT_NE(entry, names.end()) << name;
        const int32_t graph = GamePictureGraphicCache.baseGraphs[static_cast<size_t>(entry - names.begin())];
        ASSERT_EQ(VoDov::PlayGraphMovie(graph, 1, 0), 0) << name;
        EXPECT_GE(highestShown([&] { DrawAtOrigin(graph); }), recipe.frames / 2) << name;
    }
    GamePictures.Clear(true);
    UsePlainPictureMovieCalls();
    if (started) VoDov::TerminateMovieHandles();
    if (tables) VoDov::EndBaseImageSystem();
    if (made == 0) GTEST_SKIP() << "ffmpeg cannot make any of the containers";
}

TEST_F(Draw, FreeFormPicturesDrawThroughTheirCorners) {
    ShowPictureEx(picture, 1, 1, 100, 100, 164, 100, 100, 164, 164, 164, 1, 255, 0, 0, kPictureKeep, kPictureKeep,
                  kPictureKeep, 0, kPictureNeutralColour, 0, 0, 5, "Picture/white.png");
    Redraw();
    EXPECT_NE(Pixel(130, 130), 0u);
    EXPECT_EQ(Pixel(99, 130), 0u);
    EXPECT_EQ(picture.drawnCorners[4], 164.0);  // third in drawing order: corner 4
}

}  // namespace
