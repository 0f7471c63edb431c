#include "game/save/GameStateSnapshot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/data/CommonEvent.h"
#include "game/data/DatabaseFile.h"
#include "game/data/SaveFile.h"
#include "game/interpreter/CommandCall.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Map.h"
#include "game/map/Game_Player.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextResources.h"

namespace {

// The variable-database part: marker, type count, the types.
void WriteDatabaseSection(const Database& database, SaveBuffer& save) {
    save.databaseSection = true;
    save.WriteByte(kSaveDatabaseMarker);
    save.WriteInt32(static_cast<int32_t>(database.types.size()));
    // The type writer settles each row's storage to its items; it works on a
    // copy so that writing never changes the state written.
    Database copy = database;
    for (DatabaseType& type : copy.types) type.WriteToSave(save);
    save.databaseSection = false;
}

uint32_t RunningSeed() { return Random(1, 0); }

}  // namespace

GameStateSnapshot::GameStateSnapshot() : variables(&screen) {
    PointStoreAtParts();
    pictures.Clear(false);
    SetSaveReadResult(0);
}

GameStateSnapshot::GameStateSnapshot(const GameStateSnapshot& o)
    : map(o.map), screen(o.screen), variables(o.variables), player(o.player), pictures(o.pictures),
      variableDatabase(o.variableDatabase), replay(o.replay), seedFromFile(o.seedFromFile), seed(o.seed),
      replayFromFile(o.replayFromFile), screenNote(o.screenNote) {
    PointStoreAtParts();
}

GameStateSnapshot::GameStateSnapshot(GameStateSnapshot&& o) noexcept
    : map(std::move(o.map)), screen(o.screen), variables(std::move(o.variables)), player(std::move(o.player)),
      pictures(std::move(o.pictures)), variableDatabase(std::move(o.variableDatabase)), replay(std::move(o.replay)),
      seedFromFile(o.seedFromFile), seed(o.seed), replayFromFile(o.replayFromFile), screenNote(o.screenNote) {
    PointStoreAtParts();
}

GameStateSnapshot& GameStateSnapshot::operator=(const GameStateSnapshot& o) {
    if (this == &o) return *this;
    map = o.map;
    screen = o.screen;
    variables = o.variables;
    player = o.player;
    pictures = o.pictures;
    variableDatabase = o.variableDatabase;
    replay = o.replay;
    seedFromFile = o.seedFromFile;
    seed = o.seed;
    replayFromFile = o.replayFromFile;
    screenNote = o.screenNote;
    PointStoreAtParts();
    return *this;
}

GameStateSnapshot& GameStateSnapshot::operator=(GameStateSnapshot&& o) noexcept {
    if (this == &o) return *this;
    map = std::move(o.map);
    screen = o.screen;
    variables = std::move(o.variables);
    player = std::move(o.player);
    pictures = std::move(o.pictures);
    variableDatabase = std::move(o.variableDatabase);
    replay = std::move(o.replay);
    seedFromFile = o.seedFromFile;
    seed = o.seed;
    replayFromFile = o.replayFromFile;
    screenNote = o.screenNote;
    PointStoreAtParts();
    return *this;
}

void GameStateSnapshot::PointStoreAtParts() {
    variables.screenState = &screen;
    variables.savedMap = &map;
    variables.savedParty = &player;
}

namespace {

// The section writes at most this many common-event texts per event.
constexpr size_t kMostWrittenCommonTexts = 255;

}  // namespace

void GameStateSnapshot::KeepWrittenTexts() {
    screen.KeepSavedTexts();
    player.KeepSavedTexts();
    for (size_t i = 0; i < player.followers.size(); ++i) player.followers[i].KeepSavedTexts();
    for (Game_Event& event : map.events) event.KeepSavedTexts();
    // Read through the list's const side: a place is written only when its
    // text is cut, so that unwritten places stay unwritten.
    const StringVariableList& places = variables.stringVariables;
    for (size_t i = 0; i < places.size(); ++i) {
        const std::string& text = places[i];
        const size_t n = ReadBackLength(text, CutSaveTextLength(text));
        if (n < text.size()) variables.stringVariables[i] = text.substr(0, n);
    }
    for (std::vector<std::string>& texts : variables.commonSelfStrings)
        for (size_t i = 0; i < texts.size() && i < kMostWrittenCommonTexts; ++i)
            KeepAsRead(texts[i], CutSaveTextLength(texts[i]));
}

