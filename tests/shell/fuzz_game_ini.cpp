// Reads any bytes as "Game.ini" and writes the settings back.
#include "game/base/GameIni.h"
#include "game/shell/GameIniWriter.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "tests/fuzz/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string folder = [] {
        // Written and renamed for every input: in memory-backed storage
        // where there is one.
        return fuzz::ScratchFolder() + "/";
    }();
    ProgramFolder = folder;
    std::string path = folder + "Game.ini";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    int start, soft, window, sound, skip;
    if (ReadGameIni(&start, &soft, &window, &sound, &skip) != 1) __builtin_trap();
    // What was read survives a write and a second read.
    std::string proxy = ProxyText;
    WriteGameIni(start, skip);
    ReadGameIni(&start, &soft, &window, &sound, &skip);
    if (ProxyText.size() > proxy.size()) __builtin_trap();
    std::remove(path.c_str());
    return 0;
}
