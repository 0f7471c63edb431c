// Drawing one picture: its current geometry, opacity and colour from the
// show and move values and its running effects, then the image cell,
// string, window frame or shape, with a second additive pass for positive
// colours.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/MessageText.h"
#include "game/screen/PictureInternal.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"

using PictureDetail::Between;
using PictureDetail::BetweenInt;
using PictureDetail::Truncate;

namespace {

// Turns one picture record into draw calls. DrawPicture interpolates the record's move, adds the
// effects worked out by EffectColour and ShiftOffset, and gathers the result in a Geometry held in
// game pixels; the window magnification comes in last. The final box, corners, map wrap and text
// origin go back into the record before the opacity and draw checks, so a visible record is
// refreshed even when nothing is painted. DrawCell, DrawWindow and DrawShape rely on the blend and
// brightness that DrawPicture has set on the graphics core and resets after the last pass.
constexpr double kTenthDegree = 0.0017453292519444446;

// A settings list too short to hold entry 15 counts as version 0, so the version checks below take
// their oldest branch. The entry is stored signed but read as unsigned: -1 would read as 65535.
int32_t DataVersion() {
    const std::vector<int16_t>& n = GameBasicData.numberSettings;
    return n.size() > 15 ? static_cast<uint16_t>(n[15]) : 0;
}

// An effect's value now: target - (target - from) x remaining / total.
int32_t Now(int32_t target, int32_t from, int32_t remaining, int32_t total) {
    // With target 100, from 0 and 3 of 10 frames remaining this gives 100 - 100 * 3 / 10 = 70. A
    // remaining count of 0 or less gives the target itself, and a total of 0 cannot divide by
    // zero.
    return static_cast<int32_t>(target - (int64_t{target} - from) * std::max(remaining, 0) / std::max(total, 1));
}

// Channel 0 is the highest of the three bytes (shift 16) and channel 2 the lowest. The shift binds
// tighter than the mask, so no brackets are needed.
int32_t ChannelOf(int32_t packed, int i) { return packed >> (16 - 8 * i) & 255; }

// A game coordinate in screen pixels, kept where the graphics core's
// integer arithmetic cannot overflow (zooms come from variables).
int Px(double v, int32_t m) { return static_cast<int>(std::clamp(v * m, -1073741824.0, 1073741823.0)); }

// Distance from the picture's top left corner to its anchor point; DrawPicture subtracts it from
// the position. For a 40 x 20 picture, anchor 1 gives (20, 10) and anchor 4 gives (40, 20).
// Unknown anchors count as top left.
std::pair<double, double> AnchorShift(int32_t anchor, double w, double h) {
    switch (anchor) {
    case 1: return {w * 0.5, h * 0.5};
    case 2: return {0, h};
    case 3: return {w, 0};
    case 4: return {w, h};
    case 5: return {w * 0.5, 0};
    case 6: return {w * 0.5, h};
    default: return {0, 0};
    }
}

int BlendMode(int32_t blend) {
    switch (blend) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 11;
    case 4: return 10;
    default: return 1;
    }
}

// The colour the running effects add, per channel.
void EffectColour(const PictureRecord& p, int32_t out[3]) {
    for (int i = 0; i < 3; ++i) {
        int32_t sum = 0;
        // The sum is cut to a whole number after each effect and not once at the end, so the order
        // of the effects can change the result by a unit.
        auto add = [&sum](double v) { sum = Truncate(sum + v); };
        if (p.flashRemaining >= 1)
            add((ChannelOf(p.flashColour, i) - 100) * 2 * 2.55 * p.flashRemaining / std::max(p.flashTotal, 1));
        // The pulse is a triangle over its total: with 20 frames half is 10, giving 0 at 20
        // remaining, full strength at 10 and falling again after that. A total of 1 makes half 0
        // and is skipped, as it would divide by zero.
        const int32_t half = p.pulseTotal / 2;
        if (p.pulseRemaining >= 1 && half != 0)
            add((ChannelOf(p.pulseColour, i) - 100) * 2.55 * (half - std::llabs(int64_t{p.pulseRemaining} - half)) /
                static_cast<double>(half));
        const int32_t tone = p.toneRemaining < 1 ? ChannelOf(p.tone, i)
                                                 : Now(ChannelOf(p.tone, i), ChannelOf(p.toneFrom, i),
                                                       p.toneRemaining, p.toneTotal);
        // 100 is the neutral channel value and adds nothing. A channel of 150 adds (150 - 100) * 2
        // * 2.55 = 255, a full step of brightness.
        add((tone - 100.0) * 2 * 2.55);  // a tone past its move can lie anywhere in the int range
        // Counters read from a save can lie anywhere in the int range: their
        // distances are taken in 64 bits.
        if (p.blinkPeriod >= 1) {
            // Both modes start at full strength with the counter at 0 and reach nothing when it
            // equals the period. Past that point mode 0 climbs back, being full again at twice the
            // period, while mode 1 goes on below zero.
            const double c = (ChannelOf(p.blinkColour, i) - 100) * 2 * 2.55;
            if (p.blinkMode == 0)
                add(c * std::llabs(int64_t{p.blinkCounter} - p.blinkPeriod) / p.blinkPeriod);
            else if (p.blinkMode == 1)
                add(c * (int64_t{p.blinkPeriod} - p.blinkCounter) / p.blinkPeriod);
        }
        out[i] = sum;
    }
}

