// Minimal stand-in until the full file area lands.
#include "Source/Library/Main/DxFile.h"

#include "Source/Platform/File.h"

namespace VoDov {

int32_t GetCurrentDirectoryViaRoutines(Platform::WCHAR* buffer, size_t bufferBytes) {
    const auto units = static_cast<Platform::DWORD>(bufferBytes / sizeof(Platform::WCHAR));
    const Platform::DWORD n = Platform::GetCurrentDirectoryW(units, buffer);
    if ((n == 0 || n >= units) && units > 0) buffer[0] = 0;
    return 0;
}

int StartFileSystem() { return 0; }
int StopFileSystem() { return 0; }

}  // namespace VoDov
