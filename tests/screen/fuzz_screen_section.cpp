// Reads screen-state save sections from arbitrary bytes: the first byte picks
// the format version and whether texts are in the data code page.
#include <cstddef>
#include <cstdint>

#include "game/base/SaveBuffer.h"
#include "game/screen/ScreenState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int16_t kVersions[] = {90, 96, 97, 100, 104, 109, 119, 124, 125, 132, 137, 138};
    SaveBuffer save;
    save.version = kVersions[data[0] % (sizeof kVersions / sizeof kVersions[0])];
    save.utf8 = (data[0] & 0x80) == 0;
    save.bytes.assign(data + 1, data + size);
    ScreenState state;
    if (state.ReadFromSave(save)) {
        // What was read writes back out.
        SaveBuffer out;
        state.WriteToSave(out);
        state.UpdateTone();
    }
    state.filterWorkScreen = -1;
    return 0;
}