int32_t GameStateSnapshot::SaveReadResult() const { return screen.systemValue24; }
void GameStateSnapshot::SetSaveReadResult(int32_t value) { screen.systemValue24 = value; }

namespace {

// The interpreters that run the events are no part of a save: no section
// writes them and a read leaves them fresh. Taking them into a snapshot
// would copy every chain of nested calls whole at each save (a chain of 500
// calls that saves at each level copied 125,000 interpreters), so they are
// held aside while the records around them are copied. Only the owning
// pointers move: every interpreter stays where it runs, with its parent.
// The system interpreter itself is a member of the screen state and is
// copied with it, but the snapshot's copy is dropped at once; its lists
// (the command list it runs among them) are swapped out for that copy and
// back. The map's event definitions (the map data's and each event's pages
// with their command lists) are no part of a save either: the map section
// writes each event's character record only, and a read leaves the pages
// empty. Swaps keep every block where it is, so pointers into the lists
// that run stay good.
struct LivePartsHeldAside {
    std::unique_ptr<Game_Interpreter> systemChain;
    EventCommandList systemOwnCommands;
    SharedCommandList systemSharedCommands;
    std::vector<CommonEvent> systemAutoStart;
    std::vector<int32_t> systemLoopIndents;
    std::vector<int32_t> systemLoopCounters;
    std::vector<OwnedCopy<Game_Interpreter>> eventInterpreters;
    std::vector<OwnedCopy<Game_Interpreter>> parallelInterpreters;
    std::vector<MapEventData> mapEventData;
    struct EventPages {
        std::vector<EventPage> pages;
        std::vector<SharedCommandList> pageCommands;
        SharedCommandList activeCommands;
    };
    std::vector<EventPages> eventPages;

    LivePartsHeldAside() {
        eventInterpreters.reserve(CurrentMap.events.size());
        eventPages.resize(CurrentMap.events.size());
        parallelInterpreters.reserve(CurrentMap.parallelCommonEvents.size());
        SwapSystemLists();
        SwapEventPages();
        systemChain = std::move(GameScreenState.systemInterpreter.child);
        for (Game_Event& e : CurrentMap.events) eventInterpreters.push_back(std::move(e.interpreter));
        for (ParallelCommonEvent& p : CurrentMap.parallelCommonEvents)
            parallelInterpreters.push_back(std::move(p.interpreter));
    }
    ~LivePartsHeldAside() {
        SwapSystemLists();
        SwapEventPages();
        GameScreenState.systemInterpreter.child = std::move(systemChain);
        for (size_t i = 0; i < eventInterpreters.size(); ++i)
            CurrentMap.events[i].interpreter = std::move(eventInterpreters[i]);
        for (size_t i = 0; i < parallelInterpreters.size(); ++i)
            CurrentMap.parallelCommonEvents[i].interpreter = std::move(parallelInterpreters[i]);
    }
    void SwapSystemLists() {
        Game_Interpreter& system = GameScreenState.systemInterpreter;
        systemOwnCommands.swap(system.ownCommands);
        systemSharedCommands.swap(system.sharedCommands);
        systemAutoStart.swap(system.autoStartCommonEvents);
        systemLoopIndents.swap(system.loopIndents);
        systemLoopCounters.swap(system.loopCounters);
    }
    void SwapEventPages() {
        mapEventData.swap(CurrentMap.data.events);
        for (size_t i = 0; i < eventPages.size(); ++i) {
            Game_Event& e = CurrentMap.events[i];
            eventPages[i].pages.swap(e.pages);
            eventPages[i].pageCommands.swap(e.pageCommands);
            eventPages[i].activeCommands.swap(e.activeCommands);
        }
    }
    LivePartsHeldAside(const LivePartsHeldAside&) = delete;
    LivePartsHeldAside& operator=(const LivePartsHeldAside&) = delete;
};

}  // namespace

