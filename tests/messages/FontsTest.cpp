// Font slots and the font-handle table, the icon list and the graphic cache.
#include "MessagesSupport.h"

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextResources.h"
#include "game/shell/SystemKeys.h"

#include <gtest/gtest.h>

namespace {

using MessagesTest::WriteDataFile;
using MessagesTest::WriteImage;
using Fonts = MessagesTest::Stage;
using Icons = MessagesTest::Stage;
using Cache = MessagesTest::Stage;

// Whether a graph handle still names a graph.
bool Alive(int32_t graph) {
    int w = 0, h = 0;
    // The call fails for a deleted handle; the dimensions themselves are not used.
    return VoDov::GetGraphDimensions(graph, &w, &h) == 0;
}

// Gives the whole list for one slot, edge and kind, with the font size as index, so that tests can
// also look at its length. Indexing it requires a size below that length.
const std::vector<int32_t>& List(int slot, int edge, int kindIndex) {
    return GameTextResources.fontHandleTable[static_cast<size_t>(TextResources::TableIndex(slot, edge, kindIndex))];
}

// The creation count is tested before the table is searched, so even a request for a stored font
// clears everything. The count goes from 1, set to 50, to 51; the next request clears the table
// and makes size 10 anew, which leaves 1 and drops size 11.
TEST_F(Fonts, TheRequestAfterThe51stCreationClearsTheTable) {
    GetFontHandle(0, 10, 5, 0, 0);
    ASSERT_GT(GameTextResources.FontAt(0, 0, 0, 10), 0);
    GameTextResources.creationCount = 50;  // as if 49 more had been made
    GetFontHandle(0, 11, 5, 0, 0);         // the 51st
    EXPECT_EQ(GameTextResources.creationCount, 51);
    EXPECT_GT(GameTextResources.FontAt(0, 0, 0, 11), 0);
    const int32_t clears = GameTextResources.clearCount;
    GetFontHandle(0, 10, 5, 0, 0);  // an existing entry all the same
    EXPECT_EQ(GameTextResources.clearCount, clears + 1);
    EXPECT_EQ(GameTextResources.creationCount, 1);
    EXPECT_GT(GameTextResources.FontAt(0, 0, 0, 10), 0);
    EXPECT_EQ(GameTextResources.FontAt(0, 0, 0, 11), 0);
}

TEST_F(Fonts, TheLibrarysFontLimitClearsTheTableAndTheCreationGoesOn) {
    for (int32_t size = 8; size < 53; ++size) GetFontHandle(0, size, 5, 0, 0);  // 45 fonts, 40 live at most
    EXPECT_EQ(GameTextResources.clearCount, 2);  // the set-up's clear and the one at the limit
    // Of 45 fonts, 5 are left over if the table could hold all 40 live ones, and 7 if two of those
    // places were taken elsewhere.
    EXPECT_GE(GameTextResources.creationCount, 5);  // those made after the clear
    EXPECT_LE(GameTextResources.creationCount, 7);
    EXPECT_GT(GameTextResources.FontAt(0, 0, 0, 52), 0);
    EXPECT_EQ(GameTextResources.FontAt(0, 0, 0, 8), 0);
    // Running into the limit is handled without an error message.
    EXPECT_EQ(LastErrorText, "");
}

// All three requests share slot 1 and size 16, so three creations show that edge and kind lead to
// separate entries.
TEST_F(Fonts, KindsEdgesAndLargeSizesFindTheirLists) {
    GetFontHandle(1, 16, 5, 0, 1);  // smoothed
    GetFontHandle(1, 16, 5, 2, 0);  // edged
    GetFontHandle(1, 16, 5, 0, 7);  // the game's default (plain here)
    EXPECT_GT(List(1, 0, 1)[16], 0);
    EXPECT_GT(List(1, 2, 0)[16], 0);
    EXPECT_GT(List(1, 0, 0)[16], 0);
    EXPECT_EQ(GameTextResources.creationCount, 3);
    int32_t size = 0, thickness = 0, kind = 0, charSet = 0, edge = 0, italic = 0;
    char16_t face[256] = {};
    // A table entry only shows that some font was made; the library is asked which type and edge
    // it really has.
    VoDov::GetFontStateOfHandle(face, &size, &thickness, List(1, 2, 0)[16], &kind, &charSet, &edge, &italic);
    EXPECT_EQ(kind, 1);  // the edged member of the pair
    EXPECT_EQ(edge, 2);
    EXPECT_EQ(List(0, 0, 0).size(), 500u);
    // A list starts with 500 entries, for sizes 0 to 499. Size 600 needs index 600, so the list
    // grows to 601, and a clear brings it back to 500.
    GetFontHandle(0, 600, 5, 0, 0);
    EXPECT_EQ(List(0, 0, 0).size(), 601u);
    ClearFontHandleCache();
    EXPECT_EQ(List(0, 0, 0).size(), 500u);
}

TEST_F(Fonts, AFaceFailingTwiceGivesWayToTheDefaultFace) {
    GameTextResources.slotFaces[2] = "Broken Face";
    GameTextResources.defaultFace = "IPAexGothic";
    // The slot's face fails, is reported and is replaced by the default face. That face cannot
    // make this size either, so the entry records a failure.
    GetFontHandle(2, 40000, 5, 0, 0);  // no face makes a font this large
    EXPECT_EQ(LastErrorText, "Broken Face\nThis font was not generable.\n");
    EXPECT_EQ(GameTextResources.slotFaces[2], "IPAexGothic");
    EXPECT_LE(GameTextResources.FontAt(2, 0, 0, 40000), 0);
    // Emptied so that the next check sees what the second request alone reports.
    LastErrorText.clear();
    GetFontHandle(2, 40000, 5, 0, 0);  // a failed entry is not tried again
    EXPECT_EQ(LastErrorText, "");
}

TEST_F(Fonts, SlotFacesFallBackToTheDataAndIgnoreOtherSlots) {
    // The data names the face of slot 2 in text 5 and that of slot 1 in text 4.
    GameBasicData.texts[5] = "Data Face Two";
    GameBasicData.texts[4].clear();  // slot 1 unnamed: the default face, as at start-up
    struct Case {
        int32_t slot;
        const char* face;
        // The requested face if it exists, else the data's face for the slot, else IPAexGothic.
        const char* expected;
        // 1 when the requested face exists, -1 when it does not, 0 when none was requested.
        int32_t found;
    } cases[] = {
        {2, "", "Data Face Two", 0},
        {2, "IPAexMincho", "IPAexMincho", 1},
        {2, "No Such Face 4711", "Data Face Two", -1},
        {1, "No Such Face 4711", "IPAexGothic", -1},
        {1, "", "IPAexGothic", 0},
        {4, "No Such Face 4711", "IPAexGothic", -1},
        {4, "IPAexMincho", "IPAexMincho", 1},
    };
    for (const Case& c : cases) {
        const int32_t clears = GameTextResources.clearCount;
        EXPECT_TRUE(SetFontSlotFace(c.slot, c.face));
        // Slot 4 keeps its face in the screen state, outside the slotFaces list.
        const std::string& face =
            c.slot == 4 ? GameScreenState.slotFourFace : GameTextResources.slotFaces[static_cast<size_t>(c.slot)];
        EXPECT_EQ(face, c.expected) << c.face;
        EXPECT_EQ(GameScreenState.faceFound[static_cast<size_t>(c.slot)], c.found) << c.face;
        // The request is kept as it was made, even if another face is used in its place.
        EXPECT_EQ(GameScreenState.requestedFaces[static_cast<size_t>(c.slot)], c.face);
        // Fonts already made carry the old face, so each accepted call clears the table.
        EXPECT_EQ(GameTextResources.clearCount, clears + 1);
    }
    // A save can name more slots than there are.
    const int32_t clears = GameTextResources.clearCount;
    // Out-of-range slots return true as well but change nothing, so the fonts stay cached.
    EXPECT_TRUE(SetFontSlotFace(7, "IPAexMincho"));
    EXPECT_TRUE(SetFontSlotFace(-1, "IPAexMincho"));
    EXPECT_EQ(GameTextResources.clearCount, clears);
}

TEST_F(Fonts, NormalizeFontSizeByMagnificationDataAndPlatform) {
    struct Case {
        // The upper limit is 128, or 64 at magnification 2. The lower limit is 7 for version 200
        // and 4 for version 306, where magnification 2 halves it to 2. On platform 1 some sizes
        // are mapped as well, and the magnified rows agree with mapping the size on screen and
        // halving it: 13 doubled is 26, which maps to 25, and 25 / 2 gives 12.
        int32_t size, magnification, version, platform, expected;
    } cases[] = {
        {200, 1, 306, 2, 128}, {200, 2, 306, 2, 64}, {1, 1, 200, 2, 7}, {1, 1, 306, 2, 4},
        {1, 2, 306, 2, 2},     {100, 2, 200, 2, 64}, {90, 2, 200, 2, 64}, {24, 1, 306, 2, 24},
        // The old platform's size map.
        {8, 1, 306, 1, 7},     {11, 1, 306, 1, 9},   {26, 1, 306, 1, 25}, {24, 1, 306, 1, 24},
        {4, 2, 306, 1, 3},     {5, 2, 306, 1, 6},    {13, 2, 306, 1, 12}, {13, 2, 306, 2, 13},
        {-5, 1, 306, 2, 4},
    };
    for (const Case& c : cases) {
        WindowMagnification = c.magnification;
        // The function takes no version or platform; it reads both from global state, which each
        // row sets here.
        GameBasicData.numberSettings[15] = static_cast<int16_t>(c.version);
        GameSystemState.osVersion.dwPlatformId = static_cast<uint32_t>(c.platform);
        EXPECT_EQ(NormalizeFontSize(c.size), c.expected)
            << c.size << " at " << c.magnification << ", version " << c.version << ", platform " << c.platform;
    }
    // The magnification is global, so it is put back for the tests that follow.
    WindowMagnification = 1;
}

// ---- Icon list.

TEST_F(Icons, ListFileNamesIconsWithThreeOrFourDigits) {
    WriteImage("BasicData/icon001.png", 8, 6, 0xFF0000);
    // Leading zeros do not matter: 0012 is icon 12.
    WriteImage("BasicData/icon0012.png", 10, 12, 0x00FF00);
    WriteImage("BasicData/icon07.png", 5, 5, 0x0000FF);
    // CR LF lines, a short line, a two-digit name and a last line without LF.
    WriteDataFile("BasicData/EncodedIconList.xxxxx", "icon001.png\r\nabc\r\nicon07.png\r\nicon0012.png");
    // The number in a name becomes the index. The line "abc" is too short to name an icon and is
    // passed over without stopping the reading.
    LoadIconList();
    const TextResources& r = GameTextResources;
    // The highest number plus one; numbers without a file, such as 2, keep the graph 0.
    ASSERT_EQ(r.iconGraphs.size(), 13u);
    EXPECT_GT(r.iconGraphs[1], 0);
    EXPECT_GT(r.iconGraphs[7], 0);  // reading stops at the dot
    EXPECT_GT(r.iconGraphs[12], 0);
    EXPECT_EQ(r.iconGraphs[2], 0);
    EXPECT_EQ(r.iconWidths[1], 8);
    EXPECT_EQ(r.iconHeights[1], 6);
    EXPECT_EQ(r.iconWidths[12], 10);
    EXPECT_EQ(r.iconHeights[12], 12);
}

TEST_F(Icons, FolderSearchTakesBothPatternsAndTheSecondWins) {
    // Without a list file the folder is searched. This file and the next both mean icon 5, and
    // their different sizes tell which one was kept.
    WriteImage("BasicData/icon005.png", 4, 4, 0xFF0000);
    WriteImage("BasicData/icon0005.png", 9, 9, 0x00FF00);
    WriteImage("BasicData/icon9999.png", 3, 2, 0x00FF00);
    WriteImage("BasicData/iconX.png", 3, 3, 0x00FF00);
    WriteDataFile("BasicData/icon123.txt", "not an image");
    LoadIconList();
    const TextResources& r = GameTextResources;
    ASSERT_EQ(r.iconGraphs.size(), 10000u);
    EXPECT_EQ(r.iconWidths[5], 9);  // the four-digit file, found by the second search
    EXPECT_GT(r.iconGraphs[9999], 0);
    EXPECT_EQ(r.iconWidths[9999], 3);
    // The text file has a fitting number but is no image, so its entry stays empty.
    EXPECT_EQ(r.iconGraphs[123], 0);
}

TEST_F(Icons, EmptyFolderGivesNoIconsAndARebuildDeletesTheOldGraphs) {
    LoadIconList();
    EXPECT_TRUE(GameTextResources.iconGraphs.empty());
    WriteImage("BasicData/icon002.png", 4, 4, 0xFF0000);
    LoadIconList();
    ASSERT_EQ(GameTextResources.iconGraphs.size(), 3u);
    // Remembered because the rebuild replaces the entry, after which the old handle could not be
    // found any more.
    const int32_t old = GameTextResources.iconGraphs[2];
    // Puts a font into the table, so that the rebuild has something to clear.
    GetFontHandle(0, 20, 5, 0, 0);
    const int32_t clears = GameTextResources.clearCount;
    LoadIconList();
    EXPECT_FALSE(Alive(old));                                         // deleted
    EXPECT_EQ(GameTextResources.clearCount, clears + 1);              // and the fonts cleared
    EXPECT_EQ(GameTextResources.FontAt(0, 0, 0, 20), 0);
}

TEST_F(Icons, UnsafeListLinesAreMissingFiles) {
    WriteImage("BasicData/icon003.png", 4, 4, 0xFF0000);
    WriteDataFile("BasicData/EncodedIconList.xxxxx", "icon003.png\n../../icon004.png\n/etc/icon005.png\n");
    LoadIconList();
    // Only icon 3 counts. Had the lines that lead out of the data folder been accepted, the list
    // would have 5 or 6 entries.
    EXPECT_EQ(GameTextResources.iconGraphs.size(), 4u);
    EXPECT_EQ(LastErrorText, "");  // icons are quiet about missing files
}

// ---- Graphic cache.

TEST_F(Cache, LoadGraphicLoadsOnceAndCutsCells) {
    WriteImage("chara.png", 12, 8, 0xFF0000);
    // 12 x 8 pixels cut into 3 x 2 cells give 4 x 4 pixels each. Entry 0 is the whole image, so
    // the last of the six cells has index 6.
    ASSERT_TRUE(LoadGraphic(3, 2, 0, "chara.png"));
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "chara.png"));  // cached: the first division stays
    ASSERT_EQ(GameGraphicCache.handles.size(), 1u);
    EXPECT_EQ(GameGraphicCache.handles[0].size(), 7u);  // whole + 6 cells
    int w = 0, h = 0;
    VoDov::GetGraphDimensions(GameGraphicCache.handles[0][6], &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    // A failed load adds no entry, which is why the next image lands at index 1.
    ASSERT_TRUE(LoadGraphic(6, 4, 1, "chara2.png") == false);
    WriteImage("one.png", 5, 5, 0xFF0000);
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "one.png"));
    EXPECT_EQ(GameGraphicCache.handles[1].size(), 2u);  // whole + one cell
    // An empty name counts as success and takes no place in the cache either.
    EXPECT_TRUE(LoadGraphic(1, 1, 0, ""));
    // Counts below 1 make one cell; a cell larger than the image makes one too.
    WriteImage("small.png", 4, 4, 0xFF0000);
    ASSERT_TRUE(LoadGraphic(0, -3, 0, "small.png"));
    EXPECT_EQ(GameGraphicCache.handles[2].size(), 2u);
    WriteImage("tiny.png", 4, 4, 0xFF0000);
    // 4 / 32 is 0 pixels in whole numbers, so the image cannot be divided this way.
    ASSERT_TRUE(LoadGraphic(32, 32, 1, "tiny.png"));
    EXPECT_EQ(GameGraphicCache.handles[3].size(), 2u);
    EXPECT_TRUE(ClearGraphicCache());
    EXPECT_TRUE(GameGraphicCache.index.empty());
}

