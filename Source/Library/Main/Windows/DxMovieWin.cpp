/*
 * Plays movies through one of two Windows frameworks behind a common set of calls. An open tries
 * the Media Foundation source reader first and then a DirectShow graph; later calls tell the two
 * apart by whether sourceReader is set. With the reader, the movie keeps its own microsecond
 * clock, decodes on demand up to the due frame and moves a separate sound handle along with the
 * pictures. With the graph, playback runs by itself and the update collects finished frames from
 * the renderer under its lock. On the reader road decodedFrame, rgbCurrent and planesCurrent tell
 * which picture data is still valid.
 */
#include "Source/Library/Main/Windows/DxMovieWin.h"

#include <algorithm>
#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxFileWin.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Media.h"

namespace VoDov {

using namespace Platform;

namespace {

constexpr DWORD InProcessServerOrHandler = 3;
constexpr size_t MessageUnits = 512 / sizeof(char16_t);
constexpr size_t CopyChunk = 1048576;
// In units of 100 ns, about a sixtieth of a second; it stands in when the graph gives no length or
// no frame count.
constexpr int64_t DefaultFrameTime = 166666;

// The message buffer: a text cut to fit.
struct Message {
    char16_t text[MessageUnits] = {};
    // Joins up to three parts, a null part adding nothing. The test on n + 1 keeps a unit free for
    // the closing zero, so at most 255 units of text remain.
    void Set(const char16_t* a, const char16_t* b = nullptr, const char16_t* c = nullptr) {
        size_t n = 0;
        for (const char16_t* part : {a, b, c})
            for (; part != nullptr && *part != 0 && n + 1 < MessageUnits; ++part) text[n++] = *part;
        text[n] = 0;
    }
};

// On success the caller owns a reference, since QueryInterface adds one; it goes back through
// ReleaseField.
template <class T>
T* Query(IUnknown* object, const IID& id) {
    void* out = nullptr;
    if (object == nullptr || object->QueryInterface(id, &out) != S_OK) return nullptr;
    return static_cast<T*>(out);
}

// Clearing the field lets cleanup run over a half-opened movie, or twice, without a second
// release.
template <class T>
void ReleaseField(T*& field) {
    if (field != nullptr) field->Release();
    field = nullptr;
}

// The player's own reference on the renderer goes last, after the graph's
// interfaces: the graph's reference from AddFilter stays the graph's.
void DropRenderer(MovieHandleData* m) {
    if (m->rendererFilter != nullptr) m->rendererFilter->Release();
    m->rendererFilter = nullptr;
}

// The flag decides, not the path, because the path can equally name the user's own movie file,
// which must stay. Clearing it makes a repeated call harmless.
void DeleteTemporaryCopy(MovieHandleData* m) {
    if (m->temporaryFile) DeleteFileByName(m->path);
    m->temporaryFile = 0;
}

// Under the renderer's frame lock: the frame image over its frame buffer.
void RefreshFrameImage(MovieHandleData* m) {
    D_CMovieRender* r = m->rendererFilter;
    BASEIMAGE& image = m->frameImage;
    image.Width = r->width;
    image.Height = r->height;
    image.Pitch = r->pitch;
    // The pixels are borrowed, not copied: they last only until the renderer frees its buffer, as
    // it does at a new media type.
    image.Pixels = r->frameBuffer;
    m->pixelsBorrowed = 1;
    switch (r->formatIndex) {
        case MOVIERENDER_RGB24: InitColorFormatRGB24(&image.Format); break;
        case MOVIERENDER_RGB32:
            // The fourth byte of RGB32 counts as alpha only on request; otherwise the format
            // carries none.
            if (m->keepAlpha == 1)
                InitColorFormatARGB8(&image.Format);
            else
                InitColorFormatXRGB8(&image.Format);
            break;
        case MOVIERENDER_RGB565: InitColorFormatRGB565(&image.Format); break;
        case MOVIERENDER_RGB555: InitColorFormatXRGB1555(&image.Format); break;
        case MOVIERENDER_RGB8:
            InitColorFormatPalette8(&image.Format, 0);
            // Bitmap palette entries are stored blue, green, red and a reserved byte. That last
            // byte is no alpha, so each colour is made opaque here.
            for (int i = 0; i < 256; ++i) {
                image.Format.Palette[i].Blue = r->palette[i][0];
                image.Format.Palette[i].Green = r->palette[i][1];
                image.Format.Palette[i].Red = r->palette[i][2];
                image.Format.Palette[i].Alpha = 255;
            }
            break;
        // The YUV formats end here: whatever reached the frame buffer was already converted to
        // XRGB.
        default: InitColorFormatXRGB8(&image.Format); break;
    }
    m->currentImage = &m->frameImage;
}

// Describes memory that belongs to someone else, so the result must not outlive `pixels`. With 8
// bits a channel, the channel count is also the bytes per pixel.
BASEIMAGE PlaneImage(uint8_t* pixels, int width, int height, int pitch, int channels) {
    BASEIMAGE image{};
    image.Format.Type = BASEIMAGE_TYPE_PLAIN;
    image.Format.ChannelCount = static_cast<uint8_t>(channels);
    image.Format.ChannelBits = 8;
    image.Format.BytesPerPixel = static_cast<uint8_t>(channels);
    image.Width = width;
    image.Height = height;
    image.Pitch = pitch;
    image.Pixels = pixels;
    return image;
}

// `field` holds -1 when the graph could not be made; the callers test for that before a transfer,
// and the next picture tries again.
void MakePlaneGraph(int* field, int width, int height, int channels, void* loaderContext) {
    GraphCreateParams params;
    InitGraphParamsExplicit(&params, 32, 0, 0);
    params.channelCount = channels;
    params.bitsPerChannel = 8;
    // The frame is transferred into the graph right away: it is made now,
    // never as a job of its own (that job would wait for the loader thread
    // that runs this open). On a loader thread the device work still goes
    // through the main thread, which alone owns the device.
    *field = MakeGraphWithParams(&params, width, height, 0, 0, 0, loaderContext != nullptr ? 1 : 0, loaderContext);
    if (*field != -1) SetHandleLostFlagAddress(*field, field);
}

// Under the renderer's frame lock: both planes into their graphs.
void TransferPlanes(MovieHandleData* m) {
    D_CMovieRender* r = m->rendererFilter;
    // The graphs are made with the first picture and kept, so for later ones only the transfers
    // repeat.
    if (m->yPlaneGraph == -1) MakePlaneGraph(&m->yPlaneGraph, r->yWidth, r->yHeight, 1, nullptr);
    if (m->uvPlaneGraph == -1) MakePlaneGraph(&m->uvPlaneGraph, r->uvWidth, r->uvHeight, 2, nullptr);
    if (m->yPlaneGraph != -1) {
        const BASEIMAGE luma = PlaneImage(r->planeBuffer, r->yWidth, r->yHeight, r->yPitch, 1);
        const RECT source{0, 0, r->yWidth, r->yHeight};
        TransferImageToGraphTextures(&source, 0, 0, m->yPlaneGraph, &luma, nullptr, 0, 0, 0, nullptr);
    }
    // A movie one pixel wide has no chroma pairs after the halving, which leaves nothing to
    // transfer.
    if (m->uvPlaneGraph != -1 && r->uvWidth > 0 && r->uvHeight > 0) {
        const BASEIMAGE chroma = PlaneImage(r->uvPlane, r->uvWidth, r->uvHeight, r->uvPitch, 2);
        const RECT source{0, 0, r->uvWidth, r->uvHeight};
        TransferImageToGraphTextures(&source, 0, 0, m->uvPlaneGraph, &chroma, nullptr, 0, 0, 0, nullptr);
    }
}

// Common exit of each failed step, whatever had been acquired by then. The temporary copy goes
// after the graph, which may hold the file open until it is released.
int FailDirectShow(MovieHandleData* m, const Message& message) {
    ReleaseField(m->filterGraph);
    ReleaseField(m->mediaControl);
    ReleaseField(m->mediaSeeking);
    ReleaseField(m->basicAudio);
    DropRenderer(m);
    DeleteTemporaryCopy(m);
    LogRawWide(message.text);
    return -1;
}

// The archived file into a private temporary file keeping its extension;
// the path field then names the copy. False when no copy could be made.
bool CopyArchivedFile(MovieHandleData* m, StreamHandle stream, const char16_t* path, bool keepExtension = true) {
    char16_t name[MOVIE_PATH_UNITS], folder[MOVIE_PATH_UNITS], base[MOVIE_PATH_UNITS], extension[MOVIE_PATH_UNITS];
    name[0] = folder[0] = base[0] = extension[0] = 0;
    // DirectShow can choose its source filter by the file extension, so the copy for the graph
    // keeps it; the source reader's copy is made without one.
    if (keepExtension) {
        SplitFileNameAndDirectory(path, name, sizeof name, folder, sizeof folder);
        SplitFileNameExtension(name, base, sizeof base, extension, sizeof extension);
    }
    // The size is found by going to the end, and the position has to return to the start before
    // the reads.
    SeekStreamFile(stream, 0, 2);
    const int64_t size = TellStreamFile(stream);
    SeekStreamFile(stream, 0, 0);
    void* buffer = AllocTagged(CopyChunk, __FILE__, __LINE__);
    if (buffer == nullptr) return false;
    void* copy = MakeTempFile(m->path, sizeof m->path, keepExtension ? extension : nullptr);
    if (copy == nullptr) {
        FreeTagged(buffer);
        return false;
    }
    // Set as soon as the file exists, so that any later failure or the close deletes it.
    m->temporaryFile = 1;
    // Progress counts the bytes written: 2621440 bytes go in pieces of 1048576, 1048576 and
    // 524288. A piece that comes up short ends the loop, which could otherwise turn forever
    // without progress.
    for (int64_t copied = 0; copied < size;) {
        const size_t chunk =
            static_cast<size_t>(size - copied < static_cast<int64_t>(CopyChunk) ? size - copied : CopyChunk);
        const size_t read = ReadStreamFile(buffer, 1, chunk, stream);
        size_t written = 0;
        WriteOutputFile(copy, buffer, read, &written);
        copied += static_cast<int64_t>(written);
        if (written < chunk) break;
    }
    CloseOutputFile(copy);
    FreeTagged(buffer);
    return true;
}

// The order of the steps matters: the renderer has to be in the graph before RenderFile, which
// tries the filters already present before it adds others.
int OpenMovieDirectShow(MovieHandleData* m, const char16_t* path, int* widthOut, int* heightOut, int, int, int) {
    Message message;
    EnsureWinAPITable();
    m->frameImage.Pixels = nullptr;

    void* made = nullptr;
    if (QueueOrCoCreateInstance(CLSID_FilterGraph, nullptr, InProcessServerOrHandler, IID_IGraphBuilder, &made,
                                nullptr) != S_OK ||
        made == nullptr) {
        message.Set(u"CoCreateInstance Error : CLSID_FilterGraph\n");
        return FailDirectShow(m, message);
    }
    m->filterGraph = static_cast<IGraphBuilder*>(made);

    m->rendererFilter = CreateMovieRenderFilter(nullptr, nullptr);
    // The player's own reference. Without it, releasing the graph could destroy the renderer while
    // rendererFilter still points to it.
    if (m->rendererFilter != nullptr) m->rendererFilter->AddRef();
    if (m->rendererFilter == nullptr ||
        m->filterGraph->AddFilter(static_cast<IBaseFilter*>(m->rendererFilter), u"MovieRenderer") != S_OK) {
        message.Set(u"Could not add renderer filter to graph!\n");
        return FailDirectShow(m, message);
    }

    // This interface and the two after it each hold a reference on the graph object, so all of
    // them have to be released for the graph to go away.
    m->basicAudio = Query<IBasicAudio>(m->filterGraph, IID_IBasicAudio);
    if (m->basicAudio == nullptr) {
        message.Set(u"QueryInterface Error : IID_IBasicAudio\n");
        return FailDirectShow(m, message);
    }
    m->mediaControl = Query<IMediaControl>(m->filterGraph, IID_IMediaControl);
    if (m->mediaControl == nullptr) {
        message.Set(u"QueryInterface Error : IID_IMediaControl\n");
        return FailDirectShow(m, message);
    }
    m->mediaSeeking = Query<IMediaSeeking>(m->filterGraph, IID_IMediaSeeking);
    if (m->mediaSeeking == nullptr) {
        message.Set(u"QueryInterface Error : IID_IMediaSeeking\n");
        return FailDirectShow(m, message);
    }

    size_t n = 0;
    // Slashes become backslashes, and a path too long for the field is cut to leave room for the
    // closing zero.
    for (; path[n] != 0 && n + 1 < MOVIE_PATH_UNITS; ++n) m->path[n] = path[n] == u'/' ? u'\\' : path[n];
    m->path[n] = 0;
    // Set once for the three failures below, which all log this text.
    message.Set(u"Movie File Open Error : ", path, u"\n");

    // Opened only to learn whether the file lies in an archive. The graph opens files by name and
    // cannot look into one, so an archived movie is copied out first.
    const StreamHandle stream = OpenStreamFile(path, 0, 1, 0);
    if (stream == 0) return FailDirectShow(m, message);
    if (IsArchivedFileViaRoutines(stream) == 1) {
        const bool copied = CopyArchivedFile(m, stream, path);
        CloseStreamFile(stream);
        if (!copied) return FailDirectShow(m, message);
    } else {
        CloseStreamFile(stream);
    }
    // The path names either the original or the copy. The renderer receives its media type while
    // the graph connects, which is why its size is read only afterwards.
    if (m->filterGraph->RenderFile(m->path, nullptr) != S_OK) return FailDirectShow(m, message);

    LONGLONG duration = 0, frames = 0, frameTime = 0;
    // The stop position is asked for twice, in media time and then in frames. The format is set
    // back because the later position calls count in units of 100 ns.
    m->mediaSeeking->GetStopPosition(&duration);
    m->mediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME);
    m->mediaSeeking->GetStopPosition(&frames);
    m->mediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    m->mediaSeeking->GetDuration(&frameTime);
    m->duration = duration;
    m->dsFrameCount = static_cast<int32_t>(static_cast<uint32_t>(frames));
    // A 10 second movie is 100000000 units long; with 300 frames that makes 333333 a frame. A zero
    // on either side would give no usable time.
    m->frameTime = frameTime != 0 && frames != 0 ? frameTime / frames : DefaultFrameTime;

