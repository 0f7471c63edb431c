// The decoders' own filter objects on the library's filter base classes: the
// sample grabber's type rule, callback and caller buffer, the WAVE writer's
// sample times and head, the media-framework byte stream over fakes of the
// framework's calls, and the graph path failing where the platform has no
// filter graph.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DecoderUtil.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/Windows/DxSoundConvertWinFilter.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Module.h"
#include "LogText.h"

using namespace VoDov;
using namespace Platform;

namespace {

using SoundTest::ReadLog;

// Builds a media type, with a format block only on request. The numbers agree with each other: 2
// channels * 16 bits / 8 = 4 bytes a frame, and 44100 * 4 = 176400 bytes a second.
D_CMediaType TypeOf(const GUID& major, const GUID& sub, bool waveFormat = false) {
    D_CMediaType t;
    t.majortype = major;
    t.subtype = sub;
    if (waveFormat) {
        WAVEFORMATEX f{};
        f.wFormatTag = 1, f.nChannels = 2, f.nSamplesPerSec = 44100, f.nAvgBytesPerSec = 176400;
        f.nBlockAlign = 4, f.wBitsPerSample = 16;
        t.formattype = FORMAT_WaveFormatEx;
        // Copies 16 bytes, which leaves out the structure's trailing `cbSize` field. The WAVE
        // writer test counts on this length for its 44-byte head.
        t.SetFormat(reinterpret_cast<const BYTE*>(&f), 16);
    }
    return t;
}

// A source with one output pin that offers one type and delivers by hand.
class TestSource : public D_CBaseFilter {
public:
    class Pin : public D_CBaseOutputPin {
    public:
        Pin(TestSource* source) : D_CBaseOutputPin("Test source pin", source, &source->lock, u"Out"), source_(source) {}
        // Only the major type and subtype are compared; the format block plays no part. S_FALSE
        // counts as a refusal, since it is not S_OK.
        HRESULT CheckMediaType(const D_CMediaType* t) override {
            return t->majortype == source_->type.majortype && t->subtype == source_->type.subtype ? S_OK : S_FALSE;
        }
        // Position 0 is the single offer, and the code for later positions ends the enumeration.
        HRESULT GetMediaType(int position, D_CMediaType* t) override {
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *t = source_->type;
            return S_OK;
        }
        // Asks for the count and size given to the source's constructor and passes the allocator's
        // answer on. An allocator that cannot hold that much thus makes the whole connection fail,
        // which the caller buffer test uses.
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* p) override {
            p->cBuffers = source_->buffers;
            p->cbBuffer = source_->bufferSize;
            // Fills in an alignment only when none was asked for. Overwriting one already set
            // would be refused by the grabber's allocator over a caller's buffer, which insists on
            // its own alignment.
            if (p->cbAlign == 0) p->cbAlign = 1;
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(p, &actual);
        }

    private:
        TestSource* source_;
    };

    TestSource(const D_CMediaType& offered, LONG buffers = 2, LONG bufferSize = 256)
        : D_CBaseFilter("Test source", &lock, GUID_NULL), type(offered), buffers(buffers), bufferSize(bufferSize),
          pin(this) {}
    int GetPinCount() override { return 1; }
    D_CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    // Fills a delivery buffer with `bytes` at the given times and delivers it.
    HRESULT Send(const std::vector<BYTE>& bytes, REFERENCE_TIME start, REFERENCE_TIME end) {
        IMediaSample* s = nullptr;
        // Works only once the pin's allocator is committed, so the tests commit it by hand before
        // the first `Send`.
        HRESULT r = pin.GetDeliveryBuffer(&s);
        if (r != S_OK) return r;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // Nothing checks the length here, so `bytes` must fit the delivery buffer, 256 bytes by
        // default. The largest block sent in these tests is 100.
        std::memcpy(p, bytes.data(), bytes.size());
        s->SetActualDataLength(static_cast<LONG>(bytes.size()));
        s->SetTime(&start, &end);
        r = pin.Deliver(s);
        // Gives up the source's own reference on success and failure alike. A sample kept back
        // would never return to the allocator, and with few buffers a later request could wait
        // forever.
        s->Release();
        return r;
    }

