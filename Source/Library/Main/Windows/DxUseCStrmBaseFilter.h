// The library's own filter base classes: reference counting, pins with
// media-type negotiation and connection, memory allocators and samples,
// transform and in-place transform filters, and the asynchronous reader
// source. The sound decoders build their memory reader, sample grabber and
// WAVE writer on them; the movie players share them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Source/Platform/Media.h"

namespace VoDov {

class D_CCritSec {
public:
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class D_CAutoLock {
public:
    explicit D_CAutoLock(D_CCritSec* lock) : lock_(lock) { lock_->Lock(); }
    ~D_CAutoLock() { lock_->Unlock(); }
    D_CAutoLock(const D_CAutoLock&) = delete;
    D_CAutoLock& operator=(const D_CAutoLock&) = delete;

private:
    D_CCritSec* lock_;
};

// Media types: copies own their format block.
Platform::HRESULT D_CopyMediaType(Platform::AM_MEDIA_TYPE* target, const Platform::AM_MEDIA_TYPE* source);
void D_FreeMediaType(Platform::AM_MEDIA_TYPE& type);
// A new copy on the heap (freed with D_DeleteMediaType); null without memory.
Platform::AM_MEDIA_TYPE* D_CreateMediaType(const Platform::AM_MEDIA_TYPE* source);
void D_DeleteMediaType(Platform::AM_MEDIA_TYPE* type);

class D_CMediaType : public Platform::AM_MEDIA_TYPE {
public:
    D_CMediaType();
    D_CMediaType(const Platform::AM_MEDIA_TYPE& type);  // NOLINT: copies as the platform's helpers do
    D_CMediaType(const D_CMediaType& type);
    D_CMediaType& operator=(const Platform::AM_MEDIA_TYPE& type);
    D_CMediaType& operator=(const D_CMediaType& type);
    ~D_CMediaType();
    // Major type, subtype and format type equal (and the format blocks).
    bool operator==(const D_CMediaType& other) const;
    // Every non-null GUID of `partial` equals this type's.
    bool MatchesPartial(const D_CMediaType* partial) const;
    bool IsPartiallySpecified() const;
    void InitMediaType();
    bool SetFormat(const Platform::BYTE* format, Platform::DWORD length);
};

class D_CBaseObject {
public:
    explicit D_CBaseObject(const char* name) : name_(name) {}
    virtual ~D_CBaseObject() = default;
    const char* Name() const { return name_; }

private:
    const char* name_;
};

// The reference count and the non-delegating interface query of every
// object; each class answers the platform's IUnknown through
// D_DECLARE_IUNKNOWN.
class D_CUnknown : public D_CBaseObject {
public:
    explicit D_CUnknown(const char* name) : D_CBaseObject(name) {}
    virtual Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result);
    virtual Platform::DWORD NonDelegatingAddRef();
    virtual Platform::DWORD NonDelegatingRelease();
    Platform::DWORD References() const { return references_; }

protected:
    // Hands out `object` with a reference.
    static Platform::HRESULT GetInterface(Platform::IUnknown* object, void** result);

private:
    Platform::DWORD references_ = 0;
};

#define D_DECLARE_IUNKNOWN                                                                                            \
    Platform::HRESULT QueryInterface(const Platform::IID& id, void** result) override {                               \
        return NonDelegatingQueryInterface(id, result);                                                                \
    }                                                                                                                  \
    Platform::DWORD AddRef() override { return NonDelegatingAddRef(); }                                                \
    Platform::DWORD Release() override { return NonDelegatingRelease(); }

bool D_IsEqualGUID(const Platform::GUID& a, const Platform::GUID& b);

class D_CBaseFilter;
class D_CBaseAllocator;

// A media sample over a slice of its allocator's memory; its last release
// hands it back to the allocator.
class D_CMediaSample : public D_CUnknown, public Platform::IMediaSample {
public:
    D_CMediaSample(const char* name, D_CBaseAllocator* allocator, Platform::BYTE* buffer, Platform::LONG length);
    ~D_CMediaSample() override;
    D_DECLARE_IUNKNOWN
    Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result) override;
    // Counted on their own: the last release hands the sample back to its
    // allocator, which deletes it.
    Platform::DWORD NonDelegatingAddRef() override { return ++references_; }
    Platform::DWORD NonDelegatingRelease() override;