    {
        D_CAutoLock lock(&m->rendererFilter->frameLock);
        RefreshFrameImage(m);
    }
    if (widthOut != nullptr) *widthOut = m->rendererFilter->width;
    if (heightOut != nullptr) *heightOut = m->rendererFilter->height;
    return 0;
}

}  // namespace

// ---- The media framework's source-reader player ----------------------------------------

namespace {

// Units of 100 ns in a second, the framework's time scale.
constexpr uint64_t HundredNs = 10000000;
// Shared by all movies: the first open starts the framework and EndMediaFoundation shuts it down.
bool MediaFoundationStarted = false;

// The product is formed in 128 bits, so it cannot overflow before the division. The result rounds
// down, and a zero divisor gives 0.
uint64_t MulDiv128(uint64_t a, uint64_t b, uint64_t divisor) {
    if (divisor == 0) return 0;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / divisor);
}

// For values from 0 up: 1922 to a multiple of 16 is 1937 / 16 = 121, times 16 = 1936.
int64_t RoundUpTo(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

int ShadersUsable() { return GraphicsSystem.shadersUsable != 0 ? 1 : 0; }

// The reader's position and the play time for a frame of the movie.
int64_t FrameToMicroseconds(const MovieHandleData* m, int64_t frame) {
    if (m->rateNumerator <= 0 || m->rateDenominator <= 0) return 0;
    // Multiplying first keeps fractional rates exact enough: frame 30 at 30000/1001 gives 30 *
    // 1001 * 1000000 / 30000 = 1001000 microseconds.
    return frame * m->rateDenominator * 1000000 / m->rateNumerator;
}

void ReleaseMediaFoundation(MovieHandleData* m) {
    ReleaseField(m->sourceReader);
    ReleaseField(m->currentVideoType);
    ReleaseField(m->outputVideoType);
    for (void** buffer : {&m->xrgbBuffer, reinterpret_cast<void**>(&m->yPlaneBuffer),
                          reinterpret_cast<void**>(&m->uvPlaneBuffer)}) {
        if (*buffer != nullptr) FreeTagged(*buffer);
        *buffer = nullptr;
    }
    // Pixels pointed at xrgbBuffer, freed just above, so it is cleared here and not freed again.
    if (m->frameImage.Pixels != nullptr && m->pixelsBorrowed) m->frameImage.Pixels = nullptr;
}

// Nothing is logged: the filter graph is tried next.
int FailMediaFoundation(MovieHandleData* m) {
    ReleaseMediaFoundation(m);
    DeleteTemporaryCopy(m);
    return -1;
}

// The framework packs two 32-bit values into one attribute, the first in the upper half: 1920 x
// 1080 is 1920 << 32 | 1080. The outputs stay untouched when the attribute cannot be read.
bool ReadPair(IMFMediaType* type, const GUID& key, int32_t* high, int32_t* low) {
    ULONGLONG value = 0;
    if (type->GetUINT64(key, &value) != S_OK) return false;
    *high = static_cast<int32_t>(value >> 32);
    *low = static_cast<int32_t>(value & 0xFFFFFFFFu);
    return true;
}

// The reverse of ReadPair. Going through uint32_t keeps the sign bits of a negative low half out
// of the high half.
ULONGLONG Pair(int32_t high, int32_t low) {
    return (ULONGLONG{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low);
}

// Null means either a refused size (zero, negative or above 2 GiB) or no memory; the callers treat
// both alike.
void* ZeroedBuffer(int64_t bytes) {
    if (bytes <= 0 || bytes > (int64_t{1} << 31)) return nullptr;
    void* buffer = AllocTagged(static_cast<size_t>(bytes), __FILE__, __LINE__);
    if (buffer != nullptr) std::memset(buffer, 0, static_cast<size_t>(bytes));
    return buffer;
}

// The two planes at the geometry of the open, made when the first picture
// is unpacked; false when they could not be had.
bool AllocatePlaneBuffers(MovieHandleData* m) {
    // Each plane is tested by itself, so a retry after a partial failure makes only the missing
    // one.
    if (m->yPlaneBuffer == nullptr)
        m->yPlaneBuffer = static_cast<uint8_t*>(ZeroedBuffer(int64_t{m->yPitch} * m->codedHeight));
    if (m->uvPlaneBuffer == nullptr)
        m->uvPlaneBuffer = static_cast<uint8_t*>(ZeroedBuffer(int64_t{m->uvPitch} * m->uvHeight));
    return m->yPlaneBuffer != nullptr && m->uvPlaneBuffer != nullptr;
}

// The XRGB image, made when a picture is first converted into it (with
// shaders the planes alone may serve).
bool AllocateRgbBuffer(MovieHandleData* m) {
    if (m->xrgbBuffer == nullptr) m->xrgbBuffer = ZeroedBuffer(int64_t{m->frameImage.Pitch} * m->codedHeight);
    // Assigned on failure too, so that the image then holds null rather than an old pointer.
    m->frameImage.Pixels = m->xrgbBuffer;
    return m->xrgbBuffer != nullptr;
}

// Any -1 sends OpenMovieWindows on to the filter graph, so a failure must leave nothing behind.
// Before the reader exists a plain return is enough; from then on FailMediaFoundation cleans up.
int OpenMovieMediaFoundation(MovieHandleData* m, const char16_t* path, int* widthOut, int* heightOut, int infoOnly,
                             void* loaderContext) {
    EnsureWinAPITable();
    m->frameImage.Pixels = nullptr;
    m->xrgbBuffer = nullptr;
    m->yPlaneBuffer = nullptr;
    m->uvPlaneBuffer = nullptr;
    // Together with decodedFrame at -1 this says that no sample has been read; -1 lies below every
    // valid frame, so the first read decodes.
    m->lastSampleTime = -1;
    m->decodedFrame = -1;

    if (WinAPI.MfplatDLL == nullptr || WinAPI.MfreadwriteDLL == nullptr || WinAPI.MFStartupFunc == nullptr ||
        WinAPI.MFCreateSourceReaderFromURLFunc == nullptr || WinAPI.MFCreateMediaTypeFunc == nullptr)
        return -1;
    if (!MediaFoundationStarted) {
        MediaFoundationStarted = true;
        if (WinAPI.MFStartupFunc(MF_VERSION, MFSTARTUP_FULL) != S_OK) return -1;
    }

    size_t n = 0;
    for (; path[n] != 0 && n + 1 < MOVIE_PATH_UNITS; ++n) m->path[n] = path[n] == u'/' ? u'\\' : path[n];
    m->path[n] = 0;
    if (WinAPI.MFCreateSourceReaderFromURLFunc(m->path, nullptr, &m->sourceReader) != S_OK ||
        m->sourceReader == nullptr) {
        m->sourceReader = nullptr;
        if (m->temporaryFile == 1) return FailMediaFoundation(m);
        // The file may live inside an archive, out of the framework's sight.
        const StreamHandle stream = OpenStreamFile(path, 0, 1, 0);
        if (stream == 0) return FailMediaFoundation(m);
        const bool copied = CopyArchivedFile(m, stream, path, false);
        CloseStreamFile(stream);
        if (!copied) return FailMediaFoundation(m);
        // CopyArchivedFile has put the copy's name into the path field, so the same argument now
        // opens the copy.
        if (WinAPI.MFCreateSourceReaderFromURLFunc(m->path, nullptr, &m->sourceReader) != S_OK ||
            m->sourceReader == nullptr) {
            m->sourceReader = nullptr;
            return FailMediaFoundation(m);
        }
    }

    if (m->sourceReader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &m->currentVideoType) != S_OK ||
        m->currentVideoType == nullptr)
        return FailMediaFoundation(m);
    int32_t w = 0, h = 0;
    // A picture beyond the bound of every movie road is refused here too;
    // the filter graph then refuses it likewise.
    if (!ReadPair(m->currentVideoType, MF_MT_FRAME_SIZE, &w, &h) || !MoviePictureFits(w, h))
        return FailMediaFoundation(m);
    m->codedWidth = w;
    m->codedHeight = h;
    // The size is known without decoding, so neither pictures nor sound are prepared. The reader
    // stays in the handle until CloseMovieWindows releases it.
    if (infoOnly) {
        if (widthOut != nullptr) *widthOut = w;
        if (heightOut != nullptr) *heightOut = h;
        return 0;
    }
    if (!ReadPair(m->currentVideoType, MF_MT_FRAME_RATE, &m->rateNumerator, &m->rateDenominator) ||
        !ReadPair(m->currentVideoType, MF_MT_PIXEL_ASPECT_RATIO, &m->aspectNumerator, &m->aspectDenominator))
        return FailMediaFoundation(m);
    // The clock, the seeks and the sample numbering divide by both.
    if (m->rateNumerator <= 0 || m->rateDenominator <= 0) return FailMediaFoundation(m);

    PROPVARIANT duration{};
    if (m->sourceReader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration) != S_OK)
        return FailMediaFoundation(m);
    m->presentationDuration.type = duration.vt;
    m->presentationDuration.value = duration.hVal;
    if (WinAPI.PropVariantClearFunc != nullptr) WinAPI.PropVariantClearFunc(&duration);
    m->duration = m->presentationDuration.value;
    // Whole frames only: 10 seconds at 30000/1001 give 100000000 * 30000 / (1001 * 10000000) =
    // 299.7, so 299.
    m->mfFrameCount = static_cast<int32_t>(static_cast<uint32_t>(
        MulDiv128(static_cast<uint64_t>(m->duration), static_cast<uint32_t>(m->rateNumerator),
                  static_cast<uint64_t>(static_cast<uint32_t>(m->rateDenominator)) * HundredNs)));

    if (WinAPI.MFCreateMediaTypeFunc(&m->outputVideoType) != S_OK || m->outputVideoType == nullptr) {
        m->outputVideoType = nullptr;
        return FailMediaFoundation(m);
    }
    IMFMediaType* out = m->outputVideoType;
    out->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    // Planar 4:2:0 with the U plane before V, the order UnpackPlanes reads. A reader that cannot
    // deliver it refuses SetCurrentMediaType below, and the open fails.
    out->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
    out->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT>(w));
    out->SetUINT64(MF_MT_FRAME_RATE, Pair(m->rateNumerator, m->rateDenominator));
    out->SetUINT64(MF_MT_FRAME_SIZE, Pair(w, h));
    out->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    out->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, Pair(m->aspectNumerator, m->aspectDenominator));
    if (m->sourceReader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, out) != S_OK)
        return FailMediaFoundation(m);

    // In units of 100 ns, rounded down: 30000/1001 gives 333666.
    m->frameTime = static_cast<int64_t>(HundredNs * static_cast<uint32_t>(m->rateDenominator) /
                                        static_cast<uint32_t>(m->rateNumerator));
    m->frameImage.Width = w;
    m->frameImage.Height = h;
    m->mfPlaySpeed = 1.0;
    m->imageKind = 0;
    // The geometry is fixed now; the buffers come with the first picture
    // that decodes, so that a header's claim alone takes no memory.
    m->frameImage.Pitch = static_cast<int>(RoundUpTo(int64_t{w} * 4, 16));
    m->frameImage.Pixels = nullptr;
    m->pixelsBorrowed = 1;
    InitColorFormatXRGB8(&m->frameImage.Format);
    m->currentImage = &m->frameImage;

    m->yWidth = w;
    m->yHeight = h;
    m->yPitch = static_cast<int32_t>(RoundUpTo(w, 16));
    // An odd size keeps its last chroma column and row.
    m->uvWidth = (w + 1) / 2;
    m->uvHeight = (h + 1) / 2;
    // The luma pitch also holds the interleaved pairs: they take w bytes, or w + 1 for an odd w,
    // and a multiple of 16 that is not below an odd w is not below w + 1 either.
    m->uvPitch = m->yPitch;
    if (widthOut != nullptr) *widthOut = w;
    if (heightOut != nullptr) *heightOut = h;

    // The track is opened from the same path as an ordinary sound, not through the reader. A
    // result of -1 leaves the movie silent but does not fail the open.
    SoundLoadParams params;
    FillSoundLoadParams(&params);
    params.keep = 1;
    params.oggReaderVariant = 1;
    params.createMode = 3;
    // Only the media framework's decoder may take the track.
    params.decoderDisable = -65;
    // At once, also on a loader thread (see the Theora open's track).
    m->mfAudio = LoadSoundFileBase(&params, m->path, 1, -1, 0, nullptr);
    if (m->mfAudio != -1) {
        // The track's own length, as its container states it: the sound's
        // length is the whole movie's (the longest stream's), which for a
        // track shorter than the pictures would have it loop on its own and
        // part from them. A container that states no length of the track's
        // own leaves the sound's.
        LONGLONG own = 0;
        // Dividing by 10000 turns units of 100 ns into milliseconds, the unit TrackLoopsItself
        // compares in.
        if (m->sourceReader->GetStreamDuration(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &own) == S_OK && own > 0)
            m->mfAudioLength = HeldInt(own / 10000);
        else
            m->mfAudioLength = static_cast<int32_t>(GetSoundLengthMs(m->mfAudio));
        m->mfAudioFrequency = GetSoundFrequency(m->mfAudio);
    }

    m->rgbCurrent = 0;
    m->planesCurrent = 0;
    const int s = ShadersUsable();
    // Only the kind of picture this device uses is made: planes with shaders, XRGB without. The
    // result is ignored, so a first picture that fails does not fail the open.
    ReadMediaFoundationFrame(m, !s, s, loaderContext);
    return 0;
}

