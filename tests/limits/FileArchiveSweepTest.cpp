// The sweep over the file, archive, handle, memory and loader-pool functions:
// each number they take (a handle, a size, a count, an offset, a position, a
// kind, a flag) at the ends of its range, on live state: a registered handle
// kind with a live handle, a File handle on a small file, an open archive of
// a few files, a stream on each, a ring buffer holding data and a live block.
// The rows give the exact result the function's rule gives and check that a
// refused call leaves that state as it was.
#include "SweepSupport.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Access.h"
#include "Source/Library/Main/DxArchive_Lookup.h"
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxHeap.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxNetwork.h"
#include "Source/Library/Main/DxRingBuffer.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxFileWin.h"
#include "Source/Library/Main/Windows/DxUseCStrmBaseFilter.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Memory.h"
#include "Source/Platform/Thread.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace VoDov;
using namespace LimitsTest;

namespace FileArchiveSweepRows {

// The values a size_t or 64-bit unsigned argument takes: the 64-bit ends as
// the unsigned type (the negative ones are the sizes near its top).
std::vector<uint64_t> SizeEnds() {
    std::vector<uint64_t> v;
    for (int64_t w : WideEnds()) v.push_back(static_cast<uint64_t>(w));
    return v;
}
// The values a 32-bit unsigned argument takes.
std::vector<uint32_t> Unsigned32Ends() {
    std::vector<uint32_t> v;
    for (int64_t w : IntEnds()) v.push_back(static_cast<uint32_t>(w));
    return v;
}
int Int(int64_t v) { return static_cast<int>(v); }

// The library heap takes no block of 4 GiB or more (its size classes end there).
constexpr uint64_t kHeapLimit = uint64_t{1} << 32;

// A handle kind of the sweep's own, far from the library's kinds.
constexpr int kKind = 30;
constexpr int kKindSlots = 8;
constexpr int kEntrySize = static_cast<int>(sizeof(HandleRecordHeader)) + 32;

struct Row {
    std::string name;
    std::function<void()> run;
};

// ---- live state ----
int Live_ = -1;  // a live handle of the sweep's kind, in slot 0

int KeepAll(HandleRecordHeader*) { return 1; }

// The handle the kind gives for a requested value whose slot is free, or,
// when the requested slot holds the live handle, the next slot up.
int64_t RequestedHandle(int64_t requested) {
    const int64_t slot = requested & HANDLE_SLOT_MASK;
    const int64_t check = (requested >> HANDLE_CHECK_SHIFT) & HANDLE_CHECK_MASK;
    return check << HANDLE_CHECK_SHIFT | int64_t{kKind} << HANDLE_KIND_SHIFT | (slot == 0 ? 1 : slot);
}

std::vector<Row> HandleRows() {
    std::vector<Row> r;
    // A value at every end is no live handle: -1, and the live one stays.
    r.push_back({"LookupHandle", [] {
                     for (int64_t v : IntEnds()) EXPECT_EQ(LookupHandle(Int(v)), nullptr) << v;
                     EXPECT_NE(LookupHandle(Live_), nullptr);
                 }});
    r.push_back({"DestroyHandle", [] {
                     for (int64_t v : IntEnds()) EXPECT_EQ(DestroyHandle(Int(v)), -1) << v;
                     EXPECT_NE(LookupHandle(Live_), nullptr);
                 }});
    r.push_back({"DeleteHandle", [] {
                     for (int64_t v : IntEnds()) EXPECT_EQ(DeleteHandle(Int(v)), -1) << v;
                     EXPECT_NE(LookupHandle(Live_), nullptr);
                 }});
    r.push_back({"SetHandleLostFlagAddress", [] {
                     int flag = 5;
                     for (int64_t v : IntEnds()) EXPECT_EQ(SetHandleLostFlagAddress(Int(v), &flag), -1) << v;
                     EXPECT_EQ(LookupHandle(Live_)->lostFlag, nullptr);
                 }});
    r.push_back({"IsHandleASyncLoading", [] {
                     for (int64_t v : IntEnds()) EXPECT_EQ(IsHandleASyncLoading(Int(v)), -1) << v;
                     EXPECT_EQ(IsHandleASyncLoading(Live_), 0);
                 }});
    r.push_back({"WaitHandleASyncDone", [] {
                     for (int64_t v : IntEnds()) EXPECT_EQ(WaitHandleASyncDone(Int(v)), -1) << v;
                     EXPECT_EQ(WaitHandleASyncDone(Live_), 0);
                 }});
    r.push_back({"EndHandleASyncUse", [] {
                     for (int64_t v : IntEnds()) EXPECT_EQ(EndHandleASyncUse(Int(v)), -1) << v;
                     EXPECT_EQ(LookupHandle(Live_)->asyncUseCount, 0);
                 }});
    // Any record index is kept as given; the use begins and ends.
    r.push_back({"BeginHandleASyncUse", [] {
                     for (int64_t h : IntEnds())
                         for (int64_t index : IntEnds()) EXPECT_EQ(BeginHandleASyncUse(Int(h), Int(index)), -1) << h;
                     for (int64_t index : IntEnds()) {
                         EXPECT_EQ(BeginHandleASyncUse(Live_, Int(index)), 0) << index;
                         EXPECT_EQ(LookupHandle(Live_)->asyncRecordIndex, index);
                         EXPECT_EQ(IsHandleASyncLoading(Live_), 1);
                         EXPECT_EQ(EndHandleASyncUse(Live_), 0);
                         EXPECT_EQ(IsHandleASyncLoading(Live_), 0);
                     }
                     LookupHandle(Live_)->asyncRecordIndex = -1;
                 }});
    // A new size must still hold the entry's head; any larger one is had,
    // keeping the entry's bytes. The kind's own entry size asks for no
    // change, so the entry goes back to a small block one step above it
    // (a grown block would otherwise be copied whole by the next growth).
    r.push_back({"ResizeHandleEntry", [] {
                     for (int64_t h : IntEnds())
                         for (int64_t size : IntEnds()) EXPECT_EQ(ResizeHandleEntry(Int(h), Int(size)), -1) << h;
                     constexpr int kSmall = kEntrySize + 16;
                     ASSERT_EQ(ResizeHandleEntry(Live_, kSmall), 0);
                     auto* mark = reinterpret_cast<uint8_t*>(LookupHandle(Live_)) + sizeof(HandleRecordHeader);
                     *mark = 0x5A;
                     for (int64_t size : IntEnds()) {
                         const bool holds = size >= static_cast<int64_t>(sizeof(HandleRecordHeader));
                         EXPECT_EQ(ResizeHandleEntry(Live_, Int(size)), holds ? 0 : -1) << size;
                         HandleRecordHeader* entry = LookupHandle(Live_);
                         ASSERT_NE(entry, nullptr) << size;
                         EXPECT_EQ(entry->handle, Live_);
                         EXPECT_EQ(entry->entrySize, kEntrySize);
                         EXPECT_EQ(entry->node.owner, entry);
                         EXPECT_EQ(entry->node.previous->next, &entry->node);
                         EXPECT_EQ(GetAllocSize(entry), holds ? static_cast<uint64_t>(size) : uint64_t{kSmall}) << size;
                         if (size > static_cast<int64_t>(sizeof(HandleRecordHeader))) {
                             EXPECT_EQ(reinterpret_cast<uint8_t*>(entry)[sizeof(HandleRecordHeader)], 0x5A) << size;
                         }
                         EXPECT_EQ(ResizeHandleEntry(Live_, kSmall), 0);
                         entry = LookupHandle(Live_);
                         EXPECT_EQ(GetAllocSize(entry), uint64_t{kSmall}) << size;
                         reinterpret_cast<uint8_t*>(entry)[sizeof(HandleRecordHeader)] = 0x5A;
                     }
                     EXPECT_EQ(ResizeHandleEntry(Live_, kEntrySize), 0);
                     EXPECT_EQ(GetAllocSize(LookupHandle(Live_)), uint64_t{kSmall});
                 }});
    r.push_back({"CreateHandle", [] {
                     for (int64_t kind : IntEnds())
                         for (int64_t async : IntEnds())
                             EXPECT_EQ(CreateHandle(Int(kind), Int(async), -1), -1) << kind;  // no such kind
                     for (int64_t async : IntEnds())
                         for (int64_t requested : IntEnds()) {
                             const int64_t slot = requested & HANDLE_SLOT_MASK;
                             const int64_t want = requested == -1 ? -2
                                                  : requested < 0 || slot >= kKindSlots ? -1
                                                                                       : RequestedHandle(requested);
                             const int got = CreateHandle(kKind, Int(async), Int(requested));
                             if (want == -2) {
                                 EXPECT_NE(LookupHandle(got), nullptr) << async;
                             } else {
                                 EXPECT_EQ(got, want) << async << " " << requested;
                             }
                             if (got == -1) continue;
                             EXPECT_EQ(IsHandleASyncLoading(got), async != 0 ? 1 : 0);
                             if (async != 0) { EXPECT_EQ(EndHandleASyncUse(got), 0); }
                             EXPECT_EQ(DestroyHandle(got), 0);
                         }
                     EXPECT_NE(LookupHandle(Live_), nullptr);
                 }});
    r.push_back({"DeleteHandlesOfType", [] {
                     for (int64_t kind : IntEnds()) EXPECT_EQ(DeleteHandlesOfType(Int(kind), KeepAll), -1) << kind;
                     EXPECT_EQ(DeleteHandlesOfType(kKind, KeepAll), 0);
                     EXPECT_NE(LookupHandle(Live_), nullptr);
                 }});
    r.push_back({"UnregisterHandleType", [] {
                     for (int64_t kind : IntEnds()) EXPECT_EQ(UnregisterHandleType(Int(kind)), -1) << kind;
                     EXPECT_NE(LookupHandle(Live_), nullptr);
                 }});
    // A kind of the table that is free, a slot count of 1 to 2^18 and an
    // entry that holds the head register; anything else is refused.
    r.push_back({"RegisterHandleType", [] {
                     auto check = [](int64_t kind, int64_t size, int64_t maximum) {
                         const bool fits = kind >= 0 && kind < HANDLE_KIND_COUNT && kind != kKind && maximum > 0 &&
                                           maximum <= HANDLE_SLOT_LIMIT &&
                                           size >= static_cast<int64_t>(sizeof(HandleRecordHeader));
                         const int got = RegisterHandleType(Int(kind), Int(size), Int(maximum), nullptr, nullptr, u"x");
                         EXPECT_EQ(got, fits ? 0 : -1) << kind << " " << size << " " << maximum;
                         if (got == 0) { EXPECT_EQ(UnregisterHandleType(Int(kind)), 0); }
                     };
                     for (int64_t a : IntEnds()) {
                         check(a, kEntrySize, 4);
                         check(29, a, 4);
                         check(29, kEntrySize, a);
                         for (int64_t b : IntEnds()) {
                             check(a, b, 4);
                             check(a, kEntrySize, b);
                             check(29, a, b);
                         }
                     }
                     EXPECT_EQ(RegisterHandleType(kKind, kEntrySize, kKindSlots, nullptr, nullptr, u"x"), -1);
                 }});
    // A job's end for a kind outside the table, or for a handle of another
    // kind, touches nothing; for the handle's own kind the result is kept
    // and its use ends.
    r.push_back({"FinishHandleASyncJob", [] {
                     ASSERT_EQ(BeginHandleASyncUse(Live_, -1), 0);
                     for (int64_t kind : IntEnds())
                         for (int64_t result : IntEnds()) {
                             FinishHandleASyncJob(Int(kind), Live_, Int(result), 0);
                             EXPECT_EQ(IsHandleASyncLoading(Live_), 1) << kind;
                             EXPECT_EQ(LookupHandle(Live_)->reserved, 0) << kind;
                         }
                     for (int64_t h : IntEnds()) FinishHandleASyncJob(kKind, Int(h), 7, 1);
                     EXPECT_EQ(IsHandleASyncLoading(Live_), 1);
                     for (int64_t result : IntEnds())
                         for (int64_t remove : IntEnds()) {
                             const int h = CreateHandle(kKind, 1, -1);
                             ASSERT_NE(h, -1);
                             FinishHandleASyncJob(kKind, h, Int(result), Int(remove));
                             if (result != 0 && remove != 0) {
                                 EXPECT_EQ(LookupHandle(h), nullptr) << result;
                                 continue;
                             }
                             ASSERT_NE(LookupHandle(h), nullptr) << result << " " << remove;
                             EXPECT_EQ(LookupHandle(h)->reserved, result);
                             EXPECT_EQ(IsHandleASyncLoading(h), 0);
                             EXPECT_EQ(DestroyHandle(h), 0);
                         }
                     EXPECT_EQ(EndHandleASyncUse(Live_), 0);
                     EXPECT_EQ(IsHandleASyncLoading(Live_), 0);
                 }});
    // A list node keeps whatever handle value it is given.
    r.push_back({"AddHandleListNode", [] {
                     for (int64_t v : IntEnds()) {
                         HandleListNode head{}, tail{}, node{};
                         InitHandleListHead(&head, &tail);
                         AddHandleListNode(&head, &node, Int(v), &node);
                         EXPECT_EQ(node.handle, v);
                         EXPECT_EQ(head.next, &node);
                         EXPECT_EQ(tail.previous, &node);
                         RemoveHandleListNode(&node);
                         EXPECT_EQ(head.next, &tail);
                     }
                 }});
    return r;
}

// ---- memory ----

// A block of the tracked allocator: every size below the heap's limit is
// had (0 as 1 byte), on the alignment asked for (0: 16; below 16: 16);
// a size of 4 GiB or more, or an alignment above 2^24, is refused.
bool Allocatable(uint64_t size, uint32_t alignment) { return size < kHeapLimit && alignment <= (1u << 24); }

void CheckBlock(void* p, uint64_t size, uint32_t alignment, const char* what) {
    ASSERT_NE(p, nullptr) << what << " " << size << " " << alignment;
    const uint64_t a = alignment < 16 ? 16 : alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << what;
    EXPECT_EQ(GetAllocSize(p), size == 0 ? 1 : size) << what;
    FreeTagged(p);
}

// The source line a block's tag keeps, read past the heap's poisoning as
// the heap's own dump reads it: the tag lies the offset kept just before the
// user data back; the line's low 16 bits and bits 16-17 in the flags.
__attribute__((no_sanitize("address"))) int64_t StoredLine(const void* p) {
    const auto* user = static_cast<const volatile uint8_t*>(p);
    uint32_t offset = 0;
    for (int i = 0; i < 4; ++i) offset |= static_cast<uint32_t>(user[i - 4]) << (8 * i);
    const volatile uint8_t* tag = user - offset;
    MemTag copy;
    auto* to = reinterpret_cast<uint8_t*>(&copy);
    for (size_t i = 0; i < sizeof copy; ++i) to[i] = tag[i];
    if (std::string(copy.Magic, 4) != "DMEM" || copy.UserAddress != p) return -1;
    return copy.LineLow | int64_t{copy.Flags & MEMTAG_LINE_HIGH_MASK} << 16;
}

// The line a block keeps for the line it was asked with: a negative line
// as 0, any other by its low 18 bits.
int64_t KeptLine(int64_t line) { return line < 0 ? 0 : line & 0x3FFFF; }

// A block asked for at each line keeps that line's stored form.
template <class Call>
void SweepLine(const char* name, Call alloc, int32_t (*release)(void*)) {
    for (int64_t line : IntEnds()) {
        void* p = alloc(Int(line));
        ASSERT_NE(p, nullptr) << name << " " << line;
        EXPECT_EQ(StoredLine(p), KeptLine(line)) << name << " " << line;
        EXPECT_EQ(GetAllocSize(p), 100u) << name;
        release(p);
    }
}

std::vector<Row> MemoryRows() {
    std::vector<Row> r;
    r.push_back({"AllocBlock", [] {
                     SweepLine("AllocBlock", [](int line) { return AllocBlock(100, 0, __FILE__, line); }, FreeTagged);
                 }});
    r.push_back({"AllocTagged", [] {
                     SweepLine("AllocTagged", [](int line) { return AllocTagged(100, __FILE__, line); }, FreeTagged);
                 }});
    r.push_back({"AllocTaggedZeroed", [] {
                     SweepLine("AllocTaggedZeroed", [](int line) { return AllocTaggedZeroed(100, __FILE__, line); },
                               FreeTagged);
                 }});
    r.push_back({"ReallocTagged", [] {
                     SweepLine("ReallocTagged",
                               [](int line) { return ReallocTagged(AllocTagged(50, __FILE__, 1), 100, 0, __FILE__, line); },
                               FreeTagged);
                 }});
    r.push_back({"ReallocTaggedDefault", [] {
                     SweepLine("ReallocTaggedDefault",
                               [](int line) { return ReallocTaggedDefault(AllocTagged(50, __FILE__, 1), 100, __FILE__, line); },
                               FreeTagged);
                 }});
    r.push_back({"AllocBlock", [] {
                     const int before = GetAllocationCount();
                     for (uint64_t size : SizeEnds())
                         for (uint32_t alignment : Unsigned32Ends()) {
                             void* p = AllocBlock(size, alignment, __FILE__, __LINE__);
                             if (Allocatable(size, alignment)) CheckBlock(p, size, alignment, "AllocBlock");
                             else { EXPECT_EQ(p, nullptr) << size << " " << alignment; }
                         }
                     EXPECT_EQ(GetAllocationCount(), before);
                 }});
    r.push_back({"AllocTagged", [] {
                     for (uint64_t size : SizeEnds()) {
                         void* p = AllocTagged(size, __FILE__, __LINE__);
                         if (Allocatable(size, 0)) CheckBlock(p, size, 0, "AllocTagged");
                         else { EXPECT_EQ(p, nullptr) << size; }
                     }
                 }});
    // The zeroed block writes every byte: the sizes of a GiB and more that
    // are had are left out (they test the speed of the fill, not the range).
    r.push_back({"AllocTaggedZeroed", [] {
                     for (uint64_t size : SizeEnds()) {
                         if (Allocatable(size, 0) && size >= (uint64_t{1} << 30)) continue;
                         auto* p = static_cast<uint8_t*>(AllocTaggedZeroed(size, __FILE__, __LINE__));
                         if (!Allocatable(size, 0)) {
                             EXPECT_EQ(p, nullptr) << size;
                             continue;
                         }
                         ASSERT_NE(p, nullptr) << size;
                         for (uint64_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size;
                         CheckBlock(p, size, 0, "AllocTaggedZeroed");
                     }
                 }});
    // A resize to 0 or to a size that cannot be had gives null and leaves
    // the block as it was; any other keeps the bytes that fit.
    auto realloc = [](const char* name, const std::vector<uint32_t>& alignments, auto call) {
        for (uint64_t size : SizeEnds())
            for (uint32_t alignment : alignments) {
                auto* block = static_cast<uint8_t*>(AllocTagged(100, __FILE__, __LINE__));
                ASSERT_NE(block, nullptr);
                for (int i = 0; i < 100; ++i) block[i] = static_cast<uint8_t>(i);
                auto* got = static_cast<uint8_t*>(call(block, size, alignment));
                if (size == 0 || !Allocatable(size, alignment)) {
                    EXPECT_EQ(got, nullptr) << name << " " << size << " " << alignment;
                    EXPECT_EQ(GetAllocSize(block), 100u) << name;
                    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], i) << name;
                    FreeTagged(block);
                    continue;
                }
                ASSERT_NE(got, nullptr) << name << " " << size << " " << alignment;
                EXPECT_EQ(GetAllocSize(got), size) << name;
                for (uint64_t i = 0; i < std::min<uint64_t>(size, 100); ++i) ASSERT_EQ(got[i], i) << name;
                FreeTagged(got);
            }
    };
    r.push_back({"ReallocTagged", [realloc] {
                     realloc("ReallocTagged", Unsigned32Ends(), [](void* p, uint64_t size, uint32_t alignment) {
                         return ReallocTagged(p, size, alignment, __FILE__, __LINE__);
                     });
                 }});
    r.push_back({"ReallocTaggedDefault", [realloc] {
                     realloc("ReallocTaggedDefault", {0}, [](void* p, uint64_t size, uint32_t) {
                         return ReallocTaggedDefault(p, size, __FILE__, __LINE__);
                     });
                 }});
    return r;
}

// ---- ring buffer ----

