/*
 * Passes picture commands on to the global screen functions of the same names, after writing each
 * request as a line of text to PictureCallLog. Commands on a range go by picture numbers, while
 * those on one picture take a record, which a caller gets by finding a position, checking it
 * against the count and fetching the record there. The lookups and the note of where a move came
 * from leave no line in the log.
 */
#include "game/interpreter/PictureServices.h"

#include <initializer_list>

#include "Source/Library/Main/DxNoCoverage.h"
#include "game/base/CallRecord.h"

std::vector<std::string> PictureCallLog;

namespace picture_command {

namespace {

// A record for the tests, no part of what the command does: kept out of the
// fuzz build's coverage feedback.
DX_NO_COVERAGE void Log(const char* operation, const std::string& text, std::initializer_list<int64_t> values) {
    // The operation comes first, then the values in the order given, with commas and no spaces:
    // erasing picture 3 with 10, 0 and 0 gives "erase,3,10,0,0".
    std::string line = operation;
    for (int64_t v : values) {
        line += ',';
        line += std::to_string(v);
    }
    // A text goes last, in double quotes; an empty one adds nothing, so the line then ends with
    // its last number.
    if (!text.empty()) line += ",\"" + text + "\"";
    AppendCallRecord(PictureCallLog, std::move(line));
}

}  // namespace

void ShowPictureRange(int32_t first, int32_t last, const std::string& name, int32_t divisionsX, int32_t divisionsY,
                      int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blendWord, int32_t frames,
                      int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                      int32_t relative, int32_t figureFlag) {
    // The log keeps figureFlag as the command gave it, while the screen function gets only 0 or 1:
    // a flag of 2 is logged as 2 and passed on as 1. The name moves from third parameter here to
    // near the end of the call, so the two argument lists must not be matched by place.
    Log("show", name,
        {first, last, divisionsX, divisionsY, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle, anchor,
         colour, delay, relative, figureFlag});
    ::ShowPictureRange(first, last, divisionsX, divisionsY, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY,
                       angle, anchor, colour, delay, relative, name, static_cast<uint8_t>(figureFlag != 0 ? 1 : 0));
}

void ShowPictureExRange(int32_t first, int32_t last, const std::string& name, int32_t divisionsX, int32_t divisionsY,
                        int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                        int32_t y4, int32_t pattern, int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX,
                        int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay, int32_t relative) {
    // The corners are logged as four x, y pairs between the divisions and the pattern, where
    // "show" has its single x, y pair. There is no figure flag here, so the numbers end with
    // relative.
    Log("showEx", name,
        {first, last, divisionsX, divisionsY, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity, blendWord, frames,
         zoomX, zoomY, angle, anchor, colour, delay, relative});
    ::ShowPictureExRange(first, last, divisionsX, divisionsY, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity,
                         blendWord, frames, zoomX, zoomY, angle, anchor, colour, delay, relative, name);
}

void ShowStringPictureRange(int32_t first, int32_t last, const std::string& text, int32_t x, int32_t y,
                            int32_t pattern, int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX,
                            int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                            int32_t relative) {
    // A text has no divisions, so x and y follow the picture range directly. Anything that reads
    // the log by place must go by the operation's name first.
    Log("showString", text,
        {first, last, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle, anchor, colour, delay, relative});
    ::ShowStringPictureRange(first, last, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle, anchor,
                             colour, delay, relative, text);
}

// The leading :: on the call below matters: without it the name would resolve to this very
// function, which would log and call itself without end.
void ApplyPictureEffectRange(int32_t first, int32_t last, int32_t kind, int32_t value1, int32_t value2,
                             int32_t value3, int32_t frames) {
    Log("effect", {}, {first, last, kind, value1, value2, value3, frames});
    ::ApplyPictureEffectRange(first, last, kind, value1, value2, value3, frames);
}

// With pictures 2, 5 and 9 in the list, number 5 gives position 1, number 6 gives 2 and number 10
// gives 3, the list's length. A caller that wants exactly that picture must therefore check the
// position against PictureCount and then compare PictureNumber.
void FindPictureIndex(int32_t number, int32_t& position) { GamePictures.FindPictureIndex(number, position); }
int32_t PictureCount() { return static_cast<int32_t>(GamePictures.size()); }
// The position is not checked here; it must be from 0 to PictureCount() - 1.
PictureRecord& PictureAt(int32_t position) { return GamePictures[static_cast<size_t>(position)]; }
int32_t PictureNumber(const PictureRecord& record) { return record.number; }

void MovePicture(PictureRecord& record, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                 int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay,
                 int32_t relative) {
    // Unlike the show commands, a move has no anchor value, and its line starts with one picture
    // number instead of a first and last.
    Log("move", {},
        {record.number, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay, relative});
    ::MovePicture(record, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay, relative);
}

void MovePictureEx(PictureRecord& record, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                   int32_t x4, int32_t y4, int32_t pattern, int32_t opacity, int32_t blend, int32_t frames,
                   int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay, int32_t relative) {
    Log("moveEx", {},
        {record.number, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour,
         delay, relative});
    ::MovePictureEx(record, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity, blend, frames, zoomX, zoomY, angle,
                    colour, delay, relative);
}

void ErasePicture(PictureRecord& record, int32_t frames, int32_t delay, int32_t colour) {
    // The number is read before the erase runs, so the line names the picture as it was when the
    // command asked.
    Log("erase", {}, {record.number, frames, delay, colour});
    ::ErasePicture(record, frames, delay, colour);
}

// Works on the record itself, with no call into the screen functions; the queued texts and queued
// commands are emptied together.
void ClearPictureQueue(PictureRecord& record) {
    Log("clearQueue", {}, {record.number});
    record.queuedTexts.clear();
    record.queuedCommands.clear();
}

void SetPictureMovedAt(PictureRecord& record, int32_t map, int32_t eventId, int32_t commonEventId, int32_t line) {
    // The order is fixed: map, event, common event, line. Each call overwrites all four, so only
    // the latest source is kept.
    record.movedAt[0] = map, record.movedAt[1] = eventId, record.movedAt[2] = commonEventId, record.movedAt[3] = line;
}

}  // namespace picture_command
