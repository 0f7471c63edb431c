/*
 * Serves media framework calls from memory, so that a test controls what a player reads.
 * MemoryByteStream hands out a byte vector through a movable position. The fake reader works from
 * a FakeMovie record the test owns: seeks and reads move its nextFrame and update its counters,
 * and each picture read becomes a sample holding one buffer. Reader, samples and buffers count
 * themselves in the record's live field, so a test can see whether the player released them all.
 */
#include "MfSupport.h"

#include <cstring>
#include <new>

#include "Source/Platform/MediaFoundation.h"

namespace MfTest {

HRESULT MemoryByteStream::QueryInterface(const IID& id, void** result) {
    *result = nullptr;
    if (id == IID_IMFByteStream || id == IID_IUnknown) {
        *result = static_cast<IMFByteStream*>(this);
        // The caller receives a reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}
// The count starts at one for the creator. It is copied to a local because the member is gone
// after the delete.
DWORD MemoryByteStream::Release() {
    const DWORD left = --references_;
    if (left == 0) delete this;
    return left;
}
HRESULT MemoryByteStream::GetCapabilities(DWORD* capabilities) {
    *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
    return S_OK;
}
HRESULT MemoryByteStream::GetLength(ULONGLONG* length) {
    *length = bytes_.size();
    return S_OK;
}
HRESULT MemoryByteStream::GetCurrentPosition(ULONGLONG* position) {
    *position = position_;
    return S_OK;
}
// A position past the end is accepted: IsEndOfStream then says TRUE and Read gives 0 bytes.
HRESULT MemoryByteStream::SetCurrentPosition(ULONGLONG position) {
    position_ = position;
    return S_OK;
}
HRESULT MemoryByteStream::IsEndOfStream(BOOL* end) {
    *end = position_ >= bytes_.size() ? TRUE : FALSE;
    return S_OK;
}
// A read that meets the end succeeds with fewer bytes: with 10 bytes, position 8 and length 4, it
// copies 2 and leaves the position at 10.
HRESULT MemoryByteStream::Read(BYTE* buffer, DWORD length, DWORD* read) {
    // Compared before subtracting, since the unsigned difference would wrap for a position past
    // the end.
    const uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const DWORD n = static_cast<DWORD>(left < length ? left : length);
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    *read = n;
    return S_OK;
}
// An origin other than msoBegin counts from the current position. A target below 0 fails and
// leaves the position as it was; one past the end is allowed.
HRESULT MemoryByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD, ULONGLONG* position) {
    const int64_t base = origin == msoBegin ? 0 : static_cast<int64_t>(position_);
    if (base + offset < 0) return E_INVALIDARG;
    position_ = static_cast<uint64_t>(base + offset);
    if (position != nullptr) *position = position_;
    return S_OK;
}

namespace {

// Reference counting shared by the fakes. An object is born with one reference, which belongs to
// whoever created it.
template <class Interface>
class FakeObject : public Interface {
public:
    explicit FakeObject(FakeMovie* movie) : movie_(movie) { ++movie_->live; }
    HRESULT QueryInterface(const IID&, void** result) override {
        *result = nullptr;
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return ++references_; }
    DWORD Release() override {
        const DWORD left = --references_;
        if (left == 0) {
            // Must come before the delete, because movie_ is a member of the object being
            // destroyed.
            --movie_->live;
            delete this;
        }
        return left;
    }

protected:
    // Virtual so that the delete in Release also runs the derived destructor, where a sample lets
    // go of its buffer.
    virtual ~FakeObject() = default;
    FakeMovie* movie_;

private:
    DWORD references_ = 1;
};

class FakeBuffer final : public FakeObject<IMFMediaBuffer> {
public:
    FakeBuffer(FakeMovie* movie, std::vector<uint8_t> bytes) : FakeObject(movie), bytes_(std::move(bytes)) {}
    HRESULT Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
        // An empty buffer still hands out a pointer, of nothing readable.
        *buffer = bytes_.empty() ? reinterpret_cast<BYTE*>(this) : bytes_.data();
        if (maxLength != nullptr) *maxLength = static_cast<DWORD>(bytes_.size());
        if (currentLength != nullptr) *currentLength = static_cast<DWORD>(bytes_.size());
        return S_OK;
    }
    // Lock hands out the vector's own storage, so there is nothing to copy back.
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetCurrentLength(DWORD* length) override {
        *length = static_cast<DWORD>(bytes_.size());
        return S_OK;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Takes over the creator's reference to the buffer without adding one, and gives it up in the
// destructor.
class FakeSample final : public FakeObject<IMFSample> {
public:
    FakeSample(FakeMovie* movie, IMFMediaBuffer* buffer, LONGLONG time)
        : FakeObject(movie), buffer_(buffer), time_(time) {}
    HRESULT GetSampleTime(LONGLONG* time) override {
        *time = time_;
        return S_OK;
    }
    HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override { return GetBufferByIndex(0, buffer); }
    // The index is ignored, as there is one buffer. The caller gets its own reference, so the
    // buffer can outlive the sample.
    HRESULT GetBufferByIndex(DWORD, IMFMediaBuffer** buffer) override {
        buffer_->AddRef();
        *buffer = buffer_;
        return S_OK;
    }

private:
    ~FakeSample() override { buffer_->Release(); }
    IMFMediaBuffer* buffer_;
    LONGLONG time_;
};

// Rounds v up to a multiple of m, for v of 0 or more: Up(33, 16) is 48 / 16 * 16 = 48.
int64_t Up(int64_t v, int64_t m) { return (v + m - 1) / m * m; }

class FakeReader final : public FakeObject<IMFSourceReader> {
public:
    using FakeObject::FakeObject;
    HRESULT SetStreamSelection(DWORD, BOOL) override { return S_OK; }
    HRESULT GetCurrentMediaType(DWORD, IMFMediaType** type) override {
        if (MFCreateMediaType(type) != S_OK) return E_FAIL;
        // Each pair is packed into 64 bits, width or numerator in the upper half and height or
        // denominator in the lower.
        const FakeMovie& m = *movie_;
        (*type)->SetUINT64(MF_MT_FRAME_SIZE, (ULONGLONG(uint32_t(m.width)) << 32) | uint32_t(m.height));
        (*type)->SetUINT64(MF_MT_FRAME_RATE,
                           (ULONGLONG(uint32_t(m.rateNumerator)) << 32) | uint32_t(m.rateDenominator));
        (*type)->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, (ULONGLONG{1} << 32) | 1);
        return S_OK;
    }
    HRESULT SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return S_OK; }
    // The division rounds down to a frame: 3000000 / 333333 gives frame 9. A position past the
    // duration is accepted, and the next read reports the end.
    HRESULT SetCurrentPosition(const GUID&, LONGLONG position) override {
        ++movie_->positions;
        movie_->lastPosition = position;
        movie_->nextFrame = static_cast<int>(position / movie_->frameTime);
        return S_OK;
    }
    HRESULT ReadSample(DWORD, DWORD, DWORD*, DWORD* flags, LONGLONG* time, IMFSample** sample) override {
        FakeMovie& m = *movie_;
        ++m.reads;
        *flags = 0;
        *sample = nullptr;
        // nextFrame stays put, so the following read delivers the frame held back here; clearing
        // the field makes the change happen once.
        if (m.nextFrame == m.typeChangeBefore) {
            m.typeChangeBefore = -1;
            *flags = MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED;
            return S_OK;
        }
        const int frame = m.nextFrame++;
        // A frame is delivered if it starts before the duration: with the defaults frame 60 starts
        // at 19999980, below 20000000, and frame 61 ends the stream.
        if (static_cast<int64_t>(frame) * m.frameTime >= m.duration) {
            *flags = MF_SOURCE_READERF_ENDOFSTREAM;
            return S_OK;
        }
        // Chroma sides are halved rounding up, so a width of 641 gives 321.
        const int64_t w2 = (m.width + 1) / 2, h2 = (m.height + 1) / 2;
        // The default length is one luma plane and two chroma planes with padded sides: 66 x 34
        // gives 80 * 64 + 2 * 40 * 32 = 7680 bytes.
        const uint32_t length = m.bufferLength != 0
                                    ? m.bufferLength
                                    : static_cast<uint32_t>(Up(m.width, 16) * Up(m.height, 32) +
                                                            2 * Up(w2, 8) * Up(h2, 16));
        std::vector<uint8_t> bytes(length, 0);
        if (m.fill) m.fill(frame, bytes);
        // The buffer's first reference passes to the sample, so it is not released here.
        auto* buffer = new FakeBuffer(movie_, std::move(bytes));
        *time = frame == 0 ? m.firstTime : static_cast<int64_t>(frame) * m.frameTime;
        *sample = new FakeSample(movie_, buffer, *time);
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* duration) override {
        *duration = movie_->duration;
        return S_OK;
    }
    // Its one stream is the pictures'.
    HRESULT GetStreamDuration(DWORD stream, LONGLONG* duration) override {
        *duration = 0;
        if (stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM) return MF_E_INVALIDSTREAMNUMBER;
        *duration = movie_->duration;
        return S_OK;
    }
    // Whatever attribute is asked for, the answer is the duration.
    HRESULT GetPresentationAttribute(DWORD, const GUID&, PROPVARIANT* value) override {
        value->vt = VT_UI8;
        value->hVal = movie_->duration;
        return S_OK;
    }
};

}  // namespace

IMFSourceReader* MakeFakeReader(FakeMovie* movie) { return new FakeReader(movie); }

}  // namespace MfTest
