// The scene state of the running game.
// Minimal stand-in until the full system state lands.
#pragma once

#include <cstdint>

struct SystemState {
    // 1 while the game runs, 0 back to the title, -1 end of the program.
    int32_t sceneState = 1;
};

extern SystemState GameSystemState;
