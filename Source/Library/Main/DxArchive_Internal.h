// Pieces shared by the archive reader, its decoders and the archive writer.
#pragma once

#include <cstdint>
#include <cstring>

namespace VoDov {

inline uint16_t ArchiveLoad16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t ArchiveLoad32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint64_t ArchiveLoad64(const uint8_t* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }
inline void ArchiveStore16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void ArchiveStore32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void ArchiveStore64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Writes one code unit of the code page.
void ArchiveStoreCodeUnit(int codePage, uint8_t* out, uint32_t unit);

// The static Huffman code tree: nodes 0 to 255 are the leaves of the byte
// values, 256 to 510 the inner nodes in the order they were made, 510 the
// root. Encoder and decoder must build it identically from the weights.
struct HuffmanTree {
    uint64_t weight[511];
    uint16_t parent[511];
    uint16_t child[2][511];
};
inline constexpr int HuffmanRoot = 510;
void BuildHuffmanTree(const uint16_t weights[256], HuffmanTree* tree);

// The file key string from the key string (a buffer of ArchiveKeyStringMax + 1
// bytes) and the upper-cased names of the file and its folders (innermost
// first, each nameBytes long and zero-terminated in code units of the code
// page), bounded to FileKeyStringLimit bytes with the terminator. Gives its
// length in bytes.
int JoinFileKeyString(const char* keyString, int codePage, const uint8_t* const* names,
                      const uint64_t* nameBytes, int nameCount, char* out);

// Upper-cases one path segment of text (up to length bytes, a terminator, a
// backslash or a slash) into out, zero-padded to a multiple of 4 bytes with
// at least one zero byte. out holds outCapacity bytes. Gives the name length
// in bytes (before padding), the consumed byte count and the parity, or -1
// when out is too small.
int64_t MakeUpperName(int codePage, const uint8_t* text, uint64_t length, uint8_t* out, uint64_t outCapacity,
                      uint64_t* consumed, uint16_t* parity);

}  // namespace VoDov
