/*
 * Keeps game states as snapshots keyed by save file path and moves them between the running game,
 * memory and disk. A write fills the path's snapshot, measures the image in a counting pass,
 * builds it in a second pass, then seals and stores it. A read parses the file into a scratch
 * snapshot first; only when every check has passed does that become the path's snapshot, or are
 * the same bytes read again over the running game. Single slot values are read and changed through
 * the snapshots. The section order is shared by WriteSections, ReadSections and
 * ApplyGameStateToGame and must stay the same in all three.
 */
#include "game/interpreter/SaveManager.h"

#include <cstring>
#include <utility>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "game/base/CallRecord.h"
#include "game/base/ErrorReport.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/save/SaveFile.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextResources.h"
#include "game/texts/MessageTable.h"

SaveManager GameSaveManager;
std::vector<std::string> SaveManagerCalls;

namespace {

// The title written into each save and compared on reading. The static empty string gives the
// returned reference something lasting to name when no texts are loaded.
const std::string& RunningTitle() {
    static const std::string none;
    return GameBasicData.texts.empty() ? none : GameBasicData.texts[0];
}

// The variable-database part: marker, type count, the types.
void WriteDatabaseSection(const Database& database, SaveBuffer& save) {
    // The flag is on only while the database is written; the readers switch it on around their
    // database section in the same way.
    save.databaseSection = true;
    // The marker takes one byte and the count the next four, which is why ReadSections peeks at
    // the count one byte behind the marker.
    save.WriteByte(kSaveDatabaseMarker);
    save.WriteInt32(static_cast<int32_t>(database.types.size()));
    // The type writer settles each row's storage to its items; it works on a
    // copy so that writing never changes the state written.
    Database copy = database;
    for (DatabaseType& type : copy.types) type.WriteToSave(save);
    save.databaseSection = false;
}

// Used by WriteSections for a snapshot that carries no seed from a file.
uint32_t RunningSeed() { return Random(1, 0); }

}  // namespace

// Snapshot ----------------------------------------------------------------------

GameStateSnapshot::GameStateSnapshot() : variables(&screen) {
    pictures.Clear(false);
    SetSaveReadResult(0);
}

// The copied variables must refer to the screen state beside them, not to the source's, so the
// pointer is set anew once the members are in place. The move and both assignments do the same.
GameStateSnapshot::GameStateSnapshot(const GameStateSnapshot& o)
    : map(o.map), screen(o.screen), variables(o.variables), player(o.player), pictures(o.pictures),
      variableDatabase(o.variableDatabase), replay(o.replay), seedFromFile(o.seedFromFile), seed(o.seed),
      replayFromFile(o.replayFromFile) {
    variables.screenState = &screen;
}

// The screen state is copied here, not moved, and lands at a new address, so the variables are
// pointed at it afterwards.
GameStateSnapshot::GameStateSnapshot(GameStateSnapshot&& o) noexcept
    : map(std::move(o.map)), screen(o.screen), variables(std::move(o.variables)), player(std::move(o.player)),
      pictures(std::move(o.pictures)), variableDatabase(std::move(o.variableDatabase)), replay(std::move(o.replay)),
      seedFromFile(o.seedFromFile), seed(o.seed), replayFromFile(o.replayFromFile) {
    variables.screenState = &screen;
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
    variables.screenState = &screen;
    return *this;
}

GameStateSnapshot& GameStateSnapshot::operator=(GameStateSnapshot&& o) noexcept {
    // Moving a container onto itself may leave it empty, so self-assignment has to stop here.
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
    variables.screenState = &screen;
    return *this;
}

