// Minimal stand-in until the full screen state lands.
#include "game/screen/ScreenState.h"

ScreenState GameScreenState;
