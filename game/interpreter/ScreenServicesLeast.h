// LEAST FORM of a shell setting the event commands set before the code
// that reads it exists; the main loop takes it over (and replaces this file)
// when it consumes it.
#pragma once

#include <cstdint>

// Milliseconds the main loop sleeps on top of its frame pacing, consumed by
// the loop. Nothing consumes it yet.
extern int32_t PendingFrameDelay;
