// Minimal stand-in until the full shell lands.
#include "game/base/DebugWindow.h"

int32_t DebugWindowOpen = 0;
std::string DebugWindowText;
bool DebugWindowChanged = false;

int32_t PictureListingCount = 0;
int32_t VariableListingCount = 0;
void ShowPictureListing() { ++PictureListingCount; }
void ShowVariableListing() { ++VariableListingCount; }
