// Picture effects: starting an effect on one picture, the image filters on
// a picture's private copy, and the effect command over a range of numbers
// (effects, copies, moves and mask modes).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/PictureInternal.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"

namespace {

// Starts, replaces and resets the effects whose fields PictureDraw.cpp reads on each draw.
// ApplyPictureEffectRange sends a command over a run of picture numbers to StartPictureEffect, to
// CopyPicture or to the mask mode, relying on the record list being sorted by number. Image
// filters work on an image private to the picture, which PrepareFilterImage makes before the first
// one; the list of applied filters lets a copied picture build its own image again. An
// interpolated effect first stores where the old one stands, then overwrites the target and
// counters, so the picture does not jump.
int32_t Channel(int32_t v) { return std::clamp(v / 2 + 100, 0, 200); }
// Command values are centred on 0 and stored channels on 100: 0 packs as 100, 100 as 150, and
// anything from 200 up as 200. The limit of 200 keeps a channel inside its own byte.
int32_t Pack(int32_t r, int32_t g, int32_t b) { return Channel(r) * 65536 + Channel(g) * 256 + Channel(b); }

// The value a running effect stands at: target - (target - from) x r / t.
int32_t Current(int32_t target, int32_t from, int32_t remaining, int32_t total) {
    // Must be called before the effect's fields are overwritten, as it reads the old target and
    // counters. Target 50, from 10 and 15 of 30 frames remaining give 50 - 40 * 15 / 30 = 30.
    return static_cast<int32_t>(target - (int64_t{target} - from) * remaining / std::max(total, 1));
}

int32_t CurrentTone(const PictureRecord& p) {
    int32_t out = 0;
    for (int shift : {16, 8, 0}) {
        // Channels are interpolated one at a time, since arithmetic on the packed number would
        // carry from one into the next. The clamp keeps each within its byte when they are packed
        // again.
        const int32_t c = Current(p.tone >> shift & 255, p.toneFrom >> shift & 255, p.toneRemaining, p.toneTotal);
        out += std::clamp(c, 0, 200) << shift;
    }
    return out;
}

int32_t Doubled(int32_t v) { return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * 2, INT32_MIN, INT32_MAX)); }

// The cells across and down the record's graph holds.
void UsedDivisions(const PictureRecord& p, int32_t& across, int32_t& down) {
    across = p.isWindow ? 3 : std::max(p.divisionX, 1);
    down = p.isWindow ? 3 : std::max(p.divisionY, 1);
    // When the divisions do not match the number of cells actually held, the graph is treated as a
    // single cell, so a copy is not cut in a way its source was not.
    if (int64_t{across} * down != static_cast<int64_t>(p.patternGraphs.size())) across = down = 1;
}

void MakeCellsOf(PictureRecord& p, int32_t across, int32_t down) {
    int w = 0, h = 0;
    VoDov::GetGraphDimensions(p.graph, &w, &h);
    // Integer division drops leftover pixels at the right and bottom: a width of 100 in 3 cells
    // gives 33 each. The old handles are only dropped from the list, not deleted, so a caller that
    // still needs them must save them first.
    const int32_t cw = w / across, ch = h / down;
    p.patternGraphs.clear();
    for (int32_t y = 0; y < down; ++y)
        for (int32_t x = 0; x < across; ++x) p.patternGraphs.push_back(VoDov::CreateSubGraph(x * cw, y * ch, cw, ch, p.graph));
}

// A drawable copy of the whole source image; cells cut from it as the
// source's were (a window skin keeps its 3 x 3 layout, a cut picture the
// whole image: the cut applies when drawing).
bool CopyByDrawing(PictureRecord& p, bool alpha, bool keepOriginalCells) {
    int32_t across = 1, down = 1;
    UsedDivisions(p, across, down);
    int w = 0, h = 0;
    VoDov::GetGraphDimensions(p.graph, &w, &h);
    const int32_t copy = VoDov::CreateDrawableGraph(std::max(w, 1), std::max(h, 1), alpha ? 1 : 0);
    if (copy == -1) return false;
    // The draw target is shared state, so it is saved and put back. Blend and brightness are set
    // to neutral before drawing so that the pixels are copied unchanged. A failed creation returns
    // earlier, with the record untouched.
    const int32_t target = VoDov::GetDrawTargetScreen();
    VoDov::SetDrawTargetScreen(copy);
    VoDov::SetDrawBlendState(0, 255);
    VoDov::SetDrawBrightRGB(255, 255, 255);
    VoDov::DrawGraphAt(0, 0, p.graph, 1);
    VoDov::SetDrawTargetScreen(target);
    // The source handles must be saved before graph is replaced, and graph must be replaced before
    // MakeCellsOf, which cuts from it.
    p.originalGraph = p.graph;
    if (keepOriginalCells) {
        p.originalPatternGraphs = p.patternGraphs;
    } else {
        p.originalPatternGraphs.clear();
    }
    p.graph = p.filteredGraph = copy;
    MakeCellsOf(p, across, down);
    return true;
}

}  // namespace