std::vector<Row> RingRows() {
    std::vector<Row> r;
    // Room for n more bytes: none needed when the held data and n fit the
    // capacity (a count of 0 or below always does); a capacity past the int
    // range is refused and the buffer keeps its data.
    r.push_back({"GrowRingBuffer", [] {
                     for (int64_t n : IntEnds()) {
                         RingBuffer ring;
                         InitRingBuffer(&ring);
                         ASSERT_EQ(GrowRingBuffer(&ring, 10), 0);
                         ASSERT_EQ(ring.Capacity, 1010);
                         for (int i = 0; i < 10; ++i) ring.Buffer[i] = static_cast<uint8_t>(i + 1);
                         ring.WritePosition = ring.DataSize = 10;
                         const int64_t wanted = 10 * 3 / 2 + n + 1000;
                         const int got = GrowRingBuffer(&ring, Int(n));
                         if (1010 >= 10 + n) {
                             EXPECT_EQ(got, 0) << n;
                             EXPECT_EQ(ring.Capacity, 1010) << n;
                         } else if (wanted > INT32_MAX) {
                             EXPECT_EQ(got, -1) << n;
                             EXPECT_EQ(ring.Capacity, 1010) << n;
                         } else {
                             EXPECT_EQ(got, 0) << n;
                             EXPECT_EQ(ring.Capacity, wanted) << n;
                         }
                         EXPECT_EQ(ring.DataSize, 10);
                         uint8_t out[10];
                         EXPECT_EQ(TakeFromRingBuffer(&ring, out, 10, 1), 0);
                         for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], i + 1) << n;
                         ReleaseRingBuffer(&ring);
                     }
                 }});
    // Taking more than is held, or a count below 0, is refused and changes
    // nothing; the peek flag at any value but 0 keeps the data.
    r.push_back({"TakeFromRingBuffer", [] {
                     RingBuffer ring;
                     InitRingBuffer(&ring);
                     ASSERT_EQ(GrowRingBuffer(&ring, 10), 0);
                     for (int i = 0; i < 10; ++i) ring.Buffer[i] = static_cast<uint8_t>(i + 1);
                     ring.WritePosition = ring.DataSize = 10;
                     uint8_t out[16] = {};
                     for (int64_t count : IntEnds())
                         for (int64_t peek : IntEnds()) {
                             const bool taken = count >= 0 && count <= 10;
                             EXPECT_EQ(TakeFromRingBuffer(&ring, out, Int(count), Int(peek)), taken ? 0 : -1)
                                 << count << " " << peek;
                             if (taken && peek == 0) {
                                 EXPECT_EQ(ring.DataSize, 10 - count);
                                 EXPECT_EQ(ring.ReadPosition, count);
                                 ring.ReadPosition = 0;
                                 ring.DataSize = 10;
                             }
                             EXPECT_EQ(ring.DataSize, 10);
                             EXPECT_EQ(ring.ReadPosition, 0);
                         }
                     ReleaseRingBuffer(&ring);
                 }});
    return r;
}

// ---- threads, log, network ----

std::vector<Row> MiscRows() {
    std::vector<Row> r;
    // The taker's line is kept as given.
    r.push_back({"EnterLock", [] {
                     TracedCriticalSection lock;
                     InitLock(&lock);
                     for (int64_t line : IntEnds()) {
                         EXPECT_EQ(EnterLock(&lock, "sweep.cpp", Int(line)), 0);
                         EXPECT_EQ(lock.TakerLine, line);
                         EXPECT_EQ(LeaveLock(&lock), 0);
                     }
                     DeleteLock(&lock);
                 }});
    // Levels 0 to 3 are lowest, below normal, normal and highest; any other
    // level leaves the thread's priority alone.
    r.push_back({"SetWorkerThreadPriority", [] {
                     WorkerThread worker{};
                     static std::atomic<int> ran{0};
                     ran = 0;
                     ASSERT_EQ(CreateWorkerThread(&worker, [](WorkerThread*, void*) { ran = 1; }, nullptr), 0);
                     for (int64_t level : IntEnds()) {
                         SetWorkerThreadPriority(&worker, 2);
                         SetWorkerThreadPriority(&worker, Int(level));
                         const int want = level == 0   ? Platform::THREAD_PRIORITY_LOWEST
                                          : level == 1 ? Platform::THREAD_PRIORITY_BELOW_NORMAL
                                                       : Platform::THREAD_PRIORITY_NORMAL;
                         EXPECT_EQ(Platform::GetThreadPriority(worker.Thread), want) << level;
                     }
                     while (ResumeWorkerThread(&worker) != 1) SleepThread(1);
                     while (ran == 0) SleepThread(1);
                     CloseWorkerThread(&worker);
                 }});
    // Without the network layer there is nothing to poll and no socket.
    r.push_back({"PollNetwork", [] {
                     for (int64_t flag : IntEnds()) EXPECT_EQ(PollNetwork(Int(flag)), 0);
                 }});
    r.push_back({"HandleSocketMessage", [] {
                     for (int64_t a : WideEnds())
                         for (int64_t b : IntEnds()) {
                             EXPECT_EQ(HandleSocketMessage(nullptr, static_cast<uint32_t>(b), static_cast<uintptr_t>(a),
                                                           static_cast<uint32_t>(b)),
                                       0);
                         }
                 }});
    // An error code other than 0 makes the line's result -1, whatever its value.
    r.push_back({"WriteLogLine", [] {
                     for (int64_t code : IntEnds()) EXPECT_EQ(WriteLogLine(Int(code), u"sweep\n"), code != 0 ? -1 : 0);
                 }});
    r.push_back({"LogErrorTextWide", [] {
                     for (int64_t code : IntEnds())
                         EXPECT_EQ(LogErrorTextWide(Int(code), u"sweep\n"), code != 0 ? -1 : 0);
                 }});
    r.push_back({"LogFormatErrorWide", [] {
                     for (int64_t code : IntEnds())
                         EXPECT_EQ(LogFormatErrorWide(Int(code), u"sweep %d\n", Int(code)), code != 0 ? -1 : 0);
                 }});
    // Any value but 0 turns the log on: a line is then written.
    r.push_back({"SetLogEnabled", [] {
                     for (int64_t flag : IntEnds()) {
                         EXPECT_EQ(SetLogEnabled(Int(flag)), 0);
                         EXPECT_EQ(WriteLogLine(0, u"sweep\n"), 0);
                     }
                     SetLogEnabled(1);
                 }});
    // The path fits a capacity that holds it with its terminator; a smaller
    // one gives -1 and an empty text. Capacities past the buffer are never
    // reached: the path is far shorter.
    r.push_back({"BuildLogFilePath", [] {
                     char16_t whole[4096];
                     ASSERT_EQ(BuildLogFilePath(whole, sizeof whole), 0);
                     const uint64_t need = (std::char_traits<char16_t>::length(whole) + 1) * sizeof(char16_t);
                     for (uint64_t bytes : SizeEnds()) {
                         char16_t out[4096];
                         out[0] = u'?';
                         const int got = BuildLogFilePath(out, bytes);
                         if (bytes < sizeof(char16_t)) {
                             EXPECT_EQ(got, -1) << bytes;
                             EXPECT_EQ(out[0], u'?');
                         } else if (bytes < need) {
                             EXPECT_EQ(got, -1) << bytes;
                             EXPECT_EQ(out[0], 0);
                         } else {
                             EXPECT_EQ(got, 0) << bytes;
                             EXPECT_EQ(std::u16string(out), std::u16string(whole));
                         }
                     }
                 }});
    return r;
}


// ---- the loader pool ----

// The offset after `size` more bytes, held at the top of the size range.
uint64_t HeldOffset(uint64_t offset, uint64_t size) { return size > SIZE_MAX - offset ? SIZE_MAX : offset + size; }
uint64_t Align16(uint64_t offset) { return offset > SIZE_MAX - 15 ? SIZE_MAX : (offset + 15) & ~uint64_t{15}; }
int64_t ClampThreads(int64_t n) { return std::clamp<int64_t>(n, 1, LoaderThreadCount); }

// A job that is never run: the pool has no threads while it is queued.
void NoJob(ASyncLoadRecord*) {}

ASyncLoadRecord* QueueIdleJob() {
    ASyncLoadRecord* record = AllocASyncLoadData(8);
    if (record == nullptr) return nullptr;
    record->Routine = NoJob;
    if (QueueASyncLoadJob(record) != 0) return nullptr;
    return record;
}

std::vector<Row> LoaderRows() {
    std::vector<Row> r;
    const uint32_t self = GetCallingThreadId();
    // Any thread id is taken as the main thread's; a second start is refused.
    r.push_back({"StartASyncLoad", [self] {
                     for (uint32_t id : Unsigned32Ends()) {
                         EXPECT_EQ(StartASyncLoad(id), 0) << id;
                         EXPECT_EQ(IsMainThread(), id == self ? 1 : 0) << id;
                         EXPECT_EQ(StartASyncLoad(self), -1) << id;
                         EXPECT_EQ(IsMainThread(), id == self ? 1 : 0) << id;
                         EXPECT_EQ(StopASyncLoad(), 0);
                     }
                 }});
    // The threads that may run: the processor count less the main thread's,
    // held in 1..32.
    r.push_back({"StartASyncLoadThreads", [self] {
                     ASSERT_EQ(StartASyncLoad(self), 0);
                     EXPECT_EQ(LimitLoaderThreads(0), 0);
                     for (int64_t n : IntEnds()) {
                         EXPECT_EQ(StartASyncLoadThreads(Int(n)), 0) << n;
                         EXPECT_EQ(GetLoaderThreadActiveLimit(), ClampThreads(n - 1)) << n;
                         EXPECT_EQ(StopASyncLoadThreads(), 0);
                     }
                     EXPECT_EQ(StopASyncLoad(), 0);
                 }});
    // A limit set before the threads start is kept for their start (0: none
    // set); one set while they run is held in 1..32 at once.
    r.push_back({"LimitLoaderThreads", [self] {
                     ASSERT_EQ(StartASyncLoad(self), 0);
                     for (int64_t n : IntEnds()) {
                         EXPECT_EQ(LimitLoaderThreads(Int(n)), 0) << n;
                         ASSERT_EQ(StartASyncLoadThreads(4), 0);
                         EXPECT_EQ(GetLoaderThreadActiveLimit(), n != 0 ? ClampThreads(n) : 3) << n;
                         EXPECT_EQ(LimitLoaderThreads(Int(n)), 0) << n;
                         EXPECT_EQ(GetLoaderThreadActiveLimit(), ClampThreads(n)) << n;
                         EXPECT_EQ(StopASyncLoadThreads(), 0);
                         EXPECT_EQ(LimitLoaderThreads(0), 0);
                     }
                     EXPECT_EQ(StopASyncLoad(), 0);
                 }});
    r.push_back({"WakeASyncLoadThread", [self] {
                     ASSERT_EQ(StartASyncLoad(self), 0);
                     ASSERT_EQ(StartASyncLoadThreads(3), 0);
                     for (int64_t extra : IntEnds()) EXPECT_EQ(WakeASyncLoadThread(Int(extra)), 0) << extra;
                     EXPECT_EQ(StopASyncLoadThreads(), 0);
                     EXPECT_EQ(StopASyncLoad(), 0);
                 }});
    // Only the index of a queued record deletes it; every other is no record.
    r.push_back({"DeleteASyncLoadRecord", [self] {
                     for (int64_t index : IntEnds()) EXPECT_EQ(DeleteASyncLoadRecord(Int(index), 0), -1) << index;
                     ASSERT_EQ(StartASyncLoad(self), 0);
                     ASyncLoadRecord* record = QueueIdleJob();
                     ASSERT_NE(record, nullptr);
                     const int live = record->Index;
                     for (int64_t index : IntEnds())
                         for (int64_t only : IntEnds()) {
                             const int got = DeleteASyncLoadRecord(Int(index), Int(only));
                             EXPECT_EQ(got, index == live ? 0 : -1) << index << " " << only;
                             if (got == 0) {
                                 record = QueueIdleJob();
                                 ASSERT_NE(record, nullptr);
                                 ASSERT_EQ(record->Index, live);
                             }
                             EXPECT_EQ(GetASyncLoadRecordCount(), 1);
                         }
                     EXPECT_EQ(DeleteASyncLoadRecord(live, 1), 0);
                     EXPECT_EQ(StopASyncLoad(), 0);
                 }});
    r.push_back({"WaitASyncLoadOnMainThread", [self] {
                     for (int64_t index : IntEnds()) EXPECT_EQ(WaitASyncLoadOnMainThread(Int(index)), -1) << index;
                     ASSERT_EQ(StartASyncLoad(self), 0);
                     for (int64_t index : IntEnds()) EXPECT_EQ(WaitASyncLoadOnMainThread(Int(index)), -1) << index;
                     EXPECT_EQ(StopASyncLoad(), 0);
                 }});
    // A record with room for its block; a block that cannot be had with
    // its record (its sum past the heap's limit or past the size range) is
    // refused.
    r.push_back({"AllocASyncLoadData", [] {
                     for (uint64_t size : SizeEnds()) {
                         ASyncLoadRecord* record = AllocASyncLoadData(size);
                         const bool fits = size < kHeapLimit - sizeof(ASyncLoadRecord);
                         if (!fits) {
                             EXPECT_EQ(record, nullptr) << size;
                             continue;
                         }
                         ASSERT_NE(record, nullptr) << size;
                         EXPECT_EQ(record->ParamSize, size);
                         EXPECT_EQ(record->Param, reinterpret_cast<uint8_t*>(record + 1));
                         EXPECT_EQ(record->Index, -1);
                         EXPECT_EQ(GetAllocSize(record), sizeof(ASyncLoadRecord) + size);
                         FreeASyncLoadData(record);
                     }
                 }});
    // Every value reads back as written.
    r.push_back({"PutLoaderParamInt", [] {
                     for (int64_t v : IntEnds()) {
                         uint8_t block[16] = {};
                         size_t measure = 3, offset = 3;
                         PutLoaderParamInt(nullptr, &measure, static_cast<int32_t>(v));
                         PutLoaderParamInt(block, &offset, static_cast<int32_t>(v));
                         EXPECT_EQ(measure, 7u);
                         EXPECT_EQ(offset, 7u);
                         size_t at = 3;
                         EXPECT_EQ(TakeLoaderParamInt(block, &at), v);
                     }
                 }});
    r.push_back({"PutLoaderParamInt64", [] {
                     for (int64_t v : WideEnds()) {
                         uint8_t block[16] = {};
                         size_t measure = 3, offset = 3;
                         PutLoaderParamInt64(nullptr, &measure, v);
                         PutLoaderParamInt64(block, &offset, v);
                         EXPECT_EQ(measure, 11u);
                         EXPECT_EQ(offset, 11u);
                         size_t at = 3;
                         EXPECT_EQ(TakeLoaderParamInt64(block, &at), v);
                     }
                 }});
    // The measuring pass (no block) at every size: the offset moves by the
    // item, and a sum past the size range stands at its top, for which no
    // record is allocated. The small sizes are also written and read back.
    r.push_back({"PutLoaderParamBlock", [] {
                     const uint8_t data[1] = {0x5A};
                     for (uint64_t size : SizeEnds()) {
                         size_t offset = 5;
                         PutLoaderParamBlock(nullptr, &offset, data, size);
                         EXPECT_EQ(offset, HeldOffset(7, size)) << size;
                         if (offset == SIZE_MAX) { EXPECT_EQ(AllocASyncLoadData(offset), nullptr); }
                         if (size > 1) continue;
                         uint8_t block[16] = {};
                         size_t written = 5, at = 5;
                         PutLoaderParamBlock(block, &written, data, size);
                         EXPECT_EQ(written, 7 + size);
                         const auto* back = static_cast<const uint8_t*>(TakeLoaderParamBlock(block, &at));
                         EXPECT_EQ(at, written);
                         if (size == 1) { EXPECT_EQ(back[0], 0x5A); }
                     }
                 }});
    r.push_back({"PutLoaderParamBytes", [] {
                     const uint8_t data[1] = {0x5A};
                     for (uint64_t size : SizeEnds()) {
                         size_t offset = 5;
                         PutLoaderParamBytes(nullptr, &offset, data, size);
                         EXPECT_EQ(offset, HeldOffset(16, size)) << size;
                         size_t none = 5;
                         PutLoaderParamBytes(nullptr, &none, nullptr, size);
                         EXPECT_EQ(none, 13u) << size;
                         if (size > 1) continue;
                         alignas(16) uint8_t block[32] = {};
                         size_t written = 5, at = 5, length = 99;
                         PutLoaderParamBytes(block, &written, data, size);
                         EXPECT_EQ(written, 16 + size);
                         const uint8_t* back = TakeLoaderParamBytes(block, &at, &length);
                         EXPECT_EQ(back, block + 16);
                         EXPECT_EQ(length, size);
                         if (size == 1) { EXPECT_EQ(back[0], 0x5A); }
                     }
                 }});
    r.push_back({"ReserveLoaderParamBytes", [] {
                     for (uint64_t size : SizeEnds()) {
                         size_t offset = 5;
                         EXPECT_EQ(ReserveLoaderParamBytes(nullptr, &offset, size), nullptr);
                         EXPECT_EQ(offset, HeldOffset(16, size)) << size;
                         size_t top = SIZE_MAX - 3;
                         EXPECT_EQ(ReserveLoaderParamBytes(nullptr, &top, size), nullptr);
                         EXPECT_EQ(top, SIZE_MAX) << size;
                         if (size > 1) continue;
                         alignas(16) uint8_t block[32] = {};
                         size_t written = 5;
                         EXPECT_EQ(ReserveLoaderParamBytes(block, &written, size), block + 16);
                         EXPECT_EQ(written, 16 + size);
                     }
                 }});
    return r;
}


// ---- the heap ----

// A heap of the sweep's own over the platform's virtual memory.
struct OwnHeap {
    Heap heap{};
    OwnHeap(uint32_t alignment = 16, int32_t autoGrow = 1, size_t growSize = 1 << 20, intptr_t parameter = 0) {
        Heap_Initialize(&heap, HEAP_STRATEGY_TLSF, alignment, autoGrow, growSize, parameter, SystemAreaAlloc,
                        SystemAreaAddress, SystemAreaSize, SystemAreaFree, nullptr, 0);
    }
    ~OwnHeap() { Heap_Terminate(&heap); }
    int Areas() const {
        int n = 0;
        for (HeapMemInfo* a = heap.FirstArea; a != nullptr; a = a->NextArea) ++n;
        return n;
    }
};

