// Pictures.
// Minimal stand-in until the full pictures land: records hold only what the
// graphic cache reads, and nothing is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SaveBuffer;

struct PictureRecord {
    int32_t number = 0;
    bool isString = false;
    bool isWindow = false;
    std::string text;
    std::string sourceName;
    int32_t divisionX = 1, divisionY = 1;
    int32_t filteredGraph = -1;
    std::vector<int32_t> patternGraphs;
    std::vector<int32_t> appliedFilters;
    int32_t loads = 0;  // source loads so far

    // What the test-play picture list reads. Positions, zooms, angles,
    // opacities and corners run from start to target over the motion's
    // frames.
    int32_t anchor = 0;  // 0 top left, 1 centre, 2 bottom left, 3 top right, 4 bottom right, 5 top centre, 6 bottom centre
    bool freeDeform = false;
    double startX = 0, startY = 0, targetX = 0, targetY = 0;
    int32_t remainingFrames = 0, totalFrames = 0;
    int32_t width = 0, height = 0;              // as displayed
    int32_t windowWidth = 0, windowHeight = 0;  // of a window picture
    double startZoomX = 100, startZoomY = 100, targetZoomX = 100, targetZoomY = 100;
    double startAngle = 0, targetAngle = 0;
    double startOpacity = 255, targetOpacity = 255;
    // Top left, top right, bottom left, bottom right of a freely deformed picture.
    double startCorners[4][2] = {}, targetCorners[4][2] = {};
    int32_t screenLeft = 0, screenTop = 0, screenRight = 0, screenBottom = 0;  // on screen
    int32_t offsetX = 0, offsetY = 0;
    bool scrollsWithMap = false;
    std::vector<int32_t> delayedCommandDelays;  // the queue of delayed commands, first first
    // Where the last show and the last move command on it came from; -1 when none.
    struct CommandPlace {
        int32_t map = -1, event = -1, commonEvent = -1, line = -1;
    };
    CommandPlace lastShow, lastMove;
};

// The running game's pictures.
extern std::vector<PictureRecord> GamePictures;

// Loads the record's source with its division (stand-in: counts the load).
void LoadPictureGraphic(PictureRecord& record, const std::string& name);
// Applies one recorded filter to the record again (stand-in: nothing).
void ApplyPictureFilter(PictureRecord& record, int32_t filter);

void UpdatePictures();
// Layer 0 pictures 0 to 99999, 1 from 100000, -1 from -99999 to -1.
void DrawPictureLayer(int32_t layer);
// Every picture numbered -100000 or below (pass 1 draws).
void DrawFarPictures(int32_t pass);
void ReloadAllPictures(int32_t flag);

// One piece of information about a picture; kind 8 is 1 when the input
// record's mouse position lies over it (stand-in: only kind 8, over its
// on-screen rectangle; other kinds give 0).
int32_t GetPictureInfo(const PictureRecord& record, int32_t kind);
// The picture part of a save: an int16 count, then each record. False when
// the list holds more than 32767 pictures (the count cannot say so).
bool WritePictureListToSave(const std::vector<PictureRecord>& pictures, SaveBuffer& save);
// Reads the part into the list; intoGame loads each picture's graphic again.
// False when the count is negative or a read passed the end.
bool ReadPictureListFromSave(std::vector<PictureRecord>& pictures, SaveBuffer& save, bool intoGame);
