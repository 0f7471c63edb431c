/*
 * Steps and reads a per-thread random state, so threads draw independent, repeatable sequences.
 */
#include "Source/Platform/Crt.h"

namespace Platform {

namespace {
thread_local uint32_t RandState = 1;
}

void srand(uint32_t seed) { RandState = seed; }

int32_t rand() {
    RandState = NextRandState(RandState);
    return RandOfState(RandState);
}

}  // namespace Platform
