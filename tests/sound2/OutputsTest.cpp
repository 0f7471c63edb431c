// The library's own 3D law, and the outputs that never come up here: their
// starts log their way to the failure and the selection goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "SoundTestUtil.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/Windows/DxSoundWinXAudio2.h"
#include "Source/Platform/AudioOut.h"
#include "LogText.h"

using namespace VoDov;

namespace {

using SoundTest::ReadLog;

// The cone between its angles: 1.0 at 5 pi / 6 down to 0.75 at 11 pi / 6.
double Cone(double angle) { return 1.0 - 0.25 * (angle - 2.6179941) / (5.7595868 - 2.6179941); }

TEST(Own3D, DistanceConeAndSideGiveGainAndBalance) {
    SoundTest::SetDefaultOutput();
    struct Case {
        float x, y, z;
        double gain, balance;
    } cases[] = {
        {0, 0, 14, 0.0, 0.0},                    // at the radius
        {0, 0, 7, 0.5, 0.0},                     // ahead, half way
        {0, 0, 0, Cone(M_PI), 0.0},              // at the listener: full distance factor
        {7, 0, 0, 0.5 * Cone(M_PI), 0.8},        // right, the balance limited
        {-3.5f, 0, 0, 0.75 * Cone(M_PI), -0.8},  // left
        {0, 0, -7, 0.5 * 0.75, 0.0},             // behind, past the outer angle
        {0, 30, 0, 0.0, 0.0},                    // beyond the radius
    };
    SoundWaveFormat f{1, 1, 44100, 88200, 2, 16, 0};
    for (const Case& c : cases) {
        SoundBufferData b{};
        ASSERT_EQ(SoundBufferInitialize(&b, 2000, &f, nullptr, 1, 0, 1), 0);
        EXPECT_EQ(b.radius3D, 14.0f);
        const float position[3] = {c.x, c.y, c.z};
        ASSERT_EQ(SoundBufferSet3DPosition(&b, position), 0);
        EXPECT_EQ(b.params3DDirty, 1) << "not playing: applied later";
        ASSERT_EQ(SoundBufferRefresh3DParams(&b, 0), 0);
        EXPECT_EQ(b.params3DDirty, 0);
        EXPECT_NEAR(b.gain3D, c.gain, 1e-5) << c.x << "," << c.y << "," << c.z;
        EXPECT_NEAR(b.balance3D, c.balance, 1e-6) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(SoundBufferTerminate(&b), 0);
    }
    // Half way out the distance halves the sound; a volume 6 dB above full
    // makes up for it (and only half of that is lost without the distance).
    for (int volume : {0, 602}) {
        SoundBufferData b{};
        ASSERT_EQ(SoundBufferInitialize(&b, 2000, &f, nullptr, 1, 0, 1), 0);
        const float position[3] = {0, 0, 7};
        ASSERT_EQ(SoundBufferSet3DPosition(&b, position), 0);
        ASSERT_EQ(SoundBufferSetVolumeAll(&b, volume), 0);
        ASSERT_EQ(SoundBufferRefresh3DParams(&b, 1), 0);
        EXPECT_NEAR(b.gain, volume == 0 ? 0.5 : 1.0, 0.01) << volume;
        EXPECT_EQ(SoundBufferTerminate(&b), 0);
    }
}

TEST(Outputs, AsioAndXAudio2FailWithTheirLinesAndTheSettingsClear) {
    StopSoundSystem();
    Platform::TestAudioDeviceConfig refused;
    refused.refuseOpen = true;
    Platform::SetTestAudioDevice(&refused);
    SoundOutput.useAsio = 1;
    SoundOutput.useXAudio2 = 1;
    std::string before = ReadLog();
    // DirectSound is absent too: the mix plays on into nothing.
    EXPECT_EQ(StartSoundSystem(), 0);
    std::string added = ReadLog().substr(before.size());
    const char* lines[] = {"ASIO の初期化を行います", "ASIO の使用に必要な API が使用できませんでした",
                           "WASAPI の初期化を行います", "XAudio2 の初期化を行います",
                           "XAudio2 インターフェースの取得を行います....  ",
                           "XAudio2インターフェースの取得に失敗しました", "DirectSound の初期化を行います",
                           "サウンドデバイスを開けなかったので音を出さずに動作します"};
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = added.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in order in\n" << added;
        at = found;
    }
    EXPECT_EQ(SoundOutput.useAsio, 0);
    EXPECT_EQ(SoundOutput.useXAudio2, 0);
    for (int preset = 0; preset < 30; ++preset) EXPECT_EQ(GetReverbPreset(nullptr, preset), -1);

    static const Platform::TestAudioDeviceConfig device;
    Platform::SetTestAudioDevice(&device);
    StopSoundSystem();
    ASSERT_EQ(StartSoundSystem(), 0);
    SoundTest::SetDefaultOutput();
}

}  // namespace
