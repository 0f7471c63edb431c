// The filter graph over FFmpeg: one local file, read through the file layer,
// demultiplexed and decoded here, its first video stream delivered to the
// renderer filter added to the graph and its first audio stream played on the
// audio output.
#include "Source/Platform/Media.h"
#include "Source/Platform/MediaFileIo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Source/Platform/AudioOut.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Time.h"
#include "Source/Platform/Window.h"

namespace Platform {
namespace {

constexpr int64_t Second = 10000000;  // 100-ns units
// Containers of the system's own filter graph; nothing else is demultiplexed.
constexpr char ContainerList[] = "mpeg,mpegvideo,avi,asf,mov";
// Audio decoded ahead of the device, at most.
constexpr size_t AudioFifoSeconds = 10;
// Video read ahead while the audio is kept fed, at most.
constexpr size_t MaxQueuedPackets = 2048;
constexpr int64_t MaxQueuedBytes = 64 << 20;

// What SetMovieMaxPixels set.
constexpr int64_t DefaultMaxPixels = (int64_t{48} << 20) / 4;
constexpr int64_t MaxSide = 16384;
std::atomic<int64_t> maxPixels{DefaultMaxPixels};

// A stream that states a picture beyond the bound; one that states no size
// yet is judged by its first picture.
bool StatesTooLarge(int width, int height) {
    return (width > 0 || height > 0) && !MoviePictureFits(std::max(width, 1), std::max(height, 1));
}

int64_t Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

DWORD FourCC(const GUID& subtype) { return subtype.Data1; }

// ---- the pieces handed to the renderer ---------------------------------------

// Counts kept but never deleting: these live inside the graph, which
// disconnects the renderer before it goes.
class Sample final : public IMediaSample {
public:
    HRESULT QueryInterface(const IID& id, void** result) override {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        if (id == IID_IUnknown) {
            *result = static_cast<IMediaSample*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return ++refs; }
    DWORD Release() override { return --refs; }
    HRESULT GetPointer(BYTE** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = bytes.data();
        return S_OK;
    }
    LONG GetSize() override { return static_cast<LONG>(bytes.size()); }
    HRESULT GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
        if (s != nullptr) *s = start;
        if (e != nullptr) *e = end;
        return S_OK;
    }
    HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT IsSyncPoint() override { return S_OK; }
    HRESULT SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    LONG GetActualDataLength() override { return static_cast<LONG>(bytes.size()); }
    HRESULT SetActualDataLength(LONG) override { return E_NOTIMPL; }
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override {
        if (type == nullptr) return E_POINTER;
        *type = nullptr;
        return S_FALSE;
    }
    HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

    std::vector<BYTE> bytes;
    REFERENCE_TIME start = 0, end = 0;
    std::atomic<DWORD> refs{0};
};

// The samples come from the graph, not from an allocator: this one only
// stands in for the pin's allocator handshake.
class Allocator final : public IMemAllocator {
public:
    HRESULT QueryInterface(const IID& id, void** result) override {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        if (id == IID_IUnknown || id == IID_IMemAllocator) {
            *result = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return ++refs; }
    DWORD Release() override { return --refs; }
    HRESULT SetProperties(ALLOCATOR_PROPERTIES*, ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit() override { return S_OK; }
    HRESULT GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override { return E_NOTIMPL; }
    HRESULT ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

    std::atomic<DWORD> refs{0};
};

class FilterGraph;

class OutputPin final : public IPin {
public:
    explicit OutputPin(FilterGraph* graph) : graph_(graph) {}
    HRESULT QueryInterface(const IID& id, void** result) override {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        if (id == IID_IUnknown || id == IID_IPin) {
            *result = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return ++refs; }
    DWORD Release() override { return --refs; }
    HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT QueryPinInfo(PIN_INFO* info) override {
        if (info == nullptr) return E_POINTER;
        std::memset(info, 0, sizeof *info);
        info->dir = PINDIR_OUTPUT;
        const char16_t name[] = u"Video";
        std::memcpy(info->achName, name, sizeof name);
        return S_OK;
    }
    HRESULT QueryDirection(PIN_DIRECTION* direction) override {
        if (direction == nullptr) return E_POINTER;
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
    HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
    HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_UNEXPECTED; }

    std::atomic<DWORD> refs{0};

private:
    FilterGraph* graph_;
};

std::string Utf8(const WCHAR* text) {
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// ---- the layouts offered to the renderer --------------------------------------

struct Layout {
    GUID subtype;
    AVPixelFormat format;  // what the frame must be in
    WORD bits;
    bool rgb;  // rows bottom-up, padded to four bytes
};

const Layout NativeLayouts[] = {
    {MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, false},   {MEDIASUBTYPE_YV12, AV_PIX_FMT_YUVJ420P, 12, false},
    {MEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, 12, false},      {MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, false},
    {MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16, false},   {MEDIASUBTYPE_YVYU, AV_PIX_FMT_YVYU422, 16, false},
    {MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24, true},     {MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGRA, 32, true},
    {MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGR0, 32, true},      {MEDIASUBTYPE_RGB565, AV_PIX_FMT_RGB565LE, 16, true},
    {MEDIASUBTYPE_RGB555, AV_PIX_FMT_RGB555LE, 16, true}, {MEDIASUBTYPE_RGB8, AV_PIX_FMT_PAL8, 8, true},
};
const Layout ConvertedLayouts[] = {
    {MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, false},
    {MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, false},
    {MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGRA, 32, true},
};

int64_t RowBytes(const Layout& l, int w) {
    if (l.rgb) return (int64_t{w} * (l.bits / 8) + 3) & ~int64_t{3};
    return l.bits == 16 ? int64_t{w} * 2 : w;
}

int64_t FrameBytes(const Layout& l, int w, int h) {
    if (l.subtype == MEDIASUBTYPE_YV12) return int64_t{w} * h + 2 * int64_t{w / 2} * (h / 2);
    if (l.subtype == MEDIASUBTYPE_NV12) return int64_t{w} * h + int64_t{w} * (h / 2);
    return RowBytes(l, w) * h;
}

// Frame rows into the sample as the layout lays them out.
void WriteFrame(const Layout& l, const AVFrame* f, int w, int h, std::vector<BYTE>& out) {
    out.resize(static_cast<size_t>(FrameBytes(l, w, h)));
    BYTE* o = out.data();
    auto copyRows = [&](const uint8_t* src, int stride, size_t rowBytes, int rows) {
        for (int y = 0; y < rows; ++y, o += rowBytes)
            std::memcpy(o, src + static_cast<ptrdiff_t>(y) * stride, rowBytes);
    };
    if (l.subtype == MEDIASUBTYPE_YV12) {
        copyRows(f->data[0], f->linesize[0], static_cast<size_t>(w), h);
        copyRows(f->data[2], f->linesize[2], static_cast<size_t>(w / 2), h / 2);  // V first
        copyRows(f->data[1], f->linesize[1], static_cast<size_t>(w / 2), h / 2);
    } else if (l.subtype == MEDIASUBTYPE_NV12) {
        copyRows(f->data[0], f->linesize[0], static_cast<size_t>(w), h);
        copyRows(f->data[1], f->linesize[1], static_cast<size_t>(w), h / 2);
    } else if (!l.rgb) {
        copyRows(f->data[0], f->linesize[0], static_cast<size_t>(w) * 2, h);
    } else {
        const size_t row = static_cast<size_t>(RowBytes(l, w));
        const size_t used = static_cast<size_t>(w) * (l.bits / 8);
        for (int y = 0; y < h; ++y) {
            BYTE* dst = out.data() + row * static_cast<size_t>(h - 1 - y);
            std::memcpy(dst, f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0], used);
            std::memset(dst + used, 0, row - used);
        }
    }
}

// ---- the graphs' worker threads --------------------------------------------------

// A thread that runs one graph's worker loop at a time. Threads are kept for
// the next graph: starting and ending one per movie cost more than decoding a
// short movie's first frames. A graph waits for its loop to return before it
// closes its file, so a kept thread holds nothing of a movie between loops.
class WorkerLane {
public:
    WorkerLane() : thread_([this] { Run(); }) {}
    void Start(std::function<void()> loop) {
        std::lock_guard<std::mutex> guard(mutex_);
        loop_ = std::move(loop);
        running_ = true;
        wake_.notify_all();
    }
    // Until the loop given to Start has returned.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return !running_; });
    }
    // Ends the thread; only between loops.
    void End() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || loop_ != nullptr; });
            if (loop_ == nullptr) return;
            std::function<void()> loop = std::move(loop_);
            loop_ = nullptr;
            lock.unlock();
            loop();
            lock.lock();
            running_ = false;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> loop_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;  // last: it starts running at once
};

// Idle lanes kept for the next graph; more graphs at once get lanes of their
// own, which end with their graphs.
constexpr size_t KeptLanes = 2;

struct LanePool {
    std::mutex mutex;
    std::vector<WorkerLane*> idle;
};

// Never destroyed: kept lanes wait in it until the process ends.
LanePool& Lanes() {
    static LanePool* const pool = new LanePool;
    return *pool;
}

WorkerLane* TakeLane() {
    {
        std::lock_guard<std::mutex> guard(Lanes().mutex);
        if (!Lanes().idle.empty()) {
            WorkerLane* lane = Lanes().idle.back();
            Lanes().idle.pop_back();
            return lane;
        }
    }
    return new WorkerLane;
}

// The lane's loop has returned.
void GiveBackLane(WorkerLane* lane) {
    {
        std::lock_guard<std::mutex> guard(Lanes().mutex);
        if (Lanes().idle.size() < KeptLanes) {
            Lanes().idle.push_back(lane);
            return;
        }
    }
    lane->End();
    delete lane;
}

// ---- frame storage kept between graphs -------------------------------------------

// Frame storage that graphs no longer need, for the frames of the next: a large
// picture's rows are then not mapped and cleared afresh for every movie. Every
// frame is written over the whole of its storage (WriteFrame), so what a block
// held before never shows. A few blocks are kept, within a bound, so that a
// finished movie leaves little behind.
constexpr size_t KeptFrameBlocks = 4;
constexpr size_t KeptFrameBytes = size_t{16} << 20;

struct FrameStore {
    std::mutex mutex;
    std::vector<std::vector<BYTE>> blocks;
};

// Never destroyed, like the lanes: graphs may still end while the process does.
FrameStore& Frames() {
    static FrameStore* const store = [] {
        auto* made = new FrameStore;
        made->blocks.reserve(KeptFrameBlocks + 1);
        return made;
    }();
    return *store;
}

// The largest kept block (the one least likely to grow), else no storage.
std::vector<BYTE> TakeFrameStorage() {
    std::lock_guard<std::mutex> guard(Frames().mutex);
    auto& blocks = Frames().blocks;
    if (blocks.empty()) return {};
    const auto largest = std::max_element(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) {
        return a.capacity() < b.capacity();
    });
    std::vector<BYTE> taken = std::move(*largest);
    blocks.erase(largest);
    return taken;
}

// Keeps the storage for a later frame; past the bounds the smallest blocks go.
void KeepFrameStorage(std::vector<BYTE>&& bytes) {
    if (bytes.capacity() == 0 || bytes.capacity() > KeptFrameBytes) {
        std::vector<BYTE>().swap(bytes);
        return;
    }
    std::lock_guard<std::mutex> guard(Frames().mutex);
    auto& blocks = Frames().blocks;
    blocks.push_back(std::move(bytes));
    for (;;) {
        size_t total = 0;
        for (const auto& b : blocks) total += b.capacity();
        if (blocks.size() <= KeptFrameBlocks && total <= KeptFrameBytes) break;
        const auto smallest = std::min_element(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) {
            return a.capacity() < b.capacity();
        });
        std::vector<BYTE>().swap(*smallest);
        blocks.erase(smallest);
    }
}

