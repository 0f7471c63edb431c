// Show, move and erase operations on one picture, its delayed commands and
// its per-frame update.
#include <algorithm>
#include <utility>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/map/Game_Map.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/MessageText.h"
#include "game/screen/PictureInternal.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/texts/MessageTable.h"

using PictureDetail::Between;
using PictureDetail::BetweenInt;
using PictureDetail::ReportPictureError;
using PictureDetail::Truncate;

namespace {

// The game's picture sampling setting (system value 123): 1 draws every
// picture shown from now on with point sampling, 0 in the frame's own mode.
int32_t PictureSamplingSetting() { return GameScreenState.pictureValue123 == 1 ? 1 : 0; }

// Maps a colour channel to an offset around 100: 100 gives 0, 150 gives 127 (127.5 with its
// fraction cut), 50 gives -127. The cut goes towards zero on both sides.
int32_t ColourOffset(int32_t channel) { return static_cast<int32_t>((channel - 100) * 2.55); }

// Unpacks a colour of eight bits per channel, red highest, into the three target offsets. When the
// keep flag is set the targets stay as they are. The start values are left to the caller, so the
// change can run over a move.
void ApplyColour(PictureRecord& p, int32_t colour) {
    if ((colour & kPictureKeepColour) != 0) return;
    p.colourR = ColourOffset(colour >> 16 & 255);
    p.colourG = ColourOffset(colour >> 8 & 255);
    p.colourB = ColourOffset(colour & 255);
}

// Where an anchor lies inside a w x h cell (halves by integer division).
std::pair<int32_t, int32_t> AnchorOffset(int32_t anchor, int32_t w, int32_t h) {
    switch (anchor) {
    // Integer halves: a cell 5 wide is centred at 2 here, at 2.5 in the floating-point variant
    // below.
    case 1: return {w / 2, h / 2};
    case 2: return {0, h};
    case 3: return {w, 0};
    case 4: return {w, h};
    case 5: return {w / 2, 0};
    case 6: return {w / 2, h};
    // A value outside 1-6 acts as top left.
    default: return {0, 0};
    }
}
// The same with halves in floating point.
std::pair<double, double> AnchorOffsetF(int32_t anchor, double w, double h) {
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

// Takes one frame step off a countdown. The subtraction is done in 64 bits so that a counter at
// the int minimum cannot overflow, and any negative result is stored as -1. Exactly 0 is kept, so
// callers test for a finished move with r < 1 and not with r == 0.
void CountDown(int32_t& remaining) {
    const int64_t r = int64_t{remaining} - FrameStep;
    remaining = r < 0 ? -1 : static_cast<int32_t>(r);
}

// The divisor of every interpolation here. A move of 0 frames counts as 1, so no division by zero
// can arise.
int32_t Total(const PictureRecord& p) { return std::max(p.moveTotal, 1); }

// Corner start values at the state shown with `remaining` frames left.
void BringCorners(PictureRecord& p, int32_t remaining) {
    for (int i = 0; i < 4; ++i) {
        // With no frames left the start value becomes the target. Otherwise it becomes the value
        // in between: target 100, start 0 and 5 of 20 frames left give 75. The old target is part
        // of that sum, so this has to run before new corner targets are stored.
        if (remaining < 1) {
            p.cornerXFrom[i] = p.cornerX[i];
            p.cornerYFrom[i] = p.cornerY[i];
        } else {
            p.cornerXFrom[i] = Truncate(Between(p.cornerX[i], p.cornerXFrom[i], remaining, Total(p)));
            p.cornerYFrom[i] = Truncate(Between(p.cornerY[i], p.cornerYFrom[i], remaining, Total(p)));
        }
    }
}

// A new move starts from the state shown now. Opacity keeps its start value
// while frames remain; at the end of a move a string picture starts from 0.
void RestartMove(PictureRecord& p, bool fromNothing) {
    // Steps the old move on first and then freezes what it shows. Callers must do this before they
    // write new targets or a new moveTotal, since both belong to the old move's formula. For
    // example x = 100, xFrom = 0, total 20 and 6 frames left become r = 5 with a step of 1, so the
    // new move starts at 75.
    CountDown(p.moveRemaining);
    const int32_t r = p.moveRemaining, t = Total(p);
    if (r < 1) {
        // At the end of a move the next one begins where the last one ended, at the targets.
        p.opacityFrom = fromNothing ? 0 : p.opacity;
        p.xFrom = p.x;
        p.yFrom = p.y;
        p.zoomXFrom = p.zoomX;
        p.zoomYFrom = p.zoomY;
        p.angleFrom = p.angle;
        p.colourRFrom = p.colourR;
        p.colourGFrom = p.colourG;
        p.colourBFrom = p.colourB;
    } else {
        // Positions are cut to whole numbers, while the zoom below keeps its fraction.
        p.xFrom = Truncate(Between(p.x, p.xFrom, r, t));
        p.yFrom = Truncate(Between(p.y, p.yFrom, r, t));
        p.zoomXFrom = Between(p.zoomX, p.zoomXFrom, r, t);
        p.zoomYFrom = Between(p.zoomY, p.zoomYFrom, r, t);
        p.angleFrom = BetweenInt(p.angle, p.angleFrom, r, t);
        p.colourRFrom = BetweenInt(p.colourR, p.colourRFrom, r, t);
        p.colourGFrom = BetweenInt(p.colourG, p.colourGFrom, r, t);
        p.colourBFrom = BetweenInt(p.colourB, p.colourBFrom, r, t);
    }
    // Uses the same r as the fields above, so corners and zoom are frozen at one moment.
    if (p.freeForm) BringCorners(p, r);
    p.anchorFrom = p.anchor;
}

// Adds the map's scroll to a map-linked position (a relative position of a
// picture already on the map is taken as it is); unlinking subtracts it from
// a relative one.
void MapLink(PictureRecord& p, bool onMap, bool relative, double* xs[], double* ys[], int n) {
    // Changes the caller's coordinates through pointers, so one point or four corners take the
    // same path. It also updates p.onMap, which must still hold the old state on entry.
    const double sx = CurrentMap.displayX / 4, sy = CurrentMap.displayY / 4;
    if (onMap) {
        // A relative offset is later added to the start position. If that is still a screen
        // position, adding the scroll here turns the sum into map coordinates: screen x 100,
        // offset 20 and scroll 80 give 200 on the map. A picture already on the map has the scroll
        // in its start position, and adding it again would count it twice.
        if (!(relative && p.onMap))
            for (int i = 0; i < n; ++i) *xs[i] += sx, *ys[i] += sy;
        p.onMap = true;
    } else if (p.onMap) {
        p.onMap = false;
        // The start position still contains the scroll, so the offset takes it out again. An
        // absolute position is already a screen position and needs no change.
        if (relative)
            for (int i = 0; i < n; ++i) *xs[i] -= sx, *ys[i] -= sy;
    }
}

// The division checks of image pictures; false when the picture is refused.
bool CheckShowDivisions(PictureRecord& p, int32_t& across, int32_t& down) {
    // Divisions below 1 are raised to 1 in the caller's variables, so the show goes on with at
    // least one cell. The message appears in test play and gives the values from before the
    // correction.
    if (across < 1 || down < 1) {
        if (TestPlayFlag)
            ShowErrorMessage(
                FormatMessageText("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d", p.number, across, down),
                GetMessageText("ディレイを使用していた場合は↓と位置が変わることがあります"),
                FormatCurrentEventLocation());
        across = std::max(across, 1);
        down = std::max(down, 1);
    }
    // Multiplied in 64 bits, because two large divisions can exceed an int. The limit itself is
    // refused: 100 x 100 is too many, 100 x 99 passes.
    const int64_t cells = int64_t{across} * down;
    if (cells >= 10000) {
        ReportPictureError(
            FormatMessageText("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d", p.number, across, down),
            GetMessageText("このピクチャは表示されません。分割数は1万個以内にしてください！"));
        p.removed = true;
        return false;
    }
    // Counts the cells about to be made on top of the graph handles in use, before anything is
    // loaded.
    if (cells + VoDov::GetGraphHandleCount() >= 32000) {
        ReportPictureError(GetMessageText("総スプライト数が32000を超えました！\u3000これ以上は正常に表示されません。"
                                          "表示中のピクチャや、ピクチャの分割数を減らしてください"),
                           "");
        p.removed = true;
        return false;
    }
    return true;
}

// False (with the message) when the pattern lies beyond the picture's cells.
bool CheckPattern(const PictureRecord& p) {
    // Cells count from 1, so a pattern equal to the number of cells is the last valid one. With no
    // cell list there is nothing to compare against.
    if (p.patternGraphs.empty() || p.pattern <= static_cast<int32_t>(p.patternGraphs.size())) return true;
    ReportPictureError(FormatMessageText("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)",
                                         p.number, p.pattern, static_cast<int32_t>(p.patternGraphs.size())),
                       GetMessageText("※ディレイが設定されていた場合は、↓の位置とは異なります"));
    return false;
}

// The first play doubles as a test: a result of -1 ends the matter. Otherwise the movie is rewound
// and started again, so that a graph already in use begins from time 0.
void StartSourceMovie(const PictureRecord& p) {
    const int playType = PictureDetail::MoviePlayType(p.movieLoop);
    if (PictureMovies.play(p.graph, playType) != -1) {
        PictureMovies.seek(p.graph, 0);
        PictureMovies.play(p.graph, playType);
    }
}

// Takes the new source name; a free-form picture showing a new file turns
// back into an ordinary one centred on its corners.
void TakeSourceName(PictureRecord& p, const std::string& shown, bool leaveFreeForm) {
    // Showing the same source again leaves its cache entry, its names and a free-form shape alone.
    if (shown == p.sourceName) return;
    // The old entry has to be queued before loadedName is overwritten, since the name is the key
    // handed to the queue.
    if (!p.loadedName.empty()) PictureDetail::QueueForRelease(p.loadedName, p.number);
    if (leaveFreeForm && p.freeForm) {
        p.freeForm = false;
        // The corners are frozen with the frames still left, so the centre taken below is that of
        // the shape as shown and not of its target.
        BringCorners(p, p.moveRemaining);
        double sx = 0, sy = 0;
        for (int i = 0; i < 4; ++i) sx += p.cornerXFrom[i], sy += p.cornerYFrom[i];
        // Target and start are set alike, so the restart that follows finds this position whatever
        // r is. Corners at x 0, 100, 0 and 100 give 50.
        p.x = p.xFrom = sx / 4;
        p.y = p.yFrom = sy / 4;
    }
    p.sourceName = shown;
    p.loadedName = p.sourceName;
    // The new source may still be waiting for release from an earlier use, so its name is taken
    // off the queue.
    PictureDetail::Unqueue(shown);
}

// The start of an image picture's anchor moves so that an anchor change
// keeps the picture where it is.
void ShiftForAnchor(PictureRecord& p, int32_t anchor) {
    // The picture's edge lies at the position minus the anchor offset times the zoom, and this sum
    // holds that edge still. For a cell 100 wide at zoom 200, going from top left to centre moves
    // xFrom by +100, and the new offset of 50 x 2 takes the same 100 off again. p.anchor must
    // still be the old anchor here.
    const auto [ox, oy] = AnchorOffset(p.anchor, p.cellWidth, p.cellHeight);
    const auto [nx, ny] = AnchorOffset(anchor, p.cellWidth, p.cellHeight);
    p.xFrom -= Truncate((int64_t{ox} - nx) * p.zoomXFrom / 100);
    p.yFrom -= Truncate((int64_t{oy} - ny) * p.zoomYFrom / 100);
}

// Stores new targets, each with its own value for "leave unchanged": kPictureKeep, 15 for the
// blend and the flag bit for the colour. The anchor has no such value and is always replaced. The
// two zooms are tested separately here, while the move commands change them as a pair.
void ApplyParameters(PictureRecord& p, int32_t pattern, int32_t opacity, int32_t blend, int32_t zoomX,
                     int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour) {
    if (pattern != kPictureKeep) p.pattern = pattern;
    if (opacity != kPictureKeep) p.opacity = opacity;
    if (blend != 15) p.blend = blend;
    if (zoomX != kPictureKeep) p.zoomX = zoomX;
    if (zoomY != kPictureKeep) p.zoomY = zoomY;
    if (angle != kPictureKeep) p.angle = angle;
    p.anchor = static_cast<int16_t>(anchor);
    ApplyColour(p, colour);
}

// A picture shown fresh starts at its targets, fading in from opacity 0.
void StartFresh(PictureRecord& p, double x, double y, int32_t colour) {
    p.angleFrom = p.angle;
    p.opacityFrom = 0;
    p.xFrom = x;
    p.yFrom = y;
    p.zoomXFrom = p.zoomX;
    p.zoomYFrom = p.zoomY;
    p.anchorFrom = p.anchor;
    // With a kept colour the start offsets stay as RestartMove left them.
    if ((colour & kPictureKeepColour) == 0) {
        p.colourRFrom = p.colourR;
        p.colourGFrom = p.colourG;
        p.colourBFrom = p.colourB;
    }
}

// Takes the cell size of a string picture from its laid-out text. A show sets the start size as
// well, so the size does not run; a move leaves the start size alone.
void MeasureString(PictureRecord& p, bool withFrom) {
    int32_t w = 0, h = 0;
    MeasureMessageText(p.text, w, h);
    p.cellWidth = w;
    p.cellHeight = h;
    if (withFrom) {
        p.cellWidthFrom = w;
        p.cellHeightFrom = h;
    }
}

}  // namespace

// Shows an image or, with kind 4, a window. The order matters: the old graph is noted, the new
// source loaded, the old move frozen, the new targets written and the new frame count stored last.
// A picture that had a graph runs from its shown state to the new one; one without a graph goes
// through StartFresh and fades in.
void ShowPicture(PictureRecord& p, int32_t across, int32_t down, int32_t x, int32_t y, int32_t pattern,
                 int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                 int32_t anchor, int32_t colour, int32_t delay, int32_t relative, int32_t kind,
                 const std::string& sourceName) {
    if (delay >= 1) {
        // The layout must match what RunQueued reads back: delay, code, then the arguments from
        // index 2, here 16 numbers. Every queued command adds one text as well, so both lists
        // share their indexes.
        p.queuedCommands.push_back({delay, kind == 4 ? 4 : 0, across, down, x, y, pattern, opacity, blendWord, frames,
                                    zoomX, zoomY, angle, anchor, colour, relative != 0 ? 1 : 0});
        p.queuedTexts.push_back(sourceName);
        return;
    }
    p.erasing = p.removed = p.blank = false;
    p.isString = false;
    p.isWindow = kind == 4;
    p.shapeFilled = 1;
    p.captureSource = -1;
    p.cutEnabled = 0;
    // Comes before previousGraph is noted below, so that the source's own graph is noted and not a
    // filtered copy.
    p.ReleaseGraphics();
    p.pointSampling = PictureSamplingSetting();
    // A window's divisions are its size in pixels, so the limits on cells do not apply to it.
    if (!p.isWindow && !CheckShowDivisions(p, across, down)) return;

    double px = x, py = y;
    double* xs[] = {&px};
    double* ys[] = {&py};
    // The blend word packs several settings: the low four bits are the blend, 256 links to the map
    // and 512 sets tileWindow. 257 thus means blend 1 on the map.
    MapLink(p, (blendWord & 256) != 0, relative != 0, xs, ys, 1);
    p.tileWindow = (blendWord & 512) != 0;

    // Decides further down whether this show continues a visible picture or starts a fresh one.
    p.previousGraph = p.graph;
    std::string shown;
    if (!PictureDetail::LoadShownSource(p, across, down, sourceName, p.isWindow, across, down, shown)) {
        p.removed = true;
        return;
    }
    StartSourceMovie(p);
    TakeSourceName(p, shown, true);

    // Must follow TakeSourceName, which may just have replaced the position of a former free-form
    // picture, and must precede the new targets.
    RestartMove(p, false);
    // A relative position counts from where the picture is shown now, not from the target of the
    // interrupted move.
    p.x = px + (relative != 0 ? p.xFrom : 0);
    p.y = py + (relative != 0 ? p.yFrom : 0);
    // Placed after the relative targets, so the shift does not enter them, and before
    // ApplyParameters, which overwrites the old anchor.
    if (p.previousGraph != 0) ShiftForAnchor(p, anchor);
    ApplyParameters(p, pattern, opacity, blendWord & 15, zoomX, zoomY, angle, anchor, colour);
    // Start and target size are equal, so a change of source does not stretch over the move.
    p.cellWidthFrom = p.cellWidth;
    p.cellHeightFrom = p.cellHeight;
    if (p.previousGraph != 0)
        p.anchorFrom = p.anchor;
    else
        StartFresh(p, px, py, colour);
    if (!p.isWindow && !CheckPattern(p)) return;
    p.mapWrapX = p.mapWrapY = 0;
    // Stored last because RestartMove needed the old counts. With 0 frames the targets hold at
    // once.
    p.moveRemaining = p.moveTotal = frames;
}

// Shows an image stretched over four corners. It takes the same steps as ShowPicture, but the
// position lives in the corners, and freeForm is set once everything has been accepted.
void ShowPictureEx(PictureRecord& p, int32_t across, int32_t down, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t pattern, int32_t opacity,
                   int32_t blendWord, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                   int32_t colour, int32_t delay, int32_t relative, int32_t kind, const std::string& sourceName) {
    (void)kind;
    if (delay >= 1) {
        // 22 numbers: the eight corner coordinates stand at indexes 4 to 11, and the rest follows
        // in parameter order.
        p.queuedCommands.push_back({delay, 5, across, down, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity,
                                    blendWord, frames, zoomX, zoomY, angle, anchor, colour, relative != 0 ? 1 : 0});
        p.queuedTexts.push_back(sourceName);
        return;
    }
    p.erasing = p.removed = p.blank = false;
    p.isString = p.isWindow = false;
    p.shapeKind = -1;
    p.captureSource = -1;
    p.cutEnabled = 0;
    p.pointSampling = PictureSamplingSetting();
    if (!p.freeForm) {
        // The corners start from the box the picture was last drawn in.
        const double l = p.drawnBox[0], r = p.drawnBox[1], t = p.drawnBox[2], b = p.drawnBox[3];
        // The box is stored as left, right, top, bottom, while corners run top left, top right,
        // bottom left, bottom right.
        const double cx[4] = {l, r, l, r}, cy[4] = {t, t, b, b};
        for (int i = 0; i < 4; ++i) {
            // Start and target are set alike, so the later restart keeps the box whatever is left
            // of the old move.
            p.cornerX[i] = p.cornerXFrom[i] = cx[i];
            p.cornerY[i] = p.cornerYFrom[i] = cy[i];
        }
    }
    if (!CheckShowDivisions(p, across, down)) return;

    double cx[4] = {double(x1), double(x2), double(x3), double(x4)};
    double cy[4] = {double(y1), double(y2), double(y3), double(y4)};
    double* xs[] = {&cx[0], &cx[1], &cx[2], &cx[3]};
    double* ys[] = {&cy[0], &cy[1], &cy[2], &cy[3]};
    // All four corners get the same scroll, so the shape is kept.
    MapLink(p, (blendWord & 256) != 0, relative != 0, xs, ys, 4);

    p.previousGraph = p.graph;
    p.ReleaseGraphics();
    std::string shown;
    if (!PictureDetail::LoadShownSource(p, across, down, sourceName, false, across, down, shown)) {
        p.removed = true;
        return;
    }
    StartSourceMovie(p);
    TakeSourceName(p, shown, false);

    const bool wasFree = p.freeForm;
    p.freeForm = true;  // the restart brings the corners along
    RestartMove(p, false);
    // The earlier mode stays in force until the pattern has been checked, so a refused pattern
    // leaves an ordinary picture ordinary.
    p.freeForm = wasFree;
    for (int i = 0; i < 4; ++i) {
        // Relative corners are offsets, each from its own corner as shown now.
        p.cornerX[i] = cx[i] + (relative != 0 ? p.cornerXFrom[i] : 0);
        p.cornerY[i] = cy[i] + (relative != 0 ? p.cornerYFrom[i] : 0);
    }
    if (p.previousGraph != 0) ShiftForAnchor(p, anchor);
    ApplyParameters(p, pattern, opacity, blendWord & 15, zoomX, zoomY, angle, anchor, colour);
    p.cellWidthFrom = p.cellWidth;
    p.cellHeightFrom = p.cellHeight;
    if (p.previousGraph != 0) {
        p.anchorFrom = p.anchor;
    } else {
        StartFresh(p, p.x, p.y, colour);
        // Replaces the start angle StartFresh has just set: with the keep value it is 0, whatever
        // p.angle still holds.
        p.angleFrom = angle == kPictureKeep ? 0 : angle;
        for (int i = 0; i < 4; ++i) {
            // A fresh picture has no earlier shape to count from, so the given points are taken as
            // they are, even for a relative show.
            p.cornerX[i] = p.cornerXFrom[i] = cx[i];
            p.cornerY[i] = p.cornerYFrom[i] = cy[i];
        }
    }
    if (!CheckPattern(p)) return;
    p.freeForm = true;
    p.mapWrapX = p.mapWrapY = 0;
    p.moveRemaining = p.moveTotal = frames;
}

// Shows a text as the picture. Any image it held is given up first, and unlike an image show it
// goes through StartFresh each time, so a text that replaces another also fades in from opacity 0.
void ShowStringPicture(PictureRecord& p, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blendWord,
                       int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour,
                       int32_t delay, int32_t relative, const std::string& text) {
    if (delay >= 1) {
        p.queuedCommands.push_back({delay, 1, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle, anchor,
                                    colour, relative != 0 ? 1 : 0});
        p.queuedTexts.push_back(text);
        return;
    }
    p.erasing = p.removed = p.blank = false;
    p.isString = true;
    p.isWindow = false;
    p.shapeKind = -1;
    p.shapeFilled = 1;
    // Has to run before the graph is cleared below, because it puts the source's graphs back into
    // the record.
    p.ReleaseGraphics();
    p.captureSource = -1;
    p.cutEnabled = 0;
    p.pointSampling = PictureSamplingSetting();

    double px = x, py = y;
    double* xs[] = {&px};
    double* ys[] = {&py};
    MapLink(p, (blendWord & 256) != 0, relative != 0, xs, ys, 1);

    p.text.showAll = false;
    p.text.text = text;
    p.text.layoutKey.clear();
    p.text.pointSampling = p.pointSampling;
    if (!p.loadedName.empty()) PictureDetail::QueueForRelease(p.loadedName, -1);
    p.loadedName.clear();
    p.sourceName.clear();
    // With the graph at 0, a later image show on this record finds no previous graph and treats
    // the picture as fresh.
    p.graph = p.previousGraph = 0;

    RestartMove(p, true);
    // Reads the shown position from RestartMove, so it must stand before StartFresh overwrites
    // xFrom and yFrom.
    p.x = px + (relative != 0 ? p.xFrom : 0);
    p.y = py + (relative != 0 ? p.yFrom : 0);
    ApplyParameters(p, pattern, opacity, blendWord & 15, zoomX, zoomY, angle, anchor, colour);
    StartFresh(p, px, py, colour);
    p.moveRemaining = p.moveTotal = frames;
    // The text's origin is the start position, valid only after StartFresh has set it.
    p.text.originX = static_cast<float>(p.xFrom);
    p.text.originY = static_cast<float>(p.yFrom);
    p.text.speed = GameScreenState.systemValue11;
    MeasureString(p, true);
    p.mapWrapX = p.mapWrapY = 0;
}

// Starts a move of whatever the picture shows. It freezes the running state itself instead of
// using RestartMove, since here the opacity too is taken at its value in between. The link to the
// map stays as it is, so x and y are in the coordinates the picture already uses.
void MovePicture(PictureRecord& p, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                 int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay,
                 int32_t relative) {
    if (delay >= 1) {
        p.queuedCommands.push_back(
            {delay, 2, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, relative != 0 ? 1 : 0});
        // An empty text keeps the list of texts in step with the commands.
        p.queuedTexts.emplace_back();
        return;
    }
    CountDown(p.moveRemaining);
    const int32_t r = p.moveRemaining, t = Total(p);
    if (!p.freeForm) {
        if (r >= 1) {
            p.xFrom = Truncate(Between(p.x, p.xFrom, r, t));
            p.yFrom = Truncate(Between(p.y, p.yFrom, r, t));
            p.opacityFrom = BetweenInt(p.opacity, p.opacityFrom, r, t);
        } else {
            p.xFrom = p.x;
            p.yFrom = p.y;
            p.opacityFrom = p.opacity;
        }
    } else if (r < 1) {
        // A free-form picture in mid-move keeps its start opacity. Its place is in the corners,
        // which are brought along further down.
        p.opacityFrom = p.opacity;
        p.xFrom = p.x;
        p.yFrom = p.y;
    }
    if (r >= 1) {
        p.angleFrom = BetweenInt(p.angle, p.angleFrom, r, t);
        p.zoomXFrom = Between(p.zoomX, p.zoomXFrom, r, t);
        p.zoomYFrom = Between(p.zoomY, p.zoomYFrom, r, t);
        p.colourRFrom = BetweenInt(p.colourR, p.colourRFrom, r, t);
        p.colourGFrom = BetweenInt(p.colourG, p.colourGFrom, r, t);
        p.colourBFrom = BetweenInt(p.colourB, p.colourBFrom, r, t);
    } else {
        p.angleFrom = p.angle;
        p.zoomXFrom = p.zoomX;
        p.zoomYFrom = p.zoomY;
        p.colourRFrom = p.colourR;
        p.colourGFrom = p.colourG;
        p.colourBFrom = p.colourB;
    }
    p.anchorFrom = p.anchor;
    if (!p.freeForm) {
        p.x = x + (relative != 0 ? p.xFrom : 0);
        p.y = y + (relative != 0 ? p.yFrom : 0);
    } else {
        // Freezes the corners before their targets change below.
        BringCorners(p, r);
        if (relative != 0) {
            for (int i = 0; i < 4; ++i) p.cornerX[i] = p.cornerXFrom[i] + x, p.cornerY[i] = p.cornerYFrom[i] + y;
        } else {
            // The shape moves as a whole: its centre lands on (x, y).
            double sx = 0, sy = 0;
            for (int i = 0; i < 4; ++i) sx += p.cornerXFrom[i], sy += p.cornerYFrom[i];
            // Corners at x 0, 100, 0 and 100 have their centre at 50; a move to x = 300 adds 250
            // to each, giving 250 and 350. One distance for all four keeps the shape unchanged.
            const double dx = x - Truncate(sx * 0.25), dy = y - Truncate(sy * 0.25);
            for (int i = 0; i < 4; ++i) p.cornerX[i] = p.cornerXFrom[i] + dx, p.cornerY[i] = p.cornerYFrom[i] + dy;
        }
    }
    if (pattern != kPictureKeep) p.pattern = pattern;
    if (opacity != kPictureKeep) p.opacity = opacity;
    if (blend != 15) p.blend = blend;
    // Both zooms must be given: a keep value in either one leaves the pair unchanged.
    if (zoomX != kPictureKeep && zoomY != kPictureKeep) p.zoomX = zoomX, p.zoomY = zoomY;
    if (angle != kPictureKeep) p.angle = angle;
    ApplyColour(p, colour);
    // The text is measured again for the new cell size. Texts and windows have no cells, so their
    // pattern number is not checked.
    if (p.isString)
        MeasureString(p, false);
    else if (!p.isWindow && !CheckPattern(p))
        return;
    p.moveRemaining = p.moveTotal = frames;
}

// Moves the four corners separately, turning an ordinary picture into a free-form one on the way.
// Texts and windows cannot be stretched like this and take an ordinary move to the first corner.
void MovePictureEx(PictureRecord& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                   int32_t x4, int32_t y4, int32_t pattern, int32_t opacity, int32_t blend, int32_t frames,
                   int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay, int32_t relative) {
    if (delay >= 1) {
        p.queuedCommands.push_back({delay, 6, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity, blend, frames, zoomX,
                                    zoomY, angle, colour, relative != 0 ? 1 : 0});
        p.queuedTexts.emplace_back();
        return;
    }
    if (p.isString || p.isWindow) {
        // Passes delay 0, as any delay has been served by now.
        MovePicture(p, x1, y1, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, 0, relative);
        return;
    }
    if (!p.freeForm) {
        // The corners start as the box the picture covers now.
        const int32_t r = std::max(p.moveRemaining, 0), t = Total(p);
        // r is held at 0 or above: after a finished move it is -1, which would carry the value
        // past the target, x = 100 from 0 in 20 frames to 105.
        const double cx = Between(p.x, p.xFrom, r, t), cy = Between(p.y, p.yFrom, r, t);
        const double zx = Between(p.zoomX, p.zoomXFrom, r, t), zy = Between(p.zoomY, p.zoomYFrom, r, t);
        const auto [h, v] = AnchorOffsetF(p.anchor, p.cellWidth, p.cellHeight);
        // Half a pixel makes the cut below round the right and bottom edges: a left edge of 10
        // plus 33 pixels at zoom 50 is 26.5, which gives 27 instead of 26.
        const double e = WindowMagnification == 1 ? 0.5 : 0;
        const double left = Truncate(cx - h * zx / 100), top = Truncate(cy - v * zy / 100);
        const double right = Truncate(cx - h * zx / 100 + p.cellWidth * zx / 100 + e);
        const double bottom = Truncate(cy - v * zy / 100 + p.cellHeight * zy / 100 + e);
        p.drawnBox[0] = left, p.drawnBox[1] = right, p.drawnBox[2] = top, p.drawnBox[3] = bottom;
        const double bx[4] = {left, right, left, right}, by[4] = {top, top, bottom, bottom};
        for (int i = 0; i < 4; ++i) {
            // Equal start and target let BringCorners below return this box for any r.
            p.cornerX[i] = p.cornerXFrom[i] = bx[i];
            p.cornerY[i] = p.cornerYFrom[i] = by[i];
        }
    }
    // Counted down after the box was worked out, which needs the frames left as last shown.
    CountDown(p.moveRemaining);
    const int32_t r = p.moveRemaining, t = Total(p);
    BringCorners(p, r);
    if (r >= 1) {
        p.angleFrom = BetweenInt(p.angle, p.angleFrom, r, t);
        p.zoomXFrom = Between(p.zoomX, p.zoomXFrom, r, t);
        p.zoomYFrom = Between(p.zoomY, p.zoomYFrom, r, t);
        p.colourRFrom = BetweenInt(p.colourR, p.colourRFrom, r, t);
        p.colourGFrom = BetweenInt(p.colourG, p.colourGFrom, r, t);
        p.colourBFrom = BetweenInt(p.colourB, p.colourBFrom, r, t);
    } else {
        // In mid-move the start opacity is kept, as in RestartMove.
        p.opacityFrom = p.opacity;
        p.angleFrom = p.angle;
        p.zoomXFrom = p.zoomX;
        p.zoomYFrom = p.zoomY;
        p.colourRFrom = p.colourR;
        p.colourGFrom = p.colourG;
        p.colourBFrom = p.colourB;
    }
    p.anchorFrom = p.anchor;
    const int32_t cx[4] = {x1, x2, x3, x4}, cy[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i) {
        p.cornerX[i] = cx[i] + (relative != 0 ? p.cornerXFrom[i] : 0);
        p.cornerY[i] = cy[i] + (relative != 0 ? p.cornerYFrom[i] : 0);
    }
    if (pattern != kPictureKeep) p.pattern = pattern;
    if (opacity != kPictureKeep) p.opacity = opacity;
    if (blend != 15) p.blend = blend;
    if (zoomX != kPictureKeep && zoomY != kPictureKeep) p.zoomX = zoomX, p.zoomY = zoomY;
    if (angle != kPictureKeep) p.angle = angle;
    ApplyColour(p, colour);
    if (!CheckPattern(p)) return;
    p.moveRemaining = p.moveTotal = frames;
    // Set after the pattern check, so a refused pattern does not change the picture's mode.
    p.freeForm = true;
}

// Starts the erase fade, or discards the picture at once when frames is below 1. With a fade,
// ProcessPictureQueue completes the job through RegisterPictureFile when the frames run out.
void ErasePicture(PictureRecord& p, int32_t frames, int32_t delay, int32_t colour) {
    if (delay >= 1) {
        p.queuedCommands.push_back({delay, 3, frames, colour});
        p.queuedTexts.emplace_back();
        return;
    }
    // A second erase during the fade is ignored, so repeated commands do not start it again.
    if (p.erasing) return;
    p.moveRemaining = p.moveTotal = frames;
    // The colour runs from the last target, not from a value in between.
    p.colourRFrom = p.colourR;
    p.colourGFrom = p.colourG;
    p.colourBFrom = p.colourB;
    ApplyColour(p, colour);
    p.erasing = true;
    if (frames < 1) {
        // Its file is released like that of any discarded picture, so that
        // pictures erased at once do not keep their files cached.
        if (!p.loadedName.empty()) PictureDetail::QueueForRelease(p.loadedName, p.number);
        // Before the graph is zeroed, since the release puts the source's graphs back.
        p.ReleaseGraphics();
        p.removed = true;
        p.graph = p.previousGraph = 0;
    }
}

// Finishes an erased picture: its file goes to the release queue, filtered copies are dropped and
// the record is marked blank, so it is not drawn. The removed mark also keeps ProcessPictureQueue
// from doing this again on the next frame.
void RegisterPictureFile(PictureRecord& p) {
    if (!p.loadedName.empty()) PictureDetail::QueueForRelease(p.loadedName, p.number);
    p.ReleaseGraphics();
    p.removed = true;
    p.blank = true;
    p.graph = p.previousGraph = 0;
}

namespace {

// Turns a queued command back into the call that stored it. The delay is passed as 0, otherwise
// the command would queue itself again. The caller guarantees at least two numbers, so the code at
// index 1 can be read.
void RunQueued(PictureRecord& p, const std::vector<int32_t>& c, const std::string& text) {
    const auto a = [&c](size_t i) { return c[i]; };
    switch (c[1]) {
    case 0:
    case 4:
        // Each case checks the length its own push_back produces, here 16, so a shorter command is
        // dropped before a missing argument is read.
        if (c.size() < 16) return;
        ShowPicture(p, a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), a(10), a(11), a(12), a(13), a(14), 0, a(15),
                    c[1], text);
        return;
    case 1:
        if (c.size() < 14) return;
        ShowStringPicture(p, a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), a(10), a(11), a(12), 0, a(13), text);
        return;
    case 2:
        if (c.size() < 13) return;
        MovePicture(p, a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), a(10), a(11), 0, a(12));
        return;
    case 3:
        if (c.size() < 4) return;
        ErasePicture(p, a(2), 0, a(3));
        return;
    case 5:
        if (c.size() < 22) return;
        ShowPictureEx(p, a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), a(10), a(11), a(12), a(13), a(14), a(15),
                      a(16), a(17), a(18), a(19), a(20), 0, a(21), 5, text);
        return;
    case 6:
        if (c.size() < 19) return;
        MovePictureEx(p, a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), a(10), a(11), a(12), a(13), a(14), a(15),
                      a(16), a(17), 0, a(18));
        return;
    default: return;
    }
}

