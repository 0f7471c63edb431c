/*
 * Moves media samples between DirectShow-style filters: it supplies media types that own their
 * format block, pooled samples, pins that negotiate a type and an allocator, and bases for
 * transform, in-place, reader and renderer filters. An output pin's Connect proposes a type, the
 * input pin answers in ReceiveConnection, and the output's CompleteConnect settles the shared
 * allocator. While streaming, a sample passes from GetDeliveryBuffer through Transform and Deliver
 * to the next pin's Receive, and its last release returns it to the free list. Pins forward their
 * reference counts to the filter, which deletes them itself.
 */
#include "Source/Library/Main/Windows/DxUseCStrmBaseFilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace VoDov {

using namespace Platform;

bool D_IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

// ---- Media types ----------------------------------------------------------

HRESULT D_CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    // The target's old contents are overwritten without being released, so it must own nothing on
    // entry; D_CMediaType's assignment frees first for this reason.
    if (target == nullptr || source == nullptr) return E_POINTER;
    *target = *source;
    // The struct copy left the target pointing at the source's format block. Pointer and length
    // are cleared until a private copy exists, so that a failed allocation leaves no block with
    // two owners.
    target->pbFormat = nullptr;
    target->cbFormat = 0;
    if (source->cbFormat != 0 && source->pbFormat != nullptr) {
        target->pbFormat = static_cast<BYTE*>(std::malloc(source->cbFormat));
        if (target->pbFormat == nullptr) return E_OUTOFMEMORY;
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
        target->cbFormat = source->cbFormat;
    }
    // The copied pUnk is a second pointer to the same object and needs its own reference, which
    // D_FreeMediaType gives back.
    if (target->pUnk != nullptr) target->pUnk->AddRef();
    return S_OK;
}

// Releases what the type owns but not the struct itself. The pointers are cleared, so a second
// call on the same type does nothing.
void D_FreeMediaType(AM_MEDIA_TYPE& type) {
    std::free(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

// The struct and its format block come from the C allocator, so the result must go back through
// D_DeleteMediaType, not `delete`. When the copy fails, freeing the struct alone is enough, since
// no block and no reference were taken.
AM_MEDIA_TYPE* D_CreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(std::calloc(1, sizeof(AM_MEDIA_TYPE)));
    if (type == nullptr) return nullptr;
    if (D_CopyMediaType(type, source) != S_OK) {
        std::free(type);
        return nullptr;
    }
    return type;
}

void D_DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return;
    D_FreeMediaType(*type);
    std::free(type);
}

D_CMediaType::D_CMediaType() { InitMediaType(); }
D_CMediaType::D_CMediaType(const AM_MEDIA_TYPE& type) {
    InitMediaType();
    D_CopyMediaType(this, &type);
}
D_CMediaType::D_CMediaType(const D_CMediaType& type) : AM_MEDIA_TYPE() {
    InitMediaType();
    D_CopyMediaType(this, &type);
}
D_CMediaType& D_CMediaType::operator=(const AM_MEDIA_TYPE& type) {
    // Freeing first would destroy the data about to be copied if a type were assigned to itself.
    if (&type != this) {
        D_FreeMediaType(*this);
        D_CopyMediaType(this, &type);
    }
    return *this;
}
// Without this overload the implicit copy assignment would copy the raw pointers, and two objects
// would own one format block.
D_CMediaType& D_CMediaType::operator=(const D_CMediaType& type) {
    return *this = static_cast<const AM_MEDIA_TYPE&>(type);
}
D_CMediaType::~D_CMediaType() { D_FreeMediaType(*this); }

// Clears without freeing, so it suits a type that owns nothing yet, as in the constructors. The
// zeroed GUIDs equal GUID_NULL, which MatchesPartial reads as "anything".
void D_CMediaType::InitMediaType() {
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

// Sample size, the fixed-size flag and pUnk are not compared, so types that differ just there
// count as equal. The length test comes before memcmp, which therefore never reads past the
// shorter block.
bool D_CMediaType::operator==(const D_CMediaType& other) const {
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
           cbFormat == other.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

// A GUID_NULL field in the partial type matches anything: with just the major type set, it accepts
// whatever subtype and format come under it. The format block is compared only once the partial
// type names a format type.
bool D_CMediaType::MatchesPartial(const D_CMediaType* partial) const {
    if (!(partial->majortype == GUID_NULL) && !(majortype == partial->majortype)) return false;
    if (!(partial->subtype == GUID_NULL) && !(subtype == partial->subtype)) return false;
    if (!(partial->formattype == GUID_NULL)) {
        if (!(formattype == partial->formattype)) return false;
        if (cbFormat != partial->cbFormat) return false;
        if (cbFormat != 0 && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return false;
    }
    return true;
}

// The subtype is not looked at. A type with major and format type but a null subtype counts as
// complete, and Connect then makes a single attempt with it as it stands.
bool D_CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

bool D_CMediaType::SetFormat(const BYTE* format, DWORD length) {
    // The new block is built before the old one is freed, so a failed allocation keeps the current
    // format, and `format` may point into the block being replaced. Length 0 removes the format.
    BYTE* block = length != 0 ? static_cast<BYTE*>(std::malloc(length)) : nullptr;
    if (length != 0 && block == nullptr) return false;
    if (length != 0) std::memcpy(block, format, length);
    std::free(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return true;
}

// ---- Reference counting ---------------------------------------------------

HRESULT D_CUnknown::NonDelegatingQueryInterface(const IID& id, void** result) {
    // The end of the query chain: derived classes answer the interfaces they know and pass the
    // rest down to here, where the result is nulled and refused.
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    (void)id;
    return E_NOINTERFACE;
}
DWORD D_CUnknown::NonDelegatingAddRef() { return ++references_; }
DWORD D_CUnknown::NonDelegatingRelease() {
    // Kept in a local because the object may be gone by the time the count is returned.
    const DWORD left = --references_;
    if (left == 0) {
        // Guards against a re-entrant release from the destructor.
        references_ = 1;
        delete this;
    }
    return left;
}
// Callers pass a pointer already cast to the wanted interface, since this address is what the
// client will use. The added reference belongs to the client.
HRESULT D_CUnknown::GetInterface(IUnknown* object, void** result) {
    if (result == nullptr) return E_POINTER;
    *result = object;
    object->AddRef();
    return S_OK;
}

// ---- Samples and allocators -------------------------------------------------

D_CMediaSample::D_CMediaSample(const char* name, D_CBaseAllocator* allocator, BYTE* buffer, LONG length)
    : D_CUnknown(name), allocator_(allocator), buffer_(buffer), size_(length) {}
D_CMediaSample::~D_CMediaSample() { D_DeleteMediaType(type_); }

HRESULT D_CMediaSample::NonDelegatingQueryInterface(const IID& id, void** result) {
    if (id == IID_IUnknown) return GetInterface(static_cast<IMediaSample*>(this), result);
    return D_CUnknown::NonDelegatingQueryInterface(id, result);
}

// At zero the sample is not deleted but cleared and put back on its allocator's free list; the
// allocator deletes it in DeleteSamples. A release at zero is ignored, so it does not put the
// sample on the list a second time.
DWORD D_CMediaSample::NonDelegatingRelease() {
    if (references_ == 0) return 0;
    const DWORD left = --references_;
    if (left == 0) {
        // Must come before ReleaseBuffer: once on the free list, the sample may be handed to
        // another caller.
        ResetForReuse();
        allocator_->ReleaseBuffer(this);
    }
    return left;
}

void D_CMediaSample::ResetForReuse() {
    timeValid_ = stopValid_ = mediaTimeValid_ = sync_ = false;
    actual_ = 0;
    D_DeleteMediaType(type_);
    type_ = nullptr;
}

HRESULT D_CMediaSample::GetPointer(BYTE** buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}
HRESULT D_CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    // Without a stop time the end is reported one unit after the start: a start of 5000 gives 5000
    // and 5001.
    if (start == nullptr || end == nullptr) return E_POINTER;
    if (!timeValid_) return static_cast<HRESULT>(0x80040249u);  // no time set on the sample
    *start = start_;
    *end = stopValid_ ? end_ : start_ + 1;
    return S_OK;
}
HRESULT D_CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    // A null argument clears the matching time. A stop time without a start is stored but not
    // reported, because GetTime requires the start.
    timeValid_ = start != nullptr;
    stopValid_ = end != nullptr;
    if (start != nullptr) start_ = *start;
    if (end != nullptr) end_ = *end;
    return S_OK;
}
HRESULT D_CMediaSample::SetSyncPoint(BOOL sync) {
    sync_ = sync != FALSE;
    return S_OK;
}
HRESULT D_CMediaSample::SetActualDataLength(LONG length) {
    // The allocated size is the upper limit, so a consumer that reads the actual length stays
    // inside the buffer.
    if (length < 0 || length > size_) return E_INVALIDARG;
    actual_ = length;
    return S_OK;
}
HRESULT D_CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    // S_FALSE with a null type means that no type is attached, which receiving pins take as no
    // format change. Otherwise the caller gets a copy that it must pass to D_DeleteMediaType.
    if (type_ == nullptr) return S_FALSE;
    *type = D_CreateMediaType(type_);
    return *type == nullptr ? E_OUTOFMEMORY : S_OK;
}
HRESULT D_CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
    D_DeleteMediaType(type_);
    type_ = nullptr;
    if (type == nullptr) return S_OK;
    type_ = D_CreateMediaType(type);
    return type_ == nullptr ? E_OUTOFMEMORY : S_OK;
}
HRESULT D_CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (start == nullptr || end == nullptr) return E_POINTER;
    if (!mediaTimeValid_) return static_cast<HRESULT>(0x80040251u);  // no media time set
    *start = mediaStart_;
    *end = mediaEnd_;
    return S_OK;
}
HRESULT D_CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
    mediaTimeValid_ = start != nullptr && end != nullptr;
    if (mediaTimeValid_) mediaStart_ = *start, mediaEnd_ = *end;
    return S_OK;
}

