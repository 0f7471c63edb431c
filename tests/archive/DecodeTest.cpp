// LZ and Huffman decoders and their encoders.
#include "ArchiveFixture.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Internal.h"
#include "Source/Library/Main/DxArchive_Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <random>
#include <thread>
#include <vector>

using namespace VoDov;
using ArchiveFixture::RandomBytes;
using ArchiveFixture::TextBytes;

namespace {

std::vector<uint8_t> LZStream(uint32_t decodedSize, uint8_t escape, std::vector<uint8_t> body) {
    std::vector<uint8_t> s(9 + body.size());
    ArchiveStore32(s.data(), decodedSize);
    ArchiveStore32(s.data() + 4, static_cast<uint32_t>(9 + body.size()));
    s[8] = escape;
    std::copy(body.begin(), body.end(), s.begin() + 9);
    return s;
}

std::string DecodeLZ(const std::vector<uint8_t>& s, uint64_t capacity = 1 << 16) {
    std::vector<uint8_t> out(capacity + 1, 0xEE);
    const int64_t n = DecodeArchiveLZ(s.data(), s.size(), out.data(), capacity);
    if (n < 0) return "<fail>";
    EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
    return std::string(out.begin(), out.begin() + n);
}

}  // namespace

TEST(ArchiveLZ, HandMadeStreams) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        std::string expected;
    };
    const Case cases[] = {
        {"escaped literal", LZStream(1, 0x10, {0x10, 0x10}), "\x10"},
        {"distance 1 length 10", LZStream(11, 0x10, {'a', 0x10, 0x31, 0x00}), std::string(11, 'a')},
        // v = 0x30 is written as c = 0x31 because it is not below E.
        // c = 0x11 > E = 0x10: v = 0x10, length 6, one distance byte.
        {"code above the escape", LZStream(8, 0x10, {'x', 'y', 0x10, 0x11, 0x01}), "xyxyxyxy"},
        // v = 4: extension byte 1 before the distance: length 4 + 32 = 36.
        {"extension byte", LZStream(37, 0x10, {'z', 0x10, 0x04, 0x01, 0x00}), std::string(37, 'z')},
        {"two distance bytes", LZStream(6, 0xFF, {'a', 'b', 0xFF, 0x01, 0x01, 0x00}), "ababab"},
        {"empty body", LZStream(0, 0x00, {}), ""},
        {"eight literals end the body", LZStream(8, 0x00, {1, 2, 3, 4, 5, 6, 7, 8}), "\x01\x02\x03\x04\x05\x06\x07\x08"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeLZ(c.stream), c.expected) << c.what;
}

// Many short steps, so that the decoder's read-ahead runs over several
// batches: escaped escape bytes right after literals and right after
// references land on every position within a batch, and a reference near
// the end of one batch copies what the batch before wrote.
TEST(ArchiveLZ, ManyShortStepsAcrossBatches) {
    constexpr uint8_t E = 0x10;
    std::vector<uint8_t> body;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        body.push_back(static_cast<uint8_t>(c));
        expected += c;
        if (i % 3 != 1) {
            body.insert(body.end(), {E, 0x00, 0x00});  // length 4, distance 1
            expected += std::string(4, c);
        }
        if (i % 2 == 0) {
            body.insert(body.end(), {E, E});
            expected += static_cast<char>(E);
        }
        if (i % 7 == 3) {
            body.insert(body.end(), {E, 0x00, 0x05});  // length 4, distance 6
            const std::string back = expected.substr(expected.size() - 6, 4);
            expected += back;
        }
    }
    const auto stream = LZStream(static_cast<uint32_t>(expected.size()), E, body);
    EXPECT_EQ(DecodeLZ(stream), expected);
    // One byte short or long of the stream's output is damage, found however
    // many batches came before.
    EXPECT_EQ(DecodeLZ(LZStream(static_cast<uint32_t>(expected.size() - 1), E, body)), "<fail>");
    EXPECT_EQ(DecodeLZ(LZStream(static_cast<uint32_t>(expected.size() + 1), E, body)), "<fail>");
}

