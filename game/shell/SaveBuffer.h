// The in-memory image of a save file that the save readers read from.
// Minimal stand-in until the full save manager lands.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveBuffer {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Position = 0;
    bool Overrun = false;

    // Each read first tests that its bytes lie inside the buffer; when they do
    // not, it raises the overrun flag and returns false.
    bool ReadByte(uint8_t& value) {
        if (Position >= Size) return Fail();
        value = Data[Position++];
        return true;
    }
    bool ReadInt32(int32_t& value) {
        if (Position > Size || Size - Position < 4) return Fail();
        const uint8_t* p = Data + Position;
        value = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        Position += 4;
        return true;
    }
    size_t Remaining() const { return Position < Size ? Size - Position : 0; }

private:
    bool Fail() {
        Overrun = true;
        return false;
    }
};