D_CBaseAllocator::~D_CBaseAllocator() { DeleteSamples(); }

// samples_ owns the samples and free_ holds borrowed pointers to the idle ones, so both are
// emptied together. Samples still handed out are deleted as well, so their holders must have let
// go of them by now.
void D_CBaseAllocator::DeleteSamples() {
    for (D_CMediaSample* s : samples_) delete s;
    samples_.clear();
    free_.clear();
}

HRESULT D_CBaseAllocator::NonDelegatingQueryInterface(const IID& id, void** result) {
    if (id == IID_IMemAllocator || id == IID_IUnknown) return GetInterface(static_cast<IMemAllocator*>(this), result);
    return D_CUnknown::NonDelegatingQueryInterface(id, result);
}

HRESULT D_CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (request == nullptr || actual == nullptr) return E_POINTER;
    D_CAutoLock lock(&lock_);
    // The properties describe the buffers that Alloc has built, so they are fixed while committed.
    if (committed_) return static_cast<HRESULT>(0x80040210u);  // already committed
    // A power of two has one bit set, so ANDing it with itself minus one gives 0: 16 & 15 is 0 and
    // passes, 12 & 11 is 8 and is refused. Zero needs its own test because it would pass the bit
    // test.
    if (request->cbAlign == 0 || (request->cbAlign & (request->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    properties_ = *request;
    *actual = properties_;
    return S_OK;
}
HRESULT D_CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    if (properties == nullptr) return E_POINTER;
    D_CAutoLock lock(&lock_);
    *properties = properties_;
    return S_OK;
}
HRESULT D_CBaseAllocator::Commit() {
    D_CAutoLock lock(&lock_);
    // A second Commit does nothing, which D_CTransformFilter::Pause relies on when its two pins
    // share one allocator. After a failed Alloc the allocator stays uncommitted and can be tried
    // again.
    if (committed_) return S_OK;
    const HRESULT r = Alloc();
    if (r != S_OK) return r;
    committed_ = true;
    return S_OK;
}
HRESULT D_CBaseAllocator::Decommit() {
    D_CAutoLock lock(&lock_);
    // This just stops GetBuffer. Memory and samples stay until the next Alloc or the destructor,
    // so samples already handed out can still be used and come back through ReleaseBuffer.
    committed_ = false;
    return S_OK;
}
HRESULT D_CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    D_CAutoLock lock(&lock_);
    if (!committed_) return VFW_E_NOT_COMMITTED;
    // Samples are delivered and released on the calling thread here, so a
    // free one is always there unless a caller keeps them all.
    if (free_.empty()) return E_FAIL;
    // The sample released last is reused first. The reference added here belongs to the caller,
    // and its release brings the sample back.
    D_CMediaSample* s = free_.back();
    free_.pop_back();
    s->NonDelegatingAddRef();
    *sample = s;
    return S_OK;
}
HRESULT D_CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    D_CAutoLock lock(&lock_);
    // The cast assumes a D_CMediaSample made by this allocator;
    // D_CMediaSample::NonDelegatingRelease calls here with exactly that.
    free_.push_back(static_cast<D_CMediaSample*>(sample));
    return S_OK;
}

D_CMemAllocator::~D_CMemAllocator() { D_CMemAllocator::Free(); }

