// The picture command (150) on the recording picture operations.
#include <cstdint>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "game/base/CallRecord.h"
#include "game/base/DebugWindow.h"
#include "game/interpreter/CommandDebug.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/PictureServices.h"
#include "game/map/Game_Map.h"
#include "game/screen/Pictures.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

namespace {

constexpr int32_t kVar = 2000000;
constexpr int32_t kRange = 1 << 24;

class Picture : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        GamePictures.Clear(false);
        PictureCallLog.clear();
        PictureWatchList.clear();
        DebugWindowText.clear();
    }
    void TearDown() override {
        GamePictures.Clear(false);
        PictureCallLog.clear();
        PictureWatchList.clear();
        InterpreterTest::TearDown();
    }
    // A command of `count` integers (the code included), the rest 0.
    static std::vector<int32_t> Args(size_t count, int32_t flags) {
        std::vector<int32_t> a(count, 0);
        a[0] = 150;
        a[1] = flags;
        return a;
    }
    void Run(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
        StartMain(CommandListBuilder().Add(std::move(args), std::move(strings)).Build());
        RunFrame();
    }
    void Existing(std::vector<int32_t> numbers) {
        for (int32_t n : numbers) {
            PictureRecord r;
            r.number = n;
            GamePictures.records.push_back(r);
        }
        GamePictures.RebuildPictureIndex();
    }
    std::vector<int32_t> Numbers() const {
        std::vector<int32_t> out;
        for (const PictureRecord& r : GamePictures) out.push_back(r.number);
        return out;
    }
};

// A show of one picture with position, pattern, opacity and a recognisable
// value in every slot the show reads.
std::vector<int32_t> ShowArgs(size_t count, int32_t flags) {
    std::vector<int32_t> a(count, 0);
    a[0] = 150;
    a[1] = flags;
    a[2] = 4;     // number
    a[3] = 30;    // frames
    a[4] = 2;     // divisions across
    a[5] = 3;     // divisions down
    a[6] = 1;     // pattern
    a[7] = 200;   // opacity
    a[8] = 11;    // x
    a[9] = 22;    // y
    a[10] = 150;  // zoom
    a[11] = 90;   // angle
    if (count > 13) a[13] = 0x646464;
    return a;
}

TEST_F(Picture, ShowDecodesEveryValue) {
    struct Case {
        const char* what;
        size_t count;
        int32_t flags;
        std::vector<std::pair<size_t, int32_t>> set;
        std::string call;
    };
    // show,first,last,divX,divY,x,y,pattern,opacity,blend word,frames,zoomX,zoomY,angle,anchor,colour,delay,relative,figure
    const Case cases[] = {
        {"size mode 0", 12, 0, {}, "show,4,4,2,3,11,22,1,200,0,30,150,150,90,0,6579300,0,0,0,\"pic\""},
        {"size mode 1", 12, 1 << 20, {}, "show,4,4,2,3,11,22,1,200,0,30,100,150,90,0,6579300,0,0,0,\"pic\""},
        {"size mode 2", 12, 2 << 20, {}, "show,4,4,2,3,11,22,1,200,0,30,150,100,90,0,6579300,0,0,0,\"pic\""},
        {"size mode 3", 20, 3 << 20, {{19, 70}}, "show,4,4,2,3,11,22,1,200,0,30,150,70,90,0,6579300,0,0,0,\"pic\""},
        {"size mode 4", 12, 4 << 20, {}, "show,4,4,2,3,11,22,1,200,0,30,-1000000,-1000000,90,0,6579300,0,0,0,\"pic\""},
        {"size mode 9", 12, 9 << 20, {}, "show,4,4,2,3,11,22,1,200,0,30,100,100,90,0,6579300,0,0,0,\"pic\""},
        {"anchor bits, blend, relative", 12, (3 << 8) | (2 << 12) | (1 << 16),
         {}, "show,4,4,2,3,11,22,1,200,3,30,150,150,90,2,6579300,0,1,0,\"pic\""},
        {"relative needs the value 1", 12, 3 << 16, {}, "show,4,4,2,3,11,22,1,200,0,30,150,150,90,0,6579300,0,0,0,\"pic\""},
        {"bit 25 adds 0x100", 12, (1 << 25) | (1 << 8), {}, "show,4,4,2,3,11,22,1,200,257,30,150,150,90,0,6579300,0,0,0,\"pic\""},
        {"bits 25 and 27 give 0x200 alone", 12, (1 << 25) | (1 << 27),
         {}, "show,4,4,2,3,11,22,1,200,512,30,150,150,90,0,6579300,0,0,0,\"pic\""},
        {"colour and delay", 15, 0, {{13, 0x1000000 | 0x501020}, {14, 7}},
         "show,4,4,2,3,11,22,1,200,0,30,150,150,90,0,22024224,7,0,0,\"pic\""},
        {"colour from variables, clamped", 19, 0, {{13, 1 << 25}, {16, kVar + 1}, {17, kVar + 2}, {18, kVar + 3}},
         "show,4,4,2,3,11,22,1,200,0,30,150,150,90,0,13107300,0,0,0,\"pic\""},
        {"range end past the count", 15, kRange, {}, "show,4,4,2,3,11,22,1,200,0,30,150,150,90,0,6579300,0,0,0,\"pic\""},
        {"range reversed", 16, kRange, {{15, 2}}, "show,2,4,2,3,11,22,1,200,0,30,150,150,90,0,6579300,0,0,0,\"pic\""},
        {"figure", 12, 3 << 4, {}, "show,4,4,2,3,11,22,1,200,0,30,150,150,90,0,6579300,0,0,1,\"pic\""},
        {"four corners", 26, 1 << 26, {{20, 1}, {21, 2}, {22, 3}, {23, 4}, {24, 5}, {25, 6}},
         "showEx,4,4,2,3,11,22,1,2,3,4,5,6,1,200,0,30,-1000000,-1000000,-1000000,0,6579300,0,0,\"pic\""},
        {"string picture", 12, 2 << 4, {}, "showString,4,4,11,22,1,200,0,30,150,150,90,0,6579300,0,0,\"pic\""},
    };
    for (const Case& c : cases) {
        PictureCallLog.clear();
        GamePictures.Clear(false);
        SetVar(1, 250);
        SetVar(2, -3);
        SetVar(3, 100);
        std::vector<int32_t> a = ShowArgs(c.count, c.flags);
        for (auto [i, v] : c.set) a[i] = v;
        Run(a, {"pic"});
        ASSERT_EQ(PictureCallLog.size(), 1u) << c.what;
        EXPECT_EQ(PictureCallLog[0], c.call) << c.what;
    }
}

