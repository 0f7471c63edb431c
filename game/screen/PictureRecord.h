// One picture of the game: a numbered image (file, movie, screen capture,
// shape, window skin or string) with its position, zoom, angle, colour, blend
// and opacity, the start values of a running move, the state of its running
// effects, its delayed commands and the text of a string picture.
//
// Animated values come in pairs: the target (plain name) and the value when
// the running move started (name ending in From). With r frames of a t-frame
// move left the shown value is target + (from - target) x r / t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/screen/TextContext.h"

struct SaveBuffer;

// The fewest bytes one picture's save section takes: the head, a text of
// only its NUL, and the fields of the oldest format.
inline constexpr size_t kSmallestPictureSection = 12 + 1 + 72;

// The fields, with their reset values. Kept apart from PictureRecord so that
// the record's own copy and move operations stay member-wise.
struct PictureRecordFields {
    int32_t graph = 0;          // main graph of the source (the filtered copy while one is in use)
    int32_t previousGraph = 0;  // graph before the latest show; 0 when nothing was shown
    TextContext text;           // a string picture's text and its layout
    std::vector<int32_t> patternGraphs;  // one graph per cell, row by row
    std::string loadedName;              // the picture-cache entry the record uses
    std::string sourceName;              // the name the show command gave
    double x = 0, xFrom = 0, y = 0, yFrom = 0;
    int32_t pattern = 1;  // cell shown, from 1
    int32_t opacity = 0, opacityFrom = 0;
    int32_t blend = 0;          // 0 alpha, 1 add, 2 subtract, 3 multiply, 4 inverted alpha
    int32_t moveRemaining = 0;  // frames left of the move or erase fade; -1 after a finished move
    int32_t moveTotal = 0;
    int32_t angle = 0, angleFrom = 0;  // tenths of a degree
    int32_t cellWidth = 0, cellWidthFrom = 0, cellHeight = 0, cellHeightFrom = 0;
    double zoomX = 100, zoomXFrom = 100, zoomY = 100, zoomYFrom = 100;
    int32_t colourR = 0, colourG = 0, colourB = 0;  // offsets -255..255
    int32_t colourRFrom = 0, colourGFrom = 0, colourBFrom = 0;
    int32_t mapWrapX = 0, mapWrapY = 0;  // keep a map-linked picture in view on a looping map
    // Corners 1-4 of a free-form picture: top left, top right, bottom left,
    // bottom right.
    double cornerX[4] = {}, cornerXFrom[4] = {}, cornerY[4] = {}, cornerYFrom[4] = {};
    bool freeForm = false;
    std::vector<std::string> queuedTexts;             // text of each delayed command
    std::vector<std::vector<int32_t>> queuedCommands;  // [delay, code, arguments...]
    bool isString = false;
    bool isWindow = false;  // a window skin drawn as a frame of divisionX x divisionY pixels, or a shape
    bool onMap = false;     // position in map coordinates
    bool tileWindow = false;
    // 0 top left, 1 centre, 2 bottom left, 3 top right, 4 bottom right,
    // 5 top centre, 6 bottom centre.
    int16_t anchor = 0, anchorFrom = 0;
    int32_t number = -1;
    int32_t divisionX = 1, divisionY = 1;  // cells; the size of window and string pictures
    bool erasing = false;
    bool removed = false;
    bool blank = true;                            // nothing loaded: not drawn
    double drawnBox[4] = {-100, -100, -100, -100};  // x1, x2, y1, y2 as last drawn
    double drawnCorners[8] = {};                    // corners 1, 2, 4, 3 as last drawn
    int32_t flashColour = 0, flashTotal = 0, flashRemaining = 0;
    int32_t pulseColour = 0, pulseTotal = 0, pulseRemaining = 0;
    int32_t tone = 6579300, toneFrom = 6579300, toneTotal = 0, toneRemaining = 0;
    int32_t shiftX = 0, shiftXFrom = 0, shiftY = 0, shiftYFrom = 0, shiftTotal = 0, shiftRemaining = 0;
    int32_t shakeX = 0, shakeY = 0, shakeCount = 0, shakePeriod = 0, shakeCounter = 0;
    int32_t zoomPointX = 0, zoomPointXFrom = 0, zoomPointY = 0, zoomPointYFrom = 0;
    int32_t zoomPercent = 100, zoomPercentFrom = 100, zoomPointTotal = 0, zoomPointRemaining = 0;
    int32_t blinkColour = 0, blinkPeriod = 0, blinkCounter = 0, blinkMode = 0;
    int32_t swingX = 0, swingY = 0, swingCounter = 0, swingPeriod = 0, swingPause = 0;
    int32_t animFirst = 0, animLast = 0, animCounter = 0, animInterval = 0, animMode = 0, animCurrent = 0;
    int32_t pivotX = 0, pivotXFrom = 0, pivotY = 0, pivotYFrom = 0, pivotTotal = 0, pivotRemaining = 0;
    int32_t scaleX = 100, scaleXFrom = 100, scaleY = 100, scaleYFrom = 100, scaleTotal = 0, scaleRemaining = 0;
    int32_t angleAdd = 0, angleAddFrom = 0, angleAddTotal = 0, angleAddRemaining = 0;
    int32_t opacityAdd = 0, opacityAddFrom = 0, opacityAddTotal = 0, opacityAddRemaining = 0;
    // Map, map event, common event and line of the command that last showed
    // or moved the picture; -1 none.
    int32_t shownAt[4] = {-1, -1, -1, -1};
    int32_t movedAt[4] = {-1, -1, -1, -1};
    int32_t shapeKind = -1;  // -1 image, 0 square, 1 line, 2 circle, 3 triangle, 4/5 gradient across/down
    int32_t shapeParam = -1;  // triangle direction, or a gradient's six digits
    int32_t shapeFilled = 1;
    int32_t pointSampling = 0;
    int32_t movieTime = -1;
    int32_t moviePlaying = -1;
    int32_t movieLoop = 0;
    int32_t movieVolume = 0;
    int32_t movieSpeed = 0;
    int32_t movieStatePending = 0;
    bool scaleActive = false, addActive = false, pivotActive = false;
    std::vector<std::vector<int32_t>> appliedFilters;
    int32_t filteredGraph = -1;
    int32_t originalGraph = -1;
    std::vector<int32_t> originalPatternGraphs;
    int32_t maskMode = 0;
    int32_t captureSource = 0;  // -1 after a show, 1 or 2 while showing a screen capture
    int32_t cutEnabled = 0, cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
    int32_t isMovie = 0;
};

