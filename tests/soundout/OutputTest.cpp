// The output on the test device: selection and its log, formats, a device
// that vanishes and comes back, the null device in between, the sound thread.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SoundTestUtil.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Platform/AudioOut.h"
#include "WaveWriter.h"

using namespace VoDov;
using SoundFixture::BuildWave;
using SoundFixture::WaveShape;

namespace {

std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Restarts the sound system on a test device of the given shape.
int Restart(const Platform::TestAudioDeviceConfig& config) {
    StopSoundSystem();
    Platform::SetTestAudioDevice(&config);
    return StartSoundSystem();
}

class Output : public ::testing::Test {
protected:
    void TearDown() override {
        LogicalProcessorCount = 1;
        EXPECT_EQ(Restart({}), 0);
        SoundTest::SetDefaultOutput();
    }
};

TEST_F(Output, TheDeviceMixFormatBecomesTheOutputFormat) {
    struct Case {
        Platform::DWORD rate;
        Platform::WORD channels;
    } cases[] = {{48000, 2}, {44100, 6}, {22050, 1}};
    for (const Case& c : cases) {
        Platform::TestAudioDeviceConfig config;
        config.rate = c.rate;
        config.channels = c.channels;
        std::string before = ReadLog();
        ASSERT_EQ(Restart(config), 0) << c.rate;
        std::string added = ReadLog().substr(before.size());
        EXPECT_EQ(SoundOutput.outputRate, static_cast<int32_t>(c.rate));
        EXPECT_EQ(SoundOutput.outputFloat, 1);
        EXPECT_EQ(SoundOutput.ownMixing, 1);
        EXPECT_EQ(IsSoundOutputReady(), 1);
        EXPECT_NE(added.find("WASAPI の初期化を行います"), std::string::npos) << added;
        EXPECT_NE(added.find("サンプリングレート : " + std::to_string(c.rate) + " Hz"), std::string::npos);
        EXPECT_NE(added.find("データ形式         : 浮動小数点型"), std::string::npos);
        EXPECT_NE(added.find("WASAPI の初期化は正常に終了しました"), std::string::npos);
        EXPECT_EQ(added.find("DirectSound"), std::string::npos);
    }
}

TEST_F(Output, ARefusedOpenReachesDirectSoundWhichIsAbsent) {
    Platform::TestAudioDeviceConfig config;
    config.refuseOpen = true;
    std::string before = ReadLog();
    EXPECT_EQ(Restart(config), -1);
    std::string added = ReadLog().substr(before.size());
    EXPECT_NE(added.find("オーディオクライアントの初期化に失敗しました"), std::string::npos) << added;
    EXPECT_NE(added.find("DirectSound の初期化を行います"), std::string::npos);
    EXPECT_NE(added.find("DirectSoundインターフェースの取得に失敗しました"), std::string::npos);
    EXPECT_EQ(IsSoundSystemStarted(), 0);
    EXPECT_EQ(IsSoundOutputReady(), 0);
}

// Channels past the first two stay silent; the first two carry the sound.
TEST_F(Output, ASixChannelDeviceGetsSoundInItsFirstTwoChannelsOnly) {
    Platform::TestAudioDeviceConfig config;
    config.channels = 6;
    ASSERT_EQ(Restart(config), 0);
    WaveShape s;
    s.data = SoundFixture::Pcm16(std::vector<int16_t>(44100, 8000));
    std::vector<uint8_t> image = BuildWave(s);
    int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    ASSERT_NE(h, -1);
    std::vector<float> frames(441 * 6);
    ASSERT_GE(Platform::TestAudioDevicePull(frames.data(), 441), 0);  // the silence written at the start
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    bool heard = false;
    for (int tries = 0; tries < 200 && !heard; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int got = Platform::TestAudioDevicePull(frames.data(), 441);
        ASSERT_GE(got, 0);
        for (int f = 0; f < got; ++f) {
            for (int c = 2; c < 6; ++c) ASSERT_EQ(frames[6 * f + c], 0.0f) << "channel " << c;
            if (frames[6 * f] > 0.2f && frames[6 * f + 1] > 0.2f) heard = true;
        }
    }
    EXPECT_TRUE(heard);
    DeleteSoundHandle(h);
}

// A vanished device re-opens on the next pass; when that fails the mix goes
// on into nothing (effects end on time) until an added device brings output back.
TEST_F(Output, AVanishedDeviceReopensOrMixesIntoNothingUntilADeviceIsAdded) {
    ASSERT_EQ(Restart({}), 0);
    Platform::IAudioClient* first = SoundOutput.audioClient;
    ASSERT_NE(first, nullptr);
    // Vanished and at once back: re-opened on a new stream.
    Platform::TestAudioDeviceVanish();
    EXPECT_EQ(SoundOutput.deviceChanged.load(), 1);
    Platform::TestAudioDeviceAdd();
    ReopenWasapiIfNeeded();
    EXPECT_NE(SoundOutput.audioClient, nullptr);
    EXPECT_EQ(SoundOutput.nullDevice.load(), 0);
    EXPECT_EQ(SoundOutput.deviceChanged.load(), 0);

    // Vanished for good: the null device.
    Platform::TestAudioDeviceVanish();
    ReopenWasapiIfNeeded();
    EXPECT_EQ(SoundOutput.audioClient, nullptr);
    EXPECT_EQ(SoundOutput.nullDevice.load(), 1);
    EXPECT_EQ(SoundOutput.ownMixing, 1);
    EXPECT_EQ(IsSoundOutputReady(), 1);

    WaveShape s;
    s.data = SoundFixture::Pcm16(std::vector<int16_t>(4410, 1000));  // 0.1 s
    std::vector<uint8_t> image = BuildWave(s);
    int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(IsSoundPlaying(h), 0) << "the null device plays the effect to its end";

    Platform::TestAudioDeviceAdd();
    EXPECT_EQ(SoundOutput.deviceChanged.load(), 1);
    ReopenWasapiIfNeeded();
    EXPECT_NE(SoundOutput.audioClient, nullptr);
    EXPECT_EQ(SoundOutput.nullDevice.load(), 0);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    DeleteSoundHandle(h);
}

TEST_F(Output, TheSoundThreadRunsOnlyWithSeveralProcessorsAndIsJoinedAtTheStop) {
    LogicalProcessorCount = 1;
    ASSERT_EQ(Restart({}), 0);
    EXPECT_EQ(IsSoundThreadRunning(), 0);
    LogicalProcessorCount = 4;
    ASSERT_EQ(Restart({}), 0);
    EXPECT_EQ(IsSoundThreadRunning(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(SoundOutput.soundThreadState.load(), 0);
    StopSoundSystem();
    EXPECT_EQ(IsSoundThreadRunning(), 0);
    EXPECT_EQ(SoundOutput.soundThreadState.load(), 2);
}

TEST_F(Output, TheMidiEndNotificationReplaysALoopAndClosesOtherwise) {
    SoundOutput.midiLoop = 1;
    SoundOutput.midiPlaying = 0;
    ProcessMidiNotify();
    EXPECT_EQ(SoundOutput.midiPlaying, 1);
    SoundOutput.midiLoop = 0;
    ProcessMidiNotify();
    EXPECT_EQ(SoundOutput.midiPlaying, 0);
}

}  // namespace