// The first layout, of the decoder's usual ones, that the buffer holds.
bool FindPlaneLayout(int w, int h, DWORD length, MediaFoundationPlaneLayout* out) {
    // A picture of a negative size has no planes; the chroma halves are
    // worked out wide, as a size near the int range's end would step past it.
    if (w < 0 || h < 0) return false;
    const int64_t w2 = (int64_t{w} + 1) / 2, h2 = (int64_t{h} + 1) / 2;
    // Each entry gives the alignment of luma pitch, luma rows, chroma pitch and chroma rows, the
    // coarsest first. The order matters, since a buffer that holds a coarse layout also satisfies
    // every finer one.
    static constexpr int steps[5][4] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};
    for (int i = 0; i < 5; ++i) {
        MediaFoundationPlaneLayout l;
        l.number = i + 1;
        l.yPitch = RoundUpTo(w, steps[i][0]);
        l.yRows = RoundUpTo(h, steps[i][1]);
        l.cPitch = RoundUpTo(w2, steps[i][2]);
        l.cRows = RoundUpTo(h2, steps[i][3]);
        // For 1920 x 1080, a buffer of 3133440 bytes matches the first entry (1088 luma rows and
        // 544 chroma rows). One of 3110400 is too small for the first two and matches the third,
        // with 1080 and 540 rows.
        if (l.yPitch * l.yRows + 2 * l.cPitch * l.cRows <= static_cast<int64_t>(length)) {
            *out = l;
            return true;
        }
    }
    // Not even the tightest layout fits, so unpacking would read past the buffer's end.
    return false;
}

