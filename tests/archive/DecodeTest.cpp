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
