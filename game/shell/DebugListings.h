// The test-play variable list behind F9: every normal variable of every set,
// the string variables, the system variables and the system strings with
// their names, page after page over the frozen game screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ListingText {
    int32_t x, y;
    uint8_t r, g, b;
    std::string text;
};

// One screen of the list: its texts and the entries shown before it and up
// to its end (for the progress bar).
struct ListingPage {
    std::vector<ListingText> texts;
    int32_t shownBefore = 0;
    int32_t shownAfter = 0;
};

struct VariableListLayout {
    std::vector<ListingPage> pages;
    int32_t total = 0;           // the progress bar's whole
    int32_t lastColumnX = 0;     // the x of the last column used
    int32_t columnLimit = 320;   // the x at which a page is full
};

// Lays the list out for the screen (x already less the horizontal offset).
VariableListLayout LayoutVariableList(int32_t screenWidth, int32_t screenHeight, int32_t magnification,
                                      int32_t offset);

// Shows the list and waits for the player page by page; resetOffset starts
// at the left edge. Does nothing outside test play.
void ShowVariableList(bool resetOffset);
