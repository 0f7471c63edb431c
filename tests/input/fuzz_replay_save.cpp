// Reads any bytes as a replay record's save section, then plays what was
// read for a bounded number of passes.
#include "game/base/ErrorLogHook.h"
#include "game/base/Random.h"
#include "game/base/SaveBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The playback's seed checks and its end are reported as errors.
    ErrorLogHook = [](const std::string&) {};
    SaveBuffer buffer;
    buffer.bytes.assign(data, data + size);
    ReplayState record;
    bool read = record.ReadFromSave(buffer);
    if (read == buffer.overrun || record.Codes.size() != record.Values.size()) __builtin_trap();
    if (!read) return 0;

    CurrentReplay = record;
    ReplayPlayback = true;
    ReplayPlaybackStopped = false;
    StartReplayPass();
    uint8_t keys[8];
    for (int pass = 0; pass < 4096 && !ReplayPlaybackStopped; ++pass) {
        PlayReplayFrame(&keys[0], &keys[1], &keys[2], &keys[3], &keys[4], &keys[5], &keys[6], &keys[7]);
        for (uint8_t key : keys)
            if (key > 1) __builtin_trap();
        Random(0, 0);
    }
    ReplayPlayback = false;
    CurrentReplay = ReplayState();
    return 0;
}