// Copies the luma and weaves the separate U and V planes into byte pairs, the form the two-channel
// chroma graph and the conversion take. Both plane buffers must exist already.
void UnpackPlanes(MovieHandleData* m, const uint8_t* data, const MediaFoundationPlaneLayout& l) {
    const int w = m->codedWidth, h = m->codedHeight;
    // With equal pitches one copy takes all rows, padding included; otherwise only the w bytes of
    // the picture are taken from each row.
    if (l.yPitch == m->yPitch) {
        std::memcpy(m->yPlaneBuffer, data, static_cast<size_t>(m->yPitch) * static_cast<size_t>(h));
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(m->yPlaneBuffer + static_cast<ptrdiff_t>(y) * m->yPitch, data + y * l.yPitch,
                        static_cast<size_t>(w));
    }
    // The chroma starts after the padded luma rows, not after h rows; with h in its place, 1080
    // lines stored as 1088 would give shifted colours.
    const uint8_t* u = data + l.yPitch * l.yRows;
    const uint8_t* v = u + l.cPitch * l.cRows;
    for (int y = 0; y < m->uvHeight; ++y) {
        uint8_t* row = m->uvPlaneBuffer + static_cast<ptrdiff_t>(y) * m->uvPitch;
        for (int x = 0; x < m->uvWidth; ++x) {
            row[x * 2] = u[y * l.cPitch + x];
            row[x * 2 + 1] = v[y * l.cPitch + x];
        }
    }
}

