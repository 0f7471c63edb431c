// Processor skinning of the fixed-function road: the pair rules of each
// vertex type, bone numbers that select nothing, and random vertices against
// the independent reference.
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxModelD3D9Skin.h"

#include "ProcessorReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace VoDov;
using ProcessorReference::SkinVertex;

// Each output vertex gets 64 bytes although a position and normal fill only 24; the rest shows
// stray writes.
constexpr int OutStride = 64;

// Source records of one list in the library's layouts.
std::vector<uint8_t> Pack(int type, const std::vector<SkinVertex>& vertices, int freeRecordSize) {
    const int stride = type == 1 ? 48 : type == 2 ? 64 : freeRecordSize;
    // The zero fill gives pairs that a vertex leaves out a weight of 0, so they add nothing.
    std::vector<uint8_t> bytes(vertices.size() * size_t(stride), 0);
    for (size_t v = 0; v < vertices.size(); ++v) {
        uint8_t* r = bytes.data() + v * size_t(stride);
        const SkinVertex& x = vertices[v];
        if (type != 1 && type != 2 && type != 3) continue;
        if (type == 3) {
            std::memcpy(r, x.position, 12);
            std::memcpy(r + 16, x.normal, 12);
            // A pair is written only if all its 8 bytes fit: a 56-byte record takes three pairs,
            // at 32, 40 and 48.
            for (size_t i = 0; i < x.pairs.size() && 32 + 8 * i + 8 <= size_t(stride); ++i) {
                const int32_t number = x.pairs[i].first;
                std::memcpy(r + 32 + 8 * i, &number, 4);
                std::memcpy(r + 36 + 8 * i, &x.pairs[i].second, 4);
            }
            continue;
        }
        // Weights start at 0 and the normal sits at 32 in both layouts. The position is at 16
        // after four weights, but at 48 after eight, whose second half fills 16 to 31.
        const int positionAt = type == 1 ? 16 : 48;
        std::memcpy(r + positionAt, x.position, 12);
        std::memcpy(r + 32, x.normal, 12);
        for (size_t i = 0; i < x.pairs.size() && i < (type == 1 ? 4u : 8u); ++i) {
            const size_t weightAt = i < 4 ? 4 * i : 16 + 4 * (i - 4);
            // The bone numbers are single bytes in the gaps behind the three-float vectors: 44 to
            // 47 behind the normal and, for eight bones, 60 to 63 behind the position.
            const size_t numberAt = i < 4 ? 44 + i : 60 + (i - 4);
            std::memcpy(r + weightAt, &x.pairs[i].second, 4);
            // The number is cut to one byte, while the reference sees the whole int. Numbers for
            // these two types must stay within 0 to 255 or the two sides would skin different
            // bones.
            r[numberAt] = uint8_t(x.pairs[i].first);
        }
    }
    return bytes;
}

// One set of matrices seen through two pointer tables, one for the library and one for the
// reference, so a matrix changed in place changes for both. The pointers lead into the matrices
// vector: it must not be resized, and a copy of this struct would still point at the original's
// matrices.
struct Bones {
    std::vector<Matrix3x4F> matrices;
    std::vector<const Matrix3x4F*> table;
    std::vector<ProcessorReference::Bone> reference;
    explicit Bones(size_t count) : matrices(count) {
        for (size_t i = 0; i < count; ++i) {
            float* m = &matrices[i].m[0][0];
            // Gives each bone different coefficients, with k % 4 == 3 marking the translation
            // column. For i = 1, k = 3 the value is 0.2 * 3 - 0.2 + 1 = 1.4.
            for (int k = 0; k < 12; ++k) m[k] = float(i + 1) * 0.1f * float(k % 5) - 0.2f + (k % 4 == 3 ? float(i) : 0.0f);
        }
        for (auto& m : matrices) table.push_back(&m), reference.push_back(&m.m[0][0]);
    }
};

struct Skinned {
    std::vector<float> values;  // six a vertex
};

