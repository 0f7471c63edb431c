// Minimal stand-in until the full file area lands.
#include "Source/Library/Main/DxFile.h"

#include <cstdio>
#include <map>

#include "Source/Library/Main/DxHandle.h"
#include "Source/Platform/File.h"

namespace VoDov {

int32_t GetCurrentDirectoryViaRoutines(Platform::WCHAR* buffer, size_t bufferBytes) {
    const auto units = static_cast<Platform::DWORD>(bufferBytes / sizeof(Platform::WCHAR));
    const Platform::DWORD n = Platform::GetCurrentDirectoryW(units, buffer);
    if ((n == 0 || n >= units) && units > 0) buffer[0] = 0;
    return 0;
}

namespace {
std::map<int, std::FILE*>& OpenFiles() {
    static std::map<int, std::FILE*> files;
    return files;
}
int nextHandle = 0x11000001;
}  // namespace

int OpenFileForRead(const char* path, int) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    int handle = nextHandle++;
    OpenFiles()[handle] = f;
    return handle;
}

int64_t ReadFileData(void* buffer, int64_t byteCount, int handle) {
    auto it = OpenFiles().find(handle);
    if (it == OpenFiles().end() || byteCount < 0) return -1;
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(byteCount), it->second));
}

int64_t GetFileSizeByName(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    int64_t size = std::ftell(f);
    std::fclose(f);
    return size;
}

int DeleteHandle(int handle) {
    auto it = OpenFiles().find(handle);
    if (it == OpenFiles().end()) return -1;
    std::fclose(it->second);
    OpenFiles().erase(it);
    return 0;
}


}  // namespace VoDov
