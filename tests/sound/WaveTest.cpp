/*
 * Tests how WAVE data is opened, converted, sized, looped and sought by the sound decoder. Apart
 * from the last test, each one fills a WaveShape, has BuildWave turn it into a file image in
 * memory, opens that with MemoryDecoder and compares results with the bytes it put in. A decoder
 * keeps its decode position between calls, so the order of decodes and seeks inside a test is part
 * of what is tested. The last test takes its input and its reference samples from sox instead, and
 * is skipped where sox is missing. SoundWholeDecodeLimit is a global shared by all decoders, so
 * the test that lowers it also puts it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DecoderUtil.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "WaveWriter.h"

using namespace VoDov;
using namespace SoundTest;
using SoundFixture::BuildWave;
using SoundFixture::WaveShape;

namespace {

// Since 37 is odd, the low byte runs through all 256 values before it repeats, so a decode that is
// shifted, or that drops or doubles a few bytes, can't match by chance. Different seeds give
// different sequences.
std::vector<uint8_t> Bytes(int n, int seed) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + seed);
    return v;
}

TEST(WaveDecoder, IntegerPcmOfEachWidthDecodesAsItIs) {
    struct Case {
        uint16_t channels;
        uint16_t bits;
        uint32_t rate;
    };
    // The last case, 8 channels at 384000 Hz, sits on the upper limits; the rejection test below
    // goes one past each, with 9 channels and 384001 Hz.
    for (const Case& c : {Case{1, 8, 11025}, Case{2, 16, 44100}, Case{2, 24, 48000}, Case{8, 16, 384000}}) {
        WaveShape shape;
        shape.channels = c.channels;
        shape.bits = c.bits;
        shape.rate = c.rate;
        // Fifty whole frames in each case, so nothing is cut at the end: 2 channels of 24 bits
        // make 6-byte frames and 300 bytes.
        shape.data = Bytes(c.channels * c.bits / 8 * 50, c.bits);
        MemoryDecoder d(BuildWave(shape));
        ASSERT_TRUE(d.Opened()) << c.bits;
        EXPECT_EQ(d->kind, SOUNDDECODER_WAVE);
        EXPECT_EQ(d->outFormat.formatTag, 1);
        EXPECT_EQ(d->outFormat.channels, c.channels);
        EXPECT_EQ(d->outFormat.bitsPerSample, c.bits);
        EXPECT_EQ(d->outFormat.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(d->outFormat.avgBytesPerSec, c.rate * c.channels * c.bits / 8);
        EXPECT_EQ(GetDecodedSize(d.Get()), static_cast<int64_t>(shape.data.size()));
        EXPECT_EQ(d.DecodeRest(7), shape.data);
        bool ok = false;
        // The decode position is at the end here, yet a whole decode must still return everything
        // from the first byte.
        EXPECT_EQ(d.DecodeWhole(&ok), shape.data);
        EXPECT_TRUE(ok);
    }
}

TEST(WaveDecoder, FloatBecomesSixteenBitWithClampingAndHalfTheSize) {
    WaveShape shape;
    shape.formatTag = 3;
    shape.bits = 32;
    shape.channels = 2;
    // Five stereo frames, 40 bytes of float that become 20 bytes of output. Samples are scaled by
    // 32768, so 0.5 gives 16384, while 1.0 would give 32768 and is clamped to 32767; 2.0 and -3.0
    // test clamping well outside the range, and 1e-6 scales to about 0.03 and becomes 0.
    shape.data = SoundFixture::Float32({1.0f, -1.0f, 0.5f, -0.25f, 2.0f, -3.0f, 0.0f, 1e-6f, 0.75f, -0.75f});
    MemoryDecoder d(BuildWave(shape));
    ASSERT_TRUE(d.Opened());
    EXPECT_EQ(d->outFormat.formatTag, 1);
    EXPECT_EQ(d->outFormat.bitsPerSample, 16);
    EXPECT_EQ(d->outFormat.blockAlign, 4);
    EXPECT_EQ(GetDecodedSize(d.Get()), 20);
    std::vector<int16_t> expected = {32767, -32768, 16384, -8192, 32767, -32768, 0, 0, 24576, -24576};
    EXPECT_EQ(AsInt16(d.DecodeRest(3)), expected);
    // A seek to frame 1 (16 bytes back) continues with source frame 1.
    ASSERT_EQ(SeekSoundDecoder(d.Get(), 1), 0);
    // Frame 1 begins at interleaved sample 2 because there are two channels.
    EXPECT_EQ(AsInt16(d.DecodeRest()), std::vector<int16_t>(expected.begin() + 2, expected.end()));
    bool ok = false;
    EXPECT_EQ(AsInt16(d.DecodeWhole(&ok)), expected);
}

TEST(WaveDecoder, ASixteenByteFormatChunkGivesAFullOutputFormat) {
    WaveShape shape;
    shape.channels = 2;
    // A 16-byte format chunk ends before the extra size field, so the output format has to supply
    // a zero there itself.
    shape.fmtSize = 16;
    shape.data = Bytes(40, 1);
    MemoryDecoder d(BuildWave(shape));
    ASSERT_TRUE(d.Opened());
    EXPECT_EQ(d->fmtSize, 16);
    EXPECT_EQ(d->outFormat.bitsPerSample, 16);
    EXPECT_EQ(d->outFormat.extraSize, 0);
    EXPECT_EQ(d.DecodeRest(), shape.data);
}

TEST(WaveDecoder, Rf64TakesItsDataSizeFromDs64) {
    WaveShape shape;
    shape.rf64 = true;
    shape.data = Bytes(100, 2);
    // Less than the 100 bytes present, so a result of 60 can only come from the claimed size and
    // not from the length of the file.
    shape.dataClaim = 60;
    MemoryDecoder d(BuildWave(shape));
    ASSERT_TRUE(d.Opened());
    EXPECT_EQ(GetDecodedSize(d.Get()), 60);
    EXPECT_EQ(d.DecodeRest(), std::vector<uint8_t>(shape.data.begin(), shape.data.begin() + 60));
}

TEST(WaveDecoder, DataSizesAreCutToWholeBlocksAndToTheBytesPresent) {
    struct Case {
        int64_t claim;
        size_t present;
        int64_t expected;
    };
    // Odd size; a claim beyond the file; a claim of 4 GiB on a short file.
    for (const Case& c : {Case{-1, 41, 40}, Case{1000, 60, 60}, Case{0xFFFFFFF0LL, 30, 28}}) {
        WaveShape shape;
        // Frames are 4 bytes here, so 41 bytes are cut to 40 and 30 to 28, while 60 is already
        // whole.
        shape.channels = 2;
        shape.data = Bytes(static_cast<int>(c.present), 3);
        shape.dataClaim = c.claim;
        std::vector<uint8_t> image = BuildWave(shape);
        MemoryDecoder d(image);
        ASSERT_TRUE(d.Opened()) << c.claim;
        EXPECT_EQ(GetDecodedSize(d.Get()), c.expected) << c.claim;
        bool ok = false;
        EXPECT_EQ(static_cast<int64_t>(d.DecodeWhole(&ok).size()), c.expected);
        // A whole decode leaves the position at the end, so nothing remains to be read.
        EXPECT_EQ(static_cast<int64_t>(d.DecodeRest().size()), 0);
    }
}

TEST(WaveDecoder, TheLoopAreaComesFromTheFirstSampleLoop) {
    struct Case {
        bool afterData;
        bool withLoop;
        int64_t start;
        int64_t end;
    };
    // A loop chunk behind the samples is found only if parsing goes on past the data. Without a
    // loop both ends are expected as -1.
    for (const Case& c : {Case{true, true, 10, 90}, Case{false, true, 5, 70}, Case{true, false, -1, -1}}) {
        WaveShape shape;
        shape.data = Bytes(200, 4);
        auto chunk = SoundFixture::SampleChunk(static_cast<uint32_t>(c.start), static_cast<uint32_t>(c.end), c.withLoop);
        (c.afterData ? shape.after : shape.before) = chunk;
        MemoryDecoder d(BuildWave(shape));
        ASSERT_TRUE(d.Opened());
        // Starting from 0 shows that GetLoopArea writes -1 to both outputs even when it fails.
        int64_t start = 0;
        int64_t end = 0;
        EXPECT_EQ(GetLoopArea(d.Get(), &start, &end), c.withLoop ? 0 : -1);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(d.DecodeRest(), shape.data);
    }
}

TEST(WaveDecoder, FormatsItCannotCarryAreLeftToTheOtherDecoders) {
    struct Case {
        const char* what;
        uint16_t tag;
        uint16_t channels;
        uint16_t bits;
        uint16_t block;
        uint32_t rate;
        uint32_t fmtClaim;
    };
    // Rows mostly break one property of a format that would otherwise be accepted. In "block
    // mismatch", for instance, two 16-bit channels need 4-byte blocks but the row says 2.
    const Case cases[] = {
        {"adpcm", 2, 1, 4, 256, 22050, 0},     {"zero channels", 1, 0, 16, 2, 44100, 0},
        {"32-bit integer", 1, 1, 32, 4, 44100, 0}, {"zero block", 1, 2, 16, 0xFFFF, 44100, 0},
        {"block mismatch", 1, 2, 16, 2, 44100, 0}, {"9 channels", 1, 9, 16, 18, 44100, 0},
        {"zero rate", 1, 1, 16, 2, 0, 0},         {"rate too high", 1, 1, 16, 2, 384001, 0},
        {"64-bit float", 3, 1, 64, 8, 44100, 0},   {"4 GiB fmt", 1, 1, 16, 2, 44100, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        WaveShape shape;
        shape.formatTag = c.tag;
        shape.channels = c.channels;
        shape.bits = c.bits;
        shape.blockAlign = c.block;
        shape.rate = c.rate;
        shape.fmtClaim = c.fmtClaim;
        shape.data = Bytes(64, 5);
        // Only the WAVE decoder: the compression manager's MP3 scan would
        // take the 0xFFFF block size for a frame sync.
        // (The media framework, which reads any wave file, kept out.)
        MemoryDecoder d(BuildWave(shape), SOUND_DISABLE_ACM | SOUND_DISABLE_MP3_ACM | SOUND_DISABLE_MF);
        EXPECT_FALSE(d.Opened()) << c.what;
    }
}

TEST(WaveDecoder, SeeksWithinFifteenBytesAreSkippedAndTheEndHoldsUntilASeek) {
    WaveShape shape;
    shape.channels = 2;
    shape.data = Bytes(400, 6);
    MemoryDecoder d(BuildWave(shape));
    ASSERT_TRUE(d.Opened());
    // Ten bytes are two and a half 4-byte frames, so the seeks below start from the middle of a
    // frame.
    std::vector<uint8_t> first(10);
    ASSERT_EQ(DecodeSoundBlock(d.Get(), first.data(), 10), 10);
    // Sample 4 is 16 bytes away from the decode position 10... not skipped;
    // sample 1 (4 bytes) is within 15 and changes nothing.
    ASSERT_EQ(SeekSoundDecoder(d.Get(), 1), 0);
    EXPECT_EQ(d->outPosition, 10);
    // Sample 7 starts at byte 28, 18 bytes ahead of position 10 and so beyond the 15-byte
    // tolerance; this seek really moves.
    ASSERT_EQ(SeekSoundDecoder(d.Get(), 7), 0);
    EXPECT_EQ(d->outPosition, 28);
    EXPECT_EQ(d.DecodeRest(), std::vector<uint8_t>(shape.data.begin() + 28, shape.data.end()));
    EXPECT_EQ(IsDecoderAtEnd(d.Get()), 1);
    uint8_t byte = 0;
    // Reading at the end returns 0 bytes, not an error, and only the seek below makes data
    // available again.
    EXPECT_EQ(DecodeSoundBlock(d.Get(), &byte, 1), 0);
    ASSERT_EQ(SeekSoundDecoder(d.Get(), 0), 0);
    EXPECT_EQ(DecodeSoundBlock(d.Get(), &byte, 1), 1);
    EXPECT_EQ(byte, shape.data[0]);
}

TEST(WaveDecoder, DisableBitsAndTheWholeDecodeLimit) {
    WaveShape shape;
    shape.data = Bytes(1000, 7);
    std::vector<uint8_t> image = BuildWave(shape);
    {
        MemoryDecoder d(image, SOUND_DISABLE_WAVE | SOUND_DISABLE_MF);
        EXPECT_FALSE(d.Opened());
    }
    int64_t saved = SoundWholeDecodeLimit;
    // One byte below the 1000 bytes of output, so opening still works but decoding the whole sound
    // is refused.
    SoundWholeDecodeLimit = 999;
    {
        MemoryDecoder d(image);
        ASSERT_TRUE(d.Opened());
        // Starts as true so that the check below proves DecodeWhole reported the failure.
        bool ok = true;
        d.DecodeWhole(&ok);
        EXPECT_FALSE(ok);
    }
    SoundWholeDecodeLimit = saved;
    // A zeroed decoder that was never opened must be refused by close with -1.
    SoundDecoder closed{};
    EXPECT_EQ(CloseSoundDecoder(&closed), -1);
}

// ---- files written by sox ----

std::string Tool(const char* name) {
    // The shell's exit status tells whether the name can be run; its output is thrown away.
    std::string command = std::string("command -v ") + name + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? name : "";
}

TEST(WaveDecoder, SoxFilesDecodeAsSoxReadsThem) {
    if (Tool("sox").empty()) GTEST_SKIP() << "sox is not installed";
    std::filesystem::path dir = std::filesystem::path(VODOV_TEST_BINARY_DIR) / "sox";
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        const char* make;  // sox arguments after "-n"
        const char* raw;   // sox output type of the expected samples
        bool isFloat;
    };
    const Case cases[] = {
        {"u8.wav", "-r 11025 -c 1 -b 8 -e unsigned -t wavpcm", "-t u8", false},
        {"s16.wav", "-r 44100 -c 2 -b 16 -t wavpcm", "-t s16", false},
        {"s24.wav", "-r 48000 -c 2 -b 24 -t wavpcm", "-t s24", false},
        {"f32.wav", "-r 22050 -c 1 -b 32 -e floating-point -t wavpcm", "-t f32", true},
    };
    for (const Case& c : cases) {
        std::filesystem::path wav = dir / c.name;
        std::filesystem::path raw = dir / (std::string(c.name) + ".raw");
        // The -D option turns off dithering, which would add random noise and make the samples
        // differ from one run to the next.
        std::string make = "sox -D -n " + std::string(c.make) + " '" + wav.string() + "' synth 0.05 sine 440 vol 0.9";
        std::string dump = "sox -D '" + wav.string() + "' " + c.raw + " '" + raw.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        ASSERT_EQ(std::system(dump.c_str()), 0) << dump;
        std::vector<uint8_t> expected = ReadFile(raw);
        // The decoder turns float into 16-bit, so sox's float dump is converted the same way
        // before comparing.
        if (c.isFloat) {
            std::vector<uint8_t> converted;
            for (size_t i = 0; i + 3 < expected.size(); i += 4) {
                float f;
                std::memcpy(&f, &expected[i], 4);
                // The cast drops the fraction towards zero, so 0.9 gives 29491 from 29491.2. The
                // values in the earlier float test come out the same whether rounded or truncated,
                // so this comparison is the one that pins truncation.
                int v = static_cast<int>(f * 32768.0f);
                if (v > 32767) v = 32767;
                if (v < -32768) v = -32768;
                // Low byte first, matching the order of 16-bit samples in a WAVE file.
                converted.push_back(static_cast<uint8_t>(v));
                converted.push_back(static_cast<uint8_t>(v >> 8));
            }
            expected = converted;
        }
        MemoryDecoder d(ReadFile(wav));
        ASSERT_TRUE(d.Opened()) << c.name;
        // Keeps an empty or nearly empty dump from passing the comparison below without testing
        // anything.
        EXPECT_GT(expected.size(), 100u);
        EXPECT_EQ(d.DecodeRest(1001), expected) << c.name;
    }
}

}  // namespace
