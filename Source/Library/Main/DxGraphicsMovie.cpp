#include "Source/Library/Main/DxGraphicsMovie.h"

#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxUseCLibOggTheora.h"

namespace VoDov {

namespace {

// The attached movie of a graph: -1 for an invalid graph, 0 with *movie = -1
// for a graph that shows none.
int GraphMovieOf(int graph, int* movie) {
    const GraphHandleData* entry = GetGraphEntry(graph);
    if (entry == nullptr) return -1;
    *movie = entry->image != nullptr ? entry->image->movie : -1;
    return 0;
}

// The left or right half of a frame that carries alpha beside its colour.
BASEIMAGE HalfView(const BASEIMAGE& image, bool right) {
    BASEIMAGE half = image;
    half.Width = image.Width / 2;
    if (right)
        half.Pixels = static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(half.Width) * image.Format.BytesPerPixel;
    return half;
}

int ScreenBytesPerPixel() {
    const int depth = GraphicsSystem.colourDepth == 0 ? 16 : GraphicsSystem.colourDepth;
    return depth == 8 ? 1 : depth == 32 ? 4 : 2;
}

void RefreshSoftwareGraph(MovieHandleData* m, GraphHandleData* entry) {
    if (m->theora) {
        const int made = DecodeTheoraFrameImage(m->decoder, 1, 0, 0, 0);
        if (made == 0 && m->frameShown) return;
        m->frameShown = 1;
    }
    const BASEIMAGE* frame = m->currentImage;
    MEMIMG* view = &entry->softView;
    if (frame == nullptr || frame->Pixels == nullptr || !IsMemImgValid(view)) return;
    const int bytes = ScreenBytesPerPixel();
    if (m->imageKind == 2 || frame->Format.BytesPerPixel != view->Base->Format->BytesPerPixel || m->rightHalfAlpha ||
        frame->Format.BytesPerPixel != bytes) {
        if (m->rightHalfAlpha) {
            const BASEIMAGE colour = HalfView(*frame, false), alpha = HalfView(*frame, true);
            CopyImageToSoftImage(&colour, &alpha, view, 0, 0, entry->width, entry->height, 0, 0, 0);
        } else {
            CopyImageToSoftImage(frame, nullptr, view, 0, 0, entry->width, entry->height, 0, 0, 0);
        }
        return;
    }
    // Same pixel layout: a plain copy of the rows the graph shows.
    const int rows = entry->height < frame->Height ? entry->height : frame->Height;
    const int columns = entry->width < frame->Width ? entry->width : frame->Width;
    const size_t rowBytes = static_cast<size_t>(columns) * static_cast<size_t>(bytes);
    const auto* source = static_cast<const uint8_t*>(frame->Pixels);
    uint8_t* dest = view->Pixels;
    for (int y = 0; y < rows; ++y) {
        std::memcpy(dest, source, rowBytes);
        source += frame->Pitch;
        dest += view->Base->Pitch;
    }
}

void RefreshHardwareGraph(MovieHandleData* m, int graph, GraphHandleData* entry) {
    // The frame goes over as an RGB image; the surface and plane-graph forms
    // belong to the device back ends.
    if (m->theora) {
        const int made = DecodeTheoraFrameImage(m->decoder, 1, 0, 0, 0);
        if (made == 0 && m->frameShown) return;
    }
    const BASEIMAGE* frame = m->currentImage;
    if (frame == nullptr || frame->Pixels == nullptr) return;
    const Platform::RECT rect = {0, 0, entry->width, entry->height};
    if (m->rightHalfAlpha) {
        const BASEIMAGE colour = HalfView(*frame, false), alpha = HalfView(*frame, true);
        TransferImageToGraphTextures(&rect, 0, 0, graph, &colour, &alpha, 0, 0, 0, nullptr);
    } else {
        TransferImageToGraphTextures(&rect, 0, 0, graph, frame, nullptr, 0, 0, 0, nullptr);
    }
    m->frameShown = 1;
}

}  // namespace

int LoadMovieIntoGraph(const GraphLoadParams* params, int handle, const char16_t* path, const void* memoryImage,
                       size_t memorySize, int, int movieFlag, void* loaderContext) {
    const int async = loaderContext != nullptr ? 1 : 0;
    // Images beyond 2 GB are no movie this decoder reads.
    const int size = memorySize > 0x7FFFFFFF ? -1 : static_cast<int>(memorySize);
    int width = 0, height = 0;
    const int movie = path == nullptr && size < 0
                          ? -1
                          : OpenMovieHandle(handle, &params->movieParams, path, memoryImage, size, &width, &height,
                                            movieFlag, 0, async);
    if (movie < 0) {
        LogFormatWide(u"Image File Load Error : %s \n", path != nullptr ? path : u"");
        return -1;
    }
    MovieHandleData* m = GetMovieHandleRecord(movie);

    GraphCreateParams create = params->createParams;
    create.bitDepth = GraphicsSystem.colourDepth == 0 ? 16 : GraphicsSystem.colourDepth;
    create.alphaChannel = !m->theora && m->keepAlpha ? 1 : 0;
    create.channelCount = 0;
    create.bitsPerChannel = 0;
    create.word23 = 1;
    create.colourKeyAlpha = 0;
    create.cubeMap = 0;
    create.managed = 0;
    create.mipCount = 0;
    create.word10 = 1;
    create.explicitFormat = 0;
    const bool drawable = (m->theora && GraphicsSystem.theoraTargetCapable) ||
                          (!m->rightHalfAlpha && GraphicsSystem.shadersUsable && create.alphaChannel == 0);
    create.drawable = drawable ? 1 : 0;
    create.drawableAlpha = create.drawableFloat = create.depthBufferWanted = create.drawableMipCount = 0;
    create.drawableChannelCount = create.depthBits = create.multisampleCount = create.multisampleQuality = 0;

    const int graphWidth = m->rightHalfAlpha ? width / 2 : width;
    if (CreateGraphImage(&create, handle, graphWidth, height, 0, m->rightHalfAlpha || create.alphaChannel, 0, 0, 0,
                         -1, loaderContext) != 0) {
        LogFormatWide(u"Graph Handle Setup Error : %s", path != nullptr ? path : u"");
        DestroyHandle(movie);
        return -1;
    }
    GetGraphEntry(handle, loaderContext)->image->movie = movie;
    SetMovieFrameCallback(movie, RefreshMovieGraphImage, handle);
    return 0;
}

int RefreshMovieGraphImage(MovieHandleData* movie, int graph) {
    GraphHandleData* entry = GetGraphEntry(graph);
    if (entry == nullptr || entry->image == nullptr) return 0;
    if (entry->image->format.softwareImage)
        RefreshSoftwareGraph(movie, entry);
    else
        RefreshHardwareGraph(movie, graph, entry);
    return 0;
}

void UpdateGraphMovie(const GraphHandleData* graph) {
    if (graph != nullptr && graph->image != nullptr && graph->image->movie != -1) UpdateMovie(graph->image->movie, 0);
}

int PlayGraphMovie(int graph, int playType, int resumeFlag) {
    int movie;
    if (GraphMovieOf(graph, &movie) != 0) return -1;
    return movie == -1 ? 0 : PlayMovie(movie, playType, resumeFlag);
}

int PauseGraphMovie(int graph, int flag) {
    int movie;
    if (GraphMovieOf(graph, &movie) != 0) return -1;
    return movie == -1 ? 0 : PauseMovie(movie, flag);
}

int SeekGraphMovie(int graph, int timeMs) {
    int movie;
    if (GraphMovieOf(graph, &movie) != 0) return -1;
    return movie == -1 ? 0 : SeekMovie(movie, timeMs);
}

int SetGraphMovieVolume(int volume, int graph) {
    int movie;
    if (GraphMovieOf(graph, &movie) != 0) return -1;
    return movie == -1 ? 0 : SetMovieVolume(volume, movie);
}

int SetGraphMovieSpeed(int graph, double rate) {
    int movie;
    if (GraphMovieOf(graph, &movie) != 0) return -1;
    return movie == -1 ? 0 : SetMoviePlaySpeed(movie, rate);
}

int GetGraphMovieTimeMs(int graph) {
    int movie;
    if (GraphMovieOf(graph, &movie) != 0) return -1;
    return movie == -1 ? 0 : GetMovieTimeMs(movie);
}

int IsGraphMoviePlaying(int graph) {
    int movie;
    if (GraphMovieOf(graph, &movie) != 0) return -1;
    return movie == -1 ? 0 : GetMovieState(movie);
}

int GetGraphMovieFrameInfo(int graph) {
    int movie;
    if (GraphMovieOf(graph, &movie) != 0) return -1;
    return movie == -1 ? 0 : GetMovieTotalFrames(movie);
}

int64_t GetGraphMovieFrameTime(int graph) {
    int movie;
    if (GraphMovieOf(graph, &movie) != 0) return -1;
    return movie == -1 ? 0 : GetMovieFrameTime(movie);
}

}  // namespace VoDov
