#include "Source/Library/Main/DxHeap.h"

#include <bit>
#include <cstring>
#include <new>

#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxPrintf.h"
#include "Source/Platform/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define VODOV_HEAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VODOV_HEAP_POISON 1
#endif
#endif
#if defined(VODOV_HEAP_POISON)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define VODOV_HEAP_RAW __attribute__((no_sanitize("address")))
#else
#define VODOV_HEAP_RAW
#endif

namespace VoDov {
namespace {

constexpr char Magic[4] = {'D', 'M', 'E', 'M'};
constexpr uint32_t IdMask = 0xFFFFFF;
// The int32 just before the user data holds its distance from the tag.
constexpr size_t OffsetSlot = sizeof(int32_t);
// With the default alignment the user data starts here.
constexpr size_t DefaultUserOffset = (sizeof(MemTag) + OffsetSlot + 15) / 16 * 16;
// A free remainder is split off only when it can hold a tag, 16 bytes of data,
// a back guard and 16 bytes to spare.
constexpr size_t MinBlockSize = DefaultUserOffset + 16 + HEAP_GUARD_SIZE + 16;
constexpr size_t AreaInfoSize = sizeof(HeapMemInfo);
// Sizes whose class would lie past the last first level are refused early.
constexpr size_t MaxClassSize = size_t{1} << 32;
constexpr uint32_t MaxAlignment = 1u << 24;
constexpr size_t GrowStep = 1048576;
constexpr size_t MinAreaSize = 1048592;
// An empty area larger than this goes back to the system at once rather than
// stay as the spare: one rare huge block would otherwise keep its whole area
// mapped (and, under the sanitizers, its shadow written and its pages scanned
// for pointers) for the rest of the run.
constexpr size_t SpareAreaLimit = size_t{128} << 20;

static_assert(sizeof(MemTag) % 16 == 0, "tags keep blocks 16-aligned");
static_assert(MinBlockSize >= 32, "class indexes need at least 32 bytes");

inline uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
inline uint8_t* Bytes(MemTag* tag) { return reinterpret_cast<uint8_t*>(tag); }
inline uint8_t* At(uintptr_t address) { return reinterpret_cast<uint8_t*>(address); }

inline size_t AlignUp(size_t value, size_t a) {
    return (a & (a - 1)) == 0 ? (value + a - 1) & ~(a - 1) : (value + a - 1) / a * a;
}
inline size_t AlignDown(size_t value, size_t a) { return (a & (a - 1)) == 0 ? value & ~(a - 1) : value / a * a; }

inline void Classify(size_t size, uint32_t& fli, uint32_t& sli) {
    fli = static_cast<uint32_t>(std::bit_width(size)) - 1;
    sli = static_cast<uint32_t>((size - (size_t{1} << fli)) >> (fli - 5));
}

inline uint8_t* BackGuard(MemTag* tag) { return Bytes(tag) + tag->Size - HEAP_GUARD_SIZE; }

// Under AddressSanitizer the heap tells the sanitizer what a caller may touch:
// the user data of used blocks and the tags in front of blocks are open; the
// guards, the gap before the user data, the slack after it and all free space
// are poisoned, so an overrun is reported at the faulting access rather than
// at the next guard check. The heap's own reads and writes of poisoned bytes
// (guards, the offset slot, the dump's data bytes) go through the raw byte
// routines below, which the sanitizer does not watch.
constexpr size_t TagHeadSize = offsetof(MemTag, FrontGuard);

inline void Poison([[maybe_unused]] const void* address, [[maybe_unused]] size_t size) {
#if defined(VODOV_HEAP_POISON)
    ASAN_POISON_MEMORY_REGION(address, size);
#endif
}

inline void Unpoison([[maybe_unused]] const void* address, [[maybe_unused]] size_t size) {
#if defined(VODOV_HEAP_POISON)
    ASAN_UNPOISON_MEMORY_REGION(address, size);
#endif
}

// Without the sanitizer nothing is poisoned: the plain library routines do.
#if defined(VODOV_HEAP_POISON)
VODOV_HEAP_RAW void RawFill(uint8_t* to, uint8_t value, size_t size) {
    volatile uint8_t* out = to;
    for (size_t i = 0; i < size; ++i) out[i] = value;
}

VODOV_HEAP_RAW void RawCopy(void* to, const void* from, size_t size) {
    volatile uint8_t* out = static_cast<uint8_t*>(to);
    const volatile uint8_t* in = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i < size; ++i) out[i] = in[i];
}
#else
inline void RawFill(uint8_t* to, uint8_t value, size_t size) { std::memset(to, value, size); }
inline void RawCopy(void* to, const void* from, size_t size) { std::memcpy(to, from, size); }
#endif

// Everything of a free block but its tag is closed.
void SealFree(MemTag* tag) { Poison(tag->FrontGuard, tag->Size - TagHeadSize); }

// The free block split off behind a taken one lay inside a free block, so its
// body is closed already: only what its new tag opened beyond the head closes
// again. Sealing the whole rest would write the shadow of all the area's free
// space on every allocation.
void SealSplit(MemTag* tag) { Poison(tag->FrontGuard, sizeof(MemTag) - TagHeadSize); }

// A used block opens only its user data.
void SealUsed(MemTag* tag) {
    Poison(tag->FrontGuard, tag->Size - TagHeadSize);
    Unpoison(tag->UserAddress, tag->UserSize);
}

// A new tag is about to be written where free space lay.
void OpenTag(uint8_t* address) { Unpoison(address, sizeof(MemTag)); }

// The areas are mapped outside the sanitizer's own heap: leak checking scans
// them for pointers (only the open bytes, the user data of live blocks), and
// an area handed back leaves no poison behind for whatever is mapped there next.
void WatchArea([[maybe_unused]] uint8_t* base, [[maybe_unused]] size_t size) {
#if defined(VODOV_HEAP_POISON)
    __lsan_register_root_region(base, size);
#endif
}

void ForgetArea([[maybe_unused]] uint8_t* base, [[maybe_unused]] size_t size) {
#if defined(VODOV_HEAP_POISON)
    __lsan_unregister_root_region(base, size);
    Unpoison(base, size);
#endif
}

void WriteGuards(MemTag* tag) {
    RawFill(tag->FrontGuard, HEAP_GUARD_BYTE, HEAP_GUARD_SIZE);
    RawFill(BackGuard(tag), HEAP_GUARD_BYTE, HEAP_GUARD_SIZE);
}

#if defined(VODOV_HEAP_POISON)
VODOV_HEAP_RAW bool GuardsIntact(MemTag* tag) {
    const volatile uint8_t* front = tag->FrontGuard;
    const volatile uint8_t* back = BackGuard(tag);
    for (size_t i = 0; i < HEAP_GUARD_SIZE; ++i)
        if (front[i] != HEAP_GUARD_BYTE || back[i] != HEAP_GUARD_BYTE) return false;
    return true;
}
#else
bool GuardsIntact(MemTag* tag) {
    static_assert(HEAP_GUARD_SIZE == 16, "two words per guard");
    constexpr uint64_t pattern = 0x0101010101010101ull * HEAP_GUARD_BYTE;
    uint64_t w[4];
    std::memcpy(w, tag->FrontGuard, 16);
    std::memcpy(w + 2, BackGuard(tag), 16);
    return ((w[0] ^ pattern) | (w[1] ^ pattern) | (w[2] ^ pattern) | (w[3] ^ pattern)) == 0;
}
#endif

inline bool MagicIntact(const MemTag* tag) { return std::memcmp(tag->Magic, Magic, sizeof(Magic)) == 0; }
inline bool IsUsed(const MemTag* tag) { return (tag->Flags & MEMTAG_USED) != 0; }
inline int32_t TagLine(const MemTag* tag) { return tag->LineLow | ((tag->Flags & MEMTAG_LINE_HIGH_MASK) << 16); }
inline uint32_t TagId(const MemTag* tag) { return tag->IDLow | (static_cast<uint32_t>(tag->IDHigh) << 16); }

MemTag* TagOfUserPointer(void* userPointer) {
    int32_t offset;
    RawCopy(&offset, Bytes(userPointer) - OffsetSlot, sizeof(offset));
    return reinterpret_cast<MemTag*>(Bytes(userPointer) - offset);
}

void StoreName(MemTag* tag, const char* name) {
    const size_t length = std::strlen(name);
    // The whole name when it fits 16 characters, else its last 17; the rest
    // of the field stays zero.
    const size_t kept = length <= 16 ? length : 17;
    std::memcpy(tag->Name, name + length - kept, kept);
    std::memset(tag->Name + kept, 0, sizeof(tag->Name) - kept);
}

void StampId(Heap* heap, MemTag* tag) {
    const uint32_t id = heap->IDCounter;
    heap->IDCounter = (id + 1) & IdMask;
    tag->IDLow = static_cast<uint16_t>(id);
    tag->IDHigh = static_cast<uint8_t>(id >> 16);
    tag->Time = static_cast<uint16_t>(heap->Clock);
}

void StampLine(MemTag* tag, int32_t line) {
    const uint32_t value = line < 0 ? 0 : static_cast<uint32_t>(line);
    tag->LineLow = static_cast<uint16_t>(value);
    tag->Flags = static_cast<uint8_t>((tag->Flags & ~MEMTAG_LINE_HIGH_MASK) | ((value >> 16) & MEMTAG_LINE_HIGH_MASK));
}

// A fresh free tag at address with the given size, linked nowhere yet. A block
// split off the end of another inherits that block's intact back guard.
MemTag* NewFreeTag(Heap* heap, uint8_t* address, size_t size, HeapMemInfo* area, uint8_t flags, bool backGuard) {
    OpenTag(address);
    MemTag* tag = new (address) MemTag{};
    std::memcpy(tag->Magic, Magic, sizeof(Magic));
    StoreName(tag, "Free");
    tag->Flags = flags;
    tag->OwnerHeap = heap;
    tag->UseHeapMem = area;
    tag->Size = size;
    StampId(heap, tag);
    if (backGuard) WriteGuards(tag);
    else RawFill(tag->FrontGuard, HEAP_GUARD_BYTE, HEAP_GUARD_SIZE);
    return tag;
}

void TlsfInsert(Heap* heap, MemTag* tag) {
    uint32_t f, s;
    Classify(tag->Size, f, s);
    tag->FLI = static_cast<uint8_t>(f);
    tag->SLI = static_cast<uint8_t>(s);
    heap->FirstLevelBitmap |= 1u << f;
    heap->SecondLevelBitmap[f] |= 1u << s;
    MemTag*& head = heap->FreeLists[f][s];
    tag->ListPrev = nullptr;
    tag->ListNext = head;
    if (head != nullptr) head->ListPrev = tag;
    head = tag;
}

void TlsfRemove(Heap* heap, MemTag* tag) {
    const uint32_t f = tag->FLI, s = tag->SLI;
    if (tag->ListPrev != nullptr) tag->ListPrev->ListNext = tag->ListNext;
    else heap->FreeLists[f][s] = tag->ListNext;
    if (tag->ListNext != nullptr) tag->ListNext->ListPrev = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
    if (heap->FreeLists[f][s] == nullptr) {
        heap->SecondLevelBitmap[f] &= ~(1u << s);
        if (heap->SecondLevelBitmap[f] == 0) heap->FirstLevelBitmap &= ~(1u << f);
    }
}

void LinkBlockAfter(Heap* heap, MemTag* after, MemTag* tag) {
    tag->Prev = after;
    tag->Next = after != nullptr ? after->Next : heap->FirstTag;
    if (tag->Next != nullptr) tag->Next->Prev = tag;
    else heap->LastTag = tag;
    if (after != nullptr) after->Next = tag;
    else heap->FirstTag = tag;
}

void UnlinkBlock(Heap* heap, MemTag* tag) {
    if (tag->Prev != nullptr) tag->Prev->Next = tag->Next;
    else heap->FirstTag = tag->Next;
    if (tag->Next != nullptr) tag->Next->Prev = tag->Prev;
    else heap->LastTag = tag->Prev;
    tag->Prev = tag->Next = nullptr;
}

void LinkUsed(Heap* heap, MemTag* tag) {
    MemTag* before = tag->Prev;
    while (before != nullptr && !IsUsed(before)) before = before->Prev;
    tag->ListPrev = before;
    tag->ListNext = before != nullptr ? before->ListNext : heap->FirstUseTag;
    if (tag->ListNext != nullptr) tag->ListNext->ListPrev = tag;
    else heap->LastUseTag = tag;
    if (before != nullptr) before->ListNext = tag;
    else heap->FirstUseTag = tag;
}

void UnlinkUsed(Heap* heap, MemTag* tag) {
    if (tag->ListPrev != nullptr) tag->ListPrev->ListNext = tag->ListNext;
    else heap->FirstUseTag = tag->ListNext;
    if (tag->ListNext != nullptr) tag->ListNext->ListPrev = tag->ListPrev;
    else heap->LastUseTag = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
}

void MarkCorrupt(Heap* heap) { heap->Corrupt = 1; }

// The dump line of one block, written with the log's prefix.
void PrintTag(MemTag* tag) {
    char line[512];
    const float sizeKb = static_cast<float>(tag->Size) / 1024.0f;
    const float userKb = static_cast<float>(tag->UserSize) / 1024.0f;
    int32_t n = CharCodeSNPrintf(32765, 0, 32765, 1200, line, sizeof(line),
                                 "\tsize:%10lld(%10.3fkb)  user size:%10lld(%10.3fkb)  time:%05d  file:%-26s  "
                                 "line:%-6d  ID:%-5d  addr:%08llx  data:[",
                                 static_cast<long long>(tag->Size), static_cast<double>(sizeKb),
                                 static_cast<long long>(tag->UserSize), static_cast<double>(userKb),
                                 static_cast<int>(tag->Time), tag->Name, TagLine(tag), static_cast<int>(TagId(tag)),
                                 static_cast<unsigned long long>(Addr(tag->UserAddress)));
    const size_t shown = tag->UserSize < 16 ? tag->UserSize : 16;
    // A freed block's data is poisoned; the dump still shows what lies there.
    uint8_t data[16];
    RawCopy(data, tag->UserAddress, shown);
    for (size_t i = 0; i < shown && n > 0 && static_cast<size_t>(n) + 4 < sizeof(line); ++i)
        n += CharCodeSNPrintf(32765, 0, 32765, 1200, line + n, sizeof(line) - static_cast<size_t>(n), "%02x ",
                              static_cast<unsigned>(data[i]));
    if (n > 0 && line[n - 1] == ' ') --n;
    if (n > 0 && static_cast<size_t>(n) + 3 <= sizeof(line)) {
        std::memcpy(line + n, "]\n", 3);
        LogTextCp932(line);
    }
}

// Reports damage found in one block, with its dump line.
void ReportBlock(Heap* heap, MemTag* tag, const char16_t* message) {
    LogWideText(message);
    PrintTag(tag);
    MarkCorrupt(heap);
}

void TakeBlock(Heap* heap, MemTag* block, uint8_t* user, size_t size, size_t t, const char* path, int32_t line) {
    ++heap->UseTagNum;
    ++block->UseHeapMem->UseMemTagCount;
    block->UserSize = size;
    block->UserAddress = user;
    const int32_t offset = static_cast<int32_t>(user - Bytes(block));
    RawCopy(user - OffsetSlot, &offset, sizeof(offset));
    TlsfRemove(heap, block);

    block->Flags |= MEMTAG_USED;
    std::memcpy(block->Magic, Magic, sizeof(Magic));
    StoreName(block, path != nullptr ? path : "NoName");
    block->OwnerHeap = heap;
    StampLine(block, line);
    StampId(heap, block);
    LinkUsed(heap, block);

    uint8_t* end = At(AlignUp(Addr(user) + t + HEAP_GUARD_SIZE, 16));
    const size_t rest = Addr(block) + block->Size - Addr(end);
    if (rest >= MinBlockSize) {
        MemTag* split = NewFreeTag(heap, end, rest, block->UseHeapMem,
                                   static_cast<uint8_t>(MEMTAG_HAS_PREV | (block->Flags & MEMTAG_HAS_NEXT)), false);
        LinkBlockAfter(heap, block, split);
        block->Flags |= MEMTAG_HAS_NEXT;
        TlsfInsert(heap, split);
        block->Size = static_cast<size_t>(end - Bytes(block));
        WriteGuards(block);
        SealSplit(split);
    } else {
        --heap->FreeTagNum;
    }
    heap->TotalFreeSize -= block->Size;
    heap->TotalUseSize += block->Size;
    SealUsed(block);
}

// The one empty area a heap keeps instead of handing it back at once, so that a
// block allocated and freed in turn does not map and unmap an area each time:
// every such cycle would map the area again and fault in each page it writes,
// which made a buffer filled and freed in turn hundreds of times slower than
// with malloc.
HeapMemInfo* FindSpareArea(Heap* heap, HeapMemInfo* except) {
    for (HeapMemInfo* area = heap->FirstArea; area != nullptr; area = area->NextArea)
        if (area != except && area->UseMemTagCount == 0 && (area->Flags & 1) != 0) return area;
    return nullptr;
}

void ReleaseBlock(Heap* heap, MemTag* block, bool full) {
    --heap->UseTagNum;
    --block->UseHeapMem->UseMemTagCount;
    ++heap->FreeTagNum;
    heap->TotalUseSize -= block->Size;
    heap->TotalFreeSize += block->Size;
    block->Flags &= static_cast<uint8_t>(~MEMTAG_USED);
    UnlinkUsed(heap, block);

    // The neighbours a freed block joins are closed already but for their
    // heads: only the freed block and the heads that end inside the joined
    // block are closed (sealing the whole joined block would write the shadow
    // of all the area's free space on every free).
    uint8_t* const freed = Bytes(block);
    const size_t freedSize = block->Size;
    bool joinedPrev = false;
    uint8_t* joinedNext = nullptr;
    if (full && (block->Flags & MEMTAG_HAS_PREV) != 0 && !IsUsed(block->Prev)) {
        joinedPrev = true;
        MemTag* prev = block->Prev;
        TlsfRemove(heap, prev);
        prev->Size += block->Size;
        UnlinkBlock(heap, block);
        prev->Flags = static_cast<uint8_t>((prev->Flags & ~MEMTAG_HAS_NEXT) | (block->Flags & MEMTAG_HAS_NEXT));
        --heap->FreeTagNum;
        block = prev;
    }
    if ((block->Flags & MEMTAG_HAS_NEXT) != 0 && !IsUsed(block->Next)) {
        MemTag* next = block->Next;
        joinedNext = Bytes(next);
        TlsfRemove(heap, next);
        block->Size += next->Size;
        UnlinkBlock(heap, next);
        block->Flags = static_cast<uint8_t>((block->Flags & ~MEMTAG_HAS_NEXT) | (next->Flags & MEMTAG_HAS_NEXT));
        --heap->FreeTagNum;
    }
    TlsfInsert(heap, block);
    if (joinedPrev) Poison(freed, freedSize);
    else Poison(freed + TagHeadSize, freedSize - TagHeadSize);
    if (joinedNext != nullptr) Poison(joinedNext, TagHeadSize);

    HeapMemInfo* area = block->UseHeapMem;
    if (full && area->UseMemTagCount == 0 && (area->Flags & 1) != 0) {
        if (area->AreaSize > SpareAreaLimit) {
            SubHeapMemory(heap, area->Base);
            return;
        }
        HeapMemInfo* spare = FindSpareArea(heap, area);
        if (spare == nullptr) return;  // keep this one as the spare
        // Keep the larger of the two empty areas.
        SubHeapMemory(heap, spare->AreaSize >= area->AreaSize ? area->Base : spare->Base);
    }
}

// Puts an area record at the start of [base, base + size) and its whole block
// space as one free block.
int32_t AddArea(Heap* heap, uint8_t* base, size_t size, bool fromSystem, const uint8_t* systemInfo) {
    uint8_t* aligned = At(AlignUp(Addr(base), 16));
    uint8_t* first = At(AlignUp(Addr(aligned) + AreaInfoSize, 16));
    uint8_t* end = At(AlignDown(Addr(base) + size, 16));
    if (end <= first || static_cast<size_t>(end - first) < MinBlockSize || size_t(end - first) >= MaxClassSize)
        return -1;
    auto* area = new (aligned) HeapMemInfo{};
    area->Base = base;
    area->AreaSize = size;
    area->AlignedStart = aligned;
    area->UsableSize = static_cast<size_t>(end - aligned);
    area->FirstBlockAddress = first;
    area->BlockSpace = static_cast<size_t>(end - first);
    area->Flags = fromSystem ? 1 : 0;
    if (systemInfo != nullptr) std::memcpy(area->SystemInfo, systemInfo, sizeof(area->SystemInfo));
    area->NextArea = heap->FirstArea;
    if (heap->FirstArea != nullptr) heap->FirstArea->PrevArea = area;
    heap->FirstArea = area;

    MemTag* tag = NewFreeTag(heap, first, area->BlockSpace, area, 0, true);
    area->FirstBlock = tag;
    LinkBlockAfter(heap, nullptr, tag);
    ++heap->FreeTagNum;
    heap->TotalFreeSize += tag->Size;
    TlsfInsert(heap, tag);
    WatchArea(base, size);
    SealFree(tag);
    return 0;
}

inline size_t Alignment(const Heap* heap, uint32_t alignment) {
    if (alignment == 0) return heap->Aligned;
    return alignment < 16 ? 16 : alignment;
}

// The first size of the class just above the class of size.
size_t NextClassStart(size_t size) {
    uint32_t f, s;
    Classify(size, f, s);
    return (size_t{1} << f) + (static_cast<size_t>(s) + 1) * (size_t{1} << (f - 5));
}

void* AllocLocked(Heap* heap, size_t size, size_t a, const char* path, int32_t line, bool mayGrow);

void* GrowAndAlloc(Heap* heap, size_t t, size_t search, size_t size, size_t a, const char* path, int32_t line) {
    if (heap->AutoGrow == 0) return nullptr;
    // The new area's free block must land in a class the search starts from.
    const size_t needed = NextClassStart(search);
    size_t target = t;
    do {
        target += target / 100 > GrowStep ? target / 100 : GrowStep;
    } while (target < needed);
    size_t extra = heap->AutoGrowSize;
    // The sum past the size range is no size the system can give either.
    while (Heap_AddMemory(heap, extra > SIZE_MAX - target ? SIZE_MAX : target + extra) != 0) {
        if (extra < 2 * GrowStep) return nullptr;
        extra /= 2;
    }
    return AllocLocked(heap, size, a, path, line, false);
}

void* AllocLocked(Heap* heap, size_t size, size_t a, const char* path, int32_t line, bool mayGrow) {
    if (size == 0 || heap->Corrupt != 0 || size >= MaxClassSize || a > MaxAlignment) return nullptr;
    const size_t t = AlignUp(size, a);
    const size_t search = AlignDown(t + MinBlockSize - 1 + 2 * a, a);
    if (search >= MaxClassSize) return nullptr;
    uint32_t f, s;
    Classify(search, f, s);
    if (++s == 32) {
        s = 0;
        if (++f > 31) return nullptr;
    }
    MemTag* block = heap->FreeLists[f][s];
    if (block == nullptr) {
        const uint32_t second = heap->SecondLevelBitmap[f] & (~0u << s);
        if (second != 0) {
            block = heap->FreeLists[f][std::countr_zero(second)];
        } else {
            const uint32_t first = f >= 31 ? 0 : heap->FirstLevelBitmap & (~0u << (f + 1));
            if (first == 0) return mayGrow ? GrowAndAlloc(heap, t, search, size, a, path, line) : nullptr;
            const uint32_t level = static_cast<uint32_t>(std::countr_zero(first));
            block = heap->FreeLists[level][std::countr_zero(heap->SecondLevelBitmap[level])];
        }
    }
    uint8_t* user = At(AlignUp(Addr(block) + sizeof(MemTag) + OffsetSlot, a));
    if (Addr(block) + block->Size < Addr(user) + t + HEAP_GUARD_SIZE) {
        LogFormatWide(u"TLSF カテゴリ構造エラー 2  MemTag->Size %d", static_cast<int>(block->Size));
        MarkCorrupt(heap);
        return nullptr;
    }
    TakeBlock(heap, block, user, size, t, path, line);
    return user;
}

// Checks a block handed in by a caller; reports and returns false when damaged.
bool CheckCallerBlock(Heap* heap, MemTag* tag, const char16_t* guardMessage, const char16_t* freedMessage) {
    if (!GuardsIntact(tag)) {
        ReportBlock(heap, tag, guardMessage);
        return false;
    }
    if (!IsUsed(tag)) {
        ReportBlock(heap, tag, freedMessage);
        return false;
    }
    return true;
}

}  // namespace