// ---- the graph ------------------------------------------------------------------

struct Decoded {
    std::vector<BYTE> bytes;
    int64_t time = 0;  // 100 ns from the start of the movie
};

class FilterGraph final : public IGraphBuilder, public IMediaControl, public IMediaSeeking, public IBasicAudio {
public:
    FilterGraph() : pin_(this) {}
    ~FilterGraph() { Shutdown(); }

    HRESULT QueryInterface(const IID& id, void** result) override {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        if (id == IID_IUnknown || id == IID_IGraphBuilder)
            *result = static_cast<IGraphBuilder*>(this);
        else if (id == IID_IMediaControl)
            *result = static_cast<IMediaControl*>(this);
        else if (id == IID_IMediaSeeking)
            *result = static_cast<IMediaSeeking*>(this);
        else if (id == IID_IBasicAudio)
            *result = static_cast<IBasicAudio*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    DWORD AddRef() override { return ++refs_; }
    DWORD Release() override {
        const DWORD left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IFilterGraph / IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, const WCHAR* name) override {
        if (filter == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(mutex_);
        if (rendered_) return E_UNEXPECTED;
        filter->AddRef();
        filters_.push_back(filter);
        filter->JoinFilterGraph(this, name);
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Render(IPin*) override { return E_NOTIMPL; }
    HRESULT RenderFile(const WCHAR* file, const WCHAR* playList) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG, LONG* state) override {
        if (state == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(mutex_);
        *state = state_;
        return S_OK;
    }

    // IMediaSeeking
    HRESULT SetTimeFormat(const GUID* format) override {
        if (format == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(mutex_);
        if (*format == TIME_FORMAT_FRAME)
            frames_ = true;
        else if (*format == TIME_FORMAT_MEDIA_TIME)
            frames_ = false;
        else
            return E_INVALIDARG;
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* duration) override {
        if (duration == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(mutex_);
        if (!rendered_) return E_UNEXPECTED;
        *duration = frames_ ? frameCount_ : duration_;
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* stop) override {
        if (stop == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(mutex_);
        if (!rendered_) return E_UNEXPECTED;
        *stop = ToFormat(stop_);
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* current) override {
        if (current == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(mutex_);
        if (!rendered_) return E_UNEXPECTED;
        *current = ToFormat(PositionLocked());
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT SetRate(double rate) override;

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override {
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(mutex_);
        if (audioClient_ == nullptr) return E_NOTIMPL;
        gain_ = volume <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, volume / 2000.0));
        return S_OK;
    }

    IPin* RendererPin() { return rendererPin_; }

private:
    int64_t ToFormat(int64_t time) const {
        if (!frames_) return time;
        return frameTime_ > 0 ? time / frameTime_ : 0;
    }
    int64_t FromFormat(int64_t value) const {
        if (!frames_) return value;
        return value * frameTime_;
    }
    int64_t PositionLocked() const {
        int64_t p = position_;
        if (state_ == State_Running) p += static_cast<int64_t>(static_cast<double>(Now() - runClock_) * rate_);
        return std::clamp<int64_t>(p, 0, stop_);
    }
    // Freezes the running position as the new base.
    void Rebase() {
        position_ = PositionLocked();
        runClock_ = Now();
    }

    HRESULT Open(const WCHAR* file);
    HRESULT OpenVideo();
    void OpenAudio();
    HRESULT Connect();
    // The next video frame from the file (audio met on the way goes to the
    // audio queue); false at the end.
    bool DecodeNext(Decoded& out);
    // One packet from the file: video queued, audio decoded; false at the end.
    bool ReadOne();
    void DropQueuedPackets();
    // Reads on (queueing video) until half a second of audio waits.
    void ReadAheadForAudio();
    void CloseMedia();
    bool IsProgramStream() const;
    // The time of the last picture of the file, from its end; -1 unknown.
    int64_t LastVideoTime();
    bool ConvertFrame(const AVFrame* f, Decoded& out);
    void DecodeAudioPacket(const AVPacket* packet);
    // Converts the frame's samples from `offset` on into the audio queue, at
    // most what the queue still holds and one conversion's worth; the samples
    // taken (0 when the queue is full).
    int ConvertAudio(const AVFrame* f, int offset);
    // Converts a piece of the carried frame; false when nothing more of it
    // fits the queue now (or nothing is carried).
    bool ConvertCarried();
    // Drops the resampler; the next decoded frame makes one for itself, its
    // samples taken to come at `rate` times their own rate.
    void ResetAudioResampler(double rate);
    // A resampler made for the frame's layout, sample format and rate (the
    // one there when it was made for such frames); false when none can be.
    bool ResamplerFor(const AVFrame* f);
    void FeedAudio();
    void SeekTo(int64_t target, double rate);
    // On the worker, outside mutex_: the end of the stream to the renderer,
    // unless a seek has come since the worker met it.
    void DeliverEndOfStream();
    void Worker();
    // The worker's loop, until the graph quits; `lock` holds mutex_ between
    // its steps.
    void RunWorker(std::unique_lock<std::mutex>& lock);
    void StartWorker() {
        if (worker_ != nullptr) return;
        worker_ = TakeLane();
        worker_->Start([this] { Worker(); });
    }
    void SetFilterStates(FILTER_STATE state);
    void Shutdown();
    // On the worker: storage for the next frame, this graph's spare else a
    // kept one.
    std::vector<BYTE> FrameStorage() {
        if (spareBytes_.capacity() > 0) return std::move(spareBytes_);
        return TakeFrameStorage();
    }
    // Frames that will not be shown: their storage is kept for later ones.
    static void DropFrames(std::deque<Decoded>& frames) {
        for (Decoded& d : frames) KeepFrameStorage(std::move(d.bytes));
        frames.clear();
    }

    std::atomic<DWORD> refs_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    // Orders the renderer's end of stream and a seek's new segment (which
    // clears it): an end met before a seek never lands after its segment.
    // Taken before mutex_, never while holding it.
    std::mutex segmentOrder_;
    WorkerLane* worker_ = nullptr;
    bool quit_ = false;
    std::vector<IBaseFilter*> filters_;
    OutputPin pin_;
    Allocator allocator_;
    Sample sample_;
    IPin* rendererPin_ = nullptr;
    IMemInputPin* rendererInput_ = nullptr;
    bool rendered_ = false;

    // State and clock, under mutex_.
    LONG state_ = State_Stopped;
    int64_t position_ = 0;  // the position at runClock_ (or held)
    int64_t runClock_ = 0;
    double rate_ = 1.0;
    int64_t stop_ = 0;
    int64_t duration_ = 0;
    int64_t frameCount_ = 0;
    int64_t frameTime_ = 0;
    bool frames_ = false;
    int64_t seekTarget_ = -1;  // a seek the worker still has to make
    // Seeks asked for, new segments of them handed to the renderer, and the
    // seek whose frames the worker holds.
    uint64_t seeksAsked_ = 0, segmentsSent_ = 0, seekServed_ = 0;
    bool firstFrameWanted_ = false;
    bool endOfStream_ = false;
    float gain_ = 1.0f;
    bool audioStarted_ = false;
    bool rateChanged_ = false;

    // Decoding, on the thread that renders the file, then on the worker only.
    HANDLE file_ = INVALID_HANDLE_VALUE;
    MediaFileIo::FileSource source_;
    // Raised while RenderFile opens the movie: a close request ends that.
    std::atomic<bool> opening_{false};
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoIndex_ = -1, audioIndex_ = -1;
    int width_ = 0, height_ = 0;
    Layout layout_{};
    bool converting_ = false;
    SwsContext* scaler_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* converted_ = nullptr;
    AVPacket* packet_ = nullptr;
    int64_t videoStart_ = 0;
    bool drained_ = false;
    bool flushSent_ = false;
    bool havePrevious_ = false;
    int64_t previousTime_ = 0;
    int64_t firstPacketTime_ = AV_NOPTS_VALUE;
    int unanchoredLeft_ = 0;
    bool fromStart_ = true;  // decoding from the file's first byte
    std::deque<AVPacket*> videoPackets_;
    int64_t queuedBytes_ = 0;
    std::deque<Decoded> pending_;
    // On the worker: storage no frame holds any more (a sample the renderer
    // is done with, a frame a seek went past).
    std::vector<BYTE> spareBytes_;
    int64_t dropBefore_ = -1;

    // Audio.
    IAudioClient* audioClient_ = nullptr;
    UINT audioBufferFrames_ = 0;
    WAVEFORMATEXTENSIBLE mix_{};
    SwrContext* resampler_ = nullptr;
    // What the resampler was made for: a stream may change its channels,
    // sample format or rate from one frame to the next, and a resampler made
    // for other frames reads planes these frames do not have.
    AVChannelLayout resamplerLayout_{};
    int resamplerFormat_ = -1, resamplerRate_ = 0;
    double speed_ = 1.0;
    // The frame whose sound the queue had no room for, from carryOffset_ on:
    // it goes into the queue before the next packet is read. Empty when
    // nothing is carried.
    AVFrame* carry_ = nullptr;
    int carryOffset_ = 0;
    int resamplerInRate_ = 0;  // the rate the resampler takes the samples at
    AVFrame* audioFrame_ = nullptr;
    // Pieces, not one block: the queue never moves as a whole.
    std::deque<float> audioFifo_;  // under mutex_
    int64_t audioStart_ = 0;
};

HRESULT OutputPin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = graph_->RendererPin();
    if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT FilterGraph::RenderFile(const WCHAR* file, const WCHAR*) {
    if (file == nullptr) return E_POINTER;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (rendered_) return E_UNEXPECTED;
    }
    const MediaFileIo::OpeningScope opening(opening_);
    HRESULT r = Open(file);
    if (r == S_OK) r = OpenVideo();
    Decoded first;
    first.bytes = TakeFrameStorage();
    try {
        if (r == S_OK && !DecodeNext(first)) r = VFW_E_CANNOT_RENDER;
        if (r == S_OK) r = Connect();
        if (r == S_OK && !ConvertFrame(frame_, first)) r = VFW_E_CANNOT_RENDER;
    } catch (const std::bad_alloc&) {
        r = E_OUTOFMEMORY;
    }
    if (r != S_OK) {
        // Nothing stays open of a file that could not be rendered.
        if (rendererPin_ != nullptr) {
            rendererPin_->Disconnect();
            rendererInput_->Release();
            rendererPin_->Release();
            rendererPin_ = nullptr;
            rendererInput_ = nullptr;
        }
        KeepFrameStorage(std::move(first.bytes));
        CloseMedia();
        return r;
    }
    pending_.push_back(std::move(first));
    OpenAudio();
    std::lock_guard<std::mutex> guard(mutex_);
    rendered_ = true;
    return S_OK;
}

HRESULT FilterGraph::Open(const WCHAR* file) {
    file_ = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (file_ == INVALID_HANDLE_VALUE) return VFW_E_UNKNOWN_FILE_TYPE;
    constexpr int IoBytes = 65536;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBytes));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    source_ = MediaFileIo::FileSource{file_, false, &opening_};
    io_ = avio_alloc_context(buffer, IoBytes, 0, &source_, MediaFileIo::ReadPacket, nullptr, MediaFileIo::Seek);
    if (io_ == nullptr) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) return E_OUTOFMEMORY;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->io_open = MediaFileIo::RefuseNestedOpen;
    format_->interrupt_callback = AVIOInterruptCB{MediaFileIo::InterruptOnClose, &opening_};
    format_->format_whitelist = av_strdup(ContainerList);
    format_->protocol_whitelist = av_strdup("none");
    const std::string name = Utf8(file);
    if (avformat_open_input(&format_, name.c_str(), nullptr, nullptr) < 0) {
        format_ = nullptr;  // freed by the failed open
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    return S_OK;
}

HRESULT FilterGraph::OpenVideo() {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters* p = format_->streams[i]->codecpar;
        if (videoIndex_ < 0 && p->codec_type == AVMEDIA_TYPE_VIDEO) videoIndex_ = static_cast<int>(i);
        if (audioIndex_ < 0 && p->codec_type == AVMEDIA_TYPE_AUDIO) audioIndex_ = static_cast<int>(i);
    }
    if (videoIndex_ < 0) return VFW_E_CANNOT_RENDER;
    AVStream* stream = format_->streams[videoIndex_];
    if (StatesTooLarge(stream->codecpar->width, stream->codecpar->height)) return VFW_E_CANNOT_RENDER;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return VFW_E_CANNOT_RENDER;
    video_ = avcodec_alloc_context3(codec);
    if (video_ == nullptr || avcodec_parameters_to_context(video_, stream->codecpar) < 0) return VFW_E_CANNOT_RENDER;
    video_->thread_count = 1;
    if (avcodec_open2(video_, codec, nullptr) < 0) return VFW_E_CANNOT_RENDER;
    frame_ = av_frame_alloc();
    converted_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || converted_ == nullptr || packet_ == nullptr) return E_OUTOFMEMORY;
    videoStart_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    frameTime_ = rate.num > 0 && rate.den > 0 ? av_rescale(Second, rate.den, rate.num) : 0;
    int64_t duration = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = av_rescale_q(stream->duration, stream->time_base, AVRational{1, static_cast<int>(Second)});
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        duration = format_->duration * (Second / AV_TIME_BASE);
    if (IsProgramStream() && frameTime_ > 0) {
        // A program stream states no length, and its few stamps make
        // FFmpeg's estimate fall short: the last picture near the end of the
        // file tells it.
        const int64_t last = LastVideoTime();
        if (last > 0) duration = last + frameTime_;
    }
    duration_ = std::max<int64_t>(duration, 0);
    stop_ = duration_;
    frameCount_ = stream->nb_frames > 0 ? stream->nb_frames : (frameTime_ > 0 ? duration_ / frameTime_ : 0);
    return S_OK;
}

bool FilterGraph::IsProgramStream() const {
    return std::strcmp(format_->iformat->name, "mpeg") == 0 || std::strcmp(format_->iformat->name, "mpegvideo") == 0;
}

int64_t FilterGraph::LastVideoTime() {
    const AVStream* stream = format_->streams[videoIndex_];
    const int64_t size = avio_size(format_->pb);
    if (size <= 0) return -1;
    const int delay = std::max(stream->codecpar->video_delay, video_->has_b_frames);
    const int64_t frameTicks = av_rescale_q(frameTime_, AVRational{1, static_cast<int>(Second)}, stream->time_base);
    int64_t last = AV_NOPTS_VALUE;
    if (av_seek_frame(format_, -1, std::max<int64_t>(0, size - (1 << 18)), AVSEEK_FLAG_BYTE) >= 0) {
        while (av_read_frame(format_, packet_) >= 0) {
            if (packet_->stream_index == videoIndex_) {
                int64_t t = packet_->pts;
                if (t == AV_NOPTS_VALUE && packet_->dts != AV_NOPTS_VALUE) t = packet_->dts + delay * frameTicks;
                if (t != AV_NOPTS_VALUE && (last == AV_NOPTS_VALUE || t > last)) last = t;
            }
            av_packet_unref(packet_);
        }
    }
    av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE);
    if (last == AV_NOPTS_VALUE) return -1;
    return av_rescale_q(last - videoStart_, stream->time_base, AVRational{1, static_cast<int>(Second)});
}

