// The filter-graph and media-framework interfaces: the shapes the library's
// own filters implement and the sound decoders call. Neither system exists
// here: their classes are not registered (`CoCreateInstance` fails) and the
// media framework's library is not in the module registry, so only the
// library's own objects (and tests' fakes) ever stand behind these
// interfaces.
#pragma once

#include "Source/Platform/Com.h"
#include "Source/Platform/Gdi.h"

namespace Platform {

inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
inline constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020Eu);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = static_cast<HRESULT>(0x8004020Au);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211u);

using REFERENCE_TIME = LONGLONG;

class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& id, void** result) = 0;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;

protected:
    ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---- Media types ----------------------------------------------------------

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    DWORD lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    DWORD cbFormat;
    BYTE* pbFormat;
};

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID MEDIATYPE_Stream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio = {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_WAVE = {0xE436EB8B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2 = {0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID MEDIASUBTYPE_RGB8 = {0xE436EB7A, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB565 = {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555 = {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// The four-character-code subtypes: the code, then the common tail.
inline constexpr GUID FourCCSubtype(DWORD code) {
    return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
inline constexpr GUID MEDIASUBTYPE_YV12 = FourCCSubtype(0x32315659);
inline constexpr GUID MEDIASUBTYPE_NV12 = FourCCSubtype(0x3231564E);
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourCCSubtype(0x32595559);
inline constexpr GUID MEDIASUBTYPE_UYVY = FourCCSubtype(0x59565955);
inline constexpr GUID MEDIASUBTYPE_YVYU = FourCCSubtype(0x55595659);
inline constexpr GUID MEDIASUBTYPE_NV11 = FourCCSubtype(0x3131564E);
inline constexpr GUID MEDIASUBTYPE_I420 = FourCCSubtype(0x30323449);
inline constexpr GUID MEDIASUBTYPE_MJPG = FourCCSubtype(0x47504A4D);

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

inline constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);

inline constexpr CLSID CLSID_NullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// ---- Filters, pins, samples, allocators -----------------------------------

class IBaseFilter;
class IFilterGraph;
class IEnumMediaTypes;
class IMediaSample;
class IReferenceClock;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct PIN_INFO {
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[128];
};
struct FILTER_INFO {
    WCHAR achName[128];
    IFilterGraph* pGraph;
};
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

class IPin : public IUnknown {
public:
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

protected:
    ~IPin() = default;
};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IEnumMediaTypes : public IUnknown {
public:
    // Hands out up to `count` copies (freed by the caller); S_FALSE when fewer.
    virtual HRESULT Next(DWORD count, AM_MEDIA_TYPE** types, DWORD* fetched) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumMediaTypes() = default;
};

class IEnumPins : public IUnknown {
public:
    virtual HRESULT Next(DWORD count, IPin** pins, DWORD* fetched) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumPins() = default;
};

class IMediaFilter : public IUnknown {
public:
    virtual HRESULT GetClassID(CLSID* id) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;

protected:
    ~IMediaFilter() = default;
};
inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IBaseFilter : public IMediaFilter {
public:
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(const WCHAR* id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const WCHAR* name) = 0;

protected:
    ~IBaseFilter() = default;
};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IMediaSample : public IUnknown {
public:
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // S_FALSE with null when the type did not change.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;

protected:
    ~IMediaSample() = default;
};

class IMemAllocator : public IUnknown {
public:
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

protected:
    ~IMemAllocator() = default;
};
inline constexpr IID IID_IMemAllocator = {0x56A8689C, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IMemInputPin : public IUnknown {
public:
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;

protected:
    ~IMemInputPin() = default;
};
inline constexpr IID IID_IMemInputPin = {0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// The pull interface of a source filter's output pin.
class IAsyncReader : public IUnknown {
public:
    virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
    virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;

protected:
    ~IAsyncReader() = default;
};
inline constexpr IID IID_IAsyncReader = {0x56A868AA, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// A byte stream a file-writing filter writes into.
class IStream : public IUnknown {
public:
    virtual HRESULT Write(const void* data, DWORD length, DWORD* written) = 0;
    // origin 0 start, 1 current, 2 end.
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) = 0;

protected:
    ~IStream() = default;
};
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IEnumFilters : public IUnknown {
public:
    virtual HRESULT Next(DWORD count, IBaseFilter** filters, DWORD* fetched) = 0;

protected:
    ~IEnumFilters() = default;
};

class IFilterGraph : public IUnknown {
public:
    virtual HRESULT AddFilter(IBaseFilter* filter, const WCHAR* name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;

protected:
    ~IFilterGraph() = default;
};

class IGraphBuilder : public IFilterGraph {
public:
    virtual HRESULT Render(IPin* out) = 0;
    // Builds the graph that plays the file into the filters already added.
    virtual HRESULT RenderFile(const WCHAR* file, const WCHAR* playList) = 0;

protected:
    ~IGraphBuilder() = default;
};
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IFilterGraph2 : public IGraphBuilder {
public:
    virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) = 0;

protected:
    ~IFilterGraph2() = default;
};
inline constexpr IID IID_IFilterGraph2 = {0x36B73882, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};

class IMediaControl : public IUnknown {
public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // *state: a FILTER_STATE value.
    virtual HRESULT GetState(LONG milliseconds, LONG* state) = 0;

protected:
    ~IMediaControl() = default;
};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

inline constexpr GUID TIME_FORMAT_FRAME = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr DWORD AM_SEEKING_NoPositioning = 0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 1;
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 3;

// Positions in the current time format: 100-ns units of media time, or
// frames.
class IMediaSeeking : public IUnknown {
public:
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT SetRate(double rate) = 0;

protected:
    ~IMediaSeeking() = default;
};
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};

class IBasicAudio : public IUnknown {
public:
    // Hundredths of a decibel, -10000 (silence) to 0 (full).
    virtual HRESULT put_Volume(LONG volume) = 0;

protected:
    ~IBasicAudio() = default;
};
inline constexpr IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// The quality interfaces a video renderer answers.
struct Quality {
    int Type;
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};
class IQualityControl : public IUnknown {
public:
    virtual HRESULT Notify(IBaseFilter* self, Quality quality) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;

protected:
    ~IQualityControl() = default;
};
inline constexpr IID IID_IQualityControl = {0x56A868A5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
class IQualProp : public IUnknown {
public:
    virtual HRESULT get_FramesDroppedInFilter(int* frames) = 0;
    virtual HRESULT get_FramesDrawn(int* frames) = 0;
    virtual HRESULT get_AvgFrameRate(int* rate) = 0;
    virtual HRESULT get_Jitter(int* jitter) = 0;
    virtual HRESULT get_AvgSyncOffset(int* offset) = 0;
    virtual HRESULT get_DevSyncOffset(int* deviation) = 0;

protected:
    ~IQualProp() = default;
};
inline constexpr IID IID_IQualProp = {0x1BD0ECB0, 0xF8E2, 0x11CE, {0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3}};
class IAMovieSetup : public IUnknown {
public:
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;

protected:
    ~IAMovieSetup() = default;
};
inline constexpr IID IID_IAMovieSetup = {0xA3D8CEC0, 0x7E5A, 0x11CF, {0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20}};

inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = static_cast<HRESULT>(0x80040250u);

inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;
class IMediaEvent : public IUnknown {
public:
    virtual HRESULT WaitForCompletion(LONG milliseconds, LONG* eventCode) = 0;

protected:
    ~IMediaEvent() = default;
};
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// ---- Media framework --------------------------------------------------------

class IMFAsyncResult;
class IMFAsyncCallback : public IUnknown {
public:
    virtual HRESULT Invoke(IMFAsyncResult* result) = 0;

protected:
    ~IMFAsyncCallback() = default;
};
class IMFAsyncResult : public IUnknown {
public:
    virtual HRESULT GetStatus() = 0;
    virtual HRESULT SetStatus(HRESULT status) = 0;

protected:
    ~IMFAsyncResult() = default;
};
class IMFAttributes : public IUnknown {
protected:
    ~IMFAttributes() = default;
};
inline constexpr IID IID_IMFAttributes = {0x2CD2D921, 0xC447, 0x44A7, {0xA1, 0x3C, 0x4A, 0xDA, 0xBF, 0xC2, 0x47, 0xE3}};

inline constexpr DWORD MFBYTESTREAM_IS_READABLE = 0x1;
inline constexpr DWORD MFBYTESTREAM_IS_SEEKABLE = 0x4;
enum MFBYTESTREAM_SEEK_ORIGIN { msoBegin = 0, msoCurrent = 1 };

class IMFByteStream : public IUnknown {
public:
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT GetLength(ULONGLONG* length) = 0;
    virtual HRESULT SetLength(ULONGLONG length) = 0;
    virtual HRESULT GetCurrentPosition(ULONGLONG* position) = 0;
    virtual HRESULT SetCurrentPosition(ULONGLONG position) = 0;
    virtual HRESULT IsEndOfStream(BOOL* end) = 0;
    virtual HRESULT Read(BYTE* buffer, DWORD length, DWORD* read) = 0;
    virtual HRESULT BeginRead(BYTE* buffer, DWORD length, IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndRead(IMFAsyncResult* result, DWORD* read) = 0;
    virtual HRESULT Write(const BYTE* buffer, DWORD length, DWORD* written) = 0;
    virtual HRESULT BeginWrite(const BYTE* buffer, DWORD length, IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndWrite(IMFAsyncResult* result, DWORD* written) = 0;
    virtual HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, ULONGLONG* position) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT Close() = 0;

protected:
    ~IMFByteStream() = default;
};
inline constexpr IID IID_IMFByteStream = {0xAD4C1B00, 0x4BF7, 0x422F, {0x91, 0x75, 0x75, 0x66, 0x93, 0xD9, 0x13, 0x0D}};

}  // namespace Platform

namespace Platform {

// ---- Media framework source reader ------------------------------------------

inline constexpr GUID MFMediaType_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MFAudioFormat_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MF_MT_MAJOR_TYPE = {0x48EBA18E, 0xF8C9, 0x4687, {0xBF, 0x11, 0x0A, 0x74, 0xC9, 0xF9, 0x6A, 0x8F}};
inline constexpr GUID MF_MT_SUBTYPE = {0xF7E34C9A, 0x42E8, 0x4714, {0xB7, 0x4B, 0xCB, 0x29, 0xD7, 0x2C, 0x35, 0xE5}};
inline constexpr DWORD MF_VERSION = 0x20070;
inline constexpr DWORD MFSTARTUP_FULL = 0;
inline constexpr DWORD MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFDu;
inline constexpr DWORD MF_SOURCE_READER_MEDIASOURCE = 0xFFFFFFFFu;
inline constexpr DWORD MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
inline constexpr DWORD MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;

inline constexpr GUID MFMediaType_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MFVideoFormat_IYUV = FourCCSubtype(0x56555949);
inline constexpr GUID MF_MT_FRAME_SIZE = {0x1652C33D, 0xD6B2, 0x4012, {0xB8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xA3, 0x7D}};
inline constexpr GUID MF_MT_FRAME_RATE = {0xC459A2E8, 0x3D2C, 0x4E44, {0xB1, 0x32, 0xFE, 0xE5, 0x15, 0x6C, 0x7B, 0xB0}};
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = {0xC6376A1E, 0x8D0A, 0x4027, {0xBE, 0x45, 0x6D, 0x9A, 0x0A, 0xD3, 0x9B, 0xB6}};
inline constexpr GUID MF_MT_DEFAULT_STRIDE = {0x644B4E48, 0x1E02, 0x4516, {0xB0, 0xEB, 0xC0, 0x1C, 0xA9, 0xD4, 0x9A, 0xC6}};
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT = {0xC9173739, 0x5E56, 0x461C, {0xB7, 0x13, 0x46, 0xFB, 0x99, 0x5C, 0xB9, 0x5F}};
inline constexpr GUID MF_MT_AUDIO_NUM_CHANNELS = {0x37E48BF5, 0x645E, 0x4C5B, {0x89, 0xDE, 0xAD, 0xA9, 0xE2, 0x9B, 0x69, 0x6A}};
inline constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = {0x5FAEEAE7, 0x0290, 0x4C31, {0x9E, 0x8A, 0xC5, 0x34, 0xF6, 0x8D, 0x9D, 0xBA}};
inline constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE = {0xF2DEB57F, 0x40FA, 0x4764, {0xAA, 0x33, 0xED, 0x4F, 0x2D, 0x1F, 0xF6, 0x69}};
inline constexpr GUID MF_MT_AUDIO_BLOCK_ALIGNMENT = {0x322DE230, 0x9EEB, 0x43BD, {0xAB, 0x7A, 0xFF, 0x41, 0x22, 0x51, 0x54, 0x1D}};
inline constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = {0x1AAB75C8, 0xCFEF, 0x451C, {0xAB, 0x95, 0xAC, 0x03, 0x4B, 0x8E, 0x17, 0x31}};
inline constexpr GUID MF_PD_DURATION = {0x6C990D33, 0xBB8E, 0x477A, {0x85, 0x98, 0x0D, 0x5D, 0x96, 0xFC, 0xD8, 0x8A}};
inline constexpr DWORD MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFCu;
inline constexpr HRESULT MF_E_INVALIDREQUEST = static_cast<HRESULT>(0xC00D36B2u);
inline constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
inline constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
inline constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = static_cast<HRESULT>(0xC00D36C4u);
inline constexpr HRESULT MF_E_BAD_STARTUP_VERSION = static_cast<HRESULT>(0xC00D36E3u);
inline constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
inline constexpr HRESULT MF_E_INVALIDTYPE = static_cast<HRESULT>(0xC00D36E7u);

// A media type is an attribute store; the stores made by MFCreateAttributes
// answer the same calls.
class IMFMediaType : public IMFAttributes {
public:
    virtual HRESULT GetUINT32(const GUID& key, UINT* value) = 0;
    virtual HRESULT GetUINT64(const GUID& key, ULONGLONG* value) = 0;
    virtual HRESULT GetGUID(const GUID& key, GUID* value) = 0;
    virtual HRESULT SetUINT32(const GUID& key, UINT value) = 0;
    virtual HRESULT SetUINT64(const GUID& key, ULONGLONG value) = 0;
    virtual HRESULT SetGUID(const GUID& key, const GUID& value) = 0;

protected:
    ~IMFMediaType() = default;
};

class IMFMediaBuffer : public IUnknown {
public:
    virtual HRESULT Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetCurrentLength(DWORD* length) = 0;

protected:
    ~IMFMediaBuffer() = default;
};

class IMFSample : public IUnknown {
public:
    virtual HRESULT GetSampleTime(LONGLONG* time) = 0;
    virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
    virtual HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;

protected:
    ~IMFSample() = default;
};

// Positions and durations travel as 100-ns counts here.
class IMFSourceReader : public IUnknown {
public:
    virtual HRESULT SetStreamSelection(DWORD stream, BOOL selected) = 0;
    virtual HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) = 0;
    virtual HRESULT SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) = 0;
    virtual HRESULT SetCurrentPosition(const GUID& format, LONGLONG position) = 0;
    virtual HRESULT ReadSample(DWORD stream, DWORD control, DWORD* actualStream, DWORD* flags, LONGLONG* time,
                               IMFSample** sample) = 0;
    // The media source's duration (MF_PD_DURATION), 100-ns units.
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    // A stream's own length, from the time of its first sample to the end its
    // container states for it (where its sound stops: the padding a coder
    // fills its last frame up with is left out), 100-ns units;
    // MF_E_ATTRIBUTENOTFOUND when the container states none, as when a length
    // is only estimated from the bit rate.
    virtual HRESULT GetStreamDuration(DWORD stream, LONGLONG* duration) = 0;
    // Of the media source (MF_SOURCE_READER_MEDIASOURCE): MF_PD_DURATION as
    // an unsigned 64-bit variant; cleared with PropVariantClear.
    virtual HRESULT GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) = 0;

protected:
    ~IMFSourceReader() = default;
};

struct WAVEFORMATEX;

}  // namespace Platform

namespace Platform {

// The filter graph (`CLSID_FilterGraph`): plays one local file into the
// filters added to it, over the platform's own demuxers and decoders.
// Answers IGraphBuilder, IMediaControl, IMediaSeeking and IBasicAudio.
HRESULT CreateFilterGraph(const IID& interfaceId, void** result);

// The largest movie picture (width times height, in pixels) that every
// movie road plays: the filter graphs, the source reader, and the library's
// own Theora decoder and players above them. 0 restores the default,
// 12582912 (4096 x 3072, or 3840 x 2160 and then some): the most whose frame
// of 32-bit pixels fits one block of the decoders' (see
// SetMediaLargestAllocation). A movie whose stream states a larger picture,
// or a side beyond 16384 pixels, is refused at its open; a larger picture
// inside a stream is not shown. Fuzz harnesses set a small bound, as the
// image readers' harnesses cap their pictures' bytes.
void SetMovieMaxPixels(int64_t pixels);

// Whether a movie picture of that size is within the bound above.
bool MoviePictureFits(int64_t width, int64_t height);

// The largest single block the movie and sound decoders (the filter graph's
// and the source reader's) may take, process-wide; 0 restores the default,
// 48 MiB. Past it a damaged header's claim of a huge table or picture fails
// the open or the frame at once. Fuzz harnesses set a few MiB, as the image
// readers' harnesses cap their pictures' bytes.
void SetMediaLargestAllocation(size_t bytes);

// A close request (see IsCloseRequestWaiting) ends the opens of both at once
// (RenderFile, the creation of a source reader); a movie that plays on is
// left alone.

}  // namespace Platform
