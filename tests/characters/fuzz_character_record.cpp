// Reads a character save record from bytes (the first byte picks the save
// version), then uses what was read: a few steps, a jump and frames, and a
// write and read back that must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzMap.h"
#include "game/base/SaveBuffer.h"
#include "game/map/Game_Character.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzzmap::Prepare("fuzz-character-record");
    fuzzmap::ResetMap();
    static constexpr int16_t kVersions[] = {99, 100, 111, 112, 115, 120, 133, 137, 138, 140};
    SaveBuffer save;
    save.version = kVersions[data[0] % 10];
    save.utf8 = (data[0] & 0x80) == 0;
    save.bytes.assign(data + 1, data + size);
    Game_Character c;
    if (!c.ReadFromSave(save)) return 0;

    SaveBuffer out;
    c.WriteToSave(out);
    SaveBuffer back;
    back.bytes = out.bytes;
    back.version = 140;
    back.utf8 = true;
    Game_Character r;
    if (!r.ReadFromSave(back) || r.x != c.x || r.y != c.y || r.graphicName != c.graphicName ||
        r.numberList != c.numberList || r.route.commands.size() != c.route.commands.size() || r.stepSize != c.stepSize)
        std::abort();
    // The colour timer as the sprite draws it: running or not, and a running
    // one with its colour and frames.
    const bool flashing = c.flashRemaining > 0;
    if ((r.flashRemaining > 0) != flashing ||
        (flashing && (r.flashColour != c.flashColour || r.flashDuration != c.flashDuration ||
                      r.flashRemaining != c.flashRemaining)))
        std::abort();
    // A second round gives the same bytes.
    SaveBuffer again;
    r.WriteToSave(again);
    if (again.bytes != out.bytes) std::abort();

    for (int d : {2, 4, 6, 8, 1, 9}) c.MoveInDirection(d, true);
    c.Jump(1, -1);
    c.SlideByPixels(5, -3);
    for (int frame = 0; frame < 8; ++frame) {
        c.RunMoveRoute();
        c.Update();
    }
    return 0;
}
