// Tracked memory of the library.
// Minimal stand-in until the full memory area lands.
#pragma once

#include <cstddef>

namespace VoDov {

void* AllocTagged(size_t size, const char* sourcePath, int line);
void* AllocTaggedZeroed(size_t size, const char* sourcePath, int line);
void* ReallocTaggedDefault(void* pointer, size_t size, const char* sourcePath, int line);
int FreeTagged(void* pointer);

}  // namespace VoDov
