/*
 * Holds the sound output's global state and the reference-counted sample blocks, each a single
 * allocation with its header in front, so buffers can share samples and the last release frees
 * everything.
 */
#include "Source/Library/Main/Windows/DxSoundWinBuffer.h"

#include "Source/Library/Main/DxMemory.h"

namespace VoDov {

SoundOutputState SoundOutput;

// ---- sample blocks ----

WaveDataBlock* AllocWaveData(int32_t size, int32_t withSecondArea) {
    if (size < 0) return nullptr;
    // The spare bytes cover the lead-in and alignment. For size 100 with a second area, data2
    // starts at most 146 bytes in, leaving at least 218 of 364.
    size_t total = withSecondArea ? 3 * static_cast<size_t>(size) + 64 : static_cast<size_t>(size) + 32;
    auto* raw = static_cast<uint8_t*>(AllocTaggedZeroed(sizeof(WaveDataBlock) + total, __FILE__, __LINE__));
    if (raw == nullptr) return nullptr;
    auto* block = reinterpret_cast<WaveDataBlock*>(raw);
    uint8_t* area = raw + sizeof(WaveDataBlock);
    uintptr_t first = (reinterpret_cast<uintptr_t>(area) + 16 + 15) & ~static_cast<uintptr_t>(15);
    block->data = reinterpret_cast<uint8_t*>(first);
    block->data2 = nullptr;
    if (withSecondArea) {
        uintptr_t second = (first + static_cast<uintptr_t>(size) + 15) & ~static_cast<uintptr_t>(15);
        block->data2 = reinterpret_cast<uint8_t*>(second);
    }
    block->size = size;
    block->refCount = 1;
    return block;
}

void RetainWaveData(WaveDataBlock* block) {
    if (block != nullptr) ++block->refCount;
}

void ReleaseWaveData(WaveDataBlock* block) {
    if (block == nullptr) return;
    // The samples lie in the same allocation, so this frees them too.
    if (--block->refCount <= 0) FreeTagged(block);
}

}  // namespace VoDov
