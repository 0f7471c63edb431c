#include "game/save/SaveManager.h"

#include <utility>

#include "game/base/ErrorReport.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/SaveFile.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/SystemState.h"
#include "game/texts/MessageTable.h"

SaveManager GameSaveManager;

namespace {

const std::string& RunningTitle() {
    static const std::string none;
    return GameBasicData.texts.empty() ? none : GameBasicData.texts[0];
}

}  // namespace

// Manager -----------------------------------------------------------------------

bool SaveManager::Valid(const std::string& path) const {
    auto found = snapshotValid.find(path);
    return found != snapshotValid.end() && found->second;
}

bool SaveManager::Missing(const std::string& path) const {
    auto found = fileMissing.find(path);
    return found != fileMissing.end() && found->second;
}

void SaveManager::Clear() {
    snapshots.clear();
    snapshotValid.clear();
    fileMissing.clear();
    recent.clear();
    recentAt.clear();
    imageBytes.clear();
}

SaveManager::InUse::InUse(SaveManager& m, const std::string& p) : manager(m), path(p) {
    auto found = m.recentAt.find(p);
    if (found != m.recentAt.end()) {
        m.recent.splice(m.recent.begin(), m.recent, found->second);
    } else {
        m.recent.push_front(p);
        m.recentAt.emplace(p, m.recent.begin());
    }
}

SaveManager::InUse::~InUse() { manager.Trim(path); }

namespace {

// A record that lives nowhere else: one that was and is no longer in its
// file (a save of the running game keeps it without writing it), more than
// the seed entry a fresh record starts with. A record read from the file
// (and written back with every write of the snapshot) is read again from it
// like the rest of the save.
bool HoldsRecording(const GameStateSnapshot& s) {
    return !s.replayFromFile && (s.replay.Codes.size() > 1 || s.replay.Values.size() > 1);
}

}  // namespace

void SaveManager::Trim(const std::string& current) {
    // Snapshots that hold a recording stay, and do not take the place of others.
    size_t held = 0, bytes = 0;
    auto sizeOf = [&](const std::string& path) {
        auto found = imageBytes.find(path);
        return found == imageBytes.end() ? size_t{0} : found->second;
    };
    for (const auto& [path, snapshot] : snapshots)
        if (!HoldsRecording(snapshot)) {
            ++held;
            bytes += sizeOf(path);
        }
    auto over = [&] { return recent.size() > kKeptPaths || held > kKeptSnapshots || bytes > kKeptBytes; };
    // From the least recently used towards the current path.
    for (auto it = recent.end(); it != recent.begin() && over();) {
        --it;
        const std::string& path = *it;
        if (path == current) continue;
        auto found = snapshots.find(path);
        if (found != snapshots.end() && HoldsRecording(found->second)) continue;
        const bool forget = recent.size() > kKeptPaths;
        if (found == snapshots.end() && !forget) continue;
        if (found != snapshots.end()) {
            snapshots.erase(found);
            snapshotValid.erase(path);
            --held;
            bytes -= sizeOf(path);
            imageBytes.erase(path);
        }
        if (forget) {
            snapshotValid.erase(path);
            fileMissing.erase(path);
            recentAt.erase(path);
            it = recent.erase(it);
        }
    }
}

namespace {

// Shows why a save name is refused; true when it is. An empty name is not
// refused here: it names no file, so a write fails to make it (with the
// write's own message) and a read finds nothing, as for any such file.
bool RefuseName(const std::string& path) {
    if (path.empty() || IsAllowedSaveName(path)) return false;
    ShowErrorMessage(GetMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path,
                     FormatCurrentEventLocation());
    return true;
}

// The save path a message names: the game folder followed by the file name.
// The error report cuts the folder off by its own rule (anywhere in the first
// line, at the start of the others), so a message shows the path as the line
// it stands in allows.
std::string SavePath(const std::string& fileName) { return GameFolder + fileName; }

}  // namespace