std::vector<Row> HeapRows() {
    std::vector<Row> r;
    // The stored alignment is rounded up to 16; one past the largest a block
    // can have (2^24) refuses every request that takes the default; auto-grow
    // at any value but 0 grows; any growth size and user parameter serve.
    r.push_back({"Heap_Initialize", [] {
                     for (uint32_t alignment : Unsigned32Ends()) {
                         OwnHeap h(alignment);
                         void* p = Heap_Alloc(&h.heap, 100, 0, __FILE__, __LINE__);
                         const uint64_t a = alignment == 0 ? 16 : (uint64_t{alignment} + 15) / 16 * 16;
                         if (alignment > (1u << 24)) {
                             EXPECT_EQ(p, nullptr) << alignment;
                             continue;
                         }
                         EXPECT_EQ(h.heap.Aligned, a) << alignment;
                         ASSERT_NE(p, nullptr) << alignment;
                         EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << alignment;
                         EXPECT_EQ(FreeMemory(p), 0);
                     }
                     // One way of keeping blocks serves every strategy
                     // number: it is kept, and a block is had.
                     for (int64_t strategy : IntEnds()) {
                         Heap heap{};
                         EXPECT_EQ(Heap_Initialize(&heap, Int(strategy), 16, 1, 1 << 20, 0, SystemAreaAlloc,
                                                   SystemAreaAddress, SystemAreaSize, SystemAreaFree, nullptr, 0),
                                   0);
                         EXPECT_EQ(heap.Strategy, strategy);
                         void* p = Heap_Alloc(&heap, 100, 0, __FILE__, __LINE__);
                         ASSERT_NE(p, nullptr) << strategy;
                         EXPECT_EQ(GetAllocSize(p), 100u);
                         EXPECT_EQ(FreeMemory(p), 0);
                         Heap_Terminate(&heap);
                     }
                     for (int64_t grow : IntEnds()) {
                         OwnHeap h(16, Int(grow));
                         void* p = Heap_Alloc(&h.heap, 100, 0, __FILE__, __LINE__);
                         EXPECT_EQ(p != nullptr, grow != 0) << grow;
                         if (p != nullptr) FreeMemory(p);
                     }
                     for (int64_t v : WideEnds()) {
                         for (auto [size, parameter] : {std::pair{static_cast<uint64_t>(v), int64_t{0}},
                                                        std::pair{uint64_t{1} << 20, v}}) {
                             OwnHeap h(16, 1, size, static_cast<intptr_t>(parameter));
                             void* p = Heap_Alloc(&h.heap, 100, 0, __FILE__, __LINE__);
                             ASSERT_NE(p, nullptr) << size << " " << parameter;
                             EXPECT_EQ(GetAllocSize(p), 100u);
                             EXPECT_EQ(FreeMemory(p), 0);
                         }
                     }
                 }});
    r.push_back({"Heap_Alloc", [] {
                     OwnHeap h;
                     SweepLine("Heap_Alloc", [&h](int line) { return Heap_Alloc(&h.heap, 100, 0, __FILE__, line); },
                               FreeMemory);
                     EXPECT_EQ(h.heap.UseTagNum, 0);
                 }});
    r.push_back({"ReallocMemory", [] {
                     OwnHeap h;
                     SweepLine("ReallocMemory",
                               [&h](int line) {
                                   return ReallocMemory(Heap_Alloc(&h.heap, 50, 0, __FILE__, 1), 100, 0, __FILE__, line);
                               },
                               FreeMemory);
                     EXPECT_EQ(h.heap.UseTagNum, 0);
                 }});
    // Every size below the heap's limit but 0, on an alignment up to 2^24.
    r.push_back({"Heap_Alloc", [] {
                     OwnHeap h;
                     for (uint64_t size : SizeEnds())
                         for (uint32_t alignment : Unsigned32Ends()) {
                             void* p = Heap_Alloc(&h.heap, size, alignment, __FILE__, __LINE__);
                             if (size == 0 || !Allocatable(size, alignment)) {
                                 EXPECT_EQ(p, nullptr) << size << " " << alignment;
                                 continue;
                             }
                             ASSERT_NE(p, nullptr) << size << " " << alignment;
                             EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max<uint32_t>(alignment, 16), 0u);
                             EXPECT_EQ(GetAllocSize(p), size);
                             EXPECT_EQ(FreeMemory(p), 0);
                         }
                     EXPECT_EQ(h.heap.UseTagNum, 0);
                     EXPECT_EQ(HeapErrorCheck(&h.heap), 0);
                 }});
    r.push_back({"ReallocMemory", [] {
                     OwnHeap h;
                     for (uint64_t size : SizeEnds())
                         for (uint32_t alignment : Unsigned32Ends()) {
                             auto* block = static_cast<uint8_t*>(Heap_Alloc(&h.heap, 100, 0, __FILE__, __LINE__));
                             ASSERT_NE(block, nullptr);
                             for (int i = 0; i < 100; ++i) block[i] = static_cast<uint8_t>(i);
                             auto* got = static_cast<uint8_t*>(ReallocMemory(block, size, alignment, __FILE__, __LINE__));
                             if (size == 0 || !Allocatable(size, alignment)) {
                                 EXPECT_EQ(got, nullptr) << size << " " << alignment;
                                 EXPECT_EQ(GetAllocSize(block), 100u);
                                 for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], i);
                                 FreeMemory(block);
                                 continue;
                             }
                             ASSERT_NE(got, nullptr) << size << " " << alignment;
                             EXPECT_EQ(GetAllocSize(got), size);
                             for (uint64_t i = 0; i < std::min<uint64_t>(size, 100); ++i) ASSERT_EQ(got[i], i);
                             FreeMemory(got);
                         }
                     EXPECT_EQ(h.heap.UseTagNum, 0);
                     EXPECT_EQ(HeapErrorCheck(&h.heap), 0);
                 }});
    // An area of any size the system gives, up to the heap's limit; a size
    // past it, or one the system cannot give, is refused and adds nothing.
    r.push_back({"Heap_AddMemory", [] {
                     for (uint64_t size : SizeEnds()) {
                         OwnHeap h;
                         const int got = Heap_AddMemory(&h.heap, size);
                         EXPECT_EQ(got, size <= INT32_MAX ? 0 : -1) << size;
                         EXPECT_EQ(h.Areas(), got == 0 ? 1 : 0) << size;
                         if (got == 0) { EXPECT_GE(h.heap.FirstArea->AreaSize, size); }
                         OwnHeap off(16, 0);
                         EXPECT_EQ(Heap_AddMemory(&off.heap, size), -1) << size;
                         EXPECT_EQ(off.Areas(), 0);
                     }
                 }});
    r.push_back({"Heap_SetClock", [] {
                     OwnHeap h;
                     for (int64_t v : IntEnds()) {
                         EXPECT_EQ(Heap_SetClock(&h.heap, Int(v)), 0);
                         EXPECT_EQ(h.heap.Clock, v & 0xFFFF) << v;
                     }
                 }});
    // A region of any size the platform maps (rounded up to whole pages);
    // 0 and sizes it cannot map give -1. The user parameter is not used.
    r.push_back({"SystemAreaAlloc", [] {
                     for (uint64_t size : SizeEnds())
                         for (int64_t parameter : WideEnds()) {
                             alignas(8) uint8_t info[32] = {};
                             const int got = SystemAreaAlloc(static_cast<intptr_t>(parameter), info, size);
                             const bool maps = size != 0 && size <= INT32_MAX;
                             EXPECT_EQ(got, maps ? 0 : -1) << size << " " << parameter;
                             if (got != 0) continue;
                             EXPECT_NE(SystemAreaAddress(static_cast<intptr_t>(parameter), info), nullptr);
                             EXPECT_EQ(SystemAreaSize(static_cast<intptr_t>(parameter), info), (size + 4095) / 4096 * 4096);
                             SystemAreaFree(static_cast<intptr_t>(parameter), info);
                         }
                 }});
    r.push_back({"SystemAreaAddress", [] {
                     alignas(8) uint8_t info[32] = {};
                     ASSERT_EQ(SystemAreaAlloc(0, info, 100), 0);
                     void* base = SystemAreaAddress(0, info);
                     for (int64_t parameter : WideEnds())
                         EXPECT_EQ(SystemAreaAddress(static_cast<intptr_t>(parameter), info), base);
                     SystemAreaFree(0, info);
                 }});
    r.push_back({"SystemAreaSize", [] {
                     alignas(8) uint8_t info[32] = {};
                     ASSERT_EQ(SystemAreaAlloc(0, info, 100), 0);
                     for (int64_t parameter : WideEnds())
                         EXPECT_EQ(SystemAreaSize(static_cast<intptr_t>(parameter), info), 4096u);
                     SystemAreaFree(0, info);
                 }});
    r.push_back({"SystemAreaFree", [] {
                     for (int64_t parameter : WideEnds()) {
                         alignas(8) uint8_t info[32] = {};
                         ASSERT_EQ(SystemAreaAlloc(0, info, 100), 0);
                         void* base = SystemAreaAddress(0, info);
                         SystemAreaFree(static_cast<intptr_t>(parameter), info);
                         Platform::MEMORY_BASIC_INFORMATION query;
                         EXPECT_EQ(Platform::VirtualQuery(base, &query, sizeof query), 0u) << parameter;
                     }
                 }});
    return r;
}


// ---- files ----

constexpr int kFileBytes = 100;
std::filesystem::path Folder_;
std::u16string DataPath_;  // a file of kFileBytes bytes: 0, 1, 2, ...

std::u16string Wide(const std::filesystem::path& path) {
    std::u16string w;
    for (char c : path.string()) w += static_cast<char16_t>(static_cast<unsigned char>(c));
    return w;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void MakeFileFixture() {
    Folder_ = std::filesystem::current_path() / "file_archive_sweep";
    std::filesystem::remove_all(Folder_);
    std::filesystem::create_directories(Folder_);
    std::ofstream out(Folder_ / "data.bin", std::ios::binary);
    for (int i = 0; i < kFileBytes; ++i) out.put(static_cast<char>(i));
    DataPath_ = Wide(Folder_ / "data.bin");
}

// Waits for a read that may run on the file's access thread.
void WaitIdle(StreamHandle stream) {
    while (IdleCheckStreamFile(stream) == 0) SleepThread(0);
}

bool HoldsPattern(const uint8_t* bytes, int from, int count) {
    for (int i = 0; i < count; ++i)
        if (bytes[i] != from + i) return false;
    return true;
}

// Runs the calls with archives in use (the archive-aware routines serve)
// and without (the plain routines serve).
void WithEachSet(const std::function<void()>& calls) {
    for (int use : {1, 0}) {
        SCOPED_TRACE(use ? "archive-aware routines" : "plain routines");
        SetArchiveUse(use);
        calls();
    }
    SetArchiveUse(1);
}

// The elements a read of `count` elements of `size` bytes gives from
// `position` of the file: as many whole elements as are left.
uint64_t ElementsLeft(uint64_t size, uint64_t count, uint64_t position) {
    if (size == 0) return 0;
    return std::min<uint64_t>(count, (kFileBytes - position) / size);
}

std::vector<Row> FileRows() {
    std::vector<Row> r;
    // Any cache, block and asynchronous flag opens the file: each nonzero
    // value as 1.
    r.push_back({"OpenStreamFile", [] {
                     for (int64_t v : IntEnds())
                         for (int which = 0; which < 3; ++which) {
                             const int cache = which == 0 ? Int(v) : 0, block = which == 1 ? Int(v) : 0,
                                       async = which == 2 ? Int(v) : 0;
                             const StreamHandle s = OpenStreamFile(DataPath_.c_str(), cache, block, async);
                             ASSERT_NE(s, StreamHandle{0}) << v << " " << which;
                             uint8_t bytes[kFileBytes] = {};
                             EXPECT_EQ(ReadStreamFile(bytes, 1, kFileBytes, s), size_t{kFileBytes});
                             WaitIdle(s);
                             EXPECT_TRUE(HoldsPattern(bytes, 0, kFileBytes)) << v << " " << which;
                             EXPECT_EQ(TellStreamFile(s), kFileBytes);
                             EXPECT_EQ(CloseStreamFile(s), 0);
                         }
                 }});
    // A value no open gave is no stream: -1 (a read gives 0), and the live
    // stream stays where it was; with archives in use or not.
    r.push_back({"TellStreamFile", [] { WithEachSet([] {
                     const StreamHandle live = OpenStreamFile(DataPath_.c_str(), 0, 0, 0);
                     ASSERT_EQ(SeekStreamFile(live, 30, 0), 0);
                     for (int64_t v : WideEnds()) {
                         const auto s = static_cast<StreamHandle>(v);
                         EXPECT_EQ(TellStreamFile(s), -1) << v;
                         EXPECT_EQ(EofStreamFile(s), -1) << v;
                         EXPECT_EQ(IdleCheckStreamFile(s), -1) << v;
                         EXPECT_EQ(IsArchivedFileViaRoutines(s), -1) << v;
                         uint8_t bytes[8];
                         EXPECT_EQ(ReadStreamFile(bytes, 1, sizeof bytes, s), 0u) << v;
                         EXPECT_EQ(CloseStreamFile(s), -1) << v;
                     }
                     EXPECT_EQ(TellStreamFile(live), 30);
                     EXPECT_EQ(EofStreamFile(live), 0);
                     EXPECT_EQ(IsArchivedFileViaRoutines(live), 0);
                     EXPECT_EQ(IdleCheckStreamFile(live), 1);
                     EXPECT_EQ(CloseStreamFile(live), 0);
                     EXPECT_EQ(CloseStreamFile(live), -1);
                 }); }});
    for (const char* name : {"EofStreamFile", "IdleCheckStreamFile", "IsArchivedFileViaRoutines", "CloseStreamFile"}) {
        r.push_back({name, [] { WithEachSet([] {
                         for (int64_t v : WideEnds()) {
                             const auto s = static_cast<StreamHandle>(v);
                             EXPECT_EQ(EofStreamFile(s), -1) << v;
                             EXPECT_EQ(IdleCheckStreamFile(s), -1) << v;
                             EXPECT_EQ(IsArchivedFileViaRoutines(s), -1) << v;
                             EXPECT_EQ(CloseStreamFile(s), -1) << v;
                         }
                     }); }});
    }
    // Whole elements up to the end of the file, from the middle; a size of
    // 0 reads nothing.
    r.push_back({"ReadStreamFile", [] {
                     const StreamHandle s = OpenStreamFile(DataPath_.c_str(), 0, 0, 0);
                     ASSERT_NE(s, StreamHandle{0});
                     for (uint64_t size : SizeEnds())
                         for (uint64_t count : SizeEnds()) {
                             ASSERT_EQ(SeekStreamFile(s, 50, 0), 0);
                             uint8_t bytes[kFileBytes] = {};
                             const uint64_t want = ElementsLeft(size, count, 50);
                             EXPECT_EQ(ReadStreamFile(bytes, size, count, s), want) << size << " " << count;
                             EXPECT_EQ(TellStreamFile(s), static_cast<int64_t>(50 + want * size)) << size << " " << count;
                             EXPECT_TRUE(HoldsPattern(bytes, 50, static_cast<int>(want * size)));
                         }
                     EXPECT_EQ(CloseStreamFile(s), 0);
                 }});
    // A File handle opens with any asynchronous-read flag; a load on the
    // loader pool (any nonzero flag) cannot be queued while the pool is down.
    r.push_back({"OpenFileForRead", [] {
                     const std::string path = (Folder_ / "data.bin").string();
                     for (int64_t v : IntEnds()) {
                         const int h = OpenFileForRead(path.c_str(), Int(v));
                         ASSERT_GT(h, 0) << v;
                         EXPECT_NE(LookupHandle(h), nullptr);
                         EXPECT_EQ(DeleteHandle(h), 0);
                     }
                 }});
    r.push_back({"CreateFileHandle", [] {
                     for (int64_t read : IntEnds())
                         for (int64_t load : IntEnds()) {
                             const int h = CreateFileHandle(DataPath_.c_str(), Int(read), Int(load));
                             if (load != 0) {
                                 EXPECT_EQ(h, 0) << read << " " << load;
                                 continue;
                             }
                             ASSERT_GT(h, 0) << read;
                             EXPECT_EQ(DeleteHandle(h), 0);
                         }
                 }});
    // A handle that is not a live File handle is refused; a live one opens
    // the file again whatever the flags.
    r.push_back({"OpenFileHandleStream", [] {
                     for (int64_t h : IntEnds()) EXPECT_EQ(OpenFileHandleStream(Int(h), DataPath_.c_str(), 0, 0), -1) << h;
                     EXPECT_EQ(OpenFileHandleStream(Live_, DataPath_.c_str(), 0, 0), -1);
                     const int live = CreateFileHandle(DataPath_.c_str(), 0, 0);
                     ASSERT_GT(live, 0);
                     for (int64_t read : IntEnds())
                         for (int64_t job : IntEnds())
                             EXPECT_EQ(OpenFileHandleStream(live, DataPath_.c_str(), Int(read), Int(job)), 0) << read;
                     // A read on the last stream (not asynchronous) has its bytes at once.
                     ASSERT_EQ(OpenFileHandleStream(live, DataPath_.c_str(), 0, 0), 0);
                     uint8_t bytes[kFileBytes];
                     EXPECT_EQ(ReadFileHandleStream(live, bytes, kFileBytes, 0), kFileBytes);
                     EXPECT_TRUE(HoldsPattern(bytes, 0, kFileBytes));
                     EXPECT_EQ(DeleteHandle(live), 0);
                 }});
    // Reads through File handles: a handle that is not live, or a count below
    // 0, gives -1; else the bytes there are, up to the count. A queued read
    // (a nonzero load flag) cannot be had while the pool is down.
    auto reads = [](const char* name, auto read, bool loadFlag) {
        for (int64_t h : IntEnds()) {
            uint8_t bytes[8];
            EXPECT_EQ(read(Int(h), bytes, 8, 0), -1) << name << " " << h;
        }
        for (int64_t count : WideEnds())
            for (int64_t flag : IntEnds()) {
                const int live = CreateFileHandle(DataPath_.c_str(), 0, 0);
                ASSERT_GT(live, 0);
                uint8_t bytes[kFileBytes] = {};
                const int64_t want = count < 0 || (loadFlag && flag != 0) ? -1 : std::min<int64_t>(count, kFileBytes);
                EXPECT_EQ(read(live, bytes, count, Int(flag)), want) << name << " " << count << " " << flag;
                if (want > 0) { EXPECT_TRUE(HoldsPattern(bytes, 0, static_cast<int>(want))); }
                EXPECT_EQ(DeleteHandle(live), 0);
            }
    };
    r.push_back({"ReadFileHandle", [reads] {
                     reads("ReadFileHandle", [](int h, void* b, int64_t n, int f) { return ReadFileHandle(h, b, n, f); },
                           true);
                 }});
    r.push_back({"ReadFileHandleStream", [reads] {
                     reads("ReadFileHandleStream",
                           [](int h, void* b, int64_t n, int f) { return ReadFileHandleStream(h, b, n, f); }, false);
                 }});
    r.push_back({"ReadFileData", [reads] {
                     reads("ReadFileData", [](int h, void* b, int64_t n, int) { return ReadFileData(b, n, h); }, false);
                 }});
    // A memory stream of any size that is not below 0 (the image is the
    // caller's; its size is only kept).
    r.push_back({"CreateMemoryStream", [] {
                     static const uint8_t image[4] = {};
                     for (int64_t size : IntEnds()) {
                         MemoryStreamRecord* m = CreateMemoryStream(image, static_cast<int32_t>(size));
                         if (size < 0) {
                             EXPECT_EQ(m, nullptr) << size;
                             continue;
                         }
                         ASSERT_NE(m, nullptr) << size;
                         EXPECT_EQ(m->Size, size);
                         EXPECT_EQ(m->Position, 0);
                         GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(m));
                     }
                 }});
    // The current folder when the capacity holds it with its terminator,
    // else an empty text (a capacity of less than a unit is not touched).
    auto folder = [](const char* name, auto call, bool length) {
        char16_t whole[4096];
        ASSERT_LT(GetWinCurrentDirectory(whole, sizeof whole), 4096);
        const uint64_t units = std::char_traits<char16_t>::length(whole);
        for (uint64_t bytes : SizeEnds()) {
            char16_t out[4096];
            out[0] = u'?';
            const int got = call(out, bytes);
            const uint64_t capacity = std::min<uint64_t>(bytes / 2, 0x7FFFFFFF);
            if (length) { EXPECT_EQ(got, capacity > units ? units : units + 1) << name << " " << bytes; }
            else { EXPECT_EQ(got, 0) << name << " " << bytes; }
            if (capacity > units) { EXPECT_EQ(std::u16string(out), std::u16string(whole)) << name << " " << bytes; }
            else { EXPECT_EQ(out[0], capacity == 0 ? u'?' : 0) << name << " " << bytes; }
        }
    };
    r.push_back({"GetCurrentDirectoryViaRoutines", [folder] {
                     folder("GetCurrentDirectoryViaRoutines",
                            [](char16_t* b, uint64_t n) { return GetCurrentDirectoryViaRoutines(b, n); }, false);
                 }});
    r.push_back({"GetWinCurrentDirectory", [folder] {
                     folder("GetWinCurrentDirectory", [](char16_t* b, uint64_t n) { return GetWinCurrentDirectory(b, n); },
                            true);
                 }});
    // A value no search gave is refused, and the live search goes on.
    auto searches = [](const char* name, auto call) { WithEachSet([&] {
        FileSearchRecord record;
        const SearchHandle live = FindFirstViaRoutines((Wide(Folder_) + u"/*").c_str(), &record);
        ASSERT_NE(live, -1);
        for (int64_t v : WideEnds()) EXPECT_EQ(call(static_cast<SearchHandle>(v)), -1) << name << " " << v;
        int found = 1;
        while (FindNextViaRoutines(live, &record) == 0) ++found;
        EXPECT_EQ(found, 4) << name;  // ".", "..", data.bin and arc.dxa
        EXPECT_EQ(FindCloseViaRoutines(live), 0);
        EXPECT_EQ(FindCloseViaRoutines(live), -1);
    }); };
    r.push_back({"FindNextViaRoutines", [searches] {
                     searches("FindNextViaRoutines", [](SearchHandle s) {
                         FileSearchRecord record;
                         return FindNextViaRoutines(s, &record);
                     });
                 }});
    r.push_back({"FindCloseViaRoutines", [searches] {
                     searches("FindCloseViaRoutines", [](SearchHandle s) { return FindCloseViaRoutines(s); });
                 }});
    r.push_back({"CloseFileSearch", [searches] {
                     searches("CloseFileSearch", [](SearchHandle s) { return CloseFileSearch(s); });
                 }});
    // The setting is kept as given; any value but 0 reads the plain file
    // first.
    r.push_back({"SetArchivePriority", [] {
                     for (int64_t v : IntEnds()) {
                         EXPECT_EQ(SetArchivePriority(Int(v)), 0);
                         EXPECT_EQ(FileArchiveSettings.PlainFirst, v);
                     }
                     SetArchivePriority(0);
                 }});
    // 0 turns archives off (the plain routines serve); any other value on.
    r.push_back({"SetArchiveUse", [] {
                     for (int64_t v : IntEnds()) {
                         EXPECT_EQ(SetArchiveUse(Int(v)), 0);
                         EXPECT_EQ(FileArchiveSettings.ArchiveUseOff, v == 0 ? 1 : 0) << v;
                         EXPECT_EQ(GetFileAccessRoutines()->Open, v == 0 ? GetPlainFileAccessRoutines()->Open
                                                                         : GetArchiveFileAccessRoutines()->Open)
                             << v;
                         EXPECT_EQ(IsDefaultStreamTable(), 1);
                     }
                     SetArchiveUse(1);
                 }});
    // The full path when the capacity holds it with its terminator; else
    // -1 and an empty text.
    r.push_back({"BuildFullPath", [] {
                     const std::u16string want = u"C:\\base\\dir\\file.txt";
                     for (uint64_t bytes : SizeEnds()) {
                         char16_t out[64];
                         out[0] = u'?';
                         const int got = BuildFullPath(u"dir\\file.txt", out, bytes, u"C:\\base");
                         const bool fits = bytes >= (want.size() + 1) * 2;
                         EXPECT_EQ(got, fits ? 0 : -1) << bytes;
                         if (fits) { EXPECT_EQ(std::u16string(out), want); }
                         else { EXPECT_EQ(out[0], bytes < 2 ? u'?' : 0) << bytes; }
                     }
                 }});
    r.push_back({"BuildFullPathChar", [] {
                     const std::string want = "C:\\base\\dir\\file.txt";
                     for (uint64_t bytes : SizeEnds()) {
                         char out[64];
                         out[0] = '?';
                         const int got = BuildFullPathChar("dir\\file.txt", out, bytes, "C:\\base");
                         const bool fits = bytes >= want.size() + 1;
                         EXPECT_EQ(got, fits ? 0 : -1) << bytes;
                         if (fits) { EXPECT_EQ(std::string(out), want); }
                         else { EXPECT_EQ(out[0], bytes == 0 ? '?' : 0) << bytes; }
                     }
                 }});
    // Each part is cut to the capacity (terminator included); a capacity of
    // less than a unit leaves its buffer alone.
    auto cut = [](const std::u16string& whole, uint64_t bytes) {
        if (bytes < 2) return std::u16string(u"?");
        return whole.substr(0, std::min<uint64_t>(whole.size(), bytes / 2 - 1));
    };
    r.push_back({"SplitFileNameAndDirectory", [cut] {
                     for (uint64_t a : SizeEnds())
                         for (uint64_t b : SizeEnds()) {
                             char16_t name[64] = u"?", folder[64] = u"?";
                             EXPECT_EQ(SplitFileNameAndDirectory(u"C:\\base\\file.txt", name, a, folder, b), 0);
                             EXPECT_EQ(std::u16string(name), cut(u"file.txt", a)) << a << " " << b;
                             EXPECT_EQ(std::u16string(folder), cut(u"C:\\base", b)) << a << " " << b;
                         }
                 }});
    r.push_back({"SplitFileNameExtension", [cut] {
                     for (uint64_t a : SizeEnds())
                         for (uint64_t b : SizeEnds()) {
                             char16_t base[64] = u"?", extension[64] = u"?";
                             EXPECT_EQ(SplitFileNameExtension(u"C:\\base\\file.txt", base, a, extension, b), 0);
                             EXPECT_EQ(std::u16string(base), cut(u"file", a)) << a << " " << b;
                             EXPECT_EQ(std::u16string(extension), cut(u"txt", b)) << a << " " << b;
                         }
                 }});
    return r;
}


