/*
 * Builds the filters and streams that feed sound data to a filter graph or the media framework and
 * take results back out. A memory block is read through D_CMemStream, which a D_CMemReader serves
 * to the graph. D_CSampleGrabber sits in the stream and hands samples to a callback, and it can
 * make the upstream filter write straight into a block given before connecting. D_CWavDestFilter
 * copies sound through, counts its bytes, and writes the WAVE head over the front of the file when
 * streaming stops. D_SoundConvertMFByteStream wraps a stream handle and serves asynchronous reads
 * from one thread of its own.
 */
#include "Source/Library/Main/Windows/DxSoundConvertWinFilter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Time.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"

namespace VoDov {

using namespace Platform;

// ---- Memory stream and its reader ---------------------------------------------

D_CMemStream::D_CMemStream(BYTE* data, LONGLONG length, DWORD bytesPerMs)
    : data(data), length(length), bytesPerMs(bytesPerMs), startTime(timeGetTime()) {}

// Standing exactly at length is allowed and means end of data. A position outside the block leaves
// the old one in place and answers S_FALSE, which is still a success code, so callers must compare
// with S_OK.
HRESULT D_CMemStream::SetPointer(LONGLONG to) {
    if (to < 0 || to > length) return S_FALSE;
    position = to;
    return S_OK;
}

// A read past the end is cut to what remains and still returns S_OK, so the caller learns of a
// short read from the count alone. The lock is held through the pacing wait too, so a second
// reader waits until this one is done.
HRESULT D_CMemStream::Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) {
    D_CAutoLock lock(&lock_);
    const LONGLONG n = std::min<LONGLONG>(count, length - position);
    // Both the largest DWORD and zero switch pacing off; zero must be caught here because the rate
    // is a divisor below. At 16 bytes per ms, reading 800 bytes from position 1600 is due 2400 /
    // 16 = 150 ms after startTime.
    if (bytesPerMs != std::numeric_limits<DWORD>::max() && bytesPerMs != 0) {
        // Wait until the requested end would have arrived.
        const LONGLONG due = (position + n) / bytesPerMs;
        for (;;) {
            // The difference is cut to 32 bits so it stays right when the millisecond timer wraps:
            // from 0xFFFFFFF0 to 0x10 gives 32 ms.
            const LONGLONG elapsed = static_cast<DWORD>(timeGetTime() - startTime);
            if (elapsed >= due) break;
            // Sleeps of at most 10 ms, with the clock read again after each, keep an inexact sleep
            // from delaying the data much.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<LONGLONG>(due - elapsed, 10)));
        }
    }
    if (n > 0) std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += std::max<LONGLONG>(n, 0);
    if (read != nullptr) *read = static_cast<DWORD>(std::max<LONGLONG>(n, 0));
    return S_OK;
}

// The return value is the full length from the start; available tells how much of it would have
// arrived at the paced rate, using the same clock as Read.
LONGLONG D_CMemStream::Size(LONGLONG* available) {
    if (available != nullptr) {
        if (bytesPerMs == std::numeric_limits<DWORD>::max() || bytesPerMs == 0) {
            *available = length;
        } else {
            // Widening before the multiplication keeps the product from wrapping at 32 bits on
            // long runs.
            const LONGLONG arrived = LONGLONG{static_cast<DWORD>(timeGetTime() - startTime)} * bytesPerMs;
            *available = std::min(length, arrived);
        }
    }
    return length;
}

D_CMemReader::D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type)
    : D_CAsyncReader("Mem Reader", stream, type) {}

D_CMemStream* CreateMemStream(BYTE* data, LONGLONG length, int, DWORD rate) {
    return new (std::nothrow) D_CMemStream(data, length, rate);
}

// The reader is returned with a reference added for the caller, who must release it. On failure
// the pointer is null and result, if given, holds E_OUTOFMEMORY.
D_CMemReader* CreateMemReaderFilter(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result) {
    auto* reader = new (std::nothrow) D_CMemReader(stream, type);
    if (result != nullptr) *result = reader != nullptr ? S_OK : E_OUTOFMEMORY;
    if (reader != nullptr) reader->AddRef();
    return reader;
}