namespace {

// The stream format decoded the plain way, one byte at a time, checking
// every field: the result the fast decoder must give (empty optional:
// refused).
std::optional<std::vector<uint8_t>> PlainDecodeLZ(const std::vector<uint8_t>& s) {
    if (s.size() < 9) return std::nullopt;
    const uint32_t decodedSize = ArchiveLoad32(s.data());
    const uint32_t streamSize = ArchiveLoad32(s.data() + 4);
    if (streamSize < 9 || streamSize > s.size()) return std::nullopt;
    const uint8_t escape = s[8];
    std::vector<uint8_t> out;
    size_t at = 9;
    while (at < streamSize) {
        const uint8_t b = s[at++];
        if (b != escape) {
            out.push_back(b);
        } else {
            if (at == streamSize) return std::nullopt;
            const uint8_t code = s[at++];
            if (code == escape) {
                out.push_back(escape);
            } else {
                const uint32_t v = code < escape ? code : code - 1u;
                size_t length = 4 + (v >> 3);
                if (v & 4) {
                    if (at == streamSize) return std::nullopt;
                    length += 32u * s[at++];
                }
                const uint32_t widths = (v & 3) + 1;
                if (widths == 4 || streamSize - at < widths) return std::nullopt;
                size_t distance = 0;
                for (uint32_t k = 0; k < widths; ++k) distance |= static_cast<size_t>(s[at++]) << (8 * k);
                distance += 1;
                if (distance > out.size()) return std::nullopt;
                for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
            }
        }
        if (out.size() > decodedSize) return std::nullopt;
    }
    if (out.size() != decodedSize) return std::nullopt;
    return out;
}

// Writes a stream step by step; the decoded size is counted as it goes.
struct LZBuilder {
    uint8_t escape;
    std::vector<uint8_t> body;
    uint32_t produced = 0;

    void Literal(uint8_t b) {
        body.push_back(b);
        if (b == escape) body.push_back(escape);
        ++produced;
    }
    void Literals(size_t n, uint32_t seed) {
        for (size_t k = 0; k < n; ++k) Literal(static_cast<uint8_t>('A' + (seed + k * 7) % 53));
    }
    void Reference(size_t length, size_t distance) {
        uint32_t v = static_cast<uint32_t>((length - 4) % 32) << 3;
        const size_t extension = (length - 4) / 32;
        if (extension != 0) v |= 4;
        const size_t d = distance - 1;
        const uint32_t widths = d < 0x100 ? 1 : d < 0x10000 ? 2 : 3;
        v |= widths - 1;
        body.push_back(escape);
        body.push_back(static_cast<uint8_t>(v < escape ? v : v + 1));
        if (extension != 0) body.push_back(static_cast<uint8_t>(extension));
        for (uint32_t k = 0; k < widths; ++k) body.push_back(static_cast<uint8_t>(d >> (8 * k)));
        produced += static_cast<uint32_t>(length);
    }
    std::vector<uint8_t> Stream(int64_t sizeChange = 0) const {
        return LZStream(static_cast<uint32_t>(produced + sizeChange), escape, body);
    }
};

// Decodes into a buffer of exactly the decoded size, from a copy of exactly
// the stream's bytes, so that the sanitizer sees any read or write outside
// them; "<fail>" when refused.
std::optional<std::vector<uint8_t>> FastDecodeLZ(const std::vector<uint8_t>& s) {
    auto source = std::make_unique<uint8_t[]>(s.size());
    std::copy(s.begin(), s.end(), source.get());
    const int64_t size = DecodeArchiveLZ(source.get(), s.size(), nullptr, 0);
    if (size < 0) return std::nullopt;
    auto out = std::make_unique<uint8_t[]>(static_cast<size_t>(size) + 1);
    const int64_t n = DecodeArchiveLZ(source.get(), s.size(), out.get(), static_cast<uint64_t>(size));
    if (n < 0) return std::nullopt;
    EXPECT_EQ(n, size);
    return std::vector<uint8_t>(out.get(), out.get() + n);
}

std::string Describe(const std::optional<std::vector<uint8_t>>& r) {
    return r ? std::to_string(r->size()) + " bytes" : std::string("refused");
}

}  // namespace