// ---- the Windows file layer ----

std::vector<Row> WinFileRows() {
    std::vector<Row> r;
    // Any cache flag opens the file; a nonzero one reads on an access thread.
    r.push_back({"OpenWinFileForRead", [] {
                     for (int64_t cache : IntEnds()) {
                         WinFileRecord record{};
                         ASSERT_EQ(OpenWinFileForRead(&record, DataPath_.c_str(), Int(cache)), 0) << cache;
                         EXPECT_EQ(record.fileSize, uint64_t{kFileBytes});
                         EXPECT_EQ(record.threadMode, cache != 0 ? 1 : 0);
                         EXPECT_EQ(CloseWinFile(&record), 0);
                     }
                 }});
    // Bytes read from the start: the product of size and count, up to what
    // the file holds (a product past the size range asks for everything).
    r.push_back({"ReadWinFile", [] {
                     WinFileRecord record{};
                     ASSERT_EQ(OpenWinFileForRead(&record, DataPath_.c_str(), 0), 0);
                     for (uint64_t size : SizeEnds())
                         for (uint64_t count : SizeEnds()) {
                             ASSERT_EQ(SeekWinFile(&record, 0), 0);
                             uint8_t bytes[kFileBytes] = {};
                             const unsigned __int128 product = static_cast<unsigned __int128>(size) * count;
                             const uint64_t want = product < kFileBytes ? static_cast<uint64_t>(product) : kFileBytes;
                             EXPECT_EQ(ReadWinFile(bytes, size, count, &record), want) << size << " " << count;
                             EXPECT_TRUE(HoldsPattern(bytes, 0, static_cast<int>(want)));
                         }
                     EXPECT_EQ(CloseWinFile(&record), 0);
                 }});
    // A position past the 64-bit signed range is refused; any other is the
    // system's to take (it refuses one past the largest file it can hold).
    r.push_back({"SeekWinFile", [] {
                     WinFileRecord record{};
                     ASSERT_EQ(OpenWinFileForRead(&record, DataPath_.c_str(), 0), 0);
                     const int probe = ::open((Folder_ / "data.bin").c_str(), O_RDONLY);
                     ASSERT_GE(probe, 0);
                     for (uint64_t position : SizeEnds()) {
                         const bool taken = position <= static_cast<uint64_t>(INT64_MAX) &&
                                            ::lseek(probe, static_cast<off_t>(position), SEEK_SET) >= 0;
                         ASSERT_EQ(SeekWinFile(&record, 10), 0);
                         EXPECT_EQ(SeekWinFile(&record, position), taken ? 0 : -1) << position;
                         uint8_t byte = 0xEE;
                         const size_t got = ReadWinFile(&byte, 1, 1, &record);
                         const uint64_t at = taken ? position : 10;
                         EXPECT_EQ(got, at < kFileBytes ? 1u : 0u) << position;
                         if (at < kFileBytes) { EXPECT_EQ(byte, at) << position; }
                     }
                     ::close(probe);
                     EXPECT_EQ(CloseWinFile(&record), 0);
                 }});
    // A path that does not fit the capacity whole is no path: no file.
    r.push_back({"MakeTempFile", [] {
                     char16_t path[1024];
                     void* file = MakeTempFile(path, sizeof path, u".swp");
                     ASSERT_NE(file, nullptr);
                     const uint64_t need = (std::char_traits<char16_t>::length(path) + 1) * sizeof(char16_t);
                     EXPECT_EQ(CloseOutputFile(file), 1);
                     DeleteFileByName(path);
                     for (uint64_t bytes : SizeEnds()) {
                         char16_t out[1024];
                         out[0] = u'?';
                         void* made = MakeTempFile(out, bytes, u".swp");
                         EXPECT_EQ(made != nullptr, bytes >= need) << bytes;
                         if (made == nullptr) continue;
                         EXPECT_EQ(std::char_traits<char16_t>::length(out) + 1, need / 2);
                         EXPECT_EQ(CloseOutputFile(made), 1);
                         DeleteFileByName(out);
                     }
                 }});
    // The byte count is the length of the caller's data: only the counts a
    // small buffer holds are written (a larger one would read past it, which
    // no writer can tell). The write is all there when the file closes.
    auto writes = [](const char* name, auto write) {
        for (uint64_t bytes : SizeEnds()) {
            if (bytes > 1) continue;
            const std::u16string path = Wide(Folder_ / "written.bin");
            void* file = CreateOutputFile(path.c_str());
            ASSERT_NE(file, nullptr);
            const uint8_t data[1] = {0x42};
            size_t written = 99;
            EXPECT_EQ(write(file, data, bytes, &written), 0) << name;
            EXPECT_EQ(written, bytes) << name;
            EXPECT_EQ(CloseOutputFile(file), 1);
            EXPECT_EQ(std::filesystem::file_size(Folder_ / "written.bin"), bytes) << name;
        }
    };
    r.push_back({"WriteWinFile", [writes] { writes("WriteWinFile", WriteWinFile); }});
    r.push_back({"WriteOutputFile", [writes] { writes("WriteOutputFile", WriteOutputFile); }});
    // A seek gives 0 whatever it is given: origin 1 moves from the position,
    // 2 from the end, any other value from the start; a place before the
    // start is refused by the system and the position stays. A byte written
    // after a seek to within the first KiB lands there (a far seek is not
    // written after: it would make a file that large).
    auto seeks = [](const char* name, auto seek) {
        auto check = [&](int64_t distance, int64_t ignored, int64_t origin) {
            const std::filesystem::path path = Folder_ / "seek.bin";
            void* file = CreateOutputFile(Wide(path).c_str());
            ASSERT_NE(file, nullptr);
            const uint8_t data[4] = {1, 2, 3, 4};
            size_t written = 0;
            ASSERT_EQ(WriteOutputFile(file, data, sizeof data, &written), 0);
            ASSERT_EQ(seek(file, 2, 0, 0), 0);
            EXPECT_EQ(seek(file, Int(distance), Int(ignored), Int(origin)), 0) << name << " " << distance << " " << origin;
            const int64_t base = origin == 1 ? 2 : origin == 2 ? 4 : 0;
            const int64_t land = base + distance < 0 ? 2 : base + distance;
            if (land <= 1024) {
                const uint8_t mark = 'X';
                ASSERT_EQ(WriteOutputFile(file, &mark, 1, &written), 0);
            }
            EXPECT_EQ(CloseOutputFile(file), 1);
            if (land > 1024) return;
            const std::vector<uint8_t> bytes = FileBytes(path);
            ASSERT_EQ(bytes.size(), static_cast<size_t>(std::max<int64_t>(4, land + 1))) << name << " " << distance << " " << origin;
            EXPECT_EQ(bytes[static_cast<size_t>(land)], 'X') << name << " " << distance << " " << origin;
        };
        for (int64_t distance : IntEnds())
            for (int64_t origin : IntEnds()) check(distance, 0, origin);
        for (int64_t ignored : IntEnds()) check(1, ignored, 1);
    };
    r.push_back({"SeekWinFileForWrite", [seeks] { seeks("SeekWinFileForWrite", SeekWinFileForWrite); }});
    r.push_back({"SeekOutputFile", [seeks] { seeks("SeekOutputFile", SeekOutputFile); }});
    return r;
}


// ---- archives ----

// The CRC-32 of n zero bytes, by squaring the zero operator (the way the
// combination of two CRCs is worked out), so that runs of GiBs cost nothing.
uint32_t Gf2Times(const uint32_t* matrix, uint32_t vector) {
    uint32_t sum = 0;
    for (; vector != 0; vector >>= 1, ++matrix)
        if (vector & 1) sum ^= *matrix;
    return sum;
}
void Gf2Square(uint32_t* square, const uint32_t* matrix) {
    for (int n = 0; n < 32; ++n) square[n] = Gf2Times(matrix, matrix[n]);
}
uint32_t CrcOfZeros(uint64_t n) {
    // The register after n zero bytes from the initial all-ones register.
    uint32_t odd[32], even[32];
    odd[0] = 0xEDB88320u;
    for (int i = 1; i < 32; ++i) odd[i] = 1u << (i - 1);
    Gf2Square(even, odd);  // two zero bits
    Gf2Square(odd, even);  // four zero bits
    uint32_t crc = 0xFFFFFFFFu;
    while (n != 0) {
        Gf2Square(even, odd);  // one zero byte, then two, ...
        if (n & 1) crc = Gf2Times(even, crc);
        n >>= 1;
        if (n == 0) break;
        Gf2Square(odd, even);
        if (n & 1) crc = Gf2Times(odd, crc);
        n >>= 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// The bytes past 2 GiB no test can back: the counts that are the length of
// the caller's bytes are swept up to the end of the int range.
constexpr uint64_t kBackedBytes = uint64_t{INT32_MAX} + 1;

std::vector<uint8_t> Sequence(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + seed) % 23);
    return v;
}

