// The map's save section and the character record of its events.
#include <algorithm>
#include <iterator>
#include <cstdint>
#include <vector>

#include "Source/Library/Main/DxNoCoverage.h"
#include "game/base/ErrorReport.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/DataSettings.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/texts/MessageTable.h"

namespace {

void WriteSaveString(SaveBuffer& save, const std::string& text) {
    save.WriteInt32(static_cast<int32_t>(text.size() + 1));
    save.WriteBytes(text.c_str(), text.size() + 1);
}

// A string of n bytes (its NUL included); converted to UTF-8 when the save
// holds texts in the data code page.
bool TakeSaveText(SaveBuffer& save, int64_t n, std::string& text) {
    if (n < 0 || static_cast<uint64_t>(n) > save.Remaining()) {
        save.overrun = true;
        return false;
    }
    const char* p = reinterpret_cast<const char*>(save.bytes.data() + save.position);
    std::string raw(p, static_cast<size_t>(n));
    save.position += static_cast<size_t>(n);
    size_t nul = raw.find('\0');
    if (nul != std::string::npos) raw.resize(nul);
    text = save.utf8 ? std::move(raw) : CodePageToUtf8(raw, DataLocaleName());
    return true;
}

bool ReadSaveString(SaveBuffer& save, std::string& text) {
    int32_t n;
    return save.ReadInt32(n) && TakeSaveText(save, n, text);
}


}  // namespace

// Character record -------------------------------------------------------------

namespace {

void WriteShortString(SaveBuffer& save, const std::string& text) {
    if (text.size() <= 32766) {
        // Its own NUL ends it: no shortened copy needed.
        save.WriteInt16(static_cast<int16_t>(text.size() + 1));
        save.WriteBytes(text.c_str(), text.size() + 1);
        return;
    }
    std::string name = text.substr(0, 32766);
    save.WriteInt16(static_cast<int16_t>(name.size() + 1));
    save.WriteBytes(name.c_str(), name.size() + 1);
}

// A short string whose length counts its NUL: 0 is an empty text, a
// negative length is broken.
bool ReadRecordString(SaveBuffer& save, std::string& text) {
    int16_t n;
    return save.ReadInt16(n) && TakeSaveText(save, n, text);
}

bool Broken(SaveBuffer& save) {
    save.overrun = true;
    return false;
}

bool ReadFlag(SaveBuffer& save, uint8_t& v) { return save.ReadByte(v); }

// The record has no field for the first colour timer. While it runs, its
// colour, duration and remaining frames follow this mark at the end of the
// number list, which every reader of the record keeps and writes back as it
// stands: a save without them loads with the timer stopped, and a reader
// that does not know the mark keeps them as list entries.
constexpr int32_t kColourTimerMark = 0x43544D31;
constexpr size_t kColourTimerEntries = 4;

// The reader takes the last four entries off whenever they begin with the
// mark, so a list that itself ends that way would lose them at every load.
// Such a list gets the group too, with no frames left: the reader then takes
// off exactly the group the writer put on, and the timer loads stopped.
bool EndsWithColourTimerMark(const std::vector<int32_t>& list) {
    return list.size() >= kColourTimerEntries && list[list.size() - kColourTimerEntries] == kColourTimerMark;
}

}  // namespace

