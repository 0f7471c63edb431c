// Minimal stand-in until the full system state lands.
#include "game/screen/SystemState.h"

SystemState GameSystemState;
