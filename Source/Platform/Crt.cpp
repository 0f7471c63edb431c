#include "Source/Platform/Crt.h"

namespace Platform {

namespace {
thread_local uint32_t RandState = 1;
}

void srand(uint32_t seed) { RandState = seed; }

int32_t rand() {
    RandState = RandState * 214013u + 2531011u;
    return static_cast<int32_t>((RandState >> 16) & 0x7FFF);
}

}  // namespace Platform
