#include "tools/datadump/SaveDump.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/SaveManager.h"
#include "tools/datadump/DataDump.h"

namespace datadump {
namespace {

std::string Num(long long v) { return std::to_string(v); }

template <class T, class F>
std::string List(const T& list, F item) {
    std::string out = "[";
    bool first = true;
    for (const auto& x : list) {
        if (!first) out += ',';
        out += item(x);
        first = false;
    }
    return out + "]";
}

template <class T>
std::string Ints(const T& v) {
    return List(v, [](long long x) { return Num(x); });
}
std::string Texts(const std::vector<std::string>& v) { return List(v, Quote); }

std::string Character(const Game_Character& c) {
    return "{\"id\":" + Num(c.id) + ",\"x\":" + Num(c.x) + ",\"y\":" + Num(c.y) + ",\"realX\":" + Num(c.realX) +
           ",\"realY\":" + Num(c.realY) + ",\"graphicName\":" + Quote(c.graphicName) +
           ",\"graphicNumber\":" + Num(c.graphicNumber) + ",\"route\":" + ToJson(c.route) + "}";
}

std::string Map(const Game_Map& m) {
    return "{\"mapId\":" + Num(m.mapId) + ",\"displayX\":" + Num(m.displayX) + ",\"displayY\":" + Num(m.displayY) +
           ",\"width\":" + Num(m.data.header.width) + ",\"height\":" + Num(m.data.header.height) +
           ",\"baseImageName\":" + Quote(m.baseImageName) + ",\"chipAttributes\":" + Ints(m.chipAttributes) +
           ",\"events\":" + List(m.events, [](const Game_Event& e) { return Character(e); }) +
           ",\"reserved\":" + Ints(m.reserved) + "}";
}

std::string Variables(const GameStateSnapshot& s) {
    const Game_Variables& v = s.variables;
    return "{\"seed\":" + Num(s.seed) +
           ",\"mapSelfVariables\":" + List(v.mapSelfVariables, [](const auto& events) { return List(events, [](const auto& x) { return Ints(x); }); }) +
           ",\"variableSets\":" + List(v.variableSets, [](const auto& x) { return Ints(x); }) +
           ",\"stringVariables\":" + List(v.stringVariables, Quote) +
           ",\"commonSelfVariables\":" + List(v.commonSelfNumbers, [](const auto& x) { return Ints(x); }) +
           ",\"commonSelfStrings\":" + List(v.commonSelfStrings, Texts) + "}";
}

std::string Screen(const ScreenState& c) {
    auto three = [](const int16_t* v) { return Ints(std::vector<int>{v[0], v[1], v[2]}); };
    const std::vector<std::string> faces(c.requestedFaces.begin(), c.requestedFaces.end());
    return "{\"toneCurrent\":" + three(c.toneCurrent) + ",\"toneTarget\":" + three(c.toneTarget) +
           ",\"toneFramesLeft\":" + Num(c.toneFramesLeft) + ",\"flashColor\":" + three(c.flashColor) +
           ",\"flashFramesLeft\":" + Num(c.flashFramesLeft) + ",\"bgmEntry\":" + Num(c.currentBgmEntry) +
           ",\"bgsEntry\":" + Num(c.currentBgsEntry) + ",\"bgm\":" + Quote(c.nowPlayingBgmName) +
           ",\"bgs\":" + Quote(c.nowPlayingBgsName) + ",\"farViewImage\":" + Quote(c.farViewImage) +
           ",\"farViewGraph\":" + Num(c.farViewGraph) + ",\"fogImage\":" + Quote(c.fogImage) +
           ",\"fogGraph\":" + Num(c.fogGraph) + ",\"fogOpacity\":" + Num(c.fogOpacity) +
           ",\"messageSpeed\":" + Num(c.messageSpeed) + ",\"defaultTextSize\":" + Num(c.defaultTextSize) +
           ",\"windowSizeSetting\":" + Num(c.windowSizeSetting) + ",\"saveReadResult\":" + Num(c.systemValue24) +
           ",\"partyNames\":" + Texts(c.partyNames) + ",\"partyMembers\":" + Ints(c.partyMembers) +
           ",\"requestedFaces\":" + Texts(faces) + ",\"windowTitleExtra\":" + Quote(c.windowTitleExtra) + "}";
}

std::string Snapshot(const GameStateSnapshot& s, const SaveManager::FrameReport& f) {
    std::string out = "{\"header\":{\"formatVersion\":" + Num(f.version) + ",\"utf8\":" + (f.utf8 ? "true" : "false") +
                      ",\"keys\":" + Ints(std::vector<int>{f.keys[0], f.keys[1], f.keys[2]}) +
                      ",\"checksumMatches\":" + (f.checksumMatches ? "true" : "false") + "}";
    out += ",\n\"map\":" + Map(s.map);
    out += ",\n\"screenState\":" + Screen(s.screen);
    out += ",\n\"variableStore\":" + Variables(s);
    out += ",\n\"player\":{\"character\":" + Character(s.player) + ",\"followers\":" +
           List(s.player.followers, [](const Game_Character& c) { return Character(c); }) +
           ",\"moveHistory\":" + Ints(s.player.moveHistory) + "}";
    out += ",\n\"pictures\":" + List(s.pictures.records, [](const PictureRecord& p) {
               return "{\"number\":" + Num(p.number) + ",\"isString\":" + (p.isString ? "true" : "false") +
                      ",\"isWindow\":" + (p.isWindow ? "true" : "false") + ",\"text\":" + Quote(p.text.text) +
                      ",\"sourceName\":" + Quote(p.sourceName) + ",\"divisionX\":" + Num(p.divisionX) +
                      ",\"divisionY\":" + Num(p.divisionY) + ",\"x\":" + Num(static_cast<int32_t>(p.x)) +
                      ",\"y\":" + Num(static_cast<int32_t>(p.y)) + ",\"pattern\":" + Num(p.pattern) +
                      ",\"opacity\":" + Num(p.opacity) + ",\"moveRemaining\":" + Num(p.moveRemaining) +
                      ",\"moveTotal\":" + Num(p.moveTotal) + "}";
           });
    out += ",\n\"variableDatabase\":" + ToJson(s.variableDatabase);
    out += ",\n\"replayRecord\":";
    if (s.replayFromFile)
        out += "{\"codes\":" + Ints(s.replay.Codes) + ",\"values\":" + Ints(s.replay.Values) + "}";
    else
        out += "null";
    return out + "}\n";
}

std::string Why;
void TakeMessage(const std::string& a, const std::string& b, const std::string& c) {
    if (!Why.empty()) return;
    Why = a;
    for (const std::string* line : {&b, &c})
        if (!line->empty()) Why += "\n" + *line;
}

}  // namespace

SaveDumpResult DumpSaveFile(const std::string& file, const std::string& dataFolder, bool asGame) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path = fs::absolute(file, error);
    std::string data = fs::absolute(dataFolder.empty() ? "." : dataFolder, error).lexically_normal().string();
    if (data.empty() || data.back() != '/') data += '/';
    DataFolder = data;
    DataFolderPath = data;
    // Unless asked to act as the game, the reader works on a private copy, so
    // that neither a rename nor the error log touches the save's folder.
    std::string scratch;
    if (!asGame) {
        std::string pattern = (fs::temp_directory_path(error) / "savedump-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            scratch = pattern;
            fs::copy_file(path, fs::path(scratch) / path.filename(), error);
        }
    }
    GameFolder = (scratch.empty() ? path.parent_path().string() : scratch) + "/";
    SetGameFolderRoot(GameFolder);
    ConstructBasicDataDefaults();
    LoadBasicData(DataFolder + "BasicData/Game.dat", false);
    CommonEventTable.clear();
    LoadCommonEvents("BasicData/CommonEvent.dat");
    LoadAllDatabases(false);

    Why.clear();
    ErrorScreenHook = TakeMessage;
    ResetSaveManager();
    GameSaveManager.setAside = asGame;
    const std::string name = path.filename().string();
    const bool read = GameSaveManager.ReadSaveFile(0, false, false, name);
    ErrorScreenHook = nullptr;
    if (!scratch.empty()) fs::remove_all(scratch, error);
    SaveDumpResult result;
    result.read = read;
    if (!read) {
        if (Why.empty()) Why = fs::exists(path, error) ? "the file ends before its end marker" : "no such file";
        result.json = "{\"refused\": true, \"why\": " + Quote(Why) + "}\n";
        return result;
    }
    result.json = Snapshot(GameSaveManager.snapshots[name], GameSaveManager.lastFrame);
    return result;
}

}  // namespace datadump
