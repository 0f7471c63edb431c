// The two decoders stacked by the archive format: a byte-oriented LZ with an
// escape byte, and a static Huffman code rebuilt from 256 stored weights.
// Both work on whole buffers and check every read and write against the
// capacities they are given.
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Internal.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VoDov {

namespace {

inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
}

inline void Copy16(uint8_t* to, const uint8_t* from) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
#endif
}

// Copies a reference of exactly length bytes from distance bytes back,
// writing nothing past out + length. A copy that repeats its own output
// goes in doubling steps, so that no single copy overlaps itself.
void CopyReferenceExact(uint8_t* out, size_t distance, size_t length) {
    const uint8_t* from = out - distance;
    if (distance >= length) {
        std::memcpy(out, from, length);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else {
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

// Fills out[16, length) and up to 15 bytes past it from the first 16 bytes,
// which hold a pattern repeating every step bytes (9 to 16): they are stored
// again every step bytes, with no loads between the stores.
inline void RepeatPattern(uint8_t* out, size_t step, size_t length) {
#if defined(__SSE2__)
    const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    for (size_t i = step; i < length; i += step) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pattern);
#else
    const uint64_t low = ArchiveLoad64(out), high = ArchiveLoad64(out + 8);
    for (size_t i = step; i < length; i += step) {
        ArchiveStore64(out + i, low);
        ArchiveStore64(out + i + 8, high);
    }
#endif
}

// The fast loop copies literals in whole 16-byte chunks, reading and writing
// up to 16 bytes from where a step starts (a reference reads at most 8 input
// bytes): it runs while that much input and output remain, and the exact
// loop decodes the rest.
constexpr size_t FastInputMargin = 16;
constexpr size_t FastOutputMargin = 16;
// A reference is copied in whole chunks, at least 32 bytes, when its length
// leaves this much room after it; closer to the end the exact loop takes
// over.
constexpr size_t ChunkCopySlack = 32;

// Masks of the 1, 2 and 3 distance bytes, and what is added to the masked
// value. A width code of 3 is not part of the format: its distance lies
// before the start of any output, which sends it to the exact loop.
constexpr uint32_t DistanceMasks[4] = {0xFF, 0xFFFF, 0xFFFFFF, 0};
constexpr uint64_t DistanceOffsets[4] = {1, 1, 1, uint64_t{1} << 40};

// For a distance below 8, the nearest multiple of the distance that is at
// least 8: the output repeats itself that far back too.
constexpr uint8_t PatternSteps[8] = {0, 8, 8, 9, 8, 10, 12, 14};
// For a distance below 16, the largest multiple of it up to 16: how far
// apart a 16-byte pattern of the output can be stored again.
constexpr uint8_t RepeatSteps[16] = {0, 16, 16, 15, 16, 15, 12, 14, 16, 9, 10, 11, 12, 13, 14, 15};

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
    uint8_t* const outEnd = start + decodedSize;

    // Fast loop: every step starts at least FastInputMargin bytes before the
    // end of the input and FastOutputMargin bytes before the end of the
    // output, so its chunk reads and writes need no checks of their own; what
    // the stream says (distances, lengths, width codes) is still checked at
    // every step.
    if (streamSize - 9 >= FastInputMargin && decodedSize >= FastOutputMargin) {
        const uint8_t* const inLast = end - FastInputMargin;
        uint8_t* const outLast = outEnd - FastOutputMargin;
#if defined(__SSE2__)
        const __m128i escapes = _mm_set1_epi8(static_cast<char>(escape));
#else
        const uint64_t escapes = 0x0101010101010101ull * escape;
#endif
        uint8_t* limit = static_cast<size_t>(outLast - out) > StopCheckBytes ? out + StopCheckBytes : outLast;
        for (;;) {
            // One pass calls nothing, so that its state stays in registers:
            // it runs up to the end margins, the next stop check or a long
            // reference that repeats its own output, which the exact copy
            // makes after the pass.
            size_t pendingDistance = 0, pendingLength = 0;
            // The step's first two bytes. After a reference they come out of
            // the word already read for it, so that finding where the next
            // step starts does not wait for another load.
            uint32_t head = ArchiveLoad16(in);
            while (in <= inLast && out <= limit) {
                if ((head & 0xFF) != escape) {
                    // Literals, in 16-byte chunk copies up to the next escape
                    // byte (the bytes copied past it are overwritten later).
                    // A chunk without one moves on by a whole chunk, which
                    // the next load need not wait for.
                    unsigned n;
                    for (;;) {
#if defined(__SSE2__)
                        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
                        const unsigned found =
                            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, escapes)));
                        if (found != 0) {
                            n = static_cast<unsigned>(__builtin_ctz(found));
                            break;
                        }
#else
                        Copy16(out, in);
                        const uint64_t x0 = ArchiveLoad64(in) ^ escapes;
                        const uint64_t x1 = ArchiveLoad64(in + 8) ^ escapes;
                        const uint64_t found0 = (x0 - 0x0101010101010101ull) & ~x0 & 0x8080808080808080ull;
                        const uint64_t found1 = (x1 - 0x0101010101010101ull) & ~x1 & 0x8080808080808080ull;
                        if ((found0 | found1) != 0) {
                            n = found0 != 0 ? static_cast<unsigned>(__builtin_ctzll(found0)) >> 3
                                            : 8 + (static_cast<unsigned>(__builtin_ctzll(found1)) >> 3);
                            break;
                        }
#endif
                        in += 16;
                        out += 16;
                        if (in > inLast || out > limit) {
                            n = 0;
                            break;
                        }
                    }
                    in += n;
                    out += n;
                    if (in > inLast) break;
                    head = ArchiveLoad16(in);
                    continue;
                }
                const uint32_t code = head >> 8;
                if (code == escape) {
                    *out++ = escape;
                    in += 2;
                    head = ArchiveLoad16(in);
                    continue;
                }
                const uint64_t word = ArchiveLoad64(in);
                const uint32_t v = code - (code > escape ? 1u : 0u);
                size_t length = 4 + (v >> 3);
                const uint32_t extension = (v >> 2) & 1;
                if (extension != 0) length += 32u * static_cast<uint8_t>(word >> 16);
                const size_t distance =
                    (ArchiveLoad32(in + 2 + extension) & DistanceMasks[v & 3]) + DistanceOffsets[v & 3];
                // One test for the rare cases, which the exact loop takes
                // over from this step on: a distance before the start of the
                // output or a width code of 3 (it refuses them), and a
                // reference close to the end of the output.
                const size_t behind = static_cast<size_t>(out - start) - distance;
                const size_t ahead = static_cast<size_t>(outEnd - out) - (length + ChunkCopySlack);
                if (static_cast<int64_t>(behind | ahead) < 0) goto exact;
                const uint32_t size = 3 + extension + (v & 3);
                in += size;
                head = static_cast<uint32_t>(word >> (8 * size)) & 0xFFFF;
                const uint8_t* from = out - distance;
                if (distance >= 8) {
                    // Eight bytes at a time, each chunk reading bytes written
                    // before it.
                    Copy8(out, from);
                    Copy8(out + 8, from + 8);
                    Copy8(out + 16, from + 16);
                    Copy8(out + 24, from + 24);
                    if (length > 32) {
                        if (distance < 16) {
                            pendingDistance = distance;
                            pendingLength = length;
                            break;
                        }
                        for (size_t i = 32; i < length; i += 16) Copy16(out + i, from + i);
                    }
                } else {
                    if (length > 32) {
                        pendingDistance = distance;
                        pendingLength = length;
                        break;
                    }
                    // The copy repeats its own output: the first eight bytes
                    // one by one, the next eight from a whole number of
                    // repeats back, then those sixteen again.
                    for (int i = 0; i < 8; ++i) out[i] = from[i];
                    Copy8(out + 8, out + 8 - PatternSteps[distance]);
                    if (length > 16) RepeatPattern(out, RepeatSteps[distance], length);
                }
                out += length;
            }
            if (pendingLength != 0) {
                CopyReferenceExact(out, pendingDistance, pendingLength);
                out += pendingLength;
            }
            if (in > inLast || out > outLast) break;
            if (out > limit) {
                if (DecodeStopped()) return -1;
                limit = static_cast<size_t>(outLast - out) > StopCheckBytes ? out + StopCheckBytes : outLast;
            }
        }
    }

