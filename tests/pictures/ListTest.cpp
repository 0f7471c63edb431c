// The picture list: lookups through the index, the per-frame update that
// drops erased pictures, layer drawing, the list's save section and the
// reloading of every picture's graphics.
#include "PicturesSupport.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

namespace {

using PicturesTest::CoordinateColour;
using PicturesTest::WriteCoordinateImage;

// Stage clears GamePictures before a test and after it, so tests may fill the global list
// directly. Cases that need no global state use a local PictureList.
class List : public PicturesTest::Stage {
protected:
    static PictureRecord Numbered(int32_t number) {
        PictureRecord p;
        p.number = number;
        return p;
    }
};

TEST_F(List, LookupsAgreeWithASortedReference) {
    PictureList list;
    EXPECT_EQ(list.FindPictureIndex(5), 0);
    std::mt19937 random(47);
    std::set<int32_t> reference;
    std::uniform_int_distribution<int32_t> number(-200000, 200000);
    for (int i = 0; i < 3000; ++i) {
        const int32_t n = number(random);
        // The lookup is a lower bound: the place of the first record whose number is not less than
        // n. That place may be one past the end, so the size is checked before the record there is
        // read.
        const int32_t at = list.FindPictureIndex(n);
        if (at < static_cast<int32_t>(list.size()) && list[static_cast<size_t>(at)].number == n) continue;
        list.records.insert(list.records.begin() + at, Numbered(n));
        reference.insert(n);
        // Insertions alone leave a stale index right; rebuild now and then.
        if (i % 97 == 0) list.RebuildPictureIndex();
        if (i % 13 != 0) continue;
        for (int k = 0; k < 20; ++k) {
            const int32_t sought = number(random);
            const int32_t expected =
                static_cast<int32_t>(std::distance(reference.begin(), reference.lower_bound(sought)));
            ASSERT_EQ(list.FindPictureIndex(sought), expected) << sought;
        }
    }
    list.RebuildPictureIndex();
    EXPECT_EQ(list.FindPictureIndex(INT32_MAX), static_cast<int32_t>(list.size()));
    EXPECT_EQ(list.FindPictureIndex(INT32_MIN), 0);
    // Entry 30 holds the number of the record 31/32 of the way through the list, multiplied before
    // dividing: with 2976 records that is record 2883.
    EXPECT_EQ(list.index[30], list[static_cast<size_t>(list.size() * 31 / 32)].number);
}

TEST_F(List, AnErasedRangeLeavesInOneFrameAndTheRestUpdateOnce) {
    for (int32_t n = 1; n <= 8; ++n) {
        PictureRecord p = Numbered(n);
        // With 10 frames left, one update leaves 9; a record skipped when its neighbours go would
        // keep 10, and one updated twice would show 8.
        p.moveRemaining = p.moveTotal = 10;
        p.removed = n >= 2 && n <= 4;
        GamePictures.records.push_back(p);
    }
    GamePictures.records[7].removed = true;  // a run at the end
    // A removed picture with a delayed command stays until it has run.
    GamePictures.records[5].removed = true;
    // Duration 0 and delay 2: the erase waits in the queue, so two updates pass and the third one
    // runs it.
    ErasePicture(GamePictures.records[5], 0, 2, kPictureKeepColour);
    UpdatePictures();
    std::vector<int32_t> numbers;
    for (const PictureRecord& p : GamePictures) numbers.push_back(p.number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 5, 6, 7}));
    for (const PictureRecord& p : GamePictures) EXPECT_EQ(p.moveRemaining, 9) << p.number;
    EXPECT_EQ(GamePictures.FindPictureIndex(6), 2);
    UpdatePictures();
    EXPECT_EQ(GamePictures.size(), 4u);
    UpdatePictures();  // the erase runs: queue empty, picture gone
    EXPECT_EQ(GamePictures.size(), 3u);
    EXPECT_EQ(GamePictures.Find(6), nullptr);
    EXPECT_EQ(GamePictures.FindPictureIndex(7), 2);
}

