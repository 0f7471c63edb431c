// The archive record the start-up uses to probe archive headers, the archive
// key scheme and copies of texts whose code unit is 1, 2 or 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Holds one archive file while the start-up reads its header. Only the file
// holder role is used: the player never loads an archive into memory here
// (the library's file layer does that itself).
struct ArchiveImage {
    ArchiveImage() = default;
    ArchiveImage(const ArchiveImage&) = delete;
    ArchiveImage& operator=(const ArchiveImage&) = delete;
    ~ArchiveImage() { Close(); }

    void* file = nullptr;          // the open archive file (a platform handle)
    std::vector<uint8_t> header;   // copy of the header block
    std::vector<uint8_t> directory;
    bool inMemory = false;
    bool callerImage = false;
    bool noKey = false;
    uint8_t key[7] = {};
    int32_t codePage = 0;

    // Opens a plain file (UTF-8 path); false when it cannot be opened.
    bool OpenFile(const std::string& path);
    // Reads the first `bytes` bytes of the file into header; false when the
    // file is shorter or not open.
    bool ReadHeader(size_t bytes);
    // Closes the file and frees the buffers; the record is cleared.
    void Release();
    void Close();
};

// Size of one code unit of a code page: 1, 2 or 4; -1 for an unknown one.
int CharSizeOfCodePage(int32_t codePage);

// Zero-terminated copy of a text of the code page's unit size; returns the
// bytes written with the terminator. The buffer must hold the text.
size_t CopyTextOfCodePage(int32_t codePage, void* buffer, const void* text);
// Copies at most byteSize bytes, whole units only, always terminated (when
// byteSize holds at least one unit); returns the bytes written without the
// terminator. 0 for an unknown code page.
size_t CopyTextOfCodePageBounded(int32_t codePage, void* buffer, size_t byteSize, const void* text);
// Appends to the text in buffer with the same bound; returns the byte length
// of the text reached.
size_t AppendTextOfCodePageBounded(int32_t codePage, void* buffer, size_t byteSize, const void* text);

// The standard reflected CRC-32.
uint32_t Crc32(const void* bytes, size_t length);
// The 7-byte key of a key text: a length of 0 is measured up to the NUL; a
// text shorter than 4 bytes gets the default key string appended first.
void MakeArchiveKey(const void* keyText, size_t length, uint8_t key[7]);
// XORs byte i of buffer with key[(position + i) mod 7].
void XorWithArchiveKey(void* buffer, const uint8_t key[7], int64_t length, int64_t position);

// Bytes of the per-file key text buffer, and the text it may hold.
inline constexpr size_t ArchivePathBytes = 2048;
inline constexpr size_t ArchivePathLimit = 2040;
// The per-file key text: the archive's key text, the file's name, then its
// folder and the further parents up to (not including) the root, each given
// innermost first in `folders`. Texts are in the archive's code page; the
// result is cut at ArchivePathLimit bytes. Returns its byte length.
size_t BuildArchivePath(int32_t codePage, const void* keyText, const void* fileName,
                        const std::vector<const void*>& folders, char out[ArchivePathBytes]);
