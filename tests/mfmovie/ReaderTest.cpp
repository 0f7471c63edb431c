// The media framework's stand-in: its libraries, attribute stores, results
// and the source reader over the ffmpeg program's fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/resource.h>

#include "DshowSupport.h"
#include "MfSupport.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Media.h"
#include "Source/Platform/MediaFoundation.h"
#include "Source/Platform/Module.h"

using namespace Platform;
using namespace MfTest;

namespace {

// Each byte becomes one UTF-16 unit with no UTF-8 decoding, so a path comes out right only when it
// is plain ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A file that cannot be opened gives an empty vector rather than an error, so a test that depends
// on the content has to check for emptiness itself.
std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The macro declares the path in the caller's own scope and then may return from the test, so it
// belongs at the top level of a test body and not under an unbraced if. An empty path is how
// Fixture reports that the file could not be made.
#define FIXTURE_OR_SKIP(var, name)                    \
    const std::string var = DshowTest::Fixture(name); \
    if (var.empty()) GTEST_SKIP() << "ffmpeg cannot make " << name

// Releases a framework object at the end of a scope.
template <class T>
struct Held {
    // Null until a creation call fills it, so a call that fails leaves the destructor nothing to
    // release. The holder owns exactly one reference; copying it would release that reference
    // twice.
    T* p = nullptr;
    ~Held() {
        if (p != nullptr) p->Release();
    }
    // Lets a holder stand where a creation function wants its out pointer. What is already held is
    // not released first, so a holder may be passed again only while its pointer is still null, as
    // after a refused open.
    T** operator&() { return &p; }
    T* operator->() { return p; }
};

TEST(Framework, LibrariesOfferTheirEntryPoints) {
    HMODULE plat = LoadLibraryA("Mfplat.dll");
    HMODULE readwrite = LoadLibraryA("mfreadwrite.dll");
    ASSERT_NE(plat, nullptr);
    ASSERT_NE(readwrite, nullptr);
    // Names are looked up as strings, and EXPECT lets the loop run on, so one run reports each
    // missing entry point by name.
    for (const char* name : {"MFStartup", "MFShutdown", "MFCreateMediaType", "MFCreateWaveFormatExFromMFMediaType",
                             "MFCreateAttributes", "MFCreateAsyncResult", "MFInvokeCallback"})
        EXPECT_NE(GetProcAddress(plat, name), nullptr) << name;
    for (const char* name : {"MFCreateSourceReaderFromURL", "MFCreateSourceReaderFromByteStream"})
        EXPECT_NE(GetProcAddress(readwrite, name), nullptr) << name;
    HMODULE com = LoadLibraryA("ole32.dll");
    EXPECT_NE(GetProcAddress(com, "CoTaskMemFree"), nullptr);
    EXPECT_NE(GetProcAddress(com, "PropVariantClear"), nullptr);
    FreeLibrary(com);
    FreeLibrary(readwrite);
    FreeLibrary(plat);
}

// The refused values differ from the accepted one in one half each: 0x10070 in the upper 16 bits,
// 0x20071 in the lower. So both halves have to match.
TEST(Framework, StartsAtItsOwnVersionOnly) {
    EXPECT_EQ(MFStartup(0x20070, 0), S_OK);
    EXPECT_EQ(MFStartup(0x10070, 0), MF_E_BAD_STARTUP_VERSION);
    EXPECT_EQ(MFStartup(0x20071, 0), MF_E_BAD_STARTUP_VERSION);
    // One shutdown balances the single startup that succeeded; the two refused calls need none.
    EXPECT_EQ(MFShutdown(), S_OK);
}

TEST(Framework, AttributeStoresKeepEachKindAndAMismatchIsAbsent) {
    Held<IMFMediaType> type;
    ASSERT_EQ(MFCreateMediaType(&type), S_OK);
    const GUID key = MF_MT_FRAME_SIZE;
    UINT small = 0;
    ULONGLONG big = 0;
    GUID guid{};
    EXPECT_EQ(type->GetUINT64(key, &big), MF_E_ATTRIBUTENOTFOUND);
    // A frame size packs the width in the upper 32 bits and the height in the lower: 0x280 is 640
    // and 0x168 is 360.
    ASSERT_EQ(type->SetUINT64(key, 0x0000028000000168ull), S_OK);
    ASSERT_EQ(type->GetUINT64(key, &big), S_OK);
    EXPECT_EQ(big, 0x0000028000000168ull);
    EXPECT_NE(type->GetUINT32(key, &small), S_OK) << "a 64-bit value is no 32-bit one";
    ASSERT_EQ(type->SetUINT32(key, 7), S_OK);  // replaces, kind and all
    ASSERT_EQ(type->GetUINT32(key, &small), S_OK);
    EXPECT_EQ(small, 7u);
    // A key holds one value of one kind, so storing the 32-bit 7 has removed the 64-bit size and
    // not merely hidden it.
    EXPECT_NE(type->GetUINT64(key, &big), S_OK);
    ASSERT_EQ(type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV), S_OK);
    ASSERT_EQ(type->GetGUID(MF_MT_SUBTYPE, &guid), S_OK);
    EXPECT_TRUE(guid == MFVideoFormat_IYUV);

    Held<IMFAttributes> store;
    ASSERT_EQ(MFCreateAttributes(&store, 2), S_OK);
    void* same = nullptr;
    ASSERT_EQ(store->QueryInterface(IID_IMFAttributes, &same), S_OK);
    // QueryInterface hands out a reference of its own, which is dropped here; the holder still
    // keeps the one from creation.
    static_cast<IMFAttributes*>(same)->Release();
}

