/*
 * Sets up, copies and measures the working state of one coded text. A layout pass moves the pen
 * and line fields, and EndLine turns the pen position into per-line metrics and the widest-line
 * totals. EndLine never lowers a width, so a fresh layout has to begin with cleared metrics.
 */
#include "game/screen/TextContext.h"

#include <algorithm>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFont.h"

TextContext::TextContext() : shownBefore(0.0) {
    // The game's texts draw with the anti-aliased edged font kind.
    VoDov::SetDefaultFontKind(34);
    // Both defaults belong to the library, not to this object: constructing a context sets them
    // again, while copying or moving one leaves them alone.
    VoDov::SetDefaultFontThickness(5);
}

// Since no move assignment is declared, assigning from a temporary also lands here and copies.
TextContext& TextContext::operator=(const TextContext& source) {
    CopyTextContextFields(*this, source);
    return *this;
}

// The copy and move constructors pick up a new field by themselves, but this list does not: a
// field added to the struct must be added here too, or assignment drops it.
void CopyTextContextFields(TextContext& target, const TextContext& source) {
    if (&target == &source) return;
    target.workText = source.workText;
    target.text = source.text;
    target.layoutKey = source.layoutKey;
    target.originX = source.originX;
    target.originY = source.originY;
    target.penX = source.penX;
    target.penY = source.penY;
    target.line = source.line;
    target.readPos = source.readPos;
    target.colour = source.colour;
    target.fontSize = source.fontSize;
    target.edgeSize = source.edgeSize;
    target.speed = source.speed;
    target.shown = source.shown;
    target.shownBefore = source.shownBefore;
    target.showAll = source.showAll;
    target.lineWidths = source.lineWidths;
    target.lineTops = source.lineTops;
    target.lineSizes = source.lineSizes;
    target.lineRawWidths = source.lineRawWidths;
    target.fontSlot = source.fontSlot;
    target.choiceMode = source.choiceMode;
    target.keyWaitPending = source.keyWaitPending;
    target.autoClose = source.autoClose;
    target.waitPos = source.waitPos;
    target.waitFrames = source.waitFrames;
    target.keyWaitPos = source.keyWaitPos;
    target.widestLine = source.widestLine;
    target.widestRawLine = source.widestRawLine;
    target.codeBytes = source.codeBytes;
    target.pixelFactor = source.pixelFactor;
    target.paletteDirty = source.paletteDirty;
    target.edgeColour = source.edgeColour;
    target.shadowColour = source.shadowColour;
    target.palette = source.palette;
    target.pointSampling = source.pointSampling;
}

void TextContext::EndLine(int32_t lineSize) {
    const size_t at = static_cast<size_t>(std::max(line, 0));
    for (std::vector<int32_t>* v : {&lineWidths, &lineTops, &lineSizes, &lineRawWidths})
        if (v->size() <= at) v->resize(at + 1, 0);
    const int32_t factor = pixelFactor != 0 ? pixelFactor : 1;
    // With pixelFactor 4, a pen at 30 font pixels gives 30 * 2 / 4 = 15 logical pixels. The
    // doubling is done in 64 bits so that it cannot overflow.
    const int32_t width = static_cast<int32_t>(int64_t{penX} * 2 / factor);
    if (lineWidths[at] < width) {
        lineWidths[at] = width;
        // The raw width changes only together with the logical one, so both describe the same pen
        // position.
        lineRawWidths[at] = penX;
        widestLine = std::max(widestLine, width);
        widestRawLine = std::max(widestRawLine, penX);
    }
    lineTops[at] = static_cast<int32_t>(int64_t{penY} * 2 / factor);
    lineSizes[at] = lineSize;
}

uint32_t TextContext::GetPaletteColor(int32_t n) const {
    // Index -1, used for an unset edge or shadow colour, and a palette still empty both end at the
    // black below.
    if (n >= 0 && static_cast<size_t>(n) < palette.size()) return palette[static_cast<size_t>(n)];
    return VoDov::MakeScreenColorValue(0, 0, 0);
}
