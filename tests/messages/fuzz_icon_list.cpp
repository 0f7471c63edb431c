// Reads icon list files from bytes: every line names a file beneath the data
// folder; none of them may escape it or break the list.
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/screen/TextResources.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string game = (std::filesystem::current_path() / "icon-game").string() + "/";
        std::filesystem::create_directories(game + "Data/BasicData");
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