uint8_t ClampFloat(float value) {
    const int t = static_cast<int>(value);  // toward zero first
    return static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
}

// Needs unpacked planes and the XRGB buffer. Even sizes go through the tables in blocks of 2 x 2;
// with an odd width or height such blocks would miss the last column or row, so each pixel is
// worked out singly.
void ConvertPlanesToRgb(MovieHandleData* m) {
    const int w = m->codedWidth, h = m->codedHeight;
    auto* out = static_cast<uint8_t*>(m->xrgbBuffer);
    const int pitch = m->frameImage.Pitch;
    const YuvToRgbTableSet& t = YuvToRgbTables;
    if (w % 2 == 0 && h % 2 == 0) {
        for (int by = 0; by < h / 2; ++by) {
            const uint8_t* uv = m->uvPlaneBuffer + static_cast<ptrdiff_t>(by) * m->uvPitch;
            for (int bx = 0; bx < w / 2; ++bx) {
                // One chroma pair serves four pixels, so its share of each colour is worked out
                // once per block.
                const int u = uv[bx * 2], v = uv[bx * 2 + 1];
                const int red = t.RedFromV[v], green = t.GreenFromU[u] + t.GreenFromV[v], blue = t.BlueFromU[u];
                for (int dy = 0; dy < 2; ++dy) {
                    const int y = by * 2 + dy;
                    const uint8_t* luma = m->yPlaneBuffer + static_cast<ptrdiff_t>(y) * m->yPitch + bx * 2;
                    uint8_t* pixel = out + static_cast<ptrdiff_t>(y) * pitch + bx * 8;
                    for (int dx = 0; dx < 2; ++dx) {
                        const int l = t.Luma[luma[dx]];
                        // The sums carry 14 fraction bits, which the shift drops before the table
                        // lookup. Bytes are stored blue, green, red, then an opaque fourth.
                        pixel[dx * 4] = ClampByteTable[(l + blue) >> 14];
                        pixel[dx * 4 + 1] = ClampByteTable[(l + green) >> 14];
                        pixel[dx * 4 + 2] = ClampByteTable[(l + red) >> 14];
                        pixel[dx * 4 + 3] = 255;
                    }
                }
            }
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* luma = m->yPlaneBuffer + static_cast<ptrdiff_t>(y) * m->yPitch;
        const uint8_t* uv = m->uvPlaneBuffer + static_cast<ptrdiff_t>(y / 2) * m->uvPitch;
        uint8_t* pixel = out + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < w; ++x) {
            // Video luma runs from 16 to 235. With neutral chroma (128), 16 gives 0 and 235 gives
            // 219 * 1.164 = 254.9, stored as 254.
            const float l = (static_cast<float>(luma[x]) - 16.0f) * 1.164f;
            // Two neighbouring pixels share a pair; in a row of 5, pixel 4 uses pair 2, the extra
            // one that rounding uvWidth up provides.
            const float u = static_cast<float>(uv[(x / 2) * 2]) - 128.0f;
            const float v = static_cast<float>(uv[(x / 2) * 2 + 1]) - 128.0f;
            pixel[x * 4] = ClampFloat(l + 2.018f * u);
            pixel[x * 4 + 1] = ClampFloat(l - 0.391f * u - 0.813f * v);
            pixel[x * 4 + 2] = ClampFloat(l + 1.596f * v);
            pixel[x * 4 + 3] = 255;
        }
    }
}

// Works from the movie's own buffers, so unlike TransferPlanes it needs no renderer lock. The
// loader context goes to both the making and the filling of the graphs.
void TransferMediaFoundationPlanes(MovieHandleData* m, void* loaderContext) {
    if (m->yPlaneGraph == -1) MakePlaneGraph(&m->yPlaneGraph, m->yWidth, m->yHeight, 1, loaderContext);
    if (m->uvPlaneGraph == -1) MakePlaneGraph(&m->uvPlaneGraph, m->uvWidth, m->uvHeight, 2, loaderContext);
    if (m->yPlaneGraph != -1) {
        const BASEIMAGE luma = PlaneImage(m->yPlaneBuffer, m->yWidth, m->yHeight, m->yPitch, 1);
        const RECT source{0, 0, m->yWidth, m->yHeight};
        TransferImageToGraphTextures(&source, 0, 0, m->yPlaneGraph, &luma, nullptr, 0, 0, 0, loaderContext);
    }
    if (m->uvPlaneGraph != -1) {
        const BASEIMAGE chroma = PlaneImage(m->uvPlaneBuffer, m->uvWidth, m->uvHeight, m->uvPitch, 2);
        const RECT source{0, 0, m->uvWidth, m->uvHeight};
        TransferImageToGraphTextures(&source, 0, 0, m->uvPlaneGraph, &chroma, nullptr, 0, 0, 0, loaderContext);
    }
}