HRESULT D_CMemAllocator::Alloc() {
    const int64_t align = std::max<LONG>(properties_.cbAlign, 1);
    // Each slice holds prefix and buffer, rounded up to the alignment: 1000 bytes without a prefix
    // at alignment 16 give 1015 / 16 * 16 = 1008. The 64-bit type keeps the sum and the total from
    // overflowing before the size test.
    const int64_t slice = (int64_t{properties_.cbBuffer} + properties_.cbPrefix + align - 1) / align * align;
    const int64_t total = slice * properties_.cBuffers;
    if (properties_.cBuffers <= 0 || properties_.cbBuffer <= 0) return static_cast<HRESULT>(0x80040212u);  // size not set
    if (total > (int64_t{1} << 31)) return E_OUTOFMEMORY;
    // Drops the buffers kept since the last Decommit, so the new samples follow the current
    // properties.
    Free();
    try {
        // The extra `align` bytes leave room for moving the base up to an aligned address.
        memory_.assign(static_cast<size_t>(total + align), 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    BYTE* base = memory_.data();
    // At alignment 16, an address with remainder 4 moves up by 12. The outer remainder turns a
    // shift of 16 into 0 when the address is aligned already.
    base += (align - reinterpret_cast<uintptr_t>(base) % align) % align;
    for (LONG i = 0; i < properties_.cBuffers; ++i) {
        // The sample's pointer starts after the prefix, so the prefix bytes lie directly before
        // the data; it is the start of the slice that is aligned.
        auto* s = new (std::nothrow) D_CMediaSample("Default memory media sample", this,
                                                    base + i * slice + properties_.cbPrefix, properties_.cbBuffer);
        // The samples made so far stay in the lists. The allocator remains uncommitted, and the
        // next Alloc or the destructor deletes them.
        if (s == nullptr) return E_OUTOFMEMORY;
        samples_.push_back(s);
        free_.push_back(s);
    }
    return S_OK;
}

void D_CMemAllocator::Free() {
    DeleteSamples();
    memory_.clear();
    memory_.shrink_to_fit();
}

// ---- Pins ---------------------------------------------------------------------

D_CBasePin::D_CBasePin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, const char16_t* pinName,
                       PIN_DIRECTION direction)
    : D_CUnknown(objectName), filter_(filter), lock_(lock), name_(pinName != nullptr ? pinName : u""),
      direction_(direction) {}

D_CBasePin::~D_CBasePin() {
    if (connected_ != nullptr) connected_->Release();
}

HRESULT D_CBasePin::NonDelegatingQueryInterface(const IID& id, void** result) {
    if (id == IID_IPin || id == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), result);
    return D_CUnknown::NonDelegatingQueryInterface(id, result);
}
// A pin has no lifetime of its own: its references count on the filter, so holding a pin keeps the
// whole filter alive, and releasing the pin does not delete it by itself.
DWORD D_CBasePin::NonDelegatingAddRef() { return filter_->AddRef(); }
DWORD D_CBasePin::NonDelegatingRelease() { return filter_->Release(); }

HRESULT D_CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (receivePin == nullptr) return E_POINTER;
    D_CAutoLock lock(lock_);
    if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    // For an output pin this check also fetches the other pin's IMemInputPin, so failures from
    // here on go through BreakConnect to release it.
    HRESULT r = CheckConnect(receivePin);
    if (r != S_OK) {
        BreakConnect();
        return r;
    }
    D_CMediaType wanted;
    if (type != nullptr) wanted = *type;
    // A complete type gets one attempt and no search for alternatives. Otherwise `wanted` filters
    // the offered types; when no type was given its GUIDs are null and each offer passes.
    if (type != nullptr && !wanted.IsPartiallySpecified()) {
        r = AttemptConnection(receivePin, &wanted);
        if (r != S_OK) BreakConnect();
        return r;
    }
    // Our own offers first, then the other pin's.
    IEnumMediaTypes* own = nullptr;
    if (EnumMediaTypes(&own) == S_OK && own != nullptr) {
        r = TryMediaTypes(receivePin, &wanted, own);
        own->Release();
        if (r == S_OK) return S_OK;
    }
    IEnumMediaTypes* theirs = nullptr;
    if (receivePin->EnumMediaTypes(&theirs) == S_OK && theirs != nullptr) {
        r = TryMediaTypes(receivePin, &wanted, theirs);
        theirs->Release();
        if (r == S_OK) return S_OK;
    }
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// Tries the offers in order until one connects. Why an attempt failed is dropped and the next
// offer taken; the end of the list gives VFW_E_TYPE_NOT_ACCEPTED.
HRESULT D_CBasePin::TryMediaTypes(IPin* receivePin, const D_CMediaType* partial, IEnumMediaTypes* types) {
    types->Reset();
    for (;;) {
        AM_MEDIA_TYPE* t = nullptr;
        DWORD got = 0;
        if (types->Next(1, &t, &got) != S_OK || got != 1) return VFW_E_TYPE_NOT_ACCEPTED;
        D_CMediaType candidate(*t);
        // The candidate holds its own copy, so the enumerator's block can be freed before the loop
        // body branches.
        D_DeleteMediaType(t);
        if (!candidate.MatchesPartial(partial)) continue;
        if (AttemptConnection(receivePin, &candidate) == S_OK) return S_OK;
    }
}

HRESULT D_CBasePin::AttemptConnection(IPin* receivePin, const D_CMediaType* type) {
    HRESULT r = CheckMediaType(type);
    if (r != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    // The peer is stored before the handshake runs, so that overrides called during it already
    // find it in connected_.
    connected_ = receivePin;
    connected_->AddRef();
    r = SetMediaType(type);
    if (r == S_OK) r = receivePin->ReceiveConnection(this, type);
    if (r == S_OK) r = CompleteConnect(receivePin);
    if (r == S_OK) return S_OK;
    // Undoes the peer's half in case ReceiveConnection succeeded and a later step failed.
    // BreakConnect is left to Connect, so the IMemInputPin fetched by CheckConnect is still there
    // for the next candidate.
    receivePin->Disconnect();
    connected_->Release();
    connected_ = nullptr;
    return r;
}

// The receiving half of the handshake, called from the other pin's AttemptConnection. It repeats
// the direction and type checks from this end and on failure leaves itself unconnected, so that
// the caller can offer another type.
HRESULT D_CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (connector == nullptr || type == nullptr) return E_POINTER;
    D_CAutoLock lock(lock_);
    if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    HRESULT r = CheckConnect(connector);
    if (r != S_OK) {
        BreakConnect();
        return r;
    }
    const D_CMediaType offered(*type);
    if (CheckMediaType(&offered) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    connected_ = connector;
    connected_->AddRef();
    r = SetMediaType(&offered);
    if (r == S_OK) r = CompleteConnect(connector);
    if (r == S_OK) return S_OK;
    connected_->Release();
    connected_ = nullptr;
    BreakConnect();
    return r;
}

HRESULT D_CBasePin::Disconnect() {
    D_CAutoLock lock(lock_);
    if (connected_ == nullptr) return S_FALSE;
    // Runs while connected_ is still set, so an override can reach the peer during its cleanup.
    BreakConnect();
    connected_->Release();
    connected_ = nullptr;
    return S_OK;
}

HRESULT D_CBasePin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = connected_;
    if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

HRESULT D_CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    D_CAutoLock lock(lock_);
    if (connected_ == nullptr) {
        // Zeroed so that a caller who frees the type after the failure finds no pointers in it.
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    return D_CopyMediaType(type, &type_);
}

HRESULT D_CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = filter_;
    // The caller must release this reference, as FindPin does.
    if (filter_ != nullptr) filter_->AddRef();
    info->dir = direction_;
    // At most 127 units are copied, which leaves index 127 for the terminating zero: a name of 200
    // units is cut to 127.
    const size_t n = std::min<size_t>(name_.size(), 127);
    std::memcpy(info->achName, name_.data(), n * sizeof(WCHAR));
    info->achName[n] = 0;
    return S_OK;
}

HRESULT D_CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT D_CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    const D_CMediaType t(*type);
    return CheckMediaType(&t) == S_OK ? S_OK : S_FALSE;
}

HRESULT D_CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr) return E_POINTER;
    auto* e = new (std::nothrow) D_CEnumMediaTypes(this);
    if (e == nullptr) return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumMediaTypes*>(e), reinterpret_cast<void**>(types));
}

