// Reads icon list files from bytes: every line names a file beneath the data
// folder; none of them may escape it or break the list.
#include "Source/Library/Main/DxLog.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/screen/TextResources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        // A folder of its own: runners working side by side in one folder
        // never share the list file. Every file the list names is first looked
        // for as an archive at each level of its path: a short path in
        // memory-backed storage, where there is one, keeps those probes few.
        std::string name = ::access("/dev/shm", W_OK) == 0
                               ? std::string("/dev/shm/icon-game-XXXXXX")
                               : (std::filesystem::current_path() / "icon-game-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        static const std::string made = name;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        const std::string game = name + "/";
        std::filesystem::create_directories(game + "Data/BasicData");
        // As in play outside test play: no log file, which every font reset of
        // a list load would otherwise open and append two lines to.
        VoDov::SetLogEnabled(0);
        GameFolder = game;
        DataFolder = "Data/";
        DataFolderPath = game + "Data/";
        SetGameFolderRoot(game);
        return game;
    }();
    std::ofstream(folder + "Data/BasicData/EncodedIconList.xxxxx", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    LoadIconList();
    if (GameTextResources.iconGraphs.size() > 10000) __builtin_trap();
    return 0;
}
