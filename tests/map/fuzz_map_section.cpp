// Reads a map section and a far-view text from bytes: the first byte picks
// the save version, the second the set-up flag.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Source/Platform/Window.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/data/DataSettings.h"
#include "game/data/Database.h"
#include "game/map/Game_Map.h"
#include "tools/gamegen/GameGen.h"

namespace {

int QuietBox(const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; }

void Prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    Platform::SetMessageBoxHandler(QuietBox);
    // A broken section reports every input: kept from the log file and stderr.
    ErrorLogHook = [](const std::string&) {};
    // A section without tile layers is filled with empty tiles up to the cell
    // cap: at the game's 2M cells such an input would fill 24 MB. Smaller caps
    // take the same paths, refusals included.
    DataFormatLimits limits = GetDataFormatLimits();
    limits.maxMapCells = 1 << 16;
    limits.maxMapColumns = 1 << 12;
    SetDataFormatLimits(limits);
    // In the working folder rather than the shared temporary folder: a name
    // the player does not find is looked up in any case at every level of its
    // path, and a busy temporary folder then costs a listing of it per miss.
    const std::string folder = std::filesystem::current_path().string() + "/fuzz-map-section/";
    std::filesystem::create_directories(folder + "MapData");
    DataFolder = DataFolderPath = folder;
    MapData map;
    map.header.width = 4;
    map.header.height = 3;
    for (TileLayer& layer : map.layers) layer.assign(4, std::vector<int32_t>(3, 100000));
    gamegen::WriteFileBytes(folder + "MapData/a.mps",
                            gamegen::BuildMapFile(map, gamegen::FileForm::Plain, gamegen::TextEncoding::Utf8));
    gamegen::AddDatabaseType(SystemDatabase, "maps", {{"file", 2}});
    gamegen::AddDatabaseRow(SystemDatabase, 0, "", {}, {"MapData/a.mps"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Prepare();
    static constexpr int16_t kVersions[] = {99, 100, 105, 110, 114, 115, 137, 138, 140};
    SaveBuffer save;
    save.version = kVersions[data[0] % 9];
    save.utf8 = (data[0] & 0x80) == 0;
    const bool setUp = (data[1] & 1) != 0;
    save.bytes.assign(data + 2, data + size);
    Game_Map map;
    map.RestoreFromSave(save, setUp);
    ApplyFarViewText(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    return 0;
}
