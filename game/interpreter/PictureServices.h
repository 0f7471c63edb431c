// The picture operations the picture and effect commands call, over the
// screen code's picture list (game/screen/Pictures.h). Values are passed on
// unchanged: what a value means (anchor codes, blend words, sentinels) is the
// picture code's business. Each call is also written to PictureCallLog, so
// that tests can read what a command asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/screen/Pictures.h"

// The calls made since the log was last cleared, as "operation,values...".
extern std::vector<std::string> PictureCallLog;

namespace picture_command {

// Shows (creating where missing) every picture first..last. figureFlag 1
// shows a figure (window picture) described by name instead of an image.
void ShowPictureRange(int32_t first, int32_t last, const std::string& name, int32_t divisionsX, int32_t divisionsY,
                      int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blendWord, int32_t frames,
                      int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                      int32_t relative, int32_t figureFlag);
// As ShowPictureRange, the image placed by four corners (top left, top
// right, bottom left, bottom right).
void ShowPictureExRange(int32_t first, int32_t last, const std::string& name, int32_t divisionsX, int32_t divisionsY,
                        int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                        int32_t y4, int32_t pattern, int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX,
                        int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay, int32_t relative);
// As ShowPictureRange for a text drawn as a picture (already expanded).
void ShowStringPictureRange(int32_t first, int32_t last, const std::string& text, int32_t x, int32_t y,
                            int32_t pattern, int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX,
                            int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                            int32_t relative);
// Effect kind over the pictures first..last: 1001 and 1002 set and clear
// drawing through the mask, 15 copies and 16 moves picture value1 onto the
// numbers, the others start a picture effect.
void ApplyPictureEffectRange(int32_t first, int32_t last, int32_t kind, int32_t value1, int32_t value2,
                             int32_t value3, int32_t frames);

// The first position of the picture list whose number is `number` or
// greater (the list's length when none is).
void FindPictureIndex(int32_t number, int32_t& position);
// The list's length and its record at a position (below the length).
int32_t PictureCount();
PictureRecord& PictureAt(int32_t position);
int32_t PictureNumber(const PictureRecord& record);

void MovePicture(PictureRecord& record, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                 int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay,
                 int32_t relative);
void MovePictureEx(PictureRecord& record, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                   int32_t x4, int32_t y4, int32_t pattern, int32_t opacity, int32_t blend, int32_t frames,
                   int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay, int32_t relative);
void ErasePicture(PictureRecord& record, int32_t frames, int32_t delay, int32_t colour);
// Discards every delayed operation queued on the picture.
void ClearPictureQueue(PictureRecord& record);
// Where the last move command on the picture came from.
void SetPictureMovedAt(PictureRecord& record, int32_t map, int32_t eventId, int32_t commonEventId, int32_t line);

}  // namespace picture_command