TEST_F(Cache, FailuresAreReportedByKind) {
    struct Case {
        const char* name;
        const char* bytes;  // null: no file
        // Compared up to the first line feed, because the text that follows it is not part of this
        // check.
        const char* firstLine;
    } cases[] = {
        {"missing.png", nullptr, "■LoadGraphic error:以下のファイルが見つかりません"},
        {"clip.ogv", "not an image", "■LoadGraphic error:動画ファイルは読み込めません"},
        {"clip.OgV", "not an image", "■LoadGraphic error:動画ファイルは読み込めません"},
        {"broken.png", "not an image", "【アクセスエラー】ファイルにアクセスできませんでした。 "},
        {"../outside.png", nullptr, "■LoadGraphic error:以下のファイルが見つかりません"},
    };
    for (const Case& c : cases) {
        if (c.bytes != nullptr) WriteDataFile(c.name, c.bytes);
        // Messages are read from a global text, so each case starts with an empty one.
        LastErrorText.clear();
        EXPECT_FALSE(LoadGraphic(1, 1, 0, c.name)) << c.name;
        EXPECT_EQ(LastErrorText.substr(0, LastErrorText.find('\n')), c.firstLine) << c.name;
        // No trace of the failure stays in the index, so a later call can try the file again.
        EXPECT_EQ(GameGraphicCache.index.count(c.name), 0u);
    }
}

