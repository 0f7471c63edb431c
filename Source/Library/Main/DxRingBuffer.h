// A growable circular byte buffer (received socket data, streamed sound).
// Producers add n bytes by first growing the buffer by n, then copying at the
// write position (wrapping at the capacity), advancing the write position
// modulo the capacity and adding n to the data size.
#pragma once

#include <cstdint>

namespace VoDov {

struct RingBuffer {
    uint8_t* Buffer;        // tracked allocation of Capacity bytes, or null
    int32_t ReadPosition;   // the oldest byte
    int32_t WritePosition;  // where the next byte goes
    int32_t DataSize;       // bytes held
    int32_t Capacity;
};

// Clears every field (no storage). 0.
int32_t InitRingBuffer(RingBuffer* ring);
// Makes room for bytes more; 0, or -1 when the storage cannot grow (the held
// data then stays as it was).
int32_t GrowRingBuffer(RingBuffer* ring, int32_t bytes);
// Copies count bytes from the read position and, unless peek, removes them.
// -1 (nothing changed) when fewer than count bytes are held.
int32_t TakeFromRingBuffer(RingBuffer* ring, void* destination, int32_t count, int32_t peek);
// Frees the storage and clears the record. 0.
int32_t ReleaseRingBuffer(RingBuffer* ring);

}  // namespace VoDov
