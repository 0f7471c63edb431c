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

// The picture part of a save: an int16 count, then each record. False when
// the list holds more than 32767 pictures (the count cannot say so).
bool WritePictureListToSave(const std::vector<PictureRecord>& pictures, SaveBuffer& save);
// Reads the part into the list; intoGame loads each picture's graphic again.
// False when the count is negative or a read passed the end.
bool ReadPictureListFromSave(std::vector<PictureRecord>& pictures, SaveBuffer& save, bool intoGame);