std::vector<Row> ArchiveCodingRows() {
    std::vector<Row> r;
    r.push_back({"SetArchiveDecodeLimit", [] {
                     for (uint64_t bytes : SizeEnds()) {
                         EXPECT_EQ(SetArchiveDecodeLimit(bytes), 0);
                         EXPECT_EQ(GetArchiveDecodeLimit(), bytes);
                     }
                     SetArchiveDecodeLimit(DefaultArchiveDecodeLimit);
                 }});
    // Only the four wide code pages have units of 2 or 4 bytes.
    r.push_back({"ArchiveCodeUnitSize", [] {
                     for (int64_t page : IntEnds()) EXPECT_EQ(ArchiveCodeUnitSize(Int(page)), 1) << page;
                     EXPECT_EQ(ArchiveCodeUnitSize(1201), 2);
                     EXPECT_EQ(ArchiveCodeUnitSize(32767), 4);
                 }});
    r.push_back({"ArchiveCodeUnit", [] {
                     const uint8_t text[4] = {0x12, 0x34, 0x56, 0x78};
                     for (int64_t page : IntEnds()) EXPECT_EQ(ArchiveCodeUnit(Int(page), text), 0x12u) << page;
                     EXPECT_EQ(ArchiveCodeUnit(1201, text), 0x1234u);
                 }});
    r.push_back({"ArchiveCharBytes", [] {
                     const uint8_t text[4] = {0x83, 0x41, 0, 0};
                     for (int64_t page : IntEnds()) EXPECT_EQ(ArchiveCharBytes(Int(page), text), 1) << page;
                     EXPECT_EQ(ArchiveCharBytes(932, text), 2);
                 }});
    // Runs of zero bytes, from a mapping of zero pages (reading them costs
    // no memory).
    r.push_back({"ComputeCrc32", [] {
                     void* zeros = ::mmap(nullptr, kBackedBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
                     ASSERT_NE(zeros, MAP_FAILED);
                     for (uint64_t count : SizeEnds()) {
                         // One run of a GiB (the checksum takes it in pieces
                         // of that size) is as far as the time allows.
                         if (count > (uint64_t{1} << 30)) continue;
                         EXPECT_EQ(ComputeCrc32(zeros, count), CrcOfZeros(count)) << count;
                     }
                     ::munmap(zeros, kBackedBytes);
                     EXPECT_EQ(ComputeCrc32("123456789", 9), 0xCBF43926u);
                 }});
    // The key position is any 64-bit value: byte i of the run takes key
    // byte (position + i) mod 7.
    r.push_back({"ApplyArchiveKey", [] {
                     const uint8_t key[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
                     for (uint64_t position : SizeEnds())
                         for (uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{100}}) {
                             std::vector<uint8_t> bytes = Sequence(100, 1);
                             const std::vector<uint8_t> before = bytes;
                             ApplyArchiveKey(bytes.data(), count, position, key);
                             for (uint64_t i = 0; i < 100; ++i) {
                                 const uint8_t want =
                                     i < count ? before[i] ^ key[(position % 7 + i) % 7] : before[i];
                                 ASSERT_EQ(bytes[i], want) << position << " " << count << " " << i;
                             }
                         }
                 }});
    // The key bytes of a key string: a length of 0 takes the text to its
    // end. Longer runs are left out (the time grows with the length).
    r.push_back({"DeriveArchiveKeyBytes", [] {
                     const char* text = "SweepKey";
                     uint8_t whole[7], first[7];
                     DeriveArchiveKeyBytes(text, 8, whole);
                     for (uint64_t length : SizeEnds()) {
                         if (length > 8) continue;
                         uint8_t key[7];
                         DeriveArchiveKeyBytes(text, length, key);
                         if (length == 0) { EXPECT_EQ(std::memcmp(key, whole, 7), 0); }
                         if (length == 1) {
                             DeriveArchiveKeyBytes("S", 0, first);
                             EXPECT_EQ(std::memcmp(key, first, 7), 0);
                         }
                     }
                 }});
    // 0 to 64 bits are read, the first the top bit of the byte; any other
    // count reads nothing and gives 0.
    r.push_back({"ReadBits", [] {
                     const uint8_t data[9] = {0xA5, 0x5A, 0xFF, 0x00, 0x81, 0x18, 0x3C, 0xC3, 0x99};
                     for (int64_t count : IntEnds()) {
                         ArchiveBitReader reader{data, sizeof data, 0, 3, false};
                         const uint64_t got = ReadBits(&reader, Int(count));
                         if (count == 1) {
                             EXPECT_EQ(got, 0u);  // bit 3 of 0xA5
                             EXPECT_EQ(reader.bitPosition, 4u);
                             continue;
                         }
                         EXPECT_EQ(got, 0u) << count;
                         EXPECT_EQ(reader.bytePosition, 0u) << count;
                         EXPECT_EQ(reader.bitPosition, 3u) << count;
                         EXPECT_FALSE(reader.overrun) << count;
                     }
                     ArchiveBitReader reader{data, sizeof data, 0, 0, false};
                     EXPECT_EQ(ReadBits(&reader, 64), 0xA55AFF0081183CC3u);
                 }});
    // A source size below the stream's runs past it (-1); a capacity below
    // the decoded size does not fit it (-1); no destination gives the size.
    auto decode = [](const char* name, const std::vector<uint8_t>& coded, const std::vector<uint8_t>& plain,
                     auto call) {
        for (uint64_t size : SizeEnds()) {
            std::vector<uint8_t> out(plain.size());
            const int64_t got = call(coded.data(), size, out.data(), out.size());
            if (size < coded.size()) {
                EXPECT_EQ(got, -1) << name << " " << size;
                continue;
            }
            EXPECT_EQ(got, static_cast<int64_t>(plain.size())) << name << " " << size;
            EXPECT_EQ(out, plain) << name;
        }
        for (uint64_t capacity : SizeEnds()) {
            std::vector<uint8_t> out(plain.size());
            const int64_t got = call(coded.data(), coded.size(), out.data(), capacity);
            EXPECT_EQ(got, capacity < plain.size() ? -1 : static_cast<int64_t>(plain.size())) << name << " " << capacity;
            if (got > 0) { EXPECT_EQ(out, plain) << name; }
            EXPECT_EQ(call(coded.data(), coded.size(), nullptr, capacity), static_cast<int64_t>(plain.size()));
        }
    };
    r.push_back({"DecodeArchiveLZ", [decode] {
                     const std::vector<uint8_t> plain = Sequence(300, 2);
                     decode("DecodeArchiveLZ", EncodeArchiveLZ(plain.data(), plain.size()), plain, DecodeArchiveLZ);
                 }});
    r.push_back({"ExpandHuffmanData", [decode] {
                     const std::vector<uint8_t> plain = Sequence(300, 3);
                     decode("ExpandHuffmanData", EncodeHuffmanData(plain.data(), plain.size()), plain,
                            ExpandHuffmanData);
                 }});
    // The size is the length of the caller's data: only the sizes a small
    // buffer holds are coded, and they decode back.
    r.push_back({"EncodeArchiveLZ", [] {
                     const uint8_t data[1] = {7};
                     for (uint64_t size : SizeEnds()) {
                         if (size > 1) continue;
                         const std::vector<uint8_t> coded = EncodeArchiveLZ(data, size);
                         EXPECT_EQ(DecodeArchiveLZ(coded.data(), coded.size(), nullptr, 0), static_cast<int64_t>(size));
                     }
                 }});
    r.push_back({"EncodeHuffmanData", [] {
                     const uint8_t data[1] = {7};
                     for (uint64_t size : SizeEnds()) {
                         if (size > 1) continue;
                         const std::vector<uint8_t> coded = EncodeHuffmanData(data, size);
                         EXPECT_EQ(ExpandHuffmanData(coded.data(), coded.size(), nullptr, 0), static_cast<int64_t>(size));
                     }
                 }});
    // Any size the heap can give (0 as 1 byte); past it, or past the size
    // range, null.
    r.push_back({"ArchiveAlloc", [] {
                     for (uint64_t size : SizeEnds()) {
                         void* p = ArchiveAlloc(size);
                         if (size >= kHeapLimit) {
                             EXPECT_EQ(p, nullptr) << size;
                             continue;
                         }
                         ASSERT_NE(p, nullptr) << size;
                         EXPECT_EQ(GetAllocSize(p), size == 0 ? 1 : size);
                         ArchiveFree(p);
                     }
                 }});
    return r;
}

// The plain-set access the archive reader reads archive files with.
std::vector<Row> ArchiveAccessRows() {
    std::vector<Row> r;
    r.push_back({"ArchiveOpenFile", [] {
                     for (int64_t async : IntEnds()) {
                         void* stream = ArchiveOpenFile(DataPath_.c_str(), Int(async));
                         ASSERT_NE(stream, nullptr) << async;
                         uint8_t bytes[kFileBytes] = {};
                         EXPECT_TRUE(ArchiveReadExact(stream, bytes, kFileBytes));
                         EXPECT_TRUE(HoldsPattern(bytes, 0, kFileBytes));
                         ArchiveCloseFile(stream);
                     }
                 }});
    // A position past the file stands at its end (a read there gives nothing).
    r.push_back({"ArchiveSeekFile", [] {
                     void* stream = ArchiveOpenFile(DataPath_.c_str(), 0);
                     ASSERT_NE(stream, nullptr);
                     for (uint64_t position : SizeEnds()) {
                         ArchiveSeekFile(stream, 10);
                         ArchiveSeekFile(stream, position);
                         const int64_t at = static_cast<int64_t>(position) < 0 ? 0
                                            : position > kFileBytes            ? kFileBytes
                                                                               : static_cast<int64_t>(position);
                         EXPECT_EQ(ArchiveTellFile(stream), at) << position;
                     }
                     ArchiveCloseFile(stream);
                 }});
    // Reads from the middle: the bytes that are there, up to the count;
    // the exact read is true only when the whole count came.
    r.push_back({"ArchiveReadFile", [] {
                     void* stream = ArchiveOpenFile(DataPath_.c_str(), 0);
                     ASSERT_NE(stream, nullptr);
                     for (uint64_t count : SizeEnds()) {
                         ArchiveSeekFile(stream, 50);
                         uint8_t bytes[kFileBytes] = {};
                         ArchiveReadFile(stream, bytes, count);
                         const uint64_t got = std::min<uint64_t>(count, 50);
                         EXPECT_EQ(ArchiveTellFile(stream), static_cast<int64_t>(50 + got)) << count;
                         EXPECT_TRUE(HoldsPattern(bytes, 50, static_cast<int>(got)));
                     }
                     ArchiveCloseFile(stream);
                 }});
    r.push_back({"ArchiveReadExact", [] {
                     void* stream = ArchiveOpenFile(DataPath_.c_str(), 0);
                     ASSERT_NE(stream, nullptr);
                     for (uint64_t count : SizeEnds()) {
                         ArchiveSeekFile(stream, 50);
                         uint8_t bytes[kFileBytes] = {};
                         EXPECT_EQ(ArchiveReadExact(stream, bytes, count), count <= 50) << count;
                         EXPECT_TRUE(HoldsPattern(bytes, 50, static_cast<int>(std::min<uint64_t>(count, 50))));
                     }
                     ArchiveCloseFile(stream);
                 }});
    return r;
}


// ---- an open archive ----

std::vector<uint8_t> ArchiveImage_;
std::vector<uint8_t> TextA_, PackedLz_, DeepB_;
std::u16string ArchivePath_;

ArchiveWriterNode ArchiveFile(const char* name, std::vector<uint8_t> data, ArchiveStoredForm form) {
    ArchiveWriterNode n;
    n.name = name;
    n.data = std::move(data);
    n.form = form;
    n.attributes = 0x20;
    return n;
}

void MakeArchiveFixture() {
    TextA_ = Sequence(kFileBytes, 5);
    PackedLz_ = Sequence(300, 6);
    DeepB_ = Sequence(200, 7);
    ArchiveWriterNode root;
    root.folder = true;
    root.children.push_back(ArchiveFile("a.txt", TextA_, ArchiveStoredForm::Raw));
    root.children.push_back(ArchiveFile("lz.bin", PackedLz_, ArchiveStoredForm::LZ));
    ArchiveWriterNode sub;
    sub.name = "sub";
    sub.folder = true;
    sub.children.push_back(ArchiveFile("b.bin", DeepB_, ArchiveStoredForm::Huffman));
    root.children.push_back(sub);
    ArchiveImage_ = WriteArchiveImage(root, ArchiveWriterOptions{});
    std::ofstream(Folder_ / "arc.dxa", std::ios::binary)
        .write(reinterpret_cast<const char*>(ArchiveImage_.data()), static_cast<std::streamsize>(ArchiveImage_.size()));
    ArchivePath_ = Wide(Folder_ / "arc.dxa");
    SetArchiveExtension("dxa");
}

const uint8_t* Name(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Reads a whole archived file through a stream of the record.
std::vector<uint8_t> ReadArchived(ArchiveRecord* record, const char* name) {
    ArchiveStreamRecord stream;
    if (OpenArchivedFileStream(&stream, record, Name(name), 0) != 0) return {0xDE, 0xAD};
    std::vector<uint8_t> bytes(1000);
    bytes.resize(ReadArchiveStream(&stream, bytes.data(), bytes.size()));
    CloseArchiveStream(&stream);
    return bytes;
}

std::vector<Row> ArchiveRecordRows() {
    std::vector<Row> r;
    // The whole image or more opens (the tables and data lie inside it);
    // less runs a range past it. Any copy and keep-key flag serves: the
    // files read back the same.
    r.push_back({"OpenArchiveImage", [] {
                     // The size is the length of the caller's image: the
                     // open reads the stored directory to its stated end, so
                     // only the sizes up to the image's own are swept.
                     std::vector<uint64_t> sizes = {ArchiveImage_.size()};
                     for (uint64_t size : SizeEnds())
                         if (size <= ArchiveImage_.size()) sizes.push_back(size);
                     for (uint64_t size : sizes) {
                         std::vector<uint8_t> image = ArchiveImage_;
                         ArchiveRecord record{};
                         const int got = OpenArchiveImage(&record, image.data(), size, 0, 1, nullptr, u"arc.dxa");
                         EXPECT_EQ(got, size >= image.size() ? 0 : -1) << size;
                         if (got == 0) { EXPECT_EQ(ReadArchived(&record, "a.txt"), TextA_); }
                         CloseArchiveRecord(&record);
                         EXPECT_EQ(image, ArchiveImage_);
                     }
                     for (int64_t copy : IntEnds())
                         for (int64_t keep : IntEnds()) {
                             std::vector<uint8_t> image = ArchiveImage_;
                             ArchiveRecord record{};
                             ASSERT_EQ(OpenArchiveImage(&record, image.data(), image.size(), Int(copy), Int(keep),
                                                        nullptr, u"arc.dxa"),
                                       0)
                                 << copy << " " << keep;
                             EXPECT_EQ(record.ownCopy, copy != 0 ? 1 : 0);
                             EXPECT_EQ(record.keepKey, copy == 0 && keep != 0 ? 1 : 0);
                             EXPECT_EQ(ReadArchived(&record, "sub\\b.bin"), DeepB_) << copy << " " << keep;
                             EXPECT_EQ(ReadArchived(&record, "a.txt"), TextA_) << copy << " " << keep;
                             CloseArchiveRecord(&record);
                             EXPECT_EQ(image, ArchiveImage_) << copy << " " << keep;
                         }
                 }});
    r.push_back({"OpenArchiveFileInMemory", [] {
                     for (int64_t async : IntEnds()) {
                         ArchiveRecord record{};
                         ASSERT_EQ(OpenArchiveFileInMemory(&record, ArchivePath_.c_str(), nullptr, Int(async)), 0) << async;
                         EXPECT_EQ(ReadArchived(&record, "lz.bin"), PackedLz_) << async;
                         CloseArchiveRecord(&record);
                     }
                 }});
    r.push_back({"OpenArchivedFileStream", [] {
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                     for (int64_t async : IntEnds()) {
                         ArchiveStreamRecord stream;
                         ASSERT_EQ(OpenArchivedFileStream(&stream, &record, Name("a.txt"), Int(async)), 0) << async;
                         EXPECT_EQ(stream.asynchronous, async != 0 ? 1 : 0);
                         std::vector<uint8_t> bytes(kFileBytes);
                         EXPECT_EQ(ReadArchiveStream(&stream, bytes.data(), bytes.size()), uint64_t{kFileBytes});
                         while (CheckArchiveStreamIdle(&stream) == 0) SleepThread(0);
                         EXPECT_EQ(bytes, TextA_) << async;
                         CloseArchiveStream(&stream);
                     }
                     CloseArchiveRecord(&record);
                 }});
    // From the middle: the bytes that are left, up to the count, on a
    // stored file read from disk and a packed one decoded in memory.
    r.push_back({"ReadArchiveStream", [] {
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                     for (auto [name, data] : {std::pair{"a.txt", &TextA_}, std::pair{"lz.bin", &PackedLz_}}) {
                         ArchiveStreamRecord stream;
                         ASSERT_EQ(OpenArchivedFileStream(&stream, &record, Name(name), 0), 0);
                         const uint64_t half = data->size() / 2;
                         for (uint64_t count : SizeEnds()) {
                             ASSERT_EQ(SeekArchiveStream(&stream, static_cast<int64_t>(half), 0), 0);
                             std::vector<uint8_t> bytes(data->size());
                             const uint64_t want = std::min<uint64_t>(count, data->size() - half);
                             EXPECT_EQ(ReadArchiveStream(&stream, bytes.data(), count), want) << name << " " << count;
                             EXPECT_EQ(TellArchiveStream(&stream), static_cast<int64_t>(half + want));
                             EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<int64_t>(want),
                                                    data->begin() + static_cast<int64_t>(half)))
                                 << name << " " << count;
                         }
                         CloseArchiveStream(&stream);
                     }
                     CloseArchiveRecord(&record);
                 }});
    // The position lands inside the file: origin 1 adds the position, 2
    // the size, any other value takes the offset; the sum is held in the
    // 64-bit range and then in 0..size.
    r.push_back({"SeekArchiveStream", [] {
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                     ArchiveStreamRecord stream;
                     ASSERT_EQ(OpenArchivedFileStream(&stream, &record, Name("a.txt"), 0), 0);
                     for (int64_t offset : WideEnds())
                         for (int64_t origin : IntEnds()) {
                             ASSERT_EQ(SeekArchiveStream(&stream, 30, 0), 0);
                             EXPECT_EQ(SeekArchiveStream(&stream, offset, Int(origin)), 0);
                             const int64_t base = origin == 1 ? 30 : origin == 2 ? kFileBytes : 0;
                             const int64_t want = std::clamp<int64_t>(HeldWide64(__int128{base} + offset), 0, kFileBytes);
                             EXPECT_EQ(TellArchiveStream(&stream), want) << offset << " " << origin;
                             EXPECT_EQ(EofArchiveStream(&stream), 0);
                         }
                     CloseArchiveStream(&stream);
                     CloseArchiveRecord(&record);
                 }});
    // Bytes of the archive file with the key run from any 64-bit position
    // (the count is the length of the caller's buffer: up to it).
    r.push_back({"ReadArchiveBytesKeyed", [] {
                     void* file = ArchiveOpenFile(ArchivePath_.c_str(), 0);
                     ASSERT_NE(file, nullptr);
                     const uint8_t key[7] = {1, 2, 3, 4, 5, 6, 7};
                     for (uint64_t position : SizeEnds())
                         for (uint64_t count : SizeEnds()) {
                             if (count > 64) continue;
                             ArchiveSeekFile(file, 8);
                             uint8_t bytes[64] = {};
                             ReadArchiveBytesKeyed(bytes, count, file, key, position);
                             // ArchiveNone takes the file's own position.
                             const uint64_t at = position == ArchiveNone ? 8 : position;
                             for (uint64_t i = 0; i < count; ++i)
                                 ASSERT_EQ(bytes[i], ArchiveImage_[8 + i] ^ key[(at % 7 + i) % 7]) << position << " " << count;
                         }
                     ArchiveCloseFile(file);
                 }});
    // A walk that fails goes back to where it began with any nonzero
    // restore flag, and stays where it got to with 0.
    r.push_back({"ChangeArchiveDirectory", [] {
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                     ASSERT_EQ(ChangeArchiveDirectory(&record, Name("sub"), 1, nullptr), 0);
                     const uint64_t sub = record.currentFolder;
                     ASSERT_NE(sub, 0u);
                     for (int64_t restore : IntEnds()) {
                         ASSERT_EQ(ChangeArchiveDirectory(&record, Name("\\"), Int(restore), nullptr), 0);
                         EXPECT_EQ(ChangeArchiveDirectory(&record, Name("sub"), Int(restore), nullptr), 0);
                         EXPECT_EQ(record.currentFolder, sub);
                         ASSERT_EQ(ChangeArchiveDirectory(&record, Name("/"), Int(restore), nullptr), 0);
                         ArchiveNameRecord failed;
                         EXPECT_EQ(ChangeArchiveDirectory(&record, Name("sub\\none"), Int(restore), &failed), -1);
                         EXPECT_EQ(record.currentFolder, restore != 0 ? 0 : sub) << restore;
                     }
                     CloseArchiveRecord(&record);
                 }});
    // Each part must fit its buffer with a terminating unit, else -1.
    r.push_back({"SplitArchiveSearchPath", [] {
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                     for (uint64_t patternSize : SizeEnds())
                         for (uint64_t folderSize : SizeEnds()) {
                             uint8_t pattern[64] = {}, folder[64] = {};
                             const int got = SplitArchiveSearchPath(&record, Name("sub\\*.bin"), pattern, patternSize,
                                                                    folder, folderSize);
                             const bool fits = patternSize >= 6 && folderSize >= 4;
                             EXPECT_EQ(got, fits ? 0 : -1) << patternSize << " " << folderSize;
                             if (!fits) continue;
                             EXPECT_STREQ(reinterpret_cast<char*>(pattern), "*.bin");
                             EXPECT_STREQ(reinterpret_cast<char*>(folder), "sub");
                         }
                     CloseArchiveRecord(&record);
                 }});
    return r;
}

// ---- the archive-aware routines and the list of archives ----

// Drops one use of the listed archive of a path (unused ones leave the list).
void Release(const std::u16string& path) {
    std::string narrow;
    for (char16_t c : path) narrow += static_cast<char>(c);
    ReleaseArchiveByPath(narrow.c_str());
}

std::vector<Row> ArchiveLookupRows() {
    std::vector<Row> r;
    const auto inside = [](const char* name) { return Wide(Folder_ / "arc" / name); };
    // Any flags open a file inside the archive.
    r.push_back({"OpenArchivedOrPlainFile", [inside] {
                     for (int64_t v : IntEnds())
                         for (int which = 0; which < 3; ++which) {
                             const StreamHandle s = OpenArchivedOrPlainFile(inside("a.txt").c_str(), which == 0 ? Int(v) : 0,
                                                                            which == 1 ? Int(v) : 0, which == 2 ? Int(v) : 0);
                             ASSERT_NE(s, StreamHandle{0}) << v << " " << which;
                             EXPECT_EQ(IsArchivedFileStream(s), 1);
                             std::vector<uint8_t> bytes(kFileBytes);
                             EXPECT_EQ(ReadArchivedOrPlainFile(bytes.data(), 1, bytes.size(), s), size_t{kFileBytes});
                             while (IdleCheckArchivedOrPlainFile(s) == 0) SleepThread(0);
                             EXPECT_EQ(bytes, TextA_) << v << " " << which;
                             EXPECT_EQ(CloseArchivedOrPlainFile(s), 0);
                         }
                 }});
    // A value no open gave is no stream.
    r.push_back({"TellArchivedOrPlainFile", [inside] {
                     const StreamHandle live = OpenArchivedOrPlainFile(inside("a.txt").c_str(), 0, 0, 0);
                     ASSERT_NE(live, StreamHandle{0});
                     ASSERT_EQ(SeekArchivedOrPlainFile(live, 20, 0), 0);
                     for (int64_t v : WideEnds()) {
                         const auto s = static_cast<StreamHandle>(v);
                         EXPECT_EQ(TellArchivedOrPlainFile(s), -1) << v;
                         EXPECT_EQ(SeekArchivedOrPlainFile(s, 5, 0), -1) << v;
                         EXPECT_EQ(EofArchivedOrPlainFile(s), -1) << v;
                         EXPECT_EQ(IdleCheckArchivedOrPlainFile(s), -1) << v;
                         EXPECT_EQ(IsArchivedFileStream(s), -1) << v;
                         uint8_t bytes[8];
                         EXPECT_EQ(ReadArchivedOrPlainFile(bytes, 1, sizeof bytes, s), 0u) << v;
                         EXPECT_EQ(CloseArchivedOrPlainFile(s), -1) << v;
                     }
                     EXPECT_EQ(TellArchivedOrPlainFile(live), 20);
                     EXPECT_EQ(CloseArchivedOrPlainFile(live), 0);
                 }});
    for (const char* name : {"EofArchivedOrPlainFile", "IdleCheckArchivedOrPlainFile", "IsArchivedFileStream",
                             "CloseArchivedOrPlainFile"}) {
        r.push_back({name, [] {
                         for (int64_t v : WideEnds()) {
                             const auto s = static_cast<StreamHandle>(v);
                             EXPECT_EQ(EofArchivedOrPlainFile(s), -1) << v;
                             EXPECT_EQ(IdleCheckArchivedOrPlainFile(s), -1) << v;
                             EXPECT_EQ(IsArchivedFileStream(s), -1) << v;
                             EXPECT_EQ(CloseArchivedOrPlainFile(s), -1) << v;
                         }
                     }});
    }
    // Inside the archive, as in a plain file, the seek lands inside.
    r.push_back({"SeekArchivedOrPlainFile", [inside] {
                     const StreamHandle s = OpenArchivedOrPlainFile(inside("a.txt").c_str(), 0, 0, 0);
                     ASSERT_NE(s, StreamHandle{0});
                     for (int64_t offset : WideEnds())
                         for (int64_t origin : IntEnds()) {
                             ASSERT_EQ(SeekArchivedOrPlainFile(s, 30, 0), 0);
                             EXPECT_EQ(SeekArchivedOrPlainFile(s, offset, Int(origin)), 0);
                             const int64_t base = origin == 1 ? 30 : origin == 2 ? kFileBytes : 0;
                             EXPECT_EQ(TellArchivedOrPlainFile(s),
                                       std::clamp<int64_t>(HeldWide64(__int128{base} + offset), 0, kFileBytes))
                                 << offset << " " << origin;
                         }
                     EXPECT_EQ(CloseArchivedOrPlainFile(s), 0);
                 }});
    // Size times count bytes from the middle, as whole elements; a product
    // past the range asks for all that is left.
    r.push_back({"ReadArchivedOrPlainFile", [inside] {
                     const StreamHandle s = OpenArchivedOrPlainFile(inside("a.txt").c_str(), 0, 0, 0);
                     ASSERT_NE(s, StreamHandle{0});
                     for (uint64_t size : SizeEnds())
                         for (uint64_t count : SizeEnds()) {
                             ASSERT_EQ(SeekArchivedOrPlainFile(s, 50, 0), 0);
                             uint8_t bytes[kFileBytes] = {};
                             const unsigned __int128 product = static_cast<unsigned __int128>(size) * count;
                             const uint64_t bytesRead = product < 50 ? static_cast<uint64_t>(product) : 50;
                             const uint64_t want = size == 0 ? 0 : bytesRead / size;
                             EXPECT_EQ(ReadArchivedOrPlainFile(bytes, size, count, s), want) << size << " " << count;
                             EXPECT_EQ(TellArchivedOrPlainFile(s), size == 0 ? 50 : static_cast<int64_t>(50 + bytesRead))
                                 << size << " " << count;
                         }
                     EXPECT_EQ(CloseArchivedOrPlainFile(s), 0);
                 }});
    // A value no search gave is refused.
    r.push_back({"FindNextArchivedOrPlainFile", [inside] {
                     FileSearchRecord record;
                     const SearchHandle live = FindFirstArchivedOrPlainFile(inside("*").c_str(), &record);
                     ASSERT_NE(live, -1);
                     for (int64_t v : WideEnds()) {
                         EXPECT_EQ(FindNextArchivedOrPlainFile(static_cast<SearchHandle>(v), &record), -1) << v;
                         EXPECT_EQ(FindCloseArchivedOrPlainFile(static_cast<SearchHandle>(v)), -1) << v;
                     }
                     std::vector<std::u16string> names = {record.Name};
                     while (FindNextArchivedOrPlainFile(live, &record) == 0) names.emplace_back(record.Name);
                     EXPECT_EQ(names, (std::vector<std::u16string>{u"a.txt", u"lz.bin", u"sub", u"."}));
                     EXPECT_EQ(FindCloseArchivedOrPlainFile(live), 0);
                 }});
    r.push_back({"FindCloseArchivedOrPlainFile", [] {
                     for (int64_t v : WideEnds())
                         EXPECT_EQ(FindCloseArchivedOrPlainFile(static_cast<SearchHandle>(v)), -1) << v;
                 }});
    // Only the index of a listed archive names one.
    r.push_back({"GetListedArchive", [] {
                     const int index = AcquireArchive(ArchivePath_.c_str(), nullptr, 0, 0, 0, -1, 0, 0);
                     ASSERT_GE(index, 0);
                     for (int64_t v : IntEnds()) {
                         const bool listed = v >= 0 && v < ArchiveListMax && GetListedArchiveUseCount(Int(v)) >= 0;
                         EXPECT_EQ(GetListedArchive(Int(v)) != nullptr, listed) << v;
                         if (!listed) { EXPECT_EQ(GetListedArchiveUseCount(Int(v)), -1) << v; }
                     }
                     EXPECT_NE(GetListedArchive(index), nullptr);
                     Release(ArchivePath_);
                     EXPECT_EQ(GetListedArchive(index), nullptr);
                 }});
    r.push_back({"GetListedArchiveUseCount", [] {
                     const int index = AcquireArchive(ArchivePath_.c_str(), nullptr, 0, 0, 0, -1, 0, 0);
                     ASSERT_GE(index, 0);
                     const int uses = GetListedArchiveUseCount(index);
                     for (int64_t v : IntEnds())
                         if (v != index) { EXPECT_EQ(GetListedArchiveUseCount(Int(v)), GetListedArchive(Int(v)) ? 0 : -1) << v; }
                     EXPECT_EQ(GetListedArchiveUseCount(index), uses);
                     Release(ArchivePath_);
                     EXPECT_EQ(GetListedArchiveUseCount(index), -1);
                 }});
    // The listed archive of a path whatever the hint; an image of any size
    // past the header's needs, and any flags, list a new one.
    r.push_back({"AcquireArchive", [] {
                     int first = -1;
                     for (int64_t hint : IntEnds()) {
                         const int index = AcquireArchive(ArchivePath_.c_str(), nullptr, 0, 0, 0, Int(hint), 0, 0);
                         ASSERT_GE(index, 0) << hint;
                         if (first == -1) first = index;
                         EXPECT_EQ(index, first) << hint;
                         EXPECT_EQ(ReadArchived(GetListedArchive(index), "a.txt"), TextA_);
                     }
                     EXPECT_EQ(GetListedArchiveUseCount(first), static_cast<int>(IntEnds().size()));
                     for (size_t i = 0; i < IntEnds().size(); ++i) Release(ArchivePath_);
                     // Each flag at each end lists an archive of its own (an
                     // image stays the caller's until its archive is released).
                     int n = 0;
                     for (int64_t v : IntEnds())
                         for (int which = 0; which < 4; ++which) {
                             const std::u16string path = Wide(Folder_ / ("image" + std::to_string(n++) + ".dxa"));
                             std::vector<uint8_t> image = ArchiveImage_;
                             const int index = AcquireArchive(path.c_str(), image.data(), image.size(),
                                                              which == 0 ? Int(v) : 1, which == 1 ? Int(v) : 0, -1,
                                                              which == 2 ? Int(v) : 0, which == 3 ? Int(v) : 0);
                             ASSERT_GE(index, 0) << v << " " << which;
                             EXPECT_EQ(GetListedArchiveUseCount(index), 1);
                             EXPECT_EQ(ReadArchived(GetListedArchive(index), "lz.bin"), PackedLz_) << v << " " << which;
                             Release(path);
                             EXPECT_EQ(GetListedArchive(index), nullptr);
                             EXPECT_EQ(image, ArchiveImage_) << v << " " << which;
                         }
                     std::vector<uint64_t> sizes = {ArchiveImage_.size()};
                     for (uint64_t size : SizeEnds())
                         if (size <= ArchiveImage_.size()) sizes.push_back(size);  // past the caller's image, as above
                     for (uint64_t size : sizes) {
                         const std::u16string path = Wide(Folder_ / "sized.dxa");
                         std::vector<uint8_t> image = ArchiveImage_;
                         const int index = AcquireArchive(path.c_str(), image.data(), size, 0, 1, -1, 0, 0);
                         EXPECT_EQ(index >= 0, size >= image.size()) << size;
                         if (index >= 0) Release(path);
                     }
                 }});
    // A preload, in either form, opens the archive into memory.
    r.push_back({"PreloadArchive", [] {
                     const std::string path = (Folder_ / "arc.dxa").string();
                     for (int64_t async : IntEnds()) {
                         EXPECT_EQ(PreloadArchive(path.c_str(), Int(async)), 0) << async;
                         while (IsArchiveIdle(path.c_str()) == 0) SleepThread(0);
                         EXPECT_EQ(IsArchiveIdle(path.c_str()), 1);
                         EXPECT_EQ(ReleaseArchiveByPath(path.c_str()), 0);
                     }
                 }});
    // The name inside the archive when it fits the buffer with its
    // terminator; else -1.
    r.push_back({"FindArchiveForPath", [inside] {
                     for (uint64_t bytes : SizeEnds()) {
                         int index = -1;
                         char name[64] = {};
                         const int got = FindArchiveForPath(inside("sub/b.bin").c_str(), &index, name, bytes);
                         EXPECT_EQ(got, bytes >= 10 ? 0 : -1) << bytes;
                         if (got != 0) continue;
                         EXPECT_STREQ(name, "sub/b.bin");
                         EXPECT_EQ(GetListedArchiveUseCount(index), 1);
                         Release(ArchivePath_);
                     }
                 }});
    // A name in a code format the library cannot convert from is found
    // nowhere: -1, and nothing is written.
    r.push_back({"GetArchivedFileLocation", [] {
                     std::vector<uint8_t> image = ArchiveImage_;
                     const std::u16string path = Wide(Folder_ / "located.dxa");
                     const int index = AcquireArchive(path.c_str(), image.data(), image.size(), 1, 0, -1, 0, 0);
                     ASSERT_GE(index, 0);
                     ArchiveRecord* record = GetListedArchive(index);
                     int32_t offset = 0, size = 0;
                     ASSERT_EQ(GetArchivedFileLocation(record, CharFormatUtf8, "a.txt", &offset, &size), 0);
                     EXPECT_EQ(size, kFileBytes);
                     for (int64_t format : IntEnds()) {
                         int32_t at = -1, bytes = -1;
                         EXPECT_EQ(GetArchivedFileLocation(record, Int(format), "a.txt", &at, &bytes), -1) << format;
                         EXPECT_EQ(at, -1);
                         EXPECT_EQ(bytes, -1);
                     }
                     Release(path);
                 }});
    return r;
}


