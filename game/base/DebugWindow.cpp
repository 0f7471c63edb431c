#include "game/base/DebugWindow.h"

int32_t DebugWindowOpen = 0;
std::string DebugWindowText;
bool DebugWindowChanged = false;

// Minimal stand-in until the picture listing lands.
int32_t PictureListingCount = 0;
void ShowPictureListing() { ++PictureListingCount; }