// A looping movie's track at least as long as its pictures loops in the
// sound system with the movie's play type, as a Theora movie's does: started
// again at each wrap it would fall silent from its end until the update that
// sees the wrap, and a longer one would be cut off at the pictures' end. A
// shorter track, and any track of a movie played once, plays once.
bool TrackLoopsItself(const MovieHandleData* m) {
    if (m->mfAudio == -1 || (m->playType & 2) == 0 || m->rateNumerator <= 0 || m->rateDenominator <= 0) return false;
    // The length of the pictures in milliseconds, rounded down: 299 frames at 30000/1001 make
    // 9976. A track of 9976 ms loops by itself, and one of 9975 is started again at each wrap.
    const uint64_t pictures =
        MulDiv128(static_cast<uint32_t>(std::max(m->mfFrameCount, 0)),
                  uint64_t{static_cast<uint32_t>(m->rateDenominator)} * 1000, static_cast<uint32_t>(m->rateNumerator));
    return m->mfAudioLength >= 0 && static_cast<uint64_t>(m->mfAudioLength) >= pictures;
}
// 3 is the single play type 1 with the loop bit 2 added, the same bit tested in the movie's play
// type.
int TrackPlayType(const MovieHandleData* m) { return TrackLoopsItself(m) ? 3 : 1; }

// The audio track to the play time, playing on when the movie plays.
void MoveAudioToPlayTime(MovieHandleData* m) {
    if (m->mfAudio == -1) return;
    // A playing track is stopped, moved and started again; a paused movie only has its track's
    // position changed. The play time is in microseconds and the sound counts milliseconds.
    if (m->playing == 1) StopSoundHandle(m->mfAudio, nullptr);
    SetSoundPlayTimeMs(m->mfPlayTime / 1000, m->mfAudio);
    if (m->playing == 1) PlaySoundHandle(m->mfAudio, TrackPlayType(m), 0);
}

// The reader and the play clock to a frame, whose picture the next advance
// reads; -1 when the reader refuses.
int MoveReaderToFrame(MovieHandleData* m, int frame) {
    // Tested before the reader is touched, so a refused frame leaves movie and clock as they were.
    if (frame >= m->mfFrameCount || frame < 0 || m->rateNumerator <= 0) return -1;
    // In units of 100 ns: frame 30 at 30000/1001 is 30 * 1001 * 10000000 / 30000 = 10010000.
    const LONGLONG position = static_cast<LONGLONG>(
        MulDiv128(static_cast<uint64_t>(frame), static_cast<uint64_t>(m->rateDenominator) * HundredNs,
                  static_cast<uint32_t>(m->rateNumerator)));
    if (m->sourceReader->SetCurrentPosition(GUID_NULL, position) != S_OK) return -1;
    m->targetFrame = frame;
    m->mfPlayTime = FrameToMicroseconds(m, frame);
    m->lastSampleTime = -1;
    // The reader may land on a key frame before the position asked for. Going back to -1 makes the
    // next read decode forward to the target, and the cleared flags below mark the old picture as
    // stale.
    m->decodedFrame = -1;
    m->rgbCurrent = 0;
    m->planesCurrent = 0;
    return 0;
}

// The play clock: the play time to now, the due frame reached.
void UpdateMediaFoundationClock(MovieHandleData* m) {
    const int s = ShadersUsable();
    // The clock stands while stopped. Only the kind of picture needed now is made, and only if it
    // is not current.
    if (m->stopped) {
        if (s) {
            if (m->planesCurrent == 0) ReadMediaFoundationFrame(m, 0, 1, 0);
        } else if (m->rgbCurrent == 0) {
            ReadMediaFoundationFrame(m, 1, 0, 0);
        }
        return;
    }
    const int64_t now = GetMicrosecondCount();
    // A clock that stepped back counts as no time passed, instead of wrapping to a huge unsigned
    // difference.
    const uint64_t elapsed = now > m->mfClockReading ? static_cast<uint64_t>(now - m->mfClockReading) : 0;
    const double speed = m->mfPlaySpeed;
    if (speed < 0.999999999 || speed > 1.0000000001) {
        // The speed with 16 fraction bits: 1.5 becomes 98304, and 10000 microseconds count as
        // 10000 * 98304 / 65536 = 15000.
        double scaled = speed * 65536.0;
        // A negative speed makes the play time stand rather than run back, and the upper bound
        // keeps the conversion to an integer in range.
        if (!(scaled > 0)) scaled = 0;
        if (scaled > 2147483647.0) scaled = 2147483647.0;
        m->mfPlayTime += static_cast<int64_t>(MulDiv128(elapsed, static_cast<uint64_t>(scaled), 65536));
    } else {
        m->mfPlayTime += static_cast<int64_t>(elapsed);
    }
    m->mfClockReading = now;
    if (m->mfFrameCount <= 0 || m->rateNumerator <= 0 || m->rateDenominator <= 0) return;

    // Frames per second with 16 fraction bits; the divisor below is 65536 * 1000000. At 25/1 this
    // is 1638400, and a play time of 2000000 microseconds gives frame 50.
    const uint64_t q = (static_cast<uint64_t>(static_cast<uint32_t>(m->rateNumerator)) * 65536) /
                       static_cast<uint32_t>(m->rateDenominator);
    const uint64_t time = m->mfPlayTime > 0 ? static_cast<uint64_t>(m->mfPlayTime) : 0;
    int64_t f = static_cast<uint32_t>(MulDiv128(time, q, 65536000000ull));
    const bool loop = (m->playType & 2) != 0;
    // With 100 frames, a due frame of 103 becomes 3 in a looping movie and stays at 99 in one
    // played once.
    if (f >= m->mfFrameCount) f = loop ? f % m->mfFrameCount : m->mfFrameCount - 1;
    if (f != m->targetFrame) {
        if (f < m->targetFrame) {
            // The wrap moves the pictures back; a track that loops in the
            // sound system goes on where it is, and so does the play time,
            // whose due frame is taken modulo the frame count: set back to
            // the frame's start, it would lose the time the update came
            // late, and pictures and track would part by that much more at
            // every loop.
            if (TrackLoopsItself(m)) {
                MoveReaderToFrame(m, static_cast<int>(f));
                m->mfPlayTime = static_cast<int64_t>(time);
            } else {
                // Here the play time goes back to the start of the frame, and the shorter track is
                // moved there and started again.
                SeekMediaFoundationFrame(m, static_cast<int>(f));
            }
        } else {
            int64_t steps = f - m->targetFrame;
            // When exactly two frames are due only one is taken, so a small delay does not skip a
            // picture. The play time is left alone, so a later update can catch up.
            if (steps == 2) steps = 1;
            AdvanceMediaFoundationFrames(m, static_cast<int>(steps));
        }
        m->lastAdvanceTime = now;
    } else if (f >= m->mfFrameCount - 1 && !loop) {
        // The last picture stays until the track has ended as well; only then does the movie count
        // as finished.
        if (m->mfAudio == -1 || IsSoundPlaying(m->mfAudio) != 1) {
            m->playing = 0;
            m->stopped = 1;
        }
    }
}

}  // namespace

bool FindMediaFoundationPlaneLayout(int width, int height, uint32_t length, MediaFoundationPlaneLayout* layout) {
    return FindPlaneLayout(width, height, length, layout);
}

