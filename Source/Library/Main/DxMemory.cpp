#include "Source/Library/Main/DxMemory.h"

#include <atomic>
#include <cstring>

#include "Source/Library/Main/DxHeap.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

namespace VoDov {
namespace {

constexpr size_t SmallBlockLimit = 65536;
constexpr size_t SmallHeapGrowSize = 4194304;
constexpr size_t LargeHeapGrowSize = 33554432;

struct MemoryState {
    TracedCriticalSection Lock;
    int32_t Started = 0;
    // Read without the lock by the two getters.
    std::atomic<size_t> LiveTotal{0};
    std::atomic<int32_t> LiveCount{0};
    Heap SmallHeap{};
    Heap LargeHeap{};

    MemoryState() { InitLock(&Lock); }
};

// Built on first use by whichever thread allocates first (the language makes
// that set-up race-free); never destroyed, so blocks may be freed at any time.
MemoryState& State() {
    static MemoryState* state = new MemoryState;
    return *state;
}

// Counts change only under the allocator lock; the atomics only let the
// getters read them without it.
template <typename T>
void Add(std::atomic<T>& counter, T delta) {
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// The dump writes to the log, which may itself allocate; a failure inside the
// dump must not start another dump.
thread_local int DumpDepth = 0;

struct LockHold {
    explicit LockHold(MemoryState& state) : lock(state.Lock) { EnterLock(&lock, __FILE__, __LINE__); }
    ~LockHold() { LeaveLock(&lock); }
    TracedCriticalSection& lock;
};

void ReportFailure(bool check) {
    if (DumpDepth > 0) return;
    DumpAllocations();
    if (check) CheckAllocations();
}

}  // namespace

int32_t InitMemorySystem() {
    MemoryState& state = State();
    LockHold hold(state);
    if (state.Started == 0) {
        state.Started = 1;
        Heap_Initialize(&state.SmallHeap, HEAP_STRATEGY_TLSF, 16, 1, SmallHeapGrowSize, 0, SystemAreaAlloc,
                        SystemAreaAddress, SystemAreaSize, SystemAreaFree, nullptr, 0);
        Heap_Initialize(&state.LargeHeap, HEAP_STRATEGY_TLSF, 16, 1, LargeHeapGrowSize, 0, SystemAreaAlloc,
                        SystemAreaAddress, SystemAreaSize, SystemAreaFree, nullptr, 0);
        // Every call on the two heaps runs under the allocator lock.
        state.SmallHeap.GuardedByOwner = true;
        state.LargeHeap.GuardedByOwner = true;
    }
    return 0;
}

void* AllocBlock(size_t size, uint32_t alignment, const char* path, int32_t line) {
    MemoryState& state = State();
    LockHold hold(state);
    if (state.Started == 0 && InitMemorySystem() != 0) return nullptr;
    if (size == 0) size = 1;
    Heap* heap = size <= SmallBlockLimit ? &state.SmallHeap : &state.LargeHeap;
    void* pointer = Heap_Alloc(heap, size, alignment, path, line);
    if (pointer == nullptr) {
        ReportFailure(true);
        return nullptr;
    }
    // The block's user size is the size asked for.
    Add(state.LiveTotal, size);
    Add(state.LiveCount, 1);
    return pointer;
}

void* AllocTagged(size_t size, const char* path, int32_t line) { return AllocBlock(size, 0, path, line); }

void* AllocTaggedZeroed(size_t size, const char* path, int32_t line) {
    void* pointer = AllocTagged(size, path, line);
    if (pointer != nullptr) std::memset(pointer, 0, size);
    return pointer;
}

void* ReallocTagged(void* pointer, size_t size, uint32_t alignment, const char* path, int32_t line) {
    if (pointer == nullptr) return AllocBlock(size, alignment, path, line);
    MemoryState& state = State();
    LockHold hold(state);
    const size_t oldSize = GetAllocSize(pointer);
    // A block stays in the heap it came from, whatever its new size.
    void* resized = ReallocMemory(pointer, size, alignment, path, line);
    if (resized == nullptr) {
        ReportFailure(false);
        return nullptr;
    }
    Add(state.LiveTotal, GetAllocSize(resized) - oldSize);
    return resized;
}

void* ReallocTaggedDefault(void* pointer, size_t size, const char* path, int32_t line) {
    return ReallocTagged(pointer, size, 0, path, line);
}

int32_t FreeTagged(void* pointer) {
    if (pointer == nullptr) return 0;
    MemoryState& state = State();
    LockHold hold(state);
    const size_t size = GetAllocSize(pointer);
    // Only a block that really is live leaves the counts; FreeMemory reports the rest.
    if (FreeMemory(pointer) == 0) {
        Add(state.LiveTotal, 0 - size);
        Add(state.LiveCount, -1);
    }
    return 0;
}

int32_t GetAllocationCount() { return State().LiveCount.load(std::memory_order_relaxed); }

size_t GetAllocatedTotalSize() { return State().LiveTotal.load(std::memory_order_relaxed); }

int32_t DumpAllocations() {
    MemoryState& state = State();
    LockHold hold(state);
    ++DumpDepth;
    LogRawWide(u"\n");
    LogRawWide(u"Alloc memory dump\n");
    if (state.Started != 0) {
        Heap_DumpUsed(&state.SmallHeap);
        Heap_DumpUsed(&state.LargeHeap);
    }
    const size_t total = state.LiveTotal;
    LogPrintfWide(u"\tTotal size:%lld(%.3fkb)  Alloc num:%d", static_cast<long long>(total),
                  static_cast<double>(static_cast<float>(total) / 1024.0f), static_cast<int>(state.LiveCount));
    LogRawWide(u"\n");
    --DumpDepth;
    return 0;
}

int32_t CheckAllocations() {
    MemoryState& state = State();
    LockHold hold(state);
    if (state.Started != 0) {
        HeapErrorCheck(&state.SmallHeap);
        HeapErrorCheck(&state.LargeHeap);
    }
    return 0;
}

int32_t UpdateMemoryClock() {
    MemoryState& state = State();
    LockHold hold(state);
    const int32_t seconds = GetTickCountMs() / 1000;
    Heap_SetClock(&state.SmallHeap, seconds);
    Heap_SetClock(&state.LargeHeap, seconds);
    return 0;
}

int32_t ShutdownMemorySystem() {
    MemoryState& state = State();
    LockHold hold(state);
    if (state.Started != 0) {
        state.Started = 0;
        Heap_Terminate(&state.SmallHeap);
        Heap_Terminate(&state.LargeHeap);
        // The blocks still counted went with their areas (the dump before the
        // shut-down records them); counting them on would describe memory that
        // no longer exists, and the fresh heaps of a later start hold nothing.
        state.LiveTotal = 0;
        state.LiveCount = 0;
    }
    return 0;
}

}  // namespace VoDov
