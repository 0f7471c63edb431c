// LEAST FORM: see ScreenServicesLeast.h.
#include "game/interpreter/ScreenServicesLeast.h"

int32_t PendingFrameDelay = 0;
