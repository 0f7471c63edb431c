// Prints what the game's readers read, as JSON:
//   datadump <data folder>
//   datadump --save FILE [--data FOLDER] [--as-game]
#include <cstdio>
#include <string>

#include "Source/Library/Main/DxLog.h"
#include "tools/datadump/DataDump.h"
#include "tools/datadump/SaveDump.h"

int main(int argc, char** argv) {
    // A dump leaves nothing behind in the current folder.
    VoDov::SetLogEnabled(0);
    if (argc >= 2 && std::string(argv[1]) == "--save") {
        std::string file, data;
        bool asGame = false;
        bool ok = argc >= 3;
        if (ok) file = argv[2];
        for (int i = 3; ok && i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--data" && i + 1 < argc)
                data = argv[++i];
            else if (arg == "--as-game")
                asGame = true;
            else
                ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "usage: %s --save FILE [--data FOLDER] [--as-game]\n", argv[0]);
            return 2;
        }
        const datadump::SaveDumpResult result = datadump::DumpSaveFile(file, data, asGame);
        std::fwrite(result.json.data(), 1, result.json.size(), stdout);
        return result.read ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder> | --save FILE [--data FOLDER] [--as-game]\n", argv[0]);
        return 2;
    }
    std::string json = datadump::ToJson(datadump::LoadDataFolder(argv[1]));
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}
