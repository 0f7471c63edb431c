// The renderer's lookup tables are built once for the whole binary, as the
// library start-up does; at the end every tracked block the tests took is back.
#include <gtest/gtest.h>

#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemory.h"

namespace {
class RenderTables : public ::testing::Environment {
public:
    void SetUp() override {
        VoDov::StartMemImgSystem();
        liveBlocks_ = VoDov::GetAllocationCount();
    }
    void TearDown() override { EXPECT_EQ(VoDov::GetAllocationCount(), liveBlocks_) << "tracked blocks left behind"; }

private:
    int32_t liveBlocks_ = 0;
};
const auto* const kTables = ::testing::AddGlobalTestEnvironment(new RenderTables);
}  // namespace
