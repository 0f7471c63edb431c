// The picture information query: current values mid-move, map scroll,
// zoom, the mouse over plain, rotated and free-form pictures, erase fades,
// string reveal and movie times.
#include "PicturesSupport.h"

#include "MovieFixtures.h"
#include "Source/Library/Main/DxMovie.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"

namespace {

using PicturesTest::WriteCoordinateImage;

// Tests here show or move one picture, advance it with ProcessPictureQueue and ask GetPictureInfo
// for a value by kind number. The answers also depend on shared state that the tests set directly:
// CurrentInput for the mouse, CurrentMap for the scroll, GameBasicData for the data setting and
// PictureMovies for the movie calls. The picture belongs to the fixture and is not put in
// GamePictures, so a frame passes for it when a test runs the update.
class Info : public PicturesTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        WriteCoordinateImage("Picture/a.png", 20, 10);
        picture.number = 1;
        ShowPicture(picture, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                    "Picture/a.png");
        // Uses up the show's own update, so that the updates a test runs afterwards count toward
        // its own commands.
        ProcessPictureQueue(picture);
        // Entry 15 is written next, so the table must reach at least that far. With 230 there the
        // mouse is tested against a free-form picture's triangles, with 229 against its bounding
        // box.
        GameBasicData.numberSettings.resize(21);
        GameBasicData.numberSettings[15] = 230;
    }
    void Mouse(int x, int y) {
        CurrentInput.MouseX = x;
        CurrentInput.MouseY = y;
    }
    PictureRecord picture;
};

TEST_F(Info, ValuesAreThoseShownNow) {
    // Five of the ten frames are left when the values are read, so each lies halfway: x 50 of 100,
    // angle 450 of 900, zooms 125 and 175. The opacity comes to 177.5 and loses its fraction.
    MovePicture(picture, 100, 0, kPictureKeep, 100, 15, 10, 150, 250, 900, kPictureKeepColour, 0, 0);
    for (int i = 0; i < 5; ++i) ProcessPictureQueue(picture);
    EXPECT_EQ(GetPictureInfo(picture, 0), 50);
    EXPECT_EQ(GetPictureInfo(picture, 5), 177);  // 100 + 155 x 5 / 10
    EXPECT_EQ(GetPictureInfo(picture, 6), 450);
    EXPECT_EQ(GetPictureInfo(picture, 11), 125);
    EXPECT_EQ(GetPictureInfo(picture, 12), 175);
    EXPECT_EQ(GetPictureInfo(picture, 2), 20);  // unzoomed cell
    EXPECT_EQ(GetPictureInfo(picture, 4), 1);
    // Kind 10 answers for a string picture and 13 and 20 for a free-form one, and this picture is
    // neither. The other numbers get the same -1.
    for (int32_t kind : {10, 13, 20, 23, 1000, -1}) EXPECT_EQ(GetPictureInfo(picture, kind), -1) << kind;
}

// One kind serves both zooms: at 150 by 250 it gives x, but at 100 by 250 it gives y, so a picture
// stretched in height alone does not pass for unzoomed.
TEST_F(Info, TheZoomKindAnswersYWhenXIsAHundred) {
    struct Case {
        int32_t x, y, answer;
    } cases[] = {{100, 250, 250}, {150, 250, 150}};
    for (const Case& c : cases) {
        MovePicture(picture, 0, 0, kPictureKeep, kPictureKeep, 15, 0, c.x, c.y, kPictureKeep, kPictureKeepColour, 0,
                    0);
        EXPECT_EQ(GetPictureInfo(picture, 7), c.answer) << c.x;
    }
}

TEST_F(Info, MapLinkedPositionsAreOnTheScreen) {
    // The 256, where SetUp passes 0, ties the picture to the map. Without it the scroll below
    // would not change the answer.
    ShowPicture(picture, 1, 1, 100, 0, 1, 255, 256, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                "Picture/a.png");
    EXPECT_EQ(GetPictureInfo(picture, 0), 100);
    CurrentMap.displayX = 160;  // the map scrolled by 40 pixels
    // The scroll is applied when the query is made, with no update between: 100 - 40 = 60.
    EXPECT_EQ(GetPictureInfo(picture, 0), 60);
}

TEST_F(Info, TheMouseOnAnEdgeIsOverThePicture) {
    MovePicture(picture, 30, 40, kPictureKeep, kPictureKeep, 15, 0, kPictureKeep, kPictureKeep, kPictureKeep,
                kPictureKeepColour, 0, 0);
    struct Case {
        // The 20 by 10 image at (30, 40) covers x 30 to 50 and y 40 to 50 with both ends counted,
        // so (50, 50) is over it and one pixel further is not.
        int x, y, over;
    } cases[] = {{30, 40, 1}, {50, 50, 1}, {29, 45, 0}, {51, 45, 0}, {40, 51, 0}};
    for (const Case& c : cases) {
        Mouse(c.x, c.y);
        EXPECT_EQ(GetPictureInfo(picture, 8), c.over) << c.x << "," << c.y;
    }
    // The point tested next lies inside the rectangle, so the 0 comes from the removed flag alone.
    picture.removed = true;
    Mouse(40, 45);
    EXPECT_EQ(GetPictureInfo(picture, 8), 0);
}

