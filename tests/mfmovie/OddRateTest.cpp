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
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Media.h"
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

}  // namespace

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