bool SaveManager::WriteSaveFile(int32_t slot, bool fromLive, const std::string& name) {
    if (ReplayPlayback) return true;
    const std::string path = SaveFileName(slot, name);
    if (slot == 0 && (path.find(':') != std::string::npos || path.find("..") != std::string::npos)) {
        if (TestPlayFlag)
            ShowErrorMessage(GetMessageText("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                             GetMessageText("ゲームフォルダ外部にはファイル出力できません。"), FormatCurrentEventLocation());
        return false;
    }
    if (RefuseName(path)) return false;
    const InUse use(*this, path);
    GameStateSnapshot& snapshot = snapshots[path];
    if (fromLive) snapshot.TakeLive();

    SaveBuffer save;
    size_t bodyEnd = 0;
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
        bodyEnd = save.position;
        if (snapshot.screenNote.Known()) WriteSaveScreenNote(save, snapshot.screenNote);
        return true;
    };
    auto refused = [&](SaveStore why) {
        // The snapshot now differs from the file, which kept its old content.
        snapshotValid[path] = false;
        if (why == SaveStore::Failed)
            ShowErrorMessage(
                GetMessageText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                SavePath(path), "");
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
    imageBytes[path] = length;
    // A file its reader would refuse as broken is never written: the old
    // save stays as it was and the player is told, as for a full disk.
    if (length > kSaveLargestFile) return refused(SaveStore::NoSpace);
    const SaveStore room = PrepareSaveStore(path, length);
    if (room != SaveStore::Written) return refused(room);
    save.bytes.assign(length, 0);
    const bool built = pass(false);
    save.bytes.resize(save.position);
    if (!built) return refused(SaveStore::Failed);
    SealSaveImage(save, static_cast<uint32_t>(SaveClock()), bodyEnd);
    // A numbered slot belongs to the saves: whatever else lies there (an
    // empty or cut file) is set aside. A name the game chose itself may
    // name one of its own files, which is never overwritten.
    const SaveStore stored = FinishSaveStore(path, save, slot != 0);
    if (stored != SaveStore::Written) return refused(stored);
    // The snapshot answers later reads of the path in place of the file, so
    // it keeps of each text what the file does.
    snapshot.KeepWrittenTexts();
    snapshot.SetSaveReadResult(1);
    snapshotValid[path] = true;
    fileMissing[path] = false;
    return true;
}

bool SaveManager::CheckSaveHeader(SaveBuffer& save) {
    std::string title;
    int16_t version;
    if (!save.ReadShortString(title, false) || !save.ReadInt16(version)) return false;
    save.version = version;
    // The file's path once set aside; where no new name could be had, the
    // file is still where it was.
    auto setAsideAs = [&] {
        const std::string moved = setAside ? SetSaveAside(readingPath, ".anotherGame") : std::string();
        return SavePath(moved.empty() ? readingPath : moved);
    };
    if (title != RunningTitle()) {
        const std::string moved = setAsideAs();
        ShowErrorMessage(GetMessageText("【セーブエラー】"),
                         FormatMessageText("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します",
                                           title.substr(0, 200).c_str()),
                         FormatMessageText("ファイル 「%s」 を削除して下さい", moved.c_str()));
        return false;
    }
    if (version > kSaveFormatVersion) {
        const std::string moved = setAsideAs();
        ShowErrorMessage(GetMessageText("【セーブエラー】"),
                         GetMessageText("新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。"),
                         FormatMessageText("ファイル 「%s」 を削除して下さい", moved.c_str()));
        return false;
    }
    return true;
}

SaveManager::Parse SaveManager::ParseInto(SaveBuffer& save, std::optional<GameStateSnapshot>& scratch,
                                          const ReplayState& replay, bool intoGame) {
    const SaveKeys keys = UnsealSaveImage(save);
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
    save.position = headerStart;
    lastFrame.version = version;
    lastFrame.title = title;
    if (!CheckSaveHeader(save)) return Parse::Refused;
    // The interpreter that asked for the read may be replaced by what the
    // save holds: messages from here on name the last command run instead.
    RunningInterpreter = nullptr;
    scratch.emplace();
    scratch->replay = replay;
    scratch->ReadSections(save, &lastFrame.sections);
    if (save.overrun || save.position + kSaveSlack < save.bytes.size()) return Parse::BrokenAtSections;
    const size_t endMarker = save.position;
    if (!save.ReadByte(marker)) return Parse::Short;
    if (marker != kSaveMarker) return Parse::Broken;
    lastFrame.trailingBytes = save.bytes.size() - save.position;
    scratch->screenNote = ReadSaveScreenNote(save);
    lastFrame.checksumMatches = SaveChecksumMatches(save, keys, endMarker);
    if (!lastFrame.checksumMatches) return Parse::BadChecksum;
    if (intoGame && scratch->variableDatabase.types.empty()) return Parse::NoDatabase;
    return Parse::Good;
}

void SaveManager::SetBrokenAside(const std::string& path, Parse why, bool fresh) {
    if (!fresh) snapshots[path] = GameStateSnapshot();
    snapshotValid[path] = false;
    if (setAside) SetSaveAside(path, ".broken");
    if (why == Parse::BadChecksum) {
        ShowErrorMessage(FormatMessageText("ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。",
                                           SavePath(path).c_str()),
                         "", "");
    } else {
        ShowErrorMessage(GetMessageText("セーブデータが破損しています、.brokenファイルに置き換えました"),
                         why == Parse::BrokenAtSections ? SavePath(path) : std::string(), "");
    }
}

bool SaveManager::ReadSaveFile(int32_t slot, bool intoGame, bool forReplay, const std::string& name) {
    const std::string path = SaveFileName(slot, name);
    const InUse use(*this, path);
    const bool plain = !intoGame && !forReplay;
    if (plain && Valid(path)) return true;
    if (plain && Missing(path)) return false;
    if (RefuseName(path)) return false;
    readingPath = path;
    SaveBuffer save;
    const SaveLoad loaded = LoadSaveImage(path, save);
    if (loaded == SaveLoad::Missing) {
        fileMissing[path] = true;
        return false;
    }
    fileMissing[path] = false;
    imageBytes[path] = save.bytes.size();
    // A failed read leaves the path's snapshot without the file's content.
    // Every way out replaces or clears the snapshot but the failures below,
    // so it is emptied there (the replay record stays); a snapshot this read
    // made is empty already, and a broken file's is a fresh one either way.
    const bool made = snapshots.find(path) == snapshots.end();
    GameStateSnapshot& held = snapshots[path];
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
    if (loaded == SaveLoad::TooLarge) return broken(Parse::BrokenAtSections);

    std::optional<GameStateSnapshot> scratch;
    const Parse parsed = ParseInto(save, scratch, held.replay, intoGame);
    switch (parsed) {
    case Parse::Good: break;
    case Parse::Short: return failed();
    case Parse::Refused: return failed();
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
        snapshot.SetSaveReadResult(1);
        snapshotValid[path] = true;
        if (forReplay) {
            GameSystemState.sceneState = 0;
            ReplayPlayback = true;
            ReplayPlaybackStopped = false;
            CurrentReplay = snapshot.replay;
        }
        return true;
    }

    // Every check passed: only now does the running game go.
    CurrentMap.RenumberEventList();
    CurrentMap.events.clear();
    CurrentMap.parallelCommonEvents.clear();
    save.overrun = false;
    save.position = kSaveHeaderSize + 1;
    std::string title;
    int16_t version;
    save.ReadShortString(title, false);
    save.ReadInt16(version);
    save.version = version;
    ApplyGameStateToGame(save, scratch->screenNote);
    Clear();
    return true;
}

// Save-slot values ------------------------------------------------------------------

namespace {

bool OwnSelfNumber(int32_t id) { return (id >= 1100000 && id <= 1199999) || (id >= 1600000 && id <= 1699999); }
bool CommonSelf(int32_t id) { return id >= 1600000 && id <= 1699999; }

}  // namespace

int32_t SaveManager::ReadSaveSlotValue(int32_t slot, int32_t id, const std::string& name) {
    if (slot < 0 || OwnSelfNumber(id)) return 0;
    if (!ReadSaveFile(slot, false, false, name)) return 0;
    GameStateSnapshot& s = snapshots[SaveFileName(slot, name)];
    s.PointStoreAtParts();
    return s.variables.GetVariable(id, &s.variableDatabase);
}

std::string SaveManager::ReadSaveSlotString(int32_t slot, int32_t id, const std::string& name) {
    if (slot < 0) return GetMessageText("ERROR -1番目以下のデータを読みに行っています");
    if (CommonSelf(id)) return {};
    if (!ReadSaveFile(slot, false, false, name)) return {};
    GameStateSnapshot& s = snapshots[SaveFileName(slot, name)];
    s.PointStoreAtParts();
    return s.variables.GetStringVariable(id, &s.variableDatabase);
}

namespace {

// The snapshot of a path about to take a value: the file's content when it
// has one, else an empty game state.
GameStateSnapshot& SnapshotForWrite(SaveManager& m, int32_t slot, const std::string& name) {
    m.ReadSaveFile(slot, false, false, name);
    const std::string path = SaveFileName(slot, name);
    GameStateSnapshot& s = m.snapshots[path];
    if (!m.Valid(path)) {
        ReplayState keep = std::move(s.replay);
        const bool keepFlag = s.replayFromFile;
        s = GameStateSnapshot();
        s.replay = std::move(keep);
        s.replayFromFile = keepFlag;
    }
    s.PointStoreAtParts();
    return s;
}

}  // namespace

void SaveManager::WriteSaveSlotValue(int32_t slot, int32_t id, int32_t value, const std::string& name) {
    if (slot < 0 || OwnSelfNumber(id)) return;
    if (RefuseName(SaveFileName(slot, name))) return;
    GameStateSnapshot& s = SnapshotForWrite(*this, slot, name);
    s.variables.SetVariable(id, value, &s.variableDatabase);
    WriteSaveFile(slot, false, name);
}

void SaveManager::WriteSaveSlotString(int32_t slot, int32_t id, const std::string& text, const std::string& name) {
    if (slot < 0 || CommonSelf(id)) return;
    if (RefuseName(SaveFileName(slot, name))) return;
    GameStateSnapshot& s = SnapshotForWrite(*this, slot, name);
    s.variables.SetStringVariable(id, text, &s.variableDatabase);
    WriteSaveFile(slot, false, name);
}

// Entries of the event commands ----------------------------------------------------

namespace {
bool ManagerWrite(int32_t slot, bool fromLive, const std::string& name) {
    return GameSaveManager.WriteSaveFile(slot, fromLive, name);
}
bool ManagerRead(int32_t slot, bool intoGame, bool forReplay, const std::string& name) {
    return GameSaveManager.ReadSaveFile(slot, intoGame, forReplay, name);
}
int32_t ManagerReadValue(int32_t slot, int32_t id, const std::string& name) {
    return GameSaveManager.ReadSaveSlotValue(slot, id, name);
}
std::string ManagerReadString(int32_t slot, int32_t id, const std::string& name) {
    return GameSaveManager.ReadSaveSlotString(slot, id, name);
}
void ManagerWriteValue(int32_t slot, int32_t id, int32_t value, const std::string& name) {
    GameSaveManager.WriteSaveSlotValue(slot, id, value, name);
}
void ManagerWriteString(int32_t slot, int32_t id, const std::string& text, const std::string& name) {
    GameSaveManager.WriteSaveSlotString(slot, id, text, name);
}
}  // namespace

void InstallSaveEntries() {
    WriteSaveFileEntry = ManagerWrite;
    ReadSaveFileEntry = ManagerRead;
    ReadSaveSlotValueEntry = ManagerReadValue;
    ReadSaveSlotStringEntry = ManagerReadString;
    WriteSaveSlotValueEntry = ManagerWriteValue;
    WriteSaveSlotStringEntry = ManagerWriteString;
}

void ResetSaveManager() {
    InstallSaveEntries();
    SaveManagerCalls.clear();
    GameSaveManager = SaveManager();
}
