// Address-sanitizer defaults of every fuzz target, in the libFuzzer build and
// in the corpus replay. With the default 256 MB quarantine, targets that
// allocate and free heavily (Mesa's shader compiler, image and sound decoders,
// the interpreter's records) spent much of each input faulting in fresh pages
// and recycling the quarantine; 16 MB still holds every block freed within an
// input and the inputs just before it, so a use after free is caught the same
// way. ASAN_OPTIONS still overrides it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

// Leaks that are a system library's own and that no caller can free: the Opus
// file library keeps the comment table of a damaged stream's tags when its
// open fails after reading them, and returns no handle to free. The pattern
// hides every leak allocated through that library, ours included, so only
// the fuzz targets carry it: the sound tests open and close Opus files under
// the leak checker without it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libopusfile.so\n"; }

// A memory limit for every input, as libFuzzer's -rss_limit_mb gives a
// fuzzing run, in the corpus replay too: FUZZ_MEMORY_LIMIT_MB (a target's
// test sets it) bounds the bytes the program holds at once in blocks of the
// allocator. An input that makes the code under test allocate past it (a
// header field that sizes a table, say) stops the run with a report and a
// stack, as a crash does, however many small blocks it takes. The sanitizer
// tells every allocation and release; without one no limit is kept.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
void __sanitizer_print_stack_trace() __attribute__((weak));
}

// The file the corpus replay is feeding the target, for the report.
const char* FuzzReplayInput = nullptr;

namespace {

std::atomic<int64_t> heldBytes{0};
int64_t heldLimit = 0;
std::atomic<bool> overLimit{false};

void TakeBlock(const volatile void*, size_t size) {
    const int64_t held = heldBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                         static_cast<int64_t>(size);
    if (held <= heldLimit || overLimit.exchange(true)) return;
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "==fuzz memory limit== this input holds %lld MB at once, past the limit of %lld MB\n",
                                static_cast<long long>(held >> 20), static_cast<long long>(heldLimit >> 20));
    if (n > 0) (void)!::write(2, text, static_cast<size_t>(n));
    if (FuzzReplayInput != nullptr) {
        (void)!::write(2, "==fuzz memory limit== input ", 28);
        (void)!::write(2, FuzzReplayInput, std::strlen(FuzzReplayInput));
        (void)!::write(2, "\n", 1);
    }
    if (__sanitizer_print_stack_trace != nullptr) __sanitizer_print_stack_trace();
    std::abort();
}

void GiveBlock(const volatile void* p) {
    if (p == nullptr) return;
    heldBytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

[[maybe_unused]] const bool memoryLimitKept = [] {
    const char* limit = std::getenv("FUZZ_MEMORY_LIMIT_MB");
    if (limit == nullptr || __sanitizer_install_malloc_and_free_hooks == nullptr ||
        __sanitizer_get_allocated_size == nullptr)
        return false;
    heldLimit = std::strtoll(limit, nullptr, 10) << 20;
    return heldLimit > 0 && __sanitizer_install_malloc_and_free_hooks(TakeBlock, GiveBlock) != 0;
}();

}  // namespace
