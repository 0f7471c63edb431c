// Stream sounds on the library's own mixer: the mixer is the device that
// moves the play cursor, the per-tick pass refills the ring between ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "DecoderUtil.h"
#include "SoundTestUtil.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSound.h"
#include "WaveWriter.h"

using namespace VoDov;
using namespace SoundTest;
using SoundFixture::BuildWave;
using SoundFixture::WaveShape;
namespace fs = std::filesystem;

namespace {

// Checks stream sounds by the samples that come out of the mixer and by the fields of the handle's
// record. Many test waves carry their own frame index as sample value, so a lost, repeated or
// misplaced frame shows up as a wrong number. A wave goes from a builder through a load helper
// into a handle; Play then alternates the stream pass with a mix, while tests that want the ring
// to drain call Mix16 alone. Handles, create mode and output settings are state of the library
// shared by the tests, so the fixture sets them up before each test and clears the sounds after
// it.
SoundHandleData* Record(int handle) { return reinterpret_cast<SoundHandleData*>(LookupHandle(handle)); }

// Mono 16-bit samples whose values are their own index (kept below 32768).
std::vector<uint8_t> IndexWave(int samples, int first = 0, int rate = 44100) {
    // The mask wraps the value to 0 after 32767, so a long wave stays non-negative: with first
    // 20000, sample 12768 is 0 again. Expected values past that point need the same mask.
    std::vector<int16_t> v;
    for (int i = 0; i < samples; ++i) v.push_back(static_cast<int16_t>((first + i) & 0x7FFF));
    WaveShape s;
    s.rate = static_cast<uint32_t>(rate);
    s.data = SoundFixture::Pcm16(v);
    return BuildWave(s);
}

// Silence, for tests that only look at sizes and positions. One second is 44100 frames of 4 bytes
// (two 16-bit channels), hence 176400.
std::vector<uint8_t> StereoWave(int seconds) {
    WaveShape s;
    s.channels = 2;
    s.data.assign(static_cast<size_t>(seconds) * 176400, 0);
    return BuildWave(s);
}

// Widens byte by byte without decoding, so it is right only for ASCII paths; the temporary
// directory must have such a name.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before a test loads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// Left channel of `frames` mixed frames, the stream pass running before each tick.
std::vector<int> Play(int frames, int tick = 441) {
    // The pass comes before each mix, so the mixer finds the ring topped up. The last tick is cut
    // to what is left: 2441 frames at tick 441 are five full ticks and one of 236. Mix16 returns
    // interleaved stereo, so frame i has its left sample at 2 * i.
    std::vector<int> left;
    for (int done = 0; done < frames;) {
        ProcessStreamSounds();
        int n = std::min(tick, frames - done);
        std::vector<int> v = Mix16(n);
        for (int i = 0; i < n; ++i) left.push_back(v[2 * static_cast<size_t>(i)]);
        done += n;
    }
    return left;
}

// Fixture that gives each test the default output, create mode 2 (a load from memory becomes a
// stream) and a directory of its own for files. Tests change the mode and the output freely; the
// next SetUp puts both back.
class Streams : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultOutput();
        SetSoundCreateMode(2);
        SetSoundCreateOption(0);
        // The process id keeps test processes running at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("soundout_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The sounds go before the directory, because a stream loaded from storage reads its file
        // while it plays. The mode is reset here too, since a failed ASSERT leaves a test before
        // its own reset.
        DeleteHandlesOfType(HANDLEKIND_SOUND, nullptr);
        SetSoundCreateMode(0);
        SetSoundCreateOption(0);
        fs::remove_all(dir_);
    }
    // The last argument names a sound whose ring is to be shared; -1 asks for none.
    int Load(const std::vector<uint8_t>& image) {
        return LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    }
    // Loads through the parameter block instead of a memory image. The create mode then decides
    // whether the file is streamed from storage, as mode 3 does in the ring size test.
    int LoadFile(const fs::path& path) {
        SoundLoadParams params;
        FillSoundLoadParams(&params);
        std::u16string wide = Wide(path.string());
        return LoadSoundFileBase(&params, wide.c_str(), 1, -1, 0, nullptr);
    }
    // Appends a part to an existing stream. The 0 before the handle is the repeat count: 0 plays
    // the part once, 1 plays it twice. The result is handed back unchecked, because some tests
    // expect a refusal.
    int AddPart(int handle, const std::vector<uint8_t>& image) {
        SoundLoadParams params;
        FillSoundLoadParams(&params);
        return AddStreamSoundMemImage(&params, image.data(), static_cast<int>(image.size()), 0, handle, 2, -1,
                                      nullptr);
    }
    fs::path dir_;
};

