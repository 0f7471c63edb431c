// The movie players of the system's media frameworks: the source-reader
// player and the filter-graph player. The source reader does not exist here,
// so its open fails silently and the filter graph plays the file; each
// operation acts on whichever player opened the record.
#pragma once

#include <cstdint>

namespace VoDov {

struct MovieHandleData;
struct MovieOpenParams;

// -1: no player takes the file. `loaderContext` is the loader job's when the
// open runs on a loader thread, else null.
int OpenMovieWindows(MovieHandleData* movie, const MovieOpenParams* params, const char16_t* path, int* widthOut,
                     int* heightOut, int platformOption, int infoOnly, void* loaderContext);
int UpdateMovieFrame(MovieHandleData* movie, int option);
int PlayMovieWindows(MovieHandleData* movie, int playType, int resumeOnly);
int PauseMovieWindows(MovieHandleData* movie, int keepPlayState);
int SeekMovieWindows(MovieHandleData* movie, int timeMs);
int SetMovieVolumeWindows(MovieHandleData* movie, int volume);
int SetMoviePlaySpeedWindows(MovieHandleData* movie, double rate);
int GetMovieTimeMsWindows(MovieHandleData* movie);
int GetMovieStateWindows(MovieHandleData* movie);
int GetMovieTotalFramesWindows(MovieHandleData* movie);
int64_t GetMovieFrameTimeWindows(MovieHandleData* movie);
// Releases what a player opened; a record that no player opened is left alone.
int CloseMovieWindows(MovieHandleData* movie);
int EndMediaFoundation();

// The media framework's player: the frame reader brings the XRGB image or
// the plane graphs up to the target frame (0, or -1 when no sample could be
// had); the advance moves the target on; the seek moves the reader back to a
// frame (a looping movie's wrap).
int ReadMediaFoundationFrame(MovieHandleData* movie, int wantRgb, int wantPlanes, void* loaderContext);
int AdvanceMediaFoundationFrames(MovieHandleData* movie, int steps);
int SeekMediaFoundationFrame(MovieHandleData* movie, int frame);

// Where the decoder's planar buffer keeps its planes: the luma pitch and
// rows, the chroma pitch and rows (U then V), and which of the five usual
// layouts (1 the roomiest) it is.
struct MediaFoundationPlaneLayout {
    int number;
    int64_t yPitch, yRows, cPitch, cRows;
};
bool FindMediaFoundationPlaneLayout(int width, int height, uint32_t length, MediaFoundationPlaneLayout* layout);

}  // namespace VoDov
