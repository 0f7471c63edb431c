// Prints what the game's readers read from a data folder, as JSON:
//   datadump <data folder>
#include <cstdio>

#include "Source/Library/Main/DxLog.h"
#include "tools/datadump/DataDump.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    // A dump leaves nothing behind in the current folder.
    VoDov::SetLogEnabled(0);
    std::string json = datadump::ToJson(datadump::LoadDataFolder(argv[1]));
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}
