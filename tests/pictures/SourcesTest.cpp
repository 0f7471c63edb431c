// Picture sources: cells of divided images, the division fallback, cut
// rectangles, window shapes, shared cache entries, refused names and the
// movie calls made on a new source.
#include "PicturesSupport.h"

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxMemImg.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"

namespace {

using PicturesTest::CoordinateColour;
using PicturesTest::WriteCoordinateImage;

class Sources : public PicturesTest::Stage {
protected:
    // A plain show of `name`: kind 0 image (across x down cells) or 4 window
    // (across x down pixels), at (0, 0), at once.
    static void Show(PictureRecord& p, const std::string& name, int32_t kind = 0, int32_t across = 1,
                     int32_t down = 1) {
        ShowPicture(p, across, down, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, kind, name);
    }
};

TEST_F(Sources, ADividedImageHasItsCellsRowByRow) {
    WriteCoordinateImage("Picture/cells.png", 96, 64);
    PictureRecord p;
    ASSERT_TRUE(LoadPictureGraphic(p, 3, 2, "Picture/cells.png"));
    ASSERT_EQ(p.patternGraphs.size(), 6u);
    EXPECT_EQ(p.cellWidth, 32);
    EXPECT_EQ(p.cellHeight, 32);
    EXPECT_EQ(p.divisionX, 3);
    EXPECT_EQ(p.shapeKind, -1);
    // Pattern 4: the left cell of the second row.
    DrawAtOrigin(p.patternGraphs[3]);
    EXPECT_EQ(Pixel(0, 0), CoordinateColour(0, 32));
    EXPECT_EQ(Pixel(31, 31), CoordinateColour(31, 63));
    EXPECT_EQ(Pixel(32, 0), 0u);
    DrawAtOrigin(p.patternGraphs[2]);
    EXPECT_EQ(Pixel(0, 0), CoordinateColour(64, 0));
}

TEST_F(Sources, MoreCellsThanPixelsLoadTheImageUndivided) {
    WriteCoordinateImage("Picture/narrow.png", 10, 10);
    PictureRecord p;
    ASSERT_TRUE(LoadPictureGraphic(p, 20, 1, "Picture/narrow.png"));
    EXPECT_NE(TakeError().find("分割数が画像サイズより大きすぎます！ 横20分割 縦1分割  サイズX=10 Y=10"),
              std::string::npos);
    EXPECT_EQ(p.patternGraphs.size(), 1u);
    EXPECT_EQ(p.divisionX, 1);
    EXPECT_EQ(p.cellWidth, 10);
    ASSERT_EQ(GamePictureGraphicCache.Size(), 1u);
    EXPECT_EQ(GamePictureGraphicCache.divisionX[0], 20);  // the key stays as asked
    // A second load of the same key finds the entry and its one cell.
    PictureRecord q;
    ASSERT_TRUE(LoadPictureGraphic(q, 20, 1, "Picture/narrow.png"));
    EXPECT_TRUE(TakeError().empty());
    EXPECT_EQ(q.graph, p.graph);
    EXPECT_EQ(q.divisionX, 1);
}

TEST_F(Sources, CutRectanglesAreReadAndKeptInsideTheImage) {
    WriteCoordinateImage("Picture/wide.png", 100, 40);
    struct Case {
        const char* name;
        int32_t x, width, y, height;
    } cases[] = {
        {"<CUT/X10-50/Y0-20>Picture/wide.png", 10, 40, 0, 20},
        {"<CUT/X90-200/Y0-20>Picture/wide.png", 90, 10, 0, 20},
        {"<CUT/X0-5/Y30-99>Picture/wide.png", 0, 5, 30, 10},
        {"<CUT/Xa-b/Y0-20>Picture/wide.png", 0, 1, 0, 20},  // not numbers: 0
    };
    for (const Case& c : cases) {
        PictureRecord p;
        p.number = 1;
        Show(p, c.name);
        ASSERT_FALSE(p.removed) << c.name;
        EXPECT_EQ(p.cutEnabled, 1) << c.name;
        EXPECT_EQ(p.cutX, c.x) << c.name;
        EXPECT_EQ(p.cutWidth, c.width) << c.name;
        EXPECT_EQ(p.cutY, c.y) << c.name;
        EXPECT_EQ(p.cutHeight, c.height) << c.name;
        EXPECT_EQ(p.cellWidth, c.width) << c.name;
        EXPECT_EQ(p.cellHeight, c.height) << c.name;
        EXPECT_EQ(p.sourceName, "Picture/wide.png") << c.name;
    }
}

TEST_F(Sources, WindowPicturesTakeShapesByKeyword) {
    struct Case {
        const char* name;
        int32_t kind, param, filled;
    } cases[] = {
        {"<SQUARE>", 0, -1, 1},          {"<SQUARE>FRAME", 0, -1, 0},       {"<LINE>FRAME", 1, -1, 1},
        {"<CIRCLE>FRAME", 2, -1, 0},     {"<TRI-UP>FRAME", 3, 4, 0},        {"<TRI-LEFT>", 3, 2, 1},
        {"<GRADX-999-000>", 4, 999000, 1}, {"<GRADY-911-119>", 5, 911119, 1},
    };
    for (const Case& c : cases) {
        PictureRecord p;
        p.number = 4;
        Show(p, c.name, 4, 120, 80);
        EXPECT_FALSE(p.removed) << c.name;
        EXPECT_TRUE(p.isWindow) << c.name;
        EXPECT_EQ(p.shapeKind, c.kind) << c.name;
        EXPECT_EQ(p.shapeParam, c.param) << c.name;
        EXPECT_EQ(p.shapeFilled, c.filled) << c.name;
        EXPECT_EQ(p.divisionX, 120) << c.name;
        EXPECT_EQ(p.divisionY, 80) << c.name;
        EXPECT_EQ(p.sourceName, c.name);
        EXPECT_TRUE(TakeError().empty()) << c.name;
    }
}

TEST_F(Sources, UnknownShapesAreRefused) {
    // A fourth digit makes 16 characters: no gradient.
    for (const char* name : {"<GRADX-999-0000>", "<STAR>", "<GRADX-9a9-000>"}) {
        PictureRecord p;
        p.number = 4;
        Show(p, name, 4, 50, 50);
        EXPECT_TRUE(p.removed) << name;
        EXPECT_NE(TakeError().find("対応する図形モードがありません"), std::string::npos) << name;
    }
    // A triangle pointing nowhere keeps its direction.
    PictureRecord p;
    p.number = 5;
    Show(p, "<TRI-DOWN>", 4, 50, 50);
    Show(p, "<TRI-SIDE>", 4, 50, 50);
    EXPECT_NE(TakeError().find("DOWN,LEFT,RIGHT,UP のみです"), std::string::npos);
    EXPECT_FALSE(p.removed);
    EXPECT_EQ(p.shapeKind, 3);
    EXPECT_EQ(p.shapeParam, 1);
}

TEST_F(Sources, PicturesOfOneFileAndDivisionShareOneEntry) {
    WriteCoordinateImage("Picture/share.png", 64, 64);
    PictureRecord a, b, c;
    a.number = 1, b.number = 2, c.number = 3;
    Show(a, "Picture/share.png", 0, 2, 2);
    Show(b, "Picture/share.png", 0, 2, 2);
    Show(c, "Picture/share.png", 0, 4, 4);
    EXPECT_EQ(GamePictureGraphicCache.Size(), 2u);
    EXPECT_EQ(a.graph, b.graph);
    EXPECT_EQ(a.patternGraphs, b.patternGraphs);
    EXPECT_EQ(c.patternGraphs.size(), 16u);
    EXPECT_EQ(a.loadedName, "Picture/share.png");
}

TEST_F(Sources, MissingUnsafeAndUndecodableFilesRemoveThePicture) {
    MessagesTest::WriteDataFile("Picture/broken.png", "not an image");
    WriteCoordinateImage("outside.png", 4, 4);
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"Picture/none.png", "が見つかりません"},
        {"../outside.png", "が見つかりません"},
        {"/etc/passwd", "が見つかりません"},
        {"Picture/broken.png", "画像データにできませんでした"},
        {"Movie/clip.ogv", "が見つかりません"},
        {"<NOTHING>", ""},
    };
    const int handles = VoDov::GetGraphHandleCount();
    for (const Case& c : cases) {
        PictureRecord p;
        p.number = 9;
        Show(p, c.name);
        EXPECT_TRUE(p.removed) << c.name;
        EXPECT_NE(TakeError().find(c.message), std::string::npos) << c.name;
    }
    EXPECT_EQ(VoDov::GetGraphHandleCount(), handles);
}

