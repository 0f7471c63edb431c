// Minimal stand-in until the full save lands.
#include "game/save/SaveBuffer.h"

#include <cstring>

void SaveBuffer::WriteBytes(const void* data, size_t n) {
    if (!counting) {
        // Grows only when the write passes the end, so rewriting at an earlier position keeps the
        // bytes after it.
        if (bytes.size() < position + n) bytes.resize(position + n);
        if (n > 0) std::memcpy(bytes.data() + position, data, n);
    }
    position += n;
}

void SaveBuffer::WriteInt32(int32_t v) {
    // Lowest byte first on any host: 258 becomes 2, 1, 0, 0.
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    WriteBytes(b, 4);
}
