// The sound system's media-framework decoder (kind 5) over the platform's
// stand-in: files only the framework reads decode to what the ffmpeg
// program decodes, and a seek lands on its sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "DecoderUtil.h"
#include "DshowSupport.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Platform/AudioOut.h"

namespace FrameworkSoundTest {

using namespace VoDov;
using SoundTest::AsInt16;
using SoundTest::MemoryDecoder;

namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int16_t Tone(size_t i) {
    return static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100));
}

// Every decoder but the media framework's kept out.
constexpr int32_t OnlyTheFramework = ~SOUND_DISABLE_MF;

TEST(FrameworkSound, FlacDecodesExactlyAndSeeksToItsSample) {
    const std::string path = DshowTest::Fixture("tone.flac");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make FLAC";
    const std::vector<uint8_t> file = Bytes(path);
    {
        MemoryDecoder d(file, OnlyTheFramework);
        ASSERT_TRUE(d.Opened());
        EXPECT_EQ(d->kind, SOUNDDECODER_MF);
        EXPECT_EQ(d->outFormat.samplesPerSec, 44100u);
        EXPECT_EQ(d->outFormat.channels, 1);
        const std::vector<int16_t> pcm = AsInt16(d.DecodeRest());
        ASSERT_EQ(pcm.size(), 88200u);
        for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], Tone(i)) << i;
    }
    MemoryDecoder d(file, OnlyTheFramework);
    ASSERT_TRUE(d.Opened());
    for (int64_t sample : {44100, 1000, 77777}) {
        ASSERT_EQ(SeekSoundDecoder(d.Get(), sample), 0);
        std::vector<uint8_t> block(400);
        ASSERT_EQ(DecodeSoundBlock(d.Get(), block.data(), 400), 400);
        const std::vector<int16_t> got = AsInt16(block);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], Tone(static_cast<size_t>(sample) + i)) << sample << "+" << i;
    }
}

// Files only the framework reads decode as the program decodes them, up to
// the end their container states: AAC in MPEG-4 stops at its two seconds,
// before the padding that fills its coder's last frame up and that the
// program hands on; ASF, which states its end to the millisecond only, keeps
// all its sound.
TEST(FrameworkSound, FilesOnlyTheFrameworkReadsDecodeAsTheProgramToTheirEnd) {
    const struct Case {
        const char* name;
        size_t samples;  // 0: all the program decodes
    } cases[] = {{"tone.m4a", 88200}, {"tone.wma", 0}};
    int read = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = DshowTest::Fixture(c.name);
        if (path.empty()) continue;
        const std::string raw = path + ".s16";
        const std::string command =
            "ffmpeg -nostdin -v error -y -i '" + path + "' -f s16le -c:a pcm_s16le '" + raw + "'";
        if (std::system(command.c_str()) != 0) continue;
        ++read;
        const std::vector<int16_t> expected = AsInt16(Bytes(raw));
        ASSERT_GT(expected.size(), 80000u);
        {
            // The compression manager and the filter graph do not read it.
            MemoryDecoder others(Bytes(path), SOUND_DISABLE_MF);
            EXPECT_FALSE(others.Opened());
        }
        MemoryDecoder d(Bytes(path), OnlyTheFramework);
        ASSERT_TRUE(d.Opened());
        EXPECT_EQ(d->kind, SOUNDDECODER_MF);
        const std::vector<int16_t> pcm = AsInt16(d.DecodeRest());
        ASSERT_EQ(pcm.size(), c.samples != 0 ? c.samples : expected.size());
        ASSERT_LE(pcm.size(), expected.size());
        for (size_t i = 0; i < pcm.size(); ++i) ASSERT_NEAR(pcm[i], expected[i], 1) << i;
    }
    if (read == 0) GTEST_SKIP() << "ffmpeg cannot make or decode the fixtures";
}

// The game's music, an MPEG-4 file of AAC whose two seconds end inside a
// coder's frame, looped as the game loops it (a stream from the file's
// bytes): the tone sounds on in every 10 ms across the loop point, with no
// gap of the padding that fills the last frame up.
TEST(FrameworkSound, ALoopingMusicFileSoundsOnAcrossItsLoopPoint) {
    const std::string path = DshowTest::Fixture("tone.m4a");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make AAC";
    const std::vector<uint8_t> file = Bytes(path);
    SetSoundCreateOption(0);
    SetSoundCreateMode(2);
    const int sound = LoadSoundFromImage(file.data(), static_cast<int>(file.size()), 3, -1);
    SetSoundCreateMode(0);
    ASSERT_NE(sound, -1);
    float chunk[2 * 256];
    while (Platform::TestAudioDevicePull(chunk, 256) > 0) {
    }
    ASSERT_EQ(PlaySoundHandle(sound, 3, 1), 0);
    constexpr size_t kLength = 88200, kWindow = 441;
    std::vector<float> heard;  // the left channel
    size_t start = 0;          // where the tone was first heard
    while (start == 0 || heard.size() < start + kLength + 10 * kWindow) {
        ASSERT_LT(heard.size(), 4 * kLength) << "the tone was never heard";
        int got = 0;
        ASSERT_TRUE(DshowTest::WaitFor([&] { return (got = Platform::TestAudioDevicePull(chunk, 256)) > 0; }))
            << "the device ran dry";
        ProcessStreamSounds();
        for (int i = 0; i < got; ++i) heard.push_back(chunk[2 * i]);
        if (start == 0)
            for (size_t i = 0; i < heard.size(); ++i)
                if (std::fabs(heard[i]) > 0.02f) {
                    start = i + 1;
                    break;
                }
    }
    const size_t loop = start - 1 + kLength;
    for (size_t at = loop - 10 * kWindow; at < loop + 10 * kWindow; at += kWindow) {
        float peak = 0;
        for (size_t i = at; i < at + kWindow; ++i) peak = std::max(peak, std::fabs(heard[i]));
        EXPECT_GT(peak, 0.2f) << "silent " << (at - start + 1) * 1000 / 44100 << " ms after the start";
    }
    DestroyHandle(sound);
}