// The shift and shake offset.
void ShiftOffset(const PictureRecord& p, double& ox, double& oy) {
    // A finished shift has no frames remaining, so Now returns its target: the offset stays on the
    // picture until another effect changes it.
    ox = Now(p.shiftX, p.shiftXFrom, p.shiftRemaining, p.shiftTotal);
    oy = Now(p.shiftY, p.shiftYFrom, p.shiftRemaining, p.shiftTotal);
    if (p.shakeCount >= 1 && p.shakePeriod >= 1) {
        // Odd and even counts swing to opposite sides. Within one swing the offset is 0 at counter
        // 0, the full amplitude at the period and 0 again at twice the period: amplitude 8 and
        // period 4 give 8 - (6 - 4) * 8 / 4 = 4 at counter 6.
        const int32_t sign = p.shakeCount % 2 == 1 ? 1 : -1;
        auto swing = [&p](int32_t amplitude) {
            const int64_t a = amplitude, c = p.shakeCounter, t = p.shakePeriod;
            return c < t ? a * c / t : a - (c - t) * a / t;
        };
        ox += static_cast<double>(swing(p.shakeX) * sign);
        oy += static_cast<double>(swing(p.shakeY) * sign);
    }
}

// Where the picture lies, in game pixels before magnification. The box serves upright images,
// windows, shapes and strings, the corners free-form pictures, and the centre with zoom and angle
// turned images. Zooms are percentages and the angle is in radians.
struct Geometry {
    double box[4] = {};        // x1, x2, y1, y2
    double corner[4][2] = {};  // record corners 1-4
    bool rotated = false;
    double centreX = 0, centreY = 0;
    double zoomX = 100, zoomY = 100, angle = 0;
    float textX = 0, textY = 0;
};

// Box, corners and centre move together, so the later steps can use whichever one the picture's
// kind needs.
void ShiftGeometry(Geometry& g, double dx, double dy) {
    for (int i = 0; i < 2; ++i) g.box[i] += dx, g.box[2 + i] += dy;
    for (auto& c : g.corner) c[0] += dx, c[1] += dy;
    g.centreX += dx, g.centreY += dy;
}

// On a looping map a map-linked picture that left the screen by a map's
// width shows again from the other side: checked twice, so that a picture
// up to two map widths away comes back.
void WrapOnLoopingMap(PictureRecord& p, Geometry& g, int32_t m) {
    const int64_t tile = std::max(GameTileSize, 1);
    auto wrap = [&](bool across, int64_t tiles, int32_t screenPixels, int32_t& total) {
        // The screen size is brought back to game pixels, the unit the geometry is in at this
        // stage.
        const double size = static_cast<double>(tiles * tile), screen = screenPixels / m;
        if (size <= 0) return;
        // A map smaller than the screen gets its left or top limit moved outwards by half the
        // spare room: a map of 160 on a screen of 320 gives -80.
        const double edge = size < screen ? -(screen - size) / 2 : 0;
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass can also undo the first. On a map of 640 with a screen of 320, a
            // left edge at -5 goes to 635, which is past the screen, and returns to -5, so a
            // picture partly over the edge stays put. At -400 it goes to 240 and remains there.
            const double lead = p.freeForm ? g.corner[0][across ? 0 : 1] : g.box[across ? 0 : 2];
            double move = 0;
            if (lead < edge)
                move = size;
            else if (lead > screen)
                move = -size;
            if (move == 0) continue;
            ShiftGeometry(g, across ? move : 0, across ? 0 : move);
            // The net shift is kept in the record's mapWrapX or mapWrapY, clamped so that the
            // conversion to int stays in range.
            total = static_cast<int32_t>(std::clamp(total + move, -2147483648.0, 2147483647.0));
        }
    };
    if (CurrentMap.loopHorizontal) wrap(true, CurrentMap.Width(), ScreenWidth, p.mapWrapX);
    if (CurrentMap.loopVertical) wrap(false, CurrentMap.Height(), ScreenHeight, p.mapWrapY);
}

