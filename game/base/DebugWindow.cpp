#include "game/base/DebugWindow.h"

int32_t DebugWindowOpen = 0;
std::string DebugWindowText;
bool DebugWindowChanged = false;