TEST_F(Streams, RingFillLeadAndStepSizes) {
    struct Case {
        bool fromFile;
        int seconds;
        int ring, fill, lead;
    };
    // In bytes at 176400 a second: the stream from memory has a ring of 1 s, a first fill of 0.75
    // s and a lead of 0.375 s. The one from storage has 13 s, 12.75 s and 12 s, so its wave must
    // be longer than 13 s to fill the ring.
    const Case cases[] = {{false, 3, 176400, 132300, 66150}, {true, 15, 2293200, 2249100, 2116800}};
    for (const Case& c : cases) {
        int h;
        if (c.fromFile) {
            SetSoundCreateMode(3);
            WriteFile(dir_ / "long.wav", StereoWave(c.seconds));
            h = LoadFile(dir_ / "long.wav");
        } else {
            h = Load(StereoWave(c.seconds));
        }
        ASSERT_NE(h, -1) << c.fromFile;
        SoundHandleData* s = Record(h);
        EXPECT_EQ(s->fromFile, c.fromFile ? 1 : 0);
        EXPECT_EQ(s->ringSize, c.ring);
        EXPECT_EQ(s->writePos, c.fill);
        ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 0), 0);
        // Play until the lead is below its target: the refill brings it back
        // to the target (within one 1/512 s step of the lead count).
        int frames = (c.fill - c.lead) / 4 + 5000;
        // Mixes without the stream pass, so nothing is refilled meanwhile. In the first case 16537
        // + 5000 = 21537 frames take 86148 of the 132300 bytes filled, which leaves 46152, below
        // the target of 66150.
        Mix16(frames);
        ASSERT_EQ(RefillStreamSound(h, nullptr), 0);
        // Plain subtraction works only while neither position has gone round the ring. In the
        // first case the write position ends at or below 174694 of 176400 even after the further
        // step below, so a larger frame count here would need wrap handling.
        int lead = s->writePos - frames * 4;
        EXPECT_GE(lead, c.lead) << c.fromFile;
        EXPECT_LT(lead, c.lead + 176400 / 512 + 4) << c.fromFile;
        // At the target each refill writes one step of 1/8 s in whole blocks.
        int before = s->writePos;
        ASSERT_EQ(RefillStreamSound(h, nullptr), 0);
        // An eighth of a second is 22050 bytes; rounded down to whole frames of 4 bytes it is
        // 22048.
        EXPECT_EQ(s->writePos - before, 22048);
        EXPECT_EQ(s->playedBytes, static_cast<int64_t>(frames) * 4);
        DeleteSoundHandle(h);
        SetSoundCreateMode(2);
    }
}

// Frame k of a sound looping 1000..5999 after its first 6000 frames.
int Looped(int k) { return k < 6000 ? k : 1000 + (k - 6000) % 5000; }

