// The whole path to a real SDL device: under SDL's "disk" driver the device
// writes what it plays to a file, which the tests read back. Run by the CTest
// entry soundout_disk; skipped under the ordinary entry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DecoderUtil.h"
#include "SoundTestUtil.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxSoundWin.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Time.h"
#include "WaveWriter.h"

using namespace VoDov;
using SoundFixture::BuildWave;
using SoundFixture::WaveShape;
namespace fs = std::filesystem;

namespace {

const char* DiskFile() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || std::strcmp(driver, "disk") != 0) return nullptr;
    return std::getenv("SDL_DISKAUDIOFILE");
}

class Disk : public ::testing::Test {
protected:
    void SetUp() override {
        if (DiskFile() == nullptr) GTEST_SKIP() << "runs under SDL's disk driver (CTest soundout_disk)";
        StopSoundSystem();
        Platform::SetTestAudioDevice(nullptr);
        Platform::SetFallbackAudioFormat(44100, 2);
        ASSERT_EQ(StartSoundSystem(), 0);
        ASSERT_EQ(SoundOutput.outputRate, 44100);
        ASSERT_EQ(SoundOutput.outputFloat, 1);
        ASSERT_NE(SoundOutput.audioClient, nullptr);
    }
    void TearDown() override {
        if (DiskFile() == nullptr) return;
        StopSoundSystem();
        Platform::SetFallbackAudioFormat(0, 0);
        static const Platform::TestAudioDeviceConfig device;
        Platform::SetTestAudioDevice(&device);
        EXPECT_EQ(StartSoundSystem(), 0);
    }

    // Plays for `ms` with the pump's stream pass every 5 ms, closes the
    // device and gives the left channel of what it wrote, in 16-bit steps,
    // without the silent frames (the start, and gaps if the machine was slow).
    static std::vector<int> PlayAndRead(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            ProcessStreamSounds();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        StopSoundSystem();
        std::ifstream in(DiskFile(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<int> left;
        const size_t frames = bytes.size() / 8;
        for (size_t i = 0; i < frames; ++i) {
            float l = 0.0f;
            float r = 0.0f;
            std::memcpy(&l, &bytes[8 * i], 4);
            std::memcpy(&r, &bytes[8 * i + 4], 4);
            EXPECT_EQ(l, r) << "frame " << i;
            if (l == 0.0f) continue;
            const float scaled = l * 32768.0f;
            EXPECT_EQ(scaled, std::trunc(scaled)) << "frame " << i;
            left.push_back(static_cast<int>(scaled));
        }
        return left;
    }

    // The played samples must follow the expected ones exactly (silent
    // samples aside) for at least `least` samples.
    static void ExpectPrefix(const std::vector<int>& played, const std::vector<int>& expected, size_t least) {
        std::vector<int> audible;
        for (int v : expected)
            if (v != 0) audible.push_back(v);
        ASSERT_GE(played.size(), least);
        ASSERT_LE(played.size(), audible.size());
        for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], audible[i]) << "sample " << i;
    }
};

// Samples whose values are their index, looped 1000..5999 by a "smpl" chunk:
// 0..5999, then 1000..5999 again and again, every seam exact.
TEST_F(Disk, AWaveLoopedBySampleChunkPlaysEverySeamExactly) {
    std::vector<int16_t> v;
    for (int i = 0; i < 8000; ++i) v.push_back(static_cast<int16_t>(i));
    WaveShape shape;
    shape.data = SoundFixture::Pcm16(v);
    shape.after = SoundFixture::SampleChunk(1000, 6000);
    std::vector<uint8_t> image = BuildWave(shape);
    int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 1), 0);
    std::vector<int> played = PlayAndRead(2000);
    std::vector<int> expected;
    for (int k = 0; k < 3 * 44100; ++k) expected.push_back(k < 6000 ? k : 1000 + (k - 6000) % 5000);
    // Two seconds of play; a loaded machine may lose a little at the ends.
    ExpectPrefix(played, expected, 44100);
}