HRESULT D_CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    segmentStart_ = start, segmentStop_ = stop, segmentRate_ = rate;
    return S_OK;
}

// A plain pin offers no types. VFW_S_NO_MORE_ITEMS is a success code, so callers must compare with
// S_OK, as D_CEnumMediaTypes::Next does, instead of testing for failure.
HRESULT D_CBasePin::GetMediaType(int, D_CMediaType*) { return VFW_S_NO_MORE_ITEMS; }
HRESULT D_CBasePin::SetMediaType(const D_CMediaType* type) {
    type_ = *type;
    return S_OK;
}
HRESULT D_CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION other = PINDIR_INPUT;
    pin->QueryDirection(&other);
    // Two pins of the same direction cannot connect.
    return other == direction_ ? static_cast<HRESULT>(0x80040208u) : S_OK;
}
HRESULT D_CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT D_CBasePin::BreakConnect() { return S_OK; }

D_CEnumMediaTypes::D_CEnumMediaTypes(D_CBasePin* pin) : D_CUnknown("Enumerator of media types"), pin_(pin) {
    // Keeps the pin, and through it the filter, alive for as long as the enumerator exists.
    pin_->AddRef();
}
D_CEnumMediaTypes::~D_CEnumMediaTypes() { pin_->Release(); }

HRESULT D_CEnumMediaTypes::NonDelegatingQueryInterface(const IID& id, void** result) {
    if (id == IID_IUnknown) return GetInterface(static_cast<IEnumMediaTypes*>(this), result);
    return D_CUnknown::NonDelegatingQueryInterface(id, result);
}

// Asks the pin for one type after another and stops at the first answer other than S_OK. S_FALSE
// reports fewer types than requested; those delivered still belong to the caller, who frees them
// with D_DeleteMediaType.
HRESULT D_CEnumMediaTypes::Next(DWORD count, AM_MEDIA_TYPE** types, DWORD* fetched) {
    if (types == nullptr) return E_POINTER;
    DWORD n = 0;
    while (n < count) {
        D_CMediaType t;
        if (pin_->GetMediaType(position_, &t) != S_OK) break;
        ++position_;
        types[n] = D_CreateMediaType(&t);
        if (types[n] == nullptr) break;
        ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT D_CEnumMediaTypes::Reset() {
    position_ = 0;
    return S_OK;
}

D_CBaseInputPin::D_CBaseInputPin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock,
                                 const char16_t* pinName)
    : D_CBasePin(objectName, filter, lock, pinName, PINDIR_INPUT) {}

D_CBaseInputPin::~D_CBaseInputPin() {
    if (allocator_ != nullptr) allocator_->Release();
}

HRESULT D_CBaseInputPin::NonDelegatingQueryInterface(const IID& id, void** result) {
    if (id == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), result);
    return D_CBasePin::NonDelegatingQueryInterface(id, result);
}

HRESULT D_CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    D_CAutoLock lock(lock_);
    // Made on the first request, which DecideAllocator of the connecting output pin sends. The pin
    // keeps one reference, and the caller gets another through GetInterface.
    if (allocator_ == nullptr) {
        auto* made = new (std::nothrow) D_CMemAllocator("Input pin allocator");
        if (made == nullptr) return E_OUTOFMEMORY;
        made->AddRef();
        allocator_ = made;
    }
    return GetInterface(allocator_, reinterpret_cast<void**>(allocator));
}

HRESULT D_CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (allocator == nullptr) return E_POINTER;
    D_CAutoLock lock(lock_);
    // Add before release: DecideAllocator can hand back the very allocator this pin offered, and
    // releasing first could destroy it.
    allocator->AddRef();
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = allocator;
    readOnly_ = readOnly != FALSE;
    return S_OK;
}

HRESULT D_CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT D_CBaseInputPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    // A type attached to a sample announces a format change that starts with this sample. It is
    // checked and stored before the derived pin passes the data on, so the filter learns the new
    // format first.
    AM_MEDIA_TYPE* changed = nullptr;
    if (sample->GetMediaType(&changed) == S_OK && changed != nullptr) {
        const D_CMediaType t(*changed);
        D_DeleteMediaType(changed);
        if (CheckMediaType(&t) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        SetMediaType(&t);
    }
    return S_OK;
}

HRESULT D_CBaseInputPin::BreakConnect() {
    if (allocator_ != nullptr) {
        // Decommitting first stops further buffers from being handed out, even if someone else
        // still holds the allocator.
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    return S_OK;
}

D_CBaseOutputPin::D_CBaseOutputPin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock,
                                   const char16_t* pinName)
    : D_CBasePin(objectName, filter, lock, pinName, PINDIR_OUTPUT) {}

D_CBaseOutputPin::~D_CBaseOutputPin() { D_CBaseOutputPin::BreakConnect(); }

HRESULT D_CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT r = D_CBasePin::CheckConnect(pin);
    if (r != S_OK) return r;
    void* input = nullptr;
    // The reference stays in inputPin_ until BreakConnect. A peer without IMemInputPin could not
    // take samples from Deliver, so it is refused before any type is tried.
    if (pin->QueryInterface(IID_IMemInputPin, &input) != S_OK || input == nullptr) return E_NOINTERFACE;
    inputPin_ = static_cast<IMemInputPin*>(input);
    return S_OK;
}

HRESULT D_CBaseOutputPin::CompleteConnect(IPin*) {
    if (inputPin_ == nullptr) return E_UNEXPECTED;
    return DecideAllocator(inputPin_, &allocator_);
}

// Settles on one allocator for both pins. The chosen one has taken its sizes in DecideBufferSize
// and been announced to the input pin by NotifyAllocator; the reference left in `allocator`
// belongs to the output pin.
HRESULT D_CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES wanted{};
    pin->GetAllocatorRequirements(&wanted);
    // SetProperties refuses an alignment of 0, which is what remains here when the input pin
    // states no requirements.
    if (wanted.cbAlign == 0) wanted.cbAlign = 1;
    // The input pin's allocator first, then one of our own.
    IMemAllocator* a = nullptr;
    if (pin->GetAllocator(&a) == S_OK && a != nullptr) {
        if (DecideBufferSize(a, &wanted) == S_OK && pin->NotifyAllocator(a, FALSE) == S_OK) {
            *allocator = a;
            return S_OK;
        }
        a->Release();
    }
    auto* own = new (std::nothrow) D_CMemAllocator("Output pin allocator");
    if (own == nullptr) return E_OUTOFMEMORY;
    own->AddRef();
    HRESULT r = DecideBufferSize(own, &wanted);
    if (r == S_OK) r = pin->NotifyAllocator(own, FALSE);
    if (r != S_OK) {
        own->Release();
        return r;
    }
    *allocator = own;
    return S_OK;
}

// The pointers are nulled, so this can run after a failed connection and again from the
// destructor.
HRESULT D_CBaseOutputPin::BreakConnect() {
    if (allocator_ != nullptr) {
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    if (inputPin_ != nullptr) {
        inputPin_->Release();
        inputPin_ = nullptr;
    }
    return S_OK;
}

HRESULT D_CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample) {
    if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(sample, nullptr, nullptr, 0);
}

HRESULT D_CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (inputPin_ == nullptr) return VFW_E_NOT_CONNECTED;
    return inputPin_->Receive(sample);
}