// Sets the same loop, 1000 up to but not including 6000, in three ways: by call, by a chunk inside
// the wave, and by a text file beside it. All three must end in the same part fields and the same
// samples.
TEST_F(Streams, LoopPointsPlayTheBodyAgainAndThePlayedPositionJumpsBack) {
    enum Source { kSetter, kSampleChunk, kTextFile };
    for (Source source : {kSetter, kSampleChunk, kTextFile}) {
        int h = -1;
        if (source == kSetter) {
            // Mode 0 loads a decoded sound, so the isStream check after the branches shows that
            // setting the loop turned it into a stream. The mode stays 0 for the next source,
            // where the loop points in the wave must have that effect on their own.
            SetSoundCreateMode(0);
            h = Load(IndexWave(8000));
            ASSERT_NE(h, -1);
            EXPECT_EQ(Record(h)->isStream, 0);
            ASSERT_EQ(SetSoundLoopSamples(1000, 6000, h, nullptr), 0);
        } else if (source == kSampleChunk) {
            WaveShape shape;
            h = Load([&] {
                std::vector<int16_t> v;
                for (int i = 0; i < 8000; ++i) v.push_back(static_cast<int16_t>(i));
                shape.data = SoundFixture::Pcm16(v);
                shape.after = SoundFixture::SampleChunk(1000, 6000);
                return BuildWave(shape);
            }());
        } else {
            SetSoundCreateMode(0);
            WriteFile(dir_ / "index.wav", IndexWave(8000));
            // No line break after the last value.
            std::string text = "LOOPSTART=1000\nLOOPLENGTH=5000";
            // The text file must exist before the load, which finds it by the wave's name with
            // _loop.txt in place of the extension. It gives a length, so the trigger is 1000 +
            // 5000 = 6000.
            WriteFile(dir_ / "index_loop.txt", std::vector<uint8_t>(text.begin(), text.end()));
            h = LoadFile(dir_ / "index.wav");
        }
        ASSERT_NE(h, -1) << source;
        SoundHandleData* s = Record(h);
        ASSERT_EQ(s->isStream, 1) << source;
        EXPECT_EQ(s->parts[0].loopBackSample, 1000);
        EXPECT_EQ(s->parts[0].loopTriggerSample, 6000);
        ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 0), 0);
        int k = 0;
        // Forty ticks are 20000 frames: the first 6000, then 14000 of the 5000-frame body, so the
        // seam is crossed three times.
        for (int tick = 0; tick < 40; ++tick) {
            std::vector<int> got = Play(500, 500);
            for (int i = 0; i < 500; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], Looped(k + i)) << source << " " << k + i;
            k += 500;
            // Two bytes a frame. After the twelfth tick k is 6000 and the position must already
            // read 2000, the loop start, and not 12000.
            EXPECT_EQ(GetSoundPlayPositionBytes(h), 2 * Looped(k)) << source << " " << k;
        }
        DeleteSoundHandle(h);
    }
}

TEST_F(Streams, TwoPartsPlayOnceEachThenTheSoundStops) {
    int h = Load(IndexWave(1000));
    ASSERT_NE(h, -1);
    // The second part's values start at 1000, so a clean seam reads as one unbroken count from 0
    // to 1999.
    ASSERT_EQ(AddPart(h, IndexWave(1000, 1000)), 0);
    EXPECT_EQ(GetSoundTotalSamples(h), 2000);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    std::vector<int> got = Play(2441);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i) << i;
    for (int i = 2000; i < 2441; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], 0) << i;
    // The data is over, but the play is ended by a later pass; ten more ticks leave time for it
    // before the state is checked.
    Play(441 * 10);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    EXPECT_EQ(Record(h)->refillActive, 0);
}

TEST_F(Streams, PartsAreLimitedToThreeOfOneFormat) {
    int h = Load(IndexWave(100));
    ASSERT_NE(h, -1);
    EXPECT_EQ(AddPart(h, IndexWave(100)), 0);
    EXPECT_EQ(AddPart(h, IndexWave(100, 0, 22050)), -1);  // another rate
    EXPECT_EQ(AddPart(h, IndexWave(100)), 0);
    EXPECT_EQ(AddPart(h, IndexWave(100)), -1);  // a fourth
    // Refused parts must leave no trace: three parts of 100 samples count, and neither the one at
    // another rate nor the fourth adds to the total.
    EXPECT_EQ(Record(h)->partCount, 3);
    EXPECT_EQ(GetSoundTotalSamples(h), 300);
    // Loop points need a single part.
    EXPECT_EQ(SetSoundLoopPositionSamples(10, h), -1);
    EXPECT_EQ(SetSoundLoopStartSamples(10, h), -1);
}