TEST(Framework, WaveFormatOfAnAudioTypeComesFromTheTaskAllocator) {
    Held<IMFMediaType> type;
    ASSERT_EQ(MFCreateMediaType(&type), S_OK);
    WAVEFORMATEX* format = nullptr;
    UINT size = 0;
    // The type carries no attributes yet, so there is no major type to make a format from. The out
    // pointer has to stay null, since a caller would otherwise free something that was not
    // allocated.
    EXPECT_EQ(MFCreateWaveFormatExFromMFMediaType(type.p, &format, &size, 0), MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(format, nullptr);
    // Only these five attributes are set. Block size and byte rate are not among them, so the call
    // has to work them out: 2 channels x 16 bits / 8 = 4 bytes a frame, and 48000 x 4 = 192000
    // bytes a second.
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 2);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    ASSERT_EQ(MFCreateWaveFormatExFromMFMediaType(type.p, &format, &size, 0), S_OK);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(size, sizeof(WAVEFORMATEX));
    EXPECT_EQ(format->wFormatTag, 1);
    EXPECT_EQ(format->nChannels, 2);
    EXPECT_EQ(format->nSamplesPerSec, 48000u);
    EXPECT_EQ(format->nBlockAlign, 4);
    EXPECT_EQ(format->nAvgBytesPerSec, 192000u);
    CoTaskMemFree(format);  // the sanitizer sees a leak otherwise
}

// Lives on the test's stack, so Release only counts and does not delete. The count starts at 1 for
// the test itself, which makes references taken by others visible as anything above that.
class Callback final : public IMFAsyncCallback {
public:
    HRESULT QueryInterface(const IID&, void** result) override {
        *result = nullptr;
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return ++references; }
    DWORD Release() override { return --references; }
    HRESULT Invoke(IMFAsyncResult* result) override {
        // Records who called and with what status; the test compares both after MFInvokeCallback
        // has returned.
        thread = std::this_thread::get_id();
        status = result->GetStatus();
        return S_OK;
    }
    DWORD references = 1;
    std::thread::id thread;
    HRESULT status = 0;
};

// The callback has to have run by the time MFInvokeCallback returns, which is why its fields are
// read straight afterwards with no lock or wait.
TEST(Framework, InvokeCallbackCallsOnTheCallingThread) {
    Callback callback;
    IMFAsyncResult* result = nullptr;
    ASSERT_EQ(MFCreateAsyncResult(nullptr, &callback, nullptr, &result), S_OK);
    EXPECT_EQ(callback.references, 2u) << "the result holds the callback";
    // The cast is needed because the value does not fit a signed 32-bit literal. It differs from
    // the callback's initial status of 0, so finding it there proves that the result carried it
    // across.
    const HRESULT aborted = static_cast<HRESULT>(0x80004004u);
    result->SetStatus(aborted);
    ASSERT_EQ(MFInvokeCallback(result), S_OK);
    EXPECT_EQ(callback.thread, std::this_thread::get_id());
    EXPECT_EQ(callback.status, aborted);
    // The result is a plain pointer and not a holder so that it can go before the count is
    // checked: its release has to give back the callback's reference, 2 to 1.
    result->Release();
    EXPECT_EQ(callback.references, 1u);
    EXPECT_EQ(MFInvokeCallback(nullptr), E_POINTER);
}

// One holder serves each of the opens, which works only because a refusal leaves its pointer null;
// the checks on reader.p keep that true.
TEST(Reader, RefusesContainersTheFrameworkDoesNotRead) {
    Held<IMFSourceReader> reader;
    EXPECT_EQ(MFCreateSourceReaderFromURL(u"no such file.mp4", nullptr, &reader), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
    EXPECT_EQ(reader.p, nullptr);
    IMFByteStream* junk = new MemoryByteStream(std::vector<uint8_t>(5000, 0x47));
    EXPECT_EQ(MFCreateSourceReaderFromByteStream(junk, nullptr, &reader), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
    // Gives up the reference that new created. The refused open must not have kept the stream in a
    // reader.
    junk->Release();
    for (const char* name : {"mpeg1.mpg", "mpeg4.avi", "mpeg4.mkv"}) {
        const std::string path = DshowTest::Fixture(name);
        // A missing fixture passes over that container alone, so the others and the two checks
        // above still count.
        if (path.empty()) continue;
        EXPECT_EQ(MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader), MF_E_UNSUPPORTED_BYTESTREAM_TYPE)
            << name;
        EXPECT_EQ(reader.p, nullptr);
    }
}

// Reads a frame's number from eight 16-pixel blocks along the top of the picture, the lowest bit
// at the left. Each is sampled at its centre: x = 8, 24, up to 120, at y = 8. Blocks 0 and 2
// bright give 1 + 4 = 5. At scale 2, block 1 is read at x = 48, y = 16.
int IndexFromLuma(const uint8_t* luma, int pitch, double scale) {
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = static_cast<int>((bit * 16 + 8) * scale), y = static_cast<int>(8 * scale);
        // Luma above 100 counts as a set bit. A threshold between dark and bright leaves room for
        // the small errors of lossy coding.
        if (luma[y * pitch + x] > 100) index |= 1 << bit;
    }
    return index;
}

