// Soft sounds: conversions, the resampler, pitch change and stretch at load,
// and a player fed by the test through its queue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "SoundTestUtil.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundSoft.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "WaveWriter.h"
#include "Source/Library/Main/DxASyncLoad.h"
#include "tests/system/HeldLoaderThreads.h"

using namespace VoDov;
using namespace SoundTest;

namespace {

// A data handle deleted at the end of the scope.
class Soft {
public:
    // When the make fails the handle stays -1, which the destructor skips. The tests do not check
    // it, so lengths and formats here must be ones the library accepts.
    Soft(int channels, int bits, int64_t length, bool isFloat, int rate = 44100)
        : handle_(MakeSoftSound(channels, bits, rate, length, isFloat ? 1 : 0)) {}
    ~Soft() {
        if (handle_ != -1) DeleteSoftSound(handle_);
    }
    // A copy would hold the same handle, and the second destructor would delete it again.
    Soft(const Soft&) = delete;
    Soft& operator=(const Soft&) = delete;
    int get() const { return handle_; }
    // Looks the record up by handle and views its wave memory as T. Nothing checks T against the
    // bits, so the caller must match them: uint8_t for 8, int16_t for 16, float for 32. Channels
    // are interleaved, so the index counts samples and not frames.
    template <typename T>
    T* samples() const {
        return static_cast<T*>(SoftSoundRecordOf(handle_)->wave);
    }

private:
    int handle_;
};

TEST(SoftSound, FloatAndIntegerSamplesConvertAtTheirEnds) {
    // The expected values fit value * 128 + 127 for bytes and value * 32768 for words, held at the
    // ends of the range. So 0.5 gives 64 + 127 = 191 and 16384, while 1.0 would be 32768 and is
    // held at 32767. The 2.0 row shows that input above full scale saturates and does not wrap.
    struct Case {
        float value;
        int byte;
        int word;
    } cases[] = {{1.0f, 255, 32767}, {-1.0f, 0, -32768}, {0.0f, 127, 0}, {0.5f, 191, 16384}, {2.0f, 255, 32767}};
    const int n = static_cast<int>(std::size(cases));
    Soft floats(1, 32, n, true);
    Soft bytes(1, 8, n, false);
    Soft words(1, 16, n, false);
    for (int i = 0; i < n; ++i) floats.samples<float>()[i] = cases[i].value;
    ASSERT_EQ(ConvertSoftSoundFloatToInt(floats.get(), bytes.get()), 0);
    ASSERT_EQ(ConvertSoftSoundFloatToInt(floats.get(), words.get()), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(bytes.samples<uint8_t>()[i], cases[i].byte) << cases[i].value;
        EXPECT_EQ(words.samples<int16_t>()[i], cases[i].word) << cases[i].value;
    }

    Soft in(1, 8, 3, false);
    Soft out(1, 32, 3, true);
    // The way back uses the same centre, (byte - 127) / 128: 127 is silence, 255 is exactly 1.0,
    // and 0 stops just short of -1.0.
    const uint8_t raw[] = {127, 255, 0};
    std::memcpy(in.samples<uint8_t>(), raw, 3);
    ASSERT_EQ(ConvertSoftSoundIntToFloat(in.get(), out.get()), 0);
    EXPECT_EQ(out.samples<float>()[0], 0.0f);
    EXPECT_EQ(out.samples<float>()[1], 1.0f);
    EXPECT_FLOAT_EQ(out.samples<float>()[2], -127.0f / 128.0f);
}

// A format whose channel count or block size the 16-bit fields cannot hold
// is refused, for data handles and players alike; the largest they hold is
// made, with its format as asked.
TEST(SoftSound, AFormatTheFieldsCannotHoldIsRefused) {
    // A handle of -1 means the make must be refused; 0 stands for any valid handle. The limits are
    // 65535 channels and 65535 bytes a block: 32768 channels of 16 bits need 65536 bytes and fail,
    // 32767 need 65534 and pass. The huge counts would overflow a 32-bit product of channels and
    // bits, so a check made on a wrapped product could let them through.
    const struct {
        int channels, bits, isFloat, handle;
    } cases[] = {
        {0, 8, 0, -1},       {65536, 8, 0, -1},     {32768, 16, 0, -1}, {16384, 32, 1, -1},
        {1 << 30, 8, 0, -1}, {INT32_MAX, 16, 0, -1}, {INT32_MIN, 8, 0, -1}, {65535, 8, 0, 0},
        {32767, 16, 0, 0},   {16383, 32, 1, 0},
    };
    for (int isPlayer : {0, 1})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits) + (isPlayer ? " player" : ""));
            const int handle = MakeSoftSoundHandle(isPlayer, c.channels, c.bits, 44100, 10, c.isFloat, -1, 0);
            if (c.handle == -1) {
                EXPECT_EQ(handle, -1);
                continue;
            }
            ASSERT_NE(handle, -1);
            const SoftSoundData* record = SoftSoundRecordOf(handle);
            EXPECT_EQ(record->format.channels, c.channels);
            EXPECT_EQ(record->format.bitsPerSample, c.bits);
            EXPECT_EQ(record->format.blockAlign, c.channels * c.bits / 8);
            DeleteSoftSound(handle);
        }
}

