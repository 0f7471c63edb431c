// The two decoders stacked by the archive format: a byte-oriented LZ with an
// escape byte, and a static Huffman code rebuilt from 256 stored weights.
// Both work on whole buffers and check every read and write against the
// capacities they are given.
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Internal.h"

#include <algorithm>
#include <cstring>

namespace VoDov {

namespace {

// One step of an LZ stream: a run of literals taken straight from the input,
// then a reference (length 0: none).
struct LZStep {
    const uint8_t* literals;
    uint32_t literalCount;
    uint32_t length;
    size_t distance;
};

// Steps are read a batch ahead of the copies: the reads check every field
// against the input and the output once, and start fetching the bytes each
// reference will copy, so that references far back wait for memory together
// instead of one after another.
constexpr int LZBatch = 32;

inline void Copy16(uint8_t* to, const uint8_t* from) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
}

// Copies a reference of length bytes from distance bytes back. room: the
// output bytes free from out on (at least length).
inline void CopyReference(uint8_t* out, size_t distance, size_t length, size_t room) {
    const uint8_t* from = out - distance;
    if (distance >= 16 && room >= length + 16) {
        // Sixteen bytes at a time: every chunk reads bytes already written.
        // The few bytes copied past the length are overwritten by what follows.
        for (size_t i = 0; i < length; i += 16) Copy16(out + i, from + i);
    } else if (distance >= 8 && room >= length + 8) {
        for (size_t i = 0; i < length; i += 8) {
            uint64_t word;
            std::memcpy(&word, from + i, 8);
            std::memcpy(out + i, &word, 8);
        }
    } else if (distance >= length) {
        std::memcpy(out, from, length);
    } else if (distance == 1) {
        std::memset(out, *from, length);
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

// The decodes of this thread ask it after each StopCheckBytes bytes written.
thread_local int (*DecodeStopHook)() = nullptr;
constexpr size_t StopCheckBytes = size_t{1} << 20;

bool DecodeStopped() { return DecodeStopHook != nullptr && DecodeStopHook() != 0; }

}  // namespace

void SetArchiveDecodeStopHook(int (*stop)()) { DecodeStopHook = stop; }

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
    const size_t total = decodedSize;

    const uint64_t escapes = 0x0101010101010101ull * escape;
    // Two batches: while one is read (and its references fetched), the one
    // read before it is copied.
    LZStep batches[2][LZBatch];
    int counts[2] = {0, 0};
    int current = 0;
    auto copySteps = [&](const LZStep* steps, int count) {
        for (int i = 0; i < count; ++i) {
            const LZStep& step = steps[i];
            const size_t n = step.literalCount;
            if (n <= 16 && static_cast<size_t>(end - step.literals) >= 16 &&
                total - static_cast<size_t>(out - start) >= 16) {
                Copy16(out, step.literals);
            } else {
                std::memcpy(out, step.literals, n);
            }
            out += n;
            if (step.length != 0) {
                CopyReference(out, step.distance, step.length, total - static_cast<size_t>(out - start));
                out += step.length;
            }
        }
    };
    size_t written = 0;  // output bytes of the steps read so far
    size_t nextStopCheck = StopCheckBytes;
    while (in < end) {
        if (written >= nextStopCheck) {
            if (DecodeStopped()) return -1;
            nextStopCheck = written + StopCheckBytes;
        }
        // Read a batch of steps.
        LZStep* const steps = batches[current];
        int count = 0;
        while (count < LZBatch && in < end) {
            LZStep& step = steps[count++];
            const uint8_t* run = in;
            // Literals, eight at a time while none of them is the escape byte.
            while (end - in >= 8) {
                uint64_t word;
                std::memcpy(&word, in, 8);
                const uint64_t x = word ^ escapes;
                const uint64_t found = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
                if (found != 0) {
                    in += static_cast<unsigned>(__builtin_ctzll(found)) >> 3;
                    break;
                }
                in += 8;
            }
            if (end - in < 8)
                while (in < end && *in != escape) ++in;
            const size_t literalCount = static_cast<size_t>(in - run);
            if (literalCount > total - written) return -1;
            written += literalCount;
            step.literals = run;
            step.literalCount = static_cast<uint32_t>(literalCount);
            step.length = 0;
            if (in == end) break;

            if (end - in < 2) return -1;
            const uint8_t code = in[1];
            if (code == escape) {
                // The escape byte itself, as one more literal of its own step.
                if (literalCount != 0) {
                    if (count == LZBatch) break;
                    steps[count++] = LZStep{in + 1, 1, 0, 0};
                } else {
                    step.literals = in + 1;
                    step.literalCount = 1;
                }
                if (written == total) return -1;
                ++written;
                in += 2;
                continue;
            }
            in += 2;
            const uint32_t v = code < escape ? code : code - 1u;
            size_t length = 4 + (v >> 3);
            if (v & 4) {
                if (in == end) return -1;
                length += 32u * *in++;
            }
            const int distanceBytes = static_cast<int>(v & 3) + 1;
            if (distanceBytes == 4 || end - in < distanceBytes) return -1;
            size_t distance;
            if (end - in >= 4) {
                // One load, the bytes past the distance masked off.
                distance = ArchiveLoad32(in) & (0xFFFFFFu >> (8 * (3 - distanceBytes)));
            } else {
                distance = in[0];
                if (distanceBytes >= 2) distance |= static_cast<size_t>(in[1]) << 8;
                if (distanceBytes == 3) distance |= static_cast<size_t>(in[2]) << 16;
            }
            distance += 1;
            in += distanceBytes;
            if (distance > written || length > total - written) return -1;
            __builtin_prefetch(start + written - distance);
            written += length;
            step.length = static_cast<uint32_t>(length);
            step.distance = distance;
        }

        counts[current] = count;
        // Copy the batch before: every range was checked when it was read.
        copySteps(batches[1 - current], counts[1 - current]);
        current = 1 - current;
    }
    copySteps(batches[1 - current], counts[1 - current]);
    return written == total ? static_cast<int64_t>(decodedSize) : -1;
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
    // Each step joins the two lightest nodes without a parent, ties going to
    // the lower index (a new node has the highest index so far). A min-heap of
    // (weight, index) keys gives them in that order.
    constexpr int kIndexBits = 10;
    uint64_t heap[256];
    int size = 0;
    auto push = [&](uint64_t key) {
        int at = size++;
        while (at > 0 && heap[(at - 1) / 2] > key) {
            heap[at] = heap[(at - 1) / 2];
            at = (at - 1) / 2;
        }
        heap[at] = key;
    };
    auto pop = [&] {
        const uint64_t top = heap[0];
        const uint64_t last = heap[--size];
        int at = 0;
        for (;;) {
            int child = 2 * at + 1;
            if (child >= size) break;
            if (child + 1 < size && heap[child + 1] < heap[child]) ++child;
            if (heap[child] >= last) break;
            heap[at] = heap[child];
            at = child;
        }
        if (size > 0) heap[at] = last;
        return static_cast<uint16_t>(top & ((1u << kIndexBits) - 1));
    };
    for (int i = 0; i < 256; ++i) {
        tree->weight[i] = weights[i];
        push(uint64_t{weights[i]} << kIndexBits | static_cast<uint64_t>(i));
    }
    for (int node = 256; node < 511; ++node) {
        const uint16_t a = pop();
        const uint16_t b = pop();
        tree->weight[node] = tree->weight[a] + tree->weight[b];
        tree->child[0][node] = a;
        tree->child[1][node] = b;
        tree->parent[a] = tree->parent[b] = static_cast<uint16_t>(node);
        push(tree->weight[node] << kIndexBits | static_cast<uint64_t>(node));
    }
    tree->parent[HuffmanRoot] = 0xFFFF;
}

namespace {

constexpr int TableBits = 11;
constexpr uint32_t TableMask = (1u << TableBits) - 1;

// A look-up of TableBits coded bits: the leaves whose codes lie wholly within
// them, up to four (their bytes from the lowest up), the bits they take, and
// the bits of the first alone. With no whole code in the bits (count 0) the
// entry holds the inner node at depth TableBits on their path instead.
struct TableEntry {
    uint32_t symbols;
    uint8_t count;
    uint8_t bits;
    uint8_t firstBits;
    uint8_t unused;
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
    uint16_t firstNode[1u << TableBits];
    uint8_t firstLength[1u << TableBits];
    for (uint32_t i = 0; i <= TableMask; ++i) {
        uint32_t node = HuffmanRoot;
        uint32_t bits = 0;
        while (node >= 256 && bits < TableBits) node = tree.child[(i >> bits++) & 1u][node];
        firstNode[i] = static_cast<uint16_t>(node);
        firstLength[i] = static_cast<uint8_t>(bits);
    }
    // Then the leaves that follow the first within the same bits: the value
    // shifted past a code still decodes right as long as its next code ends
    // below the bits that were really there.
    TableEntry table[1u << TableBits];
    for (uint32_t i = 0; i <= TableMask; ++i) {
        TableEntry entry{firstNode[i], 0, TableBits, TableBits, 0};
        if (firstNode[i] < 256) {
            uint32_t used = firstLength[i];
            entry.count = 1;
            entry.firstBits = static_cast<uint8_t>(used);
            while (entry.count < 4) {
                const uint32_t j = i >> used;
                if (firstNode[j] >= 256 || used + firstLength[j] > TableBits) break;
                entry.symbols |= static_cast<uint32_t>(firstNode[j]) << (8 * entry.count);
                ++entry.count;
                used += firstLength[j];
            }
            entry.bits = static_cast<uint8_t>(used);
        }
        table[i] = entry;
    }