void FilterGraph::OpenAudio() {
    if (audioIndex_ < 0) return;
    AVStream* stream = format_->streams[audioIndex_];
    if (stream->codecpar->sample_rate < MediaFileIo::LowestAudioRate) return;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return;
    audio_ = avcodec_alloc_context3(codec);
    if (audio_ == nullptr || avcodec_parameters_to_context(audio_, stream->codecpar) < 0 ||
        avcodec_open2(audio_, codec, nullptr) < 0 || audio_->sample_rate < MediaFileIo::LowestAudioRate ||
        audio_->ch_layout.nb_channels <= 0) {
        avcodec_free_context(&audio_);
        return;
    }
    audioFrame_ = av_frame_alloc();
    carry_ = av_frame_alloc();
    audioStart_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    IAudioClient* client = nullptr;
    if (audioFrame_ == nullptr || carry_ == nullptr || ActivateDefaultAudioClient(&client) != S_OK ||
        client == nullptr) {
        avcodec_free_context(&audio_);
        return;
    }
    if (client->GetMixFormat(&mix_) != S_OK ||
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, Second / 5, 0, &mix_) != S_OK ||
        client->GetBufferSize(&audioBufferFrames_) != S_OK || mix_.nChannels == 0) {
        client->Release();
        avcodec_free_context(&audio_);
        return;
    }
    audioClient_ = client;
    ResetAudioResampler(1.0);
}

