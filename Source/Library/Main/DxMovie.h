// Movies: the operations the window calls.
// Minimal stand-in until the movie part lands.
#pragma once

#include <cstdint>

namespace VoDov {

// What a movie open takes beside the file; graph loads carry it along.
struct MovieOpenParams {
    int32_t movieFlag;
};
void InitMovieOpenParams(MovieOpenParams* params);

int PauseAllMovies();
int ResumeAllMovies();
int InitializeMovieHandles();
int TerminateMovieHandles();

}  // namespace VoDov
