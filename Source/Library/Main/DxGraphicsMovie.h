// Graphs that show movies: a movie file loaded as an image becomes a graph
// whose pixels follow the movie. The graph's image holds the Movie handle, the
// movie calls back for each frame, and the graph-level operations forward to
// the movie.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

struct GraphHandleData;
struct GraphLoadParams;
struct MovieHandleData;

// Opens the source as a movie into a graph handle that has no image yet; the
// load has found no image in it. 0 or -1.
int LoadMovieIntoGraph(const GraphLoadParams* params, int handle, const char16_t* path, const void* memoryImage,
                       size_t memorySize, int textureFlag, int movieFlag, void* loaderContext);
// The frame callback of movie graphs: copies the movie's current frame into
// the graph named by the user value.
int RefreshMovieGraphImage(MovieHandleData* movie, int graph);
// Brings the movie shown by a graph to the present before its image is read;
// nothing for graphs without one.
void UpdateGraphMovie(const GraphHandleData* graph);

int PlayGraphMovie(int graph, int playType, int resumeFlag);
int PauseGraphMovie(int graph, int flag);
int SeekGraphMovie(int graph, int timeMs);
int SetGraphMovieVolume(int volume, int graph);
int SetGraphMovieSpeed(int graph, double rate);
int GetGraphMovieTimeMs(int graph);
int IsGraphMoviePlaying(int graph);
int GetGraphMovieFrameInfo(int graph);
int64_t GetGraphMovieFrameTime(int graph);

}  // namespace VoDov