    Platform::HRESULT GetPointer(Platform::BYTE** buffer) override;
    Platform::LONG GetSize() override { return size_; }
    Platform::HRESULT GetTime(Platform::REFERENCE_TIME* start, Platform::REFERENCE_TIME* end) override;
    Platform::HRESULT SetTime(Platform::REFERENCE_TIME* start, Platform::REFERENCE_TIME* end) override;
    Platform::HRESULT IsSyncPoint() override { return sync_ ? Platform::S_OK : Platform::S_FALSE; }
    Platform::HRESULT SetSyncPoint(Platform::BOOL sync) override;
    Platform::LONG GetActualDataLength() override { return actual_; }
    Platform::HRESULT SetActualDataLength(Platform::LONG length) override;
    Platform::HRESULT GetMediaType(Platform::AM_MEDIA_TYPE** type) override;
    Platform::HRESULT SetMediaType(Platform::AM_MEDIA_TYPE* type) override;
    Platform::HRESULT GetMediaTime(Platform::LONGLONG* start, Platform::LONGLONG* end) override;
    Platform::HRESULT SetMediaTime(Platform::LONGLONG* start, Platform::LONGLONG* end) override;

    // Clears the per-delivery state before the allocator hands it out again.
    void ResetForReuse();

private:
    D_CBaseAllocator* allocator_;
    Platform::DWORD references_ = 0;
    Platform::BYTE* buffer_;
    Platform::LONG size_;
    Platform::LONG actual_ = 0;
    bool timeValid_ = false, stopValid_ = false, mediaTimeValid_ = false, sync_ = false;
    Platform::REFERENCE_TIME start_ = 0, end_ = 0;
    Platform::LONGLONG mediaStart_ = 0, mediaEnd_ = 0;
    Platform::AM_MEDIA_TYPE* type_ = nullptr;
};

// Samples handed out from a fixed set; Alloc makes them at Commit.
class D_CBaseAllocator : public D_CUnknown, public Platform::IMemAllocator {
public:
    explicit D_CBaseAllocator(const char* name) : D_CUnknown(name) {}
    ~D_CBaseAllocator() override;
    D_DECLARE_IUNKNOWN
    Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result) override;

    Platform::HRESULT SetProperties(Platform::ALLOCATOR_PROPERTIES* request,
                                    Platform::ALLOCATOR_PROPERTIES* actual) override;
    Platform::HRESULT GetProperties(Platform::ALLOCATOR_PROPERTIES* properties) override;
    Platform::HRESULT Commit() override;
    Platform::HRESULT Decommit() override;
    Platform::HRESULT GetBuffer(Platform::IMediaSample** sample, Platform::REFERENCE_TIME* start,
                                Platform::REFERENCE_TIME* end, Platform::DWORD flags) override;
    Platform::HRESULT ReleaseBuffer(Platform::IMediaSample* sample) override;

protected:
    virtual Platform::HRESULT Alloc() = 0;
    virtual void Free() = 0;
    void DeleteSamples();

    D_CCritSec lock_;
    Platform::ALLOCATOR_PROPERTIES properties_{};
    bool committed_ = false;
    std::vector<D_CMediaSample*> samples_;  // all of them
    std::vector<D_CMediaSample*> free_;
};

// Samples over one block of its own memory.
class D_CMemAllocator : public D_CBaseAllocator {
public:
    explicit D_CMemAllocator(const char* name) : D_CBaseAllocator(name) {}
    ~D_CMemAllocator() override;

protected:
    Platform::HRESULT Alloc() override;
    void Free() override;

private:
    std::vector<Platform::BYTE> memory_;
};