// ---- image loading ----

BASEIMAGE Picture_{};  // 2 x 2 XRGB8: red, green / blue, white
std::vector<uint8_t> Bmp_, Png_, Jpeg_, Dds_, Tga_, Bgra_;

void MakeImageFixture() {
    StartBaseImageSystem();
    ASSERT_EQ(CreateXRGB8BaseImage(2, 2, &Picture_), 0);
    const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(Picture_.Pixels) + y * Picture_.Pitch, colours + 2 * y, 8);
    ASSERT_EQ(WriteBmpFromBaseImage(Wide(Folder_ / "pic.bmp").c_str(), &Picture_), 0);
    ASSERT_EQ(WritePngFromBaseImage(Wide(Folder_ / "pic.png").c_str(), &Picture_, 6), 0);
    ASSERT_EQ(WriteJpegFromBaseImage(Wide(Folder_ / "pic.jpg").c_str(), &Picture_, 90, 0), 0);
    ASSERT_EQ(WriteDdsFromBaseImage(Wide(Folder_ / "pic.dds").c_str(), &Picture_, 0, 1), 0);
    Bmp_ = FileBytes(Folder_ / "pic.bmp");
    Png_ = FileBytes(Folder_ / "pic.png");
    Jpeg_ = FileBytes(Folder_ / "pic.jpg");
    Dds_ = FileBytes(Folder_ / "pic.dds");
    // An uncompressed 32-bit image stored top row first.
    Tga_ = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
    Bgra_ = {'B', 'G', 'R', 'A', 8, 8, 8, 8, 2, 0, 0, 0, 2, 0, 0, 0};
    for (uint32_t c : colours)
        for (int i = 0; i < 4; ++i) {
            Tga_.push_back(static_cast<uint8_t>(c >> (8 * i)));
            Bgra_.push_back(static_cast<uint8_t>(c >> (8 * i)));
        }
    std::ofstream(Folder_ / "pic.bgra", std::ios::binary)
        .write(reinterpret_cast<const char*>(Bgra_.data()), static_cast<std::streamsize>(Bgra_.size()));
}

void FreeImageFixture() { FreeImageBuffer(&Picture_); }

// A reader's stream over bytes in memory.
struct MemoryReader {
    ImageReaderStream stream;
    explicit MemoryReader(const std::vector<uint8_t>& bytes, int32_t size = -1) {
        stream.Routines = *GetMemoryStreamFunctions();
        stream.Handle = reinterpret_cast<StreamHandle>(
            CreateMemoryStream(bytes.data(), size < 0 ? static_cast<int32_t>(bytes.size()) : size));
    }
    ~MemoryReader() { stream.Routines.Close(stream.Handle); }
};

uint32_t PixelAt(const BASEIMAGE& image, int x, int y) {
    uint32_t p = 0;
    std::memcpy(&p, static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch + x * image.Format.BytesPerPixel,
                image.Format.BytesPerPixel);
    return p & 0xFFFFFFu;
}

// A 2x2 top-down 24-bit bitmap block with its colour entry, each number of
// its header (and of the entry) at each end of its type, one at a time.
struct DibBlock {
    Platform::BITMAPINFO info{};
    uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    DibBlock() {
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = 2;
        info.bmiHeader.biHeight = -2;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
    }
};

template <class Field>
void EachHeaderEnd(Field Platform::BITMAPINFOHEADER::*field, const std::function<void(const DibBlock&, int64_t)>& check) {
    for (Field v : TypeEnds<Field>()) {
        DibBlock block;
        block.info.bmiHeader.*field = v;
        check(block, static_cast<int64_t>(v));
    }
}

// What the conversion gives for a header: the plain top-down 24-bit copy
// for every field the direct path does not read; -1 for a header size
// outside 40..124, a width below 1, a height of 0 or INT_MIN, and a pitch
// or area past the int range; the general path (through a 24-bit section)
// for a bit count or compression the direct path does not take.
void SweepDibHeader() {
    using H = Platform::BITMAPINFOHEADER;
    auto convert = [](const DibBlock& block, int copy) {
        BASEIMAGE image{};
        const int got = ConvertDibToRgb24BaseImage(&block.info, block.pixels, &image, copy);
        return std::pair{got, image};
    };
    // The fields the direct path leaves alone give the plain copy.
    auto same = [&convert](const DibBlock& block, int64_t v) {
        auto [got, image] = convert(block, 1);
        EXPECT_EQ(got, 1) << v;
        EXPECT_EQ(image.Width, 2) << v;
        EXPECT_EQ(image.Height, 2) << v;
        EXPECT_EQ(image.Pitch, 8) << v;
        ASSERT_NE(image.Pixels, nullptr) << v;
        EXPECT_EQ(std::memcmp(image.Pixels, block.pixels, 16), 0) << v;
        FreeImageBuffer(&image);
    };
    EachHeaderEnd(&H::biPlanes, same);
    EachHeaderEnd(&H::biSizeImage, same);
    EachHeaderEnd(&H::biXPelsPerMeter, same);
    EachHeaderEnd(&H::biYPelsPerMeter, same);
    EachHeaderEnd(&H::biClrUsed, same);
    EachHeaderEnd(&H::biClrImportant, same);
    for (uint8_t v : TypeEnds<uint8_t>()) {
        DibBlock block;
        block.info.bmiColors[0] = Platform::RGBQUAD{v, v, v, v};
        same(block, v);
    }
    EachHeaderEnd(&H::biSize, [&convert, &same](const DibBlock& block, int64_t v) {
        if (v >= 40 && v <= 124) return same(block, v);
        auto [got, image] = convert(block, 1);
        EXPECT_EQ(got, -1) << v;
        EXPECT_EQ(image.Pixels, nullptr) << v;
    });
    // A width or height the block cannot have, or whose rows pass the int
    // range, is refused with the image cleared; a viewing call (copy 0)
    // reads no pixel, so the caller's 16 bytes bound nothing here.
    auto refused = [&convert](const DibBlock& block, int64_t v) {
        auto [got, image] = convert(block, 0);
        EXPECT_EQ(got, -1) << v;
        EXPECT_EQ(image.Width, 0) << v;
        EXPECT_EQ(image.Pixels, nullptr) << v;
    };
    EachHeaderEnd(&H::biWidth, [&](const DibBlock& block, int64_t v) {
        if (v == 2) return same(block, v);
        if (v < 1 || v > 0x2AAAAAA9) return refused(block, v);
        auto [got, image] = convert(block, 0);
        EXPECT_EQ(got, 0) << v;
        EXPECT_EQ(image.Width, v);
        EXPECT_EQ(image.Pixels, block.pixels);
    });
    // One row top-down is viewed as it is; a bottom-up height goes through
    // a section, which cannot hold INT_MAX rows: -1, the size as read.
    EachHeaderEnd(&H::biHeight, [&](const DibBlock& block, int64_t v) {
        if (v == 0 || v == INT32_MIN) return refused(block, v);
        auto [got, image] = convert(block, 0);
        EXPECT_EQ(got, v == -1 ? 0 : -1) << v;
        EXPECT_EQ(image.Width, 2) << v;
        EXPECT_EQ(image.Height, v < 0 ? -v : v) << v;
        EXPECT_EQ(image.Pixels, v == -1 ? static_cast<const void*>(block.pixels) : nullptr) << v;
    });
    // A bit count or a compression the direct path does not take goes
    // through the section; a header the drawing cannot read is refused (not
    // given back as a blank picture); compression 0 is the plain view.
    auto general = [&](const DibBlock& block, int64_t v) {
        auto [got, image] = convert(block, 0);
        EXPECT_EQ(got, -1) << v;
        EXPECT_EQ(image.Pixels, nullptr) << v;
    };
    EachHeaderEnd(&H::biBitCount, general);
    EachHeaderEnd(&H::biCompression, [&](const DibBlock& block, int64_t v) {
        if (v == 0) return same(block, v);
        general(block, v);
    });
}

// The section a wanted format gives: its bit count (0 for none), and the
// format as the call left it.
struct WantedResult {
    int bits;
    ColorFormatRecord format;
};

// Each number of the wanted format at each end of its type, one at a time,
// on a base of its kind: a 24-bit base for the fields the section does not
// read, a 16-bit one for the masks, an 8-bit one for the palette. The call
// makes a section from the 2x2 picture.
void SweepWantedFormat(const char* name, const std::function<Platform::HBITMAP(ColorFormatRecord*)>& make) {
    // Only a wanted 32 bits is rewritten (to 24 from a 24-bit source); no
    // end value is 32, so every call leaves the format as it was given.
    auto run = [&make, name](ColorFormatRecord format) {
        const ColorFormatRecord given = format;
        Platform::HBITMAP dib = make(&format);
        EXPECT_EQ(std::memcmp(&format, &given, sizeof format), 0) << name;
        int bits = 0;
        if (dib != nullptr) {
            Platform::BITMAP bm{};
            Platform::GetObjectA(dib, sizeof bm, &bm);
            bits = bm.bmBitsPixel;
            Platform::DeleteObject(dib);
        }
        return WantedResult{bits, format};
    };
    ColorFormatRecord rgb{};
    InitColorFormatRGB24(&rgb);
    ColorFormatRecord sixteen = rgb;
    sixteen.ColorBits = 16;
    sixteen.RedMask = 0xF800;
    sixteen.GreenMask = 0x07E0;
    sixteen.BlueMask = 0x001F;
    ColorFormatRecord eight = rgb;
    eight.ColorBits = 8;
    eight.HighestPaletteIndex = 255;
    auto each = [&](const ColorFormatRecord& base, auto field, const std::function<void(const WantedResult&, int64_t)>& check) {
        for (auto v : TypeEnds<std::remove_cvref_t<decltype(rgb.*field)>>()) {
            ColorFormatRecord format = base;
            format.*field = v;
            check(run(format), static_cast<int64_t>(v));
        }
    };
    // The fields the section does not read: the 24-bit section.
    auto sectionOf = [name](int wantBits) {
        return [name, wantBits](const WantedResult& got, int64_t v) { EXPECT_EQ(got.bits, wantBits) << name << " " << v; };
    };
    using F = ColorFormatRecord;
    for (uint8_t F::*field : {&F::Type, &F::ChannelCount, &F::ChannelBits, &F::IsFloat, &F::BytesPerPixel,
                              &F::UnusedShift, &F::UnusedBits, &F::RedBits, &F::GreenBits, &F::BlueBits, &F::AlphaBits,
                              &F::RedShift, &F::GreenShift, &F::BlueShift, &F::AlphaShift})
        each(rgb, field, sectionOf(24));
    each(rgb, &F::AlphaMask, sectionOf(24));
    each(rgb, &F::UnusedMask, sectionOf(24));
    each(rgb, &F::HighestPaletteIndex, sectionOf(24));
    // A bit count of 0 or 255 names no section the system makes: none.
    each(rgb, &F::ColorBits, sectionOf(0));
    // Any masks make the 16-bit bit-field section.
    for (uint32_t F::*field : {&F::RedMask, &F::GreenMask, &F::BlueMask}) each(sixteen, field, sectionOf(16));
    // An 8-bit section takes the format's palette up to its highest index
    // (all 256 for an index outside 0..255).
    each(eight, &F::HighestPaletteIndex, sectionOf(8));
    for (uint8_t v : TypeEnds<uint8_t>()) {
        ColorFormatRecord format = eight;
        for (ColorPaletteEntry& e : format.Palette) e = ColorPaletteEntry{v, v, v, v};
        EXPECT_EQ(run(format).bits, 8) << name << " " << unsigned{v};
    }
}

// The section made from a bitmap block with each header number at each end
// (no wanted format): none for a header size outside 40..124 or a size no
// section has; else a 24-bit top-down section holding the caller's rows, or
// left blank where the drawing cannot read the block (a bit count or a
// compression it does not know), as the section is still made.
struct SectionRead {
    int bits = 0, width = 0, height = 0;
    uint8_t bytes[16] = {};
};

void SweepSectionHeader() {
    using H = Platform::BITMAPINFOHEADER;
    auto make = [](const DibBlock& block) {
        SectionRead read;
        Platform::HBITMAP dib = CreateDibFromImageData(&block.info, block.pixels, 0, nullptr);
        if (dib == nullptr) return read;
        Platform::BITMAP bm{};
        Platform::GetObjectA(dib, sizeof bm, &bm);
        read.bits = bm.bmBitsPixel;
        read.width = bm.bmWidth;
        read.height = bm.bmHeight;
        const size_t rows = bm.bmHeight < 0 ? static_cast<size_t>(-bm.bmHeight) : static_cast<size_t>(bm.bmHeight);
        if (bm.bmBits != nullptr && bm.bmWidthBytes == 8 && rows <= 2) std::memcpy(read.bytes, bm.bmBits, 8 * rows);
        Platform::DeleteObject(dib);
        return read;
    };
    auto expect = [&make](const char* field, int bits, int height, bool drawn) {
        return [&make, field, bits, height, drawn](const DibBlock& block, int64_t v) {
            const SectionRead got = make(block);
            EXPECT_EQ(got.bits, bits) << field << " " << v;
            if (bits == 0) return;
            EXPECT_EQ(got.width, 2) << field << " " << v;
            EXPECT_EQ(got.height, height) << field << " " << v;
            uint8_t want[16] = {};
            if (drawn) std::memcpy(want, block.pixels, 8 * static_cast<size_t>(height));
            for (int i = 0; i < 8 * height; ++i) {
                if (i % 8 >= 6) continue;  // the row's padding
                EXPECT_EQ(got.bytes[i], want[i]) << field << " " << v << " byte " << i;
            }
        };
    };
    EachHeaderEnd(&H::biSize, [&](const DibBlock& block, int64_t v) {
        expect("size", v >= 40 && v <= 124 ? 24 : 0, 2, true)(block, v);
    });
    EachHeaderEnd(&H::biWidth, expect("width", 0, 0, false));
    EachHeaderEnd(&H::biHeight, [&](const DibBlock& block, int64_t v) {
        expect("height", v == -1 ? 24 : 0, 1, true)(block, v);
    });
    for (auto field : {&H::biPlanes, &H::biBitCount})
        EachHeaderEnd(field, [&](const DibBlock& block, int64_t v) {
            const bool bitCount = field == &H::biBitCount;
            expect(bitCount ? "bits" : "planes", 24, 2, !bitCount)(block, v);
        });
    EachHeaderEnd(&H::biCompression, [&](const DibBlock& block, int64_t v) {
        expect("compression", 24, 2, v == 0)(block, v);
    });
    for (auto field : {&H::biSizeImage, &H::biClrUsed, &H::biClrImportant})
        EachHeaderEnd(field, expect("size, used or important", 24, 2, true));
    for (auto field : {&H::biXPelsPerMeter, &H::biYPelsPerMeter})
        EachHeaderEnd(field, expect("pixels per metre", 24, 2, true));
    for (uint8_t v : TypeEnds<uint8_t>()) {
        DibBlock block;
        block.info.bmiColors[0] = Platform::RGBQUAD{v, v, v, v};
        expect("colour", 24, 2, true)(block, v);
    }
}