// Files are read whole in growing steps: sizes at and around the step edges
// (64 KiB, then doubling) come back byte for byte, a shorter file read after a
// longer one included.
TEST_F(Cache, DataFilesAreReadWholeAcrossReadSteps) {
    // The first step ends at 65536 and the second at 65536 + 131072 = 196608. The closing 3
    // follows the longest file, so bytes left from that one would show.
    for (size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131072u, 196608u, 196609u, 300000u, 3u}) {
        std::string bytes(size, '\0');
        // The size is part of the pattern, so most files of different length also differ in their
        // first byte.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + size);
        WriteDataFile("steps.bin", bytes);
        // Old content must be replaced and not appended to, even when the file is empty.
        std::string read = "left over";
        ASSERT_TRUE(ReadDataFile("steps.bin", read)) << size;
        EXPECT_EQ(read.size(), size);
        EXPECT_TRUE(read == bytes) << size;
    }
    std::string none;
    // A missing file is a failure, unlike an empty one, which reads successfully as no bytes.
    EXPECT_FALSE(ReadDataFile("no such file.bin", none));
}

TEST_F(Cache, ReloadsKeepOrRenewTheHandles) {
    WriteImage("a.png", 8, 8, 0xFF0000);
    ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.png"));
    const std::vector<int32_t> before = GameGraphicCache.handles[0];
    WriteImage("a.png", 8, 8, 0x00FF00);
    // With 0 the new image goes into the existing graphs, so handles held elsewhere stay valid.
    EXPECT_TRUE(ReLoadGraphic(0));
    EXPECT_EQ(GameGraphicCache.handles[0], before);
    for (int32_t g : before) EXPECT_TRUE(Alive(g));
    // With 1 the old graphs are deleted and new ones made, so handles copied earlier must not be
    // used afterwards.
    EXPECT_TRUE(ReLoadGraphic(1));
    ASSERT_EQ(GameGraphicCache.handles[0].size(), 5u);
    for (int32_t g : before) EXPECT_FALSE(Alive(g));
    std::remove((MessagesTest::DataFolderOfTests() + "a.png").c_str());
    LastErrorText.clear();
    // A file that is gone is reported in the error text while the call still returns true.
    EXPECT_TRUE(ReLoadGraphic(0));
    EXPECT_NE(LastErrorText.find("ファイル読み込みエラー"), std::string::npos);
    EXPECT_EQ(GameGraphicCache.handles[0].size(), 5u);  // the entry stays
}