// Packs the vertices, runs the library once and gathers six floats a vertex. The library's return
// code is handed out only through result; a caller that passes null does not check it.
Skinned SkinList(int type, const std::vector<SkinVertex>& vertices, const std::vector<int32_t>& boneList, Bones& bones,
            int maxWeights, int freeRecordSize, int* result = nullptr) {
    const std::vector<uint8_t> source = Pack(type, vertices, freeRecordSize);
    ModelTriangleListBase list{};
    list.vertexType = type;
    list.vertexCount = int32_t(vertices.size());
    list.boneCount = int32_t(boneList.size());
    // The list and the target only borrow these buffers, so boneList, source and out have to live
    // until the call returns.
    list.boneIndices = boneList.data();
    list.maxWeights = maxWeights;
    list.freeBoneRecordSize = freeRecordSize;
    // The 0xEE fill is what the check after the loop looks for: byte 24 of each vertex, the first
    // one past the normal, must still hold it.
    std::vector<uint8_t> out(vertices.size() * OutStride, 0xEE);
    const ModelD3D9SkinTarget target{source.data(), bones.table.data(), int32_t(bones.table.size()), out.data(),
                                     OutStride};
    const int r = MV1_D3D9_SkinTriangleList(list, target);
    if (result != nullptr) *result = r;
    Skinned s;
    for (size_t v = 0; v < vertices.size(); ++v) {
        float f[6];
        std::memcpy(f, out.data() + v * OutStride, 24);
        s.values.insert(s.values.end(), f, f + 6);
        // Past the normal nothing is written.
        EXPECT_EQ(out[v * OutStride + 24], 0xEE);
    }
    return s;
}

// Relative to the value, or to the magnitude of the terms summed into it
// where they cancel; values under 0.1 are held to 1e-6.
void ExpectNear(double actual, double expected, const char* what, size_t vertex, double scale = 0.0) {
    // With terms of total magnitude 20 that cancel to 0, a difference of 2e-4 still passes;
    // without the scale the limit would be 1e-6.
    EXPECT_LE(std::fabs(actual - expected), 1e-5 * std::max({std::fabs(expected), scale, 0.1}))
        << what << " of vertex " << vertex << ": " << actual << " vs " << expected;
}

// Skins the whole list through the library, then each vertex through the reference with the same
// matrices, bone list and pair limit. The reference's scale goes into the tolerance, since random
// terms can nearly cancel.
void ExpectReference(int type, const std::vector<SkinVertex>& vertices, const std::vector<int32_t>& boneList,
                     Bones& bones, int maxWeights, int freeRecordSize) {
    const Skinned s = SkinList(type, vertices, boneList, bones, maxWeights, freeRecordSize);
    const std::vector<int> list(boneList.begin(), boneList.end());
    for (size_t v = 0; v < vertices.size(); ++v) {
        double expected[6], scale[6];
        ProcessorReference::Skin(type, vertices[v], list, bones.reference, maxWeights, expected, scale);
        for (int k = 0; k < 6; ++k)
            ExpectNear(s.values[6 * v + size_t(k)], expected[k], k < 3 ? "position" : "normal", v, scale[k]);
    }
}