TEST(Reader, VideoComesAsIyuvInTheDecodersLayoutAtItsTimes) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    Held<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader), S_OK);
    Held<IMFMediaType> type;
    ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type), S_OK);
    ULONGLONG size = 0, rate = 0, aspect = 0;
    ASSERT_EQ(type->GetUINT64(MF_MT_FRAME_SIZE, &size), S_OK);
    // Size, rate and aspect share one packing: the first number in the upper 32 bits, the second
    // in the lower. That gives 128 over 96, 30 over 1 and 1 over 1.
    EXPECT_EQ(size, (ULONGLONG{128} << 32) | 96);
    ASSERT_EQ(type->GetUINT64(MF_MT_FRAME_RATE, &rate), S_OK);
    EXPECT_EQ(rate, (ULONGLONG{30} << 32) | 1);
    ASSERT_EQ(type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect), S_OK);
    EXPECT_EQ(aspect, (ULONGLONG{1} << 32) | 1);

    Held<IMFMediaType> rgb;
    MFCreateMediaType(&rgb);
    rgb->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    rgb->SetGUID(MF_MT_SUBTYPE, MEDIASUBTYPE_RGB32);
    // The same type object is refused with an RGB32 subtype and accepted once only the subtype is
    // changed, so the subtype alone decides. The refusal must also leave the reader fit for the
    // next call.
    EXPECT_EQ(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, rgb.p), MF_E_INVALIDMEDIATYPE);
    rgb->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
    EXPECT_EQ(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, rgb.p), S_OK);

    PROPVARIANT duration{};
    // The duration is in units of 100 ns: 50 frames / 30 a second = 1.667 s = 16666667 units,
    // which falls inside the range checked below.
    ASSERT_EQ(reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration), S_OK);
    EXPECT_EQ(duration.vt, VT_UI8);
    EXPECT_GE(duration.hVal, 16000000);  // 50 frames at 30 a second, the tone a little longer
    EXPECT_LE(duration.hVal, 21000000);
    PropVariantClear(&duration);

    int frames = 0;
    for (;;) {
        // The starting values 99 and -1 are ones the reader would not report here, so the checks
        // below show that it really wrote both outputs.
        DWORD flags = 0, actual = 99;
        LONGLONG time = -1;
        IMFSample* sample = nullptr;
        ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, &actual, &flags, &time, &sample), S_OK);
        // The end is not an error: the call still returns S_OK, with the flag set and no sample.
        // The loop therefore leaves on the flag and not on the result.
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM) {
            EXPECT_EQ(sample, nullptr);
            break;
        }
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(actual, 0u);
        // Times are compared with the frame count from the start and not with the previous time,
        // so rounding may not add up. Frame 3 is due at 1000000 units, and 2 units of slack cover
        // the rounding of a single time.
        EXPECT_NEAR(static_cast<double>(time), frames * 333333.3, 2.0) << frames;
        IMFMediaBuffer* buffer = nullptr;
        ASSERT_EQ(sample->GetBufferByIndex(0, &buffer), S_OK);
        BYTE* data = nullptr;
        DWORD length = 0;
        ASSERT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
        // Luma 128 x 96 at pitch 128, chroma 64 x 48 at pitch 64: both already aligned.
        EXPECT_EQ(length, 128u * 96 + 2 * 64 * 48);
        // The number drawn in the picture must equal the count of frames read, so a dropped,
        // repeated or swapped frame fails at its own place.
        EXPECT_EQ(IndexFromLuma(data, 128, 1.0), frames);
        buffer->Unlock();
        // GetBufferByIndex gave the test a reference of its own, so the buffer and the sample are
        // released separately, after the unlock.
        buffer->Release();
        sample->Release();
        ++frames;
    }
    EXPECT_EQ(frames, DshowTest::FixtureFrames);
}

TEST(Reader, PositionLandsOnTheKeyFrameAtOrBefore) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    Held<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader), S_OK);
    EXPECT_EQ(reader->SetCurrentPosition(MF_MT_FRAME_SIZE, 0), MF_E_INVALIDTYPE) << "time in 100 ns only";
    // The order makes the reader go backward as well as forward: to 25, back to 3, then on to 40.
    for (int frame : {25, 3, 40}) {
        // GUID_NULL says that the position is in 100 ns units. The extra 1000 puts the target just
        // inside the frame: 25 x 333333 = 8333325 lies a little before frame 25 begins at 8333333,
        // while 8334325 lies after it.
        ASSERT_EQ(reader->SetCurrentPosition(GUID_NULL, frame * 333333LL + 1000), S_OK);
        DWORD flags = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample), S_OK);
        ASSERT_NE(sample, nullptr);
        // Turns the time back into a frame number, with 1000 units added so that a time rounded
        // down does not fall into the frame before: (6666667 + 1000) / 333333 gives 20.
        const int first = static_cast<int>((time + 1000) / 333333);
        // The three checks together leave one answer for each target. For frame 25 the result must
        // be at most 25, a multiple of ten and above 15, so 20; for 3 it is 0, and for 40 it is 40
        // itself.
        EXPECT_LE(first, frame);
        EXPECT_EQ(first % 10, 0) << "a key frame (one in ten)";
        EXPECT_GT(first, frame - 10);
        sample->Release();
    }
}