// Crafted streams against the plain decoder: references of every small
// distance and of lengths around the chunk sizes, far from the end and
// ending exactly at the end of the output and of the stream, literal runs of
// every length up to the end, escape bytes at the edges, width code 3 where
// its distance would reach into the output, and each of them with a decoded
// size one short and one long.
TEST(ArchiveLZ, CraftedStreamsDecodeAsThePlainDecoderDoes) {
    struct Case {
        std::string what;
        std::vector<uint8_t> stream;
        bool refused = false;
    };
    std::vector<Case> cases;
    const size_t lengths[] = {4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 35, 36, 47, 48, 49, 63, 64, 65, 100, 300, 8195};
    for (const uint8_t escape : {uint8_t{0x00}, uint8_t{0x41}, uint8_t{0xFF}}) {
        for (size_t distance = 1; distance <= 40; ++distance) {
            for (const size_t length : lengths) {
                for (const size_t tail : {size_t{0}, size_t{1}, size_t{40}, size_t{100}}) {
                    LZBuilder b{escape, {}};
                    b.Literals(distance, static_cast<uint32_t>(length));
                    b.Reference(length, distance);
                    b.Literals(tail, 3);
                    cases.push_back({"distance " + std::to_string(distance) + " length " + std::to_string(length) +
                                         " then " + std::to_string(tail) + " literals, escape " +
                                         std::to_string(escape),
                                     b.Stream()});
                }
            }
        }
        for (size_t run = 1; run <= 70; ++run) {
            // A literal run up to the end after enough output for the fast
            // loop, then a short reference or an escaped escape at the end.
            for (int last = 0; last < 3; ++last) {
                LZBuilder b{escape, {}};
                b.Literals(20, 1);
                b.Reference(60, 20);
                b.Literals(run, static_cast<uint32_t>(run));
                if (last == 1) b.Reference(4, 3);
                if (last == 2) b.Literal(escape);
                cases.push_back({"run of " + std::to_string(run) + " literals, end " + std::to_string(last) +
                                     ", escape " + std::to_string(escape),
                                 b.Stream()});
            }
        }
        // Escaped escape bytes back to back, between references.
        LZBuilder b{escape, {}};
        for (int k = 0; k < 100; ++k) {
            b.Literal(escape);
            if (k % 3 == 0) b.Reference(4 + static_cast<size_t>(k % 9), 1 + static_cast<size_t>(k % 5));
        }
        cases.push_back({"escaped escapes, escape " + std::to_string(escape), b.Stream()});
        // Far references: two and three distance bytes.
        LZBuilder far{escape, {}};
        far.Literals(70000, 9);
        far.Reference(40, 300);
        far.Reference(33, 65536);
        far.Reference(17, 65537);
        far.Reference(8195, 1);
        far.Literals(5, 2);
        cases.push_back({"far references, escape " + std::to_string(escape), far.Stream()});
        // Width code 3, with and without the length extension, far enough
        // into the output and the stream for the fast loop, with zero bytes
        // after the code that would make a valid distance of 1.
        for (const uint32_t v : {3u, 7u, 3u + 8 * 5, 7u + 8 * 30}) {
            LZBuilder w{escape, {}};
            w.Literals(64, v);
            w.body.push_back(escape);
            w.body.push_back(static_cast<uint8_t>(v < escape ? v : v + 1));
            w.body.insert(w.body.end(), 4, 0);
            w.produced += 4 + (v >> 3);
            w.Literals(40, 5);
            cases.push_back({"width code 3, adjusted code " + std::to_string(v) + ", escape " + std::to_string(escape),
                             w.Stream(), true});
        }
    }
    size_t checked = 0;
    for (const Case& c : cases) {
        for (const int64_t change : {0, -1, 1}) {
            std::vector<uint8_t> stream = c.stream;
            ArchiveStore32(stream.data(), ArchiveLoad32(stream.data()) + static_cast<uint32_t>(change));
            const auto plain = PlainDecodeLZ(stream);
            ASSERT_EQ(plain.has_value(), change == 0 && !c.refused) << c.what;
            const auto fast = FastDecodeLZ(stream);
            ASSERT_EQ(Describe(fast), Describe(plain)) << c.what << ", size change " << change;
            if (plain) {
                ASSERT_TRUE(*fast == *plain) << c.what;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 20000u);
}

// Random streams of short and long steps, then the same streams damaged one
// byte at a time or cut short: the fast decoder gives the plain decoder's
// bytes or refuses exactly where it refuses.
TEST(ArchiveLZ, DamagedRandomStreamsDecodeAsThePlainDecoderDoes) {
    std::mt19937 rng(92);
    for (int round = 0; round < 300; ++round) {
        LZBuilder b{static_cast<uint8_t>(rng()), {}};
        const int steps = 1 + static_cast<int>(rng() % 200);
        for (int k = 0; k < steps; ++k) {
            const uint32_t kind = rng() % 8;
            if (kind < 3 || b.produced == 0) {
                b.Literals(1 + rng() % (kind == 0 ? 40 : 3), rng());
            } else if (kind == 3) {
                b.Literal(b.escape);
            } else {
                const size_t distance = kind == 4 ? 1 + rng() % std::min<uint32_t>(b.produced, 16)
                                                  : 1 + rng() % b.produced;
                const size_t length = rng() % 10 == 0 ? 4 + rng() % 1000 : 4 + rng() % 40;
                b.Reference(length, distance);
            }
        }
        const std::vector<uint8_t> stream = b.Stream();
        const auto plain = PlainDecodeLZ(stream);
        ASSERT_TRUE(plain.has_value());
        ASSERT_TRUE(FastDecodeLZ(stream) == plain) << "round " << round;
        for (int damage = 0; damage < 20; ++damage) {
            std::vector<uint8_t> bad = stream;
            if (damage == 0) {
                // Cut short: the stream size says fewer bytes.
                const uint32_t cut = 9 + static_cast<uint32_t>(rng() % (bad.size() - 9));
                ArchiveStore32(bad.data() + 4, cut);
            } else {
                bad[9 + rng() % (bad.size() - 9)] = static_cast<uint8_t>(rng());
            }
            const auto expected = PlainDecodeLZ(bad);
            const auto fast = FastDecodeLZ(bad);
            ASSERT_EQ(Describe(fast), Describe(expected)) << "round " << round << " damage " << damage;
            if (expected) {
                ASSERT_TRUE(*fast == *expected) << "round " << round << " damage " << damage;
            }
        }
    }
}

TEST(ArchiveLZ, DamagedStreamsAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        uint64_t capacity;
    };
    std::vector<uint8_t> longer = LZStream(3, 1, {'a', 'b', 'c'});
    ArchiveStore32(longer.data() + 4, 100);  // stream size past the source
    const Case cases[] = {
        {"distance before the output start", LZStream(5, 0x10, {'a', 0x10, 0x00, 0x01}), 64},
        {"reference past the decoded size", LZStream(3, 0x10, {'a', 0x10, 0x31, 0x00}), 64},
        {"decoded size above the capacity", LZStream(11, 0x10, {'a', 0x10, 0x31, 0x00}), 10},
        {"body ends inside a reference", LZStream(5, 0x10, {'a', 0x10}), 64},
        {"body ends before the distance", LZStream(5, 0x10, {'a', 0x10, 0x31}), 64},
        {"distance width code 3", LZStream(5, 0x10, {'a', 0x10, 0x03, 0, 0, 0}), 64},
        {"fewer bytes than the decoded size", LZStream(4, 0x10, {'a', 'b'}), 64},
        {"stream size past the source", longer, 64},
        {"literal past the decoded size", LZStream(1, 0x10, {'a', 'b'}), 64},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeLZ(c.stream, c.capacity), "<fail>") << c.what;
    const uint8_t shortHeader[5] = {1, 0, 0, 0, 9};
    uint8_t out[4];
    EXPECT_EQ(DecodeArchiveLZ(shortHeader, sizeof shortHeader, out, sizeof out), -1);
}

TEST(ArchiveLZ, SizeQueryWritesNothing) {
    const auto s = LZStream(11, 0x10, {'a', 0x10, 0x31, 0x00});
    EXPECT_EQ(DecodeArchiveLZ(s.data(), s.size(), nullptr, 0), 11);
}

TEST(ArchiveLZ, EncoderRoundTrips) {
    std::vector<std::vector<uint8_t>> inputs = {
        {}, {7}, RandomBytes(5000, 1), TextBytes(100000, 2), std::vector<uint8_t>(50000, 0),
        std::vector<uint8_t>(300, 0xAB)};
    // Every byte value present, so the escape byte also occurs as a literal.
    std::vector<uint8_t> all;
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    inputs.push_back(all);
    for (const auto& in : inputs) {
        const auto packed = EncodeArchiveLZ(in.data(), in.size());
        std::vector<uint8_t> out(in.size());
        ASSERT_EQ(DecodeArchiveLZ(packed.data(), packed.size(), out.data(), out.size()),
                  static_cast<int64_t>(in.size()));
        EXPECT_EQ(out, in);
    }
    const auto text = TextBytes(100000, 3);
    EXPECT_LT(EncodeArchiveLZ(text.data(), text.size()).size(), text.size() / 2);
}

TEST(ArchiveHuffman, EncoderRoundTrips) {
    std::vector<std::vector<uint8_t>> inputs = {{}, {42}, {1, 2, 3, 4, 5}, RandomBytes(20000, 4),
                                                TextBytes(70000, 5), std::vector<uint8_t>(100000, 9)};
    for (const auto& in : inputs) {
        const auto coded = EncodeHuffmanData(in.data(), in.size());
        ASSERT_EQ(ExpandHuffmanData(coded.data(), coded.size(), nullptr, 0), static_cast<int64_t>(in.size()));
        std::vector<uint8_t> out(in.size() + 1, 0xEE);
        ASSERT_EQ(ExpandHuffmanData(coded.data(), coded.size(), out.data(), in.size()),
                  static_cast<int64_t>(in.size()));
        EXPECT_EQ(out.back(), 0xEE);
        out.pop_back();
        EXPECT_EQ(out, in);
    }
}

// Skewed bytes give one-bit and two-bit codes, several per table look-up:
// every short length, so the last look-ups meet the end of the output at each
// offset, and nothing is written past it.
TEST(ArchiveHuffman, ShortCodesAtTheOutputEnd) {
    std::mt19937 rng(8);
    for (size_t size = 1; size <= 40; ++size) {
        std::vector<uint8_t> in(size);
        for (auto& b : in) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 3 : 0);
        const auto coded = EncodeHuffmanData(in.data(), in.size());
        std::vector<uint8_t> out(size + 8, 0xEE);
        ASSERT_EQ(ExpandHuffmanData(coded.data(), coded.size(), out.data(), size), static_cast<int64_t>(size));
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << size;
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(size), out.end(), [](uint8_t b) { return b == 0xEE; }))
            << "wrote past the output at size " << size;
    }
}

