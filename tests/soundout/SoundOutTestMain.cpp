// The sound module runs once for the whole binary, as the library start does;
// at the end every tracked block the tests took is back.
#include <gtest/gtest.h>

#include "Source/Platform/AudioOut.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"

namespace {
class SoundModule : public ::testing::Environment {
public:
    void SetUp() override {
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        liveBlocks_ = VoDov::GetAllocationCount();
        ASSERT_EQ(VoDov::InitializeSoundConverters(), 0);
        // A device that only drains when a test pulls: the tests mix by hand.
        static const Platform::TestAudioDeviceConfig device;
        Platform::SetTestAudioDevice(&device);
        ASSERT_EQ(VoDov::StartSoundSystem(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(VoDov::StopSoundSystem(), 0);
        EXPECT_EQ(VoDov::TerminateSoundConverters(), 0);
        EXPECT_EQ(VoDov::GetAllocationCount(), liveBlocks_) << "tracked blocks left behind";
    }

private:
    int32_t liveBlocks_ = 0;
};
const auto* const kModule = ::testing::AddGlobalTestEnvironment(new SoundModule);
}  // namespace
