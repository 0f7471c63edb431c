// The game's side of the library's mask screen: the mask images loaded by
// name, and every fill and stamp since the mask was last cleared, so that
// the mask can be built again after the graphics device was lost.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MaskScreenState {
    int32_t maskScreenOn = 0;
    // Mask handle by the name the command passed (-1: the load failed).
    std::map<std::string, int32_t> maskImages;
    // (x, y, mode) of a stamp in screen pixels, or (-9999, -1, value) of a fill.
    std::vector<std::array<int32_t, 3>> maskOperations;
    std::vector<std::string> maskOperationNames;
    int32_t maskRecording = 1;
};

extern MaskScreenState GameMaskScreen;

// kind -1: the record list restarts with one fill of `value`; kind 1: a stamp
// at (x, y) in mode `value` of the named image. Nothing while recording is off.
void RecordMaskOperation(int32_t kind, int32_t x, int32_t y, int32_t value, const std::string& name);
// Stamps the named mask image (loaded once) at (x, y) in game pixels, centred
// on that point when centre is 1; mode 0 ANDs, 1 ORs, others stamp nothing.
void DrawMaskImage(int32_t x, int32_t y, int32_t mode, int32_t centre, const std::string& name);
// Forgets the loaded images and empties the mask screen when it exists.
void ClearMaskScreen();
// Builds the mask screen again from the records.
void RebuildMaskScreen();
