/*
 * Copies, moves and resets a picture's record, undoes its filters, and writes it to and reads it
 * from a save. Assignment and reset go through the plain fields' own assignment, while the text's
 * strings and vectors are moved aside and put back so that they are not copied. The save has no
 * field tags, so writer and reader must list the same fields in the same order, and the reader
 * skips groups by the save's version. The image itself is not saved: the reader loads it again by
 * name partway through, then runs the stored filters on it.
 */
#include "game/screen/PictureRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxNoCoverage.h"
#include "game/base/SaveBuffer.h"
#include "game/screen/MessageText.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"

namespace {

// A text's strings and vectors, held apart while the rest of it is copied:
// TextContext's assignment is a copy, which would allocate them anew.
struct TextBuffers {
    std::string workText, text, layoutKey;
    std::vector<int32_t> lineWidths, lineTops, lineSizes, lineRawWidths;
    std::vector<uint32_t> palette;

    // Leaves the source without its strings and vectors. It must therefore be built before the
    // text is copied, and MoveInto must follow, or the contents are lost with this object.
    explicit TextBuffers(TextContext& from)
        : workText(std::move(from.workText)), text(std::move(from.text)), layoutKey(std::move(from.layoutKey)),
          lineWidths(std::move(from.lineWidths)), lineTops(std::move(from.lineTops)),
          lineSizes(std::move(from.lineSizes)), lineRawWidths(std::move(from.lineRawWidths)),
          palette(std::move(from.palette)) {}
    // Good for one call, since the buffers are moved out. A string or vector added to TextContext
    // belongs in the constructor and here as well, or it is copied again with the rest.
    void MoveInto(TextContext& to) {
        to.workText = std::move(workText);
        to.text = std::move(text);
        to.layoutKey = std::move(layoutKey);
        to.lineWidths = std::move(lineWidths);
        to.lineTops = std::move(lineTops);
        to.lineSizes = std::move(lineSizes);
        to.lineRawWidths = std::move(lineRawWidths);
        to.palette = std::move(palette);
    }
};

}  // namespace

// The fields' initial values are the reset values.
PictureRecord::PictureRecord() = default;

PictureRecord& PictureRecord::operator=(const PictureRecord& other) {
    if (this != &other) PictureRecordFields::operator=(other);
    return *this;
}

PictureRecord& PictureRecord::operator=(PictureRecord&& other) noexcept {
    // Without this check a move onto itself could leave the record's own strings and vectors
    // empty.
    if (this == &other) return *this;
    // A show of many new pictures shifts every record after them this way.
    TextBuffers buffers(other.text);
    // The text is already without its buffers here, so copying it is cheap. They go into this
    // record afterwards, because this assignment overwrites whatever text it held.
    PictureRecordFields::operator=(std::move(other));
    buffers.MoveInto(text);
    return *this;
}

void PictureRecord::Reset() {
    // A field not carried over below falls back to its initial value, so a new field is reset
    // unless it is added to the list.
    PictureRecordFields fresh;
    // Kept across a reset: the text, the strings, the vectors but the delayed
    // commands, and the values that are never reset.
    TextBuffers buffers(text);
    // Copies the text's remaining values. The buffers were taken out just before and return after
    // the final assignment, which would otherwise replace them with the empty ones in fresh.
    fresh.text = text;
    fresh.patternGraphs = std::move(patternGraphs);
    fresh.loadedName = std::move(loadedName);
    fresh.sourceName = std::move(sourceName);
    fresh.queuedTexts = std::move(queuedTexts);
    fresh.appliedFilters = std::move(appliedFilters);
    fresh.originalPatternGraphs = std::move(originalPatternGraphs);
    // The starting corners and the drawn ones are carried over. The target corners cornerX and
    // cornerY are not, and take their initial values.
    std::copy(std::begin(cornerXFrom), std::end(cornerXFrom), fresh.cornerXFrom);
    std::copy(std::begin(cornerYFrom), std::end(cornerYFrom), fresh.cornerYFrom);
    std::copy(std::begin(drawnCorners), std::end(drawnCorners), fresh.drawnCorners);
    fresh.movieVolume = movieVolume;
    fresh.movieSpeed = movieSpeed;
    PictureRecordFields::operator=(std::move(fresh));
    buffers.MoveInto(text);
}

