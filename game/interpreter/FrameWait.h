// The frame wait the event commands ask for: milliseconds by which the
// current frame is stretched. Commands add to it; the main loop waits it out
// and sets it back to 0.
#pragma once

#include <cstdint>

extern int32_t PendingWait;
