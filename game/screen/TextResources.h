// The fonts and icons that the game's texts are drawn with: one table of
// font handles per (slot, edge width, smoothing) with one entry per font-pixel
// size, the faces of the five font slots, and the icon list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TextResources {
    // Slot (0-4) x 20 + edge width (0-9) x 2 + kind index (0-1); each list is
    // indexed by font-pixel size: 0 not created, a handle, or a failed
    // creation's result (0 or below).
    std::array<std::vector<int32_t>, 100> fontHandleTable;
    std::array<int32_t, 2> defaultKinds{34, 35};  // without edge, with edge
    int32_t creationCount = 0;
    std::array<int32_t, 4> slotCharSets{7, 7, 7, 7};
    int32_t defaultKindIndex = 1;
    std::string defaultFace;
    std::array<std::string, 4> slotFaces;
    int32_t codePage = 65001;
    // Clears of the table so far (a new face, thickness or icon list).
    int32_t clearCount = 0;

    // Icon graph per number (0 none), grown to the highest number + 1, and
    // the icons' sizes for numbers 0-9999.
    std::vector<int32_t> iconGraphs;
    std::vector<int32_t> iconWidths = std::vector<int32_t>(10000, 0);
    std::vector<int32_t> iconHeights = std::vector<int32_t>(10000, 0);

    static int32_t TableIndex(int32_t slot, int32_t edge, int32_t kindIndex) {
        return slot * 20 + edge * 2 + kindIndex;
    }
    // The handle at a table entry, 0 when the entry does not exist.
    int32_t FontAt(int32_t slot, int32_t edge, int32_t kindIndex, int32_t size) const;
};

extern TextResources GameTextResources;
// 100, or 200 when fonts are made at half size and drawn at double scale.
extern int32_t TextResolution;

// Makes sure the font for (slot, font-pixel size, edge, kind) exists in the
// table: kind 0 plain, 1 smoothed, any other value the game's default. A
// font that cannot be made even after a clear falls back to the default face
// for good, with a message naming the face.
void GetFontHandle(int32_t slot, int32_t size, int32_t thickness, int32_t edge, int32_t kind);
// Deletes every font and makes every list 500 empty entries.
void ClearFontHandleCache();
// Sets the face of slot 0-4 (other slots are ignored); a face that is not
// installed falls back to the data's font of that slot (slot 4: the default
// face). Clears the table.
bool SetFontSlotFace(int32_t slot, const std::string& face);
// The size rule every requested text size passes.
int32_t NormalizeFontSize(int32_t size);

// Rebuilds the icon list from "BasicData/EncodedIconList.xxxxx" of the data
// folder, else from the folder's "icon???.png" and "icon????.png" files.
void LoadIconList();