TEST_F(List, LayersDrawTheirNumbersOnly) {
    WriteCoordinateImage("Picture/a.png", 8, 8);
    // In rising order, as the records are appended without a sort. The values sit on both sides of
    // the layer limits: -100000 belongs to layer -2 and not to -1, where a floor division by
    // 100000 would put it.
    const std::vector<int32_t> numbers = {-100001, -100000, -99999, -1, 0, 99999, 100000};
    for (int32_t n : numbers) {
        PictureRecord p = Numbered(n);
        ShowPicture(p, 1, 1, 10, 10, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0, "Picture/a.png");
        GamePictures.records.push_back(p);
    }
    struct Case {
        int32_t layer;
        std::vector<int32_t> drawn;
    } cases[] = {
        {-2, {-100001, -100000}}, {-1, {-99999, -1}}, {0, {0, 99999}}, {1, {100000}}, {2, {}}, {-3, {}},
    };
    for (const Case& c : cases) {
        // Drawing sets the box's left edge to 10, the picture's x. The reset to -100 keeps a
        // picture drawn by an earlier case from counting for this one.
        for (PictureRecord& p : GamePictures) p.drawnBox[0] = -100;
        DrawPictureLayer(c.layer);
        std::vector<int32_t> drawn;
        for (const PictureRecord& p : GamePictures)
            if (p.drawnBox[0] == 10) drawn.push_back(p.number);
        EXPECT_EQ(drawn, c.drawn) << c.layer;
    }
    // Drawn on the screen at its place.
    ClearScreen();
    DrawPictureLayer(0);
    // The 8 x 8 image covers 10 to 17 both ways, so these are its first and last pixels. Pictures
    // 0 and 99999 lie on the same spot and look the same, so their order does not matter here.
    EXPECT_EQ(Pixel(10, 10), CoordinateColour(0, 0));
    EXPECT_EQ(Pixel(17, 17), CoordinateColour(7, 7));
}

TEST_F(List, TheSaveSectionRestoresTheListWithoutRemovedPictures) {
    PictureList list;
    for (int32_t n : {-5, 1, 2, 3, 100}) {
        PictureRecord p = Numbered(n);
        p.sourceName = n == 2 ? "" : "Picture/a.png";  // a nameless image comes back removed
        p.removed = n == 3;
        list.records.push_back(p);
    }
    SaveBuffer save;
    ASSERT_TRUE(WritePictureListToSave(list, save));
    // The count, low byte first, covers the 5 records written, the removed and the nameless one
    // included; these two drop out only on reading.
    EXPECT_EQ(save.bytes[0] | save.bytes[1] << 8, 5);
    PictureList read;
    save.position = 0;
    ASSERT_TRUE(ReadPictureListFromSave(read, save, false));
    EXPECT_EQ(save.position, save.bytes.size());
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].number, -5);
    EXPECT_EQ(read[1].number, 1);
    EXPECT_EQ(read[2].number, 100);
    // The index must cover the 3 records left, so that 50, which falls between 1 and 100, leads to
    // place 2.
    EXPECT_EQ(read.indexedCount, 3);
    EXPECT_EQ(read.FindPictureIndex(50), 2);

    // A count of 0 empties the list.
    SaveBuffer empty;
    empty.bytes = {0, 0};
    ASSERT_TRUE(ReadPictureListFromSave(read, empty, false));
    EXPECT_TRUE(read.empty());
}

TEST_F(List, DamagedCountsLeaveTheListAsItWas) {
    PictureList list;
    list.records.push_back(Numbered(4));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool overrun;
    } cases[] = {
        {"one byte", {1}, true},
        {"negative", {0xFF, 0xFF}, false},
        {"more records than bytes", std::vector<uint8_t>(2 + 84, 0), true},
    };
    // The count asks for one record, but the 84 bytes behind it are too few to hold it.
    cases[2].bytes[0] = 1;
    for (const Case& c : cases) {
        SaveBuffer save;
        save.bytes = c.bytes;
        // The cases share one list, so a failed read must leave it alone: the old records may not
        // be given up before the section has proved readable.
        EXPECT_FALSE(ReadPictureListFromSave(list, save, false)) << c.what;
        EXPECT_EQ(save.overrun, c.overrun) << c.what;
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(list[0].number, 4) << c.what;
    }
    // More than the 16-bit count can hold is not written.
    PictureList huge;
    // One more than 32767, the largest signed 16-bit value; stored in the count it would read back
    // as negative.
    huge.records.resize(32768);
    SaveBuffer save;
    EXPECT_FALSE(WritePictureListToSave(huge, save));
}

