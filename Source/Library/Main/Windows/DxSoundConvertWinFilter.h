// The sound decoders' own filter-graph and media-framework objects: a memory
// stream with its reader filter that feed a graph from a file image, a
// sample grabber that hands decoded samples to a callback, a WAVE-writing
// transform, and a media-framework byte stream over the library's stream
// routines that answers asynchronous reads on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/Windows/DxUseCStrmBaseFilter.h"

namespace VoDov {

// Serves a memory block as an asynchronous stream. The block comes in as a plain pointer with a
// length and the class declares no destructor, so whoever made the block keeps it readable for as
// long as a reader may still ask for bytes.
class D_CMemStream : public D_CAsyncStream {
public:
    // bytesPerMs: the simulated arrival rate; the largest value means none.
    D_CMemStream(Platform::BYTE* data, Platform::LONGLONG length, Platform::DWORD bytesPerMs);
    Platform::HRESULT SetPointer(Platform::LONGLONG position) override;
    Platform::HRESULT Read(Platform::BYTE* buffer, Platform::DWORD count, Platform::BOOL align,
                           Platform::DWORD* read) override;
    Platform::LONGLONG Size(Platform::LONGLONG* available) override;
    // An alignment of 1 lets a read start at any byte and have any length.
    Platform::DWORD Alignment() override { return 1; }
    void Lock() override { lock_.Lock(); }
    void Unlock() override { lock_.Unlock(); }

private:
    D_CCritSec lock_;
    Platform::BYTE* data;
    Platform::LONGLONG length;
    Platform::LONGLONG position = 0;
    Platform::DWORD bytesPerMs;
    uint32_t startTime;
};

class D_CMemReader : public D_CAsyncReader {
public:
    D_CMemReader(D_CMemStream* stream, const Platform::AM_MEDIA_TYPE* type);
};

// The grabber's callback: the sample, its start and end times (with the
// segment start added), whether the media type changed since the last call,
// and the context; its answer is the transform's.
using D_GrabberCallback = Platform::HRESULT (*)(Platform::IMediaSample* sample, Platform::REFERENCE_TIME* start,
                                                Platform::REFERENCE_TIME* end, Platform::BOOL typeChanged,
                                                void* context);

// The caller's buffer for the grabber's samples (16 bytes): kind 1, the
// number of samples, each sample's size and the alignment of each slice.
struct D_GrabberBufferDescription {
    int32_t kind;
    int32_t count;
    int32_t size;
    int32_t alignment;
};

// The calls an application makes on the grabber beyond the filter interfaces. Their order here is
// their order in the virtual table, so a changed order or signature needs a new identifier below.
class D_IGrabberSample : public Platform::IUnknown {
public:
    virtual Platform::HRESULT SetAcceptType(const Platform::AM_MEDIA_TYPE* type) = 0;
    virtual Platform::HRESULT GetConnectedType(Platform::AM_MEDIA_TYPE* type) = 0;
    virtual Platform::HRESULT SetSampleCallback(D_GrabberCallback callback, void* context) = 0;
    virtual Platform::HRESULT SetOutputBuffer(const D_GrabberBufferDescription* description, Platform::BYTE* data) = 0;

protected:
    // Protected and not virtual: a grabber cannot be deleted through this interface, so a holder
    // gives it up with Release.
    ~D_IGrabberSample() = default;
};
inline constexpr Platform::IID IID_D_IGrabberSample = {
    0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};

class D_CSampleGrabber;

// An allocator whose samples lie in the caller's memory. It replaces the steps in which a memory
// allocator settles sizes, obtains storage and gives it back, because here the description fixes
// the sizes and the storage already exists.
class D_CSampleGrabberAllocator : public D_CMemAllocator {
public:
    D_CSampleGrabberAllocator(const D_GrabberBufferDescription& description, Platform::BYTE* data);
    Platform::HRESULT SetProperties(Platform::ALLOCATOR_PROPERTIES* request,
                                    Platform::ALLOCATOR_PROPERTIES* actual) override;

protected:
    Platform::HRESULT Alloc() override;
    void Free() override;

private:
    // Kept by value, so the caller's description may go away after construction. data_ is a bare
    // pointer, and the memory behind it has to last as long as samples from this allocator are in
    // use.
    D_GrabberBufferDescription description_;
    Platform::BYTE* data_;
};

class D_CSampleGrabberInPin : public D_CTransInPlaceInputPin {
public:
    explicit D_CSampleGrabberInPin(D_CSampleGrabber* grabber);
    ~D_CSampleGrabberInPin() override;
    Platform::HRESULT EnumMediaTypes(Platform::IEnumMediaTypes** types) override;
    Platform::HRESULT GetMediaType(int position, D_CMediaType* type) override;
    Platform::HRESULT SetMediaType(const D_CMediaType* type) override;
    Platform::HRESULT GetAllocator(Platform::IMemAllocator** allocator) override;
    Platform::HRESULT NotifyAllocator(Platform::IMemAllocator* allocator, Platform::BOOL readOnly) override;
    Platform::HRESULT GetAllocatorRequirements(Platform::ALLOCATOR_PROPERTIES* properties) override;
    Platform::HRESULT SetDeliveryBuffer(const D_GrabberBufferDescription& description, Platform::BYTE* data);