TEST_F(Info, FreeFormPicturesTestTheirTriangles) {
    // The corners are (0, 0), (100, 0), (0, 100) and (50, 50). The last lies on the line between
    // the second and third, so the shape fills just half of its 100 by 100 bounding box.
    ShowPictureEx(picture, 1, 1, 0, 0, 100, 0, 0, 100, 50, 50, 1, 255, 0, 0, kPictureKeep, kPictureKeep, kPictureKeep,
                  0, kPictureNeutralColour, 0, 0, 5, "Picture/a.png");
    struct Case {
        int x, y, over;
    } cases[] = {
        {10, 10, 1},  // inside
        {0, 0, 1},    // on a corner: no angle to measure, inside
        {90, 90, 0},  // in the bounding box, outside the shape
        {-5, 10, 0},
    };
    for (const Case& c : cases) {
        Mouse(c.x, c.y);
        EXPECT_EQ(GetPictureInfo(picture, 8), c.over) << c.x << "," << c.y;
    }
    EXPECT_EQ(GetPictureInfo(picture, 13), 0);
    EXPECT_EQ(GetPictureInfo(picture, 15), 100);
    EXPECT_EQ(GetPictureInfo(picture, 20), 50);
    // The position of a free-form picture is the mean of its corners: 150 / 4 = 37.5, cut to 37.
    EXPECT_EQ(GetPictureInfo(picture, 0), 37);  // (0 + 100 + 0 + 50) / 4
    // Older data tests the bounding box.
    GameBasicData.numberSettings[15] = 229;
    Mouse(90, 90);
    EXPECT_EQ(GetPictureInfo(picture, 8), 1);
}

TEST_F(Info, AnErasedPictureIsShownUntilItsFadeEnds) {
    // Three frames of fade: the picture still counts as shown after two updates, and the third
    // ends it.
    ErasePicture(picture, 3, 0, kPictureKeepColour);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(GetPictureInfo(picture, 9), 1) << i;
        ProcessPictureQueue(picture);
    }
    EXPECT_EQ(GetPictureInfo(picture, 9), 1);
    ProcessPictureQueue(picture);
    EXPECT_EQ(GetPictureInfo(picture, 9), 0);
}

TEST_F(Info, AStringIsRevealedWhenItsCountReachesItsLength) {
    ShowStringPicture(picture, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "abcdefghij");
    picture.text.speed = 30;  // one unit a frame
    picture.text.shown = 0;
    picture.text.codeBytes = 0;
    std::vector<int32_t> answers;
    for (int i = 0; i < 10; ++i) {
        // Asked before the update, so the ten answers cover shown counts 0 to 9. The query after
        // the loop sees 10, the length of the string.
        answers.push_back(GetPictureInfo(picture, 10));
        ProcessPictureQueue(picture);
    }
    // trunc(shown) - 1 + 1 >= 10 first at shown 10.
    EXPECT_EQ(answers, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(GetPictureInfo(picture, 10), 1);
}

int Time = 0, Length = 0;
int MovieTime(int) { return Time; }
int MovieLength(int) { return Length; }

TEST_F(Info, AStoppedMovieNearItsEndAnswersItsLength) {
    PictureMovies.getTime = MovieTime;
    PictureMovies.getLength = MovieLength;
    Length = 5000;
    struct Case {
        // Stopped 10 short of the end, the movie answers its full length; stopped 100 short, it
        // answers its real time. While it plays, even 4990 is given as it is.
        int time, playing, answer;
    } cases[] = {{4990, 0, 5000}, {4990, 1, 4990}, {4900, 0, 4900}};
    for (const Case& c : cases) {
        Time = c.time;
        picture.moviePlaying = c.playing;
        EXPECT_EQ(GetPictureInfo(picture, 21), c.answer) << c.time << " " << c.playing;
    }
    EXPECT_EQ(GetPictureInfo(picture, 22), 5000);
    UsePlainPictureMovieCalls();
    EXPECT_EQ(GetPictureInfo(picture, 22), -1);
}

TEST_F(Info, AMoviePictureAnswersFromTheMediaLibrary) {
    // 20 frames at 30 a second: 33333 microseconds x 20 / 1000.
    MovieFix::MovieRecipe recipe;
    const std::vector<uint8_t> movie = MovieFix::MakeTheoraMovie(recipe);
    // Built from a range, the string keeps the zero bytes of the movie.
    MessagesTest::WriteDataFile("Picture/clip.ogv", std::string(movie.begin(), movie.end()));
    // Remembered so that the end of the test shuts down the library only if this call started it.
    const bool started = VoDov::InitializeMovieHandles() == 0;
    UseGraphMoviePictureCalls();
    ShowPicture(picture, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                "Picture/clip.ogv");
    ASSERT_EQ(picture.cellWidth, 64);
    EXPECT_EQ(picture.isMovie, 1);
    EXPECT_EQ(picture.moviePlaying, 1);
    EXPECT_EQ(GetPictureInfo(picture, 22), 666);
    ProcessPictureQueue(picture);
    EXPECT_EQ(picture.moviePlaying, 1);  // polled from the movie
    // The position depends on how much time has really passed, so the test can only bound it by
    // the movie's length.
    const int32_t at = GetPictureInfo(picture, 21);
    EXPECT_GE(at, 0);
    EXPECT_LE(at, 666);
    // An image picture has no movie: the library answers 0.
    MessagesTest::WriteImage("Picture/white.png", 10, 10, 0xFFFFFF);
    ShowPicture(picture, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                "Picture/white.png");
    EXPECT_EQ(GetPictureInfo(picture, 22), 0);
    GamePictures.Clear(true);
    UsePlainPictureMovieCalls();
    if (started) VoDov::TerminateMovieHandles();
}

}  // namespace
