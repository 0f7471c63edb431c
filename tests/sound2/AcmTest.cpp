// The compression manager's decoders: MPEG audio frame headers and the frame
// scan with its tags, MS and IMA ADPCM against sox's decode, and the parked
// second stream that serves a jump back to the loop position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DecoderUtil.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/Windows/DxSoundConvertWin.h"
#include "WaveWriter.h"
#include "LogText.h"

using namespace VoDov;
using SoundTest::AsInt16;
using SoundTest::MemoryDecoder;
using SoundTest::ReadFile;
namespace fs = std::filesystem;

namespace {

using SoundTest::ReadLog;

bool Have(const char* tool) {
    std::string command = std::string("command -v ") + tool + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
#define NEED(tool) \
    if (!Have(tool)) GTEST_SKIP() << tool " is not installed"

fs::path Dir() {
    fs::path dir = fs::path(VODOV_TEST_BINARY_DIR) / "acm";
    fs::create_directories(dir);
    return dir;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

fs::path ToneWave(const std::string& name, int channels, int rate, int frames) {
    SoundFixture::WaveShape shape;
    shape.channels = static_cast<uint16_t>(channels);
    shape.rate = static_cast<uint32_t>(rate);
    std::vector<int16_t> v;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back(static_cast<int16_t>(9000 * std::sin(2 * M_PI * (330 + 220 * c) * i / rate) +
                                             3000 * std::sin(2 * M_PI * 2900 * i / rate)));
    shape.data = SoundFixture::Pcm16(v);
    fs::path p = Dir() / (name + ".wav");
    WriteFile(p, SoundFixture::BuildWave(shape));
    return p;
}

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The samples of a 16-bit WAVE that sox wrote.
std::vector<int16_t> PcmOf(const fs::path& wave) {
    std::vector<uint8_t> bytes = ReadFile(wave);
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | static_cast<uint32_t>(bytes[at + 7]) << 24;
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            size = std::min<uint32_t>(size, static_cast<uint32_t>(bytes.size() - at - 8));
            return AsInt16(std::vector<uint8_t>(bytes.begin() + static_cast<long>(at) + 8,
                                                 bytes.begin() + static_cast<long>(at + 8 + size)));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST(Mp3Header, FieldsFollowTheStandardTables) {
    struct Case {
        uint8_t bytes[4];
        int result, layer = 0, version = 0, rate = 0, bitrate = 0, length = 0, samples = 0, channels = 0;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 0, 2, 0, 44100, 128, 417, 1152, 2},
        {{0xFF, 0xFB, 0x92, 0x64}, 0, 2, 0, 44100, 128, 418, 1152, 2},
        {{0xFF, 0xF3, 0x90, 0xC4}, 0, 2, 1, 22050, 80, 261, 576, 1},
        {{0xFF, 0xE3, 0x90, 0xC4}, 0, 2, 2, 11025, 80, 522, 576, 1},
        {{0xFF, 0xFD, 0x90, 0x04}, 0, 1, 0, 44100, 160, 522, 1152, 2},
        {{0xFF, 0xFF, 0x90, 0x04}, 0, 0, 0, 44100, 288, 312, 384, 2},
        {{0xFF, 0xEB, 0x90, 0x64}, -1},  // version bits 01
        {{0xFF, 0xF9, 0x90, 0x64}, -1},  // layer bits 00
        {{0xFF, 0xFB, 0xF0, 0x64}, -1},  // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x64}, -1},  // rate index 3
        {{0x00, 0xFB, 0x90, 0x64}, -2},
    };
    for (const Case& c : cases) {
        SndConvMp3FrameHeader h{};
        ASSERT_EQ(SndConv_ParseMp3FrameHeader(c.bytes, &h), c.result) << std::hex << int(c.bytes[1]) << int(c.bytes[2]);
        if (c.result != 0) continue;
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.rate, c.rate);
        EXPECT_EQ(h.bitrate, c.bitrate);
        EXPECT_EQ(h.frameLength, c.length);
        EXPECT_EQ(h.samples, c.samples);
        EXPECT_EQ(h.channels, c.channels);
    }
}

std::vector<uint8_t> Id3v2(int major, bool footer, uint32_t body) {
    std::vector<uint8_t> tag = {'I', 'D', '3', static_cast<uint8_t>(major), 0, static_cast<uint8_t>(footer ? 0x10 : 0),
                                static_cast<uint8_t>(body >> 21 & 0x7F), static_cast<uint8_t>(body >> 14 & 0x7F),
                                static_cast<uint8_t>(body >> 7 & 0x7F), static_cast<uint8_t>(body & 0x7F)};
    // A body of padding full of bytes that look like frame syncs.
    for (uint32_t i = 0; i < body; ++i) tag.push_back(i % 2 == 0 ? 0xFF : 0xFB);
    if (footer) {
        std::vector<uint8_t> foot(tag.begin(), tag.begin() + 10);
        foot[0] = '3';
        foot[1] = 'D';
        foot[2] = 'I';
        tag.insert(tag.end(), foot.begin(), foot.end());
    }
    return tag;
}

struct Mp3Decode {
    bool opened = false;
    int rate = 0;
    int channels = 0;
    int64_t decodedSize = 0;
    std::vector<int16_t> samples;
};

Mp3Decode DecodeMp3(const std::vector<uint8_t>& file) {
    Mp3Decode r;
    MemoryDecoder d(file);
    r.opened = d.Opened();
    if (!r.opened) return r;
    r.rate = static_cast<int>(d->outFormat.samplesPerSec);
    r.channels = d->outFormat.channels;
    r.decodedSize = GetDecodedSize(d.Get());
    r.samples = AsInt16(d.DecodeRest());
    return r;
}

// Frames counted by the scan, with the tags around them skipped: the same
// audio behind ID3v2.3, ID3v2.4 with a footer and an ID3v1 tag.
TEST(Mp3, TheScanCountsFramesBehindAndBeforeItsTags) {
    NEED("lame");
    fs::path wave = ToneWave("mp3tone", 2, 44100, 44100);
    fs::path mp3 = Dir() / "mp3tone.mp3";
    Shell("lame --quiet -t -b 128 '" + wave.string() + "' '" + mp3.string() + "'");
    std::vector<uint8_t> plain = ReadFile(mp3);
    Mp3Decode base = DecodeMp3(plain);
    ASSERT_TRUE(base.opened);
    EXPECT_EQ(base.rate, 44100);
    EXPECT_EQ(base.channels, 2);
    EXPECT_EQ(base.decodedSize % (1152 * 4), 0) << "whole frames of 1152 samples";
    EXPECT_GE(base.decodedSize, 44100 * 4);
    EXPECT_EQ(static_cast<int64_t>(base.samples.size()) * 2, base.decodedSize);

    std::vector<uint8_t> v1(128, 0);
    std::memcpy(v1.data(), "TAG", 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> before, after;
    } cases[] = {
        {"ID3v2.3", Id3v2(3, false, 300), {}},
        {"ID3v2.4 with footer", Id3v2(4, true, 300), {}},
        {"ID3v1", {}, v1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = c.before;
        file.insert(file.end(), plain.begin(), plain.end());
        file.insert(file.end(), c.after.begin(), c.after.end());
        Mp3Decode tagged = DecodeMp3(file);
        ASSERT_TRUE(tagged.opened) << c.name;
        EXPECT_EQ(tagged.decodedSize, base.decodedSize) << c.name;
        EXPECT_EQ(tagged.samples, base.samples) << c.name;
    }
}

TEST(Mp3, MpegTwoCountsHalfFramesAndARateChangeIsRefused) {
    NEED("lame");
    fs::path low = ToneWave("mp3low", 1, 22050, 22050);
    fs::path lowMp3 = Dir() / "mp3low.mp3";
    Shell("lame --quiet -t -b 64 '" + low.string() + "' '" + lowMp3.string() + "'");
    Mp3Decode m = DecodeMp3(ReadFile(lowMp3));
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.rate, 22050);
    EXPECT_EQ(m.channels, 1);
    EXPECT_EQ(m.decodedSize % (576 * 2), 0);
    EXPECT_EQ(m.decodedSize / 2 / 576, (m.decodedSize / 2 + 575) / 576);

    fs::path high = ToneWave("mp3high", 1, 48000, 48000);
    fs::path highMp3 = Dir() / "mp3high.mp3";
    Shell("lame --quiet -t -b 64 '" + high.string() + "' '" + highMp3.string() + "'");
    // The higher rate first: the frames after it change the rate.
    std::vector<uint8_t> mixed = ReadFile(highMp3);
    std::vector<uint8_t> second = ReadFile(lowMp3);
    mixed.insert(mixed.end(), second.begin(), second.end());
    const std::string before = ReadLog();
    // (The media framework, which takes such a file, kept out.)
    EXPECT_FALSE(MemoryDecoder(mixed, SOUND_DISABLE_MF).Opened()) << "frames change rate midway";
    // Refused by the compression manager, the file goes on to the filter
    // graph, which this platform does not have.
    EXPECT_NE(ReadLog().substr(before.size()).find("MP3変換用 NullRender の作成に失敗しました"), std::string::npos);
}

// Closed MPEG decoders are kept for the next stream: one that decoded a
// stream of another rate and channel count, or stopped midway, decodes the
// next as the first decode did.
TEST(Mp3, AKeptDecoderDecodesAsTheFirstDecodeDid) {
    NEED("lame");
    fs::path stereo = ToneWave("keepstereo", 2, 44100, 20000);
    fs::path mono = ToneWave("keepmono", 1, 22050, 12000);
    fs::path stereoMp3 = Dir() / "keepstereo.mp3";
    fs::path monoMp3 = Dir() / "keepmono.mp3";
    Shell("lame --quiet -t -b 128 '" + stereo.string() + "' '" + stereoMp3.string() + "'");
    Shell("lame --quiet -t -b 64 '" + mono.string() + "' '" + monoMp3.string() + "'");
    const std::vector<uint8_t> a = ReadFile(stereoMp3);
    const std::vector<uint8_t> b = ReadFile(monoMp3);
    const Mp3Decode firstA = DecodeMp3(a);
    const Mp3Decode firstB = DecodeMp3(b);
    ASSERT_TRUE(firstA.opened && firstB.opened);
    ASSERT_GT(firstA.samples.size(), 30000u);
    for (int round = 0; round < 3; ++round) {
        {
            // Stopped midway, with a seek back that opens another stream.
            MemoryDecoder d(b);
            ASSERT_TRUE(d.Opened());
            std::vector<uint8_t> part(3000);
            DecodeSoundBlock(d.Get(), part.data(), static_cast<int64_t>(part.size()));
            ASSERT_EQ(SeekSoundDecoder(d.Get(), 100), 0);
            DecodeSoundBlock(d.Get(), part.data(), static_cast<int64_t>(part.size()));
        }
        const Mp3Decode againA = DecodeMp3(a);
        EXPECT_EQ(againA.samples, firstA.samples) << round;
        const Mp3Decode againB = DecodeMp3(b);
        EXPECT_EQ(againB.samples, firstB.samples) << round;
    }
}

// ADPCM decodes like sox's own decode, within 1 per sample.
TEST(Adpcm, MsAndImaMatchSox) {
    NEED("sox");
    struct Case {
        const char* encoding;
        int channels;
    } cases[] = {{"ms-adpcm", 1}, {"ms-adpcm", 2}, {"ima-adpcm", 1}, {"ima-adpcm", 2}};
    for (const Case& c : cases) {
        std::string name = std::string(c.encoding) + std::to_string(c.channels);
        fs::path wave = ToneWave(name, c.channels, 22050, 30000);
        fs::path coded = Dir() / (name + "_coded.wav");
        fs::path reference = Dir() / (name + "_ref.wav");
        Shell("sox '" + wave.string() + "' -e " + c.encoding + " '" + coded.string() + "'");
        Shell("sox '" + coded.string() + "' -e signed-integer -b 16 '" + reference.string() + "'");
        std::vector<int16_t> expected = PcmOf(reference);
        MemoryDecoder d(ReadFile(coded));
        ASSERT_TRUE(d.Opened()) << name;
        EXPECT_EQ(d->kind, SOUNDDECODER_ACM);
        EXPECT_EQ(d->outFormat.channels, c.channels);
        bool ok = false;
        std::vector<int16_t> got = AsInt16(d.DecodeWhole(&ok));
        ASSERT_TRUE(ok);
        ASSERT_GE(got.size() + 4096, expected.size()) << name;
        const size_t n = std::min(got.size(), expected.size());
        ASSERT_GT(n, 20000u);
        for (size_t i = 0; i < n; ++i) ASSERT_NEAR(got[i], expected[i], 1) << name << " sample " << i;
    }
}

// A jump back to the loop position takes the parked stream; a seek before
// it starts again from the data start; both give what a straight decode does.
TEST(Adpcm, JumpsBackMatchAStraightDecode) {
    NEED("sox");
    fs::path wave = ToneWave("park", 2, 44100, 120000);
    fs::path coded = Dir() / "park_coded.wav";
    Shell("sox '" + wave.string() + "' -e ima-adpcm '" + coded.string() + "'");
    std::vector<uint8_t> file = ReadFile(coded);
    std::vector<int16_t> straight;
    {
        MemoryDecoder d(file);
        ASSERT_TRUE(d.Opened());
        straight = AsInt16(d.DecodeRest());
    }
    ASSERT_GT(straight.size(), 2u * 100000);
    MemoryDecoder d(file);
    ASSERT_TRUE(d.Opened());
    ASSERT_EQ(SetDecoderLoopBytes(d.Get(), 40000), 0);
    std::vector<uint8_t> block(4 * 90000);
    ASSERT_EQ(DecodeSoundBlock(d.Get(), block.data(), static_cast<int64_t>(block.size())),
              static_cast<int64_t>(block.size()));
    struct Jump {
        int64_t sample;
    } jumps[] = {{40000}, {70000}, {100}, {40000}};
    for (const Jump& j : jumps) {
        ASSERT_EQ(SeekSoundDecoder(d.Get(), j.sample), 0) << j.sample;
        std::vector<uint8_t> part(4 * 3000);
        ASSERT_EQ(DecodeSoundBlock(d.Get(), part.data(), static_cast<int64_t>(part.size())),
                  static_cast<int64_t>(part.size()));
        std::vector<int16_t> got = AsInt16(part);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], straight[static_cast<size_t>(2 * j.sample) + i]) << j.sample << " + " << i;
        // Decode on past the loop position so the next jump is a jump back.
        std::vector<uint8_t> on(4 * 10000);
        DecodeSoundBlock(d.Get(), on.data(), static_cast<int64_t>(on.size()));
    }
}