class D_CBasePin : public D_CUnknown, public Platform::IPin {
public:
    D_CBasePin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, const char16_t* pinName,
               Platform::PIN_DIRECTION direction);
    ~D_CBasePin() override;
    D_DECLARE_IUNKNOWN
    Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result) override;
    // A pin lives as long as its filter: references go to the filter.
    Platform::DWORD NonDelegatingAddRef() override;
    Platform::DWORD NonDelegatingRelease() override;

    Platform::HRESULT Connect(Platform::IPin* receivePin, const Platform::AM_MEDIA_TYPE* type) override;
    Platform::HRESULT ReceiveConnection(Platform::IPin* connector, const Platform::AM_MEDIA_TYPE* type) override;
    Platform::HRESULT Disconnect() override;
    Platform::HRESULT ConnectedTo(Platform::IPin** pin) override;
    Platform::HRESULT ConnectionMediaType(Platform::AM_MEDIA_TYPE* type) override;
    Platform::HRESULT QueryPinInfo(Platform::PIN_INFO* info) override;
    Platform::HRESULT QueryDirection(Platform::PIN_DIRECTION* direction) override;
    Platform::HRESULT QueryAccept(const Platform::AM_MEDIA_TYPE* type) override;
    Platform::HRESULT EnumMediaTypes(Platform::IEnumMediaTypes** types) override;
    Platform::HRESULT EndOfStream() override { return Platform::S_OK; }
    Platform::HRESULT NewSegment(Platform::REFERENCE_TIME start, Platform::REFERENCE_TIME stop,
                                 double rate) override;

    virtual Platform::HRESULT CheckMediaType(const D_CMediaType* type) = 0;
    // The pin's own offers, from position 0; VFW_S_NO_MORE_ITEMS past the end.
    virtual Platform::HRESULT GetMediaType(int position, D_CMediaType* type);
    virtual Platform::HRESULT SetMediaType(const D_CMediaType* type);
    virtual Platform::HRESULT CheckConnect(Platform::IPin* pin);
    virtual Platform::HRESULT CompleteConnect(Platform::IPin* receivePin);
    virtual Platform::HRESULT BreakConnect();

    bool IsConnected() const { return connected_ != nullptr; }
    Platform::IPin* GetConnected() { return connected_; }
    const D_CMediaType& CurrentMediaType() const { return type_; }
    Platform::REFERENCE_TIME CurrentStartTime() const { return segmentStart_; }
    D_CBaseFilter* Filter() { return filter_; }

protected:
    Platform::HRESULT AttemptConnection(Platform::IPin* receivePin, const D_CMediaType* type);
    Platform::HRESULT TryMediaTypes(Platform::IPin* receivePin, const D_CMediaType* partial,
                                    Platform::IEnumMediaTypes* types);

    D_CBaseFilter* filter_;
    D_CCritSec* lock_;
    std::u16string name_;
    Platform::PIN_DIRECTION direction_;
    Platform::IPin* connected_ = nullptr;
    D_CMediaType type_;
    Platform::REFERENCE_TIME segmentStart_ = 0, segmentStop_ = 0;
    double segmentRate_ = 1.0;
};

class D_CEnumMediaTypes : public D_CUnknown, public Platform::IEnumMediaTypes {
public:
    explicit D_CEnumMediaTypes(D_CBasePin* pin);
    ~D_CEnumMediaTypes() override;
    D_DECLARE_IUNKNOWN
    Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result) override;
    Platform::HRESULT Next(Platform::DWORD count, Platform::AM_MEDIA_TYPE** types, Platform::DWORD* fetched) override;
    Platform::HRESULT Reset() override;

private:
    D_CBasePin* pin_;
    int position_ = 0;
};

