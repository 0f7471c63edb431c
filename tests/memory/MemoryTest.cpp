/*
 * Exercises the tagged allocator and compares its live count and byte total with what each test
 * holds. That state is shared by the whole process, so the fixture shuts the memory system down
 * before a test body starts. Dumps and heap checks deliver their findings as log text: a test
 * takes a LogMark, triggers the report and then parses what the log gained. Under the address
 * sanitizer, further tests check that stray writes are caught at once and that the leak check
 * looks inside tracked blocks.
 */
#include "Source/Library/Main/DxMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LogFile.h"
#include "RawBytes.h"
#include "Source/Library/Main/DxHeap.h"

using namespace VoDov;

namespace {

// The four bytes before a user pointer hold the distance back to the block's MemTag, which names
// the owning heap. They are read through RawOffsetBefore because the sanitizer would report an
// ordinary read there. The block must still be live.
Heap* HeapOf(void* user) {
    const int32_t offset = RawOffsetBefore(user);
    return reinterpret_cast<MemTag*>(static_cast<char*>(user) - offset)->OwnerHeap;
}

// Every test starts on fresh heaps with nothing live.
class TrackedMemory : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test counts on top of leftover
    // blocks.
    void SetUp() override {
        ShutdownMemorySystem();
        ASSERT_EQ(GetAllocationCount(), 0);
    }
};

// The dump's block lines ("\tsize:") and its totals line.
struct Dump {
    int blockLines = 0;
    // Starts with the line's tab and leaves out the line end; empty when the log has no totals
    // line.
    std::string totals;
    bool found = false;
};

// Takes the last dump in the text, so an earlier one does not add to the counts.
Dump ReadDump(const std::string& log) {
    Dump dump;
    const size_t at = log.rfind("Alloc memory dump\r\n");
    if (at == std::string::npos) return dump;
    dump.found = true;
    const std::string rest = log.substr(at);
    // The colon ends the time prefix, so a match stands for a line beginning with "\tsize:". The
    // "user size:" field has a space before it and the totals line says "Total size:", so neither
    // is counted.
    for (size_t p = rest.find(":\tsize:"); p != std::string::npos; p = rest.find(":\tsize:", p + 1)) ++dump.blockLines;
    const size_t totals = rest.find("\tTotal size:");
    if (totals != std::string::npos) dump.totals = rest.substr(totals, rest.find("\r\n", totals) - totals);
    return dump;
}

// The log's lines without their time prefix ("digits:").
std::vector<std::string> Unprefixed(const std::string& log) {
    std::vector<std::string> lines;
    // Cuts at the first colon, so later colons in a line survive: "120:\tsize:24" gives
    // "\tsize:24". A last piece without CR LF is dropped.
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find("\r\n", at);
        if (end == std::string::npos) break;
        std::string line = log.substr(at, end - at);
        const size_t colon = line.find(':');
        lines.push_back(colon == std::string::npos ? line : line.substr(colon + 1));
        at = end + 2;
    }
    return lines;
}

// The form in which the dump shows a path: its last 17 characters once it is longer than 16.
// "tests/memory/MemoryTest.cpp" has 27, so it is cut at index 10 to "ry/MemoryTest.cpp".
std::string TagName(const std::string& path) { return path.size() <= 16 ? path : path.substr(path.size() - 17); }

}  // namespace

TEST_F(TrackedMemory, ZeroBytesIsOneUsableByte) {
    auto* block = static_cast<unsigned char*>(ALLOC_TAGGED(0));
    ASSERT_NE(block, nullptr);
    block[0] = 9;
    EXPECT_EQ(GetAllocSize(block), 1u);
    EXPECT_EQ(GetAllocationCount(), 1);
    EXPECT_EQ(GetAllocatedTotalSize(), 1u);
    EXPECT_EQ(FREE_TAGGED(block), 0);
    EXPECT_EQ(GetAllocationCount(), 0);
    EXPECT_EQ(GetAllocatedTotalSize(), 0u);
    EXPECT_EQ(FREE_TAGGED(nullptr), 0);
    EXPECT_EQ(GetAllocationCount(), 0);
}

// The limit is inclusive: 65536 bytes share the heap of 16, 65537 go to the other. The size counts
// when a block is first allocated; growing it past the limit later keeps it in its heap.
TEST_F(TrackedMemory, SplitAt65536AndBlocksStayInTheirHeap) {
    void* small = ALLOC_TAGGED(16);
    void* edge = ALLOC_TAGGED(65536);
    void* large = ALLOC_TAGGED(65537);
    ASSERT_TRUE(small && edge && large);
    EXPECT_EQ(HeapOf(edge), HeapOf(small));
    EXPECT_NE(HeapOf(large), HeapOf(small));
    void* grown = REALLOC_TAGGED(small, 1 << 20);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(HeapOf(grown), HeapOf(edge));
    // The grown block counts with its new size and no longer with its old 16 bytes; tags and
    // guards are not in the total.
    EXPECT_EQ(GetAllocatedTotalSize(), (1u << 20) + 65536u + 65537u);
    EXPECT_EQ(GetAllocationCount(), 3);
    FREE_TAGGED(grown);
    FREE_TAGGED(edge);
    FREE_TAGGED(large);
    EXPECT_EQ(GetAllocatedTotalSize(), 0u);
}