std::vector<Row> ImageRows() {
    std::vector<Row> r;
    // Any header-only flag but 0 gives the size without pixels; bytes of
    // another format are not the reader's (-1 whatever the flag).
    using Reader = int (*)(ImageReaderStream*, BASEIMAGE*, int);
    struct Kind {
        const char* name;
        Reader read;
        const std::vector<uint8_t>* bytes;  // null: no file of the format here
    };
    for (const Kind& k : {Kind{"ReadBmpImage", ReadBmpImage, &Bmp_}, Kind{"ReadTgaImage", ReadTgaImage, &Tga_},
                          Kind{"ReadDdsImage", ReadDdsImage, &Dds_}, Kind{"ReadBgraRawImage", ReadBgraRawImage, &Bgra_},
                          Kind{"ReadJpegImage", ReadJpegImage, &Jpeg_}, Kind{"ImgLoad_Png", ImgLoad_Png, &Png_},
                          Kind{"ReadDbimImage", ReadDbimImage, nullptr}, Kind{"ImgLoad_Tiff", ImgLoad_Tiff, nullptr}}) {
        r.push_back({k.name, [k] {
                         for (int64_t header : IntEnds()) {
                             MemoryReader reader(k.bytes != nullptr ? *k.bytes : Bmp_);
                             BASEIMAGE image{};
                             const int got = k.read(&reader.stream, &image, Int(header));
                             if (k.bytes == nullptr) {
                                 EXPECT_EQ(got, -1) << k.name << " " << header;
                                 continue;
                             }
                             ASSERT_EQ(got, 0) << k.name << " " << header;
                             EXPECT_EQ(image.Width, 2) << k.name;
                             EXPECT_EQ(image.Height, 2) << k.name;
                             EXPECT_EQ(image.Pixels == nullptr, header != 0) << k.name << " " << header;
                             if (image.Pixels != nullptr && std::string(k.name) != "ReadJpegImage") {
                                 EXPECT_EQ(PixelAt(image, 1, 0), 0x00FF00u) << k.name;
                             }
                             FreeImageBuffer(&image);
                         }
                     }});
    }
    // Only a request of 1 asks for the Exif block: its length when the
    // buffer size holds it (copied), else -1, and -1 for a file without one;
    // any other request decodes the image, whatever the buffer size.
    r.push_back({"ImgLoad_Jpeg", [] {
                     // The same file with an Exif block of 14 bytes after its start.
                     std::vector<uint8_t> withExif = Jpeg_;
                     const uint8_t block[18] = {0xFF, 0xE1, 0, 16, 'E', 'x', 'i', 'f', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
                     withExif.insert(withExif.begin() + 2, block, block + sizeof block);
                     for (int64_t request : IntEnds())
                         for (int64_t size : IntEnds())
                             for (const std::vector<uint8_t>* bytes : {&Jpeg_, &withExif}) {
                                 MemoryReader reader(*bytes);
                                 BASEIMAGE image{};
                                 uint8_t exif[64] = {};
                                 const int got = ImgLoad_Jpeg(&reader.stream, &image, 0, Int(request), exif, Int(size));
                                 const bool hasExif = bytes == &withExif;
                                 const int want = request != 1 ? 0 : hasExif && size >= 14 ? 14 : -1;
                                 EXPECT_EQ(got, want) << request << " " << size << " " << hasExif;
                                 if (request != 1) { EXPECT_EQ(image.Width, 2); }
                                 if (want == 14) { EXPECT_EQ(std::memcmp(exif, block + 4, 14), 0); }
                                 else { EXPECT_EQ(exif[0], 0); }
                                 FreeImageBuffer(&image);
                             }
                     MemoryReader reader(withExif);
                     BASEIMAGE image{};
                     EXPECT_EQ(ImgLoad_Jpeg(&reader.stream, &image, 0, 1, nullptr, 0), 14);
                     // Any nonzero header flag reads the size and leaves the
                     // pixels unread; 0 reads them.
                     for (int64_t headerOnly : IntEnds()) {
                         MemoryReader header(Jpeg_);
                         BASEIMAGE read{};
                         EXPECT_EQ(ImgLoad_Jpeg(&header.stream, &read, Int(headerOnly), 0, nullptr, 0), 0) << headerOnly;
                         EXPECT_EQ(read.Width, 2) << headerOnly;
                         EXPECT_EQ(read.Pixels == nullptr, headerOnly != 0) << headerOnly;
                         FreeImageBuffer(&read);
                     }
                 }});
    // A quality at any value is held to the coder's range: the file is
    // written and reads back as the picture's size.
    auto jpegs = [](const char* name, auto save) {
        for (int64_t quality : IntEnds())
            for (int64_t reserved : IntEnds()) {
                const std::filesystem::path path = Folder_ / "saved.jpg";
                std::filesystem::remove(path);
                EXPECT_EQ(save(Wide(path).c_str(), Int(quality), Int(reserved)), 0) << name << " " << quality;
                const std::vector<uint8_t> bytes = FileBytes(path);
                MemoryReader reader(bytes);
                BASEIMAGE image{};
                EXPECT_EQ(ReadJpegImage(&reader.stream, &image, 1), 0) << name << " " << quality;
                EXPECT_EQ(image.Width, 2);
            }
    };
    r.push_back({"ImgSave_Jpeg", [jpegs] {
                     jpegs("ImgSave_Jpeg", [](const char16_t* path, int q, int v) {
                         return ImgSave_Jpeg(path, nullptr, &Picture_, q, v);
                     });
                 }});
    r.push_back({"WriteJpegFromBaseImage", [jpegs] {
                     jpegs("WriteJpegFromBaseImage", [](const char16_t* path, int q, int v) {
                         return WriteJpegFromBaseImage(path, &Picture_, q, v);
                     });
                 }});
    // A level that zlib takes (-1 to 9) writes the file; any other is
    // refused and leaves no file.
    r.push_back({"ImgSave_Png", [] {
                     for (int64_t level : IntEnds()) {
                         const std::filesystem::path path = Folder_ / "saved.png";
                         std::filesystem::remove(path);
                         const bool taken = level >= -1 && level <= 9;
                         EXPECT_EQ(ImgSave_Png(Wide(path).c_str(), nullptr, &Picture_, Int(level)), taken ? 0 : -1) << level;
                         EXPECT_EQ(std::filesystem::exists(path), taken) << level;
                     }
                 }});
    // Any cube flag but 0 writes six faces (the array holds six); a mip count
    // past the halvings of the largest side is refused, one below 2 is one level.
    r.push_back({"WriteDdsFromBaseImage", [] {
                     BASEIMAGE faces[6];
                     for (BASEIMAGE& f : faces) f = Picture_;
                     for (int64_t cube : IntEnds())
                         for (int64_t levels : IntEnds()) {
                             const std::filesystem::path path = Folder_ / "saved.dds";
                             std::filesystem::remove(path);
                             const bool chain = levels <= 1;
                             EXPECT_EQ(WriteDdsFromBaseImage(Wide(path).c_str(), faces, Int(cube), Int(levels)),
                                       chain ? 0 : -1)
                                 << cube << " " << levels;
                             if (!chain) continue;
                             EXPECT_EQ(std::filesystem::file_size(path), 128u + (cube != 0 ? 6 : 1) * 16u) << cube;
                         }
                 }});
    // The settings are kept as given (the colour without its top byte) and
    // reach the next parameter block.
    r.push_back({"SetImageLoadPremultiply", [] {
                     for (int64_t flag : IntEnds()) {
                         EXPECT_EQ(SetImageLoadPremultiply(Int(flag)), 0);
                         ImageLoadParams params;
                         InitLoadImageParams(&params, 0);
                         EXPECT_EQ(params.PremultiplyOnLoad, flag);
                     }
                     SetImageLoadPremultiply(0);
                 }});
    r.push_back({"SetImageLoadTransColor", [] {
                     for (int64_t flag : IntEnds())
                         for (uint32_t colour : Unsigned32Ends()) {
                             EXPECT_EQ(SetImageLoadTransColor(Int(flag), colour), 0);
                             ImageLoadParams params;
                             InitLoadImageParams(&params, 0);
                             EXPECT_EQ(params.TransColorFlag, flag);
                             EXPECT_EQ(params.TransColor, colour & 0xFFFFFFu);
                         }
                     SetImageLoadTransColor(0, 0);
                 }});
    r.push_back({"SetImageLoadTransColorValue", [] {
                     SetImageLoadTransColor(1, 0);
                     for (uint32_t colour : Unsigned32Ends()) {
                         EXPECT_EQ(SetImageLoadTransColorValue(colour), 0);
                         ImageLoadParams params;
                         InitLoadImageParams(&params, 0);
                         EXPECT_EQ(params.TransColorFlag, 1);
                         EXPECT_EQ(params.TransColor, colour & 0xFFFFFFu);
                     }
                     SetImageLoadTransColor(0, 0);
                 }});
    // A 2 x 2 image of 16 pixel bytes loads while both limits hold it.
    r.push_back({"SetImageLoadMaxPixelBytes", [] {
                     const uint64_t kept = GetImageLoadMaxPixelBytes();
                     for (uint64_t bytes : SizeEnds()) {
                         EXPECT_EQ(SetImageLoadMaxPixelBytes(bytes), 0);
                         EXPECT_EQ(GetImageLoadMaxPixelBytes(), bytes);
                         MemoryReader reader(Bgra_);
                         BASEIMAGE image{};
                         EXPECT_EQ(ReadBgraRawImage(&reader.stream, &image, 0), bytes >= 16 ? 0 : -1) << bytes;
                         FreeImageBuffer(&image);
                     }
                     SetImageLoadMaxPixelBytes(kept);
                 }});
    r.push_back({"SetImageLoadMaxPixelSide", [] {
                     const int64_t kept = GetImageLoadMaxPixelSide();
                     for (int64_t side : WideEnds()) {
                         EXPECT_EQ(SetImageLoadMaxPixelSide(side), 0);
                         EXPECT_EQ(GetImageLoadMaxPixelSide(), side);
                         MemoryReader reader(Bgra_);
                         BASEIMAGE image{};
                         EXPECT_EQ(ReadBgraRawImage(&reader.stream, &image, 0), side >= 2 ? 0 : -1) << side;
                         FreeImageBuffer(&image);
                     }
                     SetImageLoadMaxPixelSide(kept);
                 }});
    r.push_back({"InitImageLoadReaderList", [] {
                     for (int64_t header : IntEnds()) {
                         ImageLoadParams params{};
                         params.RegisteredReaderCount = 5;
                         InitImageLoadReaderList(&params, Int(header));
                         EXPECT_EQ(params.HeaderOnly, header);
                         EXPECT_EQ(params.RegisteredReaderCount, 0);
                     }
                 }});
    r.push_back({"InitLoadImageParams", [] {
                     for (int64_t header : IntEnds()) {
                         ImageLoadParams params;
                         InitLoadImageParams(&params, Int(header));
                         EXPECT_EQ(params.HeaderOnly, header);
                         EXPECT_EQ(params.MemoryStreamRoutines.Read, GetMemoryStreamFunctions()->Read);
                     }
                 }});
    // The loads of a whole source: from memory with any nonzero flag (a
    // size past the int range refused, one short of the image broken), else
    // from the file; only a mirror flag of 1 mirrors; any bitmap-output
    // flag but 0 gives a bitmap.
    auto load = [](const char* name, auto call) {
        const std::u16string path = Wide(Folder_ / "pic.bgra");
        auto check = [&](int64_t size, int64_t fromMemory, int64_t bitmap, int64_t mirror, int64_t noKey) {
            if (fromMemory != 0 && size > static_cast<int64_t>(Bgra_.size()) && size <= INT32_MAX) return;
            BASEIMAGE image{};
            Platform::BITMAPINFO* info = nullptr;
            void* pixels = nullptr;
            const int got = call(path.c_str(), Bgra_.data(), static_cast<size_t>(size), Int(fromMemory), Int(bitmap),
                                 Int(mirror), Int(noKey), &image, &info, &pixels);
            const bool loads = fromMemory == 0 || size == static_cast<int64_t>(Bgra_.size());
            EXPECT_EQ(got, loads ? 0 : -1) << name << " " << size << " " << fromMemory << " " << bitmap << " " << mirror;
            if (got != 0) return;
            if (bitmap != 0) {
                EXPECT_NE(info, nullptr);
                EXPECT_EQ(image.Pixels, nullptr);
                FreeTagged(pixels);
                FreeTagged(info);
                return;
            }
            EXPECT_EQ(image.Width, 2);
            EXPECT_EQ(PixelAt(image, 0, 0), mirror == 1 ? 0x00FF00u : 0xFF0000u) << name << " " << mirror;
            FreeImageBuffer(&image);
        };
        const int64_t whole = static_cast<int64_t>(Bgra_.size());
        for (int64_t v : WideEnds()) check(v, 1, 0, 0, 0);
        for (int64_t v : IntEnds()) {
            check(whole, v, 0, 0, 0);
            check(whole, 1, v, 0, 0);
            check(whole, 1, 0, v, 0);
            check(whole, 1, 0, 0, v);
        }
    };
    r.push_back({"LoadBaseImageFromSource", [load] {
                     load("LoadBaseImageFromSource", [](const char16_t* path, const void* m, size_t n, int f, int b, int mi,
                                                        int k, BASEIMAGE* d, Platform::BITMAPINFO** i, void** p) {
                         ImageLoadParams params;
                         InitLoadImageParams(&params, 0);
                         return LoadBaseImageFromSource(&params, path, m, n, f, b, mi, k, d, i, p);
                     });
                 }});
    r.push_back({"LoadBaseImageWithDefaults", [load] {
                     load("LoadBaseImageWithDefaults", LoadBaseImageWithDefaults);
                 }});
    // The alpha image from memory (source 1, its size as the image's),
    // from the file beside the path (source 0; there is none: 1), or no
    // other source (1).
    r.push_back({"LoadImagesWithAlphaToBaseImages", [] {
                     ImageLoadParams params;
                     InitLoadImageParams(&params, 0);
                     const int64_t whole = static_cast<int64_t>(Bgra_.size());
                     for (int64_t source : IntEnds())
                         for (int64_t size : WideEnds()) {
                             if (size > whole && size <= INT32_MAX) continue;  // past the caller's image
                             BASEIMAGE image{}, alpha{};
                             const int got = LoadImagesWithAlphaToBaseImages(
                                 &params, Wide(Folder_ / "pic.bgra").c_str(), nullptr, 0, 0, Bgra_.data(),
                                 static_cast<size_t>(size), Int(source), &image, &alpha, 0, 0);
                             EXPECT_EQ(got, source == 1 && size == whole ? 0 : 1) << source << " " << size;
                             EXPECT_EQ(image.Width, 2);
                             EXPECT_EQ(alpha.Pixels != nullptr, got == 0);
                             FreeImageBuffer(&image);
                             FreeImageBuffer(&alpha);
                         }
                     // The picture from memory (any nonzero flag) or from the
                     // file (0): the same picture; only a mirror flag of 1
                     // mirrors both images; the colour key flag changes no
                     // picture without a key.
                     auto check = [&params, whole](int64_t fromMemory, int64_t mirror, int64_t noKey) {
                         BASEIMAGE image{}, alpha{};
                         const int got = LoadImagesWithAlphaToBaseImages(
                             &params, Wide(Folder_ / "pic.bgra").c_str(), Bgra_.data(), static_cast<size_t>(whole),
                             Int(fromMemory), Bgra_.data(), static_cast<size_t>(whole), 1, &image, &alpha, Int(mirror),
                             Int(noKey));
                         EXPECT_EQ(got, 0) << fromMemory << " " << mirror << " " << noKey;
                         const uint32_t first = mirror == 1 ? 0x00FF00u : 0xFF0000u;
                         EXPECT_EQ(image.Width, 2);
                         EXPECT_EQ(alpha.Width, 2);
                         if (got == 0) {
                             EXPECT_EQ(PixelAt(image, 0, 0), first) << fromMemory << " " << mirror << " " << noKey;
                             EXPECT_EQ(PixelAt(alpha, 0, 0), first) << fromMemory << " " << mirror << " " << noKey;
                         }
                         FreeImageBuffer(&image);
                         FreeImageBuffer(&alpha);
                     };
                     for (int64_t v : IntEnds()) {
                         check(v, 0, 0);
                         check(1, v, 0);
                         check(1, 0, v);
                     }
                 }});
    // A section of the image whatever the mirror flag.
    r.push_back({"LoadDibFromImage", [] {
                     for (int64_t mirror : IntEnds())
                         for (int64_t size : WideEnds()) {
                             if (size > static_cast<int64_t>(Bgra_.size()) && size <= INT32_MAX) continue;
                             Platform::HBITMAP dib =
                                 LoadDibFromImage(nullptr, Bgra_.data(), static_cast<size_t>(size), 1, Int(mirror), nullptr);
                             EXPECT_EQ(dib != nullptr, size == static_cast<int64_t>(Bgra_.size())) << mirror << " " << size;
                             if (dib != nullptr) Platform::DeleteObject(dib);
                         }
                     // Any nonzero flag reads the memory image, 0 the file (a
                     // path of none: nothing).
                     for (int64_t fromMemory : IntEnds()) {
                         Platform::HBITMAP dib =
                             LoadDibFromImage(nullptr, Bgra_.data(), Bgra_.size(), Int(fromMemory), 0, nullptr);
                         EXPECT_EQ(dib != nullptr, fromMemory != 0) << fromMemory;
                         if (dib != nullptr) Platform::DeleteObject(dib);
                         dib = LoadDibFromImage(Wide(Folder_ / "pic.bgra").c_str(), nullptr, 0, Int(fromMemory), 0, nullptr);
                         EXPECT_EQ(dib != nullptr, fromMemory == 0) << fromMemory;
                         if (dib != nullptr) Platform::DeleteObject(dib);
                     }
                     SweepWantedFormat("LoadDibFromImage", [](ColorFormatRecord* format) {
                         return LoadDibFromImage(nullptr, Bgra_.data(), Bgra_.size(), 1, 0, format);
                     });
                 }});
    r.push_back({"LoadDibFromImageFile", [] {
                     for (int64_t mirror : IntEnds()) {
                         Platform::HBITMAP dib = LoadDibFromImageFile(Wide(Folder_ / "pic.bmp").c_str(), Int(mirror), nullptr);
                         EXPECT_NE(dib, nullptr) << mirror;
                         if (dib != nullptr) Platform::DeleteObject(dib);
                     }
                     SweepWantedFormat("LoadDibFromImageFile", [](ColorFormatRecord* format) {
                         return LoadDibFromImageFile(Wide(Folder_ / "pic.bmp").c_str(), 0, format);
                     });
                 }});
    r.push_back({"CreateDibFromImageData", [] {
                     ImageLoadParams params;
                     InitLoadImageParams(&params, 0);
                     Platform::BITMAPINFO* info = nullptr;
                     void* pixels = nullptr;
                     ASSERT_EQ(LoadBaseImageFromSource(&params, nullptr, Bgra_.data(), Bgra_.size(), 1, 1, 0, 0, nullptr,
                                                       &info, &pixels),
                               0);
                     for (int64_t mirror : IntEnds()) {
                         Platform::HBITMAP dib = CreateDibFromImageData(info, pixels, Int(mirror), nullptr);
                         EXPECT_NE(dib, nullptr) << mirror;
                         if (dib != nullptr) Platform::DeleteObject(dib);
                     }
                     SweepSectionHeader();
                     SweepWantedFormat("CreateDibFromImageData", [info, pixels](ColorFormatRecord* format) {
                         return CreateDibFromImageData(info, pixels, 0, format);
                     });
                     FreeTagged(pixels);
                     FreeTagged(info);
                 }});
    // A top-down section: a copy flag of 1 copies the pixels (1); any other
    // value views the caller's pixels and is given back.
    r.push_back({"ConvertDibToRgb24BaseImage", [] {
                     ImageLoadParams params;
                     InitLoadImageParams(&params, 0);
                     Platform::BITMAPINFO* info = nullptr;
                     void* pixels = nullptr;
                     ASSERT_EQ(LoadBaseImageFromSource(&params, nullptr, Bmp_.data(), Bmp_.size(), 1, 1, 0, 0, nullptr,
                                                       &info, &pixels),
                               0);
                     for (int64_t copy : IntEnds()) {
                         BASEIMAGE image{};
                         EXPECT_EQ(ConvertDibToRgb24BaseImage(info, pixels, &image, Int(copy)), copy == 1 ? 1 : copy)
                             << copy;
                         EXPECT_EQ(image.Width, 2);
                         EXPECT_EQ(image.Height, 2);
                         if (copy == 1) {
                             EXPECT_NE(image.Pixels, pixels);
                             FreeImageBuffer(&image);
                         } else {
                             EXPECT_EQ(image.Pixels, pixels) << copy;
                         }
                     }
                     FreeTagged(pixels);
                     FreeTagged(info);
                     SweepDibHeader();
                 }});
    return r;
}


// ---- entries of an open archive ----

// The bytes of the decoded directory block from `table` hold `bytes` more
// from `offset`.
bool InBlock(const ArchiveRecord& record, uint64_t table, uint64_t offset, uint64_t bytes) {
    const uint64_t block = record.header.directoryBlockSize;
    return table <= block && offset <= block - table && bytes <= block - table - offset;
}

std::vector<Row> ArchiveEntryRows() {
    std::vector<Row> r;
    // An entry wholly inside its table is read as it lies; any other offset
    // reads as an all-zero entry (never past the block).
    r.push_back({"GetArchiveFileEntry", [] {
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                     for (uint64_t offset : SizeEnds()) {
                         const ArchiveFileEntry got = GetArchiveFileEntry(&record, offset);
                         ArchiveFileEntry want{};
                         if (InBlock(record, record.header.fileTableOffset, offset, sizeof want))
                             std::memcpy(&want, record.fileTable + offset, sizeof want);
                         EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << offset;
                     }
                     CloseArchiveRecord(&record);
                 }});
    r.push_back({"GetArchiveDirectoryEntry", [] {
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                     for (uint64_t offset : SizeEnds()) {
                         const ArchiveDirectoryEntry got = GetArchiveDirectoryEntry(&record, offset);
                         ArchiveDirectoryEntry want{};
                         if (InBlock(record, record.header.directoryTableOffset, offset, sizeof want))
                             std::memcpy(&want, record.directoryTable + offset, sizeof want);
                         EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << offset;
                     }
                     CloseArchiveRecord(&record);
                 }});
    // A name record's head inside the block gives its units (else 0); its
    // names are given only when they lie wholly inside (else null).
    r.push_back({"GetArchiveNameUnits", [] {
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                     for (uint64_t offset : SizeEnds()) {
                         const uint16_t want = InBlock(record, 0, offset, 4)
                                                   ? static_cast<uint16_t>(record.nameTable[offset] | record.nameTable[offset + 1] << 8)
                                                   : 0;
                         EXPECT_EQ(GetArchiveNameUnits(&record, offset), want) << offset;
                     }
                     CloseArchiveRecord(&record);
                 }});
    for (int written = 0; written < 2; ++written) {
        r.push_back({written ? "GetArchiveWrittenName" : "GetArchiveUpperName", [written] {
                         ArchiveRecord record{};
                         ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                         for (uint64_t offset : SizeEnds()) {
                             const uint8_t* got = written ? GetArchiveWrittenName(&record, offset)
                                                          : GetArchiveUpperName(&record, offset);
                             const uint64_t units = GetArchiveNameUnits(&record, offset);
                             const bool inside = InBlock(record, 0, offset, 4) &&
                                                 InBlock(record, 0, offset + 4, (written ? 8 : 4) * units);
                             EXPECT_EQ(got, inside ? record.nameTable + offset + 4 + (written ? 4 * units : 0) : nullptr)
                                 << offset;
                         }
                         // The first file's name record, as the writer stored it.
                         const ArchiveFileEntry first = GetArchiveFileEntry(&record, GetArchiveDirectoryEntry(&record, 0).firstEntry);
                         EXPECT_STREQ(reinterpret_cast<const char*>(written ? GetArchiveWrittenName(&record, first.nameOffset)
                                                                             : GetArchiveUpperName(&record, first.nameOffset)),
                                      written ? "a.txt" : "A.TXT");
                         CloseArchiveRecord(&record);
                     }});
    }
    // Only an entry of one of the archive's folders has a key string (its
    // key is the one its stream reads with); any other offset gives -1 and
    // an empty text, and leaves a key as it was.
    auto keyed = [](const char* name, auto call) {
        SCOPED_TRACE(name);
        ArchiveRecord record{};
        ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
        const ArchiveDirectoryEntry root = GetArchiveDirectoryEntry(&record, 0);
        auto rootEntry = [&](uint64_t e) {
            return e >= root.firstEntry && (e - root.firstEntry) % ArchiveFileEntrySize == 0 &&
                   (e - root.firstEntry) / ArchiveFileEntrySize < root.entryCount;
        };
        uint64_t folder = 99;
        const int64_t a = FindArchiveFileEntry(&record, Name("a.txt"), &folder);
        ASSERT_GE(a, 0);
        ASSERT_EQ(folder, 0u);
        ArchiveStreamRecord stream;
        ASSERT_EQ(OpenArchivedFileStream(&stream, &record, Name("a.txt"), 0), 0);
        for (uint64_t v : SizeEnds()) {
            call(&record, v, static_cast<uint64_t>(a), v == 0, stream.key);
            call(&record, 0, v, rootEntry(v), v == static_cast<uint64_t>(a) ? stream.key : nullptr);
            for (uint64_t u : SizeEnds()) call(&record, v, u, v == 0 && rootEntry(u), nullptr);
        }
        CloseArchiveStream(&stream);
        CloseArchiveRecord(&record);
    };
    r.push_back({"BuildFileKeyString", [keyed] {
                     keyed("BuildFileKeyString", [](ArchiveRecord* record, uint64_t folder, uint64_t entry, bool valid,
                                                    const uint8_t*) {
                         char out[FileKeyStringBytes];
                         std::memset(out, '?', sizeof out);
                         const int got = BuildFileKeyString(record, folder, entry, out);
                         if (!valid) {
                             EXPECT_EQ(got, -1) << folder << " " << entry;
                             EXPECT_EQ(out[0], 0);
                             return;
                         }
                         // The key string, then the file's upper-cased name.
                         const ArchiveFileEntry file = GetArchiveFileEntry(record, entry);
                         const std::string upper = reinterpret_cast<const char*>(GetArchiveUpperName(record, file.nameOffset));
                         ASSERT_GE(got, static_cast<int>(upper.size())) << folder << " " << entry;
                         EXPECT_EQ(static_cast<size_t>(got), std::strlen(out));
                         EXPECT_EQ(std::string(out).substr(static_cast<size_t>(got) - upper.size()), upper);
                     });
                 }});
    r.push_back({"DeriveFileKey", [keyed] {
                     keyed("DeriveFileKey", [](ArchiveRecord* record, uint64_t folder, uint64_t entry, bool valid,
                                               const uint8_t* streamKey) {
                         uint8_t key[7];
                         std::memset(key, 0xEE, sizeof key);
                         DeriveFileKey(record, folder, entry, key);
                         if (!valid) {
                             for (uint8_t b : key) EXPECT_EQ(b, 0xEE) << folder << " " << entry;
                             return;
                         }
                         if (streamKey != nullptr) { EXPECT_EQ(std::memcmp(key, streamKey, 7), 0) << folder << " " << entry; }
                     });
                 }});
    // Only one of the archive's folders (here the root) has its files'
    // keys toggled; any other offset gives -1 and leaves the image alone.
    r.push_back({"ToggleArchiveFileKeys", [] {
                     std::vector<uint8_t> image = ArchiveImage_;
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveImage(&record, image.data(), image.size(), 1, 0, nullptr, u"arc.dxa"), 0);
                     const std::vector<uint8_t> plain(record.image, record.image + record.imageSize);
                     for (uint64_t folder : SizeEnds()) {
                         const int got = ToggleArchiveFileKeys(&record, folder);
                         EXPECT_EQ(got, folder == 0 ? 0 : -1) << folder;
                         if (got == 0) {
                             EXPECT_NE(std::vector<uint8_t>(record.image, record.image + record.imageSize), plain);
                             EXPECT_EQ(ToggleArchiveFileKeys(&record, folder), 0);
                         }
                         EXPECT_EQ(std::vector<uint8_t>(record.image, record.image + record.imageSize), plain) << folder;
                     }
                     EXPECT_EQ(ReadArchived(&record, "sub\\b.bin"), DeepB_);
                     CloseArchiveRecord(&record);
                 }});
    // A job for no handle (a count below 1) is refused and its record freed;
    // one for the live handle begins its use (with the record's index when
    // cancelable). The count is the length of the caller's list: only
    // counts the list holds are swept.
    r.push_back({"QueueHandleASyncJob", [] {
                     ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
                     for (int64_t count : IntEnds())
                         for (int64_t cancelable : IntEnds()) {
                             if (count > 1) continue;
                             ASyncLoadRecord* record = AllocASyncLoadData(8);
                             ASSERT_NE(record, nullptr);
                             record->Routine = NoJob;
                             const int got = QueueHandleASyncJob(record, &Live_, Int(count), Int(cancelable));
                             EXPECT_EQ(got, count == 1 ? 0 : -1) << count << " " << cancelable;
                             if (got != 0) {
                                 EXPECT_EQ(GetASyncLoadRecordCount(), 0);
                                 EXPECT_EQ(IsHandleASyncLoading(Live_), 0);
                                 continue;
                             }
                             EXPECT_EQ(IsHandleASyncLoading(Live_), 1);
                             const int index = record->Index;
                             EXPECT_EQ(LookupHandle(Live_)->asyncRecordIndex, cancelable != 0 ? index : -1);
                             EXPECT_EQ(DeleteASyncLoadRecord(index, 0), 0);
                             EXPECT_EQ(EndHandleASyncUse(Live_), 0);
                             LookupHandle(Live_)->asyncRecordIndex = -1;
                         }
                     EXPECT_EQ(StopASyncLoad(), 0);
                 }});
    return r;
}