// The first read of the open is handed out as the stream's first sample
// instead of reopening the reader, a seek back to the start opens the reader
// again only at the next read or seek, and a reader started over opens the
// container its open found without probing for it again: what comes from the
// open, from a whole decode right after it, from a seek back to the start and
// from a seek made before anything was decoded must read as a reader opened
// afresh reads them. AAC's frames overlap and start early, so a decoder that
// has decoded a frame before a seek would show; the damaged G.729 stream
// fails most of its frames.
TEST(FrameworkSound, TheStartAndAnEarlySeekReadAsAFreshReaderReadsThem) {
    const std::string corpus = std::string(VODOV_TEST_SOURCE_DIR) + "/../sound/corpus/sound_decode/";
    const struct {
        std::string path;
        int64_t target;  // a sample well inside the stream
        bool lands;      // a seek lands on its sample (MP3 frames' times do not tell it)
    } cases[] = {
        {DshowTest::Fixture("tone.flac"), 20000, true},
        {DshowTest::Fixture("tone.m4a"), 20000, true},
        {corpus + "long-decode-in-small-blocks.bin", 2000, true},
        {corpus + "pcm16_smpl.wav", 40, true},
        {std::string(VODOV_TEST_SOURCE_DIR) + "/corpus/reader/tiny.mp3", 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.path.empty()) continue;
        const std::vector<uint8_t> file = Bytes(c.path);
        MemoryDecoder fromOpen(file, OnlyTheFramework);
        ASSERT_TRUE(fromOpen.Opened());
        const int64_t block = fromOpen->outFormat.blockAlign;
        const std::vector<uint8_t> whole = fromOpen.DecodeRest(1000);
        ASSERT_GT(whole.size(), static_cast<size_t>(c.target * block));

        // Decoded whole right after the open.
        MemoryDecoder atOnce(file, OnlyTheFramework);
        ASSERT_TRUE(atOnce.Opened());
        const size_t stated = static_cast<size_t>(GetDecodedSize(atOnce.Get()));
        bool ok = false;
        const std::vector<uint8_t> all = atOnce.DecodeWhole(&ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(all.size(), std::min(stated, whole.size()));
        EXPECT_TRUE(std::equal(all.begin(), all.end(), whole.begin()));

        // Back to the start after a partial decode.
        MemoryDecoder again(file, OnlyTheFramework);
        ASSERT_TRUE(again.Opened());
        std::vector<uint8_t> head(static_cast<size_t>(c.target * block));
        ASSERT_EQ(DecodeSoundBlock(again.Get(), head.data(), c.target * block), c.target * block);
        ASSERT_EQ(SeekSoundDecoder(again.Get(), 0), 0);
        EXPECT_EQ(again.DecodeRest(777), whole);
        ASSERT_EQ(DecodeSoundBlock(again.Get(), head.data(), c.target * block), 0) << "at the end";
        EXPECT_EQ(again.DecodeWhole(&ok), all);

        // A seek before the first decode, against one made after a seek back
        // to the start, where the reader was opened again.
        MemoryDecoder early(file, OnlyTheFramework);
        ASSERT_TRUE(early.Opened());
        ASSERT_EQ(SeekSoundDecoder(early.Get(), c.target), 0);
        const std::vector<uint8_t> fromEarly = early.DecodeRest(1000);
        MemoryDecoder late(file, OnlyTheFramework);
        ASSERT_TRUE(late.Opened());
        late.DecodeRest(4096);
        ASSERT_EQ(SeekSoundDecoder(late.Get(), 0), 0);
        ASSERT_EQ(SeekSoundDecoder(late.Get(), c.target), 0);
        EXPECT_EQ(late.DecodeRest(1000), fromEarly);
        if (c.lands) {
            EXPECT_EQ(fromEarly.size(), whole.size() - static_cast<size_t>(c.target * block));
        }
    }
}

}  // namespace
}  // namespace FrameworkSoundTest
