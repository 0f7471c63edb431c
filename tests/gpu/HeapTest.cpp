// The C heap keeps the memory that a drawn frame frees once the GL context is
// open: over a driver that draws on the processor every discarded dynamic
// buffer takes fresh heap storage, and handing it back to the kernel after
// each frame made the next frame fault every page in again.
#include "Source/Platform/GpuGl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <utility>
#include <vector>

namespace GpuTest {
namespace {

using namespace Platform;

std::vector<std::pair<int, int>> HeapOptions;

int RecordHeapOption(int option, int value) {
    HeapOptions.emplace_back(option, value);
    return 1;
}

GpuGl* OpenWithDriverMapped() {
    static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)egl, (void)dri;
    return OpenGpuGl();
}

TEST(GpuHeap, OpeningTheContextRaisesTheHeapThresholdsOnce) {
    HeapOptions.clear();
    GpuHeapOption = &RecordHeapOption;
    GpuGl* gpu = OpenWithDriverMapped();
    GpuGl* again = OpenGpuGl();  // the shared context: no second call
    GpuHeapOption = &mallopt;
    ASSERT_NE(gpu, nullptr) << "no OpenGL 4.5 core context offscreen (SDL_VIDEODRIVER=offscreen)";
    EXPECT_EQ(again, gpu);
    CloseGpuGl(again);
    CloseGpuGl(gpu);
    const std::vector<std::pair<int, int>> expected = {{M_TRIM_THRESHOLD, GpuHeapTrimThreshold},
                                                       {M_MMAP_THRESHOLD, GpuHeapMmapThreshold}};
    EXPECT_EQ(HeapOptions, expected);
    // Far above what a frame of a thousand draws frees (two 64 KiB blocks each).
    EXPECT_GE(GpuHeapTrimThreshold, 1000 * 2 * 65536 * 2);
}

// What the threshold does to glibc's own heap; the sanitizers bring their own
// allocator, so this half runs only in builds without them.
TEST(GpuHeap, AFreedFrameOfBlocksStaysInTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator has no trim threshold";
#else
    GpuGl* gpu = OpenWithDriverMapped();
    ASSERT_NE(gpu, nullptr) << "no OpenGL 4.5 core context offscreen (SDL_VIDEODRIVER=offscreen)";
    std::vector<void*> blocks;
    blocks.reserve(1000);
    for (int i = 0; i < 1000; ++i) blocks.push_back(std::malloc(65552));
    const size_t grown = mallinfo2().arena;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    const size_t after = mallinfo2().arena;
    CloseGpuGl(gpu);
    EXPECT_GE(after, grown) << "the heap gave the freed blocks back to the kernel";
    // A frame-sized block comes from the heap, not from a mapping of its own.
    const size_t before = mallinfo2().hblkhd;
    char* volatile frame = static_cast<char*>(std::malloc(640 * 480 * 4));
    frame[0] = 1;
    EXPECT_EQ(mallinfo2().hblkhd, before) << "a 1.2 MB block was mapped on its own";
    std::free(frame);
#endif
}

}  // namespace
}  // namespace GpuTest