void PrepareFilterImage(PictureRecord& p) {
    // An existing private image is kept, so successive filters add up on the same one.
    if (p.filteredGraph != -1) return;
    // A renderer without drawable images with alpha loads the file again.
    if (SoftModeFlag == 0 && CopyByDrawing(p, true, true)) return;
    // Only pictures loaded from a file can be loaded again: captures, shapes and names starting
    // with '<' go straight to the copy without alpha, as does a failed load.
    if (p.captureSource < 1 && p.shapeKind == -1 && !p.sourceName.empty() && p.sourceName[0] != '<') {
        const int32_t graph = p.graph;
        const std::vector<int32_t> cells = p.patternGraphs;
        const int32_t cw = p.cellWidth, ch = p.cellHeight, cwf = p.cellWidthFrom, chf = p.cellHeightFrom;
        const int32_t dx = p.divisionX, dy = p.divisionY;
        int32_t across = 1, down = 1;
        // Counted from the current cell list, so this has to run before the load replaces it.
        UsedDivisions(p, across, down);
        if (LoadPrivatePictureGraphic(p, across, down, p.sourceName)) {
            p.originalGraph = graph;
            p.originalPatternGraphs = cells;
            p.filteredGraph = p.graph;
            // Sizes, cut and a window's frame stay those of the shown picture.
            p.cellWidth = cw, p.cellHeight = ch, p.cellWidthFrom = cwf, p.cellHeightFrom = chf;
            p.divisionX = dx, p.divisionY = dy;
            return;
        }
    }
    CopyByDrawing(p, false, true);
}

namespace {

// The graph filters' parameters take whole numbers: levels 0..255.
int32_t Level(int32_t v) { return std::clamp(v, 0, 255); }

// The record stays in the list, marked as removed, so the indexes CopyPicture works with remain
// valid. A picture already being erased is left alone.
void EraseAtOnce(PictureRecord& p) {
    if (p.erasing) return;
    p.moveRemaining = p.moveTotal = 0;
    p.colourRFrom = p.colourR;
    p.colourGFrom = p.colourG;
    p.colourBFrom = p.colourB;
    p.colourR = p.colourG = p.colourB = -254;
    p.erasing = true;
    p.ReleaseGraphics();
    p.removed = true;
    p.graph = p.previousGraph = 0;
}

// Notes which map, event, common event and command line showed the picture, or -1 in all places
// when no interpreter is running.
void StoreLocation(PictureRecord& p) {
    const Game_Interpreter* in = RunningInterpreter;
    if (in == nullptr) {
        std::fill(std::begin(p.shownAt), std::end(p.shownAt), -1);
        return;
    }
    p.shownAt[0] = in->mapId;
    p.shownAt[1] = in->eventId;
    p.shownAt[2] = in->commonEventId;
    p.shownAt[3] = in->currentCommandLine;
}

// A copy owns a filtered image of its own, made again from the source's.
void RefreshFilters(PictureRecord& copy) {
    if (copy.filteredGraph == -1) return;
    // The copied record still refers to the source's filtered image. The handle is forgotten, not
    // released, as it belongs to the source, and the copy goes back to the unfiltered graph; the
    // first filter applied below then makes a new image.
    copy.filteredGraph = -1;
    copy.graph = copy.originalGraph;
    copy.patternGraphs = copy.originalPatternGraphs;
    if (copy.patternGraphs.empty() && copy.graph != -1 && copy.graph != 0) {
        int32_t across = 1, down = 1;
        across = copy.isWindow ? 3 : std::max(copy.divisionX, 1);
        down = copy.isWindow ? 3 : std::max(copy.divisionY, 1);
        MakeCellsOf(copy, across, down);
    }
    copy.originalGraph = -1;
    copy.originalPatternGraphs.clear();
    // The list is copied because the calls in the loop work on the very record that owns it.
    const std::vector<std::vector<int32_t>> filters = copy.appliedFilters;
    for (const std::vector<int32_t>& filter : filters) ApplyPictureFilter(copy, filter);
}

void CopyPicture(int32_t first, int32_t last, int32_t sourceNumber, bool move) {
    std::vector<PictureRecord>& records = GamePictures.records;
    const PictureRecord* found = GamePictures.Find(sourceNumber);
    if (records.empty() || found == nullptr) return;
    // Taken by value before anything else, since erasing changes the source and inserting can move
    // the records in memory.
    const PictureRecord temporary(*found);
    if (move) EraseAtOnce(*GamePictures.Find(sourceNumber));
    // Counted in 64 bits, as the distance between two ints may not fit in one.
    int64_t count = std::llabs(int64_t{last} - first) + 1;
    int32_t k = 0;
    size_t position = static_cast<size_t>(std::max(GamePictures.FindPictureIndex(first) - 1, 0));
    auto insert = [&](size_t at) {
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), temporary);
        PictureRecord& copy = records[at];
        copy.number = first + k;
        RefreshFilters(copy);
        StoreLocation(copy);
        ++k;
        --count;
    };
    // Walks the sorted list and puts each copy where its number belongs. Copying to 4..5 in a list
    // of 3 and 5 passes 3, inserts 4 before the old 5, then erases that 5 and inserts the new one
    // in front of it.
    while (count > 0 && position <= records.size()) {
        if (position < records.size() && records[position].number == first + k) {
            EraseAtOnce(records[position]);
            insert(position);
            // Steps over both the new copy and the erased record it replaced.
            position += 2;
        } else if (position >= records.size() || records[position].number > last ||
                   records[position].number >= first) {
            insert(position);
            position += 1;
        } else {
            ++position;
        }
    }
}

}  // namespace

