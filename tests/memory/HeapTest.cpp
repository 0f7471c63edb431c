#include "Source/Library/Main/DxHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LogFile.h"
#include "RawBytes.h"

using namespace VoDov;

namespace {

int AreaAllocs = 0;
int AreaFrees = 0;

int32_t CountingAlloc(intptr_t parameter, void* info, size_t size) {
    ++AreaAllocs;
    return SystemAreaAlloc(parameter, info, size);
}
void CountingFree(intptr_t parameter, void* info) {
    ++AreaFrees;
    SystemAreaFree(parameter, info);
}

MemTag* TagOf(void* user) {
    const int32_t offset = RawOffsetBefore(user);
    return reinterpret_cast<MemTag*>(static_cast<char*>(user) - offset);
}

uint32_t IdOf(void* user) { return TagOf(user)->IDLow | (uint32_t{TagOf(user)->IDHigh} << 16); }

int AreaCount(const Heap& heap) {
    int n = 0;
    for (HeapMemInfo* area = heap.FirstArea; area != nullptr; area = area->NextArea) ++n;
    return n;
}

// The user data of a block starts past the tag and the offset slot, on 16.
constexpr size_t UserOffset = (sizeof(MemTag) + 4 + 15) / 16 * 16;

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        AreaAllocs = AreaFrees = 0;
        Heap_Initialize(&heap, HEAP_STRATEGY_TLSF, 16, 1, 4194304, 0, CountingAlloc, SystemAreaAddress, SystemAreaSize,
                        CountingFree, nullptr, 0);
    }
    void TearDown() override {
        Heap_Terminate(&heap);
        EXPECT_EQ(AreaAllocs, AreaFrees) << "every area goes back at the end";
    }
    Heap heap;
};

}  // namespace

TEST_F(HeapTest, OneByteInEmptyHeapTakesOneAreaAndOneSmallBlock) {
    EXPECT_EQ(heap.FirstArea, nullptr);
    auto* user = static_cast<unsigned char*>(Heap_Alloc(&heap, 1, 16, "a.cpp", 7));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(AreaAllocs, 1);
    MemTag* tag = TagOf(user);
    EXPECT_EQ(user, reinterpret_cast<unsigned char*>(tag) + UserOffset);
    EXPECT_EQ(tag->Size, UserOffset + 16 + HEAP_GUARD_SIZE);
    EXPECT_EQ(std::memcmp(tag->Magic, "DMEM", 4), 0);
    EXPECT_STREQ(tag->Name, "a.cpp");
    EXPECT_EQ(tag->LineLow, 7);
    EXPECT_EQ(GetAllocSize(user), 1u);
    EXPECT_EQ(heap.UseTagNum, 1);
    EXPECT_EQ(heap.FreeTagNum, 1);  // the rest of the area
    EXPECT_EQ(heap.TotalUseSize + heap.TotalFreeSize, heap.FirstArea->BlockSpace);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    EXPECT_EQ(FreeMemory(user), 0);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

TEST_F(HeapTest, AlignmentsAndSizesStayConsistent) {
    const uint32_t alignments[] = {0, 16, 32, 64, 256, 4096};
    const size_t sizes[] = {1, 15, 16, 17, 100, 1000, 65536, 300000};
    void* blocks[std::size(alignments)][std::size(sizes)];
    for (size_t a = 0; a < std::size(alignments); ++a)
        for (size_t s = 0; s < std::size(sizes); ++s) {
            blocks[a][s] = Heap_Alloc(&heap, sizes[s], alignments[a], "x", 1);
            ASSERT_NE(blocks[a][s], nullptr);
            const uint32_t alignment = alignments[a] == 0 ? 16 : alignments[a];
            EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[a][s]) % alignment, 0u);
            std::memset(blocks[a][s], 0x33, sizes[s]);
        }
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    for (auto& row : blocks)
        for (void* block : row) EXPECT_EQ(FreeMemory(block), 0);
    EXPECT_EQ(heap.UseTagNum, 0);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