TEST(SoftSound, MismatchedRecordsAreRefusedAndLeftAlone) {
    Soft source(1, 32, 100, true);
    Soft shorter(1, 16, 50, false);
    Soft stereo(2, 16, 100, false);
    Soft same(1, 32, 100, true);
    int player = MakeSoftSoundHandle(1, 1, 16, 44100, 0, 0, -1, 0);
    ASSERT_NE(player, -1);
    // A mark that none of the refused calls below may overwrite; it is read back after them.
    shorter.samples<int16_t>()[0] = 77;
    EXPECT_EQ(ConvertSoftSoundFloatToInt(source.get(), shorter.get()), -1);
    EXPECT_EQ(ConvertSoftSoundFloatToInt(source.get(), stereo.get()), -1);
    EXPECT_EQ(ConvertSoftSoundFloatToInt(source.get(), player), -1);
    EXPECT_EQ(CopySoftSoundSamples(source.get(), shorter.get()), -1);
    EXPECT_EQ(ResampleSoftSound(source.get(), same.get()), -1) << "same length";
    EXPECT_EQ(ResampleSoftSound(source.get(), shorter.get()), -1) << "other format";
    EXPECT_EQ(shorter.samples<int16_t>()[0], 77);
    EXPECT_EQ(GetSoftSoundSampleCount(player), -1);
    EXPECT_EQ(GetSoftSoundSampleCount(source.get()), 100);
    // A player is not a data handle, so this call refuses it and the general DestroyHandle has to
    // remove it.
    EXPECT_EQ(DeleteSoftSound(player), -1);
    EXPECT_EQ(DestroyHandle(player), 0);
}

struct Tone {
    int crossings;  // upward zero crossings
    double rms;
};

// Counts upward crossings and the level over [from, to). It reads v[i - 1], so from must be at
// least 1, and to must lie above from or the mean divides by zero. The scale brings samples to the
// range of -1 to 1: 1.0 for floats, 32768 for 16-bit words.
template <typename T>
Tone Measure(const T* v, int64_t from, int64_t to, double scale) {
    Tone t{0, 0.0};
    for (int64_t i = from; i < to; ++i) {
        // Zero counts as the upper side, so a sample of exactly 0 between a negative and a
        // positive one gives one crossing and not two.
        if (v[i - 1] < 0 && v[i] >= 0) ++t.crossings;
        t.rms += (v[i] / scale) * (v[i] / scale);
    }
    t.rms = std::sqrt(t.rms / static_cast<double>(to - from));
    return t;
}

// Doubling the length halves the frequency and keeps the level, in float
// and, through float, in 16 bits.
TEST(SoftSound, AResampledSineKeepsItsShapeAndLevel) {
    // 4410 samples hold 100 periods of 1000 Hz at 44.1 samples each.
    const int length = 4410;
    Soft source(1, 32, length, true);
    Soft words(1, 16, length, false);
    for (int i = 0; i < length; ++i) source.samples<float>()[i] = 0.5f * std::sin(2 * M_PI * 1000 * i / 44100.0);
    ASSERT_EQ(ConvertSoftSoundFloatToInt(source.get(), words.get()), 0);
    Soft doubled(1, 32, 2 * length, true);
    Soft doubledWords(1, 16, 2 * length, false);
    ASSERT_EQ(ResampleSoftSound(source.get(), doubled.get()), 0);
    ASSERT_EQ(ResampleSoftSound(words.get(), doubledWords.get()), 0);
    // The margins leave out the ends, where the resampler has no neighbours on one side. They
    // double with the length, 200 against 400, so the three measurements cover the same part of
    // the sound and must count the same crossings, about 91.
    Tone in = Measure(source.samples<float>(), 200, length - 200, 1.0);
    Tone out = Measure(doubled.samples<float>(), 400, 2 * length - 400, 1.0);
    Tone outWords = Measure(doubledWords.samples<int16_t>(), 400, 2 * length - 400, 32768.0);
    EXPECT_EQ(out.crossings, in.crossings);
    EXPECT_EQ(outWords.crossings, in.crossings);
    EXPECT_NEAR(out.rms, in.rms, 0.01 * in.rms);
    EXPECT_NEAR(outWords.rms, in.rms, 0.01 * in.rms);
}