TEST_F(Cache, LoadDivGraphicCellsAndMessages) {
    WriteImage("skin.png", 9, 6, 0xFF0000);
    // The 42 is a marker that shows whether the call touched the list.
    std::vector<int32_t> cells{42};
    const int32_t whole = LoadDivGraphic(1, 1, &cells, false, "skin.png");
    EXPECT_NE(whole, -1);
    EXPECT_EQ(cells, std::vector<int32_t>{42});  // 1 x 1 leaves the list alone
    const int32_t divided = LoadDivGraphic(3, 2, &cells, false, "skin.png");
    ASSERT_EQ(cells.size(), 7u);
    // The list is replaced by the whole image and its 3 x 2 cells, and the returned handle is the
    // whole image.
    EXPECT_EQ(cells[0], divided);
    LastErrorText.clear();
    // The fourth argument silences the message but not the failure: -1 comes back either way. The
    // cell list may be null.
    EXPECT_EQ(LoadDivGraphic(3, 3, nullptr, true, "none.png"), -1);
    EXPECT_EQ(LastErrorText, "");
    EXPECT_EQ(LoadDivGraphic(3, 3, nullptr, false, "none.png"), -1);
    EXPECT_NE(LastErrorText.find("(分割 3,3)"), std::string::npos);
    EXPECT_EQ(LoadDivGraphic(3, 3, nullptr, false, ""), -1);
}