void GameStateSnapshot::TakeLive() {
    if (GameVariables) variables = *GameVariables;
    {
        LivePartsHeldAside aside;
        screen = GameScreenState;
        map = CurrentMap;
    }
    // The snapshot's own interpreter holds nothing of the live one, as after
    // a read.
    screen.systemInterpreter = Game_Interpreter();
    player = GamePlayer;
    pictures = GamePictures;
    variableDatabase = VariableDatabase;
    PointStoreAtParts();
    seedFromFile = false;
    replayFromFile = false;
    screenNote = RunningScreenNote();
}

void GameStateSnapshot::ResetForReading() {
    map.Clear();
    variables = Game_Variables(&screen);
    player = Game_Player();
    screen = ScreenState();
    pictures.Clear(false);
    variableDatabase = Database();
    PointStoreAtParts();
    seedFromFile = false;
    screenNote = SaveScreenNote();
    SetSaveReadResult(0);
}

bool GameStateSnapshot::WriteSections(SaveBuffer& save) const {
    map.WriteToSave(save);
    if (!screen.WriteToSave(save)) return false;
    variables.WriteVariableStoreToSave(save, seedFromFile ? seed : RunningSeed());
    player.WriteToSave(save);
    if (!WritePictureListToSave(pictures, save)) return false;
    WriteDatabaseSection(variableDatabase, save);
    if (replayFromFile)
        replay.WriteToSave(save);
    else
        save.WriteByte(0);
    return true;
}

namespace {

// The value stored at offset `at` (little-endian, as on every target), or
// zero when it lies past the end.
template <class T>
T PeekAt(const SaveBuffer& save, size_t at) {
    T value{};
    if (at <= save.bytes.size() && save.bytes.size() - at >= sizeof value)
        std::memcpy(&value, save.bytes.data() + at, sizeof value);
    return value;
}

}  // namespace

void GameStateSnapshot::ReadSections(SaveBuffer& save, SaveSectionMarks* marks) {
    map.Clear();
    pictures.Clear(false);
    // The map reader raises the running game's layers-missing flag, which
    // only a game load may change.
    const uint8_t layersMissing = MapLayersMissing;
    map.RestoreFromSave(save, false);
    const bool layersSaved = MapLayersMissing == 0;
    MapLayersMissing = layersMissing;
    if (marks != nullptr) {
        marks->layersSaved = layersSaved;
        marks->screenScale = PeekAt<float>(save, save.position + 18);
        marks->windowSizeSetting = PeekAt<int32_t>(save, save.position + 22);
    }
    screen.ReadFromSave(save);
    variables.ReadVariableStoreFromSave(save, false, &seed);
    seedFromFile = true;
    if (marks != nullptr) {
        // The follower count lies behind the player's own record: read over
        // it, then back to where the player section starts.
        const size_t at = save.position;
        const bool overrun = save.overrun;
        Game_Character record;
        if (record.ReadFromSave(save)) marks->followerCount = PeekAt<int32_t>(save, save.position);
        save.position = at;
        save.overrun = overrun;
    }
    player.ReadFromSave(save);
    if (marks != nullptr) marks->pictureCount = PeekAt<int16_t>(save, save.position);
    ReadPictureListFromSave(pictures, save, false);
    if (marks != nullptr) {
        marks->databaseMarker = PeekAt<uint8_t>(save, save.position);
        marks->typeCount = PeekAt<int32_t>(save, save.position + 1);
    }
    save.databaseSection = true;
    ReloadVariableDatabase(variableDatabase, save);
    save.databaseSection = false;
    const uint8_t flag = save.Remaining() > 0 ? save.bytes[save.position] : 0;
    if (marks != nullptr) marks->replayFlag = flag;
    if (replay.ReadFromSave(save) && flag == 1) replayFromFile = true;
}

