// Pictures: the list of the running game's pictures, their sources, the
// show operations and the per-frame update and drawing.
//
// Picture numbers decide the drawing order (ascending) and the layer:
//   -2: -100000 and below, after the far view (the scene drawing walks them)
//   -1: -99999 to -1, after the lower map tiles, before the characters
//    0: 0 to 99999, after the map scene, below the message windows
//    1: 100000 and above, above the windows
//
// In command arguments -1000000 leaves a value unchanged (pattern, opacity,
// zoom, angle, corners), 15 a blend kind, and bit 24 of a packed colour a
// colour. Packed colours hold channels 0-200 (100 neutral) as red x 65536 +
// green x 256 + blue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/screen/PictureRecord.h"

struct SaveBuffer;

inline constexpr int32_t kPictureKeep = -1000000;
inline constexpr int32_t kPictureKeepColour = 16777216;
inline constexpr int32_t kPictureNeutralColour = 6579300;

// ---- the list

struct PictureList {
    std::vector<PictureRecord> records;  // ascending by number, each number once
    int32_t indexedCount = 0;            // records when the index was last rebuilt
    int32_t index[31] = {};              // number at position indexedCount x (j + 1) / 32
    int32_t spare = 0;

    // Destroys every record and clears the index; withCache also deletes
    // every graph of the picture cache and empties it (the release queue
    // keeps its names).
    void Clear(bool withCache);
    // Position of the first record numbered `number` or above (the length
    // when there is none).
    void FindPictureIndex(int32_t number, int32_t& position) const;
    int32_t FindPictureIndex(int32_t number) const;
    void RebuildPictureIndex();
    // The list's save section: an int16 count, then each record. The count
    // is checked against the bytes left before the list grows; a negative
    // count gives false with nothing changed. Removed records are dropped.
    bool ReadPictureListFromSave(SaveBuffer& save, bool loadGraphics);

    // The record numbered `number`, or null.
    PictureRecord* Find(int32_t number);
    const PictureRecord* Find(int32_t number) const;

    // Read-only walks over the records.
    size_t size() const { return records.size(); }
    bool empty() const { return records.empty(); }
    const PictureRecord& operator[](size_t i) const { return records[i]; }
    PictureRecord& operator[](size_t i) { return records[i]; }
    std::vector<PictureRecord>::const_iterator begin() const { return records.begin(); }
    std::vector<PictureRecord>::const_iterator end() const { return records.end(); }
    std::vector<PictureRecord>::iterator begin() { return records.begin(); }
    std::vector<PictureRecord>::iterator end() { return records.end(); }
};

// The running game's pictures.
extern PictureList GamePictures;

// The list's save section. False when it holds more than 32767 pictures (the
// count cannot say so).
bool WritePictureListToSave(const PictureList& pictures, SaveBuffer& save);
bool ReadPictureListFromSave(PictureList& pictures, SaveBuffer& save, bool loadGraphics);

// One frame of every picture: delayed commands, counters and moves; erased
// pictures whose queues are empty leave the list; unused cached files are
// released.
void UpdatePictures();
// Draws the pictures of layer -2, -1, 0 or 1 (others draw nothing).
void DrawPictureLayer(int32_t layer);
// Rebuilds picture graphics: mode 0 reloads images into their handles (after
// a lost device), mode 1 makes every handle anew (after a screen-mode change).
void ReloadAllPictures(int32_t mode);

// ---- sources

// Shows `name` (a file of the data folder, "<SCREENSHOT>" or
// "<MAP_SCREENSHOT>") on the record divided into across x down cells,
// through the picture cache. True when the record now shows it.
bool LoadPictureGraphic(PictureRecord& record, int32_t across, int32_t down, const std::string& name);
// The same for a file, loaded privately (no cache, no keywords, no movie).
bool LoadPrivatePictureGraphic(PictureRecord& record, int32_t across, int32_t down, const std::string& name);

// The movie calls of picture graphs. A graph without a movie accepts them
// and nothing happens; tests replace them.
struct PictureMovieCalls {
    int (*play)(int graph, int playType);  // -1 for an invalid graph
    int (*seek)(int graph, int milliseconds);
    int (*pause)(int graph);
    int (*setSpeed)(int graph, double speed);
    int (*setVolume)(int graph, int volume);
    int (*getTime)(int graph);
    int (*getState)(int graph);   // 1 playing, 0 stopped
    int (*getLength)(int graph);  // milliseconds
};
// The running game uses the media library's movie graphs; tests may put
// plain calls (every graph accepts them, nothing plays) in their place.
extern PictureMovieCalls PictureMovies;
void UsePlainPictureMovieCalls();
void UseGraphMoviePictureCalls();

// ---- show, move and erase (one picture)

