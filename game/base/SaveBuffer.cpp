// Minimal stand-in until the full save lands.
#include "game/base/SaveBuffer.h"

#include <cstring>

void SaveBuffer::WriteBytes(const void* data, size_t n) {
    if (!counting) {
        if (bytes.size() < position + n) bytes.resize(position + n);
        if (n > 0) std::memcpy(bytes.data() + position, data, n);
    }
    position += n;
}

void SaveBuffer::WriteInt32(int32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    WriteBytes(b, 4);
}

bool SaveBuffer::ReadByte(uint8_t& value) {
    if (position >= bytes.size()) {
        overrun = true;
        return false;
    }
    value = bytes[position++];
    return true;
}

bool SaveBuffer::ReadInt32(int32_t& value) {
    if (Remaining() < 4) {
        overrun = true;
        return false;
    }
    const uint8_t* p = bytes.data() + position;
    value = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    position += 4;
    return true;
}
