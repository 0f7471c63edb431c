// The output on the test device: selection and its log, formats, a device
// that vanishes and comes back, the null device in between, the sound thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

#include "../sound2/LogText.h"
#include "SoundTestUtil.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundInternal.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Window.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/System.h"
#include "WaveWriter.h"

using namespace VoDov;
using SoundFixture::BuildWave;
using SoundFixture::WaveShape;

namespace {

using SoundTest::ReadLog;

// A window of the platform layer that the library takes for its main
// window: its messages reach the library's window procedure while it lives,
// and the pump runs its full pass.
class PumpWindow {
public:
    PumpWindow() {
        std::u16string name = u"soundout pump " + std::u16string(1, static_cast<char16_t>(u'A' + getpid() % 26));
        static bool registered = false;
        if (!registered) {
            Platform::WNDCLASSEXW c{};
            c.cbSize = sizeof c;
            c.lpfnWndProc = Procedure;
            c.lpszClassName = name.c_str();
            registered = Platform::RegisterClassExW(&c) != 0;
        }
        window_ = Platform::CreateWindowExW(0, name.c_str(), u"", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        saved_ = WinData;
        WinData.MainWindow = window_;
        WinData.MainThreadId = GetCallingThreadId();
        WinData.Active = 1;
        WinData.Settings.RunWhileInactive = 1;
        forward_ = true;
    }
    ~PumpWindow() {
        forward_ = false;
        WinData = saved_;
        if (window_ != nullptr) Platform::DestroyWindow(window_);
    }
    PumpWindow(const PumpWindow&) = delete;
    PumpWindow& operator=(const PumpWindow&) = delete;
    Platform::HWND Get() const { return window_; }

private:
    static Platform::LRESULT Procedure(Platform::HWND w, Platform::UINT m, Platform::WPARAM wp, Platform::LPARAM lp) {
        if (forward_) return MainWindowProc(w, m, wp, lp);
        return Platform::DefWindowProcW(w, m, wp, lp);
    }
    static inline bool forward_ = false;
    Platform::HWND window_ = nullptr;
    WindowData saved_{};
};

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
        // Each line ends where it should: the next one starts on a line of its own.
        EXPECT_NE(added.find("データ形式         : 浮動小数点型\r\n"), std::string::npos) << added;
        EXPECT_NE(added.find("動作モード         : 共有モード\r\n"), std::string::npos) << added;
        const size_t done = added.find("WASAPI の初期化は正常に終了しました\r\n");
        ASSERT_NE(done, std::string::npos) << added;
        const size_t lineStart = added.rfind("\r\n", done);
        ASSERT_NE(lineStart, std::string::npos) << added;
        // Before the text only the line's time and indent.
        const std::string prefix = added.substr(lineStart + 2, done - lineStart - 2);
        EXPECT_EQ(prefix.find_first_not_of("0123456789:\t"), std::string::npos) << prefix;
        EXPECT_EQ(added.find("DirectSound"), std::string::npos);
    }
}