// A buffer playing at its own rate answers the position the device has
// played: the mixer's cursor (the write position) runs ahead of it by what
// waits in the device's ring. The samples are their own index + 1, so the
// file the device writes tells which sample was played by the time the file
// had a given length.
TEST_F(Disk, ThePlayPositionIsWhatTheDeviceHasPlayed) {
    std::vector<int16_t> v;
    for (int i = 0; i < 30000; ++i) v.push_back(static_cast<int16_t>(i + 1));
    SoundTest::BufferPtr buffer = SoundTest::MakeBuffer(SoundFixture::Pcm16(v), 1, 16, 44100);
    ASSERT_NE(buffer, nullptr);
    auto writtenFrames = [] {
        std::error_code error;
        const auto size = fs::file_size(DiskFile(), error);
        return error ? size_t{0} : static_cast<size_t>(size / 8);
    };
    struct Reading {
        size_t before, after;
        int32_t position, cursor;
    };
    std::vector<Reading> readings;
    ASSERT_EQ(SoundBufferPlay(buffer.get(), 0), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        Reading r;
        r.before = writtenFrames();
        ASSERT_EQ(SoundBufferGetCurrentPosition(buffer.get(), &r.position, &r.cursor), 0);
        r.after = writtenFrames();
        r.position /= 2;
        r.cursor /= 2;
        readings.push_back(r);
    }
    buffer.reset();
    StopSoundSystem();
    std::ifstream in(DiskFile(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // The samples played once the file held `frames` frames: the value of its
    // last sounding frame.
    auto playedBy = [&](size_t frames) {
        for (size_t i = std::min(frames, bytes.size() / 8); i > 0; --i) {
            float l = 0.0f;
            std::memcpy(&l, &bytes[8 * (i - 1)], 4);
            if (l != 0.0f) return static_cast<int64_t>(std::lround(l * 32768.0f));
        }
        return int64_t{0};
    };
    // The device takes frames in periods of 512 and its file is written
    // through a buffer of as many: what was taken runs at most this far
    // ahead of the file.
    constexpr int64_t kFileLag = 1024;
    int checked = 0;
    for (const Reading& r : readings) {
        const int64_t least = playedBy(r.before), most = playedBy(r.after);
        if (least == 0 || most >= 29000) continue;  // not started yet, or near its end
        ++checked;
        EXPECT_GE(r.position, least);
        EXPECT_LE(r.position, r.cursor);
        EXPECT_LE(r.position, most + kFileLag) << "the position runs ahead of the device by "
                                               << r.position - most << " samples";
    }
    EXPECT_GE(checked, 10);
}

// A play of type 0 returns once the sound has ended, a decoded sound and a
// stream sound alike; the device has then been given every sample of it.
// Without a window nothing but the sound thread refills the stream while the
// play waits: the module runs with it here.
TEST_F(Disk, AWaitingPlayReturnsOnceTheSoundHasEnded) {
    struct Processors {
        int32_t before = LogicalProcessorCount;
        ~Processors() { LogicalProcessorCount = before; }
    } processors;
    LogicalProcessorCount = 2;
    StopSoundSystem();
    ASSERT_EQ(StartSoundSystem(), 0);
    ASSERT_EQ(IsSoundThreadRunning(), 1);
    struct Row {
        int createMode;
        int first;
    };
    std::vector<int> expected;
    for (const Row& row : {Row{0, 1}, Row{2, 5001}}) {
        std::vector<int16_t> v;
        for (int i = 0; i < 4410; ++i) v.push_back(static_cast<int16_t>(row.first + i));
        expected.insert(expected.end(), v.begin(), v.end());
        WaveShape shape;
        shape.data = SoundFixture::Pcm16(v);
        std::vector<uint8_t> image = BuildWave(shape);
        SetSoundCreateMode(row.createMode);
        int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
        SetSoundCreateMode(0);
        ASSERT_NE(h, -1) << row.createMode;
        ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_WAIT, 1), 0) << row.createMode;
        EXPECT_EQ(IsSoundPlaying(h), 0) << row.createMode;
    }
    ExpectPrefix(PlayAndRead(100), expected, expected.size());
}