// The read result lives inside the screen state. Replacing the screen replaces the result too, so
// code that fills a snapshot sets the result last.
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
    // Entry i belongs to CurrentMap.events[i], and entry i of the next list to
    // CurrentMap.parallelCommonEvents[i]. Neither live list may grow, shrink or be reordered while
    // this object exists, or the parts go back to the wrong owner.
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
        // All room is made before the first swap. A constructor that throws gets no destructor
        // call, so an allocation failing later would leave parts outside the running game; the
        // push_backs below stay within the reserved room.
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
    // The swaps undo themselves when called a second time, and the moved pointers go back by
    // index. As a destructor this also runs when one of the copies in TakeLive throws.
    ~LivePartsHeldAside() {
        SwapSystemLists();
        SwapEventPages();
        GameScreenState.systemInterpreter.child = std::move(systemChain);
        for (size_t i = 0; i < eventInterpreters.size(); ++i)
            CurrentMap.events[i].interpreter = std::move(eventInterpreters[i]);
        for (size_t i = 0; i < parallelInterpreters.size(); ++i)
            CurrentMap.parallelCommonEvents[i].interpreter = std::move(parallelInterpreters[i]);
    }
    // Exchanges the live system interpreter's lists with the ones held here. The first call leaves
    // the live lists empty, the second fills them again.
    void SwapSystemLists() {
        Game_Interpreter& system = GameScreenState.systemInterpreter;
        systemOwnCommands.swap(system.ownCommands);
        systemSharedCommands.swap(system.sharedCommands);
        systemAutoStart.swap(system.autoStartCommonEvents);
        systemLoopIndents.swap(system.loopIndents);
        systemLoopCounters.swap(system.loopCounters);
    }
    // Walks eventPages, not the live events, so the constructor must size that list first; with an
    // empty list no event's pages would be held aside.
    void SwapEventPages() {
        mapEventData.swap(CurrentMap.data.events);
        for (size_t i = 0; i < eventPages.size(); ++i) {
            Game_Event& e = CurrentMap.events[i];
            eventPages[i].pages.swap(e.pages);
            eventPages[i].pageCommands.swap(e.pageCommands);
            eventPages[i].activeCommands.swap(e.activeCommands);
        }
    }
    // A second object holding the same parts would put them back into the running game twice.
    LivePartsHeldAside(const LivePartsHeldAside&) = delete;
    LivePartsHeldAside& operator=(const LivePartsHeldAside&) = delete;
};

}  // namespace