    // Declared ahead of the pin, which keeps the address of this lock: members are built in this
    // order and destroyed in reverse, so the lock outlives the pin.
    D_CCritSec lock;
    D_CMediaType type;
    LONG buffers, bufferSize;
    Pin pin;
};

// A sink whose input pin takes any type, keeps what it receives and is also
// the byte stream a file writer writes its head into.
class TestSink : public D_CBaseFilter {
public:
    class Pin : public D_CBaseInputPin, public IStream {
    public:
        explicit Pin(TestSink* sink) : D_CBaseInputPin("Test sink pin", sink, &sink->lock, u"In"), sink_(sink) {}
        D_DECLARE_IUNKNOWN
        HRESULT NonDelegatingQueryInterface(const IID& id, void** result) override {
            // Adds the byte stream to what the base pin offers. The cast picks the IStream part of
            // the object, whose address differs from that of the pin part.
            if (id == IID_IStream) return GetInterface(static_cast<IStream*>(this), result);
            return D_CBaseInputPin::NonDelegatingQueryInterface(id, result);
        }
        HRESULT CheckMediaType(const D_CMediaType*) override { return S_OK; }
        // Copies the bytes, since the sample's buffer goes back to the allocator for reuse after
        // delivery. The times are stored at the same index, so `received[i]` and `times[i]` belong
        // together.
        HRESULT Receive(IMediaSample* s) override {
            BYTE* p = nullptr;
            s->GetPointer(&p);
            sink_->received.emplace_back(p, p + s->GetActualDataLength());
            REFERENCE_TIME a = 0, b = 0;
            s->GetTime(&a, &b);
            sink_->times.push_back({a, b});
            return S_OK;
        }
        // Writes at the current position and grows the file only when the end is passed, so a head
        // can be written over earlier bytes. A gap left by seeking past the end is filled with
        // zeros.
        HRESULT Write(const void* data, DWORD length, DWORD* written) override {
            auto& f = sink_->file;
            if (f.size() < position_ + length) f.resize(position_ + length);
            std::memcpy(f.data() + position_, data, length);
            position_ += length;
            if (written != nullptr) *written = length;
            return S_OK;
        }
        // Supports seeking from the start only and refuses other origins. `move` is taken as not
        // negative, and `at` may be null.
        HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* at) override {
            if (origin != 0) return E_INVALIDARG;
            position_ = static_cast<size_t>(move);
            if (at != nullptr) *at = position_;
            return S_OK;
        }

    private:
        TestSink* sink_;
        size_t position_ = 0;
    };

    TestSink() : D_CBaseFilter("Test sink", &lock, GUID_NULL), pin(this) {}
    int GetPinCount() override { return 1; }
    D_CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    D_CCritSec lock;
    Pin pin;
    std::vector<std::vector<BYTE>> received;
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
    std::vector<BYTE> file;
};

// Takes the reference that the test gives back with its final `Release`. Filters on these base
// classes start with a count of zero, so without it a passing AddRef and Release during a
// connection could destroy the object.
template <class T>
T* Made(T* object) {
    object->AddRef();
    return object;
}

