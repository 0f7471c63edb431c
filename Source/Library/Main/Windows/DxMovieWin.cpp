#include "Source/Library/Main/Windows/DxMovieWin.h"

#include "Source/Library/Main/DxMovie.h"

namespace VoDov {

int OpenMovieWindows(MovieHandleData*, const MovieOpenParams*, const char16_t*, int*, int*, int, int, int) {
    return -1;
}
int UpdateMovieFrame(MovieHandleData*, int) { return 0; }
int PlayMovieWindows(MovieHandleData*, int, int) { return 0; }
int PauseMovieWindows(MovieHandleData*, int) { return 0; }
int SeekMovieWindows(MovieHandleData*, int) { return 0; }
int SetMovieVolumeWindows(MovieHandleData*, int) { return 0; }
int SetMoviePlaySpeedWindows(MovieHandleData*, double) { return 0; }
int GetMovieTimeMsWindows(MovieHandleData*) { return 0; }
int GetMovieStateWindows(MovieHandleData*) { return 0; }
int GetMovieTotalFramesWindows(MovieHandleData*) { return 0; }
int64_t GetMovieFrameTimeWindows(MovieHandleData*) { return 0; }
int CloseMovieWindows(MovieHandleData*) { return 0; }
int EndMediaFoundation() { return 0; }

}  // namespace VoDov
