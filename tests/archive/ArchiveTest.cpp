/*
 * Checks ComputeCrc32 against the well-known CRC-32 check value for "123456789".
 */
#include <gtest/gtest.h>
#include "Source/Library/Main/DxArchive_.h"
TEST(Archive, Builds) { EXPECT_EQ(VoDov::ComputeCrc32("123456789", 9), 0xCBF43926u); }