// A heap keeps one emptied area instead of handing every emptied area back at
// once, on purpose: with every area handed back, bench_Memory measured a
// 256 KiB buffer made, filled and freed in turn at about 900 times glibc's
// malloc (each cycle maps the area and faults in every page again), and its
// mixed-size pattern at about 12 times malloc instead of about 2.
TEST_F(HeapTest, EmptyAreaIsKeptAsOneSpareNotMappedAgainEachTime) {
    // One large block allocated and freed in turn maps its area once.
    for (int i = 0; i < 50; ++i) {
        void* block = Heap_Alloc(&heap, 3000000, 0, "x", 1);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(FreeMemory(block), 0);
    }
    EXPECT_EQ(AreaAllocs, 1);
    EXPECT_EQ(AreaFrees, 0);
    EXPECT_EQ(AreaCount(heap), 1);

    // With two areas emptied, one of them goes back at once.
    void* first = Heap_Alloc(&heap, 3000000, 0, "x", 1);
    void* second = Heap_Alloc(&heap, 8000000, 0, "x", 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(AreaAllocs, 2);
    EXPECT_EQ(FreeMemory(first), 0);
    EXPECT_EQ(AreaFrees, 0);
    const int32_t freeBefore = heap.FreeTagNum;
    EXPECT_EQ(FreeMemory(second), 0);
    EXPECT_EQ(AreaFrees, 1);
    EXPECT_EQ(AreaCount(heap), 1);
    EXPECT_EQ(heap.FreeTagNum, freeBefore - 1);  // the block merged, the released area's block gone
    // The larger area stays.
    EXPECT_GE(heap.FirstArea->BlockSpace, 8000000u);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

TEST_F(HeapTest, AHugeEmptyAreaGoesBackAtOnceAndLeavesTheSpare) {
    void* small = Heap_Alloc(&heap, 3000000, 0, "x", 1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(FreeMemory(small), 0);
    ASSERT_EQ(AreaCount(heap), 1);
    HeapMemInfo* spare = heap.FirstArea;
    // Above the spare's limit: mapped for the block and handed back with it,
    // however often it comes.
    for (int i = 0; i < 3; ++i) {
        void* huge = Heap_Alloc(&heap, size_t{200} << 20, 0, "x", 1);
        ASSERT_NE(huge, nullptr);
        EXPECT_EQ(AreaCount(heap), 2);
        EXPECT_EQ(FreeMemory(huge), 0);
        EXPECT_EQ(AreaCount(heap), 1);
        EXPECT_EQ(heap.FirstArea, spare);
    }
    EXPECT_EQ(AreaAllocs, 4);
    EXPECT_EQ(AreaFrees, 3);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

TEST_F(HeapTest, DoubleFreeIsReportedWithTheDumpLine) {
    void* keep = Heap_Alloc(&heap, 40, 0, "keep.cpp", 1);
    void* block = Heap_Alloc(&heap, 40, 0, "twice.cpp", 321);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(FreeMemory(block), 0);
    LogMark mark;
    EXPECT_EQ(FreeMemory(block), -1);
    const std::string log = mark.Since();
    EXPECT_NE(log.find("FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"), std::string::npos) << log;
    EXPECT_NE(log.find("file:twice.cpp"), std::string::npos) << log;
    EXPECT_NE(log.find("line:321"), std::string::npos) << log;
    (void)keep;
}

TEST_F(HeapTest, GuardOverwriteIsFoundOnlyPastTheSlack) {
    auto* block = static_cast<unsigned char*>(Heap_Alloc(&heap, 20, 0, "guard.cpp", 55));
    ASSERT_NE(block, nullptr);
    RawPoke(block + 20, 1);  // within the rounding slack: not a guard
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    LogMark mark;
    RawPoke(block + 32, 0);  // the first byte of the back guard
    EXPECT_EQ(HeapErrorCheck(&heap), -1);
    const std::string log = mark.Since();
    EXPECT_NE(log.find("HeapErrorCheck Error : デバッグ領域の破壊を確認しました"), std::string::npos) << log;
    EXPECT_NE(log.find("file:guard.cpp"), std::string::npos) << log;
    EXPECT_NE(log.find("line:55"), std::string::npos) << log;
    // A heap found damaged does no more work.
    EXPECT_EQ(Heap_Alloc(&heap, 20, 0, "x", 1), nullptr);
    EXPECT_EQ(FreeMemory(block), -1);
}

TEST_F(HeapTest, WrongPointerIsReportedByMagic) {
    auto* block = static_cast<unsigned char*>(Heap_Alloc(&heap, 64, 0, "x", 1));
    ASSERT_NE(block, nullptr);
    LogMark mark;
    EXPECT_EQ(FreeMemory(block + 16), -1);
    EXPECT_NE(mark.Since().find("メモリタグの MagicID が不正です"), std::string::npos);
    EXPECT_EQ(FreeMemory(block), 0);
}

TEST_F(HeapTest, ReallocKeepsPointerWhenItCanAndCopiesWhenItMoves) {
    auto* block = static_cast<unsigned char*>(Heap_Alloc(&heap, 1000, 0, "x", 1));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 1000; ++i) block[i] = static_cast<unsigned char>(i);
    const uint32_t id = IdOf(block);

    // Same size: same pointer, new ID.
    EXPECT_EQ(ReallocMemory(block, 1000, 0, "y.cpp", 2), block);
    EXPECT_NE(IdOf(block), id);
    EXPECT_STREQ(TagOf(block)->Name, "y.cpp");

    // Shrinking keeps the pointer and frees the tail.
    const int32_t freeBefore = heap.FreeTagNum;
    EXPECT_EQ(ReallocMemory(block, 100, 0, "x", 1), block);
    EXPECT_EQ(GetAllocSize(block), 100u);
    EXPECT_EQ(heap.FreeTagNum, freeBefore);  // the tail merged into the free rest
    EXPECT_EQ(TagOf(block)->Size, UserOffset + 112 + HEAP_GUARD_SIZE);

    // Growing into a free neighbour keeps the pointer.
    EXPECT_EQ(ReallocMemory(block, 5000, 0, "x", 1), block);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i));
    EXPECT_EQ(HeapErrorCheck(&heap), 0);

    // A used neighbour makes it move, with the data.
    void* wall = Heap_Alloc(&heap, 16, 0, "x", 1);
    ASSERT_NE(wall, nullptr);
    auto* moved = static_cast<unsigned char*>(ReallocMemory(block, 20000, 0, "x", 1));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], static_cast<unsigned char>(i));
    EXPECT_EQ(HeapErrorCheck(&heap), 0);

    // Size 0 is refused and the block stays.
    EXPECT_EQ(ReallocMemory(moved, 0, 0, "x", 1), nullptr);
    EXPECT_EQ(GetAllocSize(moved), 20000u);
    EXPECT_EQ(FreeMemory(moved), 0);
    EXPECT_EQ(FreeMemory(wall), 0);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