TEST_F(Cache, PictureReleasesKeepNamesOtherPicturesShow) {
    PictureGraphicCache& cache = GamePictureGraphicCache;
    // The cache keeps one entry spread over parallel lists, so all seven must grow together.
    const auto add = [&](const std::string& name, int32_t dx) {
        cache.names.push_back(name);
        cache.divisionX.push_back(dx);
        cache.divisionY.push_back(1);
        cache.patternGraphs.push_back({});
        cache.baseGraphs.push_back(-1);
        cache.cellWidths.push_back(1);
        cache.cellHeights.push_back(1);
    };
    add("pic.png", 1);
    add("pic.png", 2);  // same name, another division
    add("other.png", 1);
    PictureRecord five;
    five.number = 5;
    five.sourceName = "pic.png";
    GamePictures.records = {five};
    GamePictureReleaseQueue.names = {"pic.png"};
    // Pairs a name with the number of the picture that gave it up. A picture other than that one
    // still showing the name keeps the graphics alive.
    GamePictureReleaseQueue.queuedBy = {{"pic.png", 6}};
    ReleaseUnusedPictureGraphics();  // queued by 6, shown by 5: stays
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_TRUE(GamePictureReleaseQueue.names.empty());
    // The first release emptied the queue, so the name has to be queued again.
    GamePictureReleaseQueue.names = {"pic.png"};
    GamePictureReleaseQueue.queuedBy = {{"pic.png", 5}};
    ReleaseUnusedPictureGraphics();  // queued by 5, shown only by 5: both entries go
    ASSERT_EQ(cache.Size(), 1u);
    EXPECT_EQ(cache.names[0], "other.png");
    // The name comes from the picture's record, so it outlives the cache entry.
    EXPECT_EQ(GetPictureFileName(5), "pic.png");
    EXPECT_EQ(GetPictureFileName(6), "<<NotFound>>");
    GamePictures.Clear(false);
}