namespace {

// The transition the loaded game had prepared. Saves written before the
// settings were kept hold zeros in all three fields; they keep the plain
// 20-frame fade a new game prepares (a settings command's cut over no frames
// is kept with the plain-fade kind, so it never reads as zeros). A triple
// out of the command's range is the same plain fade; the entry is never
// below -1, so a save cannot ask for the reload of the running rule image
// that a lost device does.
void PrepareSavedTransition(ScreenState& screen) {
    const bool before = screen.savedByte0 == 0 && screen.savedByte1 == 0 && screen.savedInt0 == 0;
    const TransitionChoice choice = before ? TransitionChoice{} : screen.KeptTransition();
    // Kept as prepared, so that the next save writes what this game runs.
    screen.KeepTransition(choice);
    GameSystemState.LoadTransitionGraphic(choice.entry, choice.frames, choice.hold);
}

// One axis (0 across, 1 down) of the loaded view, in quarter pixels: kept
// when it shows the player whole and (unless the map loops) stays inside the
// map at this screen size; otherwise where the follow camera holds him.
int32_t LoadedViewAxis(int axis, int32_t display, int32_t real) {
    const Game_Map& m = CurrentMap;
    const bool loops = axis == 0 ? m.loopHorizontal : m.loopVertical;
    const int64_t t = GameTileSize;
    const int64_t S = (axis == 0 ? ScreenWidth : ScreenHeight) / std::max(1, WindowMagnification);
    const int64_t mapPixels = int64_t{axis == 0 ? m.Width() : m.Height()} * t;
    const int64_t highest = std::max<int64_t>(0, (mapPixels - S) * 4);
    int64_t shown = int64_t{real} / 4 - int64_t{display} / 4;
    if (loops && mapPixels > 0) shown = ((shown % mapPixels) + mapPixels) % mapPixels;
    const bool whole = shown >= 0 && shown + t <= S;
    if (whole && (loops || (display >= 0 && display <= highest))) return display;
    return ViewHoldingPlayer(axis, real);
}

// One axis of a view the load keeps, in quarter pixels: held to where the
// running game itself can put it, or wrapped into the map on an axis that
// loops. On an axis that does not loop, the follow camera and the scroll
// command stop at the map's last screen at this size, and a write of system
// value 104/105 at the map's size less 20 x 15 tiles; the larger of the two
// keeps both. A view past them (only a damaged or planted save holds one)
// would show nothing of the map. A looping axis without area has nothing to
// wrap into: it is held to what a 104/105 write leaves there.
int32_t KeptViewAxis(int axis, int32_t display) {
    const Game_Map& m = CurrentMap;
    const bool loops = axis == 0 ? m.loopHorizontal : m.loopVertical;
    const int64_t S = (axis == 0 ? ScreenWidth : ScreenHeight) / std::max(1, WindowMagnification);
    const int64_t mapPixels = int64_t{axis == 0 ? m.Width() : m.Height()} * GameTileSize;
    const MapViewRange written = MapViewScrollRange(m, axis, loops);
    if (loops) {
        const int64_t whole = mapPixels * 4;
        if (whole > 0) return static_cast<int32_t>(((display % whole) + whole) % whole);
        return static_cast<int32_t>(
            std::clamp<int64_t>(display, std::min<int64_t>(0, written.first * 4), std::max<int64_t>(0, written.last * 4)));
    }
    const int64_t last = std::max({int64_t{0}, (mapPixels - S) * 4, written.last * 4});
    return static_cast<int32_t>(std::clamp<int64_t>(display, 0, last));
}

// A save made at another screen size names a view of that size: the player
// may stand off this screen, and the follow camera, which only moves with
// him, would never bring him back. A locked view is the game's own, and so is
// the view of a save noted as made at this size (an event may have scrolled
// it away from him): both stay, held to the map. A save that notes no size is
// held as one of another.
void HoldPlayerInLoadedView(const SaveScreenNote& note) {
    if (ScrollLocked() || (note.Known() && note == RunningScreenNote())) {
        CurrentMap.displayX = KeptViewAxis(0, CurrentMap.displayX);
        CurrentMap.displayY = KeptViewAxis(1, CurrentMap.displayY);
        return;
    }
    CurrentMap.displayX = LoadedViewAxis(0, CurrentMap.displayX, GamePlayer.realX);
    CurrentMap.displayY = LoadedViewAxis(1, CurrentMap.displayY, GamePlayer.realY);
}

}  // namespace