TEST_F(HeapTest, ReallocOntoLargerAlignmentNeverWritesPastTheNewBlock) {
    // A big block shrunk onto an alignment its address does not have must move;
    // the copy stops at the new size, leaving the new block's guard intact.
    void* pad = Heap_Alloc(&heap, 16, 0, "x", 1);
    auto* block = static_cast<unsigned char*>(Heap_Alloc(&heap, 5000, 0, "x", 1));
    ASSERT_NE(block, nullptr);
    ASSERT_NE(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
    for (int i = 0; i < 5000; ++i) block[i] = static_cast<unsigned char>(i * 7);
    auto* moved = static_cast<unsigned char*>(ReallocMemory(block, 100, 4096, "x", 1));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 4096, 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7));
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    EXPECT_EQ(FreeMemory(moved), 0);
    EXPECT_EQ(FreeMemory(pad), 0);
}

TEST_F(HeapTest, IdWrapsAfter24Bits) {
    FreeMemory(Heap_Alloc(&heap, 16, 0, "x", 1));  // the area's own free tag takes an ID too
    heap.IDCounter = 0xFFFFFF;
    void* block = Heap_Alloc(&heap, 16, 0, "x", 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(IdOf(block), 0xFFFFFFu);
    EXPECT_LT(heap.IDCounter, 0xFFu);
    EXPECT_EQ(FreeMemory(block), 0);
}

TEST_F(HeapTest, SourceNamesKeepTheirLast17Characters) {
    struct Case {
        const char* path;
        const char* stored;
    } cases[] = {
        {"abcdefghijklmnopqrst", "defghijklmnopqrst"},  // 20 characters
        {"abcdefghijklmnop", "abcdefghijklmnop"},       // 16 characters
        {nullptr, "NoName"},
    };
    for (const Case& c : cases) {
        void* block = Heap_Alloc(&heap, 8, 0, c.path, 1);
        ASSERT_NE(block, nullptr);
        EXPECT_STREQ(TagOf(block)->Name, c.stored);
        FreeMemory(block);
    }
}

TEST_F(HeapTest, LinesKeep18BitsAndNegativeIsZero) {
    void* block = Heap_Alloc(&heap, 8, 0, "x", 0x2ABCD);
    EXPECT_EQ(TagOf(block)->LineLow, 0xABCD);
    EXPECT_EQ(TagOf(block)->Flags & MEMTAG_LINE_HIGH_MASK, 2);
    void* negative = Heap_Alloc(&heap, 8, 0, "x", -5);
    EXPECT_EQ(TagOf(negative)->LineLow, 0);
    FreeMemory(block);
    FreeMemory(negative);
}

TEST_F(HeapTest, RefusedRequestsLeaveTheHeapUsable) {
    EXPECT_EQ(Heap_Alloc(&heap, 0, 0, "x", 1), nullptr);
    EXPECT_EQ(Heap_Alloc(&heap, size_t{1} << 40, 0, "x", 1), nullptr);
    EXPECT_EQ(Heap_Alloc(&heap, SIZE_MAX, 0, "x", 1), nullptr);
    void* block = Heap_Alloc(&heap, 100, 0, "x", 1);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(block);
}

TEST(HeapFixedArea, HeapOverGivenMemoryDoesNotGrow) {
    alignas(16) static unsigned char area[65536];
    Heap heap;
    Heap_Initialize(&heap, HEAP_STRATEGY_TLSF, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, area, sizeof(area));
    void* block = Heap_Alloc(&heap, 1000, 0, "x", 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Heap_Alloc(&heap, 70000, 0, "x", 1), nullptr);
    EXPECT_EQ(FreeMemory(block), 0);
    ASSERT_NE(heap.FirstArea, nullptr);  // given memory is never handed back
    EXPECT_EQ(heap.FirstArea->UseMemTagCount, 0);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    Heap_Terminate(&heap);
}

namespace {

int RefusedCalls = 0;
size_t RefusedSizes[8];

int32_t RefusingAlloc(intptr_t, void*, size_t size) {
    if (RefusedCalls < 8) RefusedSizes[RefusedCalls] = size;
    ++RefusedCalls;
    return -1;
}

}  // namespace

TEST(HeapGrowth, RefusedAreaRetriesWithHalvedExtrasThenFails) {
    Heap heap;
    Heap_Initialize(&heap, HEAP_STRATEGY_TLSF, 16, 1, 4194304, 0, RefusingAlloc, SystemAreaAddress, SystemAreaSize,
                    SystemAreaFree, nullptr, 0);
    RefusedCalls = 0;
    LogMark mark;
    EXPECT_EQ(Heap_Alloc(&heap, 100, 0, "x", 1), nullptr);
    // Extras of 4, 2 and 1 MiB on top of the request and its 1 MiB margin.
    ASSERT_EQ(RefusedCalls, 3);
    EXPECT_GT(RefusedSizes[0], 4194304u + 1048576u);
    EXPECT_EQ(RefusedSizes[0] - RefusedSizes[1], 2097152u);
    EXPECT_EQ(RefusedSizes[1] - RefusedSizes[2], 1048576u);
    EXPECT_NE(mark.Since().find("ヒープ用メモリの確保に失敗しました"), std::string::npos);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    Heap_Terminate(&heap);
}

TEST_F(HeapTest, ClockKeepsItsLow16BitsInTheTag) {
    Heap_SetClock(&heap, 0x12345);
    void* block = Heap_Alloc(&heap, 8, 0, "x", 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TagOf(block)->Time, 0x2345);
    FreeMemory(block);
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <random>
#include <vector>

namespace {

// The first byte in [from, from + size) whose poisoning is not `closed`, or -1.
long long FirstWrong(const uint8_t* from, size_t size, bool closed) {
    for (size_t i = 0; i < size; ++i)
        if ((__asan_address_is_poisoned(from + i) != 0) != closed) return static_cast<long long>(i);
    return -1;
}

}  // namespace

// Whatever order blocks are taken, split, joined, grown in place and freed in,
// every block's head stays open, a used block opens its user data alone and a
// free block's body is closed throughout: only what a call changes is sealed
// again, and that must leave the same picture as sealing everything.
TEST_F(HeapTest, PoisoningStaysExactThroughSplitsJoinsAndReallocs) {
    constexpr size_t head = offsetof(MemTag, FrontGuard);
    std::mt19937 random(7);
    std::vector<void*> live;
    for (int step = 0; step < 1500; ++step) {
        const unsigned pick = random() % 10;
        if (pick < 5 || live.empty()) {
            const size_t size = 1 + random() % (pick == 0 ? 40000 : 300);
            const uint32_t alignment = random() % 8 == 0 ? 256 : 0;
            if (void* p = Heap_Alloc(&heap, size, alignment, "x", 1)) live.push_back(p);
        } else if (pick < 8) {
            const size_t at = random() % live.size();
            ASSERT_EQ(FreeMemory(live[at]), 0);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            const size_t at = random() % live.size();
            if (void* p = ReallocMemory(live[at], 1 + random() % 6000, 0, "x", 1)) live[at] = p;
        }
        if (step % 50 != 49) continue;
        for (MemTag* tag = heap.FirstTag; tag != nullptr; tag = tag->Next) {
            const uint8_t* base = reinterpret_cast<uint8_t*>(tag);
            ASSERT_EQ(FirstWrong(base, head, false), -1) << "head of the block at step " << step;
            const bool used = (tag->Flags & MEMTAG_USED) != 0;
            if (!used) {
                ASSERT_EQ(FirstWrong(base + head, tag->Size - head, true), -1) << "free body at step " << step;
                continue;
            }
            const uint8_t* user = tag->UserAddress;
            const uint8_t* end = base + tag->Size;
            ASSERT_EQ(FirstWrong(base + head, static_cast<size_t>(user - base) - head, true), -1) << step;
            ASSERT_EQ(FirstWrong(user, tag->UserSize, false), -1) << "user data at step " << step;
            // Poisoning works in 8-byte granules: the slack starts at the next one.
            const uint8_t* slack = user + (tag->UserSize + 7) / 8 * 8;
            ASSERT_EQ(FirstWrong(slack, static_cast<size_t>(end - slack), true), -1) << "slack at step " << step;
        }
    }
    for (void* p : live) ASSERT_EQ(FreeMemory(p), 0);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}
#endif
