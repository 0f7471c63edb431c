/*
 * Holds the running total of requested stretch, starting at none.
 */
#include "game/interpreter/FrameWait.h"

int32_t PendingWait = 0;
