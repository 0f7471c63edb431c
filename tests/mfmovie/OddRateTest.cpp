// Sound frames that state a tiny rate, on every road that resamples sound:
// the source reader, the filter graph and the sound system's media-framework
// decoder. A FLAC frame of 65,535 samples stated at 2 Hz would come out of a
// resampler to 48,000 Hz as nine hours of sound; each road plays the file or
// refuses it, and nothing it allocates grows with the odd frame's length.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "DecoderUtil.h"
#include "DshowSupport.h"
#include "MovieFixtures.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Media.h"
#include "Source/Platform/MediaFileIo.h"
#include "Source/Platform/MediaFoundation.h"
#include "tests/support/AllocationWatch.h"

namespace OddRateTest {

using namespace Platform;
using namespace VoDov;

namespace {

// The fixture: three frames of 4,096 samples at the stream's 48,000 Hz, then
// one of 65,535 samples at the odd rate; two channels of 16 bits.
constexpr int StreamRate = 48000, Channels = 2;
constexpr int64_t ShortFrames = 3 * 4096, AllFrames = ShortFrames + 65535;
// What FFmpeg's FLAC decoder itself keeps for a frame of the stream's largest
// size: 32 bits a sample in each channel, in a block a sixteenth larger. It
// holds the input, whatever the rate, so the bound on one allocation is a
// second of output sound or this, whichever is more.
constexpr size_t DecoderFrameBytes = size_t{65535} * Channels * 4 * 17 / 16 + 64;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string OddFile(const std::string& name, int rate) {
    const std::string folder = DshowTest::ScratchFolder() + "/oddrate";
    std::filesystem::create_directories(folder);
    return MovieFix::MakeOddRateFile(folder, std::to_string(rate) + "_" + name, rate);
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
    bool opened = false;
    int64_t frames = 0;  // sample frames of sound that came out
    size_t secondBytes = 0;  // one second of the road's output sound
    size_t heldBytes = 0;  // what the library's heap holds for a loaded sound
};

// The source reader over the file: every sample of its sound.
Outcome ReadWithReader(const std::string& path) {
    Outcome o;
    IMFSourceReader* reader = nullptr;
    if (MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader) != S_OK) return o;
    IMFMediaType* type = nullptr;
    UINT rate = 0, channels = 0;
    if (reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &type) == S_OK) {
        type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
        type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
        type->Release();
        o.opened = true;
        o.secondBytes = size_t{rate} * channels * 2;
        for (int reads = 0; reads < 100000; ++reads) {
            DWORD flags = 0;
            LONGLONG time = 0;
            IMFSample* sample = nullptr;
            if (reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK)
                break;
            if (sample != nullptr) {
                IMFMediaBuffer* buffer = nullptr;
                DWORD length = 0;
                if (sample->GetBufferByIndex(0, &buffer) == S_OK) {
                    buffer->GetCurrentLength(&length);
                    buffer->Release();
                }
                o.frames += length / (channels * 2);
                sample->Release();
            }
            if (flags & MF_SOURCE_READERF_ENDOFSTREAM) break;
        }
    }
    reader->Release();
    return o;
}

// The sound system's decoder with only the media framework's kind allowed:
// decoded in small blocks to the end.
Outcome DecodeAsSound(const std::string& path) {
    Outcome o;
    SoundTest::MemoryDecoder d(Bytes(path), ~SOUND_DISABLE_MF);
    if (!d.Opened()) return o;
    o.opened = true;
    o.secondBytes = size_t{d->outFormat.avgBytesPerSec};
    std::vector<uint8_t> block(4096);
    int64_t bytes = 0;
    for (int64_t got = 0; (got = DecodeSoundBlock(d.Get(), block.data(), 4096)) > 0;) bytes += got;
    o.frames = bytes / d->outFormat.blockAlign;
    return o;
}

// A stream sound of the file, as a movie's sound is streamed from its file
// by the sound system's media-framework decoder: what the library holds for
// it while it is loaded, and the sound's length.
Outcome LoadAsStream(const std::string& path) {
    Outcome o;
    SoundLoadParams params;
    FillSoundLoadParams(&params);
    params.createMode = 3;
    params.decoderDisable = ~SOUND_DISABLE_MF;
    const std::u16string wide = Wide(path);
    const size_t before = GetAllocatedTotalSize();
    const int handle = LoadSoundFileBase(&params, wide.c_str(), 1, -1, 0, nullptr);
    if (handle == -1) return o;
    o.opened = true;
    o.heldBytes = GetAllocatedTotalSize() - before;
    o.secondBytes = reinterpret_cast<const SoundHandleData*>(LookupHandle(handle))->format.avgBytesPerSec;
    o.frames = GetSoundTotalSamples(handle);
    DeleteSoundHandle(handle);
    return o;
}