// A damaged header claiming a rate of half a billion samples a second would
// make the compression manager's decoder keep a second of output (gigabytes):
// the manager refuses such a rate.
TEST(Adpcm, ARateFarAboveAnyRecordingIsRefused) {
    NEED("sox");
    fs::path wave = ToneWave("rate", 1, 22050, 3000);
    fs::path coded = Dir() / "rate_coded.wav";
    Shell("sox '" + wave.string() + "' -e ms-adpcm '" + coded.string() + "'");
    std::vector<uint8_t> file = ReadFile(coded);
    ASSERT_GT(file.size(), 28u);
    ASSERT_EQ(std::memcmp(file.data() + 12, "fmt ", 4), 0);
    {
        MemoryDecoder d(file);
        ASSERT_TRUE(d.Opened());
    }
    const uint32_t rates[] = {384001, 0x1F000040, 0xFFFFFFFF};
    for (uint32_t rate : rates) {
        for (int i = 0; i < 4; ++i) file[24 + i] = static_cast<uint8_t>(rate >> (8 * i));
        MemoryDecoder d(file);
        // The next decoder of the chain may take the file; none keeps a
        // second of output at that rate.
        if (!d.Opened()) continue;
        EXPECT_NE(d->kind, SOUNDDECODER_ACM) << rate;
        EXPECT_LT(d->outCapacity, 1 << 20) << rate;
    }
}