void DrawCell(const PictureRecord& p, const Geometry& g, int32_t cell, int32_t m, double percent) {
    int32_t cut = -1;
    // The cut is a temporary sub-image made for this draw and deleted at the end of the function.
    // The -1 marks that none was made, so the record's own cell is not deleted.
    if (p.cutEnabled != 0) {
        cut = VoDov::CreateSubGraph(p.cutX, p.cutY, p.cutWidth, p.cutHeight, cell);
        cell = cut;
    }
    // Free-form corners come first because DrawPicture has already turned and scaled them. The
    // last two are swapped in the call so that the points run round the outline.
    if (p.freeForm) {
        const auto c = g.corner;
        // Corners from variables stay where the core's integer bounds hold.
        auto at = [m](double v) { return static_cast<float>(Px(v, m)); };
        VoDov::DrawGraphQuadF(at(c[0][0]), at(c[0][1]), at(c[1][0]), at(c[1][1]), at(c[3][0]), at(c[3][1]),
                              at(c[2][0]), at(c[2][1]), cell, 1);
    } else if (!g.rotated) {
        VoDov::DrawGraphStretched(Px(g.box[0], m), Px(g.box[2], m), Px(g.box[1], m), Px(g.box[3], m), cell, 1);
    } else if (DataVersion() < 230) {
        // Data below version 230 has one zoom for both axes: the horizontal one unless it is
        // exactly 100, then the vertical. Zooms of 100 and 150 draw at 150, zooms of 120 and 150
        // at 120.
        const double zoom = g.zoomX == 100 ? g.zoomY : g.zoomX;
        VoDov::DrawGraphRotatedF(static_cast<float>(g.centreX * m), static_cast<float>(g.centreY * m),
                                 zoom * percent / 100 * 0.01 * m, g.angle, cell, 1, 0, 0);
    } else {
        // The cell turns about its own middle, placed at the centre point. The zoom about a point
        // has moved that centre but is not part of zoomX and zoomY, so percent is multiplied in
        // here: zoom 50, percent 200 and magnification 2 give a factor of 2.
        VoDov::DrawGraphRotatedScaledXYFast(
            Px(g.centreX, m), Px(g.centreY, m), p.cellWidth / 2.0f, p.cellHeight / 2.0f,
            static_cast<float>(g.zoomX * 0.01 * m * percent / 100), static_cast<float>(g.zoomY * 0.01 * m * percent / 100),
            static_cast<float>(g.angle), cell, 1, 0, 0);
    }
    if (cut != -1) VoDov::DeleteGraphHandle(cut);
}

// One edge or centre cell of a tiled window repeated over (a, b)-(c, d)
// instead of stretched. Along each axis the cell repeats (the middle span of
// the box) the tiles start half of the span's remainder modulo two cells
// before the rectangle, so that the pattern sits evenly inside the frame.
// Only the tiles inside the clip are drawn: a window's size comes from
// variables.
void DrawTiledCell(int32_t graph, double a, double b, double c, double d, bool acrossX, bool acrossY, double boxX,
                   double boxY, int64_t w, int64_t h) {
    // Clamping first keeps the conversion to 64-bit integers defined for extreme sizes.
    auto whole = [](double v) { return static_cast<int64_t>(std::clamp(v, -1e15, 1e15)); };
    const int64_t left = whole(a), top = whole(b), right = whole(c), bottom = whole(d);
    if (left >= right || top >= bottom) return;
    Platform::RECT saved{};
    VoDov::GetDrawClipRect(&saved);
    const int64_t clipLeft = std::max<int64_t>(left, saved.left), clipRight = std::min<int64_t>(right, saved.right);
    const int64_t clipTop = std::max<int64_t>(top, saved.top), clipBottom = std::min<int64_t>(bottom, saved.bottom);
    if (clipLeft >= clipRight || clipTop >= clipBottom) return;
    // The remainder is measured from the box edge, not from the span's own left. With the box at
    // 0, cells of 16 and a span from 16 to 100, 100 % 32 / 2 = 2, so the first tile starts at 14
    // and the clip hides its first two pixels.
    const int64_t startX = left - (acrossX ? (right - static_cast<int64_t>(boxX)) % (2 * w) / 2 : 0);
    const int64_t startY = top - (acrossY ? (bottom - static_cast<int64_t>(boxY)) % (2 * h) / 2 : 0);
    VoDov::SetDrawClipRect(static_cast<int>(clipLeft), static_cast<int>(clipTop), static_cast<int>(clipRight),
                           static_cast<int>(clipBottom));
    // Whole tiles left of the clip are skipped by division, not by looping: start -1000, clip 0
    // and width 16 skip 62 tiles and begin at -8. The cell size must be at least 1, which
    // DrawWindow checks.
    const int64_t firstX = startX + std::max<int64_t>(0, (clipLeft - startX) / w) * w;
    const int64_t firstY = startY + std::max<int64_t>(0, (clipTop - startY) / h) * h;
    for (int64_t y = firstY; y < clipBottom; y += h)
        for (int64_t x = firstX; x < clipRight; x += w)
            VoDov::DrawGraphStretched(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w),
                                      static_cast<int>(y + h), graph, 1);
    // The caller's clip is put back, as later draws share it. The early returns above leave before
    // it is changed.
    VoDov::SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
}

