// Prints what the game's readers read from a data folder, as JSON:
//   datadump <data folder>
#include <cstdio>

#include "tools/datadump/DataDump.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    std::string json = datadump::ToJson(datadump::LoadDataFolder(argv[1]));
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}