TEST_F(Streams, ABusyStreamPlaysAgainOnlyFromTheTop) {
    int h = Load(IndexWave(44100));
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    Play(4410);
    EXPECT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), -1);
    // The last argument asks for a start from the top. With it a playing stream is restarted;
    // without it, as in the line above, the call is refused and the stream is left alone.
    EXPECT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    std::vector<int> got = Play(10);
    EXPECT_EQ(got[0], 0);
    // A stopped stream goes on where it stopped.
    ASSERT_EQ(StopSoundHandle(h, nullptr), 0);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    // Ten frames, 0 to 9, were heard before the stop, so the next one is 10. What was decoded
    // ahead into the ring does not count as played.
    EXPECT_EQ(Play(1)[0], 10);
}

TEST_F(Streams, AnUnderrunGoesOnWithTheNextDataAndDoesNotCountTheGap) {
    int h = Load(IndexWave(88200));
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    const int filled = 66150 / 2;  // frames of the first fill (0.75 s)
    Mix16(39690);                   // 0.9 s without a refill
    // The cursor is now 39690 - 33075 = 6615 frames past the last data written. This pass has to
    // notice that, put the next data where the cursor will meet it and leave the 6615 frames out
    // of the position.
    ProcessStreamSounds();
    EXPECT_EQ(GetSoundPlayPositionBytes(h), 2 * filled);
    std::vector<int> got = Play(100);
    // Playback goes on with frame 33075, whose stored value is 33075 - 32768 = 307 because of the
    // mask.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], (filled + i) & 0x7FFF) << i;
}

TEST_F(Streams, ADecodedSoundTurnedIntoAStreamKeepsItsHandleAndSettings) {
    SetSoundCreateMode(0);
    SetSoundCreateOption(1);
    int h = Load(IndexWave(1000));
    ASSERT_NE(h, -1);
    ASSERT_EQ(SetSoundVolumeHundredthDb(8000, h), 0);
    ASSERT_EQ(SetSoundPan(-3000, h), 0);
    ASSERT_EQ(SetSoundFrequency(22050, h), 0);
    // 200 bytes are frame 100 of a mono 16-bit sound. Volume, pan, frequency and position are all
    // set before the conversion, so that the checks after it can show that each one was carried
    // over.
    ASSERT_EQ(SetSoundPlayPositionBytes(200, h), 0);
    EXPECT_EQ(SetSoundLoopPositionSamples(1000, h), -1);  // at the length
    EXPECT_EQ(Record(h)->isStream, 0);
    // The refused call above must leave the sound decoded; this first accepted loop point converts
    // it. The record is looked up again afterwards, so the checks read what the handle refers to
    // now.
    ASSERT_EQ(SetSoundLoopPositionSamples(10, h), 0);
    SoundHandleData* s = Record(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->isStream, 1);
    EXPECT_EQ(GetSoundChannelVolume(0, h), 8000);
    EXPECT_EQ(GetSoundPan(h), -3000);
    EXPECT_EQ(s->frequency, 22050);
    EXPECT_EQ(GetSoundPlayPositionBytes(h), 200);
    EXPECT_EQ(GetSoundTotalSamples(h), 1000);
    EXPECT_EQ(s->parts[0].repeatCount, 255);
    // The loop start has the same bound as the loop position: with 1000 samples, 999 is the last
    // one accepted.
    EXPECT_EQ(SetSoundLoopStartSamples(1000, h), -1);
    EXPECT_EQ(SetSoundLoopStartSamples(999, h), 0);
    // A position of -1 takes the loop away again, which shows as the part's repeat count going
    // from 255 back to 0.
    EXPECT_EQ(SetSoundLoopPositionSamples(-1, h), 0);
    EXPECT_EQ(s->parts[0].repeatCount, 0);
}

