// Minimal stand-in until the full start-up lands.
#include "Source/Platform/System.h"

#include "Source/Platform/Time.h"

#include <cstring>
#include <unistd.h>

namespace Platform {

DWORD GetModuleFileNameW(void*, WCHAR* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        buffer[0] = 0;
        return 0;
    }
    path[length] = 0;
    std::u16string wide;
    ClipboardUtf8ToUtf16(path, static_cast<size_t>(length), wide, size - 1);
    size_t units = wide.size() < size - 1 ? wide.size() : size - 1;
    std::memcpy(buffer, wide.data(), units * sizeof(WCHAR));
    buffer[units] = 0;
    return static_cast<DWORD>(units);
}

}  // namespace Platform
