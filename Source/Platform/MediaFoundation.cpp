// The media framework's source reader over FFmpeg. One reader demultiplexes
// one file (or byte stream) and decodes, on the calling thread, the stream
// asked for: video to planar IYUV laid out as the framework's H.264 decoder
// lays it out (luma pitch and rows rounded up to 16, chroma to 8), audio to
// interleaved 16-bit PCM at its own rate and channels, up to the highest
// rate and 7.1 that a player is given, ending where its container says the
// stream ends. Packets of the other streams are dropped: each caller here
// reads one stream of its own reader.
#include "Source/Platform/MediaFoundation.h"
#include "Source/Platform/MediaFileIo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Source/Platform/AudioOut.h"
#include "Source/Platform/File.h"

namespace Platform {

HRESULT PropVariantClear(PROPVARIANT* value) {
    if (value == nullptr) return E_POINTER;
    std::memset(value, 0, sizeof *value);
    return S_OK;
}

void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void CoTaskMemFree(void* block) { std::free(block); }

namespace {

constexpr int64_t Second = 10000000;  // 100-ns units
// The framework's own containers, by FFmpeg's demuxer names.
constexpr char ContainerList[] = "mov,asf,aac,mp3,flac,wav";
constexpr IID IID_IMFMediaType = {0x44AE0FA8, 0xEA31, 0x4109, {0x8D, 0x2E, 0x4C, 0xAE, 0x49, 0x97, 0xC5, 0x55}};
constexpr IID IID_IMFSourceReader = {0x70AE66F2, 0xC809, 0x4E4F, {0x89, 0x15, 0xBD, 0xCB, 0x40, 0x6B, 0x79, 0x93}};
constexpr IID IID_IMFSample = {0xC40A00F2, 0xB93A, 0x4D80, {0xAE, 0x8C, 0x5A, 0x1C, 0x63, 0x4F, 0x58, 0xE4}};
constexpr IID IID_IMFMediaBuffer = {0x045FA593, 0x8799, 0x42B8, {0xBC, 0x8D, 0x89, 0x68, 0xC6, 0x45, 0x35, 0x07}};
constexpr IID IID_IMFAsyncResult = {0xAC6B7889, 0x0740, 0x4D51, {0x86, 0x19, 0x90, 0x59, 0x4D, 0xB3, 0x03, 0xA8}};

int64_t RoundUp(int64_t v, int64_t m) { return (v + m - 1) / m * m; }

// Reference counting shared by the objects handed out here.
template <class Interface>
class Counted : public Interface {
public:
    DWORD AddRef() override { return ++references_; }
    DWORD Release() override {
        const DWORD left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // Only the one holding this reference holds the object.
    bool Unshared() const { return references_.load() == 1; }

protected:
    virtual ~Counted() = default;
    template <class... Ids>
    HRESULT Answer(const IID& id, void** result, const Ids&... ids) {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        if (id == IID_IUnknown || ((id == ids) || ...)) {
            *result = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

private:
    std::atomic<DWORD> references_{1};
};

// ---- attribute stores and media types -------------------------------------------

class AttributeStore final : public Counted<IMFMediaType> {
public:
    HRESULT QueryInterface(const IID& id, void** result) override {
        return Answer(id, result, IID_IMFAttributes, IID_IMFMediaType);
    }
    HRESULT GetUINT32(const GUID& key, UINT* value) override {
        const Item* item = Find(key, Kind::U32);
        if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
        if (value == nullptr) return E_POINTER;
        *value = static_cast<UINT>(item->number);
        return S_OK;
    }
    HRESULT GetUINT64(const GUID& key, ULONGLONG* value) override {
        const Item* item = Find(key, Kind::U64);
        if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
        if (value == nullptr) return E_POINTER;
        *value = item->number;
        return S_OK;
    }
    HRESULT GetGUID(const GUID& key, GUID* value) override {
        const Item* item = Find(key, Kind::Guid);
        if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
        if (value == nullptr) return E_POINTER;
        *value = item->guid;
        return S_OK;
    }
    HRESULT SetUINT32(const GUID& key, UINT value) override { return Set(key, Kind::U32, value, GUID_NULL); }
    HRESULT SetUINT64(const GUID& key, ULONGLONG value) override { return Set(key, Kind::U64, value, GUID_NULL); }
    HRESULT SetGUID(const GUID& key, const GUID& value) override { return Set(key, Kind::Guid, 0, value); }

private:
    enum class Kind { U32, U64, Guid };
    struct Item {
        GUID key;
        Kind kind;
        ULONGLONG number;
        GUID guid;
    };
    // A key of another kind is a type mismatch, as absent to the getter.
    const Item* Find(const GUID& key, Kind kind) const {
        for (const Item& item : items_)
            if (item.key == key) return item.kind == kind ? &item : nullptr;
        return nullptr;
    }
    HRESULT Set(const GUID& key, Kind kind, ULONGLONG number, const GUID& guid) {
        for (Item& item : items_)
            if (item.key == key) {
                item = Item{key, kind, number, guid};
                return S_OK;
            }
        try {
            items_.push_back(Item{key, kind, number, guid});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    std::vector<Item> items_;
};

// ---- samples and buffers ------------------------------------------------------------

class Buffer final : public Counted<IMFMediaBuffer> {
public:
    HRESULT QueryInterface(const IID& id, void** result) override { return Answer(id, result, IID_IMFMediaBuffer); }
    HRESULT Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = bytes_.data();
        if (maxLength != nullptr) *maxLength = static_cast<DWORD>(bytes_.size());
        if (currentLength != nullptr) *currentLength = static_cast<DWORD>(bytes_.size());
        return S_OK;
    }
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetCurrentLength(DWORD* length) override {
        if (length == nullptr) return E_POINTER;
        *length = static_cast<DWORD>(bytes_.size());
        return S_OK;
    }
    std::vector<BYTE>& Bytes() { return bytes_; }

private:
    std::vector<BYTE> bytes_;
};

class Sample final : public Counted<IMFSample> {
public:
    explicit Sample(Buffer* buffer) : buffer_(buffer) {}
    HRESULT QueryInterface(const IID& id, void** result) override { return Answer(id, result, IID_IMFSample); }
    HRESULT GetSampleTime(LONGLONG* time) override {
        if (time == nullptr) return E_POINTER;
        *time = time_;
        return S_OK;
    }
    HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override { return GetBufferByIndex(0, buffer); }
    HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = nullptr;
        if (index != 0) return E_INVALIDARG;
        buffer_->AddRef();
        *buffer = buffer_;
        return S_OK;
    }
    void SetTime(LONGLONG time) { time_ = time; }
    std::vector<BYTE>& Bytes() { return buffer_->Bytes(); }
    // Nobody but the one holding this reference holds the sample or its buffer.
    bool Released() const { return Unshared() && buffer_->Unshared(); }

private:
    ~Sample() override { buffer_->Release(); }
    Buffer* buffer_;
    LONGLONG time_ = 0;
};

// ---- asynchronous results ------------------------------------------------------------

class AsyncResult final : public Counted<IMFAsyncResult> {
public:
    AsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state)
        : object_(object), callback_(callback), state_(state) {
        for (IUnknown* held : {object_, static_cast<IUnknown*>(callback_), state_})
            if (held != nullptr) held->AddRef();
    }
    HRESULT QueryInterface(const IID& id, void** result) override { return Answer(id, result, IID_IMFAsyncResult); }
    HRESULT GetStatus() override { return status_; }
    HRESULT SetStatus(HRESULT status) override {
        status_ = status;
        return S_OK;
    }
    IMFAsyncCallback* Callback() const { return callback_; }

private:
    ~AsyncResult() override {
        for (IUnknown* held : {object_, static_cast<IUnknown*>(callback_), state_})
            if (held != nullptr) held->Release();
    }
    IUnknown* object_;
    IMFAsyncCallback* callback_;
    IUnknown* state_;
    std::atomic<HRESULT> status_{S_OK};
};

// ---- the source reader -----------------------------------------------------------------

int ReadByteStream(void* opaque, uint8_t* buffer, int size) {
    DWORD got = 0;
    if (size <= 0) return 0;
    if (static_cast<IMFByteStream*>(opaque)->Read(buffer, static_cast<DWORD>(size), &got) != S_OK)
        return AVERROR(EIO);
    if (got > static_cast<DWORD>(size)) return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t SeekByteStream(void* opaque, int64_t offset, int whence) {
    auto* stream = static_cast<IMFByteStream*>(opaque);
    ULONGLONG length = 0;
    if ((whence & AVSEEK_SIZE) != 0) return stream->GetLength(&length) == S_OK ? static_cast<int64_t>(length) : -1;
    MFBYTESTREAM_SEEK_ORIGIN origin = msoBegin;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: origin = msoCurrent; break;
        case SEEK_END:
            if (stream->GetLength(&length) != S_OK) return -1;
            offset += static_cast<int64_t>(length);
            break;
        default: return -1;
    }
    if (origin == msoBegin && offset < 0) return -1;
    ULONGLONG position = 0;
    if (stream->Seek(origin, offset, 0, &position) != S_OK) return -1;
    return static_cast<int64_t>(position);
}

// No container may open another file or address.

class SourceReader final : public Counted<IMFSourceReader> {
public:
    HRESULT Open(HANDLE file, IMFByteStream* stream);

    HRESULT QueryInterface(const IID& id, void** result) override { return Answer(id, result, IID_IMFSourceReader); }
    HRESULT SetStreamSelection(DWORD stream, BOOL selected) override;
    HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override;
    HRESULT SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) override;
    HRESULT SetCurrentPosition(const GUID& format, LONGLONG position) override;
    HRESULT ReadSample(DWORD stream, DWORD control, DWORD* actualStream, DWORD* flags, LONGLONG* time,
                       IMFSample** sample) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStreamDuration(DWORD stream, LONGLONG* duration) override;
    HRESULT GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) override;

private:
    struct Track {
        int index = -1;
        AVCodecContext* decoder = nullptr;
        bool selected = true;
        bool draining = false;
        int64_t start = 0;
        int64_t lastTime = -1;
        // Where the container says the stream ends, in its time base; none
        // (AV_NOPTS_VALUE) when it says nothing of its own.
        int64_t end = AV_NOPTS_VALUE;
    };
    ~SourceReader() override;
    void CloseMedia();
    HRESULT Restart();
    Track* Resolve(DWORD stream);
    // The next decoded frame of the track into frame_; false at the end.
    bool NextFrame(Track& track);
    // The decoded sound frame cut at the audio stream's stated end when the
    // end falls inside it (the rest is the coder's padding); false when
    // nothing of it is left.
    bool KeepBeforeEnd();
    // The sample to fill next: the one handed out last once its caller has let
    // it go (its storage is used again), else a new one; null without memory.
    Sample* NextSample();
    // Hands the filled sample out.
    void HandOut(Sample* filled, LONGLONG at, IMFSample** sample, LONGLONG* time);
    HRESULT MakeVideoSample(IMFSample** sample, LONGLONG* time);
    // A sample of the decoded frame's sound (carried: of the rest of the
    // frame kept in carry_), a piece of it at most.
    HRESULT MakeAudioSample(bool carried, IMFSample** sample, LONGLONG* time);
    LONGLONG FrameTime(Track& track);
    int64_t Duration() const;

