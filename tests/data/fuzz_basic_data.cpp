// Fuzz target: the "Game.dat" reader.
#include "FuzzSupport.h"
#include "game/data/BasicData.h"

// Sets a fresh BasicData to its defaults, then parses the input over it; any parse result is
// accepted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceMessageBoxes();
    std::vector<uint8_t> image(data, data + size);
    BasicData basic;
    ConstructBasicDataDefaults(basic);
    ParseBasicData(image, basic, true);
    return 0;
}