// A data chunk claiming far more bytes than the file holds decodes what is
// there, and the decoder keeps room for those bytes only, not for the claim.
TEST(Adpcm, ADataSizePastTheFileTakesRoomOnlyForTheBytesThere) {
    NEED("sox");
    fs::path wave = ToneWave("claim", 1, 22050, 3000);
    fs::path coded = Dir() / "claim_coded.wav";
    Shell("sox '" + wave.string() + "' -e ima-adpcm '" + coded.string() + "'");
    std::vector<uint8_t> file = ReadFile(coded);
    std::vector<uint8_t> straight;
    {
        MemoryDecoder d(file);
        ASSERT_TRUE(d.Opened());
        straight = d.DecodeRest();
    }
    ASSERT_GT(straight.size(), 4000u);
    size_t at = 12;
    while (at + 8 <= file.size() && std::memcmp(&file[at], "data", 4) != 0)
        at += 8 + (file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | static_cast<size_t>(file[at + 7]) << 24);
    ASSERT_LE(at + 8, file.size());
    const uint32_t claims[] = {0x40000000, 0x7FFFFF00};
    for (uint32_t claim : claims) {
        for (int i = 0; i < 4; ++i) file[at + 4 + i] = static_cast<uint8_t>(claim >> (8 * i));
        const size_t before = GetAllocatedTotalSize();
        MemoryDecoder d(file);
        ASSERT_TRUE(d.Opened()) << claim;
        EXPECT_EQ(d->kind, SOUNDDECODER_ACM);
        EXPECT_LT(GetAllocatedTotalSize() - before, size_t{1} << 20) << claim;
        EXPECT_EQ(d.DecodeRest(), straight) << claim;
    }
}

#undef NEED

}  // namespace
