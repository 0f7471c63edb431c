// The drawn half of a frame for the commands' tests: the map scene has made
// a pending transfer, and the running transition counts down and is drawn as
// the frame loop does it after the events.
#pragma once

#include <algorithm>

#include "game/screen/SystemState.h"

inline void TransitionFrame() {
    SystemState& s = GameSystemState;
    s.pendingTransfer = 0;
    s.transitionCounter = std::max(-10, s.transitionCounter - 1);
    s.transitionFramesLeft = std::max(-10, s.transitionCounter - 1);
    s.DrawTransition();
}