void FilterGraph::ResetAudioResampler(double rate) {
    swr_free(&resampler_);
    if (carry_ != nullptr) av_frame_unref(carry_);
    av_channel_layout_uninit(&resamplerLayout_);
    speed_ = rate;
}

bool FilterGraph::ResamplerFor(const AVFrame* f) {
    if (resampler_ != nullptr && f->format == resamplerFormat_ && f->sample_rate == resamplerRate_ &&
        av_channel_layout_compare(&f->ch_layout, &resamplerLayout_) == 0)
        return true;
    // Samples still held for the old frames are let go with it.
    swr_free(&resampler_);
    av_channel_layout_uninit(&resamplerLayout_);
    if (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0 || f->format < 0) return false;
    AVChannelLayout out;
    av_channel_layout_default(&out, mix_.nChannels);
    // The pitch moves with the speed: the samples are taken to come at the
    // scaled rate.
    const double scaled = std::clamp(f->sample_rate * speed_, 1.0, double{std::numeric_limits<int>::max()});
    const int inRate = static_cast<int>(std::lround(scaled));
    if (swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(mix_.nSamplesPerSec),
                            const_cast<AVChannelLayout*>(&f->ch_layout), static_cast<AVSampleFormat>(f->format),
                            inRate, 0, nullptr) < 0 ||
        swr_init(resampler_) < 0 || av_channel_layout_copy(&resamplerLayout_, &f->ch_layout) < 0) {
        swr_free(&resampler_);
        av_channel_layout_uninit(&resamplerLayout_);
    }
    av_channel_layout_uninit(&out);
    if (resampler_ == nullptr) return false;
    resamplerFormat_ = f->format;
    resamplerRate_ = f->sample_rate;
    resamplerInRate_ = inRate;
    return true;
}