exact:
    // Exact loop: the last steps, and whole streams too short for the fast
    // loop; every read and write is checked.
    while (in < end) {
        if (*in != escape) {
            const uint8_t* run = in;
            while (in < end && *in != escape) ++in;
            const size_t n = static_cast<size_t>(in - run);
            if (n > static_cast<size_t>(outEnd - out)) return -1;
            std::memcpy(out, run, n);
            out += n;
            continue;
        }
        if (end - in < 2) return -1;
        const uint32_t code = in[1];
        if (code == escape) {
            if (out == outEnd) return -1;
            *out++ = escape;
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
        size_t distance = in[0];
        if (distanceBytes >= 2) distance |= static_cast<size_t>(in[1]) << 8;
        if (distanceBytes == 3) distance |= static_cast<size_t>(in[2]) << 16;
        distance += 1;
        in += distanceBytes;
        if (distance > static_cast<size_t>(out - start) || length > static_cast<size_t>(outEnd - out)) return -1;
        CopyReferenceExact(out, distance, length);
        out += length;
    }
    return out == outEnd ? static_cast<int64_t>(decodedSize) : -1;
}

uint64_t ReadBits(ArchiveBitReader* reader, int count) {
    // A value holds 64 bits: a count past that (or below 0) reads nothing.
    if (count < 0 || count > 64) return 0;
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
    // The coded bytes left, counted rather than marked by an end pointer: a
    // source size far past the coded data would put that pointer past the
    // address range.
    auto left = [&] { return sourceSize - static_cast<uint64_t>(in - src); };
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
            if (left() >= 8) {
                uint64_t word;
                std::memcpy(&word, in, 8);
                buffer |= word << count;
                in += (63 - count) >> 3;
                count |= 56;
            } else {
                while (count <= 56 && left() > 0) {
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
        if (count < TableBits && left() > 0 && outEnd - out >= 4) continue;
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
                if (left() == 0) return -1;  // the code runs past the coded data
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