    bool typeChanged = false;
    // The braces zero the description, so kind is 0 and not the 1 of a caller's buffer until one
    // is set; deliveryData is null to match.
    D_GrabberBufferDescription deliveryBuffer{};
    Platform::BYTE* deliveryData = nullptr;

private:
    // A plain back pointer to the filter that owns the pin: a counted reference would form a cycle
    // that keeps both alive.
    D_CSampleGrabber* grabber_;
    D_CSampleGrabberAllocator* private_ = nullptr;
};

// Passes samples through in place and shows them to a callback on the way. Both bases bring in
// IUnknown, so the macro below defines its methods once for the whole object, and
// NonDelegatingQueryInterface is where the grabber's own interface can be answered.
class D_CSampleGrabber : public D_CTransInPlaceFilter, public D_IGrabberSample {
public:
    D_CSampleGrabber();
    D_DECLARE_IUNKNOWN
    Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result) override;

    Platform::HRESULT SetAcceptType(const Platform::AM_MEDIA_TYPE* type) override;
    Platform::HRESULT GetConnectedType(Platform::AM_MEDIA_TYPE* type) override;
    Platform::HRESULT SetSampleCallback(D_GrabberCallback callback, void* context) override;
    Platform::HRESULT SetOutputBuffer(const D_GrabberBufferDescription* description, Platform::BYTE* data) override;

    Platform::HRESULT CheckInputType(const D_CMediaType* in) override;
    Platform::HRESULT Transform(Platform::IMediaSample* sample) override;
    Platform::HRESULT Receive(Platform::IMediaSample* sample) override;
    Platform::HRESULT DecideBufferSize(Platform::IMemAllocator* allocator,
                                       Platform::ALLOCATOR_PROPERTIES* properties) override;
    // Returns a reference to the member and no copy: a caller that needs the type beyond the next
    // SetAcceptType copies it.
    const D_CMediaType& AcceptedType() const { return acceptedType; }

protected:
    void MakePins() override;

private:
    D_CMediaType acceptedType;
    D_GrabberCallback callback = nullptr;
    void* callbackContext = nullptr;
    D_CCritSec lock;
    friend class D_CSampleGrabberInPin;
};

class D_CWavDestFilter;

class D_CWavDestOutputPin : public D_CTransformOutputPin {
public:
    explicit D_CWavDestOutputPin(D_CWavDestFilter* filter);
    Platform::HRESULT EnumMediaTypes(Platform::IEnumMediaTypes** types) override;
    Platform::HRESULT CheckMediaType(const D_CMediaType* type) override;
};

class D_CWavDestFilter : public D_CTransformFilter {
public:
    D_CWavDestFilter();
    Platform::HRESULT CheckInputType(const D_CMediaType* in) override;
    Platform::HRESULT CheckTransform(const D_CMediaType* in, const D_CMediaType* out) override;
    Platform::HRESULT GetMediaType(int position, D_CMediaType* type) override;
    Platform::HRESULT DecideBufferSize(Platform::IMemAllocator* allocator,
                                       Platform::ALLOCATOR_PROPERTIES* properties) override;
    Platform::HRESULT Transform(Platform::IMediaSample* in, Platform::IMediaSample* out) override;
    Platform::HRESULT Receive(Platform::IMediaSample* sample) override;
    Platform::HRESULT StartStreaming() override;
    Platform::HRESULT StopStreaming() override;

    // 32 bits wide, as the size fields of a WAVE file are, so a count past 4294967295 bytes wraps.
    uint32_t dataWritten = 0;
    uint32_t headerSize = 0;
};

// The media framework's attribute store, asynchronous results and callback
// calls come from the entry-point table (null while the framework is absent).
class D_SoundConvertMFByteStream : public Platform::IMFByteStream {
public:
    D_SoundConvertMFByteStream(const StreamRoutines* routines, StreamHandle stream, Platform::LONGLONG length);
    virtual ~D_SoundConvertMFByteStream();

