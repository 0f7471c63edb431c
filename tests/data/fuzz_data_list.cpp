// Fuzz target: the data list file reader.
#include "FuzzSupport.h"
#include "game/data/GameDataList.h"

// Traps when the reader accepts an input yet yields an extension index above 7 or a key text over
// 127 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    GameDataListContent content;
    if (ParseGameDataList(image, content) && (content.extensionIndex > 7 || content.keyText.size() > 127))
        __builtin_trap();
    return 0;
}
