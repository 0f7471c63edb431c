// The map's save section and the character record of its events.
#include <algorithm>

#include "game/base/ErrorReport.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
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

bool ReadShortString(SaveBuffer& save, std::string& text) {
    int16_t n;
    return save.ReadInt16(n) && TakeSaveText(save, n, text);
}

bool ReadInt16Into(SaveBuffer& save, int16_t& v) { return save.ReadInt16(v); }

}  // namespace

// Character record -------------------------------------------------------------

bool Game_Character::WriteToSave(SaveBuffer& save) const {
    save.WriteInt32(id);
    save.WriteInt32(x);
    save.WriteInt32(y);
    save.WriteInt32(height);
    save.WriteByte(0);    // erased
    save.WriteInt32(-1);  // graphic number
    std::string name = graphicName.substr(0, 32766);
    save.WriteInt16(static_cast<int16_t>(name.size() + 1));
    save.WriteBytes(name.c_str(), name.size() + 1);
    const int16_t looks[4] = {opacity, 0, direction, 0};
    for (int16_t v : looks) save.WriteInt16(v);
    save.WriteByte(forcedRoute);
    save.WriteByte(0);
    WriteMoveRouteToSave(route, save);
    WriteMoveRouteToSave(savedRoute, save);
    for (int i = 0; i < 4; ++i) save.WriteInt16(0);
    save.WriteInt16(routeIndex);
    save.WriteInt16(savedRouteIndex);
    save.WriteByte(directionFix ? 1 : 0);
    save.WriteByte(0);
    save.WriteByte(0);
    save.WriteInt32(0);  // number list
    save.WriteByte(0);
    save.WriteByte(0);
    for (int i = 0; i < 4 + 1 + 3; ++i) save.WriteInt32(0);
    save.WriteInt16(0);  // overlay names
    save.WriteInt32(0);
    save.WriteByte(0);
    save.WriteInt32(pixelOffsetX);
    save.WriteInt32(pixelOffsetY);
    return true;
}

bool Game_Character::ReadFromSave(SaveBuffer& save) {
    int32_t ignored;
    int16_t word;
    uint8_t byte;
    if (!save.ReadInt32(id) || !save.ReadInt32(x) || !save.ReadInt32(y) || !save.ReadInt32(height) ||
        !save.ReadByte(byte) || !save.ReadInt32(ignored) || !ReadShortString(save, graphicName))
        return false;
    int16_t looks[4];
    for (int16_t& v : looks)
        if (!ReadInt16Into(save, v)) return false;
    opacity = looks[0];
    direction = looks[2];
    if (!save.ReadByte(forcedRoute) || !save.ReadByte(byte)) return false;
    if (!ReadMoveRoute(route, save) || !ReadMoveRoute(savedRoute, save)) {
        save.overrun = true;
        return false;
    }
    for (int i = 0; i < 4; ++i)
        if (!save.ReadInt16(word)) return false;
    if (!save.ReadInt16(routeIndex) || !save.ReadInt16(savedRouteIndex)) return false;
    if (!save.ReadByte(byte)) return false;
    directionFix = byte != 0;
    if (!save.ReadByte(byte) || !save.ReadByte(byte)) return false;
    int32_t k;
    if (!save.ReadInt32(k)) return false;
    if (k < 0 || static_cast<uint64_t>(k) * 4 > save.Remaining()) {
        save.overrun = true;
        return false;
    }
    save.position += static_cast<size_t>(k) * 4;
    const int32_t v = save.version;
    if (v >= 112 && (!save.ReadByte(byte) || !save.ReadByte(byte))) return false;
    for (int32_t fields : {v >= 115 ? 4 : 0, v >= 120 ? 1 : 0, v >= 133 ? 3 : 0})
        for (int32_t i = 0; i < fields; ++i)
            if (!save.ReadInt32(ignored)) return false;
    if (v < 138) return true;
    int16_t m;
    if (!save.ReadInt16(m)) return false;
    for (int16_t i = 0; i < m; ++i) {
        std::string overlay;
        if (!ReadShortString(save, overlay)) return false;
    }
    return save.ReadInt32(ignored) && save.ReadByte(byte) && save.ReadInt32(pixelOffsetX) &&
           save.ReadInt32(pixelOffsetY);
}

// Map section -----------------------------------------------------------------

bool Game_Map::WriteToSave(SaveBuffer& save) const {
    const int32_t w = data.header.width, h = data.header.height;
    for (int32_t v : {mapId, displayX, displayY, w, h}) save.WriteInt32(v);
    if (GameScreenState.systemValues[SystemSlot::TileSaving] != 0) {
        save.WriteInt32(-1);
    } else {
        for (const TileLayer& layer : data.layers)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t y = 0; y < h; ++y) {
                    const bool present = static_cast<size_t>(x) < layer.size() && static_cast<size_t>(y) < layer[x].size();
                    save.WriteInt32(present ? layer[static_cast<size_t>(x)][static_cast<size_t>(y)] : 0);
                }
    }
    WriteSaveString(save, baseImageName);
    for (size_t i = 0; i < 31; ++i) WriteSaveString(save, autotileImageNames[i]);
    save.WriteInt32(static_cast<int32_t>(chipAttributes.size()));
    for (int32_t a : chipAttributes) save.WriteInt32(a);
    save.WriteInt32(static_cast<int32_t>(events.size()));
    for (const Game_Event& e : events) e.WriteToSave(save);
    for (int32_t v : {zoom.targetX, zoom.startX, zoom.targetY, zoom.startY, zoom.targetZoom, zoom.startZoom,
                      zoom.duration, zoom.remaining, zoom.currentX, zoom.currentY, zoom.currentZoom})
        save.WriteInt32(v);
    save.WriteInt32(static_cast<int32_t>(reserved.size()));
    for (int32_t v : reserved) save.WriteInt32(v);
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
        if (w < 1 || h < 1) {
            save.overrun = true;
            return false;
        }
        int32_t next;
        if (!save.PeekInt32(next)) {
            save.overrun = true;
            return false;
        }
        const uint64_t cells = uint64_t(w) * uint64_t(h);
        if (next == -1) {
            if (cells > uint64_t(kMaxRestoredCells)) {
                save.overrun = true;
                return false;
            }
            save.position += 4;
            for (TileLayer& layer : data.layers)
                layer.assign(static_cast<size_t>(w), std::vector<int32_t>(static_cast<size_t>(h), 0));
            MapLayersMissing = 1;
        } else {
            if (cells * 3 * 4 > save.Remaining()) {
                save.overrun = true;
                return false;
            }
            MapLayersMissing = 0;
            for (TileLayer& layer : data.layers) {
                layer.assign(static_cast<size_t>(w), std::vector<int32_t>(static_cast<size_t>(h), 0));
                for (auto& column : layer)
                    for (int32_t& cell : column) save.ReadInt32(cell);
            }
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
