// The two decoders stacked by the archive format: a byte-oriented LZ with an
// escape byte, and a static Huffman code rebuilt from 256 stored weights.
// Both work on whole buffers and check every read and write against the
// capacities they are given.
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Internal.h"

#include <cstring>

namespace VoDov {

int64_t DecodeArchiveLZ(const void* source, uint64_t sourceSize, void* destination,
                        uint64_t destinationCapacity) {
    if (source == nullptr || sourceSize < 9) return -1;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    const uint32_t decodedSize = ArchiveLoad32(src);
    const uint32_t streamSize = ArchiveLoad32(src + 4);
    if (streamSize < 9 || streamSize > sourceSize) return -1;
    // A 4-byte reference yields at most 8195 bytes: no stream expands more
    // than that, so a larger size is damage (and never gets allocated).
    if (decodedSize > static_cast<uint64_t>(streamSize - 9) * 2049) return -1;
    if (destination == nullptr) return decodedSize;
    if (decodedSize > destinationCapacity) return -1;

    const uint8_t escape = src[8];
    const uint8_t* in = src + 9;
    const uint8_t* const end = src + streamSize;
    uint8_t* const start = static_cast<uint8_t*>(destination);
    uint8_t* out = start;
    uint8_t* const outEnd = start + decodedSize;

    const uint64_t escapes = 0x0101010101010101ull * escape;
    while (in < end) {
        // Literals, eight at a time while none of them is the escape byte.
        while (end - in >= 8 && outEnd - out >= 8) {
            uint64_t word;
            std::memcpy(&word, in, 8);
            const uint64_t x = word ^ escapes;
            if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0) break;
            std::memcpy(out, &word, 8);
            in += 8;
            out += 8;
        }
        if (in == end) break;
        if (*in != escape) {
            if (out == outEnd) return -1;
            *out++ = *in++;
            continue;
        }

        if (end - in < 2) return -1;
        const uint8_t code = in[1];
        in += 2;
        if (code == escape) {
            if (out == outEnd) return -1;
            *out++ = escape;
            continue;
        }
        const uint32_t v = code < escape ? code : code - 1u;
        size_t length = 4 + (v >> 3);
        if (v & 4) {
            if (in == end) return -1;
            length += 32u * *in++;
        }
        const int distanceBytes = static_cast<int>(v & 3) + 1;
        if (distanceBytes == 4 || end - in < distanceBytes) return -1;
        size_t distance = in[0];
        if (distanceBytes >= 2) distance |= static_cast<size_t>(in[1]) << 8;
        if (distanceBytes == 3) distance |= static_cast<size_t>(in[2]) << 16;
        distance += 1;
        in += distanceBytes;
        if (distance > static_cast<size_t>(out - start) || length > static_cast<size_t>(outEnd - out)) return -1;

        const uint8_t* from = out - distance;
        if (distance >= 8 && static_cast<size_t>(outEnd - out) >= length + 8) {
            // Eight bytes at a time: with a distance of at least eight every
            // chunk reads bytes already written. The few bytes copied past
            // the length are overwritten by what follows.
            for (size_t i = 0; i < length; i += 8) {
                uint64_t word;
                std::memcpy(&word, from + i, 8);
                std::memcpy(out + i, &word, 8);
            }
            out += length;
        } else if (distance >= length) {
            std::memcpy(out, from, length);
            out += length;
        } else if (distance == 1) {
            std::memset(out, *from, length);
            out += length;
        } else {
            // The copy repeats its own output: copy the pattern in doubling
            // steps so no single copy overlaps itself.
            size_t left = length;
            while (left > 0) {
                size_t n = static_cast<size_t>(out - from);
                if (n > left) n = left;
                std::memcpy(out, from, n);
                out += n;
                left -= n;
            }
        }
    }
    return out == outEnd ? static_cast<int64_t>(decodedSize) : -1;
}

uint64_t ReadBits(ArchiveBitReader* reader, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t bit = 0;
        if (reader->bytePosition < reader->size) {
            bit = (reader->data[reader->bytePosition] >> (7 - reader->bitPosition)) & 1u;
        } else {
            reader->overrun = true;
        }
        value = (value << 1) | bit;
        if (++reader->bitPosition == 8) {
            reader->bitPosition = 0;
            ++reader->bytePosition;
        }
    }
    return value;
}

void BuildHuffmanTree(const uint16_t weights[256], HuffmanTree* tree) {
    // Nodes without a parent, kept in index order: new nodes have the highest
    // index, so appending keeps the order and ties go to the lower index.
    uint16_t open[256];
    int openCount = 256;
    for (int i = 0; i < 256; ++i) {
        tree->weight[i] = weights[i];
        open[i] = static_cast<uint16_t>(i);
    }
    for (int node = 256; node < 511; ++node) {
        int m = 0;
        for (int i = 1; i < openCount; ++i)
            if (tree->weight[open[i]] < tree->weight[open[m]]) m = i;
        int o = m == 0 ? 1 : 0;
        for (int i = 0; i < openCount; ++i)
            if (i != m && tree->weight[open[i]] < tree->weight[open[o]]) o = i;
        const uint16_t a = open[m], b = open[o];
        tree->weight[node] = tree->weight[a] + tree->weight[b];
        tree->child[0][node] = a;
        tree->child[1][node] = b;
        tree->parent[a] = tree->parent[b] = static_cast<uint16_t>(node);
        // Remove both, keep the order, append the new node.
        int w = 0;
        for (int i = 0; i < openCount; ++i)
            if (i != m && i != o) open[w++] = open[i];
        open[w++] = static_cast<uint16_t>(node);
        openCount = w;
    }
    tree->parent[HuffmanRoot] = 0xFFFF;
}