    HANDLE file_ = INVALID_HANDLE_VALUE;
    MediaFileIo::FileSource fileSource_;
    // Raised while Open runs: a close request ends the open.
    std::atomic<bool> opening_{false};
    IMFByteStream* stream_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool framePending_ = false;
    Track video_, audio_;
    int width_ = 0, height_ = 0;
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    // What the resampler was made for: the frames it takes and the rate and
    // channels it gives.
    int resamplerFormat_ = -1, resamplerRate_ = 0, resamplerOutRate_ = 0, resamplerOutChannels_ = 0;
    // The frame whose sound came out longer than one sample holds: its samples
    // from carryOffset_ on are converted at the next read, timed from
    // carryTime_. Empty when nothing is carried.
    AVFrame* carry_ = nullptr;
    int carryOffset_ = 0;
    LONGLONG carryTime_ = 0;
    // The sample handed out last, kept for NextSample.
    Sample* spare_ = nullptr;
    // The container the first open found. A restart reads the same bytes, so
    // it opens that container at once instead of probing every demuxer again.
    const AVInputFormat* container_ = nullptr;
    AVChannelLayout resamplerLayout_{};
    // The sound as the media type states it, fixed at the open: a decoder
    // that meets other channels or another rate midway changes its own
    // description, but every sample is still given as stated.
    AVChannelLayout outLayout_{};
    int outRate_ = 0;
};

SourceReader::~SourceReader() {
    if (spare_ != nullptr) spare_->Release();
    CloseMedia();
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (stream_ != nullptr) stream_->Release();
}

void SourceReader::CloseMedia() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    swr_free(&resampler_);
    av_frame_free(&carry_);
    av_channel_layout_uninit(&resamplerLayout_);
    av_channel_layout_uninit(&outLayout_);
    outRate_ = 0;
    avcodec_free_context(&video_.decoder);
    avcodec_free_context(&audio_.decoder);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    if (format_ != nullptr) avformat_close_input(&format_);
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    framePending_ = false;
    video_ = Track{};
    audio_ = Track{};
}

// The start again as at the open: the decoders' state exactly as then.
HRESULT SourceReader::Restart() {
    CloseMedia();
    HANDLE file = file_;
    IMFByteStream* stream = stream_;
    file_ = INVALID_HANDLE_VALUE;
    stream_ = nullptr;
    LONGLONG ignored = 0;
    ULONGLONG at = 0;
    const bool rewound =
        stream != nullptr ? stream->Seek(msoBegin, 0, 0, &at) == S_OK : SetFilePointerEx(file, 0, &ignored, FILE_BEGIN);
    const HRESULT r = rewound ? Open(file, stream) : E_FAIL;
    if (stream != nullptr) stream->Release();  // Open took its own reference
    if (!rewound) {
        file_ = file;
        stream_ = stream;
        if (stream_ != nullptr) stream_->AddRef();
    }
    return r == S_OK ? S_OK : E_FAIL;
}

AVCodecContext* OpenDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return nullptr;
    context->thread_count = 1;
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0 || avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

namespace {

// Whether the resampler can mix these channels down to 7.1: only speakers it
// can name and place (a layout with a side or back speaker on one side only,
// or channels that are only counted, it cannot).
bool MixesDownToSevenOne(AVChannelLayout* layout) {
    if (layout->order != AV_CHANNEL_ORDER_NATIVE) return false;
    AVChannelLayout sevenOne = AV_CHANNEL_LAYOUT_7POINT1;
    SwrContext* trial = nullptr;
    const bool made = swr_alloc_set_opts2(&trial, &sevenOne, AV_SAMPLE_FMT_S16, 48000, layout, AV_SAMPLE_FMT_S16,
                                          48000, 0, nullptr) == 0 &&
                      swr_init(trial) == 0;
    swr_free(&trial);
    return made;
}

}  // namespace

HRESULT SourceReader::Open(HANDLE file, IMFByteStream* stream) {
    const MediaFileIo::OpeningScope opening(opening_);
    file_ = file;
    stream_ = stream;
    if (stream_ != nullptr) stream_->AddRef();
    constexpr int IoBytes = 65536;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBytes));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    fileSource_ = MediaFileIo::FileSource{file_, false, &opening_};
    if (stream_ != nullptr)
        io_ = avio_alloc_context(buffer, IoBytes, 0, stream_, ReadByteStream, nullptr, SeekByteStream);
    else
        io_ = avio_alloc_context(buffer, IoBytes, 0, &fileSource_, MediaFileIo::ReadPacket, nullptr, MediaFileIo::Seek);
    if (io_ == nullptr) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    format_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    carry_ = av_frame_alloc();
    if (format_ == nullptr || packet_ == nullptr || frame_ == nullptr || carry_ == nullptr) return E_OUTOFMEMORY;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->io_open = MediaFileIo::RefuseNestedOpen;
    format_->interrupt_callback = AVIOInterruptCB{MediaFileIo::InterruptOnClose, &opening_};
    format_->format_whitelist = av_strdup(ContainerList);
    format_->protocol_whitelist = av_strdup("none");
    if (avformat_open_input(&format_, "", container_, nullptr) < 0) {
        format_ = nullptr;  // freed by the failed open
        return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    }
    container_ = format_->iformat;
    if (avformat_find_stream_info(format_, nullptr) < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters* p = format_->streams[i]->codecpar;
        if (video_.index < 0 && p->codec_type == AVMEDIA_TYPE_VIDEO) video_.index = static_cast<int>(i);
        if (audio_.index < 0 && p->codec_type == AVMEDIA_TYPE_AUDIO) audio_.index = static_cast<int>(i);
    }
    for (Track* track : {&video_, &audio_}) {
        if (track->index < 0) continue;
        const AVStream* s = format_->streams[track->index];
        track->decoder = OpenDecoder(s);
        if (track->decoder == nullptr) {
            track->index = -1;
            continue;
        }
        // A stream starting late counts from its start; one starting early
        // (an encoder's priming before the presentation) keeps its negative
        // times, so that callers drop what comes before 0.
        track->start = s->start_time != AV_NOPTS_VALUE && s->start_time > 0 ? s->start_time : 0;
        // The end the container states (a length the demuxer only estimated,
        // from the bit rate or from the last stamps, is none): a sound coder
        // fills its last frame up with padding that is no part of the stream.
        const int64_t from = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        int64_t end = 0;
        if (format_->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && s->duration != AV_NOPTS_VALUE &&
            s->duration > 0 && s->time_base.num > 0 && s->time_base.den > 0 &&
            !__builtin_add_overflow(from, s->duration, &end) && end > track->start)
            track->end = end;
    }
    if (video_.index >= 0) {
        width_ = video_.decoder->width;
        height_ = video_.decoder->height;
        // A picture beyond the movie bound is refused with its stream.
        if (!MoviePictureFits(width_, height_)) {
            avcodec_free_context(&video_.decoder);
            video_.index = -1;
        }
    }
    if (audio_.index >= 0) {
        AVChannelLayout& layout = audio_.decoder->ch_layout;
        const bool mixDown = layout.nb_channels > MediaFileIo::HighestAudioChannels;
        if (audio_.decoder->sample_rate < MediaFileIo::LowestAudioRate || layout.nb_channels <= 0 ||
            (mixDown && !MixesDownToSevenOne(&layout))) {
            avcodec_free_context(&audio_.decoder);
            audio_.index = -1;
        } else {
            // The output type is what a player can play: at most the highest
            // rate and 7.1; the resampler makes the rest fit.
            av_channel_layout_uninit(&outLayout_);
            const AVChannelLayout sevenOne = AV_CHANNEL_LAYOUT_7POINT1;
            if (av_channel_layout_copy(&outLayout_, mixDown ? &sevenOne : &layout) < 0) return E_OUTOFMEMORY;
            outRate_ = std::min(audio_.decoder->sample_rate, MediaFileIo::HighestAudioRate);
        }
    }
    if (video_.index < 0 && audio_.index < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    return S_OK;
}

