#include "Source/Platform/Base.h"

#include <gtest/gtest.h>

TEST(PlatformBase, WindowsSizes) {
    EXPECT_EQ(sizeof(Platform::WCHAR), 2u);
    EXPECT_EQ(sizeof(Platform::DWORD), 4u);
    EXPECT_EQ(sizeof(Platform::BOOL), 4u);
    EXPECT_EQ(reinterpret_cast<intptr_t>(Platform::INVALID_HANDLE_VALUE), -1);
}