TEST(Reader, OddSizesKeepTheirLastChromaColumnAndRow) {
    FIXTURE_OR_SKIP(path, "h264_odd.mp4");
    Held<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader), S_OK);
    DWORD flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample), S_OK);
    ASSERT_NE(sample, nullptr);
    IMFMediaBuffer* buffer = nullptr;
    ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
    DWORD length = 0;
    // The length counts the padded planes. Luma is rounded up to multiples of 16 (641 to 41 x 16 =
    // 656, 361 to 23 x 16 = 368) and chroma is half of that each way, which makes 241408 + 2 x
    // 60352 = 362112 bytes.
    ASSERT_EQ(buffer->GetCurrentLength(&length), S_OK);
    // 641 x 361: luma 656 x 368, chroma 321 x 181 in 328 x 184.
    EXPECT_EQ(length, 656u * 368 + 2 * 328 * 184);
    BYTE* data = nullptr;
    ASSERT_EQ(buffer->Lock(&data, nullptr, nullptr), S_OK);
    // The first chroma plane starts after the padded luma, so its offset uses 656 x 368 and not
    // the visible size. Its last visible sample is column 320 of row 180, as 641 x 361 halves
    // upward to 321 x 181.
    const uint8_t* u = data + 656 * 368;
    // The lower picture's colour reaches the last chroma sample (zero when unwritten).
    EXPECT_GT(u[180 * 328 + 320], 100);
    // Comparing with the left neighbour catches a last column that was filled with something other
    // than picture.
    EXPECT_NEAR(u[180 * 328 + 320], u[180 * 328 + 319], 4);
    buffer->Unlock();
    buffer->Release();
    sample->Release();
}

TEST(Reader, AudioFromAByteStreamIsSixteenBitPcmExactForFlac) {
    FIXTURE_OR_SKIP(path, "tone.flac");
    IMFByteStream* stream = new MemoryByteStream(Bytes(path));
    Held<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromByteStream(stream, nullptr, &reader), S_OK);
    stream->Release();  // the reader holds its own reference
    IMFMediaType* none = nullptr;
    // A file with sound alone still opens; only asking for its video stream fails, so a caller can
    // probe for a stream this way.
    EXPECT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &none), MF_E_INVALIDSTREAMNUMBER);
    Held<IMFMediaType> type;
    ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &type), S_OK);
    WAVEFORMATEX* format = nullptr;
    ASSERT_EQ(MFCreateWaveFormatExFromMFMediaType(type.p, &format, nullptr, 0), S_OK);
    EXPECT_EQ(format->nChannels, 1);
    EXPECT_EQ(format->nSamplesPerSec, 44100u);
    EXPECT_EQ(format->wBitsPerSample, 16);
    CoTaskMemFree(format);

    std::vector<int16_t> pcm;
    // The second pass seeks back to 0 on the same reader after it has run to its end, and must
    // yield the same count and the same values as the first.
    for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    if (pass == 1) {
        // From the start again, after a read: nothing lost.
        pcm.clear();
        ASSERT_EQ(reader->SetCurrentPosition(GUID_NULL, 0), S_OK);
    }
    for (;;) {
        DWORD flags = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample), S_OK);
        // The reader marks the end with a null sample and S_OK, and there is then nothing to
        // release.
        if (sample == nullptr) break;
        // The samples gathered so far give the time the next block is due: after 4410 of them,
        // 4410 x 10000000 / 44100 = 1000000 units. This holds with one channel, where one value is
        // one step in time.
        EXPECT_NEAR(static_cast<double>(time), pcm.size() * 1e7 / 44100, 2.0);
        IMFMediaBuffer* buffer = nullptr;
        ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
        BYTE* data = nullptr;
        DWORD length = 0;
        ASSERT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
        const auto* v = reinterpret_cast<const int16_t*>(data);
        // The length is in bytes and a sample takes two, hence the half.
        pcm.insert(pcm.end(), v, v + length / 2);
        buffer->Unlock();
        buffer->Release();
        sample->Release();
    }
    // Two seconds at 44100 a second. The exact count also keeps the comparison below within the
    // data.
    ASSERT_EQ(pcm.size(), 88200u);
    // FLAC is lossless, so values are compared exactly, with the cast cutting toward zero as part
    // of the expected value. The prime step of 997 makes 89 checks that fall at differing points
    // of the tone's wave.
    for (size_t i = 0; i < pcm.size(); i += 997)
        ASSERT_EQ(pcm[i], static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100)))
            << i;
    }
}

// Each stream's own length is what its container states, not the longest
// stream's; bare ADTS frames state none (a length estimated from the bit
// rate is no statement).
TEST(Reader, AStreamsOwnLengthIsWhatItsContainerStates) {
    const struct Case {
        const char* name;
        DWORD stream;
        HRESULT result;
        LONGLONG length;
    } cases[] = {
        {"h264_short.mp4", MF_SOURCE_READER_FIRST_AUDIO_STREAM, S_OK, 12000000},
        {"h264_short.mp4", MF_SOURCE_READER_FIRST_VIDEO_STREAM, S_OK, 16666667},
        {"tone.m4a", MF_SOURCE_READER_FIRST_AUDIO_STREAM, S_OK, 20000000},
        {"tone.m4a", MF_SOURCE_READER_FIRST_VIDEO_STREAM, MF_E_INVALIDSTREAMNUMBER, 0},
        {"tone.aac", MF_SOURCE_READER_FIRST_AUDIO_STREAM, MF_E_ATTRIBUTENOTFOUND, 0},
    };
    // Counts the cases that had a fixture. The test is skipped only when none had, so a partly
    // able ffmpeg still gets the rest checked.
    int read = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM ? " sound" : " pictures"));
        const std::string path = DshowTest::Fixture(c.name);
        if (path.empty()) continue;
        ++read;
        Held<IMFSourceReader> reader;
        ASSERT_EQ(MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader), S_OK);
        // Starts at -1 so that the cases expecting 0 prove a rule: on failure too,
        // GetStreamDuration writes its output, as zero.
        LONGLONG length = -1;
        EXPECT_EQ(reader->GetStreamDuration(c.stream, &length), c.result);
        EXPECT_EQ(length, c.length);
    }
    if (read == 0) GTEST_SKIP() << "ffmpeg cannot make the fixtures";
}

