/*
 * Loads a map file into a MapData and finds events by id. LoadMapFile reads the image;
 * ParseMapFile unscrambles it in place, then passes one DataReader through the header, the tiles
 * and each event with its pages. The reader moves forward through the bytes, so the order of the
 * reads is the file format itself. Event and page counts are held against the bytes left before
 * memory is sized by them.
 */
#include "game/data/MapData.h"

#include <algorithm>

#include "Source/Platform/Window.h"
#include "game/base/ErrorReport.h"
#include "game/data/DataImage.h"
#include "game/data/DataSettings.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

namespace {

// Fewest bytes a stored page and a stored event can take.
constexpr size_t kMinPageBytes = 1 + 4 + 4 + 4 + 1 + 4 + 16 + 16 + 10 + 4 + 4 + 1;
// 30 bytes: the two single bytes ParseMapFile skips around an event, and seven 4-byte values in
// ReadEvent: the skipped one, id, name length, x, y, page count and the length of eventBytes.
constexpr size_t kMinEventBytes = 1 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 1;

// The caption is a message key and is translated here; the text must arrive translated, since it
// may already contain a file name.
void ShowBox(const std::string& text, const char* caption, Platform::UINT type) {
    std::u16string wideText = Utf8ToWide(text), wideCaption = Utf8ToWide(GetMessageText(caption));
    ShowPlayerBox(nullptr, wideText.c_str(), wideCaption.c_str(), type);
}

bool Broken(const std::string& fileName) {
    ShowBox(FormatDataMessage(GetMessageText("エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
                          fileName),
            "マップ移動エラー", Platform::MB_OK);
    return false;
}

}  // namespace

std::string MapHeader::DefaultText() { return GetMessageText("なし"); }

bool ReadMapHeader(DataReader& r, MapHeader& h) {
    return r.ReadDataString(h.text) && r.ReadInt32(h.tilesetNumber) && r.ReadInt32(h.width) &&
           r.ReadInt32(h.height) && r.ReadInt32(h.eventCount);
}

bool ReadPageGraphic(DataReader& r, EventPage& p) {
    return r.ReadInt32(p.graphicNumber) && r.ReadDataString(p.graphicName) && r.ReadByte(p.direction) &&
           r.ReadByte(p.pattern) && r.ReadByte(p.opacity) && r.ReadByte(p.blend);
}

bool ReadEventPage(DataReader& r, EventPage& p) {
    if (!r.Skip(1) || !ReadPageGraphic(r, p) || !r.ReadByte(p.triggerType)) return false;
    // Conditions are stored by field: four operators, then four left values, then four right
    // values.
    for (auto& op : p.conditionOps)
        if (!r.ReadByte(op)) return false;
    for (auto& v : p.conditionLeft)
        if (!r.ReadInt32(v)) return false;
    for (auto& v : p.conditionRight)
        if (!r.ReadInt32(v)) return false;
    // The command count is only peeked, because ReadCommandList must still find those four bytes
    // at the reader's position.
    if (!ReadMoveRoute(r, p.route) || !r.PeekInt32(p.commandCount) || !ReadCommandList(r, p.commands)) return false;
    return r.ReadByteList(p.pageBytes) && r.Skip(1);
}

bool ReadEvent(DataReader& r, MapEventData& e) {
    if (!r.Skip(4) || !r.ReadInt32(e.id) || !r.ReadDataString(e.name) || !r.ReadInt32(e.x) || !r.ReadInt32(e.y) ||
        !r.ReadInt32(e.pageCount) || !r.ReadByteList(e.eventBytes))
        return false;
    if (e.pageCount < 0 || !r.CanHold(e.pageCount, kMinPageBytes)) return r.Fail();
    // A fresh MapEventData already holds one default page; it stays here while pageCount remains
    // 0, so the two differ.
    if (e.pageCount == 0) {
        // The default page must end too, or an interpreter would run off it.
        e.pages[0].commands.back().args[0] = -1;
        return true;
    }
    e.pages.resize(static_cast<size_t>(e.pageCount));
    for (auto& page : e.pages)
        if (!ReadEventPage(r, page)) return false;
    return true;
}

bool ParseMapFile(std::vector<uint8_t>& image, MapData& map, const std::string& fileName,
                  const std::string& fullPath) {
    map = MapData();
    map.events.clear();
    if (image.size() < 25) return Broken(fileName);
    uint8_t seeds[3] = {image[0], image[3], image[9]};
    uint8_t checkByte = image[2];
    static const uint8_t letters[5] = {'Y', 'E', 'L', 'T', 'M'};
    bool plain = true;
    for (int i = 0; i < 5; ++i) plain = plain && image[10 + static_cast<size_t>(i)] == letters[i];
    // The five letters mark a body stored in the clear; without them the bytes from 20 on are
    // unscrambled with the three seeds.
    if (!plain) {
        uint8_t unused = 0;
        DescrambleDataFile(image.data(), image.size(), 20, image.size(), 3, seeds, 0, unused, {});
    }
    DataReader r(image.data(), image.size(), 24);
    r.utf8 = image[16] == 'U';
    uint8_t version = 0;
    r.ReadByte(version);
    if (version != 0x65 && version != 0x66) return Broken(fileName);

    MapHeader& h = map.header;
    if (!ReadMapHeader(r, h) || h.width < 0 || h.height < 0 || h.eventCount < 0) return Broken(fileName);
    int64_t cells = static_cast<int64_t>(h.width) * h.height;
    // Columns cost memory even when they hold no cell, and without a tile
    // block no stored byte stands behind the cells.
    int64_t footprint = static_cast<int64_t>(std::max(h.width, 1)) * std::max(h.height, 1);
    int32_t first;
    const DataFormatLimits& limits = GetDataFormatLimits();
    if (!r.PeekInt32(first) || footprint > limits.maxMapCells || h.width > limits.maxMapColumns)
        return Broken(fileName);
    // The peeked value is either the -1 marker, which leaves the cells at kEmptyTile, or already
    // the first tile. In that case three layers must fit: 20 by 15 cells make 900 values, 3600
    // bytes.
    if (first == -1)
        r.Skip(4);
    else if (!r.CanHold(3 * cells, 4))
        return Broken(fileName);
    for (TileLayer& layer : map.layers)
        layer.assign(static_cast<size_t>(h.width), std::vector<int32_t>(static_cast<size_t>(h.height), kEmptyTile));
    // Tiles are stored layer by layer and, within a layer, column by column, matching the [x][y]
    // index. CanHold has covered the whole block, so the single reads are not tested.
    if (first != -1)
        for (TileLayer& layer : map.layers)
            for (auto& column : layer)
                for (int32_t& cell : column) r.ReadInt32(cell);

    if (!r.CanHold(h.eventCount, kMinEventBytes)) return Broken(fileName);
    map.events.reserve(static_cast<size_t>(h.eventCount));
    for (int32_t i = 0; i < h.eventCount; ++i) {
        map.events.emplace_back();
        if (!r.Skip(1) || !ReadEvent(r, map.events.back()) || !r.Skip(1)) return Broken(fileName);
    }
    // Sorted by id once all are read; equal ids stay in file order.
    std::stable_sort(map.events.begin(), map.events.end(),
                     [](const MapEventData& a, const MapEventData& b) { return a.id < b.id; });
    if (!r.Skip(1)) return Broken(fileName);
    // The sum runs up to the read position, which is known only now. A file whose three seeds are
    // all 0 is not checked, and the result is true whatever the check finds.
    if (seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0)
        DescrambleDataFile(image.data(), image.size(), 20, r.Position(), 0, nullptr, 3, checkByte, fullPath);
    return true;
}

bool LoadMapFile(MapData& map, const std::string& fileName) {
    std::string fullPath = DataFolderPath + fileName;
    std::vector<uint8_t> image;
    // A name that leaves the data folder is refused like a missing file.
    if (!IsSafeGamePath(fileName.c_str()) || !LoadDataImage(fullPath, image)) {
        // On this path map keeps its old content; ParseMapFile resets it first, and a failure
        // there can leave it partly filled.
        if (fileName.empty())
            ShowBox(GetMessageText("マップファイル名が設定されていないマップに移動しようとしました。"), "読み込みエラー",
                    Platform::MB_OKCANCEL);
        else
            ShowBox(FormatDataMessage(GetMessageText("マップファイル %s がありません"), fullPath), "読み込みエラー",
                    Platform::MB_OKCANCEL);
        return false;
    }
    return ParseMapFile(image, map, fileName, fullPath);
}

// A linear scan that does not depend on the sort. With ids 1, 3, 3 a search for 3 gives index 1,
// the event that came first in the file.
int32_t FindEventIndexById(const MapData& map, int32_t id) {
    for (size_t i = 0; i < map.events.size(); ++i)
        if (map.events[i].id == id) return static_cast<int32_t>(i);
    return -1;
}