// A skin of 3 x 3 cells around the box; nothing when the skin has no cells of
// a pixel or more (every position below divides by the cell size).
void DrawWindow(const PictureRecord& p, const Geometry& g, int32_t m) {
    if (p.patternGraphs.size() < 9 || p.cellWidth < 1 || p.cellHeight < 1) return;
    // A negative size or zoom can swap the box's edges; sorting them keeps the frame the right way
    // round.
    const double x1 = std::min(g.box[0], g.box[1]) * m, x2 = std::max(g.box[0], g.box[1]) * m;
    const double y1 = std::min(g.box[2], g.box[3]) * m, y2 = std::max(g.box[2], g.box[3]) * m;
    const double w = p.cellWidth * m, h = p.cellHeight * m;
    auto graph = [&p](int n) { return p.patternGraphs[static_cast<size_t>(n - 1)]; };
    auto cell = [&](int n, double a, double b, double c, double d) {
        VoDov::DrawGraphStretchedF(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                                   static_cast<float>(d), graph(n), 1);
    };
    // Edge and centre cells: stretched, or repeated in a tiled window.
    auto middle = [&](int n, double a, double b, double c, double d, bool acrossX, bool acrossY) {
        if (p.tileWindow)
            DrawTiledCell(graph(n), a, b, c, d, acrossX, acrossY, x1, y1, static_cast<int64_t>(w),
                          static_cast<int64_t>(h));
        else
            cell(n, a, b, c, d);
    };
    // Corners keep the skin's cell size, scaled only by the magnification, while edges and centre
    // fill what is left. A box from 0 to 100 with cells of 16 leaves 16 to 84 for cell 2. Cells
    // are numbered from 1, row by row.
    cell(1, x1, y1, x1 + w, y1 + h);
    cell(3, x2 - w, y1, x2, y1 + h);
    cell(7, x1, y2 - h, x1 + w, y2);
    cell(9, x2 - w, y2 - h, x2, y2);
    middle(4, x1, y1 + h, x1 + w, y2 - h, false, true);
    middle(6, x2 - w, y1 + h, x2, y2 - h, false, true);
    middle(2, x1 + w, y1, x2 - w, y1 + h, true, false);
    middle(5, x1 + w, y1 + h, x2 - w, y2 - h, true, true);
    middle(8, x1 + w, y2 - h, x2 - w, y2, true, false);
}

void DrawShape(const PictureRecord& p, const Geometry& g, int32_t m) {
    const int x1 = Px(g.box[0], m), x2 = Px(g.box[1], m), y1 = Px(g.box[2], m), y2 = Px(g.box[3], m);
    // Shapes are painted white and take their colour from the brightness that DrawPicture sets,
    // which lets the same code serve both colour passes.
    const uint32_t white = VoDov::MakeScreenColorValue(255, 255, 255);
    // Curves and triangles far larger than any screen are not drawn: their
    // outlines are walked point by point.
    const bool huge = std::abs(int64_t{x2} - x1) > 65536 || std::abs(int64_t{y2} - y1) > 65536;
    switch (p.shapeKind) {
    case 0: VoDov::DrawRectangle(x1, y1, x2, y2, white, p.shapeFilled == 1 ? 1 : 0); break;
    case 1:
        if (!huge) VoDov::DrawLineSegment(x1, y1, x2, y2, white, std::clamp(p.shapeFilled, 0, 255));
        break;
    case 2:
        if (huge) break;
        VoDov::DrawEllipse((x1 + x2) / 2, (y1 + y2) / 2, std::abs(x2 - x1) / 2, std::abs(y2 - y1) / 2, white,
                           p.shapeFilled, 1);
        break;
    case 3:
        if (huge) break;
        // The parameter picks the side the tip points to: 1 bottom, 2 left, 3 right, 4 top, for a
        // box whose edges are in order. Other values draw nothing.
        switch (p.shapeParam) {
        case 1: VoDov::DrawTriangleShape(x1, y1, x2, y1, (x1 + x2) / 2, y2, white, p.shapeFilled); break;
        case 2: VoDov::DrawTriangleShape(x2, y1, x2, y2, x1, (y1 + y2) / 2, white, p.shapeFilled); break;
        case 3: VoDov::DrawTriangleShape(x1, y1, x1, y2, x2, (y1 + y2) / 2, white, p.shapeFilled); break;
        case 4: VoDov::DrawTriangleShape(x1, y2, x2, y2, (x1 + x2) / 2, y1, white, p.shapeFilled); break;
        default: break;
        }
        break;
    case 4:
    case 5: {
        int32_t from[3], to[3];
        for (int i = 0; i < 3; ++i) {
            // Six decimal digits hold two colours, three channels each, from the highest digit
            // down. 900009 runs from (255, 0, 0) to (0, 0, 255): a digit is multiplied by 29, and
            // 9 * 29 = 261 is capped at 255.
            from[i] = std::min(p.shapeParam / static_cast<int32_t>(std::pow(10, 5 - i)) % 10 * 29, 255);
            to[i] = std::min(p.shapeParam / static_cast<int32_t>(std::pow(10, 2 - i)) % 10 * 29, 255);
        }
        const bool across = p.shapeKind == 4;
        // One strip is drawn per game pixel, so a gradient has the same steps at each
        // magnification. A span under one game pixel is dropped, which also keeps n from being a
        // zero divisor below.
        const int64_t n = (across ? std::llabs(int64_t{x2} - x1) : std::llabs(int64_t{y2} - y1)) / m;
        if (n < 1) break;
        // Only the strips inside the clip: a width from variables may be huge.
        Platform::RECT clip{};
        VoDov::GetDrawClipRect(&clip);
        const int start = across ? std::min(x1, x2) : std::min(y1, y2);
        // The extra strip on either side makes up for the integer division, so that strips cut by
        // the clip edge are still drawn.
        const int64_t low = std::max<int64_t>(0, ((across ? clip.left : clip.top) - int64_t{start}) / m - 1);
        const int64_t high = std::min<int64_t>(n, ((across ? clip.right : clip.bottom) - int64_t{start}) / m + 1);
        for (int64_t i = low; i < high; ++i) {
            int32_t c[3];
            // The first strip has exactly the start colour, and the last stops just short of the
            // end colour: from 255 to 0 over 100 strips, strip 99 gets 255 - 252 = 3.
            for (int k = 0; k < 3; ++k) c[k] = static_cast<int32_t>(from[k] - i * (from[k] - to[k]) / n);
            const uint32_t colour = VoDov::MakeScreenColorValue(c[0], c[1], c[2]);
            const int a = start + static_cast<int>(i) * m;
            if (across)
                VoDov::DrawRectangle(a, y1, a + m, y2, colour, 1);
            else
                VoDov::DrawRectangle(x1, a, x2, a + m, colour, 1);
        }
        break;
    }
    default: break;
    }
}

}  // namespace

