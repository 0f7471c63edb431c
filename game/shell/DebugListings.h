// The test-play lists behind F7 and F9: the picture detail list (every
// picture with its place, size, source, motion and the events that last
// showed and moved it) and the variable list: every normal variable of every set,
// the string variables, the system variables and the system strings with
// their names, page after page over the frozen game screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PictureRecord;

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

// ---- picture detail list

// One page of the picture list: its texts and the records it shows (each
// with the y of its first line, for the preview boxes), and the figures of
// its footer and scroll bar.
struct PicturePreview {
    const PictureRecord* record;
    int32_t y;
};
struct PictureListPage {
    std::vector<ListingText> texts;
    std::vector<PicturePreview> previews;
    int32_t page = 0, lastPage = 0;
    int32_t listed = 0;      // records in the list
    int32_t afterPage = 0;   // index of the first record after the page
    int32_t footerY = 0;
};

// The pictures the list shows: all of them, or with mouseOver only those
// under the input record's mouse position.
std::vector<const PictureRecord*> ListedPictures(bool mouseOver);
// Lays out the page (clamped to the last) of the listed records.
PictureListPage LayoutPictureList(const std::vector<const PictureRecord*>& listed, int32_t page,
                                  int32_t screenWidth, int32_t screenHeight);

// Shows the list from the page it was left on and waits for the player; Shift
// or the middle button held when it opens lists only the pictures under the
// mouse. Does nothing outside test play.
void ShowPictureDetailList();
// The page the list opens on next.
int32_t RememberedPicturePage();
void SetRememberedPicturePage(int32_t page);

// Replaces the input update of both lists' key loops and the 16 ms pause
// between their polls (null: the game's update and pause).
void SetListingInputPoll(void (*poll)());