// Decodes up to the target frame, unpacks the last sample and makes only the kinds of picture that
// are wanted and not current. Having nothing to do also gives 0; -1 means the reader, the sample's
// buffer or an allocation failed.
int ReadMediaFoundationFrame(MovieHandleData* m, int wantRgb, int wantPlanes, void* loaderContext) {
    if ((wantPlanes == 0 || m->planesCurrent == 1) && (wantRgb == 0 || m->rgbCurrent == 1)) return 0;
    // A reader opened for its size only has no rate and no geometry.
    if (m->sourceReader == nullptr || m->rateNumerator <= 0 || m->rateDenominator <= 0 || m->yPitch <= 0) return -1;
    IMFSample* sample = nullptr;
    bool read = false;
    // Samples before the target are decoded and dropped without unpacking, so skipping frames
    // costs the decoding alone.
    while (m->decodedFrame < m->targetFrame) {
        if (sample != nullptr) sample->Release();
        sample = nullptr;
        DWORD flags = 0;
        LONGLONG t = 0;
        if (m->sourceReader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &t, &sample) !=
            S_OK) {
            if (sample != nullptr) sample->Release();
            return -1;
        }
        // decodedFrame is left as it was, so the loop reads on under the new type.
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            if (sample != nullptr) sample->Release();
            sample = nullptr;
            continue;
        }
        if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) || sample == nullptr) {
            if (sample != nullptr) sample->Release();
            return -1;
        }
        // A time before the start counts as the start.
        const uint64_t time = t > 0 ? static_cast<uint64_t>(t) : 0;
        const uint64_t r = static_cast<uint64_t>(static_cast<uint32_t>(m->rateNumerator)) * 4096 /
                           static_cast<uint32_t>(m->rateDenominator);
        m->lastSampleTime = t;
        // The divisor is 4096 * 10000000. At 25/1 the rate term is 102400; a sample stamped
        // 399990, a little early for frame 1, gets 100000 added and gives 1.25, so 1. Without the
        // added quarter frame it would count as frame 0.
        m->decodedFrame = static_cast<int32_t>(
            static_cast<uint32_t>(MulDiv128(time + static_cast<uint64_t>(m->frameTime / 4), r, 40960000000ull)));
        read = true;
    }
    // After a read the loop leaves a live sample, the first one at or past the target.
    if (read) {
        IMFMediaBuffer* buffer = nullptr;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (sample->GetBufferByIndex(0, &buffer) != S_OK || buffer == nullptr ||
            buffer->Lock(&data, nullptr, &length) != S_OK || data == nullptr) {
            if (buffer != nullptr) buffer->Release();
            sample->Release();
            return -1;
        }
        MediaFoundationPlaneLayout layout;
        // The buffer is locked here, so each exit has to unlock it and release both buffer and
        // sample. Memory is asked for only once a layout has been found.
        if (!FindPlaneLayout(m->codedWidth, m->codedHeight, length, &layout) || !AllocatePlaneBuffers(m)) {
            buffer->Unlock();
            buffer->Release();
            sample->Release();
            return -1;
        }
        UnpackPlanes(m, data, layout);
        if (buffer->Unlock() != S_OK) {
            buffer->Release();
            sample->Release();
            return -1;
        }
        buffer->Release();
        sample->Release();
        sample = nullptr;
    }
    if (sample != nullptr) sample->Release();
    // No picture has been unpacked yet: nothing to show, nothing to convert.
    if (m->yPlaneBuffer == nullptr) return 0;
    // Both kinds are made from the same unpacked planes, so the second can be had later without
    // decoding again.
    if (wantPlanes && m->planesCurrent == 0 && GetShaderModelLevel() >= 200) {
        TransferMediaFoundationPlanes(m, loaderContext);
        m->planesCurrent = 1;
    }
    if (wantRgb && m->rgbCurrent == 0) {
        if (!AllocateRgbBuffer(m)) return -1;
        ConvertPlanesToRgb(m);
        m->rgbCurrent = 1;
    }
    return 0;
}

// The target moves even when the read fails, so the next read tries to reach it again.
int AdvanceMediaFoundationFrames(MovieHandleData* m, int steps) {
    if (steps <= 0) return 0;
    // A count far past the movie stays past its end instead of wrapping back.
    m->targetFrame = HeldInt(int64_t{m->targetFrame} + steps);
    // A decoded sample can lie ahead of the target, when pictures come further apart than the rate
    // says. The one shown then stays valid.
    if (m->decodedFrame < m->targetFrame) {
        m->rgbCurrent = 0;
        m->planesCurrent = 0;
        const int s = ShadersUsable();
        ReadMediaFoundationFrame(m, !s, s, 0);
    }
    return 0;
}

int SeekMediaFoundationFrame(MovieHandleData* m, int frame) {
    // The pictures move first, because MoveAudioToPlayTime takes its position from the play time
    // set here.
    if (MoveReaderToFrame(m, frame) == -1) return -1;
    MoveAudioToPlayTime(m);
    return 0;
}

int OpenMovieWindows(MovieHandleData* m, const MovieOpenParams*, const char16_t* path, int* widthOut, int* heightOut,
                     int platformOption, int infoOnly, void* loaderContext) {
    m->temporaryFile = 0;
    if (OpenMovieMediaFoundation(m, path, widthOut, heightOut, infoOnly, loaderContext) != -1) return 0;
    // Both roads receive the caller's path, and each writes the path field anew. A copy made by
    // the first has already been deleted by its failure exit.
    m->temporaryFile = 0;
    const int async = loaderContext != nullptr ? 1 : 0;
    return OpenMovieDirectShow(m, path, widthOut, heightOut, platformOption, infoOnly, async) == -1 ? -1 : 0;
}

int UpdateMovieFrame(MovieHandleData* m, int) {
    if (m->sourceReader != nullptr) {
        UpdateMediaFoundationClock(m);
        // On this road the callback runs at each update, whether or not the picture changed.
        if (m->frameCallback != nullptr) m->frameCallback(m, m->callbackUserValue);
    }
    if (m->filterGraph == nullptr || m->rendererFilter == nullptr) return 0;
    D_CMovieRender* r = m->rendererFilter;
    {
        // The streaming thread stores under the same lock: no frame is
        // rewritten while it is handed on.
        D_CAutoLock lock(&r->frameLock);
        if (r->newFrame == 1) {
            // Lowered even without a callback, so that a frame nobody took is not handed over
            // later as new.
            r->newFrame = 0;
            if (m->frameCallback != nullptr) {
                // Follows the choice of DoRenderSample: when planes exist, they hold the picture
                // and the frame buffer does not.
                if (r->frameBuffer != nullptr && r->planeBuffer == nullptr) {
                    RefreshFrameImage(m);
                    m->frameCallback(m, m->callbackUserValue);
                } else if (r->planeBuffer != nullptr) {
                    TransferPlanes(m);
                    m->frameCallback(m, m->callbackUserValue);
                }
            }
        }
    }
    if (m->mediaSeeking != nullptr && m->mediaControl != nullptr) {
        LONGLONG position = 0;
        m->mediaSeeking->GetCurrentPosition(&position);
        // Both values are in units of 100 ns. At the end a looping movie goes back to 0 and runs
        // again; any other is paused and marked as finished.
        if (position >= m->duration) {
            if ((m->playType & 2) != 0) {
                LONGLONG start = 0;
                m->mediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning);
                m->mediaControl->Run();
            } else {
                m->mediaControl->Pause();
                m->playing = 0;
                m->stopped = 1;
            }
        }
    }
    return 0;
}

