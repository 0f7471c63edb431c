// Tracked memory.
// Minimal stand-in until the full memory area lands.
#pragma once

#include <cstddef>

namespace VoDov {

void* AllocTagged(size_t size, const char* sourcePath, int sourceLine);
int FreeTagged(void* pointer);

}  // namespace VoDov
