/*
 * Keeps bytes in arrival order in one circular block: growing moves the held bytes to the start of
 * a larger block, and taking copies them out from the read position. DataSize decides how much is
 * held, because the two positions are equal both when the buffer is empty and when it is full.
 */
#include "Source/Library/Main/DxRingBuffer.h"

#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemory.h"

namespace VoDov {

namespace {

// A position equal to Capacity means the same place as 0. Taking may leave ReadPosition there, so
// growing and taking fold both positions before using them.
void WrapPositions(RingBuffer* ring) {
    if (ring->ReadPosition == ring->Capacity) ring->ReadPosition = 0;
    if (ring->WritePosition == ring->Capacity) ring->WritePosition = 0;
}

}  // namespace

int32_t InitRingBuffer(RingBuffer* ring) {
    *ring = RingBuffer{};
    return 0;
}

int32_t GrowRingBuffer(RingBuffer* ring, int32_t bytes) {
    WrapPositions(ring);
    // Summed in 64 bits, so a large request cannot overflow and look as if it fitted.
    if (static_cast<int64_t>(ring->Capacity) >= static_cast<int64_t>(ring->DataSize) + bytes) return 0;

    // With 1000 bytes held and 500 asked for, this gives 1500 + 500 + 1000 = 3000. The slack keeps
    // small additions from reallocating each time.
    const int64_t wanted = static_cast<int64_t>(ring->DataSize) * 3 / 2 + bytes + 1000;
    uint8_t* storage = nullptr;
    if (wanted <= INT32_MAX) storage = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(wanted), __FILE__, __LINE__));
    if (storage == nullptr) {
        // The old storage and its data stay; the caller sees the failure.
        LogFormatWide(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", static_cast<int32_t>(wanted));
        return -1;
    }

    if (ring->DataSize > 0) {
        // Bytes from the read position to the end of the block. With Capacity 10, ReadPosition 7
        // and DataSize 5, 3 bytes come from index 7 and the other 2 from index 0.
        const int32_t first = ring->Capacity - ring->ReadPosition;
        if (first >= ring->DataSize) {
            CopyBytes(storage, ring->Buffer + ring->ReadPosition, static_cast<size_t>(ring->DataSize));
        } else {
            CopyBytes(storage, ring->Buffer + ring->ReadPosition, static_cast<size_t>(first));
            CopyBytes(storage + first, ring->Buffer, static_cast<size_t>(ring->DataSize - first));
        }
    }
    if (ring->Buffer != nullptr) FreeTagged(ring->Buffer);
    ring->Buffer = storage;
    ring->Capacity = static_cast<int32_t>(wanted);
    ring->ReadPosition = 0;
    ring->WritePosition = ring->DataSize;
    return 0;
}

int32_t TakeFromRingBuffer(RingBuffer* ring, void* destination, int32_t count, int32_t peek) {
    WrapPositions(ring);
    if (count < 0 || ring->DataSize < count) return -1;
    auto* out = static_cast<uint8_t*>(destination);
    int32_t next;
    // A read ending exactly at Capacity is not split; it leaves the position at Capacity for the
    // next call to fold.
    if (ring->ReadPosition + count > ring->Capacity) {
        const int32_t first = ring->Capacity - ring->ReadPosition;
        CopyBytes(out, ring->Buffer + ring->ReadPosition, static_cast<size_t>(first));
        CopyBytes(out + first, ring->Buffer, static_cast<size_t>(count - first));
        next = ring->ReadPosition + count - ring->Capacity;
    } else {
        if (count > 0) CopyBytes(out, ring->Buffer + ring->ReadPosition, static_cast<size_t>(count));
        next = ring->ReadPosition + count;
    }
    if (!peek) {
        ring->ReadPosition = next;
        ring->DataSize -= count;
    }
    return 0;
}

int32_t ReleaseRingBuffer(RingBuffer* ring) {
    if (ring->Buffer != nullptr) FreeTagged(ring->Buffer);
    *ring = RingBuffer{};
    return 0;
}

}  // namespace VoDov