// The filter graph played on the test device until its sound stops coming.
Outcome PlayOnGraph(const std::string& path) {
    Outcome o;
    const TestAudioDeviceConfig device;  // 44,100 Hz, two channels of floats
    SetTestAudioDevice(&device);
    SetClockSource(&DshowTest::TestClock());
    void* made = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made), S_OK);
    auto* graph = static_cast<IGraphBuilder*>(made);
    D_CMovieRender* renderer = CreateMovieRenderFilter(nullptr, nullptr);
    renderer->AddRef();
    graph->AddFilter(renderer, u"MovieRenderer");
    if (graph->RenderFile(Wide(path).c_str(), nullptr) == S_OK) {
        o.opened = true;
        o.secondBytes = size_t{device.rate} * device.channels * sizeof(float);
        graph->QueryInterface(IID_IMediaControl, &made);
        auto* control = static_cast<IMediaControl*>(made);
        EXPECT_EQ(control->Run(), S_OK);
        // Pulled until a second passes with nothing new after the first
        // sound (the graph's worker keeps the queue filled every few
        // milliseconds while it has sound).
        std::vector<float> chunk(2 * 1024);
        auto quietSince = std::chrono::steady_clock::now();
        const auto end = quietSince + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            const int n = TestAudioDevicePull(chunk.data(), 1024);
            if (n > 0) {
                o.frames += n;
                quietSince = std::chrono::steady_clock::now();
            } else if (o.frames > 0 && std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(1)) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        control->Stop();
        control->Release();
    }
    graph->Release();
    renderer->Release();
    SetClockSource(nullptr);
    SetTestAudioDevice(nullptr);
    return o;
}

// A FLAC stream stating the most samples a second its header can state,
// 1,048,575, in eight channels of 16 bits: 16 frames of 4,096 samples of
// constant sound, each channel at its own level.
constexpr int HighRate = 1048575, HighChannels = 8;
constexpr int64_t HighFrames = 16 * 4096;