TEST_F(Picture, SourcesNameTheirText) {
    GameVariables->stringVariables[5] = "a\nb";
    struct Case {
        int32_t source;
        std::string call;
    };
    const Case cases[] = {
        {1, "\"a\\nb\""},  // line feed written as backslash and n
        {4, "\"a\nb\""},   // a figure description keeps its line feeds
    };
    for (const Case& c : cases) {
        PictureCallLog.clear();
        std::vector<int32_t> a = ShowArgs(13, c.source << 4);
        a[12] = 3000005;
        Run(a, {"unused"});
        ASSERT_EQ(PictureCallLog.size(), 1u) << c.source;
        const std::string& line = PictureCallLog[0];
        EXPECT_EQ(line.substr(line.find('"')), c.call) << c.source;
    }
    // Sources 5-15 show nothing.
    PictureCallLog.clear();
    Run(ShowArgs(12, 5 << 4), {"x"});
    EXPECT_TRUE(PictureCallLog.empty());
}

TEST_F(Picture, EraseWalksOnlyExistingPicturesInRange) {
    Existing({3, 5, 7, 10, 12});
    std::vector<int32_t> a = Args(7, 2 | kRange);
    a[2] = 10;
    a[3] = 20;  // frames
    a[4] = 4;   // delay
    a[6] = 5;   // range end
    Run(a);
    EXPECT_EQ(PictureCallLog, (std::vector<std::string>{"erase,5,20,4,16777216", "erase,7,20,4,16777216",
                                                         "erase,10,20,4,16777216"}));
}

