#include "Source/Platform/File.h"

#include <unistd.h>

#include <climits>

namespace Platform {

// Minimal stand-in until the full file area lands: the current folder with
// each byte widened (exact for ASCII paths).
DWORD GetCurrentDirectoryW(DWORD bufferLength, WCHAR* buffer) {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return 0;
    DWORD length = 0;
    while (path[length] != 0) ++length;
    if (buffer == nullptr || bufferLength <= length) return length + 1;
    for (DWORD i = 0; i <= length; ++i) buffer[i] = static_cast<unsigned char>(path[i]);
    return length;
}

}  // namespace Platform