// Does not add to the applied filters; StartPictureEffect does that, so RefreshFilters can replay
// the list without making it longer. Parameters missing from the list read as 0.
void ApplyPictureFilter(PictureRecord& p, const std::vector<int32_t>& filter) {
    if (p.shapeKind != -1 || p.isString || filter.empty()) return;
    PrepareFilterImage(p);
    const auto v = [&filter](size_t i) { return i < filter.size() ? filter[i] : 0; };
    using VoDov::GraphFilterType;
    switch (filter[0]) {
    case 0: {
        // Brings a hue of 0..359 into -180..179: 270 becomes (270 + 180) % 360 - 180 = -90, the
        // same place on the colour circle.
        const int32_t hue = ((v(1) % 360) + 180) % 360 - 180;
        VoDov::ApplyGraphFilter(p.graph, static_cast<int>(GraphFilterType::Hsb), {0, hue, v(2), v(3)});
        break;
    }
    case 1: VoDov::ApplyGraphFilter(p.graph, static_cast<int>(GraphFilterType::Hsb), {1, v(1), v(2), v(3)}); break;
    case 2: {
        // Only the first factor stops at 16: past it the blur still grows with
        // the value. Huge values are held to the int range.
        const int64_t strength = int64_t{std::clamp(v(1), 0, 16)} * (int64_t{v(1)} + 1) * 10;
        const int32_t width = v(1) <= 7 ? 8 : v(1) <= 11 ? 16 : 32;
        VoDov::ApplyGraphFilter(p.graph, static_cast<int>(GraphFilterType::Gauss),
                                {width, static_cast<int32_t>(std::min<int64_t>(strength, INT32_MAX))});
        break;
    }
    case 3: VoDov::ApplyGraphFilter(p.graph, static_cast<int>(GraphFilterType::Invert)); break;
    case 5:
        VoDov::ApplyGraphFilter(p.graph, static_cast<int>(GraphFilterType::Level),
                                {Level(v(1)), Level(v(2)), 100, Level(v(3)), Level(v(4))});
        break;
    default: break;
    }
}

