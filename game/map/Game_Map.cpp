// The current map: set-up, frame update, the event refresh, the map sound
// and the test-play reload.
#include "game/map/Game_Map.h"

#include <algorithm>
#include <cstdlib>

#include "game/interpreter/CommandBranch.h"
#include "game/interpreter/CommandCall.h"
#include "game/interpreter/EventStart.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/SystemValues.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/DatabaseFile.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"

// Turns a map file into a running map and advances it frame by frame. SetupEvents reads the file
// into data, and SetupLoadedMap derives from it and the system database the tile tables, events,
// parallel common events, loops and far view. Update then runs one frame, while
// UpdateParallelInterpreters and StartMapSound are separate calls. A failed load shows as a scene
// state of -1. ReloadCommonEvents repeats the chain, and its order counts, as the set-up reads the
// tables loaded before it.
Game_Map CurrentMap;
Game_Player GamePlayer;
bool CharactersHalted = false;

// Map -------------------------------------------------------------------------

uint8_t MapLayersMissing = 0;
int32_t MapLayersMasked = 0;
bool MapUpdateDuringReload = false;

void Game_Map::Clear() {
    mapId = -1;
    displayX = displayY = 0;
    zoom = ZoomState();
    refreshFlag = false;
    frameCounter = 0;
    shake = ShakeState();
    RenumberEventList();
    events.clear();
    parallelCommonEvents.clear();
    reserved.clear();
}

