#include "Source/Library/Main/Windows/DxMovieWin.h"

#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxMovie.h"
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
constexpr int64_t DefaultFrameTime = 166666;

// The message buffer: a text cut to fit.
struct Message {
    char16_t text[MessageUnits] = {};
    void Set(const char16_t* a, const char16_t* b = nullptr, const char16_t* c = nullptr) {
        size_t n = 0;
        for (const char16_t* part : {a, b, c})
            for (; part != nullptr && *part != 0 && n + 1 < MessageUnits; ++part) text[n++] = *part;
        text[n] = 0;
    }
};

template <class T>
T* Query(IUnknown* object, const IID& id) {
    void* out = nullptr;
    if (object == nullptr || object->QueryInterface(id, &out) != S_OK) return nullptr;
    return static_cast<T*>(out);
}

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
    image.Pixels = r->frameBuffer;
    m->pixelsBorrowed = 1;
    switch (r->formatIndex) {
        case MOVIERENDER_RGB24: InitColorFormatRGB24(&image.Format); break;
        case MOVIERENDER_RGB32:
            if (m->keepAlpha == 1)
                InitColorFormatARGB8(&image.Format);
            else
                InitColorFormatXRGB8(&image.Format);
            break;
        case MOVIERENDER_RGB565: InitColorFormatRGB565(&image.Format); break;
        case MOVIERENDER_RGB555: InitColorFormatXRGB1555(&image.Format); break;
        case MOVIERENDER_RGB8:
            InitColorFormatPalette8(&image.Format, 0);
            for (int i = 0; i < 256; ++i) {
                image.Format.Palette[i].Blue = r->palette[i][0];
                image.Format.Palette[i].Green = r->palette[i][1];
                image.Format.Palette[i].Red = r->palette[i][2];
                image.Format.Palette[i].Alpha = 255;
            }
            break;
        default: InitColorFormatXRGB8(&image.Format); break;
    }
    m->currentImage = &m->frameImage;
}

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

void MakePlaneGraph(int* field, int width, int height, int channels) {
    GraphCreateParams params;
    InitGraphParamsExplicit(&params, 32, 0, 0);
    params.channelCount = channels;
    params.bitsPerChannel = 8;
    *field = MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
    if (*field != -1) SetHandleLostFlagAddress(*field, field);
}

// Under the renderer's frame lock: both planes into their graphs.
void TransferPlanes(MovieHandleData* m) {
    D_CMovieRender* r = m->rendererFilter;
    if (m->yPlaneGraph == -1) MakePlaneGraph(&m->yPlaneGraph, r->yWidth, r->yHeight, 1);
    if (m->uvPlaneGraph == -1) MakePlaneGraph(&m->uvPlaneGraph, r->uvWidth, r->uvHeight, 2);
    if (m->yPlaneGraph != -1) {
        const BASEIMAGE luma = PlaneImage(r->planeBuffer, r->yWidth, r->yHeight, r->yPitch, 1);
        const RECT source{0, 0, r->yWidth, r->yHeight};
        TransferImageToGraphTextures(&source, 0, 0, m->yPlaneGraph, &luma, nullptr, 0, 0, 0, nullptr);
    }
    if (m->uvPlaneGraph != -1 && r->uvWidth > 0 && r->uvHeight > 0) {
        const BASEIMAGE chroma = PlaneImage(r->uvPlane, r->uvWidth, r->uvHeight, r->uvPitch, 2);
        const RECT source{0, 0, r->uvWidth, r->uvHeight};
        TransferImageToGraphTextures(&source, 0, 0, m->uvPlaneGraph, &chroma, nullptr, 0, 0, 0, nullptr);
    }
}

// The media framework's player: no such framework here, so it takes no
// file and says nothing, and the filter graph is tried.
int OpenMovieMediaFoundation(MovieHandleData*, const char16_t*, int*, int*, int, int) { return -1; }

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
bool CopyArchivedFile(MovieHandleData* m, StreamHandle stream, const char16_t* path) {
    char16_t name[MOVIE_PATH_UNITS], folder[MOVIE_PATH_UNITS], base[MOVIE_PATH_UNITS], extension[MOVIE_PATH_UNITS];
    name[0] = folder[0] = base[0] = extension[0] = 0;
    SplitFileNameAndDirectory(path, name, sizeof name, folder, sizeof folder);
    SplitFileNameExtension(name, base, sizeof base, extension, sizeof extension);
    SeekStreamFile(stream, 0, 2);
    const int64_t size = TellStreamFile(stream);
    SeekStreamFile(stream, 0, 0);
    void* buffer = AllocTagged(CopyChunk, __FILE__, __LINE__);
    if (buffer == nullptr) return false;
    void* copy = MakeTempFile(m->path, sizeof m->path, extension);
    if (copy == nullptr) {
        FreeTagged(buffer);
        return false;
    }
    m->temporaryFile = 1;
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
    if (m->rendererFilter != nullptr) m->rendererFilter->AddRef();
    if (m->rendererFilter == nullptr ||
        m->filterGraph->AddFilter(static_cast<IBaseFilter*>(m->rendererFilter), u"MovieRenderer") != S_OK) {
        message.Set(u"Could not add renderer filter to graph!\n");
        return FailDirectShow(m, message);
    }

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
    for (; path[n] != 0 && n + 1 < MOVIE_PATH_UNITS; ++n) m->path[n] = path[n] == u'/' ? u'\\' : path[n];
    m->path[n] = 0;
    message.Set(u"Movie File Open Error : ", path, u"\n");

    const StreamHandle stream = OpenStreamFile(path, 0, 1, 0);
    if (stream == 0) return FailDirectShow(m, message);
    if (IsArchivedFileViaRoutines(stream) == 1) {
        const bool copied = CopyArchivedFile(m, stream, path);
        CloseStreamFile(stream);
        if (!copied) return FailDirectShow(m, message);
    } else {
        CloseStreamFile(stream);
    }
    if (m->filterGraph->RenderFile(m->path, nullptr) != S_OK) return FailDirectShow(m, message);

    LONGLONG duration = 0, frames = 0, frameTime = 0;
    m->mediaSeeking->GetStopPosition(&duration);
    m->mediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME);
    m->mediaSeeking->GetStopPosition(&frames);
    m->mediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    m->mediaSeeking->GetDuration(&frameTime);
    m->duration = duration;
    m->dsFrameCount = static_cast<int32_t>(static_cast<uint32_t>(frames));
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

