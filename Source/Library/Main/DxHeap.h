// The library heap: a two-level segregated-fit allocator over memory areas taken
// from the system on demand. Every block carries a tag in front of the user data
// (magic, caller's source name and line, running ID, time stamp, sizes) and is
// fenced by 16 bytes of 0xAA on both sides, so wrong pointers, double frees and
// overruns are caught and reported with the culprit's origin.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxThread.h"

namespace VoDov {

struct Heap;
struct HeapMemInfo;

inline constexpr int32_t HEAP_STRATEGY_TLSF = 1;
inline constexpr size_t HEAP_GUARD_SIZE = 16;
inline constexpr uint8_t HEAP_GUARD_BYTE = 0xAA;

// MemTag flags.
inline constexpr uint8_t MEMTAG_LINE_HIGH_MASK = 0x03;  // line bits 16-17
inline constexpr uint8_t MEMTAG_USED = 0x04;
inline constexpr uint8_t MEMTAG_HAS_NEXT = 0x08;  // a next block follows in the same area
inline constexpr uint8_t MEMTAG_HAS_PREV = 0x10;  // a previous block precedes in the same area

// The head of every block. Block addresses and sizes are multiples of 16.
struct alignas(16) MemTag {
    char Magic[4];  // "DMEM"
    char Name[18];  // the source path, or its last 17 characters; "NoName"; "Free"
    uint8_t Flags;
    uint8_t FLI;
    uint8_t SLI;
    uint8_t IDHigh;  // ID bits 16-23
    uint16_t IDLow;  // ID bits 0-15
    uint16_t Time;
    uint16_t LineLow;  // line bits 0-15
    size_t Size;       // whole block: tag, alignment gap, user data, back guard, slack
    uint8_t* UserAddress;
    size_t UserSize;
    MemTag* Prev;  // block list
    MemTag* Next;
    MemTag* ListPrev;  // free blocks: class list; used blocks: used list
    MemTag* ListNext;
    Heap* OwnerHeap;
    HeapMemInfo* UseHeapMem;
    int64_t Reserved;
    uint8_t FrontGuard[HEAP_GUARD_SIZE];
};

// One area taken from the system (or given at initialisation), described by a
// record at its start rounded up to 16.
struct HeapMemInfo {
    uint8_t* Base;
    size_t AreaSize;
    uint8_t* AlignedStart;
    size_t UsableSize;
    uint8_t* FirstBlockAddress;
    size_t BlockSpace;
    int32_t UseMemTagCount;
    int32_t Flags;  // bit 0: came from the system routines, handed back on release
    MemTag* FirstBlock;
    HeapMemInfo* PrevArea;
    HeapMemInfo* NextArea;
    alignas(8) uint8_t SystemInfo[32];
};

using HeapSystemAllocRoutine = int32_t (*)(intptr_t parameter, void* systemInfo, size_t size);
using HeapSystemAddressRoutine = void* (*)(intptr_t parameter, void* systemInfo);
using HeapSystemSizeRoutine = size_t (*)(intptr_t parameter, void* systemInfo);
using HeapSystemFreeRoutine = void (*)(intptr_t parameter, void* systemInfo);

// Everything of a heap but its lock; cleared whole by initialisation and end.
struct HeapFields {
    int32_t AutoGrow;
    size_t AutoGrowSize;
    intptr_t UserParameter;
    HeapSystemAllocRoutine SystemAlloc;
    HeapSystemAddressRoutine SystemAddress;
    HeapSystemSizeRoutine SystemSize;
    HeapSystemFreeRoutine SystemFree;
    int32_t Strategy;
    uint32_t Aligned;
    uint32_t IDCounter;
    int32_t Clock;
    int32_t UseSeparateInfo;
    HeapMemInfo* FirstArea;  // newest first
    int32_t FreeTagNum;
    size_t TotalFreeSize;
    MemTag* FirstTag;  // every block of every area
    MemTag* LastTag;
    int32_t UseTagNum;
    size_t TotalUseSize;
    MemTag* FirstUseTag;  // used blocks in block-list order
    MemTag* LastUseTag;
    uint32_t FirstLevelBitmap;
    uint32_t SecondLevelBitmap[32];
    MemTag* FreeLists[32][32];
    // Set once damage was found: the heap then refuses all further work rather
    // than walk lists it cannot trust.
    int32_t Corrupt;
};

struct Heap : HeapFields {
    TracedCriticalSection Lock;
    // Set by an owner that holds a lock of its own around every call on this
    // heap: the heap's lock is then left alone. Kept by initialisation.
    bool GuardedByOwner = false;
};

int32_t Heap_Initialize(Heap* heap, int32_t strategy, uint32_t alignment, int32_t autoGrow, size_t autoGrowSize,
                        intptr_t userParameter, HeapSystemAllocRoutine systemAlloc,
                        HeapSystemAddressRoutine systemAddress, HeapSystemSizeRoutine systemSize,
                        HeapSystemFreeRoutine systemFree, void* initialMemory, size_t initialSize);
void* Heap_Alloc(Heap* heap, size_t size, uint32_t alignment, const char* path, int32_t line);
int32_t FreeMemory(void* userPointer);
void* ReallocMemory(void* userPointer, size_t size, uint32_t alignment, const char* path, int32_t line);
// The block's user size; 0 when the pointer is no live block of a heap.
size_t GetAllocSize(void* userPointer);
int32_t HeapErrorCheck(Heap* heap);
int32_t Heap_DumpUsed(Heap* heap);
int32_t Heap_PrintTag(void* userPointer);
int32_t Heap_AddMemory(Heap* heap, size_t size);
int32_t SubHeapMemory(Heap* heap, void* areaBase);
int32_t Heap_SetClock(Heap* heap, int32_t value);
int32_t Heap_Terminate(Heap* heap);

// System routines of the library's heaps, over the platform's virtual memory.
int32_t SystemAreaAlloc(intptr_t parameter, void* systemInfo, size_t size);
void SystemAreaFree(intptr_t parameter, void* systemInfo);
void* SystemAreaAddress(intptr_t parameter, void* systemInfo);
size_t SystemAreaSize(intptr_t parameter, void* systemInfo);

}  // namespace VoDov
