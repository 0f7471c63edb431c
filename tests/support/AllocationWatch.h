// The bytes a piece of code asks the heap for, in the test build (the
// address sanitizer's allocation hooks see every block, whatever allocator
// interface took it). Every thread's allocations count while a watch runs.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VODOV_ALLOCATION_WATCH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VODOV_ALLOCATION_WATCH 1
#endif
#endif

#ifdef VODOV_ALLOCATION_WATCH
// The sanitizer runtime's own entry (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace allocation_watch {

struct Totals {
    std::atomic<int> watching{0};
    std::atomic<size_t> bytes{0};
    std::atomic<size_t> largest{0};
};

inline Totals& Current() {
    static Totals totals;
    return totals;
}

#ifdef VODOV_ALLOCATION_WATCH
inline void OnAllocate(const volatile void*, size_t size) {
    Totals& t = Current();
    if (t.watching.load(std::memory_order_relaxed) == 0) return;
    t.bytes.fetch_add(size, std::memory_order_relaxed);
    size_t seen = t.largest.load(std::memory_order_relaxed);
    while (size > seen && !t.largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
inline void OnFree(const volatile void*) {}
#endif

// True when the build can watch allocations at all.
inline bool Available() {
#ifdef VODOV_ALLOCATION_WATCH
    return true;
#else
    return false;
#endif
}

// Counts from its construction: Bytes() is the sum of every block asked for
// since (freed ones included), Largest() the largest single block.
class Watch {
public:
    Watch() {
#ifdef VODOV_ALLOCATION_WATCH
        static const bool installed = (__sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree), true);
        (void)installed;
#endif
        Totals& t = Current();
        t.bytes = 0;
        t.largest = 0;
        t.watching = 1;
    }
    ~Watch() { Current().watching = 0; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    size_t Bytes() const { return Current().bytes.load(); }
    size_t Largest() const { return Current().largest.load(); }
};

}  // namespace allocation_watch
