// What the variable operation and the test-play list read of a picture: its
// current values, interpolated like the drawing does, and whether the mouse
// lies over it.
#include <algorithm>
#include <cmath>

#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/screen/PictureInternal.h"
#include "game/screen/Pictures.h"

using PictureDetail::Between;
using PictureDetail::BetweenInt;
using PictureDetail::Truncate;

namespace {

// Entry 15 of the number settings, read as unsigned so that a value above 32767 does not come out
// negative. A table of 15 entries or fewer gives 0, which sends MouseOver to its upright box test.
int32_t DataVersion() {
    const std::vector<int16_t>& n = GameBasicData.numberSettings;
    return n.size() > 15 ? static_cast<uint16_t>(n[15]) : 0;
}

// The sum of the angles under which the mouse sees each edge of the polygon
// (corners relative to the mouse); about 2 pi when the mouse lies inside. A
// corner on the mouse counts as inside.
bool Surrounds(const double (*corners)[2], int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double* a = corners[i];
        const double* b = corners[(i + 1) % n];
        // Lengths are cut to whole pixels, so a corner less than one pixel from the mouse has
        // length 0 and counts as inside. That early return also keeps the division below from
        // dividing by zero.
        const double la = Truncate(std::sqrt(a[0] * a[0] + a[1] * a[1]));
        const double lb = Truncate(std::sqrt(b[0] * b[0] + b[1] * b[1]));
        if (la == 0 || lb == 0) return true;
        const double d = (a[0] * b[0] + a[1] * b[1]) / (la * lb);
        // The cut lengths can push the quotient past 1, where acos gives NaN: both corners at
        // (1.5, 0) give 2.25 / 1. The clamp turns that into an angle of 0.
        sum += std::acos(std::max(std::min(d, 1.0), -1.0));
    }
    // The limit lies 0.05 below 2 pi to absorb the error of the cut lengths. Corners at 10 pixels
    // each way around the mouse give four right angles, 6.283, so inside.
    return sum > 6.233185307;
}

// The test uses drawnBox and drawnCorners rather than the position fields, so DrawPicture has to
// come before either is read.
int32_t MouseOver(PictureRecord& p) {
    if (p.removed) return 0;
    DrawPicture(p, false);
    const int32_t r = std::max(p.moveRemaining, 0), t = std::max(p.moveTotal, 1);
    const int32_t added = BetweenInt(p.angleAdd, p.angleAddFrom, std::max(p.angleAddRemaining, 0),
                                     std::max(p.angleAddTotal, 1));
    // Angles are in tenths of a degree: 900 becomes 1.5708. The added angle runs on its own
    // counters and counts only while addActive is set.
    const double angle = (BetweenInt(p.angle, p.angleFrom, r, t) + (p.addActive ? added : 0)) * 3.1415926535 / 1800;
    const double mx = CurrentInput.MouseX, my = CurrentInput.MouseY;
    if (DataVersion() >= 230 && !p.isWindow && (p.freeForm || angle != 0)) {
        if (p.freeForm) {
            double c[4][2];
            for (int i = 0; i < 4; ++i) c[i][0] = p.drawnCorners[2 * i] - mx, c[i][1] = p.drawnCorners[2 * i + 1] - my;
            // These are all four ways to pick three of the four corners, and one hit is enough.
            // Triangles keep the angle sum valid when the quadrilateral is bent inward or crossed;
            // the notch of a bent one counts as inside too.
            static constexpr int kTriangles[4][3] = {{0, 2, 3}, {0, 1, 2}, {1, 2, 3}, {3, 0, 1}};
            for (const auto& tri : kTriangles) {
                const double corners[3][2] = {{c[tri[0]][0], c[tri[0]][1]},
                                              {c[tri[1]][0], c[tri[1]][1]},
                                              {c[tri[2]][0], c[tri[2]][1]}};
                if (Surrounds(corners, 3)) return 1;
            }
            return 0;
        }
        const double* b = p.drawnBox;
        // drawnBox holds left, right, top, bottom. The box turns about its centre, cut to whole
        // pixels: 0 to 101 turns about 50.
        const double cx = Truncate((b[0] + b[1]) / 2), cy = Truncate((b[2] + b[3]) / 2);
        const double box[4][2] = {{b[0], b[2]}, {b[1], b[2]}, {b[1], b[3]}, {b[0], b[3]}};
        double turned[4][2];
        for (int i = 0; i < 4; ++i) {
            const double dx = box[i][0] - cx, dy = box[i][1] - cy;
            turned[i][0] = cx + dx * std::cos(angle) - dy * std::sin(angle) - mx;
            turned[i][1] = cy + dx * std::sin(angle) + dy * std::cos(angle) - my;
        }
        return Surrounds(turned, 4) ? 1 : 0;
    }
    // Windows, unturned pictures and data below version 230 end here. A free-form picture is then
    // tested by the upright rectangle around its four corners.
    double x1 = p.drawnBox[0], x2 = p.drawnBox[1], y1 = p.drawnBox[2], y2 = p.drawnBox[3];
    if (p.freeForm) {
        x1 = x2 = Truncate(p.drawnCorners[0]);
        y1 = y2 = Truncate(p.drawnCorners[1]);
        for (int i = 1; i < 4; ++i) {
            x1 = std::min<double>(x1, Truncate(p.drawnCorners[2 * i]));
            x2 = std::max<double>(x2, Truncate(p.drawnCorners[2 * i]));
            y1 = std::min<double>(y1, Truncate(p.drawnCorners[2 * i + 1]));
            y2 = std::max<double>(y2, Truncate(p.drawnCorners[2 * i + 1]));
        }
    }
    // Min and max keep the test valid when the ends of the box are swapped. Both edges count.
    return mx >= std::min(x1, x2) && mx <= std::max(x1, x2) && my >= std::min(y1, y2) && my <= std::max(y1, y2)
               ? 1
               : 0;
}

}  // namespace