// A flat sequence of fields, like the player's writer: no branch of it tells
// the fuzzer anything, and it runs for every character of every save.
DX_NO_COVERAGE bool Game_Character::WriteToSave(SaveBuffer& save) const {
    save.WriteInt32s(std::data({id, x, y, lift}), 4);
    save.WriteByte(erased);
    save.WriteInt32(graphicNumber);
    WriteShortString(save, graphicName);
    for (int16_t v : {opacity, blendMode, facing, pattern}) save.WriteInt16(v);
    save.WriteByte(forcedRoute);
    save.WriteByte(passThrough);
    WriteMoveRouteToSave(route, save);
    WriteMoveRouteToSave(savedRoute, save);
    for (int16_t v : {moveType, moveSpeed, frequency, animationSpeed, routeIndex, savedRouteIndex}) save.WriteInt16(v);
    save.WriteByte(directionFix);
    save.WriteByte(alwaysOnTop);
    save.WriteByte(holdByte);
    const bool timer = flashRemaining > 0;
    const bool group = timer || EndsWithColourTimerMark(numberList);
    save.WriteInt32(static_cast<int32_t>(numberList.size() + (group ? kColourTimerEntries : 0)));
    save.WriteInt32s(numberList.data(), numberList.size());
    if (group)
        save.WriteInt32s(std::data({kColourTimerMark, flashColour, flashDuration, timer ? flashRemaining : 0}), 4);
    save.WriteByte(walkAnimation);
    save.WriteByte(steppingAnimation);
    save.WriteInt32s(std::data({pulseColour, pulsePeriod, pulseCounter, pulseMode, stepSize, fadeTarget,
                                fadeDuration, fadeRemaining}),
                     8);
    save.WriteInt16(static_cast<int16_t>(std::min<size_t>(overlayGraphics.size(), 5)));
    for (size_t i = 0; i < overlayGraphics.size() && i < 5; ++i) WriteShortString(save, overlayGraphics[i]);
    save.WriteInt32(overlayIndex);
    save.WriteByte(smoothingMode);
    save.WriteInt32(pixelOffsetX);
    save.WriteInt32(pixelOffsetY);
    return true;
}

void Game_Character::KeepSavedTexts() {
    // WriteShortString keeps the first 32766 bytes.
    KeepAsRead(graphicName, 32766);
    for (size_t i = 0; i < overlayGraphics.size() && i < 5; ++i) KeepAsRead(overlayGraphics[i], 32766);
}

bool Game_Character::ReadFromSave(SaveBuffer& save) {
    if (!save.ReadInt32(id) || !save.ReadInt32(x) || !save.ReadInt32(y) || !save.ReadInt32(lift) ||
        !save.ReadByte(erased))
        return false;
    const int64_t t = GameTileSize;
    const int64_t rx = x * t * 2, ry = y * t * 2;
    if (rx < INT32_MIN || rx > INT32_MAX || ry < INT32_MIN || ry > INT32_MAX) return Broken(save);
    realX = static_cast<int32_t>(rx);
    realY = static_cast<int32_t>(ry);
    std::string name;
    if (!save.ReadInt32(graphicNumber) || !ReadRecordString(save, name)) return false;
    SetGraphic(name);
    for (int16_t* v : {&opacity, &blendMode, &facing, &pattern})
        if (!save.ReadInt16(*v)) return false;
    if (!ReadFlag(save, forcedRoute) || !ReadFlag(save, passThrough)) return false;
    if (!ReadMoveRoute(route, save) || !ReadMoveRoute(savedRoute, save)) return Broken(save);
    for (int16_t* v : {&moveType, &moveSpeed, &frequency, &animationSpeed, &routeIndex, &savedRouteIndex})
        if (!save.ReadInt16(*v)) return false;
    if (!ReadFlag(save, directionFix) || !ReadFlag(save, alwaysOnTop) || !ReadFlag(save, holdByte)) return false;
    int32_t k;
    if (!save.ReadInt32(k)) return false;
    if (k < 0 || static_cast<uint64_t>(k) * 4 > save.Remaining()) return Broken(save);
    numberList.resize(static_cast<size_t>(k));
    for (int32_t& v : numberList) save.ReadInt32(v);
    flashColour = 0, flashDuration = 1, flashRemaining = 0;
    if (numberList.size() >= kColourTimerEntries) {
        const auto group = numberList.end() - kColourTimerEntries;
        if (group[0] == kColourTimerMark) {
            flashColour = group[1], flashDuration = group[2], flashRemaining = group[3];
            numberList.erase(group, numberList.end());
        }
    }
    const int32_t version = save.version;
    if (version >= 112 && (!ReadFlag(save, walkAnimation) || !ReadFlag(save, steppingAnimation))) return false;
    if (version >= 115)
        for (int32_t* v : {&pulseColour, &pulsePeriod, &pulseCounter, &pulseMode})
            if (!save.ReadInt32(*v)) return false;
    // Steps are half or whole tiles in practice, but any size is kept as
    // stored: the step arithmetic holds every result in 32 bits.
    if (version >= 120 && !save.ReadInt32(stepSize)) return false;
    if (version >= 133)
        for (int32_t* v : {&fadeTarget, &fadeDuration, &fadeRemaining})
            if (!save.ReadInt32(*v)) return false;
    if (version < 138) return true;
    int16_t m;
    if (!save.ReadInt16(m)) return false;
    // Each name takes at least its two length bytes.
    if (m < 0 || static_cast<uint64_t>(m) * 2 > save.Remaining()) return Broken(save);
    overlayGraphics.clear();
    for (int16_t i = 0; i < m; ++i) {
        std::string overlay;
        if (!ReadRecordString(save, overlay)) return false;
        SetOverlayGraphics(overlay, i + 1);
    }
    if (!save.ReadInt32(overlayIndex) || !ReadFlag(save, smoothingMode) || !save.ReadInt32(pixelOffsetX) ||
        !save.ReadInt32(pixelOffsetY))
        return false;
    const int64_t fx = realX + 4LL * pixelOffsetX, fy = realY + 4LL * pixelOffsetY;
    if (fx < INT32_MIN || fx > INT32_MAX || fy < INT32_MIN || fy > INT32_MAX) return Broken(save);
    realX = static_cast<int32_t>(fx);
    realY = static_cast<int32_t>(fy);
    return true;
}