HRESULT D_CBaseOutputPin::DeliverEndOfStream() {
    // The end of the stream is announced over IPin, not over IMemInputPin, so this tests and uses
    // connected_.
    if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
    return connected_->EndOfStream();
}

// ---- Filters ----------------------------------------------------------------

D_CBaseFilter::D_CBaseFilter(const char* name, D_CCritSec* lock, const CLSID& classId)
    : D_CUnknown(name), lock_(lock), classId_(classId) {}

HRESULT D_CBaseFilter::NonDelegatingQueryInterface(const IID& id, void** result) {
    if (id == IID_IBaseFilter || id == IID_IMediaFilter || id == IID_IUnknown)
        return GetInterface(static_cast<IBaseFilter*>(this), result);
    return D_CUnknown::NonDelegatingQueryInterface(id, result);
}

HRESULT D_CBaseFilter::GetClassID(CLSID* id) {
    if (id == nullptr) return E_POINTER;
    *id = classId_;
    return S_OK;
}
HRESULT D_CBaseFilter::Stop() {
    D_CAutoLock lock(lock_);
    state_ = State_Stopped;
    return S_OK;
}
HRESULT D_CBaseFilter::Pause() {
    D_CAutoLock lock(lock_);
    state_ = State_Paused;
    return S_OK;
}
HRESULT D_CBaseFilter::Run(REFERENCE_TIME) {
    D_CAutoLock lock(lock_);
    // Starting from the stopped state goes through the virtual Pause, so derived filters keep
    // their start-up work in one place. Pause takes the same lock again, so D_CCritSec must let a
    // thread re-enter it.
    if (state_ == State_Stopped) {
        const HRESULT r = Pause();
        if (r != S_OK) return r;
    }
    state_ = State_Running;
    return S_OK;
}
// The timeout is not used: state_ is set before Stop, Pause or Run returns, so there is no pending
// transition to wait for.
HRESULT D_CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return S_OK;
}
HRESULT D_CBaseFilter::SetSyncSource(IReferenceClock*) { return S_OK; }

namespace {
// Walks a filter's pins by index and gives the caller a reference with each one. It holds the
// filter so that the pins outlive the walk. A null from GetPin ends the batch early, and Next
// answers S_FALSE for it.
class PinEnumerator : public D_CUnknown, public IEnumPins {
public:
    explicit PinEnumerator(D_CBaseFilter* filter) : D_CUnknown("Enumerator of pins"), filter_(filter) {
        filter_->AddRef();
    }
    ~PinEnumerator() override { filter_->Release(); }
    D_DECLARE_IUNKNOWN
    HRESULT Next(DWORD count, IPin** pins, DWORD* fetched) override {
        if (pins == nullptr) return E_POINTER;
        DWORD n = 0;
        while (n < count && position_ < filter_->GetPinCount()) {
            D_CBasePin* pin = filter_->GetPin(position_++);
            if (pin == nullptr) break;
            pin->AddRef();
            pins[n++] = pin;
        }
        if (fetched != nullptr) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }

private:
    D_CBaseFilter* filter_;
    int position_ = 0;
};
}  // namespace

HRESULT D_CBaseFilter::EnumPins(IEnumPins** pins) {
    if (pins == nullptr) return E_POINTER;
    auto* e = new (std::nothrow) PinEnumerator(this);
    if (e == nullptr) return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumPins*>(e), reinterpret_cast<void**>(pins));
}

// Pins are found by name: `XForm In`, for instance, finds the input pin that
// D_CTransformFilter::MakePins creates. The comparison uses the text from QueryPinInfo, so a
// longer name matches by its first 127 units.
HRESULT D_CBaseFilter::FindPin(const WCHAR* id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    for (int i = 0; i < GetPinCount(); ++i) {
        D_CBasePin* p = GetPin(i);
        PIN_INFO info{};
        if (p == nullptr || p->QueryPinInfo(&info) != S_OK) continue;
        if (info.pFilter != nullptr) info.pFilter->Release();
        if (std::u16string(info.achName) == std::u16string(id)) {
            p->AddRef();
            *pin = p;
            return S_OK;
        }
    }
    return static_cast<HRESULT>(0x80040216u);  // not found
}

HRESULT D_CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    const size_t n = std::min<size_t>(name_.size(), 127);
    std::memcpy(info->achName, name_.data(), n * sizeof(WCHAR));
    info->achName[n] = 0;
    info->pGraph = graph_;
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
}

HRESULT D_CBaseFilter::JoinFilterGraph(IFilterGraph* graph, const WCHAR* name) {
    D_CAutoLock lock(lock_);
    // Held without a reference, because a graph that holds its filters would otherwise form a
    // cycle with them. The graph must pass null before it goes away.
    graph_ = graph;
    name_ = name != nullptr ? std::u16string(name) : std::u16string();
    return S_OK;
}

D_CTransformFilter::D_CTransformFilter(const char* name, const CLSID& classId)
    : D_CBaseFilter(name, &filterLock_, classId) {}

D_CTransformFilter::~D_CTransformFilter() {
    // Deleted directly, since the pins' reference counts are this filter's own and would not free
    // them.
    delete input_;
    delete output_;
}

// Called from GetPin and not from the constructor, where a virtual call would not reach a derived
// class and its pin types. Existing pins are kept, so a later call fills in one whose allocation
// failed.
void D_CTransformFilter::MakePins() {
    if (input_ == nullptr) input_ = new (std::nothrow) D_CTransformInputPin("Transform input pin", this, u"XForm In");
    if (output_ == nullptr)
        output_ = new (std::nothrow) D_CTransformOutputPin("Transform output pin", this, u"XForm Out");
}

D_CBasePin* D_CTransformFilter::GetPin(int n) {
    if (input_ == nullptr || output_ == nullptr) MakePins();
    if (n == 0) return input_;
    if (n == 1) return output_;
    return nullptr;
}

HRESULT D_CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }
HRESULT D_CTransformFilter::SetMediaType(PIN_DIRECTION, const D_CMediaType*) { return S_OK; }
HRESULT D_CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT D_CTransformFilter::Pause() {
    D_CAutoLock lock(&filterLock_);
    // The start-up work belongs to the step out of the stopped state; pausing a running filter
    // leaves its streaming as it is.
    if (state_ == State_Stopped && !streaming_) {
        if (input_ == nullptr || !input_->IsConnected()) {
            // Nothing comes in: the downstream filters see the end at once.
            if (output_ != nullptr && output_->IsConnected()) output_->DeliverEndOfStream();
        } else if (output_ != nullptr && output_->IsConnected()) {
            // The allocators are committed before samples flow, since GetBuffer refuses until
            // then. If StartStreaming fails, the base Pause is not reached and the filter stays
            // stopped.
            if (output_->PeekAllocator() != nullptr) output_->PeekAllocator()->Commit();
            if (input_->PeekAllocator() != nullptr) input_->PeekAllocator()->Commit();
            const HRESULT r = StartStreaming();
            if (r != S_OK) return r;
            streaming_ = true;
        }
    }
    return D_CBaseFilter::Pause();
}

