// The data dump: loads a data folder through the game's own readers and
// writes what they read as JSON.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/MapData.h"
#include "game/data/Tileset.h"

namespace datadump {

// A file the readers could not read whole, and what they said of it.
struct DataProblem {
    std::string file;  // as named below the data folder
    std::string what;
};

struct GameDump {
    BasicData basic;
    std::vector<CommonEvent> commonEvents;
    std::vector<std::pair<std::string, MapData>> maps;                       // relative names
    std::vector<Tileset> tilesets;
    std::vector<std::pair<std::string, std::vector<CommonEvent>>> commonFiles;  // ".common" files
    Database systemDatabase;
    Database userDatabase;
    Database variableDatabase;
    bool hasDatabases = false;
    std::vector<DataProblem> problems;  // filled only when asked to collect them
};

// Reads "BasicData/Game.dat", "BasicData/CommonEvent.dat",
// "BasicData/TileSetData.dat", the three databases (when
// "BasicData/SysDataBase.dat" exists), every ".mps" map
// and every ".common" file below dataFolder. Missing or broken files are
// reported the way the game reports them; with collectProblems they are
// listed in `problems` instead, one entry per file, nothing is shown or
// written (no error log, no renamed file), and the message-box handler and
// the error-log and broken-file hooks are left cleared.
GameDump LoadDataFolder(const std::string& dataFolder, bool collectProblems = false);

// s as a JSON string: quotes and backslashes escaped, control bytes as \u00XX.
std::string Quote(const std::string& s);

std::string ToJson(const GameDump& dump);
std::string ToJson(const BasicData& data);
std::string ToJson(const CommonEvent& event);
std::string ToJson(const MapData& map);
std::string ToJson(const Tileset& tileset);
std::string ToJson(const Database& database);
std::string ToJson(const EventCommand& command);
std::string ToJson(const MoveRoute& route);

}  // namespace datadump