// Map section -----------------------------------------------------------------

namespace {

// The w x h cells of one layer column by column, each as a 32-bit value, 0
// where the layer has no cell: the same bytes, position and field width as
// one WriteInt32 per cell, with one write a column instead of a call a cell
// (a counting pass only advances the position).
DX_NO_COVERAGE void WriteTileLayer(SaveBuffer& save, const TileLayer& layer, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const size_t columns = static_cast<size_t>(w), rows = static_cast<size_t>(h);
    std::vector<uint8_t> cells(save.counting ? 0 : rows * 4);
    for (size_t x = 0; x < columns; ++x) {
        if (!save.counting) {
            const std::vector<int32_t>* column = x < layer.size() ? &layer[x] : nullptr;
            uint8_t* out = cells.data();
            for (size_t y = 0; y < rows; ++y, out += 4) {
                const uint32_t v = column != nullptr && y < column->size() ? static_cast<uint32_t>((*column)[y]) : 0;
                out[0] = static_cast<uint8_t>(v);
                out[1] = static_cast<uint8_t>(v >> 8);
                out[2] = static_cast<uint8_t>(v >> 16);
                out[3] = static_cast<uint8_t>(v >> 24);
            }
        }
        save.WriteBytes(cells.data(), rows * 4);
    }
    save.lastFieldWidth = 4;
}

}  // namespace

bool Game_Map::WriteToSave(SaveBuffer& save) const {
    const int32_t w = data.header.width, h = data.header.height;
    for (int32_t v : {mapId, displayX, displayY, w, h}) save.WriteInt32(v);
    if (GameScreenState.mapValue127 != 0) {
        save.WriteInt32(-1);
    } else {
        for (const TileLayer& layer : data.layers) WriteTileLayer(save, layer, w, h);
    }
    WriteSaveString(save, baseImageName);
    for (size_t i = 0; i < 31; ++i) WriteSaveString(save, autotileImageNames[i]);
    save.WriteInt32(static_cast<int32_t>(chipAttributes.size()));
    save.WriteInt32s(chipAttributes.data(), chipAttributes.size());
    save.WriteInt32(static_cast<int32_t>(events.size()));
    for (const Game_Event& e : events) e.WriteToSave(save);
    for (int32_t v : {zoom.targetX, zoom.startX, zoom.targetY, zoom.startY, zoom.targetZoom, zoom.startZoom,
                      zoom.duration, zoom.remaining, zoom.currentX, zoom.currentY, zoom.currentZoom})
        save.WriteInt32(v);
    save.WriteInt32(static_cast<int32_t>(reserved.size()));
    save.WriteInt32s(reserved.data(), reserved.size());
    return true;
}

namespace {

// A count read from a save must be 0 or more and fit in the bytes left at
// perEntry bytes an entry.
bool CountFits(SaveBuffer& save, int32_t count, size_t perEntry) {
    if (count < 0 || static_cast<uint64_t>(count) * perEntry > save.Remaining()) {
        save.overrun = true;
        return false;
    }
    return true;
}

}  // namespace