// Goes back from the filtered image to the original. A filteredGraph of -1 means that no filter is
// in effect, so a second call does nothing. Only the filtered handles are deleted; the original
// ones become current again and stay alive.
void PictureRecord::ReleaseGraphics() {
    if (filteredGraph == -1) return;
    // The filtered pattern handles must be deleted before patternGraphs is overwritten below, as
    // nothing else in this function still knows them.
    for (int32_t g : patternGraphs) VoDov::DeleteGraphHandle(g);
    VoDov::DeleteGraphHandle(filteredGraph);
    graph = originalGraph;
    patternGraphs = originalPatternGraphs;
    filteredGraph = -1;
    originalGraph = -1;
    // The list describes what was done to the current image, so it is emptied once the original is
    // back.
    appliedFilters.clear();
}

namespace {

// Longest text a section can hold: its int16 length counts the NUL.
constexpr size_t kSectionTextLimit = 32766;

// Converting NaN or a value outside the int32 range is undefined in C++, so NaN gives 0 and the
// rest stops at the nearest limit: 3e9 becomes 2147483647. Ordinary values lose their fraction
// toward zero, -2.7 giving -2.
int32_t Truncate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

// The order of the writes is the format. A new field goes after the last one, together with a
// version check in ReadPictureFromSave, so that older saves still line up.
DX_NO_COVERAGE bool WritePictureToSave(const PictureRecord& p, SaveBuffer& save) {
    auto i32 = [&save](int32_t v) { save.WriteInt32(v); };
    auto ints = [&save](std::initializer_list<int32_t> values) { save.WriteInt32s(values.begin(), values.size()); };
    auto flag = [&save](bool v) { save.WriteByte(v ? 1 : 0); };
    i32(p.number);
    flag(p.erasing);
    flag(p.removed);
    save.WriteInt16(p.anchor);
    flag(p.isString);
    flag(p.isWindow);
    // A longer text would wrap the length and make the whole save unreadable.
    const std::string& text = p.isString ? p.text.text : p.sourceName;
    const size_t length = CutSaveTextLength(text, kSectionTextLimit);
    // The stored length includes the NUL: an empty text is written as 1 and a single zero byte.
    // With the limit of 32766 it reaches at most 32767, the largest int16.
    save.WriteInt16(static_cast<int16_t>(length + 1));
    save.WriteBytes(text.data(), length);
    save.WriteByte(0);
    // Position and zoom are doubles in the record but whole numbers in the save, so an x of 10.75
    // comes back as 10.
    ints({Truncate(p.x), Truncate(p.y), p.divisionX, p.divisionY, p.pattern, p.opacity, p.blend, p.moveRemaining,
          p.moveTotal, Truncate(p.zoomX), Truncate(p.zoomY), p.angle, p.colourR, p.colourG, p.colourB, p.colourRFrom,
          p.colourGFrom, p.colourBFrom, p.tone, p.toneFrom, p.toneRemaining, p.toneTotal, p.shiftX, p.shiftY,
          p.shiftXFrom, p.shiftYFrom, p.shiftRemaining, p.shiftTotal, p.zoomPointX, p.zoomPointXFrom, p.zoomPointY,
          p.zoomPointYFrom, p.zoomPointRemaining, p.zoomPointTotal, p.zoomPercent, p.zoomPercentFrom});
    flag(p.onMap);
    flag(p.tileWindow);
    flag(p.freeForm);
    // Entry 0 of shownAt and movedAt is not written. The number of filters closes this list,
    // because the reader needs it before the filters that follow.
    ints({Truncate(p.cornerX[0]), Truncate(p.cornerX[1]), Truncate(p.cornerX[2]), Truncate(p.cornerX[3]),
          Truncate(p.cornerY[0]), Truncate(p.cornerY[1]), Truncate(p.cornerY[2]), Truncate(p.cornerY[3]),
          p.blinkColour, p.blinkPeriod, p.blinkCounter, p.blinkMode, p.swingX, p.swingY, p.swingCounter, p.swingPeriod,
          p.swingPause, p.animFirst, p.animLast, p.animCounter, p.animInterval, p.animMode, p.animCurrent,
          p.shownAt[1], p.shownAt[2], p.shownAt[3], p.movedAt[1], p.movedAt[2], p.movedAt[3], p.shapeKind,
          p.shapeParam, p.shapeFilled, p.pivotX, p.pivotXFrom, p.pivotY, p.pivotYFrom, p.pivotTotal,
          p.pivotRemaining, p.scaleX, p.scaleXFrom, p.scaleY, p.scaleYFrom, p.scaleTotal, p.scaleRemaining,
          p.angleAdd, p.angleAddFrom, p.angleAddTotal, p.angleAddRemaining, p.pointSampling, p.opacityAdd,
          p.opacityAddFrom, p.opacityAddTotal, p.opacityAddRemaining, p.movieTime, p.moviePlaying, p.movieLoop,
          p.movieVolume, p.movieSpeed, static_cast<int32_t>(p.appliedFilters.size())});
    // Each filter is its length followed by its values: {5, 7} is written as 2, 5, 7, and an empty
    // one as a single 0.
    for (const std::vector<int32_t>& filter : p.appliedFilters) {
        i32(static_cast<int32_t>(filter.size()));
        save.WriteInt32s(filter.data(), filter.size());
    }
    ints({p.maskMode, p.captureSource, p.cutEnabled, p.cutX, p.cutWidth, p.cutY, p.cutHeight});
    return true;
}

// Returns false at the first read that fails, with the fields read so far already changed. Fields
// that the save's version does not contain keep the values p came in with, so the caller decides
// their defaults.
bool ReadPictureFromSave(PictureRecord& p, SaveBuffer& save, bool reloadGraphics) {
    const int32_t version = save.version;
    auto i32 = [&save](int32_t& v) { return save.ReadInt32(v); };
    // Reads in the order given and stops at the first failure, so the order of the pointers must
    // match the writer's list.
    auto ints = [&save](std::initializer_list<int32_t*> fields) {
        for (int32_t* f : fields)
            if (!save.ReadInt32(*f)) return false;
        return true;
    };
    auto flag = [&save](bool& v) {
        uint8_t b;
        if (!save.ReadByte(b)) return false;
        v = b != 0;
        return true;
    };
    auto real = [&save](double& v) {
        int32_t i;
        if (!save.ReadInt32(i)) return false;
        v = i;
        return true;
    };

    if (!i32(p.number) || !flag(p.erasing) || !flag(p.removed) || !save.ReadInt16(p.anchor) || !flag(p.isString) ||
        !flag(p.isWindow))
        return false;
    // The text: its length counts the NUL (0 is an empty text); a negative
    // length is broken.
    std::string text;
    if (!save.ReadShortString(text, p.isString)) return false;
    // The save holds one string, and isString, read just before, tells which field it belongs to,
    // as in the writer.
    if (p.isString)
        p.text.text = std::move(text);
    else
        p.sourceName = std::move(text);

    int32_t x, y;
    if (!i32(x) || !i32(y) || !i32(p.divisionX) || !i32(p.divisionY)) return false;
    p.x = x;
    p.y = y;
    // The divisions are kept as stored; loading the image applies the show's
    // checks to them (at least one cell each way, fewer than 10000 cells).
    const int32_t savedX = p.divisionX, savedY = p.divisionY;

    // Loading happens here because the name and divisions are known by now, and the stored
    // pattern, opacity and zoom read below then have the last word. Without reloadGraphics no
    // image is loaded and the cell sizes stay as they came in.
    if (reloadGraphics) {
        if (p.isString) {
            p.blank = false;
            // The text's speed is not part of the save, so it is taken from the current system
            // value. The cell size is not saved either and is measured from the text again.
            p.text.speed = GameScreenState.systemValue11;
            int32_t w = 0, h = 0;
            MeasureMessageText(p.text, w, h);
            p.cellWidth = p.cellWidthFrom = w;
            p.cellHeight = p.cellHeightFrom = h;
        } else if (!p.sourceName.empty()) {
            if (p.isWindow) {
                // A window name that starts with '<' loads no image file; the window only stops
                // being blank.
                if (p.sourceName[0] == '<') {
                    p.blank = false;
                } else {
                    LoadPictureGraphic(p, 3, 3, p.sourceName);
                    if (p.graph != 0) p.blank = false;
                }
                // A window's divisions are its size, not a grid of cells. The skin is loaded as 3
                // by 3, so the stored size is put back afterwards.
                p.divisionX = savedX;
                p.divisionY = savedY;
            } else {
                LoadPictureGraphic(p, savedX, savedY, p.sourceName);
                // A graph of 0 means that there is no image: blank and the starting cell sizes are
                // left alone, and reading goes on, since the rest of the record must still be
                // consumed.
                if (p.graph != 0) {
                    p.blank = false;
                    int w = 0, h = 0;
                    VoDov::GetGraphDimensions(p.graph, &w, &h);
                    p.cellWidthFrom = w;
                    p.cellHeightFrom = h;
                }
            }
        }
    }

    if (!i32(p.pattern) || !i32(p.opacity) || !i32(p.blend) || !i32(p.moveRemaining) || !i32(p.moveTotal) ||
        !real(p.zoomX) || !real(p.zoomY) || !i32(p.angle) ||
        !ints({&p.colourR, &p.colourG, &p.colourB, &p.colourRFrom, &p.colourGFrom, &p.colourBFrom}))
        return false;
    // Each check names the first version that has the group. Reading a group from an older save
    // would take the bytes of whatever follows as its fields. A save of version 110 has the tone
    // group and onMap, and skips everything from tileWindow on.
    if (version >= 105 &&
        !ints({&p.tone, &p.toneFrom, &p.toneRemaining, &p.toneTotal, &p.shiftX, &p.shiftY, &p.shiftXFrom,
               &p.shiftYFrom, &p.shiftRemaining, &p.shiftTotal, &p.zoomPointX, &p.zoomPointXFrom, &p.zoomPointY,
               &p.zoomPointYFrom, &p.zoomPointRemaining, &p.zoomPointTotal, &p.zoomPercent, &p.zoomPercentFrom}))
        return false;
    if (version >= 107 && !flag(p.onMap)) return false;
    if (version >= 114) {
        if (!flag(p.tileWindow) || !flag(p.freeForm)) return false;
        // All four x corners come first, then all four y corners, each as a whole number.
        for (double& v : p.cornerX)
            if (!real(v)) return false;
        for (double& v : p.cornerY)
            if (!real(v)) return false;
    }
    if (version >= 115 && !ints({&p.blinkColour, &p.blinkPeriod, &p.blinkCounter, &p.blinkMode})) return false;
    if (version >= 116 && !ints({&p.swingX, &p.swingY, &p.swingCounter, &p.swingPeriod, &p.swingPause}))
        return false;
    if (version >= 117 &&
        !ints({&p.animFirst, &p.animLast, &p.animCounter, &p.animInterval, &p.animMode, &p.animCurrent,
               &p.shownAt[1], &p.shownAt[2], &p.shownAt[3], &p.movedAt[1], &p.movedAt[2], &p.movedAt[3]}))
        return false;
    if (version >= 118 && !ints({&p.shapeKind, &p.shapeParam, &p.shapeFilled})) return false;
    if (version >= 129 &&
        !ints({&p.pivotX, &p.pivotXFrom, &p.pivotY, &p.pivotYFrom, &p.pivotTotal, &p.pivotRemaining, &p.scaleX,
               &p.scaleXFrom, &p.scaleY, &p.scaleYFrom, &p.scaleTotal, &p.scaleRemaining, &p.angleAdd,
               &p.angleAddFrom, &p.angleAddTotal, &p.angleAddRemaining, &p.pointSampling, &p.opacityAdd,
               &p.opacityAddFrom, &p.opacityAddTotal, &p.opacityAddRemaining}))
        return false;
    if (version >= 135) {
        if (!ints({&p.movieTime, &p.moviePlaying, &p.movieLoop, &p.movieVolume, &p.movieSpeed})) return false;
        // Set only when the movie fields came from the save; for versions below 135 it keeps the
        // value it came in with.
        p.movieStatePending = 1;
    }
    if (version >= 137) {
        int32_t n;
        // The count is checked before it sizes the vector, so that a damaged one cannot ask for a
        // huge allocation. A filter takes at least 4 bytes, its own length.
        if (!i32(n) || !save.CountFits(n, 4)) return false;
        p.appliedFilters.assign(static_cast<size_t>(n), {});
        // The loop holds references into appliedFilters, so ApplyPictureFilter must not add to or
        // shrink that list while it runs.
        for (std::vector<int32_t>& filter : p.appliedFilters) {
            int32_t m;
            if (!i32(m) || !save.CountFits(m, 4)) return false;
            filter.assign(static_cast<size_t>(m), 0);
            for (int32_t& v : filter)
                if (!i32(v)) return false;
            // Only a picture whose graphics were loaded has an image to filter.
            if (reloadGraphics) ApplyPictureFilter(p, filter);
        }
        if (!ints({&p.maskMode, &p.captureSource, &p.cutEnabled, &p.cutX, &p.cutWidth, &p.cutY, &p.cutHeight}))
            return false;
        // The cut can only make the cell smaller: a cell 640 wide with a cut of 200 becomes 200,
        // while a cut of 800 leaves 640. It waits until here because the cut fields are the last
        // ones in the record.
        if (p.cutEnabled != 0) {
            p.cellWidth = std::min(p.cellWidth, p.cutWidth);
            p.cellHeight = std::min(p.cellHeight, p.cutHeight);
        }
    }
    // A screen capture cannot be restored, nor an image without a name.
    if ((!p.isString && p.sourceName.empty()) || p.captureSource >= 1) RegisterPictureFile(p);
    // Success means that every field of this version was read. An image that could not be loaded
    // does not make the result false.
    return true;
}
