// The movie players of the system's media frameworks: the source-reader
// player and the filter-graph player. The source reader does not exist here,
// so its open fails silently and the filter graph plays the file; each
// operation acts on whichever player opened the record.
#pragma once

#include <cstdint>

namespace VoDov {

struct MovieHandleData;
struct MovieOpenParams;

// -1: no player takes the file.
int OpenMovieWindows(MovieHandleData* movie, const MovieOpenParams* params, const char16_t* path, int* widthOut,
                     int* heightOut, int platformOption, int infoOnly, int async);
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

}  // namespace VoDov
