// The screen-state object, which carries the main interpreter (copied with
// it into and out of save snapshots).
// Minimal stand-in until the full screen state lands.
#pragma once

#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/ScreenStateSlots.h"

// The system-value slots are part of it (and of every saved state).
struct ScreenState : ScreenStateSlots {
    Game_Interpreter mainInterpreter;
};

extern ScreenState GameScreenState;
