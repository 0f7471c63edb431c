// Ogg Theora movies played by the library's own decoder: the open with its
// index of the whole source, frame selection, the decode thread that keeps a
// stock of pictures around the current frame, and the images made from them.
#pragma once

#include <cstdint>

namespace VoDov {

struct TheoraDecoder;
struct StreamRoutines;
struct BASEIMAGE;

struct TheoraMovieInfo {
    double frameRate;
    int32_t totalFrames;
    int32_t width;   // the picture, not the coded frame
    int32_t height;
};

// The source stays the caller's: it is never closed here. None when the source
// is no playable Ogg Theora movie or memory runs out.
// `loaderContext` is the loader job's when the open runs on a loader thread
// (null on the main thread): the plane graphs' device work then goes through
// the main thread.
TheoraDecoder* Theora_OpenMovie(const StreamRoutines* routines, uintptr_t source, int32_t stockSize,
                                int32_t noPlaneGraphs, void* loaderContext);
int32_t Theora_GetMovieInfo(TheoraDecoder* decoder, TheoraMovieInfo* info);
int32_t GetTheoraCurrentFrame(TheoraDecoder* decoder);
int32_t Theora_SeekTime(TheoraDecoder* decoder, int64_t microseconds);
int32_t SeekTheoraFrame(TheoraDecoder* decoder, int32_t frame);
int32_t AdvanceTheoraFrames(TheoraDecoder* decoder, int32_t count);
int32_t CloseTheoraMovie(TheoraDecoder* decoder);

// 1 when it made the asked forms of the current frame, 0 when there was
// nothing to do or no picture will come.
int32_t DecodeTheoraFrameImage(TheoraDecoder* decoder, int32_t wantRgb, int32_t wantPlanes, int32_t wantSurface,
                               void* loaderContext);
BASEIMAGE* GetTheoraFrameImage(TheoraDecoder* decoder);
int GetTheoraYPlaneGraph(TheoraDecoder* decoder);
int GetTheoraUVPlaneGraph(TheoraDecoder* decoder);
void CreateTheoraYuvSurface(TheoraDecoder* decoder, int32_t async);
void* GetTheoraYuvSurface(TheoraDecoder* decoder);
int32_t MarkTheoraSurfacesLost(TheoraDecoder* decoder);

}  // namespace VoDov