class D_CBaseInputPin : public D_CBasePin, public Platform::IMemInputPin {
public:
    D_CBaseInputPin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, const char16_t* pinName);
    ~D_CBaseInputPin() override;
    D_DECLARE_IUNKNOWN
    Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result) override;

    Platform::HRESULT GetAllocator(Platform::IMemAllocator** allocator) override;
    Platform::HRESULT NotifyAllocator(Platform::IMemAllocator* allocator, Platform::BOOL readOnly) override;
    Platform::HRESULT GetAllocatorRequirements(Platform::ALLOCATOR_PROPERTIES* properties) override;
    Platform::HRESULT Receive(Platform::IMediaSample* sample) override;
    Platform::HRESULT BreakConnect() override;

    bool IsReadOnly() const { return readOnly_; }
    Platform::IMemAllocator* PeekAllocator() { return allocator_; }

protected:
    Platform::IMemAllocator* allocator_ = nullptr;
    bool readOnly_ = false;
};

class D_CBaseOutputPin : public D_CBasePin {
public:
    D_CBaseOutputPin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, const char16_t* pinName);
    ~D_CBaseOutputPin() override;

    Platform::HRESULT CompleteConnect(Platform::IPin* receivePin) override;
    Platform::HRESULT CheckConnect(Platform::IPin* pin) override;
    Platform::HRESULT BreakConnect() override;
    virtual Platform::HRESULT DecideBufferSize(Platform::IMemAllocator* allocator,
                                               Platform::ALLOCATOR_PROPERTIES* properties) = 0;
    virtual Platform::HRESULT DecideAllocator(Platform::IMemInputPin* pin, Platform::IMemAllocator** allocator);
    Platform::HRESULT GetDeliveryBuffer(Platform::IMediaSample** sample);
    Platform::HRESULT Deliver(Platform::IMediaSample* sample);
    Platform::HRESULT DeliverEndOfStream();
    Platform::IMemAllocator* PeekAllocator() { return allocator_; }
    Platform::IMemInputPin* PeekInputPin() { return inputPin_; }

protected:
    Platform::IMemAllocator* allocator_ = nullptr;
    Platform::IMemInputPin* inputPin_ = nullptr;
};

class D_CBaseFilter : public D_CUnknown, public Platform::IBaseFilter {
public:
    D_CBaseFilter(const char* name, D_CCritSec* lock, const Platform::CLSID& classId);
    D_DECLARE_IUNKNOWN
    Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result) override;

    Platform::HRESULT GetClassID(Platform::CLSID* id) override;
    Platform::HRESULT Stop() override;
    Platform::HRESULT Pause() override;
    Platform::HRESULT Run(Platform::REFERENCE_TIME start) override;
    Platform::HRESULT GetState(Platform::DWORD milliseconds, Platform::FILTER_STATE* state) override;
    Platform::HRESULT SetSyncSource(Platform::IReferenceClock* clock) override;
    Platform::HRESULT EnumPins(Platform::IEnumPins** pins) override;
    Platform::HRESULT FindPin(const Platform::WCHAR* id, Platform::IPin** pin) override;
    Platform::HRESULT QueryFilterInfo(Platform::FILTER_INFO* info) override;
    Platform::HRESULT JoinFilterGraph(Platform::IFilterGraph* graph, const Platform::WCHAR* name) override;

    virtual int GetPinCount() = 0;
    virtual D_CBasePin* GetPin(int n) = 0;
    Platform::IFilterGraph* Graph() { return graph_; }
    Platform::FILTER_STATE State() const { return state_; }

protected:
    D_CCritSec* lock_;
    Platform::CLSID classId_;
    Platform::FILTER_STATE state_ = Platform::State_Stopped;
    Platform::IFilterGraph* graph_ = nullptr;  // not counted, as the graph owns the filter
    std::u16string name_;
};

class D_CTransformInputPin;
class D_CTransformOutputPin;

// One input, one output; each input sample is transformed into an output
// sample from the output's allocator and delivered.
class D_CTransformFilter : public D_CBaseFilter {
public:
    D_CTransformFilter(const char* name, const Platform::CLSID& classId);
    ~D_CTransformFilter() override;

    int GetPinCount() override { return 2; }
    D_CBasePin* GetPin(int n) override;