// kind 0 image, 4 window picture. blendWord: bits 0-3 blend (15 keeps), bit
// 8 position on the map, bit 9 tiled window. A delay of 1 or more queues the
// show; relative adds x and y to the current position.
void ShowPicture(PictureRecord& record, int32_t divisionsX, int32_t divisionsY, int32_t x, int32_t y,
                 int32_t pattern, int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX, int32_t zoomY,
                 int32_t angle, int32_t anchor, int32_t colour, int32_t delay, int32_t relative, int32_t kind,
                 const std::string& sourceName);
// Corners 1-4: top left, top right, bottom left, bottom right. kind is 5.
void ShowPictureEx(PictureRecord& record, int32_t divisionsX, int32_t divisionsY, int32_t x1, int32_t y1,
                   int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t pattern,
                   int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                   int32_t anchor, int32_t colour, int32_t delay, int32_t relative, int32_t kind,
                   const std::string& sourceName);
// text: coded text, already expanded. blendWord: bit 8 only.
void ShowStringPicture(PictureRecord& record, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                       int32_t blendWord, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                       int32_t anchor, int32_t colour, int32_t delay, int32_t relative, const std::string& text);

// Zoom applies only when neither zoom is the sentinel.
void MovePicture(PictureRecord& record, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                 int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay,
                 int32_t relative);
void MovePictureEx(PictureRecord& record, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                   int32_t x4, int32_t y4, int32_t pattern, int32_t opacity, int32_t blend, int32_t frames,
                   int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay, int32_t relative);
// Fades the picture out over `frames` toward `colour` (bit 24 keeps the
// colour); below 1 frame it goes at once. An erasing picture ignores it.
void ErasePicture(PictureRecord& record, int32_t frames, int32_t delay, int32_t colour);
// Discards the picture's graphics: its file is queued for release and the
// picture becomes removed and blank.
void RegisterPictureFile(PictureRecord& record);
// One frame of one picture's update.
void ProcessPictureQueue(PictureRecord& record);

// Draws one picture (draw false: only brings its drawn box up to date).
void DrawPicture(PictureRecord& record, bool draw);
// Applies one filter entry (type, four values: 0 hue, 1 HSB, 2 blur, 3
// invert, 5 level) to the picture's private image; filters stack.
void ApplyPictureFilter(PictureRecord& record, const std::vector<int32_t>& filter);
// Makes the picture's private image copy when it has none.
void PrepareFilterImage(PictureRecord& record);
// Starts effect `kind` (0 flash, 1 tone, 2 shift, 3 shake, 4 zoom about a
// point, 5/6 colour cycles, 7 zoom pulse, 8-10 pattern animations, 11 pivot,
// 12 zoom factor, 13/14 extra angle/opacity, 17 pulse, 18-20 movie, 21-24 and
// 26 filters, 25 rest, 27 filters off). Frames of 2 or more are divided by
// the frame step.
void StartPictureEffect(PictureRecord& record, int32_t kind, int32_t value1, int32_t value2, int32_t value3,
                        int32_t frames);

// ---- ranges of pictures (the event commands' entry)

// Shows first..last (nothing when last < first) in the running game's
// list, inserting records as needed; a span of 10000 or more warns once. windowFlag 1 makes window pictures (kind 4).
void ShowPictureRange(int32_t first, int32_t last, int32_t divisionsX, int32_t divisionsY, int32_t x, int32_t y,
                      int32_t pattern, int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX,
                      int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay, int32_t relative,
                      const std::string& sourceName, uint8_t windowFlag);
void ShowPictureExRange(int32_t first, int32_t last, int32_t divisionsX, int32_t divisionsY, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t pattern,
                        int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX, int32_t zoomY,
                        int32_t angle, int32_t anchor, int32_t colour, int32_t delay, int32_t relative,
                        const std::string& sourceName);
void ShowStringPictureRange(int32_t first, int32_t last, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                            int32_t blendWord, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                            int32_t anchor, int32_t colour, int32_t delay, int32_t relative, const std::string& text);

// The effect command over first..last: kinds 1001 / 1002 switch drawing
// through the mask screen on / off, 15 copies picture value1 to the numbers,
// 16 moves it there, any other kind starts that effect on each picture.
void ApplyPictureEffectRange(int32_t first, int32_t last, int32_t kind, int32_t value1, int32_t value2,
                             int32_t value3, int32_t frames);

// ---- information

// One piece of information about a picture, its current (interpolated)
// value: 0/1 position on screen, 2/3 size, 4 pattern, 5 opacity, 6 angle, 7
// zoom, 8 mouse over it, 9 shown, 10 text fully revealed, 11/12 zoom x/y,
// 13-20 free-form corners, 21/22 movie position and length; -1 where a kind
// does not apply. Kind 8 brings the picture's drawn box up to date.
int32_t GetPictureInfo(PictureRecord& record, int32_t kind);
