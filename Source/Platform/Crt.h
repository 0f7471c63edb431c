// The C runtime services the system relies on bit for bit, where the C
// library of this platform behaves otherwise.
#pragma once

#include <cstdint>

namespace Platform {

// The C runtime's generator, exactly as the system's scrambled files and
// saves were made with it (glibc's rand differs): srand sets the state, rand
// steps state = state x 214013 + 2531011 and returns bits 16-30. The state is
// per thread, as in the runtime the system was built on; a thread starts at
// seed 1.
void srand(uint32_t seed);
int32_t rand();

// One step of that state and the number rand returns for the stepped state,
// for loops that draw many numbers on a copy of the state and hand the copy
// back with srand.
inline uint32_t NextRandState(uint32_t state) { return state * 214013u + 2531011u; }
inline int32_t RandOfState(uint32_t state) { return static_cast<int32_t>((state >> 16) & 0x7FFF); }

}  // namespace Platform