    Platform::HRESULT QueryInterface(const Platform::IID& id, void** result) override;
    Platform::DWORD AddRef() override;
    Platform::DWORD Release() override;
    Platform::HRESULT GetCapabilities(Platform::DWORD* capabilities) override;
    Platform::HRESULT GetLength(Platform::ULONGLONG* length) override;
    Platform::HRESULT SetLength(Platform::ULONGLONG length) override;
    Platform::HRESULT GetCurrentPosition(Platform::ULONGLONG* position) override;
    Platform::HRESULT SetCurrentPosition(Platform::ULONGLONG position) override;
    Platform::HRESULT IsEndOfStream(Platform::BOOL* end) override;
    Platform::HRESULT Read(Platform::BYTE* buffer, Platform::DWORD length, Platform::DWORD* read) override;
    // BeginRead and EndRead follow the media framework's asynchronous pattern: the first hands
    // over the request and returns, the callback is invoked with a result object once the read is
    // done, and passing that object to EndRead yields the byte count. The caller's buffer has to
    // stay valid until then.
    Platform::HRESULT BeginRead(Platform::BYTE* buffer, Platform::DWORD length, Platform::IMFAsyncCallback* callback,
                                Platform::IUnknown* state) override;
    Platform::HRESULT EndRead(Platform::IMFAsyncResult* result, Platform::DWORD* read) override;
    Platform::HRESULT Write(const Platform::BYTE* buffer, Platform::DWORD length, Platform::DWORD* written) override;
    Platform::HRESULT BeginWrite(const Platform::BYTE* buffer, Platform::DWORD length,
                                 Platform::IMFAsyncCallback* callback, Platform::IUnknown* state) override;
    Platform::HRESULT EndWrite(Platform::IMFAsyncResult* result, Platform::DWORD* written) override;
    Platform::HRESULT Seek(Platform::MFBYTESTREAM_SEEK_ORIGIN origin, Platform::LONGLONG offset, Platform::DWORD flags,
                           Platform::ULONGLONG* position) override;
    Platform::HRESULT Flush() override;
    Platform::HRESULT Close() override;

    Platform::HRESULT StartReadThread();
    bool Usable() const { return attributes != nullptr; }

private:
    void ReadLoop();

    // Starts at 1 for the creator, whose Release drops the last reference if nobody else took one.
    // Atomic because several threads may count at the same time.
    std::atomic<Platform::DWORD> references{1};
    // The fields from here to readCount describe a single request, with no queue behind them: a
    // second asynchronous read has no place until the first is finished.
    int32_t readPending = 0;
    Platform::IMFAsyncResult* asyncResult = nullptr;
    Platform::BYTE* readBuffer = nullptr;
    int32_t readLength = 0;
    Platform::LONGLONG readPosition = 0;
    int32_t readCount = 0;
    const StreamRoutines* routines;
    StreamHandle stream;
    Platform::LONGLONG length;
    Platform::IMFAttributes* attributes = nullptr;
    D_CCritSec lock;
    // A std::thread that is still joinable when destroyed ends the program, so the thread has to
    // be stopped and joined before this object goes.
    std::thread threadHandle;
    std::atomic<bool> stopRequested{false};
    // True at first because no thread runs before StartReadThread.
    std::atomic<bool> threadEnded{true};
    std::mutex wakeMutex;
    std::condition_variable wakeEvent;
    // The condition that belongs to wakeEvent, to be changed under wakeMutex. Without it a wake-up
    // sent before the thread waits would be lost, and a spurious one would pass for a request.
    bool wakeSignalled = false;
};

// Creation; each sets *result and returns null on failure.
D_CMemStream* CreateMemStream(Platform::BYTE* data, Platform::LONGLONG length, int unused, Platform::DWORD rate);
D_CMemReader* CreateMemReaderFilter(D_CMemStream* stream, const Platform::AM_MEDIA_TYPE* type,
                                    Platform::HRESULT* result);
D_CSampleGrabber* CreateSampleGrabberFilter(Platform::IUnknown* outer, Platform::HRESULT* result);
D_CWavDestFilter* CreateWavDestFilter(Platform::IUnknown* outer, Platform::HRESULT* result);
// Null when the framework's attribute store cannot be made.
D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(const StreamRoutines* routines, StreamHandle stream,
                                                           Platform::LONGLONG length);

}  // namespace VoDov