HRESULT D_CTransformFilter::Stop() {
    D_CAutoLock lock(&filterLock_);
    // Waits for a sample still inside the input pin's Receive, so StopStreaming cannot overlap
    // with Transform. The filter lock is taken first; code that needs both must keep this order or
    // risk a deadlock.
    D_CAutoLock receive(&receiveLock_);
    if (streaming_) {
        StopStreaming();
        streaming_ = false;
    }
    return D_CBaseFilter::Stop();
}

HRESULT D_CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out) {
    *out = nullptr;
    // The buffer comes from the allocator agreed with the downstream pin, and its reference passes
    // to the caller. Times, sync point and a format change are carried over below; data and length
    // are left to the caller.
    HRESULT r = output_->GetDeliveryBuffer(out);
    if (r != S_OK) return r;
    REFERENCE_TIME start = 0, end = 0;
    if (in->GetTime(&start, &end) == S_OK) (*out)->SetTime(&start, &end);
    LONGLONG mediaStart = 0, mediaEnd = 0;
    if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) (*out)->SetMediaTime(&mediaStart, &mediaEnd);
    (*out)->SetSyncPoint(in->IsSyncPoint() == S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    if (in->GetMediaType(&type) == S_OK && type != nullptr) {
        (*out)->SetMediaType(type);
        D_DeleteMediaType(type);
    }
    return S_OK;
}

// The copying path: a new output sample, Transform, then Deliver. Releasing `out` gives up this
// filter's reference, so the buffer returns to its allocator once nobody downstream holds it
// either.
HRESULT D_CTransformFilter::Receive(IMediaSample* sample) {
    IMediaSample* out = nullptr;
    HRESULT r = InitializeOutputSample(sample, &out);
    if (r != S_OK) return r;
    r = Transform(sample, out);
    if (r == S_OK) r = output_->Deliver(out);
    else if (r == S_FALSE) r = S_OK;  // dropped on purpose
    out->Release();
    return r;
}

HRESULT D_CTransformFilter::EndOfStream() {
    if (output_ == nullptr || !output_->IsConnected()) return S_OK;
    return output_->DeliverEndOfStream();
}

D_CTransformInputPin::D_CTransformInputPin(const char* objectName, D_CTransformFilter* filter,
                                           const char16_t* pinName)
    : D_CBaseInputPin(objectName, filter, &filter->filterLock_, pinName), transform_(filter) {}

HRESULT D_CTransformInputPin::CheckMediaType(const D_CMediaType* type) {
    return transform_->CheckInputType(type);
}
HRESULT D_CTransformInputPin::SetMediaType(const D_CMediaType* type) {
    D_CBasePin::SetMediaType(type);
    return transform_->SetMediaType(PINDIR_INPUT, type);
}
HRESULT D_CTransformInputPin::CompleteConnect(IPin* receivePin) {
    const HRESULT r = transform_->CompleteConnect(PINDIR_INPUT, receivePin);
    return r != S_OK ? r : D_CBaseInputPin::CompleteConnect(receivePin);
}
HRESULT D_CTransformInputPin::Receive(IMediaSample* sample) {
    // Held across the type change, Transform and the delivery downstream, so samples are handled
    // one at a time and Stop waits for the current one.
    D_CAutoLock lock(&transform_->receiveLock_);
    HRESULT r = D_CBaseInputPin::Receive(sample);
    if (r != S_OK) return r;
    return transform_->Receive(sample);
}
HRESULT D_CTransformInputPin::EndOfStream() {
    D_CAutoLock lock(&transform_->receiveLock_);
    return transform_->EndOfStream();
}

D_CTransformOutputPin::D_CTransformOutputPin(const char* objectName, D_CTransformFilter* filter,
                                             const char16_t* pinName)
    : D_CBaseOutputPin(objectName, filter, &filter->filterLock_, pinName), transform_(filter) {}

HRESULT D_CTransformOutputPin::CheckMediaType(const D_CMediaType* type) {
    // An output type is judged against the type of the connected input, so the input pin has to be
    // connected first.
    if (transform_->input_ == nullptr || !transform_->input_->IsConnected()) return E_UNEXPECTED;
    return transform_->CheckTransform(&transform_->input_->CurrentMediaType(), type);
}
HRESULT D_CTransformOutputPin::GetMediaType(int position, D_CMediaType* type) {
    if (transform_->input_ == nullptr || !transform_->input_->IsConnected()) return E_UNEXPECTED;
    return transform_->GetMediaType(position, type);
}
HRESULT D_CTransformOutputPin::SetMediaType(const D_CMediaType* type) {
    // Recorded before the filter is told, so its SetMediaType can already read the new type from
    // the pin.
    D_CBasePin::SetMediaType(type);
    return transform_->SetMediaType(PINDIR_OUTPUT, type);
}
HRESULT D_CTransformOutputPin::CompleteConnect(IPin* receivePin) {
    // The base step comes first, so the filter's hook finds the allocator settled and can still
    // refuse the connection.
    HRESULT r = D_CBaseOutputPin::CompleteConnect(receivePin);
    return r != S_OK ? r : transform_->CompleteConnect(PINDIR_OUTPUT, receivePin);
}
HRESULT D_CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    return transform_->DecideBufferSize(allocator, properties);
}

D_CTransInPlaceFilter::D_CTransInPlaceFilter(const char* name, const CLSID& classId)
    : D_CTransformFilter(name, classId) {}

void D_CTransInPlaceFilter::MakePins() {
    if (input_ == nullptr)
        input_ = new (std::nothrow) D_CTransInPlaceInputPin("TransInPlace input pin", this, u"Input");
    if (output_ == nullptr)
        output_ = new (std::nothrow) D_CTransInPlaceOutputPin("TransInPlace output pin", this, u"Output");
}

HRESULT D_CTransInPlaceFilter::CheckTransform(const D_CMediaType*, const D_CMediaType*) { return S_OK; }
HRESULT D_CTransInPlaceFilter::GetMediaType(int, D_CMediaType*) { return E_UNEXPECTED; }

HRESULT D_CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    // As many buffers, as large, as the upstream allocator has.
    ALLOCATOR_PROPERTIES upstream{};
    if (input_ != nullptr && input_->IsConnected() && input_->PeekAllocator() != nullptr) {
        input_->PeekAllocator()->GetProperties(&upstream);
    } else {
        upstream.cBuffers = 1, upstream.cbBuffer = 1;
    }
    // At least one buffer of one byte is requested, because D_CMemAllocator::Alloc refuses zero
    // for either. Three upstream buffers of 4096 bytes give 3 and 4096; an unset 0 and 0 give 1
    // and 1.
    properties->cBuffers = std::max(upstream.cBuffers, 1);
    properties->cbBuffer = std::max(upstream.cbBuffer, 1);
    if (properties->cbAlign == 0) properties->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT r = allocator->SetProperties(properties, &actual);
    if (r != S_OK) return r;
    // An allocator may grant less than was asked and still report success, but a smaller buffer
    // could not take a full upstream sample.
    if (actual.cBuffers < properties->cBuffers || actual.cbBuffer < properties->cbBuffer) return E_FAIL;
    return S_OK;
}

