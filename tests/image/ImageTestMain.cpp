// The lookup tables are built once for the whole binary, as the library
// start-up does.
#include <gtest/gtest.h>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMemImg.h"

namespace {
class ImageTables : public ::testing::Environment {
public:
    void SetUp() override {
        VoDov::StartBaseImageSystem();
        VoDov::StartMemImgSystem();
    }
    void TearDown() override { VoDov::EndBaseImageSystem(); }
};
const auto* const kTables = ::testing::AddGlobalTestEnvironment(new ImageTables);
}  // namespace