// Builds a wave image in memory. The sine is computed for 44100 Hz, and its peak of 12000 is the
// level the pitch and stretch test expects to find again.
std::vector<uint8_t> SineWave(double hz, int samples) {
    std::vector<int16_t> v;
    for (int i = 0; i < samples; ++i) v.push_back(static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / 44100)));
    SoundFixture::WaveShape shape;
    shape.data = SoundFixture::Pcm16(v);
    return SoundFixture::BuildWave(shape);
}

// A pitch rate of 5 (two doubling passes and a last one at 1.25) keeps the
// length and multiplies the frequency; a stretch of 2 doubles the length.
TEST(SoftSound, PitchAndStretchAtLoadChangeFrequencyOrLength) {
    // Half a second of 200 Hz. The expected frequencies are 200 * 5 = 1000 and 200 * 1.5 = 300 at
    // the old length, and an unchanged 200 at twice the length.
    std::vector<uint8_t> image = SineWave(200, 22050);
    struct Case {
        int pitch;
        float pitchRate;
        int stretch;
        float stretchRate;
        int64_t samples;
        double hz;
    } cases[] = {{1, 5.0f, 0, 1.0f, 22050, 1000}, {1, 1.5f, 0, 1.0f, 22050, 300}, {0, 1.0f, 1, 2.0f, 44100, 200}};
    for (const Case& c : cases) {
        SoundLoadParams p{};
        FillSoundLoadParams(&p);
        // Set after the fill, so that the values of the case are the ones that stand.
        p.pitchChange = c.pitch;
        p.pitchRate = c.pitchRate;
        p.timeStretch = c.stretch;
        p.timeStretchRate = c.stretchRate;
        int h = LoadSoundImageBase(&p, 1, -1, image.data(), static_cast<int>(image.size()), 1, -1, 0, nullptr);
        ASSERT_NE(h, -1) << c.pitchRate;
        auto* s = reinterpret_cast<SoundHandleData*>(LookupHandle(h));
        ASSERT_EQ(s->format.bitsPerSample, 16);
        // The size is in bytes; with one channel of 16 bits, half of it is the number of samples.
        const int64_t n = s->pcmSize / 2;
        EXPECT_EQ(n, c.samples) << c.pitchRate;
        const auto* v = static_cast<const int16_t*>(s->pcmData);
        // 2000 samples are left out at each end, hence the n - 4000 in the duration below. For
        // 22050 samples that leaves 18050, or 0.41 s, in which 1000 Hz crosses about 409 times.
        Tone t = Measure(v, 2000, n - 2000, 32768.0);
        const double seconds = static_cast<double>(n - 4000) / 44100;
        EXPECT_NEAR(t.crossings / seconds, c.hz, c.hz * 0.03) << c.pitchRate;
        EXPECT_NEAR(t.rms, 12000 / 32768.0 / std::sqrt(2.0), 0.05) << c.pitchRate;
        DeleteSoundHandle(h);
    }
}

