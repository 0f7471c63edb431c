// The sweep over the pointer placement in a started window at scale 2, the
// sound rate with the pitch scale on, and the PNG writer's compression level.
#include "../sound/WaveWriter.h"
#include "../window/WindowTestSupport.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/DxSoundInternal.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/AudioOut.h"

#include <filesystem>

using namespace LimitsTest;

namespace {

int Int(int64_t v) { return static_cast<int>(v); }
int64_t Clamp(int64_t v, int64_t low, int64_t high) { return std::min(std::max(v, low), high); }

// A point as one result: x in the high 32 bits, y in the low.
int64_t Packed(int64_t x, int64_t y) {
    return static_cast<int64_t>(uint64_t{static_cast<uint32_t>(x)} << 32 | static_cast<uint32_t>(y));
}

// The window starts where the system places it, not at a far position an
// earlier sweep entry set.
class PointerSweep : public WindowTest::WindowFixture {
protected:
    void SetUp() override {
        WindowTest::WindowFixture::SetUp();
        VoDov::WinData.Settings.PositionSet = 0;
    }
};

// A 640 x 480 screen in a window at twice its size: a point set is put at
// twice its place in the client, stopped at the client's edges, and read
// back as the game point, so each axis reads back held to 0..640 / 0..480.
TEST_F(PointerSweep, EveryArgumentAtTheEndsOfItsRange) {
    VoDov::SetWindowScaleRate(2, 2);
    ASSERT_EQ(Start(), 0);
    const Entry entry{"SetMousePosition", {100, 50}, false,
                      [](const Args& a) {
                          if (VoDov::SetMousePosition(Int(a[0]), Int(a[1])) != 0) return int64_t{-1};
                          int32_t x = -1, y = -1;
                          VoDov::GetMousePosition(&x, &y);
                          return Packed(x, y);
                      },
                      [](const Args& a, int64_t got) {
                          return Want(Packed(Clamp(a[0], 0, 640), Clamp(a[1], 0, 480)), got);
                      },
                      Target::None, nullptr};
    EXPECT_EQ(Sweep(entry, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); }), 0);
    // A game point in the client: twice its place, held in the int range.
    const Entry convert{"ConvertGameToClientPoint", {100, 50}, false,
                        [](const Args& a) {
                            int x = -1, y = -1;
                            if (VoDov::ConvertGameToClientPoint(Int(a[0]), Int(a[1]), &x, &y) != 0) return int64_t{-1};
                            return Packed(x, y);
                        },
                        [](const Args& a, int64_t got) {
                            return Want(Packed(Clamp(2 * a[0], INT32_MIN, INT32_MAX), Clamp(2 * a[1], INT32_MIN, INT32_MAX)),
                                        got);
                        },
                        Target::None, nullptr};
    EXPECT_EQ(Sweep(convert, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); }), 0);
}

class SoundRateSweep : public ::testing::Test {
protected:
    void SetUp() override {
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        ASSERT_EQ(VoDov::InitializeSoundConverters(), 0);
        static const Platform::TestAudioDeviceConfig device;
        Platform::SetTestAudioDevice(&device);
        ASSERT_EQ(VoDov::StartSoundSystem(), 0);
        SoundFixture::WaveShape shape;
        shape.channels = 1;
        shape.rate = 22050;
        shape.data = SoundFixture::Pcm16(std::vector<int16_t>(2205, 1000));
        const std::vector<uint8_t> wave = SoundFixture::BuildWave(shape);
        sound_ = VoDov::LoadSoundFromImage(wave.data(), static_cast<int>(wave.size()), 1, -1);
        ASSERT_NE(sound_, -1);
    }
    void TearDown() override {
        VoDov::DeleteSoundHandle(sound_);
        EXPECT_EQ(VoDov::StopSoundSystem(), 0);
        EXPECT_EQ(VoDov::TerminateSoundConverters(), 0);
    }
    int sound_ = -1;
};

// With the pitch scale at 1.5, the rate a setting gives and the rate the
// next play puts on the buffer are the set rate times 1.5, truncated and
// held in the int range; -1, 0 and a rate that is not positive after the
// scale leave the sound at its own rate. A handle that names no sound is
// refused and leaves the sound's rate as it was.
TEST_F(SoundRateSweep, EveryArgumentAtTheEndsOfItsRange) {
    VoDov::SoundRecordOf(sound_)->pitchScaleOn = 1;
    VoDov::SoundRecordOf(sound_)->pitchScale = 1.5f;
    const int sound = sound_;
    const Entry entry{"SetSoundFrequency", {11025, sound}, false,
                      [sound](const Args& a) {
                          const int before = VoDov::GetSoundFrequency(sound);
                          if (VoDov::SetSoundFrequency(Int(a[0]), Int(a[1])) != 0)
                              return VoDov::GetSoundFrequency(sound) == before ? int64_t{-1} : int64_t{-3};
                          if (a[1] != sound) return int64_t{-4};
                          const int set = VoDov::GetSoundFrequency(sound);
                          VoDov::PlaySoundHandle(sound, VoDov::SOUND_PLAY_BACK, 1);
                          const int played = VoDov::GetSoundFrequency(sound);
                          VoDov::StopSoundHandle(sound, nullptr);
                          return set == played ? int64_t{set} : int64_t{-2};
                      },
                      [sound](const Args& a, int64_t got) {
                          if (a[1] != sound) return Want(-1, got);
                          const int64_t scaled = Clamp(static_cast<int64_t>(a[0] * 1.5), INT32_MIN, INT32_MAX);
                          return Want(a[0] == -1 || scaled <= 0 ? 22050 : scaled, got);
                      },
                      Target::None, nullptr};
    EXPECT_EQ(Sweep(entry, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); }), 0);
}

// The compression level goes to the PNG library as given: a level it takes
// (-1 for its default, 0 to 9) writes the file, any other fails the write.
TEST(PngLevelSweep, EveryArgumentAtTheEndsOfItsRange) {
    VoDov::BASEIMAGE image{};
    ASSERT_EQ(VoDov::CreateARGB8BaseImage(4, 4, &image), 0);
    VoDov::FillImageSolid(&image, 10, 20, 30, 255);
    const Entry entry{"WritePngFromBaseImage", {6}, false,
                      [&image](const Args& a) {
                          std::filesystem::remove("level.png");
                          const int written = VoDov::WritePngFromBaseImage(u"level.png", &image, Int(a[0]));
                          if (written != 0) return int64_t{written};
                          VoDov::BASEIMAGE back{};
                          if (VoDov::LoadBaseImageWithDefaults(u"level.png", nullptr, 0, 0, 0, 0, 1, &back, nullptr, nullptr) != 0)
                              return int64_t{-2};
                          const bool same = back.Width == 4 && back.Height == 4;
                          VoDov::FreeImageBuffer(&back);
                          return same ? int64_t{0} : int64_t{-3};
                      },
                      [](const Args& a, int64_t got) { return Want(a[0] >= -1 && a[0] <= 9 ? 0 : -1, got); },
                      Target::None, nullptr};
    EXPECT_EQ(Sweep(entry, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); }), 0);
    VoDov::FreeImageBuffer(&image);
}

}  // namespace