// The normal (0, 1, 0) picks out a matrix's second column, which makes expected normals easy to
// work out by hand.
const SkinVertex Base = {{1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, {}};

SkinVertex With(std::vector<std::pair<int, float>> pairs) {
    SkinVertex v = Base;
    v.pairs = std::move(pairs);
    return v;
}

// Bone j applied to the base vertex.
std::vector<double> Alone(const Matrix3x4F& m, double weight = 1.0) {
    // The factors 1, 2, 3 and the lone second column are the position and normal of Base written
    // out; changing Base means changing these too.
    std::vector<double> r(6);
    for (int row = 0; row < 3; ++row) {
        r[size_t(row)] = weight * (m.m[row][0] * 1.0 + m.m[row][1] * 2.0 + m.m[row][2] * 3.0 + m.m[row][3]);
        r[size_t(3 + row)] = weight * m.m[row][1];
    }
    return r;
}

// The expected entries are table entries, after the bone list has been applied, not the numbers
// stored in the vertex. Free-bone cases leave boneList empty, and the other types leave maxWeights
// at 0.
struct PairCase {
    const char* name;
    int type;
    SkinVertex vertex;
    std::vector<int32_t> boneList;
    int maxWeights;
    // The expected result as a sum of (table entry, weight).
    std::vector<std::pair<int, double>> expected;
};

// Holds both the library and the reference to sums worked out by hand, so an error common to the
// two cannot pass unseen here.
TEST(ProcessorSkinning, PairRulesOfEachType) {
    // Six matrices make 0 to 5 the valid entries; 6, 9, 40, 99 and -7 in the cases below select
    // nothing.
    Bones bones(6);
    // In the first case number 0 leads through the bone list to entry 4, and its weight of exactly
    // 1 makes the other three weights count for nothing.
    const std::vector<PairCase> cases = {
        {"first weight exactly 1 follows the first bone alone", 1, With({{0, 1.0f}, {1, 0.7f}, {2, 0.3f}, {3, 0.2f}}),
         {4, 1, 2, 3}, 0, {{4, 1.0}}},
        {"eight-bone first weight 1", 2, With({{1, 1.0f}, {0, 0.5f}, {2, 0.5f}, {3, 0.5f}, {0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.5f}}),
         {0, 5, 2, 3}, 0, {{5, 1.0}}},
        {"free-bone first weight 1", 3, With({{2, 1.0f}, {3, 0.5f}}), {}, 2, {{2, 1.0}}},
        {"weights summed, zero weights passed over", 1, With({{0, 0.25f}, {1, 0.75f}, {2, 0.0f}, {3, 0.0f}}),
         {1, 2, 3, 4}, 0, {{1, 0.25}, {2, 0.75}}},
        {"all eight pairs of an eight-bone vertex", 2,
         With({{0, 0.1f}, {1, 0.1f}, {2, 0.1f}, {3, 0.1f}, {4, 0.1f}, {5, 0.1f}, {0, 0.2f}, {1, 0.2f}}),
         {0, 1, 2, 3, 4, 5}, 0, {{0, 0.3}, {1, 0.3}, {2, 0.1}, {3, 0.1}, {4, 0.1}, {5, 0.1}}},
        {"a number past the bone list is passed over", 1, With({{0, 0.5f}, {7, 0.5f}, {0, 0.0f}, {0, 0.0f}}), {3}, 0,
         {{3, 0.5}}},
        {"a bone-list entry past the table is passed over", 1, With({{0, 0.5f}, {1, 0.5f}, {0, 0.0f}, {0, 0.0f}}),
         {2, 99}, 0, {{2, 0.5}}},
        {"a first weight of 1 on a missing bone is a zero weight", 1, With({{1, 1.0f}, {0, 0.5f}, {0, 0.0f}, {0, 0.0f}}),
         {3, 40}, 0, {{3, 0.5}}},
        {"free-bone pairs end at -1", 3, With({{1, 0.5f}, {-1, 0.9f}, {2, 0.5f}}), {}, 3, {{1, 0.5}}},
        {"free-bone pairs end after the largest count", 3, With({{1, 0.5f}, {2, 0.25f}, {3, 0.25f}}), {}, 2,
         {{1, 0.5}, {2, 0.25}}},
        {"a free-bone number past the table is passed over", 3, With({{9, 0.5f}, {-7, 0.5f}, {4, 0.5f}}), {}, 3,
         {{4, 0.5}}},
        {"free-bone first weight 1 on a missing bone", 3, With({{6, 1.0f}, {0, 0.5f}}), {}, 2, {{0, 0.5}}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 56 bytes, room for the three pairs that the longest free-bone cases store.
        const int recordSize = 32 + 8 * 3;
        const Skinned s = SkinList(c.type, {c.vertex}, c.boneList, bones, c.maxWeights, recordSize);
        std::vector<double> expected(6, 0.0);
        for (const auto& [entry, weight] : c.expected) {
            const std::vector<double> part = Alone(bones.matrices[size_t(entry)], weight);
            for (size_t k = 0; k < 6; ++k) expected[k] += part[k];
        }
        // The last argument is the component here, not a vertex: 0 to 2 are the position, 3 to 5
        // the normal.
        for (size_t k = 0; k < 6; ++k) ExpectNear(s.values[k], expected[k], "value", k);
        // The reference agrees with the hand-made expectation.
        double reference[6];
        ProcessorReference::Skin(c.type, c.vertex, std::vector<int>(c.boneList.begin(), c.boneList.end()),
                                 bones.reference, c.maxWeights, reference);
        for (size_t k = 0; k < 6; ++k) ExpectNear(reference[k], expected[k], "reference", k);
    }
}

TEST(ProcessorSkinning, RefusesWhatItCannotSkin) {
    Bones bones(2);
    int result = 0;
    SkinList(0, {With({})}, {}, bones, 0, 32, &result);
    EXPECT_EQ(result, -1) << "rigid lists are not skinned";
    // Four pairs need 32 + 8 * 4 = 64 bytes, more than the 48 of the record. The next call lowers
    // the limit to two pairs, which fill the 48 bytes exactly, and must succeed.
    SkinList(3, {With({{0, 1.0f}})}, {}, bones, 4, 48, &result);
    EXPECT_EQ(result, -1) << "records too short for four pairs";
    SkinList(3, {With({{0, 1.0f}})}, {}, bones, 2, 48, &result);
    EXPECT_EQ(result, 0);
    ModelTriangleListBase list{};
    list.vertexType = 1;
    uint8_t out[64];
    // The type is one that can be skinned, so the null source is what has to bring the -1.
    const ModelD3D9SkinTarget noSource{nullptr, bones.table.data(), 2, out, 64};
    EXPECT_EQ(MV1_D3D9_SkinTriangleList(list, noSource), -1);
}

// The frame's usedBoneCount, not the number of pointers behind boneMatrices, bounds the table.
// Number 2 has a matrix in memory but must be passed over, which leaves half of bone 1 as the
// whole result.
TEST(ProcessorSkinning, FrameBoneTable) {
    Bones bones(3);
    ModelFrameBase frameBase{};
    frameBase.usedBoneCount = 2;  // the third matrix is outside the table
    ModelFrame frame{};
    frame.base = &frameBase;
    frame.boneMatrices = bones.table.data();
    const std::vector<SkinVertex> vertices = {With({{2, 0.5f}, {1, 0.5f}})};
    const std::vector<uint8_t> source = Pack(3, vertices, 48);
    ModelTriangleListBase list{};
    list.vertexType = 3;
    list.vertexCount = 1;
    list.maxWeights = 2;
    list.freeBoneRecordSize = 48;
    float out[16] = {};
    // Stops the test on failure, since out would hold no result worth comparing.
    ASSERT_EQ(MV1_D3D9_SkinTriangleListOfFrame(list, frame, source.data(), reinterpret_cast<uint8_t*>(out), 64), 0);
    const std::vector<double> expected = Alone(bones.matrices[1], 0.5);
    for (size_t k = 0; k < 6; ++k) ExpectNear(out[k], expected[k], "value", k);
}

TEST(ProcessorSkinning, RandomVerticesMatchTheReference) {
    // The fixed seed repeats the same vertices on each run, so a failure can be reproduced.
    std::mt19937 random(71);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), weight(0.0f, 1.0f);
    constexpr size_t BoneCount = 54;
    Bones bones(BoneCount);
    // Overwrites the matrices in place, which keeps the pointers in both tables valid.
    for (auto& m : bones.matrices)
        for (auto& row : m.m)
            for (float& x : row) x = unit(random) * 2.0f;
    std::vector<int32_t> boneList;
    // Forty picks from 54 bones, so the list may name a bone twice and leave others out.
    for (int i = 0; i < 40; ++i) boneList.push_back(int32_t(random() % BoneCount));
    for (int type = 1; type <= 3; ++type) {
        SCOPED_TRACE(type);
        const int pairs = type == 1 ? 4 : type == 2 ? 8 : 6;
        std::vector<SkinVertex> vertices;
        for (int v = 0; v < 500; ++v) {
            SkinVertex x{};
            for (int k = 0; k < 3; ++k) x.position[k] = unit(random) * 10.0f, x.normal[k] = unit(random);
            // From one to all of the pairs get a random weight; those after them stay at 0.
            const int used = int(random() % unsigned(pairs)) + 1;
            for (int i = 0; i < pairs; ++i) {
                int number = type == 3 ? int(random() % BoneCount) : int(random() % boneList.size());
                float w = i < used ? weight(random) : 0.0f;
                // The order of these overrides matters. The weight of 1 comes after the random
                // zero, so every seventh vertex keeps it, and the missing bone comes last, so it
                // can also strike a first pair of weight 1 or replace a -1.
                if (random() % 10 == 0) w = 0.0f;
                if (v % 7 == 0 && i == 0) w = 1.0f;  // the first-weight rule
                if (type == 3 && i == used && random() % 2 == 0) number = -1;
                // 60 lies past the 54 matrices and 200 past the 40 list entries; 200 also still
                // fits the byte that Pack stores.
                if (random() % 25 == 0) number = type == 3 ? int(BoneCount) + 6 : 200;  // selects nothing
                x.pairs.emplace_back(number, w);
            }
            vertices.push_back(std::move(x));
        }
        // Free-bone records hold six pairs in 80 bytes but the limit is 5, so both sides must
        // leave out the sixth. The other types do not depend on the limit in the reference.
        ExpectReference(type, vertices, boneList, bones, 5, 32 + 8 * pairs);
    }
}

TEST(ProcessorSkinning, RenormaliseTests) {
    Matrix4x4F m{};
    CreateIdentityMatrix(&m);
    EXPECT_FALSE(ModelD3D9AxesNeedRenormalise(m));
    m.m[3][0] = 50.0f;  // translation does not count
    EXPECT_FALSE(ModelD3D9AxesNeedRenormalise(m));
    m.m[0][0] = 1.0004f;  // 1.0008 squared: within
    EXPECT_FALSE(ModelD3D9AxesNeedRenormalise(m));
    m.m[1][0] = 0.1f;  // column 0: 1.0108
    EXPECT_TRUE(ModelD3D9AxesNeedRenormalise(m));
    // Restores column 0 to its accepted length, so that the next result comes from the third axis
    // alone. That one is too short, 0.998 squared, which shows that the test works in both
    // directions.
    m.m[1][0] = 0.0f;
    m.m[2][2] = 0.999f;
    EXPECT_TRUE(ModelD3D9AxesNeedRenormalise(m));

    Bones bones(3);
    for (auto& b : bones.matrices) {
        std::memset(&b, 0, sizeof b);
        b.m[0][0] = b.m[1][1] = b.m[2][2] = 1.0f;
    }
    // Bone 2 is now the one matrix with a scaled axis, so the answers below depend on whether a
    // list reaches it.
    bones.matrices[2].m[1][1] = 2.0f;
    ModelTriangleListBase list{};
    list.vertexType = 1;
    // Lists of type 1 are judged by the bones they name: {0, 1} avoids the scaled bone, {0, 2}
    // includes it.
    const int32_t uses[2] = {0, 1};
    list.boneIndices = uses;
    list.boneCount = 2;
    EXPECT_FALSE(ModelD3D9SkinnedListNeedsRenormalise(list, bones.table.data(), 3));
    const int32_t usesScaled[2] = {0, 2};
    list.boneIndices = usesScaled;
    EXPECT_TRUE(ModelD3D9SkinnedListNeedsRenormalise(list, bones.table.data(), 3));
    list.vertexType = 3;  // the first two entries of the table
    EXPECT_FALSE(ModelD3D9SkinnedListNeedsRenormalise(list, bones.table.data(), 3));
    // A count of 3 takes in entry 2 of the table. boneIndices still points at an array of two, so
    // a type 3 list must not be read through it.
    list.boneCount = 3;
    EXPECT_TRUE(ModelD3D9SkinnedListNeedsRenormalise(list, bones.table.data(), 3));
}

}  // namespace

