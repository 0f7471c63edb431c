// Neighbour access of the archive code. Temporary: C stdio until the file
// layer is merged.
#include "Source/Library/Main/DxArchive_Access.h"

#include "Source/Library/Main/DxMemory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace VoDov {

void* ArchiveAlloc(uint64_t size) {
    if (size > SIZE_MAX) return nullptr;
    return ALLOC_TAGGED(static_cast<size_t>(size == 0 ? 1 : size));
}
void ArchiveFree(void* block) { FREE_TAGGED(block); }
void ArchiveSleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void* ArchiveOpenFile(const char16_t* path, int) {
    std::string narrow;
    for (size_t i = 0; path[i]; ++i) {
        uint32_t c = path[i];
        if (c >= 0xD800 && c < 0xDC00 && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        }
        if (c == '\\') c = '/';
        if (c < 0x80) narrow += static_cast<char>(c);
        else if (c < 0x800) { narrow += static_cast<char>(0xC0 | (c >> 6)); narrow += static_cast<char>(0x80 | (c & 63)); }
        else if (c < 0x10000) { narrow += static_cast<char>(0xE0 | (c >> 12)); narrow += static_cast<char>(0x80 | ((c >> 6) & 63)); narrow += static_cast<char>(0x80 | (c & 63)); }
        else { narrow += static_cast<char>(0xF0 | (c >> 18)); narrow += static_cast<char>(0x80 | ((c >> 12) & 63)); narrow += static_cast<char>(0x80 | ((c >> 6) & 63)); narrow += static_cast<char>(0x80 | (c & 63)); }
    }
    return std::fopen(narrow.c_str(), "rb");
}
void ArchiveCloseFile(void* stream) { if (stream) std::fclose(static_cast<FILE*>(stream)); }
int64_t ArchiveFileSize(void* stream) {
    FILE* f = static_cast<FILE*>(stream);
    long at = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return size;
}
int64_t ArchiveTellFile(void* stream) { return std::ftell(static_cast<FILE*>(stream)); }
void ArchiveSeekFile(void* stream, uint64_t position) { std::fseek(static_cast<FILE*>(stream), static_cast<long>(position), SEEK_SET); }
void ArchiveReadFile(void* stream, void* destination, uint64_t count) { std::fread(destination, 1, count, static_cast<FILE*>(stream)); }
int ArchiveIsFileIdle(void*) { return 1; }
bool ArchiveReadExact(void* stream, void* destination, uint64_t count) {
    return std::fread(destination, 1, count, static_cast<FILE*>(stream)) == count;
}

}  // namespace VoDov