// With the asynchronous flag a loader job makes or loads the soft sound: the
// handle comes back at once and every use waits for the job. A load keeps its
// own copy of an image and reads a path made absolute when it was asked.
TEST(SoftSound, AsynchronousMakesAndLoadsAreLoaderJobs) {
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("softsound_async_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> fileImage = SineWave(200, 300);
    {
        // The inner block closes the stream, so the file is complete before a loader job can open
        // it.
        std::ofstream out(folder / "tone.wav", std::ios::binary);
        out.write(reinterpret_cast<const char*>(fileImage.data()), static_cast<std::streamsize>(fileImage.size()));
    }
    // With the loader threads held no job can begin, so the handles below must come back before
    // their work is done.
    HeldLoaderThreads::HoldAll();
    const int before = GetASyncLoadRecordCount();

    SoundLoadParams p{};
    FillSoundLoadParams(&p);
    // The last argument is the asynchronous flag; the other tests here pass 0.
    const int made = MakeSoftSoundHandle(0, 2, 16, 22050, 100, 0, -1, 1);
    auto image = std::make_unique<std::vector<uint8_t>>(SineWave(200, 500));
    const int loaded = LoadSoftSoundFile(&p, nullptr, image->data(), static_cast<int>(image->size()), 1);
    image.reset();  // the job has its own copy
    const std::filesystem::path previous = std::filesystem::current_path();
    // The relative name can be found only while this folder is the current one. It is changed back
    // before the threads are released, so a job that resolved the name itself would not find the
    // file.
    std::filesystem::current_path(folder);
    const int fromFile = LoadSoftSoundFile(&p, u"tone.wav", nullptr, 0, 1);
    std::filesystem::current_path(previous);
    // Forty zero bytes are no wave file. The call still returns a handle, since the contents are
    // looked at only in the job.
    const std::vector<uint8_t> damaged(40, 0);
    const int broken = LoadSoftSoundFile(&p, nullptr, damaged.data(), static_cast<int>(damaged.size()), 1);
    for (int h : {made, loaded, fromFile, broken}) EXPECT_NE(h, -1);
    EXPECT_EQ(GetASyncLoadRecordCount(), before + 4);  // all four wait for a free thread
    HeldLoaderThreads::Release();

    // These calls wait for the jobs, so the counts need no other wait, and the folder is removed
    // only after its file has been read.
    EXPECT_EQ(GetSoftSoundSampleCount(made), 100);
    EXPECT_EQ(GetSoftSoundSampleCount(loaded), 500);
    EXPECT_EQ(GetSoftSoundSampleCount(fromFile), 300);
    EXPECT_EQ(GetSoftSoundSampleCount(broken), -1);  // the failed job took its handle
    for (int h : {made, loaded, fromFile}) EXPECT_EQ(DeleteSoftSound(h), 0);
    std::filesystem::remove_all(folder);
    // Shut down in the reverse order of the start: first the threads, then the system they serve.
    StopASyncLoadThreads();
    StopASyncLoad();
}

// ---- a player fed by the test ----

void Queue(SoftSoundData* s, const std::vector<int16_t>& samples) {
    const int32_t bytes = static_cast<int32_t>(samples.size() * 2);
    // Room must be made before the copy, which does not check for a full ring. A failed assertion
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(GrowRingBuffer(&s->queue, bytes), 0);
    const auto* from = reinterpret_cast<const uint8_t*>(samples.data());
    // Copying byte by byte lets the ring's end fall anywhere, even inside a sample.
    for (int32_t i = 0; i < bytes; ++i) {
        s->queue.Buffer[s->queue.WritePosition] = from[i];
        s->queue.WritePosition = (s->queue.WritePosition + 1) % s->queue.Capacity;
    }
    // The two counters use different units and must move together: 4410 samples add 8820 bytes
    // here and 4410 to queuedSamples, one channel being assumed.
    s->queue.DataSize += bytes;
    s->queuedSamples += static_cast<int32_t>(samples.size());
}

class Player : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultOutput();
        handle_ = MakeSoftSoundHandle(1, 1, 16, 44100, 0, 0, -1, 0);
        ASSERT_NE(handle_, -1);
        s_ = SoftSoundRecordOf(handle_);
        // The positions and leads are in bytes: 88200 is one second of 16-bit mono, and the start
        // lead of 17572 is 8786 frames, about 0.2 s. The tests below rest on these figures.
        ASSERT_EQ(s_->outSize, 88200);
        ASSERT_EQ(s_->feedLead, 2758);
        ASSERT_EQ(s_->startLead, 17572);
        // What a start would do: the start lead of silence, then play.
        s_->outWritePos = s_->startLead;
        s_->started = 1;
        // Played looped because the output buffer is used as a ring; the feed keeps writing ahead
        // of the play cursor.
        ASSERT_EQ(SoundBufferPlay(&s_->outBuffer, 1), 0);
    }
    void TearDown() override {
        if (handle_ != -1) DestroyHandle(handle_);
    }
    // Left samples of `ticks` ticks of 441 frames, the feed running before each.
    std::vector<int> Run(int ticks) {
        std::vector<int> left;
        for (int t = 0; t < ticks; ++t) {
            // The feed must run before the mix of the same tick, or the cursor could reach data
            // not yet written.
            ProcessSoftSoundPlayers();
            std::vector<int> v = Mix16(441);
            // The mix is interleaved stereo, so every second value from 0 is the left side.
            for (size_t i = 0; i < v.size(); i += 2) left.push_back(v[i]);
        }
        return left;
    }

    int handle_ = -1;
    SoftSoundData* s_ = nullptr;
};