bool Game_Map::RestoreFromSave(SaveBuffer& save, bool setUp) {
    const int32_t version = save.version;
    int32_t id;
    if (!save.ReadInt32(id)) return false;
    if (setUp) SetupEvents(id);
    mapId = id;
    if (!save.ReadInt32(displayX) || !save.ReadInt32(displayY)) return false;

    if (version >= 105) {
        int32_t w, h;
        if (!save.ReadInt32(w) || !save.ReadInt32(h)) return false;
        int32_t next;
        if (!save.PeekInt32(next)) {
            save.overrun = true;
            return false;
        }
        // Any size is read as stored, under the map file reader's caps and
        // in both forms, with or without layers: a side counts as at least 1
        // towards the cells, and the columns have a cap of their own. A side
        // is capped even when the other is empty, since the map code
        // computes in half tiles and pixels along each side. A map without
        // area (a side of 0 or less) holds no cells and its layers no columns.
        const DataFormatLimits& limits = GetDataFormatLimits();
        const int64_t footprint = int64_t{std::max(w, 1)} * std::max(h, 1);
        if (footprint > limits.maxMapCells || w > limits.maxMapColumns) {
            save.overrun = true;
            return false;
        }
        const bool hasArea = w > 0 && h > 0;
        const size_t columns = hasArea ? static_cast<size_t>(w) : 0, rows = hasArea ? static_cast<size_t>(h) : 0;
        if (next == -1) {
            save.position += 4;
            MapLayersMissing = 1;
        } else {
            if (uint64_t(columns) * rows * 3 * 4 > save.Remaining()) {
                save.overrun = true;
                return false;
            }
            MapLayersMissing = 0;
        }
        for (TileLayer& layer : data.layers) {
            layer.assign(columns, std::vector<int32_t>(rows, 0));
            if (next != -1)
                for (auto& column : layer)
                    for (int32_t& cell : column) save.ReadInt32(cell);
        }
        data.header.width = w;
        data.header.height = h;
    }

    if (!ReadSaveString(save, baseImageName)) return false;
    const size_t names = version < 115 ? 7 : version < 138 ? 15 : 31;
    for (size_t i = 0; i < names; ++i)
        if (!ReadSaveString(save, autotileImageNames[i])) return false;

    int32_t count;
    if (!save.ReadInt32(count) || !CountFits(save, count, version <= 99 ? 1 : 4)) return false;
    chipAttributes.assign(static_cast<size_t>(count), 0);
    for (int32_t& a : chipAttributes) {
        if (version <= 99) {
            uint8_t b;
            save.ReadByte(b);
            a = b;
        } else {
            save.ReadInt32(a);
        }
    }
    if (count > 16 && version < 138) chipAttributes.insert(chipAttributes.begin() + 16, 16, 0);

    if (!save.ReadInt32(count) || !CountFits(save, count, kMinCharacterRecordBytes)) return false;
    RenumberEventList();
    if (events.size() < static_cast<size_t>(count)) {
        events.resize(static_cast<size_t>(count));
        if (setUp)
            ShowErrorMessage(GetMessageText("【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
                             GetMessageText("安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
                             GetMessageText("このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
    for (int32_t i = 0; i < count; ++i)
        if (!events[static_cast<size_t>(i)].ReadFromSave(save)) return false;

    if (version >= 114) {
        for (int32_t* v : {&zoom.targetX, &zoom.startX, &zoom.targetY, &zoom.startY, &zoom.targetZoom, &zoom.startZoom,
                           &zoom.duration, &zoom.remaining, &zoom.currentX, &zoom.currentY, &zoom.currentZoom})
            if (!save.ReadInt32(*v)) return false;
    }

    if (!save.ReadInt32(count) || !CountFits(save, count, 4)) return false;
    reserved.assign(static_cast<size_t>(count), 0);
    for (int32_t& v : reserved) save.ReadInt32(v);

    if (version < 115) {
        TakeTileset(data.header.tilesetNumber);
        chipAttributes = tileset.chipFlags;
    }
    return true;
}
