// Minimal stand-in until the full memory area lands.
#include "Source/Library/Main/DxMemory.h"

#include <cstdlib>

namespace VoDov {

void* AllocTagged(size_t size, const char*, int) { return std::malloc(size == 0 ? 1 : size); }
void* AllocTaggedZeroed(size_t size, const char*, int) { return std::calloc(1, size == 0 ? 1 : size); }
void* ReallocTaggedDefault(void* pointer, size_t size, const char*, int) {
    return size == 0 ? nullptr : std::realloc(pointer, size);
}
int FreeTagged(void* pointer) {
    std::free(pointer);
    return 0;
}

}  // namespace VoDov