HRESULT D_CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION direction, IPin*) {
    // The other pin takes the new type by reconnecting, when it is connected
    // with a different one.
    D_CBasePin* other = direction == PINDIR_INPUT ? static_cast<D_CBasePin*>(output_) : input_;
    D_CBasePin* self = direction == PINDIR_INPUT ? static_cast<D_CBasePin*>(input_) : output_;
    // Both pins must carry the same type because the data is changed in place. Nothing is left to
    // do while the other pin is open or already agrees, and the latter also ends the exchange
    // after a reconnect.
    if (other == nullptr || !other->IsConnected()) return S_OK;
    if (other->CurrentMediaType() == self->CurrentMediaType()) return S_OK;
    if (graph_ == nullptr) return VFW_E_NOT_IN_GRAPH;
    void* graph2 = nullptr;
    // ReconnectEx can name the type to use; the plain Reconnect below leaves it to a new
    // negotiation.
    if (graph_->QueryInterface(IID_IFilterGraph2, &graph2) == S_OK && graph2 != nullptr) {
        auto* g = static_cast<IFilterGraph2*>(graph2);
        const HRESULT r = g->ReconnectEx(other, &self->CurrentMediaType());
        g->Release();
        return r;
    }
    return graph_->Reconnect(other);
}

bool D_CTransInPlaceFilter::UsingDifferentAllocators() {
    return input_->PeekAllocator() != output_->PeekAllocator();
}

// Null stands for a failure at any step. Otherwise the caller owns a reference to a sample from
// the output pin's allocator that has the same data, times and sync point.
IMediaSample* D_CTransInPlaceFilter::Copy(IMediaSample* source) {
    IMediaSample* out = nullptr;
    if (InitializeOutputSample(source, &out) != S_OK) return nullptr;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    source->GetPointer(&from);
    out->GetPointer(&to);
    const LONG length = source->GetActualDataLength();
    if (length > out->GetSize()) {
        out->Release();
        return nullptr;
    }
    std::memcpy(to, from, static_cast<size_t>(length));
    out->SetActualDataLength(length);
    return out;
}

HRESULT D_CTransInPlaceFilter::Receive(IMediaSample* sample) {
    if (static_cast<D_CBaseInputPin*>(input_)->IsReadOnly()) {
        // A read-only input passes on untouched.
        return output_->Deliver(sample);
    }
    IMediaSample* work = sample;
    // With separate allocators the downstream pin expects buffers from its own, so a copy is
    // transformed and the original stays unchanged. With a shared one the incoming buffer itself
    // is changed and passed on.
    if (UsingDifferentAllocators()) {
        work = Copy(sample);
        if (work == nullptr) return E_UNEXPECTED;
    }
    HRESULT r = Transform(work);
    if (r == S_OK) r = output_->IsConnected() ? output_->Deliver(work) : S_OK;
    else if (r == S_FALSE) r = S_OK;
    // The incoming sample belongs to the caller, so just a copy made here is released.
    if (work != sample) work->Release();
    return r;
}

D_CTransInPlaceInputPin::D_CTransInPlaceInputPin(const char* objectName, D_CTransInPlaceFilter* filter,
                                                 const char16_t* pinName)
    : D_CTransformInputPin(objectName, filter, pinName) {}

HRESULT D_CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    // While the output is connected, the input offers what lies downstream.
    D_CBasePin* out = transform_->output_;
    if (out != nullptr && out->IsConnected()) return out->GetConnected()->EnumMediaTypes(types);
    return D_CTransformInputPin::EnumMediaTypes(types);
}
HRESULT D_CTransInPlaceInputPin::CheckMediaType(const D_CMediaType* type) {
    // The filter must accept the type, and so must the downstream pin once connected, because the
    // data goes on in the same format.
    HRESULT r = transform_->CheckInputType(type);
    if (r != S_OK) return r;
    D_CBasePin* out = transform_->output_;
    if (out != nullptr && out->IsConnected() && out->GetConnected()->QueryAccept(type) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}
HRESULT D_CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    // Passes the downstream pin's needs upstream, since one buffer may serve both connections.
    D_CBaseOutputPin* out = transform_->output_;
    if (out == nullptr || !out->IsConnected() || out->PeekInputPin() == nullptr) return E_NOTIMPL;
    return out->PeekInputPin()->GetAllocatorRequirements(properties);
}

D_CTransInPlaceOutputPin::D_CTransInPlaceOutputPin(const char* objectName, D_CTransInPlaceFilter* filter,
                                                   const char16_t* pinName)
    : D_CTransformOutputPin(objectName, filter, pinName) {}

HRESULT D_CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    D_CBasePin* in = transform_->input_;
    if (in == nullptr || !in->IsConnected()) return VFW_E_NOT_CONNECTED;
    return in->GetConnected()->EnumMediaTypes(types);
}
HRESULT D_CTransInPlaceOutputPin::CheckMediaType(const D_CMediaType* type) {
    // Unlike D_CTransformOutputPin, this pin can connect before the input does, and then the
    // filter judges the type. Once the input is connected, the upstream pin is asked instead.
    D_CBasePin* in = transform_->input_;
    if (in != nullptr && in->IsConnected())
        return in->GetConnected()->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return transform_->CheckInputType(type);
}

// ---- The asynchronous reader ------------------------------------------------

D_CAsyncOutputPin::D_CAsyncOutputPin(D_CAsyncReader* reader, D_CCritSec* lock)
    : D_CBasePin("Async output pin", reader, lock, u"Output", PINDIR_OUTPUT), reader_(reader) {}

HRESULT D_CAsyncOutputPin::NonDelegatingQueryInterface(const IID& id, void** result) {
    if (id == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), result);
    return D_CBasePin::NonDelegatingQueryInterface(id, result);
}
HRESULT D_CAsyncOutputPin::CheckMediaType(const D_CMediaType* type) {
    // Format type and format block are not compared; matching major type and subtype are enough.
    const D_CMediaType& offered = reader_->OfferedType();
    return type->majortype == offered.majortype && type->subtype == offered.subtype ? S_OK : S_FALSE;
}
HRESULT D_CAsyncOutputPin::GetMediaType(int position, D_CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = reader_->OfferedType();
    return S_OK;
}
HRESULT D_CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    if (buffer == nullptr) return E_POINTER;
    if (length < 0) return E_INVALIDARG;
    D_CAsyncStream* s = reader_->Stream();
    // SetPointer and Read work on the stream's one position, so both happen under one lock;
    // another read in between would move it.
    s->Lock();
    HRESULT r = s->SetPointer(position);
    DWORD read = 0;
    if (r == S_OK) r = s->Read(buffer, static_cast<DWORD>(length), FALSE, &read);
    s->Unlock();
    if (r != S_OK) return r;
    // A short read is not an error: if Read succeeds with 400 of 1000 requested bytes, the answer
    // is S_FALSE, and the caller is not told the count.
    return read == static_cast<DWORD>(length) ? S_OK : S_FALSE;
}
HRESULT D_CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
    if (total == nullptr || available == nullptr) return E_POINTER;
    *total = reader_->Stream()->Size(available);
    return S_OK;
}

// `lock_` is the reader's own critical section here and hides the base's pointer of the same name,
// which receives its address.
D_CAsyncReader::D_CAsyncReader(const char* name, D_CAsyncStream* stream, const AM_MEDIA_TYPE* type)
    : D_CBaseFilter(name, &lock_, GUID_NULL), stream_(stream) {
    if (type != nullptr) offered_ = *type;
}
D_CAsyncReader::~D_CAsyncReader() { delete pin_; }