TEST(ArchiveHuffman, LongCodesRoundTrip) {
    // Symbol k appears 2^k times: codes from 1 to 17 bits, beyond one table look-up.
    std::vector<uint8_t> in;
    for (int k = 0; k < 17; ++k) in.insert(in.end(), size_t{1} << k, static_cast<uint8_t>(k * 13));
    std::mt19937 rng(5);
    std::shuffle(in.begin(), in.end(), rng);
    const auto coded = EncodeHuffmanData(in.data(), in.size());
    std::vector<uint8_t> out(in.size());
    ASSERT_EQ(ExpandHuffmanData(coded.data(), coded.size(), out.data(), out.size()), static_cast<int64_t>(in.size()));
    EXPECT_EQ(out, in);
}

TEST(ArchiveHuffman, DamagedStreamsAreRefused) {
    const auto in = TextBytes(5000, 6);
    const auto coded = EncodeHuffmanData(in.data(), in.size());
    std::vector<uint8_t> out(in.size());
    // Short coded data: the code runs past the end.
    EXPECT_EQ(ExpandHuffmanData(coded.data(), coded.size() - 10, out.data(), out.size()), -1);
    // Header cut short.
    EXPECT_EQ(ExpandHuffmanData(coded.data(), 20, nullptr, 0), -1);
    // Output capacity below the decoded size.
    EXPECT_EQ(ExpandHuffmanData(coded.data(), coded.size(), out.data(), out.size() - 1), -1);
    // Five bytes decode without reading past their coded data.
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    const auto small = EncodeHuffmanData(five, 5);
    uint8_t back[5];
    EXPECT_EQ(ExpandHuffmanData(small.data(), small.size(), back, 5), 5);
    EXPECT_EQ(std::memcmp(back, five, 5), 0);
}