TEST_F(TrackedMemory, ReallocFromNullAndZeroedAllocation) {
    auto* block = static_cast<unsigned char*>(REALLOC_TAGGED(nullptr, 300));
    ASSERT_NE(block, nullptr);
    // Leaves non-zero bytes behind, so that the zeroed request of the same size cannot pass merely
    // by getting memory that was still zero.
    std::memset(block, 0xEE, 300);
    FREE_TAGGED(block);
    auto* zeroed = static_cast<unsigned char*>(ALLOC_TAGGED_ZEROED(300));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(zeroed[i], 0);
    FREE_TAGGED(zeroed);
}

// A null result here does not mean the block is gone: the caller still owns it, its bytes are
// unchanged and it must be freed.
TEST_F(TrackedMemory, ReallocToZeroKeepsTheBlockAndDumps) {
    auto* block = static_cast<unsigned char*>(ALLOC_TAGGED(40));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x42, 40);
    LogMark mark;
    EXPECT_EQ(REALLOC_TAGGED(block, 0), nullptr);
    const Dump dump = ReadDump(mark.Since());
    EXPECT_TRUE(dump.found);
    EXPECT_EQ(dump.blockLines, 1);
    EXPECT_EQ(GetAllocationCount(), 1);
    EXPECT_EQ(GetAllocatedTotalSize(), 40u);
    EXPECT_EQ(block[39], 0x42);
    FREE_TAGGED(block);
}

TEST_F(TrackedMemory, LeakAppearsInTheDumpWithFileAndLine) {
    void* leak = ALLOC_TAGGED(24);
    // Names the line above, so the allocation and this line must stay next to each other.
    const int line = __LINE__ - 1;
    ASSERT_NE(leak, nullptr);
    std::memcpy(leak, "\x01\x02\xab", 3);
    LogMark mark;
    DumpAllocations();
    const std::string log = mark.Since();
    // An empty prefixed line, the heading, one line per block, the totals, an
    // empty prefixed line; each with the log's time prefix.
    const std::vector<std::string> lines = Unprefixed(log);
    ASSERT_EQ(lines.size(), 5u) << log;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Alloc memory dump");
    // 24 / 1024 is 0.0234, printed with three decimals.
    EXPECT_EQ(lines[3], "\tTotal size:24(0.023kb)  Alloc num:1");
    EXPECT_EQ(lines[4], "");
    const std::string& block = lines[2];
    char name[64] = {};
    int userSize = 0, time = -1, tagLine = 0, id = -1;
    unsigned long long address = 0;
    // Fields marked with * are read but not counted, hence six results. The file field ends at
    // white space, so this relies on a path tail without blanks.
    ASSERT_EQ(std::sscanf(block.c_str(), "\tsize:%*d(%*fkb)  user size:%d(%*fkb)  time:%d  file:%63s line:%d ID:%d addr:%llx",
                          &userSize, &time, name, &tagLine, &id, &address),
              6)
        << block;
    EXPECT_EQ(userSize, 24);
    EXPECT_EQ(name, TagName(__FILE__));
    EXPECT_EQ(tagLine, line);
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(leak));
    // The scan above skips padding, so the column widths are checked here: both numbers are
    // right-aligned to ten characters.
    EXPECT_NE(block.find("  user size:        24(     0.023kb)  time:"), std::string::npos) << block;
    const size_t data = block.find("  data:[01 02 ab ");
    ASSERT_NE(data, std::string::npos) << block;
    // Sixteen bytes as two hex digits each with blanks between take 47 characters; with the 8 of
    // the opening and the closing bracket that makes 56.
    EXPECT_EQ(block.size() - data, std::string("  data:[").size() + 16 * 3 - 1 + 1) << block;
    EXPECT_EQ(block.back(), ']');
    FREE_TAGGED(leak);
}