int PlayMovieWindows(MovieHandleData* m, int, int) {
    if (m->sourceReader != nullptr) {
        const int s = ShadersUsable();
        ReadMediaFoundationFrame(m, !s, s, 0);
        // The track plays on from where it stands.
        PlaySoundHandle(m->mfAudio, TrackPlayType(m), 0);
        // Read after the decoding and the start of the track, so that their cost does not count as
        // play time. The play time starts at the beginning of the current frame.
        m->mfClockReading = GetMicrosecondCount();
        m->mfPlayTime = FrameToMicroseconds(m, m->targetFrame);
        return 0;
    }
    if (m->mediaControl != nullptr) m->mediaControl->Run();
    return 0;
}

int PauseMovieWindows(MovieHandleData* m, int) {
    if (m->sourceReader != nullptr) {
        StopSoundHandle(m->mfAudio, nullptr);
        UpdateMovie(m->header.handle, 0);
        return 0;
    }
    if (m->mediaControl == nullptr) return -1;
    m->mediaControl->Pause();
    return 0;
}

int SeekMovieWindows(MovieHandleData* m, int timeMs) {
    if (m->sourceReader != nullptr) {
        // The same sum as in the play clock: at 25/1, 2000 ms are 2000000 microseconds and give
        // frame 50.
        const uint64_t q = (static_cast<uint64_t>(static_cast<uint32_t>(m->rateNumerator)) * 65536) /
                           static_cast<uint32_t>(m->rateDenominator);
        const uint64_t at = timeMs > 0 ? static_cast<uint64_t>(int64_t{timeMs} * 1000) : 0;
        const int64_t frame = static_cast<uint32_t>(MulDiv128(at, q, 65536000000ull));
        if (frame >= m->mfFrameCount || m->rateNumerator <= 0) return -1;
        // One millisecond is 10000 units of 100 ns. The reader gets the time asked for, while the
        // play time below is set to the start of the frame it falls in.
        if (m->sourceReader->SetCurrentPosition(GUID_NULL, int64_t{timeMs} * 10000) != S_OK) return -1;
        m->targetFrame = static_cast<int32_t>(frame);
        m->mfPlayTime = FrameToMicroseconds(m, frame);
        m->lastSampleTime = -1;
        m->decodedFrame = -1;
        m->rgbCurrent = 0;
        m->planesCurrent = 0;
        // Uses the play time just set. The picture is read right afterwards, so a paused movie
        // shows its new place too.
        MoveAudioToPlayTime(m);
        const int s = ShadersUsable();
        ReadMediaFoundationFrame(m, !s, s, 0);
        return 0;
    }
    if (m->mediaSeeking == nullptr) return -1;
    LONGLONG position = int64_t{timeMs} * 10000;
    m->mediaSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return 0;
}

int SetMovieVolumeWindows(MovieHandleData* m, int volume) {
    if (m->sourceReader != nullptr) {
        SetSoundVolumeHundredthDb(volume < 0 ? 0 : volume > 10000 ? 10000 : volume, m->mfAudio);
        return 0;
    }
    if (m->basicAudio == nullptr) return -1;
    if (volume < 0) volume = 0;
    if (volume > 10000) volume = 10000;
    // The interface counts hundredths of a decibel from -10000 (silence) to 0 (full), so 7000
    // becomes -3000, or -30 dB.
    m->basicAudio->put_Volume(volume - 10000);
    return 0;
}

int SetMoviePlaySpeedWindows(MovieHandleData* m, double rate) {
    if (m->sourceReader != nullptr) {
        // The clock takes the new factor at its next update, for all the time since its last
        // reading. The track follows through its frequency, 44100 at 1.5 becoming 66150, so its
        // pitch changes with the speed.
        m->mfPlaySpeed = rate;
        if (m->mfAudio != -1) {
            // A rate that is no number gives no frequency (the track's own).
            SetSoundFrequency(std::max(HeldTrunc(m->mfAudioFrequency * rate), 0), m->mfAudio);
        }
        return 0;
    }
    if (m->mediaSeeking == nullptr) return -1;
    m->mediaSeeking->SetRate(rate);
    return 0;
}

int GetMovieTimeMsWindows(MovieHandleData* m) {
    if (m->sourceReader != nullptr) {
        UpdateMovie(m->header.handle, 0);
        if (m->rateNumerator <= 0) return 0;
        // Moves in whole frames: target frame 50 at 25/1 gives 2000 ms.
        return static_cast<int>(int64_t{m->targetFrame} * m->rateDenominator * 1000 / m->rateNumerator);
    }
    if (m->mediaSeeking == nullptr) return -1;
    LONGLONG position = 0;
    if (m->mediaSeeking->GetCurrentPosition(&position) != S_OK) return -1;
    return static_cast<int>(static_cast<double>(position) / 10000.0);
}

int GetMovieStateWindows(MovieHandleData* m) {
    if (m->sourceReader != nullptr) return m->playing;
    if (m->mediaSeeking == nullptr || m->mediaControl == nullptr) return m->playing;
    LONG state = State_Stopped;
    // Waits up to 1000 ms for a pending state change; if that is not enough, the stored flag is
    // the answer.
    if (m->mediaControl->GetState(1000, &state) != S_OK) return m->playing;
    LONGLONG position = 0;
    m->mediaSeeking->GetCurrentPosition(&position);
    if ((m->playType & 2) != 0) return m->playing;
    // The flag is corrected only when the graph has both reached the end and stopped. A looping
    // movie has returned before this.
    if (position >= m->duration && state == State_Stopped) {
        m->playing = 0;
        m->stopped = 1;
    }
    return m->playing;
}

int GetMovieTotalFramesWindows(MovieHandleData* m) {
    if (m->sourceReader != nullptr) return m->mfFrameCount;
    if (m->filterGraph == nullptr) return -1;
    return m->dsFrameCount;
}

// From units of 100 ns to microseconds: 333666 becomes 33366.
int64_t GetMovieFrameTimeWindows(MovieHandleData* m) { return m->frameTime / 10; }

int CloseMovieWindows(MovieHandleData* m) {
    EnsureWinAPITable();
    DeleteTemporaryCopy(m);
    // The track is a Sound handle: the graph delete would refuse it and leave
    // it playing, with its stream and file open, after the movie has gone.
    if (m->mfAudio > 0) DestroyHandle(m->mfAudio);
    // Zero fails the test above, so a second close does not destroy the handle again.
    m->mfAudio = 0;
    // Both roads are cleaned up without asking which one was open, as empty fields are skipped.
    ReleaseMediaFoundation(m);
    ReleaseField(m->basicAudio);
    ReleaseField(m->mediaSeeking);
    ReleaseField(m->mediaControl);
    // Kept before the release, which sets the field to null.
    const bool opened = m->filterGraph != nullptr;
    ReleaseField(m->filterGraph);
    DropRenderer(m);
    // The frame image borrowed the renderer's buffer, which has gone.
    if (opened && m->pixelsBorrowed) m->frameImage.Pixels = nullptr;
    DeleteTemporaryCopy(m);
    return 0;
}

// Does nothing when no movie started the framework. Clearing the flag lets a later open start it
// again.
int EndMediaFoundation() {
    EnsureWinAPITable();
    if (MediaFoundationStarted) {
        MediaFoundationStarted = false;
        if (WinAPI.MFShutdownFunc != nullptr) WinAPI.MFShutdownFunc();
    }
    return 0;
}

}  // namespace VoDov