void FilterGraph::DecodeAudioPacket(const AVPacket* packet) {
    if (audio_ == nullptr) return;
    if (avcodec_send_packet(audio_, packet) < 0) return;
    while (avcodec_receive_frame(audio_, audioFrame_) >= 0) {
        bool keep = true;
        if (dropBefore_ >= 0 && audioFrame_->pts != AV_NOPTS_VALUE) {
            const AVStream* s = format_->streams[audioIndex_];
            const int frameRate = audioFrame_->sample_rate > 0 ? audioFrame_->sample_rate : audio_->sample_rate;
            const int64_t end = av_rescale_q(audioFrame_->pts - audioStart_ +
                                                 audioFrame_->nb_samples * int64_t{s->time_base.den} /
                                                     std::max<int64_t>(1, int64_t{frameRate} * s->time_base.num),
                                             s->time_base, AVRational{1, static_cast<int>(Second)});
            keep = end > dropBefore_;
        }
        // What is left of the frame before goes first; a frame that finds
        // the queue full is left out, as is one no resampler can take or one
        // stating a rate no output comes from.
        while (ConvertCarried()) {
        }
        if (keep && carry_->nb_samples == 0 && audioFrame_->nb_samples > 0 &&
            audioFrame_->sample_rate >= MediaFileIo::LowestAudioRate && ResamplerFor(audioFrame_)) {
            const int taken = ConvertAudio(audioFrame_, 0);
            if (taken > 0 && taken < audioFrame_->nb_samples) {
                av_frame_move_ref(carry_, audioFrame_);
                carryOffset_ = taken;
            }
        }
        av_frame_unref(audioFrame_);
    }
}

int FilterGraph::ConvertAudio(const AVFrame* f, int offset) {
    const size_t channels = mix_.nChannels;
    size_t free = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const size_t cap = AudioFifoSeconds * mix_.nSamplesPerSec * channels;
        free = cap > audioFifo_.size() ? (cap - audioFifo_.size()) / channels : 0;
    }
    const int left = f->nb_samples - offset;
    if (free == 0 || left <= 0) return 0;
    // The input of one piece of output at most: a frame that states a low rate
    // and many samples comes out of the resampler many times longer than it
    // went in. The piece goes in alone, so that the resampler keeps no more of
    // the frame than its filter needs.
    const int64_t most = std::min<int64_t>(static_cast<int64_t>(free),
                                           MediaFileIo::ConversionFrames(static_cast<int>(mix_.nSamplesPerSec)));
    const int take = static_cast<int>(std::clamp<int64_t>(
        av_rescale_rnd(most, resamplerInRate_, mix_.nSamplesPerSec, AV_ROUND_DOWN), 1, left));
    const int room = swr_get_out_samples(resampler_, take);
    if (room < 0) return left;  // nothing more of this frame can be converted
    std::vector<float> out(static_cast<size_t>(room) * channels);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const uint8_t* in[64] = {};
    MediaFileIo::SamplesAt(f, offset, in);
    const int made = swr_convert(resampler_, planes, room, in, take);
    if (made < 0) return left;
    if (made > 0) {
        std::lock_guard<std::mutex> guard(mutex_);
        audioFifo_.insert(audioFifo_.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(made) * channels);
    }
    return take;
}

bool FilterGraph::ConvertCarried() {
    if (carry_ == nullptr || carry_->nb_samples == 0) return false;
    const int taken = ConvertAudio(carry_, carryOffset_);
    carryOffset_ += taken;
    if (carryOffset_ >= carry_->nb_samples) av_frame_unref(carry_);
    return taken > 0 && carry_->nb_samples > 0;
}

// Under mutex_: tops the device ring up from the queue.
void FilterGraph::FeedAudio() {
    if (audioClient_ == nullptr) return;
    if (!audioStarted_) {
        audioClient_->Start();
        audioStarted_ = true;
    }
    UINT padding = 0;
    if (audioClient_->GetCurrentPadding(&padding) != S_OK || padding >= audioBufferFrames_) return;
    const size_t channels = mix_.nChannels;
    const UINT frames = static_cast<UINT>(std::min<size_t>(audioBufferFrames_ - padding, audioFifo_.size() / channels));
    if (frames == 0) return;
    BYTE* data = nullptr;
    if (audioClient_->GetBuffer(frames, &data) != S_OK || data == nullptr) return;
    auto* out = reinterpret_cast<float*>(data);
    for (size_t i = 0; i < frames * channels; ++i) out[i] = audioFifo_[i] * gain_;
    audioClient_->ReleaseBuffer(frames, 0);
    audioFifo_.erase(audioFifo_.begin(), audioFifo_.begin() + static_cast<ptrdiff_t>(frames * channels));
}