TEST_F(TrackedMemory, GuardOverwriteIsReportedByTheHeapCheck) {
    auto* block = static_cast<unsigned char*>(ALLOC_TAGGED(32));
    const int line = __LINE__ - 1;
    ASSERT_NE(block, nullptr);
    LogMark clean;
    CheckAllocations();
    // An undamaged heap must stay quiet first, or the later match would not prove that the
    // overwrite was found.
    EXPECT_EQ(clean.Since().find("HeapErrorCheck Error"), std::string::npos);
    RawPoke(block + 32, 0x00);  // the back guard right after the data
    LogMark mark;
    CheckAllocations();
    const std::string log = mark.Since();
    EXPECT_NE(log.find("HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが"
                       "考えられます\r\n"),
              std::string::npos)
        << log;
    // The report names the line that allocated the damaged block, not the one that wrote past it.
    EXPECT_NE(log.find("line:" + std::to_string(line)), std::string::npos) << log;
    ShutdownMemorySystem();  // the damaged heap goes; the next allocation starts afresh
    void* fresh = ALLOC_TAGGED(8);
    EXPECT_NE(fresh, nullptr);
    FREE_TAGGED(fresh);
}

TEST_F(TrackedMemory, FailedAllocationDumpsAndLeavesTheAllocatorUsable) {
    void* live = ALLOC_TAGGED(10);
    LogMark mark;
    // One TiB, meant to be more than the heap can give. The shift needs size_t, since shifting an
    // int by 40 is undefined.
    EXPECT_EQ(ALLOC_TAGGED(size_t{1} << 40), nullptr);
    const Dump dump = ReadDump(mark.Since());
    EXPECT_TRUE(dump.found);
    EXPECT_EQ(dump.blockLines, 1);
    EXPECT_EQ(dump.totals, "\tTotal size:10(0.010kb)  Alloc num:1");
    EXPECT_EQ(GetAllocationCount(), 1);
    void* more = ALLOC_TAGGED(10);
    EXPECT_NE(more, nullptr);
    FREE_TAGGED(more);
    FREE_TAGGED(live);
}

TEST_F(TrackedMemory, RandomSequencesEndCleanWithAnEmptyDump) {
    // The fixed seed repeats the same sequence in each run, so a reported step can be reached
    // again.
    std::mt19937 random(12345);
    struct Slot {
        unsigned char* data = nullptr;
        size_t size = 0;
        unsigned char seed = 0;
    };
    std::vector<Slot> slots(600);
    auto size = [&random]() -> size_t {
        // Of 100 requests about 70 are 0 to 256 bytes, 20 are 257 to 8256, 8 are 8000 to 77999 and
        // 2 are 65537 to 465536. The third range spans the 65536 limit, so both heaps are used.
        const unsigned kind = random() % 100;
        if (kind < 70) return random() % 257;
        if (kind < 90) return 257 + random() % 8000;
        if (kind < 98) return 8000 + random() % 70000;
        return 65537 + random() % 400000;
    };
    auto fill = [](Slot& slot) {
        // The pattern depends on seed and position, so shifted bytes or a write from another block
        // show up.
        for (size_t i = 0; i < slot.size; ++i) slot.data[i] = static_cast<unsigned char>(slot.seed + i * 13);
    };
    auto intact = [](const Slot& slot, size_t length) {
        for (size_t i = 0; i < length; ++i)
            if (slot.data[i] != static_cast<unsigned char>(slot.seed + i * 13)) return false;
        return true;
    };
    LogMark mark;
    for (int step = 0; step < 40000; ++step) {
        Slot& slot = slots[random() % slots.size()];
        if (slot.data == nullptr) {
            slot.size = size();
            slot.data = static_cast<unsigned char*>(ALLOC_TAGGED(slot.size));
            ASSERT_NE(slot.data, nullptr);
            slot.seed = static_cast<unsigned char>(random());
            fill(slot);
        } else if (random() % 5 < 2) {
            // The added 1 rules out a size of 0, which would return null and keep the old block.
            const size_t newSize = size() + 1;
            auto* resized = static_cast<unsigned char*>(REALLOC_TAGGED(slot.data, newSize));
            ASSERT_NE(resized, nullptr);
            slot.data = resized;
            // slot.size still holds the old size here. Only the common part must survive: going
            // from 300 to 120 bytes checks 120, and the new tail of a grown block is undefined.
            ASSERT_TRUE(intact(slot, std::min(slot.size, newSize))) << "step " << step;
            slot.size = newSize;
            fill(slot);
        } else {
            ASSERT_TRUE(intact(slot, slot.size)) << "step " << step;
            EXPECT_EQ(FREE_TAGGED(slot.data), 0);
            slot = Slot{};
        }
        if (step % 10000 == 9999) CheckAllocations();
    }
    size_t live = 0, total = 0;
    for (const Slot& slot : slots)
        if (slot.data != nullptr) {
            ++live;
            // A request for 0 bytes is booked as 1.
            total += slot.size == 0 ? 1 : slot.size;
        }
    EXPECT_EQ(GetAllocationCount(), static_cast<int32_t>(live));
    EXPECT_EQ(GetAllocatedTotalSize(), total);
    for (Slot& slot : slots) {
        if (slot.data == nullptr) continue;
        ASSERT_TRUE(intact(slot, slot.size));
        FREE_TAGGED(slot.data);
    }
    CheckAllocations();
    DumpAllocations();
    const std::string log = mark.Since();
    EXPECT_EQ(log.find("Error"), std::string::npos) << log.substr(0, 2000);
    const Dump dump = ReadDump(log);
    EXPECT_TRUE(dump.found);
    EXPECT_EQ(dump.blockLines, 0);
    EXPECT_EQ(dump.totals, "\tTotal size:0(0.000kb)  Alloc num:0");
}