int32_t GetPictureInfo(PictureRecord& p, int32_t kind) {
    // A total of 0 becomes 1, so Between never divides by zero, and a finished move yields the
    // target. Moving x from 0 to 100 with 5 of 20 remaining gives 75.
    const int32_t r = std::max(p.moveRemaining, 0), t = std::max(p.moveTotal, 1);
    const int32_t scrollX = p.onMap ? CurrentMap.displayX / 4 : 0, scrollY = p.onMap ? CurrentMap.displayY / 4 : 0;
    const auto corner = [&](const double* to, const double* from, int i) {
        return Truncate(Between(to[i], from[i], r, t));
    };
    switch (kind) {
    case 0:
    case 1: {
        const bool x = kind == 0;
        if (p.freeForm) {
            // Four int32 corners can exceed the int32 range, so they are added in 64 bits. The
            // position of a free-form picture is the mean of its corners.
            int64_t sum = 0;
            for (int i = 0; i < 4; ++i) sum += x ? corner(p.cornerX, p.cornerXFrom, i) : corner(p.cornerY, p.cornerYFrom, i);
            return static_cast<int32_t>(sum / 4 + (x ? p.mapWrapX - scrollX : p.mapWrapY - scrollY));
        }
        const double v = x ? Between(p.x, p.xFrom, r, t) : Between(p.y, p.yFrom, r, t);
        return Truncate(v - (x ? scrollX : scrollY) + (x ? p.mapWrapX : p.mapWrapY));
    }
    // A window's size comes from the target zoom, not the interpolated one: division 200 at zoom
    // 150 gives 300 as soon as the move is set.
    case 2: return p.isWindow ? Truncate(p.zoomX * p.divisionX / 100) : p.cellWidth;
    case 3: return p.isWindow ? Truncate(p.zoomY * p.divisionY / 100) : p.cellHeight;
    case 4: return p.pattern;
    case 5: return Truncate(Between(p.opacity, p.opacityFrom, r, t));
    case 6: return Truncate(Between(p.angle, p.angleFrom, r, t));
    case 7: {
        // One number stands for both zooms: the width's, unless that is exactly 100, then the
        // height's. 100 by 150 gives 150, 80 by 150 gives 80.
        const int32_t zx = Truncate(Between(p.zoomX, p.zoomXFrom, r, t));
        return zx == 100 ? Truncate(Between(p.zoomY, p.zoomYFrom, r, t)) : zx;
    }
    case 8: return MouseOver(p);
    // An erasing picture still counts as present until its move has run out.
    case 9: return p.removed || (p.erasing && p.moveRemaining < 1) ? 0 : 1;
    case 10: {
        if (!p.isString) return -1;
        const double reached = Truncate(p.text.shown) + p.text.codeBytes - p.text.speed * FrameStep / 30 + 1;
        return reached >= static_cast<double>(p.text.text.size()) ? 1 : 0;
    }
    case 11: return Truncate(Between(p.zoomX, p.zoomXFrom, r, t));
    case 12: return Truncate(Between(p.zoomY, p.zoomYFrom, r, t));
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20: {
        if (!p.freeForm) return -1;
        // Odd kinds are x and even ones y, two for each corner: 13 and 14 are corner 0, 19 and 20
        // corner 3.
        const int i = (kind - 13) / 2;
        return kind % 2 == 1 ? corner(p.cornerX, p.cornerXFrom, i) - scrollX : corner(p.cornerY, p.cornerYFrom, i) - scrollY;
    }
    case 21: {
        const int32_t time = PictureMovies.getTime(p.graph);
        const int32_t length = PictureMovies.getLength(p.graph);
        // A stopped movie within 24 of its end reports the full length: 1000 long and stopped at
        // 980 gives 1000, stopped at 900 gives 900.
        if (p.moviePlaying == 0 && length > 0 && time >= length - 24) return length;
        return time;
    }
    case 22: return PictureMovies.getLength(p.graph);
    default: return -1;
    }
}
