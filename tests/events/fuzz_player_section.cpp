// Reads a player section from bytes (the first byte picks the save version),
// writes it again and reads that back, then walks the player and its
// followers for some frames on a small map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/base/SaveBuffer.h"
#include "game/map/Game_Map.h"
#include "tests/characters/FuzzMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzzmap::Prepare("fuzz-player-section");
    fuzzmap::ResetMap();
    static constexpr int16_t kVersions[] = {112, 120, 133, 137, 138, 140};
    SaveBuffer save;
    save.version = kVersions[data[0] % 6];
    save.bytes.assign(data + 1, data + size);
    Game_Player& p = GamePlayer;
    if (!p.ReadFromSave(save)) return 0;

    // The writer always writes the current layout.
    SaveBuffer out;
    p.WriteToSave(out);
    SaveBuffer back;
    back.bytes = out.bytes;
    back.version = kSaveFormatVersion;
    Game_Player r;
    if (!r.ReadFromSave(back) || r.x != p.x || r.moveHistory != p.moveHistory ||
        r.followers.size() != p.followers.size() ||
        (!p.followers.empty() && r.followers[p.followers.size() - 1].x != p.followers[p.followers.size() - 1].x) ||
        r.slideHistoryX != p.slideHistoryX)
        std::abort();

    for (int frame = 0; frame < 12; ++frame) {
        p.MoveInDirection(frame % 2 ? 6 : 2, true);
        if (frame == 5) p.SlideByPixels(7, -3);
        p.Update(true, true);
    }
    return 0;
}