uint8_t FlacCrc8(const std::vector<uint8_t>& b) {
    uint8_t crc = 0;
    for (uint8_t x : b) {
        crc ^= x;
        for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t FlacCrc16(const std::vector<uint8_t>& b) {
    uint16_t crc = 0;
    for (uint8_t x : b) {
        crc ^= static_cast<uint16_t>(x << 8);
        for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

std::vector<uint8_t> HighRateFlac() {
    constexpr int Block = 4096, Frames = static_cast<int>(HighFrames / Block);
    std::vector<uint8_t> out = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};  // the only block: stream information
    // Least and most samples a frame, frame sizes unknown, then rate (20
    // bits), channels - 1 (3), bits - 1 (5) and samples (36), no checksum.
    const uint64_t packed = (uint64_t{HighRate} << 44) | (uint64_t{HighChannels - 1} << 41) | (uint64_t{15} << 36) |
                            static_cast<uint64_t>(HighFrames);
    const uint8_t sizes[10] = {Block >> 8, Block & 0xFF, Block >> 8, Block & 0xFF};
    out.insert(out.end(), sizes, sizes + 10);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(packed >> shift));
    out.insert(out.end(), 16, 0);
    for (int i = 0; i < Frames; ++i) {
        // Variable block size, the block size in 16 bits at the header's end
        // and the rate from the stream information; eight independent
        // channels of 16 bits; the first sample's number, coded as UTF-8
        // codes a character (0, then three bytes from 4,096 on), then the
        // block size.
        std::vector<uint8_t> frame = {0xFF, 0xF9, 0x70, 0x78};
        const uint32_t first = static_cast<uint32_t>(i) * Block;
        if (first == 0)
            frame.push_back(0);
        else
            frame.insert(frame.end(), {static_cast<uint8_t>(0xE0 | (first >> 12)),
                                       static_cast<uint8_t>(0x80 | ((first >> 6) & 0x3F)),
                                       static_cast<uint8_t>(0x80 | (first & 0x3F))});
        frame.insert(frame.end(), {(Block - 1) >> 8, (Block - 1) & 0xFF});
        frame.push_back(FlacCrc8(frame));
        for (int channel = 0; channel < HighChannels; ++channel) {
            const int level = 1000 * (channel + 1);
            frame.insert(frame.end(), {0x00, static_cast<uint8_t>(level >> 8), static_cast<uint8_t>(level)});
        }
        const uint16_t crc = FlacCrc16(frame);
        frame.insert(frame.end(), {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// That stream as a ".flac" file, or copied beside 16 tiny MPEG-4 pictures
// into an ".mp4" of a few kilobytes (made by the ffmpeg program); "" when it
// cannot be made.
std::string HighRateFile(const std::string& name) {
    const std::string folder = DshowTest::ScratchFolder() + "/highrate";
    std::filesystem::create_directories(folder);
    const std::string flac = folder + "/high.flac";
    {
        const std::vector<uint8_t> bytes = HighRateFlac();
        std::ofstream file(flac, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) return "";
    }
    if (name == "high.flac") return flac;
    const std::string out = folder + "/" + name;
    return MovieFix::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "color=c=gray:s=16x16:r=10", "-i", flac, "-map", "0:v", "-map", "1:a", "-frames:v",
                                 "16", "-c:v", "mpeg4", "-q:v", "10", "-c:a", "copy", "-strict", "-2", out})
               ? out
               : "";
}

// Half a second of 48,000 Hz sound in ten channels of 16 bits, each channel
// at its own constant level, as a WAVE file: with a speaker mask, the
// extensible format naming the speakers; with 0, the plain format that only
// counts them.
std::string TenChannelWave(const std::string& name, uint32_t speakers) {
    const bool named = speakers != 0;
    constexpr int Rate = 48000, Count = 10, Frames = Rate / 2;
    const std::string folder = DshowTest::ScratchFolder() + "/highrate";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    std::vector<uint8_t> fmt;
    const auto put = [](std::vector<uint8_t>& to, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(fmt, named ? 0xFFFE : 1, 2);
    put(fmt, Count, 2);
    put(fmt, Rate, 4);
    put(fmt, Rate * Count * 2, 4);
    put(fmt, Count * 2, 2);
    put(fmt, 16, 2);
    if (named) {
        put(fmt, 22, 2);
        put(fmt, 16, 2);
        put(fmt, speakers, 4);
        const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), pcm, pcm + 16);
    }
    const uint32_t dataBytes = Frames * Count * 2;
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    put(file, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + dataBytes), 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(file, static_cast<uint32_t>(fmt.size()), 4);
    file.insert(file.end(), fmt.begin(), fmt.end());
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    put(file, dataBytes, 4);
    for (int i = 0; i < Frames; ++i)
        for (int channel = 0; channel < Count; ++channel) put(file, static_cast<uint32_t>(1000 * (channel + 1)), 2);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return out ? path : "";
}

}  // namespace

// A stream stating a million samples a second in eight channels: the reader
// gives it at the highest rate a player is given (192,000 Hz, still in 7.1)
// and the sound keeps its length. A stream sound of it holds 13 s of that
// (40 MB), where at the stated rate it held 218 MB; no road allocates a
// second of the sound at once.
TEST(OddRate, ARateAboveTheHighestIsResampledDownAndNoAllocationGrowsWithIt) {
    if (!allocation_watch::Available()) GTEST_SKIP() << "allocations are watched in the sanitizer build only";
    enum Road { Reader, Graph, Sound, Stream };
    const char* const roadNames[] = {"reader", "graph", "sound", "stream"};
    const struct Case {
        const char* file;
        Road road;
    } cases[] = {{"high.flac", Reader}, {"high.mp4", Reader}, {"high.mp4", Graph},
                 {"high.flac", Sound},  {"high.mp4", Sound},  {"high.mp4", Stream}};
    // One second of the output type: 192,000 samples in eight channels of
    // two bytes (at the stated rate it would be 16,777,200 bytes).
    const size_t highestSecond = size_t{MediaFileIo::HighestAudioRate} * HighChannels * 2;
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(roadNames[c.road]) + " " + c.file);
        const std::string path = HighRateFile(c.file);
        if (path.empty()) continue;  // ffmpeg cannot make this container
        ++ran;
        Outcome o;
        size_t largest = 0;
        {
            allocation_watch::Watch watch;
            o = c.road == Reader  ? ReadWithReader(path)
                : c.road == Graph ? PlayOnGraph(path)
                : c.road == Sound ? DecodeAsSound(path)
                                  : LoadAsStream(path);
            largest = watch.Largest();
        }
        ASSERT_TRUE(o.opened);
        EXPECT_LE(largest, highestSecond);
        // A stream sound holds a ring of 13 s of the output, in the library's
        // own heap.
        if (c.road == Stream) {
            EXPECT_GE(o.heldBytes, 13 * highestSecond);
            EXPECT_LE(o.heldBytes, 14 * highestSecond);
        }
        if (c.road == Graph) {
            // The device's rate and channels, within the resampler's edges.
            EXPECT_NEAR(static_cast<double>(o.frames), static_cast<double>(HighFrames * 44100 / HighRate), 600.0);
            continue;
        }
        EXPECT_EQ(o.secondBytes, highestSecond);
        // A stream sound's length is the file's (the pictures run longer).
        const int64_t frames = c.road == Stream ? int64_t{MediaFileIo::HighestAudioRate} * 16 / 10
                                                : HighFrames * MediaFileIo::HighestAudioRate / HighRate;
        EXPECT_NEAR(static_cast<double>(o.frames), static_cast<double>(frames), 64.0);
    }
    if (ran == 0) GTEST_SKIP() << "no fixture could be made";
}