TEST_F(Streams, BgmLoadsStreamWaveFromStorageAndOggFromMemory) {
    WriteFile(dir_ / "Music.WAV", IndexWave(4410));
    fs::copy_file(fs::path(SOUND_CORPUS) / "vorbis_loop.ogg", dir_ / "music.ogg");
    SetSoundCreateMode(0);
    int wav = LoadBgmSound((dir_ / "Music.WAV").string().c_str());
    int ogg = LoadBgmSound((dir_ / "music.ogg").string().c_str());
    ASSERT_NE(wav, -1);
    ASSERT_NE(ogg, -1);
    // The load makes streams although the mode is 0, and the caller's mode must read the same
    // afterwards.
    EXPECT_EQ(GetSoundCreateMode(), 0);
    EXPECT_EQ(Record(wav)->isStream, 1);
    EXPECT_EQ(Record(wav)->fromFile, 1);
    EXPECT_EQ(Record(wav)->parts[0].sourceKind, STREAMSOURCE_FILE);
    EXPECT_EQ(Record(ogg)->isStream, 1);
    EXPECT_EQ(Record(ogg)->fromFile, 0);
    EXPECT_EQ(Record(ogg)->parts[0].sourceKind, STREAMSOURCE_MEMIMAGE);
    // The Ogg file's loop comments became its loop points.
    EXPECT_EQ(Record(ogg)->parts[0].loopBackSample, 100);
    EXPECT_EQ(Record(ogg)->parts[0].loopTriggerSample, 600);
}

TEST_F(Streams, AnOggSeamEqualsTheDecoderAfterASeekToTheLoopStart) {
    // Samples are compared for equality, so the output has to run at the sound's own rate;
    // resampling would change them. Ticks of 220 frames are about 10 ms at this rate.
    SetOutput({22050, false, 16, 16});
    std::ifstream in(fs::path(SOUND_CORPUS) / "vorbis_loop.ogg", std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MemoryDecoder reference(image);
    ASSERT_TRUE(reference.Opened());
    std::vector<uint8_t> head = reference.DecodeRest();
    // The looped body is checked against a decode that follows a seek, since a Vorbis decoder may
    // give slightly different samples there than when it runs straight through. 1000 bytes are the
    // 500 samples from 100 to 599.
    ASSERT_EQ(SeekSoundDecoder(reference.Get(), 100), 0);
    std::vector<uint8_t> body(1000);
    ASSERT_EQ(DecodeSoundBlock(reference.Get(), body.data(), 1000), 1000);
    // Joins two little-endian bytes; the cast to 16 bits restores the sign. Bytes 0x18 and 0xFC
    // give 0xFC18, which is -1000.
    auto sampleAt = [](const std::vector<uint8_t>& v, int i) {
        return static_cast<int>(static_cast<int16_t>(v[2 * static_cast<size_t>(i)] | v[2 * static_cast<size_t>(i) + 1] << 8));
    };

    int h = Load(image);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 0), 0);
    // 1600 frames are the first 600 and two turns of the 500-frame body, so the second turn also
    // shows that every jump back seeks in the same way.
    std::vector<int> got = Play(1600, 220);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], sampleAt(head, i)) << i;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(got[static_cast<size_t>(600 + pass * 500 + i)], sampleAt(body, i)) << pass << " " << i;
}

// `n` frames of an index wave whose first value is `first`, from frame `from` on.
std::vector<int> Frames(int first, int from, int n) {
    // Builds the expected output with the same mask as IndexWave: Frames(20000, 441, 3) is 20441,
    // 20442, 20443.
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back((first + from + i) & 0x7FFF);
    return v;
}