TEST_F(Picture, MoveOfEmptyRangeDoesNothingShowCreatesAll) {
    std::vector<int32_t> move = ShowArgs(16, 1 | kRange);
    move[2] = 1;
    move[15] = 3;
    Run(move);
    EXPECT_TRUE(PictureCallLog.empty());
    EXPECT_TRUE(GamePictures.empty());
    std::vector<int32_t> show = move;
    show[1] = kRange;
    Run(show, {"p"});
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(Picture, MoveRecordsItsPlaceOnEachPicture) {
    Existing({2, 4, 9});
    std::vector<int32_t> a = ShowArgs(16, 1 | kRange | (5 << 8));
    a[2] = 1;
    a[15] = 4;
    CurrentMap.mapId = 6;
    StartMain(CommandListBuilder().Add({103}).Add(a).Build(), 3);
    RunFrame();
    EXPECT_EQ(PictureCallLog, (std::vector<std::string>{"move,2,11,22,1,200,5,30,150,150,90,6579300,0,0",
                                                         "move,4,11,22,1,200,5,30,150,150,90,6579300,0,0"}));
    EXPECT_EQ(GamePictures[1].movedAt[0], 6);
    EXPECT_EQ(GamePictures[1].movedAt[3], 1);
    EXPECT_EQ(GamePictures[2].movedAt[3], -1);
}

TEST_F(Picture, DelayResetEmptiesQueuesInRange) {
    Existing({1, 2, 3});
    for (PictureRecord& r : GamePictures) r.queuedCommands = {{5}, {6}};
    std::vector<int32_t> a = Args(4, 3 | kRange);
    a[2] = 2;
    a[3] = 9;
    Run(a);
    EXPECT_EQ(GamePictures[0].queuedCommands.size(), 2u);
    EXPECT_TRUE(GamePictures[1].queuedCommands.empty());
    EXPECT_TRUE(GamePictures[2].queuedCommands.empty());
}

TEST_F(Picture, HugeRangeWarnsAndCreatesNothing) {
    SetVar(1, 2000000000);
    std::vector<int32_t> a = ShowArgs(16, kRange);
    a[2] = 0;
    a[15] = kVar + 1;
    Run(a, {"p"});
    EXPECT_TRUE(GamePictures.empty());
    EXPECT_TRUE(PictureCallLog.empty());
    ASSERT_EQ(ErrorEntries().size(), 1u);
    EXPECT_NE(ErrorEntries()[0].find("10000枚以上"), std::string::npos);
    EXPECT_NE(ErrorEntries()[0].find("|0 - 2000000000|"), std::string::npos);
    // 10,001 numbers are still shown, all of them.
    a[15] = 10001;
    a[2] = 1;
    Run(a, {"p"});
    EXPECT_EQ(GamePictures.size(), 10001u);
}

TEST_F(Picture, WatchLogNamesTheOperation) {
    DebugWindowOpen = 1;
    PictureWatchList[3] = 1;
    PictureWatchList[8] = 1;
    std::vector<int32_t> a = Args(4, 5);  // operation 5: nothing but the log
    a[2] = 3;
    Run(a);
    EXPECT_EQ(DebugWindowText.rfind("# PictureWatch=> 3 <>\r\n     -->[", 0), 0u) << DebugWindowText;
    EXPECT_EQ(DebugWindowText.find("# PictureWatch", 1), std::string::npos);
    EXPECT_TRUE(PictureCallLog.empty());
    DebugWindowText.clear();
    std::vector<int32_t> erase = Args(7, 2 | kRange);
    erase[2] = 8;
    erase[6] = 2;
    Run(erase);
    const size_t three = DebugWindowText.find("# PictureWatch=> 3 <Delete>\r\n     -->[");
    const size_t eight = DebugWindowText.find("# PictureWatch=> 8 <Delete>\r\n     -->[");
    EXPECT_EQ(three, 0u) << DebugWindowText;
    EXPECT_NE(eight, std::string::npos);
    EXPECT_GT(eight, three);
    DebugWindowOpen = 0;
}

TEST_F(Picture, DebugTextWatchesFollowRealPictures) {
    // The debug text switches the watch on, a move of 4..6 moves the real
    // picture 5 and logs it with the move's line; switched off, an erase
    // logs nothing more.
    DebugWindowOpen = 1;
    Existing({5});
    std::vector<int32_t> move = Args(16, 1 | kRange);
    move[2] = 4;
    move[8] = 70;  // x
    move[9] = 80;  // y
    move[10] = 100;
    move[15] = 6;
    std::vector<int32_t> erase = Args(7, 2 | kRange);
    erase[2] = 4;
    erase[6] = 6;
    StartMain(CommandListBuilder()
                  .Add({106}, {"PictureWatch:ON=5"})
                  .Add(move)
                  .Add({106}, {"PictureWatch:5"})
                  .Add(erase)
                  .Build());
    RunFrame();
    // The debug window holds the game data's code page.
    auto coded = [](const std::string& utf8) { return std::string(Utf8ToCodePage(utf8, DataLocaleName())); };
    const std::string text = DebugWindowText;
    const size_t on = text.find(coded(FormatMessageText("# 開始 ﾋﾟｸﾁｬ番号監視 %d", 5)));
    const size_t moved = text.find("# PictureWatch=> 5 <Move>\r\n     -->[");
    const size_t off = text.find(coded(FormatMessageText("# 終了 ﾋﾟｸﾁｬ番号監視 %d", 5)));
    ASSERT_NE(on, std::string::npos) << text;
    ASSERT_NE(moved, std::string::npos) << text;
    ASSERT_NE(off, std::string::npos) << text;
    EXPECT_LT(on, moved);
    EXPECT_LT(moved, off);
    EXPECT_NE(text.find(coded(FormatMessageText("%d行]", 1)), moved), std::string::npos) << text;
    EXPECT_EQ(text.find("<Delete>"), std::string::npos) << text;
    EXPECT_TRUE(PictureWatchList.empty());
    const PictureRecord* five = GamePictures.Find(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->x, 70);
    EXPECT_TRUE(five->erasing);
    DebugWindowOpen = 0;
}

// A game that runs for hours asks for millions of picture operations: the
// record keeps the latest ones, in order, and never grows past its bound.
TEST_F(Picture, TheCallRecordKeepsOnlyTheLatestCalls) {
    for (int32_t i = 0; i < 10000; ++i) picture_command::ApplyPictureEffectRange(i, i, 1001, 0, 0, 0, 0);
    ASSERT_LE(PictureCallLog.size(), KeptCallRecords);
    ASSERT_GE(PictureCallLog.size(), KeptCallRecords / 2);
    const size_t n = PictureCallLog.size();
    for (size_t k = 0; k < n; ++k) {
        const int32_t number = 10000 - static_cast<int32_t>(n - k);
        ASSERT_EQ(PictureCallLog[k].find("," + std::to_string(number) + "," + std::to_string(number) + ","),
                  PictureCallLog[k].find(',')) << PictureCallLog[k];
    }
}

}  // namespace