// Each sample's bytes and time as a reader hands them out.
struct SamplesRead {
    // Entry i here and entry i of the times belong to the same sample; ReadSamples keeps the two
    // lists equally long.
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<LONGLONG> times;
};

// Up to `limit` samples of the stream. Holding keeps every sample until the
// last has been read; otherwise each is let go as soon as it is copied.
SamplesRead ReadSamples(IMFSourceReader* reader, DWORD stream, size_t limit, bool hold) {
    SamplesRead read;
    std::vector<IMFSample*> held;
    // Takes over the caller's reference: the sample is released here on both paths and must not be
    // touched afterwards.
    const auto copy = [&](IMFSample* sample) {
        IMFMediaBuffer* buffer = nullptr;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (sample->ConvertToContiguousBuffer(&buffer) != S_OK || buffer->Lock(&data, nullptr, &length) != S_OK) {
            ADD_FAILURE() << "no buffer";
            // An empty entry stands in for the lost one, so that later bytes still line up with
            // their times.
            read.bytes.emplace_back();
        } else {
            read.bytes.emplace_back(data, data + length);
            buffer->Unlock();
        }
        // The buffer may have been obtained and only the lock have failed, so its release hangs on
        // the pointer and not on the success of the branch above.
        if (buffer != nullptr) buffer->Release();
        sample->Release();
    };
    while (read.times.size() < limit) {
        DWORD flags = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        // Any read without a sample ends the loop: an error, the end of the stream, or a type
        // change, which comes without a sample as well. The streams read through here are
        // therefore ones that keep their type.
        if (reader->ReadSample(stream, 0, nullptr, &flags, &time, &sample) != S_OK || sample == nullptr) break;
        read.times.push_back(time);
        if (hold)
            held.push_back(sample);
        else
            copy(sample);
    }
    // Copying waits until the last read is done, in reading order. Had the reader written into the
    // storage of a sample still held, the copied bytes would now show it.
    for (IMFSample* sample : held) copy(sample);
    return read;
}

// A reader uses a sample's storage again once its caller has let it go: what
// it hands out reads the same whether or not the caller holds its samples.
TEST(Reader, SamplesReadTheSameWhetherTheCallerHoldsThemOrNot) {
    struct Case {
        const char* name;
        DWORD stream;
    } cases[] = {{"h264_30.mp4", MF_SOURCE_READER_FIRST_VIDEO_STREAM},
                 {"tone.m4a", MF_SOURCE_READER_FIRST_AUDIO_STREAM}};
    int read = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = DshowTest::Fixture(c.name);
        if (path.empty()) continue;
        ++read;
        // Indexed by the hold flag: entry 0 from the pass that lets each sample go, entry 1 from
        // the pass that keeps them.
        SamplesRead out[2];
        for (bool hold : {false, true}) {
            Held<IMFSourceReader> reader;
            ASSERT_EQ(MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader), S_OK);
            out[hold] = ReadSamples(reader.p, c.stream, 100000, hold);
        }
        // Two empty reads would also compare equal, so a minimum count makes sure that something
        // was compared.
        EXPECT_GT(out[0].times.size(), 40u);
        EXPECT_EQ(out[0].times, out[1].times);
        // The counts must match before the loop indexes both lists. Comparing one sample at a time
        // makes a failure name the first that differs.
        ASSERT_EQ(out[0].bytes.size(), out[1].bytes.size());
        for (size_t i = 0; i < out[0].bytes.size(); ++i) ASSERT_EQ(out[0].bytes[i], out[1].bytes[i]) << i;
    }
    if (read == 0) GTEST_SKIP() << "ffmpeg cannot make the fixtures";
}