TEST_F(Player, ATestFedPlayerRunsDryAndResumesWithTheNextData) {
    Queue(s_, std::vector<int16_t>(4410, 1000));
    // 40 ticks are 17640 frames. The lead of 8786 and the 4410 of data end at frame 13196, so the
    // cursor runs well past the data.
    std::vector<int> first = Run(40);  // 0.4 s
    EXPECT_EQ(std::count(first.begin(), first.end(), 1000), 4410);
    EXPECT_EQ(s_->queuedSamples, 0);
    EXPECT_NE(s_->dryPos, -1);
    EXPECT_EQ(s_->ranDry, 1) << "the cursor passed the end of the data";
    // The data plays in one piece after the start lead.
    auto at = std::find(first.begin(), first.end(), 1000);
    ASSERT_NE(at, first.end());
    EXPECT_EQ(at - first.begin(), s_->startLead / 2);
    EXPECT_TRUE(std::all_of(at, at + 4410, [](int v) { return v == 1000; }));

    // New data ends the dry spell: the dry point moves to the end of it.
    Queue(s_, std::vector<int16_t>(441, 2000));
    std::vector<int> second;
    int32_t writeBefore = -1;
    // Run is not used here because the write position just before the feed that empties the queue
    // is needed. The loop leaves before mixing that tick, so the flags are seen before the cursor
    // reaches the new end.
    for (int t = 0; t < 20; ++t) {
        writeBefore = s_->outWritePos;
        ProcessSoftSoundPlayers();
        if (s_->queuedSamples == 0) break;
        std::vector<int> v = Mix16(441);
        for (size_t i = 0; i < v.size(); i += 2) second.push_back(v[i]);
    }
    EXPECT_EQ(s_->ranDry, 0);
    // The 441 samples go out in one feed, so the dry point lies 882 bytes after the old write
    // position, wrapped at the buffer's size.
    EXPECT_EQ(s_->dryPos, (writeBefore + 441 * 2) % s_->outSize);
    std::vector<int> rest = Run(20);
    second.insert(second.end(), rest.begin(), rest.end());
    // Exactly 441 over both parts: nothing was lost at the join, and the looping buffer did not
    // play old data again.
    EXPECT_EQ(std::count(second.begin(), second.end(), 2000), 441);
    EXPECT_EQ(s_->ranDry, 1);
}

TEST_F(Player, APauseStopsAPlayingPlayerAndTheResumeRestartsIt) {
    EXPECT_EQ(PauseSoftSoundPlayers(1), 0);
    EXPECT_EQ(s_->paused, 1);
    EXPECT_EQ(s_->wasPlaying, 1);
    EXPECT_EQ(SoundBufferCheckPlay(&s_->outBuffer), 0);
    // The output is already stopped here. If the second pause recorded its state afresh,
    // wasPlaying would become 0 and the resume would leave the player silent.
    EXPECT_EQ(PauseSoftSoundPlayers(1), 0) << "a second pause changes nothing";
    EXPECT_EQ(s_->wasPlaying, 1);
    EXPECT_EQ(PauseSoftSoundPlayers(0), 0);
    EXPECT_EQ(s_->paused, 0);
    EXPECT_EQ(SoundBufferCheckPlay(&s_->outBuffer), 1);
    // The restart must loop again, or the output would stop at the end of its buffer.
    EXPECT_EQ(s_->outBuffer.loop, 1);
}

// Window deactivation pauses the players with the sounds, and activation
// resumes them.
TEST_F(Player, TheWindowDeactivationPausesPlayers) {
    // WinData is shared by the whole process, so the test works on it directly and puts the saved
    // copy back at the end.
    WindowData saved = WinData;
    WinData.Creating = 0;
    WinData.Active = 1;
    WinData.Settings.WindowModeFlag = 1;
    WinData.Settings.RunWhileInactive = 0;
    // The first argument tells the direction: 0 takes the activation away, 1 gives it back.
    ASSERT_EQ(HandleWindowActivation(0, 0, 1, 0), 0);
    EXPECT_EQ(s_->paused, 1);
    EXPECT_EQ(SoundBufferCheckPlay(&s_->outBuffer), 0);
    ASSERT_EQ(HandleWindowActivation(1, 0, 1, 0), 0);
    EXPECT_EQ(s_->paused, 0);
    EXPECT_EQ(SoundBufferCheckPlay(&s_->outBuffer), 1);
    WinData = saved;
}

}  // namespace
