// Fuzz target: the map file reader.
#include "FuzzSupport.h"
#include "game/data/DataSettings.h"
#include "game/data/MapData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool limited = [] {
        // A map without a tile block is filled with empty tiles up to the
        // cell cap: at the game's 2M cells every such input would fill 24 MB
        // twice. Smaller caps take the same paths, refusals included.
        DataFormatLimits limits = GetDataFormatLimits();
        limits.maxMapCells = 1 << 16;
        limits.maxMapColumns = 1 << 12;
        SetDataFormatLimits(limits);
        return true;
    }();
    (void)limited;
    SilenceMessageBoxes();
    ReadBothForms(data, size, [](std::vector<uint8_t>& image) {
        MapData map;
        if (ParseMapFile(image, map, "fuzz.mps", "fuzz/fuzz.mps")) FindEventIndexById(map, 0);
    });
    return 0;
}