// A wave file of 32-bit float samples: a second of a 440 Hz tone at 22050 Hz.
std::vector<uint8_t> FloatWave() {
    constexpr uint32_t rate = 22050, count = rate;
    std::vector<uint8_t> out;
    // Writes the low byte first, as RIFF wants: 16 in four bytes becomes 16, 0, 0, 0.
    const auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out the first 8 bytes of the file: the 44 header bytes less 8 are 36,
    // plus 22050 x 4 = 88200 bytes of samples.
    put(36 + count * 4, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk's length, which the six fields below must add up to: 2 + 2 + 4 + 4 + 2 + 2
    // = 16.
    put(16, 4);
    put(3, 2);  // IEEE float
    put(1, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(32, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(count * 4, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const float v = static_cast<float>(0.6 * std::sin(2 * M_PI * 440 * i / rate));
        uint32_t bits = 0;
        // Copies the float's bit pattern into an integer so that it can be written byte by byte; a
        // cast would convert the value instead.
        std::memcpy(&bits, &v, 4);
        put(bits, 4);
    }
    return out;
}

// Audio converted to 16 bits at its own rate goes on through a seek with the
// converter it had: the samples there read as a new reader's do.
TEST(Reader, ConvertedAudioAfterASeekReadsAsANewReaderThere) {
    const std::vector<uint8_t> wave = FloatWave();
    SamplesRead after[2];
    for (int fresh = 0; fresh < 2; ++fresh) {
        IMFByteStream* stream = new MemoryByteStream(wave);
        Held<IMFSourceReader> reader;
        ASSERT_EQ(MFCreateSourceReaderFromByteStream(stream, nullptr, &reader), S_OK);
        stream->Release();
        // The first reader decodes three samples before it seeks, so its converter has already
        // been used; the second seeks right after its open. Whatever the converter carried across
        // the seek would show as a difference between them.
        if (!fresh) {
            EXPECT_EQ(ReadSamples(reader.p, MF_SOURCE_READER_FIRST_AUDIO_STREAM, 3, false).times.size(), 3u);
        }
        // Half a second in, which is sample 11025 at 22050 Hz.
        ASSERT_EQ(reader->SetCurrentPosition(GUID_NULL, 5000000), S_OK);
        after[fresh] = ReadSamples(reader.p, MF_SOURCE_READER_FIRST_AUDIO_STREAM, 100000, false);
    }
    ASSERT_FALSE(after[0].bytes.empty());
    // Shows that the seek took effect; two readers that both ignored it would agree with each
    // other as well.
    EXPECT_GT(after[0].times.front(), 3000000);
    EXPECT_EQ(after[0].times, after[1].times);
    EXPECT_EQ(after[0].bytes, after[1].bytes);
    // The tone, rounded to 16 bits: no sample is off by more than rounding.
    const int64_t first = (after[0].times.front() * 22050 + 5000000) / 10000000;
    // Runs on across the buffers, so the first index plus this is the sample's place in the whole
    // tone. A first time of 5000000 units gives 11025 as that first index.
    size_t at = 0;
    for (const auto& bytes : after[0].bytes)
        for (size_t i = 0; i + 1 < bytes.size(); i += 2, ++at) {
            // Joins the two bytes low first; the cast turns values from 0x8000 up into negative
            // ones.
            const int16_t v = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
            ASSERT_NEAR(v, 0.6 * 32768 * std::sin(2 * M_PI * 440 * static_cast<double>(first + at) / 22050), 1.5)
                << at;
        }
}

}  // namespace

namespace {

TEST(Reader, ANewPictureSizeRaisesTheTypeChangedFlagOnce) {
    // The fixture itself is not read here. It only tells whether ffmpeg can encode H.264, before
    // the longer command below is run.
    if (DshowTest::Fixture("h264_30.mp4").empty()) GTEST_SKIP() << "ffmpeg cannot make H.264";
    // Two raw streams of different sizes, their headers in band, one after the other.
    const std::string folder = DshowTest::ScratchFolder() + "/resize";
    std::filesystem::create_directories(folder);
    // Each size gets one second at 10 frames, and the raw streams are joined as plain bytes. The
    // headers are repeated in band so that the second size can be decoded after the join, and the
    // last step copies without encoding, which keeps both sizes in one MP4 track. The folder
    // stands in single quotes, so its path may not contain one.
    const std::string make = "cd '" + folder +
                             "' && for s in 64x48 96x64; do ffmpeg -nostdin -v error -y -f lavfi -i "
                             "testsrc=size=$s:rate=10 -t 1 -c:v libx264 -x264-params repeat-headers=1 "
                             "-pix_fmt yuv420p -f h264 $s.h264 || exit 1; done && cat 64x48.h264 96x64.h264 > "
                             "both.h264 && ffmpeg -nostdin -v error -y -r 10 -i both.h264 -c copy -f mp4 both.mp4";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot join the streams";
    Held<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(Wide(folder + "/both.mp4").c_str(), nullptr, &reader), S_OK);
    int samples = 0, changes = 0, small = 0, large = 0;
    // Bounds the loop so that a reader that never reports its end fails a check instead of
    // hanging. About 20 pictures, one change and the end need far fewer than 100 reads.
    for (int guard = 0; guard < 100; ++guard) {
        DWORD flags = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample), S_OK);
        // Has to come before the test for a null sample, because a type change also arrives
        // without one and would be taken for the end. By then the current type must already state
        // the new size.
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            EXPECT_EQ(sample, nullptr);
            ++changes;
            Held<IMFMediaType> type;
            ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type), S_OK);
            ULONGLONG size = 0;
            type->GetUINT64(MF_MT_FRAME_SIZE, &size);
            EXPECT_EQ(size, (ULONGLONG{96} << 32) | 64);
            continue;
        }
        if (sample == nullptr) break;
        ++samples;
        IMFMediaBuffer* buffer = nullptr;
        sample->GetBufferByIndex(0, &buffer);
        DWORD length = 0;
        buffer->GetCurrentLength(&length);
        // The two sizes give distinct lengths, 3072 + 1536 = 4608 and 6144 + 3072 = 9216, so the
        // length alone tells which layout a buffer has. One that fits neither makes the final sum
        // fall short.
        if (length == 64u * 48 + 2 * 32 * 24) ++small;
        if (length == 96u * 64 + 2 * 48 * 32) ++large;
        buffer->Release();
        sample->Release();
    }
    EXPECT_EQ(changes, 1);
    EXPECT_GE(small, 5);
    EXPECT_GE(large, 5);
    EXPECT_EQ(small + large, samples) << "every buffer laid out for its own size";
}