int32_t Heap_Initialize(Heap* heap, int32_t strategy, uint32_t alignment, int32_t autoGrow, size_t autoGrowSize,
                        intptr_t userParameter, HeapSystemAllocRoutine systemAlloc,
                        HeapSystemAddressRoutine systemAddress, HeapSystemSizeRoutine systemSize,
                        HeapSystemFreeRoutine systemFree, void* initialMemory, size_t initialSize) {
    static_cast<HeapFields&>(*heap) = HeapFields{};
    InitLock(&heap->Lock);
    heap->Strategy = strategy;
    // An alignment past the largest a block can have is kept as it is (every
    // request on it is then refused), not rounded up past the 32-bit range.
    heap->Aligned = alignment == 0             ? 16
                    : alignment > MaxAlignment ? alignment
                                               : static_cast<uint32_t>(AlignUp(alignment, 16));
    heap->AutoGrow = autoGrow;
    heap->AutoGrowSize = autoGrowSize;
    heap->UserParameter = userParameter;
    heap->SystemAlloc = systemAlloc;
    heap->SystemAddress = systemAddress;
    heap->SystemSize = systemSize;
    heap->SystemFree = systemFree;
    if (initialMemory != nullptr) AddArea(heap, Bytes(initialMemory), initialSize, false, nullptr);
    return 0;
}

