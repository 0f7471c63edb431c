// Reads any bytes as a replay record's save section.
#include "game/shell/Random.h"
#include "game/shell/SaveBuffer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaveBuffer buffer;
    buffer.Data = data;
    buffer.Size = size;
    ReplayState record;
    bool read = record.ReadFromSave(buffer);
    if (read == buffer.Overrun || record.Codes.size() != record.Values.size()) __builtin_trap();
    return 0;
}
