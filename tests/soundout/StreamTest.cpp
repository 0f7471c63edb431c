// Stream sounds on the library's own mixer: the mixer is the device that
// moves the play cursor, the per-tick pass refills the ring between ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "DecoderUtil.h"
#include "SoundTestUtil.h"
#include "Source/Library/Main/DxSound.h"
#include "WaveWriter.h"

using namespace VoDov;
using namespace SoundTest;
using SoundFixture::BuildWave;
using SoundFixture::WaveShape;
namespace fs = std::filesystem;

namespace {

SoundHandleData* Record(int handle) { return reinterpret_cast<SoundHandleData*>(LookupHandle(handle)); }

// Mono 16-bit samples whose values are their own index (kept below 32768).
std::vector<uint8_t> IndexWave(int samples, int first = 0, int rate = 44100) {
    std::vector<int16_t> v;
    for (int i = 0; i < samples; ++i) v.push_back(static_cast<int16_t>((first + i) & 0x7FFF));
    WaveShape s;
    s.rate = static_cast<uint32_t>(rate);
    s.data = SoundFixture::Pcm16(v);
    return BuildWave(s);
}

std::vector<uint8_t> StereoWave(int seconds) {
    WaveShape s;
    s.channels = 2;
    s.data.assign(static_cast<size_t>(seconds) * 176400, 0);
    return BuildWave(s);
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// Left channel of `frames` mixed frames, the stream pass running before each tick.
std::vector<int> Play(int frames, int tick = 441) {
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

class Streams : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultOutput();
        SetSoundCreateMode(2);
        SetSoundCreateOption(0);
        dir_ = fs::temp_directory_path() / ("soundout_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        DeleteHandlesOfType(HANDLEKIND_SOUND, nullptr);
        SetSoundCreateMode(0);
        SetSoundCreateOption(0);
        fs::remove_all(dir_);
    }
    int Load(const std::vector<uint8_t>& image) {
        return LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    }
    int LoadFile(const fs::path& path) {
        SoundLoadParams params;
        FillSoundLoadParams(&params);
        std::u16string wide = Wide(path.string());
        return LoadSoundFileBase(&params, wide.c_str(), 1, -1, 0, nullptr);
    }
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
        Mix16(frames);
        ASSERT_EQ(RefillStreamSound(h, nullptr), 0);
        int lead = s->writePos - frames * 4;
        EXPECT_GE(lead, c.lead) << c.fromFile;
        EXPECT_LT(lead, c.lead + 176400 / 512 + 4) << c.fromFile;
        // At the target each refill writes one step of 1/8 s in whole blocks.
        int before = s->writePos;
        ASSERT_EQ(RefillStreamSound(h, nullptr), 0);
        EXPECT_EQ(s->writePos - before, 22048);
        EXPECT_EQ(s->playedBytes, static_cast<int64_t>(frames) * 4);
        DeleteSoundHandle(h);
        SetSoundCreateMode(2);
    }
}

// Frame k of a sound looping 1000..5999 after its first 6000 frames.
int Looped(int k) { return k < 6000 ? k : 1000 + (k - 6000) % 5000; }

TEST_F(Streams, LoopPointsPlayTheBodyAgainAndThePlayedPositionJumpsBack) {
    enum Source { kSetter, kSampleChunk, kTextFile };
    for (Source source : {kSetter, kSampleChunk, kTextFile}) {
        int h = -1;
        if (source == kSetter) {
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
        for (int tick = 0; tick < 40; ++tick) {
            std::vector<int> got = Play(500, 500);
            for (int i = 0; i < 500; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], Looped(k + i)) << source << " " << k + i;
            k += 500;
            EXPECT_EQ(GetSoundPlayPositionBytes(h), 2 * Looped(k)) << source << " " << k;
        }
        DeleteSoundHandle(h);
    }
}

TEST_F(Streams, TwoPartsPlayOnceEachThenTheSoundStops) {
    int h = Load(IndexWave(1000));
    ASSERT_NE(h, -1);
    ASSERT_EQ(AddPart(h, IndexWave(1000, 1000)), 0);
    EXPECT_EQ(GetSoundTotalSamples(h), 2000);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    std::vector<int> got = Play(2441);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i) << i;
    for (int i = 2000; i < 2441; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], 0) << i;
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
    EXPECT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    std::vector<int> got = Play(10);
    EXPECT_EQ(got[0], 0);
    // A stopped stream goes on where it stopped.
    ASSERT_EQ(StopSoundHandle(h, nullptr), 0);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    EXPECT_EQ(Play(1)[0], 10);
}

TEST_F(Streams, AnUnderrunGoesOnWithTheNextDataAndDoesNotCountTheGap) {
    int h = Load(IndexWave(88200));
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    const int filled = 66150 / 2;  // frames of the first fill (0.75 s)
    Mix16(39690);                   // 0.9 s without a refill
    ProcessStreamSounds();
    EXPECT_EQ(GetSoundPlayPositionBytes(h), 2 * filled);
    std::vector<int> got = Play(100);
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
    ASSERT_EQ(SetSoundPlayPositionBytes(200, h), 0);
    EXPECT_EQ(SetSoundLoopPositionSamples(1000, h), -1);  // at the length
    EXPECT_EQ(Record(h)->isStream, 0);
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
    EXPECT_EQ(SetSoundLoopStartSamples(1000, h), -1);
    EXPECT_EQ(SetSoundLoopStartSamples(999, h), 0);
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
    SetOutput({22050, false, 16, 16});
    std::ifstream in(fs::path(SOUND_CORPUS) / "vorbis_loop.ogg", std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MemoryDecoder reference(image);
    ASSERT_TRUE(reference.Opened());
    std::vector<uint8_t> head = reference.DecodeRest();
    ASSERT_EQ(SeekSoundDecoder(reference.Get(), 100), 0);
    std::vector<uint8_t> body(1000);
    ASSERT_EQ(DecodeSoundBlock(reference.Get(), body.data(), 1000), 1000);
    auto sampleAt = [](const std::vector<uint8_t>& v, int i) {
        return static_cast<int>(static_cast<int16_t>(v[2 * static_cast<size_t>(i)] | v[2 * static_cast<size_t>(i) + 1] << 8));
    };

    int h = Load(image);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 0), 0);
    std::vector<int> got = Play(1600, 220);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], sampleAt(head, i)) << i;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(got[static_cast<size_t>(600 + pass * 500 + i)], sampleAt(body, i)) << pass << " " << i;
}

}  // namespace
