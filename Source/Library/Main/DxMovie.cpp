#include "Source/Library/Main/DxMovie.h"

namespace VoDov {

// Minimal stand-in until the movie part lands: no movies exist.
int PauseAllMovies() { return 0; }
int ResumeAllMovies() { return 0; }
int InitializeMovieHandles() { return 0; }
int TerminateMovieHandles() { return 0; }
void InitMovieOpenParams(MovieOpenParams* params) { *params = MovieOpenParams{}; }

}  // namespace VoDov
