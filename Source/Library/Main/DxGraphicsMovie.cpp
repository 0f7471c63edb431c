#include "Source/Library/Main/DxGraphicsMovie.h"

#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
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
    // The graph's size is taken on trust from the open; a damaged movie can
    // deliver a smaller frame, which is copied only as far as it reaches.
    const int frameWidth = m->rightHalfAlpha ? frame->Width / 2 : frame->Width;
    const int rows = entry->height < frame->Height ? entry->height : frame->Height;
    const int columns = entry->width < frameWidth ? entry->width : frameWidth;
    if (rows <= 0 || columns <= 0) return;
    const int bytes = ScreenBytesPerPixel();
    if (m->imageKind == 2 || frame->Format.BytesPerPixel != view->Base->Format->BytesPerPixel || m->rightHalfAlpha ||
        frame->Format.BytesPerPixel != bytes) {
        if (m->rightHalfAlpha) {
            const BASEIMAGE colour = HalfView(*frame, false), alpha = HalfView(*frame, true);
            CopyImageToSoftImage(&colour, &alpha, view, 0, 0, columns, rows, 0, 0, 0);
        } else {
            CopyImageToSoftImage(frame, nullptr, view, 0, 0, columns, rows, 0, 0, 0);
        }
        return;
    }
    // Same pixel layout: a plain copy of the rows the graph shows.
    const size_t rowBytes = static_cast<size_t>(columns) * static_cast<size_t>(bytes);
    const auto* source = static_cast<const uint8_t*>(frame->Pixels);
    uint8_t* dest = view->Pixels;
    for (int y = 0; y < rows; ++y) {
        std::memcpy(dest, source, rowBytes);
        source += frame->Pitch;
        dest += view->Base->Pitch;
    }
}

// The decoded frame image into the graph's textures (alpha half: the left
// half as colour, the right half as alpha).
int TransferFrameImage(const MovieHandleData* m, int graph, const GraphHandleData* entry) {
    const BASEIMAGE* frame = m->currentImage;
    if (frame == nullptr || frame->Pixels == nullptr) return -1;
    // Like the row copy, no further than the frame reaches.
    const int frameWidth = m->rightHalfAlpha ? frame->Width / 2 : frame->Width;
    const Platform::RECT rect = {0, 0, entry->width < frameWidth ? entry->width : frameWidth,
                                 entry->height < frame->Height ? entry->height : frame->Height};
    if (m->rightHalfAlpha) {
        const BASEIMAGE colour = HalfView(*frame, false), alpha = HalfView(*frame, true);
        return TransferImageToGraphTextures(&rect, 0, 0, graph, &colour, &alpha, 0, 0, 0, nullptr);
    }
    return TransferImageToGraphTextures(&rect, 0, 0, graph, frame, nullptr, 0, 0, 0, nullptr);
}

// The Y and UV plane graphs converted into the graph on the graphics
// processor (an alpha half: its left half as colour, its right half's
// brightness as alpha).
int ConvertPlanesIntoGraph(const MovieHandleData* m, int yGraph, int uvGraph, int graph) {
    if (m->rightHalfAlpha)
        return ApplyGraphFilterRectToOther(yGraph, graph, 0, 0, m->width / 2, m->height, 0, 0,
                                           static_cast<int>(GraphFilterType::Y2uv1ToRgb_RRA), {uvGraph});
    return ApplyGraphFilterToOther(yGraph, graph, static_cast<int>(GraphFilterType::Y2uv1ToRgb), {uvGraph});
}

void RefreshHardwareGraph(MovieHandleData* m, int graph, GraphHandleData* entry) {
    const bool convertOnDevice = GraphicsSystem.shadersUsable == 1 && m->noPlaneGraphs == 0;
    if (m->theora) {
        // The frame's form: the decoder's YUV surface where it has one, the
        // plane graphs where the device converts them, else an RGB image.
        const bool surface = GetTheoraYuvSurface(m->decoder) != nullptr;
        const bool planes = !surface && convertOnDevice;
        const int made = DecodeTheoraFrameImage(m->decoder, surface || planes ? 0 : 1, planes ? 1 : 0,
                                                surface ? 1 : 0, 0);
        if (made == 0 && m->frameShown) return;
        if (surface && !m->rightHalfAlpha) {
            CopyMovieFrameToGraphOnBackEnd(m, entry);
            m->frameShown = 1;
            return;
        }
        if (planes) {
            const int result = ConvertPlanesIntoGraph(m, GetTheoraYPlaneGraph(m->decoder),
                                                      GetTheoraUVPlaneGraph(m->decoder), graph);
            m->frameShown = 1;
            if (result == 0) return;
            // A device that cannot run the conversion still shows the frame:
            // it goes over as an RGB image.
            DecodeTheoraFrameImage(m->decoder, 1, 0, 0, 0);
        }
    } else if (m->yPlaneGraph != -1) {
        // The platform player hands its frames over as plane graphs.
        if (ApplyGraphFilterToOther(m->yPlaneGraph, graph, static_cast<int>(GraphFilterType::Y2uv1ToRgb),
                                    {m->uvPlaneGraph}) == 0)
            return;
    }
    if (TransferFrameImage(m, graph, entry) == 0 || m->theora) m->frameShown = 1;
}

}  // namespace

int LoadMovieIntoGraph(const GraphLoadParams* params, int handle, const char16_t* path, const void* memoryImage,
                       size_t memorySize, int, int movieFlag, void* loaderContext) {
    // Images beyond 2 GB are no movie this decoder reads.
    const int size = memorySize > 0x7FFFFFFF ? -1 : static_cast<int>(memorySize);
    int width = 0, height = 0;
    const int movie = path == nullptr && size < 0
                          ? -1
                          : OpenMovieHandle(handle, &params->movieParams, path, memoryImage, size, &width, &height,
                                            movieFlag, 0, loaderContext);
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
    // A drawable graph takes its alpha from the drawable words: a movie with
    // an alpha half keeps its transparency there too.
    create.drawableAlpha = drawable && m->rightHalfAlpha ? 1 : 0;
    create.drawableFloat = create.depthBufferWanted = create.drawableMipCount = 0;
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
