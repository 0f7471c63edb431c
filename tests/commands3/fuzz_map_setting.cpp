// Map-setting and copy texts from bytes: the parser, the store with its cap,
// and the ">>" split.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/interpreter/CommandFiles.h"
#include "game/screen/ScreenState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    MapSettingText setting;
    if (ParseMapSetting(text, setting)) {
        StoreMapSetting(setting);
        if (GameScreenState.mapImageTiles.size() > static_cast<size_t>(kMaxMapSettingNumber) + 2) __builtin_trap();
    }
    std::string source, destination;
    if (SplitCopyText(text, source, destination) && source.size() + destination.size() + 2 > text.size())
        __builtin_trap();
    GameScreenState.mapImageTiles.clear();
    return 0;
}