bool Have(const char* tool) {
    std::string command = std::string("command -v ") + tool + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// An Ogg Vorbis stream looping by its comments: after the first pass the
// sound goes on exactly as the decoder does after a seek to LOOPSTART.
TEST_F(Disk, AnOggLoopSeamEqualsTheDecoderAfterASeekToItsStart) {
    if (!Have("oggenc")) GTEST_SKIP() << "oggenc is not installed";
    fs::path dir = fs::path(VODOV_TEST_BINARY_DIR) / "disk";
    fs::create_directories(dir);
    WaveShape shape;
    std::vector<int16_t> v;
    for (int i = 0; i < 44100; ++i) v.push_back(static_cast<int16_t>(9000 * std::sin(2 * M_PI * 330 * i / 44100.0)));
    shape.data = SoundFixture::Pcm16(v);
    std::vector<uint8_t> wave = BuildWave(shape);
    std::ofstream(dir / "loop.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
    std::string command = "oggenc -Q -c LOOPSTART=1000 -c LOOPLENGTH=5000 -o '" + (dir / "loop.ogg").string() +
                          "' '" + (dir / "loop.wav").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir / "loop.ogg", std::ios::binary);
    std::vector<uint8_t> ogg((std::istreambuf_iterator<char>(in)), {});

    std::vector<int> expected;
    {
        SoundTest::MemoryDecoder decoder(ogg);
        ASSERT_TRUE(decoder.Opened());
        std::vector<uint8_t> head(6000 * 2);
        ASSERT_EQ(DecodeSoundBlock(decoder.Get(), head.data(), static_cast<int64_t>(head.size())), 12000);
        ASSERT_EQ(SeekSoundDecoder(decoder.Get(), 1000), 0);
        std::vector<uint8_t> body(5000 * 2);
        ASSERT_EQ(DecodeSoundBlock(decoder.Get(), body.data(), static_cast<int64_t>(body.size())), 10000);
        for (int16_t x : SoundTest::AsInt16(head)) expected.push_back(x);
        std::vector<int16_t> loop = SoundTest::AsInt16(body);
        while (expected.size() < 3 * 44100u)
            for (int16_t x : loop) expected.push_back(x);
    }
    int h = LoadSoundFromImage(ogg.data(), static_cast<int>(ogg.size()), 1, -1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 1), 0);
    std::vector<int> played = PlayAndRead(2000);
    ExpectPrefix(played, expected, 44100);
}

// Every thread but the test's own stays in its sleeps while `held` is set, as
// a busy machine keeps a sleeping feed thread off the processor for a while.
// SDL's device thread waits in SDL's own delay and goes on taking frames.
class HeldSleeps final : public Platform::ClockSource {
public:
    int64_t Now100ns() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count() /
               100;
    }
    void Sleep(Platform::DWORD milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        while (held.load() && std::this_thread::get_id() != owner)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> held{false};
    const std::thread::id owner = std::this_thread::get_id();
};

// The feed thread held off for 300 ms, ten times what the output ring holds:
// the device goes on writing the sound with no silent frame in between.
TEST_F(Disk, AFeedThreadHeldOffTheProcessorLeavesNoSilence) {
    HeldSleeps clock;
    Platform::SetClockSource(&clock);
    struct Restore {
        HeldSleeps& clock;
        ~Restore() {
            clock.held = false;
            Platform::SetClockSource(nullptr);
        }
    } restore{clock};
    WaveShape shape;
    shape.data = SoundFixture::Pcm16(std::vector<int16_t>(4410, 1000));
    std::vector<uint8_t> image = BuildWave(shape);
    int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 1), 0);
    auto writtenFrames = [] {
        std::error_code error;
        const auto size = fs::file_size(DiskFile(), error);
        return error ? size_t{0} : static_cast<size_t>(size / 8);
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t heldFrom = writtenFrames();
    clock.held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock.held = false;
    const size_t heldTo = writtenFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GT(heldTo, heldFrom + 44100 / 10) << "the device wrote nothing while the feed thread was held";
    StopSoundSystem();
    std::ifstream in(DiskFile(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 8 * heldTo);
    size_t silent = 0;
    for (size_t i = heldFrom; i < heldTo; ++i) {
        float l = 0.0f;
        std::memcpy(&l, &bytes[8 * i], 4);
        if (l == 0.0f) ++silent;
    }
    EXPECT_EQ(silent, 0u) << "of " << heldTo - heldFrom << " frames written while the feed thread was held";
}

}  // namespace
