// Movies: the operations the window calls.
// Minimal stand-in until the movie part lands.
#pragma once

namespace VoDov {

int PauseAllMovies();
int ResumeAllMovies();
int InitializeMovieHandles();
int TerminateMovieHandles();

}  // namespace VoDov
