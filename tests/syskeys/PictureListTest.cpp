// The test-play picture detail list behind F7: its pages, lines and footer,
// the mouse-over filter and the key loop that turns the pages.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SyskeysSupport.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/map/Game_Map.h"
#include "game/screen/Pictures.h"
#include "game/screen/SystemState.h"
#include "game/shell/DebugListings.h"
#include "game/shell/SystemKeys.h"
#include "game/shell/Input.h"

namespace SyskeysTest {
namespace {

// The input of each poll of the key loop; past the end the list is left
// with Ctrl (and the overrun is counted).
std::vector<std::function<void(GameInputState&)>> Script;
// Serves both as the index of the next script step and as the number of polls made, so comparing
// it with the script's length shows whether every step was used.
size_t Polls = 0;
int Overruns = 0;
// Rebuilds the whole record on each poll, so a key set by one step is gone at the next. A key that
// stays held must therefore be set again by each step.
void ScriptedPoll() {
    CurrentInput = GameInputState{};
    if (Polls < Script.size())
        Script[Polls](CurrentInput);
    else
        ++Overruns, CurrentInput.CtrlPressed = 1;
    // Counted on an overrun too, so a list that asks once too often ends with Polls above the
    // script's length.
    ++Polls;
}

// Makes a resting, fully opaque picture: start and current values are equal, so its place does not
// depend on how far a motion has run. Tests that need motion change one side of a pair afterwards.
PictureRecord Picture(int32_t number, int32_t left, int32_t top) {
    PictureRecord p;
    p.number = number;
    p.sourceName = "Picture/" + std::to_string(number) + ".png";
    p.xFrom = p.x = left;
    p.yFrom = p.y = top;
    p.opacity = p.opacityFrom = 255;
    p.cellWidth = p.cellHeight = 20;
    // The box is ordered left, right, top, bottom, which is why index 2 takes the top and index 1
    // the right edge.
    p.drawnBox[0] = left;
    p.drawnBox[2] = top;
    p.drawnBox[1] = left + 20;
    p.drawnBox[3] = top + 20;
    return p;
}

class PictureList : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        TestPlayFlag = true;
        ScreenWidth = 640;
        ScreenHeight = 480;
        WindowMagnification = 1;
        // Kept because a test here switches to 16-pixel tiles; TearDown puts the value back for
        // the tests that follow.
        savedTileSize_ = GameTileSize;
        GameTileSize = 32;
        GameSystemState = SystemState{};
        CurrentMap = Game_Map{};
        GamePictures.Clear(false);
        // Boxes are 20 wide and 30 apart, so none overlap: picture 1 spans 0..20 and picture 2
        // spans 30..50. The record at index i carries number i + 1.
        for (int i = 0; i < 25; ++i) GamePictures.records.push_back(Picture(i + 1, 30 * i, 10));
        SetRememberedPicturePage(0);
        // From here on the key loop takes its input from the script. TearDown must remove this
        // hook, or a later listing would go on reading this file's script.
        SetListingInputPoll(ScriptedPoll);
        Script.clear();
        Polls = 0;
        Overruns = 0;
        ResetGameInputState();
    }
    void TearDown() override {
        SetListingInputPoll(nullptr);
        GamePictures.Clear(false);
        TestPlayFlag = false;
        GameTileSize = savedTileSize_;
        ResetGameInputState();
        ScreenFixture::TearDown();
    }
    int32_t savedTileSize_ = 0;
    static std::vector<std::string> Texts(const PictureListPage& page) {
        std::vector<std::string> texts;
        for (const ListingText& t : page.texts) texts.push_back(t.text);
        return texts;
    }
};