// What callers of sharing, parts and positions meet: B is loaded naming A, so
// that it plays through A's ring; A's samples count from 0, B's from 20000.
TEST_F(Streams, SharedRingsPartsAndPositionsAsACallerMeetsThem) {
    const std::vector<uint8_t> aImage = IndexWave(44100, 0);
    const std::vector<uint8_t> bImage = IndexWave(44100, 20000);
    int a = -1;
    int b = -1;
    // An ASSERT inside a lambda leaves only that lambda, so a failed load is reported but the row
    // that called it still runs on.
    auto loadPair = [&] {
        a = Load(aImage);
        b = LoadSoundFromImage(bImage.data(), static_cast<int>(bImage.size()), 1, a);
        ASSERT_NE(a, -1);
        ASSERT_NE(b, -1);
    };
    // The same pair with B made by hand: a new handle whose first part names
    // A, as the load makes it but without the load's own priming.
    auto addPair = [&] {
        a = Load(aImage);
        ASSERT_NE(a, -1);
        b = CreateSoundHandleEntry(0, 0, nullptr);
        SoundLoadParams params;
        FillSoundLoadParams(&params);
        ASSERT_EQ(AddStreamSoundMemImage(&params, bImage.data(), static_cast<int>(bImage.size()), 0, b,
                                         STREAMSOURCE_MEMIMAGE, a, nullptr), 0);
    };
    struct Row {
        const char* name;
        std::function<void()> run;
    };
    const Row rows[] = {
        {"a load naming a stream plays through its ring, and a play takes the ring over",
         [&] {
             loadPair();
             ASSERT_EQ(PlaySoundHandle(a, SOUND_PLAY_LOOP, 0), 0);
             EXPECT_EQ(Play(441), Frames(0, 0, 441));
             ASSERT_EQ(PlaySoundHandle(b, SOUND_PLAY_LOOP, 0), 0);
             EXPECT_EQ(IsSoundPlaying(a), 0);
             EXPECT_EQ(IsSoundPlaying(b), 1);
             EXPECT_EQ(Play(441), Frames(20000, 0, 441));
             // The position belongs to the sound and not to the ring: 441 frames of 2 bytes,
             // although A played 441 frames through the same ring before.
             EXPECT_EQ(GetSoundPlayPositionBytes(b), 882);
             // Without from-top A goes on where it was heard, B where it was.
             ASSERT_EQ(PlaySoundHandle(a, SOUND_PLAY_LOOP, 0), 0);
             EXPECT_EQ(IsSoundPlaying(b), 0);
             // A resumes at frame 441, where it was last heard. The data it had decoded ahead was
             // lost when B took the ring, so it has to be decoded again from there.
             EXPECT_EQ(Play(441), Frames(0, 441, 441));
             ASSERT_EQ(PlaySoundHandle(b, SOUND_PLAY_LOOP, 0), 0);
             EXPECT_EQ(Play(441), Frames(20000, 441, 441));
         }},
        {"a playing sharer's volume and rate are those of the ring it plays through",
         [&] {
             addPair();
             ASSERT_EQ(PlaySoundHandle(b, SOUND_PLAY_LOOP, 0), 0);
             EXPECT_EQ(Play(441), Frames(20000, 0, 441));
             EXPECT_EQ(GetSoundFrequency(b), 44100);
             ASSERT_EQ(SetSoundVolume255(0, b), 0);
             EXPECT_EQ(Play(441), std::vector<int>(441, 0));
             EXPECT_EQ(IsSoundPlaying(b), 1);
             ASSERT_EQ(SetSoundVolume255(255, b), 0);
             // Muted is not paused: 441 frames were played before the mute and 441 during it, so
             // the sound comes back at frame 882.
             EXPECT_EQ(Play(441), Frames(20000, 882, 441));
             // The source's own settings wait for its own play.
             ASSERT_EQ(SetSoundFrequency(22050, a), 0);
             ASSERT_EQ(SetSoundVolume255(0, a), 0);
             EXPECT_EQ(GetSoundFrequency(a), 22050);
             EXPECT_EQ(GetSoundFrequency(b), 44100);
             EXPECT_EQ(Play(441), Frames(20000, 1323, 441));
         }},
        {"a sharer paused with the window plays on when it comes back",
         [&] {
             addPair();
             ASSERT_EQ(PlaySoundHandle(b, SOUND_PLAY_LOOP, 0), 0);
             EXPECT_EQ(Play(441), Frames(20000, 0, 441));
             ASSERT_EQ(PauseAllSounds(1), 0);
             // A paused sound still counts as playing, but its position stands still, so it goes
             // on at frame 441 after the silence.
             EXPECT_EQ(IsSoundPlaying(b), 1);
             EXPECT_EQ(Play(441), std::vector<int>(441, 0));
             ASSERT_EQ(PauseAllSounds(0), 0);
             EXPECT_EQ(Play(441), Frames(20000, 441, 441));
         }},
        {"a source deleted while its sharer plays is gone for callers and stays for the sharer",
         [&] {
             addPair();
             ASSERT_EQ(PlaySoundHandle(b, SOUND_PLAY_LOOP, 0), 0);
             EXPECT_EQ(Play(441), Frames(20000, 0, 441));
             EXPECT_EQ(DeleteSoundHandle(a), 0);
             // For callers the handle is dead at once: the query, a second delete and a start all
             // return -1, while the ring lives on for B.
             EXPECT_EQ(IsSoundPlaying(a), -1);
             EXPECT_EQ(DeleteSoundHandle(a), -1);
             EXPECT_EQ(StartStreamSound(a, nullptr), -1);
             EXPECT_EQ(IsSoundPlaying(b), 1);
             EXPECT_EQ(Play(441), Frames(20000, 441, 441));
             ASSERT_EQ(StopSoundHandle(b, nullptr), 0);
             ASSERT_EQ(PlaySoundHandle(b, SOUND_PLAY_BACK, 1), 0);
             EXPECT_EQ(Play(441), Frames(20000, 0, 441));
             // A new load cannot name the deleted source: it gets a ring of its own.
             int c = LoadSoundFromImage(aImage.data(), static_cast<int>(aImage.size()), 1, a);
             ASSERT_NE(c, -1);
             ASSERT_EQ(PlaySoundHandle(c, SOUND_PLAY_BACK, 0), 0);
             std::vector<int> both = Play(441);
             // B and the new sound are mixed together: B is at 20441 + i and the new one at i. The
             // sum peaks at 21321, well below the 16-bit limit, so no clipping blurs the
             // comparison.
             for (int i = 0; i < 441; ++i) ASSERT_EQ(both[static_cast<size_t>(i)], 20441 + 2 * i) << i;
         }},
        {"a position past the end of a playing stream is refused and the sound plays on",
         [&] {
             a = Load(aImage);
             ASSERT_EQ(PlaySoundHandle(a, SOUND_PLAY_LOOP, 0), 0);
             EXPECT_EQ(Play(441), Frames(0, 0, 441));
             // The wave lasts one second, so 5000 ms is refused without touching the play. 500 ms
             // is frame 22050, and it must be heard in the very next tick instead of after the
             // data already in the ring.
             EXPECT_EQ(SetSoundPlayTimeMs(5000, a), -1);
             EXPECT_EQ(IsSoundPlaying(a), 1);
             EXPECT_EQ(Play(441), Frames(0, 441, 441));
             EXPECT_EQ(SetSoundPlayTimeMs(500, a), 0);
             EXPECT_EQ(Play(441), Frames(0, 22050, 441));
         }},
        {"a part from storage after a part in memory plays within the first part's ring",
         [&] {
             // The file's values go on where the first part's end, so the 44100 frames must read
             // as one count, wrapped by the mask at 32768.
             WriteFile(dir_ / "second.wav", IndexWave(22050, 22050));
             a = Load(IndexWave(22050, 0));
             ASSERT_NE(a, -1);
             SoundLoadParams params;
             FillSoundLoadParams(&params);
             std::u16string wide = Wide((dir_ / "second.wav").string());
             ASSERT_EQ(AddStreamSoundFile(&params, wide.c_str(), 0, a, STREAMSOURCE_FILE, -1, nullptr), 0);
             ASSERT_EQ(PlaySoundHandle(a, SOUND_PLAY_BACK, 0), 0);
             std::vector<int> got = Play(44100 + 441);
             EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 44100), Frames(0, 0, 44100));
             EXPECT_EQ(std::vector<int>(got.begin() + 44100, got.end()), std::vector<int>(441, 0));
             Play(441 * 10);
             EXPECT_EQ(IsSoundPlaying(a), 0);
         }},
        {"a repeated part, the whole stream looped, and a stop that lets the data end",
         [&] {
             SoundLoadParams params;
             FillSoundLoadParams(&params);
             // The values start at 1 and not 0, so that a zero in the output can only mean
             // silence. The search for the end further down relies on it.
             const std::vector<uint8_t> first = IndexWave(1000, 1), second = IndexWave(1000, 1001);
             a = CreateSoundHandleEntry(0, 0, nullptr);
             ASSERT_EQ(AddStreamSoundMemImage(&params, first.data(), static_cast<int>(first.size()), 1, a,
                                              STREAMSOURCE_MEMIMAGE, -1, nullptr), 0);
             ASSERT_EQ(AddStreamSoundMemImage(&params, second.data(), static_cast<int>(second.size()), 0, a,
                                              STREAMSOURCE_MEMIMAGE, -1, nullptr), 0);
             // Part 0 plays twice, part 1 once: 3000 frames a pass.
             auto pass = [](int k) { return k < 2000 ? k % 1000 + 1 : k - 999; };
             ASSERT_EQ(PlaySoundHandle(a, SOUND_PLAY_BACK, 0), 0);
             std::vector<int> got = Play(3441);
             for (int k = 0; k < 3441; ++k) ASSERT_EQ(got[static_cast<size_t>(k)], k < 3000 ? pass(k) : 0) << k;
             Play(441 * 10);
             ASSERT_EQ(IsSoundPlaying(a), 0);
             // Played to its end, then looped: it starts over without from-top.
             ASSERT_EQ(PlaySoundHandle(a, SOUND_PLAY_LOOP, 0), 0);
             got = Play(6000);
             for (int k = 0; k < 6000; ++k) ASSERT_EQ(got[static_cast<size_t>(k)], pass(k % 3000)) << k;
             // Mode 1 ends the loop but lets the current pass play out, instead of cutting the
             // sound off at once.
             int mode = 1;
             ASSERT_EQ(StopSoundHandle(a, &mode), 0);
             got = Play(441 * 80);
             size_t end = 0;
             while (end < got.size() && got[end] != 0) ++end;
             // The sound was 6000 frames in when it was stopped, two full passes, and it may only
             // end on a multiple of 3000. How many passes still follow depends on what was decoded
             // ahead, so the number is left open.
             EXPECT_EQ((6000 + end) % 3000, 0u) << end;
             for (size_t k = 0; k < end; ++k) ASSERT_EQ(got[k], pass(static_cast<int>((6000 + k) % 3000))) << k;
             for (size_t k = end; k < got.size(); ++k) ASSERT_EQ(got[k], 0) << k;
             EXPECT_EQ(IsSoundPlaying(a), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Counted anew for each row, before its first load, so a leftover block is blamed on the
        // row that caused it.
        const int32_t live = GetAllocationCount();
        // The rows share these two handles through their captures; clearing them keeps a row from
        // using a handle of the row before.
        a = b = -1;
        row.run();
        // Deleting every sound leaves nothing behind, a deleted source included.
        EXPECT_EQ(DeleteAllSoundHandles(), 0);
        EXPECT_EQ(GetAllocationCount(), live);
    }
}

}  // namespace