int OpenMovieWindows(MovieHandleData* m, const MovieOpenParams*, const char16_t* path, int* widthOut, int* heightOut,
                     int platformOption, int infoOnly, int async) {
    m->temporaryFile = 0;
    if (OpenMovieMediaFoundation(m, path, widthOut, heightOut, infoOnly, async) != -1) return 0;
    m->temporaryFile = 0;
    return OpenMovieDirectShow(m, path, widthOut, heightOut, platformOption, infoOnly, async) == -1 ? -1 : 0;
}

int UpdateMovieFrame(MovieHandleData* m, int) {
    if (m->filterGraph == nullptr || m->rendererFilter == nullptr) return 0;
    D_CMovieRender* r = m->rendererFilter;
    {
        // The streaming thread stores under the same lock: no frame is
        // rewritten while it is handed on.
        D_CAutoLock lock(&r->frameLock);
        if (r->newFrame == 1) {
            r->newFrame = 0;
            if (m->frameCallback != nullptr) {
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
    if (m->mediaControl != nullptr) m->mediaControl->Run();
    return 0;
}

int PauseMovieWindows(MovieHandleData* m, int) {
    if (m->mediaControl == nullptr) return -1;
    m->mediaControl->Pause();
    return 0;
}

int SeekMovieWindows(MovieHandleData* m, int timeMs) {
    if (m->mediaSeeking == nullptr) return -1;
    LONGLONG position = int64_t{timeMs} * 10000;
    m->mediaSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return 0;
}

int SetMovieVolumeWindows(MovieHandleData* m, int volume) {
    if (m->basicAudio == nullptr) return -1;
    if (volume < 0) volume = 0;
    if (volume > 10000) volume = 10000;
    m->basicAudio->put_Volume(volume - 10000);
    return 0;
}

int SetMoviePlaySpeedWindows(MovieHandleData* m, double rate) {
    if (m->mediaSeeking == nullptr) return -1;
    m->mediaSeeking->SetRate(rate);
    return 0;
}

int GetMovieTimeMsWindows(MovieHandleData* m) {
    if (m->mediaSeeking == nullptr) return -1;
    LONGLONG position = 0;
    if (m->mediaSeeking->GetCurrentPosition(&position) != S_OK) return -1;
    return static_cast<int>(static_cast<double>(position) / 10000.0);
}

int GetMovieStateWindows(MovieHandleData* m) {
    if (m->mediaSeeking == nullptr || m->mediaControl == nullptr) return m->playing;
    LONG state = State_Stopped;
    if (m->mediaControl->GetState(1000, &state) != S_OK) return m->playing;
    LONGLONG position = 0;
    m->mediaSeeking->GetCurrentPosition(&position);
    if ((m->playType & 2) != 0) return m->playing;
    if (position >= m->duration && state == State_Stopped) {
        m->playing = 0;
        m->stopped = 1;
    }
    return m->playing;
}

int GetMovieTotalFramesWindows(MovieHandleData* m) {
    if (m->sourceReader == nullptr && m->filterGraph == nullptr) return -1;
    return m->dsFrameCount;
}

int64_t GetMovieFrameTimeWindows(MovieHandleData* m) { return m->frameTime / 10; }

int CloseMovieWindows(MovieHandleData* m) {
    ReleaseField(m->basicAudio);
    ReleaseField(m->mediaSeeking);
    ReleaseField(m->mediaControl);
    const bool opened = m->filterGraph != nullptr;
    ReleaseField(m->filterGraph);
    DropRenderer(m);
    // The frame image borrowed the renderer's buffer, which has gone.
    if (opened && m->pixelsBorrowed) m->frameImage.Pixels = nullptr;
    DeleteTemporaryCopy(m);
    return 0;
}

int EndMediaFoundation() { return 0; }

}  // namespace VoDov
