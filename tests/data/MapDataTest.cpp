/*
 * Checks that maps built in memory survive being written to a map file and read back, and that
 * damaged files are refused with one message box. Tests describe a map through the fixture's game
 * object, turn it into bytes with gamegen and read it with LoadMapFile from the scratch folder or
 * with ParseMapFile straight from memory. The round trip compares whole MapData values, so counts
 * stored beside a list must be set to match it. Others pin down what the reader adds by itself:
 * filled tile layers, events in id order and a default page.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "TestSupport.h"
#include "game/data/MapData.h"
#include "tools/gamegen/GameGen.h"

using gamegen::FileForm;
using gamegen::TextEncoding;

namespace {

// The map returned by NewMap is owned by game, and tests go on changing it through the reference.
// Write does not check that the file was written; the load that follows it in a test would fail
// instead.
class MapFiles : public DataTest {
protected:
    gamegen::GameDescription game;

    MapData& NewMap(int32_t w, int32_t h) { return game.AddMap("Map.mps", w, h); }
    void Write(const MapData& map, FileForm form = FileForm::Plain, TextEncoding enc = TextEncoding::Utf8) {
        gamegen::WriteFileBytes(folder + "Map.mps", gamegen::BuildMapFile(map, form, enc));
    }
};

TEST_F(MapFiles, TilesEventsAndPagesRoundTripInEveryFormAndEncoding) {
    MapData& map = NewMap(5, 4);
    map.header.text = "洞窟";
    map.header.tilesetNumber = 2;
    // Layers are indexed by layer, then column, then row. In this map of 5 by 4 cells, [4][3] is
    // the last cell, so swapping width and height would not go unnoticed.
    map.layers[1][4][3] = 123;
    map.layers[2][0][1] = 200001;
    MapEventData& e = game.AddEvent(map, 3, "宝箱", 1, 2);
    e.eventBytes = {1, 2, 3};
    // pageCount is a field of its own and does not follow pages. Both have to say 2, or the map
    // read back would not equal the one described.
    e.pageCount = 2;
    e.pages.resize(2);
    EventPage& p = e.pages[1];
    p.graphicNumber = 7;
    p.graphicName = "CharaChip/箱.png";
    p.direction = 8;
    p.triggerType = 4;
    p.conditionOps = {0x21, 0x51, 0x20, 0x20};
    p.conditionLeft = {1000001, 2000003, 0, 0};
    p.conditionRight = {1, 5, 0, 0};
    p.route.commands = {gamegen::Step(0), gamegen::Step(28, {2000001, 5})};
    p.commands = gamegen::CommandList({gamegen::ShowMessage("開いた")});
    // The count includes the closing command that CommandList adds: 2 for one message here, and 1
    // for the empty list of the first page.
    p.commandCount = 2;
    p.pageBytes = {0, 2, 1};
    e.pages[0].commands = gamegen::CommandList({});
    e.pages[0].commandCount = 1;
    for (FileForm form : {FileForm::Plain, FileForm::SeededPlain, FileForm::Scrambled, FileForm::Protected}) {
        for (TextEncoding enc : {TextEncoding::Utf8, TextEncoding::CodePage932}) {
            Write(map, form, enc);
            MapData read;
            ASSERT_TRUE(LoadMapFile(read, "Map.mps"));
            EXPECT_EQ(read, map);
        }
    }
    EXPECT_TRUE(CapturedBoxes().empty());
}

TEST_F(MapFiles, AnAbsentTileBlockFillsEveryCell) {
    MapData& map = NewMap(3, 2);
    game.AddEvent(map, 0, "a", 0, 0);
    Write(map);
    MapData read;
    ASSERT_TRUE(LoadMapFile(read, "Map.mps"));
    for (const TileLayer& layer : read.layers) {
        ASSERT_EQ(layer.size(), 3u);
        // Width gives the number of columns and height the cells in each: 3 columns of 2 cells for
        // this map.
        for (const auto& column : layer) EXPECT_EQ(column, std::vector<int32_t>(2, kEmptyTile));
    }
    ASSERT_EQ(read.events.size(), 1u);
    EXPECT_EQ(read.events[0].name, "a");
}

// Events 5, 2, 9, 2 come back as 2, 2, 5, 9, with the two of id 2 still in file order.
// FindEventIndexById returns a position in this sorted list, the first one for a repeated id, and
// -1 for an id that is not there.
TEST_F(MapFiles, EventsAreSortedStablyById) {
    MapData& map = NewMap(2, 2);
    const char* names[] = {"five", "two-a", "nine", "two-b"};
    int32_t ids[] = {5, 2, 9, 2};
    for (int i = 0; i < 4; ++i) game.AddEvent(map, ids[i], names[i], 0, 0);
    Write(map);
    MapData read;
    ASSERT_TRUE(LoadMapFile(read, "Map.mps"));
    std::vector<std::string> order;
    for (const auto& e : read.events) order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"two-a", "two-b", "five", "nine"}));
    EXPECT_EQ(FindEventIndexById(read, 2), 0);
    EXPECT_EQ(FindEventIndexById(read, 9), 3);
    EXPECT_EQ(FindEventIndexById(read, 7), -1);
}

// Events stored in descending id order are put in order in one pass, not by
// moving each one to the front (quadratic: over a minute for these).
TEST_F(MapFiles, ManyEventsInDescendingOrderReadQuickly) {
    MapData& map = NewMap(2, 2);
    constexpr int32_t kCount = 32000;
    for (int32_t i = 0; i < kCount; ++i) {
        // Ids fall in pairs: i = 0 and 1 both give 15999, i = 2 and 3 give 15998, down to 0 for
        // the last two. The names "a" and "b" mark the file order within a pair.
        MapEventData& e = game.AddEvent(map, (kCount - 1 - i) / 2, i % 2 ? "b" : "a", 0, 0);
        e.pageCount = 0;
    }
    auto bytes = gamegen::BuildMapFile(map, FileForm::Plain, TextEncoding::Utf8);
    MapData read;
    // Only the parsing is timed; building the 32000 events and their bytes is done before the
    // clock starts.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ParseMapFile(bytes, read, "Map.mps", "Map.mps"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(30));  // the one-at-a-time insertion took over 70 s here
    ASSERT_EQ(read.events.size(), static_cast<size_t>(kCount));
    for (int32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(read.events[static_cast<size_t>(i)].id, i / 2) << i;
        EXPECT_EQ(read.events[static_cast<size_t>(i)].name, i % 2 ? "b" : "a") << i;  // file order kept
        // One wrong position usually shifts those after it, so the loop stops at the first failure
        // instead of printing thousands.
        if (HasFailure()) break;
    }
}

// The file holds no page for this event, yet the reader leaves one, so code that takes pages[0]
// has something to work on. Its single command has the one argument -1.
TEST_F(MapFiles, AnEventWithoutPagesKeepsADefaultPageThatEnds) {
    MapData& map = NewMap(2, 2);
    MapEventData& e = game.AddEvent(map, 1, "empty", 0, 0);
    e.pageCount = 0;
    Write(map);
    MapData read;
    ASSERT_TRUE(LoadMapFile(read, "Map.mps"));
    ASSERT_EQ(read.events[0].pages.size(), 1u);
    const EventPage& p = read.events[0].pages[0];
    EXPECT_EQ(p.direction, 2);
    EXPECT_EQ(p.pattern, 1);
    EXPECT_EQ(p.opacity, 255);
    EXPECT_EQ(p.triggerType, 0);
    ASSERT_EQ(p.commands.size(), 1u);
    EXPECT_EQ(p.commands[0].args, std::vector<int32_t>{-1});
}

// An empty name is told apart from a file that does not exist, and the second message gives the
// full path, not the name passed in.
TEST_F(MapFiles, MissingAndUnnamedMapsHaveTheirOwnMessages) {
    MapData read;
    EXPECT_FALSE(LoadMapFile(read, ""));
    EXPECT_FALSE(LoadMapFile(read, "Nowhere.mps"));
    ASSERT_EQ(CapturedBoxes().size(), 2u);
    EXPECT_EQ(CapturedBoxes()[0].text, "マップファイル名が設定されていないマップに移動しようとしました。");
    EXPECT_EQ(CapturedBoxes()[1].text, "マップファイル " + folder + "Nowhere.mps がありません");
    EXPECT_EQ(CapturedBoxes()[1].caption, "読み込みエラー");
}

TEST_F(MapFiles, WrongVersionNamesTheFileAsGiven) {
    auto bytes = gamegen::BuildMapFile(NewMap(2, 2), FileForm::Plain, TextEncoding::Utf8);
    bytes[24] = 0x64;
    gamegen::WriteFileBytes(folder + "Map.mps", bytes);
    MapData read;
    EXPECT_FALSE(LoadMapFile(read, "Map.mps"));
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    // The space before the name matters: in a full path a slash would stand there, so this finds
    // the name only as the caller gave it.
    EXPECT_NE(CapturedBoxes()[0].text.find(" Map.mps "), std::string::npos);
    EXPECT_EQ(CapturedBoxes()[0].caption, "マップ移動エラー");
}

TEST_F(MapFiles, OversizedAndTruncatedMapsAreBroken) {
    MapData& map = NewMap(3, 3);
    map.layers[0][1][1] = 5;
    MapEventData& e = game.AddEvent(map, 1, "x", 0, 0);
    e.pages[0].route.commands = {gamegen::Step(1, {1, 2}, "t")};
    auto bytes = gamegen::BuildMapFile(map, FileForm::Plain, TextEncoding::Utf8);
    // Tries each length from 0 to one byte short of the whole. The boxes are cleared on each turn
    // because exactly one is expected per cut.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        MapData read;
        CapturedBoxes().clear();
        EXPECT_FALSE(ParseMapFile(part, read, "Map.mps", folder + "Map.mps")) << cut;
        EXPECT_EQ(CapturedBoxes().size(), 1u) << cut;
    }
    // Width and height far beyond the file, with and without a tile block.
    MapData huge;
    // 60000 times 60000 is 3,600,000,000 cells, more than a signed 32-bit number holds, so a
    // product taken in 32 bits would wrap.
    huge.header.width = 60000;
    huge.header.height = 60000;
    auto hugeBytes = gamegen::BuildMapFile(huge, FileForm::Plain, TextEncoding::Utf8);
    MapData read;
    EXPECT_FALSE(ParseMapFile(hugeBytes, read, "Map.mps", "Map.mps"));
    MapData wideEmpty;  // columns without cells
    // The cell count is 0 here, so a limit on width times height alone would let through
    // 2147483647 empty columns.
    wideEmpty.header.width = 0x7FFFFFFF;
    wideEmpty.header.height = 0;
    auto wideBytes = gamegen::BuildMapFile(wideEmpty, FileForm::Plain, TextEncoding::Utf8);
    EXPECT_FALSE(ParseMapFile(wideBytes, read, "Map.mps", "Map.mps"));
    MapData wideRow;  // one row of many columns, each column a list of its own
    // Two million cells are a modest amount of tile data, but each column is a vector with its own
    // header and allocation, which costs far more than its one cell.
    wideRow.header.width = 2097152;
    wideRow.header.height = 1;
    auto wideRowBytes = gamegen::BuildMapFile(wideRow, FileForm::Plain, TextEncoding::Utf8);
    EXPECT_FALSE(ParseMapFile(wideRowBytes, read, "Map.mps", "Map.mps"));
    MapData negative;
    negative.header.width = -1;
    auto negativeBytes = gamegen::BuildMapFile(negative, FileForm::Plain, TextEncoding::Utf8);
    EXPECT_FALSE(ParseMapFile(negativeBytes, read, "Map.mps", "Map.mps"));
}

}  // namespace
