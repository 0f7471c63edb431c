// The ASIO driver callbacks on a fake driver: a half-buffer switch mixes into
// both channels' half of that index and reports the output ready.
#include <gtest/gtest.h>

#include <vector>

#include "SoundTestUtil.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/Windows/DxSoundWinAsio.h"

using namespace VoDov;

namespace {

struct FakeDriver final : IAsioDriver {
    int ready = 0;
    long outputReady() override {
        ++ready;
        return 0;
    }
};

TEST(Asio, ABufferSwitchFillsThatHalfOfBothChannelsAndReportsReady) {
    SoundTest::SetDefaultOutput();
    constexpr int frames = 64;
    std::vector<int16_t> halves[2][2];
    for (auto& channel : halves)
        for (auto& half : channel) half.assign(frames, 0x5555);
    FakeDriver driver;
    SoundOutputState& o = SoundOutput;
    o.asioDriver = &driver;
    o.asioBufferSize = frames;
    for (int c = 0; c < 2; ++c)
        for (int h = 0; h < 2; ++h) o.asioBuffers[c][h] = halves[c][h].data();
    SoundTest::BufferPtr b = SoundTest::MakeBuffer(SoundTest::Samples16(std::vector<int>(4000, 1234)), 1, 16, 44100);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(SoundBufferPlay(b.get(), 1), 0);

    AsioBufferSwitch(1, 0);
    EXPECT_EQ(driver.ready, 1);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(halves[c][1], std::vector<int16_t>(frames, 1234)) << "channel " << c;
        EXPECT_EQ(halves[c][0], std::vector<int16_t>(frames, 0x5555)) << "channel " << c;
    }
    AsioBufferSwitch(0, 0);
    EXPECT_EQ(driver.ready, 2);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(halves[c][0], std::vector<int16_t>(frames, 1234));

    SoundBufferStop(b.get(), 0);
    o.asioDriver = nullptr;
    o.asioBufferSize = 0;
    for (auto& channel : o.asioBuffers)
        for (auto& half : channel) half = nullptr;
}

TEST(Asio, SampleTypesCarryTheirWidthsAndByteOrder) {
    struct Case {
        int type;
        const char* name;
        int container, valid;
        bool isFloat, bigEndian;
    } cases[] = {{0, "ASIOSTInt16MSB", 16, 16, false, true},  {11, "ASIOSTInt32MSB24", 32, 24, false, true},
                 {18, "ASIOSTInt32LSB", 32, 32, false, false}, {19, "ASIOSTFloat32LSB", 32, 32, true, false},
                 {33, "ASIOSTDSDInt8MSB1", 8, 8, false, true}, {40, "ASIOSTDSDInt8NER8", 8, 8, false, false}};
    for (const Case& c : cases) {
        const AsioSampleType* t = FindAsioSampleType(c.type);
        ASSERT_NE(t, nullptr) << c.type;
        EXPECT_STREQ(t->name, c.name);
        EXPECT_EQ(t->containerBits, c.container);
        EXPECT_EQ(t->validBits, c.valid);
        EXPECT_EQ(t->isFloat, c.isFloat);
        EXPECT_EQ(t->bigEndian, c.bigEndian);
    }
    EXPECT_EQ(FindAsioSampleType(5), nullptr);
}

}  // namespace