void StartPictureEffect(PictureRecord& p, int32_t kind, int32_t v1, int32_t v2, int32_t v3, int32_t frames) {
    // Durations are turned into update steps: 60 frames with a step of 2 become 30. Values of 0
    // and 1 stay as given.
    if (frames >= 2) frames /= std::max(FrameStep, 1);
    switch (kind) {
    case 0:
        p.flashColour = Pack(v1, v2, v3);
        p.flashTotal = p.flashRemaining = frames;
        break;
    case 17:
        p.pulseColour = Pack(v1, v2, v3);
        p.pulseTotal = p.pulseRemaining = frames;
        break;
    case 1:
        // CurrentTone reads tone and its counters, so it comes before they are replaced. With 0
        // frames the new tone applies at once.
        p.toneFrom = CurrentTone(p);
        p.tone = Pack(v1, v2, v3);
        p.toneTotal = p.toneRemaining = frames;
        break;
    case 5:
    case 6:
        p.blinkColour = Pack(v1, v2, v3);
        p.blinkPeriod = frames;
        p.blinkCounter = 0;
        p.blinkMode = kind == 5 ? 0 : 1;
        break;
    case 2:
        p.shiftXFrom = Current(p.shiftX, p.shiftXFrom, p.shiftRemaining, p.shiftTotal);
        p.shiftYFrom = Current(p.shiftY, p.shiftYFrom, p.shiftRemaining, p.shiftTotal);
        p.shiftX = v1;
        p.shiftY = v2;
        p.shiftTotal = p.shiftRemaining = frames;
        break;
    case 3:
        p.shakeX = v1;
        p.shakeY = v2;
        p.shakeCount = v3;
        p.shakePeriod = std::max(frames, 1);
        // The counter starts at twice the period, where the drawing code's offset is 0, so the
        // shake begins from rest. The swing in kind 7 starts the same way.
        p.shakeCounter = Doubled(p.shakePeriod);
        break;
    case 4: {
        const int32_t percent = Current(p.zoomPercent, p.zoomPercentFrom, p.zoomPointRemaining, p.zoomPointTotal);
        const int32_t cx = Current(p.zoomPointX, p.zoomPointXFrom, p.zoomPointRemaining, p.zoomPointTotal);
        const int32_t cy = Current(p.zoomPointY, p.zoomPointYFrom, p.zoomPointRemaining, p.zoomPointTotal);
        p.zoomPercentFrom = percent;
        // At 100 percent the centre has no visible effect, so the zoom starts straight from the
        // new point. Otherwise it slides from the present centre, to avoid a jump.
        p.zoomPointXFrom = percent == 100 ? v1 : cx;
        p.zoomPointYFrom = percent == 100 ? v2 : cy;
        p.zoomPointX = v1;
        p.zoomPointY = v2;
        p.zoomPercent = v3;
        p.zoomPointTotal = p.zoomPointRemaining = frames;
        break;
    }
    case 7:
        p.swingX = v1;
        p.swingY = v2;
        p.swingPause = v3;
        p.swingPeriod = frames;
        p.swingCounter = Doubled(frames);
        break;
    case 8:
    case 9:
    case 10:
        // While the interval is above 0 the drawing code shows animCurrent instead of the
        // picture's pattern; starting with 0 frames therefore hands the choice back to the
        // pattern.
        p.animFirst = p.animCurrent = v1;
        p.animLast = v2;
        p.animInterval = p.animCounter = frames;
        p.animMode = kind - 8;
        break;
    case 11:
        p.pivotXFrom = Current(p.pivotX, p.pivotXFrom, p.pivotRemaining, p.pivotTotal);
        p.pivotYFrom = Current(p.pivotY, p.pivotYFrom, p.pivotRemaining, p.pivotTotal);
        p.pivotX = v1;
        p.pivotY = v2;
        p.pivotTotal = p.pivotRemaining = frames;
        break;
    case 12:
        p.scaleXFrom = Current(p.scaleX, p.scaleXFrom, p.scaleRemaining, p.scaleTotal);
        p.scaleYFrom = Current(p.scaleY, p.scaleYFrom, p.scaleRemaining, p.scaleTotal);
        p.scaleX = v1;
        p.scaleY = v2;
        p.scaleTotal = p.scaleRemaining = frames;
        break;
    case 13:
        p.angleAddFrom = Current(p.angleAdd, p.angleAddFrom, p.angleAddRemaining, p.angleAddTotal);
        p.angleAdd = v1;
        p.angleAddTotal = p.angleAddRemaining = frames;
        break;
    case 14:
        p.opacityAddFrom = Current(p.opacityAdd, p.opacityAddFrom, p.opacityAddRemaining, p.opacityAddTotal);
        p.opacityAdd = v1;
        p.opacityAddTotal = p.opacityAddRemaining = frames;
        break;
    case 18:
        if (v1 < 1) {
            PictureMovies.pause(p.graph);
            p.moviePlaying = 0;
            p.movieSpeed = 0;
        } else {
            // The speed arrives in percent, so 150 plays at 1.5. Values below 1 pause the movie
            // instead and store a speed of 0.
            PictureMovies.setSpeed(p.graph, v1 * 0.01);
            PictureMovies.play(p.graph, PictureDetail::MoviePlayType(p.movieLoop));
            p.movieSpeed = v1;
            p.moviePlaying = 1;
        }
        break;
    case 19:
        PictureMovies.seek(p.graph, v1);
        p.movieTime = v1;
        break;
    case 20: {
        // A volume the game sets itself follows the sound-effect master;
        // the movie's load and restore keep the music's.
        p.movieVolume = v1;
        // The record keeps the value as given, and only the movie gets the scaled one: 80 with a
        // master of 50 passes 40 on to the volume curve. The product is taken in 64 bits.
        PictureMovies.setVolume(p.graph,
                                PictureDetail::CubedMovieVolume(int64_t{v1} * GameScreenState.seMasterVolume / 100));
        break;
    }
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
        if (p.isString || p.shapeKind != -1 || p.isMovie != 0) break;
        // The kind becomes the filter number, 21 to 0 and 26 to 5, and frames serves as a fourth
        // parameter. The entry is stored so that a copy of the picture can have the same filters
        // applied again.
        p.appliedFilters.push_back({kind - 21, v1, v2, v3, frames});
        ApplyPictureFilter(p, p.appliedFilters.back());
        break;
    case 25: {
        // Every running effect returns to rest; filters and movie stay.
        p.flashColour = p.pulseColour = kPictureNeutralColour;
        p.flashTotal = p.flashRemaining = p.pulseTotal = p.pulseRemaining = 0;
        p.tone = p.toneFrom = kPictureNeutralColour, p.toneTotal = p.toneRemaining = 0;
        p.shiftX = p.shiftXFrom = p.shiftY = p.shiftYFrom = p.shiftTotal = p.shiftRemaining = 0;
        p.shakeX = p.shakeY = p.shakeCount = p.shakePeriod = p.shakeCounter = 0;
        p.zoomPointX = p.zoomPointXFrom = p.zoomPointY = p.zoomPointYFrom = 0;
        // Rest is 100 for the percentages and the neutral colour for the tints; 0 there would
        // shrink or darken the picture.
        p.zoomPercent = p.zoomPercentFrom = 100, p.zoomPointTotal = p.zoomPointRemaining = 0;
        p.blinkColour = kPictureNeutralColour, p.blinkPeriod = p.blinkCounter = p.blinkMode = 0;
        p.swingX = p.swingY = p.swingCounter = p.swingPeriod = p.swingPause = 0;
        p.animFirst = p.animLast = p.animCounter = p.animInterval = p.animMode = p.animCurrent = 0;
        p.pivotX = p.pivotXFrom = p.pivotY = p.pivotYFrom = p.pivotTotal = p.pivotRemaining = 0;
        p.scaleX = p.scaleXFrom = p.scaleY = p.scaleYFrom = 100, p.scaleTotal = p.scaleRemaining = 0;
        p.angleAdd = p.angleAddFrom = p.angleAddTotal = p.angleAddRemaining = 0;
        p.opacityAdd = p.opacityAddFrom = p.opacityAddTotal = p.opacityAddRemaining = 0;
        p.scaleActive = p.addActive = p.pivotActive = false;
        break;
    }
    case 27:
        if (p.filteredGraph == -1) break;
        // Without a private image there is nothing to undo. Once it is released, the cells are cut
        // again from the graph if the list came back empty.
        p.ReleaseGraphics();
        if (p.patternGraphs.empty() && p.graph != 0 && p.graph != -1)
            MakeCellsOf(p, p.isWindow ? 3 : std::max(p.divisionX, 1), p.isWindow ? 3 : std::max(p.divisionY, 1));
        break;
    default: break;
    }
}

void ApplyPictureEffectRange(int32_t first, int32_t last, int32_t kind, int32_t value1, int32_t value2,
                             int32_t value3, int32_t frames) {
    // The ends in order: a reversed range would insert copies out of order.
    if (last < first) std::swap(first, last);
    std::vector<PictureRecord>& records = GamePictures.records;
    switch (kind) {
    case 1001:
    case 1002:
        for (size_t i = static_cast<size_t>(GamePictures.FindPictureIndex(first)); i < records.size(); ++i)
            if (records[i].number >= first && records[i].number <= last) records[i].maskMode = kind == 1001 ? 1 : 0;
        return;
    case 15:
    // For copies and moves value1 is the number of the source picture, and the range says where
    // the copies go.
    case 16: CopyPicture(first, last, value1, kind == 16); return;
    default:
        // Stops at the first number past the range, which is correct only while the records are
        // sorted. The mask modes above test each remaining record instead.
        for (size_t i = static_cast<size_t>(GamePictures.FindPictureIndex(first));
             i < records.size() && records[i].number <= last; ++i)
            StartPictureEffect(records[i], kind, value1, value2, value3, frames);
        return;
    }
}
