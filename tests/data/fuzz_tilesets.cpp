// Fuzz target: the tileset file reader.
#include "FuzzSupport.h"
#include "game/data/Tileset.h"

// Parses each image that ReadBothForms makes into its own one-element tileset list, so images
// cannot affect each other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceMessageBoxes();
    ReadBothForms(data, size, [](std::vector<uint8_t>& image) {
        std::vector<Tileset> list(1);
        ParseTilesets(image, "fuzz", list);
    });
    return 0;
}
