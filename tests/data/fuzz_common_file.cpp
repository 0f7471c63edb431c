// Fuzz target: the ".common" import reader.
#include "FuzzSupport.h"
#include "game/data/CommonEvent.h"

// Imports the input as one image, then empties the global table so the next input starts clean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceMessageBoxes();
    std::vector<uint8_t> image(data, data + size);
    ImportCommonEventImage(image, 1);
    CommonEventTable.clear();
    return 0;
}
