// Minimal stand-in until the full system state lands.
#include "game/screen/SystemState.h"

SystemState GameSystemState;
TransitionSettings CurrentTransitionSettings;

void SystemState::LoadTransitionGraphic(int32_t kind, int32_t duration, int32_t hold) {
    chosenKind = kind;
    chosenDuration = duration;
    transitionHoldsEvents = hold != 0;
}

void SystemState::DrawTransition() {
    if (!transitionRunning) return;
    int32_t& counter = transitionCountdown[0];
    int32_t& left = transitionCountdown[1];
    // While it runs, the drawing of the old screen over the new one is the
    // screen graphics' part.
    if (left >= 0 && runningTotal > 0) return;
    if (capturePending) {
        capturePending = false;
        counter = left = runningTotal;
        return;
    }
    transitionRunning = false;
    runningKind = -1;
    if (runningRuleImage != chosenRuleImage) runningRuleImage = -1;
}
