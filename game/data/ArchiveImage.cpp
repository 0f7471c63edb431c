/*
 * Reads the first bytes of an archive through a platform handle, and copies and joins
 * zero-terminated texts whose units are 1, 2 or 4 bytes wide. A file must be opened before its
 * header can be read, and closing drops handle and buffers together. The text routines take their
 * unit from CharSizeOfCodePage; BuildArchivePath chains bounded appends, and each append ends in a
 * bounded copy. Checksum and key work is handed to the library.
 */
#include "game/data/ArchiveImage.h"

#include <cstring>

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Platform/File.h"
#include "game/base/TextHelpers.h"

namespace {

// A unit ends a text only when all its bytes are zero: the UTF-16 unit 41 00 is a letter, although
// its second byte is zero.
bool IsZeroUnit(const uint8_t* p, int unit) {
    for (int i = 0; i < unit; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Units of a zero-terminated text.
size_t TextUnits(const uint8_t* text, int unit) {
    size_t n = 0;
    while (!IsZeroUnit(text + n * static_cast<size_t>(unit), unit)) ++n;
    return n;
}

}  // namespace

bool ArchiveImage::OpenFile(const std::string& path) {
    // Closing first keeps a second OpenFile from losing the earlier handle, and leaves the record
    // empty if the open below fails.
    Close();
    std::u16string wide = Utf8ToWide(path);
    Platform::HANDLE h = Platform::CreateFileW(wide.c_str(), Platform::GENERIC_READ, Platform::FILE_SHARE_READ,
                                              Platform::OPEN_EXISTING, Platform::FILE_ATTRIBUTE_NORMAL);
    if (h == Platform::INVALID_HANDLE_VALUE) return false;
    file = h;
    return true;
}

bool ArchiveImage::ReadHeader(size_t bytes) {
    // The read takes a 32-bit count, so a larger size is refused before the cast could shorten it.
    if (file == nullptr || bytes > 0xFFFFFFFFu) return false;
    header.assign(bytes, 0);
    Platform::DWORD read = 0;
    if (!Platform::ReadFileAt(file, header.data(), static_cast<Platform::DWORD>(bytes), 0, &read) || read != bytes) {
        header.clear();
        return false;
    }
    return true;
}

void ArchiveImage::Release() {
    if (file != nullptr) Platform::CloseHandle(file);
    file = nullptr;
    header.clear();
    header.shrink_to_fit();
    inMemory = callerImage = noKey = false;
    std::memset(key, 0, sizeof key);
    codePage = 0;
}

void ArchiveImage::Close() {
    Release();
    directory.clear();
    directory.shrink_to_fit();
}

int CharSizeOfCodePage(int32_t codePage) {
    switch (codePage) {
    case 932: case 936: case 949: case 950: case 1252: case 65001: case 32764: case 32765: return 1;
    case 1200: case 1201: return 2;
    case 32766: case 32767: return 4;
    default: return -1;
    }
}

size_t CopyTextOfCodePage(int32_t codePage, void* buffer, const void* text) {
    int unit = CharSizeOfCodePage(codePage);
    if (unit < 0) return 0;
    size_t bytes = (TextUnits(static_cast<const uint8_t*>(text), unit) + 1) * static_cast<size_t>(unit);
    std::memmove(buffer, text, bytes);
    return bytes;
}

size_t CopyTextOfCodePageBounded(int32_t codePage, void* buffer, size_t byteSize, const void* text) {
    int unit = CharSizeOfCodePage(codePage);
    if (unit < 0 || byteSize < static_cast<size_t>(unit)) return 0;
    // With byteSize 7 and unit 2, room is 7 / 2 - 1 = 2: four bytes of text, the terminator in
    // bytes 4 and 5, byte 6 untouched.
    size_t room = byteSize / static_cast<size_t>(unit) - 1;  // units before the terminator
    const uint8_t* in = static_cast<const uint8_t*>(text);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t n = 0;
    while (n < room && !IsZeroUnit(in + n * static_cast<size_t>(unit), unit)) ++n;
    size_t bytes = n * static_cast<size_t>(unit);
    std::memmove(out, in, bytes);
    std::memset(out + bytes, 0, static_cast<size_t>(unit));
    return bytes;
}

size_t AppendTextOfCodePageBounded(int32_t codePage, void* buffer, size_t byteSize, const void* text) {
    int unit = CharSizeOfCodePage(codePage);
    if (unit < 0 || byteSize < static_cast<size_t>(unit)) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t limit = byteSize / static_cast<size_t>(unit) - 1;
    // The scan stops at limit even when the buffer holds no terminator; the copy then has room for
    // nothing but the terminator.
    size_t have = 0;
    while (have < limit && !IsZeroUnit(out + have * static_cast<size_t>(unit), unit)) ++have;
    size_t at = have * static_cast<size_t>(unit);
    return at + CopyTextOfCodePageBounded(codePage, out + at, byteSize - at, text);
}

uint32_t Crc32(const void* bytes, size_t length) { return VoDov::ComputeCrc32(bytes, length); }

void MakeArchiveKey(const void* keyText, size_t length, uint8_t key[7]) {
    VoDov::DeriveArchiveKeyBytes(keyText, length, key);
}

void XorWithArchiveKey(void* buffer, const uint8_t key[7], int64_t length, int64_t position) {
    if (length <= 0) return;
    VoDov::ApplyArchiveKey(buffer, static_cast<uint64_t>(length), static_cast<uint64_t>(position), key);
}

size_t BuildArchivePath(int32_t codePage, const void* keyText, const void* fileName,
                        const std::vector<const void*>& folders, char out[ArchivePathBytes]) {
    int unit = CharSizeOfCodePage(codePage);
    // Both are replaced, because the appends look the unit up again from codePage and would return
    // 0 for the unknown number.
    if (unit < 0) unit = 1, codePage = 65001;
    // The terminator comes on top of the limit: for unit 4, 2044 / 4 - 1 = 510 units, exactly 2040
    // bytes of text.
    size_t bound = ArchivePathLimit + static_cast<size_t>(unit);
    std::memset(out, 0, ArchivePathBytes);
    size_t length = AppendTextOfCodePageBounded(codePage, out, bound, keyText);
    length = AppendTextOfCodePageBounded(codePage, out, bound, fileName);
    for (const void* folder : folders) length = AppendTextOfCodePageBounded(codePage, out, bound, folder);
    return length;
}