// Sound in more channels than 7.1: the reader mixes named speakers down to
// 7.1 at the stream's own rate and length; channels that are only counted,
// or speakers the mix cannot place, leave the file without sound for it.
TEST(OddRate, ChannelsBeyondSevenOneAreMixedDownWhenNamed) {
    const struct Case {
        const char* name;
        uint32_t speakers;
        bool plays;
    } cases[] = {
        {"ten_named.wav", 0x6FF, true},     // 7.1 with front centre pair and both sides
        {"ten_one_side.wav", 0x3FF, false},  // back centre and a left side only
        {"ten_counted.wav", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TenChannelWave(c.name, c.speakers);
        ASSERT_FALSE(path.empty());
        const Outcome o = ReadWithReader(path);
        ASSERT_EQ(o.opened, c.plays);
        if (!c.plays) continue;
        EXPECT_EQ(o.secondBytes, size_t{48000} * MediaFileIo::HighestAudioChannels * 2);
        EXPECT_EQ(o.frames, 24000);
    }
}

TEST(OddRate, EachRoadPlaysOrRefusesAndNoAllocationGrowsWithTheOddFrame) {
    if (!allocation_watch::Available()) GTEST_SKIP() << "allocations are watched in the sanitizer build only";
    enum Road { Reader, Graph, Sound };
    struct Case {
        const char* file;
        Road road;
        bool plays;  // the road opens this container
    } cases[] = {
        {"odd.flac", Reader, true}, {"odd.mp4", Reader, true},  {"odd.avi", Reader, false},
        {"odd.flac", Graph, false}, {"odd.mp4", Graph, true},   {"odd.avi", Graph, true},
        {"odd.flac", Sound, true},  {"odd.mp4", Sound, true},   {"odd.avi", Sound, false},
    };
    const char* const roadNames[] = {"reader", "graph", "sound"};
    int ran = 0;
    for (const int rate : {2, 10, StreamRate}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(roadNames[c.road]) + " " + c.file + " at " + std::to_string(rate) + " Hz");
            const std::string path = OddFile(c.file, rate);
            if (path.empty()) continue;  // ffmpeg cannot make this container
            ++ran;
            const auto start = std::chrono::steady_clock::now();
            Outcome o;
            size_t largest = 0;
            {
                allocation_watch::Watch watch;
                o = c.road == Reader ? ReadWithReader(path) : c.road == Graph ? PlayOnGraph(path) : DecodeAsSound(path);
                largest = watch.Largest();
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Far beyond the second it takes (the graph's pull waits a second
            // of quiet besides): only a road that hangs fails it.
            EXPECT_LT(seconds, 20.0);
            ASSERT_EQ(o.opened, c.plays);
            if (!o.opened) continue;
            EXPECT_LE(largest, std::max(o.secondBytes, DecoderFrameBytes)) << "one second is " << o.secondBytes;
            // The odd frame plays at the stream's own rate and is left out at
            // a rate no output comes from.
            const int64_t expected = rate == StreamRate ? AllFrames : ShortFrames;
            if (c.road == Graph) {
                // At the device's rate, within the resampler's edges.
                const int64_t atDevice = expected * 44100 / StreamRate;
                EXPECT_NEAR(static_cast<double>(o.frames), static_cast<double>(atDevice), 600.0);
            } else {
                EXPECT_EQ(o.frames, expected);
            }
        }
    }
    if (ran == 0) GTEST_SKIP() << "no fixture could be made";
}

}  // namespace OddRateTest