HRESULT FilterGraph::Connect() {
    IPin* input = nullptr;
    for (IBaseFilter* f : filters_) {
        IEnumPins* pins = nullptr;
        if (f->EnumPins(&pins) != S_OK || pins == nullptr) continue;
        IPin* p = nullptr;
        DWORD got = 0;
        while (input == nullptr && pins->Next(1, &p, &got) == S_OK && got == 1) {
            PIN_DIRECTION d = PINDIR_OUTPUT;
            if (p->QueryDirection(&d) == S_OK && d == PINDIR_INPUT)
                input = p;
            else
                p->Release();
        }
        pins->Release();
        if (input != nullptr) break;
    }
    if (input == nullptr) return VFW_E_CANNOT_RENDER;
    void* memInput = nullptr;
    if (input->QueryInterface(IID_IMemInputPin, &memInput) != S_OK || memInput == nullptr) {
        input->Release();
        return VFW_E_CANNOT_RENDER;
    }
    width_ = frame_->width;
    height_ = frame_->height;
    if (!MoviePictureFits(width_, height_)) {
        static_cast<IMemInputPin*>(memInput)->Release();
        input->Release();
        return VFW_E_CANNOT_RENDER;
    }
    std::vector<std::pair<Layout, bool>> offers;
    for (const Layout& l : NativeLayouts)
        if (l.format == frame_->format) offers.push_back({l, false});
    for (const Layout& l : ConvertedLayouts) offers.push_back({l, true});
    for (const auto& [l, convert] : offers) {
        if (width_ <= 0 || height_ <= 0) break;
        std::vector<BYTE> block(sizeof(VIDEOINFOHEADER) + (l.format == AV_PIX_FMT_PAL8 ? 1024 : 0));
        VIDEOINFOHEADER info{};
        info.rcSource = {0, 0, width_, height_};
        info.rcTarget = info.rcSource;
        info.AvgTimePerFrame = frameTime_;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = height_;  // bottom-up for RGB; YUV ignores the sign
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = l.bits;
        info.bmiHeader.biCompression = l.rgb ? (l.subtype == MEDIASUBTYPE_RGB565 ? 3 : BI_RGB) : FourCC(l.subtype);
        info.bmiHeader.biSizeImage = static_cast<DWORD>(FrameBytes(l, width_, height_));
        if (l.format == AV_PIX_FMT_PAL8) {
            info.bmiHeader.biClrUsed = 256;
            if (frame_->data[1] != nullptr) std::memcpy(block.data() + sizeof info, frame_->data[1], 1024);
        }
        std::memcpy(block.data(), &info, sizeof info);
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Video;
        type.subtype = l.subtype;
        type.bFixedSizeSamples = TRUE;
        type.lSampleSize = info.bmiHeader.biSizeImage;
        type.formattype = FORMAT_VideoInfo;
        type.cbFormat = static_cast<DWORD>(block.size());
        type.pbFormat = block.data();
        if (input->ReceiveConnection(&pin_, &type) != S_OK) continue;
        rendererPin_ = input;
        rendererInput_ = static_cast<IMemInputPin*>(memInput);
        rendererInput_->NotifyAllocator(&allocator_, FALSE);
        layout_ = l;
        converting_ = convert;
        if (convert) {
            scaler_ = sws_getContext(width_, height_, static_cast<AVPixelFormat>(frame_->format), width_, height_,
                                     l.format, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (scaler_ == nullptr) break;
        }
        return S_OK;
    }
    static_cast<IMemInputPin*>(memInput)->Release();
    if (rendererPin_ != nullptr) rendererPin_->Disconnect();
    rendererPin_ = nullptr;
    rendererInput_ = nullptr;
    input->Release();
    return VFW_E_CANNOT_RENDER;
}

bool FilterGraph::ConvertFrame(const AVFrame* f, Decoded& out) {
    if (!converting_ && f->width == width_ && f->height == height_ && f->format == layout_.format) {
        WriteFrame(layout_, f, width_, height_, out.bytes);
        return true;
    }
    // Everything else goes through the scaler, to the connected size and
    // layout. A stream may change its picture size or pixel format midway: a
    // scaler made for other frames would read rows and planes these frames
    // do not have, so it is made again for each new kind of frame (and the
    // frame is left out when none can be made, as for a picture beyond the
    // bound).
    const auto from = static_cast<AVPixelFormat>(f->format);
    if (f->width <= 0 || f->height <= 0 || !MoviePictureFits(f->width, f->height) || f->data[0] == nullptr ||
        sws_isSupportedInput(from) == 0 || sws_isSupportedOutput(layout_.format) == 0)
        return false;
    scaler_ = sws_getCachedContext(scaler_, f->width, f->height, from, width_, height_, layout_.format, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return false;
    // One picture of the connected size and layout serves every frame: the
    // scaler writes all of it.
    if (converted_->data[0] == nullptr || converted_->width != width_ || converted_->height != height_ ||
        converted_->format != layout_.format) {
        av_frame_unref(converted_);
        converted_->format = layout_.format;
        converted_->width = width_;
        converted_->height = height_;
        if (av_frame_get_buffer(converted_, 0) < 0) return false;
    }
    sws_scale(scaler_, f->data, f->linesize, 0, f->height, converted_->data, converted_->linesize);
    WriteFrame(layout_, converted_, width_, height_, out.bytes);
    return true;
}

bool FilterGraph::ReadOne() {
    if (av_read_frame(format_, packet_) < 0) return false;
    if (packet_->stream_index == videoIndex_) {
        AVPacket* kept = av_packet_alloc();
        if (kept != nullptr) {
            av_packet_move_ref(kept, packet_);
            queuedBytes_ += kept->size;
            videoPackets_.push_back(kept);
        }
    } else if (packet_->stream_index == audioIndex_) {
        DecodeAudioPacket(packet_);
    }
    av_packet_unref(packet_);
    return true;
}

void FilterGraph::DropQueuedPackets() {
    for (AVPacket* p : videoPackets_) av_packet_free(&p);
    videoPackets_.clear();
    queuedBytes_ = 0;
}

void FilterGraph::ReadAheadForAudio() {
    if (audio_ == nullptr || audioClient_ == nullptr) return;
    const size_t wanted = mix_.nSamplesPerSec * mix_.nChannels / 2;  // half a second
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (audioFifo_.size() >= wanted || seekTarget_ >= 0) return;
        }
        if (carry_ != nullptr && carry_->nb_samples > 0) {
            if (ConvertCarried()) continue;
            if (carry_->nb_samples > 0) return;  // the queue is full
            continue;
        }
        if (drained_ || videoPackets_.size() >= MaxQueuedPackets || queuedBytes_ >= MaxQueuedBytes) return;
        if (!ReadOne()) drained_ = true;
    }
}

bool FilterGraph::DecodeNext(Decoded& out) {
    const AVStream* stream = format_->streams[videoIndex_];
    for (;;) {
        const int got = avcodec_receive_frame(video_, frame_);
        if (got >= 0) {
            // Streams that stamp only some packets (MPEG program streams)
            // are timed from the last stamped frame; after a seek, from the
            // first packet given to the decoder and its reordering delay.
            const auto toTime = [&](int64_t ts) {
                return av_rescale_q(ts - videoStart_, stream->time_base, AVRational{1, static_cast<int>(Second)});
            };
            if (frame_->pts == AV_NOPTS_VALUE && !havePrevious_ && unanchoredLeft_ > 0) {
                // Before the first stamped frame after a seek of a program
                // stream: its time is unknown, and the seek started early
                // enough for it to be before the target.
                --unanchoredLeft_;
                av_frame_unref(frame_);
                continue;
            }
            if (frame_->pts != AV_NOPTS_VALUE)
                out.time = toTime(frame_->pts);
            else if (!havePrevious_ && fromStart_)
                out.time = 0;  // the first picture of the file
            else if (havePrevious_)
                out.time = previousTime_ + frameTime_;
            else if (firstPacketTime_ != AV_NOPTS_VALUE)
                out.time = toTime(firstPacketTime_) + int64_t{video_->has_b_frames} * frameTime_;
            else if (frame_->best_effort_timestamp != AV_NOPTS_VALUE)
                out.time = toTime(frame_->best_effort_timestamp);
            else
                out.time = 0;
            previousTime_ = out.time;
            havePrevious_ = true;
            if (rendererPin_ == nullptr) return true;  // the first frame, before connecting
            if (ConvertFrame(frame_, out)) return true;
            continue;
        }
        if (got == AVERROR_EOF) return false;
        if (!videoPackets_.empty()) {
            AVPacket* p = videoPackets_.front();
            videoPackets_.pop_front();
            queuedBytes_ -= p->size;
            if (!havePrevious_ && firstPacketTime_ == AV_NOPTS_VALUE && (p->flags & AV_PKT_FLAG_KEY) != 0)
                firstPacketTime_ = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            avcodec_send_packet(video_, p);
            av_packet_free(&p);
            continue;
        }
        if (drained_) {
            if (flushSent_) return false;
            avcodec_send_packet(video_, nullptr);
            flushSent_ = true;
            continue;
        }
        if (!ReadOne()) drained_ = true;
    }
}