// ---- Sample grabber ---------------------------------------------------------------

D_CSampleGrabberAllocator::D_CSampleGrabberAllocator(const D_GrabberBufferDescription& description, BYTE* data)
    : D_CMemAllocator("SampleGrabberAllocator"), description_(description), data_(data) {}

// The layout is fixed by the description, so a request can be granted but not change it. With 4
// buffers of 4096 bytes described, asking for 2 of 1000 yields 4 of 4096, while asking for 5
// fails. The alignment must match exactly, and nothing may change once the allocator is committed.
HRESULT D_CSampleGrabberAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (request == nullptr || actual == nullptr) return E_POINTER;
    D_CAutoLock lock(&lock_);
    if (committed_) return static_cast<HRESULT>(0x80040210u);
    if (request->cbAlign != description_.alignment) return VFW_E_BADALIGN;
    if (request->cBuffers > description_.count || request->cbBuffer > description_.size) return E_FAIL;
    properties_.cBuffers = description_.count;
    properties_.cbBuffer = description_.size;
    properties_.cbAlign = description_.alignment;
    properties_.cbPrefix = 0;
    *actual = properties_;
    return S_OK;
}

// Cuts the supplied block into samples instead of allocating memory for them. The block must have
// room for every slice plus the bytes skipped to align the first one, since its size is not known
// here.
HRESULT D_CSampleGrabberAllocator::Alloc() {
    DeleteSamples();
    // An alignment of 0 is treated as 1, because the value is a divisor below.
    const int64_t align = std::max(description_.alignment, 1);
    // Rounds the size up to a whole number of alignments, so each later slice starts aligned as
    // well: 1000 bytes at alignment 16 take a slice of 1008. The sample itself still reports 1000.
    const int64_t slice = (int64_t{description_.size} + align - 1) / align * align;
    BYTE* at = data_;
    // Moves to the next aligned address; one that is 5 past a multiple of 16 moves on by 11. The
    // outer remainder turns a full step into 0 when the address is already aligned.
    at += (align - static_cast<int64_t>(reinterpret_cast<uintptr_t>(at) % align)) % align;
    for (int32_t i = 0; i < description_.count; ++i) {
        auto* s = new (std::nothrow) D_CMediaSample("Sample grabber media sample", this, at + i * slice, description_.size);
        if (s == nullptr) return E_OUTOFMEMORY;
        samples_.push_back(s);
        free_.push_back(s);
    }
    return S_OK;
}

void D_CSampleGrabberAllocator::Free() { DeleteSamples(); }

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber* grabber)
    : D_CTransInPlaceInputPin("SampleGrabberInputPin", grabber, u"Input"), grabber_(grabber) {}

D_CSampleGrabberInPin::~D_CSampleGrabberInPin() {
    if (private_ != nullptr) private_->Release();
}

// Offers a single, partial type: just the accepted major type, with the subtype and format left
// open for the other side to settle.
HRESULT D_CSampleGrabberInPin::GetMediaType(int position, D_CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type->InitMediaType();
    type->majortype = grabber_->acceptedType.majortype;
    return S_OK;
}

// The in-place enumeration is used once the output is connected. Until then the plain pin
// enumeration answers, so the input can be connected first.
HRESULT D_CSampleGrabberInPin::EnumMediaTypes(IEnumMediaTypes** types) {
    D_CBasePin* out = transform_->GetPin(1);
    if (out != nullptr && out->IsConnected()) return D_CTransInPlaceInputPin::EnumMediaTypes(types);
    return D_CBasePin::EnumMediaTypes(types);
}

// The flag stays set until Transform has passed it to a callback, so the first sample after a new
// type is reported as changed.
HRESULT D_CSampleGrabberInPin::SetMediaType(const D_CMediaType* type) {
    typeChanged = true;
    return D_CTransInPlaceInputPin::SetMediaType(type);
}

