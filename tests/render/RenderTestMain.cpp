// The renderer's lookup tables are built once for the whole binary, as the
// library start-up does.
#include <gtest/gtest.h>

#include "Source/Library/Main/DxMemImg.h"

namespace {
class RenderTables : public ::testing::Environment {
public:
    void SetUp() override { VoDov::StartMemImgSystem(); }
};
const auto* const kTables = ::testing::AddGlobalTestEnvironment(new RenderTables);
}  // namespace