// On the worker: from the key frame before the target, frames before it
// dropped (the last one at or before it is kept to show).
void FilterGraph::SeekTo(int64_t target, double rate) {
    const AVStream* stream = format_->streams[videoIndex_];
    const bool programStream = IsProgramStream();
    // Program streams stamp a frame at least every 0.7 s: starting two
    // seconds early, frames are timed from a stamped one before the target.
    // An elementary stream stamps nothing: it is decoded from its start.
    const bool elementary = std::strcmp(format_->iformat->name, "mpegvideo") == 0;
    const int64_t from = elementary ? 0 : programStream ? std::max<int64_t>(0, target - 2 * Second) : target;
    // Rounded down: the frame at or before the target, never the next one.
    const int64_t ts =
        av_rescale_q_rnd(from, AVRational{1, static_cast<int>(Second)}, stream->time_base, AV_ROUND_DOWN) + videoStart_;
    // Program streams find positions by searching timestamps, which can land
    // past the first key frame: the start is the file's first byte.
    if (programStream && from == 0) {
        if (av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) < 0)
            av_seek_frame(format_, videoIndex_, ts, AVSEEK_FLAG_BACKWARD);
    } else if (av_seek_frame(format_, videoIndex_, ts, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format_, videoIndex_, videoStart_, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(video_);
    if (audio_ != nullptr) avcodec_flush_buffers(audio_);
    DropQueuedPackets();
    drained_ = false;
    flushSent_ = false;
    havePrevious_ = false;
    firstPacketTime_ = AV_NOPTS_VALUE;
    unanchoredLeft_ = programStream && from > 0 ? 120 : 0;
    fromStart_ = programStream && from == 0;
    dropBefore_ = target;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        audioFifo_.clear();
    }
    ResetAudioResampler(rate);
    std::deque<Decoded> found;
    Decoded kept;
    bool haveKept = false;
    for (;;) {
        Decoded d;
        d.bytes = FrameStorage();
        if (!DecodeNext(d)) {
            spareBytes_.swap(d.bytes);
            break;
        }
        if (d.time <= target) {
            // The frame it replaces is written over by the next one.
            if (haveKept) spareBytes_.swap(kept.bytes);
            kept = std::move(d);
            haveKept = true;
            continue;
        }
        if (haveKept) found.push_back(std::move(kept));
        found.push_back(std::move(d));
        haveKept = false;
        break;
    }
    if (haveKept) found.push_back(std::move(kept));
    dropBefore_ = -1;
    std::lock_guard<std::mutex> guard(mutex_);
    if (seekTarget_ < 0) {
        DropFrames(pending_);
        pending_ = std::move(found);
    } else {
        DropFrames(found);
    }
}

void FilterGraph::DeliverEndOfStream() {
    std::lock_guard<std::mutex> order(segmentOrder_);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (seekTarget_ >= 0) return;  // the seek's frames follow; the end was before them
    }
    rendererPin_->EndOfStream();
}

void FilterGraph::Worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        try {
            RunWorker(lock);
            return;
        } catch (const std::bad_alloc&) {
            // No memory for a frame or for the sound: nothing on this thread
            // would catch it, and the movie cannot go on. Its stream ends
            // here; a seek may try again.
            if (!lock.owns_lock()) lock.lock();
            dropBefore_ = -1;
            DropFrames(pending_);
            if (!endOfStream_) {
                endOfStream_ = true;
                lock.unlock();
                DeliverEndOfStream();
                lock.lock();
            }
        }
    }
}

void FilterGraph::RunWorker(std::unique_lock<std::mutex>& lock) {
    while (!quit_) {
        if (state_ == State_Stopped) {
            wake_.wait(lock);
            continue;
        }
        if (seekTarget_ >= 0) {
            const int64_t target = seekTarget_;
            seekTarget_ = -1;
            seekServed_ = seeksAsked_;
            endOfStream_ = false;
            const double rate = rate_;
            DropFrames(pending_);
            lock.unlock();
            SeekTo(target, rate);
            lock.lock();
            continue;
        }
        if (segmentsSent_ < seekServed_) {
            // The seek's new segment is still on its way to the renderer:
            // a frame or an end handed over before it would meet the end of
            // the stream the segment clears, and be refused.
            wake_.wait_for(lock, std::chrono::milliseconds(2));
            continue;
        }
        if (rateChanged_) {
            rateChanged_ = false;
            const double rate = rate_;
            lock.unlock();
            ResetAudioResampler(rate);
            lock.lock();
            continue;
        }
        if (state_ == State_Running && audioClient_ != nullptr) {
            lock.unlock();
            ReadAheadForAudio();
            lock.lock();
            if (seekTarget_ >= 0) continue;
            FeedAudio();
        }
        if (pending_.empty() && !endOfStream_) {
            lock.unlock();
            Decoded d;
            // The storage of the sample handed over last (or one kept from
            // earlier frames): a frame is written over the whole of it, and a
            // large picture's rows are not mapped and cleared afresh for every
            // frame.
            d.bytes = FrameStorage();
            const bool more = DecodeNext(d);
            lock.lock();
            if (seekTarget_ >= 0) {
                spareBytes_.swap(d.bytes);
                continue;
            }
            if (more) {
                pending_.push_back(std::move(d));
            } else {
                spareBytes_.swap(d.bytes);
                endOfStream_ = true;
            }
            if (!more) {
                lock.unlock();
                DeliverEndOfStream();
                lock.lock();
            }
            continue;
        }
        const bool due = !pending_.empty() &&
                         (firstFrameWanted_ || (state_ == State_Running && pending_.front().time <= PositionLocked() &&
                                                pending_.front().time < stop_));
        if (!pending_.empty() && state_ == State_Running && pending_.front().time >= stop_ && !endOfStream_) {
            // Past the stop position: the stream ends there.
            endOfStream_ = true;
            DropFrames(pending_);
            lock.unlock();
            DeliverEndOfStream();
            lock.lock();
            continue;
        }
        if (due) {
            firstFrameWanted_ = false;
            sample_.bytes.swap(pending_.front().bytes);
            sample_.start = pending_.front().time;
            sample_.end = sample_.start + frameTime_;
            spareBytes_.swap(pending_.front().bytes);
            KeepFrameStorage(std::move(pending_.front().bytes));
            pending_.pop_front();
            lock.unlock();
            rendererInput_->Receive(&sample_);
            lock.lock();
            continue;
        }
        // Nothing due: look again shortly (the clock may be a test's).
        wake_.wait_for(lock, std::chrono::milliseconds(2));
    }
}

void FilterGraph::SetFilterStates(FILTER_STATE state) {
    for (IBaseFilter* f : filters_) {
        if (state == State_Running)
            f->Run(0);
        else if (state == State_Paused)
            f->Pause();
        else
            f->Stop();
    }
}