// Once SetDeliveryBuffer has made a private allocator, this method and the next two stop using the
// in-place behaviour and steer the upstream pin to that allocator.
HRESULT D_CSampleGrabberInPin::GetAllocator(IMemAllocator** allocator) {
    if (private_ == nullptr) return D_CTransInPlaceInputPin::GetAllocator(allocator);
    if (allocator == nullptr) return E_POINTER;
    *allocator = private_;
    private_->AddRef();
    return S_OK;
}

// Another allocator would put the samples outside the caller's block, so it is refused rather than
// accepted as a fallback.
HRESULT D_CSampleGrabberInPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (private_ == nullptr) return D_CTransInPlaceInputPin::NotifyAllocator(allocator, readOnly);
    if (allocator != private_) return E_FAIL;
    return D_CBaseInputPin::NotifyAllocator(allocator, readOnly);
}

// These are the same figures the private allocator checks in SetProperties, so an upstream pin
// that asks for them is granted them.
HRESULT D_CSampleGrabberInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    if (private_ == nullptr) return D_CTransInPlaceInputPin::GetAllocatorRequirements(properties);
    if (properties == nullptr) return E_POINTER;
    properties->cBuffers = deliveryBuffer.count;
    properties->cbBuffer = deliveryBuffer.size;
    properties->cbAlign = deliveryBuffer.alignment;
    properties->cbPrefix = 0;
    return S_OK;
}

// The new allocator is made before the old one is released, so running out of memory leaves the
// previous setup working. The data block is kept by pointer and must outlive the samples cut from
// it.
HRESULT D_CSampleGrabberInPin::SetDeliveryBuffer(const D_GrabberBufferDescription& description, BYTE* data) {
    if (description.kind != 1 || data == nullptr) return E_INVALIDARG;
    auto* made = new (std::nothrow) D_CSampleGrabberAllocator(description, data);
    if (made == nullptr) return E_OUTOFMEMORY;
    made->AddRef();
    if (private_ != nullptr) private_->Release();
    private_ = made;
    deliveryBuffer = description;
    deliveryData = data;
    return S_OK;
}

D_CSampleGrabber::D_CSampleGrabber() : D_CTransInPlaceFilter("SampleGrabber", GUID_NULL) {
    acceptedType.InitMediaType();
    acceptedType.majortype = GUID_NULL;
}

// Creates just the pins that are missing, so repeated calls do no harm. Other methods cast input_
// to D_CSampleGrabberInPin and depend on it being made as that type. A failed allocation leaves
// the pointer null for the caller to test.
void D_CSampleGrabber::MakePins() {
    if (input_ == nullptr) input_ = new (std::nothrow) D_CSampleGrabberInPin(this);
    if (output_ == nullptr)
        output_ = new (std::nothrow) D_CTransInPlaceOutputPin("TransInPlace output pin", this, u"Output");
}

HRESULT D_CSampleGrabber::NonDelegatingQueryInterface(const IID& id, void** result) {
    if (id == IID_D_IGrabberSample) return GetInterface(static_cast<D_IGrabberSample*>(this), result);
    return D_CTransInPlaceFilter::NonDelegatingQueryInterface(id, result);
}

