// The save dump: reads one save file through the game's own save reader and
// writes what it read as JSON.
#pragma once

#include <string>

namespace datadump {

struct SaveDumpResult {
    bool read = false;  // false: the reader refused the save
    std::string json;   // the dump, or {"refused": true, "why": ...}
    std::string why;    // a refusal's reason, in one line of English
};

// Reads the save at `file` for the game whose data folder is `dataFolder`
// (its databases and basic data serve the reader). Unless asGame, an
// unusable save keeps its name, as the reader would otherwise rename it.
SaveDumpResult DumpSaveFile(const std::string& file, const std::string& dataFolder, bool asGame);

}  // namespace datadump