D_CBasePin* D_CAsyncReader::GetPin(int n) {
    if (n != 0) return nullptr;
    if (pin_ == nullptr) pin_ = new (std::nothrow) D_CAsyncOutputPin(this, &lock_);
    return pin_;
}


// ---- Renderers ----------------------------------------------------------------

D_CRendererInputPin::D_CRendererInputPin(D_CBaseRenderer* renderer, const char16_t* pinName)
    : D_CBaseInputPin("Renderer input pin", renderer, nullptr, pinName), renderer_(renderer) {
    // Replaces the null passed to the base. With its own lock, the pin can connect and disconnect
    // without waiting for the renderer's filterLock_.
    lock_ = &pinLock_;
}

HRESULT D_CRendererInputPin::CheckMediaType(const D_CMediaType* type) { return renderer_->CheckMediaType(type); }

HRESULT D_CRendererInputPin::SetMediaType(const D_CMediaType* type) {
    // The renderer is asked first, the reverse of the transform pins, so a type it refuses is not
    // stored as the current one.
    const HRESULT r = renderer_->SetMediaType(type);
    if (r != S_OK) return r;
    return D_CBaseInputPin::SetMediaType(type);
}

HRESULT D_CRendererInputPin::BreakConnect() {
    renderer_->BreakConnect();
    return D_CBaseInputPin::BreakConnect();
}

HRESULT D_CRendererInputPin::CompleteConnect(IPin* receivePin) { return renderer_->CompleteConnect(receivePin); }

HRESULT D_CRendererInputPin::Receive(IMediaSample* sample) {
    const HRESULT r = D_CBaseInputPin::Receive(sample);
    if (r != S_OK) return r;
    return renderer_->Receive(sample);
}

HRESULT D_CRendererInputPin::EndOfStream() { return renderer_->EndOfStream(); }

HRESULT D_CRendererInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // A new segment, for instance after a seek, means that data follows an earlier end of stream,
    // so samples must be accepted again.
    renderer_->ClearEndOfStream();
    return D_CBaseInputPin::NewSegment(start, stop, rate);
}

D_CBaseRenderer::D_CBaseRenderer(const CLSID& classId, const char* name, IUnknown*, HRESULT* result)
    : D_CBaseFilter(name, &filterLock_, classId) {
    input_ = new (std::nothrow) D_CRendererInputPin(this, u"In");
    // A constructor has no return value, so a failed allocation is reported through `result`, and
    // GetPin(0) then gives null.
    if (result != nullptr) *result = input_ != nullptr ? S_OK : E_OUTOFMEMORY;
}

D_CBaseRenderer::~D_CBaseRenderer() { delete input_; }

D_CBasePin* D_CBaseRenderer::GetPin(int n) { return n == 0 ? input_ : nullptr; }

HRESULT D_CBaseRenderer::Stop() {
    D_CAutoLock lock(&filterLock_);
    // Receive reads state_ and endOfStream_ under this lock, so it sees them from either before or
    // after the stop.
    D_CAutoLock render(&renderLock_);
    state_ = State_Stopped;
    endOfStream_ = false;
    pausedFrame_ = false;
    return S_OK;
}

HRESULT D_CBaseRenderer::Pause() {
    D_CAutoLock lock(&filterLock_);
    // Leaving the stopped state resets the flags. Pausing a running renderer keeps them, so an end
    // of stream already reached stays in force.
    if (state_ == State_Stopped) {
        D_CAutoLock render(&renderLock_);
        pausedFrame_ = false;
        endOfStream_ = false;
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT D_CBaseRenderer::Run(REFERENCE_TIME start) {
    D_CAutoLock lock(&filterLock_);
    return D_CBaseFilter::Run(start);
}

HRESULT D_CBaseRenderer::SetMediaType(const D_CMediaType*) { return S_OK; }

HRESULT D_CBaseRenderer::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    {
        D_CAutoLock render(&renderLock_);
        if (state_ == State_Stopped) return VFW_E_WRONG_STATE;
        if (endOfStream_) return VFW_E_SAMPLE_REJECTED_EOS;
    }
    // Rendered outside the state lock: the renderer's own store may wait for
    // a reader that is itself changing the state.
    const HRESULT r = DoRenderSample(sample);
    // The lock is taken again just to note that a sample has been rendered; a failed one leaves
    // the flag as it was.
    if (r == S_OK) {
        D_CAutoLock render(&renderLock_);
        pausedFrame_ = true;
    }
    return r;
}

HRESULT D_CBaseRenderer::EndOfStream() {
    D_CAutoLock render(&renderLock_);
    // Ignored while stopped. Otherwise the flag makes Receive refuse samples until Stop or a new
    // segment clears it.
    if (state_ == State_Stopped) return S_OK;
    endOfStream_ = true;
    return S_OK;
}

void D_CBaseRenderer::ClearEndOfStream() {
    D_CAutoLock render(&renderLock_);
    endOfStream_ = false;
}

D_CBaseVideoRenderer::D_CBaseVideoRenderer(const CLSID& classId, const char* name, IUnknown* outer, HRESULT* result)
    : D_CBaseRenderer(classId, name, outer, result) {}

HRESULT D_CBaseVideoRenderer::NonDelegatingQueryInterface(const IID& id, void** result) {
    if (id == IID_IQualProp) return GetInterface(static_cast<IQualProp*>(this), result);
    if (id == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), result);
    if (id == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), result);
    // IUnknown is answered further down by D_CBaseFilter, so the object gives the same identity
    // pointer whichever interface is asked.
    return D_CBaseRenderer::NonDelegatingQueryInterface(id, result);
}

HRESULT D_CBaseVideoRenderer::Receive(IMediaSample* sample) {
    const HRESULT r = D_CBaseRenderer::Receive(sample);
    // Counts samples that DoRenderSample accepted; refused ones are left out. The base's Stop and
    // Pause do not reset the number.
    if (r == S_OK) ++framesDrawn_;
    return r;
}

namespace {
HRESULT Answer(int* out, int value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
}
}  // namespace

// These classes neither drop nor time frames, so the other statistics answer a fixed 0, which is
// not a measurement.
HRESULT D_CBaseVideoRenderer::get_FramesDroppedInFilter(int* frames) { return Answer(frames, 0); }
HRESULT D_CBaseVideoRenderer::get_FramesDrawn(int* frames) { return Answer(frames, framesDrawn_); }
HRESULT D_CBaseVideoRenderer::get_AvgFrameRate(int* rate) { return Answer(rate, 0); }
HRESULT D_CBaseVideoRenderer::get_Jitter(int* jitter) { return Answer(jitter, 0); }
HRESULT D_CBaseVideoRenderer::get_AvgSyncOffset(int* offset) { return Answer(offset, 0); }
HRESULT D_CBaseVideoRenderer::get_DevSyncOffset(int* deviation) { return Answer(deviation, 0); }
HRESULT D_CBaseVideoRenderer::Notify(IBaseFilter*, Quality) { return S_OK; }
HRESULT D_CBaseVideoRenderer::SetSink(IQualityControl* sink) {
    sink_ = sink;
    return S_OK;
}

}  // namespace VoDov
