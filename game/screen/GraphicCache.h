// The game's shared images: the general cache (map graphics and the images of
// texts, one entry per file name holding the whole image and its cells), the
// picture part shared by pictures that show the same file and division, and
// the uncached loader of window graphics and icons. Names are relative to the
// data folder.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct GraphicCache {
    std::map<std::string, int32_t> index;       // name -> entry
    std::vector<std::vector<int32_t>> handles;  // whole graph first, then the cells row by row
    std::vector<int32_t> columns;
    std::vector<int32_t> rows;
};

struct PictureGraphicCache {
    std::vector<std::string> names;
    std::vector<int32_t> divisionX, divisionY;
    std::vector<std::vector<int32_t>> patternGraphs;
    std::vector<int32_t> baseGraphs;
    std::vector<int32_t> cellWidths, cellHeights;

    size_t Size() const { return names.size(); }
    // Removes entry i from every list (its graphs are the caller's to delete).
    void Erase(size_t i);
};

// Names that erased or changed pictures may no longer need, with the picture
// that queued each (a name queued without a picture has no map entry).
struct PictureReleaseQueue {
    std::set<std::string> names;
    std::map<std::string, int32_t> queuedBy;
};

extern GraphicCache GameGraphicCache;
extern PictureGraphicCache GamePictureGraphicCache;
extern PictureReleaseQueue GamePictureReleaseQueue;

// Reads a file named by game data whole, through the file layer (archives
// included), from beneath the data folder. A name the path rule refuses reads
// as missing.
bool ReadDataFile(const std::string& name, std::string& bytes);
// Whether a file of the data folder (data folder prefix + name) can be opened.
bool DataFileOpens(const std::string& name);
// A file of the data folder as a new graph (-1 when it does not make one):
// a movie, and any file outside test play, loads from its path; an image in
// test play is read whole and decoded from memory. found is false when the
// file cannot be opened at all.
int32_t GraphFromDataFile(const std::string& name, bool& found);

// Makes sure name is cached: mode 1 takes a and b as the cell size in pixels,
// other modes as the cells across and down (counts below 1 count as 1). True
// when cached afterwards or the name is empty.
bool LoadGraphic(int32_t a, int32_t b, int32_t mode, const std::string& name);
// Reloads every cached entry: mode 0 into the graphs it has (every handle
// stays valid), mode 1 into new graphs. Returns true.
bool ReLoadGraphic(int32_t mode);
// Deletes every graph of the general cache and empties it. Returns true.
bool ClearGraphicCache();
// Loads a file without caching: the whole image's graph, -1 on failure. With
// cells and more than one column or row, cells becomes the whole graph then
// one graph per cell, row by row. quiet keeps a missing file unreported.
int32_t LoadDivGraphic(int32_t columns, int32_t rows, std::vector<int32_t>* cells, bool quiet,
                       const std::string& name);
// Releases the queued names that no picture other than the one that queued
// them still shows.
void ReleaseUnusedPictureGraphics();
// Drops a file from the picture part and reloads every picture that shows it.
void ReloadGraphicFile(const std::string& name);
// The file name of picture number (its text for a string picture),
// "<<NotFound>>" when there is no such picture.
std::string GetPictureFileName(int32_t number);