TEST_F(Cache, ReloadGraphicFileDropsAndReloadsInAnyCase) {
    // Two spellings of one name and an unrelated file; the lists below are given the same length
    // by hand.
    GamePictureGraphicCache.names = {"Pic.png", "pic.PNG", "keep.png"};
    GamePictureGraphicCache.divisionX = GamePictureGraphicCache.divisionY = {1, 1, 1};
    GamePictureGraphicCache.patternGraphs = {{}, {}, {}};
    GamePictureGraphicCache.baseGraphs = {-1, -1, -1};
    GamePictureGraphicCache.cellWidths = GamePictureGraphicCache.cellHeights = {1, 1, 1};
    PictureRecord window, plain, other;
    // The window's own division of 4 must not decide how its image is cut, since a window is
    // loaded as 3 x 3.
    window.number = 1, window.sourceName = "PIC.png", window.isWindow = true, window.divisionX = 4;
    plain.number = 2, plain.sourceName = "pic.png";
    other.number = 3, other.sourceName = "keep.png";
    GamePictures.records = {window, plain, other};
    WriteImage("pic.png", 30, 30, 0xFF0000);
    ReloadGraphicFile("pic.png");
    // Both entries of the name went; each picture of it loaded the file again.
    ASSERT_EQ(GamePictureGraphicCache.Size(), 3u);
    // The untouched entry moved to the front. The other two are the reloads, one cut 3 x 3 for the
    // window and one uncut.
    EXPECT_EQ(GamePictureGraphicCache.names[0], "keep.png");
    EXPECT_NE(GamePictures[0].graph, 0);
    EXPECT_EQ(GamePictures[0].patternGraphs.size(), 9u);
    EXPECT_EQ(GamePictures[0].divisionX, 4);  // given back after the 3 x 3 load
    EXPECT_NE(GamePictures[1].graph, 0);
    EXPECT_EQ(GamePictures[1].patternGraphs.size(), 1u);
    // A picture with another name is not loaded along with them.
    EXPECT_EQ(GamePictures[2].graph, 0);
    GamePictures.Clear(true);
}

TEST_F(Cache, TheDebugOverlayListsWhatTheCacheKeeps) {
    WriteImage("CharaChip/a.png", 8, 8, 0xFF0000);
    WriteImage("CharaChip/b.png", 8, 8, 0xFF0000);
    // Loaded in reverse order, so that the sorted list expected below cannot come from the loading
    // order.
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "CharaChip/b.png"));
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "CharaChip/a.png"));
    GamePictureGraphicCache.names = {"Picture/p.png"};
    const DebugOverlayContent content = GatherDebugOverlayContent();
    // Counts files and not graphs: each file here holds two, the whole image and one cell.
    EXPECT_EQ(content.cachedImageCount, 2);
    EXPECT_EQ(content.spriteFiles, (std::vector<std::string>{"CharaChip/a.png", "CharaChip/b.png"}));
    EXPECT_EQ(content.pictureFiles, (std::vector<std::string>{"Picture/p.png"}));
    // Only the names were filled in, so the cache is reset to keep its parallel lists equally
    // long.
    GamePictureGraphicCache = PictureGraphicCache();
}

}  // namespace