HRESULT FilterGraph::Pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!rendered_) return VFW_E_NOT_CONNECTED;
    if (state_ == State_Paused) return S_OK;
    if (state_ == State_Running) Rebase();
    const bool fromStopped = state_ == State_Stopped;
    lock.unlock();
    SetFilterStates(State_Paused);
    lock.lock();
    if (fromStopped) firstFrameWanted_ = true;
    state_ = State_Paused;
    StartWorker();
    wake_.notify_all();
    return S_OK;
}

HRESULT FilterGraph::Run() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!rendered_) return VFW_E_NOT_CONNECTED;
        if (state_ == State_Running) return S_OK;
    }
    const HRESULT r = Pause();
    if (r != S_OK) return r;
    SetFilterStates(State_Running);
    std::lock_guard<std::mutex> guard(mutex_);
    runClock_ = Now();
    state_ = State_Running;
    wake_.notify_all();
    return S_OK;
}

HRESULT FilterGraph::Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State_Stopped) return S_OK;
    if (state_ == State_Running) Rebase();
    state_ = State_Stopped;
    // Started again, the stream goes on from where it stopped.
    seekTarget_ = position_;
    lock.unlock();
    SetFilterStates(State_Stopped);
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!rendered_) return E_UNEXPECTED;
    const bool moveCurrent = (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning;
    const bool moveStop = (stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning;
    if ((moveCurrent && current == nullptr) || (moveStop && stop == nullptr)) return E_POINTER;
    if (moveStop) stop_ = std::clamp<int64_t>(FromFormat(*stop), 0, duration_);
    if (moveCurrent) {
        const int64_t target = std::clamp<int64_t>(FromFormat(*current), 0, duration_);
        position_ = target;
        runClock_ = Now();
        seekTarget_ = target;
        endOfStream_ = false;
        DropFrames(pending_);
        // A paused graph shows the frame at the new position.
        if (state_ != State_Stopped) firstFrameWanted_ = true;
        const uint64_t seek = ++seeksAsked_;
        IPin* pin = rendererPin_;
        const int64_t s = stop_;
        const double r = rate_;
        lock.unlock();
        if (pin != nullptr) {
            std::lock_guard<std::mutex> order(segmentOrder_);
            pin->NewSegment(target, s, r);
        }
        lock.lock();
        segmentsSent_ = std::max(segmentsSent_, seek);
    }
    wake_.notify_all();
    return S_OK;
}

HRESULT FilterGraph::SetRate(double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate)) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ == State_Running) Rebase();
    rate_ = rate;
    rateChanged_ = true;
    wake_.notify_all();
    return S_OK;
}

void FilterGraph::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        quit_ = true;
        state_ = State_Stopped;
    }
    wake_.notify_all();
    if (worker_ != nullptr) {
        worker_->Wait();
        GiveBackLane(worker_);
        worker_ = nullptr;
    }
    SetFilterStates(State_Stopped);
    if (rendererPin_ != nullptr) {
        rendererPin_->Disconnect();
        rendererInput_->Release();
        rendererPin_->Release();
    }
    for (IBaseFilter* f : filters_) {
        f->JoinFilterGraph(nullptr, nullptr);
        f->Release();
    }
    CloseMedia();
    KeepFrameStorage(std::move(sample_.bytes));
    KeepFrameStorage(std::move(spareBytes_));
}

void FilterGraph::CloseMedia() {
    if (audioClient_ != nullptr) audioClient_->Release();
    audioClient_ = nullptr;
    audioStarted_ = false;
    DropQueuedPackets();
    DropFrames(pending_);
    swr_free(&resampler_);
    av_channel_layout_uninit(&resamplerLayout_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&frame_);
    av_frame_free(&converted_);
    av_frame_free(&audioFrame_);
    av_frame_free(&carry_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_close_input(&format_);
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    scaler_ = nullptr;
    videoIndex_ = audioIndex_ = -1;
    drained_ = flushSent_ = havePrevious_ = false;
    fromStart_ = true;
    firstPacketTime_ = AV_NOPTS_VALUE;
    unanchoredLeft_ = 0;
}

}  // namespace

void SetMovieMaxPixels(int64_t pixels) { maxPixels.store(pixels > 0 ? pixels : DefaultMaxPixels); }

bool MoviePictureFits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= MaxSide && height <= MaxSide &&
           width * height <= maxPixels.load(std::memory_order_relaxed);
}

HRESULT CreateFilterGraph(const IID& interfaceId, void** result) {
    if (result == nullptr) return E_POINTER;
    MediaFileIo::SetUpFfmpeg();
    *result = nullptr;
    auto* graph = new (std::nothrow) FilterGraph;
    if (graph == nullptr) return E_OUTOFMEMORY;
    graph->AddRef();
    const HRESULT r = graph->QueryInterface(interfaceId, result);
    graph->Release();
    return r;
}

// ---- reading through the file layer -------------------------------------------

namespace MediaFileIo {

void SamplesAt(const AVFrame* f, int offset, const uint8_t* in[64]) {
    const int inChannels = std::min(f->ch_layout.nb_channels, 64);
    const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
    if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format)))
        for (int c = 0; c < inChannels; ++c) in[c] = f->extended_data[c] + static_cast<ptrdiff_t>(offset) * bytes;
    else
        in[0] = f->extended_data[0] + static_cast<ptrdiff_t>(offset) * bytes * inChannels;
}

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* source = static_cast<FileSource*>(opaque);
    DWORD got = 0;
    if (size <= 0) return 0;
    // A movie is read, not written, while it plays: a read where the last one
    // met the end meets it again, without asking the system. Fed a damaged
    // header, some demuxers read on at the end a few bytes at a time, stepping
    // back inside their buffer (no seek), hundreds of thousands of times.
    if (source->atEnd) return AVERROR_EOF;
    if (source->opening != nullptr && source->opening->load(std::memory_order_relaxed) && IsCloseRequestWaiting())
        return AVERROR_EXIT;
    if (!ReadFile(source->file, buffer, static_cast<DWORD>(size), &got)) return AVERROR(EIO);
    // The file layer reads until the buffer is full or the file ends.
    source->atEnd = got < static_cast<DWORD>(size);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<FileSource*>(opaque);
    HANDLE file = source->file;
    if ((whence & AVSEEK_SIZE) != 0) {
        LONGLONG size = 0;
        return GetFileSizeEx(file, &size) ? size : -1;
    }
    DWORD method = FILE_BEGIN;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: method = FILE_BEGIN; break;
        case SEEK_CUR: method = FILE_CURRENT; break;
        case SEEK_END: method = FILE_END; break;
        default: return -1;
    }
    LONGLONG position = 0;
    source->atEnd = false;
    return SetFilePointerEx(file, offset, &position, method) ? position : -1;
}

int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

int InterruptOnClose(void* opening) {
    const auto* flag = static_cast<const std::atomic<bool>*>(opening);
    return flag != nullptr && flag->load(std::memory_order_relaxed) && IsCloseRequestWaiting() ? 1 : 0;
}

void SetUpFfmpeg() {
    static const bool done = [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(LargestAllocation);
        return true;
    }();
    (void)done;
}

}  // namespace MediaFileIo

void SetMediaLargestAllocation(size_t bytes) {
    MediaFileIo::SetUpFfmpeg();
    av_max_alloc(bytes == 0 ? MediaFileIo::LargestAllocation : bytes);
}

}  // namespace Platform