// The fixture tool's pictures whose middle third is twice as wide and high:
// every frame comes, in order, each laid out for its own size after the
// type-changed flag that announces it.
TEST(Reader, PicturesThatChangeSizeMidwayEachComeAtTheirOwnSize) {
    const std::string path = DshowTest::SwitchingFixture("resize.mp4");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make H.264";
    Held<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader), S_OK);
    // The size in force before any change is announced. From here on it is updated only from the
    // media type after a flag, so a change that came without its flag would fail the size checks.
    int width = 128, height = 96, frames = 0, changes = 0;
    for (int guard = 0; guard < 200; ++guard) {
        DWORD flags = 0;
        IMFSample* sample = nullptr;
        ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, nullptr, &sample), S_OK);
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            ++changes;
            Held<IMFMediaType> type;
            ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type), S_OK);
            ULONGLONG size = 0;
            type->GetUINT64(MF_MT_FRAME_SIZE, &size);
            width = static_cast<int>(size >> 32), height = static_cast<int>(size & 0xFFFFFFFF);
            continue;
        }
        if (sample == nullptr) break;
        // With 50 frames the divisions give 16 and 33, so frames 16 to 32 are the large ones and
        // the rest are 128 x 96.
        const int scale = frames >= DshowTest::FixtureFrames / 3 && frames < DshowTest::FixtureFrames * 2 / 3 ? 2 : 1;
        EXPECT_EQ(width, 128 * scale) << frames;
        EXPECT_EQ(height, 96 * scale) << frames;
        IMFMediaBuffer* buffer = nullptr;
        ASSERT_EQ(sample->GetBufferByIndex(0, &buffer), S_OK);
        BYTE* data = nullptr;
        DWORD length = 0;
        ASSERT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
        // Luma plus two quarter-size chroma planes is 3/2 of the area. Both sizes are multiples of
        // 16, so no padding is added: 18432 bytes for 128 x 96 and 73728 for 256 x 192.
        EXPECT_EQ(length, static_cast<DWORD>(width * height * 3 / 2)) << frames;
        // The check above does not stop the test, so a buffer too short for its luma must be kept
        // from being read past its end.
        if (length >= static_cast<DWORD>(width * height)) {
            // The mask compares the low six bits only, which count to 63 and so cover the 50
            // frames. Dividing the width by 128 moves the sampling points with the picture's
            // scale.
            EXPECT_EQ(IndexFromLuma(data, width, width / 128.0) & 63, frames);
        }
        buffer->Unlock();
        buffer->Release();
        sample->Release();
        ++frames;
    }
    EXPECT_EQ(frames, DshowTest::FixtureFrames);
    // One change into the large pictures and one back out.
    EXPECT_EQ(changes, 2);
}

// A tone whose channels go from two to one and back: every sample comes as
// the media type states it (two channels at 22050 Hz), the tone sounding in
// each third and lasting its two seconds.
TEST(Reader, SoundThatChangesItsChannelsMidwayComesAsItsTypeStates) {
    const std::string path = DshowTest::SwitchingFixture("channels.mp3");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make MPEG audio";
    Held<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader), S_OK);
    Held<IMFMediaType> type;
    ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &type), S_OK);
    UINT channels = 0, rate = 0;
    EXPECT_EQ(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels), S_OK);
    EXPECT_EQ(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate), S_OK);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 22050u);
    std::vector<int16_t> left;
    for (int guard = 0; guard < 1000; ++guard) {
        DWORD flags = 0;
        IMFSample* sample = nullptr;
        ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, nullptr, &sample), S_OK);
        // Unlike a new picture size, a change of channels is hidden from the caller: the reader
        // converts to the type it stated at the open and raises no flag.
        EXPECT_EQ(flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED, 0u);
        if (sample == nullptr) break;
        IMFMediaBuffer* buffer = nullptr;
        ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
        BYTE* data = nullptr;
        DWORD length = 0;
        ASSERT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
        EXPECT_EQ(length % 4, 0u);
        const auto* v = reinterpret_cast<const int16_t*>(data);
        // Values alternate between the two channels, so every second one is taken. The bound keeps
        // a whole pair in reach and also covers an empty buffer.
        for (DWORD i = 0; i + 1 < length / 2; i += 2) left.push_back(v[i]);
        buffer->Unlock();
        buffer->Release();
        sample->Release();
    }
    // Two seconds, and what the encoder pads each piece's last frame with.
    EXPECT_NEAR(static_cast<double>(left.size()), 44100, 4000);
    // Stops the test on too little sound, since the windows below reach up to index 36750 + 1000.
    ASSERT_GE(left.size(), 44100u);
    for (int third = 0; third < 3; ++third) {
        // The middle of each third: 7350, 22050 and 36750. The window of 1000 to either side stays
        // well away from the joins, where the encoder's padding lies.
        const size_t middle = 44100 * third / 3 + 44100 / 6;
        int peak = 0;
        for (size_t i = middle - 1000; i < middle + 1000; ++i) peak = std::max(peak, std::abs(int{left[i]}));
        EXPECT_GT(peak, 8000) << "third " << third;
    }
}

}  // namespace

// A bound on the decoders' blocks below what the H.264 decoder takes refuses
// the video stream; one of a few MiB reads it, and 0 restores the default.
TEST(Reader, ABlockBoundBelowADecodersNeedRefusesItsStream) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    // The bound outlives the test, so the destructor puts the default back on every way out, a
    // failed ASSERT included; later tests would otherwise run under the last bound set.
    struct Restore {
        ~Restore() { SetMediaLargestAllocation(0); }
    } restore;
    const struct {
        size_t bound;
        bool video;
    } cases[] = {{size_t{256} << 10, false}, {size_t{4} << 20, true}, {0, true}};
    for (const auto& c : cases) {
        SetMediaLargestAllocation(c.bound);
        Held<IMFSourceReader> reader;
        Held<IMFMediaType> type;
        // The refusal may show as a failed open or as a reader without a video stream, and either
        // counts. The second call runs only after a successful open, as the holder would be null
        // otherwise.
        const bool video = MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader) == S_OK &&
                           reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type) == S_OK;
        EXPECT_EQ(video, c.video) << c.bound;
    }
}