// Twenty-five pictures make pages 0 to 2, the last with five. Asking for page 9 is cut to page 2,
// and the footer counts the pictures up to the end of the page shown, not those on it.
TEST_F(PictureList, TenAPageAndTheFooterCountsUpToAll) {
    const std::vector<const PictureRecord*> all = ListedPictures(false);
    ASSERT_EQ(all.size(), 25u);
    const struct {
        int32_t asked, page, first, drawn;
        const char* footer;
    } cases[] = {{0, 0, 1, 10, "■■■■  10 / 25 ■■■■"},
                 {1, 1, 11, 10, "■■■■  20 / 25 ■■■■"},
                 {2, 2, 21, 5, "■■■■  25 / 25 ■■■■"},
                 {9, 2, 21, 5, "■■■■  25 / 25 ■■■■"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const PictureListPage page = LayoutPictureList(all, c.asked, 640, 480);
        EXPECT_EQ(page.page, c.page);
        EXPECT_EQ(page.lastPage, 2);
        ASSERT_EQ(static_cast<int32_t>(page.previews.size()), c.drawn);
        EXPECT_EQ(page.previews[0].record->number, c.first);
        EXPECT_EQ(page.previews[0].y, 20);
        // Each picture takes a block 40 pixels high, so the tenth starts at 20 + 40 * 9 = 380 and
        // the footer follows at 420.
        EXPECT_EQ(page.previews.back().y, 20 + 40 * (c.drawn - 1));
        EXPECT_EQ(page.texts.back().text, c.footer);
        EXPECT_EQ(page.texts.back().y, 20 + 40 * c.drawn);
        // One past the index of the last picture shown: page 2 gives 2 * 10 + 5 = 25, the size of
        // the list.
        EXPECT_EQ(page.afterPage, c.page * 10 + c.drawn);
    }
    // Nine-pixel lines with 16-pixel tiles at magnification 1: twelve a page.
    GameTileSize = 16;
    // The tile size is read at layout time, so the same list now divides differently: 434 / 36
    // rounds down to 12 whole blocks, the second starting at 54.
    const PictureListPage small = LayoutPictureList(all, 0, 640, 480);
    EXPECT_EQ(small.previews.size(), 12u);  // (480 - 18 - 28) / 36
    EXPECT_EQ(small.previews[1].y, 18 + 36);
}

// Four records take the different forms of the lines: a moving file picture on the map, a string,
// a window and a freely deformed picture. Each gives three lines, between one heading and one
// footer.
TEST_F(PictureList, LinesShowPlaceSizeSourceMotionAndTheLastCommands) {
    PictureRecord file = Picture(7, 0, 0);
    file.xFrom = 100;
    file.x = 200;
    file.yFrom = 40;
    file.y = 40;
    file.moveRemaining = 5;
    file.moveTotal = 10;  // half way: X 150
    // The wrap offset is added and the map's scroll taken off after the motion is worked out: 150
    // + 3 - 10 gives the X:143 expected below.
    file.mapWrapX = 3;
    file.onMap = true;
    file.anchor = 1;
    // Opacity and angle follow the same half-way point as the position: 0 to 200 shows 100, and 90
    // to 0 shows 45.
    file.opacityFrom = 0;
    file.opacity = 200;
    file.angleFrom = 90;
    file.angle = 0;
    // With two commands queued, the delay shown is the first value of the first one, 12.
    file.queuedCommands = {{12, 3, 0, 0}, {30, 3, 0, 0}};
    const int32_t shownAt[4] = {2, 5, -1, 8}, movedAt[4] = {-1, -1, 4, 0};
    std::copy(shownAt, shownAt + 4, file.shownAt);
    std::copy(movedAt, movedAt + 4, file.movedAt);
    CurrentMap.displayX = 40;  // 10 pixels

    PictureRecord text = Picture(8, 0, 0);
    text.isString = true;
    // Longer than the line allows: only the first 150 letters are expected.
    text.text.text = std::string(200, 'a');
    text.anchor = 9;  // no name
    text.queuedCommands = {{12, 3, 0, 0}};  // one queued: no delay shown

    PictureRecord window = Picture(9, 0, 0);
    window.isWindow = true;
    window.sourceName = "Window.png";
    // A window's size comes from these values and the zoom, not from the 20-pixel cell: 300 at 50%
    // is 150, and 100 at 200% is 200.
    window.divisionX = 300;
    window.divisionY = 100;
    window.zoomXFrom = window.zoomX = 50;
    window.zoomYFrom = window.zoomY = 200;
    // A count below zero is shown as 0 frames left.
    window.moveRemaining = -3;

    PictureRecord deformed = Picture(10, 0, 0);
    deformed.freeForm = true;
    deformed.sourceName = "Free.png";
    // Corners run upper left, upper right, lower left, lower right. For a deformed picture they
    // replace the position, anchor and size in the first line.
    const double corners[4][2] = {{0, 0}, {100, 0}, {0, 50}, {100, 50}};
    for (int i = 0; i < 4; ++i) deformed.cornerX[i] = corners[i][0], deformed.cornerY[i] = corners[i][1];

    const std::vector<const PictureRecord*> listed = {&file, &text, &window, &deformed};
    const std::vector<std::string> texts = Texts(LayoutPictureList(listed, 0, 640, 480));
    const std::vector<std::string> expected = {
        "■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）",
        "■ID: 7 / X:143 Y:40 [中心] サイズ=X:20 Y:20 / ファイル:Picture/7.png",
        "　不透明度:100 / 角度:45 / 拡大率 横100％ 縦100％ /動作フレーム:残5(ディレイ:12)",
        "　最後に[表示]したEv 【 Map2 Ev5 / 8行 】 /  最後に[移動]したEv 【 コモン4 / 0行 】",
        "■ID: 8 / X:0 Y:0 [] サイズ=X:20 Y:20 / 文字列:" + std::string(150, 'a'),
        "　不透明度:255 / 角度:0 / 拡大率 横100％ 縦100％ /動作フレーム:残0(ディレイ:0)",
        "　最後に[表示]したEv 【】 /  最後に[移動]したEv 【】",
        "■ID: 9 / X:0 Y:0 [左上] サイズ=X:150 Y:200 / ウィンドウ:Window.png",
        "　不透明度:255 / 角度:0 / 拡大率 横50％ 縦200％ /動作フレーム:残0(ディレイ:0)",
        "　最後に[表示]したEv 【】 /  最後に[移動]したEv 【】",
        "■ID: 10 / 左上[0,0] 右上[100,0] 左下[0,50] 右下[100,50] / 自由変形:Free.png",
        "　不透明度:255 / 角度:0 / 拡大率 横100％ 縦100％ /動作フレーム:残0(ディレイ:0)",
        "　最後に[表示]したEv 【】 /  最後に[移動]したEv 【】",
        "■■■■  4 / 4 ■■■■",
    };
    EXPECT_EQ(texts, expected);
}

TEST_F(PictureList, ShiftListsOnlyThePicturesUnderTheMouseWhenItOpened) {
    // Picture 1 moved over picture 2 (both 30..50 x 10..30); the others lie elsewhere.
    GamePictures[0].drawnBox[0] = 30;
    // Pictures 1 and 2 now share one box, so the point (35, 15) lies in both.
    GamePictures[0].drawnBox[1] = 50;
    CurrentInput.MouseX = 35;
    CurrentInput.MouseY = 15;
    CurrentInput.Shift = 1;
    // The mouse moves away while the list is shown; confirm on the only page leaves.
    Script = {[](GameInputState& in) { in.MouseX = 600, in.ConfirmPressed = 1; }};
    // One poll is enough only if the list was filtered: with all 25 pictures there would be three
    // pages, the confirm would turn to the second, and the next poll would overrun the script.
    ShowPictureDetailList();
    EXPECT_EQ(Polls, 1u);
    EXPECT_EQ(Overruns, 0);
    EXPECT_EQ(RememberedPicturePage(), 0);
    CurrentInput = GameInputState{};
    CurrentInput.MouseX = 35;
    CurrentInput.MouseY = 15;
    const std::vector<const PictureRecord*> under = ListedPictures(true);
    ASSERT_EQ(under.size(), 2u);
    EXPECT_EQ(under[0]->number, 1);
    EXPECT_EQ(under[1]->number, 2);
}

TEST_F(PictureList, KeysTurnThePagesAndLeaving) {
    using Step = std::function<void(GameInputState&)>;
    // A fresh press sets both fields; the held steps below set only Direction4, so that they reach
    // the repeat count and not the press.
    const Step down = [](GameInputState& in) { in.Direction4Pressed = 2, in.Direction4 = 2; };
    const Step up = [](GameInputState& in) { in.Direction4Pressed = 8, in.Direction4 = 8; };
    const Step holdDown = [](GameInputState& in) { in.Direction4 = 2; };
    const Step holdUp = [](GameInputState& in) { in.Direction4 = 8; };
    const Step wheelDown = [](GameInputState& in) { in.Wheel = -1; };
    const Step wheelUp = [](GameInputState& in) { in.Wheel = 1; };
    const Step confirm = [](GameInputState& in) { in.ConfirmPressed = in.Confirm = 1; };
    const Step click = [](GameInputState& in) { in.MouseLeftPressed = in.MouseLeft = 1; };
    const Step holdConfirm = [](GameInputState& in) { in.Confirm = 1; };
    const Step ctrl = [](GameInputState& in) { in.CtrlPressed = 1; };
    const Step cancel = [](GameInputState& in) { in.Cancel = 1; };
    const Step right = [](GameInputState& in) { in.MouseRight = 1; };
    const Step idle = [](GameInputState&) {};
    auto repeat = [](const Step& step, int n) { return std::vector<Step>(static_cast<size_t>(n), step); };
    auto join = [](std::vector<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Ctrl, cancel and the right button keep the current page as the remembered one, while
    // confirming past the last page stores 0. Of the 40 held polls, the 13th and 26th turn to
    // pages 1 and 2, and the 39th finds no further page.
    const struct {
        const char* why;
        int32_t startPage;
        std::vector<Step> steps;
        int32_t remembered;
    } cases[] = {
        {"down twice, Ctrl keeps the page", 0, {down, down, ctrl}, 2},
        {"confirm through to the end leaves at page 0", 0, {confirm, click, confirm}, 0},
        {"down and the wheel stop on the last page", 0, {wheelDown, down, down, wheelDown, cancel}, 2},
        {"up and the wheel go back, never below 0", 2, {up, wheelUp, wheelUp, right}, 0},
        {"a remembered page past the end is the last", 7, {ctrl}, 2},
        {"down held 13 polls turns one page", 0, join({repeat(holdDown, 13), {ctrl}}), 1},
        {"down held 12 polls turns none", 0, join({repeat(holdDown, 12), {ctrl}}), 0},
        {"down held on: a page every 13 polls, none past the end", 0, join({repeat(holdDown, 40), {ctrl}}), 2},
        {"a pause restarts the count", 0, join({repeat(holdDown, 12), {idle}, repeat(holdDown, 12), {ctrl}}), 0},
        {"up held 13 polls goes back", 2, join({repeat(holdUp, 13), {ctrl}}), 1},
        {"confirm held on the last page leaves", 2, join({repeat(holdConfirm, 13)}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetRememberedPicturePage(c.startPage);
        Script = c.steps;
        Polls = 0;
        Overruns = 0;
        ShowPictureDetailList();
        EXPECT_EQ(Overruns, 0);
        // Equality also catches a list that closes before its last step, which the overrun count
        // alone would not show.
        EXPECT_EQ(Polls, c.steps.size());
        EXPECT_EQ(RememberedPicturePage(), c.remembered);
    }
}

TEST_F(PictureList, F7OpensItOnlyInTestPlay) {
    for (const bool testPlay : {false, true}) {
        SCOPED_TRACE(testPlay);
        TestPlayFlag = testPlay;
        Script = {[](GameInputState& in) { in.CtrlPressed = 1; }};
        Polls = 0;
        // Clears what the previous round left, so the F7 press below is the only input the system
        // keys see.
        ResetGameInputState();
        CurrentInput.FunctionPressed[7] = 1;
        CurrentInput.FunctionHeld[7] = 1;
        HandleSystemKeys();
        EXPECT_EQ(Polls, testPlay ? 1u : 0u);
        // Outside test play the list itself refuses too.
        Polls = 0;
        // With the count back at zero the one-step script plays again, so this direct call also
        // gets a Ctrl to leave by.
        ShowPictureDetailList();
        EXPECT_EQ(Polls, testPlay ? 1u : 0u);
    }
}

// The listing polls the game's record, and the polls are its own: when it
// closes the record is the frame's again. The frame loop reads live cancel
// after the system keys (it stops a replay that plays): the Escape that
// closes the listing is not there.
TEST_F(PictureList, TheKeyThatClosesItIsNotLeftInTheRecord) {
    // If the listing did not put the frame's record back on closing, these values would still be 1
    // when HandleSystemKeys returns.
    Script = {[](GameInputState& in) { in.Cancel = in.LiveCancel = in.Escape = 1; }};
    Polls = 0;
    CurrentInput.FunctionPressed[7] = CurrentInput.FunctionHeld[7] = 1;
    HandleSystemKeys();
    EXPECT_EQ(Polls, 1u);
    EXPECT_EQ(CurrentInput.LiveCancel, 0);
    EXPECT_EQ(CurrentInput.Cancel, 0);
    EXPECT_EQ(CurrentInput.FunctionPressed[7], 1) << "the frame's own";
}

}  // namespace
}  // namespace SyskeysTest