// Movie calls recorded as text.
std::vector<std::string> MovieCalls;
int MoviePlay(int, int type) { MovieCalls.push_back("play " + std::to_string(type)); return 0; }
int MovieSeek(int, int ms) { MovieCalls.push_back("seek " + std::to_string(ms)); return 0; }
int MovieVolume(int, int v) { MovieCalls.push_back("volume " + std::to_string(v)); return 0; }
int MovieState = 1;
int MovieGetState(int) { return MovieState; }
int MovieGetTime(int) { return 1234; }

TEST_F(Sources, ANewSourceStartsItsMovieAndLoopsByName) {
    WriteCoordinateImage("Picture/clip_loop.png", 8, 8);
    WriteCoordinateImage("Picture/clip.png", 8, 8);
    PictureMovies.play = MoviePlay;
    PictureMovies.seek = MovieSeek;
    PictureMovies.setVolume = MovieVolume;
    GameScreenState.bgmMasterVolume = 50;
    // A looping movie plays with the library's loop (play type 3), any
    // other once.
    for (const char* name : {"Picture/clip_loop.png", "Picture/clip.png"}) {
        MovieCalls.clear();
        PictureRecord p;
        ASSERT_TRUE(LoadPictureGraphic(p, 1, 1, name));
        const bool loops = std::string(name).find("_loop.") != std::string::npos;
        const std::string play = loops ? "play 3" : "play 1";
        // 10000 - 50^3 / 100
        const std::vector<std::string> expected = {play, "seek 0", play, "volume 8750"};
        EXPECT_EQ(MovieCalls, expected) << name;
        EXPECT_EQ(p.movieLoop, loops ? 1 : 0) << name;
        EXPECT_EQ(p.movieTime, 0);
        EXPECT_EQ(p.moviePlaying, 1);
        EXPECT_EQ(p.movieVolume, 100);
        EXPECT_EQ(p.movieSpeed, 100);
    }
    // A looping movie that stopped all the same starts again from 0 in the
    // update (a new entry: a picture finding its file cached starts no
    // movie).
    GamePictures.Clear(true);
    PictureRecord p;
    ASSERT_TRUE(LoadPictureGraphic(p, 1, 1, "Picture/clip_loop.png"));
    p.isMovie = 1;
    PictureMovies.getState = MovieGetState;
    PictureMovies.getTime = MovieGetTime;
    MovieState = 1;
    ProcessPictureQueue(p);
    EXPECT_EQ(p.movieTime, 1234);
    MovieCalls.clear();
    MovieState = 0;
    ProcessPictureQueue(p);
    EXPECT_EQ(MovieCalls, (std::vector<std::string>{"seek 0", "play 3"}));
    EXPECT_EQ(p.movieTime, 0);
    EXPECT_EQ(p.moviePlaying, 1);
    p.movieLoop = 0;
    MovieCalls.clear();
    ProcessPictureQueue(p);  // (was playing again) now stopped: no loop
    ProcessPictureQueue(p);
    EXPECT_TRUE(MovieCalls.empty());
    EXPECT_EQ(p.moviePlaying, 0);
}

