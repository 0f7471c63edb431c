// Minimal stand-in until the full shell lands.
#include "game/shell/DebugWindow.h"

int32_t DebugWindowOpen = 0;
std::string DebugWindowText;
bool DebugWindowChanged = false;
