// Minimal stand-in until the full memory area lands.
#include "Source/Library/Main/DxMemory.h"

#include <cstdlib>

namespace VoDov {

void* AllocTagged(size_t size, const char*, int) { return std::malloc(size == 0 ? 1 : size); }

void* AllocTaggedZeroed(size_t size, const char*, int) { return std::calloc(size == 0 ? 1 : size, 1); }

int FreeTagged(void* block) {
    std::free(block);
    return 0;
}

}  // namespace VoDov