// A start on a device that cannot be opened goes the whole road (the shared
// stream, then DirectSound, which is absent) and then plays on into nothing,
// with a line that says so: sounds load, their position moves and they end
// on time. A device added later carries the sound.
TEST_F(Output, ARefusedOpenReachesDirectSoundWhichIsAbsent) {
    Platform::TestAudioDeviceConfig config;
    config.refuseOpen = true;
    std::string before = ReadLog();
    ASSERT_EQ(Restart(config), 0);
    std::string added = ReadLog().substr(before.size());
    size_t at = 0;
    for (const char* line : {"オーディオクライアントの初期化に失敗しました", "DirectSound の初期化を行います",
                             "DirectSoundインターフェースの取得に失敗しました",
                             "サウンドデバイスを開けなかったので音を出さずに動作します\r\n"}) {
        at = added.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in order in\n" << added;
    }
    EXPECT_EQ(IsSoundSystemStarted(), 1);
    EXPECT_EQ(IsSoundOutputReady(), 1);
    std::vector<float> frames(441 * 2);
    EXPECT_EQ(Platform::TestAudioDevicePull(frames.data(), 441), -1) << "no stream is open";

    WaveShape s;
    s.data = SoundFixture::Pcm16(std::vector<int16_t>(4410, 8000));  // 0.1 s
    std::vector<uint8_t> image = BuildWave(s);
    int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    int64_t position = 0;
    for (int tries = 0; tries < 100 && position <= 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        position = GetSoundPlayPositionMs(h);
    }
    EXPECT_GT(position, 0) << "the position moves";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(IsSoundPlaying(h), 0) << "the sound ends on time";

    Platform::TestAudioDeviceRefuse(false);
    Platform::TestAudioDeviceAdd();
    {
        PumpWindow window;
        ASSERT_NE(window.Get(), nullptr);
        PumpMessages();
    }
    ASSERT_GE(Platform::TestAudioDevicePull(frames.data(), 441), 0);  // the silence written at the open
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    bool heard = false;
    for (int tries = 0; tries < 200 && !heard; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int got = Platform::TestAudioDevicePull(frames.data(), 441);
        ASSERT_GE(got, 0);
        for (int f = 0; f < got && !heard; ++f) heard = frames[2 * f] > 0.2f;
    }
    EXPECT_TRUE(heard) << "the added device carries the sound";
    DeleteSoundHandle(h);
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

    // Vanished and back before the next pass of the pump, which re-opens it.
    Platform::TestAudioDeviceVanish();
    Platform::TestAudioDeviceAdd();
    {
        PumpWindow window;
        ASSERT_NE(window.Get(), nullptr);
        PumpMessages();
    }
    EXPECT_NE(SoundOutput.audioClient, nullptr);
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

// The count comes from the system information: one processor leaves the
// work to the pump, which then keeps a stream's ring filled.
TEST_F(Output, TheProcessorCountOfTheSystemDecidesWhoRefillsStreams) {
    struct Case {
        Platform::DWORD processors;
        int thread;
    } cases[] = {{1, 0}, {8, 1}};
    for (const Case& c : cases) {
        Platform::SetTestProcessorCount(c.processors);
        ASSERT_EQ(LogSystemInformation(), 0);
        EXPECT_EQ(LogicalProcessorCount, static_cast<int32_t>(c.processors));
        ASSERT_EQ(Restart({}), 0);
        EXPECT_EQ(IsSoundThreadRunning(), c.thread) << c.processors;
    }
    Platform::SetTestProcessorCount(1);
    LogSystemInformation();
    ASSERT_EQ(Restart({}), 0);
    WaveShape s;
    s.data = SoundFixture::Pcm16(std::vector<int16_t>(44100 * 4, 300));
    std::vector<uint8_t> image = BuildWave(s);
    SetSoundCreateMode(2);  // a stream sound
    int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    SetSoundCreateMode(0);
    ASSERT_NE(h, -1);
    auto* record = reinterpret_cast<SoundHandleData*>(LookupHandle(h));
    ASSERT_EQ(record->isStream, 1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    const int64_t before = record->decodedInPart;
    // Half a second of play moves the cursor past the lead.
    std::vector<float> frames(2 * 441);
    for (int pulled = 0, tries = 0; pulled < 22050 && tries < 2000; ++tries) {
        int got = Platform::TestAudioDevicePull(frames.data(), 441);
        ASSERT_GE(got, 0);
        pulled += got;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(record->decodedInPart, before) << "no thread refills";
    {
        PumpWindow window;
        ASSERT_NE(window.Get(), nullptr);
        PumpMessages();
    }
    EXPECT_GT(record->decodedInPart, before) << "the pump refills";
    DeleteSoundHandle(h);
    Platform::SetTestProcessorCount(0);
}

// The stop asks the thread to end and pumps; when the pump reports the end
// of the program while the thread is still inside its pass, the stop waits
// for the thread before anything it uses is freed.
TEST_F(Output, TheStopWaitsForAThreadHeldInItsPassAfterThePumpReportsTheEnd) {
    LogicalProcessorCount = 4;
    ASSERT_EQ(Restart({}), 0);
    ASSERT_EQ(IsSoundThreadRunning(), 1);
    std::atomic<bool> held{false};
    std::atomic<int64_t> releasedAt{0};
    auto now = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    std::thread holder([&] {
        TracedCriticalSection* lock = &HandleKindTable[HANDLEKIND_SOUND].lock;
        EnterLock(lock, __FILE__, __LINE__);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        releasedAt = now();
        LeaveLock(lock);
    });
    while (!held) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread waits inside its pass
    WinData.QuitFlag = 1;
    EXPECT_EQ(StopSoundSystem(), 0);
    const int64_t stoppedAt = now();
    WinData.QuitFlag = 0;
    holder.join();
    EXPECT_EQ(SoundOutput.soundThreadState.load(), 2);
    EXPECT_EQ(IsSoundThreadRunning(), 0);
    EXPECT_GE(stoppedAt, releasedAt.load());
}

struct FakePerformance final : Platform::IDirectMusicPerformance8 {
    bool playing = false;
    int stops = 0;
    void* stopped = nullptr;
    Platform::HRESULT IsPlaying(Platform::IDirectMusicSegment8*, void*) override {
        return playing ? Platform::S_OK : 1;
    }
    Platform::HRESULT StopEx(void* object, Platform::LONGLONG, Platform::DWORD) override {
        ++stops;
        stopped = object;
        return Platform::S_OK;
    }
    Platform::HRESULT CloseDown() override { return Platform::S_OK; }
    Platform::DWORD Release() override { return 0; }
};

struct FakeSegment final : Platform::IDirectMusicSegment8 {
    int unloads = 0;
    int releases = 0;
    Platform::HRESULT Unload(Platform::IDirectMusicPerformance8*) override {
        ++unloads;
        return Platform::S_OK;
    }
    Platform::DWORD Release() override { return static_cast<Platform::DWORD>(++releases); }
};

// Under DirectMusic a segment counts as playing from its start until the
// performance first reports it stopped; stop and delete reach the segment.
TEST_F(Output, AMusicHandlePlaysUntilThePerformanceFirstReportsItStopped) {
    FakePerformance performance;
    FakeSegment segment;
    SoundOutput.dmPerformance = &performance;
    SoundOutput.midiOutputMode = 1;
    int h = CreateHandle(HANDLEKIND_MUSIC, 0, -1);
    ASSERT_NE(h, -1);
    auto* m = reinterpret_cast<MusicHandleData*>(LookupHandle(h));
    EXPECT_EQ(m->volume, 255);
    m->segment = &segment;
    m->playing = 1;
    struct Step {
        bool performancePlays;
        int playing, started;
    } steps[] = {{false, 1, 0}, {true, 1, 1}, {true, 1, 1}, {false, 0, 1}};
    for (const Step& step : steps) {
        performance.playing = step.performancePlays;
        EXPECT_EQ(ProcessMusicHandles(), 0);
        EXPECT_EQ(m->playing, step.playing);
        EXPECT_EQ(m->started, step.started);
    }
    EXPECT_EQ(IsMusicPlaying(h), 0);
    m->playing = 1;
    EXPECT_EQ(StopMusicHandle(h), 0);
    EXPECT_EQ(performance.stopped, static_cast<void*>(&segment));
    EXPECT_EQ(m->playing, 0);
    EXPECT_EQ(DeleteHandle(h), 0);
    EXPECT_EQ(segment.unloads, 1);
    EXPECT_EQ(segment.releases, 1);
    SoundOutput.dmPerformance = nullptr;
    SoundOutput.midiOutputMode = 0;
}

// Through the media control interface the state is the interface's own;
// a stop closes a looping play instead of replaying it.
TEST_F(Output, AMusicHandleThroughTheMediaControlInterfaceStopsForGood) {
    int h = CreateHandle(HANDLEKIND_MUSIC, 0, -1);
    ASSERT_NE(h, -1);
    SoundOutput.midiLoop = 1;
    SoundOutput.midiPlaying = 1;
    EXPECT_EQ(IsMusicPlaying(h), 1);
    EXPECT_EQ(StopMusicHandle(h), 0);
    EXPECT_EQ(SoundOutput.midiLoop, 0);
    EXPECT_EQ(SoundOutput.midiPlaying, 0);
    EXPECT_EQ(IsMusicPlaying(h), 0);
    EXPECT_EQ(ProcessMusicHandles(), 0);
    EXPECT_EQ(DeleteHandle(h), 0);
    EXPECT_EQ(IsMusicPlaying(h), -1);
}

// The end notification of the media control interface, posted to the main
// window, runs the notification work once per message.
int notifyMessages = 0;
intptr_t CountNotify(WindowHandle, uint32_t message, uintptr_t, intptr_t) {
    if (message == 953) ++notifyMessages;
    return 0;
}

TEST_F(Output, ANotifyMessagePostedToTheWindowReplaysALoopingMidi) {
    PumpWindow window;
    ASSERT_NE(window.Get(), nullptr);
    WinData.Settings.Hook = CountNotify;
    notifyMessages = 0;
    SoundOutput.midiLoop = 0;
    SoundOutput.midiPlaying = 1;
    ASSERT_TRUE(Platform::PostMessageW(window.Get(), 953, 1, 0));
    PumpMessages();
    EXPECT_EQ(notifyMessages, 1);
    EXPECT_EQ(SoundOutput.midiPlaying, 0) << "a play without loop closes";
    SoundOutput.midiLoop = 1;
    ASSERT_TRUE(Platform::PostMessageW(window.Get(), 953, 1, 0));
    PumpMessages();
    EXPECT_EQ(notifyMessages, 2);
    EXPECT_EQ(SoundOutput.midiPlaying, 1) << "a loop plays again";
    SoundOutput.midiLoop = 0;
    SoundOutput.midiPlaying = 0;
}

}  // namespace
