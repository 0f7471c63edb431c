// Saving a rectangle of the draw target, or of a graph, to an image file.
// Writer types: 0 BMP, 1 JPEG (quality, sampling), 2 PNG (compression level),
// 3 DDS; any other type writes nothing. Paths are narrow text in the current
// format (the Save... forms) or UTF-16 (the Write... forms). Every operation
// returns 0, or -1 for a bad rectangle, graph, lock, path conversion or a
// failed write (a failed writer leaves no file behind).
#pragma once

namespace VoDov {

int SaveDrawScreenRectToFile(int x1, int y1, int x2, int y2, const char* path, int type, int quality, int sampling,
                             int level);
int SaveDrawScreenRectAsJpeg(int x1, int y1, int x2, int y2, const char* path, int quality, int sampling);
int SaveDrawScreenRectAsPng(int x1, int y1, int x2, int y2, const char* path, int level);
int SaveGraphRectToFile(int graph, int x1, int y1, int x2, int y2, const char* path, int type, int quality,
                        int sampling, int level);
int SaveGraphRectAsPng(int graph, int x1, int y1, int x2, int y2, const char* path, int level);

int WriteDrawScreenRectToFile(int x1, int y1, int x2, int y2, const char16_t* path, int type, int quality,
                              int sampling, int level);
int WriteGraphRectToFile(int graph, int x1, int y1, int x2, int y2, const char16_t* path, int type, int quality,
                         int sampling, int level);

}  // namespace VoDov