// A movie volume the game sets with the effect command follows the
// sound-effect master; the movie's own load keeps the music's.
TEST_F(Sources, TheEffectsMovieVolumeFollowsTheSoundEffectMaster) {
    WriteCoordinateImage("Picture/clip.png", 8, 8);
    PictureMovies.play = MoviePlay;
    PictureMovies.seek = MovieSeek;
    PictureMovies.setVolume = MovieVolume;
    GameScreenState.bgmMasterVolume = 100;
    GameScreenState.seMasterVolume = 50;
    PictureRecord p;
    ASSERT_TRUE(LoadPictureGraphic(p, 1, 1, "Picture/clip.png"));
    EXPECT_EQ(MovieCalls.back(), "volume 10000");
    MovieCalls.clear();
    StartPictureEffect(p, 20, 100, 0, 0, 0);
    // 10000 - 50^3 / 100
    EXPECT_EQ(MovieCalls, std::vector<std::string>{"volume 8750"});
    EXPECT_EQ(p.movieVolume, 100);
}

TEST_F(Sources, CaptureKeywordsShowTheScreenState) {
    PictureRecord p;
    p.number = 1;
    Show(p, "<SCREENSHOT>");
    ASSERT_FALSE(p.removed);
    EXPECT_EQ(p.captureSource, 2);
    EXPECT_NE(GameScreenState.captureGraph2, -1);
    EXPECT_EQ(p.graph, GameScreenState.captureGraph2);
    EXPECT_EQ(p.cellWidth, 640);
    // No map capture yet: nothing to show.
    PictureRecord q;
    q.number = 2;
    Show(q, "<MAP_SCREENSHOT>");
    EXPECT_TRUE(q.removed);
    // The cache never deletes the screen state's graph.
    GamePictures.Clear(true);
    EXPECT_TRUE(VoDov::IsGraphHandleValid(GameScreenState.captureGraph2));
}

TEST_F(Sources, EachScreenshotShowTakesTheScreenOfItsFrame) {
    // Shown as the picture command shows it: the screen is red at the first
    // show, blue at a show one frame later, green at a third show in that
    // same frame. Every picture of the keyword then shows the blue screen.
    const auto fill = [](uint32_t colour) { VoDov::ClearSoftImage(&VoDov::SoftwareScreens.main, nullptr, colour); };
    const auto show = [](int32_t number) {
        ShowPictureRange(number, number, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0,
                         "<SCREENSHOT>", 0);
    };
    fill(0xFF0000);
    show(1);
    ASSERT_NE(GamePictures.Find(1), nullptr);
    DrawAtOrigin(GamePictures.Find(1)->graph);
    EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
    GameScreenState.UpdateTone();  // the frame's own update: a new frame begins
    fill(0x0000FF);
    show(2);
    fill(0x00FF00);
    show(3);
    for (int32_t number : {1, 2, 3}) {
        const PictureRecord* p = GamePictures.Find(number);
        ASSERT_NE(p, nullptr) << number;
        ASSERT_FALSE(p->removed) << number;
        DrawAtOrigin(p->graph);
        EXPECT_EQ(Pixel(5, 5), 0x0000FFu) << number;
        EXPECT_EQ(Pixel(639, 479), 0x0000FFu) << number;
    }
}

}  // namespace