TEST(ArchiveHuffman, EqualWeightsBuildAFullTree) {
    uint16_t weights[256];
    for (auto& w : weights) w = 5;
    HuffmanTree tree;
    BuildHuffmanTree(weights, &tree);
    EXPECT_EQ(tree.child[0][256], 0);
    EXPECT_EQ(tree.child[1][256], 1);
    EXPECT_EQ(tree.weight[HuffmanRoot], 5u * 256);
    // Zero weights take part, ties going to the lower index.
    uint16_t few[256] = {3, 1, 1};
    BuildHuffmanTree(few, &tree);
    EXPECT_EQ(tree.child[0][256], 3);
    EXPECT_EQ(tree.child[1][256], 4);
}

// The tree by its plain definition: scan the parentless nodes in index order
// for the lightest, then for the lightest of the rest.
static void PlainHuffmanTree(const uint16_t weights[256], HuffmanTree* tree) {
    std::vector<uint16_t> open;
    for (int i = 0; i < 256; ++i) {
        tree->weight[i] = weights[i];
        open.push_back(static_cast<uint16_t>(i));
    }
    for (int node = 256; node < 511; ++node) {
        size_t m = 0;
        for (size_t i = 1; i < open.size(); ++i)
            if (tree->weight[open[i]] < tree->weight[open[m]]) m = i;
        size_t o = m == 0 ? 1 : 0;
        for (size_t i = 0; i < open.size(); ++i)
            if (i != m && tree->weight[open[i]] < tree->weight[open[o]]) o = i;
        const uint16_t a = open[m], b = open[o];
        tree->weight[node] = tree->weight[a] + tree->weight[b];
        tree->child[0][node] = a;
        tree->child[1][node] = b;
        tree->parent[a] = tree->parent[b] = static_cast<uint16_t>(node);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(std::max(m, o)));
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(std::min(m, o)));
        open.push_back(static_cast<uint16_t>(node));
    }
    tree->parent[HuffmanRoot] = 0xFFFF;
}