    virtual Platform::HRESULT CheckInputType(const D_CMediaType* in) = 0;
    virtual Platform::HRESULT CheckTransform(const D_CMediaType* in, const D_CMediaType* out) = 0;
    virtual Platform::HRESULT DecideBufferSize(Platform::IMemAllocator* allocator,
                                               Platform::ALLOCATOR_PROPERTIES* properties) = 0;
    virtual Platform::HRESULT GetMediaType(int position, D_CMediaType* type) = 0;
    virtual Platform::HRESULT Transform(Platform::IMediaSample* in, Platform::IMediaSample* out);
    virtual Platform::HRESULT SetMediaType(Platform::PIN_DIRECTION direction, const D_CMediaType* type);
    virtual Platform::HRESULT CompleteConnect(Platform::PIN_DIRECTION direction, Platform::IPin* receivePin);
    virtual Platform::HRESULT StartStreaming() { return Platform::S_OK; }
    virtual Platform::HRESULT StopStreaming() { return Platform::S_OK; }
    virtual Platform::HRESULT Receive(Platform::IMediaSample* sample);
    virtual Platform::HRESULT EndOfStream();
    Platform::HRESULT Pause() override;
    Platform::HRESULT Stop() override;

protected:
    // The output sample of `in`, with its times, sync point and media type.
    Platform::HRESULT InitializeOutputSample(Platform::IMediaSample* in, Platform::IMediaSample** out);
    // Makes the pins missing; the names are the filter's.
    virtual void MakePins();

    D_CCritSec filterLock_;
    D_CCritSec receiveLock_;
    D_CTransformInputPin* input_ = nullptr;
    D_CTransformOutputPin* output_ = nullptr;
    bool streaming_ = false;

    friend class D_CTransformInputPin;
    friend class D_CTransformOutputPin;
    friend class D_CTransInPlaceInputPin;
    friend class D_CTransInPlaceOutputPin;
};

class D_CTransformInputPin : public D_CBaseInputPin {
public:
    D_CTransformInputPin(const char* objectName, D_CTransformFilter* filter, const char16_t* pinName);
    Platform::HRESULT CheckMediaType(const D_CMediaType* type) override;
    Platform::HRESULT SetMediaType(const D_CMediaType* type) override;
    Platform::HRESULT CompleteConnect(Platform::IPin* receivePin) override;
    Platform::HRESULT Receive(Platform::IMediaSample* sample) override;
    Platform::HRESULT EndOfStream() override;

protected:
    D_CTransformFilter* transform_;
};

class D_CTransformOutputPin : public D_CBaseOutputPin {
public:
    D_CTransformOutputPin(const char* objectName, D_CTransformFilter* filter, const char16_t* pinName);
    Platform::HRESULT CheckMediaType(const D_CMediaType* type) override;
    Platform::HRESULT GetMediaType(int position, D_CMediaType* type) override;
    Platform::HRESULT SetMediaType(const D_CMediaType* type) override;
    Platform::HRESULT CompleteConnect(Platform::IPin* receivePin) override;
    Platform::HRESULT DecideBufferSize(Platform::IMemAllocator* allocator,
                                       Platform::ALLOCATOR_PROPERTIES* properties) override;

protected:
    D_CTransformFilter* transform_;
};

// Transforms each sample where it lies and passes it on.
class D_CTransInPlaceFilter : public D_CTransformFilter {
public:
    D_CTransInPlaceFilter(const char* name, const Platform::CLSID& classId);
    // The copying form stays visible beside the in-place one.
    using D_CTransformFilter::Transform;

    Platform::HRESULT CheckTransform(const D_CMediaType* in, const D_CMediaType* out) override;
    Platform::HRESULT GetMediaType(int position, D_CMediaType* type) override;
    Platform::HRESULT DecideBufferSize(Platform::IMemAllocator* allocator,
                                       Platform::ALLOCATOR_PROPERTIES* properties) override;
    virtual Platform::HRESULT Transform(Platform::IMediaSample* sample) = 0;
    Platform::HRESULT Receive(Platform::IMediaSample* sample) override;
    Platform::HRESULT CompleteConnect(Platform::PIN_DIRECTION direction, Platform::IPin* receivePin) override;

protected:
    void MakePins() override;
    // A copy of `source` in a sample of the output's allocator.
    Platform::IMediaSample* Copy(Platform::IMediaSample* source);
    bool UsingDifferentAllocators();
};

