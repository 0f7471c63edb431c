// Reads any bytes as a replay record's save section.
#include "game/base/Random.h"
#include "game/base/SaveBuffer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaveBuffer buffer;
    buffer.bytes.assign(data, data + size);
    ReplayState record;
    bool read = record.ReadFromSave(buffer);
    if (read == buffer.overrun || record.Codes.size() != record.Values.size()) __builtin_trap();
    return 0;
}