namespace {

TEST(FixedFunctionRoad, CopyFormatCodes) {
    // Each further set adds 0x100 and one more binary 10 pair in the upper half. At six sets the
    // eight pairs fill all sixteen upper bits, so there is no room for a seventh; counts outside 0
    // to 6 give 0.
    const uint32_t expected[7] = {0x000A02D2, 0x002A03D2, 0x00AA04D2, 0x02AA05D2, 0x0AAA06D2, 0x2AAA07D2, 0xAAAA08D2};
    for (int sets = 0; sets < 7; ++sets) EXPECT_EQ(VoDov::ModelD3D9FixedFunctionFvf(sets), expected[sets]) << sets;
    EXPECT_EQ(VoDov::ModelD3D9FixedFunctionFvf(-1), 0u);
    EXPECT_EQ(VoDov::ModelD3D9FixedFunctionFvf(7), 0u);
}

// The two steps are chained: the shape positions are first copied over the vertices, and the
// outline is then built from those positions and the normals already there.
TEST(FixedFunctionRoad, ShapePositionsAndOutlineVertices) {
    constexpr int Stride = 80;
    std::vector<uint8_t> copy(3 * Stride, 0x5A);
    // Shape records are eight floats apart, unlike the 80-byte vertices they are copied into, so
    // mixing up the two strides would show.
    std::vector<float> shape(3 * 8, 0.0f);
    for (int v = 0; v < 3; ++v) {
        for (int k = 0; k < 3; ++k) shape[size_t(8 * v + k)] = float(10 * v + k);
        // The normals are not unit length for v above 0. The outline check expects them to be used
        // as they stand: for v = 2 the z offset is 0.25 * 2 = 0.5.
        const float normal[3] = {0.0f, 1.0f, float(v)};
        std::memcpy(copy.data() + v * Stride + 12, normal, 12);
    }
    VoDov::MV1_D3D9_CopyShapePositions(reinterpret_cast<const uint8_t*>(shape.data()), 3, copy.data(), Stride);
    for (int v = 0; v < 3; ++v) {
        float p[3];
        std::memcpy(p, copy.data() + v * Stride, 12);
        EXPECT_EQ(p[0], float(10 * v));
        EXPECT_EQ(p[2], float(10 * v + 2));
        EXPECT_EQ(copy[size_t(v * Stride + 24)], 0x5A) << "only the positions";
    }
    const float colour[3] = {1.0f, 0.5f, -0.2f};
    // Three vertices of 16 bytes, a position and a packed colour, then 16 guard bytes whose first
    // is checked at the end.
    std::vector<uint8_t> out(3 * 16 + 16, 0xEE);
    VoDov::MV1_D3D9_MakeOutlineVertices(copy.data(), Stride, 3, 0.25f, colour, out.data());
    for (int v = 0; v < 3; ++v) {
        float p[3];
        uint32_t c;
        std::memcpy(p, out.data() + 16 * v, 12);
        std::memcpy(&c, out.data() + 16 * v + 12, 4);
        EXPECT_EQ(p[0], float(10 * v));
        EXPECT_EQ(p[1], float(10 * v + 1) + 0.25f);
        EXPECT_EQ(p[2], float(10 * v + 2) + 0.25f * float(v));
        // The top byte is a full alpha, followed by red, green and blue.
        EXPECT_EQ(c, 0xFFFF7F00u) << "0.5 x 255 truncated; a negative channel is 0";
    }
    EXPECT_EQ(out[48], 0xEE);
}

// When the distance is under the minimum, the width grows by minimum / distance: 0.02 at a
// distance of 0.5 becomes 0.02 * 2.25 = 0.045. At or above the minimum it stays as given. For a
// distance of almost nothing a fixed factor of 1e7 takes the place of the quotient, which would
// divide by zero at 0.
TEST(FixedFunctionRoad, OutlineScreenWidth) {
    struct Case {
        double width, minWidth, distance, expected;
    } cases[] = {
        {0.02, 0.0, 0.5, 0.02 * 1.125 / 0.5},  // far: widened to span 1.125 units
        {0.02, 0.0, 1.125, 0.02},              // spans the minimum already
        {0.02, 0.0, 3.0, 0.02},                // near: unchanged
        {0.02, 0.0, 5e-9, 0.02 * 1e7},         // origin and offset on one screen x
        {0.02, 0.0, 0.0, 0.02 * 1e7},
        {0.02, 2.0, 1.0, 0.04},                // the caller's minimum
        {0.02, 5e-8, 0.5, 0.02 * 1.125 / 0.5}, // below 1e-7: the default
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(VoDov::ModelD3D9OutlineScreenWidth(c.width, c.minWidth, c.distance), c.expected)
            << c.minWidth << " " << c.distance;
}

}  // namespace