class D_CTransInPlaceInputPin : public D_CTransformInputPin {
public:
    D_CTransInPlaceInputPin(const char* objectName, D_CTransInPlaceFilter* filter, const char16_t* pinName);
    Platform::HRESULT EnumMediaTypes(Platform::IEnumMediaTypes** types) override;
    Platform::HRESULT CheckMediaType(const D_CMediaType* type) override;
    Platform::HRESULT GetAllocatorRequirements(Platform::ALLOCATOR_PROPERTIES* properties) override;
};

class D_CTransInPlaceOutputPin : public D_CTransformOutputPin {
public:
    D_CTransInPlaceOutputPin(const char* objectName, D_CTransInPlaceFilter* filter, const char16_t* pinName);
    Platform::HRESULT EnumMediaTypes(Platform::IEnumMediaTypes** types) override;
    Platform::HRESULT CheckMediaType(const D_CMediaType* type) override;
};

// A random-access source of bytes for D_CAsyncReader.
class D_CAsyncStream {
public:
    virtual ~D_CAsyncStream() = default;
    // S_FALSE for a position beyond the end.
    virtual Platform::HRESULT SetPointer(Platform::LONGLONG position) = 0;
    virtual Platform::HRESULT Read(Platform::BYTE* buffer, Platform::DWORD count, Platform::BOOL align,
                                   Platform::DWORD* read) = 0;
    // The total size; *available the part that has arrived.
    virtual Platform::LONGLONG Size(Platform::LONGLONG* available) = 0;
    virtual Platform::DWORD Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class D_CAsyncReader;

// The reader's output pin: the pull interface over the stream.
class D_CAsyncOutputPin : public D_CBasePin, public Platform::IAsyncReader {
public:
    D_CAsyncOutputPin(D_CAsyncReader* reader, D_CCritSec* lock);
    D_DECLARE_IUNKNOWN
    Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result) override;
    Platform::HRESULT CheckMediaType(const D_CMediaType* type) override;
    Platform::HRESULT GetMediaType(int position, D_CMediaType* type) override;
    Platform::HRESULT SyncRead(Platform::LONGLONG position, Platform::LONG length, Platform::BYTE* buffer) override;
    Platform::HRESULT Length(Platform::LONGLONG* total, Platform::LONGLONG* available) override;

private:
    D_CAsyncReader* reader_;
};

// A source filter with one output pin serving a stream with a fixed media type.
class D_CAsyncReader : public D_CBaseFilter {
public:
    D_CAsyncReader(const char* name, D_CAsyncStream* stream, const Platform::AM_MEDIA_TYPE* type);
    ~D_CAsyncReader() override;
    int GetPinCount() override { return 1; }
    D_CBasePin* GetPin(int n) override;

    D_CAsyncStream* Stream() { return stream_; }
    const D_CMediaType& OfferedType() const { return offered_; }

private:
    D_CCritSec lock_;
    D_CAsyncStream* stream_;
    D_CMediaType offered_;
    D_CAsyncOutputPin* pin_ = nullptr;
};

class D_CBaseRenderer;

// The renderer's input pin: types, samples and the end of the stream go to
// its filter.
class D_CRendererInputPin : public D_CBaseInputPin {
public:
    D_CRendererInputPin(D_CBaseRenderer* renderer, const char16_t* pinName);
    Platform::HRESULT CheckMediaType(const D_CMediaType* type) override;
    Platform::HRESULT SetMediaType(const D_CMediaType* type) override;
    Platform::HRESULT BreakConnect() override;
    Platform::HRESULT CompleteConnect(Platform::IPin* receivePin) override;
    Platform::HRESULT Receive(Platform::IMediaSample* sample) override;
    Platform::HRESULT EndOfStream() override;
    Platform::HRESULT NewSegment(Platform::REFERENCE_TIME start, Platform::REFERENCE_TIME stop,
                                 double rate) override;

private:
    D_CBaseRenderer* renderer_;
    D_CCritSec pinLock_;
};