// GUID_NULL in the accepted type stands for no restriction. A null major type accepts everything,
// even if a subtype is set; otherwise the subtype and format type are compared where they are
// given.
HRESULT D_CSampleGrabber::CheckInputType(const D_CMediaType* in) {
    D_CAutoLock guard(&lock);
    if (in == nullptr) return E_POINTER;
    if (acceptedType.majortype == GUID_NULL) return S_OK;
    if (!(in->majortype == acceptedType.majortype)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!(acceptedType.subtype == GUID_NULL) && !(in->subtype == acceptedType.subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!(acceptedType.formattype == GUID_NULL) && !(in->formattype == acceptedType.formattype))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Read-only samples must not be altered in place, so they go straight downstream without a call to
// Transform. With no output connected the sample ends here as a success, which lets the grabber be
// the last filter in a graph.
HRESULT D_CSampleGrabber::Receive(IMediaSample* sample) {
    auto* in = static_cast<D_CSampleGrabberInPin*>(input_);
    if (in->IsReadOnly()) return output_->IsConnected() ? output_->Deliver(sample) : S_OK;
    return D_CTransInPlaceFilter::Receive(sample);
}

// The callback's result becomes the result of the transform, so it can stop the flow. With no
// callback set the method returns early and typeChanged is kept for a callback set later.
HRESULT D_CSampleGrabber::Transform(IMediaSample* sample) {
    D_CAutoLock guard(&lock);
    if (callback == nullptr) return S_OK;
    auto* in = static_cast<D_CSampleGrabberInPin*>(input_);
    REFERENCE_TIME start = 0, end = 0;
    sample->GetTime(&start, &end);
    // Sample times are relative to the current segment; adding its start gives stream times. A
    // sample at 1000 to 2000 in a segment starting at 5000 is reported as 6000 to 7000.
    start += in->CurrentStartTime();
    end += in->CurrentStartTime();
    const HRESULT r = callback(sample, &start, &end, in->typeChanged ? TRUE : FALSE, callbackContext);
    in->typeChanged = false;
    return r;
}

HRESULT D_CSampleGrabber::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    return D_CTransInPlaceFilter::DecideBufferSize(allocator, properties);
}

// Affects later checks in CheckInputType; a connection already made is left as it is. Null removes
// the restriction.
HRESULT D_CSampleGrabber::SetAcceptType(const AM_MEDIA_TYPE* type) {
    D_CAutoLock guard(&lock);
    if (type == nullptr) {
        acceptedType = D_CMediaType();
        acceptedType.majortype = GUID_NULL;
        return S_OK;
    }
    acceptedType = *type;
    return S_OK;
}

HRESULT D_CSampleGrabber::GetConnectedType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    if (input_ == nullptr) MakePins();
    if (input_ == nullptr || !input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    return input_->ConnectionMediaType(type);
}

// Transform holds the same lock while it runs the callback, so once this returns to another thread
// the old routine has finished with its context. A null routine turns the calls off.
HRESULT D_CSampleGrabber::SetSampleCallback(D_GrabberCallback routine, void* context) {
    D_CAutoLock guard(&lock);
    callback = routine;
    callbackContext = context;
    return S_OK;
}

// Must come before either pin is connected, because the allocator is agreed on during connection
// and a later change would not reach the upstream pin.
HRESULT D_CSampleGrabber::SetOutputBuffer(const D_GrabberBufferDescription* description, BYTE* data) {
    if (description == nullptr) return E_POINTER;
    if (input_ == nullptr || output_ == nullptr) MakePins();
    if (input_ == nullptr || output_ == nullptr) return E_OUTOFMEMORY;
    if (input_->IsConnected() || output_->IsConnected()) return E_INVALIDARG;
    return static_cast<D_CSampleGrabberInPin*>(input_)->SetDeliveryBuffer(*description, data);
}

D_CSampleGrabber* CreateSampleGrabberFilter(IUnknown*, HRESULT* result) {
    auto* grabber = new (std::nothrow) D_CSampleGrabber();
    if (result != nullptr) *result = grabber != nullptr ? S_OK : E_OUTOFMEMORY;
    if (grabber != nullptr) grabber->AddRef();
    return grabber;
}

// ---- WAVE writer ----------------------------------------------------------------------

D_CWavDestOutputPin::D_CWavDestOutputPin(D_CWavDestFilter* filter)
    : D_CTransformOutputPin("WavDest output pin", filter, u"Out") {}

HRESULT D_CWavDestOutputPin::EnumMediaTypes(IEnumMediaTypes** types) { return D_CBasePin::EnumMediaTypes(types); }

HRESULT D_CWavDestOutputPin::CheckMediaType(const D_CMediaType* type) {
    return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
}

// Made with its two pins; a pin missing later is made again under the base
// class's names.
D_CWavDestFilter::D_CWavDestFilter() : D_CTransformFilter("WavDest filter", GUID_NULL) {
    input_ = new (std::nothrow) D_CTransformInputPin("WavDest input pin", this, u"In");
    output_ = new (std::nothrow) D_CWavDestOutputPin(this);
}

// The test is on how the format is described, not on the encoding, since StopStreaming copies the
// format block unchanged into the file head. CheckTransform applies the same test and ignores the
// output type.
HRESULT D_CWavDestFilter::CheckInputType(const D_CMediaType* in) {
    return in->formattype == FORMAT_WaveFormatEx ? S_OK : S_FALSE;
}
HRESULT D_CWavDestFilter::CheckTransform(const D_CMediaType* in, const D_CMediaType*) { return CheckInputType(in); }

HRESULT D_CWavDestFilter::GetMediaType(int position, D_CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type->InitMediaType();
    type->majortype = MEDIATYPE_Stream;
    type->subtype = MEDIASUBTYPE_WAVE;
    return S_OK;
}

// The input has to be connected first, because one output buffer must hold a whole input sample:
// Transform copies one to one and refuses a sample that does not fit.
HRESULT D_CWavDestFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    if (input_ == nullptr || !input_->IsConnected() || input_->PeekAllocator() == nullptr) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES upstream{};
    input_->PeekAllocator()->GetProperties(&upstream);
    properties->cBuffers = 1;
    properties->cbBuffer = upstream.cbBuffer;
    properties->cbAlign = 1;
    properties->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT r = allocator->SetProperties(properties, &actual);
    if (r != S_OK) return r;
    return actual.cbBuffer < properties->cbBuffer ? E_FAIL : S_OK;
}