// The movie bound holds on the reader's road: a video stream of pictures
// past it is refused at the open, before any picture is decoded; at the
// bound, and with 0 back to the default, it reads. The default refuses a
// file of 8192 x 8192 pictures.
TEST(Reader, StreamsOfPicturesPastTheMovieBoundAreRefused) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    struct Restore {
        ~Restore() { SetMovieMaxPixels(0); }
    } restore;
    const int64_t pixels = int64_t{DshowTest::FixtureWidth} * DshowTest::FixtureHeight;
    // Opens the file anew on each call, so the result reflects the bound in force at that moment.
    const auto video = [](const std::string& file) {
        Held<IMFSourceReader> reader;
        Held<IMFMediaType> type;
        return MFCreateSourceReaderFromURL(Wide(file).c_str(), nullptr, &reader) == S_OK &&
               reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type) == S_OK;
    };
    // The bound itself is still allowed: one pixel fewer refuses the file, exactly its own area
    // reads it.
    const struct {
        int64_t bound;
        bool video;
    } cases[] = {{pixels - 1, false}, {pixels, true}, {0, true}};
    for (const auto& c : cases) {
        SetMovieMaxPixels(c.bound);
        EXPECT_EQ(video(path), c.video) << c.bound;
    }
    // The last case above has set the bound to 0, so the huge file meets the default here.
    const std::string huge = DshowTest::Fixture("huge.mp4");
    if (!huge.empty()) {
        EXPECT_FALSE(video(huge));
    }
}

// With the default bound, a small file of 8192 x 8192 pictures gives no
// picture: its first one fails at a block far above what a 2-D game's movie
// takes, instead of taking hundreds of MiB.
TEST(Reader, TheDefaultBlockBoundGivesNoHugePicture) {
    FIXTURE_OR_SKIP(path, "huge.mp4");
    Held<IMFSourceReader> reader;
    bool picture = false;
    // The test does not fix where the refusal happens: a failed open, a failed read and a read
    // without a sample all count as no picture.
    if (MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader) == S_OK) {
        DWORD flags = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        const HRESULT r = reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample);
        picture = r == S_OK && sample != nullptr;
        if (sample != nullptr) sample->Release();
    }
    EXPECT_FALSE(picture);
}

// A damaged MP4 whose tables claim far more entries than its bytes hold (a
// fuzz find): the open fails at once instead of zero-filling gigabytes.
TEST(Reader, TablesClaimingBillionsOfEntriesTakeNoHugeBlock) {
    const auto bytes = Bytes(std::string(VODOV_TEST_SOURCE_DIR) + "/corpus/reader/huge-tables.mp4");
    // Without this check a missing file would pass the test, as an empty stream takes no memory
    // either.
    ASSERT_FALSE(bytes.empty());
    rusage before{}, after{};
    // The resident size reported is the highest the process has reached, so the difference is how
    // far the open pushed that peak up. Linux counts it in KiB, which makes the limit 64 MiB.
    getrusage(RUSAGE_SELF, &before);
    IMFSourceReader* reader = nullptr;
    IMFByteStream* stream = new MemoryByteStream(bytes);
    // Either result is accepted; only the memory taken decides the test. A reader that did open is
    // still released before the measurement.
    if (MFCreateSourceReaderFromByteStream(stream, nullptr, &reader) == S_OK) reader->Release();
    stream->Release();
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";
}

namespace {

TEST(Reader, AStreamOutOfTheSelectionGivesNoSamples) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    Held<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(Wide(path).c_str(), nullptr, &reader), S_OK);
    // The second constant is the source reader's index for all streams at once.
    const DWORD video = MF_SOURCE_READER_FIRST_VIDEO_STREAM, all = 0xFFFFFFFEu;
    // The steps build on one another: each works on the same reader in the state the one before
    // left, so their order matters.
    const struct {
        const char* name;
        DWORD stream;
        BOOL selected;
        HRESULT read;
    } steps[] = {
        {"selected from the start", video, TRUE, S_OK},
        {"the video taken out", video, FALSE, MF_E_INVALIDREQUEST},
        {"the video put back", video, TRUE, S_OK},
        {"every stream taken out", all, FALSE, MF_E_INVALIDREQUEST},
        {"every stream put back", all, TRUE, S_OK},
    };
    bool first = true;
    for (const auto& step : steps) {
        // The first step changes nothing and so checks that the video is selected by default.
        if (!first) {
            ASSERT_EQ(reader->SetStreamSelection(step.stream, step.selected), S_OK) << step.name;
        }
        first = false;
        DWORD flags = 0, actual = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        EXPECT_EQ(reader->ReadSample(video, 0, &actual, &flags, &time, &sample), step.read) << step.name;
        // A sample has to come exactly when the read succeeds, so a refused read must leave the
        // pointer null and give the caller nothing to release.
        EXPECT_EQ(sample != nullptr, step.read == S_OK) << step.name;
        if (sample != nullptr) sample->Release();
    }
}

}  // namespace