SourceReader::Track* SourceReader::Resolve(DWORD stream) {
    Track* track = nullptr;
    if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM)
        track = &video_;
    else if (stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM)
        track = &audio_;
    else if (video_.index >= 0 && stream == static_cast<DWORD>(video_.index))
        track = &video_;
    else if (audio_.index >= 0 && stream == static_cast<DWORD>(audio_.index))
        track = &audio_;
    return track != nullptr && track->index >= 0 ? track : nullptr;
}

HRESULT SourceReader::SetStreamSelection(DWORD stream, BOOL selected) {
    if (stream == 0xFFFFFFFEu) {  // all streams
        video_.selected = audio_.selected = selected != FALSE;
        return S_OK;
    }
    Track* track = Resolve(stream);
    if (track == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    track->selected = selected != FALSE;
    return S_OK;
}

HRESULT SourceReader::GetCurrentMediaType(DWORD stream, IMFMediaType** type) {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    Track* track = Resolve(stream);
    if (track == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    auto* made = new (std::nothrow) AttributeStore();
    if (made == nullptr) return E_OUTOFMEMORY;
    if (track == &video_) {
        const AVStream* s = format_->streams[video_.index];
        made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        made->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
        made->SetUINT64(MF_MT_FRAME_SIZE, (ULONGLONG{static_cast<UINT>(width_)} << 32) | static_cast<UINT>(height_));
        AVRational rate = s->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = s->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            made->SetUINT64(MF_MT_FRAME_RATE,
                            (ULONGLONG{static_cast<UINT>(rate.num)} << 32) | static_cast<UINT>(rate.den));
        AVRational aspect = s->sample_aspect_ratio;
        if (aspect.num <= 0 || aspect.den <= 0) aspect = video_.decoder->sample_aspect_ratio;
        if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
        made->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO,
                        (ULONGLONG{static_cast<UINT>(aspect.num)} << 32) | static_cast<UINT>(aspect.den));
        made->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT>(RoundUp(width_, 16)));
    } else {
        const UINT channels = static_cast<UINT>(outLayout_.nb_channels);
        const UINT rate = static_cast<UINT>(outRate_);
        made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        made->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
        made->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
        made->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
        made->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
        made->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * 2);
        made->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * 2 * rate);
    }
    *type = made;
    return S_OK;
}