TEST(ArchiveHuffman, TheTreeIsTheOneThePlainDefinitionGives) {
    std::vector<std::vector<uint16_t>> tables;
    tables.push_back(std::vector<uint16_t>(256, 0));
    tables.push_back(std::vector<uint16_t>(256, 65535));
    std::vector<uint16_t> rising(256), falling(256), few(256, 0), random(256), smallRandom(256);
    uint32_t state = 12345;
    for (int i = 0; i < 256; ++i) {
        rising[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
        falling[static_cast<size_t>(i)] = static_cast<uint16_t>(255 - i);
        state = state * 214013u + 2531011u;
        random[static_cast<size_t>(i)] = static_cast<uint16_t>(state >> 16);
        smallRandom[static_cast<size_t>(i)] = static_cast<uint16_t>((state >> 16) % 4);
    }
    few[7] = 900, few[200] = 3, few[201] = 3;
    for (const auto& t : {rising, falling, few, random, smallRandom}) tables.push_back(t);
    for (size_t n = 0; n < tables.size(); ++n) {
        HuffmanTree fast{}, plain{};
        BuildHuffmanTree(tables[n].data(), &fast);
        PlainHuffmanTree(tables[n].data(), &plain);
        EXPECT_EQ(std::memcmp(fast.weight, plain.weight, sizeof fast.weight), 0) << n;
        EXPECT_EQ(std::memcmp(fast.parent, plain.parent, sizeof fast.parent), 0) << n;
        EXPECT_EQ(std::memcmp(fast.child, plain.child, sizeof fast.child), 0) << n;
    }
}

TEST(ArchiveHuffman, ReadBitsTakesTheTopBitFirst) {
    const uint8_t bytes[] = {0xA5, 0x0F};
    ArchiveBitReader reader{bytes, 2, 0, 0, false};
    EXPECT_EQ(ReadBits(&reader, 0), 0u);
    EXPECT_EQ(ReadBits(&reader, 3), 0x5u);
    EXPECT_EQ(ReadBits(&reader, 9), 0x050u);
    EXPECT_FALSE(reader.overrun);
    EXPECT_EQ(ReadBits(&reader, 8), 0xF0u);
    EXPECT_TRUE(reader.overrun);
}

namespace {

// A decode stop hook that counts its calls and asks to stop at the given one
// (0: never).
int stopCalls = 0;
int stopAt = 0;
int CountingStop() { return ++stopCalls == stopAt ? 1 : 0; }

struct StopHook {
    explicit StopHook(int at) {
        stopCalls = 0;
        stopAt = at;
        SetArchiveDecodeStopHook(CountingStop);
    }
    ~StopHook() { SetArchiveDecodeStopHook(nullptr); }
};

}  // namespace

// A long decode asks the thread's stop hook after each MiB it writes and
// fails when told to stop; a hook of another thread is never asked.
TEST(ArchiveDecodeStop, BothDecodersAskTheHookAndStop) {
    const auto plain = TextBytes(size_t{5} << 20, 11);
    const auto lz = EncodeArchiveLZ(plain.data(), plain.size());
    const auto huffman = EncodeHuffmanData(plain.data(), plain.size());
    std::vector<uint8_t> out(plain.size());
    auto lzDecode = [&] { return DecodeArchiveLZ(lz.data(), lz.size(), out.data(), out.size()); };
    auto huffmanDecode = [&] { return ExpandHuffmanData(huffman.data(), huffman.size(), out.data(), out.size()); };
    for (const auto& decode : {std::function<int64_t()>(lzDecode), std::function<int64_t()>(huffmanDecode)}) {
        {
            StopHook never(0);
            ASSERT_EQ(decode(), static_cast<int64_t>(plain.size()));
            EXPECT_EQ(out, plain);
            // Every MiB but the end: four or five asks, not one per step.
            EXPECT_GE(stopCalls, 4);
            EXPECT_LE(stopCalls, 5);
        }
        {
            StopHook second(2);
            EXPECT_EQ(decode(), -1);
            EXPECT_EQ(stopCalls, 2);
        }
        {
            // Set on another thread only: this thread's decode runs whole.
            stopCalls = 0;
            stopAt = 1;
            std::thread([] { SetArchiveDecodeStopHook(CountingStop); }).join();
            ASSERT_EQ(decode(), static_cast<int64_t>(plain.size()));
            EXPECT_EQ(stopCalls, 0);
        }
    }
}
