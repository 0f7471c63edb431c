// Fuzz target: the map file reader.
#include "FuzzSupport.h"
#include "game/data/MapData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceMessageBoxes();
    ReadBothForms(data, size, [](std::vector<uint8_t>& image) {
        MapData map;
        if (ParseMapFile(image, map, "fuzz.mps", "fuzz/fuzz.mps")) FindEventIndexById(map, 0);
    });
    return 0;
}
