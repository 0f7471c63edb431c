// The state of one coded text being laid out and drawn: the text, where it
// is drawn, the pen and line state of the last layout pass, per-line metrics,
// the typewriter position and speed, the waits and the colour palette. The
// message window owns two, the choice window one, every picture record one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TextContext {
    // Empty texts at (0, 0), size 24, speed 240, no edge or shadow colour,
    // palette to build. Also sets the library's default font kind and
    // thickness that the game's texts use.
    TextContext();
    TextContext(const TextContext& source) = default;
    // Takes the source's strings and vectors, which a copy would allocate
    // anew (every record a picture list shifts or regrows is moved).
    TextContext(TextContext&& source) noexcept = default;
    TextContext& operator=(const TextContext& source);

    // Records the pen at the end of a character, image or position code on
    // the current line: the line's entries exist afterwards, its width grows
    // to the pen (in logical pixels) and its top and size are taken anew.
    void EndLine(int32_t lineSize);
    // Entry n of the palette, black outside it.
    uint32_t GetPaletteColor(int32_t n) const;

    std::string workText;   // the copy of text the renderer walks
    std::string text;       // the coded text to show
    std::string layoutKey;  // text of the last layout ("" forces a new one)
    float originX = 0.0f, originY = 0.0f;
    int32_t penX = 0;       // font pixels
    int32_t penY = 0;       // top of the current line, font pixels
    int32_t line = 0;
    int32_t readPos = 0;
    int32_t colour = 0;
    int32_t fontSize = 24;
    int32_t edgeSize = 0;
    double speed = 240.0;   // shown units per 30 frames
    double shown = 0.0;
    double shownBefore;     // written by the windows before it is read
    bool showAll = false;
    std::vector<int32_t> lineWidths;     // logical pixels
    std::vector<int32_t> lineTops;       // logical pixels
    std::vector<int32_t> lineSizes;      // largest font size or image height
    std::vector<int32_t> lineRawWidths;  // font pixels
    int32_t fontSlot = 0;
    bool choiceMode = false;
    bool keyWaitPending = false;
    bool autoClose = false;
    int32_t waitPos = 0;
    int32_t waitFrames = 0;
    int32_t keyWaitPos = 0;
    int32_t widestLine = 0;
    int32_t widestRawLine = 0;
    int32_t codeBytes = 0;
    int32_t pixelFactor = 1;  // twice the font pixels per logical pixel
    bool paletteDirty = true;
    int32_t edgeColour = -1;    // palette index, -1 black
    int32_t shadowColour = -1;  // palette index, -1 black
    std::vector<uint32_t> palette;
    int32_t pointSampling = 0;
};

// Copies every field of source into target; copying a context onto itself
// leaves it unchanged.
void CopyTextContextFields(TextContext& target, const TextContext& source);