HRESULT D_CWavDestFilter::StartStreaming() {
    dataWritten = 0;
    // The 28 bytes are the fixed parts of the head: 12 for RIFF, its size and WAVE, 8 for the fmt
    // tag and size, and 8 for the data tag and size. An 18-byte format gives a head of 46.
    // StopStreaming must write exactly this many bytes.
    headerSize = input_->CurrentMediaType().cbFormat + 28;
    return S_OK;
}

HRESULT D_CWavDestFilter::Transform(IMediaSample* in, IMediaSample* out) {
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    in->GetPointer(&from);
    out->GetPointer(&to);
    const LONG length = in->GetActualDataLength();
    if (length < 0 || length > out->GetSize()) return E_FAIL;
    std::memcpy(to, from, static_cast<size_t>(length));
    REFERENCE_TIME start = 0, end = 0;
    if (in->GetTime(&start, &end) == S_OK) out->SetTime(&start, &end);
    LONGLONG mediaStart = 0, mediaEnd = 0;
    if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) out->SetMediaTime(&mediaStart, &mediaEnd);
    out->SetSyncPoint(in->IsSyncPoint() == S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    // A sample returns a type just when the format changes with it. The returned copy belongs to
    // this method and is deleted after being passed on.
    if (in->GetMediaType(&type) == S_OK && type != nullptr) {
        out->SetMediaType(type);
        D_DeleteMediaType(type);
    }
    out->SetActualDataLength(length);
    // The sample's place in the file: after the head and what came before.
    const uint64_t first = uint64_t{headerSize} + dataWritten;
    // The size fields in the head are 32 bits wide, so head and data together must fit in them.
    // With a head of 46 bytes the data may reach 4294967249 bytes.
    if (uint64_t{dataWritten} + static_cast<uint64_t>(length) > 0xFFFFFFFFu - headerSize) return E_FAIL;
    // The sample time is set to byte offsets in the file in place of clock time. With a head of 46
    // and 4096 bytes already written, a 4096-byte sample covers 4142 to 8238, which leaves the
    // front free for the head.
    REFERENCE_TIME fileStart = static_cast<REFERENCE_TIME>(first);
    REFERENCE_TIME fileEnd = fileStart + length;
    out->SetTime(&fileStart, &fileEnd);
    dataWritten += static_cast<uint32_t>(length);
    return S_OK;
}