int32_t MovieVolumeOf(int32_t percent) {
    // The picture's percentage is scaled by the master volume first: 50 with a master of 80 passes
    // 40 on. The product is taken in 64 bits.
    return PictureDetail::CubedMovieVolume(int64_t{percent} * GameScreenState.bgmMasterVolume / 100);
}

// Counts a timed effect down; at 0 its start value takes its target.
void Settle(int32_t& remaining, std::initializer_list<std::pair<int32_t*, int32_t*>> fromTo) {
    // A counter already at 0 is left alone, so the start values are settled once, in the frame
    // that reaches 0.
    if (remaining < 1) return;
    if (--remaining == 0)
        for (auto [from, to] : fromTo) *from = *to;
}

// A frame counter one frame on, its new value taken in 64 bits: a counter
// read from a save may sit at the int minimum, where it stays (the value one
// below lies past every bound the caller tests it against).
int64_t FrameOn(int32_t& counter) {
    const int64_t next = int64_t{counter} - 1;
    counter = static_cast<int32_t>(std::max<int64_t>(next, INT32_MIN));
    return next;
}

}  // namespace

// Advances the picture by one frame. Commands that are due run first, so the effects and the move
// they change are already counted in the same call. The move or erase fade comes last, so a
// picture whose fade ends here is released after all other steps. Delays, texts and the move
// advance by FrameStep; the effect counters go by 1 per call.
void ProcessPictureQueue(PictureRecord& p) {
    // 1. Delayed commands that fall due run; the rest come one step nearer.
    for (size_t i = 0; i < p.queuedCommands.size();) {
        // The delay is tested before it is reduced: with a step of 1, a delay of 1 waits through
        // this call and runs in the next. An entry of fewer than two numbers falls through and is
        // removed.
        if (p.queuedCommands[i].size() >= 2 && p.queuedCommands[i][0] >= 1) {
            p.queuedCommands[i][0] -= FrameStep;
            ++i;
            continue;
        }
        // Taken out of the lists before the erase, which would leave a reference into them
        // dangling.
        const std::vector<int32_t> command = std::move(p.queuedCommands[i]);
        const std::string text = i < p.queuedTexts.size() ? std::move(p.queuedTexts[i]) : std::string();
        // i is not advanced, as the next entry moves into its place. Commands due together thus
        // run in the order they were queued.
        p.queuedCommands.erase(p.queuedCommands.begin() + static_cast<std::ptrdiff_t>(i));
        // The list of texts may be shorter than that of the commands; a missing text counts as
        // empty.
        if (i < p.queuedTexts.size()) p.queuedTexts.erase(p.queuedTexts.begin() + static_cast<std::ptrdiff_t>(i));
        if (command.size() >= 2) RunQueued(p, command, text);
    }
    // 2. A string picture reveals its text unless it waits.
    if (p.isString) {
        TextContext& t = p.text;
        t.shownBefore = t.shown;
        // At speed 30 and a step of 1 the count grows by 1 per call. The cap keeps it bounded once
        // the text is complete.
        if (!t.keyWaitPending && t.waitFrames < 1)
            t.shown = std::min(t.shown + FrameStep * t.speed / 30.0, 50000000.0);
        // Reduced after the test above, so the call that uses up the wait reveals nothing yet.
        if (t.waitFrames > 0) t.waitFrames -= FrameStep;
    }
    // 3. Effect counters.
    for (int32_t* counter : {&p.flashRemaining, &p.pulseRemaining, &p.toneRemaining, &p.shiftRemaining})
        if (*counter > 0) --*counter;
    // 4. Shake: a count of 100000 or more never ends.
    if (p.shakeCount > 0 && FrameOn(p.shakeCounter) < 1) {
        // An endless shake goes 100000, 100001, 100000 and so on: it changes between even and odd
        // like a finite count, but never falls below the limit.
        if (p.shakeCount >= 100000)
            p.shakeCount += p.shakeCount % 2 == 0 ? 1 : -1;
        else
            --p.shakeCount;
        // Twice the period, held to the int range.
        p.shakeCounter = static_cast<int32_t>(std::clamp<int64_t>(int64_t{p.shakePeriod} * 2, INT32_MIN, INT32_MAX));
    }
    // 5. Zoom about a point.
    if (p.zoomPointRemaining > 0 && --p.zoomPointRemaining < 1) p.zoomPercentFrom = p.zoomPercent;
    // 6. Blink.
    if (p.blinkPeriod > 0) {
        // Mode 0 runs through two periods, mode 1 through one: period 10 counts 0-19 or 0-9. Any
        // other mode gives 0, which leaves the counter alone and avoids a remainder by zero.
        const int64_t cycle = p.blinkMode == 0 ? int64_t{p.blinkPeriod} * 2 : p.blinkMode == 1 ? p.blinkPeriod : 0;
        if (cycle > 0) p.blinkCounter = static_cast<int32_t>((int64_t{p.blinkCounter} + 1) % cycle);
    }
    // 7. Swing.
    if (p.swingPeriod > 0 && FrameOn(p.swingCounter) <= -int64_t{p.swingPause})
        p.swingCounter = static_cast<int32_t>(std::min<int64_t>(int64_t{p.swingPeriod} * 2, INT32_MAX));
    // 8. Pattern animation.
    if (p.animInterval > 0 && FrameOn(p.animCounter) == 0) {
        p.animCounter = p.animInterval;
        // The step points from the first cell to the last, so an animation can also run backwards.
        // It is 0 when both are the same.
        const int32_t s = p.animLast > p.animFirst ? 1 : p.animLast < p.animFirst ? -1 : 0;
        switch (p.animMode) {
        case 0:
            if (p.animCurrent == p.animLast) {
                // An interval of 0 switches the animation off. The last cell stays for a full
                // interval before that happens.
                p.animInterval = 0;
            } else {
                p.animCurrent += s;
                p.pattern = p.animCurrent;
            }
            break;
        // Starts over after the last cell: 1, 2, 3, 1. Unlike mode 0, this and the modes below
        // advance animCurrent without writing p.pattern.
        case 1: p.animCurrent = p.animCurrent == p.animLast ? p.animFirst : p.animCurrent + s; break;
        case 2:
            if (p.animCurrent == p.animLast) {
                // Back and forth, with the sign of the mode holding the direction. It steps away
                // from the end at once, so end cells are not doubled: 1, 2, 3, 2, 1, 2.
                p.animMode = -2;
                p.animCurrent -= s;
            } else {
                p.animCurrent += s;
            }
            break;
        case -2:
            if (p.animCurrent == p.animFirst) {
                p.animMode = 2;
                p.animCurrent += s;
            } else {
                p.animCurrent -= s;
            }
            break;
        default: break;
        }
    }
    // 9-11. Offset, extra zoom, extra angle and opacity.
    p.pivotActive = true;
    // At rest the offset counts as active only while it is not zero. During a run it stays active
    // whatever the values, including the call in which the run ends.
    if (p.pivotRemaining < 1)
        p.pivotActive = !(p.pivotX == 0 && p.pivotY == 0);
    else
        Settle(p.pivotRemaining, {{&p.pivotXFrom, &p.pivotX}, {&p.pivotYFrom, &p.pivotY}});
    p.scaleActive = true;
    // The same for the extra zoom, whose neutral value is 100.
    if (p.scaleRemaining < 1)
        p.scaleActive = !(p.scaleX == 100 && p.scaleY == 100);
    else
        Settle(p.scaleRemaining, {{&p.scaleXFrom, &p.scaleX}, {&p.scaleYFrom, &p.scaleY}});
    p.addActive = true;
    Settle(p.angleAddRemaining, {{&p.angleAddFrom, &p.angleAdd}});
    Settle(p.opacityAddRemaining, {{&p.opacityAddFrom, &p.opacityAdd}});
    // Angle and opacity share one flag, so both must have stopped at zero before it is cleared.
    if (p.angleAddRemaining == 0 && p.opacityAddRemaining == 0 && p.angleAdd == 0 && p.opacityAdd == 0)
        p.addActive = false;
    // 12. Movie state restored from a save or a reload.
    if (p.movieStatePending == 1) {
        // Cleared first, so the state is applied once.
        p.movieStatePending = 0;
        PictureMovies.seek(p.graph, p.movieTime);
        // The speed is stored in percent: 100 becomes 1.0.
        PictureMovies.setSpeed(p.graph, p.movieSpeed * 0.01);
        PictureMovies.setVolume(p.graph, MovieVolumeOf(p.movieVolume));
        if (p.moviePlaying == 1)
            PictureMovies.play(p.graph, PictureDetail::MoviePlayType(p.movieLoop));
        else
            PictureMovies.pause(p.graph);
    }
    // 13. Movie polling; a looping movie that stopped all the same (another
    // picture of its graph played it once) starts again at its end.
    if (p.isMovie != 0) {
        // Kept because the poll below overwrites it; a stop shows up as a change from 1 to 0.
        const int32_t before = p.moviePlaying;
        p.movieTime = PictureMovies.getTime(p.graph);
        p.moviePlaying = PictureMovies.getState(p.graph);
        if (p.movieLoop == 1 && before == 1 && p.moviePlaying == 0) {
            PictureMovies.seek(p.graph, 0);
            p.movieTime = 0;
            PictureMovies.play(p.graph, PictureDetail::MoviePlayType(p.movieLoop));
            // Records the movie as playing again, so the next call can notice another stop.
            p.moviePlaying = before;
        }
    }
    // 14. The move or erase fade.
    CountDown(p.moveRemaining);
    // Runs in the call whose countdown reaches 0. An erase without a fade has already set removed
    // and is passed over.
    if (p.erasing && p.moveRemaining < 1 && !p.removed) RegisterPictureFile(p);
}