TEST_F(List, BothReloadModesKeepFileWindowAndCapturePictures) {
    WriteCoordinateImage("Picture/cells.png", 32, 32);
    WriteCoordinateImage("Picture/skin.png", 48, 48);
    ShowPictureRange(1, 1, 2, 2, 0, 0, 4, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "Picture/cells.png",
                     0);
    // The last argument 1 makes a window: 100 and 60 are then its size in pixels, not a count of
    // cells.
    ShowPictureRange(2, 2, 100, 60, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0,
                     "Picture/skin.png", 1);
    ShowPictureRange(3, 3, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "<SCREENSHOT>", 0);
    ASSERT_EQ(GamePictures.size(), 3u);
    for (const PictureRecord& p : GamePictures) ASSERT_FALSE(p.removed) << p.number;
    const int32_t fileGraph = GamePictures[0].graph;
    for (int32_t mode : {0, 1}) {
        ReloadAllPictures(mode);
        const PictureRecord& file = GamePictures[0];
        const PictureRecord& window = GamePictures[1];
        const PictureRecord& capture = GamePictures[2];
        EXPECT_TRUE(VoDov::IsGraphHandleValid(file.graph)) << mode;
        // Mode 0 refills the graph under its old handle, while mode 1 may hand out another one, so
        // only validity is checked for it.
        if (mode == 0) {
            EXPECT_EQ(file.graph, fileGraph);
        }
        ASSERT_EQ(file.patternGraphs.size(), 4u) << mode;
        for (int32_t g : file.patternGraphs) EXPECT_TRUE(VoDov::IsGraphHandleValid(g)) << mode;
        // A valid handle says nothing of the contents, so the last of the 16 x 16 cells is drawn;
        // its corner comes from (16, 16) of the file.
        DrawAtOrigin(file.patternGraphs[3]);
        EXPECT_EQ(Pixel(0, 0), CoordinateColour(16, 16)) << mode;
        EXPECT_TRUE(VoDov::IsGraphHandleValid(window.graph)) << mode;
        EXPECT_EQ(window.patternGraphs.size(), 9u) << mode;
        EXPECT_EQ(window.divisionX, 100) << mode;
        EXPECT_EQ(window.divisionY, 60) << mode;
        // A capture has no file to load again: it must point at the screen's capture graph.
        EXPECT_EQ(capture.graph, GameScreenState.captureGraph2) << mode;
        EXPECT_TRUE(VoDov::IsGraphHandleValid(capture.graph)) << mode;
        ASSERT_EQ(capture.patternGraphs.size(), 1u) << mode;
        EXPECT_TRUE(VoDov::IsGraphHandleValid(capture.patternGraphs[0])) << mode;
        EXPECT_EQ(file.movieStatePending, 1) << mode;
    }
    EXPECT_TRUE(TakeError().empty());
    // A file gone from the game's data: a restore says nothing of it, a full
    // reload tells it once, through the pictures' loader.
    std::filesystem::remove(MessagesTest::DataFolderOfTests() + "Picture/cells.png");
    ReloadAllPictures(0);
    EXPECT_EQ(TakeError(), "");
    ReloadAllPictures(1);
    // rfind from position 0 can match only at the start, so this checks the first line and leaves
    // the rest of the message open.
    EXPECT_EQ(TakeError().rfind("【ピクチャ表示】ファイル読み込みエラー\n", 0), 0u);
}

TEST_F(List, ErasedPicturesReleaseTheirFiles) {
    WriteCoordinateImage("Picture/a.png", 8, 8);
    ShowPictureRange(1, 2, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "Picture/a.png", 0);
    ErasePicture(GamePictures.records[0], 0, 0, kPictureKeepColour);
    UpdatePictures();
    EXPECT_EQ(GamePictures.size(), 1u);
    EXPECT_EQ(GamePictureGraphicCache.Size(), 1u);  // picture 2 still shows it
    // Picture 1 is gone, so entry 0 is now picture 2. Its erase runs over 3 frames, and the cached
    // file goes with its last user.
    ErasePicture(GamePictures.records[0], 3, 0, kPictureKeepColour);
    for (int i = 0; i < 3; ++i) UpdatePictures();
    EXPECT_TRUE(GamePictures.empty());
    EXPECT_EQ(GamePictureGraphicCache.Size(), 0u);
}

TEST_F(List, ClearingWithTheCacheDeletesItsGraphs) {
    WriteCoordinateImage("Picture/a.png", 8, 8);
    const int handles = VoDov::GetGraphHandleCount();
    ShowPictureRange(1, 1, 2, 2, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "Picture/a.png", 0);
    // One graph for the whole image and 4 for its 2 x 2 cells.
    EXPECT_EQ(VoDov::GetGraphHandleCount(), handles + 5);
    // Clear(false) leaves the graphic in the cache; it takes Clear(true) to drop it and bring the
    // handle count back.
    GamePictures.Clear(false);
    EXPECT_EQ(GamePictureGraphicCache.Size(), 1u);
    GamePictures.Clear(true);
    EXPECT_EQ(GamePictureGraphicCache.Size(), 0u);
    EXPECT_EQ(VoDov::GetGraphHandleCount(), handles);
}

}  // namespace