namespace {

constexpr int TableBits = 11;
constexpr uint32_t TableMask = (1u << TableBits) - 1;

// A look-up of TableBits coded bits: the leaf (or the inner node at depth
// TableBits) they lead to and the bits that takes, and, when the code of a
// second leaf follows within the same bits, that leaf and the bits of both.
struct TableEntry {
    uint16_t node;
    uint8_t bits;
    uint8_t second;
    uint8_t pairBits;  // 0: no second leaf
};

// Reads the Huffman header; gives false when it runs past the source.
bool ReadHuffmanHeader(const uint8_t* src, uint64_t sourceSize, uint64_t* decodedSize, uint16_t weights[256],
                       uint64_t* dataStart) {
    ArchiveBitReader reader{src, sourceSize, 0, 0, false};
    const int sizeWidth = static_cast<int>(ReadBits(&reader, 6)) + 1;
    *decodedSize = ReadBits(&reader, sizeWidth);
    const int secondWidth = static_cast<int>(ReadBits(&reader, 6)) + 1;
    ReadBits(&reader, secondWidth);
    uint32_t previous = 0;
    for (int v = 0; v < 256; ++v) {
        const int k = static_cast<int>(ReadBits(&reader, 3));
        const uint64_t sign = ReadBits(&reader, 1);
        const uint32_t magnitude = static_cast<uint32_t>(ReadBits(&reader, 2 * k + 2));
        if (v == 0) {
            previous = magnitude & 0xFFFF;
        } else {
            previous = (sign ? previous - magnitude : previous + magnitude) & 0xFFFF;
        }
        weights[v] = static_cast<uint16_t>(previous);
    }
    if (reader.overrun) return false;
    *dataStart = reader.bytePosition + (reader.bitPosition != 0 ? 1 : 0);
    return *dataStart <= sourceSize;
}

}  // namespace

int64_t ExpandHuffmanData(const void* source, uint64_t sourceSize, void* destination,
                          uint64_t destinationCapacity) {
    if (source == nullptr) return -1;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint64_t decodedSize = 0;
    uint16_t weights[256];
    uint64_t dataStart = 0;
    if (!ReadHuffmanHeader(src, sourceSize, &decodedSize, weights, &dataStart)) return -1;
    // Every byte takes at least one coded bit.
    if (decodedSize / 8 > sourceSize - dataStart) return -1;
    if (destination == nullptr) return static_cast<int64_t>(decodedSize);
    if (decodedSize > destinationCapacity) return -1;
    if (decodedSize == 0) return 0;

    HuffmanTree tree;
    BuildHuffmanTree(weights, &tree);

    // For every TableBits-bit value: the leaf its first bits reach, or the
    // inner node at depth TableBits on its path, and the bits that takes.
    TableEntry table[1u << TableBits];
    for (uint32_t i = 0; i <= TableMask; ++i) {
        uint32_t node = HuffmanRoot;
        uint32_t bits = 0;
        while (node >= 256 && bits < TableBits) node = tree.child[(i >> bits++) & 1u][node];
        TableEntry entry{static_cast<uint16_t>(node), static_cast<uint8_t>(bits), 0, 0};
        if (node < 256) {
            uint32_t next = HuffmanRoot;
            uint32_t total = bits;
            while (next >= 256 && total < TableBits) next = tree.child[(i >> total++) & 1u][next];
            if (next < 256) {
                entry.second = static_cast<uint8_t>(next);
                entry.pairBits = static_cast<uint8_t>(total);
            }
        }
        table[i] = entry;
    }

    const uint8_t* in = src + dataStart;
    const uint8_t* const inEnd = src + sourceSize;
    uint64_t buffer = 0;  // coded bits, the next one in bit 0
    int count = 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint8_t* const outEnd = out + decodedSize;

    while (out < outEnd) {
        if (count < 56) {
            if (inEnd - in >= 8) {
                uint64_t word;
                std::memcpy(&word, in, 8);
                buffer |= word << count;
                in += (63 - count) >> 3;
                count |= 56;
            } else {
                while (count <= 56 && in < inEnd) {
                    buffer |= static_cast<uint64_t>(*in++) << count;
                    count += 8;
                }
            }
        }
        // Short codes, up to two per look-up, while a whole look-up's bits
        // are present and two output bytes are free.
        while (count >= TableBits && outEnd - out >= 2) {
            const TableEntry entry = table[buffer & TableMask];
            if (entry.node >= 256) break;
            out[0] = static_cast<uint8_t>(entry.node);
            if (entry.pairBits != 0) {
                out[1] = entry.second;
                out += 2;
                buffer >>= entry.pairBits;
                count -= entry.pairBits;
            } else {
                out += 1;
                buffer >>= entry.bits;
                count -= entry.bits;
            }
        }
        if (out == outEnd) break;
        // Out of bits with more coded data to come: refill first.
        if (count < TableBits && in < inEnd && outEnd - out >= 2) continue;
        // One code the careful way: long codes, the last byte, and the end
        // of the coded data.
        uint32_t node = HuffmanRoot;
        const TableEntry entry = table[buffer & TableMask];
        if (entry.bits <= count) {
            node = entry.node;
            buffer >>= entry.bits;
            count -= entry.bits;
        }
        while (node >= 256) {
            if (count == 0) {
                if (in == inEnd) return -1;  // the code runs past the coded data
                buffer = *in++;
                count = 8;
            }
            node = tree.child[buffer & 1u][node];
            buffer >>= 1;
            --count;
        }
        *out++ = static_cast<uint8_t>(node);
    }
    return static_cast<int64_t>(decodedSize);
}

}  // namespace VoDov