TEST_F(TrackedMemory, ThreadsShareTheAllocator) {
    auto work = [](unsigned seed) {
        std::mt19937 random(seed);
        std::vector<void*> held;
        for (int i = 0; i < 4000; ++i) {
            // Two steps in three allocate, so each thread builds up a growing stock while it also
            // frees in random order.
            if (held.empty() || random() % 3 != 0) {
                void* block = ALLOC_TAGGED(1 + random() % 3000);
                if (block != nullptr) held.push_back(block);
            } else {
                const size_t at = random() % held.size();
                FREE_TAGGED(held[at]);
                // Fills the gap with the last pointer, so no freed pointer stays in the list.
                held[at] = held.back();
                held.pop_back();
            }
        }
        for (void* block : held) FREE_TAGGED(block);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back(work, t + 1);
    for (std::thread& thread : threads) thread.join();
    // Zero after four threads shows that no update of the shared count was lost.
    EXPECT_EQ(GetAllocationCount(), 0);
    EXPECT_EQ(GetAllocatedTotalSize(), 0u);
    LogMark mark;
    CheckAllocations();
    EXPECT_EQ(mark.Since().find("Error"), std::string::npos);
}

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_HEAP 1
#endif
#endif

#if defined(SANITIZED_HEAP)
#include <sanitizer/lsan_interface.h>

namespace {

// Writes through a pointer the compiler cannot see the size behind.
__attribute__((noinline)) void WriteAt(volatile unsigned char* at, unsigned char value) { *at = value; }

// The only reference to a malloc block is left inside a tracked block.
__attribute__((noinline)) void** HideMallocBlockIn(size_t trackedSize) {
    auto** holder = static_cast<void**>(ALLOC_TAGGED(trackedSize));
    // The last pointer slot, index 7 for 64 bytes with 8-byte pointers, so the leak check has to
    // scan the block to its end.
    holder[trackedSize / sizeof(void*) - 1] = std::malloc(48);
    return holder;
}

}  // namespace

using TrackedMemoryDeathTest = TrackedMemory;

// Overruns and underruns of tracked blocks, small and large, are reported by
// the sanitizer at the faulting write, not later by the heap's guard check.
TEST_F(TrackedMemoryDeathTest, WritePastOrBeforeATrackedBlockIsReportedAtTheWrite) {
    // This style starts the test program anew for each death test, and the child allocates its own
    // block before the fatal write.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        size_t size;
        // Equal to the size for the first byte past the end, -1 for the byte before the data.
        // Sizes 20 and 1 end inside one of the sanitizer's 8-byte granules; 100000 belongs to the
        // large heap.
        ptrdiff_t at;
    } cases[] = {{20, 20}, {32, 32}, {1, 1}, {100000, 100000}, {32, -1}};
    for (const auto& c : cases) {
        auto* block = static_cast<unsigned char*>(ALLOC_TAGGED(c.size));
        ASSERT_NE(block, nullptr);
        WriteAt(block + c.size - 1, 7);  // the last byte is the caller's
        // The pattern wants WriteAt in the stack trace, which is why that function must not be
        // inlined.
        EXPECT_DEATH(WriteAt(block + c.at, 7), "use-after-poison.*\n.*WRITE of size 1(.|\n)*WriteAt")
            << c.size << " at " << c.at;
        FREE_TAGGED(block);
    }
    // Freed space is closed too.
    auto* gone = static_cast<unsigned char*>(ALLOC_TAGGED(64));
    FREE_TAGGED(gone);
    EXPECT_DEATH(WriteAt(gone + 8, 1), "use-after-poison");
}

TEST_F(TrackedMemory, LeakCheckSeesPointersHeldInTrackedBlocks) {
    for (size_t size : {size_t{64}, size_t{200000}}) {
        void** holder = HideMallocBlockIn(size);
        ASSERT_NE(holder, nullptr);
        // The recoverable check returns instead of ending the process, so it can run for both
        // sizes. A result of 0 means the pointer inside the tracked block was found.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << size;
        std::free(holder[size / sizeof(void*) - 1]);
        FREE_TAGGED(holder);
    }
}
#endif