HRESULT SourceReader::SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) {
    if (type == nullptr) return E_POINTER;
    Track* track = Resolve(stream);
    if (track == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    GUID major = GUID_NULL, subtype = GUID_NULL;
    const bool video = track == &video_;
    if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) == S_OK &&
        !(major == (video ? MFMediaType_Video : MFMediaType_Audio)))
        return MF_E_INVALIDMEDIATYPE;
    if (type->GetGUID(MF_MT_SUBTYPE, &subtype) != S_OK) return MF_E_INVALIDMEDIATYPE;
    if (video) return subtype == MFVideoFormat_IYUV || subtype == MEDIASUBTYPE_I420 ? S_OK : MF_E_INVALIDMEDIATYPE;
    UINT bits = 16;
    type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
    return subtype == MFAudioFormat_PCM && bits == 16 ? S_OK : MF_E_INVALIDMEDIATYPE;
}

// Lands on the key frame at or before the time; the samples come from there.
HRESULT SourceReader::SetCurrentPosition(const GUID& format, LONGLONG position) {
    if (!(format == GUID_NULL)) return MF_E_INVALIDTYPE;
    if (position < 0) return E_INVALIDARG;
    if (video_.index < 0 && audio_.index < 0) return E_FAIL;  // a restart that failed
    if (position == 0) return Restart();
    Track& lead = video_.index >= 0 ? video_ : audio_;
    const AVStream* s = format_->streams[lead.index];
    // Audio starts a little early: a decoder whose frames overlap needs the
    // one before to make the first right (callers drop what comes early).
    const int64_t preroll = &lead == &audio_ ? Second / 10 : 0;
    const int64_t target =
        av_rescale_q(position - preroll, AVRational{1, static_cast<int>(Second)}, s->time_base) + lead.start;
    if (av_seek_frame(format_, lead.index, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, lead.index, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return E_FAIL;
    for (Track* track : {&video_, &audio_}) {
        if (track->decoder != nullptr) avcodec_flush_buffers(track->decoder);
        track->draining = false;
        track->lastTime = -1;
    }
    // A resampler that changes the rate keeps samples of the old position; one
    // that only converts keeps nothing and serves on.
    if (resampler_ != nullptr && (resamplerRate_ != resamplerOutRate_ || swr_get_delay(resampler_, 1) != 0))
        swr_free(&resampler_);
    av_frame_unref(carry_);
    if (framePending_) av_frame_unref(frame_);
    framePending_ = false;
    return S_OK;
}

bool SourceReader::KeepBeforeEnd() {
    const int64_t pts = frame_->best_effort_timestamp;
    if (audio_.end == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE) return true;
    int64_t ahead = 0;
    // A frame so far before the end that the distance leaves the range is
    // wholly before it. One that starts at or past the end is kept whole: a
    // container that lists a frame but gives it no length (a last one stored
    // without its duration) has not said where that frame ends.
    if (__builtin_sub_overflow(audio_.end, pts, &ahead) || ahead <= 0) return true;
    const AVStream* s = format_->streams[audio_.index];
    // A time base coarser than the samples (milliseconds) states the end only
    // to within a tick: the cut is made at the tick's far edge, so that no
    // sound the stream may hold is lost to the rounding.
    if (int64_t{s->time_base.num} * frame_->sample_rate > s->time_base.den &&
        __builtin_add_overflow(ahead, 1, &ahead))
        return true;
    const int64_t keep =
        av_rescale_q_rnd(ahead, s->time_base, AVRational{1, frame_->sample_rate}, AV_ROUND_NEAR_INF);
    // Past the range: far more than the frame holds.
    if (keep < 0) return true;
    if (keep < frame_->nb_samples) frame_->nb_samples = static_cast<int>(keep);
    return keep > 0;
}

bool SourceReader::NextFrame(Track& track) {
    for (;;) {
        const int got = avcodec_receive_frame(track.decoder, frame_);
        if (got == 0) return true;
        if (got != AVERROR(EAGAIN)) return false;  // drained, or a decoder that cannot go on
        if (track.draining) return false;
        const int read = av_read_frame(format_, packet_);
        if (read < 0) {
            track.draining = true;
            avcodec_send_packet(track.decoder, nullptr);
            continue;
        }
        if (packet_->stream_index == track.index) avcodec_send_packet(track.decoder, packet_);
        av_packet_unref(packet_);
    }
}

LONGLONG SourceReader::FrameTime(Track& track) {
    const AVStream* s = format_->streams[track.index];
    int64_t pts = frame_->best_effort_timestamp;
    LONGLONG time = 0;
    if (pts != AV_NOPTS_VALUE) {
        time = av_rescale_q(pts - track.start, s->time_base, AVRational{1, static_cast<int>(Second)});
    } else if (track.lastTime >= 0) {
        AVRational rate = s->avg_frame_rate;
        time = track.lastTime + (rate.num > 0 && rate.den > 0 ? av_rescale(Second, rate.den, rate.num) : 0);
    }
    track.lastTime = time;
    return time;
}

HRESULT SourceReader::MakeVideoSample(IMFSample** sample, LONGLONG* time) {
    const int w = width_, h = height_;
    const int64_t yPitch = RoundUp(w, 16), yRows = RoundUp(h, 16);
    const int64_t cPitch = RoundUp((w + 1) / 2, 8), cRows = RoundUp((h + 1) / 2, 8);
    Sample* made = NextSample();
    if (made == nullptr) return E_OUTOFMEMORY;
    std::vector<BYTE>& bytes = made->Bytes();
    try {
        // The padding beyond the picture reads as zeros.
        bytes.assign(static_cast<size_t>(yPitch * yRows + 2 * cPitch * cRows), 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    scaler_ = sws_getCachedContext(scaler_, w, h, static_cast<AVPixelFormat>(frame_->format), w, h,
                                   AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return E_FAIL;
    uint8_t* planes[4] = {bytes.data(), bytes.data() + yPitch * yRows,
                          bytes.data() + yPitch * yRows + cPitch * cRows, nullptr};
    const int pitches[4] = {static_cast<int>(yPitch), static_cast<int>(cPitch), static_cast<int>(cPitch), 0};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, h, planes, pitches);
    HandOut(made, FrameTime(video_), sample, time);
    return S_OK;
}

HRESULT SourceReader::MakeAudioSample(bool carried, IMFSample** sample, LONGLONG* time) {
    const AVFrame* f = carried ? carry_ : frame_;
    const int offset = carried ? carryOffset_ : 0;
    // A damaged stream may change its sample format, rate or channels from
    // one frame to the next: a resampler made for other frames would read
    // planes these frames do not have, so it is made again. (A carried frame
    // is the one the resampler was made for.)
    if (!carried && resampler_ != nullptr &&
        (frame_->format != resamplerFormat_ || frame_->sample_rate != resamplerRate_ ||
         av_channel_layout_compare(&frame_->ch_layout, &resamplerLayout_) != 0))
        swr_free(&resampler_);
    if (resampler_ == nullptr) {
        av_frame_unref(carry_);
        if (carried) return S_FALSE;
        av_channel_layout_uninit(&resamplerLayout_);
        if (swr_alloc_set_opts2(&resampler_, &outLayout_, AV_SAMPLE_FMT_S16, outRate_, &frame_->ch_layout,
                                static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr) < 0 ||
            swr_init(resampler_) < 0 || av_channel_layout_copy(&resamplerLayout_, &frame_->ch_layout) < 0) {
            swr_free(&resampler_);
            return E_FAIL;
        }
        resamplerFormat_ = frame_->format;
        resamplerRate_ = frame_->sample_rate;
        resamplerOutRate_ = outRate_;
        resamplerOutChannels_ = outLayout_.nb_channels;
    }
    const int channels = resamplerOutChannels_;
    // One sample holds a piece of the frame's sound at most: a frame that
    // states a low rate and many samples comes out of the resampler many
    // times longer than it went in. The piece's input goes in alone, so that
    // the resampler keeps no more of the frame than its filter needs.
    const int left = f->nb_samples - offset;
    const int take = static_cast<int>(std::clamp<int64_t>(
        av_rescale_rnd(MediaFileIo::ConversionFrames(resamplerOutRate_), resamplerRate_, resamplerOutRate_,
                       AV_ROUND_DOWN),
        1, left));
    const int room = swr_get_out_samples(resampler_, take);
    if (room < 0) {
        av_frame_unref(carry_);
        return E_FAIL;
    }
    const uint8_t* in[64] = {};
    MediaFileIo::SamplesAt(f, offset, in);
    Sample* result = NextSample();
    if (result == nullptr) return E_OUTOFMEMORY;
    std::vector<BYTE>& out = result->Bytes();
    try {
        out.resize(static_cast<size_t>(room) * static_cast<size_t>(channels) * 2);
    } catch (const std::bad_alloc&) {
        av_frame_unref(carry_);
        return E_OUTOFMEMORY;
    }
    uint8_t* planes[1] = {out.data()};
    const int made = swr_convert(resampler_, planes, room, in, take);
    if (made < 0) {
        av_frame_unref(carry_);
        return E_FAIL;
    }
    out.resize(static_cast<size_t>(made) * static_cast<size_t>(channels) * 2);
    const LONGLONG at = carried ? carryTime_ : FrameTime(audio_);
    if (take < left) {
        if (!carried) {
            av_frame_unref(carry_);
            if (av_frame_ref(carry_, frame_) < 0) av_frame_unref(carry_);
        }
        carryOffset_ = offset + take;
    } else {
        av_frame_unref(carry_);
    }
    carryTime_ = at + av_rescale(made, Second, resamplerOutRate_);
    HandOut(result, at, sample, time);
    return S_OK;
}

Sample* SourceReader::NextSample() {
    if (spare_ != nullptr && spare_->Released()) return spare_;
    if (spare_ != nullptr) spare_->Release();
    spare_ = nullptr;
    auto* buffer = new (std::nothrow) Buffer();
    if (buffer == nullptr) return nullptr;
    spare_ = new (std::nothrow) Sample(buffer);
    if (spare_ == nullptr) buffer->Release();
    return spare_;
}

void SourceReader::HandOut(Sample* filled, LONGLONG at, IMFSample** sample, LONGLONG* time) {
    filled->SetTime(at);
    filled->AddRef();
    *sample = filled;
    if (time != nullptr) *time = at;
}

HRESULT SourceReader::ReadSample(DWORD stream, DWORD, DWORD* actualStream, DWORD* flags, LONGLONG* time,
                                 IMFSample** sample) {
    if (sample == nullptr || flags == nullptr) return E_POINTER;
    *sample = nullptr;
    *flags = 0;
    if (time != nullptr) *time = 0;
    Track* track = Resolve(stream);
    if (track == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    // A stream taken out of the selection gives no samples.
    if (!track->selected) return MF_E_INVALIDREQUEST;
    if (actualStream != nullptr) *actualStream = static_cast<DWORD>(track->index);
    for (;;) {
        if (track == &audio_ && carry_->nb_samples > 0) {
            const HRESULT r = MakeAudioSample(true, sample, time);
            if (r != S_FALSE) return r;
        }
        if (!framePending_ || track != &video_) {
            if (framePending_) {
                av_frame_unref(frame_);
                framePending_ = false;
            }
            if (!NextFrame(*track)) {
                *flags = MF_SOURCE_READERF_ENDOFSTREAM;
                return S_OK;
            }
        }
        framePending_ = false;
        HRESULT r = S_OK;
        if (track == &video_) {
            if (!MoviePictureFits(frame_->width, frame_->height)) {
                av_frame_unref(frame_);
                continue;
            }
            if (frame_->width != width_ || frame_->height != height_) {
                // The new size first, the frame at the next read.
                width_ = frame_->width;
                height_ = frame_->height;
                framePending_ = true;
                *flags = MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED;
                return S_OK;
            }
            r = MakeVideoSample(sample, time);
        } else {
            // A frame of no sound, or one stating a rate no output comes
            // from, is left out.
            if (frame_->nb_samples <= 0 || frame_->sample_rate < MediaFileIo::LowestAudioRate || !KeepBeforeEnd()) {
                av_frame_unref(frame_);
                continue;
            }
            r = MakeAudioSample(false, sample, time);
        }
        av_frame_unref(frame_);
        return r;
    }
}

int64_t SourceReader::Duration() const {
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        return av_rescale(format_->duration, Second, AV_TIME_BASE);
    int64_t longest = 0;
    for (const Track* track : {&video_, &audio_}) {
        if (track->index < 0) continue;
        const AVStream* s = format_->streams[track->index];
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            longest = std::max<int64_t>(longest, av_rescale_q(s->duration, s->time_base,
                                                              AVRational{1, static_cast<int>(Second)}));
    }
    return longest;
}

HRESULT SourceReader::GetDuration(LONGLONG* duration) {
    if (duration == nullptr) return E_POINTER;
    *duration = Duration();
    return S_OK;
}

HRESULT SourceReader::GetStreamDuration(DWORD stream, LONGLONG* duration) {
    if (duration == nullptr) return E_POINTER;
    *duration = 0;
    const Track* track = Resolve(stream);
    if (track == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    if (track->end == AV_NOPTS_VALUE) return MF_E_ATTRIBUTENOTFOUND;
    const AVStream* s = format_->streams[track->index];
    const int64_t length =
        av_rescale_q(track->end - track->start, s->time_base, AVRational{1, static_cast<int>(Second)});
    // A length past the range is none.
    if (length <= 0) return MF_E_ATTRIBUTENOTFOUND;
    *duration = length;
    return S_OK;
}

HRESULT SourceReader::GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) {
    if (value == nullptr) return E_POINTER;
    PropVariantClear(value);
    if (stream != MF_SOURCE_READER_MEDIASOURCE) return E_INVALIDARG;
    if (!(key == MF_PD_DURATION)) return MF_E_ATTRIBUTENOTFOUND;
    value->vt = VT_UI8;
    value->uhVal = static_cast<ULONGLONG>(Duration());
    return S_OK;
}

HRESULT MakeReader(HANDLE file, IMFByteStream* stream, IMFSourceReader** reader) {
    MediaFileIo::SetUpFfmpeg();
    auto* made = new (std::nothrow) SourceReader();
    if (made == nullptr) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return E_OUTOFMEMORY;
    }
    const HRESULT r = made->Open(file, stream);
    if (r != S_OK) {
        made->Release();
        return r;
    }
    *reader = made;
    return S_OK;
}

}  // namespace

HRESULT MFStartup(DWORD version, DWORD) { return version == MF_VERSION ? S_OK : MF_E_BAD_STARTUP_VERSION; }
HRESULT MFShutdown() { return S_OK; }

HRESULT MFCreateMediaType(IMFMediaType** type) {
    if (type == nullptr) return E_POINTER;
    *type = new (std::nothrow) AttributeStore();
    return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT) {
    if (attributes == nullptr) return E_POINTER;
    *attributes = new (std::nothrow) AttributeStore();
    return *attributes != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT* size, UINT) {
    if (type == nullptr || format == nullptr) return E_POINTER;
    *format = nullptr;
    GUID major = GUID_NULL, subtype = GUID_NULL;
    UINT channels = 0, rate = 0, bits = 0;
    if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) != S_OK || !(major == MFMediaType_Audio) ||
        type->GetGUID(MF_MT_SUBTYPE, &subtype) != S_OK || !(subtype == MFAudioFormat_PCM) ||
        type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels) != S_OK ||
        type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate) != S_OK ||
        type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits) != S_OK || channels == 0 || channels > 0xFFFF ||
        bits == 0 || bits > 32 || bits % 8 != 0)
        return MF_E_INVALIDMEDIATYPE;
    auto* made = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (made == nullptr) return E_OUTOFMEMORY;
    made->wFormatTag = 1;
    made->nChannels = static_cast<WORD>(channels);
    made->nSamplesPerSec = rate;
    made->wBitsPerSample = static_cast<WORD>(bits);
    made->nBlockAlign = static_cast<WORD>(channels * bits / 8);
    made->nAvgBytesPerSec = rate * made->nBlockAlign;
    made->cbSize = 0;
    *format = made;
    if (size != nullptr) *size = sizeof(WAVEFORMATEX);
    return S_OK;
}

HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result) {
    if (result == nullptr) return E_POINTER;
    *result = new (std::nothrow) AsyncResult(object, callback, state);
    return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFInvokeCallback(IMFAsyncResult* result) {
    if (result == nullptr) return E_POINTER;
    void* mine = nullptr;
    if (result->QueryInterface(IID_IMFAsyncResult, &mine) != S_OK || mine == nullptr) return E_INVALIDARG;
    // Only the results made by MFCreateAsyncResult carry a callback.
    auto* own = dynamic_cast<AsyncResult*>(static_cast<IMFAsyncResult*>(mine));
    HRESULT r = E_INVALIDARG;
    if (own != nullptr) r = own->Callback() != nullptr ? own->Callback()->Invoke(result) : S_OK;
    static_cast<IMFAsyncResult*>(mine)->Release();
    return r;
}

HRESULT MFCreateSourceReaderFromURL(const WCHAR* url, IMFAttributes*, IMFSourceReader** reader) {
    if (url == nullptr || reader == nullptr) return E_POINTER;
    *reader = nullptr;
    HANDLE file = CreateFileW(url, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (file == INVALID_HANDLE_VALUE) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    return MakeReader(file, nullptr, reader);
}

HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes*, IMFSourceReader** reader) {
    if (stream == nullptr || reader == nullptr) return E_POINTER;
    *reader = nullptr;
    return MakeReader(INVALID_HANDLE_VALUE, stream, reader);
}

}  // namespace Platform