// The record owns its vectors, strings and text; the graph handles belong to
// the picture cache (released through its release queue) and to the filter
// code. Copies copy handles as plain numbers; moves move the vectors and
// strings, the text's too (a moved-from record's text keeps its other
// fields).
struct PictureRecord : PictureRecordFields {
    PictureRecord();
    PictureRecord(const PictureRecord& other) = default;
    PictureRecord(PictureRecord&& other) noexcept = default;
    PictureRecord& operator=(const PictureRecord& other);
    PictureRecord& operator=(PictureRecord&& other) noexcept;
    ~PictureRecord() = default;

    // Reset values for every field but the text, the strings, the vectors
    // other than the delayed commands, and the corner start values, the drawn
    // corners and the movie volume and speed.
    void Reset();
    // Drops the private filtered copy (when there is one): its graphs are
    // deleted, the source's graphs come back and the filters are forgotten.
    void ReleaseGraphics();
};

// The picture's save section at the buffer's position (only counted in the
// counting pass). Always true.
bool WritePictureToSave(const PictureRecord& record, SaveBuffer& save);
// Reads one section of format save.version into the record; with
// reloadGraphics the picture's graphics are loaded again and its filters
// applied. False (overrun flag raised) when the section ends early or a
// length or count in it cannot be right.
bool ReadPictureFromSave(PictureRecord& record, SaveBuffer& save, bool reloadGraphics);