// A filter with one input pin that renders each sample as it arrives: no
// reference clock schedules them here, the feeding graph delivers each one at
// its time. A stopped renderer refuses samples; pausing from stopped waits
// for the first one (the paused frame), which is rendered at once. The end of
// the stream refuses later samples until a new segment or a stop.
class D_CBaseRenderer : public D_CBaseFilter {
public:
    D_CBaseRenderer(const Platform::CLSID& classId, const char* name, Platform::IUnknown* outer,
                    Platform::HRESULT* result);
    ~D_CBaseRenderer() override;

    int GetPinCount() override { return 1; }
    D_CBasePin* GetPin(int n) override;

    Platform::HRESULT Stop() override;
    Platform::HRESULT Pause() override;
    Platform::HRESULT Run(Platform::REFERENCE_TIME start) override;

    virtual Platform::HRESULT CheckMediaType(const D_CMediaType* type) = 0;
    virtual Platform::HRESULT SetMediaType(const D_CMediaType* type);
    virtual Platform::HRESULT DoRenderSample(Platform::IMediaSample* sample) = 0;
    virtual Platform::HRESULT BreakConnect() { return Platform::S_OK; }
    virtual Platform::HRESULT CompleteConnect(Platform::IPin*) { return Platform::S_OK; }
    virtual Platform::HRESULT Receive(Platform::IMediaSample* sample);
    virtual Platform::HRESULT EndOfStream();
    // A flush (and a new segment) forgets the end of the stream.
    virtual void ClearEndOfStream();

    bool IsEndOfStream() const { return endOfStream_; }
    // Whether a sample has been rendered since the last pause from stopped.
    bool HasPausedFrame() const { return pausedFrame_; }
    D_CRendererInputPin* InputPin() { return input_; }

protected:
    D_CCritSec filterLock_;
    D_CCritSec renderLock_;
    D_CRendererInputPin* input_ = nullptr;
    bool endOfStream_ = false;
    bool pausedFrame_ = false;
};

// A renderer of video with the quality interfaces: nothing adjusts quality
// here, so they answer defaults, and the frames drawn are counted.
class D_CBaseVideoRenderer : public D_CBaseRenderer,
                             public Platform::IQualProp,
                             public Platform::IQualityControl,
                             public Platform::IAMovieSetup {
public:
    D_CBaseVideoRenderer(const Platform::CLSID& classId, const char* name, Platform::IUnknown* outer,
                         Platform::HRESULT* result);
    D_DECLARE_IUNKNOWN
    Platform::HRESULT NonDelegatingQueryInterface(const Platform::IID& id, void** result) override;
    Platform::HRESULT Receive(Platform::IMediaSample* sample) override;

    Platform::HRESULT get_FramesDroppedInFilter(int* frames) override;
    Platform::HRESULT get_FramesDrawn(int* frames) override;
    Platform::HRESULT get_AvgFrameRate(int* rate) override;
    Platform::HRESULT get_Jitter(int* jitter) override;
    Platform::HRESULT get_AvgSyncOffset(int* offset) override;
    Platform::HRESULT get_DevSyncOffset(int* deviation) override;
    Platform::HRESULT Notify(Platform::IBaseFilter* self, Platform::Quality quality) override;
    Platform::HRESULT SetSink(Platform::IQualityControl* sink) override;
    Platform::HRESULT Register() override { return Platform::E_NOTIMPL; }
    Platform::HRESULT Unregister() override { return Platform::E_NOTIMPL; }

protected:
    int framesDrawn_ = 0;
    Platform::IQualityControl* sink_ = nullptr;  // not counted
};

}  // namespace VoDov
