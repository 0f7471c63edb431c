// Fuzz target: the "BasicData/CommonEvent.dat" reader.
#include "FuzzSupport.h"
#include "game/data/CommonEvent.h"

// Parses each image that ReadBothForms makes from the input, emptying the global event table so no
// events carry over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceMessageBoxes();
    ReadBothForms(data, size, [](std::vector<uint8_t>& image) {
        ParseCommonEvents(image, "fuzz/CommonEvent.dat");
        CommonEventTable.clear();
    });
    return 0;
}
