// Minimal stand-in until the full system state lands.
#include "game/screen/SystemState.h"

SystemState GameSystemState;
TransitionSettings CurrentTransitionSettings;

void SystemState::LoadTransitionGraphic(int32_t kind, int32_t duration, int32_t hold) {
    chosenKind = kind;
    chosenDuration = duration;
    transitionHoldsEvents = hold != 0;
}