namespace {

// Takes a count, not an item number: reading item 4 needs EntryHasItems(5).
bool EntryHasItems(int32_t items) { return SystemDatabase.GetItemCount(0) >= items; }

// Reads a decimal number as the C library's atoi does: white space skipped,
// an optional sign, digits up to the first other character. The sign is
// taken so that a map's far-view text gives the same sky as the same text
// written by an event (a negative speed or divisor included).
int32_t ReadLeadingNumber(const std::string& s, size_t from) {
    size_t i = from;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    // The cap in each turn keeps long digit rows from overflowing. It lies one above INT32_MAX so
    // that -2147483648 can still be reached; 2147483648 without a sign ends as 2147483647 in the
    // final clamp.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT32_MAX + int64_t{1});
    v = negative ? -v : v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Carriage returns go first, so that none sticks to the image name. Each number is read from the
// line break before it, which ReadLeadingNumber skips as white space: "sky.png", 2, -1 and 4 on
// four lines give that image, speeds 2 and -1, and divisor 4.
void ApplyFarViewText(const std::string& raw) {
    std::string s;
    s.reserve(raw.size());
    for (char c : raw)
        if (c != '\r') s.push_back(c);
    size_t b1 = s.find('\n');
    size_t b2 = s.find('\n', b1 == std::string::npos ? 0 : b1 + 1);
    size_t b3 = s.find('\n', b2 == std::string::npos ? 0 : b2 + 1);
    auto at = [](size_t b) { return b == std::string::npos ? size_t{0} : b; };
    GameScreenState.farViewImage = b1 == std::string::npos ? s : s.substr(0, b1);
    GameScreenState.farViewScrollX = s.empty() ? 0 : ReadLeadingNumber(s, at(b1));
    GameScreenState.farViewScrollY = s.empty() ? 0 : ReadLeadingNumber(s, at(b2));
    GameScreenState.farViewValue = s.empty() ? 0 : ReadLeadingNumber(s, at(b3));
    GameScreenState.farViewImageReload = !GameScreenState.farViewImage.empty();
    if (GameScreenState.farViewImage.empty()) GameScreenState.farViewGraph = -1;
}

int32_t Game_Map::ChipMode() const { return ReadSystemValue(&GameScreenState, 121); }
int32_t Game_Map::SmoothDrawing() const { return ReadSystemValue(&GameScreenState, 122); }

void Game_Map::TakeTileset(int32_t number) {
    // A number outside the list takes its first entry.
    if (tilesets.empty()) tilesets.resize(1);
    size_t i = number >= 0 && static_cast<size_t>(number) < tilesets.size() ? static_cast<size_t>(number) : 0;
    tileset = tilesets[i];
}

void Game_Map::SetupEvents(int32_t id) {
    mapId = id;
    std::string fileName = GetDatabaseString(SystemDatabase, 0, id, 0);
    // The file is read into a local first, so a failed read leaves data and the events as they
    // were; mapId has already changed by then.
    MapData loaded;
    if (!LoadMapFile(loaded, fileName)) {
        GameSystemState.sceneState = -1;
        return;
    }
    data = std::move(loaded);
    SetupLoadedMap();
}

void Game_Map::SetupLoadedMap() {
    TakeTileset(data.header.tilesetNumber);
    baseImageName = tileset.imageNames.empty() ? std::string() : tileset.imageNames[0];
    // Name 0 is the base image, so slot i takes name i + 1. Slots beyond a short list are emptied,
    // or names of the map before would stay.
    for (size_t i = 0; i < 31; ++i)
        autotileImageNames[i] = i + 1 < tileset.imageNames.size() ? tileset.imageNames[i + 1] : std::string();
    chipAttributes = tileset.chipFlags;
    // A second copy of the tileset's flags, which later changes to chipAttributes do not reach.
    initialChipAttributes = chipAttributes;
    terrainTags = tileset.chipTags;
    displayX = displayY = 0;
    refreshFlag = false;

    // The events are built in the order of data.events. EventById depends on this: it looks up an
    // index in data and uses it on events. The refresh is a second pass, so it starts with the
    // whole list in place.
    RenumberEventList();
    events.clear();
    events.reserve(data.events.size());
    for (const MapEventData& e : data.events) events.emplace_back(e, mapId);
    for (Game_Event& e : events) e.Refresh();

    // Entries that exist are kept over a map change, with their interpreters. Only an empty list
    // is built from the table, taking common events whose low nibble is 2 or 3: a start byte of
    // 0x12 gives 2 and gets an entry.
    if (parallelCommonEvents.empty()) {
        for (size_t i = 0; i < CommonEventTable.size(); ++i) {
            int32_t kind = CommonEventTable[i].startByte & 0x0F;
            if (kind != 2 && kind != 3) continue;
            ParallelCommonEvent entry;
            entry.index = static_cast<int32_t>(i);
            TestCommonEventCondition(entry);
            parallelCommonEvents.push_back(std::move(entry));
        }
    }

    scrollDirectionX = scrollDirectionY = 0;
    scrollRemainingX = scrollRemainingY = 0;
    scrollStepX = scrollStepY = 4;

    if (mapId >= 0 && EntryHasItems(5)) {
        int32_t n = GetDatabaseNumber(SystemDatabase, 0, mapId, 4);
        // -1 and above is taken as the graph number and -3 asks for the text in item 7. Other
        // values, such as -2, leave the far view of the map before.
        if (n >= -1) {
            GameScreenState.farViewGraph = n;
        } else if (n == -3 && EntryHasItems(8)) {
            ApplyFarViewText(GetDatabaseString(SystemDatabase, 0, mapId, 7));
        }
    }

    loopHorizontal = loopVertical = false;
    if (mapId >= 0 && EntryHasItems(4)) {
        int32_t loop = GetDatabaseNumber(SystemDatabase, 0, mapId, 3);
        loopHorizontal = loop == 1 || loop == 3;
        loopVertical = loop == 2 || loop == 3;
    }

    eventNameIndex.clear();
    // The index holds event IDs, not list positions. Of several events with one name the last in
    // the list wins.
    for (const MapEventData& e : data.events) eventNameIndex[e.name] = e.id;
}

void Game_Map::ReloadTileLayers(int32_t id) {
    mapId = id;
    MapData loaded;
    if (!LoadMapFile(loaded, GetDatabaseString(SystemDatabase, 0, id, 0))) {
        GameSystemState.sceneState = -1;
        return;
    }
    // The layers come with their own size: the file may have been resized
    // since the save was written.
    data.header.width = loaded.header.width;
    data.header.height = loaded.header.height;
    data.layers = std::move(loaded.layers);
}

void Game_Map::RefreshEvents() {
    // Without a map nothing is tested, yet the request below is still dropped.
    if (mapId >= 0) {
        for (Game_Event& e : events) e.Refresh();
        for (ParallelCommonEvent& p : parallelCommonEvents) TestCommonEventCondition(p);
    }
    refreshFlag = false;
}

void Game_Map::Update() {
    EventStepCounter = 0;
    // The refresh comes before the events' update, so they run this frame with their conditions
    // tested anew. A request raised during that update waits for the next frame.
    if (refreshFlag) RefreshEvents();
    ScrollStep();
    UpdateShake();
    int32_t tile = GameBasicData.settingBytes.empty() ? 0 : static_cast<int8_t>(GameBasicData.settingBytes[0]);
    // Uses the amounts UpdateShake has just set. With a tile of 32 and an amount of 1024 the
    // offset is 32 * 1024 / 2048 = 16 pixels; the product is 64 bits wide so that it cannot
    // overflow.
    shakeOffsetX = static_cast<int32_t>(int64_t{tile} * shake.amountX / 2048);
    shakeOffsetY = static_cast<int32_t>(int64_t{tile} * shake.amountY / 2048);
    if (zoom.remaining > 0 && zoom.duration > 0) {
        --zoom.remaining;
        if (zoom.remaining == 0) zoom.startZoom = zoom.targetZoom;
        // The remaining count was lowered first, so the first frame already moves and the last,
        // with 0 left, lands exactly on the target. From 100 to 200 over 4 frames: 125, 150, 175,
        // 200.
        auto ease = [&](int32_t target, int32_t start) {
            return static_cast<int32_t>(target - (int64_t{target} - start) * zoom.remaining / zoom.duration);
        };
        zoom.currentX = ease(zoom.targetX, zoom.startX);
        zoom.currentY = ease(zoom.targetY, zoom.startY);
        zoom.currentZoom = ease(zoom.targetZoom, zoom.startZoom);
    } else {
        // No frames left, or a damaged save's zero duration: finished.
        zoom.remaining = 0;
        zoom.currentX = zoom.targetX;
        zoom.currentY = zoom.targetY;
        zoom.currentZoom = zoom.targetZoom;
    }
    // An event's parallel page may change the event list under the loop.
    for (size_t i = 0; i < events.size(); ++i) events[i].Update();
    frameCounter = (frameCounter + 1) % 2400000;
}

void Game_Map::StartMapSound() {
    // needItems is nameItem + 1, the item count an entry must have before its name can be read.
    struct Channel {
        int32_t kind, numberItem, nameItem, needItems;
    };
    static constexpr Channel kChannels[2] = {{0, 1, 5, 6}, {1, 2, 6, 7}};
    // Each sound starts at the level SetVolumeAtOnce gives it, whole from its
    // first sample.
    GameSoundManager.HoldStarts();
    for (const Channel& ch : kChannels) {
        // A reference, so the assignment in the by-name case changes the remembered volume itself,
        // which SetVolumeAtOnce then applies below.
        int32_t& entryVolume = ch.kind == 0 ? GameSystemState.bgmEntryVolume : GameSystemState.bgsEntryVolume;
        int32_t n = GetDatabaseNumber(SystemDatabase, 0, mapId, ch.numberItem);
        if (n == -3 && EntryHasItems(ch.needItems)) {
            std::string name = GetDatabaseString(SystemDatabase, 0, mapId, ch.nameItem);
            // A name that IsSafeGamePath turns down is not played by name; -1 goes to Play in its
            // place.
            int32_t h = IsSafeGamePath(name.c_str()) ? GameSoundManager.PlayByName(ch.kind, 5, 0, 100, 100, 0, name) : -1;
            // After a result of -10 the call to Play is left out: for kind 0 without further test,
            // for kind 1 only while the current entry is -3.
            bool skip = h == -10 && (ch.kind == 0 || GameScreenState.currentBgsEntry == -3);
            if (!skip) GameSoundManager.Play(ch.kind, h, 5, 0, -1);
            entryVolume = GameSystemState.byNameVolume;
        } else if (n >= -1) {
            GameSoundManager.Play(ch.kind, n, 5, 0, -1);
        }
        // Whatever the entry, the channel goes back to the map's remembered
        // volume: a volume an event set does not outlive the map change.
        GameSoundManager.SetVolumeAtOnce(ch.kind, entryVolume);
    }
    GameSoundManager.EndHeldStarts();
}

void ReloadCommonEvents() {
    // The set-up puts the view back to 0, so the position is kept here and restored at the end.
    const int32_t keepX = CurrentMap.displayX, keepY = CurrentMap.displayY;
    ImportedCommonFiles.clear();
    CommonEventNameIndex.clear();
    if (CommonEventTable.empty()) CommonEventTable.resize(1);
    LoadCommonEvents("BasicData/CommonEvent.dat");
    for (size_t i = 0; i < CommonEventTable.size(); ++i)
        if (!CommonEventTable[i].name.empty()) CommonEventNameIndex[CommonEventTable[i].name] = static_cast<int32_t>(i);
    GameScreenState.farViewGraph = -1;
    LoadAllDatabases(true);
    BuildDatabaseNameIndex();
    if (GameVariables) GameVariables->PrepareCommonEventCache();
    // Tilesets and databases must be loaded before SetupEvents, which takes the map's file name
    // from the database and its tileset from this list.
    LoadTilesets(CurrentMap.tilesets);
    GameSoundManager.Reset();
    // SetupLoadedMap builds the parallel entries only into an empty list; without this clear they
    // would keep indexes and interpreters from the old table.
    CurrentMap.parallelCommonEvents.clear();
    GameScreenState.systemInterpreter.Clear(true);
    CurrentMap.SetupEvents(CurrentMap.mapId);
    CurrentMap.StartMapSound();
    CurrentMap.displayX = keepX;
    CurrentMap.displayY = keepY;
}

void Game_Map::UpdateParallelInterpreters() {
    // The events run their parallel pages in their own update.
    for (size_t i = 0; i < parallelCommonEvents.size(); ++i) {
        ParallelCommonEvent& p = parallelCommonEvents[i];
        if (!p.interpreter) continue;
        // An interpreter without commands is started again and updated in the same pass, so a
        // finished common event loses no frame before its next round.
        if (p.interpreter->commands == nullptr)
            p.interpreter->StartSharedList(SharedCommonEventList(p.index), -1, p.index);
        p.interpreter->Update();
    }
}

// Returns null for an unknown ID. The pointer leads into the events vector and must not be kept
// once that list is replaced.
Game_Event* Game_Map::EventById(int32_t id) {
    int32_t index = FindEventIndexById(data, id);
    if (index < 0 || static_cast<size_t>(index) >= events.size()) return nullptr;
    return &events[static_cast<size_t>(index)];
}