SaveScreenNote RunningScreenNote() {
    const int32_t m = std::max(1, WindowMagnification);
    return {ScreenWidth / m, ScreenHeight / m};
}

void ApplyGameStateToGame(SaveBuffer& save, const SaveScreenNote& note) {
    GameSoundManager.Play(0, -1, 0, 0, 0);
    GameSoundManager.Play(1, -1, 0, 0, 0);
    ClearGraphicCache();
    // Graphs the loaded game does not name again would outlive it; those
    // marked as kept (the system's own) stay.
    VoDov::DeleteAllGraphs();
    GameSystemState.RemakeTransitionScreens();
    GameSystemState.reloadRequest = 1;
    CurrentMap.Clear();
    ClearFontHandleCache();
    LoadIconList();
    GameScreenState = ScreenState();
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    GamePlayer = Game_Player();
    GamePictures.Clear(true);
    VariableDatabase = Database();
    if (TestPlayFlag) {
        if (CommonEventTable.empty()) CommonEventTable.resize(1);
        LoadCommonEvents("BasicData/CommonEvent.dat");
        GameVariables->PrepareCommonEventCache();
        // Calls by name find the common events as just read.
        RefreshCommonEventLists();
    }
    int32_t& skip = GameScreenState.windowSizeSetting;
    skip = skip < 0 ? 0 : skip > 2 ? 2 : skip;
    FrameSkipSetting = skip;
    GameScreenState.screenScale = skip == 0 ? 1.0f : skip == 1 ? 0.5f : 0.25f;
    FrameSkipDrawFactor = GameScreenState.screenScale;
    GameSoundManager.ReleaseSound(0, GameScreenState.currentBgmEntry);
    GameSoundManager.ReleaseSound(1, GameScreenState.currentBgsEntry);
    GameSoundManager.ClearEffectQueue();
    LoadAllDatabases(false);
    BuildDatabaseNameIndex();

    CurrentMap.RestoreFromSave(save, true);
    GameScreenState.ReadFromSave(save);
    GameScreenState.ApplyLoadedProgramSettings(save.version);
    GameVariables->ReadVariableStoreFromSave(save, true);
    GameVariables->screenState = &GameScreenState;
    GamePlayer.ReadFromSave(save);
    ReadPictureListFromSave(GamePictures, save, true);
    save.databaseSection = true;
    ReloadVariableDatabase(VariableDatabase, save);
    save.databaseSection = false;
    CurrentMap.refreshFlag = true;
    // The player's character byte comes back from the screen state.
    const uint8_t characterByte = static_cast<uint8_t>(GameScreenState.partyValue & 0xFF);
    GamePlayer.storedPageByte = characterByte;
    if (!GamePlayer.heightByte.empty()) GamePlayer.heightByte[0] = characterByte;
    PrepareSavedTransition(GameScreenState);
    HoldPlayerInLoadedView(note);
    // Every slot takes the face the save names, an empty name its default.
    for (size_t slot = 0; slot < GameScreenState.requestedFaces.size(); ++slot) {
        const std::string face = GameScreenState.requestedFaces[slot];
        SetFontSlotFace(static_cast<int32_t>(slot), face);
    }
    if (!TestPlayFlag) WindowTitleRefresh = true;
    CurrentReplay.ReadFromSave(save);
}