void* Heap_Alloc(Heap* heap, size_t size, uint32_t alignment, const char* path, int32_t line) {
    if (!heap->GuardedByOwner) EnterLock(&heap->Lock, __FILE__, __LINE__);
    void* user = AllocLocked(heap, size, Alignment(heap, alignment), path, line, true);
    if (!heap->GuardedByOwner) LeaveLock(&heap->Lock);
    return user;
}

int32_t Heap_AddMemory(Heap* heap, size_t size) {
    // A size whose area record and rounding pass the size range cannot be had.
    if (heap->AutoGrow == 0 || size > SIZE_MAX - 31) return -1;
    const size_t areaSize = size < GrowStep ? MinAreaSize : AlignDown(size + 31, 16);
    alignas(8) uint8_t info[32] = {};
    if (heap->SystemAlloc(heap->UserParameter, info, areaSize) < 0) {
        LogWideText(u"ヒープ用メモリの確保に失敗しました\n");
        return -1;
    }
    auto* base = static_cast<uint8_t*>(heap->SystemAddress(heap->UserParameter, info));
    const size_t got = heap->SystemSize(heap->UserParameter, info);
    if (AddArea(heap, base, got, true, info) != 0) {
        heap->SystemFree(heap->UserParameter, info);
        return -1;
    }
    return 0;
}