// ---- plain records ----

// Each number field of a record at each end of its type, one field at a
// time, the others at a plain base value.
template <class Record, class Field>
void EachFieldEnd(const Record& base, Field Record::*field, const std::function<void(const Record&)>& check) {
    for (Field v : TypeEnds<Field>()) {
        Record record = base;
        record.*field = v;
        check(record);
    }
}

void ExpectSameDate(const DateRecord& want, const DateRecord& got) {
    EXPECT_EQ(got.Year, want.Year);
    EXPECT_EQ(got.Mon, want.Mon);
    EXPECT_EQ(got.Day, want.Day);
    EXPECT_EQ(got.Hour, want.Hour);
    EXPECT_EQ(got.Min, want.Min);
    EXPECT_EQ(got.Sec, want.Sec);
}

// Every number of a search record, at each end, comes out of the
// conversion as it went in; the name is converted.
template <class From, class To>
void SweepSearchRecordCopy(int (*convert)(const From*, To*), const From& base) {
    auto check = [convert](const From& source) {
        To out{};
        EXPECT_EQ(convert(&source, &out), 0);
        EXPECT_EQ(out.Name[0], static_cast<std::remove_cvref_t<decltype(out.Name[0])>>('a'));
        EXPECT_EQ(out.Name[1], 0);
        EXPECT_EQ(out.DirFlag, source.DirFlag);
        EXPECT_EQ(out.Size, source.Size);
        ExpectSameDate(source.CreationTime, out.CreationTime);
        ExpectSameDate(source.LastWriteTime, out.LastWriteTime);
    };
    EachFieldEnd<From>(base, &From::DirFlag, check);
    EachFieldEnd<From>(base, &From::Size, check);
    for (DateRecord From::*date : {&From::CreationTime, &From::LastWriteTime})
        for (int DateRecord::*part : {&DateRecord::Year, &DateRecord::Mon, &DateRecord::Day, &DateRecord::Hour,
                                      &DateRecord::Min, &DateRecord::Sec})
            for (int v : TypeEnds<int>()) {
                From source = base;
                (source.*date).*part = v;
                check(source);
            }
}

// The stored size of a file entry worked out in wider arithmetic: the table
// of stored forms, false where the sum passes 64 bits.
bool ModelStoredSize(const ArchiveHeader& header, const ArchiveFileEntry& entry, uint64_t* stored) {
    const bool lz = entry.lzSize != ArchiveNone;
    if (entry.huffmanSize == ArchiveNone) {
        *stored = lz ? entry.lzSize : entry.size;
        return true;
    }
    const unsigned __int128 base = lz ? entry.lzSize : entry.size;
    const unsigned __int128 part = static_cast<unsigned __int128>(header.huffmanPartSize) * 1024;
    if (header.huffmanPartSize == 255 || 2 * part >= base) {
        *stored = entry.huffmanSize;
        return true;
    }
    const unsigned __int128 sum = entry.huffmanSize + (base - 2 * part);
    if (sum > ~uint64_t{0}) return false;
    *stored = static_cast<uint64_t>(sum);
    return true;
}

std::vector<Row> RecordRows() {
    std::vector<Row> r;
    // Equal only when every field is: a field at any end differs from the
    // base, and a copy is equal to itself.
    r.push_back({"D_IsEqualGUID", [] {
                     Platform::GUID base{};
                     base.Data1 = 0x12345678;
                     base.Data2 = 0x1234;
                     base.Data3 = 0x5678;
                     for (int i = 0; i < 8; ++i) base.Data4[i] = static_cast<uint8_t>(i + 1);
                     auto check = [&base](const Platform::GUID& g) {
                         const Platform::GUID copy = g;
                         EXPECT_TRUE(D_IsEqualGUID(g, copy));
                         const bool same = g.Data1 == base.Data1 && g.Data2 == base.Data2 && g.Data3 == base.Data3;
                         EXPECT_EQ(D_IsEqualGUID(g, base), same) << g.Data1 << " " << g.Data2 << " " << g.Data3;
                         EXPECT_EQ(D_IsEqualGUID(base, g), same) << g.Data1 << " " << g.Data2 << " " << g.Data3;
                     };
                     EachFieldEnd<Platform::GUID>(base, &Platform::GUID::Data1, check);
                     EachFieldEnd<Platform::GUID>(base, &Platform::GUID::Data2, check);
                     EachFieldEnd<Platform::GUID>(base, &Platform::GUID::Data3, check);
                     Platform::GUID other = base;
                     other.Data4[7] ^= 0xFF;
                     EXPECT_FALSE(D_IsEqualGUID(base, other));
                 }});
    r.push_back({"ConvertSearchRecordToChar", [] {
                     FileSearchRecord base{};
                     base.Name[0] = u'a';
                     base.DirFlag = 1;
                     base.Size = 10;
                     base.CreationTime = DateRecord{2000, 1, 2, 3, 4, 5};
                     base.LastWriteTime = DateRecord{2001, 6, 7, 8, 9, 10};
                     SweepSearchRecordCopy<FileSearchRecord, FileSearchRecordChar>(ConvertSearchRecordToChar, base);
                 }});
    r.push_back({"ConvertSearchRecordToWide", [] {
                     FileSearchRecordChar base{};
                     base.Name[0] = 'a';
                     base.DirFlag = 1;
                     base.Size = 10;
                     base.CreationTime = DateRecord{2000, 1, 2, 3, 4, 5};
                     base.LastWriteTime = DateRecord{2001, 6, 7, 8, 9, 10};
                     SweepSearchRecordCopy<FileSearchRecordChar, FileSearchRecord>(ConvertSearchRecordToWide, base);
                 }});
    // The count of the table of stored forms for each field at each end,
    // against the model; the entry's other fields and the header's other
    // fields change nothing.
    r.push_back({"GetArchiveStoredSize", [] {
                     ArchiveHeader header{};
                     header.huffmanPartSize = 1;
                     ArchiveFileEntry entry{};
                     entry.size = 10000;
                     entry.lzSize = 5000;
                     entry.huffmanSize = 1000;
                     auto check = [](const ArchiveHeader& h, const ArchiveFileEntry& e) {
                         uint64_t want = 7, got = 7;
                         const bool ok = ModelStoredSize(h, e, &want);
                         EXPECT_EQ(GetArchiveStoredSize(h, e, &got), ok)
                             << unsigned{h.huffmanPartSize} << " " << e.size << " " << e.lzSize << " " << e.huffmanSize;
                         if (ok) { EXPECT_EQ(got, want) << e.size << " " << e.lzSize << " " << e.huffmanSize; }
                     };
                     // The base: 1000 + 5000 - 2048.
                     uint64_t base = 0;
                     ASSERT_TRUE(GetArchiveStoredSize(header, entry, &base));
                     EXPECT_EQ(base, 3952u);
                     auto withEntry = [&](const ArchiveHeader& h) { check(h, entry); };
                     auto withHeader = [&](const ArchiveFileEntry& e) { check(header, e); };
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::signature, withEntry);
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::version, withEntry);
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::directoryBlockSize, withEntry);
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::dataStart, withEntry);
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::directoryBlockOffset, withEntry);
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::fileTableOffset, withEntry);
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::directoryTableOffset, withEntry);
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::codePage, withEntry);
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::flags, withEntry);
                     EachFieldEnd<ArchiveHeader>(header, &ArchiveHeader::huffmanPartSize, withEntry);
                     for (uint64_t ArchiveFileEntry::*field :
                          {&ArchiveFileEntry::nameOffset, &ArchiveFileEntry::attributes, &ArchiveFileEntry::creationTime,
                           &ArchiveFileEntry::lastAccessTime, &ArchiveFileEntry::lastWriteTime,
                           &ArchiveFileEntry::dataOffset, &ArchiveFileEntry::size, &ArchiveFileEntry::lzSize,
                           &ArchiveFileEntry::huffmanSize})
                         EachFieldEnd<ArchiveFileEntry>(entry, field, withHeader);
                     // A head-and-tail sum past 64 bits is refused.
                     ArchiveFileEntry far = entry;
                     far.huffmanSize = ArchiveNone - 1;
                     EXPECT_FALSE(GetArchiveStoredSize(header, far, &base));
                 }});
    // Only the sub-folder's own name record enters it; a count or parity
    // at any other end names nothing: -1 and the folder stays.
    r.push_back({"EnterArchiveSubfolder", [] {
                     ArchiveRecord record{};
                     ASSERT_EQ(OpenArchiveFile(&record, ArchivePath_.c_str(), nullptr), 0);
                     ArchiveNameRecord sub{};
                     ASSERT_EQ(MakeArchiveNameRecord(&record, &sub, Name("sub"), nullptr), 0);
                     ASSERT_EQ(EnterArchiveSubfolder(&record, &sub), 0);
                     const uint64_t inside = record.currentFolder;
                     ASSERT_NE(inside, 0u);
                     auto check = [&record, &sub, inside](const ArchiveNameRecord& name) {
                         record.currentFolder = 0;
                         const bool same = name.units == sub.units && name.parity == sub.parity;
                         EXPECT_EQ(EnterArchiveSubfolder(&record, &name), same ? 0 : -1) << name.units << " " << name.parity;
                         EXPECT_EQ(record.currentFolder, same ? inside : 0u) << name.units << " " << name.parity;
                     };
                     EachFieldEnd<ArchiveNameRecord>(sub, &ArchiveNameRecord::units, check);
                     EachFieldEnd<ArchiveNameRecord>(sub, &ArchiveNameRecord::parity, check);
                     CloseArchiveRecord(&record);
                 }});
    return r;
}

}  // namespace FileArchiveSweepRows

namespace {

using namespace FileArchiveSweepRows;

class FileArchiveSweep : public ::testing::Test {
protected:
    void SetUp() override {
        SelectCharCodeFormat(CharFormatUtf8);
        ASSERT_EQ(HandleKindTable[0].registered, 0);
        ASSERT_EQ(HandleKindTable[1].registered, 0);
        ASSERT_EQ(RegisterHandleType(kKind, kEntrySize, kKindSlots, nullptr, nullptr, u"Sweep"), 0);
        Live_ = CreateHandle(kKind, 0, -1);
        ASSERT_NE(Live_, -1);
        ASSERT_EQ(Live_ & HANDLE_SLOT_MASK, 0);
        MakeFileFixture();
        MakeArchiveFixture();
    }
    void TearDown() override {
        SetArchiveExtension("");
        SweepUnusedArchives();
        EXPECT_EQ(UnregisterHandleType(kKind), 0);
        Live_ = -1;
    }
    static void Run(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            row.run();
        }
    }
};

TEST_F(FileArchiveSweep, HandleFunctions) { Run(HandleRows()); }
TEST_F(FileArchiveSweep, MemoryFunctions) { Run(MemoryRows()); }
TEST_F(FileArchiveSweep, HeapFunctions) { Run(HeapRows()); }
TEST_F(FileArchiveSweep, RingBufferFunctions) { Run(RingRows()); }
TEST_F(FileArchiveSweep, ThreadLogAndNetworkFunctions) { Run(MiscRows()); }
TEST_F(FileArchiveSweep, LoaderPoolFunctions) { Run(LoaderRows()); }
TEST_F(FileArchiveSweep, FileFunctions) { Run(FileRows()); }
TEST_F(FileArchiveSweep, WindowsFileLayerFunctions) { Run(WinFileRows()); }
TEST_F(FileArchiveSweep, ArchiveCodingFunctions) { Run(ArchiveCodingRows()); }
TEST_F(FileArchiveSweep, ArchiveAccessFunctions) { Run(ArchiveAccessRows()); }
TEST_F(FileArchiveSweep, ArchiveRecordFunctions) { Run(ArchiveRecordRows()); }
TEST_F(FileArchiveSweep, ArchiveLookupFunctions) { Run(ArchiveLookupRows()); }
TEST_F(FileArchiveSweep, ArchiveEntryFunctions) { Run(ArchiveEntryRows()); }
TEST_F(FileArchiveSweep, PlainRecordFunctions) { Run(RecordRows()); }

TEST_F(FileArchiveSweep, ImageLoadFunctions) {
    MakeImageFixture();
    Run(ImageRows());
    FreeImageFixture();
}

}  // namespace