    const uint8_t* in = src + dataStart;
    const uint8_t* const inEnd = src + sourceSize;
    uint64_t buffer = 0;  // coded bits, the next one in bit 0
    int count = 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint8_t* const outEnd = out + decodedSize;
    uint8_t* nextStopCheck = out + std::min<uint64_t>(decodedSize, StopCheckBytes);

    while (out < outEnd) {
        if (out >= nextStopCheck) {
            if (DecodeStopped()) return -1;
            nextStopCheck = out + std::min<uint64_t>(static_cast<uint64_t>(outEnd - out), StopCheckBytes);
        }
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
        // Short codes, up to four per look-up, while a whole look-up's bits
        // are present and four output bytes are free.
        while (count >= TableBits && outEnd - out >= 4) {
            const TableEntry entry = table[buffer & TableMask];
            if (entry.count == 0) break;
            std::memcpy(out, &entry.symbols, 4);
            out += entry.count;
            buffer >>= entry.bits;
            count -= entry.bits;
        }
        if (out == outEnd) break;
        // Out of bits with more coded data to come: refill first.
        if (count < TableBits && in < inEnd && outEnd - out >= 4) continue;
        // One code the careful way: long codes, the last bytes, and the end
        // of the coded data.
        uint32_t node = HuffmanRoot;
        const TableEntry entry = table[buffer & TableMask];
        if (entry.firstBits <= count) {
            node = entry.count == 0 ? entry.symbols : (entry.symbols & 0xFFu);
            buffer >>= entry.firstBits;
            count -= entry.firstBits;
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