// Transform counts the bytes before the sample is delivered. If anything then goes wrong the count
// is put back, so the next sample takes the same place and the head does not claim data that was
// not accepted.
HRESULT D_CWavDestFilter::Receive(IMediaSample* sample) {
    const uint32_t before = dataWritten;
    const HRESULT r = D_CTransformFilter::Receive(sample);
    if (r != S_OK) dataWritten = before;
    return r;
}

// The head is written last because its sizes are known only now; it fills the gap that headerSize
// kept free at the front. With nothing connected downstream there is no file to complete, and that
// counts as success.
HRESULT D_CWavDestFilter::StopStreaming() {
    IPin* downstream = output_ != nullptr ? output_->GetConnected() : nullptr;
    if (downstream == nullptr) return S_OK;
    const D_CMediaType& in = input_->CurrentMediaType();
    std::vector<BYTE> head;
    auto put = [&head](const void* p, size_t n) {
        head.insert(head.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
    };
    // Copies the value in memory order, which matches the little-endian fields of a WAVE file on
    // this platform.
    auto put32 = [&put](uint32_t v) { put(&v, 4); };
    put("RIFF", 4);
    // The RIFF size leaves out its own tag and size field, hence the 8: 1000 data bytes with a
    // 46-byte head give 1038.
    put32(dataWritten + headerSize - 8);
    put("WAVEfmt ", 8);
    put32(in.cbFormat);
    if (in.cbFormat != 0) put(in.pbFormat, in.cbFormat);
    put("data", 4);
    put32(dataWritten);
    void* s = nullptr;
    // The samples travel through the pin connection, but the head needs a seek back to the start,
    // so the downstream pin is asked for its stream interface.
    if (downstream->QueryInterface(IID_IStream, &s) != S_OK || s == nullptr) return E_NOINTERFACE;
    auto* stream = static_cast<IStream*>(s);
    HRESULT r = stream->Seek(0, 0, nullptr);
    DWORD written = 0;
    if (r == S_OK) r = stream->Write(head.data(), static_cast<DWORD>(head.size()), &written);
    stream->Release();
    return r;
}

D_CWavDestFilter* CreateWavDestFilter(IUnknown*, HRESULT* result) {
    auto* filter = new (std::nothrow) D_CWavDestFilter();
    if (result != nullptr) *result = filter != nullptr ? S_OK : E_OUTOFMEMORY;
    if (filter != nullptr) filter->AddRef();
    return filter;
}

// ---- Media-framework byte stream ------------------------------------------------------

D_SoundConvertMFByteStream::D_SoundConvertMFByteStream(const StreamRoutines* routines, StreamHandle stream,
                                                       LONGLONG length)
    : routines(routines), stream(stream), length(length) {
    // If the library function was not found, attributes stays unset and QueryInterface refuses
    // IMFAttributes.
    if (WinAPI.MFCreateAttributesFunc != nullptr) WinAPI.MFCreateAttributesFunc(&attributes, 0);
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
    // The read thread uses the stream and the pending result, so it has to end before those are
    // released.
    Close();
    if (attributes != nullptr) attributes->Release();
    if (asyncResult != nullptr) asyncResult->Release();
}

HRESULT D_SoundConvertMFByteStream::QueryInterface(const IID& id, void** result) {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (id == IID_IMFByteStream || id == IID_IUnknown) {
        *result = static_cast<IMFByteStream*>(this);
        AddRef();
        return S_OK;
    }
    // The attributes are answered by the inner object, with its own reference count, not by this
    // class.
    if (id == IID_IMFAttributes && attributes != nullptr) {
        *result = attributes;
        attributes->AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

DWORD D_SoundConvertMFByteStream::AddRef() { return ++references; }
DWORD D_SoundConvertMFByteStream::Release() {
    // The count is copied first because no member may be touched after the object deletes itself.
    const DWORD left = --references;
    if (left == 0) delete this;
    return left;
}

HRESULT D_SoundConvertMFByteStream::GetCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
    return S_OK;
}
HRESULT D_SoundConvertMFByteStream::GetLength(ULONGLONG* out) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<ULONGLONG>(length);
    return S_OK;
}
HRESULT D_SoundConvertMFByteStream::SetLength(ULONGLONG) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(ULONGLONG* position) {
    if (position == nullptr) return E_POINTER;
    D_CAutoLock guard(&lock);
    *position = static_cast<ULONGLONG>(routines->Tell(stream));
    return S_OK;
}
HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(ULONGLONG position) {
    D_CAutoLock guard(&lock);
    routines->Seek(stream, static_cast<int64_t>(position), 0);
    return S_OK;
}
HRESULT D_SoundConvertMFByteStream::IsEndOfStream(BOOL* end) {
    if (end == nullptr) return E_POINTER;
    D_CAutoLock guard(&lock);
    *end = routines->Tell(stream) >= length ? TRUE : FALSE;
    return S_OK;
}
// Refused while an asynchronous read is pending, since both would move the one position of the
// shared stream handle. Near the end fewer bytes than asked for may come back, still with S_OK.
HRESULT D_SoundConvertMFByteStream::Read(BYTE* buffer, DWORD count, DWORD* read) {
    if (buffer == nullptr || read == nullptr) return E_POINTER;
    D_CAutoLock guard(&lock);
    if (readPending) return E_FAIL;
    *read = static_cast<DWORD>(routines->Read(buffer, 1, count, stream));
    return S_OK;
}

// Stores one request under the lock and wakes ReadLoop to carry it out. Just one may be
// outstanding: readPending stays set until EndRead collects the result. The failing paths return
// before it is set, so a failed call leaves no request behind.
HRESULT D_SoundConvertMFByteStream::BeginRead(BYTE* buffer, DWORD count, IMFAsyncCallback* callback,
                                              IUnknown* state) {
    D_CAutoLock guard(&lock);
    if (readPending) return E_FAIL;
    if (WinAPI.MFCreateAsyncResultFunc == nullptr) return E_FAIL;
    // The read thread starts with the first asynchronous read: a reader that
    // only reads synchronously never needs one.
    if (StartReadThread() != S_OK) return E_FAIL;
    IMFAsyncResult* result = nullptr;
    const HRESULT r = WinAPI.MFCreateAsyncResultFunc(nullptr, callback, state, &result);
    if (r != S_OK || result == nullptr) return r != S_OK ? r : E_FAIL;
    if (asyncResult != nullptr) asyncResult->Release();
    asyncResult = result;
    readBuffer = buffer;
    readLength = static_cast<int32_t>(std::min<DWORD>(count, 0x7FFFFFFF));
    // The position is noted now and ReadLoop seeks back to it, so a move of the stream in between
    // does not change what this request reads.
    readPosition = routines->Tell(stream);
    readCount = 0;
    readPending = 1;
    {
        // The flag is set under its mutex so a wake sent before the thread starts waiting is not
        // lost. This takes wakeMutex while holding lock; ReadLoop lets go of wakeMutex before it
        // takes lock, which rules out a deadlock between the two.
        std::lock_guard<std::mutex> wake(wakeMutex);
        wakeSignalled = true;
    }
    wakeEvent.notify_one();
    return S_OK;
}

// Runs on the read thread: wait for a wake, take the request under the lock, read, store the
// count, then invoke the callback. A wake with no pending request goes back to waiting.
void D_SoundConvertMFByteStream::ReadLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> wake(wakeMutex);
            // The loop around the wait tests the flags again after a timeout or a spurious wake,
            // so neither starts a read by itself.
            while (!wakeSignalled && !stopRequested)
                wakeEvent.wait_for(wake, std::chrono::milliseconds(16));
            wakeSignalled = false;
        }
        IMFAsyncResult* result = nullptr;
        {
            D_CAutoLock guard(&lock);
            if (stopRequested || !readPending) {
                if (stopRequested) break;
                continue;
            }
            routines->Seek(stream, readPosition, 0);
            result = asyncResult;
            // EndRead may drop the member's reference as soon as the callback runs, so the thread
            // holds one of its own until it is done with the result.
            result->AddRef();
        }
        // The read itself runs outside the lock.
        const size_t got = routines->Read(readBuffer, 1, static_cast<size_t>(readLength), stream);
        {
            D_CAutoLock guard(&lock);
            readCount = static_cast<int32_t>(got);
        }
        // Called with no lock held, so the callback can go on to EndRead and a new BeginRead, even
        // from another thread.
        if (WinAPI.MFInvokeCallbackFunc != nullptr) WinAPI.MFInvokeCallbackFunc(result);
        result->Release();
    }
    threadEnded = true;
}