int32_t FreeMemory(void* userPointer) {
    if (userPointer == nullptr) return 0;
    MemTag* tag = TagOfUserPointer(userPointer);
    if (!MagicIntact(tag)) {
        LogWideText(u"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、"
                    u"メモリが破壊されています\n");
        return -1;
    }
    Heap* heap = tag->OwnerHeap;
    if (!heap->GuardedByOwner) EnterLock(&heap->Lock, __FILE__, __LINE__);
    int32_t result = -1;
    if (heap->Corrupt == 0 &&
        CheckCallerBlock(heap, tag,
                         u"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが"
                         u"考えられます\n",
                         u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました\n")) {
        ReleaseBlock(heap, tag, true);
        result = 0;
    }
    if (!heap->GuardedByOwner) LeaveLock(&heap->Lock);
    return result;
}

void* ReallocMemory(void* userPointer, size_t size, uint32_t alignment, const char* path, int32_t line) {
    MemTag* tag = TagOfUserPointer(userPointer);
    if (!MagicIntact(tag)) {
        LogWideText(u"ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、"
                    u"メモリが破壊されています\n");
        return nullptr;
    }
    Heap* heap = tag->OwnerHeap;
    if (!heap->GuardedByOwner) EnterLock(&heap->Lock, __FILE__, __LINE__);
    void* result = nullptr;
    // A freed or damaged block is reported whatever the new size, so a stale
    // pointer can never mark a free block as used.
    if (size != 0 && heap->Corrupt == 0 &&
        CheckCallerBlock(heap, tag,
                         u"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したこと"
                         u"が考えられます\n",
                         u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました\n")) {
        const size_t a = Alignment(heap, alignment);
        const size_t m = AlignUp(size, a);
        uint8_t* user = tag->UserAddress;
        const size_t capacity = Addr(tag) + tag->Size - HEAP_GUARD_SIZE - Addr(user);
        const bool nextFree = (tag->Flags & MEMTAG_HAS_NEXT) != 0 && !IsUsed(tag->Next);
        if (size == tag->UserSize) {
            StoreName(tag, path != nullptr ? path : "NoName");
            StampLine(tag, line);
            StampId(heap, tag);
            result = userPointer;
        } else if (size < MaxClassSize && Addr(user) % a == 0 &&
                   (AlignDown(capacity, a) >= m || (nextFree && AlignDown(tag->Next->Size + capacity, a) >= m))) {
            // In place (only when the user data already sits on the asked alignment).
            ReleaseBlock(heap, tag, false);
            TakeBlock(heap, tag, user, size, m, path, line);
            result = user;
        } else if ((result = AllocLocked(heap, size, a, path, line, true)) != nullptr) {
            // Copy what the caller owns and the new block holds: never past the
            // new block's capacity into its back guard.
            std::memcpy(result, user, tag->UserSize < size ? tag->UserSize : size);
            FreeMemory(userPointer);
        }
    }
    if (!heap->GuardedByOwner) LeaveLock(&heap->Lock);
    return result;
}

size_t GetAllocSize(void* userPointer) {
    MemTag* tag = TagOfUserPointer(userPointer);
    if (!MagicIntact(tag) || !IsUsed(tag)) return 0;
    return tag->UserSize;
}

int32_t SubHeapMemory(Heap* heap, void* areaBase) {
    auto* area = reinterpret_cast<HeapMemInfo*>(AlignUp(Addr(areaBase), 16));
    MemTag* tag = area->FirstBlock;
    if (area->UseMemTagCount != 0) {
        LogFormatWide(u"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
                      u"HeapMemInfo->UseMemTagCount:%d",
                      area->UseMemTagCount);
        MarkCorrupt(heap);
        return -1;
    }
    if (IsUsed(tag))
        ReportBlock(heap, tag, u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした\n");
    if (tag->UseHeapMem != area) {
        LogFormatWide(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致"
                      u"しません MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
                      static_cast<unsigned long long>(Addr(tag->UseHeapMem)),
                      static_cast<unsigned long long>(Addr(area)));
        PrintTag(tag);
        MarkCorrupt(heap);
    }
    if (tag->Next != nullptr && tag->Next->UseHeapMem == area)
        ReportBlock(heap, tag, u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります\n");

    heap->TotalFreeSize -= tag->Size;
    --heap->FreeTagNum;
    UnlinkBlock(heap, tag);
    TlsfRemove(heap, tag);
    if (area->PrevArea != nullptr) area->PrevArea->NextArea = area->NextArea;
    else heap->FirstArea = area->NextArea;
    if (area->NextArea != nullptr) area->NextArea->PrevArea = area->PrevArea;
    ForgetArea(area->Base, area->AreaSize);
    if ((area->Flags & 1) != 0) {
        alignas(8) uint8_t info[32];
        std::memcpy(info, area->SystemInfo, sizeof(info));
        heap->SystemFree(heap->UserParameter, info);
    }
    return 0;
}

int32_t Heap_SetClock(Heap* heap, int32_t value) {
    heap->Clock = value & 0xFFFF;
    return 0;
}

int32_t Heap_Terminate(Heap* heap) {
    for (HeapMemInfo* area = heap->FirstArea; area != nullptr;) {
        HeapMemInfo* next = area->NextArea;
        ForgetArea(area->Base, area->AreaSize);
        if ((area->Flags & 1) != 0) {
            alignas(8) uint8_t info[32];
            std::memcpy(info, area->SystemInfo, sizeof(info));
            heap->SystemFree(heap->UserParameter, info);
        }
        area = next;
    }
    DeleteLock(&heap->Lock);
    static_cast<HeapFields&>(*heap) = HeapFields{};
    return 0;
}

int32_t Heap_DumpUsed(Heap* heap) {
    if (!heap->GuardedByOwner) EnterLock(&heap->Lock, __FILE__, __LINE__);
    for (MemTag* tag = heap->FirstUseTag; tag != nullptr; tag = tag->ListNext) PrintTag(tag);
    if (!heap->GuardedByOwner) LeaveLock(&heap->Lock);
    return 0;
}

int32_t Heap_PrintTag(void* userPointer) {
    PrintTag(TagOfUserPointer(userPointer));
    return 0;
}

int32_t HeapErrorCheck(Heap* heap) {
    if (!heap->GuardedByOwner) EnterLock(&heap->Lock, __FILE__, __LINE__);
    const int32_t result = [heap]() -> int32_t {
        auto fail = [heap](MemTag* tag, const char16_t* message) {
            if (message != nullptr) LogWideText(message);
            if (tag != nullptr) PrintTag(tag);
            MarkCorrupt(heap);
            return -1;
        };
        auto inArea = [](const MemTag* tag) {
            const HeapMemInfo* area = tag->UseHeapMem;
            return area != nullptr && Addr(tag) >= Addr(area->FirstBlockAddress) &&
                   Addr(tag) + MinBlockSize <= Addr(area->FirstBlockAddress) + area->BlockSpace;
        };
        // 1, 2: every block sound and aligned.
        for (MemTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next) {
            if (!MagicIntact(tag))
                return fail(nullptr, u"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレス"
                                     u"が渡されたか、メモリが破壊されています\n");
            if (!inArea(tag))
                return fail(tag, u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                                 u"Heap->UseSeparateInfo = FALSE\n");
            if (!GuardsIntact(tag))
                return fail(tag, u"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが"
                                 u"発生したことが考えられます\n");
        }
        for (MemTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next)
            if (Addr(tag) % 16 != 0)
                return fail(tag, u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = "
                                 u"FALSE\n");
        // 3: sizes add up.
        long long total = 0, spaces = 0;
        for (MemTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next) total += static_cast<long long>(tag->Size);
        for (HeapMemInfo* area = heap->FirstArea; area != nullptr; area = area->NextArea)
            spaces += static_cast<long long>(area->BlockSpace);
        const auto sum = static_cast<long long>(heap->TotalUseSize + heap->TotalFreeSize);
        if (total != sum) {
            LogFormatWide(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( "
                          u"Heap->TotalUseSize + Heap->TotalFreeSize ):%lld",
                          total, sum);
            return fail(nullptr, nullptr);
        }
        if (total != spaces) {
            LogFormatWide(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                          total, spaces);
            return fail(nullptr, nullptr);
        }
        // 4, 5: neighbours meet and no two free blocks touch.
        for (MemTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next) {
            if ((tag->Flags & MEMTAG_HAS_PREV) != 0 && Bytes(tag->Prev) + tag->Prev->Size != Bytes(tag)) {
                LogFormatWide(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + "
                              u"MemTag->Prev->Size ):0x%016llx  MemTag:0x%016llx",
                              static_cast<unsigned long long>(Addr(tag->Prev) + tag->Prev->Size),
                              static_cast<unsigned long long>(Addr(tag)));
                return fail(tag, nullptr);
            }
            if ((tag->Flags & MEMTAG_HAS_NEXT) != 0 && Bytes(tag) + tag->Size != Bytes(tag->Next)) {
                LogFormatWide(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( "
                              u"MemTag + MemTag->Size ):0x%016llx",
                              static_cast<unsigned long long>(Addr(tag->Next)),
                              static_cast<unsigned long long>(Addr(tag) + tag->Size));
                return fail(tag, nullptr);
            }
        }
        for (MemTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next) {
            if (IsUsed(tag)) continue;
            if ((tag->Flags & MEMTAG_HAS_PREV) != 0 && !IsUsed(tag->Prev))
                return fail(tag, u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています\n");
            if ((tag->Flags & MEMTAG_HAS_NEXT) != 0 && !IsUsed(tag->Next))
                return fail(tag, u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています\n");
        }
        // 6: the used list.
        int32_t useNum = 0;
        long long useSize = 0;
        for (MemTag* tag = heap->FirstUseTag; tag != nullptr; tag = tag->ListNext) {
            if (!IsUsed(tag))
                return fail(tag, u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました\n");
            ++useNum;
            useSize += static_cast<long long>(tag->Size);
        }
        if (useNum != heap->UseTagNum) {
            LogFormatWide(u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d",
                          useNum, heap->UseTagNum);
            return fail(nullptr, nullptr);
        }
        if (useSize != static_cast<long long>(heap->TotalUseSize)) {
            LogFormatWide(u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  "
                          u"Heap->TotalUseSize:%lld",
                          useSize, static_cast<long long>(heap->TotalUseSize));
            return fail(nullptr, nullptr);
        }
        // 7, 8: the class lists.
        int32_t freeNum = 0;
        long long freeSize = 0;
        for (uint32_t i = 0; i < 32; ++i) {
            if ((heap->FirstLevelBitmap & (1u << i)) != 0 && heap->SecondLevelBitmap[i] == 0)
                return fail(nullptr, u"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー\n");
            for (uint32_t j = 0; j < 32; ++j) {
                if ((heap->SecondLevelBitmap[i] & (1u << j)) != 0 && heap->FreeLists[i][j] == nullptr)
                    return fail(nullptr, u"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー\n");
                for (MemTag* tag = heap->FreeLists[i][j]; tag != nullptr; tag = tag->ListNext) {
                    uint32_t msb, sli;
                    Classify(tag->Size, msb, sli);
                    if (msb != i || sli != j) {
                        LogFormatWide(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  "
                                      u"SLI:%d  j:%d",
                                      msb, i, sli, j);
                        return fail(tag, nullptr);
                    }
                    if (tag->FLI != msb || tag->SLI != sli) {
                        LogFormatWide(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  "
                                      u"MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                                      tag->FLI, msb, tag->SLI, sli);
                        return fail(tag, nullptr);
                    }
                    if (IsUsed(tag))
                        return fail(tag, u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが"
                                         u"含まれていました\n");
                    ++freeNum;
                    freeSize += static_cast<long long>(tag->Size);
                }
            }
        }
        if (freeNum != heap->FreeTagNum) {
            LogFormatWide(u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d",
                          freeNum, heap->FreeTagNum);
            return fail(nullptr, nullptr);
        }
        if (freeSize != static_cast<long long>(heap->TotalFreeSize)) {
            LogFormatWide(u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  "
                          u"Heap->TotalFreeSize:%lld",
                          freeSize, static_cast<long long>(heap->TotalFreeSize));
            return fail(nullptr, nullptr);
        }
        // 9: user data aligned and leading back to its tag.
        for (MemTag* tag = heap->FirstUseTag; tag != nullptr; tag = tag->ListNext) {
            if (Addr(tag->UserAddress) % heap->Aligned != 0) {
                LogFormatWide(u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
                              u"MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                              static_cast<unsigned long long>(Addr(tag->UserAddress)), heap->Aligned);
                return fail(tag, nullptr);
            }
            if (TagOfUserPointer(tag->UserAddress) != tag)
                return fail(tag, u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                                 u"Heap->UseSeparateInfo = FALSE\n");
        }
        return 0;
    }();
    if (!heap->GuardedByOwner) LeaveLock(&heap->Lock);
    return result;
}

int32_t SystemAreaAlloc(intptr_t, void* systemInfo, size_t size) {
    void* base = Platform::VirtualAlloc(nullptr, size, Platform::MEM_COMMIT | Platform::MEM_RESERVE,
                                        Platform::PAGE_READWRITE);
    if (base == nullptr) return -1;
    Platform::MEMORY_BASIC_INFORMATION query;
    if (Platform::VirtualQuery(base, &query, sizeof(query)) == 0) {
        Platform::VirtualFree(base, 0, Platform::MEM_RELEASE);
        return -1;
    }
    const size_t region = query.RegionSize;
    std::memcpy(systemInfo, &base, sizeof(base));
    std::memcpy(Bytes(systemInfo) + sizeof(base), &region, sizeof(region));
    return 0;
}

void SystemAreaFree(intptr_t parameter, void* systemInfo) {
    Platform::VirtualFree(SystemAreaAddress(parameter, systemInfo), 0, Platform::MEM_RELEASE);
}

void* SystemAreaAddress(intptr_t, void* systemInfo) {
    void* base;
    std::memcpy(&base, systemInfo, sizeof(base));
    return base;
}

size_t SystemAreaSize(intptr_t, void* systemInfo) {
    size_t region;
    std::memcpy(&region, Bytes(systemInfo) + sizeof(void*), sizeof(region));
    return region;
}

}  // namespace VoDov