// With draw false the record is brought up to date without touching the graphics core's draw
// state. Removed and blank records return at once and keep their last stored geometry.
void DrawPicture(PictureRecord& p, bool draw) {
    if (p.removed || p.blank) return;
    if (p.moveTotal < 1) p.moveTotal = 1;
    const int32_t r = std::max(p.moveRemaining, 0), t = p.moveTotal;
    if (p.erasing) {
        // An erased picture stays where it was heading: making both ends of the move equal freezes
        // position, zoom, angle and corners, while the move's counter goes on to drive the
        // fade-out.
        p.xFrom = p.x, p.yFrom = p.y, p.zoomXFrom = p.zoomX, p.zoomYFrom = p.zoomY, p.angleFrom = p.angle;
        for (int i = 0; i < 4; ++i) p.cornerXFrom[i] = p.cornerX[i], p.cornerYFrom[i] = p.cornerY[i];
    }
    const int32_t m = std::max(WindowMagnification, 1);

    // Effects.
    int32_t effect[3];
    EffectColour(p, effect);
    double offsetX = 0, offsetY = 0;
    ShiftOffset(p, offsetX, offsetY);
    const int32_t pointX = Now(p.zoomPointX, p.zoomPointXFrom, p.zoomPointRemaining, p.zoomPointTotal);
    const int32_t pointY = Now(p.zoomPointY, p.zoomPointYFrom, p.zoomPointRemaining, p.zoomPointTotal);
    const int32_t percent = Now(p.zoomPercent, p.zoomPercentFrom, p.zoomPointRemaining, p.zoomPointTotal);
    double zoomXTo = p.zoomX, zoomXFrom = p.zoomXFrom, zoomYTo = p.zoomY, zoomYFrom = p.zoomYFrom;
    if (p.scaleActive) {
        // The scale applies to both ends of the move, so a zoom in progress and the effect
        // combine. The swing below is added to the zoom percentages in the same way.
        const double sx = Now(p.scaleX, p.scaleXFrom, p.scaleRemaining, p.scaleTotal) / 100.0;
        const double sy = Now(p.scaleY, p.scaleYFrom, p.scaleRemaining, p.scaleTotal) / 100.0;
        zoomXTo *= sx, zoomXFrom *= sx, zoomYTo *= sy, zoomYFrom *= sy;
    }
    if (p.swingPeriod != 0 && p.swingCounter >= 0) {
        // The counter gives a triangle: nothing at twice the period, full at the period, nothing
        // at 0. A swing of 20 with period 10 and counter 15 has g = 5 and adds 10 percent. A
        // negative counter adds nothing.
        const int64_t g = p.swingPeriod - std::llabs(int64_t{p.swingCounter} - p.swingPeriod);
        // A counter and period far outside their range (from a save) make the
        // product exceed 64 bits: it is taken in 128, with the same quotient.
        const double ax = static_cast<double>(static_cast<__int128>(p.swingX) * g / p.swingPeriod);
        const double ay = static_cast<double>(static_cast<__int128>(p.swingY) * g / p.swingPeriod);
        zoomXTo += ax, zoomXFrom += ax, zoomYTo += ay, zoomYFrom += ay;
    }
    int64_t angleTo = p.angle, angleFrom = p.angleFrom, opacityTo = p.opacity, opacityFrom = p.opacityFrom;
    if (p.addActive) {
        const int32_t a = Now(p.angleAdd, p.angleAddFrom, p.angleAddRemaining, p.angleAddTotal);
        const int32_t o = Now(p.opacityAdd, p.opacityAddFrom, p.opacityAddRemaining, p.opacityAddTotal);
        angleTo += a, angleFrom += a, opacityTo += o, opacityFrom += o;
    }
    // Record angles are tenths of a degree, so 900 is a quarter turn; from here on the angle is in
    // radians. The sums before this are taken in 64 bits so that effect additions cannot overflow.
    const double zoomX = Between(zoomXTo, zoomXFrom, r, t), zoomY = Between(zoomYTo, zoomYFrom, r, t);
    const double angle = (p.erasing ? static_cast<double>(angleTo)
                                    : static_cast<double>(angleTo + (angleFrom - angleTo) * r / t)) *
                         kTenthDegree;
    double pivotX = 0, pivotY = 0;
    if (p.pivotActive) {
        const double ox = Now(p.pivotX, p.pivotXFrom, p.pivotRemaining, p.pivotTotal);
        const double oy = Now(p.pivotY, p.pivotYFrom, p.pivotRemaining, p.pivotTotal);
        // The pivot offset is zoomed and turned with the picture, then added to its position. At
        // angle 0 and zoom 200 an offset of (10, 5) moves it by (20, 10).
        pivotX = Truncate((ox * zoomX * std::cos(angle) - oy * zoomY * std::sin(angle)) / 100);
        pivotY = Truncate((ox * zoomX * std::sin(angle) + oy * zoomY * std::cos(angle)) / 100);
    }

    // Geometry, positions shifted by 10000 so that truncation floors.
    Geometry g;
    g.zoomX = zoomX, g.zoomY = zoomY, g.angle = angle;
    // Without the shift a position of -0.5 would be cut to 0; with it 9999.5 becomes 9999 and then
    // -1, so pictures move evenly across zero. It holds for positions above -10000.
    const double xTo = Truncate(p.x) + pivotX + 10000, xFrom = Truncate(p.xFrom) + pivotX + 10000;
    const double yTo = Truncate(p.y) + pivotY + 10000, yFrom = Truncate(p.yFrom) + pivotY + 10000;
    if (p.freeForm) {
        for (int i = 0; i < 4; ++i) {
            g.corner[i][0] = BetweenInt(Truncate(p.cornerX[i]), Truncate(p.cornerXFrom[i]), r, t) + pivotX;
            g.corner[i][1] = BetweenInt(Truncate(p.cornerY[i]), Truncate(p.cornerYFrom[i]), r, t) + pivotY;
        }
        const double cx = Truncate((g.corner[0][0] + g.corner[1][0] + g.corner[2][0] + g.corner[3][0]) / 4);
        const double cy = Truncate((g.corner[0][1] + g.corner[1][1] + g.corner[2][1] + g.corner[3][1]) / 4);
        // Each corner is turned about the average of the four and scaled afterwards, so the zoom
        // stretches along the screen's axes and not the picture's own. With the centre at 50 and
        // zoom 200, a corner at 0 goes to -50.
        for (auto& c : g.corner) {
            const double dx = c[0] - cx, dy = c[1] - cy;
            const double tx = Truncate(cx + dx * std::cos(angle) - dy * std::sin(angle));
            const double ty = Truncate(cy + dx * std::sin(angle) + dy * std::cos(angle));
            c[0] = Truncate(cx + (tx - cx) * zoomX / 100);
            c[1] = Truncate(cy + (ty - cy) * zoomY / 100);
        }
    } else {
        // Windows and shapes keep their size in the division fields, which hold the cell counts
        // for images. Images also have a starting cell size for the move.
        const bool sized = p.isWindow;
        const double w = sized ? p.divisionX : p.cellWidth, wFrom = sized ? p.divisionX : p.cellWidthFrom;
        const double h = sized ? p.divisionY : p.cellHeight, hFrom = sized ? p.divisionY : p.cellHeightFrom;
        // Each end of the move has its own anchor, size and zoom, so both top left corners are
        // found first and the move runs between those.
        const auto [ax, ay] = AnchorShift(p.anchor, w * zoomXTo / 100, h * zoomYTo / 100);
        const auto [fx, fy] = AnchorShift(p.anchorFrom, wFrom * zoomXFrom / 100, hFrom * zoomYFrom / 100);
        const double left = Truncate(Between(xTo - ax, xFrom - fx, r, t)) - 10000.0;
        const double top = Truncate(Between(yTo - ay, yFrom - fy, r, t)) - 10000.0;
        // The half pixel rounds the size of a top left anchored window to the nearest pixel
        // instead of cutting it: 33 at zoom 50 gives 17, not 16.
        const double e = sized && p.anchor == 0 ? 0.5 : 0;
        g.box[0] = left;
        g.box[1] = Truncate(left + static_cast<float>(zoomX) * w / 100 + e);
        g.box[2] = top;
        g.box[3] = Truncate(top + static_cast<float>(zoomY) * h / 100 + e);
        // Only images take the turning path. 3600 is a full circle, so a resting angle of 7200
        // still counts as upright and is drawn by plain stretching.
        g.rotated = !p.isString && !p.isWindow && (p.angle != p.angleFrom || p.angle % 3600 != 0);
        g.centreX = Truncate(Between(xTo - ax + w * zoomXTo / 200, xFrom - fx + wFrom * zoomXFrom / 200, r, t)) - 10000.0;
        g.centreY = Truncate(Between(yTo - ay + h * zoomYTo / 200, yFrom - fy + hFrom * zoomYFrom / 200, r, t)) - 10000.0;
    }

    // Map link.
    p.mapWrapX = p.mapWrapY = 0;
    if (p.onMap) {
        const double sx = CurrentMap.displayX / 4, sy = CurrentMap.displayY / 4;
        ShiftGeometry(g, -sx, -sy);
        WrapOnLoopingMap(p, g, m);
    }
    // Zoom about a point, then the shift and shake.
    auto about = [&](double v, int32_t c) {
        if (percent == 100 && p.zoomPercentFrom == 100 && p.zoomPercent == 100) return v;
        // A product past 64 bits lies far outside the int range the caller
        // clamps to: doubles give the same clamped result there.
        const int64_t from = static_cast<int64_t>(v), reach = from - c, factor = int64_t{percent} - 100;
        int64_t product;
        if (__builtin_mul_overflow(reach, factor, &product))
            return static_cast<double>(from) + static_cast<double>(reach) * static_cast<double>(factor) / 100;
        return static_cast<double>(from + product / 100);
    };
    for (int i = 0; i < 2; ++i) g.box[i] = Truncate(about(g.box[i], pointX) + offsetX);
    for (int i = 2; i < 4; ++i) g.box[i] = Truncate(about(g.box[i], pointY) + offsetY);
    for (auto& c : g.corner) c[0] = Truncate(about(c[0], pointX) + offsetX), c[1] = Truncate(about(c[1], pointY) + offsetY);
    g.centreX = Truncate(about(g.centreX, pointX) + offsetX);
    g.centreY = Truncate(about(g.centreY, pointY) + offsetY);
    if (p.freeForm) {
        // The record's corners run row by row; the stored outline swaps the last two so that it
        // goes round the picture. The box then becomes the rectangle enclosing all four corners.
        static constexpr int kOrder[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i) {
            p.drawnCorners[2 * i] = g.corner[kOrder[i]][0];
            p.drawnCorners[2 * i + 1] = g.corner[kOrder[i]][1];
        }
        g.box[0] = std::min({g.corner[0][0], g.corner[1][0], g.corner[2][0], g.corner[3][0]});
        g.box[1] = std::max({g.corner[0][0], g.corner[1][0], g.corner[2][0], g.corner[3][0]});
        g.box[2] = std::min({g.corner[0][1], g.corner[1][1], g.corner[2][1], g.corner[3][1]});
        g.box[3] = std::max({g.corner[0][1], g.corner[1][1], g.corner[2][1], g.corner[3][1]});
    }
    std::copy(std::begin(g.box), std::end(g.box), p.drawnBox);
    if (p.isString) {
        const double w = g.box[1] - g.box[0], h = g.box[3] - g.box[2];
        // The box's top left corner turned about the box's centre, in screen pixels: text is drawn
        // from this origin with the same angle, so it appears to turn about its middle. At angle 0
        // it is simply the box's corner.
        p.text.originX = static_cast<float>(
            (g.box[0] + w / 2 - w / 2 * std::cos(angle) + h / 2 * std::sin(angle)) * m);
        p.text.originY = static_cast<float>(
            (g.box[2] + h / 2 - w / 2 * std::sin(angle) - h / 2 * std::cos(angle)) * m);
    }

    // Cell and opacity.
    int32_t cell = -1;
    if (!p.isString && !p.isWindow) {
        // Cell numbers start at 1. A number past the end shows the last cell, so 12 on a sheet of
        // 8 shows cell 8; below 1, or with no cells at all, nothing is shown.
        int32_t n = p.animInterval > 0 ? p.animCurrent : p.pattern;
        n = std::min<int32_t>(n, static_cast<int32_t>(p.patternGraphs.size()));
        if (n < 1) return;
        cell = p.patternGraphs[static_cast<size_t>(n - 1)];
    }
    const int32_t opacity = static_cast<int32_t>(opacityTo + (opacityFrom - opacityTo) * r / t);
    if (opacity < 1) return;
    // Off-screen plain images are culled.
    if (!p.isString && !p.isWindow && !p.freeForm && !g.rotated) {
        const double w = ScreenWidth / m, h = ScreenHeight / m;
        if (std::min(g.box[0], g.box[1]) > w || std::min(g.box[2], g.box[3]) > h || std::max(g.box[0], g.box[1]) < 0 ||
            std::max(g.box[2], g.box[3]) < -10)
            return;
    }
    if (!draw) return;

    // Draw state.
    if (GameMaskScreen.maskScreenOn != 0) {
        // Any other mask mode leaves the mask setting as it was. The setting is not reset at the
        // end of this function, so it carries over to later draws.
        if (p.maskMode == 1) VoDov::SetMaskScreenEnabled(1);
        if (p.maskMode == 0 || p.maskMode == -1) VoDov::SetMaskScreenEnabled(0);
    }
    if (p.pointSampling == 1) VoDov::SetDrawSamplingMode(0);
    // An erased picture fades from its target opacity to nothing: 200 with 5 of 10 frames left
    // shows 100.
    const double blendOpacity = p.erasing ? static_cast<double>(opacityTo) * r / t
                                          : opacityTo + static_cast<double>(opacityFrom - opacityTo) * r / t;
    const int32_t shownOpacity = std::clamp(Truncate(blendOpacity), 0, 255);
    VoDov::SetDrawBlendState(BlendMode(p.blend), shownOpacity);
    const int32_t target[3] = {p.colourR, p.colourG, p.colourB}, from[3] = {p.colourRFrom, p.colourGFrom, p.colourBFrom};
    int32_t bright[3], extra[3];
    bool second = false;
    for (int i = 0; i < 3; ++i) {
        // Colours from a save or from variables may lie anywhere in the int
        // range: the sums are taken in 64 bits before they are clamped.
        const int64_t current = Truncate(Between(target[i], from[i], r, t));
        int64_t tone = 255;
        // For negative picture numbers in data above version 305, a screen tone of 0 or less
        // darkens the picture here: a tone of -55 gives 200, and a colour of 155 then becomes 200
        // * 155 / 255 = 121.
        if (p.number < 0 && DataVersion() > 305 && GameScreenState.toneCurrent[i] <= 0)
            tone = 255 + int64_t{GameScreenState.toneCurrent[i]};
        const int64_t colour = std::min<int64_t>(255 + current + effect[i], 255);
        bright[i] = static_cast<int32_t>(std::clamp<int64_t>(tone * colour / 255, 0, 255));
        // Brightness can only darken, so what lies above neutral goes into extra for the second
        // pass. A colour of 60 gives bright 255 and extra 60; a colour of -100 gives bright 155
        // and extra 0.
        extra[i] = static_cast<int32_t>(std::clamp<int64_t>(current + effect[i], 0, 255));
        // Both ends of the move are tested, not the current value, so the second pass does not
        // switch on or off partway through a move.
        second = second || int64_t{target[i]} + effect[i] >= 1 || int64_t{from[i]} + effect[i] >= 1;
    }
    auto pass = [&]() {
        if (p.isString) {
            DrawMessageText(p.text, true, p.erasing ? p.angle * kTenthDegree : angle, zoomX / 100, zoomY / 100);
        } else if (!p.isWindow) {
            DrawCell(p, g, cell, m, percent);
        } else if (p.shapeKind == -1) {
            DrawWindow(p, g, m);
        } else {
            DrawShape(p, g, m);
        }
    };
    VoDov::SetDrawBrightRGB(bright[0], bright[1], bright[2]);
    pass();
    if (second) {
        VoDov::SetDrawBrightRGB(extra[0], extra[1], extra[2]);
        // Mode 2 replaces the picture's own blend mode for this pass, while the opacity stays the
        // same so that the added colour fades with the picture.
        VoDov::SetDrawBlendState(2, shownOpacity);
        pass();
    }
    // Neutral state for whatever is drawn next; the sampling mode is restored under the same
    // condition that changed it.
    VoDov::SetDrawBlendState(0, 255);
    VoDov::SetDrawBrightRGB(255, 255, 255);
    if (p.pointSampling == 1) VoDov::SetDrawSamplingMode(UsualSamplingMode());
}
