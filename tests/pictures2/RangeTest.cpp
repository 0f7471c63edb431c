// Show ranges over the list: where new records go, what the records already
// there keep; record moves and resets keeping a string picture's text.
#include "PicturesSupport.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/base/ErrorLogHook.h"
#include "game/base/ShellState.h"
#include "game/texts/MessageTable.h"

namespace {

class Range : public PicturesTest::Stage {};

// A record standing for one already in the list: its name and text tell
// which one it is after the list has moved.
PictureRecord Tagged(int32_t number) {
    PictureRecord p;
    p.number = number;
    p.sourceName = "tag" + std::to_string(number);
    p.text.text = "text" + std::to_string(number);
    p.text.lineWidths = {number, 1, 2};
    p.text.palette = {0x123456u, static_cast<uint32_t>(number)};
    return p;
}

// The list a range show leaves, one insert per new number: a number has its
// record when the next record not yet taken holds it, else a new record goes
// there. Entries: number and tag ("" for new records).
std::vector<std::pair<int32_t, std::string>> Expected(const std::vector<int32_t>& numbers, int32_t position,
                                                      int32_t first, int32_t last) {
    std::vector<std::pair<int32_t, std::string>> list;
    for (int32_t n : numbers) list.emplace_back(n, "tag" + std::to_string(n));
    for (int64_t k = 0; k < int64_t{last} - first + 1; ++k) {
        const size_t at = static_cast<size_t>(position + k);
        const int32_t number = static_cast<int32_t>(first + k);
        if (at >= list.size() || list[at].first != number)
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), {number, ""});
    }
    return list;
}

TEST_F(Range, NewRecordsTakeTheirPlacesAndTheRecordsThereKeepTheirs) {
    struct Case {
        std::vector<int32_t> numbers;
        int32_t first, last;
    };
    const Case cases[] = {
        {{}, 1, 5},                  // an empty list
        {{1, 2, 3}, 1, 3},           // every number has its record
        {{2, 4, 10, 20}, 1, 6},      // gaps around and between, records after
        {{7, 8}, 1, 3},              // before every record
        {{1, 2}, 5, 7},              // after every record
        {{3, 4, 100000}, 1, 60},     // a wide range, one record after it
        {{5, 3, 9}, 3, 6},           // out of order, as a save may hold them
        {{4, 4, 6}, 3, 6},           // a number twice
        {{1, 5}, 4, 2},              // last before first: nothing
    };
    for (const Case& c : cases) {
        GamePictures.Clear(false);
        for (int32_t n : c.numbers) GamePictures.records.push_back(Tagged(n));
        GamePictures.RebuildPictureIndex();
        const int32_t position = GamePictures.FindPictureIndex(c.first);
        const auto expected = Expected(c.numbers, position, c.first, c.last);
        // A delayed show only queues: what each record held stays.
        ShowPictureRange(c.first, c.last, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 1, 0,
                         "Picture/a.png", 0);
        const std::string label = "range " + std::to_string(c.first) + ".." + std::to_string(c.last) + " over " +
                                  std::to_string(c.numbers.size()) + " records";
        ASSERT_EQ(GamePictures.size(), expected.size()) << label;
        for (size_t i = 0; i < expected.size(); ++i) {
            const PictureRecord& p = GamePictures[i];
            const auto& [number, tag] = expected[i];
            EXPECT_EQ(p.number, number) << label << ", position " << i;
            EXPECT_EQ(p.sourceName, tag) << label << ", position " << i;
            const bool inRange = i >= static_cast<size_t>(position) &&
                                 i < static_cast<size_t>(position + std::max(c.last - c.first + 1, 0));
            EXPECT_EQ(p.queuedCommands.size(), inRange ? 1u : 0u) << label << ", position " << i;
            if (tag.empty()) {
                EXPECT_TRUE(p.text.text.empty() && p.text.lineWidths.empty()) << label << ", position " << i;
                EXPECT_TRUE(p.blank) << label << ", position " << i;
            } else {
                EXPECT_EQ(p.text.text, "text" + std::to_string(number)) << label << ", position " << i;
                EXPECT_EQ(p.text.lineWidths, (std::vector<int32_t>{number, 1, 2})) << label << ", position " << i;
                EXPECT_EQ(p.text.palette, (std::vector<uint32_t>{0x123456u, static_cast<uint32_t>(number)}))
                    << label << ", position " << i;
            }
        }
    }
}