// Fills the snapshot from the running game. The replay record is not taken: replayFromFile goes
// off, so WriteSections writes a single 0 byte in its place.
void GameStateSnapshot::TakeLive() {
    // With no live variables the snapshot keeps the ones it had.
    if (GameVariables) variables = *GameVariables;
    {
        // The inner block ends the hold right after the two copies that would drag the
        // interpreters along, so the running game is whole again before anything else happens.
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
    // The variables came from the running game and must now look at the snapshot's screen.
    variables.screenState = &screen;
    seedFromFile = false;
    replayFromFile = false;
}

// Empties the game records but leaves replay and replayFromFile untouched, so a failed read does
// not cost the path its replay record.
void GameStateSnapshot::ResetForReading() {
    map.Clear();
    variables = Game_Variables(&screen);
    player = Game_Player();
    // Assigned in place, so the address handed to the variables above stays good. The read result
    // goes with the old screen and is set again at the end.
    screen = ScreenState();
    pictures.Clear(false);
    variableDatabase = Database();
    variables.screenState = &screen;
    seedFromFile = false;
    SetSaveReadResult(0);
}

// Stops with false as soon as the screen or the picture list cannot be written; the buffer then
// holds only part of an image and must not be stored.
bool GameStateSnapshot::WriteSections(SaveBuffer& save) const {
    map.WriteToSave(save);
    if (!screen.WriteToSave(save)) return false;
    // A state that came from a file writes that file's seed back, so changing one slot value does
    // not replace the seed. Otherwise the running seed is written.
    variables.WriteVariableStoreToSave(save, seedFromFile ? seed : RunningSeed());
    player.WriteToSave(save);
    if (!WritePictureListToSave(pictures, save)) return false;
    WriteDatabaseSection(variableDatabase, save);
    // A lone 0 byte stands for no replay; ReadSections takes a flag of 1 as the sign that one
    // follows.
    if (replayFromFile)
        replay.WriteToSave(save);
    else
        save.WriteByte(0);
    return true;
}

namespace {

// The bytes at the buffer's position, n of them, or none past its end.
template <class T>
T PeekAt(const SaveBuffer& save, size_t at) {
    T value{};
    // The first test keeps the unsigned subtraction from wrapping. With 10 bytes and a 4-byte
    // value, position 6 is read, position 7 leaves only 3 bytes and gives 0, and position 12 stops
    // at the first test. The copy by memcpy allows offsets that are not aligned for T.
    if (at <= save.bytes.size() && save.bytes.size() - at >= sizeof value)
        std::memcpy(&value, save.bytes.data() + at, sizeof value);
    return value;
}

}  // namespace

// Reads the sections in the order WriteSections puts them down. marks may be null; when given, it
// collects figures about the file, most of them peeked from the raw bytes without moving the
// position. Failure shows in save.overrun and the final position, which the caller has to check.
void GameStateSnapshot::ReadSections(SaveBuffer& save, SaveSectionMarks* marks) {
    map.Clear();
    pictures.Clear(false);
    map.RestoreFromSave(save, false);
    if (marks != nullptr) {
        marks->layersSaved = MapLayersMissing == 0;
        // The position stands at the start of the screen section here, so the peeked fields are
        // its bytes 18 to 21 and 22 to 25. Both must be taken before the section is read, as
        // reading moves the position on.
        marks->screenScale = PeekAt<float>(save, save.position + 18);
        marks->windowSizeSetting = PeekAt<int32_t>(save, save.position + 22);
    }
    screen.ReadFromSave(save);
    // The file's seed is kept beside the variables so that WriteSections can write the same one
    // back.
    variables.ReadVariableStoreFromSave(save, false, &seed);
    seedFromFile = true;
    if (marks != nullptr) {
        // The follower count lies behind the player's own record: read over
        // it, then back to where the player section starts.
        const size_t at = save.position;
        // The trial read may run past the end and raise overrun. Flag and position are both put
        // back, so the real read below starts from the buffer as it was.
        const bool overrun = save.overrun;
        Game_Character record;
        if (record.ReadFromSave(save)) marks->followerCount = PeekAt<int32_t>(save, save.position);
        save.position = at;
        save.overrun = overrun;
    }
    player.ReadFromSave(save);
    // The count is the first field of the picture section, so it is peeked at before the list is
    // read.
    if (marks != nullptr) marks->pictureCount = PeekAt<int16_t>(save, save.position);
    ReadPictureListFromSave(pictures, save, false);
    if (marks != nullptr) {
        marks->databaseMarker = PeekAt<uint8_t>(save, save.position);
        marks->typeCount = PeekAt<int32_t>(save, save.position + 1);
    }
    save.databaseSection = true;
    ReloadVariableDatabase(variableDatabase, save);
    save.databaseSection = false;
    // Indexing the bytes directly has no bounds check of its own, hence the test; a file that ends
    // here counts as flag 0. The flag is taken before the replay read moves past it.
    const uint8_t flag = save.Remaining() > 0 ? save.bytes[save.position] : 0;
    if (marks != nullptr) marks->replayFlag = flag;
    // The replay is read whatever the flag says, but counts as coming from the file only if the
    // read succeeded and the flag was 1.
    if (replay.ReadFromSave(save) && flag == 1) replayFromFile = true;
}

// Clears the running game, sets up its defaults again, then reads the sections over them. The
// position must stand behind the title and version. There is no way back and no result, so the
// caller must have checked the whole image beforehand.
void ApplyGameStateToGame(SaveBuffer& save) {
    GameSoundManager.Play(0, -1, 0, 0, 0);
    GameSoundManager.Play(1, -1, 0, 0, 0);
    ClearGraphicCache();
    // Graphs the loaded game does not name again would outlive it; those
    // marked as kept (the system's own) stay.
    VoDov::DeleteAllGraphs();
    // Comes after the deletion above, so the new screens are not among the graphs deleted.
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
    // Only test play reads the common events from disk again; otherwise this function leaves the
    // table as it is. The table gets at least one entry before loading.
    if (TestPlayFlag) {
        if (CommonEventTable.empty()) CommonEventTable.resize(1);
        LoadCommonEvents("BasicData/CommonEvent.dat");
        GameVariables->PrepareCommonEventCache();
    }
    // A reference, so the limit is written back into the screen state: -1 becomes 0 and 5 becomes
    // 2. Settings 0, 1 and 2 give the scales 1.0, 0.5 and 0.25. This works on the fresh screen
    // state, before the saved one is read below.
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

    // The same sections as in ReadSections, now read into the running game, with true passed where
    // the snapshot passes false.
    CurrentMap.RestoreFromSave(save, true);
    GameScreenState.ReadFromSave(save);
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
    if (!GamePlayer.pageBytes.empty()) GamePlayer.pageBytes[0] = characterByte;
    GameSystemState.LoadTransitionGraphic(-2, 0, 0);
    // Both lists share the slot number; a slot whose flag is off is left alone.
    for (size_t slot = 0; slot < GameScreenState.requestedFaces.size(); ++slot)
        if (GameScreenState.faceRequested[slot])
            SetFontSlotFace(static_cast<int32_t>(slot), GameScreenState.requestedFaces[slot]);
    if (!TestPlayFlag) WindowTitleRefresh = true;
    // The replay is the last section. The end marker behind it is not read here, since ParseInto
    // has checked it.
    CurrentReplay.ReadFromSave(save);
}

// Manager -----------------------------------------------------------------------

bool SaveManager::Valid(const std::string& path) const {
    // Looked up with find, so asking about an unknown path adds no entry. An unknown path is not
    // valid, which sends the reader to the disk.
    auto found = snapshotValid.find(path);
    return found != snapshotValid.end() && found->second;
}

bool SaveManager::Missing(const std::string& path) const {
    // True only after a read has found no file; an unknown path answers false, so the disk is
    // still asked.
    auto found = fileMissing.find(path);
    return found != fileMissing.end() && found->second;
}

// Forgets the snapshots together with both sets of marks, so the next read of any path goes to the
// disk again.
void SaveManager::Clear() {
    snapshots.clear();
    snapshotValid.clear();
    fileMissing.clear();
}

namespace {

// True means refused, and the message has then been shown; an allowed name passes without any
// effect.
bool RefuseName(const std::string& path) {
    if (IsAllowedSaveName(path)) return false;
    ShowErrorMessage(GetMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path,
                     FormatCurrentEventLocation());
    return true;
}

}  // namespace

// With fromLive the snapshot is filled from the running game first. Without it the path's snapshot
// is written as it stands, which is how a changed slot value reaches the disk.
bool SaveManager::WriteSaveFile(int32_t slot, bool fromLive, const std::string& name) {
    // While a replay plays back nothing is written, yet the caller is told that the save worked.
    if (ReplayPlayback) return true;
    const std::string path = SaveFileName(slot, name);
    // Slot 0 with a ':' or ".." in its path, such as "../x", is refused before RefuseName can show
    // its message; outside test play this happens silently.
    if (slot == 0 && (path.find(':') != std::string::npos || path.find("..") != std::string::npos)) {
        if (TestPlayFlag)
            ShowErrorMessage(GetMessageText("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                             GetMessageText("ゲームフォルダ外部にはファイル出力できません。"), FormatCurrentEventLocation());
        return false;
    }
    if (RefuseName(path)) return false;
    // Creates an empty snapshot if the path has none yet.
    GameStateSnapshot& snapshot = snapshots[path];
    if (fromLive) snapshot.TakeLive();

    SaveBuffer save;
    // One run over the image from behind the header to the end marker. Counting and building share
    // this code so that both reach the same length; a field written outside it would make the
    // measured size wrong.
    auto pass = [&](bool counting) {
        save.overrun = false;
        save.position = kSaveHeaderSize;
        save.counting = counting;
        save.version = kSaveFormatVersion;
        save.WriteByte(kSaveMarker);
        save.WriteShortString(RunningTitle());
        save.WriteInt16(kSaveFormatVersion);
        if (!snapshot.WriteSections(save)) return false;
        save.WriteByte(kSaveMarker);
        return true;
    };
    auto refused = [&](SaveStore why) {
        // The snapshot now differs from the file, which kept its old content.
        snapshotValid[path] = false;
        // Only Failed is reported as an access problem; any other reason is reported as too little
        // disk space.
        if (why == SaveStore::Failed)
            ShowErrorMessage(
                GetMessageText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), path,
                "");
        else
            ShowErrorMessage(GetMessageText("セーブ処理エラー：ハードディスク容量が足りませんでした"),
                             GetMessageText("不要なデータを削除して、ファイル容量を増やしてください"), "");
        return false;
    };
    // The counting pass measures the image, and the folders and the free
    // space are checked against that size before the bytes are made: a full
    // disk refuses the save without an image being written and sealed for
    // nothing. (The sealing steps the C runtime generator, but everything
    // that draws from it seeds it first, so leaving it out changes nothing.)
    const bool counted = pass(true);
    save.counting = false;
    if (!counted) return refused(SaveStore::Failed);
    const size_t length = save.position;
    const SaveStore room = PrepareSaveStore(path, length);
    if (room != SaveStore::Written) return refused(room);
    // The buffer gets its full measured length before the building pass, and is cut afterwards to
    // the position that pass really reached.
    save.bytes.assign(length, 0);
    const bool built = pass(false);
    save.bytes.resize(save.position);
    if (!built) return refused(SaveStore::Failed);
    // Sealing comes after the cut because it works on the finished image; later changes to the
    // bytes would no longer match the seal.
    SealSaveImage(save, static_cast<uint32_t>(SaveClock()));
    const SaveStore stored = FinishSaveStore(path, save);
    if (stored != SaveStore::Written) return refused(stored);
    // Snapshot and file now agree, so a plain read can answer from memory. Dropping the missing
    // mark matters later: if a refused write makes the snapshot invalid, the next read looks at
    // the disk again.
    snapshot.SetSaveReadResult(1);
    snapshotValid[path] = true;
    fileMissing[path] = false;
    return true;
}

// Reads the title and version from the current position. A header cut short fails without a
// message; another game's title or a newer format is reported, and the file is renamed if setAside
// is on. Older versions pass.
bool SaveManager::CheckSaveHeader(SaveBuffer& save) {
    std::string title;
    int16_t version;
    if (!save.ReadShortString(title, false) || !save.ReadInt16(version)) return false;
    save.version = version;
    if (title != RunningTitle()) {
        const std::string moved = setAside ? SetSaveAside(readingPath, ".anotherGame") : readingPath;
        // At most 200 bytes of the foreign title go into the message, however long the title in
        // the file is.
        ShowErrorMessage(GetMessageText("【セーブエラー】"),
                         FormatMessageText("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します",
                                           title.substr(0, 200).c_str()),
                         FormatMessageText("ファイル 「%s」 を削除して下さい", moved.c_str()));
        return false;
    }
    if (version > kSaveFormatVersion) {
        const std::string moved = setAside ? SetSaveAside(readingPath, ".anotherGame") : readingPath;
        ShowErrorMessage(GetMessageText("【セーブエラー】"),
                         GetMessageText("新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。"),
                         FormatMessageText("ファイル 「%s」 を削除して下さい", moved.c_str()));
        return false;
    }
    return true;
}

// Checks an image step by step and builds its state only in scratch, so the path's snapshot is not
// touched. The result decides how ReadSaveFile treats the file: Short fails quietly, while the
// Broken kinds and BadChecksum get it set aside.
SaveManager::Parse SaveManager::ParseInto(SaveBuffer& save, std::optional<GameStateSnapshot>& scratch,
                                          const ReplayState& replay, bool intoGame) {
    const SaveKeys keys = UnsealSaveImage(save);
    // Reset at the start, so after a failed parse lastFrame holds only what was learnt up to that
    // point.
    lastFrame = FrameReport();
    lastFrame.utf8 = save.utf8;
    for (int i = 0; i < 3; ++i) lastFrame.keys[i] = keys.keys[i];
    lastFrame.checksum = keys.checksum;
    lastFrame.textMark = save.bytes.size() > 6 ? save.bytes[6] : 0;
    uint8_t marker;
    if (!save.ReadByte(marker)) return Parse::Short;
    if (marker != kSaveMarker) return Parse::Broken;
    const size_t headerStart = save.position;
    std::string title;
    int16_t version;
    // A file that ends inside the title or the version is refused quietly.
    if (!save.ReadShortString(title, false) || !save.ReadInt16(version)) return Parse::Short;
    // The first read serves lastFrame and catches a short header; the position then goes back
    // because CheckSaveHeader reads both fields itself.
    save.position = headerStart;
    lastFrame.version = version;
    lastFrame.title = title;
    if (!CheckSaveHeader(save)) return Parse::Refused;
    scratch.emplace();
    // The scratch will replace the path's whole snapshot, so the former replay record has to be
    // carried over into it first.
    scratch->replay = replay;
    scratch->ReadSections(save, &lastFrame.sections);
    // Up to kSaveSlack bytes may remain unread, the end marker among them. Adding on the left
    // avoids an unsigned subtraction that could wrap.
    if (save.overrun || save.position + kSaveSlack < save.bytes.size()) return Parse::BrokenAtSections;
    const size_t endMarker = save.position;
    if (!save.ReadByte(marker)) return Parse::Short;
    if (marker != kSaveMarker) return Parse::Broken;
    lastFrame.trailingBytes = save.bytes.size() - save.position;
    lastFrame.checksumMatches = SaveChecksumMatches(save, keys, endMarker);
    if (!lastFrame.checksumMatches) return Parse::BadChecksum;
    // Only a load into the running game needs the variable database; a snapshot without one can
    // still be kept for slot values.
    if (intoGame && scratch->variableDatabase.types.empty()) return Parse::NoDatabase;
    return Parse::Good;
}

// fresh says that this read made the snapshot, so it is empty already. An older one is replaced
// whole, its replay record included, unlike after a quiet failure.
void SaveManager::SetBrokenAside(const std::string& path, Parse why, bool fresh) {
    if (!fresh) snapshots[path] = GameStateSnapshot();
    snapshotValid[path] = false;
    if (setAside) SetSaveAside(path, ".broken");
    if (why == Parse::BadChecksum) {
        ShowErrorMessage(FormatMessageText("ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。",
                                           path.c_str()),
                         "", "");
    } else {
        ShowErrorMessage(GetMessageText("セーブデータが破損しています、.brokenファイルに置き換えました"),
                         why == Parse::BrokenAtSections ? path : std::string(), "");
    }
}

// Serves three uses: a plain read fills the path's snapshot, forReplay also starts playback from
// it, and intoGame replaces the running game. forReplay has no effect when intoGame is set.
bool SaveManager::ReadSaveFile(int32_t slot, bool intoGame, bool forReplay, const std::string& name) {
    const std::string path = SaveFileName(slot, name);
    const bool plain = !intoGame && !forReplay;
    // Plain reads trust memory: a valid snapshot or a known missing file is answered without the
    // disk. A file put there by other means after a miss is therefore not seen until the mark is
    // dropped.
    if (plain && Valid(path)) return true;
    if (plain && Missing(path)) return false;
    if (RefuseName(path)) return false;
    // CheckSaveHeader takes no path and uses this one for renaming and messages.
    readingPath = path;
    SaveBuffer save;
    const SaveLoad loaded = LoadSaveImage(path, save);
    if (loaded == SaveLoad::Missing) {
        fileMissing[path] = true;
        return false;
    }
    fileMissing[path] = false;
    // A failed read leaves the path's snapshot without the file's content.
    // Every way out replaces or clears the snapshot but the failures below,
    // so it is emptied there (the replay record stays); a snapshot this read
    // made is empty already, and a broken file's is a fresh one either way.
    const bool made = snapshots.find(path) == snapshots.end();
    GameStateSnapshot& held = snapshots[path];
    // Off until the read succeeds, so after any early return the next plain read tries the disk
    // again.
    snapshotValid[path] = false;
    auto failed = [&] {
        if (!made) held.ResetForReading();
        return false;
    };
    auto broken = [&](Parse why) {
        SetBrokenAside(path, why, made);
        return false;
    };
    if (loaded == SaveLoad::Short) return failed();
    // Treated as broken at the sections so that the message names the path.
    if (loaded == SaveLoad::TooLarge) return broken(Parse::BrokenAtSections);

    std::optional<GameStateSnapshot> scratch;
    const Parse parsed = ParseInto(save, scratch, held.replay, intoGame);
    switch (parsed) {
    case Parse::Good: break;
    case Parse::Short: return failed();
    case Parse::Refused: return failed();
    // The file is not renamed in this case; only the held state is emptied and the message shown.
    case Parse::NoDatabase:
        failed();
        ShowErrorMessage(GetMessageText("可変DB情報が保存されていないセーブデータを読み込みました、ロード処理中断"),
                         FormatCurrentEventLocation(), "");
        return false;
    default: return broken(parsed);
    }

    if (!intoGame) {
        GameStateSnapshot& snapshot = snapshots[path];
        snapshot = std::move(*scratch);
        // Set after the move, which has just replaced the screen state that holds the result.
        snapshot.SetSaveReadResult(1);
        snapshotValid[path] = true;
        // Playback gets its own copy of the replay. From here on WriteSaveFile stops writing,
        // because ReplayPlayback is on.
        if (forReplay) {
            GameSystemState.sceneState = 0;
            ReplayPlayback = true;
            ReplayPlaybackStopped = false;
            CurrentReplay = snapshot.replay;
        }
        return true;
    }

    // Every check passed: only now does the running game go.
    CurrentMap.events.clear();
    CurrentMap.parallelCommonEvents.clear();
    save.overrun = false;
    // The bytes are already unsealed and are read a second time. The extra 1 steps over the start
    // marker; the title is then read only to get past it.
    save.position = kSaveHeaderSize + 1;
    std::string title;
    int16_t version;
    save.ReadShortString(title, false);
    save.ReadInt16(version);
    save.version = version;
    ApplyGameStateToGame(save);
    // Snapshots from before the load are dropped, so later slot reads start from the files.
    Clear();
    return true;
}

// Save-slot values ------------------------------------------------------------------

namespace {

// Both ends belong to the ranges: 1199999 is inside, 1200000 is not. Number access refuses both
// ranges, text access only the second.
bool OwnSelfNumber(int32_t id) { return (id >= 1100000 && id <= 1199999) || (id >= 1600000 && id <= 1699999); }
bool CommonSelf(int32_t id) { return id >= 1600000 && id <= 1699999; }

}  // namespace

// Gives 0 for a negative slot, a refused id and an unreadable file alike, so a result of 0 does
// not prove that the value was saved.
int32_t SaveManager::ReadSaveSlotValue(int32_t slot, int32_t id, const std::string& name) {
    if (slot < 0 || OwnSelfNumber(id)) return 0;
    if (!ReadSaveFile(slot, false, false, name)) return 0;
    GameStateSnapshot& s = snapshots[SaveFileName(slot, name)];
    s.variables.screenState = &s.screen;
    // The snapshot's own database is passed along, so the id is looked up in the saved state and
    // not in the running game's.
    return s.variables.GetVariable(id, &s.variableDatabase);
}

std::string SaveManager::ReadSaveSlotString(int32_t slot, int32_t id, const std::string& name) {
    // A negative slot returns this message as the text itself; the other failures return an empty
    // text.
    if (slot < 0) return GetMessageText("ERROR -1番目以下のデータを読みに行っています");
    if (CommonSelf(id)) return {};
    if (!ReadSaveFile(slot, false, false, name)) return {};
    GameStateSnapshot& s = snapshots[SaveFileName(slot, name)];
    s.variables.screenState = &s.screen;
    return s.variables.GetStringVariable(id, &s.variableDatabase);
}

namespace {

// The snapshot of a path about to take a value: the file's content when it
// has one, else an empty game state.
GameStateSnapshot& SnapshotForWrite(SaveManager& m, int32_t slot, const std::string& name) {
    // The result is ignored on purpose of the check below: a missing or unreadable file only means
    // starting from an empty state.
    m.ReadSaveFile(slot, false, false, name);
    const std::string path = SaveFileName(slot, name);
    GameStateSnapshot& s = m.snapshots[path];
    // The snapshot may still hold values from a write that was refused. They are dropped, while
    // the replay record and its flag are taken out first and put back.
    if (!m.Valid(path)) {
        ReplayState keep = std::move(s.replay);
        const bool keepFlag = s.replayFromFile;
        s = GameStateSnapshot();
        s.replay = std::move(keep);
        s.replayFromFile = keepFlag;
    }
    s.variables.screenState = &s.screen;
    return s;
}

}  // namespace

void SaveManager::WriteSaveSlotValue(int32_t slot, int32_t id, int32_t value, const std::string& name) {
    if (slot < 0 || OwnSelfNumber(id)) return;
    const std::string path = SaveFileName(slot, name);
    // Tested before SnapshotForWrite, which would otherwise create a snapshot entry for a refused
    // name. RefuseName is called here only for its message.
    if (!IsAllowedSaveName(path)) {
        RefuseName(path);
        return;
    }
    GameStateSnapshot& s = SnapshotForWrite(*this, slot, name);
    s.variables.SetVariable(id, value, &s.variableDatabase);
    // false keeps the running game from overwriting the changed snapshot. The whole file is
    // written for one value, and created if there was none. During replay playback the change
    // stays in the snapshot only.
    WriteSaveFile(slot, false, name);
}

void SaveManager::WriteSaveSlotString(int32_t slot, int32_t id, const std::string& text, const std::string& name) {
    // Only the second id range is refused here, so ids from 1100000 to 1199999 are accepted for
    // texts.
    if (slot < 0 || CommonSelf(id)) return;
    const std::string path = SaveFileName(slot, name);
    if (!IsAllowedSaveName(path)) {
        RefuseName(path);
        return;
    }
    GameStateSnapshot& s = SnapshotForWrite(*this, slot, name);
    s.variables.SetStringVariable(id, text, &s.variableDatabase);
    WriteSaveFile(slot, false, name);
}

// Entries of the event commands ----------------------------------------------------

bool WriteSaveFile(int32_t slot, int32_t fromLive, const std::string& name) {
    AppendCallRecord(SaveManagerCalls, "Write " + SaveFileName(slot, name) + " " + std::to_string(fromLive));
    return GameSaveManager.WriteSaveFile(slot, fromLive != 0, name);
}

bool ReadSaveFile(int32_t slot, int32_t intoGame, int32_t forReplay, const std::string& name) {
    AppendCallRecord(SaveManagerCalls, "Read " + SaveFileName(slot, name) + " " + std::to_string(intoGame) + " " +
                                           std::to_string(forReplay));
    return ReadSaveFileEntry(slot, intoGame != 0, forReplay != 0, name);
}

int32_t ReadSaveSlotValue(int32_t slot, int32_t id, const std::string& name) {
    AppendCallRecord(SaveManagerCalls, "ReadValue " + SaveFileName(slot, name) + " " + std::to_string(id));
    return GameSaveManager.ReadSaveSlotValue(slot, id, name);
}

std::string ReadSaveSlotString(int32_t slot, int32_t id, const std::string& name) {
    AppendCallRecord(SaveManagerCalls, "ReadString " + SaveFileName(slot, name) + " " + std::to_string(id));
    return GameSaveManager.ReadSaveSlotString(slot, id, name);
}

void WriteSaveSlotValue(int32_t slot, int32_t id, int32_t value, const std::string& name) {
    AppendCallRecord(SaveManagerCalls,
                     "WriteValue " + SaveFileName(slot, name) + " " + std::to_string(id) + " " + std::to_string(value));
    GameSaveManager.WriteSaveSlotValue(slot, id, value, name);
}

void WriteSaveSlotString(int32_t slot, int32_t id, const std::string& text, const std::string& name) {
    AppendCallRecord(SaveManagerCalls,
                     "WriteString " + SaveFileName(slot, name) + " " + std::to_string(id) + " " + text);
    GameSaveManager.WriteSaveSlotString(slot, id, text, name);
}

namespace {
// A plain function pointer cannot carry an object, so this function supplies it. GameSaveManager
// is named at each call, so a manager replaced by ResetSaveManager is picked up.
bool ManagerRead(int32_t slot, bool intoGame, bool forReplay, const std::string& name) {
    return GameSaveManager.ReadSaveFile(slot, intoGame, forReplay, name);
}
}  // namespace

bool (*ReadSaveFileEntry)(int32_t, bool, bool, const std::string&) = ManagerRead;

void ResetSaveManager() {
    ReadSaveFileEntry = ManagerRead;
    SaveManagerCalls.clear();
    GameSaveManager = SaveManager();
}
