// Helpers shared by the picture sources, show operations and the list.
#pragma once

#include <cstdint>
#include <string>

struct PictureRecord;

namespace PictureDetail {

// Resolves the name a show gives (cut keyword, screen capture, file, and for
// window pictures a skin or a shape) and loads it into the record. width and
// height are the window picture's size. `shownName` receives the name the
// record keeps. False when the picture cannot be shown (it is then removed).
bool LoadShownSource(PictureRecord& record, int32_t across, int32_t down, const std::string& name, bool window,
                     int32_t width, int32_t height, std::string& shownName);

// The shown value of a move: target + (from - target) x remaining / total.
inline double Between(double target, double from, int32_t remaining, int32_t total) {
    return target + (from - target) * remaining / total;
}
// The same in integer arithmetic, the quotient truncated toward zero.
inline int32_t BetweenInt(int32_t target, int32_t from, int32_t remaining, int32_t total) {
    return static_cast<int32_t>(target + (int64_t{from} - target) * remaining / total);
}
int32_t Truncate(double v);

// A movie volume from the effective percentage m: 10000 - (100 - m) cubed /
// 100, in doubles so that any m from variables stays defined.
int32_t CubedMovieVolume(int64_t percent);

// The play type of a picture's movie. A picture that loops its movie
// (`movieLoop` 1) plays it with the media library's own loop: the pictures
// wrap at their end on the library's clock, a shorter track starts again with
// them, and a track at least as long loops in the sound system (a longer one
// at its own length). Played once and started again by the update that sees
// it stopped, the movie would fall silent from the track's end until that
// update and the mix after it, and each loop would last that much longer
// than the movie.
inline int MoviePlayType(int32_t movieLoop) { return movieLoop == 1 ? 3 : 1; }

// Moves `name` off the release queue / onto it (number -1: without a picture).
void Unqueue(const std::string& name);
void QueueForRelease(const std::string& name, int32_t number);

// The error band with the running event's location as its last line.
void ReportPictureError(const std::string& line1, const std::string& line2);

}  // namespace PictureDetail