TEST_F(Range, MovesAndResetsKeepTheWholeText) {
    PictureRecord source = Tagged(7);
    source.text.workText = "work";
    source.text.layoutKey = "key";
    source.text.lineTops = {3};
    source.text.lineSizes = {24};
    source.text.lineRawWidths = {48};
    source.text.fontSize = 31;
    source.text.originX = 2.5f;
    source.queuedCommands = {{1, 0}};
    const PictureRecord copy = source;
    PictureRecord target = Tagged(9);
    target = std::move(source);
    EXPECT_EQ(target.number, 7);
    EXPECT_EQ(target.sourceName, copy.sourceName);
    EXPECT_EQ(target.queuedCommands, copy.queuedCommands);
    const TextContext& t = target.text;
    const TextContext& c = copy.text;
    EXPECT_EQ(t.workText, c.workText);
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.layoutKey, c.layoutKey);
    EXPECT_EQ(t.lineWidths, c.lineWidths);
    EXPECT_EQ(t.lineTops, c.lineTops);
    EXPECT_EQ(t.lineSizes, c.lineSizes);
    EXPECT_EQ(t.lineRawWidths, c.lineRawWidths);
    EXPECT_EQ(t.palette, c.palette);
    EXPECT_EQ(t.fontSize, 31);
    EXPECT_EQ(t.originX, 2.5f);
    // Moving a record onto itself changes nothing.
    PictureRecord& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.text.text, c.text);
    EXPECT_EQ(target.text.palette, c.palette);
    // A reset puts the fields back but keeps the text.
    target.opacity = 99;
    target.Reset();
    EXPECT_EQ(target.opacity, 0);
    EXPECT_EQ(target.number, -1);
    EXPECT_EQ(target.sourceName, copy.sourceName);
    EXPECT_TRUE(target.queuedCommands.empty());
    EXPECT_EQ(target.text.workText, c.workText);
    EXPECT_EQ(target.text.lineRawWidths, c.lineRawWidths);
    EXPECT_EQ(target.text.palette, c.palette);
    EXPECT_EQ(target.text.fontSize, 31);
    // A record moved into a new place, as the list's records are when it
    // grows, takes its text along as well.
    const PictureRecord built(std::move(target));
    EXPECT_EQ(built.sourceName, copy.sourceName);
    EXPECT_EQ(built.text.workText, c.workText);
    EXPECT_EQ(built.text.text, c.text);
    EXPECT_EQ(built.text.layoutKey, c.layoutKey);
    EXPECT_EQ(built.text.lineWidths, c.lineWidths);
    EXPECT_EQ(built.text.lineTops, c.lineTops);
    EXPECT_EQ(built.text.lineSizes, c.lineSizes);
    EXPECT_EQ(built.text.lineRawWidths, c.lineRawWidths);
    EXPECT_EQ(built.text.palette, c.palette);
    EXPECT_EQ(built.text.fontSize, 31);
    EXPECT_EQ(built.text.originX, 2.5f);
}

// Each number of a range reports the file it cannot read, with the file's
// own path and reason, however the files and the data folder change between
// shows.
TEST_F(Range, EachNumberReportsTheFileItCannotReadByItsOwnPath) {
    static std::vector<std::string> lines;
    const auto kept = ErrorLogHook;
    ErrorLogHook = [](const std::string& line) { lines.push_back(line); };
    MessagesTest::WriteDataFile("Picture/bad.png", "not an image");
    const std::string missing = "が見つかりません";
    const std::string broken = "を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。";
    struct Case {
        std::string folder, name, reason;
        int32_t count;
    };
    const Case cases[] = {
        {"Data/", "Picture/gone1.png", missing, 2},  {"Data/", "Picture/gone2.png", missing, 1},
        {"Data/", "Picture/bad.png", broken, 2},     {"Data/", "Picture/gone2.png", missing, 1},
        {"Other/", "Picture/gone2.png", missing, 2}, {"Data/", "Picture/gone2.png", missing, 1},
    };
    for (const Case& c : cases) {
        DataFolderPath = GameFolder + c.folder;
        lines.clear();
        ShowPictureRange(1, c.count, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, c.name,
                         0);
        // Four lines a report: the title, the file, the place, the rule.
        ASSERT_EQ(lines.size(), 4u * static_cast<size_t>(c.count)) << c.folder << c.name;
        for (int32_t k = 0; k < c.count; ++k)
            EXPECT_EQ(lines[4 * static_cast<size_t>(k) + 1], c.folder + c.name + " " + c.reason) << c.folder << c.name;
    }
    DataFolderPath = MessagesTest::DataFolderOfTests();
    ErrorLogHook = kept;
}

// A pattern past a picture's cells is reported with the numbers written into
// the message just as the message formatter writes them, in every language.
TEST_F(Range, APatternPastTheCellsIsReportedAsTheFormatterWritesIt) {
    static std::vector<std::string> lines;
    const auto kept = ErrorLogHook;
    ErrorLogHook = [](const std::string& line) { lines.push_back(line); };
    PicturesTest::WriteCoordinateImage("Picture/four.png", 8, 8);
    const char* key = "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)";
    const int32_t numbers[] = {1, -7, 0, INT32_MIN, INT32_MAX};
    const int32_t patterns[] = {5, 99, INT32_MAX};
    for (int32_t language : {0, 1}) {
        MessageLanguage = language;
        for (int32_t number : numbers)
            for (int32_t pattern : patterns) {
                PictureRecord p;
                p.number = number;
                lines.clear();
                ShowPicture(p, 2, 2, 0, 0, pattern, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                            "Picture/four.png");
                ASSERT_FALSE(lines.empty()) << number << " " << pattern;
                EXPECT_EQ(lines[0], FormatMessageText(key, number, pattern, 4)) << number << " " << pattern;
            }
    }
    MessageLanguage = 0;
    ErrorLogHook = kept;
}

}  // namespace
