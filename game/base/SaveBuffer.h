// The save buffer: the in-memory image of a save file, written by the save
// writers and read by the save readers of every floor.
// Minimal stand-in until the full save lands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SaveBuffer {
    std::vector<uint8_t> bytes;  // written bytes, or the save file being read
    size_t position = 0;         // read / write position
    bool overrun = false;        // a bounds-checked read would have passed the end
    bool counting = false;       // counting pass: writers only advance the position
    bool utf8 = true;            // the save's texts are UTF-8 (else in the data code page)
    int16_t version = 0;         // format version of the save being read

    void WriteBytes(const void* data, size_t n);
    void WriteByte(uint8_t v) { WriteBytes(&v, 1); }
    void WriteInt32(int32_t v);

    // Each read first tests that its bytes lie inside the buffer; when they do
    // not, it raises the overrun flag and returns false.
    bool ReadByte(uint8_t& value);
    bool ReadInt32(int32_t& value);
    size_t Remaining() const { return position < bytes.size() ? bytes.size() - position : 0; }
};
