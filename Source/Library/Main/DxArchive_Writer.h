// Archive writer: the LZ and Huffman encoders and the builder of a whole
// archive image, producing exactly the bytes the reader expects. Used by the
// archive tool and by tests that make fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VoDov {

std::vector<uint8_t> EncodeArchiveLZ(const void* data, uint64_t size);
std::vector<uint8_t> EncodeHuffmanData(const void* data, uint64_t size);

enum class ArchiveStoredForm { Raw, LZ, Huffman, LZHuffman };

struct ArchiveWriterNode {
    std::string name;  // bytes in the archive's name code page
    bool folder = false;
    uint64_t attributes = 0;  // the folder bit is added for folders
    uint64_t creationTime = 0, lastAccessTime = 0, lastWriteTime = 0;  // Windows file times
    std::vector<uint8_t> data;
    ArchiveStoredForm form = ArchiveStoredForm::Raw;
    std::vector<ArchiveWriterNode> children;
};

struct ArchiveWriterOptions {
    std::string keyString = "";   // empty: the default key string
    bool useDefaultKey = true;    // false: keyString as given (an empty one included)
    bool noKey = false;
    uint32_t codePage = 65001;
    uint8_t huffmanPartSize = 255;  // N; 255 codes whole files
    bool plainDirectory = false;
};

// Builds the archive of the tree below root (root's own name is not stored).
// Gives an empty vector when a file is too large for the LZ stream's 32-bit
// sizes.
std::vector<uint8_t> WriteArchiveImage(const ArchiveWriterNode& root, const ArchiveWriterOptions& options);

}  // namespace VoDov
