#include "game/base/DebugWindow.h"

int32_t DebugWindowOpen = 0;
std::string DebugWindowText;
bool DebugWindowChanged = false;

// Minimal stand-in until the listings land.
int32_t PictureListingCount = 0;
int32_t VariableListingCount = 0;
void ShowPictureListing() { ++PictureListingCount; }
void ShowVariableListing() { ++VariableListingCount; }
