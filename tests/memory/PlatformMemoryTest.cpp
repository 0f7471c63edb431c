/*
 * Checks the Platform forms of VirtualAlloc, VirtualQuery and VirtualFree: memory comes zeroed in
 * whole 4096-byte pages, can be queried from inside an area and is released as a whole.
 */
#include "Source/Platform/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Platform;

TEST(PlatformMemory, CommitsQueriesAndReleasesWholeAreas) {
    void* area = VirtualAlloc(nullptr, 100000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(area, nullptr);
    auto* bytes = static_cast<unsigned char*>(area);
    EXPECT_EQ(bytes[0], 0);
    std::memset(bytes, 0x5A, 100000);

    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(area, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.BaseAddress, area);
    EXPECT_EQ(info.AllocationBase, area);
    EXPECT_GE(info.RegionSize, 100000u);
    // 100000 bytes do not fill whole pages; 25 pages, or 102400 bytes, are the least that hold
    // them.
    EXPECT_EQ(info.RegionSize % 4096, 0u);

    // Inside the area the region runs from the address's page to the end.
    MEMORY_BASIC_INFORMATION inner{};
    // The address is rounded down to its page, 8192, so two pages drop out of the region.
    ASSERT_EQ(VirtualQuery(bytes + 8192 + 5, &inner, sizeof(inner)), sizeof(inner));
    EXPECT_EQ(inner.BaseAddress, bytes + 8192);
    EXPECT_EQ(inner.RegionSize, info.RegionSize - 8192);

    EXPECT_EQ(VirtualFree(area, 0, MEM_RELEASE), TRUE);
    EXPECT_EQ(VirtualQuery(area, &info, sizeof(info)), 0u);
    // A second release must fail quietly, because the area is no longer known.
    EXPECT_EQ(VirtualFree(area, 0, MEM_RELEASE), FALSE);
}

TEST(PlatformMemory, RefusesWhatItDoesNotServe) {
    int local = 0;
    EXPECT_EQ(VirtualAlloc(&local, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_READWRITE), nullptr);
    // Rounding this size up to whole pages would wrap round to 0, so it has to be refused.
    EXPECT_EQ(VirtualAlloc(nullptr, SIZE_MAX - 10, MEM_COMMIT, PAGE_READWRITE), nullptr);
    MEMORY_BASIC_INFORMATION info{};
    EXPECT_EQ(VirtualQuery(&local, &info, sizeof(info)), 0u);
    void* area = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(VirtualFree(area, 4096, MEM_RELEASE), FALSE);  // Windows wants size 0
    EXPECT_EQ(VirtualFree(static_cast<char*>(area) + 16, 0, MEM_RELEASE), FALSE);
    EXPECT_EQ(VirtualFree(area, 0, MEM_RELEASE), TRUE);
}