// Runs each pairing of accepted and offered type through a real pin connection. A null GUID works
// as a wildcard, for the whole type or for the subtype alone.
TEST(SampleGrabber, TheAcceptedTypeDecidesWhatConnects) {
    const GUID null = GUID_NULL;
    struct Case {
        const char* name;
        GUID acceptMajor, acceptSub;
        GUID offerMajor, offerSub;
        HRESULT result;
    } cases[] = {
        {"null accepts a byte stream", null, null, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, S_OK},
        {"audio/PCM takes PCM", MEDIATYPE_Audio, MEDIASUBTYPE_PCM, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, S_OK},
        {"audio/PCM refuses MPEG audio", MEDIATYPE_Audio, MEDIASUBTYPE_PCM, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio,
         VFW_E_TYPE_NOT_ACCEPTED},
        {"audio with any subtype takes MPEG audio", MEDIATYPE_Audio, null, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio,
         S_OK},
        {"audio refuses a byte stream", MEDIATYPE_Audio, null, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio,
         VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& c : cases) {
        // Starts as a failure so that S_OK below proves the create function wrote its result.
        HRESULT r = E_FAIL;
        D_CSampleGrabber* grabber = CreateSampleGrabberFilter(nullptr, &r);
        ASSERT_EQ(r, S_OK);
        // A null major type here means that no accept type is set at all, which tests the
        // grabber's default of taking anything.
        if (!(c.acceptMajor == null)) {
            const D_CMediaType accepted = TypeOf(c.acceptMajor, c.acceptSub);
            ASSERT_EQ(grabber->SetAcceptType(&accepted), S_OK);
        }
        AM_MEDIA_TYPE connected{};
        EXPECT_EQ(grabber->GetConnectedType(&connected), VFW_E_NOT_CONNECTED) << c.name;
        TestSource* source = Made(new TestSource(TypeOf(c.offerMajor, c.offerSub)));
        EXPECT_EQ(source->pin.Connect(grabber->GetPin(0), nullptr), c.result) << c.name;
        if (c.result == S_OK) {
            ASSERT_EQ(grabber->GetConnectedType(&connected), S_OK) << c.name;
            EXPECT_TRUE(connected.majortype == c.offerMajor && connected.subtype == c.offerSub) << c.name;
            // The type handed back may carry a format block that belongs to the caller, so it has
            // to be freed here.
            D_FreeMediaType(connected);
        } else {
            EXPECT_FALSE(grabber->GetPin(0)->IsConnected()) << c.name;
        }
        // Each pin keeps its own side of a connection, so both ends are disconnected before the
        // filters are released.
        source->pin.Disconnect();
        grabber->GetPin(0)->Disconnect();
        source->Release();
        grabber->Release();
    }
}

TEST(SampleGrabber, TheMemoryReaderFeedsItAByteStream) {
    std::vector<BYTE> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
    D_CMemStream* stream = CreateMemStream(bytes.data(), 1000, 0, 0xFFFFFFFFu);
    const D_CMediaType offered = TypeOf(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
    HRESULT r = E_FAIL;
    D_CMemReader* reader = CreateMemReaderFilter(stream, &offered, &r);
    ASSERT_EQ(r, S_OK);
    D_CSampleGrabber* grabber = CreateSampleGrabberFilter(nullptr, &r);
    ASSERT_EQ(reader->GetPin(0)->Connect(grabber->GetPin(0), nullptr), S_OK);
    // The reader's pin reads the stream through its pull interface.
    void* pull = nullptr;
    // Hands out a counted reference, which is why `async` is released before the pins are
    // disconnected.
    ASSERT_EQ(reader->GetPin(0)->QueryInterface(IID_IAsyncReader, &pull), S_OK);
    auto* async = static_cast<IAsyncReader*>(pull);
    LONGLONG total = 0, available = 0;
    ASSERT_EQ(async->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(available, 1000);
    BYTE got[16] = {};
    // 990 + 10 is exactly the length of 1000, so this is the last full read that can succeed.
    ASSERT_EQ(async->SyncRead(990, 10, got), S_OK);
    EXPECT_EQ(std::memcmp(got, bytes.data() + 990, 10), 0);
    // Only bytes 995 to 999 remain for a request of ten, and the short read is told by S_FALSE and
    // not by an error code.
    EXPECT_EQ(async->SyncRead(995, 10, got), S_FALSE) << "five bytes are left";
    // One past the length is refused; the stream holds 1000 bytes.
    EXPECT_EQ(stream->SetPointer(1001), S_FALSE);
    async->Release();
    reader->GetPin(0)->Disconnect();
    grabber->GetPin(0)->Disconnect();
    grabber->Release();
    reader->Release();
    // The stream belongs to the test. It goes last, because the reader was made over it and may
    // use it until released.
    delete stream;
}

struct CallbackLog {
    std::vector<std::vector<BYTE>> samples;
    std::vector<REFERENCE_TIME> starts, ends;
    std::vector<BOOL> typeChanged;
    // What `Record` returns for each sample. A test can change it between two sends to have the
    // next sample dropped.
    HRESULT answer = S_OK;
};

// The context pointer must be a `CallbackLog` that lives as long as the callback is set. The data
// is copied, because the sample is only lent for the length of the call.
HRESULT Record(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end, BOOL typeChanged, void* context) {
    auto* log = static_cast<CallbackLog*>(context);
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    log->samples.emplace_back(p, p + sample->GetActualDataLength());
    log->starts.push_back(*start);
    log->ends.push_back(*end);
    log->typeChanged.push_back(typeChanged);
    return log->answer;
}

TEST(SampleGrabber, TheCallbackSeesEachSampleAtSegmentTimesAndPassesItOn) {
    HRESULT r = E_FAIL;
    D_CSampleGrabber* grabber = CreateSampleGrabberFilter(nullptr, &r);
    const D_CMediaType pcm = TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true);
    grabber->SetAcceptType(&pcm);
    CallbackLog log;
    ASSERT_EQ(grabber->SetSampleCallback(Record, &log), S_OK);
    TestSource* source = Made(new TestSource(pcm));
    TestSink* sink = Made(new TestSink());
    ASSERT_EQ(source->pin.Connect(grabber->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(grabber->GetPin(1)->Connect(&sink->pin, nullptr), S_OK);
    ASSERT_EQ(grabber->Pause(), S_OK);
    // The source itself is never paused or run, so its allocator has to be committed by hand
    // before buffers can be had from it.
    ASSERT_EQ(source->pin.PeekAllocator()->Commit(), S_OK);
    // The segment start is added to each sample's own times: the first sample is sent at 100 to
    // 200 and reaches the callback as 1100 to 1200.
    grabber->GetPin(0)->NewSegment(1000, 5000, 1.0);

    const std::vector<BYTE> first(64, 0x11), second(32, 0x22), third(16, 0x33);
    ASSERT_EQ(source->Send(first, 100, 200), S_OK);
    ASSERT_EQ(source->Send(second, 200, 300), S_OK);
    log.answer = S_FALSE;  // the callback drops this one
    // The source still gets S_OK for the dropped sample. The drop is a matter between the callback
    // and the grabber and must not look like a delivery failure upstream.
    ASSERT_EQ(source->Send(third, 300, 400), S_OK);

    ASSERT_EQ(log.samples.size(), 3u);
    EXPECT_EQ(log.samples[0], first);
    EXPECT_EQ(log.samples[1], second);
    EXPECT_EQ(log.starts, (std::vector<REFERENCE_TIME>{1100, 1200, 1300}));
    EXPECT_EQ(log.ends, (std::vector<REFERENCE_TIME>{1200, 1300, 1400}));
    // Only the first sample is reported with a changed type; the later ones carry on with the same
    // type.
    EXPECT_EQ(log.typeChanged, (std::vector<BOOL>{TRUE, FALSE, FALSE}));
    ASSERT_EQ(sink->received.size(), 2u) << "the dropped sample goes no further";
    EXPECT_EQ(sink->received[0], first);
    EXPECT_EQ(sink->received[1], second);

    // The filter has to be stopped first, because pins refuse to disconnect while it is active.
    grabber->Stop();
    source->pin.Disconnect();
    grabber->GetPin(0)->Disconnect();
    grabber->GetPin(1)->Disconnect();
    sink->pin.Disconnect();
    source->Release();
    sink->Release();
    grabber->Release();
}

TEST(SampleGrabber, ACallersBufferHoldsItsSamples) {
    HRESULT r = E_FAIL;
    const D_CMediaType pcm = TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true);
    // Room for two blocks of 64 bytes plus 16 spare, so the blocks still fit after the start is
    // moved up to a 16-byte boundary, which takes 15 bytes at most.
    std::vector<BYTE> buffer(2 * 64 + 16);
    const D_GrabberBufferDescription description{1, 2, 64, 16};
    {
        D_CSampleGrabber* grabber = CreateSampleGrabberFilter(nullptr, &r);
        // Differs from the good description in its first field only, so the refusal can be put
        // down to that field.
        const D_GrabberBufferDescription wrongKind{2, 2, 64, 16};
        EXPECT_EQ(grabber->SetOutputBuffer(&wrongKind, buffer.data()), E_INVALIDARG);
        EXPECT_EQ(grabber->SetOutputBuffer(&description, nullptr), E_INVALIDARG);
        ASSERT_EQ(grabber->SetOutputBuffer(&description, buffer.data()), S_OK);
        // The pin's allocator takes only the caller's alignment and sizes that fit.
        IMemAllocator* allocator = nullptr;
        ASSERT_EQ(static_cast<D_CBaseInputPin*>(grabber->GetPin(0))->GetAllocator(&allocator), S_OK);
        // Asks for one buffer of 32 bytes with alignment 4. Count and size would fit, so the
        // alignment is the only reason left for a refusal.
        ALLOCATOR_PROPERTIES ask{1, 32, 4, 0}, got{};
        EXPECT_EQ(allocator->SetProperties(&ask, &got), VFW_E_BADALIGN);
        ask.cbAlign = 16;
        ASSERT_EQ(allocator->SetProperties(&ask, &got), S_OK);
        // The request was for 1 buffer of 32 bytes, but the answer gives the caller's own layout
        // of 2 buffers of 64. Whoever asks must go by the returned values.
        EXPECT_EQ(got.cBuffers, 2);
        EXPECT_EQ(got.cbBuffer, 64);
        // One byte more than a block of the caller's buffer holds.
        ask.cbBuffer = 65;
        EXPECT_NE(allocator->SetProperties(&ask, &got), S_OK);
        allocator->Release();

        TestSource* source = Made(new TestSource(pcm, 1, 32));
        ASSERT_EQ(source->pin.Connect(grabber->GetPin(0), nullptr), S_OK);
        EXPECT_EQ(grabber->SetOutputBuffer(&description, buffer.data()), E_INVALIDARG) << "only while unconnected";
        ASSERT_EQ(source->pin.PeekAllocator()->Commit(), S_OK);
        IMediaSample* sample = nullptr;
        ASSERT_EQ(source->pin.GetDeliveryBuffer(&sample), S_OK);
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        // Together these checks show that the sample lies inside the caller's memory, with a full
        // 64-byte block before its end, and starts on the 16-byte boundary.
        EXPECT_GE(p, buffer.data());
        EXPECT_LE(p + 64, buffer.data() + buffer.size());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // Returned before disconnecting, so that no sample is still out when the allocator is let
        // go.
        sample->Release();
        source->pin.Disconnect();
        grabber->GetPin(0)->Disconnect();
        source->Release();
        grabber->Release();
    }
    {
        // A source that wants more than the caller's buffer holds cannot connect.
        D_CSampleGrabber* grabber = CreateSampleGrabberFilter(nullptr, &r);
        ASSERT_EQ(grabber->SetOutputBuffer(&description, buffer.data()), S_OK);
        // 256 bytes against blocks of 64: the allocator refuses the size, `DecideBufferSize`
        // passes the refusal on, and the connection fails.
        TestSource* source = Made(new TestSource(pcm, 1, 256));
        EXPECT_NE(source->pin.Connect(grabber->GetPin(0), nullptr), S_OK);
        source->Release();
        grabber->Release();
    }
}

TEST(WavDest, SamplesAreNumberedByFileBytesAndTheHeadIsWrittenAtTheEnd) {
    HRESULT r = E_FAIL;
    D_CWavDestFilter* wav = CreateWavDestFilter(nullptr, &r);
    ASSERT_EQ(r, S_OK);
    // Only a wave-format input connects.
    TestSource* stream = Made(new TestSource(TypeOf(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio)));
    EXPECT_EQ(stream->pin.Connect(wav->GetPin(0), nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    stream->Release();

    const D_CMediaType pcm = TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true);
    TestSource* source = Made(new TestSource(pcm));
    TestSink* sink = Made(new TestSink());
    ASSERT_EQ(source->pin.Connect(wav->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(wav->GetPin(1)->Connect(&sink->pin, nullptr), S_OK);
    // The output is typed as a WAVE byte stream whatever PCM format came in, since what follows
    // the writer sees a file and not audio.
    EXPECT_TRUE(sink->pin.CurrentMediaType().majortype == MEDIATYPE_Stream &&
                sink->pin.CurrentMediaType().subtype == MEDIASUBTYPE_WAVE);
    ASSERT_EQ(wav->Pause(), S_OK);
    ASSERT_EQ(source->pin.PeekAllocator()->Commit(), S_OK);
    // 16 bytes of format plus 28 of fixed parts: 12 for "RIFF", the size and "WAVE", 8 for the
    // "fmt " chunk's head and 8 for the "data" chunk's head.
    EXPECT_EQ(wav->headerSize, 16u + 28u);

    std::vector<BYTE> a(100), b(50);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<BYTE>(i);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(200 - i);
    ASSERT_EQ(source->Send(a, 0, 10), S_OK);
    ASSERT_EQ(source->Send(b, 10, 20), S_OK);
    ASSERT_EQ(sink->received.size(), 2u);
    EXPECT_EQ(sink->received[0], a);
    EXPECT_EQ(sink->received[1], b);
    // The writer replaces the incoming times with byte positions in the file. The first 100 bytes
    // follow the 44-byte head and get 44 to 144; the next 50 get 144 to 194, although they were
    // sent with 10 to 20.
    EXPECT_EQ(sink->times[0], (std::pair<REFERENCE_TIME, REFERENCE_TIME>{44, 144}));
    EXPECT_EQ(sink->times[1], (std::pair<REFERENCE_TIME, REFERENCE_TIME>{144, 194}));
    EXPECT_EQ(wav->dataWritten, 150u);

    // The data size is known only now, so the head is written on stopping, through the sink pin's
    // IStream.
    ASSERT_EQ(wav->Stop(), S_OK);
    // Just the head: the sink keeps delivered samples in `received`, and only stream writes reach
    // `file`.
    ASSERT_EQ(sink->file.size(), 44u);
    // Copies the four bytes out, so the offset needs no alignment.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, sink->file.data() + at, 4);
        return v;
    };
    EXPECT_EQ(std::string(sink->file.begin(), sink->file.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 150 + 44 - 8 = 186.
    EXPECT_EQ(u32(4), 150u + 44u - 8u);
    EXPECT_EQ(std::string(sink->file.begin() + 8, sink->file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(std::memcmp(sink->file.data() + 20, pcm.pbFormat, 16), 0);
    EXPECT_EQ(std::string(sink->file.begin() + 36, sink->file.begin() + 40), "data");
    EXPECT_EQ(u32(40), 150u);

    source->pin.Disconnect();
    wav->GetPin(0)->Disconnect();
    wav->GetPin(1)->Disconnect();
    sink->pin.Disconnect();
    source->Release();
    sink->Release();
    wav->Release();
}

// ---- The byte stream over the framework's own calls ------------------------------

// Hides the framework's two libraries for a scope (the registry's seam) and
// reloads the entry-point table each way.
class HiddenFramework {
public:
    HiddenFramework() { Set(true); }
    // Runs on every way out of the scope, including an early return from a failed ASSERT, so later
    // tests find the framework again.
    ~HiddenFramework() { Set(false); }

private:
    // The order is what makes hiding work: the table is released first, then the libraries are
    // hidden or shown, and only the reload looks the entry points up under the new setting.
    static void Set(bool hidden) {
        ReleaseWinAPITable();
        SetLibraryHidden("Mfplat.dll", hidden);
        SetLibraryHidden("Mfreadwrite.dll", hidden);
        LoadWinAPITable();
    }
};

class WaitingCallback : public IMFAsyncCallback {
public:
    HRESULT QueryInterface(const IID&, void** result) override {
        *result = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers without counting: the one instance is a static object, so no release may ever
    // delete it.
    DWORD AddRef() override { return 2; }
    DWORD Release() override { return 1; }
    // Called from the stream's thread while the test waits, so `done` is only touched under the
    // mutex.
    HRESULT Invoke(IMFAsyncResult* result) override {
        std::lock_guard<std::mutex> lock(mutex);
        done = result;
        ready.notify_all();
        return S_OK;
    }
    // Returns at once if the callback has already come, since the predicate is checked before
    // sleeping. After ten seconds without one it returns null, so a lost callback fails the test
    // and does not hang it. Clearing `done` makes the next call wait for a new result.
    IMFAsyncResult* Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait_for(lock, std::chrono::seconds(10), [this] { return done != nullptr; });
        IMFAsyncResult* r = done;
        done = nullptr;
        return r;
    }
    std::mutex mutex;
    std::condition_variable ready;
    IMFAsyncResult* done = nullptr;
};

class ByteStream : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWinAPITable();
        // Without the framework's entry points no stream could be made, so the fixture stops here
        // with a clear failure.
        ASSERT_NE(WinAPI.MFCreateAsyncResultFunc, nullptr);
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(i * 13 + 1);
        memory_ = CreateMemoryStream(bytes_.data(), static_cast<int32_t>(bytes_.size()));
        // The record's address serves as the stream handle that the memory stream's routines take.
        handle_ = reinterpret_cast<StreamHandle>(memory_);
        stream = CreateSoundConvertMFByteStream(&Routines(), handle_, static_cast<LONGLONG>(bytes_.size()));
        // No thread is started here: the first asynchronous read starts it.
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override {
        // The byte stream reads through the handle, so it is released before the handle is closed.
        // It can be null when SetUp stopped early.
        if (stream != nullptr) stream->Release();
        GetMemoryStreamFunctions()->Close(handle_);
    }
    static const StreamRoutines& Routines() { return *GetMemoryStreamFunctions(); }

    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(3000);
    MemoryStreamRecord* memory_ = nullptr;
    StreamHandle handle_ = 0;
    D_SoundConvertMFByteStream* stream = nullptr;
};

TEST_F(ByteStream, AnAsynchronousReadIsAnsweredOnItsThreadAndASecondOneWaits) {
    DWORD caps = 0;
    ASSERT_EQ(stream->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 5u);
    ASSERT_EQ(stream->SetCurrentPosition(1000), S_OK);
    // The framework's results hold the callback, and the stream's thread may
    // drop the last of them after the test's end.
    static WaitingCallback callback;
    std::vector<BYTE> got(500);
    ASSERT_EQ(stream->BeginRead(got.data(), 500, &callback, nullptr), S_OK);
    std::vector<BYTE> other(10);
    // The first read counts as pending until `EndRead`, even if its thread has already finished
    // it. The refusal therefore does not depend on timing.
    EXPECT_EQ(stream->BeginRead(other.data(), 10, &callback, nullptr), E_FAIL) << "one read at a time";
    DWORD plain = 0;
    EXPECT_EQ(stream->Read(other.data(), 10, &plain), E_FAIL) << "no plain read while one is pending";
    IMFAsyncResult* result = callback.Wait();
    ASSERT_NE(result, nullptr);
    DWORD count = 0;
    ASSERT_EQ(stream->EndRead(result, &count), S_OK);
    EXPECT_EQ(count, 500u);
    EXPECT_EQ(std::memcmp(got.data(), bytes_.data() + 1000, 500), 0);
    // A result can be ended once only; the second call finds no read pending.
    EXPECT_EQ(stream->EndRead(result, &count), E_FAIL) << "the read was ended";
    // Then the next one goes through.
    ASSERT_EQ(stream->BeginRead(other.data(), 10, &callback, nullptr), S_OK);
    result = callback.Wait();
    ASSERT_EQ(stream->EndRead(result, &count), S_OK);
    // The first read moved the position from 1000 to 1500, and the two refused reads in between
    // did not move it.
    EXPECT_EQ(std::memcmp(other.data(), bytes_.data() + 1500, 10), 0);
}

TEST_F(ByteStream, SeeksFromTheStartOrHereAndTheEndIsExact) {
    ULONGLONG at = 0;
    // Only the start and the current position are valid origins; any other value is refused.
    EXPECT_EQ(stream->Seek(static_cast<MFBYTESTREAM_SEEK_ORIGIN>(2), 0, 0, &at), E_INVALIDARG);
    ASSERT_EQ(stream->Seek(msoBegin, 2990, 0, &at), S_OK);
    EXPECT_EQ(at, 2990u);
    BOOL end = TRUE;
    ASSERT_EQ(stream->IsEndOfStream(&end), S_OK);
    EXPECT_FALSE(end);
    // Relative to the 2990 set before: 2990 + 10 = 3000, exactly the length. Reaching the end is
    // allowed, and the end is reported there without a read having to fail first.
    ASSERT_EQ(stream->Seek(msoCurrent, 10, 0, &at), S_OK);
    EXPECT_EQ(at, 3000u);
    ASSERT_EQ(stream->IsEndOfStream(&end), S_OK);
    EXPECT_TRUE(end);
    ULONGLONG length = 0;
    ASSERT_EQ(stream->GetLength(&length), S_OK);
    EXPECT_EQ(length, 3000u);
    // The stream has a fixed length, taken from its source.
    EXPECT_EQ(stream->SetLength(5), E_NOTIMPL);
}

TEST(ByteStreamAbsent, WithoutTheFrameworkTheStreamIsNotMade) {
    EnsureWinAPITable();
    // Hides the libraries only after the table was loaded once, and restores them when the test
    // ends.
    HiddenFramework hidden;
    ASSERT_EQ(WinAPI.MFCreateAttributesFunc, nullptr);
    std::vector<uint8_t> bytes(10);
    MemoryStreamRecord* memory = CreateMemoryStream(bytes.data(), 10);
    const auto handle = reinterpret_cast<StreamHandle>(memory);
    EXPECT_EQ(CreateSoundConvertMFByteStream(GetMemoryStreamFunctions(), handle, 10), nullptr);
    // No stream was made, so the handle still has to be closed here.
    GetMemoryStreamFunctions()->Close(handle);
}

// With the compression manager's decoders off, an MP3 reaches the filter
// graph, which fails at its null renderer, and the media framework, which
// is not there.
TEST(GraphDecoders, TheGraphFailsAtItsNullRendererAndTheFrameworkIsAbsent) {
    std::vector<uint8_t> file(4096, 0);
    // Only the first four bytes are set; the rest of the file stays zero.
    file[0] = 0xFF, file[1] = 0xFB, file[2] = 0x90, file[3] = 0x64;
    HiddenFramework hidden;
    const std::string before = ReadLog();
    // Turns off the decoders that would come first, leaving just the filter graph and the media
    // framework to try the file.
    SoundTest::MemoryDecoder d(file, SOUND_DISABLE_WAVE | SOUND_DISABLE_OGGVORBIS | SOUND_DISABLE_OPUS |
                                         SOUND_DISABLE_ACM | SOUND_DISABLE_MP3_ACM);
    EXPECT_FALSE(d.Opened());
    const std::string added = ReadLog().substr(before.size());
    EXPECT_NE(added.find("MP3変換用 NullRender の作成に失敗しました"), std::string::npos) << added;
    // The graph's own decoder off: nothing is logged.
    const std::string before2 = ReadLog();
    SoundTest::MemoryDecoder quiet(file, SOUND_DISABLE_WAVE | SOUND_DISABLE_OGGVORBIS | SOUND_DISABLE_OPUS |
                                             SOUND_DISABLE_ACM | SOUND_DISABLE_MP3_ACM | SOUND_DISABLE_MP3_DSHOW);
    // With the graph off too, the absent framework is all that is left. Opening still fails, and
    // the unchanged log length shows that this happens without a message.
    EXPECT_FALSE(quiet.Opened());
    EXPECT_EQ(ReadLog().size(), before2.size());
}

}  // namespace
