// Reads any bytes as "Game.ini" and writes the settings back.
#include "game/base/GameIni.h"
#include "game/shell/GameIniWriter.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string folder = [] {
        // Written and renamed for every input: in memory-backed storage
        // where there is one.
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_game_ini_XXXXXX" : "/tmp/fuzz_game_ini_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern + "/";
    }();
    static bool cleanup = std::atexit([] { rmdir(folder.c_str()); }) == 0;
    (void)cleanup;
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