// Collects the count and frees the slot for the next BeginRead. It does not wait for the read:
// readCount is 0 until ReadLoop stores the number, so call it from the callback on. The result
// must be the very object BeginRead made.
HRESULT D_SoundConvertMFByteStream::EndRead(IMFAsyncResult* result, DWORD* read) {
    D_CAutoLock guard(&lock);
    if (!readPending || result == nullptr || result != asyncResult) return E_FAIL;
    if (read != nullptr) *read = static_cast<DWORD>(readCount);
    asyncResult->Release();
    asyncResult = nullptr;
    readPending = 0;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Write(const BYTE*, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::BeginWrite(const BYTE*, DWORD, IMFAsyncCallback*, IUnknown*) {
    return E_NOTIMPL;
}
HRESULT D_SoundConvertMFByteStream::EndWrite(IMFAsyncResult*, DWORD*) { return E_NOTIMPL; }

// While an asynchronous read is pending the stream is not moved, and the position given back is
// where it stands at that moment. Seeking from the end is not offered.
HRESULT D_SoundConvertMFByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD,
                                         ULONGLONG* position) {
    D_CAutoLock guard(&lock);
    if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
    if (!readPending) routines->Seek(stream, offset, origin == msoBegin ? 0 : 1);
    if (position != nullptr) *position = static_cast<ULONGLONG>(routines->Tell(stream));
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Flush() { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::StartReadThread() {
    // A joinable handle means the thread has been started and not yet joined, so later reads reuse
    // it. The flags are reset before the start because the new thread tests them at once.
    if (threadHandle.joinable()) return S_OK;
    stopRequested = false;
    threadEnded = false;
    // Thread creation reports failure by exception; it is turned into a result code so that it
    // does not escape through the interface call.
    try {
        threadHandle = std::thread([this] { ReadLoop(); });
    } catch (const std::system_error&) {
        threadEnded = true;
        return E_FAIL;
    }
    return S_OK;
}

// Stops the thread but leaves the stream handle open for its owner. A read already under way
// finishes and invokes its callback first; a request not yet taken up is dropped without one. A
// second call finds nothing to join and just succeeds.
HRESULT D_SoundConvertMFByteStream::Close() {
    if (threadHandle.joinable()) {
        {
            std::lock_guard<std::mutex> wake(wakeMutex);
            stopRequested = true;
        }
        wakeEvent.notify_one();
        // The join itself waits for the loop to see the request and end.
        threadHandle.join();
    }
    return S_OK;
}

D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(const StreamRoutines* routines, StreamHandle stream,
                                                           LONGLONG length) {
    auto* s = new (std::nothrow) D_SoundConvertMFByteStream(routines, stream, length);
    if (s == nullptr) return nullptr;
    // Release destroys the unusable object through the reference it was created with. On success
    // that same reference passes to the caller, so none is added here, unlike in the filter makers
    // above.
    if (!s->Usable()) {
        s->Release();
        return nullptr;
    }
    return s;
}

}  // namespace VoDov
